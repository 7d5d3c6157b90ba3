# The front end's tests: its units with a recording host in one program (which carries the module's resources,
# so German texts and symbols are found), and the module loaded by the real host package into the headless IDE.
set(_smartsetup_tests "${CMAKE_CURRENT_SOURCE_DIR}/tests")

file(GLOB _smartsetup_unit_tests CONFIGURE_DEPENDS "${_smartsetup_tests}/*_test.cpp")
zant_add_test(NAME smartsetup_tests SOURCES ${_smartsetup_unit_tests} LIBS zant_smartsetup zant_host_core)
zant_add_resources(smartsetup_tests resources/resources.json)
add_dependencies(smartsetup_tests fakeprog)
target_compile_definitions(smartsetup_tests PRIVATE "ZANT_FAKEPROG=\"$<TARGET_FILE:fakeprog>\"")

file(GLOB _smartsetup_package_tests CONFIGURE_DEPENDS "${_smartsetup_tests}/package/*_test.cpp")
if(_smartsetup_package_tests AND TARGET Zant_SmartSetupPlugin)
  zant_add_test(NAME smartsetup_package_tests SOURCES ${_smartsetup_package_tests}
    LIBS zant_ide zant_plugin_contracts zant_toolsapi zant_win zant_vcl zant_rtl)
  add_dependencies(smartsetup_package_tests Zant_Corehub Zant_SmartSetupPlugin fakeprog)
  target_compile_definitions(smartsetup_package_tests PRIVATE
    "ZANT_HOST_PACKAGE=\"$<TARGET_FILE:Zant_Corehub>\""
    "ZANT_SMARTSETUP_PLUGIN=\"$<TARGET_FILE:Zant_SmartSetupPlugin>\""
    "ZANT_FAKEPROG=\"$<TARGET_FILE:fakeprog>\"")
endif()
