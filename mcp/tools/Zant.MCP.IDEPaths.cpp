// The IDE's library and browsing paths from EnvOptions.proj, macros from environment.proj and the process.
#include "Zant.MCP.IDEPaths.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/RegEx.h"
#include "rtl/Strings.h"
#include "rtl/Xml.h"

namespace zant::mcp {

namespace {

// Reads a platform's search paths from the IDE's settings files and finds the source folder near a
// given file. A path request goes from the settings folder to EnvOptions.proj, picks the property
// from the group whose condition names the platform, expands its macros and splits the result into
// a list without duplicates. Macro values come from environment.proj and from the process
// environment. Settings that are missing or cannot be parsed give an empty list rather than an
// error. The search for a source folder is separate and looks only at the file system.
std::string Env(const char* AName) {
  const char* v = std::getenv(AName);
  return v ? std::string(v) : std::string();
}

// Orders macro names without regard to case, so "$(bds)" and "BDS" meet in the same map entry.
struct TNoCase {
  bool operator()(const std::string& A, const std::string& B) const { return rtl::CompareText(A, B) < 0; }
};
using TVariables = std::map<std::string, std::string, TNoCase>;

// A later definition replaces an earlier one; a broken file keeps what was read before the fault.
TVariables ReadEnvironmentVariables(const std::string& AFolder) {
  TVariables vars;
  const std::string file = rtl::CombinePath(AFolder, "environment.proj");
  if (!rtl::FileExists(file)) return vars;
  try {
    rtl::TXmlDocument doc = rtl::XmlLoadFile(file);
    for (pugi::xml_node group : doc.DocumentElement().children()) {
      if (group.type() != pugi::node_element || !rtl::SameText(group.name(), "PropertyGroup")) continue;
      for (pugi::xml_node v : group.children()) {
        if (v.type() != pugi::node_element) continue;
        const std::string name = v.name(), text = v.text().get();
        // An empty element is skipped, so it does not wipe out a value defined earlier.
        if (!name.empty() && !text.empty()) vars[name] = text;
      }
    }
  } catch (...) {
  }
  return vars;
}

std::string ReplaceAllNoCase(const std::string& AText, const std::string& AWhat, const std::string& AWith) {
  return rtl::StringReplace(AText, AWhat, AWith, rtl::rfReplaceAll | rtl::rfIgnoreCase);
}

std::string Expand(std::string AValue, const std::string& APlatform, const TVariables& AVars) {
  AValue = ReplaceAllNoCase(AValue, "$(Platform)", APlatform);
  // These four take the process value before environment.proj is consulted, and an unset one
  // becomes empty. A reference to them that only appears through another macro's value goes
  // through the loop below, where AVars comes first.
  for (const char* name : {"BDS", "BDSLIB", "BDSCOMMONDIR", "BDSBIN"})
    AValue = ReplaceAllNoCase(AValue, std::string("$(") + name + ")", Env(name));
  static const rtl::TRegEx reference(R"(\$\(([^)]+)\))");
  // A reference that expands to itself must not loop.
  for (int round = 0; round < 50; ++round) {
    // Each round replaces one reference throughout the text and then searches afresh, so values
    // that contain references are expanded too. "$(A)/x" with A = "$(B)/y" and B = "/z" becomes
    // "$(B)/y/x", then "/z/y/x".
    const rtl::TMatch m = reference.Match(AValue);
    if (!m.Success()) break;
    const std::string name = m.Groups()[1].Value();
    std::string value;
    auto it = AVars.find(name);
    if (it != AVars.end()) value = it->second;
    // The process environment is the fallback; a name unknown to both disappears from the path.
    if (value.empty()) value = Env(name.c_str());
    AValue = ReplaceAllNoCase(AValue, m.Value(), value);
  }
  AValue = rtl::StringReplace(AValue, ";;", ";", rtl::rfReplaceAll);
  size_t b = AValue.find_first_not_of("; "), e = AValue.find_last_not_of("; ");
  return b == std::string::npos ? std::string() : AValue.substr(b, e - b + 1);
}

bool IsRooted(const std::string& APath) { return !APath.empty() && (APath[0] == '/' || APath[0] == '\\'); }

std::vector<std::string> ReadPathProperty(const std::string& APlatform, const std::string& AProperty) {
  std::vector<std::string> result;
  const std::string folder = TIDEPaths::SettingsFolder();
  if (folder.empty()) return result;
  const std::string file = rtl::CombinePath(folder, "EnvOptions.proj");
  if (!rtl::FileExists(file)) return result;
  const TVariables vars = ReadEnvironmentVariables(folder);
  std::string raw;
  try {
    rtl::TXmlDocument doc = rtl::XmlLoadFile(file);
    // The quotes are part of the search text, so platform "Win64" does not match a condition that
    // names 'Win64x'.
    const std::string quoted = "'" + APlatform + "'";
    bool found = false;
    for (pugi::xml_node group : doc.DocumentElement().children()) {
      if (group.type() != pugi::node_element || !rtl::SameText(group.name(), "PropertyGroup")) continue;
      pugi::xml_attribute cond = group.attribute("Condition");
      // Groups without a condition are passed over, even if they hold the property.
      if (!cond || std::string(cond.value()).find(quoted) == std::string::npos) continue;
      for (pugi::xml_node v : group.children())
        if (v.type() == pugi::node_element && rtl::SameText(v.name(), AProperty)) {
          raw = v.text().get();
          found = true;
          break;
        }
      if (found) break;
    }
    if (!found) return result;
  } catch (...) {
    // A file that fails to parse counts as having no paths.
    return result;
  }
  const std::string expanded = Expand(raw, APlatform, vars);
  if (expanded.empty()) return result;
  for (const std::string& part : rtl::SplitString(expanded, ";")) {
    std::string entry = rtl::Trim(part);
    // Macros that expanded to nothing can leave empty parts between the semicolons.
    if (entry.empty()) continue;
    // Only rooted entries are normalised; a relative one stays as written, since expanding it
    // would tie it to the current directory.
    if (IsRooted(entry)) entry = rtl::ExpandFileName(entry);
    bool known = false;
    // Comparing after the expansion catches entries that were spelled differently; the first one
    // keeps its place in the order.
    for (const auto& e : result) known = known || rtl::SameText(e, entry);
    if (!known) result.push_back(entry);
  }
  return result;
}

// Looks at the folder's direct entries only, and a folder that happens to be named "x.pas" does
// not count. A missing folder gives false instead of an exception.
bool HoldsUnitSources(const std::string& AFolder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(AFolder, ec)) return false;
  for (const auto& e : std::filesystem::directory_iterator(AFolder, ec))
    if (!e.is_directory(ec) && rtl::SameText(e.path().extension().string(), ".pas")) return true;
  return false;
}

}  // namespace

std::string TIDEPaths::SettingsFolder() {
  // The trailing delimiter has to go first, as the last path part is taken as the name of the
  // settings folder: "/opt/ide/23.0/" gives "23.0".
  const std::string bds = rtl::ExcludeTrailingPathDelimiter(Env("BDS"));
  if (bds.empty()) return {};
  return rtl::CombinePath(rtl::CombinePath(rtl::CombinePath(Env("APPDATA"), "Embarcadero"), "BDS"),
                          rtl::ExtractFileName(bds));
}

std::vector<std::string> TIDEPaths::GetLibraryPaths(const std::string& APlatform) {
  return ReadPathProperty(APlatform, "DelphiLibraryPath");
}

std::vector<std::string> TIDEPaths::GetBrowsingPaths(const std::string& APlatform) {
  return ReadPathProperty(APlatform, "DelphiBrowsingPath");
}

std::vector<std::string> TIDEPaths::GetSourceSearchPaths(const std::string& APlatform) {
  // Browsing paths come first and therefore win when a caller takes the first hit.
  std::vector<std::string> result = GetBrowsingPaths(APlatform);
  for (const std::string& p : GetLibraryPaths(APlatform)) {
    bool known = false;
    for (const auto& e : result) known = known || rtl::SameText(e, p);
    if (!known) result.push_back(p);
  }
  return result;
}

std::string FindSourceFolder(const std::string& AFileName) {
  if (AFileName.empty()) return {};
  std::string folder = rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFileDir(AFileName));
  if (folder.empty()) return {};
  // The file's own folder is the first of the seven tries, so the search climbs at most six
  // parents.
  for (int level = 0; level < 7; ++level) {
    // At each level the folder itself is tried before its sub-folders, and a hit here beats
    // anything further up.
    for (const std::string& candidate :
         {folder, rtl::CombinePath(folder, "source"), rtl::CombinePath(folder, "Sources")})
      if (HoldsUnitSources(candidate)) return candidate;
    const std::string parent = rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFileDir(folder));
    // At the root the parent is empty or the folder itself, so climbing further would repeat the
    // same tries.
    if (parent.empty() || parent == folder) break;
    folder = parent;
  }
  return {};
}

}  // namespace zant::mcp
