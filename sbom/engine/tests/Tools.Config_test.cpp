// config.json: creation with defaults, repairs, scanner choices, and the backup of an unreadable file.
#include "Tools.Config.h"

#include <gtest/gtest.h>

#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/Files.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

// Runs TConfig against a real settings/config.json in a temporary folder and compares three views
// of it: the file on disk, the JSON in memory and the log. Constructing a TConfig already loads,
// repairs and, where needed, writes the file, so many tests just put a text in place, construct
// and read back. Keys lists members in stored order, because the position of a member is part of
// what is checked. Backup names contain the time to the second, so the tests move the clock by
// hand to get a new name.
std::vector<std::string> Keys(const rtl::TJson& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  return keys;
}

class ToolsConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    TLogLines::Lines().clear();
    SetLogCallback(TLogLines::Callback);
  }
  void TearDown() override { SetLogCallback(nullptr); }
  std::string File() const { return FDir / "settings/config.json"; }
  // Parses the file anew on each call, so a change that exists in memory alone does not show up
  // here.
  rtl::TJson OnDisk() const { return rtl::JsonParse(rtl::ReadFileText(File())); }
  void Put(const std::string& text) {
    rtl::ForceDirectories(FDir / "settings");
    sbomtest::WriteText(File(), text);
  }
  // Must be called before the clock is advanced: the name is built from the current second and has
  // to equal the one TConfig builds.
  std::string BackupName() const { return File() + ".bak." + rtl::FormatDateTime("yyyymmdd-hhnnss", rtl::Now()); }

  sbomtest::TTempDir FDir;
  rtl::TManualClockScope FClock;
};

TEST_F(ToolsConfig, MissingFileIsCreatedWithTheFourDefaultMembers) {
  // No SaveConfig follows; the constructor alone creates the folder and the file.
  TConfig config(File());
  rtl::TJson disk = OnDisk();
  EXPECT_EQ(Keys(disk), (std::vector<std::string>{"licenses", "ecosystems", "gitScanMode", "extRefTypes"}));
  EXPECT_EQ(disk["licenses"].size(), 25u);
  EXPECT_EQ(disk["licenses"][0], "MIT");
  EXPECT_EQ(disk["licenses"][24], "LicenseRef-Commercial");
  EXPECT_EQ(disk["ecosystems"].size(), 19u);
  EXPECT_EQ(disk["ecosystems"][2], "radstudio");
  EXPECT_EQ(disk["gitScanMode"], "passive");
  EXPECT_EQ(disk["extRefTypes"].size(), 47u);
  EXPECT_EQ(disk["extRefTypes"][0], "vcs");
  EXPECT_EQ(disk["extRefTypes"][18], "bom");
  // The scan method is not among the four members written, so memmap comes from the getter's own
  // default.
  EXPECT_EQ(config.GetPEScanMethod(), "memmap");
  EXPECT_EQ(config.GetGitScanMode(), gmPassive);
  // Read as bytes so that a byte order mark would still be there; the text has to begin with the
  // brace itself.
  std::string text = rtl::ReadFileBytes(File());
  EXPECT_EQ(text.rfind("{\n  \"licenses\": [\n    \"MIT\",", 0), 0u) << "UTF-8 without BOM, indented by two";
}

TEST_F(ToolsConfig, LoadingRepairsTheListsAndKeepsForeignMembers) {
  struct {
    const char* Name;
    const char* File;
    const char* Key;
    const char* Expected;  // the member after loading, compact
  } cases[] = {
      {"empty ecosystems get radstudio", R"({"ecosystems":[]})", "ecosystems", R"(["radstudio"])"},
      {"radstudio is matched exactly", R"({"ecosystems":["RadStudio"]})", "ecosystems", R"(["RadStudio","radstudio"])"},
      {"sbom leaves extRefTypes", R"({"extRefTypes":["sbom","vcs","sbom"]})", "extRefTypes", R"(["vcs"])"},
      {"empty licenses stay empty", R"({"licenses":[]})", "licenses", "[]"},
      {"a foreign member stays", R"({"mine":{"a":1}})", "mine", R"({"a":1})"},
      {"an explicit git mode stays", R"({"gitScanMode":"ACTIVE"})", "gitScanMode", R"("ACTIVE")"},
  };
  // The files hold one member each, so loading also adds the other known members. In the sbom row
  // both occurrences go, which leaves vcs alone.
  for (const auto& c : cases) {
    Put(c.File);
    TConfig config(File());
    EXPECT_EQ(OnDisk()[c.Key].dump(), c.Expected) << c.Name;
    EXPECT_EQ(config.CfgJson()[c.Key].dump(), c.Expected) << c.Name;
  }
  EXPECT_TRUE(TLogLines::Lines().empty()) << TLogLines::All();
}

TEST_F(ToolsConfig, AKnownKeyOfAnotherKindIsReplacedWhereItStands) {
  // Here licenses is a string instead of a list. It gets the 25 defaults but stays second, after
  // the foreign member, so the repair does not reorder the file.
  Put(R"({"mine":1,"licenses":"MIT","gitScanMode":"passive","ecosystems":["x","radstudio"],"extRefTypes":[]})");
  TConfig config(File());
  rtl::TJson disk = OnDisk();
  EXPECT_EQ(Keys(disk), (std::vector<std::string>{"mine", "licenses", "gitScanMode", "ecosystems", "extRefTypes"}));
  EXPECT_EQ(disk["licenses"].size(), 25u);
}

TEST_F(ToolsConfig, ACompleteFileIsNotRewritten) {
  { TConfig first(File()); }
  // The two line breaks serve as a marker: JSON ignores them, and writing the file again would
  // lose them.
  sbomtest::WriteText(File(), sbomtest::ReadText(File()) + "\n\n");
  TConfig second(File());
  EXPECT_EQ(sbomtest::ReadText(File()).substr(sbomtest::ReadText(File()).size() - 2), "\n\n");
}

TEST_F(ToolsConfig, ScannerChoicesMoveTheirMemberToTheEnd) {
  Put(R"({"gitScanMode":"ACTIVE","licenses":[],"ecosystems":["radstudio"],"extRefTypes":[]})");
  TConfig config(File());
  EXPECT_EQ(config.GetGitScanMode(), gmActive);
  // The mode is already active, but setting it still has an effect: the member is removed and
  // appended, and its text changes from ACTIVE to active. The new peScanMethod then follows behind
  // it.
  config.SetGitScanMode(gmActive);
  config.SetPEScanMethod("tdump");
  config.SaveConfig();
  rtl::TJson disk = OnDisk();
  EXPECT_EQ(Keys(disk), (std::vector<std::string>{"licenses", "ecosystems", "extRefTypes", "gitScanMode", "peScanMethod"}));
  EXPECT_EQ(disk["gitScanMode"], "active");
  EXPECT_EQ(TConfig(File()).GetPEScanMethod(), "tdump");
  config.SetGitScanMode(gmPassive);
  EXPECT_EQ(config.GetGitScanMode(), gmPassive);
}

TEST_F(ToolsConfig, AnUnreadableFileIsKeptAsBackupAndReplacedByTheDefaults) {
  // Two kinds of unreadable: valid JSON that is not an object, and text that does not parse. Both
  // take the same way through backup and defaults.
  for (const char* content : {"[]", "{broken"}) {
    Put(content);
    std::string backup = BackupName();
    {
      TConfig config(File());
      EXPECT_EQ(sbomtest::ReadText(backup), content);
      EXPECT_EQ(OnDisk()["gitScanMode"], "passive");
    }
    EXPECT_TRUE(TLogLines::Contains("[Config] config.json was unreadable - kept as " + backup + ", defaults are used"))
        << TLogLines::All();
    // Without this second the next round would ask for the same backup name, which is then taken.
    rtl::Clock::Advance(std::chrono::seconds(1));
  }
  EXPECT_TRUE(TLogLines::Contains("[Config] config.json is not a JSON object: " + File()));
}

TEST_F(ToolsConfig, WhenTheBackupNameIsTakenTheFileIsLeftAloneAndLaterSavesRetry) {
  Put("not json");
  sbomtest::WriteText(BackupName(), "earlier backup");
  TConfig config(File());
  EXPECT_EQ(sbomtest::ReadText(File()), "not json");
  EXPECT_EQ(sbomtest::ReadText(BackupName()), "earlier backup");
  EXPECT_TRUE(TLogLines::Contains("[Config] config.json is unreadable and cannot be backed up ("));
  EXPECT_TRUE(TLogLines::Contains(") - it is not overwritten, defaults are used"));
  EXPECT_EQ(config.CfgJson()["licenses"].size(), 25u) << "defaults in memory";

  // The clock has not moved, so the backup name is still taken and saving must leave the file as
  // it is.
  config.SaveConfig();
  EXPECT_EQ(sbomtest::ReadText(File()), "not json");

  // One second later the name is free. The same TConfig object can now move the old text aside and
  // write its defaults.
  rtl::Clock::Advance(std::chrono::seconds(1));
  std::string backup = BackupName();
  config.SaveConfig();
  EXPECT_EQ(sbomtest::ReadText(backup), "not json");
  EXPECT_EQ(OnDisk()["gitScanMode"], "passive");
}

TEST_F(ToolsConfig, TheProcessWideInstanceUsesTheSharedSettingsFolder) {
  sbomtest::TEnvScope env;
  env.Set("APPDATA", FDir.Path());
  // Drops an instance that may exist already, since it would keep the path it was created with and
  // not see the new APPDATA.
  FreeSbomConfig();
  TConfig& config = SbomConfig();
  EXPECT_EQ(&config, &SbomConfig());
  EXPECT_EQ(config.FilePath(), FDir / "Valdrik Systems/ZANT Delphi Tools/config.json");
  EXPECT_TRUE(rtl::FileExists(config.FilePath()));
  // Otherwise the shared instance would outlive this test and point into its deleted temporary
  // folder.
  FreeSbomConfig();
}

}  // namespace
