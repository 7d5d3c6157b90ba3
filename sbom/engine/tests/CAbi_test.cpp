// The built Zant_SBOM_Engine.dll as its callers load it: exports by name, result codes, buffers, version, log.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "SbomTestSupport.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/RegEx.h"
#include "win/Modules.h"

using sbomtest::TLogLines;
using sbomtest::U16;
using sbomtest::U8;

namespace {

using TLogCallback = void (*)(const char16_t*);
using TGenerateFromProject = int32_t (*)(const char16_t*, const char16_t*, const char16_t*, char16_t*, int32_t);
using TGenerateReport = int32_t (*)(const char16_t*, const char16_t*);
using TValidateFile = int32_t (*)(const char16_t*, const char16_t*, char16_t*, int32_t);
using TGetVersion = int32_t (*)(char16_t*, int32_t);
using TSetLogCallback = void (*)(TLogCallback);
using TSetPaths = void (*)(const char16_t*, const char16_t*);

const char* kExports[] = {"SBOM_GenerateFromProject", "SBOM_GenerateReport", "SBOM_ValidateFile",
                          "SBOM_GetVersion",          "SBOM_SetLogCallback", "SBOM_SetPaths"};

void RaisingCallback(const char16_t*) { throw std::runtime_error("callback broke"); }

class CAbi : public ::testing::Test {
 protected:
  void SetUp() override {
    FEnv.Set("BDS", std::nullopt);
    FEnv.Set("APPDATA", FDir / "appdata");
    FEnv.Set("PROGRAMDATA", FDir / "programdata");
    FHandle = ::dlopen(SBOM_ENGINE_DLL, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(FHandle, nullptr) << ::dlerror();
    Generate = Bind<TGenerateFromProject>("SBOM_GenerateFromProject");
    Report = Bind<TGenerateReport>("SBOM_GenerateReport");
    Validate = Bind<TValidateFile>("SBOM_ValidateFile");
    Version = Bind<TGetVersion>("SBOM_GetVersion");
    SetLogCallback = Bind<TSetLogCallback>("SBOM_SetLogCallback");
    SetPaths = Bind<TSetPaths>("SBOM_SetPaths");
    TLogLines::Lines().clear();
    SetLogCallback(TLogLines::Callback);
  }
  void TearDown() override {
    if (FHandle) ::dlclose(FHandle);
  }
  template <class T>
  T Bind(const char* name) {
    void* symbol = ::dlsym(FHandle, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<T>(symbol);
  }
  int32_t GenerateFile(const std::string& file, char16_t* out = nullptr, int32_t len = 0) {
    std::u16string name = U16(file);
    return Generate(name.c_str(), nullptr, nullptr, out, len);
  }

  sbomtest::TTempDir FDir;
  sbomtest::TEnvScope FEnv;
  void* FHandle = nullptr;
  TGenerateFromProject Generate = nullptr;
  TGenerateReport Report = nullptr;
  TValidateFile Validate = nullptr;
  TGetVersion Version = nullptr;
  TSetLogCallback SetLogCallback = nullptr;
  TSetPaths SetPaths = nullptr;
};

TEST_F(CAbi, ExportsExactlyTheSixNames) {
  for (const char* name : kExports) EXPECT_TRUE(win::ProbeExport(SBOM_ENGINE_DLL, name)) << name;
  EXPECT_EQ(::dlsym(FHandle, "_ZN4zant4sbom7LogLineESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
  EXPECT_EQ(::dlsym(FHandle, "_ZN4zant4sbom15CopyToOutBufferESt17basic_string_viewIcSt11char_traitsIcEEPDsi"),
            nullptr);
}

TEST_F(CAbi, GenerationCodesAndTheOutputPath) {
  EXPECT_EQ(Generate(nullptr, nullptr, nullptr, nullptr, 0), -4);
  EXPECT_EQ(Generate(u"", u"", u"", nullptr, 0), -4);
  EXPECT_TRUE(TLogLines::Lines().empty());
  EXPECT_EQ(GenerateFile(FDir / "none.dproj"), -1);
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_GenerateFromProject: Project file not found: " + FDir / "none.dproj");
  EXPECT_EQ(GenerateFile(sbomtest::WriteText(FDir / "App.CBPROJ", "<Project/>")), -6);

  std::string project = sbomtest::PrepareProject(FDir.Path(), "App", "App");
  char16_t out[512];
  EXPECT_EQ(GenerateFile(project, out, 512), 0) << TLogLines::All();
  EXPECT_EQ(U8(out), FDir / "App.cdx.json");
  EXPECT_TRUE(rtl::FileExists(FDir / "App.cdx.pdf")) << "every generated SBOM gets its report";
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(FDir / "App.cdx.json"));
  EXPECT_EQ(doc["metadata"]["tools"]["components"][0]["version"], "1.0.0.0") << "the engine's own version";
  EXPECT_EQ(doc["metadata"]["component"]["name"], "Fixture App");

  char16_t ten[10];
  EXPECT_EQ(GenerateFile(project, ten, 10), 0);
  EXPECT_EQ(U8(ten), (FDir / "App.cdx.json").substr(0, 9));
  char16_t untouched[4] = {u'x', u'y', u'z', u'\0'};
  EXPECT_EQ(GenerateFile(project, untouched, 0), 0);
  EXPECT_EQ(U8(untouched), "xyz");

  // SBOM off, with the SBOM of the earlier run still there.
  std::string off = sbomtest::PrepareProject(FDir.Path(), "Off", "App");
  EXPECT_EQ(GenerateFile(off, out, 512), -3);
  EXPECT_EQ(U8(out), FDir / "App.cdx.json");
}

TEST_F(CAbi, ReportAndValidationCodes) {
  std::u16string sbom = U16(sbomtest::WriteText(FDir / "App.cdx.json", "{}"));
  std::u16string missing = U16(FDir / "none.json");
  EXPECT_EQ(Report(nullptr, nullptr), -4);
  EXPECT_EQ(Report(missing.c_str(), nullptr), -1);
  EXPECT_EQ(Report(sbom.c_str(), nullptr), 0) << TLogLines::All();
  EXPECT_TRUE(rtl::FileExists(FDir / "App.cdx.pdf")) << "beside the SBOM, named like it";
  std::u16string elsewhere = U16(FDir / "other.pdf");
  EXPECT_EQ(Report(sbom.c_str(), elsewhere.c_str()), 0);
  EXPECT_EQ(TLogLines::Lines().back(), "SBOMReport: Created " + FDir / "other.pdf");
  // An SBOM the report cannot read is a failure, not a success without a file.
  std::u16string array = U16(sbomtest::WriteText(FDir / "array.cdx.json", "[1]"));
  EXPECT_EQ(Report(array.c_str(), nullptr), -3);
  EXPECT_FALSE(rtl::FileExists(FDir / "array.cdx.pdf"));
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_GenerateReport: ESBOMReportError - Invalid JSON: " + FDir / "array.cdx.json");
  EXPECT_EQ(Validate(nullptr, nullptr, nullptr, 0), -4);
  EXPECT_EQ(Validate(missing.c_str(), nullptr, nullptr, 0), -1);
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_ValidateFile: file not found: " + FDir / "none.json");
  char16_t json[8] = {u'x', u'\0'};
  // "{}": bomFormat and specVersion missing, metadata and its component missing; the text is cut to fit.
  EXPECT_EQ(Validate(sbom.c_str(), u"bsi", json, 8), 4);
  EXPECT_EQ(U8(json), "{\n  \"st");
  EXPECT_EQ(TLogLines::Lines().back(), "SBOM_ValidateFile: App.cdx.json -> NotCompliant (4 error(s), 0 warning(s)) - "
                                       "CycloneDX + BSI TR-03183-2 1.7 / v2.1.0, taxonomy 0.1.2");
}

TEST_F(CAbi, VersionTextAndItsLength) {
  EXPECT_EQ(Version(nullptr, 0), 7);
  char16_t four[4];
  EXPECT_EQ(Version(four, 4), 7);
  EXPECT_EQ(U8(four), "1.0");
  char16_t full[16];
  EXPECT_EQ(Version(full, 16), 7);
  EXPECT_EQ(U8(full), "1.0.0.0");
}

TEST_F(CAbi, LogLinesWithAndWithoutCallback) {
  std::u16string missing = U16(FDir / "none.dproj");
  Generate(missing.c_str(), nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(TLogLines::Lines().size(), 1u);
  EXPECT_EQ(TLogLines::Lines()[0], "SBOM_GenerateFromProject: Project file not found: " + FDir / "none.dproj");

  SetLogCallback(nullptr);
  ::testing::internal::CaptureStdout();
  Generate(missing.c_str(), nullptr, nullptr, nullptr, 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(rtl::TRegEx::IsMatch(out, "^\\[SBOM\\] \\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] SBOM_GenerateFromProject: "
                                        "Project file not found: [^\\n]*none\\.dproj\\n$"))
      << out;
  EXPECT_EQ(TLogLines::Lines().size(), 1u);

  SetLogCallback(RaisingCallback);
  EXPECT_EQ(Generate(missing.c_str(), nullptr, nullptr, nullptr, 0), -1) << "a raising callback stays inside";
  EXPECT_EQ(GenerateFile(sbomtest::PrepareProject(FDir.Path(), "App", "App")), 0);
}

TEST_F(CAbi, SetPathsTakesNullAndTextsAndKeepsGenerating) {
  SetPaths(nullptr, nullptr);
  SetPaths(u"", u"/tmp/virtual");
  std::u16string ext = U16(FDir / "ext");
  SetPaths(ext.c_str(), nullptr);
  EXPECT_EQ(GenerateFile(sbomtest::PrepareProject(FDir.Path(), "App", "App")), 0);
  SetPaths(nullptr, nullptr);
}

}  // namespace
