// Projects, the project group and the services over projects and files.
#include "ide/Projects.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "ide/Builder.h"
#include "ide/Editors.h"
#include "ide/Guarded.h"
#include "ide/Ide.h"
#include "ide/Modules.h"
#include "ide/ProjectSource.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "win/Environment.h"
#include "win/Paths.h"

namespace ide {
namespace {

using detail::Guarded;
using detail::Log;

// Names our configuration objects, so the IDE can tell its own nodes from anything else handed back.
struct IIdeBuildConfiguration : rtl::IInterface {
  // A configuration object reaches the IDE back as a plain ota::IOTABuildConfiguration. Asking it
  // for this interface through rtl::Supports succeeds for TBuildConfig and gives back the key and
  // platform behind it without a cast to the class.
  RTL_INTERFACE(rtl::IInterface, "{05455E80-E553-48FA-A15C-3AF03C7CDC30}");
  // Compared by pointer with the options' own project, so a node of another open project is
  // refused although it is one of ours.
  virtual TProject* Project() = 0;
  virtual std::string ConfigKey() = 0;
  // Empty for the node of a configuration itself. Activating a configuration and naming a parent
  // both demand an empty platform.
  virtual std::string PlatformName() = 0;
};

// Keeps the dot and lowers the case, so "Unit1.PAS" gives ".pas" and callers can compare with
// plain literals.
std::string Ext(const std::string& fileName) { return rtl::LowerCase(rtl::ExtractFileExt(fileName)); }

std::string Stem(const std::string& fileName) { return rtl::ChangeFileExt(rtl::ExtractFileName(fileName), ""); }

// A separator goes in only when something stands before it: "a", "", "b" gives "a;;b", while "",
// "a" gives "a". SplitList drops the empty parts again when such a text is read.
std::string JoinList(const std::vector<std::string>& items) {
  std::string out;
  for (auto& i : items) out += (out.empty() ? "" : ";") + i;
  return out;
}

// Inverse of JoinList for entries without a semicolon. Parts are trimmed and empty ones dropped,
// so " a;;b " gives "a" and "b".
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  for (auto& part : rtl::SplitString(text, ";")) {
    std::string t = rtl::Trim(part);
    if (!t.empty()) items.push_back(t);
  }
  return items;
}

// The IDE's own option names and the MSBuild properties they stand for.
std::string PropertyOfOption(const std::string& name) {
  // Names are matched without regard to case. One that is not in the table comes back unchanged,
  // so callers may also pass an MSBuild property such as DCC_Define directly.
  static const std::pair<const char*, const char*> kAliases[] = {
      {"MapFile", "DCC_MapFile"},       {"OutputDir", "DCC_ExeOutput"}, {"UnitOutputDir", "DCC_DcuOutput"},
      {"PkgDllDir", "DCC_BplOutput"},   {"Defines", "DCC_Define"},      {"SearchPath", "DCC_UnitSearchPath"}};
  for (auto& [option, property] : kAliases)
    if (rtl::SameText(name, option)) return property;
  return name;
}

// The configuration's name may not change what the project file's conditions say.
void CheckConfigurationName(const std::string& name) {
  // Conditions in an MSBuild file compare quoted text, such as '$(Config)'=='Debug'. A quote in
  // the name would end that text early, and "$" or "%" could start a reference. The check runs
  // before anything in the project is touched, so a refused name leaves no trace.
  if (rtl::Trim(name).empty()) throw rtl::EInvalidOperation("A configuration needs a name");
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32 || c == '\'' || c == '$' || c == '%' || c == ';')
      throw rtl::EInvalidOperation("The configuration name \"" + name + "\" contains a character the project file "
                                   "cannot hold");
}

// The form a unit's ".dfm" or ".fmx" declares, with the form file's type.
struct TUnitForm {
  // Name is empty when no form was found or its text declares none. Type can still be set in the
  // second case, so test the name to learn whether the unit has a form.
  source::TFormDecl Decl;
  std::string Type;  // "dfm", "fmx" or ""
};

// ".dfm" is tried before ".fmx", and the first form that can be read wins. A form that throws
// while being read is logged and the next extension is tried, so a bad form file never keeps its
// unit out of the project.
TUnitForm FormOfUnit(const std::string& unit) {
  for (const char* ext : {".dfm", ".fmx"}) {
    std::string form = win::FindFileIgnoringCase(rtl::ChangeFileExt(unit, ext));
    if (form.empty() || !rtl::FileExists(form)) continue;
    try {
      // Adding 1 to the pointer skips the dot: ".dfm" becomes "dfm", the spelling written into the
      // project item.
      return TUnitForm{source::ReadFormDecl(detail::ReadFileBytes(form)), ext + 1};
    } catch (const std::exception& e) {
      Log("cannot read the form " + form + ": " + e.what());
    }
  }
  return {};
}

// A snapshot of one project entry. It holds copies of the strings and no link to the project, so
// it does not follow a later rename or removal.
class TModuleInfo : public rtl::TInterfacedObject<ota::IOTAModuleInfo> {
 public:
  TModuleInfo(std::string fileName, std::string form) : FFileName(std::move(fileName)), FForm(std::move(form)) {}
  std::string GetName() override { return Stem(FFileName); }
  std::string GetFileName() override { return FFileName; }
  std::string GetFormName() override { return FForm; }

 private:
  std::string FFileName, FForm;
};

// ---- configuration nodes ---------------------------------------------------------------------------------

class TBuildConfig : public rtl::TInterfacedObject<ota::IOTABuildConfiguration, IIdeBuildConfiguration> {
 public:
  // Holds just the project, a configuration key and a platform, no option values. The getters look
  // into the project file anew, so two objects for the same node agree at any time. An empty
  // platform means the configuration's own node. The counted reference keeps the project object
  // alive after it was closed; writing methods then throw from CheckOpen.
  TBuildConfig(TProject* project, std::string configKey, std::string platform)
      : FProject(project), FConfig(std::move(configKey)), FPlatform(std::move(platform)) {}

  // The name is looked up by key at call time. When the configuration has been removed meanwhile,
  // the key stands in for it.
  std::string GetName() override {
    std::optional<TConfigDef> c = File().ConfigByKey(FConfig);
    return c ? c->Name : FConfig;
  }
  std::string GetKey() override { return Node(); }
  // A platform node's parent is its own configuration, and a configuration's parent is the one it
  // derives from. So Win32 under Debug leads to Debug, then to Debug's parent, and the root gives
  // null. This is the structural parent; the order in which values are inherited comes from
  // Chain().
  rtl::IntfPtr<ota::IOTABuildConfiguration> GetParent() override {
    if (!FPlatform.empty()) return new TBuildConfig(FProject.get(), FConfig, "");
    std::optional<TConfigDef> c = File().ConfigByKey(FConfig);
    if (!c || c->ParentKey.empty()) return nullptr;
    return new TBuildConfig(FProject.get(), c->ParentKey, "");
  }
  int GetChildCount() override { return static_cast<int>(Children().size()); }
  // The child list is built again on each call, so an index holds only until configurations are
  // added or removed. An index out of range gives null.
  rtl::IntfPtr<ota::IOTABuildConfiguration> GetChild(int index) override {
    std::vector<std::string> children = Children();
    if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
    return new TBuildConfig(FProject.get(), children[static_cast<size_t>(index)], "");
  }
  std::string GetPlatform() override { return FPlatform; }
  std::vector<std::string> GetPlatforms() override {
    return FPlatform.empty() ? File().NodePlatforms(FConfig) : std::vector<std::string>{};
  }
  // Finds an existing platform node and does not create one; null means the configuration has none
  // for that platform. The new object takes the spelling from the file, not the caller's, because
  // the node key is made from it.
  rtl::IntfPtr<ota::IOTABuildConfiguration> GetPlatformConfiguration(const std::string& platform) override {
    if (!FPlatform.empty()) return nullptr;
    for (auto& p : File().NodePlatforms(FConfig))
      if (rtl::SameText(p, rtl::Trim(platform))) return new TBuildConfig(FProject.get(), FConfig, p);
    return nullptr;
  }

  bool PropertyExists(const std::string& name) override { return File().HasOwn(Node(), name); }
  int GetPropertyCount() override { return static_cast<int>(File().OwnNames(Node()).size()); }
  std::string GetPropertyName(int index) override {
    std::vector<std::string> names = File().OwnNames(Node());
    return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)] : "";
  }
  // With inheritance the value is evaluated along the chain of nodes. Without it the node's own
  // text is returned, in which a reference such as $(DCC_Define) can still stand.
  std::string GetValue(const std::string& name, bool includeInherited) override {
    return includeInherited ? File().Evaluate(Chain(), name) : File().Own(Node(), name);
  }
  // The last argument leaves the node's own value out, so this is what the node would have if its
  // own entry were removed. Write() relies on the same evaluation.
  std::string GetInheritedValue(const std::string& name) override { return File().Evaluate(Chain(), name, true); }
  void GetValues(const std::string& name, rtl::TStrings& values, bool includeInherited) override {
    values.Clear();
    for (auto& v : SplitList(GetValue(name, includeInherited))) values.Add(v);
  }
  int GetAsInteger(const std::string& name) override { return rtl::StrToInt(rtl::Trim(GetValue(name, true))); }
  // Case and outer spaces do not matter and an empty or unset value counts as false. Other text
  // throws, "1" and "yes" included, so that a misspelt option is not read as false.
  bool GetAsBoolean(const std::string& name) override {
    std::string v = rtl::Trim(GetValue(name, true));
    if (rtl::SameText(v, "true")) return true;
    if (rtl::SameText(v, "false") || v.empty()) return false;
    throw rtl::EConvertError("'" + v + "' is not a valid boolean value");
  }
  void SetValue(const std::string& name, const std::string& value) override { Write(name, value); }
  // The items become one text joined by semicolons. An item that holds a semicolon itself comes
  // back from GetValues as several items.
  void SetValues(const std::string& name, const rtl::TStrings& values) override {
    std::vector<std::string> items;
    for (int i = 0; i < values.Count(); ++i) items.push_back(values[i]);
    Write(name, JoinList(items));
  }
  void SetAsInteger(const std::string& name, int value) override { Write(name, std::to_string(value)); }
  void SetAsBoolean(const std::string& name, bool value) override { Write(name, value ? "true" : "false"); }
  // A node without an own value takes everything from above and so counts as merging. Otherwise
  // the own text must contain the property's reference to itself: "A;$(DCC_Define)" merges, "A;B"
  // replaces what is inherited.
  bool GetMerge(const std::string& name) override {
    if (!File().HasOwn(Node(), name)) return true;
    return rtl::ContainsText(File().Own(Node(), name), "$(" + name + ")");
  }
  // Turning merging on appends the reference to the own value: "A;B" becomes "A;B;$(DCC_Define)",
  // and a blank one becomes the reference alone. Turning it off takes the reference out and keeps
  // the own entries. When the node is in the wanted state already, nothing is written and the
  // project is not marked modified.
  void SetMerge(const std::string& name, bool merge) override {
    FProject->CheckOpen();
    const std::string ref = "$(" + name + ")";
    if (!File().HasOwn(Node(), name)) {
      if (merge) return;
      // Without an own value the node would go on inheriting. An own value that is present but
      // empty is what cuts it off from the nodes above.
      File().SetOwn(Node(), name, "");
    } else {
      std::string own = File().Own(Node(), name);
      bool has = rtl::ContainsText(own, ref);
      if (merge == has) return;
      File().SetOwn(Node(), name, merge ? (rtl::Trim(own).empty() ? ref : own + ";" + ref) : MergeInherited(own, "", name));
    }
    FProject->Changed();
  }
  void Remove(const std::string& name) override {
    FProject->CheckOpen();
    // The project is marked modified only if there was an own value to remove.
    if (File().RemoveOwn(Node(), name)) FProject->Changed();
  }

  // IIdeBuildConfiguration
  TProject* Project() override { return FProject.get(); }
  std::string ConfigKey() override { return FConfig; }
  std::string PlatformName() override { return FPlatform; }

 private:
  TProjectFile& File() const { return FProject->File(); }
  std::string Node() const { return TProjectFile::NodeKey(FConfig, FPlatform); }
  // The nodes in the order the IDE's view inherits them. A build inherits differently, so use
  // BuildChain for what a build will see.
  std::vector<std::string> Chain() const { return File().IdeChain(FConfig, FPlatform); }
  // Children hang on the configuration's own node, so a platform node reports none. These are
  // direct children; deeper ones are reached through them.
  std::vector<std::string> Children() const {
    std::vector<std::string> children;
    if (!FPlatform.empty()) return children;
    for (auto& c : File().Configurations())
      if (rtl::SameText(c.ParentKey, FConfig)) children.push_back(c.Key);
    return children;
  }
  // The setters for single values and lists end here, so the rules about redundant values hold for
  // all of them.
  void Write(const std::string& name, const std::string& value) {
    FProject->CheckOpen();
    std::optional<TConfigDef> c = File().ConfigByKey(FConfig);
    // Both conditions are needed: the node is for a platform, and its configuration has a parent.
    // A platform node of the root configuration, or a configuration's own node, keeps a value even
    // if it equals the inherited one.
    const bool derivedPlatformNode = !FPlatform.empty() && c && !c->ParentKey.empty();
    // The IDE keeps no own value in a derived configuration's platform node that equals what the node
    // inherits in its view, although a build does not inherit the parent's platform node.
    if (derivedPlatformNode && File().Evaluate(Chain(), name, true) == value) {
      // If the node inherits "true" and "true" is set, an own "false" is removed instead of being
      // overwritten. If there was no own value, nothing changes and the project stays unmodified.
      if (File().RemoveOwn(Node(), name)) FProject->Changed();
      return;
    }
    // HasOwn is asked first because an absent value and an empty one are different: setting ""
    // where nothing is stored must still create the entry, since it overrides what is inherited.
    if (File().HasOwn(Node(), name) && File().Own(Node(), name) == value) return;
    File().SetOwn(Node(), name, value);
    FProject->Changed();
  }
  rtl::IntfPtr<TProject> FProject;
  std::string FConfig, FPlatform;
};

// ---- options ---------------------------------------------------------------------------------------------

class TProjectOptions : public rtl::TInterfacedObject<ota::IOTAProjectOptions, ota::IOTAProjectOptionsConfigurations> {
 public:
  explicit TProjectOptions(TProject* project) : FProject(project) {}

  // Reads along the chain of the active configuration and platform, so the answer changes when
  // either is switched. "TargetExtension" is no stored property and is worked out by the project
  // file.
  ota::TOTAOptionValue GetOptionValue(const std::string& name) override {
    if (rtl::SameText(name, "TargetExtension")) return FProject->File().OutputExtension();
    TProjectFile& f = FProject->File();
    std::vector<std::string> chain = f.IdeChain(ActiveKey(), f.ActivePlatform());
    const std::string property = PropertyOfOption(name);
    // Tells "set nowhere" from "set to empty": without an own value in any node of the chain the
    // result is monostate, otherwise it is the evaluated text, which may be "".
    if (std::none_of(chain.begin(), chain.end(), [&](auto& node) { return f.HasOwn(node, property); }))
      return std::monostate{};
    return f.Evaluate(chain, property);
  }
  // Writes to the root configuration, while GetOptionValue reads through the active one. An own
  // value in a node nearer to the active configuration can therefore still decide what is read
  // back after a successful write.
  void SetOptionValue(const std::string& name, const ota::TOTAOptionValue& value) override {
    FProject->CheckOpen();
    TProjectFile& f = FProject->File();
    const std::string property = PropertyOfOption(name);
    // A monostate value means "unset": the root's own entry is removed. It mirrors what
    // GetOptionValue returns for a property that no node sets.
    if (std::holds_alternative<std::monostate>(value)) {
      if (f.RemoveOwn(f.RootKey(), property)) FProject->Changed();
      return;
    }
    // Booleans are spelled here in lower case, as TBuildConfig::SetAsBoolean does, so both ways of
    // writing give the same text and the comparison below can find them equal.
    std::string text = std::holds_alternative<bool>(value) ? (std::get<bool>(value) ? "true" : "false")
                                                          : ota::OptionValueToString(value);
    if (f.HasOwn(f.RootKey(), property) && f.Own(f.RootKey(), property) == text) return;
    f.SetOwn(f.RootKey(), property, text);
    FProject->Changed();
  }
  std::string GetTargetName() override { return FProject->TargetFile(); }

  int GetConfigurationCount() override { return static_cast<int>(FProject->File().Configurations().size()); }
  rtl::IntfPtr<ota::IOTABuildConfiguration> GetConfiguration(int index) override {
    std::vector<TConfigDef> configs = FProject->File().Configurations();
    if (index < 0 || index >= static_cast<int>(configs.size())) return nullptr;
    return new TBuildConfig(FProject.get(), configs[static_cast<size_t>(index)].Key, "");
  }
  // The root of the configuration tree; its values are what the other configurations start from.
  rtl::IntfPtr<ota::IOTABuildConfiguration> GetBaseConfiguration() override {
    return new TBuildConfig(FProject.get(), FProject->File().RootKey(), "");
  }
  rtl::IntfPtr<ota::IOTABuildConfiguration> GetActiveConfiguration() override {
    return new TBuildConfig(FProject.get(), ActiveKey(), "");
  }
  std::string GetActiveConfigurationName() override { return FProject->File().ActiveConfigName(); }
  // Accepts a configuration's own node of this very project. A foreign object, a node of another
  // project and a platform node are refused, since the platform is switched separately through
  // SetCurrentPlatform.
  void SetActiveConfiguration(const rtl::IntfPtr<ota::IOTABuildConfiguration>& configuration) override {
    rtl::IntfPtr<IIdeBuildConfiguration> own;
    if (!rtl::Supports(configuration, own) || own->Project() != FProject.get() || !own->PlatformName().empty())
      throw rtl::EInvalidOperation("Not a configuration of " + FProject->FileName());
    FProject->ActivateConfiguration(own->ConfigKey());
  }
  std::string GetActivePlatformName() override { return FProject->File().ActivePlatform(); }
  rtl::IntfPtr<ota::IOTABuildConfiguration> GetActivePlatformConfiguration() override {
    TProjectFile& f = FProject->File();
    // The node is not made on demand: null tells that the active configuration has no node for the
    // active platform. ActivateConfiguration and SetCurrentPlatform add one when they switch.
    if (!f.HasNode(ActiveKey(), f.ActivePlatform())) return nullptr;
    return new TBuildConfig(FProject.get(), ActiveKey(), f.ActivePlatform());
  }
  rtl::IntfPtr<ota::IOTABuildConfiguration> AddConfiguration(const std::string& name,
                                                             const rtl::IntfPtr<ota::IOTABuildConfiguration>& parent) override {
    FProject->CheckOpen();
    CheckConfigurationName(name);
    rtl::IntfPtr<IIdeBuildConfiguration> own;
    if (!rtl::Supports(parent, own) || own->Project() != FProject.get() || !own->PlatformName().empty())
      throw rtl::EInvalidOperation("The parent is not a configuration of " + FProject->FileName());
    if (FProject->File().ConfigByName(name))
      throw rtl::EInvalidOperation(FProject->FileName() + " has a configuration named " + name + " already");
    std::string key = FProject->File().AddConfiguration(rtl::Trim(name), own->ConfigKey());
    FProject->Changed();
    return new TBuildConfig(FProject.get(), key, "");
  }
  // An unknown name and the root configuration, which has no parent, are ignored without an error.
  void RemoveConfiguration(const std::string& name) override {
    FProject->CheckOpen();
    TProjectFile& f = FProject->File();
    std::optional<TConfigDef> c = f.ConfigByName(name);
    if (!c || c->ParentKey.empty()) return;
    bool activeGoes = false;
    // Whether the active configuration is the removed one or derives from it must be found out
    // before the removal, while its ancestry can still be walked.
    for (auto& a : f.Ancestry(ActiveKey()))
      if (a.Key == c->Key) activeGoes = true;
    f.RemoveConfiguration(c->Key);
    // The parent of the removed configuration takes over, which exists because the root was ruled
    // out above. For example, removing Debug while a child of Debug is active activates Debug's
    // parent.
    if (activeGoes) FProject->ActivateConfiguration(c->ParentKey);
    FProject->Changed();
  }

 private:
  // Falls back to the root when the active name matches no configuration, so callers have a key to
  // work with.
  std::string ActiveKey() const {
    std::optional<TConfigDef> c = FProject->File().ConfigByName(FProject->File().ActiveConfigName());
    return c ? c->Key : FProject->File().RootKey();
  }
  rtl::IntfPtr<TProject> FProject;
};

// Builds one project through the manager's builder. The counted reference keeps the project alive,
// but a closed one must be caught first, because its manager may no longer exist.
class TProjectBuilderObj : public rtl::TInterfacedObject<ota::IOTAProjectBuilder> {
 public:
  explicit TProjectBuilderObj(TProject* project) : FProject(project) {}
  bool BuildProject(ota::TOTACompileMode mode, bool wait, bool clearMessages) override {
    if (FProject->Closed()) return false;
    // Anything but success, such as a failed or cancelled build, is reported as false.
    return FProject->Manager().Builder().Compile({FProject.get()}, mode, wait, clearMessages) == ota::crOTASucceeded;
  }
  bool BuildProject(ota::TOTACompileMode mode, bool wait) override { return BuildProject(mode, wait, true); }

 private:
  rtl::IntfPtr<TProject> FProject;
};

// ---- the services ----------------------------------------------------------------------------------------

class TModuleServicesObj : public rtl::TInterfacedObject<ota::IOTAModuleServices> {
 public:
  // The three service objects are reference counted and can outlive the manager, to which they
  // hold a plain pointer. The manager's destructor clears that pointer, so each method tests it
  // and answers null, zero or false without a manager.
  explicit TModuleServicesObj(TProjectManager* manager) : FManager(manager) {}
  int GetModuleCount() override { return FManager ? FManager->ModuleCount() : 0; }
  rtl::IntfPtr<ota::IOTAModule> GetModule(int index) override { return FManager ? FManager->Module(index) : nullptr; }
  rtl::IntfPtr<ota::IOTAModule> FindModule(const std::string& fileName) override {
    return FManager ? FManager->FindModule(fileName) : nullptr;
  }
  rtl::IntfPtr<ota::IOTAModule> CurrentModule() override {
    return FManager ? FManager->Modules().Current() : nullptr;
  }
  rtl::IntfPtr<ota::IOTAProjectGroup> GetMainProjectGroup() override {
    return FManager ? FManager->Group() : nullptr;
  }
  rtl::IntfPtr<ota::IOTAProject> GetActiveProject() override { return FManager ? FManager->Active() : nullptr; }
  bool CloseAll() override { return FManager && FManager->CloseAll(false); }
  // The manager's SaveAll throws the first error after trying everything. Here it is turned into a
  // log entry and false, so no exception reaches the caller of the interface.
  bool SaveAll() override {
    if (!FManager) return false;
    try {
      FManager->SaveAll();
      return true;
    } catch (const std::exception& e) {
      Log(std::string("Save All failed: ") + e.what());
      return false;
    }
  }
  TProjectManager* FManager;
};

class TActionServicesObj : public rtl::TInterfacedObject<ota::IOTAActionServices> {
 public:
  explicit TActionServicesObj(TProjectManager* manager) : FManager(manager) {}
  bool OpenFile(const std::string& fileName) override { return FManager && FManager->OpenFile(fileName); }
  bool ReloadFile(const std::string& fileName) override {
    return FManager && FManager->Modules().ReloadFile(fileName);
  }
  bool OpenProject(const std::string& fileName, bool newProjGroup) override {
    return FManager && FManager->OpenProject(fileName, newProjGroup);
  }
  TProjectManager* FManager;
};

class TStorageServicesObj : public rtl::TInterfacedObject<ota::IOTAProjectFileStorage> {
 public:
  explicit TStorageServicesObj(TProjectManager* manager) : FManager(manager) {}
  // Looks up an existing section and gives a null node if the module is neither the group nor an
  // open project. The unnamed flag has no effect.
  pugi::xml_node GetProjectStorageNode(const rtl::IntfPtr<ota::IOTAModule>& module, const std::string& nodeName,
                                       bool) override {
    TMSBuildFile* file = FileOf(module);
    return file ? file->Section(nodeName) : pugi::xml_node();
  }
  pugi::xml_node AddNewSection(const rtl::IntfPtr<ota::IOTAModule>& module, const std::string& sectionName,
                               bool) override {
    TMSBuildFile* file = FileOf(module);
    return file ? file->AddSection(sectionName) : pugi::xml_node();
  }
  TProjectManager* FManager;

 private:
  // Finds the project or group file behind a module by comparing interface pointers. The casts are
  // needed for that: a class with several interface bases can have a different address for each,
  // so both sides must be the same IOTAModule base. Source files opened in the editor match
  // nothing and give null.
  TMSBuildFile* FileOf(const rtl::IntfPtr<ota::IOTAModule>& module) {
    if (!FManager || !module) return nullptr;
    if (TProjectGroup* g = FManager->Group())
      if (static_cast<ota::IOTAModule*>(g) == module.get()) return &g->File();
    for (TProject* p : FManager->OpenProjects())
      if (static_cast<ota::IOTAModule*>(static_cast<ota::IOTAProject*>(p)) == module.get()) return &p->File();
    return nullptr;
  }
};

}  // namespace

// ---- a project -------------------------------------------------------------------------------------------

TProject::TProject(TProjectManager& manager, std::unique_ptr<TProjectFile> file)
    : FManager(manager), FFile(std::move(file)) {
  // A project file without a readable GUID gets a fresh one for this object. It stays the same
  // while the project is open but is not put into the file here.
  std::optional<rtl::TGUID> guid = rtl::TryStringToGUID(FFile->ProjectGuid());
  FGuid = guid ? *guid : rtl::CreateGUID();
}

TProject::~TProject() = default;

template <class F>
void TProject::EachNotifier(const char* what, F&& f) {
  // The copy also holds a reference to each notifier, so one that is removed during the round
  // stays alive and is still called in it.
  auto notifiers = FNotifiers;  // a notifier may remove itself
  for (auto& [index, n] : notifiers) Guarded(what, [&] { f(*n); });
}

void TProject::CheckOpen() const {
  if (FClosed) throw rtl::EInvalidOperation("The project " + FileName() + " is closed");
}

// The flag is set before the notifiers run, so one that asks for the state sees the project as
// modified. Nothing is written to disk; that is left to Save.
void TProject::Changed() {
  FModified = true;
  EachNotifier("Modified", [](ota::IOTAModuleNotifier& n) { n.Modified(); });
}

// Returns -1 for a null notifier or a closed project. Numbers count up and are not given out
// again, so an old index cannot remove a newer notifier.
int TProject::AddNotifier(const rtl::IntfPtr<ota::IOTAModuleNotifier>& notifier) {
  if (!notifier || FClosed) return -1;
  int index = FNextNotifier++;
  FNotifiers[index] = notifier;
  return index;
}

void TProject::RemoveNotifier(int index) { FNotifiers.erase(index); }

// A closed project answers true without asking the manager, so closing twice is harmless.
bool TProject::CloseModule(bool forceClosed) { return FClosed || FManager.CloseProject(this, forceClosed); }

TModule* TProject::SourceModule() const {
  if (FClosed) return nullptr;  // the manager may be gone
  std::string main = FFile->MainSource();
  // Looks among the open modules and does not open the file, so null also means that the main
  // source is simply not open. EditSource opens it when it has to.
  return main.empty() ? nullptr : FManager.Modules().Find(main);
}

int TProject::GetModuleFileCount() { return !FClosed && SourceModule() ? 1 : 0; }

rtl::IntfPtr<ota::IOTAEditor> TProject::GetModuleFileEditor(int index) {
  TModule* source = FClosed || index != 0 ? nullptr : SourceModule();
  return source ? source->GetModuleFileEditor(0) : nullptr;
}

void TProject::MarkModified() {
  if (!FClosed) Changed();
}

// Without force the file is read again only if it changed on disk and the project has no unsaved
// changes. With force, unsaved changes are dropped.
void TProject::Refresh(bool forceRefresh) {
  if (FClosed) return;
  // Any difference in time counts, not just a newer one, so a file replaced by an older copy is
  // noticed too.
  bool changed = rtl::FileExists(FileName()) && rtl::FileLastWriteTime(FileName()) != FDiskTime;
  if (!forceRefresh && (!changed || FModified)) return;
  FFile->Reload();
  FModified = false;
  FDiskTime = rtl::FileLastWriteTime(FileName());
}

// Writes the project file first and its main source after it. False means that something was
// refused or not saved; an exception from writing leaves FModified set, so a later save tries
// again.
bool TProject::Save(bool changeName, bool forceSave) {
  assert(rtl::MainLoop::IsMainThread());
  if (FClosed) return false;
  if (changeName) {
    Log("Save As is not available; " + FileName() + " was not saved");
    return false;
  }
  if (forceSave || FModified) {
    // The time differs from the one remembered at loading or at the last save: someone else wrote
    // the file, and saving would overwrite that.
    if (rtl::FileExists(FileName()) && rtl::FileLastWriteTime(FileName()) != FDiskTime) {
      bool overwrite = true;
      // CheckOverwrite stands on the left of && so that each notifier is asked even after one has
      // refused. A single refusal is enough to stop the save.
      EachNotifier("CheckOverwrite", [&](ota::IOTAModuleNotifier& n) { overwrite = n.CheckOverwrite() && overwrite; });
      if (!overwrite) return false;
    }
    EachNotifier("BeforeSave", [](ota::IOTAModuleNotifier& n) { n.BeforeSave(); });
    FFile->Save();
    FModified = false;
    // Remembering the new time keeps the project's own write from looking like a change from
    // outside in the next Save or Refresh. It is done before AfterSave, so a notifier that saves
    // or refreshes there finds a consistent state.
    FDiskTime = rtl::FileLastWriteTime(FileName());
    EachNotifier("AfterSave", [](ota::IOTAModuleNotifier& n) { n.AfterSave(); });
  }
  if (TModule* source = SourceModule())
    if (forceSave || source->Modified()) return source->Save(false, forceSave);
  return true;
}

void TProject::Show() {
  if (TModule* source = FClosed ? nullptr : SourceModule()) source->Show();
}

rtl::TGUID TProject::GetProjectGUID() { return FGuid; }

rtl::IntfPtr<ota::IOTAProjectOptions> TProject::GetProjectOptions() {
  // The class has two interface bases, so the cast picks the one to return. Each call makes a new
  // object; they share their state through the project.
  return static_cast<ota::IOTAProjectOptions*>(new TProjectOptions(this));
}

rtl::IntfPtr<ota::IOTAProjectBuilder> TProject::GetProjectBuilder() { return new TProjectBuilderObj(this); }

int TProject::GetModuleCount() {
  // The main source counts as a module although it is no item of the project file. GetModule must
  // number in the same way.
  return static_cast<int>(FFile->ItemCount()) + (FFile->MainSource().empty() ? 0 : 1);
}

// Index 0 is the main source if there is one, and the items follow. With a main source and two
// items the count is 3, and index 2 gives item 1. Out of range gives null.
rtl::IntfPtr<ota::IOTAModuleInfo> TProject::GetModule(int index) {
  std::string main = FFile->MainSource();
  if (!main.empty()) {
    if (index == 0) return new TModuleInfo(main, "");
    --index;
  }
  if (index < 0) return nullptr;
  std::optional<TProjectItem> item = FFile->ItemAt(static_cast<size_t>(index));
  if (!item) return nullptr;
  return new TModuleInfo(item->Path, item->Form);
}

// Collects the project file, the main source, the resource file and the items with their forms.
// Names are compared without regard to case, so a file reached in two ways is listed once, in the
// place where it came first.
void TProject::GetCompleteFileList(rtl::TStrings& files) {
  std::vector<std::string> list;
  auto add = [&](const std::string& f) {
    if (!f.empty() && std::none_of(list.begin(), list.end(), [&](auto& x) { return rtl::SameText(x, f); }))
      list.push_back(f);
  };
  add(FileName());
  add(FFile->MainSource());
  // Listed by name without looking whether it exists, unlike the forms below, which must be on
  // disk.
  if (!FFile->IsCpp()) add(rtl::ChangeFileExt(FileName(), ".res"));
  for (auto& item : FFile->Items()) {
    add(item.Path);
    for (const char* ext : {".dfm", ".fmx"}) {
      std::string form = win::FindFileIgnoringCase(rtl::ChangeFileExt(item.Path, ext));
      if (!form.empty() && rtl::FileExists(form) && (Ext(item.Path) == ".pas" || Ext(item.Path) == ".cpp")) add(form);
    }
  }
  files.Clear();
  for (auto& f : list) files.Add(f);
}

// Changes the main source through its editor, so the new text is an unsaved buffer that the user
// can undo and Save writes later. The callback gets the current text, including unsaved edits, and
// returns the new one or nullopt for no change. Without a main source on disk nothing happens.
template <class F>
void TProject::EditSource(F&& edit) {
  const std::string main = FFile->MainSource();
  if (main.empty() || !rtl::FileExists(main)) return;
  TModule* module = SourceModule();
  if (!module) {
    FManager.Modules().OpenFile(main);
    module = SourceModule();
  }
  if (!module || !module->SourceEditor()) return;
  TSourceEditor* editor = module->SourceEditor();
  const std::string text = editor->GetContent();
  std::optional<std::string> changed = edit(text);
  // Equal text is not written, so the source does not become modified and gets no empty undo step.
  if (!changed || *changed == text) return;
  rtl::IntfPtr<ota::IOTAEditWriter> writer = editor->CreateUndoableWriter();
  // The whole old text is deleted and the new one inserted through one writer. The length must be
  // that of the text read above, so nothing may edit the buffer in between.
  writer->DeleteTo(static_cast<int>(text.size()));
  writer->Insert(changed->c_str());
}

void TProject::AddFile(const std::string& fileName, bool isUnitOrForm) { AddProjectFile(fileName, isUnitOrForm, ""); }

void TProject::AddFileWithParent(const std::string& fileName, bool isUnitOrForm, const std::string& parent) {
  AddProjectFile(fileName, isUnitOrForm, parent);
}

// Chooses the item's tag from the extension, adds the item to the project file, then brings the
// main source in line. A duplicate is refused before anything changes.
void TProject::AddProjectFile(const std::string& fileName, bool isUnitOrForm, const std::string& parent) {
  CheckOpen();
  const std::string full = IdeFullPath(FFile->Dir(), fileName);
  // The main source is no item, so it needs its own test beside FindItem.
  if (FFile->FindItem(full) || rtl::SameText(full, FFile->MainSource()))
    throw rtl::EInvalidOperation(rtl::ExtractFileName(full) + " is in the project already");
  const std::string ext = Ext(full);
  const bool cpp = FFile->IsCpp();
  const bool package = source::IsPackageSource(FFile->MainSource());
  std::vector<std::pair<std::string, std::string>> children;
  std::string tag = "None";
  // Adds nothing for a unit without a named form. The form's type is recorded for Delphi projects
  // only.
  auto formChildren = [&](const TUnitForm& form) {
    if (form.Decl.Name.empty()) return;
    children.emplace_back("Form", form.Decl.Name);
    if (!cpp) children.emplace_back("FormType", form.Type);
  };
  // Compiled and library files get their tag from the extension alone, while sources need
  // isUnitOrForm as well. So "Unit2.pas" added with false stays "None": it is listed in the
  // project but gets no entry in the uses clause.
  if (ext == ".dcp" || ext == ".dcu") tag = cpp ? "None" : "DCCReference";
  else if (ext == ".bpi") tag = "PackageImport";
  else if (ext == ".lib" || ext == ".a" || ext == ".obj" || ext == ".o") tag = cpp ? "LibFiles" : "None";
  else if (ext == ".res") tag = cpp ? "ResFiles" : "None";
  else if (isUnitOrForm && ext == ".rc") {
    tag = "RcCompile";
    // For a resource script "Form" holds the compiled file's name: "icons.rc" gives "icons.res".
    children.emplace_back("Form", rtl::ChangeFileExt(rtl::ExtractFileName(full), ".res"));
  } else if (isUnitOrForm && !cpp && ext == ".pas") {
    tag = "DCCReference";
  } else if (isUnitOrForm && cpp && (ext == ".cpp" || ext == ".c" || ext == ".cc" || ext == ".cxx")) {
    tag = "CppCompile";
  }
  TUnitForm form = tag == "DCCReference" || tag == "CppCompile" ? FormOfUnit(full) : TUnitForm{};
  formChildren(form);
  if (!parent.empty()) children.emplace_back("DependentOn", parent);
  FFile->AddItem(tag, full, children);
  const std::string mainDir = rtl::ExtractFileDir(FFile->MainSource());
  if (tag == "DCCReference" && ext == ".pas") {
    // The path is relative to the main source's folder, not to the project file's, because the
    // compiler reads it from that source. A form "Form2" in the same folder gives: Unit2 in
    // 'Unit2.pas' {Form2}.
    std::string entry = source::UsesEntry(Stem(full), IdeRelativePath(mainDir, full), form.Decl.Name);
    EditSource([&](const std::string& text) -> std::optional<std::string> {
      std::optional<std::string> out = source::WithUsesEntry(text, package, entry);
      // A package has no Application to create forms with. Without a uses clause out is nullopt
      // and the form line is left out too, since the source would not know the form's unit.
      if (out && !package && !form.Decl.Name.empty() && !form.Decl.ClassName.empty())
        out = source::WithFormCreation(*out, form.Decl.ClassName, form.Decl.Name);
      return out;
    });
  } else if (tag == "RcCompile" && !cpp) {
    // The IDE writes the uses clause anew also when only a directive changes.
    EditSource([&](const std::string& text) -> std::optional<std::string> {
      const std::string out = source::WithResourceDirective(text, rtl::ChangeFileExt(rtl::ExtractFileName(full), ".res"),
                                                            IdeRelativePath(mainDir, full));
      // Without a clause to rewrite, the text with the new directive is still used.
      return source::WithUsesClauseRewritten(out, package).value_or(out);
    });
  }
  Changed();
}

// Takes the file out of the project and its source; the file itself stays on disk. A name that is
// not in the project is ignored.
void TProject::RemoveFile(const std::string& fileName) {
  CheckOpen();
  const std::string full = IdeFullPath(FFile->Dir(), fileName);
  // This is a copy of the item, so its tag, path and form name are still there after the removal.
  std::optional<TProjectItem> item = FFile->FindItem(full);
  if (!item) return;
  FFile->RemoveItem(item->Path);
  const bool package = source::IsPackageSource(FFile->MainSource());
  if (item->Tag == "DCCReference" && Ext(item->Path) == ".pas") {
    EditSource([&](const std::string& text) -> std::optional<std::string> {
      std::optional<std::string> out = source::WithoutUsesEntry(text, package, Stem(item->Path));
      // The form's creation line goes even when the clause had no entry for the unit. If neither
      // was there, the text comes back equal and EditSource writes nothing.
      if (!item->Form.empty()) out = source::WithoutFormCreation(out ? *out : text, item->Form);
      return out;
    });
  } else if (item->Tag == "RcCompile") {
    const std::string mainDir = rtl::ExtractFileDir(FFile->MainSource());
    EditSource([&](const std::string& text) -> std::optional<std::string> {
      const std::string out = source::WithoutResourceDirective(text, IdeRelativePath(mainDir, item->Path));
      return source::WithUsesClauseRewritten(out, package).value_or(out);
    });
  }
  Changed();
}

// Renames a file on disk with its form, adapts the unit heading and updates every open project
// that lists it. The conditions are tested before anything is touched, so a false result normally
// means that nothing has changed. The file must be an item of this project, and the target folder
// must exist.
bool TProject::Rename(const std::string& oldFileName, const std::string& newFileName) {
  CheckOpen();
  const std::string oldFull = IdeFullPath(FFile->Dir(), oldFileName);
  const std::string newFull = IdeFullPath(FFile->Dir(), newFileName);
  if (oldFull == newFull || !rtl::FileExists(oldFull) || rtl::FileExists(newFull) || !FFile->FindItem(oldFull) ||
      !rtl::DirectoryExists(rtl::ExtractFileDir(newFull)))
    return false;
  TModuleManager& modules = FManager.Modules();
  TModule* open = modules.Find(oldFull);
  // The module is closed by force further down, which would lose unsaved text.
  if (open && open->Modified()) {
    Log("cannot rename " + oldFull + ": it holds unsaved changes");
    return false;
  }
  std::string oldForm, newForm;
  for (const char* ext : {".dfm", ".fmx"}) {
    std::string candidate = win::FindFileIgnoringCase(rtl::ChangeFileExt(oldFull, ext));
    if (!candidate.empty() && rtl::FileExists(candidate)) {
      oldForm = candidate;
      newForm = rtl::ChangeFileExt(newFull, ext);
      break;
    }
  }
  // An existing form under the new name stops the rename before the unit is moved, so that unit
  // and form do not end up with different names.
  if (!newForm.empty() && rtl::FileExists(newForm)) return false;
  const bool unit = Ext(oldFull) == ".pas" && Ext(newFull) == ".pas";
  // The editor lets go of the file before it is renamed. From here on the pointer serves only as a
  // flag that the file was open and must be opened again.
  if (open) modules.Close(open, true);
  if (!rtl::RenameFile(oldFull, newFull)) {
    Log("cannot rename " + oldFull + " to " + newFull);
    if (open) modules.OpenFile(oldFull);
    return false;
  }
  // From this point the rename is not undone. A failure with the form or the unit heading is
  // logged, and the projects still follow the file to its new name.
  if (!oldForm.empty() && !rtl::RenameFile(oldForm, newForm)) Log("cannot rename the form " + oldForm);
  if (unit) {
    try {
      TBufferText text = DecodeFile(detail::ReadFileBytes(newFull));
      std::string renamed = source::WithUnitName(text.Bytes, Stem(newFull));
      // Decoding and encoding with the same value keeps the file's encoding. A unit without a
      // heading comes back unchanged and is not written again.
      if (renamed != text.Bytes) rtl::WriteFileAtomic(newFull, EncodeFile(renamed, text.Encoding));
    } catch (const std::exception& e) {
      Log("cannot rename the unit in " + newFull + ": " + e.what());
    }
  }
  for (TProject* p : FManager.OpenProjects()) {
    // Copied before RenameItem, so the form's name is at hand for the new entry. A rename of the
    // file does not change the form's own name.
    std::optional<TProjectItem> item = p->File().FindItem(oldFull);
    if (!item) continue;
    p->File().RenameItem(oldFull, newFull);
    if (unit && item->Tag == "DCCReference") {
      const bool package = source::IsPackageSource(p->File().MainSource());
      const std::string entry = source::UsesEntry(
          Stem(newFull), IdeRelativePath(rtl::ExtractFileDir(p->File().MainSource()), newFull), item->Form);
      p->EditSource([&](const std::string& text) {
        return source::WithRenamedUsesEntry(text, package, Stem(oldFull), entry);
      });
    }
    p->Changed();
  }
  if (open) modules.OpenFile(newFull);
  return true;
}

// Makes sure that the configuration has a node for the active platform, then switches the name.
// Both steps are reported through one Changed, and activating what is active already reports
// nothing.
void TProject::ActivateConfiguration(const std::string& key) {
  CheckOpen();
  std::optional<TConfigDef> c = FFile->ConfigByKey(key);
  if (!c) throw rtl::EInvalidOperation("No configuration " + key + " in " + FileName());
  const std::string platform = FFile->ActivePlatform();
  bool changed = false;
  if (!FFile->HasNode(c->Key, platform)) {
    FFile->AddPlatformNode(c->Key, platform);
    changed = true;
  }
  if (FFile->ActiveConfigName() != c->Name) {
    FFile->SetActiveConfigName(c->Name);
    changed = true;
  }
  if (changed) Changed();
}

// The name must be among the platforms this project type supports; the spelling from that list is
// stored, so " WIN64 " and "Win64" lead to the same entry.
void TProject::AddPlatform(const std::string& platform) {
  CheckOpen();
  std::string spelled;
  for (auto& p : FFile->SupportedPlatforms())
    if (rtl::SameText(p, rtl::Trim(platform))) spelled = p;
  if (spelled.empty())
    throw rtl::EInvalidOperation(rtl::ExtractFileName(FileName()) + " cannot target the platform " + platform);
  // A platform that is present but disabled also ends here; use SetEnabled to turn it on.
  for (auto& [p, enabled] : FFile->Platforms())
    if (rtl::SameText(p, spelled)) return;
  // The platform starts disabled and has to be enabled before SetCurrentPlatform accepts it. Each
  // configuration gets a node for it.
  FFile->SetPlatformEnabled(spelled, false);
  for (auto& c : FFile->Configurations()) FFile->AddPlatformNode(c.Key, spelled);
  Changed();
}

// Searches the enabled platforms only, so a disabled or unknown one throws. The active
// configuration gets a node for the platform first if it lacks one, so that the pair has a place
// for its options.
void TProject::SetCurrentPlatform(const std::string& platform) {
  CheckOpen();
  std::string spelled;
  for (auto& p : GetEnabledPlatforms())
    if (rtl::SameText(p, rtl::Trim(platform))) spelled = p;
  if (spelled.empty()) throw rtl::EInvalidOperation("The platform " + platform + " is not enabled in " + FileName());
  std::optional<TConfigDef> c = FFile->ConfigByName(FFile->ActiveConfigName());
  bool changed = false;
  if (c && !FFile->HasNode(c->Key, spelled)) {
    FFile->AddPlatformNode(c->Key, spelled);
    changed = true;
  }
  if (FFile->ActivePlatform() != spelled) {
    FFile->SetActivePlatform(spelled);
    changed = true;
  }
  if (changed) Changed();
}

bool TProject::GetEnabled(const std::string& platform) {
  for (auto& [p, enabled] : FFile->Platforms())
    if (rtl::SameText(p, rtl::Trim(platform))) return enabled;
  return false;
}

void TProject::SetEnabled(const std::string& platform, bool enabled) {
  CheckOpen();
  std::string spelled;
  bool was = false;
  for (auto& [p, e] : FFile->Platforms())
    if (rtl::SameText(p, rtl::Trim(platform))) {
      spelled = p;
      was = e;
    }
  if (spelled.empty()) throw rtl::EInvalidOperation(FileName() + " has no platform " + platform);
  // Together with the check in SetCurrentPlatform this keeps the active platform enabled.
  if (!enabled && rtl::SameText(spelled, FFile->ActivePlatform()))
    throw rtl::EInvalidOperation(spelled + " is the current platform of " + FileName() + " and stays enabled");
  if (was == enabled) return;
  FFile->SetPlatformEnabled(spelled, enabled);
  Changed();
}

std::vector<std::string> TProject::GetEnabledPlatforms() {
  std::vector<std::string> result;
  for (auto& [p, enabled] : FFile->Platforms())
    if (enabled) result.push_back(p);
  return result;
}

std::vector<std::string> TProject::GetPlatforms() {
  std::vector<std::string> result;
  for (auto& [p, enabled] : FFile->Platforms()) result.push_back(p);
  return result;
}

// Works out the full path of the file a build produces from the active configuration and platform.
// It takes the values a build sees, not those of the IDE's view, because the two inherit
// differently.
std::string TProject::TargetFile() const {
  TProjectFile& f = *FFile;
  std::optional<TConfigDef> c = f.ConfigByName(f.ActiveConfigName());
  const std::string key = c ? c->Key : f.RootKey();
  const std::string platform = f.ActivePlatform();
  const std::string bds = TIde::Instance() ? TIde::Instance()->Options().BdsDir : std::string();
  std::string dir;
  if (f.IsCpp()) dir = f.BuildValueExpanded(key, platform, "FinalOutputDir", bds);
  else dir = f.BuildValueExpanded(key, platform, f.IsPackage() ? "DCC_BplOutput" : "DCC_ExeOutput", bds);
  dir = rtl::Trim(dir);
  // A package without an output folder goes to the "Bpl" folder below BDSCOMMONDIR. If that
  // variable is empty too, the project's folder is used, as for a program.
  if (dir.empty() && f.IsPackage()) {
    std::string common = win::GetEnvironmentVariable("BDSCOMMONDIR");
    if (!common.empty()) dir = rtl::CombinePath(common, "Bpl");
  }
  // A relative folder is resolved against the project's folder, so "..\bin" does not depend on the
  // current directory.
  dir = dir.empty() ? f.Dir() : rtl::ExcludeTrailingPathDelimiter(IdeFullPath(f.Dir(), dir));
  std::string suffix = rtl::Trim(f.Evaluate(f.BuildChain(key, platform), "DllSuffix"));
  if (rtl::SameText(suffix, "$(Auto)")) suffix = "370";
  // The suffix stands between name and extension: "Tools", "_x" and ".bpl" give "Tools_x.bpl".
  return rtl::CombinePath(dir, f.Name() + suffix + f.OutputExtension());
}

void TProject::Detach() {
  // Set before the notifiers run, so a call they make back into the project finds it closed and
  // does not start closing it again. Clearing the list afterwards lets go of the notifiers, which
  // may hold the project in turn.
  FClosed = true;
  EachNotifier("Destroyed", [](ota::IOTAModuleNotifier& n) { n.Destroyed(); });
  FNotifiers.clear();
}

// ---- the group -------------------------------------------------------------------------------------------

TProjectGroup::TProjectGroup(TProjectManager& manager, std::unique_ptr<TGroupFile> file, bool untitled)
    : FManager(manager), FFile(std::move(file)), FUntitled(untitled) {}

TProjectGroup::~TProjectGroup() = default;

int TProjectGroup::AddNotifier(const rtl::IntfPtr<ota::IOTAModuleNotifier>& notifier) {
  if (!notifier) return -1;
  int index = FNextNotifier++;
  FNotifiers[index] = notifier;
  return index;
}

void TProjectGroup::RemoveNotifier(int index) { FNotifiers.erase(index); }

bool TProjectGroup::CloseModule(bool forceClosed) {
  // A group that is detached or no longer the current one is closed as far as the caller is
  // concerned, and the manager's present group is left alone.
  return FDetached || FManager.Group() != this || FManager.CloseGroup(forceClosed);
}

void TProjectGroup::MarkModified() {
  // An untitled group has no file of its own, so it is never marked modified and the user is not
  // asked to save it.
  if (FUntitled) return;
  FModified = true;
  auto notifiers = FNotifiers;
  for (auto& [i, n] : notifiers) Guarded("Modified", [&] { n->Modified(); });
}

bool TProjectGroup::Save(bool changeName, bool forceSave) {
  if (changeName || FUntitled) {
    Log("Save As is not available; " + FFile->FileName() + " was not saved");
    return false;
  }
  // Nothing to write counts as success. Saving with force writes an unmodified group as well.
  if (!forceSave && !FModified) return true;
  auto notifiers = FNotifiers;
  for (auto& [i, n] : notifiers) Guarded("BeforeSave", [&] { n->BeforeSave(); });
  FFile->Save();
  FModified = false;
  for (auto& [i, n] : notifiers) Guarded("AfterSave", [&] { n->AfterSave(); });
  return true;
}

rtl::IntfPtr<ota::IOTAProject> TProjectGroup::GetProject(int index) {
  if (index < 0 || index >= GetProjectCount()) return nullptr;
  return FProjects[static_cast<size_t>(index)].get();
}

rtl::IntfPtr<ota::IOTAProject> TProjectGroup::GetActiveProject() {
  if (FDetached) return nullptr;
  TProject* active = FManager.Active();
  // The active project may be open outside the group, in which case the group has no active one.
  return Contains(active) ? active : nullptr;
}

namespace {
// Finds the object behind an interface by comparing pointers with the members. A project from
// elsewhere gives null and is never cast to TProject.
template <class List>
TProject* FindIn(const List& projects, const rtl::IntfPtr<ota::IOTAProject>& project) {
  for (auto& p : projects)
    if (static_cast<ota::IOTAProject*>(p.get()) == project.get()) return p.get();
  return nullptr;
}
}  // namespace

void TProjectGroup::SetActiveProject(const rtl::IntfPtr<ota::IOTAProject>& project) {
  if (TProject* p = FindIn(FProjects, project)) FManager.SetActive(p);
}

void TProjectGroup::RemoveProject(const rtl::IntfPtr<ota::IOTAProject>& project) {
  TProject* p = FindIn(FProjects, project);
  if (!p) return;
  // The successor must be chosen while the project is still in the list, because Neighbour goes by
  // its position. The project leaves the group but stays open in the manager.
  if (FManager.Active() == p) FManager.SetActive(FManager.Neighbour(p));
  Remove(p);
}

bool TProjectGroup::Contains(const TProject* project) const {
  return project && std::any_of(FProjects.begin(), FProjects.end(), [&](auto& p) { return p.get() == project; });
}

void TProjectGroup::Add(TProject* project) {
  if (Contains(project)) return;
  FProjects.push_back(project);
  if (!FUntitled) {
    // The group is marked modified only if its file's list grew. Loading a group adds projects the
    // file names already, and that must not count as a change.
    size_t before = FFile->Projects().size();
    FFile->AddProject(project->FileName());
    if (FFile->Projects().size() != before) MarkModified();
  }
}

void TProjectGroup::Remove(TProject* project, bool updateFile) {
  auto it = std::find_if(FProjects.begin(), FProjects.end(), [&](auto& p) { return p.get() == project; });
  if (it == FProjects.end()) return;
  // The erased entry may hold the last reference, and the project's file name is still needed
  // below.
  rtl::IntfPtr<TProject> keep = *it;
  FProjects.erase(it);
  // With updateFile false the project leaves the list in memory while the group file goes on
  // naming it. CloseGroup needs this after a cancelled closing.
  if (updateFile && !FUntitled && FFile->RemoveProject(project->FileName())) MarkModified();
}

// Tells the notifiers, then lets go of them and the projects. The manager has cleared its own
// pointer by then, so a notifier that asks for the current group does not get this one.
void TProjectGroup::Detach() {
  FDetached = true;
  auto notifiers = FNotifiers;
  for (auto& [i, n] : notifiers) Guarded("Destroyed", [&] { n->Destroyed(); });
  FNotifiers.clear();
  FProjects.clear();
}

// ---- the manager -----------------------------------------------------------------------------------------

TProjectManager::TProjectManager(TIde& ide) : FIde(ide) {
  FBuilder = std::make_unique<TBuilder>(*this);
  FModuleServices = static_cast<ota::IOTAModuleServices*>(new TModuleServicesObj(this));
  FActionServices = static_cast<ota::IOTAActionServices*>(new TActionServicesObj(this));
  FStorageServices = static_cast<ota::IOTAProjectFileStorage*>(new TStorageServicesObj(this));
}

TProjectManager::~TProjectManager() {
  // Closing comes first, while builder and services still work, because notifiers may call them.
  // With force no question is asked and no veto counts.
  CloseAll(true);
  // Whoever still holds a service finds an IDE without projects.
  static_cast<TModuleServicesObj*>(static_cast<ota::IOTAModuleServices*>(FModuleServices.get()))->FManager = nullptr;
  static_cast<TActionServicesObj*>(static_cast<ota::IOTAActionServices*>(FActionServices.get()))->FManager = nullptr;
  static_cast<TStorageServicesObj*>(static_cast<ota::IOTAProjectFileStorage*>(FStorageServices.get()))->FManager =
      nullptr;
  FBuilder.reset();
}

TModuleManager& TProjectManager::Modules() const { return FIde.Modules(); }

// The pointers are not counted for the caller; the manager holds the objects and they are valid
// while it lives.
std::vector<std::pair<rtl::TGUID, rtl::IInterface*>> TProjectManager::Services() const {
  return {{ota::IOTAModuleServices::IID, FModuleServices.get()},
          {ota::IOTAActionServices::IID, FActionServices.get()},
          {ota::IOTAProjectFileStorage::IID, FStorageServices.get()},
          {ota::IOTACompileServices::IID, FBuilder->CompileServices()}};
}

// A ".dpr" or ".dpk" counts as a project only with a ".dproj" beside it. Without one OpenFile
// treats it as an ordinary source file.
bool TProjectManager::IsProjectFile(const std::string& fileName) {
  const std::string ext = Ext(fileName);
  if (ext == ".dproj" || ext == ".cbproj" || ext == ".groupproj") return true;
  if (ext != ".dpr" && ext != ".dpk") return false;
  std::string dproj = win::FindFileIgnoringCase(rtl::ChangeFileExt(rtl::ExpandFileName(fileName), ".dproj"));
  return !dproj.empty() && rtl::FileExists(dproj);
}

bool TProjectManager::OpenFile(const std::string& fileName) {
  if (rtl::Trim(fileName).empty()) return false;
  if (!IsProjectFile(fileName)) return Modules().OpenFile(fileName);
  const std::string ext = Ext(fileName);
  if (ext == ".dpr" || ext == ".dpk")
    if (TProject* open = FindProject(fileName)) {
      open->Show();
      return true;
    }
  return OpenProject(fileName, false);
}

// The group's projects come first in the group's order, then those open outside it, each once. The
// result is a copy of plain pointers, so it can be walked while the lists change, but it does not
// keep a project alive.
std::vector<TProject*> TProjectManager::OpenProjects() const {
  std::vector<TProject*> list;
  if (FGroup)
    for (auto& p : FGroup->Projects()) list.push_back(p.get());
  for (auto& p : FProjects)
    if (std::find(list.begin(), list.end(), p.get()) == list.end()) list.push_back(p.get());
  return list;
}

// Matches the project file or its main source, so "App.dpr" finds the project of "App.dproj". An
// empty name finds nothing.
TProject* TProjectManager::FindProject(const std::string& fileName) const {
  if (rtl::Trim(fileName).empty()) return nullptr;
  const std::string full = rtl::ExpandFileName(fileName);
  for (TProject* p : OpenProjects())
    if (rtl::SameText(p->FileName(), full) || rtl::SameText(p->FileName(), fileName) ||
        (!p->File().MainSource().empty() && rtl::SameText(p->File().MainSource(), full)))
      return p;
  return nullptr;
}

// The next project in the group, else the one before, else null. In A, B, C the neighbour of B is
// C and that of C is B. For a project that is not in the group it is the group's first.
TProject* TProjectManager::Neighbour(const TProject* project) const {
  if (!FGroup) return nullptr;
  const auto& list = FGroup->Projects();
  auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == project; });
  if (it == list.end()) return list.empty() ? nullptr : list.front().get();
  if (it + 1 != list.end()) return (it + 1)->get();
  return it == list.begin() ? nullptr : (it - 1)->get();
}

void TProjectManager::SetActive(TProject* project) {
  if (project == FActive) return;
  // A plain pointer: whoever closes a project has to move it on. The change is announced with an
  // empty name when no project is active.
  FActive = project;
  FIde.NotifyFile(ota::ofnActiveProjectChanged, project ? project->FileName() : "");
}

// Reads and registers one project without making it active; that is left to the callers, so
// loading a group does not switch projects at every step. The file is read first, so an unreadable
// one causes no notification.
TProject* TProjectManager::LoadProject(const std::string& path) {
  std::unique_ptr<TProjectFile> file;
  try {
    file = TProjectFile::Load(path);
  } catch (const std::exception& e) {
    Log("cannot open " + path + ": " + e.what());
    return nullptr;
  }
  if (!FIde.NotifyFile(ota::ofnFileOpening, path)) return nullptr;
  if (TProject* open = FindProject(path)) return open;  // a notifier opened it meanwhile
  rtl::IntfPtr<TProject> project = new TProject(*this, std::move(file));
  // Save and Refresh compare with this time. Without it the first save would look like overwriting
  // a change from outside.
  project->SetDiskTime(rtl::FileLastWriteTime(path));
  FProjects.push_back(project);
  // The first project opened without a group gets an untitled one, with a file name in its folder
  // that is not written.
  if (!FGroup) {
    FGroup = new TProjectGroup(*this, TGroupFile::New(rtl::CombinePath(project->File().Dir(), "ProjectGroup1.groupproj")),
                               true);
  }
  FGroup->Add(project.get());
  const std::string main = project->File().MainSource();
  if (!main.empty() && rtl::FileExists(main) && !Modules().Find(main)) Modules().OpenFile(main);
  FIde.NotifyFile(ota::ofnFileOpened, path);
  return project.get();
}

bool TProjectManager::OpenProject(const std::string& fileName, bool newGroup) {
  assert(rtl::MainLoop::IsMainThread());
  if (rtl::Trim(fileName).empty()) return false;
  std::string path = rtl::ExpandFileName(fileName);
  const std::string ext = Ext(path);
  // The ".dproj" is what gets loaded, so a source name is translated first. An empty path means
  // that there is none, and opening fails below.
  if (ext == ".dpr" || ext == ".dpk") path = win::FindFileIgnoringCase(rtl::ChangeFileExt(path, ".dproj"));
  else if (!rtl::FileExists(path)) path = win::FindFileIgnoringCase(path);
  if (path.empty() || !rtl::FileExists(path)) return false;
  // The new-group flag plays no part here, because OpenGroup closes what is open in any case.
  if (Ext(path) == ".groupproj") return OpenGroup(path);
  if (newGroup) {
    // Closes the group and then the projects outside it. A Cancel stops the opening; projects
    // closed until then stay closed.
    if (!CloseGroup(false)) return false;
    while (!FProjects.empty())
      if (!CloseProject(FProjects.back().get(), false)) return false;
  } else if (TProject* open = FindProject(path)) {
    // An open project is not loaded twice. It joins the group if it stood outside, and the active
    // project stays as it is.
    if (FGroup && !FGroup->Contains(open)) FGroup->Add(open);
    return true;
  }
  TProject* project = LoadProject(path);
  if (!project) return false;
  FIde.NotifyFile(ota::ofnProjectDesktopLoad, rtl::ChangeFileExt(path, ".dsk"));
  SetActive(project);
  return true;
}

bool TProjectManager::OpenGroup(const std::string& path) {
  if (FGroup && rtl::SameText(FGroup->GetFileName(), path)) return true;
  // Loaded before anything is closed, so an unreadable group file leaves the open projects alone.
  std::unique_ptr<TGroupFile> file;
  try {
    file = TGroupFile::Load(path);
  } catch (const std::exception& e) {
    Log("cannot open " + path + ": " + e.what());
    return false;
  }
  if (!CloseGroup(false)) return false;
  while (!FProjects.empty())
    if (!CloseProject(FProjects.back().get(), false)) return false;
  if (!FIde.NotifyFile(ota::ofnFileOpening, path)) return false;
  // Taken before the file object moves into the group, after which the local pointer is empty.
  std::vector<std::string> projects = file->Projects();
  FGroup = new TProjectGroup(*this, std::move(file), false);
  for (auto& p : projects) {
    if (!rtl::FileExists(p)) {
      // A missing project is skipped but stays listed in the group file, so the group does not
      // become modified by it.
      Log("the project " + p + " of " + path + " does not exist");
      continue;
    }
    LoadProject(p);
  }
  FIde.NotifyFile(ota::ofnFileOpened, path);
  FIde.NotifyFile(ota::ofnProjectDesktopLoad, rtl::ChangeFileExt(path, ".dsk"));
  SetActive(FGroup && !FGroup->Projects().empty() ? FGroup->Projects().front().get() : nullptr);
  return true;
}

// Asks about unsaved changes, closes the main source, asks the notifiers, then takes the project
// out of the lists. True means that it is closed, also if it was before. With force there is no
// question and the notifiers' refusal is ignored, though they are still told.
bool TProjectManager::CloseProject(TProject* project, bool force) {
  assert(rtl::MainLoop::IsMainThread());
  if (!project || project->Closed()) return true;
  // Keeps the object alive through the removal from the lists below, where the last other
  // reference may go.
  rtl::IntfPtr<TProject> keep(project);
  const std::string file = project->FileName();
  if (!force && project->Modified()) {
    vcl::TModalResult answer = vcl::MessageDlg("Save changes to project " + project->File().Name() + "?",
                                               vcl::mtConfirmation, vcl::mbYesNoCancel, 0);
    // Yes must save successfully, No goes on and loses the changes, and anything else, such as
    // closing the dialog, cancels.
    if (answer == vcl::mrYes) {
      if (!project->Save(false, false)) return false;
    } else if (answer != vcl::mrNo) {
      return false;
    }
  }
  if (TModule* source = project->SourceModule())
    if (!Modules().Close(source, force)) return false;
  if (!FIde.NotifyFile(ota::ofnFileClosing, file) && !force) return false;
  if (project->Closed()) return true;  // a notifier closed it meanwhile
  project->Detach();
  // Chosen before the project leaves the group, since its position decides. If another project is
  // active, it stays active.
  TProject* next = FActive == project ? Neighbour(project) : FActive;
  // While CloseGroup runs, members stay in the group, and CloseGroup decides afterwards what
  // becomes of the list.
  if (FGroup && !FClosingGroup) FGroup->Remove(project);
  FProjects.erase(std::remove(FProjects.begin(), FProjects.end(), keep), FProjects.end());
  // An untitled group exists only for its projects and goes with the last one. The pointer is
  // cleared before Detach, so its notifiers find no current group.
  if (FGroup && FGroup->Untitled() && FGroup->Projects().empty() && !FClosingGroup) {
    rtl::IntfPtr<TProjectGroup> group = FGroup;
    FGroup = nullptr;
    group->Detach();
  }
  if (!FClosingGroup) SetActive(next == project ? nullptr : next);
  return true;
}

bool TProjectManager::CloseGroup(bool force) {
  if (!FGroup) return true;
  rtl::IntfPtr<TProjectGroup> group = FGroup;
  if (!force && group->Modified() && !group->Untitled()) {
    vcl::TModalResult answer = vcl::MessageDlg("Save changes to " + rtl::ExtractFileName(group->GetFileName()) + "?",
                                               vcl::mtConfirmation, vcl::mbYesNoCancel, 0);
    if (answer == vcl::mrYes) {
      if (!group->Save(false, false)) return false;
    } else if (answer != vcl::mrNo) {
      return false;
    }
  }
  // While set, CloseProject neither changes the group nor switches the active project, so closing
  // three members does not announce two short-lived active projects.
  FClosingGroup = true;
  bool closed = true;
  std::vector<rtl::IntfPtr<TProject>> members = group->Projects();
  // Walks a copy from the last project to the first and stops at the first that stays open.
  for (auto it = members.rbegin(); it != members.rend() && closed; ++it) closed = CloseProject(it->get(), force);
  FClosingGroup = false;
  if (!closed) {
    // A Cancel stops the closing: what stayed open keeps its group, whose file still lists the others.
    for (auto& p : members)
      if (p->Closed()) group->Remove(p.get(), false);
    // CloseProject left the active project untouched under the flag, so it may point to a closed
    // one. The first project still open takes its place.
    if (FActive && FActive->Closed())
      SetActive(group->Projects().empty() ? nullptr : group->Projects().front().get());
    return false;
  }
  if (!group->Untitled() && !FIde.NotifyFile(ota::ofnFileClosing, group->GetFileName()) && !force) return false;
  FGroup = nullptr;
  group->Detach();
  SetActive(nullptr);
  return true;
}

// The group goes first, then projects outside it, then the remaining modules. It stops at the
// first refusal, and what was closed until then stays closed.
bool TProjectManager::CloseAll(bool force) {
  if (!CloseGroup(force)) return false;
  while (!FProjects.empty())
    if (!CloseProject(FProjects.back().get(), force)) return false;
  TModuleManager& modules = Modules();
  for (int i = modules.Count() - 1; i >= 0; --i) {
    // Closing one module can make others disappear, so the index is checked against the current
    // count before it is used.
    if (i >= modules.Count()) continue;
    if (!modules.Close(modules.Module(i), force)) return false;
  }
  return true;
}

// A failure does not keep the rest from being saved: each step is tried, the first exception is
// kept and thrown at the end, and later ones are dropped. Source modules go first, then projects,
// then the group.
void TProjectManager::SaveAll() {
  std::exception_ptr first;
  auto attempt = [&](auto&& f) {
    try {
      f();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  attempt([&] { Modules().SaveAll(); });
  for (TProject* p : OpenProjects())
    if (p->Modified()) attempt([&] { p->Save(false, false); });
  if (FGroup && FGroup->Modified() && !FGroup->Untitled()) attempt([&] { FGroup->Save(false, false); });
  if (first) std::rethrow_exception(first);
}

bool TProjectManager::AnyModified() const {
  if (Modules().AnyModified()) return true;
  for (TProject* p : OpenProjects())
    if (p->Modified()) return true;
  return FGroup && FGroup->Modified() && !FGroup->Untitled();
}

// Counts group, projects and modules in the order in which Module numbers them; change both
// together.
int TProjectManager::ModuleCount() const {
  return (FGroup ? 1 : 0) + static_cast<int>(OpenProjects().size()) + Modules().Count();
}

// With a group and two projects, index 0 is the group, 1 and 2 are the projects and 3 is module 0
// of the module manager. A negative index gives null.
rtl::IntfPtr<ota::IOTAModule> TProjectManager::Module(int index) const {
  if (index < 0) return nullptr;
  if (FGroup) {
    if (index == 0) return FGroup.get();
    --index;
  }
  std::vector<TProject*> projects = OpenProjects();
  if (index < static_cast<int>(projects.size()))
    return static_cast<ota::IOTAModule*>(static_cast<ota::IOTAProject*>(projects[static_cast<size_t>(index)]));
  return Modules().Module(index - static_cast<int>(projects.size()));
}

// Searches the group, then the projects by their project file, then the open sources. Unlike
// FindProject it does not match a project by its main source, so "App.dpr" gives the source
// module. The name is tried as given and as a full path.
rtl::IntfPtr<ota::IOTAModule> TProjectManager::FindModule(const std::string& fileName) const {
  if (rtl::Trim(fileName).empty()) return nullptr;
  const std::string full = rtl::ExpandFileName(fileName);
  if (FGroup && (rtl::SameText(FGroup->GetFileName(), fileName) || rtl::SameText(FGroup->GetFileName(), full)))
    return FGroup.get();
  for (TProject* p : OpenProjects())
    if (rtl::SameText(p->FileName(), fileName) || rtl::SameText(p->FileName(), full))
      return static_cast<ota::IOTAModule*>(static_cast<ota::IOTAProject*>(p));
  return Modules().Find(fileName, full);
}

}  // namespace ide
