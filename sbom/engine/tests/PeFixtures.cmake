# Real Windows PE fixtures for the import scanner, built when the mingw-w64 cross compilers are present: per
# architecture (x64: PE32+, x86: PE32) the libraries Alpha, Beta, Gamma, Helper, borlndmm, kernel32 and msvcrt
# (version resources from their .rc files; Helper has none) and App.exe, which imports Alpha, Gamma, Helper and
# borlndmm and delay-loads Beta. The libraries link with the mingw-w64 gcc; App.exe links with lld, the linker that
# fills the delay-import directory. Sets SBOM_PE_FIXTURE_DIR (empty when the tools are missing) and the target
# sbom_pe_fixtures.
set(_pe_src "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/pe")
set(_pe_out "${CMAKE_CURRENT_BINARY_DIR}/pe")
find_program(ZANT_CLANG NAMES clang clang-14)
find_program(ZANT_LLD NAMES ld.lld ld.lld-14)
set(SBOM_PE_FIXTURE_DIR "")
add_custom_target(sbom_pe_fixtures)

set(_pe_ready TRUE)
foreach(_arch x64 x86)
  if(_arch STREQUAL "x64")
    set(_triple x86_64-w64-mingw32)
  else()
    set(_triple i686-w64-mingw32)
  endif()
  find_program(ZANT_MINGW_GCC_${_arch} ${_triple}-gcc)
  find_program(ZANT_MINGW_WINDRES_${_arch} ${_triple}-windres)
  if(NOT ZANT_MINGW_GCC_${_arch} OR NOT ZANT_MINGW_WINDRES_${_arch} OR NOT ZANT_CLANG OR NOT ZANT_LLD)
    set(_pe_ready FALSE)
  endif()
endforeach()
if(NOT _pe_ready)
  message(STATUS "SBOM engine: mingw-w64, clang or lld missing - the PE fixture tests are skipped")
  return()
endif()
set(SBOM_PE_FIXTURE_DIR "${_pe_out}")

foreach(_arch x64 x86)
  if(_arch STREQUAL "x64")
    set(_triple x86_64-w64-mingw32)
  else()
    set(_triple i686-w64-mingw32)
  endif()
  set(_gcc "${ZANT_MINGW_GCC_${_arch}}")
  set(_windres "${ZANT_MINGW_WINDRES_${_arch}}")
  execute_process(COMMAND "${_gcc}" -print-libgcc-file-name OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_libgcc_dir "${_libgcc}" DIRECTORY)
  set(_dir "${_pe_out}/${_arch}")
  file(MAKE_DIRECTORY "${_dir}")
  set(_outputs)

  # name, export, resource file (or none)
  set(_libs "Alpha alpha_value alpha" "Beta beta_value beta" "Gamma gamma_value gamma" "Helper helper_value none"
            "borlndmm borlndmm_value borlndmm" "kernel32 kernel32_value system" "msvcrt msvcrt_value system")
  foreach(_lib IN LISTS _libs)
    string(REPLACE " " ";" _parts "${_lib}")
    list(GET _parts 0 _name)
    list(GET _parts 1 _export)
    list(GET _parts 2 _rc)
    set(_inputs "${_pe_src}/dll.c")
    set(_res)
    if(NOT _rc STREQUAL "none")
      set(_res "${_dir}/${_name}.res")
      add_custom_command(OUTPUT "${_res}"
        COMMAND "${_windres}" -i "${_pe_src}/${_rc}.rc" -O coff -o "${_res}"
        DEPENDS "${_pe_src}/${_rc}.rc" VERBATIM)
    endif()
    add_custom_command(OUTPUT "${_dir}/${_name}.dll"
      COMMAND "${_gcc}" -shared -O1 -s -DEXPORT_NAME=${_export} "${_pe_src}/dll.c" ${_res}
              -Wl,--no-insert-timestamp -o "${_dir}/${_name}.dll"
      DEPENDS "${_pe_src}/dll.c" ${_res} VERBATIM)
    list(APPEND _outputs "${_dir}/${_name}.dll")
  endforeach()

  add_custom_command(OUTPUT "${_dir}/App.res"
    COMMAND "${_windres}" -i "${_pe_src}/app.rc" -O coff -o "${_dir}/App.res"
    DEPENDS "${_pe_src}/app.rc" VERBATIM)
  add_custom_command(OUTPUT "${_dir}/App.exe"
    COMMAND "${_gcc}" -c -O1 "${_pe_src}/app.c" -o "${_dir}/app.o"
    COMMAND "${ZANT_CLANG}" --target=${_triple} -fuse-ld=lld "-L${_libgcc_dir}" -s "${_dir}/app.o" "${_dir}/App.res"
            "${_dir}/Alpha.dll" "${_dir}/Gamma.dll" "${_dir}/Helper.dll" "${_dir}/borlndmm.dll" "${_dir}/Beta.dll"
            -Wl,--delayload=Beta.dll -o "${_dir}/App.exe"
    DEPENDS "${_pe_src}/app.c" "${_dir}/App.res" "${_dir}/Alpha.dll" "${_dir}/Beta.dll" "${_dir}/Gamma.dll"
            "${_dir}/Helper.dll" "${_dir}/borlndmm.dll"
    VERBATIM)
  list(APPEND _outputs "${_dir}/App.exe")
  add_custom_target(sbom_pe_fixtures_${_arch} DEPENDS ${_outputs})
  add_dependencies(sbom_pe_fixtures sbom_pe_fixtures_${_arch})
endforeach()
