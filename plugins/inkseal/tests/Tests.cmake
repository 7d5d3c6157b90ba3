# The units' tests (inkseal_tests, with the module's German texts of their own) and the satellite loaded by the
# real host package into the headless IDE (inkseal_package_tests).
set(_inkseal_tests "${CMAKE_CURRENT_SOURCE_DIR}/tests")

file(GLOB _inkseal_unit_tests CONFIGURE_DEPENDS "${_inkseal_tests}/units/*_test.cpp")
zant_add_test(NAME inkseal_tests SOURCES ${_inkseal_unit_tests} LIBS zant_inkseal_core zant_host_core)
target_include_directories(inkseal_tests PRIVATE "${_inkseal_tests}")
zant_add_resources(inkseal_tests resources/resources.json)
add_dependencies(inkseal_tests fakeprog)
target_compile_definitions(inkseal_tests PRIVATE
  ZANT_FAKEPROG="$<TARGET_FILE:fakeprog>"
  ZANT_INKSEAL_FIXTURES="${_inkseal_tests}/fixtures"
  ZANT_TEST_CERTIFICATES="${CMAKE_SOURCE_DIR}/tests/support/certificates")

file(GLOB _inkseal_package_tests CONFIGURE_DEPENDS "${_inkseal_tests}/package/*_test.cpp")
if(_inkseal_package_tests)
  zant_add_test(NAME inkseal_package_tests SOURCES ${_inkseal_package_tests}
    LIBS zant_inkseal_contracts zant_ide zant_plugin_contracts zant_toolsapi zant_win zant_vcl zant_rtl)
  target_include_directories(inkseal_package_tests PRIVATE "${_inkseal_tests}")
  add_dependencies(inkseal_package_tests Zant_Corehub Zant_InksealPlugin sample_probe fakeprog)
  target_compile_definitions(inkseal_package_tests PRIVATE
    "ZANT_HOST_PACKAGE=\"$<TARGET_FILE:Zant_Corehub>\""
    "ZANT_INKSEAL_PLUGIN=\"$<TARGET_FILE:Zant_InksealPlugin>\""
    "ZANT_FRAMEWORK_PROBE=\"$<TARGET_FILE:sample_probe>\""
    ZANT_FAKEPROG="$<TARGET_FILE:fakeprog>"
    ZANT_INKSEAL_FIXTURES="${_inkseal_tests}/fixtures"
    ZANT_TEST_CERTIFICATES="${CMAKE_SOURCE_DIR}/tests/support/certificates")
endif()
