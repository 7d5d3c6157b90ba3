// The imported-library list: names from the import tables, lookup on a fake Windows, IDE and output layout, version
// strings of real PE libraries, categories, and the libraries external modules claim.
#include "DLLInfo.h"

#include <gtest/gtest.h>

#include "EngineTest.h"
#include "Tools.ExternalModules.h"
#include "rtl/Files.h"
#include "rtl/Format.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

const std::string kPeFixtures = SBOM_PE_FIXTURES;

TEST(TDLLList, AnImportIsListedOnceUnderItsFirstSpellingWithDllAddedWhenItHasNoExtension) {
  TDLLList list;
  list.AddImport("KERNEL32.dll", false);
  list.AddImport("kernel32.DLL", true);
  list.AddImport("MSVCRT", true);
  list.AddImport("msvcrt.dll", false);
  list.AddImport("lib.v2", false);
  list.AddImport("dir.d\\name", false);
  std::vector<std::string> names;
  for (const auto& dll : list) names.push_back(dll.DLLName() + (dll.Delayed() ? "*" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"KERNEL32.dll", "MSVCRT.dll*", "lib.v2", "dir.d\\name.dll"}));
  ASSERT_TRUE(list.Find("Kernel32.Dll"));
  EXPECT_EQ(list.Find("Kernel32.Dll")->DLLName(), "KERNEL32.dll");
}

TEST(TDLLInfo, DataFileItemHasEveryMemberInItsOrder) {
  TDLLInfo dll("zlib1.dll", true);
  dll.SetFilePath("/out/zlib1.dll");
  dll.SetCompanyName("Jean-loup Gailly");
  dll.SetFileVersion("1.3");
  dll.SetCategory(dcThirdParty);
  dll.SetPackageName("zlib");
  EXPECT_EQ(dll.ReadPath(), "/out/zlib1.dll");
  EXPECT_EQ(dll.ToJson().dump(),
            R"({"dllName":"zlib1.dll","filePath":"/out/zlib1.dll","delayed":true,"companyName":"Jean-loup Gailly",)"
            R"("productName":"","fileVersion":"1.3","copyright":"","category":4,"packageName":"zlib"})");
}

// A Windows folder, an IDE installation with its common folder and an output folder, filled with the mingw-w64
// fixture libraries of one architecture.
class DLLListLayout : public sbomtest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    FRoot = FDir / "Studio/37.0";
    FCommon = FDir / "Public/Documents/Embarcadero/Studio/37.0";
    for (const char* folder : {"Windows/System32", "Windows/SysWOW64", "Studio/37.0/bin", "Studio/37.0/bin64",
                               "Public/Documents/Embarcadero/Studio/37.0/Bpl/Win64", "out", "path1", "path2"})
      rtl::ForceDirectories(FDir / folder);
    FEnv.Set("WINDIR", FDir / "Windows");
    FEnv.Set("BDS", FRoot);
    FEnv.Set("BDSCOMMONDIR", std::nullopt);
    FEnv.Set("PUBLIC", FDir / "Public");
    FEnv.Set("PATH", FDir / "path1");
    SetPathOverrides(FDir / "modules", FDir / "virtual");
  }
  void RequireFixtures() {
    if (kPeFixtures.empty()) GTEST_SKIP() << "mingw-w64 cross compilers are missing; PE fixtures were not built";
  }
  void Put(const std::string& arch, const std::string& fixture, const std::string& to) {
    sbomtest::CopyFile(kPeFixtures + "/" + arch + "/" + fixture, FDir / to);
  }
  std::string FRoot, FCommon;
};

TEST_F(DLLListLayout, SearchFoldersFollowTheTargetPlatform) {
  FEnv.Set("PATH", FDir / "path1:" + FRoot + "/bin/::\"" + FDir / "quoted\":" + FDir / "pi|pe:" + FDir / "path2");
  EXPECT_EQ(TDLLList::SearchFolders(FDir / "out", "Win32"),
            (std::vector<std::string>{FDir / "out", FDir / "Windows/SysWOW64", FRoot + "/bin", FCommon + "/Bpl",
                                      FDir / "path1", FRoot + "/bin/", FDir / "path2"}));
  EXPECT_EQ(TDLLList::SearchFolders(FDir / "out", "win64X"),
            (std::vector<std::string>{FDir / "out", FDir / "Windows/System32", FRoot + "/bin64",
                                      FCommon + "/Bpl/Win64", FDir / "path1", FDir / "path2"}));
  EXPECT_TRUE(TLogLines::Contains("[DLL] PATH entry skipped (quoted or not a valid folder): \"" + FDir / "quoted\""));
  EXPECT_TRUE(TLogLines::Contains("[DLL] PATH entry skipped (quoted or not a valid folder): " + FDir / "pi|pe"));

  // A 32-bit Windows has no SysWOW64: its System32 holds the 32-bit libraries.
  rtl::RemoveDir(FDir / "Windows/SysWOW64");
  EXPECT_EQ(TDLLList::SearchFolders("", "Win32")[1], FDir / "Windows/System32");
  FEnv.Set("BDS", std::nullopt);
  ResetGlobalState();
  EXPECT_EQ(TDLLList::SearchFolders("", "Win64"), (std::vector<std::string>{"", FDir / "Windows/System32", FDir / "path1",
                                                                           FRoot + "/bin/", FDir / "path2"}))
      << "no IDE folders without an IDE root";
}

TEST_F(DLLListLayout, LibrariesAreFoundInSearchOrderIgnoringCaseAndOnlyByPlainNames) {
  sbomtest::WriteText(FDir / "out/both.dll", "");
  sbomtest::WriteText(FDir / "Windows/SysWOW64/both.dll", "");
  sbomtest::WriteText(FDir / "Windows/SysWOW64/USER32.DLL", "");
  sbomtest::WriteText(FDir / "path1/late.dll", "");
  sbomtest::WriteText(FDir / "evil.dll", "");
  rtl::ForceDirectories(FDir / "out/sub");
  sbomtest::WriteText(FDir / "out/sub/x.dll", "");
  TDLLList list;
  for (const char* name : {"both.dll", "user32.dll", "Late.DLL", "missing.dll", "../evil.dll", "..", "sub/x.dll",
                           "sub\\x.dll", "C:evil.dll"})
    list.AddImport(name, false);
  list.ResolvePaths(FDir / "out", "Win32");
  EXPECT_EQ(list.Find("both.dll")->FilePath(), FDir / "out/both.dll");
  EXPECT_EQ(list.Find("user32.dll")->FilePath(), FDir / "Windows/SysWOW64/USER32.DLL");
  EXPECT_EQ(list.Find("late.dll")->ReadPath(), FDir / "path1/late.dll");
  EXPECT_EQ(list.Find("missing.dll")->FilePath(), "");
  for (const char* name : {"../evil.dll", "..", "sub/x.dll", "sub\\x.dll", "C:evil.dll"}) {
    ASSERT_TRUE(list.Find(name)) << name;
    EXPECT_EQ(list.Find(name)->FilePath(), "") << name;
  }
  EXPECT_TRUE(TLogLines::Contains("[DLL] ../evil.dll is not a plain file name - not looked up")) << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains("[DLL] sub\\x.dll is not a plain file name - not looked up"));
}

TEST_F(DLLListLayout, CategoriesFollowFolderAndCompanyAndModulesClaimWhatIsLeft) {
  RequireFixtures();
  Put("x86", "kernel32.dll", "Windows/SysWOW64/kernel32.dll");  // Microsoft, in the system folder
  Put("x86", "msvcrt.dll", "out/msvcrt.dll");                   // Microsoft, but copied into the output
  Put("x86", "borlndmm.dll", "out/borlndmm.dll");               // the IDE's vendor, also in the output
  Put("x86", "Alpha.dll", "Studio/37.0/bin/Alpha.dll");
  Put("x86", "Gamma.dll", "out/Gamma.dll");
  Put("x86", "Helper.dll", "out/Helper.dll");
  Put("x86", "Beta.dll", "path1/Beta.dll");
  rtl::ForceDirectories(FDir / "modules");
  sbomtest::WriteText(FDir / "modules/GammaClient.cdx.json", R"({"metadata": {"component": {"name": "Gamma Client"}}})");
  WriteModuleMeta(FDir / "modules/GammaClient.meta.json", "Gamma Client",
                  {"C:\\Vendor\\bin\\GAMMA.dll", "kernel32.dll", "beta"});
  sbomtest::WriteText(FDir / "modules/Later.cdx.json", R"({"metadata": {"component": {"name": "Later"}}})");
  WriteModuleMeta(FDir / "modules/Later.meta.json", "Later", {"gamma.dll", "helper.dll", "alpha.dll", "msvcrt.dll"});
  rtl::ForceDirectories(FDir / "virtual");
  sbomtest::WriteText(FDir / "virtual/alpha-suite.cdx.json",
                      R"({"metadata": {"component": {"name": "Alpha Suite"}},)"
                      R"( "components": [{"name": "ALPHA.DLL"}, {"name": "kernel32.dll"}, {"name": "borlndmm.dll"}]})");
  sbomtest::WriteText(FDir / "virtual/nameless.cdx.json", R"({"components": [{"name": "Beta.dll"}]})");

  TDLLList list;
  for (const char* name : {"KERNEL32.dll", "msvcrt.dll", "borlndmm.dll", "Alpha.dll", "Gamma.dll", "Helper.dll",
                           "Beta.dll", "gone.dll"})
    list.AddImport(name, false);
  list.ResolvePaths(FDir / "out", "Win32");
  list.ReadVersionInfos();
  list.Classify(FDir / "out");

  struct TRow {
    const char* Name;
    TDLLCategory Category;
    const char* Package;
    const char* Company;
  };
  for (const TRow& row : {TRow{"KERNEL32.dll", dcWindows, "", "Microsoft Corporation"},
                          TRow{"msvcrt.dll", dcExternalModule, "Later", "Microsoft Corporation"},
                          TRow{"borlndmm.dll", dcDelphi, "", "Embarcadero Technologies"},
                          TRow{"Alpha.dll", dcThirdParty, "Alpha Suite", "Alpha Soft Ltd"},
                          TRow{"Gamma.dll", dcExternalModule, "Gamma Client", "Gamma Data Inc"},
                          TRow{"Helper.dll", dcExternalModule, "Later", ""},
                          TRow{"Beta.dll", dcUnknown, "", "Beta Werke AG"},
                          TRow{"gone.dll", dcUnknown, "", ""}}) {
    const TDLLInfo* dll = list.Find(row.Name);
    ASSERT_TRUE(dll) << row.Name;
    EXPECT_EQ(dll->Category(), row.Category) << row.Name;
    EXPECT_EQ(dll->PackageName(), row.Package) << row.Name;
    EXPECT_EQ(dll->CompanyName(), row.Company) << row.Name << " (trimmed)";
  }
  const TDLLInfo* alpha = list.Find("alpha.dll");
  EXPECT_EQ(alpha->ProductName(), "Alpha");
  EXPECT_EQ(alpha->FileVersion(), "1.2.3.4");
  EXPECT_EQ(alpha->Copyright(), "(c) Alpha Soft");
  EXPECT_TRUE(TLogLines::Contains("[ExternalModules] matched C:\\Vendor\\bin\\GAMMA.dll -> Gamma Client"));
  EXPECT_TRUE(TLogLines::Contains("[ExternalModules] matched helper.dll -> Later"));
  EXPECT_FALSE(TLogLines::Contains("matched gamma.dll -> Later")) << "the first module listed keeps it";
  EXPECT_FALSE(TLogLines::Contains("matched kernel32.dll")) << "Windows libraries are never claimed";
  EXPECT_FALSE(TLogLines::Contains("matched alpha.dll")) << "a virtual SBOM claimed it first";
  EXPECT_TRUE(TLogLines::Contains("[ExternalModules] matched msvcrt.dll -> Later")) << "a project library is claimed";
  EXPECT_FALSE(TLogLines::Contains("[DLL] msvcrt.dll is in the output folder"));
}

TEST_F(DLLListLayout, LibrariesLeftInTheOutputFolderAreLoggedAsPartOfTheProject) {
  RequireFixtures();
  Put("x86", "msvcrt.dll", "out/msvcrt.dll");
  Put("x86", "Helper.dll", "out/Helper.dll");
  TDLLList list;
  list.AddImport("msvcrt.dll", false);
  list.AddImport("Helper.dll", false);
  list.ResolvePaths(FDir / "out", "Win32");
  list.ReadVersionInfos();
  list.Classify(FDir / "out");
  EXPECT_EQ(list.Find("msvcrt.dll")->Category(), dcProject) << "a Microsoft library outside the system folders";
  const std::string tail =
      " is in the output folder and counts as part of the project - not listed in the SBOM (CompanyName: %s). A "
      "third-party DLL belongs in an External Module or a virtual SBOM; then it is listed.";
  EXPECT_TRUE(TLogLines::Contains("[DLL] msvcrt.dll" + rtl::Format(tail, "Microsoft Corporation"))) << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains("[DLL] Helper.dll" + rtl::Format(tail, "none")));

  // Without an output folder nothing counts as part of the project.
  list.Classify("");
  EXPECT_EQ(list.Find("msvcrt.dll")->Category(), dcUnknown);
}

TEST_F(DLLListLayout, A64BitTargetFindsThe64BitLibraries) {
  RequireFixtures();
  Put("x64", "kernel32.dll", "Windows/System32/kernel32.dll");
  Put("x64", "borlndmm.dll", "Studio/37.0/bin64/borlndmm.dll");
  Put("x86", "borlndmm.dll", "Studio/37.0/bin/borlndmm.dll");
  Put("x86", "Alpha.dll", "Studio/37.0/bin/Alpha.dll");
  FEnv.Set("PATH", FRoot + "/bin/");  // the 32-bit IDE folder is no place for 64-bit libraries
  TDLLList list;
  list.AddImport("kernel32.dll", false);
  list.AddImport("borlndmm.dll", false);
  list.AddImport("Alpha.dll", false);
  list.ResolvePaths(FDir / "out", "Win64");
  list.ReadVersionInfos();
  list.Classify(FDir / "out");
  EXPECT_EQ(list.Find("kernel32.dll")->Category(), dcWindows);
  EXPECT_EQ(list.Find("borlndmm.dll")->FilePath(), FRoot + "/bin64/borlndmm.dll");
  EXPECT_EQ(list.Find("borlndmm.dll")->Category(), dcDelphi);
  EXPECT_EQ(list.Find("Alpha.dll")->FilePath(), "");
}

}  // namespace
