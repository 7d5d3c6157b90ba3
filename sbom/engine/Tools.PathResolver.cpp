// Macro expansion, the IDE's EnvOptions.proj and environment.proj, the project file's inherited path lists and
// its output folder and identity, for Delphi and C++Builder projects.
#include "Tools.PathResolver.h"

#include <unordered_map>
#include <utility>

#include "Project.h"
#include "Tools.LOG.h"
#include "Tools.global.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Environment.h"
#include "win/Paths.h"

namespace zant::sbom {

namespace {

// Thrown by FullPath alone. ExpandAndSplit filters its entries beforehand, so there one bad entry
// is skipped instead of ending the whole list.
RTL_EXCEPTION(EInvalidPathChars, rtl::Exception);

// The environment macros: names compared ignoring case, a later definition replaces an earlier one.
struct TMacroList {
  // True once a load was tried, even if it found no file or failed. This keeps ExpandMacros from
  // reading the disk again on each call; ResetEnvironmentMacros clears it.
  bool Loaded = false;
  std::unordered_map<std::string, std::string> Values;  // upper-cased name -> value
};

// The one list all calls share, built on first use. What one project's expansion loaded serves the
// next until ResetEnvironmentMacros is called.
TMacroList& EnvironmentMacros() {
  static TMacroList list;
  return list;
}

constexpr rtl::TReplaceFlags kAllIgnoringCase = rtl::rfReplaceAll | rtl::rfIgnoreCase;

std::string ErrorText(const std::exception& e) { return e.what(); }

bool IsPropertyGroup(const pugi::xml_node& node) {
  return node.type() == pugi::node_element && rtl::SameText(node.name(), "PropertyGroup");
}

// A missing attribute and an empty one both give "" here. GetUnconditionalProperty must tell them
// apart and so asks for the attribute itself.
std::string ConditionOf(const pugi::xml_node& group) { return group.attribute("Condition").value(); }

// All text inside the element, as the DOM's text of an element gives it.
std::string NodeText(const pugi::xml_node& node) {
  std::string text;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    // Comments and processing instructions add nothing, and text split by them is joined: "A", a
    // comment and "B" read as "AB".
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
    else if (child.type() == pugi::node_element)
      text += NodeText(child);
  }
  return text;
}

// Gives the first match in document order, or an empty node that tests false. By default names
// match ignoring case, as property names do in MSBuild; exact asks for the same case as well.
pugi::xml_node FindChild(const pugi::xml_node& parent, const std::string& name, bool exact = false) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (exact ? name == child.name() : rtl::SameText(child.name(), name)) return child;
  }
  return {};
}

// Calls visit for each PropertyGroup directly below the root, in document order, until visit
// returns false. Groups nested deeper, for instance inside a Choose element, are not visited. In
// the callers' lambdas "return true" therefore means "keep looking" and "return false" means
// "found, stop".
template <class F>
void ForEachGroup(const rtl::TXmlDocument& doc, F&& visit) {
  for (pugi::xml_node node = doc.DocumentElement().first_child(); node; node = node.next_sibling())
    if (IsPropertyGroup(node) && !visit(node)) return;
}

// Characters Windows refuses in a path; such an entry is not a folder.
bool HasInvalidPathChars(std::string_view path) {
  // The unsigned type matters: as a signed char, the bytes of a non-ASCII UTF-8 name would be
  // negative and count as control characters below 0x20.
  for (unsigned char c : path)
    if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|') return true;
  return false;
}

// A drive ("C:", also one the drive map does not know), a leading delimiter or a network path.
bool IsRooted(std::string_view path) {
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return true;
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A Windows-authored path made native and, when relative, taken from the folder; "." and ".." resolved.
std::string FullPath(const std::string& folder, const std::string& path) {
  if (HasInvalidPathChars(path)) throw EInvalidPathChars("Illegal characters in path: " + path);
  // Conversion comes before the rooted test. A path that starts with "/" is then normalised, while
  // one still carrying a drive letter is returned untouched, because joining it to the folder
  // would produce a path that means nothing. An empty path is not rooted and so resolves to the
  // folder itself.
  std::string native = win::ToNativePath(path);
  if (IsRooted(native)) return native.front() == '/' ? rtl::ExpandFileName(native) : native;
  return rtl::ExpandFileName(rtl::CombinePath(folder, native));
}

// An output folder without a trailing delimiter, so joining a file name to it gives no doubled one.
std::string WithoutTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The project path is made absolute first, so a bare file name still yields a real folder. An
// empty name stays empty instead of turning into the current folder, and the search path methods
// test for that before adding it.
std::string ProjectFolder(const std::string& projectFile) {
  return projectFile.empty() ? std::string() : rtl::ExtractFileDir(rtl::ExpandFileName(projectFile));
}

// Without rfReplaceAll only the first occurrence is replaced. The Delphi path lists rely on this
// to put the inherited text in exactly one place.
std::string ReplaceFirstIgnoringCase(const std::string& s, const std::string& pattern, const std::string& value) {
  return rtl::StringReplace(s, pattern, value, rtl::rfIgnoreCase);
}

bool ContainsUpper(const std::string& text, const std::string& part) {
  return rtl::ContainsStr(rtl::UpperCase(text), rtl::UpperCase(part));
}

// Counts only the items for which Add returned true, so the number can be lower than the size of
// the source.
size_t AppendNew(TPathList& target, const TPathList& source) {
  size_t added = 0;
  for (const auto& item : source.Items())
    if (target.Add(item)) ++added;
  return added;
}

// Finds the first "$(", one or more characters other than ")", and ")"; false when there is none.
bool FindMacro(const std::string& s, size_t& start, size_t& close) {
  // An empty "$()" is stepped over rather than reported, so it cannot hide a later macro. In
  // "$()$(X)" the first hit at 0 closes at 2 and is empty; the search resumes at 1 and finds start
  // 3, close 6. The name is the text between start + 2 and close.
  for (size_t from = 0;;) {
    size_t at = s.find("$(", from);
    if (at == std::string::npos) return false;
    size_t end = s.find(')', at + 2);
    if (end == std::string::npos) return false;
    if (end > at + 2) {
      start = at;
      close = end;
      return true;
    }
    from = at + 1;
  }
}

// The suffix of the IDE version this suite is built for, which the headless IDE writes for $(Auto) as well.
constexpr const char* kSuiteIdeDllSuffix = "370";

// Accepts digits, one dot, digits. "37.0" passes; "37", ".0" and "37." fail on the position of the
// dot, and "37.0.1" fails because its second dot is not a digit.
bool IsVersionName(const std::string& name) {
  size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dot && !(name[i] >= '0' && name[i] <= '9')) return false;
  return true;
}

// $(Auto) is the compiler's package version. An installation names it by its folder ("37.0" gives 370); where no
// installed IDE says which (no root, or a folder without a version name, as the headless IDE's), the version the
// suite is built for stands in, so the engine finds the file the IDE wrote.
std::string AutoDllSuffix() {
  std::string version = GetIDEVersionName();
  if (!GetBDSRoot().empty() && IsVersionName(version)) return rtl::StringReplace(version, ".", "", rtl::rfReplaceAll);
  LogLine(std::string("PathResolver: $(Auto) DllSuffix without an installed IDE version (") +
          (GetBDSRoot().empty() ? "BDS not set" : "IDE folder \"" + version + "\" names no version") + ") - " +
          kSuiteIdeDllSuffix + " used");
  return kSuiteIdeDllSuffix;
}

// Without an installed IDE and without BDSCOMMONDIR the IDE's package folder is nowhere; a path built from it
// would depend on the current folder of whoever runs the generation.
bool PackageFolderUnknown(const std::string& projectFolder) {
  // Either a root or a common folder is enough. The callers ask only for a package whose project
  // names no output folder, so the line is not logged for other projects, and on true they stay
  // with the project's folder.
  if (!GetBDSRoot().empty() || !GetBDSCommonDir().empty()) return false;
  LogLine("PathResolver: no IDE installed and no package output folder (DCC_BplOutput) set - the project's folder "
          "is used: " + projectFolder);
  return true;
}

// Counts without overlap, in the way a replace-all consumes the text, so ExpandMacros can work out
// the size of the result before building it. The pattern must not be empty, as the search would
// then never advance; a macro token has at least four characters.
size_t CountIgnoringCase(const std::string& s, const std::string& pattern) {
  std::string upper = rtl::UpperCase(s);
  std::string upperPattern = rtl::UpperCase(pattern);
  size_t count = 0;
  for (size_t at = upper.find(upperPattern); at != std::string::npos; at = upper.find(upperPattern, at + pattern.size()))
    ++count;
  return count;
}

}  // namespace

// ---- reading ----

rtl::TXmlDocument TPathResolver::ReadMSBuildFile(const std::string& fileName) { return rtl::XmlLoadFile(fileName); }

// Builds the path from the roaming profile and the IDE's version folder, ending for example in
// "37.0/EnvOptions.proj". Whether the file exists is left to the callers. An empty result means
// that no IDE root is known, and they must test for it before using the path.
std::string TPathResolver::GetEnvOptionsFile() {
  if (GetBDSRoot().empty()) {
    LogLine("PathResolver: RAD Studio root not found (BDS variable and registry)");
    return {};
  }
  std::string folder = rtl::CombinePath(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData), "Embarcadero/BDS");
  return rtl::CombinePath(rtl::CombinePath(folder, GetIDEVersionName()), "EnvOptions.proj");
}

void TPathResolver::LoadEnvironmentMacros() {
  TMacroList& macros = EnvironmentMacros();
  // Set before any work, so that each early return and the catch below also count as loaded.
  // Otherwise a machine without the file would search for it and log the miss on every expansion.
  macros.Loaded = true;
  macros.Values.clear();
  if (GetBDSRoot().empty()) return;
  // environment.proj is looked up in the same folder as EnvOptions.proj, so both belong to the
  // same IDE version. The root was tested above, so the path is not empty here.
  std::string file = rtl::CombinePath(rtl::ExtractFileDir(GetEnvOptionsFile()), "environment.proj");
  if (!rtl::FileExists(file)) {
    LogLine("PathResolver: environment.proj not found: " + file);
    return;
  }
  try {
    TDoc doc = ReadMSBuildFile(file);
    ForEachGroup(doc, [&](const pugi::xml_node& group) {
      for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        std::string name = child.name();
        std::string value = NodeText(child);
        // Empty values are left out. Such an element does not wipe an earlier definition, and the
        // name can still be found in the process environment.
        if (!name.empty() && !value.empty()) macros.Values[rtl::UpperCase(name)] = value;
      }
      return true;
    });
    LogLine(rtl::Format("PathResolver: Loaded %d macros from environment.proj", macros.Values.size()));
  } catch (const std::exception& e) {
    LogLine("PathResolver: Error reading environment.proj: " + ErrorText(e));
  }
}

// Makes the next ExpandMacros read environment.proj again. Needed after the IDE root or the file
// has changed, since the list otherwise lives as long as the process.
void TPathResolver::ResetEnvironmentMacros() {
  EnvironmentMacros().Loaded = false;
  EnvironmentMacros().Values.clear();
}

// ---- macros ----

std::string TPathResolver::ExpandMacros(const std::string& S, const std::string& Platform, const std::string& Config,
                                        const std::string& ProjectDir,
                                        const std::vector<std::string>* AProjectMacros) {
  // Expansion runs in three stages, and the earlier one wins: the built-in names, then the
  // caller's project macros, then whatever "$(...)" is left, looked up in environment.proj and
  // after that in the process environment. A project macro therefore cannot redefine $(Platform),
  // and an environment variable cannot redefine a project macro.
  std::string root = GetBDSRoot();
  const std::pair<const char*, std::string> builtIn[] = {
      {"$(Platform)", Platform},
      {"$(Config)", Config},
      {"$(ProjectDir)", rtl::IncludeTrailingPathDelimiter(ProjectDir)},
      {"$(BDS)", root},
      {"$(BDSLIB)", GetBDSLib()},
      {"$(BDSCOMMONDIR)", GetBDSCommonDir()},
      {"$(BDSBIN)", root + "/bin"},
      {"$(BDSINCLUDE)", GetBDSInclude()},
  };
  std::string s = S;
  for (const auto& [macro, value] : builtIn) s = rtl::StringReplace(s, macro, value, kAllIgnoringCase);
  if (AProjectMacros) {
    for (const auto& entry : *AProjectMacros) {
      // Entries have the form "name=value" and are cut at the first "=", so a value may contain
      // more of them. Without any "=" the whole entry is the name and its value is empty.
      size_t eq = entry.find('=');
      std::string name = entry.substr(0, eq);
      std::string value = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
      if (!name.empty()) s = rtl::StringReplace(s, "$(" + name + ")", value, kAllIgnoringCase);
    }
  }
  TMacroList& macros = EnvironmentMacros();
  // Loaded on first need. LoadEnvironmentMacros does not expand anything itself, so this cannot
  // recurse.
  if (!macros.Loaded) LoadEnvironmentMacros();
  size_t start = 0;
  size_t close = 0;
  // Each pass replaces every occurrence of one macro, and macros inside the inserted value are met
  // by later passes. With A = "$(B)/x" and B = "lib", "$(A)" becomes "$(B)/x" and then "lib/x".
  // The limit of 50 passes ends chains that refer back to themselves; at that point the text may
  // still contain macros.
  for (int pass = 0; pass < 50 && FindMacro(s, start, close); ++pass) {
    std::string name = s.substr(start + 2, close - start - 2);
    std::string token = "$(" + name + ")";
    auto found = macros.Values.find(rtl::UpperCase(name));
    std::string value = found != macros.Values.end() ? found->second : std::string();
    if (value.empty()) value = win::GetEnvironmentVariable(name);
    // An unresolved macro is logged and then replaced by nothing. Leaving it in place would make
    // FindMacro return the same one on every remaining pass.
    if (value.empty()) LogLine("PathResolver: Unresolved macro: " + token);
    // A value that names itself doubles the text with every pass; stop before it outgrows any real path list.
    if (value.size() > token.size() &&
        s.size() + CountIgnoringCase(s, token) * (value.size() - token.size()) > kMaxExpandedLength) {
      LogLine(rtl::Format("PathResolver: Macro expansion stopped at %d characters: %s", kMaxExpandedLength, token));
      break;
    }
    s = rtl::StringReplace(s, token, value, kAllIgnoringCase);
  }
  // Macros that expanded to nothing leave doubled or outer semicolons behind. The ends are cut
  // here because some callers use the result as a single folder without splitting it: "; C:\out;"
  // comes back as "C:\out". Text made up of separators only gives an empty string.
  s = rtl::StringReplace(s, ";;", ";", rtl::rfReplaceAll);
  size_t first = s.find_first_not_of("; \t\r\n");
  if (first == std::string::npos) return {};
  size_t last = s.find_last_not_of("; \t\r\n");
  return s.substr(first, last - first + 1);
}

std::vector<std::string> TPathResolver::ExpandAndSplit(const std::string& raw, const std::string& Platform,
                                                       const std::string& Config, const std::string& ProjectDir,
                                                       const std::vector<std::string>* AProjectMacros) {
  std::vector<std::string> result;
  // Macros must be expanded before the split, because one macro can stand for several folders
  // separated by semicolons.
  std::string expanded = ExpandMacros(raw, Platform, Config, ProjectDir, AProjectMacros);
  if (expanded.empty()) return result;
  for (const auto& part : rtl::SplitString(expanded, ";")) {
    std::string entry = rtl::Trim(part);
    // The quotes must go before the character test, which refuses a quote. The second trim removes
    // blanks that stood inside them.
    if (!entry.empty() && entry.front() == '"') entry = rtl::Trim(rtl::DequotedStr(entry, '"'));
    if (entry.empty()) continue;
    // One damaged entry (an unclosed quote, a stray "<") must not cost the folders around it.
    if (HasInvalidPathChars(entry)) {
      LogLine("PathResolver: Skipped path entry with invalid characters: " + entry);
      continue;
    }
    std::string native = win::ToNativePath(entry);
    // Without a project folder, as for the IDE lists, a relative entry is kept relative, since
    // there is nothing to resolve it against.
    if (!ProjectDir.empty() && !IsRooted(native)) native = FullPath(ProjectDir, native);
    result.push_back(native);
  }
  return result;
}

// ---- IDE lists ----

TPathList TPathResolver::GetIDEPathList(const std::string& Platform, bool browsing) {
  // One reader for both IDE lists; the flag picks the element and the log texts. The result is
  // empty when the file is missing, cannot be read or holds no entry for the platform, and each of
  // these cases is logged.
  const std::string element = browsing ? "DelphiBrowsingPath" : "DelphiLibraryPath";
  const std::string found = browsing ? "PathResolver: IDE browsing paths for " : "PathResolver: IDE paths for ";
  const std::string none =
      browsing ? "PathResolver: No IDE browsing paths for platform " : "PathResolver: No IDE paths for platform ";
  const std::string missing = browsing ? "PathResolver: EnvOptions.proj not found for browsing paths: "
                                       : "PathResolver: EnvOptions.proj not found: ";
  const std::string error =
      browsing ? "PathResolver: Error reading browsing paths: " : "PathResolver: Error reading EnvOptions.proj: ";
  TPathList list;
  std::string file = GetEnvOptionsFile();
  if (file.empty() || !rtl::FileExists(file)) {
    LogLine(missing + file);
    return list;
  }
  try {
    TDoc doc = ReadMSBuildFile(file);
    // The quotes are part of the search text, so the whole platform name must match: 'Win64' is
    // not found in a condition that compares with 'Win64x'.
    const std::string quoted = "'" + Platform + "'";
    bool done = false;
    ForEachGroup(doc, [&](const pugi::xml_node& group) {
      if (!rtl::ContainsStr(ConditionOf(group), quoted)) return true;
      pugi::xml_node node = FindChild(group, element);
      // A group for the right platform without the element does not end the search; a later group
      // may carry it.
      if (!node) return true;
      for (const auto& entry : ExpandAndSplit(NodeText(node), Platform, "", "", nullptr)) list.Add(entry);
      LogLine(found + Platform + ": " + std::to_string(list.Count()));
      done = true;
      return false;
    });
    if (!done) LogLine(none + Platform + " in EnvOptions.proj");
  } catch (const std::exception& e) {
    LogLine(error + ErrorText(e));
  }
  return list;
}

TPathList TPathResolver::GetIDEPaths(const std::string& Platform) { return GetIDEPathList(Platform, false); }

TPathList TPathResolver::GetIDEBrowsingPaths(const std::string& Platform) { return GetIDEPathList(Platform, true); }

std::string TPathResolver::GetIDEPackageOutputDir(const std::string& Platform) {
  // This default is returned when the file is missing or fails to load, when no group names the
  // element, and when the element is empty.
  std::string result = rtl::CombinePath(GetBDSCommonDir(), "Bpl");
  std::string file = GetEnvOptionsFile();
  if (file.empty() || !rtl::FileExists(file)) {
    LogLine("PathResolver: EnvOptions.proj not found: " + file);
    return result;
  }
  try {
    TDoc doc = ReadMSBuildFile(file);
    const std::string quoted = "'" + Platform + "'";
    ForEachGroup(doc, [&](const pugi::xml_node& group) {
      if (!rtl::ContainsStr(ConditionOf(group), quoted)) return true;
      pugi::xml_node node = FindChild(group, "DelphiDLLOutputPath");
      if (!node) return true;
      std::string value = rtl::Trim(NodeText(node));
      if (!value.empty()) result = win::ToNativePath(ExpandMacros(value, Platform, "", "", nullptr));
      // The first group that has the element settles the answer, even if its value is blank and
      // the default stays in force.
      return false;
    });
  } catch (const std::exception& e) {
    LogLine("PathResolver: Error reading DelphiDLLOutputPath: " + ErrorText(e));
  }
  return result;
}

// Collects the lists of several elements, in the order of the names, from one platform group. With
// a suffix, the element "name + suffix" is preferred and the plain name is the fallback, decided
// separately for each name.
TPathList TPathResolver::GetIDECppPaths(const std::string& Platform, const std::vector<std::string>& names,
                                        const std::string& suffix) {
  TPathList list;
  std::string file = GetEnvOptionsFile();
  if (file.empty() || !rtl::FileExists(file)) {
    LogLine("PathResolver: EnvOptions.proj not found for C++ paths: " + file);
    return list;
  }
  try {
    TDoc doc = ReadMSBuildFile(file);
    const std::string quoted = "'" + Platform + "'";
    bool found = false;
    ForEachGroup(doc, [&](const pugi::xml_node& group) {
      if (!rtl::ContainsStr(ConditionOf(group), quoted)) return true;
      // Here the first group of the platform is final whether or not it has the elements, unlike
      // GetIDEPathList, which goes on to later groups.
      found = true;
      for (const auto& name : names) {
        pugi::xml_node node;
        // With the suffix "_Clang32" this looks for "CBuilderIncludePath_Clang32" first. These
        // lookups also compare upper and lower case.
        if (!suffix.empty()) node = FindChild(group, name + suffix, true);
        if (!node) node = FindChild(group, name, true);
        if (!node) continue;
        for (const auto& entry : ExpandAndSplit(NodeText(node), Platform, "", "", nullptr)) list.Add(entry);
      }
      LogLine("PathResolver: IDE C++ paths for " + Platform + suffix + ": " + std::to_string(list.Count()));
      return false;
    });
    if (!found) LogLine("PathResolver: No IDE C++ paths for platform " + Platform + " in EnvOptions.proj");
  } catch (const std::exception& e) {
    LogLine("PathResolver: Error reading C++ paths from EnvOptions.proj: " + ErrorText(e));
  }
  return list;
}

// ---- project file levels ----

std::string TPathResolver::GetPropertyValue(const TDoc& doc, const std::vector<std::string>& conditions,
                                            const std::string& element) {
  // Returns the element from the first group whose condition contains all the given texts. Groups
  // without the element are passed over, but an element that is present and empty ends the search
  // with "". Callers treat both outcomes as "not set at this level".
  std::string result;
  ForEachGroup(doc, [&](const pugi::xml_node& group) {
    std::string condition = ConditionOf(group);
    for (const auto& text : conditions)
      if (!rtl::ContainsStr(condition, text)) return true;
    pugi::xml_node node = FindChild(group, element);
    if (!node) return true;
    result = NodeText(node);
    return false;
  });
  return result;
}

// Maps a configuration name to the key its property groups use: an item with Include "Debug" and
// the Key "Cfg_2" gives "Cfg_2". An item without a Key child is passed over. Empty means the
// project does not list the configuration.
std::string TPathResolver::FindConfigKey(const TDoc& doc, const std::string& config) {
  for (pugi::xml_node items = doc.DocumentElement().first_child(); items; items = items.next_sibling()) {
    if (items.type() != pugi::node_element || !rtl::SameText(items.name(), "ItemGroup")) continue;
    for (pugi::xml_node item = items.first_child(); item; item = item.next_sibling()) {
      if (item.type() != pugi::node_element || !rtl::SameText(item.name(), "BuildConfiguration")) continue;
      pugi::xml_attribute include = item.attribute("Include");
      if (!include || !rtl::SameText(include.value(), config)) continue;
      if (pugi::xml_node key = FindChild(item, "Key", true)) return rtl::Trim(NodeText(key));
    }
  }
  return {};
}

std::string TPathResolver::GetConfigCondition(const TDoc& doc, const std::string& Platform,
                                              const std::string& Config) {
  std::string key = FindConfigKey(doc, Config);
  // The most specific level is returned. For Cfg_2 and Win32 that is '$(Cfg_2_Win32)'!='', from
  // which the callers derive the level without the platform.
  if (!key.empty()) return "'$(" + key + "_" + Platform + ")'!=''";
  // The standard configurations define only their own name in capitals (Debug defines DEBUG).
  for (int n = 1; n <= 9; ++n) {
    const std::string condition = "'$(Cfg_" + std::to_string(n) + ")'!=''";
    pugi::xml_node level;
    ForEachGroup(doc, [&](const pugi::xml_node& group) {
      // The whole condition is compared here, not just contained text, so neither the platform
      // variant of a level nor a group with a combined condition is taken for it.
      if (!rtl::SameText(ConditionOf(group), condition)) return true;
      level = group;
      return false;
    });
    if (!level || !FindChild(level, "DCC_Define")) continue;
    std::string define = NodeText(FindChild(level, "DCC_Define"));
    // "DEBUG;$(DCC_Define)" is cut to "DEBUG", which matches the configuration "Debug". A level
    // that defines anything more does not match, and the next number is tried.
    define = rtl::UpperCase(ReplaceFirstIgnoringCase(define, ";$(DCC_Define)", ""));
    if (rtl::LowerCase(define) == rtl::LowerCase(Config))
      return "'$(Cfg_" + std::to_string(n) + "_" + Platform + ")'!=''";
  }
  return {};
}

TPathList TPathResolver::ReadInheritedPathList(const TDoc& doc, const std::string& element,
                                               const std::string& Platform, const std::string& Config,
                                               const std::string& ProjectDir,
                                               const std::vector<std::string>* AProjectMacros) {
  const std::string self = "$(" + element + ")";
  // Joins one level to what the levels above it gave. If the value refers to itself, the inherited
  // text goes exactly there; if not, the value is put in front, so the more specific folders are
  // searched first. For the C++ lists a level without the reference replaces the inherited text
  // instead.
  auto merge = [&](std::string& accumulated, const std::string& value) {
    if (ContainsUpper(value, self))
      accumulated = ReplaceFirstIgnoringCase(value, self, accumulated);
    else
      accumulated = accumulated.empty() ? value : value + ";" + accumulated;
  };
  // Base has nothing to inherit, so its self reference is removed. Traced for a unit search path:
  // Base "A;$(DCC_UnitSearchPath)" leaves "A;", a Win32 level "B;$(DCC_UnitSearchPath)" makes it
  // "B;A;", and a configuration level "C" gives "C;B;A;". ExpandMacros drops the last semicolon.
  std::string accumulated = ReplaceFirstIgnoringCase(GetPropertyValue(doc, {"$(Base)"}, element), self, "");
  std::string platformLevel = GetPropertyValue(doc, {"$(Base_" + Platform + ")"}, element);
  if (!platformLevel.empty()) merge(accumulated, platformLevel);
  std::string condition = GetConfigCondition(doc, Platform, Config);
  if (!condition.empty()) {
    // Turns '$(Cfg_2_Win32)'!='' into '$(Cfg_2)'!=''. The loop then merges the configuration first
    // and its platform variant second, so the variant ends up as the outermost level.
    std::string configLevel = rtl::StringReplace(condition, "_" + Platform + ")", ")", 0);
    for (const auto& level : {configLevel, condition}) {
      std::string value = GetPropertyValue(doc, {level}, element);
      if (!value.empty()) merge(accumulated, value);
    }
  }
  TPathList list;
  for (const auto& entry : ExpandAndSplit(accumulated, Platform, Config, ProjectDir, AProjectMacros))
    if (!entry.empty()) list.Add(entry);
  return list;
}

// ---- Delphi project ----

TPathList TPathResolver::GetProjectPathList(const std::string& DprojFile, const std::string& Platform,
                                            const std::string& Config, bool browsing) {
  // Shared by the unit search path and the browsing path. Relative entries are resolved against
  // the project's folder. A missing or unreadable file is logged and gives an empty list, so
  // GetAllSearchPaths can still go on with the IDE's folders.
  const std::string element = browsing ? "DCC_BrowsingPath" : "DCC_UnitSearchPath";
  TPathList list;
  if (!rtl::FileExists(DprojFile)) {
    LogLine("PathResolver: .dproj not found: " + DprojFile);
    return list;
  }
  try {
    TDoc doc = ReadMSBuildFile(DprojFile);
    list = ReadInheritedPathList(doc, element, Platform, Config, ProjectFolder(DprojFile), nullptr);
    LogLine((browsing ? "PathResolver: Project browsing paths: " : "PathResolver: Project paths: ") +
            std::to_string(list.Count()));
  } catch (const std::exception& e) {
    LogLine(browsing ? "PathResolver: Error reading DCC_BrowsingPath from " + DprojFile + ": " + ErrorText(e)
                     : "PathResolver: Error reading " + DprojFile + ": " + ErrorText(e));
    list.Clear();
  }
  return list;
}

TPathList TPathResolver::GetProjectPaths(const std::string& DprojFile, const std::string& Platform,
                                         const std::string& Config) {
  return GetProjectPathList(DprojFile, Platform, Config, false);
}

TPathList TPathResolver::GetProjectBrowsingPaths(const std::string& DprojFile, const std::string& Platform,
                                                 const std::string& Config) {
  return GetProjectPathList(DprojFile, Platform, Config, true);
}

// Adds to the caller's list without clearing it. The order is the project's folder, its unit
// search path, its browsing path, the IDE's browsing path and last the IDE's library path, so the
// project's own folders come before the shared ones. C++ projects are handed over whole to
// GetCppSearchPaths.
void TPathResolver::GetAllSearchPaths(TPathList& slSearchPaths, const std::string& DprojFile,
                                      const std::string& Platform, const std::string& Config) {
  if (IsCppProject(DprojFile)) {
    GetCppSearchPaths(slSearchPaths, DprojFile, Platform, Config);
    return;
  }
  std::string folder = ProjectFolder(DprojFile);
  if (!folder.empty()) slSearchPaths.Add(folder);
  TPathList lists[] = {GetProjectPaths(DprojFile, Platform, Config),
                       GetProjectBrowsingPaths(DprojFile, Platform, Config), GetIDEBrowsingPaths(Platform),
                       GetIDEPaths(Platform)};
  for (const auto& list : lists) AppendNew(slSearchPaths, list);
  LogLine("PathResolver: Total paths: " + std::to_string(slSearchPaths.Count()));
}

std::string TPathResolver::GetOutputPath(const std::string& DprojFile, const std::string& Platform,
                                         const std::string& Config) {
  if (IsCppProject(DprojFile)) return GetCppOutputPath(DprojFile, Platform, Config);
  const std::string folder = ProjectFolder(DprojFile);
  // The project's folder is the answer until something better is found, so a failure in the block
  // below still returns a usable folder.
  std::string result = folder;
  if (!rtl::FileExists(DprojFile)) {
    LogLine("PathResolver: .dproj not found: " + DprojFile);
    return result;
  }
  // The kind of output decides which element is read. GetProjectOutputInfo opens the project on
  // its own and does its own logging.
  const bool package = GetProjectOutputInfo(DprojFile).IsPackage;
  const std::string element = package ? "DCC_BplOutput" : "DCC_ExeOutput";
  try {
    TDoc doc = ReadMSBuildFile(DprojFile);
    std::string condition = GetConfigCondition(doc, Platform, Config);
    std::string configLevel = rtl::StringReplace(condition, "_" + Platform + ")", ")", 0);
    const std::string base = "$(Base)";
    const std::string platformBase = "$(Base_" + Platform + ")";
    std::string value;
    // All groups are visited and the last qualifying one that has the element wins, whereas
    // GetPropertyValue stops at the first. The result follows the order of the file: with "bin" at
    // Base and "out" in a later Cfg_2 group, "out" is used. An empty element in a later group
    // clears the earlier value and leads to the fallback.
    ForEachGroup(doc, [&](const pugi::xml_node& group) {
      std::string c = ConditionOf(group);
      bool qualifies = rtl::ContainsStr(c, base) || rtl::ContainsStr(c, platformBase) ||
                       (!condition.empty() && (rtl::ContainsStr(c, configLevel) || rtl::ContainsStr(c, condition)));
      if (qualifies)
        if (pugi::xml_node node = FindChild(group, element)) value = NodeText(node);
      return true;
    });
    if (!value.empty())
      result = WithoutTrailingDelimiter(FullPath(folder, ExpandMacros(value, Platform, Config, folder, nullptr)));
    else if (package && !PackageFolderUnknown(folder))
      result = GetIDEPackageOutputDir(Platform);
  } catch (const std::exception& e) {
    LogLine("PathResolver: Error reading " + element + ": " + ErrorText(e));
  }
  return result;
}

TProjectOutputInfo TPathResolver::GetProjectOutputInfo(const std::string& AProjectFile) {
  TProjectOutputInfo info;
  info.OutputBaseName = rtl::ChangeFileExt(rtl::ExtractFileName(AProjectFile), "");
  // A package source is known to be a package by its extension alone, so these values hold even if
  // no .dproj lies beside it. A .dproj that is found can still replace them.
  if (rtl::SameText(rtl::ExtractFileExt(AProjectFile), ".dpk")) {
    info.AppType = "Package";
    info.IsPackage = true;
    info.OutputExt = ".bpl";
  }
  if (IsCppProject(AProjectFile)) return GetCppOutputInfo(AProjectFile);
  std::string file = rtl::ChangeFileExt(AProjectFile, ".dproj");
  if (!rtl::FileExists(file)) {
    LogLine("PathResolver: .dproj not found for output info: " + file);
    return info;
  }
  try {
    TDoc doc = ReadMSBuildFile(file);
    std::string appType;
    bool genDll = false;
    bool genPackage = false;
    std::string suffix;
    ForEachGroup(doc, [&](const pugi::xml_node& group) {
      std::string condition = ConditionOf(group);
      const bool unconditioned = condition.empty();
      // The parenthesis is left open on purpose of the match: "$(Base" covers $(Base) as well as
      // $(Base_Win32) and the other platform variants.
      const bool baseLevel = rtl::ContainsStr(condition, "$(Base");
      if (!unconditioned && !baseLevel) return true;
      for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        std::string name = child.name();
        // The first AppType without a condition is kept, while for the other three elements the
        // last one read stands. DllSuffix is the only one accepted from both kinds of group.
        if (unconditioned && appType.empty() && rtl::SameText(name, "AppType")) {
          appType = rtl::Trim(NodeText(child));
        } else if (baseLevel && rtl::SameText(name, "GenDll")) {
          genDll = rtl::SameText(rtl::Trim(NodeText(child)), "true");
        } else if (baseLevel && rtl::SameText(name, "GenPackage")) {
          genPackage = rtl::SameText(rtl::Trim(NodeText(child)), "true");
        } else if (rtl::SameText(name, "DllSuffix")) {
          suffix = rtl::Trim(NodeText(child));
        }
      }
      return true;
    });
    // AppType takes precedence, and GenDll and GenPackage count only when it is absent. GenPackage
    // has no effect without GenDll. If none of them is present, the values set at the start
    // remain.
    if (!appType.empty()) {
      info.AppType = appType;
      info.IsPackage = rtl::SameText(appType, "Package");
      info.OutputExt = info.IsPackage ? ".bpl" : rtl::SameText(appType, "Library") ? ".dll" : ".exe";
    } else if (genDll) {
      info.IsPackage = genPackage;
      info.OutputExt = genPackage ? ".bpl" : ".dll";
    }
    if (rtl::SameText(suffix, "$(Auto)")) suffix = AutoDllSuffix();
    info.DllSuffix = suffix;
    // The suffix becomes part of the base name: Foo.dproj as a package with $(Auto) under IDE
    // version 37.0 gives the base name "Foo370" and the extension ".bpl".
    info.OutputBaseName += suffix;
  } catch (const std::exception& e) {
    LogLine("PathResolver: Error reading output info: " + ErrorText(e));
  }
  return info;
}

// ---- C++Builder project ----

std::string TPathResolver::GetUnconditionalProperty(const TDoc& doc, const std::string& element) {
  // Takes the element from the first group that has no Condition attribute at all; a group with an
  // empty one is skipped. The value is returned untrimmed, so callers trim it.
  std::string result;
  ForEachGroup(doc, [&](const pugi::xml_node& group) {
    if (group.attribute("Condition")) return true;
    pugi::xml_node node = FindChild(group, element);
    if (!node) return true;
    result = NodeText(node);
    return false;
  });
  return result;
}

// Lists the levels from general to specific, and GetCppProperty and ReadCppInheritedPathList
// depend on that order. Win32 with Cfg_2 gives Base, Base_Win32, Cfg_2 and Cfg_2_Win32. An empty
// platform or key leaves out its levels, so with both empty only Base remains.
std::vector<std::string> TPathResolver::BuildCppConditions(const std::string& Platform, const std::string& key) {
  std::vector<std::string> conditions = {"'$(Base)'!=''"};
  if (!Platform.empty()) conditions.push_back("'$(Base_" + Platform + ")'!=''");
  if (!key.empty()) {
    conditions.push_back("'$(" + key + ")'!=''");
    if (!Platform.empty()) conditions.push_back("'$(" + key + "_" + Platform + ")'!=''");
  }
  return conditions;
}

std::string TPathResolver::GetCppProperty(const TDoc& doc, const std::string& element, const std::string& Platform,
                                          const std::string& key) {
  std::string result;
  for (const auto& condition : BuildCppConditions(Platform, key)) {
    std::string value = GetPropertyValue(doc, {condition}, element);
    // A more specific level overrides a general one, but an empty value does not: Base "out" with
    // an empty Cfg_2 stays "out".
    if (!value.empty()) result = value;
  }
  return result;
}

TPathList TPathResolver::ReadCppInheritedPathList(const TDoc& doc, const std::string& element,
                                                  const std::string& Platform, const std::string& key,
                                                  const std::string& Config, const std::string& ProjectDir,
                                                  const std::vector<std::string>& projectMacros) {
  const std::string self = "$(" + element + ")";
  std::string accumulated;
  for (const auto& condition : BuildCppConditions(Platform, key)) {
    std::string value = GetPropertyValue(doc, {condition}, element);
    if (value.empty()) continue;
    // A level inherits only where it names itself. After Base "A", a Cfg_2 value
    // "B;$(IncludePath)" gives "B;A", while a plain "B" drops "A". At the first level the
    // reference is replaced by nothing.
    accumulated = ContainsUpper(value, self) ? rtl::StringReplace(value, self, accumulated, kAllIgnoringCase) : value;
  }
  TPathList list;
  for (const auto& entry : ExpandAndSplit(accumulated, Platform, Config, ProjectDir, &projectMacros))
    if (!entry.empty()) list.Add(entry);
  return list;
}

std::vector<std::string> TPathResolver::GetCppProjectMacros(const TDoc& doc) {
  // The entry is passed on even when the project does not set the property. Its empty value then
  // removes $(CC_Suffix) from the text, without a lookup in the process environment or a log line
  // about an unresolved macro.
  return {"CC_Suffix=" + rtl::Trim(GetUnconditionalProperty(doc, "CC_Suffix"))};
}

// An unknown or empty type gives "", which tells GetCppOutputInfo to try the AppType property and
// then "Application". The names returned here are compared exactly there, so a change must be made
// in both places.
std::string TPathResolver::CppProjectTypeToAppType(const std::string& projectType) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"CppPackage", "Package"},
      {"CppConsoleApplication", "Console"},
      {"CppManagedConsoleApp", "Console"},
      {"CppDynamicLibrary", "Library"},
      {"CppActiveLibrary", "Library"},
      {"VCppStyleDLL", "Library"},
      {"CppManagedDynamicLibrary", "Library"},
      {"CppStaticLibrary", "StaticLibrary"},
  };
  for (const auto& [type, appType] : kTypes)
    if (rtl::SameText(projectType, type)) return appType;
  return {};
}

std::string TPathResolver::GetCppPlatformSuffix(const TDoc& doc, const std::string& Platform,
                                                const std::string& key) {
  // Only Win32 has two sets of IDE folders. The plain names are used when the project sets the
  // classic compiler to "true" at the most specific level that gives a value; a missing or
  // different value selects "_Clang32".
  if (!rtl::SameText(Platform, "Win32")) return {};
  return rtl::SameText(rtl::Trim(GetCppProperty(doc, "BCC_UseClassicCompiler", Platform, key)), "true")
             ? std::string()
             : std::string("_Clang32");
}

std::string TPathResolver::GetCppPackageOutputDir(const std::string& Platform, const std::string& suffix) {
  // The setting is read as a list, but only its first entry counts. Without one, the "Bpl" folder
  // below the IDE's common folder is used.
  TPathList paths = GetIDECppPaths(Platform, {"CBuilderBPLOutputPath"}, suffix);
  return paths.Count() > 0 ? paths.Items().front() : rtl::CombinePath(GetBDSCommonDir(), "Bpl");
}

TProjectOutputInfo TPathResolver::GetCppOutputInfo(const std::string& fileName) {
  TProjectOutputInfo info;
  info.OutputBaseName = rtl::ChangeFileExt(rtl::ExtractFileName(fileName), "");
  if (!rtl::FileExists(fileName)) {
    LogLine("PathResolver: .cbproj not found for output info: " + fileName);
    return info;
  }
  try {
    TDoc doc = ReadMSBuildFile(fileName);
    // Platform and key are empty, so only the Base level is consulted: the output's identity is
    // the same for all platforms and configurations.
    std::string type = CppProjectTypeToAppType(rtl::Trim(GetCppProperty(doc, "ProjectType", "", "")));
    if (type.empty()) type = rtl::Trim(GetUnconditionalProperty(doc, "AppType"));
    if (type.empty()) type = "Application";
    info.AppType = type;
    info.IsPackage = type == "Package";
    // Any type outside the three named ones, including text taken unchanged from AppType, ends up
    // with ".exe".
    info.OutputExt = type == "Package"         ? ".bpl"
                     : type == "Library"       ? ".dll"
                     : type == "StaticLibrary" ? ".lib"
                                               : ".exe";
    std::string suffix = rtl::Trim(GetCppProperty(doc, "DllSuffix", "", ""));
    if (rtl::SameText(suffix, "$(Auto)")) suffix = AutoDllSuffix();
    info.DllSuffix = suffix;
    info.OutputBaseName += suffix;
    LogLine(rtl::Format("PathResolver: .cbproj output identity %s (%s)", info.OutputFileName(), info.AppType));
  } catch (const std::exception& e) {
    LogLine("PathResolver: Error reading .cbproj output info: " + ErrorText(e));
  }
  return info;
}

// Tries the final output folder first. If it is not set, a package goes to the IDE's package
// folder, while other projects use the intermediate output folder and, failing that too, the
// project's folder.
std::string TPathResolver::GetCppOutputPath(const std::string& fileName, const std::string& Platform,
                                            const std::string& Config) {
  const std::string folder = ProjectFolder(fileName);
  std::string result = folder;
  if (!rtl::FileExists(fileName)) {
    LogLine("PathResolver: .cbproj not found: " + fileName);
    return result;
  }
  try {
    const bool package = GetCppOutputInfo(fileName).IsPackage;
    TDoc doc = ReadMSBuildFile(fileName);
    std::string key = FindConfigKey(doc, Config);
    // Not an error: the Base levels can still name a folder, so the search goes on without the
    // configuration.
    if (key.empty())
      LogLine("PathResolver: configuration \"" + Config + "\" not among the BuildConfiguration items of " +
              rtl::ExtractFileName(fileName) + " - config level skipped");
    std::vector<std::string> macros = GetCppProjectMacros(doc);
    std::string dir = rtl::Trim(GetCppProperty(doc, "FinalOutputDir", Platform, key));
    if (dir.empty()) {
      if (package) {
        // The project's folder, set at the top, is returned here. Going on would build a path from
        // an empty common folder.
        if (PackageFolderUnknown(folder)) return result;
        return GetCppPackageOutputDir(Platform, GetCppPlatformSuffix(doc, Platform, key));
      }
      dir = rtl::Trim(GetCppProperty(doc, "IntermediateOutputDir", Platform, key));
    }
    // The folder is resolved against the project's folder, so "..\bin\" gives the "bin" next to
    // it, without the trailing delimiter.
    if (!dir.empty())
      result = WithoutTrailingDelimiter(FullPath(folder, ExpandMacros(dir, Platform, Config, folder, &macros)));
  } catch (const std::exception& e) {
    LogLine("PathResolver: Error reading FinalOutputDir: " + ErrorText(e));
  }
  return result;
}

void TPathResolver::GetCppSearchPaths(TPathList& slSearchPaths, const std::string& fileName,
                                      const std::string& Platform, const std::string& Config) {
  std::string folder = ProjectFolder(fileName);
  if (!folder.empty()) slSearchPaths.Add(folder);
  // Stays empty if the project file is missing, and the IDE lists are then read by their plain
  // names.
  std::string suffix;
  if (rtl::FileExists(fileName)) {
    try {
      TDoc doc = ReadMSBuildFile(fileName);
      std::string key = FindConfigKey(doc, Config);
      suffix = GetCppPlatformSuffix(doc, Platform, key);
      std::vector<std::string> macros = GetCppProjectMacros(doc);
      size_t added = 0;
      // Include folders come before library folders. Each list is resolved separately, because
      // each element refers to itself by its own name.
      for (const char* element : {"IncludePath", "ILINK_LibraryPath"})
        added += AppendNew(slSearchPaths,
                           ReadCppInheritedPathList(doc, element, Platform, key, Config, folder, macros));
      LogLine("PathResolver: Project paths (.cbproj): " + std::to_string(added));
    } catch (const std::exception& e) {
      LogLine("PathResolver: Error reading .cbproj: " + ErrorText(e));
    }
  } else {
    LogLine("PathResolver: .cbproj not found: " + fileName);
  }
  // Outside the block that reads the project, so the IDE's folders are added even when the project
  // is missing or damaged.
  AppendNew(slSearchPaths,
            GetIDECppPaths(Platform, {"CBuilderBrowsingPath", "CBuilderIncludePath", "CBuilderLibraryPath"}, suffix));
  LogLine("PathResolver: Total paths: " + std::to_string(slSearchPaths.Count()));
}

// ---- the analysis steps ----

TProjectOutputInfo TPathResolverSteps::GetProjectOutputInfo(const std::string& projectFile) {
  return TPathResolver::GetProjectOutputInfo(projectFile);
}

std::string TPathResolverSteps::GetOutputPath(const std::string& projectFile, const std::string& platform,
                                              const std::string& config) {
  return TPathResolver::GetOutputPath(projectFile, platform, config);
}

// The steps class keeps no state for this and only forwards. The paths are added to the caller's
// list, which may already hold entries.
void TPathResolverSteps::GetAllSearchPaths(TPathList& paths, const std::string& projectFile,
                                           const std::string& platform, const std::string& config) {
  TPathResolver::GetAllSearchPaths(paths, projectFile, platform, config);
}

void TPathResolverSteps::LoadFromMap(TProject& project, const std::string& mapFile) {
  // The kind is read from the project at this moment, so it has to be settled before the map is
  // loaded.
  project.ModuleList.LoadFromMap(mapFile, project.ProjectKind());
}

}  // namespace zant::sbom
