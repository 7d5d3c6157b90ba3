# The sample's tests: a second satellite on the framework (the probe) and the sample and the probe loaded by
# the real host package into the headless IDE.
set(_sample_tests "${CMAKE_CURRENT_SOURCE_DIR}/tests")

zant_add_module(NAME sample_probe FILE_NAME Zant_FrameworkProbe.dll DESTINATION "${_sample_out}"
  EXPORTS InitPlugin Shutdown ProbeAnswers ProbeHostInterface ProbeListen
  SOURCES "${_sample_tests}/probe/Zant.Probe.cpp" LIBS zant_plugin)
target_include_directories(sample_probe PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
zant_add_resources(sample_probe "${_sample_tests}/probe/resources.json")

file(GLOB _sample_package_tests CONFIGURE_DEPENDS "${_sample_tests}/*_test.cpp")
zant_add_test(NAME sample_package_tests SOURCES ${_sample_package_tests}
  LIBS zant_ide zant_plugin_contracts zant_toolsapi zant_win zant_vcl zant_rtl)
target_include_directories(sample_package_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
add_dependencies(sample_package_tests Zant_Corehub Zant_SamplePlugin sample_probe)
target_compile_definitions(sample_package_tests PRIVATE
  "ZANT_HOST_PACKAGE=\"$<TARGET_FILE:Zant_Corehub>\""
  "ZANT_SAMPLE_PLUGIN=\"$<TARGET_FILE:Zant_SamplePlugin>\""
  "ZANT_FRAMEWORK_PROBE=\"$<TARGET_FILE:sample_probe>\"")
