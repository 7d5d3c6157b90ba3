# The test programs of the host and the tiny modules they load: satellites, a support library and two
# stand-ins for the About library. None of them goes into the IDE tree's Plugins/ folder.
set(_host_tests "${CMAKE_CURRENT_SOURCE_DIR}/tests")
set(_host_fixture_out "${CMAKE_CURRENT_BINARY_DIR}/fixtures")

# zant_host_test_satellite(<name> FILE <file> [RESOURCES <list>] [EXPORTS ...] [DEFINES ...])
function(zant_host_test_satellite name)
  cmake_parse_arguments(ARG "" "FILE;RESOURCES" "EXPORTS;DEFINES" ${ARGN})
  zant_add_module(NAME ${name} FILE_NAME ${ARG_FILE} DESTINATION "${_host_fixture_out}/satellites"
    EXPORTS ${ARG_EXPORTS} SOURCES "${_host_tests}/satellites/TestSatellite.cpp"
    LIBS zant_plugin_contracts zant_vcl zant_rtl)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  target_include_directories(${name} PRIVATE "${_host_tests}/satellites")
  if(ARG_RESOURCES)
    zant_add_resources(${name} "${_host_tests}/satellites/${ARG_RESOURCES}")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZANT_HOST_FIXTURES ${name})
endfunction()

zant_host_test_satellite(host_sat_alpha FILE Zant_TestAlpha.dll RESOURCES alpha.json
  EXPORTS InitPlugin Shutdown TestGetInterface
  DEFINES ZANT_SAT_NAME="Alpha" ZANT_SAT_MENU="Alpha item" ZANT_SAT_SERVICE)
zant_host_test_satellite(host_sat_beta FILE Zant_TestBeta.dll RESOURCES beta.json
  EXPORTS InitPlugin Shutdown
  DEFINES ZANT_SAT_NAME="Beta" ZANT_SAT_MENU="Beta item" ZANT_SAT_SERVICE ZANT_SAT_COUNTS_PLUGINS)
zant_host_test_satellite(host_sat_broken FILE Zant_TestBroken.dll RESOURCES broken.json
  EXPORTS InitPlugin Shutdown
  DEFINES ZANT_SAT_NAME="Broken" ZANT_SAT_RAISES)
zant_host_test_satellite(host_sat_gamma FILE Zant_TestGamma.dll RESOURCES gamma.json
  EXPORTS InitPlugin Shutdown
  DEFINES ZANT_SAT_NAME="Gamma" ZANT_SAT_MENU="Gamma item" ZANT_SAT_KEEPS_MENU ZANT_SAT_SHUTDOWN_RAISES)
zant_host_test_satellite(host_sat_noshutdown FILE Zant_TestNoShutdown.dll
  EXPORTS InitPlugin
  DEFINES ZANT_SAT_NAME="NoShutdown")

zant_host_test_satellite(host_sat_unloadable FILE Zant_TestUnloadable.dll
  EXPORTS InitPlugin Shutdown
  DEFINES ZANT_SAT_NAME="Unloadable" ZANT_SAT_UNRESOLVED)
target_link_options(host_sat_unloadable PRIVATE "-Wl,-z,undefs")

zant_add_module(NAME host_support_library FILE_NAME Zant_TestSupport.dll DESTINATION "${_host_fixture_out}/satellites"
  EXPORTS SupportVersion SOURCES "${_host_tests}/satellites/Support.cpp" LIBS zant_rtl)
zant_add_module(NAME host_velmora_recording FILE_NAME Velmora.dll DESTINATION "${_host_fixture_out}/velmora"
  EXPORTS ShowZantAboutDialog SOURCES "${_host_tests}/velmora/RecordingVelmora.cpp"
  LIBS zant_about_contract zant_vcl zant_rtl)
zant_add_module(NAME host_velmora_noexport FILE_NAME Velmora.dll DESTINATION "${_host_fixture_out}/velmora-noexport"
  EXPORTS ShowSomethingElse SOURCES "${_host_tests}/velmora/NoExportVelmora.cpp" LIBS zant_rtl)
set_property(GLOBAL APPEND PROPERTY ZANT_HOST_FIXTURES host_support_library host_velmora_recording
  host_velmora_noexport)
get_property(_host_fixture_targets GLOBAL PROPERTY ZANT_HOST_FIXTURES)

# The host's units on their own, with a few German texts and pictures of their own.
zant_add_unit_tests(NAME host_tests LIBS zant_host_core zant_ide)
zant_add_resources(host_tests "${_host_tests}/fixtures/resources.json")
add_dependencies(host_tests ${_host_fixture_targets})
target_compile_definitions(host_tests PRIVATE "ZANT_HOST_FIXTURES=\"${_host_fixture_out}\"")

# The real package loaded into the headless IDE, reached only through what it exports and registers.
file(GLOB _host_package_tests CONFIGURE_DEPENDS "${_host_tests}/package/*_test.cpp")
zant_add_test(NAME host_package_tests SOURCES ${_host_package_tests} LIBS zant_ide zant_plugin_contracts zant_win
  zant_vcl zant_rtl)
target_include_directories(host_package_tests PRIVATE "${_host_tests}/satellites")
add_dependencies(host_package_tests Zant_Corehub headless-ide ${_host_fixture_targets})
target_compile_definitions(host_package_tests PRIVATE
  "ZANT_HOST_FIXTURES=\"${_host_fixture_out}\""
  "ZANT_HOST_PACKAGE=\"$<TARGET_FILE:Zant_Corehub>\""
  "ZANT_HEADLESS_IDE=\"${ZANT_IDE_DIR}/headless-ide\"")
