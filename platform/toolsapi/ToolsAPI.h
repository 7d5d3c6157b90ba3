// Our declarations of the Open Tools API interfaces the suite speaks to the IDE through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Guid.h"
#include "rtl/IniFiles.h"
#include "rtl/Interface.h"
#include "rtl/MainLoop.h"
#include "rtl/Platform.h"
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

// The form of a unit (the ".dfm" beside it).
struct IOTAFormEditor : IOTAEditor {
  RTL_INTERFACE(IOTAEditor, "{F17A7BD2-E07D-11D1-AB0B-00C04FB16FB3}");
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

struct IOTAProject : IOTAModule {
  RTL_INTERFACE(IOTAModule, "{2960B505-CEE3-4C28-A913-C7754D054E0E}");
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
};

struct IOTAActionServices : IInterface {
  RTL_INTERFACE(IInterface, "{F17A7BC9-E07D-11D1-AB0B-00C04FB16FB3}");
  // Opens the file in the editor (or brings its open module to the front). A ".dfm" opens the unit beside it.
  // False when the file cannot be read or an IDE notifier cancels on ofnFileOpening.
  virtual bool OpenFile(const std::string& fileName) = 0;
  // Reads an open file again from disk, dropping unsaved changes. False when it is not open or unreadable.
  virtual bool ReloadFile(const std::string& fileName) = 0;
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

}  // namespace ota
ZANT_PLATFORM_END
