// Our declarations of the Open Tools API interfaces the suite speaks to the IDE through.
#pragma once

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <pugixml.hpp>

#include "rtl/Guid.h"
#include "rtl/IniFiles.h"
#include "rtl/Interface.h"
#include "rtl/MainLoop.h"
#include "rtl/Platform.h"
#include "rtl/StringList.h"
#include "vcl/ActnList.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"

ZANT_PLATFORM_BEGIN
namespace ota {

using rtl::IInterface;
using rtl::IntfPtr;

// A frame class as the IDE receives it: a constructor taking the owner. FrameClassOf<T>() gives one.
using TCustomFrameClass = vcl::TCustomFrame* (*)(vcl::TComponent* owner);
template <class T>
TCustomFrameClass FrameClassOf() {
  return [](vcl::TComponent* owner) -> vcl::TCustomFrame* { return new T(owner); };
}

// ---- notifiers and wizards -------------------------------------------------------------------------------

struct IOTANotifier : IInterface {
  RTL_INTERFACE(IInterface, "{F17A7BCF-E07D-11D1-AB0B-00C04FB16FB3}");
  virtual void AfterSave() = 0;
  virtual void BeforeSave() = 0;
  virtual void Destroyed() = 0;
  virtual void Modified() = 0;
};

enum class TWizardStateFlag { wsEnabled, wsChecked };
using TWizardState = uint32_t;  // bits of TWizardStateFlag

struct IOTAWizard : IOTANotifier {
  RTL_INTERFACE(IOTANotifier, "{27DF7384-0340-485F-B64E-A608CD594F3A}");
  virtual std::string GetIDString() = 0;
  virtual std::string GetName() = 0;
  virtual TWizardState GetState() = 0;
  virtual void Execute() = 0;
};

// ---- modules and editors ---------------------------------------------------------------------------------

// A position in an edit view: 1-based column (one per character; tabs are not widened) and 1-based line.
struct TOTAEditPos {
  int16_t Col = 0;
  int32_t Line = 0;
};
// A character position: 0-based character index within a 1-based line.
struct TOTACharPos {
  int16_t CharIndex = 0;
  int32_t Line = 0;
};

struct IOTAModule;
struct IOTAEditBuffer;

struct IOTAModuleNotifier : IOTANotifier {
  RTL_INTERFACE(IOTANotifier, "{232969B1-870E-4F51-A56D-01CE1FEA8ECB}");
  // Asked before a save overwrites a file that changed on disk since the IDE read it; false keeps the file.
  virtual bool CheckOverwrite() = 0;
  virtual void ModuleRenamed(const std::string& newName) = 0;
};

// One file of a module: its source text or its form.
struct IOTAEditor : IInterface {
  RTL_INTERFACE(IInterface, "{DA34445E-5333-4289-BD9A-F48692D10348}");
  virtual std::string GetFileName() = 0;
  virtual bool GetModified() = 0;
  // False once the module is closed.
  virtual bool MarkModified() = 0;
  // Brings the editor to the front (its module becomes the current one).
  virtual void Show() = 0;
  // Nullptr once the module is closed.
  virtual IntfPtr<IOTAModule> GetModule() = 0;
};

// One component of a form in the form designer.
struct IOTAComponent : IInterface {
  RTL_INTERFACE(IInterface, "{34B2E2D3-E36F-11D1-AB0E-00C04FB16FB3}");
  // The class name the form declares ("TfrmMain" for the root, "TButton" ...).
  virtual std::string GetComponentType() = 0;
  // The live design-time instance; nullptr once the form is closed.
  virtual vcl::TComponent* GetComponentHandle() = 0;
  // The component it sits in (parent control, menu, ...); nullptr for the root.
  virtual IntfPtr<IOTAComponent> GetParent() = 0;
  virtual bool IsTControl() = 0;
  // Selects it in the designer (and the Object Inspector); false once the form is closed.
  virtual bool Select(bool addToSelection) = 0;
  virtual bool Focus(bool addToSelection) = 0;
  // Deletes it from the form; false for the root.
  virtual bool Delete() = 0;
  // The components that sit in it, in form-file order.
  virtual int GetComponentCount() = 0;
  virtual IntfPtr<IOTAComponent> GetComponent(int index) = 0;
};

// The form of a unit (the ".dfm" beside it). The designer members answer nothing for a form editor that has
// no designer.
struct IOTAFormEditor : IOTAEditor {
  RTL_INTERFACE(IOTAEditor, "{F17A7BD2-E07D-11D1-AB0B-00C04FB16FB3}");
  virtual IntfPtr<IOTAComponent> GetRootComponent() { return nullptr; }
  // A component the root owns, by name ignoring case; nullptr when none.
  virtual IntfPtr<IOTAComponent> FindComponent(const std::string& name) { (void)name; return nullptr; }
  virtual IntfPtr<IOTAComponent> GetComponentFromHandle(vcl::TComponent* component) { (void)component; return nullptr; }
  virtual int GetSelCount() { return 0; }
  virtual IntfPtr<IOTAComponent> GetSelComponent(int index) { (void)index; return nullptr; }
  // A new component of a registered class inside container (the root when nullptr), named as the designer
  // names new components ("Button1"); nullptr for a class the IDE does not know.
  virtual IntfPtr<IOTAComponent> CreateComponent(const IntfPtr<IOTAComponent>& container, const std::string& typeName,
                                                 int x, int y, int w, int h) {
    (void)container, (void)typeName, (void)x, (void)y, (void)w, (void)h;
    return nullptr;
  }
};

// Reads the buffer's UTF-8 bytes: copies at most count bytes from byte offset pos into buffer and returns how
// many it copied (0 at or past the end, and for a negative pos or count).
struct IOTAEditReader : IInterface {
  RTL_INTERFACE(IInterface, "{A3949869-63ED-4DCD-A7F9-811F6B30CADC}");
  virtual int GetText(int pos, char* buffer, int count) = 0;
};

// Rewrites the buffer in one forward pass over its text as it was when the writer was made: CopyTo keeps the
// text from the current position up to pos, DeleteTo drops it, Insert adds UTF-8 text at the current position.
// Positions are byte offsets; one past the end stops at the end; one before the current position raises
// EInvalidOperation. Releasing the writer keeps the rest of the text and applies the whole change, which an
// undoable writer makes one undo step.
struct IOTAEditWriter : IInterface {
  RTL_INTERFACE(IInterface, "{CCA9CF0C-AF01-4F75-ABC7-E14C7C59F157}");
  virtual void CopyTo(int pos) = 0;
  virtual void DeleteTo(int pos) = 0;
  virtual void Insert(const char* text) = 0;
  // The current position in the original text.
  virtual int Position() = 0;
  virtual TOTACharPos GetCurrentPos() = 0;
};

// The selection of an edit view: from the starting row and column up to (not including) the ending ones.
struct IOTAEditBlock : IInterface {
  RTL_INTERFACE(IInterface, "{351B1872-9EB6-42CC-90C1-70F9194C40EC}");
  virtual int GetStartingColumn() = 0;
  virtual int GetStartingRow() = 0;
  virtual int GetEndingColumn() = 0;
  virtual int GetEndingRow() = 0;
  // True once both ends are marked and enclose at least one character.
  virtual bool GetIsValid() = 0;
  virtual std::string GetText() = 0;
  virtual int GetSize() = 0;  // bytes of GetText
  // Mark the start or the end at the view's cursor.
  virtual void BeginBlock() = 0;
  virtual void EndBlock() = 0;
  virtual void Reset() = 0;
};

struct IOTAEditView : IInterface {
  RTL_INTERFACE(IInterface, "{C4065102-584C-43FF-8AC8-0B6635CFB27C}");
  virtual TOTAEditPos GetCursorPos() = 0;
  // The line is kept within the buffer's lines, the column at 1 or more.
  virtual void SetCursorPos(const TOTAEditPos& pos) = 0;
  virtual IntfPtr<IOTAEditBlock> GetBlock() = 0;
  virtual int GetTopRow() = 0;
  virtual int GetBottomRow() = 0;
  // Scrolls so that the row is in the middle of the view; the cursor stays.
  virtual void Center(int row, int col) = 0;
  // Scrolls so that the cursor is visible.
  virtual void MoveViewToCursor() = 0;
  virtual void Paint() = 0;
  // Between character positions and byte offsets of the buffer; line 1 starts behind a byte-order mark, and a
  // character index past the end of its line stops at the line's end.
  virtual int CharPosToPos(const TOTACharPos& pos) = 0;
  virtual TOTACharPos PosToCharPos(int pos) = 0;
  virtual IntfPtr<IOTAEditBuffer> GetBuffer() = 0;
};

// The source text of a module, held as UTF-8 bytes.
struct IOTASourceEditor : IOTAEditor {
  RTL_INTERFACE(IOTAEditor, "{4D460588-10A6-4CAD-87E7-5654266073F9}");
  virtual IntfPtr<IOTAEditReader> CreateReader() = 0;
  // Raises EInvalidOperation while another writer of this buffer is alive, or once the module is closed.
  virtual IntfPtr<IOTAEditWriter> CreateUndoableWriter() = 0;
  virtual int GetEditViewCount() = 0;
  virtual IntfPtr<IOTAEditView> GetEditView(int index) = 0;  // nullptr out of range
  // The lines the editor shows: a buffer ending in a line break has an empty last line.
  virtual int GetLinesInBuffer() = 0;
  // The editor's tabs for this file ("Code", "Design" for a form, then the registered sub-views that handle it).
  virtual int GetSubViewCount() = 0;
  virtual std::string GetSubViewIdentifier(int index) = 0;
  virtual int GetSubViewIndex() = 0;
  // Shows the tab with that view identifier; an unknown identifier changes nothing.
  virtual void SwitchToView(const std::string& identifier) = 0;
};

struct IOTAEditBuffer : IOTASourceEditor {
  RTL_INTERFACE(IOTASourceEditor, "{6E978166-9296-45E4-8407-E66526B12197}");
  virtual IntfPtr<IOTAEditView> GetTopView() = 0;
};

// The whole content of a source editor at once. Setting it marks the editor modified and clears its undo
// history; the cursor goes to the start.
struct IOTAEditorContent : IInterface {
  RTL_INTERFACE(IInterface, "{456EBB80-0B8D-4345-A657-9B0A68D55538}");
  virtual std::string GetContent() = 0;
  virtual void SetContent(const std::string& bytes) = 0;
};

struct IOTAModule : IInterface {
  RTL_INTERFACE(IInterface, "{A103392D-AC3B-4DE4-8F9A-2E773FB50AB3}");
  virtual int AddNotifier(const IntfPtr<IOTAModuleNotifier>& notifier) = 0;
  virtual void RemoveNotifier(int index) = 0;
  // Forced: no question and no veto. Otherwise a modified module asks whether to save first (Cancel keeps it
  // open), and an IDE notifier may veto on ofnFileClosing. True when the module is closed afterwards.
  virtual bool CloseModule(bool forceClosed) = 0;
  virtual std::string GetFileName() = 0;  // the full path
  virtual int GetModuleFileCount() = 0;
  virtual IntfPtr<IOTAEditor> GetModuleFileEditor(int index) = 0;  // nullptr out of range
  virtual void MarkModified() = 0;
  // Reads the files again from disk, dropping the buffers' undo history: forced always, otherwise only when a
  // file changed on disk and the module holds no unsaved change.
  virtual void Refresh(bool forceRefresh) = 0;
  // Writes the modified files (every file when forceSave) atomically, in the encoding they were read in.
  // changeName (Save As) is not offered here: false, nothing written. File errors raise.
  virtual bool Save(bool changeName, bool forceSave) = 0;
  virtual void Show() = 0;
};

// ---- projects, configurations and options ----------------------------------------------------------------

// A project option's value as the options hand it out: nothing (unset), a Boolean, a whole number, a number or
// text.
using TOTAOptionValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

// The value as text, as Delphi's VarToStr gives it: "" for nothing, "True"/"False", decimal numbers with ".".
inline std::string OptionValueToString(const TOTAOptionValue& value) {
  struct TVisitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      std::ostringstream out;
      out.imbue(std::locale::classic());
      out << d;
      return out.str();
    }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(TVisitor{}, value);
}

// One node of a project's configuration tree: a build configuration ("Base", "Debug" ...) or a configuration's
// node for one platform. Values are the raw MSBuild texts of the project file (macros unexpanded). A node's own
// value may refer to what it inherits as "$(<name>)"; the effective value is the own value with that reference
// replaced by the inherited one (or the inherited value when the node has none). A platform node inherits, as
// the IDE shows it, from the nodes of its configuration's ancestors on the same platform and from its
// configuration, ancestors first.
struct IOTABuildConfiguration : IInterface {
  RTL_INTERFACE(IInterface, "{F590B561-ECA2-4431-A6D7-BB97D8EE23B9}");
  virtual std::string GetName() = 0;
  // The MSBuild key ("Base", "Cfg_1", "Cfg_1_Win32").
  virtual std::string GetKey() = 0;
  // The configuration it inherits from; a platform node's parent is its configuration; nullptr for Base.
  virtual IntfPtr<IOTABuildConfiguration> GetParent() = 0;
  // The configurations derived from this one, in the project's order (platform nodes are not children).
  virtual int GetChildCount() = 0;
  virtual IntfPtr<IOTABuildConfiguration> GetChild(int index) = 0;  // nullptr out of range
  // "" for a configuration, the platform's name for a platform node.
  virtual std::string GetPlatform() = 0;
  // The platforms this configuration has a node for (empty for a platform node).
  virtual std::vector<std::string> GetPlatforms() = 0;
  // The node of this configuration for the platform (letter case ignored), nullptr when there is none.
  virtual IntfPtr<IOTABuildConfiguration> GetPlatformConfiguration(const std::string& platform) = 0;

  // Whether the node holds the property itself.
  virtual bool PropertyExists(const std::string& name) = 0;
  // The names of the properties the node holds itself, in the file's order.
  virtual int GetPropertyCount() = 0;
  virtual std::string GetPropertyName(int index) = 0;
  // The node's own value ("" when it has none), or with includeInherited the effective value.
  virtual std::string GetValue(const std::string& name, bool includeInherited) = 0;
  // The effective value of what the node inherits (its own value left out).
  virtual std::string GetInheritedValue(const std::string& name) = 0;
  // The value split at ";", entries trimmed, empty ones dropped; own entries keep a "$(<name>)" entry in place.
  virtual void GetValues(const std::string& name, rtl::TStrings& values, bool includeInherited) = 0;
  // The effective value as a whole number or Boolean ("true" in any letter case); EConvertError for other text.
  virtual int GetAsInteger(const std::string& name) = 0;
  virtual bool GetAsBoolean(const std::string& name) = 0;
  // Writes the node's own value. A derived configuration's platform node that would get the value it already
  // inherits from its parent configuration's platform node drops its own value instead, as the IDE does.
  virtual void SetValue(const std::string& name, const std::string& value) = 0;
  virtual void SetValues(const std::string& name, const rtl::TStrings& values) = 0;
  virtual void SetAsInteger(const std::string& name, int value) = 0;
  virtual void SetAsBoolean(const std::string& name, bool value) = 0;
  // Whether the node's own list merges what it inherits (its own value holds "$(<name>)"); true when the node
  // has no value of its own. Setting adds or removes the reference.
  virtual bool GetMerge(const std::string& name) = 0;
  virtual void SetMerge(const std::string& name, bool merge) = 0;
  // Drops the node's own value; nothing happens when it has none.
  virtual void Remove(const std::string& name) = 0;
};

// The build configurations of a project, reached through its options object.
struct IOTAProjectOptionsConfigurations : IInterface {
  RTL_INTERFACE(IInterface, "{55A4A36F-210E-4B0B-BD2D-A15354992A5C}");
  // Every configuration, Base included, in the project file's order.
  virtual int GetConfigurationCount() = 0;
  virtual IntfPtr<IOTABuildConfiguration> GetConfiguration(int index) = 0;  // nullptr out of range
  virtual IntfPtr<IOTABuildConfiguration> GetBaseConfiguration() = 0;      // nullptr when there is none
  virtual IntfPtr<IOTABuildConfiguration> GetActiveConfiguration() = 0;
  virtual std::string GetActiveConfigurationName() = 0;
  // Makes a configuration of this project the active one; the active platform gets a node under it when it
  // has none yet. EInvalidOperation for a node of another project or a platform node.
  virtual void SetActiveConfiguration(const IntfPtr<IOTABuildConfiguration>& configuration) = 0;
  virtual std::string GetActivePlatformName() = 0;
  // The active configuration's node for the active platform, nullptr when there is none.
  virtual IntfPtr<IOTABuildConfiguration> GetActivePlatformConfiguration() = 0;
  // A new configuration under parent, inheriting everything, with nodes for the platforms the parent has.
  // EInvalidOperation for a name in use, an empty name, or a name with a character that would change the
  // project file's conditions ("'", "$", "%", ";", control characters).
  virtual IntfPtr<IOTABuildConfiguration> AddConfiguration(const std::string& name,
                                                           const IntfPtr<IOTABuildConfiguration>& parent) = 0;
  // Removes the configuration with its nodes and values; Base and unknown names are left alone. The
  // configurations derived from it go with it. When it was active, its parent becomes active.
  virtual void RemoveConfiguration(const std::string& name) = 0;
};

// The target platforms of a project (implemented by the project).
struct IOTAProjectPlatforms : IInterface {
  RTL_INTERFACE(IInterface, "{4A03546D-37DD-4BDB-A50E-8B5AAFB6212F}");
  // Adds a platform the project type supports, not yet enabled, with a node under every configuration.
  // EInvalidOperation for a platform the project type does not support.
  virtual void AddPlatform(const std::string& platform) = 0;
  virtual std::string GetCurrentPlatform() = 0;
  // Makes an enabled platform the current one (the active configuration gets a node for it when it has none).
  // EInvalidOperation for a platform that is not enabled.
  virtual void SetCurrentPlatform(const std::string& platform) = 0;
  virtual bool GetEnabled(const std::string& platform) = 0;
  // Enables or disables one of the project's platforms. EInvalidOperation for disabling the current platform
  // or a platform the project does not have.
  virtual void SetEnabled(const std::string& platform, bool enabled) = 0;
  virtual std::vector<std::string> GetEnabledPlatforms() = 0;
  // The project's platforms, enabled or not.
  virtual std::vector<std::string> GetPlatforms() = 0;
  // The platforms the project's type can target.
  virtual std::vector<std::string> GetSupportedPlatforms() = 0;
};

// A project's options by name. Names of the IDE's own options ("MapFile", "OutputDir", "UnitOutputDir",
// "PkgDllDir", "Defines", "SearchPath") stand for their MSBuild properties; any other name is the property
// itself. Reading gives the effective value of the active configuration on the active platform, writing
// stores the value in the Base configuration. "TargetExtension" reads the output file's extension.
struct IOTAProjectOptions : IInterface {
  RTL_INTERFACE(IInterface, "{61BD073A-A159-484D-9E36-49B48058B92F}");
  // Nothing (std::monostate) for a value no configuration sets; a set value is its text.
  virtual TOTAOptionValue GetOptionValue(const std::string& name) = 0;
  // Booleans are stored as "true"/"false", numbers in decimal; nothing removes Base's own value.
  virtual void SetOptionValue(const std::string& name, const TOTAOptionValue& value) = 0;
  // The full path of the file a build of the active configuration and platform writes.
  virtual std::string GetTargetName() = 0;
};

// One file of a project as the project lists it.
struct IOTAModuleInfo : IInterface {
  RTL_INTERFACE(IInterface, "{C6BB4B31-951F-4AC7-BD85-127FC6B3DE7F}");
  // The unit name (the file name without folder and extension).
  virtual std::string GetName() = 0;
  virtual std::string GetFileName() = 0;  // the full path
  virtual std::string GetFormName() = 0;  // "" when it has no form
};

enum class TOTACompileMode { cmOTAMake, cmOTABuild, cmOTACheck, cmOTAMakeUnit, cmOTAClean };
using enum TOTACompileMode;
enum class TOTACompileResult { crOTAFailed, crOTASucceeded, crOTABackground };
using enum TOTACompileResult;

// Builds a project the way the IDE's Project menu does (see IOTACompileServices for the notifications). The
// compile progress dialog ("TProgressForm") stays open until its OK button is pressed when wait is set or the
// build failed. Returns whether the build succeeded; false also while another compile runs.
struct IOTAProjectBuilder : IInterface {
  RTL_INTERFACE(IInterface, "{4973DAAC-08CC-458C-B47F-FF87BE3FB980}");
  virtual bool BuildProject(TOTACompileMode mode, bool wait, bool clearMessages) = 0;
  // Clears the messages first.
  virtual bool BuildProject(TOTACompileMode mode, bool wait) = 0;
};

struct IOTAProject : IOTAModule {
  RTL_INTERFACE(IOTAModule, "{2960B505-CEE3-4C28-A913-C7754D054E0E}");
  // "Delphi.Personality" or "CPlusPlusBuilder.Personality".
  virtual std::string GetPersonality() = 0;
  virtual rtl::TGUID GetProjectGUID() = 0;
  // The options object also answers IOTAProjectOptionsConfigurations.
  virtual IntfPtr<IOTAProjectOptions> GetProjectOptions() = 0;
  virtual IntfPtr<IOTAProjectBuilder> GetProjectBuilder() = 0;
  virtual std::string GetCurrentConfiguration() = 0;
  virtual std::string GetCurrentPlatform() = 0;
  // The project's files: its main source first, then the files the project file lists, in its order.
  virtual int GetModuleCount() = 0;
  virtual IntfPtr<IOTAModuleInfo> GetModule(int index) = 0;  // nullptr out of range
  // Every file of the project: the project file, its main source, its resource file, each listed file and the
  // form beside a unit.
  virtual void GetCompleteFileList(rtl::TStrings& files) = 0;
  // Adds a file (a unit, form, resource script, or any other file); a unit goes into the main source's uses
  // (contains) clause, which the IDE writes anew in its own layout. EInvalidOperation for a file the project
  // already lists. Marks the project modified.
  virtual void AddFile(const std::string& fileName, bool isUnitOrForm) = 0;
  // The same, nested under parent (a file of the project) in the Project Manager.
  virtual void AddFileWithParent(const std::string& fileName, bool isUnitOrForm, const std::string& parent) = 0;
  // Removes a file the project lists (the path compared ignoring case); the main source's clause and its form
  // creation follow. Nothing happens for a file it does not list.
  virtual void RemoveFile(const std::string& fileName) = 0;
  // Renames a file of the project on disk at once, with its form and its unit declaration, and switches the
  // reference of every open project that lists it. False (nothing changed) when the project does not list the
  // old file or it is not there, when the new file or its form exists or its folder does not, or when the old
  // file is open with unsaved changes.
  virtual bool Rename(const std::string& oldFileName, const std::string& newFileName) = 0;
};

// The open project group: its projects in the group file's order and the active one.
struct IOTAProjectGroup : IOTAModule {
  RTL_INTERFACE(IOTAModule, "{F91B4CF0-96C9-4345-AA07-2261EDB47CDD}");
  virtual int GetProjectCount() = 0;
  virtual IntfPtr<IOTAProject> GetProject(int index) = 0;  // nullptr out of range
  virtual IntfPtr<IOTAProject> GetActiveProject() = 0;     // nullptr when the group has no project
  // A project of the group; anything else is ignored.
  virtual void SetActiveProject(const IntfPtr<IOTAProject>& project) = 0;
  // Takes the project out of the group (it stays open); the active project moves to its neighbour.
  virtual void RemoveProject(const IntfPtr<IOTAProject>& project) = 0;
};

enum class TOTAFileNotification {
  ofnFileOpening, ofnFileOpened, ofnFileClosing, ofnDefaultDesktopLoad, ofnDefaultDesktopSave, ofnProjectDesktopLoad,
  ofnProjectDesktopSave, ofnPackageInstalled, ofnPackageUninstalled, ofnActiveProjectChanged
};
using enum TOTAFileNotification;

struct IOTAIDENotifier : IOTANotifier {
  RTL_INTERFACE(IOTANotifier, "{0F9DF99F-A1BF-47BA-BD0F-29511B6FB8DC}");
  virtual void FileNotification(TOTAFileNotification notifyCode, const std::string& fileName, bool& cancel) = 0;
  virtual void BeforeCompile(const IntfPtr<IOTAProject>& project, bool& cancel) = 0;
  virtual void AfterCompile(bool succeeded) = 0;
};

// The IDE calls a notifier's newest version of BeforeCompile and AfterCompile only: these instead of
// IOTAIDENotifier's when the notifier answers IOTAIDENotifier50, and the AfterCompile of IOTAIDENotifier80
// instead of both when it answers that.
struct IOTAIDENotifier50 : IOTAIDENotifier {
  RTL_INTERFACE(IOTAIDENotifier, "{42A91B00-26F0-47D2-A65C-8FCD038B05C3}");
  using IOTAIDENotifier::AfterCompile;
  using IOTAIDENotifier::BeforeCompile;
  virtual void BeforeCompile(const IntfPtr<IOTAProject>& project, bool isCodeInsight, bool& cancel) = 0;
  virtual void AfterCompile(bool succeeded, bool isCodeInsight) = 0;
};

struct IOTAIDENotifier80 : IOTAIDENotifier50 {
  RTL_INTERFACE(IOTAIDENotifier50, "{EFE9EC89-FA86-4F19-A204-28926CAB922D}");
  using IOTAIDENotifier50::AfterCompile;
  virtual void AfterCompile(const IntfPtr<IOTAProject>& project, bool succeeded, bool isCodeInsight) = 0;
};

// Told about every compile, in this order: ProjectGroupCompileStarted; per project the IDE notifiers'
// BeforeCompile, ProjectCompileStarted, the compile, ProjectCompileFinished, the IDE notifiers' AfterCompile;
// then ProjectGroupCompileFinished. A single project's build is a group compile of one project.
struct IOTACompileNotifier : IInterface {
  RTL_INTERFACE(IInterface, "{EB185E17-2987-4BD9-92C0-89E35E576C20}");
  virtual void ProjectCompileStarted(const IntfPtr<IOTAProject>& project, TOTACompileMode mode) = 0;
  virtual void ProjectCompileFinished(const IntfPtr<IOTAProject>& project, TOTACompileResult result) = 0;
  virtual void ProjectGroupCompileStarted(TOTACompileMode mode) = 0;
  virtual void ProjectGroupCompileFinished(TOTACompileResult result) = 0;
};

struct IOTACompileServices : IInterface {
  RTL_INTERFACE(IInterface, "{68C486EF-C079-4D40-B462-2C0DD21FE342}");
  virtual int AddNotifier(const IntfPtr<IOTACompileNotifier>& notifier) = 0;
  virtual void RemoveNotifier(int index) = 0;
  // Compiles the projects in order as one group compile (see IOTAProjectBuilder for wait and the dialog); an
  // IDE notifier cancelling BeforeCompile skips that project. Failed when any project failed or was skipped.
  virtual TOTACompileResult CompileProjects(const std::vector<IntfPtr<IOTAProject>>& projects, TOTACompileMode mode,
                                            bool wait, bool clearMessages) = 0;
};

// Sections of the suite's own settings in a project or project group file (under the file's
// ProjectExtensions/BorlandProject element), written to disk whenever the IDE saves that file. A returned node
// belongs to the module's document and stays valid while the module is open; changing it does not mark the
// module modified.
struct IOTAProjectFileStorage : IInterface {
  RTL_INTERFACE(IInterface, "{81515027-EEED-442F-977C-8F39F53D8D0A}");
  // The section element, or an empty node when the file has none (or the module is no project or group).
  virtual pugi::xml_node GetProjectStorageNode(const IntfPtr<IOTAModule>& module, const std::string& nodeName,
                                               bool localProjectFile) = 0;
  // Adds an empty section element (or gives the one there is); empty for a module that is no project or group.
  virtual pugi::xml_node AddNewSection(const IntfPtr<IOTAModule>& module, const std::string& sectionName,
                                       bool localProjectFile) = 0;
};

// ---- deployment: SDKs and connection profiles of remote platforms ---------------------------------------

// The SDKs set up for the platforms whose builds run on another machine (Tools > Options > Deployment >
// SDK Manager).
struct IOTAPlatformSDKServices : IInterface {
  RTL_INTERFACE(IInterface, "{6C659F7B-FD36-478C-85C5-F2942C224FD9}");
  // The name of the platform's default SDK (the platform's letter case ignored); "" when none is set up.
  virtual std::string GetDefaultForPlatform(const std::string& platform) = 0;
  // Makes the SDK the platform's default; "" leaves the platform without one.
  virtual void SetDefaultForPlatform(const std::string& platform, const std::string& sdkName) = 0;
};

// The connection profiles (PAServer) through which remote platforms are built.
struct IOTARemoteProfileServices : IInterface {
  RTL_INTERFACE(IInterface, "{AF6D9681-143F-48FD-AC78-418DFCF6BAC8}");
  // The name of the platform's default connection profile; "" when none is set up.
  virtual std::string GetDefaultForPlatform(const std::string& platform) = 0;
  virtual void SetDefaultForPlatform(const std::string& platform, const std::string& profileName) = 0;
};

// ---- IOTAServices ----------------------------------------------------------------------------------------

struct IOTAServices : IInterface {
  RTL_INTERFACE(IInterface, "{D1358CFB-9B5C-4E6C-BC4B-C6D06C6689C1}");
  virtual int AddNotifier(const IntfPtr<IOTAIDENotifier>& notifier) = 0;                      // 1
  virtual void RemoveNotifier(int index) = 0;                                                  // 2
  virtual std::string GetBaseRegistryKey() = 0;                                                // 3
  virtual std::string GetProductIdentifier() = 0;                                              // 4
  virtual rtl::HWND GetParentHandle() = 0;                                                     // 5
  virtual std::string GetRootDirectory() = 0;                                                  // 6
  virtual std::string GetBinDirectory() = 0;                                                   // 7
  virtual std::string GetTemplateDirectory() = 0;                                              // 8
  virtual std::string GetApplicationDataDirectory() = 0;                                       // 9
  virtual std::string GetLocalApplicationDataDirectory() = 0;                                  // 10
  virtual std::string ExpandRootMacro(const std::string& s) = 0;                               // 11
  virtual bool IsProductRunning() = 0;                                                         // 12
  // The IDE's user-interface languages, most preferred first ("de-DE,en-US" for a German IDE).
  virtual std::string GetIDEUILanguage() = 0;                                                  // 13
};

// ---- INTAServices ----------------------------------------------------------------------------------------

struct INTACustomDockableForm : IInterface {
  RTL_INTERFACE(IInterface, "{F8EF756F-4E95-4F1F-B229-A3DEF7BCC350}");
  virtual std::string GetCaption() = 0;
  virtual std::string GetIdentifier() = 0;
  virtual TCustomFrameClass GetFrameClass() = 0;
  virtual void FrameCreated(vcl::TCustomFrame* frame) = 0;
  virtual vcl::TCustomActionList* GetMenuActionList() = 0;
  virtual vcl::TCustomImageList* GetMenuImageList() = 0;
  virtual void CustomizePopupMenu(vcl::TPopupMenu* popupMenu) = 0;
  virtual vcl::TCustomActionList* GetToolBarActionList() = 0;
  virtual vcl::TCustomImageList* GetToolBarImageList() = 0;
  virtual void CustomizeToolBar(vcl::TComponent* toolBar) = 0;
  virtual void LoadWindowState(rtl::TMemIniFile& desktop, const std::string& section) = 0;
  virtual void SaveWindowState(rtl::TMemIniFile& desktop, const std::string& section, bool isProject) = 0;
  virtual uint32_t GetEditState() = 0;
  virtual bool EditAction(int action) = 0;
};

struct INTAServices : IInterface {
  RTL_INTERFACE(IInterface, "{8209041F-F37F-4570-88B8-6C310FFFF81A}");
  virtual vcl::TMainMenu* GetMainMenu() = 0;
  virtual vcl::TCustomActionList* GetActionList() = 0;
  virtual vcl::TCustomImageList* GetImageList() = 0;
  virtual void RegisterDockableForm(const IntfPtr<INTACustomDockableForm>& form) = 0;
  virtual void UnregisterDockableForm(const IntfPtr<INTACustomDockableForm>& form) = 0;
  // Creates the host form with the form's frame once; later calls bring that form to the front.
  virtual vcl::TCustomForm* CreateDockableForm(const IntfPtr<INTACustomDockableForm>& form) = 0;
};

// ---- messages --------------------------------------------------------------------------------------------

struct IOTAMessageGroup : IInterface {
  RTL_INTERFACE(IInterface, "{78F442D6-36C6-4F56-AFA5-3A67D1E499A3}");
  virtual std::string GetName() = 0;
};

struct IOTACustomMessage : IInterface {
  RTL_INTERFACE(IInterface, "{77979CAB-C330-4AB8-86C4-44ED3F750DD8}");
  virtual int GetColumnNumber() = 0;
  virtual std::string GetFileName() = 0;
  virtual int GetLineNumber() = 0;
  virtual std::string GetLineText() = 0;
  virtual void ShowHelp() = 0;
};

struct INTACustomDrawMessage : IOTACustomMessage {
  RTL_INTERFACE(IOTACustomMessage, "{17354F7A-8F72-45E5-A981-43AA6C7F892F}");
  virtual void Draw(vcl::TCanvas& canvas, const vcl::TRect& rect, bool wrap) = 0;
  virtual vcl::TRect CalcRect(vcl::TCanvas& canvas, int maxWidth, bool wrap) = 0;
};

struct IOTAMessageServices : IInterface {
  RTL_INTERFACE(IInterface, "{29E893DB-DD9A-4CEA-B2EE-57532E01A9B9}");
  virtual IntfPtr<IOTAMessageGroup> AddMessageGroup(const std::string& groupName) = 0;
  virtual IntfPtr<IOTAMessageGroup> GetGroup(const std::string& groupName) = 0;
  virtual void RemoveMessageGroup(const IntfPtr<IOTAMessageGroup>& group) = 0;
  // A null group means the IDE's default group.
  virtual void AddCustomMessage(const IntfPtr<IOTACustomMessage>& message,
                                const IntfPtr<IOTAMessageGroup>& group = nullptr) = 0;
  virtual void AddTitleMessage(const std::string& text, const IntfPtr<IOTAMessageGroup>& group = nullptr) = 0;
  virtual void ClearMessageGroup(const IntfPtr<IOTAMessageGroup>& group) = 0;
  virtual void ClearAllMessages() = 0;
  virtual void ShowMessageView(const IntfPtr<IOTAMessageGroup>& group) = 0;
  // The groups in the order of the message view's tabs ("Build" first).
  virtual int GetMessageGroupCount() = 0;
  virtual IntfPtr<IOTAMessageGroup> GetMessageGroup(int index) = 0;  // nullptr out of range
};

enum class TOTAMessageKind { otamkHint, otamkWarn, otamkError, otamkFatal, otamkInfo };
using enum TOTAMessageKind;

// A compiler's message line in the message view. Its line text reads as the compiler's, for example
// "[dcc32 Error] Unit1.pas(12): E2003 Undeclared identifier: 'x'" (the kind's word in the IDE's language).
struct IOTACompilerMessage : IOTACustomMessage {
  RTL_INTERFACE(IOTACustomMessage, "{CA0F66EF-8849-42E8-8AB3-FC160D0B6670}");
  virtual TOTAMessageKind GetKind() = 0;
  virtual std::string GetToolName() = 0;      // "dcc32", "dcc64", "bcc32c" ...
  virtual std::string GetMessageText() = 0;   // the code and the text: "E2003 Undeclared identifier: 'x'"
};

// The lines a message group holds, in the view's order (title lines and custom messages alike); answered by
// the groups of IOTAMessageServices.
struct IOTAMessageGroupLines : IInterface {
  RTL_INTERFACE(IInterface, "{97C68C5E-B874-4147-A654-0468DB04E2B7}");
  virtual int GetLineCount() = 0;
  virtual IntfPtr<IOTACustomMessage> GetLine(int index) = 0;  // nullptr out of range
};

// ---- theming ---------------------------------------------------------------------------------------------

struct INTAIDEThemingServicesNotifier : IOTANotifier {
  RTL_INTERFACE(IOTANotifier, "{4CBFAA40-89E6-412C-B667-9034666E2931}");
  virtual void ChangingTheme() = 0;
  virtual void ChangedTheme() = 0;
};

// The colours of the active IDE style.
struct IOTAStyleServices : IInterface {
  RTL_INTERFACE(IInterface, "{0FBB2181-3DFE-4F29-9793-785462D2E099}");
  virtual vcl::TColor GetSystemColor(vcl::TColor color) = 0;
  virtual bool IsDark() = 0;
};

struct IOTAIDEThemingServices : IInterface {
  RTL_INTERFACE(IInterface, "{DEAD2647-9B2C-4084-A61E-1E69A9179637}");
  virtual int AddNotifier(const IntfPtr<INTAIDEThemingServicesNotifier>& notifier) = 0;
  virtual void RemoveNotifier(int index) = 0;
  virtual std::string GetActiveTheme() = 0;
  virtual bool GetIDEThemingEnabled() = 0;
  virtual IntfPtr<IOTAStyleServices> GetStyleServices() = 0;
  virtual void ApplyTheme(vcl::TComponent* component) = 0;
  virtual void RegisterFormClass(const std::string& formClassName) = 0;
};

// The IDE's colour table by number, also reachable under an identity of its own.
struct IOTAIDEColors : IInterface {
  RTL_INTERFACE(IInterface, "{14C3D21A-FB47-43A9-9BC1-35BE3EF030ED}");
  virtual vcl::TColor GetColor(int number) = 0;  // 1
};

// The IDE's UI services: colour by number (1 errors, 6 warnings ...) and the IDE's message dialog.
struct IOTAIDEUIServices : IInterface {
  RTL_INTERFACE(IInterface, "{14C3E81A-FB47-43A9-9BC1-35BE3EF030ED}");
  virtual vcl::TColor GetColor(int number) = 0;                                                // 1
  virtual std::string GetThemeName() = 0;                                                      // 2
  virtual bool IsDark() = 0;                                                                   // 3
  virtual int GetScale() = 0;                                                                  // 4
  virtual rtl::HWND GetMainWindow() = 0;                                                       // 5
  virtual int MessageDlg(const std::string& msg, vcl::TMsgDlgType type, vcl::TMsgDlgButtons buttons,
                         int helpContext) = 0;                                                 // 6
};

// ---- options ---------------------------------------------------------------------------------------------

struct INTAAddInOptions : IInterface {
  RTL_INTERFACE(IInterface, "{4B348F3E-6D01-4D88-A565-4C8C0EBF4335}");
  virtual std::string GetArea() = 0;
  virtual std::string GetCaption() = 0;
  virtual TCustomFrameClass GetFrameClass() = 0;
  virtual void FrameCreated(vcl::TCustomFrame* frame) = 0;
  virtual void DialogClosed(bool accepted) = 0;
  virtual bool ValidateContents() = 0;
  virtual int GetHelpContext() = 0;
  virtual bool IncludeInIDEInsight() = 0;
};

struct INTAEnvironmentOptionsServices : IInterface {
  RTL_INTERFACE(IInterface, "{88EAA6AC-B8C0-42F7-9C00-E5D31B815998}");
  virtual void RegisterAddInOptions(const IntfPtr<INTAAddInOptions>& options) = 0;
  virtual void UnregisterAddInOptions(const IntfPtr<INTAAddInOptions>& options) = 0;
};

// ---- modules, actions and editor sub-views ---------------------------------------------------------------

struct IOTAModuleServices : IInterface {
  RTL_INTERFACE(IInterface, "{55A5E848-27FB-4880-8E7C-7F05A9802482}");
  // The open modules in the order they were opened.
  virtual int GetModuleCount() = 0;
  virtual IntfPtr<IOTAModule> GetModule(int index) = 0;  // nullptr out of range
  // The module of a file (its unit or its form): the name as given, else its full path (a relative name against
  // the current folder); letter case counts only when it tells two open modules apart. Nullptr when not open.
  virtual IntfPtr<IOTAModule> FindModule(const std::string& fileName) = 0;
  // The module whose editor is in front; nullptr when none is open.
  virtual IntfPtr<IOTAModule> CurrentModule() = 0;
  // The open project group; opening a project without one makes an untitled group around it. nullptr while no
  // project is open.
  virtual IntfPtr<IOTAProjectGroup> GetMainProjectGroup() = 0;
  // The group's active project, nullptr when there is none.
  virtual IntfPtr<IOTAProject> GetActiveProject() = 0;
  // Closes every file, project and the group as CloseModule(false) would, asking to save what is modified;
  // false when something stayed open (a Cancel or a veto).
  virtual bool CloseAll() = 0;
  // Saves every modified file, project and group; false when one could not be saved.
  virtual bool SaveAll() = 0;
};

// The file-type filters of the IDE's open and save dialogs, per personality: named groups of masks ("SBOM Files"
// with "*.cdx.json"). Names and masks compare ignoring case. Every change answers false for a personality the IDE
// does not have.
struct IOTAFileFilterServices : IInterface {
  RTL_INTERFACE(IInterface, "{F6B15FD1-E9D6-4DCC-8ACD-06143F1F67BE}");
  virtual bool PersonalityExists(const std::string& personality) = 0;
  // A group that exists already is kept with its masks.
  virtual bool AddFileFilterGroup(const std::string& personality, const std::string& group) = 0;
  // False when the group does not exist; a mask the group has already is not added twice.
  virtual bool AddFileFilterMask(const std::string& personality, const std::string& group, const std::string& mask) = 0;
  // False when the group or the mask is not there.
  virtual bool RemoveFileFilterMask(const std::string& personality, const std::string& group,
                                    const std::string& mask) = 0;
  // Removes the group with its masks; false when it is not there.
  virtual bool RemoveFileFilterGroup(const std::string& personality, const std::string& group) = 0;
};

struct IOTAActionServices : IInterface {
  RTL_INTERFACE(IInterface, "{F17A7BC9-E07D-11D1-AB0B-00C04FB16FB3}");
  // Opens the file in the editor (or brings its open module to the front). A ".dfm" opens the unit beside it;
  // a project or project group file opens as OpenProject(fileName, false) does.
  // False when the file cannot be read or an IDE notifier cancels on ofnFileOpening.
  virtual bool OpenFile(const std::string& fileName) = 0;
  // Reads an open file again from disk, dropping unsaved changes. False when it is not open or unreadable.
  virtual bool ReloadFile(const std::string& fileName) = 0;
  // Opens a project (".dproj", ".cbproj", or the ".dpr"/".dpk" beside a ".dproj") into the open group, or a
  // project group (".groupproj"), which replaces the open one. newProjGroup closes every project first and
  // makes a new group. True when the project is open afterwards (also when it already was); false when the
  // file cannot be read, a notifier cancels on ofnFileOpening, or closing the open group was cancelled.
  virtual bool OpenProject(const std::string& fileName, bool newProjGroup) = 0;
};

// A tab of its own in the code editor for the files it handles. The context names the file's editor (the
// editor-view services turn it into the module and the file name); the view object is the frame the IDE made
// from GetFrameClass for that file. Edit actions and edit states are the IDE's numbers.
struct INTACustomEditorSubView : IInterface {
  RTL_INTERFACE(IInterface, "{655AA26C-5898-4DB5-B21F-4F55E9B2B407}");
  virtual std::string GetCaption() = 0;
  virtual std::string GetViewIdentifier() = 0;
  virtual bool GetCanCloneView() = 0;
  // Tabs are ordered by priority, lowest first, after the editor's own tabs.
  virtual int GetPriority() = 0;
  virtual bool Handles(const IntfPtr<IInterface>& context) = 0;
  virtual TCustomFrameClass GetFrameClass() = 0;
  virtual void FrameCreated(vcl::TCustomFrame* frame) = 0;
  // Every time the tab becomes the shown one.
  virtual void Display(const IntfPtr<IInterface>& context, vcl::TObject* viewObject) = 0;
  // When the tab stops being shown.
  virtual void Hide(const IntfPtr<IInterface>& context, vcl::TObject* viewObject) = 0;
  // Before the frame goes (the file closes or the view is unregistered).
  virtual void ViewClosed(const IntfPtr<IInterface>& context, vcl::TObject* viewObject) = 0;
  virtual bool EditAction(const IntfPtr<IInterface>& context, int action, vcl::TObject* viewObject) = 0;
  virtual uint32_t GetEditState(const IntfPtr<IInterface>& context, vcl::TObject* viewObject) = 0;
};

struct IOTAEditorViewServices : IInterface {
  RTL_INTERFACE(IInterface, "{75FE2D18-622B-4198-A092-ADD1E91612BD}");
  // Returns the registration handle that UnregisterEditorSubView takes; the IDE holds the view until then.
  virtual void* RegisterEditorSubView(const IntfPtr<INTACustomEditorSubView>& subView) = 0;
  // An unknown handle is ignored.
  virtual void UnregisterEditorSubView(void* handle) = 0;
  // False (and module empty) for a context that is not an open file's.
  virtual bool ContextToModule(const IntfPtr<IInterface>& context, IntfPtr<IOTAModule>& module) = 0;
  virtual bool ContextToFilename(const IntfPtr<IInterface>& context, std::string& fileName) = 0;
};

// ---- about box and splash screen -------------------------------------------------------------------------

// Bitmaps are passed by pointer; the service keeps its own copy, the caller may free its bitmap at once.
struct IOTAAboutBoxServices : IInterface {
  RTL_INTERFACE(IInterface, "{62A2F7FD-16F1-45B9-9417-A2D293D07A22}");
  virtual int AddPluginInfo(const std::string& title, const std::string& description, const vcl::TBitmap* image,
                            bool isUnregistered = false, const std::string& licenseStatus = "",
                            const std::string& skuName = "", bool isSubscription = false) = 0;
  virtual void RemovePluginInfo(int index) = 0;
};

struct IOTASplashScreenServices : IInterface {
  RTL_INTERFACE(IInterface, "{A6E555DA-9F52-4D66-8D0B-F5C7CDC22A0F}");
  virtual void AddPluginBitmap(const std::string& caption, const vcl::TBitmap* bitmap, bool isUnregistered = false,
                               const std::string& licenseStatus = "", const std::string& skuName = "") = 0;
  virtual void StatusMessage(const std::string& message) = 0;
};

// ---- welcome page ----------------------------------------------------------------------------------------

struct INTAWelcomePagePlugin : IInterface {
  RTL_INTERFACE(IInterface, "{40CC91D8-709B-4FFD-849E-A023895697E2}");
  virtual std::string GetPluginID() = 0;
  virtual std::string GetPluginName() = 0;
  virtual bool GetPluginVisible() = 0;
};

struct INTAWelcomePageContentPluginCreator : INTAWelcomePagePlugin {
  RTL_INTERFACE(INTAWelcomePagePlugin, "{EF36B266-4D64-4D64-8782-B7B09D7C293B}");
  virtual vcl::TCustomFrame* CreateView() = 0;
  virtual void DestroyView() = 0;
  virtual vcl::TCustomFrame* GetView() = 0;
  virtual std::vector<vcl::TGraphic*> GetIcon() = 0;
  virtual int GetIconIndex() = 0;
  virtual void SetIconIndex(int index) = 0;
};

// The container frame the welcome page creates for a plug-in: a caption strip above the client content.
struct INTAWelcomePageCaptionFrame : IInterface {
  RTL_INTERFACE(IInterface, "{2E6BCE6D-60BB-42C5-B24A-30C40976F202}");
  virtual void SetCaptionFrame(vcl::TCustomFrame* frame) = 0;
  virtual vcl::TCustomFrame* GetCaptionFrame() = 0;
  virtual void SetClientFrame(vcl::TCustomFrame* frame) = 0;
  virtual vcl::TCustomFrame* GetClientFrame() = 0;
};

// Painting helpers of the welcome page.
struct INTAWelcomePageModelItemsPainter : IInterface {
  RTL_INTERFACE(IInterface, "{996AC521-40D2-4FA4-94A8-E9F2EB16199D}");
  virtual void PaintItemBackground(vcl::TCanvas& canvas, const vcl::TRect& rect, vcl::TColor color) = 0;
  virtual void PaintBackground(vcl::TCanvas& canvas, vcl::TControl* control, vcl::TColor color, uint8_t alpha) = 0;
};

struct INTAWelcomePagePluginService : IInterface {
  RTL_INTERFACE(IInterface, "{E5B92430-BD55-473D-9B8D-EC55AC82F3E0}");
  virtual void RegisterPluginCreator(const IntfPtr<INTAWelcomePagePlugin>& creator) = 0;
  virtual void UnRegisterPlugin(const std::string& pluginId) = 0;
  // A new container frame for the plug-in; it supports INTAWelcomePageCaptionFrame.
  virtual vcl::TCustomFrame* CreateCaptionFrame(const std::string& pluginId, const std::string& caption,
                                                vcl::TCustomFrame* client = nullptr) = 0;
};

// ---- design-time packages --------------------------------------------------------------------------------

// A design-time package the IDE knows.
struct IOTAPackageInfo : IInterface {
  RTL_INTERFACE(IInterface, "{E32FFFE3-A71A-4C3A-BF5D-9CC614BB2DA5}");
  virtual std::string GetName() = 0;      // the file name without folder and extension
  virtual std::string GetFileName() = 0;  // the full path
  // The package's FileDescription version text, "" when it has none.
  virtual std::string GetDescription() = 0;
  virtual bool GetLoaded() = 0;
  // Loads or unloads the package in the running IDE; it stays in the list either way.
  virtual void SetLoaded(bool loaded) = 0;
};

// The packages the IDE knows, in the order it got them, and the component classes each one registers.
struct IOTAPackageServices : IInterface {
  RTL_INTERFACE(IInterface, "{1545C514-28DE-4EEC-B58E-8A753714E87F}");
  virtual int GetPackageCount() = 0;
  virtual std::string GetPackageName(int index) = 0;  // "" out of range
  virtual int GetComponentCount(int packageIndex) = 0;
  virtual std::string GetComponentName(int packageIndex, int componentIndex) = 0;
};

struct IOTAPackageServices210 : IOTAPackageServices {
  RTL_INTERFACE(IOTAPackageServices, "{8B8B30F6-CACB-485F-BF06-267090B0A108}");
  // Loads the package and adds it to the list; false when it is known already or does not load.
  virtual bool InstallPackage(const std::string& fileName) = 0;
  // Unloads the package and takes it off the list; false for a package the IDE does not know.
  virtual bool UninstallPackage(const std::string& fileName) = 0;
  virtual IntfPtr<IOTAPackageInfo> GetPackageInfo(int index) = 0;  // nullptr out of range
};

// ---- the IDE's globals -----------------------------------------------------------------------------------

// The IDE's services object {C9E8E577-B5D8-43F3-BC84-6A734A015732}: one object answering QueryInterface for
// every service; nullptr while no IDE runs.
inline constexpr rtl::TGUID IID_BorlandIDEServices = rtl::GuidOf("{C9E8E577-B5D8-43F3-BC84-6A734A015732}");
extern IInterface* BorlandIDEServices;
// Nullptr when the IDE shows no splash screen / has no welcome page.
extern IOTASplashScreenServices* SplashScreenServices;
extern INTAWelcomePagePluginService* WelcomePagePluginService;

// Called by a package's Register: the IDE takes the wizard and releases it when the package unloads.
void RegisterPackageWizard(const IntfPtr<IOTAWizard>& wizard);
// Called by a package's Register: the component classes it puts on a page of the component palette.
void RegisterComponents(const std::string& page, const std::vector<std::string>& classNames);

}  // namespace ota
ZANT_PLATFORM_END

#include "toolsapi/DebuggerAPI.h"
