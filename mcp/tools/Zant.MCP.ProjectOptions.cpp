// The project option table, its values and modes, the writes into configuration nodes, and the MSBuild view of
// the values along a build's chain of nodes.
#include "Zant.MCP.ProjectOptions.h"

#include <cctype>
#include <climits>

#include "Zant.MCP.IDEPaths.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// The order is the rule here: index 0 to 3 lines up with the four elements of TVersionParts, and
// NumericVersion and MergedVersion join the values in this order into the dotted text. Reordering
// the names would write each number into the wrong property.
const char* const VersionNumberProps[4] = {"VerInfo_MajorVer", "VerInfo_MinorVer", "VerInfo_Release", "VerInfo_Build"};
constexpr int MaxVersionPart = 65535;

// Puts the separator before every item but the first, so an empty list gives an empty text and a
// single item comes back bare.
std::string Join(const std::vector<std::string>& AItems, const std::string& ASep) {
  std::string r;
  for (size_t i = 0; i < AItems.size(); ++i) r += (i ? ASep : "") + AItems[i];
  return r;
}

// The text by which a property's own value refers to what it inherits, for example
// "$(DCC_Define)". GetOwnListValues filters it out, and the merge functions put the inherited
// value in its place.
std::string InheritedRef(const std::string& AProperty) { return "$(" + AProperty + ")"; }

// A whole number of at least 0 in the range of the 32-bit integers the configuration interface stores.
bool TryNonNegative(const std::string& AText, int64_t AMax, int64_t& AValue) {
  const std::string t = rtl::Trim(AText);
  // The length limit keeps std::stoll from overflowing: ten digits fit easily into 64 bits, and
  // the range is only judged afterwards. It counts leading zeros too, so an eleven-character
  // "00000000001" is refused.
  if (t.empty() || t.size() > 10) return false;
  for (char c : t)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // AValue is set before the range check, so it can hold a number even when the result is false:
  // "70000" with a limit of 65535 leaves 70000 there. Callers must go by the result.
  AValue = std::stoll(t);
  return AValue <= AMax;
}

// Picks out the integer options that need the 16-bit limit; other integer options, such as the
// code page or the locale, may go up to INT_MAX.
bool IsVersionNumberProperty(const std::string& AProperty) {
  for (const char* p : VersionNumberProps)
    if (rtl::SameText(AProperty, p)) return true;
  return false;
}

// One text for a whole list, which lets ApplyList tell whether an edit changed anything by
// comparing the text from before and after.
std::string ListText(const rtl::TStrings& AList) {
  std::vector<std::string> items;
  for (int i = 0; i < AList.Count(); ++i) items.push_back(AList[i]);
  return Join(items, ";");
}

}  // namespace

// --- the table ------------------------------------------------------------------------------------------

const std::vector<TMcpProjectOption>& AllProjectOptions() {
  // Built once, on first use, and shared by reference. Lookups take the first name that matches,
  // so names must stay unique regardless of case. Only searchPath is compared with the global
  // library paths, and only runParams is marked as read by the IDE alone. The "version" row has no
  // property of its own because it covers several; OptionProperties lists them.
  static const std::vector<TMcpProjectOption> table = {
      {"searchPath", "DCC_UnitSearchPath", okList, true, "", false},
      {"defines", "DCC_Define", okList, false, "", false},
      {"unitScopeNames", "DCC_Namespace", okList, false, "", false},
      {"usePackages", "DCC_UsePackage", okList, false, "", false},
      {"outputDir", "DCC_ExeOutput", okScalar, false, "", false},
      {"unitOutputDir", "DCC_DcuOutput", okScalar, false, "", false},
      {"bplOutputDir", "DCC_BplOutput", okScalar, false, "", false},
      {"dcpOutputDir", "DCC_DcpOutput", okScalar, false, "", false},
      {"runParams", "Debugger_RunParams", okScalar, false, "", true},
      {"resourceCompiler", "BRCC_CompilerToUse", okScalar, false, "brcc,rc,msrc", false},
      {"resourceCodePage", "BRCC_CodePage", okInteger, false, "", false},
      {"resourceOutputDir", "BRCC_OutputDir", okScalar, false, "", false},
      {"version", "", okVersion, false, "", false},
      {"verInfoKeys", "VerInfo_Keys", okKeyValue, false, "", false},
      {"majorVersion", "VerInfo_MajorVer", okInteger, false, "", false},
      {"minorVersion", "VerInfo_MinorVer", okInteger, false, "", false},
      {"releaseVersion", "VerInfo_Release", okInteger, false, "", false},
      {"buildVersion", "VerInfo_Build", okInteger, false, "", false},
      {"verInfoLocale", "VerInfo_Locale", okInteger, false, "", false},
      {"includeVerInfo", "VerInfo_IncludeVerInfo", okBoolean, false, "", false},
      {"autoIncVersion", "VerInfo_AutoIncVersion", okBoolean, false, "", false},
      {"verInfoPreRelease", "VerInfo_PreRelease", okBoolean, false, "", false},
      {"verInfoDebug", "VerInfo_Debug", okBoolean, false, "", false},
      {"verInfoSpecial", "VerInfo_Special", okBoolean, false, "", false},
      {"verInfoPrivate", "VerInfo_Private", okBoolean, false, "", false},
      {"verInfoDLL", "VerInfo_DLL", okBoolean, false, "", false},
  };
  return table;
}

// Hands out a copy of the table row, ignoring case and surrounding blanks. When nothing matches,
// AOption keeps what it held before.
bool FindProjectOption(const std::string& AName, TMcpProjectOption& AOption) {
  const std::string name = rtl::Trim(AName);
  for (const auto& o : AllProjectOptions())
    if (rtl::SameText(o.Name, name)) {
      AOption = o;
      return true;
    }
  return false;
}

std::string ProjectOptionNames() {
  std::vector<std::string> names;
  for (const auto& o : AllProjectOptions()) names.push_back(o.Name);
  return Join(names, ", ");
}

// The array is indexed by the enum's numeric value, so it must follow the order of TMcpOptionMode.
// A mode added to the enum needs its name at the same place here.
std::string OptionModeName(TMcpOptionMode AMode) {
  static const char* const names[] = {"append", "prepend", "remove", "replace", "inherit"};
  return names[AMode];
}

// Indexed by the enum value like OptionModeName; the order of the names must stay that of
// TMcpOptionKind.
std::string OptionKindName(TMcpOptionKind AKind) {
  static const char* const names[] = {"scalar", "list", "integer", "boolean", "keyValue", "version"};
  return names[AKind];
}

bool TryParseOptionMode(const std::string& AText, TMcpOptionMode& AMode) {
  const std::string t = rtl::Trim(AText);
  // A blank text gives omAppend whatever the option is, although a scalar does not allow that
  // mode. The default that fits an option's kind comes from DefaultOptionMode.
  if (t.empty()) {
    AMode = omAppend;
    return true;
  }
  for (int m = omAppend; m <= omInherit; ++m)
    if (rtl::SameText(t, OptionModeName(static_cast<TMcpOptionMode>(m)))) {
      AMode = static_cast<TMcpOptionMode>(m);
      return true;
    }
  return false;
}

std::string OptionModeNames() { return "append, prepend, remove, replace, inherit"; }

// Every kind can inherit, and a list takes all five modes. Name=Value options have no prepend,
// since their entries are found by key and not by position. The remaining kinds hold a single
// value, so besides inherit they can only be replaced.
bool OptionAllowsMode(const TMcpProjectOption& AOption, TMcpOptionMode AMode) {
  if (AMode == omInherit || AOption.Kind == okList) return true;
  if (AOption.Kind == okKeyValue) return AMode == omAppend || AMode == omRemove || AMode == omReplace;
  return AMode == omReplace;
}

std::string AllowedModeNames(const TMcpProjectOption& AOption) {
  std::vector<std::string> names;
  for (int m = omAppend; m <= omInherit; ++m)
    if (OptionAllowsMode(AOption, static_cast<TMcpOptionMode>(m)))
      names.push_back(OptionModeName(static_cast<TMcpOptionMode>(m)));
  return Join(names, ", ");
}

// Lists and Name=Value options are extended by default so that existing entries survive; the other
// kinds have nothing to extend. Each default is a mode that OptionAllowsMode accepts for the kind.
TMcpOptionMode DefaultOptionMode(const TMcpProjectOption& AOption) {
  return AOption.Kind == okList || AOption.Kind == okKeyValue ? omAppend : omReplace;
}

std::vector<std::string> OptionProperties(const TMcpProjectOption& AOption) {
  // The version is spread over its four numbers and the key text. RemoveOwnValues relies on this
  // list, so going back to inheriting clears all five together and leaves no half of the version
  // behind.
  if (AOption.Kind == okVersion)
    return {VersionNumberProps[0], VersionNumberProps[1], VersionNumberProps[2], VersionNumberProps[3], "VerInfo_Keys"};
  return {AOption.MSBuildProperty};
}

// --- values ----------------------------------------------------------------------------------------------

std::vector<std::string> SplitEntries(const std::string& AText) {
  std::vector<std::string> r;
  for (const std::string& part : rtl::SplitString(AText, ";")) {
    std::string t = rtl::Trim(part);
    if (!t.empty()) r.push_back(t);
  }
  return r;
}

// The key ends at the first "=", so later ones belong to the value. An entry without "=" is its
// own key, which lets a removal name an entry by its key alone.
std::string EntryKey(const std::string& AEntry) {
  const size_t eq = AEntry.find('=');
  return rtl::Trim(eq == std::string::npos ? AEntry : AEntry.substr(0, eq));
}

// The first entry with the key wins, and its value is everything after the first "=": "A=b=c"
// gives "b=c" for A. A missing key and a key with an empty value both return an empty text, so
// callers can't tell them apart.
std::string GetEntryValue(const std::string& AList, const std::string& AKey) {
  const std::string key = rtl::Trim(AKey);
  for (const std::string& e : SplitEntries(AList))
    if (rtl::SameText(EntryKey(e), key)) {
      const size_t eq = e.find('=');
      return eq == std::string::npos ? std::string() : e.substr(eq + 1);
    }
  return {};
}

// Replaces the first entry with the key where it stands, or appends a new one: setting A to 9 in
// "A=1;B=2" gives "A=9;B=2". Further entries with the same key are left alone, which does not
// disturb GetEntryValue, as it reads the first. AValue must hold no ";", or it would be split into
// several entries on the next read.
std::string SetEntryValue(const std::string& AList, const std::string& AKey, const std::string& AValue) {
  const std::string key = rtl::Trim(AKey);
  std::vector<std::string> entries = SplitEntries(AList);
  bool done = false;
  for (auto& e : entries)
    if (!done && rtl::SameText(EntryKey(e), key)) {
      e = key + "=" + AValue;
      done = true;
    }
  if (!done) entries.push_back(key + "=" + AValue);
  return Join(entries, ";");
}

// Unlike SetEntryValue this touches every entry with the key, so no later duplicate comes into
// effect once the first is gone.
std::string RemoveEntry(const std::string& AList, const std::string& AKey) {
  const std::string key = rtl::Trim(AKey);
  std::vector<std::string> kept;
  for (const std::string& e : SplitEntries(AList))
    if (!rtl::SameText(EntryKey(e), key)) kept.push_back(e);
  return Join(kept, ";");
}

std::vector<std::string> AllowedValueList(const TMcpProjectOption& AOption) {
  std::vector<std::string> r;
  for (const std::string& v : rtl::SplitString(AOption.AllowedValues, ",")) {
    std::string t = rtl::Trim(v);
    if (!t.empty()) r.push_back(t);
  }
  return r;
}

// Returns false for an option without a value list, so callers must first check that the option is
// restricted at all, as ValidateOptionValue does.
bool IsAllowedValue(const TMcpProjectOption& AOption, const std::string& AValue) {
  for (const auto& v : AllowedValueList(AOption))
    if (rtl::SameText(v, rtl::Trim(AValue))) return true;
  return false;
}

// Gives the table's spelling for an allowed value, so "RC" is stored as "rc". For an option
// without a value list, or a value that is not on it, the trimmed input comes back.
std::string CanonicalValue(const TMcpProjectOption& AOption, const std::string& AValue) {
  const std::string t = rtl::Trim(AValue);
  for (const auto& v : AllowedValueList(AOption))
    if (rtl::SameText(v, t)) return v;
  return t;
}

bool TryParseVersion(const std::string& AText, TVersionParts& AParts) {
  // Parts that are left out stay 0: "1.3" becomes 1, 3, 0, 0. When a later part fails, the earlier
  // ones have already been filled in, so AParts means nothing after a false result.
  AParts = {0, 0, 0, 0};
  if (rtl::Trim(AText).empty()) return false;
  const std::vector<std::string> parts = rtl::SplitString(AText, ".");
  if (parts.size() > 4) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    int64_t v = 0;
    if (!TryNonNegative(parts[i], MaxVersionPart, v)) return false;
    AParts[i] = static_cast<int>(v);
  }
  return true;
}

std::string NormalizeVersion(const std::string& AText, TVersionParts& AParts) {
  if (!TryParseVersion(AText, AParts))
    throw rtl::Exception(rtl::Format("Version \"%s\" is not of the form Major.Minor.Release.Build.", AText));
  return rtl::Format("%d.%d.%d.%d", AParts[0], AParts[1], AParts[2], AParts[3]);
}

bool ValidateOptionValue(const TMcpProjectOption& AOption, TMcpOptionMode AMode, const std::string& AValue,
                         std::string& AError) {
  // Nothing from AValue gets stored in these two modes, so there is nothing to check. As a result,
  // remove mode accepts bare key names, and ApplyKeyValue has to cope with entries that have no
  // "=" or no key.
  if (AMode == omRemove || AMode == omInherit) return true;
  const std::string v = rtl::Trim(AValue);
  switch (AOption.Kind) {
    case okScalar:
      // An empty value is refused here too unless the list holds it, which is why the message
      // points to mode=inherit as the way to drop the node's value.
      if (!AOption.AllowedValues.empty() && !IsAllowedValue(AOption, v)) {
        AError = rtl::Format(
            "Error: option \"%s\" takes one of %s, got \"%s\". To drop this node's own value and inherit again, use "
            "mode=inherit.",
            AOption.Name, Join(AllowedValueList(AOption), ", "), AValue);
        return false;
      }
      return true;
    case okList:
      return true;
    case okInteger: {
      int64_t n = 0;
      // This check also protects ApplyScalar, whose std::stoi would throw on a text that is not a
      // number or does not fit an int.
      if (!TryNonNegative(v, INT_MAX, n)) {
        AError =
            rtl::Format("Error: option \"%s\" takes a non-negative whole number, got \"%s\".", AOption.Name, AValue);
        return false;
      }
      // A version resource keeps 16 bits per number; a larger one would be cut off silently.
      if (IsVersionNumberProperty(AOption.MSBuildProperty) && n > MaxVersionPart) {
        AError = rtl::Format(
            "Error: option \"%s\" takes a number up to 65535 (a version resource holds no more), got \"%s\".",
            AOption.Name, AValue);
        return false;
      }
      return true;
    }
    case okBoolean:
      if (!rtl::SameText(v, "true") && !rtl::SameText(v, "false")) {
        AError = rtl::Format("Error: option \"%s\" takes \"true\" or \"false\", got \"%s\".", AOption.Name, AValue);
        return false;
      }
      return true;
    case okKeyValue:
      // A value without entries passes, so a replace with an empty text can reach ApplyKeyValue
      // and be stored as an own empty value. Entries are already trimmed, so looking at the first
      // character is enough to find a missing name.
      for (const std::string& e : SplitEntries(v))
        if (e.find('=') == std::string::npos || e[0] == '=') {
          AError = rtl::Format("Error: option \"%s\" takes Name=Value entries separated by \";\", got \"%s\".",
                               AOption.Name, e);
          return false;
        }
      return true;
    case okVersion: {
      TVersionParts parts;
      if (!TryParseVersion(v, parts)) {
        AError = rtl::Format(
            "Error: option \"%s\" takes a version of the form Major.Minor.Release.Build (e.g. \"1.3.1.312\"), got "
            "\"%s\". Each part is a whole number from 0 to 65535.",
            AOption.Name, AValue);
        return false;
      }
      return true;
    }
  }
  return true;
}

std::string VersionKeysMismatch(const std::string& ANumeric, const std::string& AKeys) {
  std::vector<std::string> texts;
  for (const char* key : {"FileVersion", "ProductVersion"}) {
    const std::string value = rtl::Trim(GetEntryValue(AKeys, key));
    if (!value.empty() && !rtl::SameText(value, ANumeric))
      texts.push_back(rtl::Format("%s=%s in %s does not match the numeric fields (%s).", std::string(key), value,
                                  std::string("VerInfo_Keys"), ANumeric));
  }
  return Join(texts, " ");
}

// --- configuration nodes ---------------------------------------------------------------------------------

bool TryGetConfigurations(const rtl::IntfPtr<ota::IOTAProject>& AProject, TConfigs& AConfigs) {
  // Cleared first so that a false result never leaves an old interface in the caller's variable.
  AConfigs = nullptr;
  if (!AProject) return false;
  rtl::IntfPtr<ota::IOTAProjectOptions> options = AProject->GetProjectOptions();
  return options && rtl::Supports(options, AConfigs);
}

std::string ConfigurationNames(const TConfigs& AConfigs) {
  std::vector<std::string> names;
  for (int i = 0; i < AConfigs->GetConfigurationCount(); ++i)
    if (TBuildNode c = AConfigs->GetConfiguration(i)) names.push_back(c->GetName());
  return Join(names, ", ");
}

// Searches the flat list of configurations by name, ignoring case; the first match wins and nil
// means that there is none. ResolveConfig turns that nil into a message.
TBuildNode FindConfiguration(const TConfigs& AConfigs, const std::string& AName) {
  const std::string name = rtl::Trim(AName);
  for (int i = 0; i < AConfigs->GetConfigurationCount(); ++i)
    if (TBuildNode c = AConfigs->GetConfiguration(i); c && rtl::SameText(c->GetName(), name)) return c;
  return nullptr;
}

std::string PlatformNamesOf(const TBuildNode& ANode) { return Join(ANode->GetPlatforms(), ", "); }

// Works in two steps: first the configuration, where blank or "Base" means the base node, then the
// platform below it. Without a platform the configuration node itself is the result. Every path
// that returns nil sets AError, while on success AError is left untouched.
TBuildNode ResolveConfig(const TConfigs& AConfigs, const std::string& AConfig, const std::string& APlatform,
                         std::string& AError) {
  const std::string c = rtl::Trim(AConfig);
  const bool base = c.empty() || rtl::SameText(c, "Base");
  TBuildNode node = base ? AConfigs->GetBaseConfiguration() : FindConfiguration(AConfigs, c);
  if (!node) {
    AError = base
                 ? std::string("Error: this project has no base configuration.")
                 : rtl::Format("Error: no configuration named \"%s\". Available: %s.", c, ConfigurationNames(AConfigs));
    return nullptr;
  }
  const std::string p = rtl::Trim(APlatform);
  if (p.empty()) return node;
  for (const std::string& name : node->GetPlatforms())
    if (rtl::SameText(name, p)) {
      // Asks with the node's own spelling of the platform instead of the caller's, since the match
      // above ignores case.
      TBuildNode pn = node->GetPlatformConfiguration(name);
      if (!pn)
        AError =
            rtl::Format("Error: platform configuration \"%s\" of \"%s\" could not be resolved.", name, node->GetName());
      return pn;
    }
  AError = rtl::Format("Error: configuration \"%s\" has no platform \"%s\". Available: %s", node->GetName(), p,
                       PlatformNamesOf(node));
  return nullptr;
}

// The quiet counterpart of the platform step in ResolveConfig: a nil node, a blank platform and an
// unknown one all give nil without a message. MSBuildChain depends on this to simply leave out
// platform steps that don't exist.
TBuildNode PlatformNode(const TBuildNode& ANode, const std::string& APlatform) {
  if (!ANode || rtl::Trim(APlatform).empty()) return nullptr;
  for (const std::string& name : ANode->GetPlatforms())
    if (rtl::SameText(name, rtl::Trim(APlatform))) return ANode->GetPlatformConfiguration(name);
  return nullptr;
}

std::vector<std::string> EnabledPlatforms(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  rtl::IntfPtr<ota::IOTAProjectPlatforms> platforms;
  // A nil project and one without the platforms interface both count as having no enabled
  // platforms.
  if (!AProject || !rtl::Supports(AProject, platforms)) return {};
  return platforms->GetEnabledPlatforms();
}

std::string EnabledPlatformList(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  return Join(EnabledPlatforms(AProject), ", ");
}

// ACanonical receives the platform in the project's own spelling and is only written on success.
bool TryEnabledPlatform(const rtl::IntfPtr<ota::IOTAProject>& AProject, const std::string& APlatform,
                        std::string& ACanonical) {
  for (const std::string& p : EnabledPlatforms(AProject))
    if (rtl::SameText(p, rtl::Trim(APlatform))) {
      ACanonical = p;
      return true;
    }
  return false;
}

std::string PlatformNotEnabledMessage(const rtl::IntfPtr<ota::IOTAProject>& AProject, const std::string& APlatform) {
  rtl::IntfPtr<ota::IOTAProjectPlatforms> platforms;
  bool supported = false;
  // Tells a platform that the project supports but has disabled from one it doesn't support at
  // all, because the user can only remedy the first. AProject must not be nil: its file name is
  // read below.
  if (rtl::Supports(AProject, platforms))
    for (const std::string& p : platforms->GetSupportedPlatforms())
      supported = supported || rtl::SameText(p, rtl::Trim(APlatform));
  const std::string name = rtl::ExtractFileName(AProject->GetFileName());
  if (supported)
    return rtl::Format(
        "Error: platform \"%s\" is disabled in project %s and cannot be made active - enable it in the IDE's "
        "Projects window first. Enabled: %s",
        APlatform, name, EnabledPlatformList(AProject));
  return rtl::Format("Error: project %s does not support platform \"%s\". Enabled: %s", name, APlatform,
                     EnabledPlatformList(AProject));
}

// Reads the effective value, inheritance included. Missing, malformed and out-of-range texts all
// give 0, so a 0 does not prove that the property is set; WriteVersionNode therefore checks for
// existence separately.
int ReadIntValue(const TBuildNode& ANode, const std::string& AProperty) {
  int64_t v = 0;
  return TryNonNegative(ANode->GetValue(AProperty, true), INT_MAX, v) ? static_cast<int>(v) : 0;
}

// The version as the IDE resolves it for this one node. MergedVersion computes the build's view of
// it, and DescribeVersion compares the two.
std::string NumericVersion(const TBuildNode& ANode) {
  std::vector<std::string> parts;
  for (const char* p : VersionNumberProps) parts.push_back(std::to_string(ReadIntValue(ANode, p)));
  return Join(parts, ".");
}

void GetOwnListValues(const TBuildNode& ANode, const std::string& AProperty, rtl::TStrings& AList) {
  ANode->GetValues(AProperty, AList, false);
  const std::string ref = InheritedRef(AProperty);
  // Runs backwards because Delete moves the later items down; going forwards, the item after each
  // deleted one would be skipped. The reference to the inherited value is dropped because it isn't
  // an entry of the node itself.
  for (int i = AList.Count() - 1; i >= 0; --i) {
    const std::string t = rtl::Trim(AList[i]);
    if (t.empty() || rtl::SameText(t, ref)) AList.Delete(i);
  }
}

int IndexOfText(const rtl::TStrings& AList, const std::string& AText) {
  for (int i = 0; i < AList.Count(); ++i)
    if (rtl::SameText(AList[i], AText)) return i;
  return -1;
}

// --- writes ----------------------------------------------------------------------------------------------

namespace {

// Project and IDE files write paths with "\\"; compared here as this system's paths.
std::string NativePath(std::string APath) {
  for (char& c : APath)
    if (c == '\\') c = '/';
  return APath;
}

// Returns the matching global path in its original spelling, or an empty text for no match. With a
// base folder of /proj, the entry "lib\" is compared as /proj/lib, and a trailing delimiter on
// either side makes no difference.
std::string FindGlobalMatch(const std::string& AEntry, const std::string& ABaseDir,
                            const std::vector<std::string>& AGlobal) {
  const std::string entry = NativePath(rtl::Trim(AEntry));
  // A path with a macro can't be resolved here, so it counts as no match and ApplyList keeps it.
  // The same goes for a relative path without a base folder and for one that fails to expand: in
  // doubt the entry is added.
  if (entry.empty() || entry.find("$(") != std::string::npos) return {};
  std::string full;
  try {
    const bool rooted = entry[0] == '/' || entry[0] == '\\';
    if (!rooted && ABaseDir.empty()) return {};
    full = rtl::ExpandFileName(rooted ? entry : rtl::CombinePath(ABaseDir, entry));
  } catch (...) {
    return {};
  }
  full = rtl::ExcludeTrailingPathDelimiter(full);
  for (const std::string& g : AGlobal)
    if (rtl::SameText(rtl::ExcludeTrailingPathDelimiter(NativePath(g)), full)) return g;
  return {};
}

bool RemoveOwnValues(const TBuildNode& ANode, const TMcpProjectOption& AOption) {
  bool changed = false;
  // Existence is checked first so that the result is true only when the node really held one of
  // the properties.
  for (const std::string& p : OptionProperties(AOption))
    if (ANode->PropertyExists(p)) {
      ANode->Remove(p);
      changed = true;
    }
  return changed;
}

// Needs a value that has passed ValidateOptionValue, as the integer branch converts without a
// check of its own. Returns false and writes nothing when the node already holds exactly this
// text.
bool ApplyScalar(const TBuildNode& ANode, const TMcpProjectOption& AOption, const std::string& AValue) {
  const std::string v = CanonicalValue(AOption, AValue);
  const std::string& p = AOption.MSBuildProperty;
  // An empty value still becomes an own value where the node had none: it cuts the inheritance off.
  if (ANode->PropertyExists(p) && ANode->GetValue(p, false) == v) return false;
  if (AOption.Kind == okInteger)
    ANode->SetAsInteger(p, std::stoi(v));
  else if (AOption.Kind == okBoolean)
    ANode->SetAsBoolean(p, rtl::SameText(v, "true"));
  else
    ANode->SetValue(p, v);
  return true;
}

bool ApplyKeyValue(const TBuildNode& ANode, const TMcpProjectOption& AOption, TMcpOptionMode AMode,
                   const std::string& AValue) {
  const std::string& p = AOption.MSBuildProperty;
  // Starts from the node's own text only. Pairs that come from a parent are not copied in, unlike
  // in WriteVersionNode, which starts from the effective keys.
  const std::string own = ANode->GetValue(p, false);
  std::string result = own;
  if (AMode == omReplace) {
    result = rtl::Trim(AValue);
  } else {
    for (const std::string& e : SplitEntries(AValue)) {
      const std::string key = EntryKey(e);
      // Remove mode isn't validated beforehand, so an entry like "=x" can arrive here; it names no
      // key and is passed over.
      if (key.empty()) continue;
      if (AMode == omRemove) {
        result = RemoveEntry(result, key);
      } else {
        const size_t eq = e.find('=');
        result = SetEntryValue(result, key, eq == std::string::npos ? std::string() : e.substr(eq + 1));
      }
    }
  }
  // An empty replace still stores an empty own value: that is what cuts the inheritance off.
  if (result == own && (ANode->PropertyExists(p) || AMode != omReplace)) return false;
  ANode->SetValue(p, result);
  return true;
}

// Writes the numbers only where the node's effective value differs. AForce also writes a number
// that is already right but merely inherited, so that the chosen node owns it. Without AForce, a
// node that inherits the right value gets no own copy.
bool WriteVersionNode(const TBuildNode& ANode, const TVersionParts& AParts, const std::string& AText, bool AForce) {
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    const std::string p = VersionNumberProps[i];
    if (ReadIntValue(ANode, p) != AParts[i] || (AForce && !ANode->PropertyExists(p))) {
      // The own value and its existence are noted before the write and compared after it, so
      // changed reports what the node really holds afterwards and not just that a write was tried.
      const std::string before = ANode->GetValue(p, false);
      const bool had = ANode->PropertyExists(p);
      ANode->SetAsInteger(p, AParts[i]);
      changed = changed || had != ANode->PropertyExists(p) || before != ANode->GetValue(p, false);
    }
  }
  const bool ownKeys =
      ANode->PropertyExists("VerInfo_Keys") && !rtl::Trim(ANode->GetValue("VerInfo_Keys", false)).empty();
  // A configuration node without own keys is left to inherit them, whereas a platform node is
  // always brought in line. A blank own value counts as no own keys.
  if (ownKeys || !ANode->GetPlatform().empty()) {
    const std::string effective = ANode->GetValue("VerInfo_Keys", true);
    // Built on the effective keys because an own value takes the place of the inherited text: the
    // other pairs, whatever they are, must be carried over or they would be lost for this node. If
    // both versions are already right, nothing is written.
    const std::string keys = SetEntryValue(SetEntryValue(effective, "FileVersion", AText), "ProductVersion", AText);
    if (keys != effective) {
      ANode->SetValue("VerInfo_Keys", keys);
      changed = true;
    }
  }
  return changed;
}

// Sets the version on a node and then below it, so that no platform or child configuration keeps
// overriding it with an old number. The parent goes first: nodes below that only inherit then
// already read the new numbers, and with AForce off only those that differ are written.
bool ApplyVersionDeep(const TBuildNode& ANode, const TVersionParts& AParts, const std::string& AText, bool AForce) {
  bool changed = WriteVersionNode(ANode, AParts, AText, AForce);
  if (!ANode->GetPlatform().empty()) return changed;
  // The call stands before "|| changed" on purpose. The other way round, short-circuiting would
  // skip the remaining nodes once one of them had changed.
  for (const std::string& platform : ANode->GetPlatforms())
    if (TBuildNode pn = ANode->GetPlatformConfiguration(platform))
      changed = WriteVersionNode(pn, AParts, AText, false) || changed;
  // Children that carry a platform are left out here because the loop above has already handled
  // the platform nodes.
  for (int i = 0; i < ANode->GetChildCount(); ++i)
    if (TBuildNode child = ANode->GetChild(i); child && child->GetPlatform().empty())
      changed = ApplyVersionDeep(child, AParts, AText, false) || changed;
  return changed;
}

bool ApplyList(const TBuildNode& ANode, const TMcpProjectOption& AOption, TMcpOptionMode AMode,
               const std::string& AValue, const std::string& ABaseDir, const std::string& APlatform,
               std::vector<TMcpSkippedPath>& ASkipped) {
  const std::string& p = AOption.MSBuildProperty;
  // The merge flag is read before anything is written and set again after SetValues, so that
  // editing the entries doesn't decide whether the parent's list is still added. A node without an
  // own value starts with merging on, which keeps the inherited entries in effect.
  const bool merge = ANode->PropertyExists(p) ? ANode->GetMerge(p) : true;
  rtl::TStringList list;
  GetOwnListValues(ANode, p, list);
  const std::string before = ListText(list);
  if (AMode == omReplace) list.Clear();
  std::vector<std::string> entries = SplitEntries(AValue);
  // Only added entries are checked against the IDE's library paths. A remove must still find such
  // an entry, and a replace stores the list as given. Skipped entries go to the caller together
  // with the global path that covers them.
  if (AOption.CheckGlobalPath && (AMode == omAppend || AMode == omPrepend) && !entries.empty()) {
    std::vector<std::string> global;
    try {
      global = TIDEPaths::GetLibraryPaths(APlatform);
    } catch (...) {
      // If the library paths can't be read, nothing is filtered out: the entries are added as
      // asked instead of the whole change failing.
      global.clear();
    }
    std::vector<std::string> kept;
    for (const std::string& e : entries) {
      const std::string match = FindGlobalMatch(e, ABaseDir, global);
      if (match.empty())
        kept.push_back(e);
      else
        ASkipped.push_back({e, match});
    }
    entries = kept;
  }
  if (AMode == omPrepend) {
    // Going through the entries backwards and inserting each at the front keeps their order.
    // Prepending "a;b" to "c;b" first moves b to the front, giving "b;c", and then puts a before
    // it: "a;b;c". An entry that is already there is moved, not doubled.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      const int at = IndexOfText(list, *it);
      if (at >= 0) list.Delete(at);
      list.Insert(0, *it);
    }
  } else if (AMode == omRemove) {
    for (const std::string& e : entries)
      if (const int at = IndexOfText(list, e); at >= 0) list.Delete(at);
  } else {
    // Serves append and replace alike, since replace has emptied the list above. An entry that is
    // already present keeps its place: appending "b;c" to "a;b" gives "a;b;c". Duplicates within
    // the new entries are dropped the same way.
    for (const std::string& e : entries)
      if (IndexOfText(list, e) < 0) list.Add(e);
  }
  if (ListText(list) == before) return false;
  ANode->SetValues(p, list);
  ANode->SetMerge(p, merge);
  return true;
}

}  // namespace

// The single entry point for writes; true means that a node changed. It checks neither the mode
// nor most values, so OptionAllowsMode and ValidateOptionValue belong before it: scalar kinds and
// the version ignore AMode unless it is omInherit, and a malformed version throws.
bool ApplyOption(const TBuildNode& ANode, const TMcpProjectOption& AOption, TMcpOptionMode AMode,
                 const std::string& AValue, const std::string& ABaseDir, const std::string& APlatform,
                 std::vector<TMcpSkippedPath>& ASkipped) {
  ASkipped.clear();
  if (AMode == omInherit) return RemoveOwnValues(ANode, AOption);
  switch (AOption.Kind) {
    case okScalar:
    case okInteger:
    case okBoolean:
      return ApplyScalar(ANode, AOption, AValue);
    case okKeyValue:
      return ApplyKeyValue(ANode, AOption, AMode, AValue);
    case okVersion: {
      TVersionParts parts;
      const std::string text = NormalizeVersion(AValue, parts);
      // AForce holds for the addressed node only; ApplyVersionDeep passes false to everything
      // below it.
      return ApplyVersionDeep(ANode, parts, text, true);
    }
    case okList:
      return ApplyList(ANode, AOption, AMode, AValue, ABaseDir, APlatform, ASkipped);
  }
  return false;
}

// Tells which of the given list entries the build still sees, for instance after a remove that
// only touched one node while a parent supplies the same entry. Kinds other than lists give an
// empty result.
std::vector<std::string> EntriesStillEffective(const TBuildNode& ANode, const TMcpProjectOption& AOption,
                                               const std::string& AValue, const std::string& APlatform) {
  std::vector<std::string> still;
  if (AOption.Kind != okList) return still;
  // MSBuildChain expects a configuration node and adds the platform steps itself. A platform node
  // is therefore replaced by its parent, and its own platform is used instead of APlatform.
  TBuildNode config = ANode->GetPlatform().empty() ? ANode : ANode->GetParent();
  const std::string platform = ANode->GetPlatform().empty() ? APlatform : ANode->GetPlatform();
  const std::vector<std::string> effective = SplitEntries(BuildValue(config, platform, AOption));
  for (const std::string& e : SplitEntries(AValue))
    for (const std::string& v : effective)
      if (rtl::SameText(e, v)) {
        still.push_back(e);
        break;
      }
  return still;
}

// --- the MSBuild view ------------------------------------------------------------------------------------

TMSBuildChain MSBuildChain(const TBuildNode& ANode, const std::string& APlatform) {
  TMSBuildChain chain;
  if (!ANode) return chain;
  std::vector<TBuildNode> configs;
  // Inserting at the front turns the walk from child to parent round, so the root ends up first.
  for (TBuildNode n = ANode; n; n = n->GetParent()) configs.insert(configs.begin(), n);
  for (size_t i = 0; i < configs.size(); ++i) {
    chain.push_back({configs[i], configs[i]->GetName()});
    if (i == 0)
      if (TBuildNode pn = PlatformNode(configs[0], APlatform))
        chain.push_back({pn, configs[0]->GetName() + "/" + APlatform});
  }
  // With a single configuration the loop has already added its platform node; without this check
  // it would appear twice.
  if (configs.size() > 1)
    if (TBuildNode pn = PlatformNode(ANode, APlatform)) chain.push_back({pn, ANode->GetName() + "/" + APlatform});
  return chain;
}

std::vector<std::string> MSBuildChainNames(const TBuildNode& ANode, const std::string& APlatform) {
  std::vector<std::string> names;
  for (const auto& s : MSBuildChain(ANode, APlatform)) names.push_back(s.Name);
  return names;
}

// Applies one node's list to what the nodes before it produced. The own entries "x;$(P);y" for a
// property P with "a;b" inherited give "x;a;b;y", so the reference decides where the inherited
// part goes.
std::string MergeListStep(const TBuildNode& ANode, const std::string& AProperty, const std::string& AInherited) {
  rtl::TStringList own;
  ANode->GetValues(AProperty, own, false);
  const std::string ref = InheritedRef(AProperty);
  std::vector<std::string> out;
  bool hadRef = false;
  for (int i = 0; i < own.Count(); ++i) {
    const std::string e = rtl::Trim(own[i]);
    if (rtl::SameText(e, ref)) {
      hadRef = true;
      if (!AInherited.empty()) out.push_back(AInherited);
    } else if (!e.empty()) {
      out.push_back(e);
    }
  }
  // Without a reference the merge flag decides: inherited entries follow the node's own ones, or
  // are dropped when merging is off. hadRef keeps them from being added a second time.
  if (!hadRef && ANode->GetMerge(AProperty) && !AInherited.empty()) out.push_back(AInherited);
  return Join(out, ";");
}

// Folds the first ACount steps of the chain into one value. Passing one less than the chain's
// length gives what the last node inherits, which is how DescribeOption gets it.
std::string MergedMSBuildValue(const TMSBuildChain& AChain, size_t ACount, const std::string& AProperty, bool AIsList) {
  if (AChain.empty()) return {};
  const size_t n = std::min(ACount, AChain.size());
  std::string acc;
  bool held = false;
  for (size_t i = 0; i < n; ++i) {
    const TBuildNode& node = AChain[i].Node;
    // A node without an own value passes the accumulated one on unchanged. An own empty value does
    // count: it sets held and wipes out a scalar inherited so far.
    if (!node->PropertyExists(AProperty)) continue;
    held = true;
    // A scalar replaces what came before unless it refers to it: with "B=2" accumulated, an own
    // VerInfo_Keys of "$(VerInfo_Keys);A=1" becomes "B=2;A=1".
    acc = AIsList ? MergeListStep(node, AProperty, acc)
                  : rtl::StringReplace(node->GetValue(AProperty, false), InheritedRef(AProperty), acc,
                                       rtl::rfReplaceAll | rtl::rfIgnoreCase);
  }
  // No step holds the property, so the IDE is asked through the first node for its default. With
  // no steps to look at, which happens for the inherited value of a one-step chain, the node's
  // inherited value is taken instead.
  if (!held) acc = n >= 1 ? AChain[0].Node->GetValue(AProperty, true) : AChain[0].Node->GetInheritedValue(AProperty);
  return acc;
}

// Merges each number separately, because a configuration may override just one of them. A number
// that is missing or unreadable counts as 0, as in ReadIntValue.
std::string MergedVersion(const TMSBuildChain& AChain, size_t ACount) {
  std::vector<std::string> parts;
  for (const char* p : VersionNumberProps) {
    int64_t v = 0;
    parts.push_back(std::to_string(TryNonNegative(MergedMSBuildValue(AChain, ACount, p, false), INT_MAX, v) ? v : 0));
  }
  return Join(parts, ".");
}

std::string OptionValueOf(const TMSBuildChain& AChain, const TMcpProjectOption& AOption) {
  if (AChain.empty()) return {};
  if (AOption.Kind == okVersion) return MergedVersion(AChain, AChain.size());
  // MSBuild doesn't read such an option, so folding the chain would mean nothing; the IDE's own
  // resolution at the most specific node is what counts.
  if (AOption.IdeOnly) return AChain.back().Node->GetValue(AOption.MSBuildProperty, true);
  return MergedMSBuildValue(AChain, AChain.size(), AOption.MSBuildProperty, AOption.Kind == okList);
}

std::string BuildValue(const TBuildNode& ANode, const std::string& APlatform, const TMcpProjectOption& AOption) {
  return OptionValueOf(MSBuildChain(ANode, APlatform), AOption);
}

// The chain must not be empty. The value comes from the whole chain, while locallySet looks only
// at its last node, the most specific one.
rtl::TJson DescribeVersion(const TMSBuildChain& AChain) {
  const TBuildNode& n = AChain.back().Node;
  const std::string v = MergedVersion(AChain, AChain.size());
  const std::string k = MergedMSBuildValue(AChain, AChain.size(), "VerInfo_Keys", false);
  rtl::TJson j{{"kind", "version"},
               {"value", v},
               {"fileVersion", GetEntryValue(k, "FileVersion")},
               {"productVersion", GetEntryValue(k, "ProductVersion")}};
  rtl::TJson local = rtl::TJson::array();
  for (const char* p : VersionNumberProps)
    if (n->PropertyExists(p)) local.push_back(p);
  if (n->PropertyExists("VerInfo_Keys")) local.push_back("VerInfo_Keys");
  j["locallySet"] = std::move(local);
  const std::string mismatch = VersionKeysMismatch(v, k);
  if (!mismatch.empty()) j["inconsistency"] = mismatch;
  const std::string ideV = NumericVersion(n);
  const std::string ideK = n->GetValue("VerInfo_Keys", true);
  // ideShows appears only when the IDE's view of the numbers or of one of the two version keys
  // differs from the build's, so its absence means that both agree.
  if (ideV != v || !rtl::SameText(GetEntryValue(ideK, "FileVersion"), GetEntryValue(k, "FileVersion")) ||
      !rtl::SameText(GetEntryValue(ideK, "ProductVersion"), GetEntryValue(k, "ProductVersion")))
    j["ideShows"] = rtl::TJson{{"value", ideV},
                               {"fileVersion", GetEntryValue(ideK, "FileVersion")},
                               {"productVersion", GetEntryValue(ideK, "ProductVersion")}};
  return j;
}

rtl::TJson DescribeOption(const TBuildNode& ANode, const std::string& APlatform, const TMcpProjectOption& AOption) {
  const TMSBuildChain chain = MSBuildChain(ANode, APlatform);
  // An empty chain has no last node to read from, and the lines below use chain.back() and
  // chain.size() - 1 unchecked.
  if (chain.empty()) throw rtl::Exception("No build configuration to read the option from.");
  if (AOption.Kind == okVersion) return DescribeVersion(chain);
  const TBuildNode& n = chain.back().Node;
  const std::string& p = AOption.MSBuildProperty;
  const std::string value = OptionValueOf(chain, AOption);
  rtl::TJson j{{"msbuildProperty", p}, {"kind", OptionKindName(AOption.Kind)}, {"value", value}};
  const bool own = n->PropertyExists(p);
  // The raw own text, with any reference to the inherited value still in it; ownValues further
  // down gives a list's entries without that reference. Since a missing value and an empty one
  // look the same here, locallySet tells them apart.
  j["own"] = own ? n->GetValue(p, false) : std::string();
  j["inherited"] = AOption.IdeOnly ? n->GetInheritedValue(p)
                                   : MergedMSBuildValue(chain, chain.size() - 1, p, AOption.Kind == okList);
  j["merged"] = n->GetMerge(p);
  j["locallySet"] = own;
  if (AOption.IdeOnly) {
    j["readBy"] = "IDE - MSBuild does not read " + p + "; \"value\" is what the IDE hands to the debugger";
  } else {
    const std::string ide = n->GetValue(p, true);
    if (!rtl::SameText(ide, value)) j["ideShows"] = ide;
  }
  if (!AOption.AllowedValues.empty()) j["allowedValues"] = AllowedValueList(AOption);
  if (AOption.Kind == okKeyValue) {
    rtl::TJson entries = rtl::TJson::object();
    // Each value is looked up again by key, so when a key occurs twice the object shows the first
    // one, the same that GetEntryValue gives everywhere else.
    for (const std::string& e : SplitEntries(value))
      if (const std::string key = EntryKey(e); !key.empty()) entries[key] = GetEntryValue(value, key);
    j["entries"] = std::move(entries);
  }
  if (AOption.Kind == okList) {
    rtl::TStringList list;
    GetOwnListValues(n, p, list);
    rtl::TJson values = rtl::TJson::array();
    for (int i = 0; i < list.Count(); ++i) values.push_back(list[i]);
    j["ownValues"] = std::move(values);
  }
  return j;
}

namespace {

void ReportNode(const TBuildNode& ANode, const std::string& APlatform, const std::string& AVersion, rtl::TJson& AOut,
                bool& AAllMatch) {
  // Adds one row for one platform and clears AAllMatch on the first deviation; nothing here sets
  // it back to true. A row matches only if the number and both keys equal the version, so a
  // missing key fails here although VersionKeysMismatch lets it pass.
  auto entry = [&](const std::string& APlat) {
    const TMSBuildChain chain = MSBuildChain(ANode, APlat);
    const std::string value = MergedVersion(chain, chain.size());
    const std::string keys = MergedMSBuildValue(chain, chain.size(), "VerInfo_Keys", false);
    const std::string fv = GetEntryValue(keys, "FileVersion"), pv = GetEntryValue(keys, "ProductVersion");
    const bool matches = value == AVersion && fv == AVersion && pv == AVersion;
    if (!matches) AAllMatch = false;
    AOut.push_back(rtl::TJson{{"config", ANode->GetName()},
                              {"platform", APlat},
                              {"value", value},
                              {"fileVersion", fv},
                              {"productVersion", pv},
                              {"matches", matches}});
  };
  // A given platform limits the report to a single row for this node. Otherwise there is a row for
  // each of its platforms, followed by the same for the child configurations.
  if (!APlatform.empty()) return entry(APlatform);
  for (const std::string& p : ANode->GetPlatforms()) entry(p);
  for (int i = 0; i < ANode->GetChildCount(); ++i)
    if (TBuildNode child = ANode->GetChild(i); child && child->GetPlatform().empty())
      ReportNode(child, "", AVersion, AOut, AAllMatch);
}

}  // namespace

rtl::TJson VersionReport(const TBuildNode& ANode, const std::string& APlatform, const std::string& AVersion,
                         bool& AAllMatch) {
  TVersionParts parts;
  const std::string t = NormalizeVersion(AVersion, parts);
  // Starts as true and is only ever cleared by a row that differs, so a report without rows leaves
  // it true.
  AAllMatch = true;
  rtl::TJson out = rtl::TJson::array();
  ReportNode(ANode, APlatform, t, out, AAllMatch);
  return out;
}

}  // namespace zant::mcp
