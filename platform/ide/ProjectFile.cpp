// MSBuild project and group files of the IDE, read and changed in place.
#include "ide/ProjectFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "ide/Guarded.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Guid.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Environment.h"
#include "win/Paths.h"

namespace ide {
namespace {

bool IsBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The tree also holds whitespace and possibly comments between elements, so loops over children
// filter with this.
bool IsElement(const pugi::xml_node& n) { return n.type() == pugi::node_element; }

// A condition without blanks, for comparing conditions the way MSBuild reads them.
std::string Squeeze(std::string_view condition) {
  // Blanks inside quoted values go as well, which does no harm as the result is only compared and
  // never written back.
  std::string out;
  for (char c : condition)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
  return out;
}

// The node a value group's condition "'$(KEY)'!=''" names, "" for any other condition.
std::string ValueGroupKey(std::string_view condition) {
  // "'$(Cfg_1_Win32)' != ''" is squeezed and yields "Cfg_1_Win32". A compound condition such as
  // "'$(Config)'=='Debug' or '$(Cfg_1)'!=''" does not start with the head and yields "".
  std::string c = Squeeze(condition);
  const std::string head = "'$(", tail = ")'!=''";
  // The head has 3 characters and the tail 6, so anything up to 9 holds no key between them; the
  // test also keeps the subtraction in the tail comparison from wrapping below zero.
  if (c.size() <= head.size() + tail.size() || c.compare(0, head.size(), head) != 0 ||
      c.compare(c.size() - tail.size(), tail.size(), tail) != 0)
    return "";
  return c.substr(head.size(), c.size() - head.size() - tail.size());
}

// Looks for the test anywhere in the condition, so it finds a node inside a compound declaration.
// The closing parenthesis and quote are part of the search, which keeps "Cfg_1" from matching
// "Cfg_1_Win32".
bool DeclaresNode(std::string_view condition, std::string_view key) {
  return rtl::ContainsText(Squeeze(condition), "'$(" + std::string(key) + ")'!=''");
}

std::string Condition(const pugi::xml_node& n) { return n.attribute("Condition").value(); }

// A Condition attribute that is empty or blank counts as none.
bool HasCondition(const pugi::xml_node& n) { return !rtl::Trim(Condition(n)).empty(); }

// MSBuild property names are XML names; anything else would break the file.
void CheckPropertyName(std::string_view name) {
  // "DCC_Define" passes; an empty name, "1st" and "a b" do not. Letters and digits are tested as
  // unsigned char because the character functions are undefined for negative values.
  bool ok = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
  for (char c : name)
    ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.');
  if (!ok) throw rtl::EInvalidOperation("\"" + std::string(name) + "\" is no MSBuild property name");
}

// Gives the first direct child of exactly that name, letter case included, or a null node. pugixml
// answers calls on a null node with empty results, so lookups can be nested without testing each
// step.
pugi::xml_node ChildElement(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node c : parent.children())
    if (IsElement(c) && name == c.name()) return c;
  return {};
}

std::string ChildText(const pugi::xml_node& parent, std::string_view name) {
  return rtl::Trim(ChildElement(parent, name).child_value());
}

// The indentation is what follows the last line break in the whitespace just before the node:
// "\n\n    " gives four spaces. A node that follows another without whitespace, or on the same
// line, gives "".
std::string IndentBefore(const pugi::xml_node& node) {
  pugi::xml_node prev = node.previous_sibling();
  if (!prev || prev.type() != pugi::node_pcdata || !IsBlank(prev.value())) return "";
  std::string_view text = prev.value();
  size_t nl = text.find_last_of('\n');
  return nl == std::string_view::npos ? "" : std::string(text.substr(nl + 1));
}

// Replaces every "$(NAME)" of the lookup (letter case ignored) by its value; unknown names stay.
template <class F>
std::string ExpandMacros(std::string text, F&& lookup) {
  // Values may themselves contain references, so the text is scanned again until a round replaces
  // nothing. The limit of 8 rounds ends references that lead back to themselves; what is
  // unresolved by then stays in the text.
  for (int round = 0; round < 8; ++round) {
    bool changed = false;
    std::string out;
    size_t pos = 0;
    while (true) {
      size_t start = text.find("$(", pos);
      size_t end = start == std::string::npos ? std::string::npos : text.find(')', start);
      // No further reference, or one without its closing parenthesis: the rest is copied as it is.
      if (end == std::string::npos) {
        out += text.substr(pos);
        break;
      }
      std::optional<std::string> value = lookup(text.substr(start + 2, end - start - 2));
      out += text.substr(pos, start - pos);
      if (value) {
        out += *value;
        changed = true;
      } else {
        // An unknown reference is copied whole and does not count as a change, so a text with
        // nothing but unknown names ends after one round.
        out += text.substr(start, end - start + 1);
      }
      // Scanning goes on behind the reference in the old text; the inserted value is not looked at
      // before the next round.
      pos = end + 1;
    }
    text = std::move(out);
    if (!changed) break;
  }
  return text;
}

// TGroupFile::New fills in %GUID%. The empty ItemGroup takes the project entries, and the empty
// CallTarget lists of Build, Clean and Make are what AddToCallTarget extends. The Import has an
// Exists condition, so MSBuild skips it where that file is missing.
const char* const kNewGroup =
    "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
    "    <PropertyGroup>\r\n"
    "        <ProjectGuid>%GUID%</ProjectGuid>\r\n"
    "    </PropertyGroup>\r\n"
    "    <ItemGroup/>\r\n"
    "    <ProjectExtensions>\r\n"
    "        <Borland.Personality>Default.Personality.12</Borland.Personality>\r\n"
    "        <Borland.ProjectType/>\r\n"
    "        <BorlandProject>\r\n"
    "            <Default.Personality/>\r\n"
    "        </BorlandProject>\r\n"
    "    </ProjectExtensions>\r\n"
    "    <Target Name=\"Build\">\r\n"
    "        <CallTarget Targets=\"\"/>\r\n"
    "    </Target>\r\n"
    "    <Target Name=\"Clean\">\r\n"
    "        <CallTarget Targets=\"\"/>\r\n"
    "    </Target>\r\n"
    "    <Target Name=\"Make\">\r\n"
    "        <CallTarget Targets=\"\"/>\r\n"
    "    </Target>\r\n"
    "    <Import Project=\"$(BDS)\\Bin\\CodeGear.Group.Targets\" "
    "Condition=\"Exists('$(BDS)\\Bin\\CodeGear.Group.Targets')\"/>\r\n"
    "</Project>\r\n";

// Group files pass through here too, since both kinds have a Project root element. The size limit
// goes to the loader, and a file with another root is refused with an exception.
rtl::TXmlDocument LoadProjectXml(const std::string& path) {
  rtl::TXmlDocument xml = rtl::XmlLoadFile(path, detail::kMaxReadFileBytes);
  if (std::string_view(xml.DocumentElement().name()) != "Project")
    throw rtl::EInvalidOperation(path + " is no MSBuild project file");
  return xml;
}

}  // namespace

// The order matters: NodePlatforms and SupportedPlatforms give their results in the order of this
// list.
const std::vector<std::string>& KnownPlatforms() {
  static const std::vector<std::string> platforms = {"Win32",      "Win64",       "Win64x",  "WinARM64EC",
                                                     "OSX64",      "OSXARM64",    "iOSDevice64",
                                                     "iOSSimARM64", "Android",    "Android64", "Linux64"};
  return platforms;
}

// Puts the inherited value where the own value refers to its own name. For DCC_Define,
// "DEBUG;$(DCC_Define)" with inherited "TRACE" becomes "DEBUG;TRACE"; an own value without the
// reference replaces the inherited one entirely.
std::string MergeInherited(std::string_view own, std::string_view inherited, std::string_view name) {
  const std::string ref = rtl::LowerCase("$(" + std::string(name) + ")");
  std::string out(own);
  size_t pos = 0;
  while (true) {
    size_t at = rtl::LowerCase(out).find(ref, pos);
    if (at == std::string::npos) break;
    size_t from = at, to = at + ref.size();
    // With nothing to insert, one neighbouring semicolon goes too, so no empty list entry is left:
    // "DEBUG;$(DCC_Define)" becomes "DEBUG". The one after the reference is preferred, the one
    // before it is taken only when none follows.
    if (inherited.empty()) {
      if (to < out.size() && out[to] == ';') ++to;
      else if (from > 0 && out[from - 1] == ';') --from;
    }
    out.replace(from, to - from, inherited);
    // The search resumes behind the inserted text. Should the inherited value contain the same
    // reference, it stays and cannot make the loop endless.
    pos = from + inherited.size();
  }
  return out;
}

// Works on the text of the paths alone, without looking at the disk: "/p/lib/U.pas" seen from
// "/p/app" gives "..\lib\U.pas". When no relative form exists, as between a relative and an
// absolute path, the target comes back unchanged.
std::string IdeRelativePath(const std::string& baseDir, const std::string& target) {
  std::filesystem::path rel = std::filesystem::path(target).lexically_relative(std::filesystem::path(baseDir));
  std::string text = rel.empty() ? target : rel.string();
  if (!rel.empty()) std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The counterpart of IdeRelativePath: a path that is absolute in native form is only expanded, any
// other is taken relative to baseDir. Item comparisons rely on both sides being in this expanded
// form.
std::string IdeFullPath(const std::string& baseDir, std::string_view path) {
  std::string native = win::ToNativePath(rtl::Trim(path));
  if (!native.empty() && native[0] == '/') return rtl::ExpandFileName(native);
  return rtl::ExpandFileName(rtl::CombinePath(baseDir, native));
}

// ---- TMSBuildFile ----------------------------------------------------------------------------------------

TMSBuildFile::TMSBuildFile(std::string fileName, rtl::TXmlDocument xml)
    : FFileName(std::move(fileName)), FXml(std::move(xml)) {}

TMSBuildFile::~TMSBuildFile() = default;

std::string TMSBuildFile::Dir() const { return rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(FFileName)); }

std::string TMSBuildFile::Text() const { return rtl::XmlToString(FXml); }

// Changes made through the other methods stay in memory until this is called.
void TMSBuildFile::Save() const { rtl::XmlSaveFile(FXml, FFileName); }

// One level of indentation is read off the first element below the root, so added elements follow
// the file's own style; four spaces serve when there is nothing to learn from.
std::string TMSBuildFile::IndentUnit() const {
  for (pugi::xml_node c : Root().children())
    if (IsElement(c)) {
      std::string indent = IndentBefore(c);
      return indent.empty() ? "    " : indent;
    }
  return "    ";
}

// Siblings decide the indentation when there are some; otherwise it is the parent's own plus one
// unit. The root counts as having no indentation.
std::string TMSBuildFile::ChildIndent(pugi::xml_node parent) const {
  for (pugi::xml_node c : parent.children())
    if (IsElement(c)) return IndentBefore(c);
  return (parent == Root() ? std::string() : IndentBefore(parent)) + IndentUnit();
}

pugi::xml_node TMSBuildFile::AppendElement(pugi::xml_node parent, const std::string& name) {
  const std::string indent = ChildIndent(parent);
  pugi::xml_node last = parent.last_child();
  // The trailing whitespace is what indents the parent's closing tag. The new line break and
  // element go before it, so the closing tag keeps its place.
  if (last && last.type() == pugi::node_pcdata && IsBlank(last.value())) {
    parent.insert_child_before(pugi::node_pcdata, last).set_value(("\n" + indent).c_str());
    return parent.insert_child_before(name.c_str(), last);
  }
  // A parent without trailing whitespace, such as an empty element, gets both: the indentation
  // before the new child and the line break that puts the closing tag on its own line.
  parent.append_child(pugi::node_pcdata).set_value(("\n" + indent).c_str());
  pugi::xml_node e = parent.append_child(name.c_str());
  parent.append_child(pugi::node_pcdata)
      .set_value(("\n" + (parent == Root() ? std::string() : IndentBefore(parent))).c_str());
  return e;
}

// Without a node to follow, the element goes to the end of the parent. Otherwise it gets its own
// whitespace node first and then stands behind that, leaving the whitespace after the old node in
// front of whatever came next.
pugi::xml_node TMSBuildFile::InsertElementAfter(pugi::xml_node parent, pugi::xml_node after, const std::string& name) {
  if (!after) return AppendElement(parent, name);
  std::string indent = IndentBefore(after);
  if (indent.empty()) indent = ChildIndent(parent);
  pugi::xml_node ws = parent.insert_child_after(pugi::node_pcdata, after);
  ws.set_value(("\n" + indent).c_str());
  return parent.insert_child_after(name.c_str(), ws);
}

pugi::xml_node TMSBuildFile::AppendText(pugi::xml_node parent, const std::string& name, const std::string& text) {
  pugi::xml_node e = AppendElement(parent, name);
  // An empty text adds no text node, so the element stays truly empty.
  if (!text.empty()) e.text().set(text.c_str());
  return e;
}

void TMSBuildFile::RemoveElement(pugi::xml_node node) {
  pugi::xml_node parent = node.parent();
  pugi::xml_node prev = node.previous_sibling();
  // The whitespace in front belongs to the element's line; leaving it would add a blank line with
  // every removal.
  if (prev && prev.type() == pugi::node_pcdata && IsBlank(prev.value())) parent.remove_child(prev);
  parent.remove_child(node);
}

// Without create, a null node is returned as soon as either level is missing and the document is
// not touched. With create, whichever levels are missing are added.
pugi::xml_node TMSBuildFile::BorlandProject(bool create) {
  pugi::xml_node ext = ChildElement(Root(), "ProjectExtensions");
  if (!ext) {
    if (!create) return {};
    ext = AppendElement(Root(), "ProjectExtensions");
  }
  pugi::xml_node bp = ChildElement(ext, "BorlandProject");
  if (!bp && create) bp = AppendElement(ext, "BorlandProject");
  return bp;
}

pugi::xml_node TMSBuildFile::Section(const std::string& name) const {
  pugi::xml_node bp = ChildElement(ChildElement(Root(), "ProjectExtensions"), "BorlandProject");
  return bp ? ChildElement(bp, name) : pugi::xml_node();
}

pugi::xml_node TMSBuildFile::AddSection(const std::string& name) {
  // The name becomes an element name, so it is checked before the document changes, even when the
  // section turns out to exist.
  CheckPropertyName(name);
  if (pugi::xml_node existing = Section(name)) return existing;
  return AppendElement(BorlandProject(true), name);
}

// ---- TProjectFile ----------------------------------------------------------------------------------------

TProjectFile::TProjectFile(std::string fileName, rtl::TXmlDocument xml) : TMSBuildFile(std::move(fileName), std::move(xml)) {}

std::unique_ptr<TProjectFile> TProjectFile::Load(const std::string& path) {
  return std::unique_ptr<TProjectFile>(new TProjectFile(path, LoadProjectXml(path)));
}

std::unique_ptr<TProjectFile> TProjectFile::FromText(const std::string& path, std::string_view text) {
  rtl::TXmlDocument xml = rtl::XmlLoadString(text);
  if (std::string_view(xml.DocumentElement().name()) != "Project")
    throw rtl::EInvalidOperation(path + " is no MSBuild project file");
  return std::unique_ptr<TProjectFile>(new TProjectFile(path, std::move(xml)));
}

// The new document is loaded completely before it is assigned, so an exception leaves the old one
// in place. Node handles taken before a reload must not be used after it, as pugixml nodes do not
// keep their document alive.
void TProjectFile::Reload() { FXml = LoadProjectXml(FFileName); }

// The extension decides first; the personality in the file is only asked when it is not .cbproj.
bool TProjectFile::IsCpp() const {
  if (rtl::SameText(rtl::ExtractFileExt(FFileName), ".cbproj")) return true;
  return rtl::StartsText("CPlusPlusBuilder", ChildText(ChildElement(Root(), "ProjectExtensions"), "Borland.Personality"));
}

std::string TProjectFile::Personality() const {
  return IsCpp() ? "CPlusPlusBuilder.Personality" : "Delphi.Personality";
}

std::string TProjectFile::Name() const { return rtl::ChangeFileExt(rtl::ExtractFileName(FFileName), ""); }

// Only groups without a condition are searched, and the first one holding the element decides,
// even when it is empty there. A condition on the element itself is not evaluated, so defaults
// written by SetDefaultElement are found.
std::string TProjectFile::DefaultElement(std::string_view name) const {
  for (pugi::xml_node g : Root().children("PropertyGroup"))
    if (!HasCondition(g))
      if (pugi::xml_node e = ChildElement(g, name)) return rtl::Trim(e.child_value());
  return "";
}

std::string TProjectFile::AppType() const {
  if (IsCpp()) {
    // For C++ the kind of project is a property of the root configuration, hence the evaluation
    // with a chain of that one node. A value outside the table falls through to the tests below.
    std::string type = Evaluate({RootKey()}, "ProjectType");
    static const std::pair<const char*, const char*> kTypes[] = {
        {"CppPackage", "Package"},           {"CppConsoleApplication", "Console"},
        {"CppDynamicLibrary", "Library"},    {"CppActiveLibrary", "Library"},
        {"CppStaticLibrary", "StaticLibrary"}};
    for (auto& [from, to] : kTypes)
      if (rtl::SameText(type, from)) return to;
  }
  std::string app = DefaultElement("AppType");
  // The spelling from this list is returned, not the file's, so OutputExtension can compare
  // exactly.
  for (const char* known : {"Application", "Console", "Library", "Package", "StaticLibrary"})
    if (rtl::SameText(app, known)) return known;
  if (rtl::SameText(rtl::ExtractFileExt(MainSource()), ".dpk")) return "Package";
  return "Application";
}

std::string TProjectFile::OutputExtension() const {
  std::string type = AppType();
  if (type == "Package") return ".bpl";
  if (type == "Library") return ".dll";
  if (type == "StaticLibrary") return ".lib";
  return ".exe";
}

// A MainSource element wins and is returned without a look at the disk. Only without one are files
// of the project's base name tried, for Delphi .dpr before .dpk, and these have to exist.
std::string TProjectFile::MainSource() const {
  std::string main = DefaultElement("MainSource");
  if (!main.empty()) return IdeFullPath(Dir(), main);
  for (const char* ext : IsCpp() ? std::initializer_list<const char*>{".cpp"}
                                 : std::initializer_list<const char*>{".dpr", ".dpk"}) {
    std::string candidate = win::FindFileIgnoringCase(rtl::ChangeFileExt(FFileName, ext));
    if (!candidate.empty() && rtl::FileExists(candidate)) return candidate;
  }
  return "";
}

std::string TProjectFile::ProjectGuid() const { return DefaultElement("ProjectGuid"); }

// Reads the list afresh on each call and puts it in order: the result is never empty, its first
// entry is the root with an empty ParentKey, and a parent key that names no listed configuration
// is replaced. Ancestry, RootKey and ActiveConfigName build on this.
std::vector<TConfigDef> TProjectFile::Configurations() const {
  std::vector<TConfigDef> configs;
  for (pugi::xml_node group : Root().children("ItemGroup"))
    for (pugi::xml_node item : group.children("BuildConfiguration")) {
      TConfigDef c{rtl::Trim(item.attribute("Include").value()), ChildText(item, "Key"), ChildText(item, "CfgParent")};
      // An item without a key or name cannot be addressed by the other methods and is left out.
      if (c.Key.empty() || c.Name.empty()) continue;
      configs.push_back(std::move(c));
    }
  auto root = std::find_if(configs.begin(), configs.end(), [](const TConfigDef& c) { return c.ParentKey.empty(); });
  // Without a parentless configuration a Base is supplied in the result only; the file is not
  // changed.
  if (root == configs.end()) {
    configs.insert(configs.begin(), TConfigDef{"Base", "Base", ""});
    root = configs.begin();
  } else if (root != configs.begin()) {
    // Some IDE versions list Base after the others; the IDE still shows the root first.
    std::rotate(configs.begin(), root, root + 1);
    root = configs.begin();
  }
  // A further configuration without a parent, or one whose parent is not in the list, is hung
  // below the root, so that it still inherits from it.
  for (auto& c : configs)
    if (c.Key != root->Key && (c.ParentKey.empty() || !std::any_of(configs.begin(), configs.end(), [&](auto& o) {
                                 return o.Key == c.ParentKey;
                               })))
      c.ParentKey = root->Key;
  return configs;
}

std::optional<TConfigDef> TProjectFile::ConfigByKey(std::string_view key) const {
  for (auto& c : Configurations())
    if (rtl::SameText(c.Key, key)) return c;
  return std::nullopt;
}

std::optional<TConfigDef> TProjectFile::ConfigByName(std::string_view name) const {
  for (auto& c : Configurations())
    if (rtl::SameText(c.Name, rtl::Trim(name))) return c;
  return std::nullopt;
}

std::string TProjectFile::RootKey() const {
  for (auto& c : Configurations())
    if (c.ParentKey.empty()) return c.Key;
  return "Base";
}

// Gives the path from the root down to the configuration, itself included: for "Cfg_1" below Base
// that is Base, Cfg_1. An unknown key gives an empty chain, which AddPlatformNode and
// AddConfiguration turn into an exception.
std::vector<TConfigDef> TProjectFile::Ancestry(std::string_view key) const {
  std::vector<TConfigDef> configs = Configurations(), chain;
  std::optional<TConfigDef> c;
  for (auto& d : configs)
    if (rtl::SameText(d.Key, key)) c = d;
  // The length test ends the walk when parent keys in the file form a circle.
  while (c && chain.size() <= configs.size()) {
    // Each parent goes to the front, since values are later merged from the root downwards.
    chain.insert(chain.begin(), *c);
    if (c->ParentKey.empty()) break;
    std::optional<TConfigDef> parent;
    for (auto& d : configs)
      if (d.Key == c->ParentKey) parent = d;
    c = parent;
  }
  return chain;
}

// "Cfg_1" and "Win32" give "Cfg_1_Win32"; without a platform the node is the configuration itself.
std::string TProjectFile::NodeKey(std::string_view configKey, std::string_view platform) {
  return platform.empty() ? std::string(configKey) : std::string(configKey) + "_" + std::string(platform);
}

// One node may have its values spread over several groups; they come in file order, which Own and
// SetOwn rely on to let the last one win.
std::vector<pugi::xml_node> TProjectFile::ValueGroups(std::string_view nodeKey) const {
  std::vector<pugi::xml_node> groups;
  for (pugi::xml_node g : Root().children("PropertyGroup"))
    if (rtl::SameText(ValueGroupKey(Condition(g)), nodeKey)) groups.push_back(g);
  return groups;
}

// These groups set the marker properties, such as Cfg_1, from $(Config) and $(Platform); the value
// groups then test those markers.
std::vector<pugi::xml_node> TProjectFile::DeclarationGroups() const {
  std::vector<pugi::xml_node> groups;
  for (pugi::xml_node g : Root().children("PropertyGroup")) {
    std::string c = Condition(g);
    if (rtl::ContainsText(c, "$(Config)") || rtl::ContainsText(c, "$(Platform)")) groups.push_back(g);
  }
  return groups;
}

// A platform node exists once it has a value group or a declaration, whichever comes first. It
// does not matter here whether the platform is enabled in the project.
bool TProjectFile::HasNode(std::string_view configKey, std::string_view platform) const {
  if (platform.empty()) return ConfigByKey(configKey).has_value();
  const std::string key = NodeKey(configKey, platform);
  if (!ValueGroups(key).empty()) return true;
  for (pugi::xml_node g : DeclarationGroups())
    if (DeclaresNode(Condition(g), key)) return true;
  return false;
}

std::vector<std::string> TProjectFile::NodePlatforms(std::string_view configKey) const {
  std::vector<std::string> candidates = KnownPlatforms(), result;
  // Platforms the project lists beyond the known ones are tried too, so their nodes are not
  // overlooked; they come last.
  for (auto& [p, enabled] : Platforms())
    if (std::none_of(candidates.begin(), candidates.end(), [&](auto& k) { return rtl::SameText(k, p); }))
      candidates.push_back(p);
  for (auto& p : candidates)
    if (HasNode(configKey, p)) result.push_back(p);
  return result;
}

// MSBuild evaluates properties in file order, so a declaration has to stand before the value
// groups that test its marker. Value groups go after the last PropertyGroup of the file.
pugi::xml_node TProjectFile::InsertGroupAfterLast(bool declaration, const std::string& condition) {
  pugi::xml_node after;
  for (pugi::xml_node g : Root().children("PropertyGroup")) {
    bool isDeclaration = rtl::ContainsText(Condition(g), "$(Config)") || rtl::ContainsText(Condition(g), "$(Platform)");
    if (!declaration || isDeclaration || !HasCondition(g)) after = g;
    // The first value group ends the search for a declaration's place; without the break an
    // unconditional group further down would draw the declaration behind the values.
    if (declaration && !isDeclaration && HasCondition(g)) break;
  }
  pugi::xml_node group = InsertElementAfter(Root(), after, "PropertyGroup");
  group.append_attribute("Condition").set_value(condition.c_str());
  return group;
}

void TProjectFile::AddPlatformNode(const std::string& configKey, const std::string& platform) {
  if (HasNode(configKey, platform)) return;
  std::vector<TConfigDef> chain = Ancestry(configKey);
  if (chain.empty()) throw rtl::EInvalidOperation("No configuration " + configKey + " in " + FFileName);
  const std::string key = NodeKey(configKey, platform);
  // For Cfg_1 and Win64 the condition reads "('$(Platform)'=='Win64' and '$(Cfg_1)'=='true') or
  // '$(Cfg_1_Win64)'!=''". The second half lets the group also take effect when a node below it
  // has already set the marker.
  pugi::xml_node group = InsertGroupAfterLast(
      true, "('$(Platform)'=='" + platform + "' and '$(" + configKey + ")'=='true') or '$(" + key + ")'!=''");
  AppendText(group, key, "true");
  AppendText(group, "CfgParent", configKey);
  // The markers of the configuration and all its ancestors are set, nearest first, so that their
  // value groups apply as well.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) AppendText(group, it->Key, "true");
}

std::string TProjectFile::AddConfiguration(const std::string& name, const std::string& parentKey) {
  std::vector<TConfigDef> chain = Ancestry(parentKey);
  if (chain.empty()) throw rtl::EInvalidOperation("No configuration " + parentKey + " in " + FFileName);
  // The new key is one above the highest number in use: with Cfg_1 and Cfg_5 it is Cfg_6. Gaps are
  // not filled, and a key whose rest is no number counts as 0.
  int highest = 0;
  for (auto& c : Configurations())
    if (rtl::StartsText("Cfg_", c.Key)) highest = std::max(highest, rtl::StrToIntDef(c.Key.substr(4), 0));
  const std::string key = "Cfg_" + std::to_string(highest + 1);
  // The configuration list: next to the other configurations.
  pugi::xml_node list, after;
  // Ends with the last configuration item and its group, so the new one is appended behind the
  // existing ones.
  for (pugi::xml_node group : Root().children("ItemGroup"))
    for (pugi::xml_node item : group.children("BuildConfiguration")) {
      list = group;
      after = item;
    }
  if (!list) list = FileItemGroup(true);
  pugi::xml_node item = InsertElementAfter(list, after, "BuildConfiguration");
  item.append_attribute("Include").set_value(name.c_str());
  AppendText(item, "Key", key);
  AppendText(item, "CfgParent", parentKey);
  pugi::xml_node group = InsertGroupAfterLast(true, "'$(Config)'=='" + name + "' or '$(" + key + ")'!=''");
  AppendText(group, key, "true");
  AppendText(group, "CfgParent", parentKey);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) AppendText(group, it->Key, "true");
  // The new configuration gets a node for each platform its parent has one for. This must come
  // after the list entry and its Key are written, because AddPlatformNode looks the key up and
  // throws for an unknown one.
  for (auto& p : NodePlatforms(parentKey)) AddPlatformNode(key, p);
  return key;
}

// Removes the configuration with everything that descends from it. A Config element naming a
// removed configuration is left as it is; ActiveConfigName then falls back to another one.
void TProjectFile::RemoveConfiguration(const std::string& key) {
  std::vector<std::string> keys;
  // All keys are collected before anything is removed: once a parent is gone, Configurations would
  // hang its children below the root and they would no longer be recognised as descendants.
  for (auto& c : Configurations())
    for (auto& a : Ancestry(c.Key))
      if (rtl::SameText(a.Key, key)) keys.push_back(c.Key);
  for (auto& k : keys) {
    // The platform nodes are found through the groups that declare them or hold their values, so
    // they are listed before those groups are deleted.
    std::vector<std::string> nodes{k};
    for (auto& p : NodePlatforms(k)) nodes.push_back(NodeKey(k, p));
    for (pugi::xml_node group : Root().children("ItemGroup")) {
      // Nodes are gathered first and removed afterwards, as removing one during the loop would
      // break the iteration over its siblings. The property groups below are handled the same way.
      std::vector<pugi::xml_node> doomed;
      for (pugi::xml_node item : group.children("BuildConfiguration"))
        if (rtl::SameText(ChildText(item, "Key"), k)) doomed.push_back(item);
      for (auto& d : doomed) RemoveElement(d);
    }
    std::vector<pugi::xml_node> doomed;
    for (pugi::xml_node g : Root().children("PropertyGroup"))
      for (auto& n : nodes)
        if (DeclaresNode(Condition(g), n) || rtl::SameText(ValueGroupKey(Condition(g)), n)) {
          doomed.push_back(g);
          break;
        }
    for (auto& d : doomed) RemoveElement(d);
  }
}

// Needed beside Own, which returns "" both for a missing property and for one set to nothing.
bool TProjectFile::HasOwn(std::string_view nodeKey, std::string_view name) const {
  for (auto& g : ValueGroups(nodeKey))
    if (ChildElement(g, name)) return true;
  return false;
}

// The last occurrence in file order wins, as it does in MSBuild. The value is returned as written,
// without merging in what it inherits.
std::string TProjectFile::Own(std::string_view nodeKey, std::string_view name) const {
  std::string value;
  for (auto& g : ValueGroups(nodeKey))
    for (pugi::xml_node c : g.children())
      if (IsElement(c) && name == c.name()) value = c.child_value();
  return value;
}

std::vector<std::string> TProjectFile::OwnNames(std::string_view nodeKey) const {
  std::vector<std::string> names;
  for (auto& g : ValueGroups(nodeKey))
    for (pugi::xml_node c : g.children())
      if (IsElement(c) && std::find(names.begin(), names.end(), c.name()) == names.end()) names.push_back(c.name());
  return names;
}

// Changes the last occurrence, the one Own reads. An empty value leaves an empty element, which
// still counts as set and hides the inherited value; RemoveOwn is the way back to inheriting.
void TProjectFile::SetOwn(const std::string& nodeKey, const std::string& name, const std::string& value) {
  CheckPropertyName(name);
  std::vector<pugi::xml_node> groups = ValueGroups(nodeKey);
  pugi::xml_node element;
  for (auto& g : groups)
    for (pugi::xml_node c : g.children())
      if (IsElement(c) && name == c.name()) element = c;
  if (!element) {
    // A node without a value group gets one behind all property groups, and thereby behind the
    // declaration that sets its marker.
    pugi::xml_node group = groups.empty() ? InsertGroupAfterLast(false, "'$(" + nodeKey + ")'!=''") : groups.back();
    element = AppendElement(group, name);
  }
  while (pugi::xml_node c = element.first_child()) element.remove_child(c);
  // All former content was taken out first, because setting the text replaces one text node only
  // and would leave others or comments beside it.
  if (!value.empty()) element.text().set(value.c_str());
}

// Removes every occurrence in all the node's groups; leaving one would bring an older value back
// to light instead of the inherited one.
bool TProjectFile::RemoveOwn(std::string_view nodeKey, std::string_view name) {
  bool removed = false;
  for (auto& g : ValueGroups(nodeKey))
    while (pugi::xml_node c = ChildElement(g, name)) {
      RemoveElement(c);
      removed = true;
    }
  return removed;
}

// Every level is followed by its platform node: Base, Base_Win32, Cfg_1, Cfg_1_Win32. Nodes the
// project does not have are left out.
std::vector<std::string> TProjectFile::IdeChain(std::string_view configKey, std::string_view platform) const {
  std::vector<std::string> chain;
  for (auto& c : Ancestry(configKey)) {
    chain.push_back(c.Key);
    if (!platform.empty() && HasNode(c.Key, platform)) chain.push_back(NodeKey(c.Key, platform));
  }
  return chain;
}

// Differs from IdeChain in the levels between: only the root and the configuration itself
// contribute platform nodes. For Cfg_3 below Cfg_1 below Base that gives Base, Base_Win32, Cfg_1,
// Cfg_3, Cfg_3_Win32, without Cfg_1_Win32.
std::vector<std::string> TProjectFile::BuildChain(std::string_view configKey, std::string_view platform) const {
  std::vector<std::string> chain;
  std::vector<TConfigDef> configs = Ancestry(configKey);
  for (size_t i = 0; i < configs.size(); ++i) {
    chain.push_back(configs[i].Key);
    if (i == 0 && !platform.empty() && HasNode(configs[i].Key, platform))
      chain.push_back(NodeKey(configs[i].Key, platform));
  }
  // With a single configuration the root is also the last one and its platform node was added in
  // the loop; the size test keeps it from appearing twice.
  if (configs.size() > 1 && !platform.empty() && HasNode(configs.back().Key, platform))
    chain.push_back(NodeKey(configs.back().Key, platform));
  return chain;
}

// Merges from the root down. With "A" in Base and "B;$(DCC_Define)" in Cfg_1 the result is "B;A".
// With skipLast the last node is left out, which gives the value it would inherit, here "A".
std::string TProjectFile::Evaluate(const std::vector<std::string>& chain, std::string_view name, bool skipLast) const {
  std::string value;
  size_t n = skipLast && !chain.empty() ? chain.size() - 1 : chain.size();
  for (size_t i = 0; i < n; ++i)
    if (HasOwn(chain[i], name)) value = MergeInherited(Own(chain[i], name), value, name);
  return value;
}

std::string TProjectFile::BuildValueExpanded(std::string_view configKey, std::string_view platform,
                                             std::string_view name, const std::string& bdsDir) const {
  // $(Config) stands for the configuration's name, not its key, so the key is translated; an
  // unknown key is used as it is.
  std::optional<TConfigDef> config = ConfigByKey(configKey);
  const std::string configName = config ? config->Name : std::string(configKey);
  return ExpandMacros(Evaluate(BuildChain(configKey, platform), name), [&](const std::string& macro) -> std::optional<std::string> {
    if (rtl::SameText(macro, "Platform")) return std::string(platform);
    if (rtl::SameText(macro, "Config")) return configName;
    if (rtl::SameText(macro, "MSBuildProjectName") || rtl::SameText(macro, "ProjectName") ||
        rtl::SameText(macro, "SanitizedProjectName"))
      return Name();
    if (rtl::SameText(macro, "MSBuildProjectDirectory")) return Dir();
    // Without a given directory, BDS is looked up in the environment like any other name. The
    // names above are answered from the project first, so environment variables cannot override
    // them.
    if (rtl::SameText(macro, "BDS") && !bdsDir.empty()) return bdsDir;
    return win::GetEnvironmentVariable(macro);
  });
}

// Changes the first occurrence DefaultElement would read, leaving its condition alone.
void TProjectFile::SetDefaultElement(const std::string& name, const std::string& value) {
  for (pugi::xml_node g : Root().children("PropertyGroup"))
    if (!HasCondition(g))
      if (pugi::xml_node e = ChildElement(g, name)) {
        e.text().set(value.c_str());
        return;
      }
  // A new element is written with a condition such as "'$(Config)'==''", so it acts as a default
  // and gives way to a value set before, for example on the MSBuild command line.
  pugi::xml_node e = AppendText(FirstPlainGroup(true), name, value);
  e.append_attribute("Condition").set_value(("'$(" + name + ")'==''").c_str());
}

pugi::xml_node TProjectFile::FirstPlainGroup(bool create) {
  for (pugi::xml_node g : Root().children("PropertyGroup"))
    if (!HasCondition(g)) return g;
  if (!create) return {};
  pugi::xml_node first;
  for (pugi::xml_node c : Root().children())
    if (IsElement(c)) {
      first = c;
      break;
    }
  // The new group goes before the first element, so its defaults are evaluated ahead of everything
  // else in the file.
  pugi::xml_node g = Root().insert_child_before("PropertyGroup", first);
  std::string indent = first ? IndentBefore(first) : std::string("    ");
  // The whitespace that stood before the former first element now precedes the new group, so
  // another piece with the same indentation is put between the two.
  Root().insert_child_before(pugi::node_pcdata, first).set_value(("\n" + indent).c_str());
  return g;
}

// A Config element that names no configuration is passed over: the first configuration below the
// root is taken then, and the root only when it stands alone.
std::string TProjectFile::ActiveConfigName() const {
  std::vector<TConfigDef> configs = Configurations();
  std::string name = DefaultElement("Config");
  for (auto& c : configs)
    if (rtl::SameText(c.Name, name)) return c.Name;
  for (auto& c : configs)
    if (!c.ParentKey.empty()) return c.Name;
  return configs.front().Name;
}

void TProjectFile::SetActiveConfigName(const std::string& name) { SetDefaultElement("Config", name); }

// The platform named in the file counts only while it is enabled. After that the first enabled one
// is taken, and with none enabled the first listed.
std::string TProjectFile::ActivePlatform() const {
  std::string name = DefaultElement("Platform");
  std::vector<std::pair<std::string, bool>> platforms = Platforms();
  for (auto& [p, enabled] : platforms)
    if (enabled && rtl::SameText(p, name)) return p;
  for (auto& [p, enabled] : platforms)
    if (enabled) return p;
  return platforms.empty() ? "Win32" : platforms.front().first;
}

void TProjectFile::SetActivePlatform(const std::string& platform) { SetDefaultElement("Platform", platform); }

pugi::xml_node TProjectFile::PlatformsNode(bool create) {
  pugi::xml_node bp = BorlandProject(create);
  if (!bp) return {};
  pugi::xml_node platforms = ChildElement(bp, "Platforms");
  if (!platforms && create) platforms = AppendElement(bp, "Platforms");
  return platforms;
}

// A project without any usable platform entry is reported as having Win32 enabled, so the result
// is never empty.
std::vector<std::pair<std::string, bool>> TProjectFile::Platforms() const {
  std::vector<std::pair<std::string, bool>> result;
  pugi::xml_node bp = ChildElement(ChildElement(Root(), "ProjectExtensions"), "BorlandProject");
  for (pugi::xml_node p : ChildElement(bp, "Platforms").children("Platform")) {
    std::string name = rtl::Trim(p.attribute("value").value());
    if (!name.empty()) result.emplace_back(name, rtl::SameText(rtl::Trim(p.child_value()), "True"));
  }
  if (result.empty()) result.emplace_back("Win32", true);
  return result;
}

void TProjectFile::SetPlatformEnabled(const std::string& platform, bool enabled) {
  pugi::xml_node platforms = PlatformsNode(false);
  if (!platforms) {
    // A file without a list had Win32 alone; it is written out before the list changes.
    platforms = PlatformsNode(true);
    // Otherwise enabling Win64 in a file without a list would leave Win64 as the only entry, and
    // Platforms would no longer report Win32.
    AppendText(platforms, "Platform", "True").prepend_attribute("value").set_value("Win32");
  }
  for (pugi::xml_node p : platforms.children("Platform"))
    if (rtl::SameText(rtl::Trim(p.attribute("value").value()), platform)) {
      // Disabling keeps the entry with the text False, so the platform stays listed.
      p.text().set(enabled ? "True" : "False");
      return;
    }
  AppendText(platforms, "Platform", enabled ? "True" : "False").prepend_attribute("value").set_value(platform.c_str());
}

// The choice follows from the framework, the language and the kind of application; a Delphi
// console project without FMX, for example, gets the macOS platforms and Linux64 besides Windows.
std::vector<std::string> TProjectFile::SupportedPlatforms() const {
  const bool fmx = rtl::SameText(DefaultElement("FrameworkType"), "FMX");
  std::vector<std::string> supported{"Win32", "Win64"};
  if (IsCpp()) supported.push_back("Win64x");
  if (fmx) {
    for (const char* p : {"OSX64", "OSXARM64", "iOSDevice64", "iOSSimARM64", "Android", "Android64"})
      supported.push_back(p);
    if (!IsCpp()) supported.push_back("Linux64");
  } else if (!IsCpp() && AppType() == "Console") {
    for (const char* p : {"OSX64", "OSXARM64", "Linux64"}) supported.push_back(p);
  }
  // Whatever the project already lists is kept, even where the rules above would not offer it.
  for (auto& [p, enabled] : Platforms())
    if (std::none_of(supported.begin(), supported.end(), [&](auto& s) { return rtl::SameText(s, p); }))
      supported.push_back(p);
  std::vector<std::string> ordered;
  for (auto& k : KnownPlatforms())
    if (std::find(supported.begin(), supported.end(), k) != supported.end()) ordered.push_back(k);
  // Names that KnownPlatforms does not have follow at the end.
  for (auto& s : supported)
    if (std::find(ordered.begin(), ordered.end(), s) == ordered.end()) ordered.push_back(s);
  return ordered;
}

// Prefers the first group that already holds something other than configurations. Failing that,
// the first ItemGroup is returned even without create; a new one is only made when the file has
// none.
pugi::xml_node TProjectFile::FileItemGroup(bool create) {
  pugi::xml_node first;
  for (pugi::xml_node group : Root().children("ItemGroup")) {
    if (!first) first = group;
    for (pugi::xml_node c : group.children())
      if (IsElement(c) && std::string_view(c.name()) != "BuildConfiguration") return group;
  }
  if (first || !create) return first;
  pugi::xml_node after;
  for (pugi::xml_node g : Root().children("PropertyGroup")) after = g;
  return InsertElementAfter(Root(), after, "ItemGroup");
}

template <class F>
void TProjectFile::ForEachItem(F&& visit) const {
  // This order and selection define the item index: Items, ItemCount and ItemAt all go through
  // here and therefore agree.
  for (pugi::xml_node group : Root().children("ItemGroup"))
    for (pugi::xml_node c : group.children()) {
      if (!IsElement(c) || std::string_view(c.name()) == "BuildConfiguration") continue;
      std::string include = c.attribute("Include").value();
      // An Include with a macro names no fixed file, and a blank one names none, so neither is
      // counted as an item.
      if (rtl::Trim(include).empty() || include.find("$(") != std::string::npos) continue;
      // A visitor that returns false ends the whole walk, not just the current group.
      if (!visit(c, include)) return;
    }
}

TProjectItem TProjectFile::MakeItem(const pugi::xml_node& node, const std::string& include) const {
  return TProjectItem{node.name(), include, IdeFullPath(Dir(), include), ChildText(node, "Form"),
                      ChildText(node, "DependentOn")};
}

std::vector<TProjectItem> TProjectFile::Items() const {
  std::vector<TProjectItem> items;
  ForEachItem([&](const pugi::xml_node& node, const std::string& include) {
    items.push_back(MakeItem(node, include));
    return true;
  });
  return items;
}

size_t TProjectFile::ItemCount() const {
  size_t count = 0;
  ForEachItem([&](const pugi::xml_node&, const std::string&) { return ++count, true; });
  return count;
}

std::optional<TProjectItem> TProjectFile::ItemAt(size_t index) const {
  std::optional<TProjectItem> item;
  ForEachItem([&](const pugi::xml_node& node, const std::string& include) {
    // The index counts down and the item met at zero is taken: for index 2 the first two are
    // passed and the third is returned. An index past the end yields no value.
    if (index-- != 0) return true;
    item = MakeItem(node, include);
    return false;
  });
  return item;
}

// Paths are compared in full and without regard to letter case, so the caller passes an absolute
// path, not the Include text.
std::optional<TProjectItem> TProjectFile::FindItem(const std::string& fullPath) const {
  for (auto& item : Items())
    if (rtl::SameText(item.Path, fullPath)) return item;
  return std::nullopt;
}

void TProjectFile::AddItem(const std::string& tag, const std::string& fullPath,
                           const std::vector<std::pair<std::string, std::string>>& children) {
  CheckPropertyName(tag);
  // The tag is checked before this point, so a bad one throws before a group is created.
  pugi::xml_node group = FileItemGroup(true);
  pugi::xml_node after;
  // New items follow the last file item of the group; configurations in the same group are not
  // taken as the place to insert.
  for (pugi::xml_node c : group.children())
    if (IsElement(c) && std::string_view(c.name()) != "BuildConfiguration") after = c;
  pugi::xml_node item = InsertElementAfter(group, after, tag);
  item.append_attribute("Include").set_value(IdeRelativePath(Dir(), fullPath).c_str());
  for (auto& [name, value] : children) {
    CheckPropertyName(name);
    AppendText(item, name, value);
  }
}

bool TProjectFile::RemoveItem(const std::string& fullPath) {
  for (pugi::xml_node group : Root().children("ItemGroup"))
    for (pugi::xml_node c : group.children()) {
      if (!IsElement(c) || std::string_view(c.name()) == "BuildConfiguration") continue;
      std::string include = c.attribute("Include").value();
      // Includes with a macro are skipped, as they are in Items, so only what FindItem can report
      // is matched by path.
      if (include.find("$(") == std::string::npos && rtl::SameText(IdeFullPath(Dir(), include), fullPath)) {
        RemoveElement(c);
        // Only the first match is removed, and the loops are left at once because the node they
        // stand on is gone.
        return true;
      }
    }
  return false;
}

bool TProjectFile::RenameItem(const std::string& oldPath, const std::string& newPath) {
  for (pugi::xml_node group : Root().children("ItemGroup"))
    for (pugi::xml_node c : group.children()) {
      if (!IsElement(c)) continue;
      pugi::xml_attribute include = c.attribute("Include");
      if (std::string(include.value()).find("$(") == std::string::npos &&
          rtl::SameText(IdeFullPath(Dir(), include.value()), oldPath)) {
        // Only the Include changes; the item keeps its place and its children such as Form and
        // DependentOn.
        include.set_value(IdeRelativePath(Dir(), newPath).c_str());
        return true;
      }
    }
  return false;
}

// ---- TGroupFile ------------------------------------------------------------------------------------------

TGroupFile::TGroupFile(std::string fileName, rtl::TXmlDocument xml) : TMSBuildFile(std::move(fileName), std::move(xml)) {}

std::unique_ptr<TGroupFile> TGroupFile::Load(const std::string& path) {
  return std::unique_ptr<TGroupFile>(new TGroupFile(path, LoadProjectXml(path)));
}

std::unique_ptr<TGroupFile> TGroupFile::New(const std::string& path) {
  // The group exists only in memory under the given path until Save is called. Each new group gets
  // a GUID of its own.
  std::string text = rtl::StringReplace(kNewGroup, "%GUID%", rtl::GUIDToString(rtl::CreateGUID()), rtl::rfReplaceAll);
  return std::unique_ptr<TGroupFile>(new TGroupFile(path, rtl::XmlLoadString(text)));
}

std::vector<std::string> TGroupFile::Projects() const {
  std::vector<std::string> projects;
  for (pugi::xml_node group : Root().children("ItemGroup"))
    for (pugi::xml_node p : group.children("Projects")) {
      std::string include = p.attribute("Include").value();
      if (rtl::Trim(include).empty()) continue;
      // Written on Windows, where "D37_x64\\App.dproj" names the folder d37_x64 as well.
      std::string full = IdeFullPath(Dir(), include);
      // The spelling found on disk is preferred; a project that is not there is still listed,
      // under the path the file gives.
      std::string onDisk = win::FindFileIgnoringCase(full);
      projects.push_back(onDisk.empty() ? full : onDisk);
    }
  return projects;
}

// Three places are kept in step: the Projects item, the project's own three targets, and the lists
// of the group's Build, Clean and Make. RemoveProject undoes the same three. A project already in
// the group is left as it is.
void TGroupFile::AddProject(const std::string& fullPath) {
  for (auto& p : Projects())
    if (rtl::SameText(p, fullPath)) return;
  const std::string rel = IdeRelativePath(Dir(), fullPath);
  const std::string name = rtl::ChangeFileExt(rtl::ExtractFileName(fullPath), "");
  pugi::xml_node list, after;
  for (pugi::xml_node group : Root().children("ItemGroup")) {
    // The first ItemGroup serves unless one with projects follows; then the new entry goes behind
    // the last project.
    if (!list) list = group;
    for (pugi::xml_node p : group.children("Projects")) {
      list = group;
      after = p;
    }
  }
  if (!list) {
    pugi::xml_node last;
    for (pugi::xml_node g : Root().children("PropertyGroup")) last = g;
    list = InsertElementAfter(Root(), last, "ItemGroup");
  }
  pugi::xml_node item = InsertElementAfter(list, after, "Projects");
  item.append_attribute("Include").set_value(rel.c_str());
  AppendElement(item, "Dependencies");
  // The project's own build targets go before the group's Build target.
  pugi::xml_node lastOwn;
  for (pugi::xml_node t : Root().children("Target")) {
    std::string n = t.attribute("Name").value();
    // The first of the group's targets marks the end of the projects' targets, so the last one
    // before it is where the new ones go.
    if (n == "Build" || n == "Clean" || n == "Make") break;
    lastOwn = t;
  }
  // For the first project there is no such target; the last element that is neither a Target nor
  // an Import is used, which puts the new targets ahead of the group's own.
  if (!lastOwn)
    for (pugi::xml_node c : Root().children())
      if (IsElement(c) && std::string_view(c.name()) != "Target" && std::string_view(c.name()) != "Import") lastOwn = c;
  // For App.dproj this writes the targets App, App:Clean and App:Make, each one behind the last.
  for (const char* suffix : {"", ":Clean", ":Make"}) {
    pugi::xml_node target = InsertElementAfter(Root(), lastOwn, "Target");
    target.append_attribute("Name").set_value((name + suffix).c_str());
    pugi::xml_node call = AppendElement(target, "MSBuild");
    call.append_attribute("Projects").set_value(rel.c_str());
    // The leading colon is skipped, so ":Clean" passes Targets="Clean". The plain target has no
    // such attribute, and MSBuild then builds the project's default targets.
    if (*suffix) call.append_attribute("Targets").set_value(suffix + 1);
    lastOwn = target;
  }
  AddToCallTarget("Build", name);
  AddToCallTarget("Clean", name + ":Clean");
  AddToCallTarget("Make", name + ":Make");
}

void TGroupFile::AddToCallTarget(const std::string& target, const std::string& name) {
  for (pugi::xml_node t : Root().children("Target"))
    if (target == t.attribute("Name").value())
      if (pugi::xml_node call = ChildElement(t, "CallTarget")) {
        pugi::xml_attribute targets = call.attribute("Targets");
        if (!targets) targets = call.append_attribute("Targets");
        // "App" becomes "App;Lib" when Lib is added, and an empty list becomes the name alone,
        // without a leading semicolon.
        std::string list = targets.value();
        targets.set_value((list.empty() ? name : list + ";" + name).c_str());
      }
}

void TGroupFile::RemoveFromCallTargets(const std::string& name) {
  for (pugi::xml_node t : Root().children("Target"))
    for (pugi::xml_node call : t.children("CallTarget")) {
      std::vector<std::string> kept;
      // The list is rebuilt from the entries that remain, so no stray semicolons are left behind.
      // All three forms are dropped from whichever list they stand in.
      for (auto& entry : rtl::SplitString(call.attribute("Targets").value(), ";"))
        if (!entry.empty() && !rtl::SameText(entry, name) && !rtl::SameText(entry, name + ":Clean") &&
            !rtl::SameText(entry, name + ":Make"))
          kept.push_back(entry);
      std::string joined;
      for (auto& k : kept) joined += (joined.empty() ? "" : ";") + k;
      call.attribute("Targets").set_value(joined.c_str());
    }
}

bool TGroupFile::RemoveProject(const std::string& fullPath) {
  bool removed = false;
  std::string rel;
  for (pugi::xml_node group : Root().children("ItemGroup")) {
    std::vector<pugi::xml_node> doomed;
    // The entries are matched by resolved path, not by their text, so another spelling of the same
    // relative path is found too.
    for (pugi::xml_node p : group.children("Projects"))
      if (rtl::SameText(IdeFullPath(Dir(), p.attribute("Include").value()), fullPath)) doomed.push_back(p);
    for (auto& d : doomed) {
      RemoveElement(d);
      removed = true;
    }
  }
  // A project that is not in the group leaves the targets untouched.
  if (!removed) return false;
  std::vector<pugi::xml_node> targets;
  std::set<std::string> names;
  // The targets are recognised by the project their MSBuild task builds, so this does not depend
  // on what they are called.
  for (pugi::xml_node t : Root().children("Target"))
    for (pugi::xml_node call : t.children("MSBuild"))
      if (rtl::SameText(IdeFullPath(Dir(), call.attribute("Projects").value()), fullPath)) {
        targets.push_back(t);
        std::string n = t.attribute("Name").value();
        // "App:Clean" is cut to "App", and a name without a colon stays whole. The set reduces the
        // three targets of a project to one name.
        names.insert(n.substr(0, n.find(':')));
        break;
      }
  // The names were taken while the targets still existed; removing the nodes has to wait until
  // both loops are done with them.
  for (auto& t : targets) RemoveElement(t);
  for (auto& n : names) RemoveFromCallTargets(n);
  return true;
}

}  // namespace ide
