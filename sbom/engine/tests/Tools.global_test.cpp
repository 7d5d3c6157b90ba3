// The IDE installation lookup, the per-user folders, the metadata records, the text helpers and the process runner.
#include "Tools.global.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "EngineTest.h"
#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "win/Registry.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

class ToolsGlobal : public sbomtest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    for (const char* name : {"BDS", "BDSLIB", "BDSINCLUDE", "BDSCOMMONDIR", "PUBLIC"}) FEnv.Set(name, std::nullopt);
  }
  void AddIdeKey(win::HKEY hive, const std::string& version, const std::optional<std::string>& rootDir) {
    win::TRegistry reg;
    reg.SetRootKey(hive);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Embarcadero\\BDS\\" + version, true));
    if (rootDir) reg.WriteString("RootDir", *rootDir);
  }
  std::string MakeDir(const std::string& name) {
    std::string path = FDir / name;
    rtl::ForceDirectories(path);
    return path;
  }

};

TEST_F(ToolsGlobal, RootFromMissingEnvironmentFolderIsDroppedWithoutAskingTheRegistry) {
  AddIdeKey(win::HKEY_CURRENT_USER, "37.0", MakeDir("Studio/37.0"));
  FEnv.Set("BDS", FDir / "nowhere/");
  EXPECT_EQ(GetBDSRoot(), "");
  EXPECT_TRUE(TLogLines::Contains("BDS root from registry does not exist: " + FDir / "nowhere"));
  EXPECT_TRUE(TLogLines::Contains("BDS root not found (no BDS environment variable, no registry entry)"));
  EXPECT_EQ(GetDelphiVersionName(), "Delphi");
  EXPECT_EQ(GetBDSLib(), "");
  EXPECT_EQ(GetBDSCommonDir(), "");
}

TEST_F(ToolsGlobal, RootIsCachedForTheLifeOfTheLibraryEvenWhenEmpty) {
  EXPECT_EQ(GetBDSRoot(), "");
  AddIdeKey(win::HKEY_CURRENT_USER, "37.0", MakeDir("Studio/37.0"));
  EXPECT_EQ(GetBDSRoot(), "");
  ResetGlobalState();
  EXPECT_EQ(GetBDSRoot(), FDir / "Studio/37.0");
}

TEST_F(ToolsGlobal, RegistryPicksTheHighestVersionAndTheFirstOfEqualOnes) {
  // Sub-keys are listed in name order: "37" comes before "37.0" and wins the tie.
  AddIdeKey(win::HKEY_CURRENT_USER, "22.0", MakeDir("Studio/22.0"));
  AddIdeKey(win::HKEY_CURRENT_USER, "37", MakeDir("Studio/37") + "/");
  AddIdeKey(win::HKEY_CURRENT_USER, "37.0", MakeDir("Studio/37.0"));
  AddIdeKey(win::HKEY_CURRENT_USER, "Studio", MakeDir("Studio/word"));
  AddIdeKey(win::HKEY_CURRENT_USER, "0", MakeDir("Studio/zero"));
  EXPECT_EQ(ReadBDSRootFromRegistry(win::HKEY_CURRENT_USER), FDir / "Studio/37");
}

TEST_F(ToolsGlobal, RegistryFallsBackToTheMachineHiveAndGivesTheIdeFolders) {
  AddIdeKey(win::HKEY_CURRENT_USER, "38.0", std::nullopt);  // newest, but without RootDir
  std::string root = MakeDir("Embarcadero/Studio/37.0");
  AddIdeKey(win::HKEY_LOCAL_MACHINE, "37.0", root);
  EXPECT_EQ(GetBDSRoot(), root);
  EXPECT_EQ(GetDelphiVersionName(), "Delphi 37.0");
  EXPECT_EQ(GetBDSLib(), root + "/lib");
  EXPECT_EQ(GetBDSInclude(), root + "/include");
  EXPECT_EQ(GetBDSCommonDir(), "/Documents/Embarcadero/Studio/37.0");
  FEnv.Set("PUBLIC", "/home/public/");
  EXPECT_EQ(GetBDSCommonDir(), "/home/public/Documents/Embarcadero/Studio/37.0");
  FEnv.Set("BDSLIB", "/opt/lib/");
  FEnv.Set("BDSCOMMONDIR", "/opt/common");
  EXPECT_EQ(GetBDSLib(), "/opt/lib");
  EXPECT_EQ(GetBDSCommonDir(), "/opt/common");
}

TEST_F(ToolsGlobal, OverridesReplaceTheDefaultFoldersUntilCleared) {
  std::string base = FDir / "appdata/Valdrik Systems/ZANT SBOM";
  EXPECT_EQ(GetVirtualSBOMDir(), base + "/VirtualSBOM");
  EXPECT_EQ(GetExternalModulesDir(), base + "/ExternalModules");
  SetPathOverrides("", "/v");
  EXPECT_EQ(GetExternalModulesDir(), base + "/ExternalModules");
  EXPECT_EQ(GetVirtualSBOMDir(), "/v");
  SetPathOverrides(" /e ", "");
  EXPECT_EQ(GetExternalModulesDir(), " /e ");
  EXPECT_EQ(GetVirtualSBOMDir(), base + "/VirtualSBOM");
}

TEST(ToolsGlobalText, ParseContactsKeepsPairsAndNamesAndDropsEmptyPieces) {
  auto contacts = ParseContacts("Ann = ann@example.com; Bob ;=;");
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0].Name, "Ann");
  EXPECT_EQ(contacts[0].Email, "ann@example.com");
  EXPECT_EQ(contacts[1].Name, "Bob");
  EXPECT_EQ(contacts[1].Email, "");
  EXPECT_TRUE(ParseContacts("").empty());
}

TEST(ToolsGlobalText, SupplierJsonLeavesOutEmptyParts) {
  TSBOMSupplier supplier;
  EXPECT_TRUE(supplier.IsEmpty());
  EXPECT_EQ(supplier.ToJson().dump(), "{}");
  supplier.Contacts.push_back({"Ann", ""});
  EXPECT_EQ(supplier.ToJson().dump(), R"({"contact":[{"name":"Ann"}]})");
  supplier = {};
  supplier.Name = "Acme";
  supplier.URLs = {"https://a", "https://b"};
  EXPECT_EQ(supplier.ToJson().dump(), R"({"name":"Acme","url":["https://a","https://b"]})");

  TSBOMSupplier read;
  rtl::TJson obj = rtl::JsonParse(R"({"url":["x",3],"contact":[{"email":"e"},"skip",{}],"name":"N"})");
  read.FromJson(&obj);
  EXPECT_EQ(read.Name, "N");
  EXPECT_EQ(read.URLs, (std::vector<std::string>{"x", "3"}));
  ASSERT_EQ(read.Contacts.size(), 2u);
  EXPECT_EQ(read.Contacts[0].Email, "e");
  read.FromJson(nullptr);
  EXPECT_TRUE(read.IsEmpty());
}

TEST(ToolsGlobalText, UrlsLoseTheirUserInfoWhereverTheyAreWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:token@git.example/acme/app.git", "https://git.example/acme/app.git"},
      {"https://token@git.example", "https://git.example"},
      {"ssh://git@git.example:22/app.git", "ssh://git.example:22/app.git"},
      {"https://a:b@c@git.example/x?y=@z#@", "https://git.example/x?y=@z#@"},
      {"https://git.example/users/@ann", "https://git.example/users/@ann"},
      {"https://git.example?mail=a@b", "https://git.example?mail=a@b"},
      {"git@github.com:acme/app.git", "git@github.com:acme/app.git"},
      {"", ""},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(WithoutUserInfo(url), expected) << url;
  TSBOMSupplier supplier{"S", {"https://u:p@acme.example"}, {}};
  EXPECT_EQ(supplier.ToJson()["url"][0], "https://acme.example");
  EXPECT_EQ(TSBOMExternalRef({"vcs", "https://u:p@acme.example/r.git"}).ToJson()["url"], "https://acme.example/r.git");
}

TEST(ToolsGlobalText, FirstLicenseTextFollowsNameIdExpression) {
  struct {
    const char* Component;
    const char* Expected;
  } cases[] = {
      {R"({})", ""},
      {R"({"licenses":[]})", ""},
      {R"({"licenses":["MIT"]})", ""},
      {R"({"licenses":[{"license":{"name":"My Licence","id":"MIT"}}]})", "My Licence"},
      {R"({"licenses":[{"license":{"name":"","id":"MIT"}}]})", "MIT"},
      {R"({"licenses":[{"license":{}}]})", ""},
      {R"({"licenses":[{"expression":"MIT OR Apache-2.0"}]})", "MIT OR Apache-2.0"},
  };
  for (const auto& c : cases) {
    rtl::TJson component = rtl::JsonParse(c.Component);
    EXPECT_EQ(FirstLicenseText(&component), c.Expected) << c.Component;
  }
  EXPECT_EQ(FirstLicenseText(nullptr), "");
}

TEST(ToolsGlobalText, ReadToolsFromJsonReadsBothToolForms) {
  rtl::TJson current = rtl::JsonParse(
      R"({"tools":{"components":[{"name":"Gen","version":"1.2","publisher":"Valdrik"},{"name":"IDE"},{},"x"]}})");
  EXPECT_EQ(ReadToolsFromJson(current), (std::vector<std::string>{"Gen 1.2 (Valdrik)", "IDE"}));
  rtl::TJson older = rtl::JsonParse(R"({"tools":[{"name":"Old","version":"0.9","vendor":"V","publisher":"P"}]})");
  EXPECT_EQ(ReadToolsFromJson(older), (std::vector<std::string>{"Old 0.9 (V)"}));
  EXPECT_TRUE(ReadToolsFromJson(rtl::JsonParse("{}")).empty());
}

TEST(ToolsGlobalText, SmallJsonAndTextHelpers) {
  rtl::TJson obj;
  EXPECT_FALSE(ParseJsonObject("[1]", obj));
  EXPECT_FALSE(ParseJsonObject("{bad", obj));
  ASSERT_TRUE(ParseJsonObject(R"({"s":"t","n":5,"b":true,"o":{"a":1}})", obj));
  EXPECT_EQ(JsonValueText(obj, "s"), "t");
  EXPECT_EQ(JsonValueText(obj, "n"), "5");
  EXPECT_EQ(JsonValueText(obj, "b"), "true");
  EXPECT_EQ(JsonValueText(obj, "o"), R"({"a":1})");
  EXPECT_EQ(JsonValueText(obj, "missing"), "");
  EXPECT_EQ(PurlBase("pkg:nuget/a@1.0@x"), "pkg:nuget/a");
  EXPECT_EQ(PurlBase("pkg:nuget/a"), "pkg:nuget/a");
  EXPECT_TRUE(IsCppProject("App.CBPROJ"));
  EXPECT_FALSE(IsCppProject("App.dproj"));
  EXPECT_EQ(ProjectKindName(pkCpp), "C++Builder");
  EXPECT_EQ(ProjectKindName(pkDelphi), "Delphi");
}

TEST(ToolsGlobalText, DecodeOutputBytesFallsBackToTheAnsiCodePage) {
  EXPECT_EQ(DecodeOutputBytes("gr\xC3\xBC\xC3\x9F", 6), "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(DecodeOutputBytes("\x80 \xE4", 3), "\xE2\x82\xAC \xC3\xA4");
  EXPECT_EQ(DecodeOutputBytes("\xED\xA0\x80", 3), "\xC3\xAD\xC2\xA0\xE2\x82\xAC");  // a surrogate is not UTF-8
  EXPECT_EQ(DecodeOutputBytes("abc", 0), "");
  EXPECT_EQ(DecodeOutputBytes(nullptr, 4), "");
}

TEST_F(ToolsGlobal, RunProcessCaptureGivesTrimmedOutputOnlyForExitCodeZero) {
  EXPECT_EQ(RunProcessCapture("/bin/sh", "-c \"echo ' out'; echo err 1>&2\"", FDir.Path(), 60000), "out\nerr");
  EXPECT_TRUE(TLogLines::Lines().empty());

  EXPECT_EQ(RunProcessCapture("/bin/sh", "-c \"echo broken; exit 3\"", FDir.Path(), 60000), "");
  EXPECT_TRUE(TLogLines::Contains("/bin/sh -c \"echo broken; exit 3\" ended with exit code 3: broken"))
      << TLogLines::All();

  TLogLines::Lines().clear();
  EXPECT_EQ(RunProcessCapture("/bin/sh", "-c \"exit 1\"", FDir.Path(), 60000), "");
  EXPECT_TRUE(TLogLines::Lines().empty()) << "no output, no line";

  EXPECT_EQ(RunProcessCapture(FDir / "missing-tool", "", FDir.Path(), 60000), "");
  EXPECT_TRUE(TLogLines::Contains("Cannot start " + FDir / "missing-tool" + " (Win32 error 2)")) << TLogLines::All();
}

TEST_F(ToolsGlobal, RunProcessCaptureTerminatesAProgramPastItsLimit) {
  // A limit of 0 has run out before the first look, whatever the machine's speed.
  EXPECT_EQ(RunProcessCapture("/bin/sh", "-c \"echo partial; exec sleep 600\"", FDir.Path(), 0), "");
  EXPECT_TRUE(TLogLines::Contains("/bin/sh -c \"echo partial; exec sleep 600\" did not finish within 0 ms and was "
                                  "terminated"))
      << TLogLines::All();
}

TEST_F(ToolsGlobal, FindOnPathSkipsRelativeEntriesAndAcceptsQuotedOnes) {
  std::string rel = MakeDir("rel");
  std::string quoted = MakeDir("with blank");
  sbomtest::WriteText(rel + "/tool", "x");
  sbomtest::WriteText(quoted + "/tool", "x");
  FEnv.Set("PATH", "relative/dir:\"" + quoted + "\":" + rel);
  std::string oldDir = rtl::GetCurrentDir();
  ASSERT_EQ(::chdir(FDir.Path().c_str()), 0);
  sbomtest::WriteText(MakeDir("relative/dir") + "/tool", "");
  std::string found = FindOnPath("tool");
  ASSERT_EQ(::chdir(oldDir.c_str()), 0);
  EXPECT_EQ(found, quoted + "/tool");
  EXPECT_EQ(FindOnPath("no-such-tool"), "");
}

}  // namespace
