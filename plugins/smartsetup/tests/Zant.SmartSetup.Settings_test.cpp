// "smartsetup.json" and finding the Smart Setup folder in the IDE's library path.
#include "SmartSetupTest.h"
#include "Zant.SmartSetup.FolderDetect.h"
#include "Zant.SmartSetup.Settings.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;

class SmartSetupSettings : public TSmartSetupTest {
 protected:
  // The assertion sits in a void helper, so a failed OpenKey ends only this function and the
  // calling test runs on without a search path.
  void SetSearchPath(const std::string& APath) {
    win::TRegistry registry;
    registry.SetRootKey(win::HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey("Software\\Embarcadero\\BDS\\37.0\\Library\\Win32", true));
    registry.WriteString("Search Path", APath);
  }
};

TEST_F(SmartSetupSettings, DefaultsWithoutAFileAndAWholeFileOnEverySave) {
  auto settings = CreateSmartSetupSettings();
  EXPECT_EQ(settings->GetFolder(), "");
  EXPECT_FALSE(settings->GetRefreshOnStartup());
  EXPECT_FALSE(settings->GetSbomAfterBuild());
  EXPECT_FALSE(rtl::FileExists(SettingsFilePath())) << "nothing is written before a save";
  EXPECT_EQ(SettingsFilePath(), FDir / "AppData/Valdrik Systems/ZANT Delphi Tools/smartsetup.json");

  // No separate save call follows: the setters write the file themselves. SetFolder cuts the outer
  // blanks and keeps the inner ones.
  settings->SetFolder("  /opt/tms smart setup  ");
  settings->SetSbomAfterBuild(true);
  // Compared byte for byte: UTF-8 BOM, two-space indent, bare line feeds, no line end after the
  // brace. refreshOnStartup was never set and is still written with its default.
  EXPECT_EQ(rtl::ReadFileBytes(SettingsFilePath()),
            "\xEF\xBB\xBF{\n  \"folder\": \"/opt/tms smart setup\",\n  \"refreshOnStartup\": false,\n"
            "  \"sbomAfterBuild\": true\n}");
  // A second object can know the values only from the file, so this checks the reading side as
  // well.
  auto fresh = CreateSmartSetupSettings();
  EXPECT_EQ(fresh->GetFolder(), "/opt/tms smart setup");
  EXPECT_TRUE(fresh->GetSbomAfterBuild());
}

TEST_F(SmartSetupSettings, ReadsWhatItCanAndFallsBackSilently) {
  struct Case {
    std::string text, folder;
    bool refresh;
  };
  // Reading does not trim, unlike SetFolder, so the blanks around /x survive. A member of the
  // wrong type falls back to its own default; text that is no JSON object gives defaults
  // throughout.
  const std::vector<Case> cases = {
      {R"({"folder": "  /x  ", "refreshOnStartup": true, "other": 1})", "  /x  ", true},
      {R"({"folder": 5, "refreshOnStartup": "yes"})", "", false},
      {"[1]", "", false},
      {"{ broken", "", false},
  };
  for (const Case& c : cases) {
    // Nothing has been saved in this test yet, so the folder of the file has to be made before the
    // first write.
    rtl::ForceDirectories(rtl::ExtractFileDir(SettingsFilePath()));
    rtl::WriteFileAtomic(SettingsFilePath(), c.text);
    auto settings = CreateSmartSetupSettings();
    EXPECT_EQ(settings->GetFolder(), c.folder) << c.text;
    EXPECT_EQ(settings->GetRefreshOnStartup(), c.refresh) << c.text;
  }
  // The file still holds the last case, "{ broken", so this object starts from defaults and its
  // save has to replace the damaged text.
  auto settings = CreateSmartSetupSettings();
  settings->SetRefreshOnStartup(true);
  EXPECT_EQ(rtl::JsonLoadFile(SettingsFilePath()).dump(), R"({"folder":"","refreshOnStartup":true,"sbomAfterBuild":false})")
      << "unknown members and damage are gone after the next write";
}

TEST_F(SmartSetupSettings, DetectsTheFolderInFrontOfProductsThatHoldsTmsExe) {
  EXPECT_EQ(DetectSmartSetupFolder("Win32"), "") << "no search path yet";
  TFakeTms first(FDir / "TMS Setup"), second(FDir / "Second");
  rtl::ForceDirectories(FDir / "NoTms");
  const std::string drive = FDir.Path();
  // Maps T: to the test folder, so that the Windows-style entry below leads to the same place as
  // first.Folder().
  win::SetDriveMapping('T', drive);
  // Entry by entry: a macro path, a products folder without tms.exe, a blank entry, then TMS Setup
  // with PRODUCTS in capitals, which matches. Second would qualify too but comes later.
  SetSearchPath("$(BDS)\\Products\\x\\Win32;" + (FDir / "NoTms") + "/Products/a/Win32; ;"
                "T:\\TMS Setup\\PRODUCTS\\tms.vcl.crypto\\Win32\\Release;" + (FDir / "Second") + "/products/b");
  EXPECT_EQ(DetectSmartSetupFolder("Win32"), first.Folder()) << "macros skipped, tms.exe required, the first one wins";
  // Only the Win32 key was written; a platform without a key reads as an empty path.
  EXPECT_EQ(ReadLibrarySearchPath("Win64"), "");
  win::ResetDriveMappings();
}

}  // namespace
}  // namespace smartsetuptest
