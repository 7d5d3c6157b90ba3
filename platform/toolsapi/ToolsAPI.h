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
  RTL_INTERFACE(IInterface, "{D4925D2E-5F71-4043-8B49-80392BC178D7}");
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

// Modules, projects and editors: declared here so notifiers can name them; the module model comes later.
struct IOTAModule : IInterface {
  RTL_INTERFACE(IInterface, "{A103392D-AC3B-4DE4-8F9A-2E773FB50AB3}");
  virtual std::string GetFileName() = 0;
};
struct IOTAProject : IOTAModule {
  RTL_INTERFACE(IOTAModule, "{2960B505-CEE3-4C28-A913-C7754D054E0E}");
};
struct IOTAEditor : IInterface {
  RTL_INTERFACE(IInterface, "{DA34445E-5333-4289-BD9A-F48692D10348}");
  virtual std::string GetFileName() = 0;
};
struct IOTASourceEditor : IOTAEditor {
  RTL_INTERFACE(IOTAEditor, "{CA0C104D-EE6A-4142-A0B4-F064C2D7B6DC}");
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
  RTL_INTERFACE(IOTANotifier, "{AF4F0383-0D9F-49FE-9BEE-4C9FFBA5C6BB}");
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

// ---- editor sub-views ------------------------------------------------------------------------------------

struct INTACustomEditorSubView : IInterface {
  RTL_INTERFACE(IInterface, "{655AA26C-5898-4DB5-B21F-4F55E9B2B407}");
  virtual void Display(const IntfPtr<IOTAModule>& module, vcl::TCustomFrame* view) = 0;
  virtual bool EditAction(const IntfPtr<IOTAModule>& module, int action) = 0;
  virtual void FrameCreated(vcl::TCustomFrame* frame) = 0;
  virtual std::string GetCanCloneView() = 0;
  virtual std::string GetCaption() = 0;
  virtual uint32_t GetEditState() = 0;
  virtual TCustomFrameClass GetFrameClass() = 0;
  virtual int GetPriority() = 0;
  virtual std::string GetViewIdentifier() = 0;
  virtual bool Handles(const IntfPtr<IOTAModule>& module) = 0;
  virtual void Hide(const IntfPtr<IOTAModule>& module, vcl::TCustomFrame* view) = 0;
  virtual void ViewClosed(const IntfPtr<IOTAModule>& module, vcl::TCustomFrame* view) = 0;
};

struct IOTAEditorViewServices : IInterface {
  RTL_INTERFACE(IInterface, "{75FE2D18-622B-4198-A092-ADD1E91612BD}");
  // Returns the registration handle that UnregisterEditorSubView takes.
  virtual void* RegisterEditorSubView(const IntfPtr<INTACustomEditorSubView>& subView) = 0;
  virtual void UnregisterEditorSubView(void* handle) = 0;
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
