// The exports linked directly: result codes, buffer rules, hooks, log fallback and a raising log callback.
#include "SBOM.DLLExports.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Project.h"
#include "SbomTestSupport.h"
#include "Tools.global.h"
#include "rtl/Files.h"
#include "rtl/RegEx.h"

using namespace zant::sbom;
using sbomtest::TLogLines;
using sbomtest::U16;
using sbomtest::U8;

namespace {

// The tests call the exported functions in-process and judge them by result code, out buffer and
// last log line. Hooks and the log callback are plain functions without a context argument, so the
// recorders below leave what they were given in the global GSeen, where the test reads it.
// Analysis steps, hooks, callback and GSeen are shared by the whole process, which is why the
// fixture sets them up before a test and unbinds what it bound afterwards. A test binds the hooks
// it needs before it calls the export.
struct TSeen {
  std::vector<std::string> Reports;
  std::vector<std::pair<std::string, std::string>> ReportsTo;
  std::vector<std::pair<bool, bool>> Validations;  // had a document, BSI
  std::vector<std::pair<std::string, std::string>> OutputPaths;  // platform, config
};
TSeen GSeen;

void RecordReport(const std::string& file) { GSeen.Reports.push_back(file); }
void RecordReportTo(const std::string& file, const std::string& pdf) { GSeen.ReportsTo.push_back({file, pdf}); }
void FailingReport(const std::string&) { throw rtl::EInOutError("disk full"); }
// Fixed answers make the frame around the validator visible: the returned 2 should come out of the
// export unchanged, result should become the JSON in the buffer, and summary should end the log
// line.
int32_t CountingValidator(const rtl::TJson* document, bool bsi, rtl::TJson& result, std::string& summary) {
  GSeen.Validations.push_back({document != nullptr, bsi});
  result = {{"status", "NotCompliant"}, {"findings", rtl::TJson::array()}};
  summary = "NotCompliant (2 error(s), 0 warning(s))";
  return 2;
}
// The exception is deliberately not an rtl one, so an export that caught just the engine's own
// type would let it through.
void RaisingCallback(const char16_t*) { throw std::runtime_error("callback broke"); }

class TRecordingSteps : public TAnalysisSteps {
 public:
  // Fails the analysis, and the exception ends the generation.
  bool Raise = false;
  // Fails later, while the document is being built. The generation catches and logs that itself,
  // so the export has to learn of the failure in another way than by an exception.
  bool RaiseInDocument = false;
  std::string GetOutputPath(const std::string& file, const std::string& platform, const std::string& config) override {
    // Recorded before the base class answers, so the lookup stays real. An empty list afterwards
    // means that the analysis was not reached.
    GSeen.OutputPaths.push_back({platform, config});
    return TAnalysisSteps::GetOutputPath(file, platform, config);
  }
  void ScanImports(TProject&, const std::string&) override {
    if (Raise) throw rtl::EInOutError("import table damaged");
  }
  void IncludeExternalModules(TProject&, rtl::TJson&) override {
    if (RaiseInDocument) throw rtl::EInOutError("external modules unreadable");
  }
};

class SBOMDLLExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared first, so that entries seen by a test come from its own calls.
    GSeen = {};
    // Each test binds the writers it needs; the report unit bound its own when the program started.
    SBOMReportHook = nullptr;
    WriteSBOMReportLoggedHook = nullptr;
    ResetGlobalState();
    TLogLines::Lines().clear();
    SBOM_SetLogCallback(TLogLines::Callback);
    FEnv.Set("BDS", std::nullopt);
    // Both folders lead into the temporary directory, so the engine's lookups there stay away from
    // the real data of the user running the tests.
    FEnv.Set("APPDATA", FDir / "appdata");
    FEnv.Set("PROGRAMDATA", FDir / "programdata");
    auto steps = std::make_unique<TRecordingSteps>();
    // A borrowed pointer for switching failures on and off during a test; the steps themselves
    // belong to the engine after the move.
    FSteps = steps.get();
    SetAnalysisSteps(std::move(steps));
  }
  void TearDown() override {
    SetAnalysisSteps(nullptr);
    SBOMReportHook = nullptr;
    WriteSBOMReportLoggedHook = nullptr;
    SBOMValidateHook = nullptr;
    SBOM_SetLogCallback(nullptr);
    ResetGlobalState();
  }
  // The defaults pass null for platform and config, which the engine takes as Win32 and Release,
  // and no buffer for the SBOM name.
  int32_t Generate(const std::string& file, char16_t* out = nullptr, int32_t len = 0, const char16_t* platform = nullptr,
                   const char16_t* config = nullptr) {
    std::u16string name = U16(file);
    return SBOM_GenerateFromProject(name.c_str(), platform, config, out, len);
  }

  sbomtest::TTempDir FDir;
  sbomtest::TEnvScope FEnv;
  TRecordingSteps* FSteps = nullptr;
};

TEST_F(SBOMDLLExports, GenerationResultCodes) {
  // A null and an empty name are both -4 and leave no log line, unlike the missing file below,
  // which is -1 and is logged.
  EXPECT_EQ(SBOM_GenerateFromProject(nullptr, nullptr, nullptr, nullptr, 0), -4);
  EXPECT_EQ(Generate(""), -4);
  EXPECT_TRUE(TLogLines::Lines().empty());

  EXPECT_EQ(Generate(FDir / "none.dproj"), -1);
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_GenerateFromProject: Project file not found: " + FDir / "none.dproj");

  // The file exists, so the answer cannot be -1, and the upper-case extension shows that the check
  // ignores case.
  std::string cpp = sbomtest::WriteText(FDir / "App.CBPROJ", "<Project/>");
  EXPECT_EQ(Generate(cpp), -6);
  EXPECT_EQ(TLogLines::Lines().back(),
            "SBOM_GenerateFromProject: C++Builder projects (.cbproj) are not supported yet - classification and "
            "packages for C++ pending (A0084/A0085): " + cpp);
  EXPECT_TRUE(GSeen.OutputPaths.empty()) << "no analysis for a refused project";

  std::string project = sbomtest::PrepareProject(FDir.Path(), "App", "App");
  char16_t out[260] = {};
  EXPECT_EQ(Generate(project, out, 260), 0) << TLogLines::All();
  EXPECT_EQ(U8(out), FDir / "App.cdx.json");
  EXPECT_TRUE(rtl::FileExists(FDir / "App.cdx.json"));
  EXPECT_EQ(GSeen.OutputPaths.back(), (std::pair<std::string, std::string>{"Win32", "Release"}));
  // Empty texts for platform and config have the same effect as null.
  EXPECT_EQ(Generate(project, nullptr, 0, u"", u""), 0);
  EXPECT_EQ(GSeen.OutputPaths.back(), (std::pair<std::string, std::string>{"Win32", "Release"}));

  std::u16string platform = U16("Win64"), config = U16("Debug");
  EXPECT_EQ(Generate(project, nullptr, 0, platform.c_str(), config.c_str()), 0);
  EXPECT_EQ(GSeen.OutputPaths.back(), (std::pair<std::string, std::string>{"Win64", "Debug"}));

  // Everything else is as in the successful runs above, so the -3 stems from the exception alone.
  // The log names its class and its message.
  FSteps->Raise = true;
  EXPECT_EQ(Generate(project), -3);
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_GenerateFromProject: EInOutError - import table damaged");
}

TEST_F(SBOMDLLExports, AnSbomLeftByAnEarlierRunDoesNotMakeAFailedGenerationSucceed) {
  std::string project = sbomtest::PrepareProject(FDir.Path(), "Off", "App");
  // A file already lies where the SBOM would go. Its presence must not count as success, as this
  // project has the SBOM setting off and writes none.
  sbomtest::WriteText(FDir / "App.cdx.json", "{\"old\": true}");
  char16_t out[260] = {};
  EXPECT_EQ(Generate(project, out, 260), -3);
  EXPECT_EQ(U8(out), FDir / "App.cdx.json") << "the name is handed back also on -3";
  EXPECT_EQ(sbomtest::ReadText(FDir / "App.cdx.json"), "{\"old\": true}") << "the old file is left alone";

  // The SBOM setting is on and an old file is there, but building the new document fails.
  std::string on = sbomtest::PrepareProject(FDir.Path(), "App", "App");
  FSteps->RaiseInDocument = true;
  EXPECT_EQ(Generate(on), -3);
  EXPECT_TRUE(TLogLines::Contains("SBOM write failed: external modules unreadable")) << TLogLines::All();
  EXPECT_EQ(sbomtest::ReadText(FDir / "App.cdx.json"), "{\"old\": true}");
}

TEST_F(SBOMDLLExports, BufferRule) {
  // The length counts UTF-16 units including the terminator: 5 leaves room for "abcd", 10 cuts the
  // last letter and 11 is the exact fit for ten letters. The é is one unit here although it takes
  // two bytes in UTF-8.
  struct {
    int32_t Len;
    std::string Expected;
  } cases[] = {{1, ""}, {5, "abcd"}, {10, "abcdéfghi"}, {11, "abcdéfghij"}, {40, "abcdéfghij"}};
  for (const auto& c : cases) {
    // The array is longer than the largest length, 40, so the element just past the limit can be
    // read and must still hold its # filler.
    char16_t buffer[48];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    CopyToOutBuffer("abcdéfghij", buffer, c.Len);
    EXPECT_EQ(U8(buffer), c.Expected) << c.Len;
    EXPECT_EQ(buffer[c.Len], u'#') << "nothing beyond the length: " << c.Len;
  }
  // With a length of zero or less not even a terminator is written, so the old text stays.
  for (int32_t len : {0, -1}) {
    char16_t buffer[4] = {u'x', u'y', u'z', u'\0'};
    CopyToOutBuffer("abc", buffer, len);
    EXPECT_EQ(U8(buffer), "xyz") << len;
  }
  // There is nothing to compare: the call passes by returning without touching the null pointer.
  CopyToOutBuffer("abc", nullptr, 10);

  std::string project = sbomtest::PrepareProject(FDir.Path(), "App", "App");
  char16_t ten[10];
  // Cutting the path is no error: the result stays 0 and the buffer holds the first nine
  // characters and a terminator.
  EXPECT_EQ(Generate(project, ten, 10), 0);
  EXPECT_EQ(U8(ten), (FDir / "App.cdx.json").substr(0, 9));
  char16_t untouched[4] = {u'x', u'y', u'z', u'\0'};
  EXPECT_EQ(Generate(project, untouched, 0), 0);
  EXPECT_EQ(U8(untouched), "xyz");
}

TEST_F(SBOMDLLExports, VersionWithoutVersionResource) {
  EXPECT_EQ(SBOM_GetVersion(nullptr, 0), 7);
  char16_t four[4];
  EXPECT_EQ(SBOM_GetVersion(four, 4), 7);
  EXPECT_EQ(U8(four), "0.0");
  char16_t full[16];
  EXPECT_EQ(SBOM_GetVersion(full, 16), 7);
  EXPECT_EQ(U8(full), "0.0.0.0");
}

TEST_F(SBOMDLLExports, ReportResultCodes) {
  std::string sbom = sbomtest::WriteText(FDir / "App.cdx.json", "{}");
  std::u16string name = U16(sbom), missing = U16(FDir / "none.cdx.json"), pdf = U16(FDir / "out.pdf");
  EXPECT_EQ(SBOM_GenerateReport(nullptr, nullptr), -4);
  EXPECT_EQ(SBOM_GenerateReport(missing.c_str(), nullptr), -1);
  // The file is there but no report function is bound, which has its own code, -5.
  EXPECT_EQ(SBOM_GenerateReport(name.c_str(), nullptr), -5);
  EXPECT_TRUE(TLogLines::Lines().empty());

  SBOMReportHook = RecordReport;
  WriteSBOMReportLoggedHook = RecordReportTo;
  // An empty PDF name counts as none and goes to the hook that takes the SBOM alone; a real name
  // goes to the other hook with both paths.
  EXPECT_EQ(SBOM_GenerateReport(name.c_str(), u""), 0);
  EXPECT_EQ(GSeen.Reports, std::vector<std::string>{sbom});
  EXPECT_EQ(SBOM_GenerateReport(name.c_str(), pdf.c_str()), 0);
  EXPECT_EQ(GSeen.ReportsTo, (std::vector<std::pair<std::string, std::string>>{{sbom, FDir / "out.pdf"}}));

  SBOMReportHook = FailingReport;
  EXPECT_EQ(SBOM_GenerateReport(name.c_str(), nullptr), -3);
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_GenerateReport: EInOutError - disk full");
}

TEST_F(SBOMDLLExports, GenerationRunsTheReportBesideTheSbom) {
  SBOMReportHook = RecordReport;
  EXPECT_EQ(Generate(sbomtest::PrepareProject(FDir.Path(), "App", "App")), 0);
  // Comparing the whole list shows that the report ran exactly once.
  EXPECT_EQ(GSeen.Reports, std::vector<std::string>{FDir / "App.cdx.json"});
}

TEST_F(SBOMDLLExports, AGenerationWhoseReportFailedIsNoSuccess) {
  SBOMReportHook = FailingReport;
  char16_t out[512];
  // A failed report turns the result into -3 although the SBOM was written, and the path is still
  // handed back so that the caller can find it.
  EXPECT_EQ(Generate(sbomtest::PrepareProject(FDir.Path(), "App", "App"), out, 512), -3);
  EXPECT_EQ(U8(out), FDir / "App.cdx.json");
  EXPECT_TRUE(rtl::FileExists(FDir / "App.cdx.json")) << "the SBOM itself is written";
  EXPECT_TRUE(TLogLines::Contains("SBOM report failed: disk full")) << TLogLines::All();
  SBOMReportHook = RecordReport;
  EXPECT_EQ(Generate(FDir / "App.dproj"), 0) << "the next generation with a working report succeeds";
}

TEST_F(SBOMDLLExports, ValidationFrame) {
  // The byte order mark in the file and the blanks around its name below must both be accepted;
  // the validator would otherwise not get a document.
  std::string object = sbomtest::WriteText(FDir / "a.cdx.json", "\xEF\xBB\xBF{\"bomFormat\":\"CycloneDX\"}");
  // Valid JSON, but not an object, so the validator is expected to be called with a null document.
  std::string array = sbomtest::WriteText(FDir / "b.cdx.json", "[1,2]");
  std::u16string objectName = U16("  " + object + " "), arrayName = U16(array), missing = U16(FDir / "none.json");

  EXPECT_EQ(SBOM_ValidateFile(u"   ", nullptr, nullptr, 0), -4);
  EXPECT_EQ(SBOM_ValidateFile(missing.c_str(), nullptr, nullptr, 0), -1);
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_ValidateFile: file not found: " + FDir / "none.json");
  SBOMValidateHook = nullptr;  // the frame without the validation unit
  EXPECT_EQ(SBOM_ValidateFile(objectName.c_str(), nullptr, nullptr, 0), -3) << "no checks bound: not a success";
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_ValidateFile failed: no validator is bound");

  SBOMValidateHook = CountingValidator;
  // Blanks are trimmed from the profile. "BSI" and "TR-03183-2" turn the BSI checks on; null, an
  // empty text and an unknown name leave them off without an error.
  struct {
    const char16_t* Profile;
    bool Bsi;
  } profiles[] = {{nullptr, false}, {u"", false}, {u" BSI ", true}, {u"TR-03183-2", true}, {u"cyclonedx", false}};
  for (const auto& p : profiles) {
    EXPECT_EQ(SBOM_ValidateFile(objectName.c_str(), p.Profile, nullptr, 0), 2);
    EXPECT_EQ(GSeen.Validations.back(), (std::pair<bool, bool>{true, p.Bsi}));
  }
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_ValidateFile: a.cdx.json -> NotCompliant (2 error(s), 0 warning(s))");

  char16_t json[256];
  // The lower-case profile works as well. The call is not cut short for the array: the validator's
  // 2 and its result still reach the caller.
  EXPECT_EQ(SBOM_ValidateFile(arrayName.c_str(), u"bsi", json, 256), 2);
  EXPECT_EQ(GSeen.Validations.back(), (std::pair<bool, bool>{false, true}));
  EXPECT_EQ(U8(json), "{\n  \"status\": \"NotCompliant\",\n  \"findings\": []\n}");
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_ValidateFile: not a JSON object: " + array);
}

TEST_F(SBOMDLLExports, SetPathsOverridesEachFolderOnItsOwn) {
  // Read before any override, to have the values that null or an empty text must lead back to.
  std::string defaultExt = GetExternalModulesDir();
  std::string defaultVirtual = GetVirtualSBOMDir();
  SBOM_SetPaths(nullptr, u"/v");
  EXPECT_EQ(GetExternalModulesDir(), defaultExt);
  EXPECT_EQ(GetVirtualSBOMDir(), "/v");
  // The second call sets both folders anew: the empty text removes the "/v" of the call before
  // instead of keeping it.
  SBOM_SetPaths(u"/e", u"");
  EXPECT_EQ(GetExternalModulesDir(), "/e");
  EXPECT_EQ(GetVirtualSBOMDir(), defaultVirtual);
}

TEST_F(SBOMDLLExports, ARaisingLogCallbackNeverEscapesAnExport) {
  SBOM_SetLogCallback(RaisingCallback);
  std::u16string missing = U16(FDir / "none.dproj");
  // Writing the log line for the missing file raises, yet the caller still gets the code for that
  // file.
  EXPECT_EQ(SBOM_GenerateFromProject(missing.c_str(), nullptr, nullptr, nullptr, 0), -1);
  FSteps->Raise = true;
  EXPECT_EQ(Generate(sbomtest::PrepareProject(FDir.Path(), "App", "App")), -3);
  FSteps->Raise = false;
  // A generation that is fine in itself also stays a success when its log lines cannot be
  // delivered.
  EXPECT_EQ(Generate(FDir / "App.dproj"), 0);
  SBOMReportHook = FailingReport;
  std::u16string sbom = U16(FDir / "App.cdx.json");
  EXPECT_EQ(SBOM_GenerateReport(sbom.c_str(), nullptr), -3);
  EXPECT_EQ(SBOM_ValidateFile(missing.c_str(), nullptr, nullptr, 0), -1);
}

TEST_F(SBOMDLLExports, WithoutCallbackAConsoleProcessGetsTimedLinesOnStandardOutput) {
  SBOM_SetLogCallback(nullptr);
  // The fallback to standard output is tested for a console process, so the rest would prove
  // nothing without this.
  ASSERT_TRUE(IsConsoleProcess());
  ::testing::internal::CaptureStdout();
  LogLine("hello engine");
  std::string out = ::testing::internal::GetCapturedStdout();
  // The time carries milliseconds, and the whole output has to be this single line.
  EXPECT_TRUE(rtl::TRegEx::IsMatch(out, "^\\[SBOM\\] \\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] hello engine\\n$")) << out;

  SBOM_SetLogCallback(TLogLines::Callback);
  ::testing::internal::CaptureStdout();
  LogLine("only to the callback");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(TLogLines::Lines().back(), "only to the callback") << "unchanged: no time, no prefix";
}

}  // namespace
