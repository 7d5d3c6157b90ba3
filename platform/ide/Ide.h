// The headless IDE: main window, menus, the services object and the service implementations behind it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Tabs.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TPackageManager;
class TModuleManager;
class TProjectManager;
class TDebugger;

struct TIdeOptions {
  std::string BdsDir;        // the stand-in's installation folder
  std::string SettingsDir;   // per-user settings
  std::string Language = "en";  // "de" or "en"
};

// The message view: one tree per group ("MessageTreeView0" ...) and the tab set "MessageGroups".
class TMessageViewForm : public vcl::TForm {
 public:
  explicit TMessageViewForm(vcl::TComponent* owner);
  vcl::TTabSet* MessageGroups() const { return FTabs; }
  vcl::TTreeView* TreeOf(int groupIndex) const;
  vcl::TTreeView* AddTree();
  void RemoveTree(int groupIndex);
  // Paints custom-draw messages through their CalcRect/Draw onto canvas, one below the other.
  void PaintGroup(int groupIndex, vcl::TCanvas& canvas, int width);

 private:
  vcl::TTabSet* FTabs;
  std::vector<vcl::TTreeView*> FTrees;
};

// One page of the options dialog while it is open.
struct TOptionsPage {
  rtl::IntfPtr<ota::INTAAddInOptions> Options;
  vcl::TCustomFrame* Frame = nullptr;
  vcl::TTreeNode* Node = nullptr;  // its entry in the dialog's tree of pages
};

class TIde {
 public:
  explicit TIde(TIdeOptions options);
  ~TIde();
  TIde(const TIde&) = delete;
  TIde& operator=(const TIde&) = delete;

  // The running IDE, nullptr when none.
  static TIde* Instance();
  // Lines a message group keeps, and their bytes; each further line drops the oldest until both bounds hold.
  static constexpr size_t kMaxMessagesPerGroup = 10000;
  static constexpr size_t kMaxMessageBytesPerGroup = 8 * 1024 * 1024;
  // The bytes a line of the message view shows; a longer line is cut, with a mark that gives its length.
  static constexpr size_t kMaxMessageLineBytes = 32 * 1024;
  // The text of a line as the message view shows it: text itself, or cut as above.
  static std::string MessageLineText(std::string text);

  const TIdeOptions& Options() const { return FOptions; }
  vcl::TForm* MainForm() const { return FMainForm; }
  vcl::TMainMenu* MainMenu() const { return FMainMenu; }
  vcl::TActionList* ActionList() const { return FActionList; }
  vcl::TImageList* ImageList() const { return FImageList; }
  TMessageViewForm* MessageView() const { return FMessageView; }
  TPackageManager& Packages() { return *FPackages; }
  // The open modules, their editors and the code editor window.
  TModuleManager& Modules() { return *FModules; }
  // The open projects and project group, and the builder.
  TProjectManager& Projects() { return *FProjects; }

  // A switched-off service is not answered by BorlandIDEServices (as on an IDE that lacks it). The splash
  // and welcome-page globals follow their services.
  void SetServiceEnabled(const rtl::TGUID& iid, bool enabled);
  bool ServiceEnabled(const rtl::TGUID& iid) const;

  // ---- language ----
  void SetUILanguage(const std::string& languages) { FUILanguage = languages; }
  const std::string& UILanguage() const { return FUILanguage; }

  // ---- IDE notifiers ----
  // Returns false when a notifier cancelled.
  bool NotifyFile(ota::TOTAFileNotification code, const std::string& fileName);
  // Each notifier hears the newest BeforeCompile and AfterCompile it answers (IOTAIDENotifier50/80).
  bool NotifyBeforeCompile(const rtl::IntfPtr<ota::IOTAProject>& project);
  void NotifyAfterCompile(const rtl::IntfPtr<ota::IOTAProject>& project, bool succeeded);
  void NotifyAfterCompile(bool succeeded) { NotifyAfterCompile(nullptr, succeeded); }

  // ---- messages: the lines of a group as text (title lines and custom messages' line texts) ----
  std::vector<std::string> MessageLines(const std::string& groupName) const;
  std::vector<std::string> MessageGroupNames() const;
  // The message services, also while a test has switched them off for the packages.
  rtl::IntfPtr<ota::IOTAMessageServices> MessageServices() const;

  // ---- dock forms ----
  vcl::TCustomForm* FindDockHost(const std::string& identifier) const;
  // Desktop save and load: each registered dock form gets its section (its identifier).
  void SaveDesktop(rtl::TMemIniFile& desktop, bool isProject = false);
  void LoadDesktop(rtl::TMemIniFile& desktop);

  // ---- theming ----
  bool IsDark() const { return FDark; }
  void SetDarkTheme(bool dark);

  // ---- options dialog ----
  // Opens the dialog without waiting for it (the in-process harness drives it through the calls below).
  void OpenOptionsDialog();
  // Tools > Options...: the dialog as a modal window; OK (every page valid) saves, Cancel or closing discards.
  void ShowOptionsDialog();
  vcl::TForm* OptionsForm() const { return FOptionsForm; }
  // The tree of pages: one node per area and per dotted part of a caption; selecting a page's node shows it.
  vcl::TTreeView* OptionsTree() const { return FOptionsTree; }
  // The page shown, nullptr when the tree's selection is no page.
  const TOptionsPage* SelectedOptionsPage() const;
  bool OptionsDialogOpen() const { return FOptionsOpen; }
  const std::vector<TOptionsPage>& OptionsPages() const { return FOpenPages; }
  // Captions of registered pages as the dialog's tree shows them: "<area>.<caption>".
  std::vector<std::string> OptionsPagePaths() const;
  // OK: every page validates; one refusing keeps the dialog open (returns false). Then DialogClosed(true).
  bool OptionsDialogOK();
  void OptionsDialogCancel();

  // ---- about box and splash ----
  struct TPluginEntry {
    std::string Title, Description, Status;
    std::unique_ptr<vcl::TBitmap> Image;
  };
  const std::map<int, TPluginEntry>& AboutEntries() const { return FAbout; }
  const std::vector<TPluginEntry>& SplashEntries() const { return FSplash; }

  // ---- welcome page ----
  void ShowWelcomePage();
  void HideWelcomePage();
  bool WelcomePageShown() const { return FWelcomeShown; }
  std::vector<std::string> WelcomePluginIds() const;

  // ---- editor sub-views ----
  size_t EditorSubViewCount() const;
  // ---- personalities and the open and save dialogs' file filters ----
  struct TFileFilterGroup {
    std::string Name;
    std::vector<std::string> Masks;
  };
  // The installed personalities ("Delphi.Personality" and "CPlusPlusBuilder.Personality" by default).
  const std::vector<std::string>& Personalities() const { return FPersonalities; }
  void SetPersonalities(std::vector<std::string> personalities) { FPersonalities = std::move(personalities); }
  // A personality's filter groups in the order they were added.
  std::vector<TFileFilterGroup> FileFilterGroups(const std::string& personality) const;

  // ---- quitting ----
  void RequestQuit();

  // ---- the debugger: its sessions, breakpoints, Event Log and Run commands ----
  TDebugger& Debugger() { return *FDebugger; }

 private:
  friend class TIDEServicesObject;
  friend class TOTAServices;
  friend class TNTAServices;
  friend class TMessageServices;
  friend class TMessageGroup;
  friend class TThemingServices;
  friend class TOptionsServices;
  friend class TAboutBoxServices;
  friend class TSplashServices;
  friend class TWelcomeServices;
  friend class TStyleServices;
  friend class TUIServices;
  friend class TFileFilterServices;
  friend class TOptionsDialogHandlers;
  struct TGroup {
    std::string Name;
    int Index;
    std::deque<rtl::IntfPtr<ota::IOTACustomMessage>> Messages;
    std::deque<size_t> LineBytes;  // of each message's line as shown
    size_t Bytes = 0;              // their sum
    void Clear() {
      Messages.clear();
      LineBytes.clear();
      Bytes = 0;
    }
  };
  struct TDockEntry {
    rtl::IntfPtr<ota::INTACustomDockableForm> Form;
    vcl::TCustomForm* Host = nullptr;
  };
  TGroup* FindGroup(const std::string& name);
  const TGroup* FindGroup(const std::string& name) const;
  TGroup& GroupOrDefault(const std::string& name);
  void RefreshGroup(TGroup& g);
  void BuildOptionsForm();
  void ClosePages(bool accepted);
  // Each page validates; the first refusing one is shown and false is returned.
  bool ValidatePages();
  void ShowOptionsPage(vcl::TTreeNode* node);

  TIdeOptions FOptions;
  std::string FUILanguage;
  vcl::TForm* FMainForm = nullptr;
  vcl::TMainMenu* FMainMenu = nullptr;
  vcl::TActionList* FActionList = nullptr;
  vcl::TImageList* FImageList = nullptr;
  TMessageViewForm* FMessageView = nullptr;
  std::vector<rtl::TGUID> FDisabled;
  std::unordered_map<rtl::TGUID, rtl::IntfPtr<rtl::IInterface>> FServiceObjects;
  rtl::IntfPtr<rtl::IInterface> FServices;
  std::map<int, rtl::IntfPtr<ota::IOTAIDENotifier>> FNotifiers;
  std::map<int, rtl::IntfPtr<ota::INTAIDEThemingServicesNotifier>> FThemeNotifiers;
  int FNextNotifier = 0;
  std::vector<std::unique_ptr<TGroup>> FGroups;
  std::vector<TDockEntry> FDocks;
  bool FDark = false;
  std::vector<std::string> FThemedFormClasses;
  std::vector<rtl::IntfPtr<ota::INTAAddInOptions>> FAddInOptions;
  std::vector<TOptionsPage> FOpenPages;
  vcl::TForm* FOptionsForm = nullptr;
  vcl::TTreeView* FOptionsTree = nullptr;
  vcl::TPanel* FOptionsPagePanel = nullptr;
  bool FOptionsOpen = false;
  bool FOptionsModal = false;
  std::map<int, TPluginEntry> FAbout;
  int FNextAbout = 0;
  std::vector<TPluginEntry> FSplash;
  std::vector<rtl::IntfPtr<ota::INTAWelcomePagePlugin>> FWelcomePlugins;
  vcl::TForm* FWelcomeForm = nullptr;
  bool FWelcomeShown = false;
  std::vector<std::string> FPersonalities{"Delphi.Personality", "CPlusPlusBuilder.Personality"};
  std::map<std::string, std::vector<TFileFilterGroup>> FFileFilters;  // by personality, letter case folded
  std::unique_ptr<TModuleManager> FModules;
  std::unique_ptr<TProjectManager> FProjects;
  std::unique_ptr<TPackageManager> FPackages;
  std::unique_ptr<TDebugger> FDebugger;
};

}  // namespace ide
ZANT_PLATFORM_END
