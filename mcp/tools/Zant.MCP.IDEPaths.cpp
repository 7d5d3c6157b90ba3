// The IDE's path lists from EnvOptions.proj and environment.proj in the per-user IDE settings folder.
#include "Zant.MCP.IDEPaths.h"

#include <filesystem>
#include <map>

#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "rtl/Xml.h"
#include "toolsapi/ToolsAPI.h"
#include "win/Environment.h"
#include "win/Paths.h"

namespace zant::mcp {

namespace {

struct TIdeSettings {
  std::string RootDir;
  std::string SettingsDir;  // <APPDATA>/Embarcadero/BDS/<version>
};

TIdeSettings ReadIdeSettings() {
  TIdeSettings s;
  auto services = plugin::IDEService<ota::IOTAServices>();
  if (!services) return s;
  s.RootDir = services->GetRootDirectory();
  const std::string key = services->GetBaseRegistryKey();
  const size_t slash = key.find_last_of('\\');
  const std::string version = slash == std::string::npos ? key : key.substr(slash + 1);
  s.SettingsDir = rtl::CombinePath(
      rtl::CombinePath(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData), "Embarcadero/BDS"), version);
  return s;
}

// The property groups of an MSBuild file; an unreadable file has none.
std::vector<pugi::xml_node> PropertyGroups(const rtl::TXmlDocument& ADoc) {
  std::vector<pugi::xml_node> groups;
  for (pugi::xml_node n = ADoc.DocumentElement().first_child(); n; n = n.next_sibling())
    if (std::string(n.name()) == "PropertyGroup") groups.push_back(n);
  return groups;
}

std::map<std::string, std::string> EnvironmentMacros(const TIdeSettings& ASettings) {
  std::map<std::string, std::string> macros;
  const std::string file = rtl::CombinePath(ASettings.SettingsDir, "environment.proj");
  if (!rtl::FileExists(file)) return macros;
  try {
    rtl::TXmlDocument doc = rtl::XmlLoadFile(file);
    for (pugi::xml_node group : PropertyGroups(doc))
      for (pugi::xml_node c = group.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) macros[rtl::UpperCase(c.name())] = c.text().get();
  } catch (const std::exception&) {
    // A damaged environment.proj leaves its macros unexpanded.
  }
  return macros;
}

std::string Expand(std::string AText, const std::string& APlatform, const TIdeSettings& ASettings) {
  const std::map<std::string, std::string> env = EnvironmentMacros(ASettings);
  // Bounded, so a macro that names itself cannot grow the text for ever.
  for (int pass = 0; pass < 50; ++pass) {
    const size_t start = AText.find("$(");
    if (start == std::string::npos) break;
    const size_t close = AText.find(')', start);
    if (close == std::string::npos) break;
    const std::string name = rtl::UpperCase(AText.substr(start + 2, close - start - 2));
    std::string value;
    if (name == "PLATFORM") value = APlatform;
    else if (name == "BDS") value = ASettings.RootDir;
    else if (name == "BDSLIB") value = ASettings.RootDir + "/lib";
    else if (name == "BDSBIN") value = ASettings.RootDir + "/bin";
    else if (auto it = env.find(name); it != env.end()) value = it->second;
    else value = win::GetEnvironmentVariable(AText.substr(start + 2, close - start - 2));
    AText.replace(start, close - start + 1, value);
    if (AText.size() > 64 * 1024) break;
  }
  return AText;
}

std::vector<std::string> ReadPathList(const std::string& APlatform, const char* AElement) {
  std::vector<std::string> paths;
  const TIdeSettings settings = ReadIdeSettings();
  const std::string file = rtl::CombinePath(settings.SettingsDir, "EnvOptions.proj");
  if (settings.SettingsDir.empty() || !rtl::FileExists(file)) return paths;
  try {
    rtl::TXmlDocument doc = rtl::XmlLoadFile(file);
    for (pugi::xml_node group : PropertyGroups(doc)) {
      if (std::string(group.attribute("Condition").value()).find("'" + APlatform + "'") == std::string::npos)
        continue;
      pugi::xml_node node = group.child(AElement);
      if (!node) continue;
      for (const std::string& part : rtl::SplitString(Expand(node.text().get(), APlatform, settings), ";")) {
        const std::string entry = rtl::Trim(part);
        if (!entry.empty()) paths.push_back(win::ToNativePath(entry));
      }
      break;
    }
  } catch (const std::exception&) {
    // An unreadable EnvOptions.proj gives no paths.
  }
  return paths;
}

bool HoldsPascalSources(const std::filesystem::path& ADir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ADir, ec))
    if (entry.is_regular_file(ec) && rtl::SameText(entry.path().extension().string(), ".pas")) return true;
  return false;
}

}  // namespace

std::vector<std::string> TIDEPaths::GetBrowsingPaths(const std::string& APlatform) {
  return ReadPathList(APlatform, "DelphiBrowsingPath");
}

std::vector<std::string> TIDEPaths::GetLibraryPaths(const std::string& APlatform) {
  return ReadPathList(APlatform, "DelphiLibraryPath");
}

std::vector<std::string> TIDEPaths::GetSourceSearchPaths(const std::string& APlatform) {
  std::vector<std::string> all;
  auto add = [&](const std::vector<std::string>& AList) {
    for (const std::string& p : AList) {
      bool known = false;
      for (const std::string& k : all) known = known || rtl::SameText(k, p);
      if (!known) all.push_back(p);
    }
  };
  add(GetBrowsingPaths(APlatform));
  add(GetLibraryPaths(APlatform));
  return all;
}

std::string FindSourceDirUpwards(const std::string& AFileName) {
  if (AFileName.empty()) return {};
  std::filesystem::path dir = std::filesystem::path(AFileName).parent_path();
  for (int level = 0; level <= 7 && !dir.empty(); ++level) {
    if (HoldsPascalSources(dir)) return dir.string();
    for (const char* sub : {"source", "Sources"})
      if (HoldsPascalSources(dir / sub)) return (dir / sub).string();
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return {};
}

}  // namespace zant::mcp
