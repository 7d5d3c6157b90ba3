# The satellite's tests: the monitor and the notifier in the test program against the headless IDE, and the
# satellite loaded by the real host package.
set(_freshwatch_tests "${CMAKE_CURRENT_SOURCE_DIR}/tests")

zant_add_test(NAME freshwatch_tests
  SOURCES "${_freshwatch_tests}/Zant.Freshwatch.ProjectMonitor_test.cpp" "${_freshwatch_tests}/Zant.Freshwatch.IDENotifier_test.cpp"
  LIBS zant_freshwatch_core zant_host_core)

zant_add_test(NAME freshwatch_package_tests SOURCES "${_freshwatch_tests}/FreshwatchPackage_test.cpp"
  LIBS zant_ide zant_plugin_contracts zant_toolsapi zant_win zant_vcl zant_rtl)
add_dependencies(freshwatch_package_tests Zant_Corehub Zant_FreshwatchPlugin)
target_compile_definitions(freshwatch_package_tests PRIVATE
  "ZANT_HOST_PACKAGE=\"$<TARGET_FILE:Zant_Corehub>\""
  "ZANT_FRESHWATCH_PLUGIN=\"$<TARGET_FILE:Zant_FreshwatchPlugin>\""
  "ZANT_FRESHWATCH_FIXTURES=\"${_freshwatch_tests}/fixtures\"")
