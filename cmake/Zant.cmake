# Build conventions shared by every target: toolchain flags, the IDE tree and the helpers that add modules and tests.
include_guard(GLOBAL)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(ZANT_CCACHE ccache)
if(ZANT_CCACHE)
  # The sloppiness lets ccache cache sources compiled with a precompiled header.
  set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${ZANT_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_C_COMPILER_LAUNCHER}")
endif()

# -pthread everywhere: the libraries whose pkg-config flags bring it (it defines _REENTRANT) share precompiled
# headers with the rest.
add_compile_options(-Wall -Wextra -pthread)

# lld links the sanitizer build's large programs in half the time of the default linker.
find_program(ZANT_LD_LLD ld.lld)
if(ZANT_LD_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Static libraries as thin archives: they name their objects instead of copying them, which keeps the
# sanitizer build about a gigabyte smaller on disk.
foreach(_lang C CXX)
  set(CMAKE_${_lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${_lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

option(ZANT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZANT_SANITIZE)
  # vptr checks misfire on classes whose type information each hidden-visibility module owns a copy of.
  set(_zant_san -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${_zant_san})
  add_link_options(${_zant_san})
  # Line tables are all the sanitizers' reports need; full debug information cost a fifth of the compile time.
  set(CMAKE_C_FLAGS_DEBUG "-g1")
  set(CMAKE_CXX_FLAGS_DEBUG "-g1")
endif()

# The tree the IDE sees: headless-ide, the host package, Velmora.dll, Plugins/*.dll and the platform libraries.
set(ZANT_IDE_DIR "${CMAKE_BINARY_DIR}/ide")
set(ZANT_PLUGINS_DIR "${ZANT_IDE_DIR}/Plugins")
file(MAKE_DIRECTORY "${ZANT_PLUGINS_DIR}")

include(ZantResources OPTIONAL)
include(ZantPch)

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# zant_add_platform_library(NAME <name> [LIBS ...])
# A stand-in platform layer: libzant_<name>.so from every .cpp beside the calling CMakeLists.txt.
# Headers are included as <name/Unit.h> from the platform/ folder.
# Writes a generated file only when its text changes, so that what depends on it is not rebuilt on every configure.
function(zant_write_if_changed path text)
  set(_old "")
  if(EXISTS "${path}")
    file(READ "${path}" _old)
  endif()
  if(NOT _old STREQUAL text)
    file(WRITE "${path}" "${text}")
  endif()
endfunction()

function(zant_add_platform_library)
  cmake_parse_arguments(ARG "" "NAME" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(_target zant_${ARG_NAME})
  add_library(${_target} SHARED ${_sources})
  target_include_directories(${_target} PUBLIC "${CMAKE_SOURCE_DIR}/platform")
  target_link_libraries(${_target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${_target} PROPERTIES
    OUTPUT_NAME zant_${ARG_NAME}
    LIBRARY_OUTPUT_DIRECTORY "${ZANT_IDE_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN")
endfunction()

# zant_add_module(NAME <target> FILE_NAME <Windows file name> [PLUGIN] EXPORTS <symbol>... SOURCES ... LIBS ...)
# A deliverable: a shared object named as on Windows (Zant_Corehub.bpl, Portavel.dll) in the IDE tree,
# or in its Plugins/ folder with PLUGIN. Only the listed symbols are exported.
function(zant_add_module)
  cmake_parse_arguments(ARG "PLUGIN" "NAME;FILE_NAME;DESTINATION" "EXPORTS;SOURCES;LIBS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_FILE_NAME)
    message(FATAL_ERROR "zant_add_module needs NAME and FILE_NAME")
  endif()
  set(_dir "${ZANT_IDE_DIR}")
  if(ARG_PLUGIN)
    set(_dir "${ZANT_PLUGINS_DIR}")
  endif()
  if(ARG_DESTINATION)
    set(_dir "${ARG_DESTINATION}")
  endif()
  add_library(${ARG_NAME} SHARED ${ARG_SOURCES})
  set(_script "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.exports")
  set(_globals "")
  foreach(_sym IN LISTS ARG_EXPORTS)
    string(APPEND _globals "    ${_sym};\n")
  endforeach()
  if(_globals STREQUAL "")
    set(_text "{\n  local: *;\n};\n")
  else()
    set(_text "{\n  global:\n${_globals}  local: *;\n};\n")
  endif()
  # The script is a link dependency: rewriting it on every configure relinked every module.
  zant_write_if_changed("${_script}" "${_text}")
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  target_link_options(${ARG_NAME} PRIVATE "-Wl,--version-script=${_script}" "-Wl,--no-undefined")
  set_property(TARGET ${ARG_NAME} APPEND PROPERTY LINK_DEPENDS "${_script}")
  string(REGEX MATCH "\\.[^.]*$" _suffix "${ARG_FILE_NAME}")
  string(REGEX REPLACE "\\.[^.]*$" "" _base "${ARG_FILE_NAME}")
  set_target_properties(${ARG_NAME} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${_base}"
    SUFFIX "${_suffix}"
    LIBRARY_OUTPUT_DIRECTORY "${_dir}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN;$ORIGIN/..;${ZANT_IDE_DIR}")
endfunction()

# zant_add_test(NAME <test> SOURCES ... LIBS ...)
# One GoogleTest program registered as one CTest test, run in its own build folder.
function(zant_add_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${ARG_NAME} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} --gtest_brief=1 WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "ZANT_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# zant_add_unit_tests(NAME <test> LIBS ...): every *_test.cpp in the calling folder's tests/ as one program.
function(zant_add_unit_tests)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
  if(NOT _tests)
    return()
  endif()
  zant_add_test(NAME ${ARG_NAME} SOURCES ${_tests} ${ARG_EXTRA_SOURCES} LIBS ${ARG_LIBS} TIMEOUT ${ARG_TIMEOUT})
endfunction()
