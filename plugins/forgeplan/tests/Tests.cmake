# The build manager's tests: its units against the headless IDE with fixture projects, and the satellite loaded
# by the real host package.
set(_forgeplan_tests "${CMAKE_CURRENT_SOURCE_DIR}/tests")

file(GLOB _forgeplan_unit_tests CONFIGURE_DEPENDS "${_forgeplan_tests}/unit/*_test.cpp")
zant_add_test(NAME forgeplan_tests SOURCES ${_forgeplan_unit_tests}
  LIBS zant_forgeplan_core zant_host_core zant_ide zant_toolsapi zant_win zant_vcl zant_rtl)
target_include_directories(forgeplan_tests PRIVATE "${_forgeplan_tests}")
target_compile_definitions(forgeplan_tests PRIVATE "ZANT_FORGEPLAN_FIXTURES=\"${_forgeplan_tests}/fixtures\""
  "ZANT_FORGEPLAN_TEST_MODULE=\"$<TARGET_FILE:zant_ide>\"" "ZANT_FAKEPROG=\"$<TARGET_FILE:fakeprog>\"")
add_dependencies(forgeplan_tests fakeprog)
# The test program carries the satellite's German texts, as the satellite does.
zant_add_resources(forgeplan_tests resources/resources.json)

file(GLOB _forgeplan_package_tests CONFIGURE_DEPENDS "${_forgeplan_tests}/package/*_test.cpp")
zant_add_test(NAME forgeplan_package_tests SOURCES ${_forgeplan_package_tests}
  LIBS zant_forgeplan_intf zant_ide zant_plugin_contracts zant_toolsapi zant_win zant_vcl zant_rtl)
target_include_directories(forgeplan_package_tests PRIVATE "${_forgeplan_tests}")
add_dependencies(forgeplan_package_tests Zant_Corehub Zant_ForgeplanPlugin sample_probe)
target_compile_definitions(forgeplan_package_tests PRIVATE
  "ZANT_HOST_PACKAGE=\"$<TARGET_FILE:Zant_Corehub>\""
  "ZANT_FORGEPLAN_PLUGIN=\"$<TARGET_FILE:Zant_ForgeplanPlugin>\""
  "ZANT_FRAMEWORK_PROBE=\"$<TARGET_FILE:sample_probe>\""
  "ZANT_FORGEPLAN_FIXTURES=\"${_forgeplan_tests}/fixtures\"")
