// Settings file and Smart Setup folder detection.
#include "Zant.SmartSetup.Settings.h"

#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "toolsapi/ToolsAPI.h"
#include "win/Environment.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace zant::smartsetup {

namespace {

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
    rtl::ForceDirectories(rtl::ExtractFileDir(path));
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

std::string SettingsFilePath() {
  const std::string folder = rtl::CombinePath(
      rtl::CombinePath(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData), "Valdrik Systems"),
      "ZANT Delphi Tools");
  return rtl::CombinePath(folder, "smartsetup.json");
}

std::string ReadLibrarySearchPath(const std::string& APlatform) {
  rtl::IntfPtr<ota::IOTAServices> services = plugin::GetHostWindowService();
  if (!services) return {};
  const std::string base = services->GetBaseRegistryKey();
  if (base.empty()) return {};
  try {
    win::TRegistry registry(win::KEY_READ);
    registry.SetRootKey(win::HKEY_CURRENT_USER);
    const std::string key = (base.back() == '\\' ? base : base + "\\") + "Library\\" + APlatform;
    std::string result;
    if (registry.OpenKeyReadOnly(key)) {
      if (registry.ValueExists("Search Path")) result = registry.ReadString("Search Path");
      registry.CloseKey();
    }
    return result;
  } catch (...) {
    // A damaged registry file reads as no entry.
    return {};
  }
}

std::string DetectSmartSetupFolder(const std::string& APlatform) {
  const std::string path = ReadLibrarySearchPath(APlatform);
  if (path.empty()) return {};
  for (const std::string& raw : rtl::SplitString(path, ";")) {
    const std::string entry = rtl::Trim(raw);
    if (entry.empty() || entry.find("$(") != std::string::npos) continue;
    // Windows-style entries ("C:\TMS\Products\...") and native ones alike, through the drive map.
    const std::string native = win::ToNativePath(entry);
    const size_t at = rtl::LowerCase(native).find("/products/");
    if (at == std::string::npos) continue;
    std::string candidate = native.substr(0, at);
    while (candidate.size() > 1 && candidate.back() == '/') candidate.pop_back();
    if (candidate.empty()) candidate = "/";
    if (rtl::FileExists(rtl::CombinePath(candidate, "tms.exe"))) return candidate;
  }
  return {};
}

}  // namespace zant::smartsetup
