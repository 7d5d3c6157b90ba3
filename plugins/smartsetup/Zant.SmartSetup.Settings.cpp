// Settings file.
#include "Zant.SmartSetup.Settings.h"

#include "Zant.Plugin.Base.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Environment.h"

namespace zant::smartsetup {

namespace {

// Holds three settings in memory and mirrors them to a JSON file. The constructor loads the file
// once; getters then answer from the fields, and each setter changes its field and rewrites the
// file through SaveSettings. The file is not read again, so a setter writes the other two settings
// as this object knows them.
class TSmartSetupSettings : public rtl::TInterfacedObject<ISmartSetupSettings> {
 public:
  TSmartSetupSettings() { LoadSettings(); }

  std::string GetFolder() override { return FFolder; }
  void SetFolder(const std::string& AValue) override {
    FFolder = rtl::Trim(AValue);
    SaveSettings();
  }
  bool GetRefreshOnStartup() override { return FRefreshOnStartup; }
  void SetRefreshOnStartup(bool AValue) override {
    FRefreshOnStartup = AValue;
    SaveSettings();
  }
  bool GetSbomAfterBuild() override { return FSbomAfterBuild; }
  void SetSbomAfterBuild(bool AValue) override {
    FSbomAfterBuild = AValue;
    SaveSettings();
  }

 private:
  void LoadSettings() {
    const std::string path = SettingsFilePath();
    if (!rtl::FileExists(path)) return;
    try {
      const rtl::TJson json = rtl::JsonParse(rtl::ReadFileText(path));
      // Valid JSON that is not an object leaves the defaults in place.
      if (!json.is_object()) return;
      FFolder = rtl::JsonGetStr(json, "folder");
      FRefreshOnStartup = rtl::JsonGetBool(json, "refreshOnStartup");
      FSbomAfterBuild = rtl::JsonGetBool(json, "sbomAfterBuild");
    } catch (...) {
      FFolder.clear();
    }
  }

  void SaveSettings() {
    const std::string path = SettingsFilePath();
    // The folder may not exist before the first save.
    rtl::ForceDirectories(rtl::ExtractFileDir(path));
    // Built from an empty object, so any other key in the existing file is dropped by a save.
    rtl::TJson json = rtl::TJson::object();
    json["folder"] = FFolder;
    json["refreshOnStartup"] = FRefreshOnStartup;
    json["sbomAfterBuild"] = FSbomAfterBuild;
    rtl::WriteTextFileAtomic(path, rtl::JsonToString(json, true), true);
  }

  std::string FFolder;
  bool FRefreshOnStartup = false;
  bool FSbomAfterBuild = false;
};

}  // namespace

rtl::IntfPtr<ISmartSetupSettings> CreateSmartSetupSettings() { return new TSmartSetupSettings; }

// Only composes the path; SaveSettings creates the folder.
std::string SettingsFilePath() {
  const std::string folder = rtl::CombinePath(
      rtl::CombinePath(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData), "Valdrik Systems"),
      "ZANT Delphi Tools");
  return rtl::CombinePath(folder, "smartsetup.json");
}

}  // namespace zant::smartsetup
