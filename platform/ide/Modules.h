// The headless IDE's open modules: opening files into source editors (with a form entry beside a ".dfm"),
// saving, reloading and closing them, and the module and action services over them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ide/Editors.h"
#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TIde;
class TModuleManager;
class TEditWindow;

// The context the editor hands to sub-views: names the module of the file the editor shows.
struct IEditorViewContext : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{79ED57D1-6013-4D71-89E6-C0C814368311}");
  // Nullptr once the module is closed.
  virtual TModule* Module() = 0;
};

// One tab of the editor for a module: the code, the form, or a registered sub-view.
struct TViewTab {
  enum class TKind { Code, Design, Custom };
  TKind Kind = TKind::Code;
  std::string Identifier, Caption;
  void* Handle = nullptr;  // of the sub-view registration
  rtl::IntfPtr<ota::INTACustomEditorSubView> SubView;
  vcl::TCustomFrame* Frame = nullptr;  // made when the tab is first shown
};

class TModule : public rtl::TInterfacedObject<ota::IOTAModule> {
 public:
  TModule(TModuleManager& manager, std::string fileName);
  ~TModule() override;

  // IOTAModule
  int AddNotifier(const rtl::IntfPtr<ota::IOTAModuleNotifier>& notifier) override;
  void RemoveNotifier(int index) override;
  bool CloseModule(bool forceClosed) override;
  std::string GetFileName() override { return FFileName; }
  int GetModuleFileCount() override;
  rtl::IntfPtr<ota::IOTAEditor> GetModuleFileEditor(int index) override;
  void MarkModified() override;
  void Refresh(bool forceRefresh) override;
  bool Save(bool changeName, bool forceSave) override;
  void Show() override;

  // ---- the IDE's side ----
  const std::string& FileName() const { return FFileName; }
  TSourceEditor* SourceEditor() const { return FSource.get(); }
  TFormEditor* FormEditor() const { return FForm.get(); }
  bool Closed() const { return FClosed; }
  // Any of its files holds unsaved changes.
  bool Modified() const;
  const rtl::IntfPtr<rtl::IInterface>& Context() const { return FContext; }
  std::vector<TViewTab>& Tabs() { return FTabs; }
  int CurrentTab() const { return FCurrentTab; }
  void SetCurrentTab(int index) { FCurrentTab = index; }
  TModuleManager& Manager() const { return FManager; }
  // Tells the module's notifiers that it changed.
  void NotifyModified();
  // Reads the files (the unit and the ".dfm" beside it). Raises the file errors.
  void Load();
  // Closes the module's editors and tells its notifiers it is gone; the manager forgets it afterwards.
  void Detach();

 private:
  template <class F>
  void EachNotifier(const char* what, F&& f);
  TModuleManager& FManager;
  std::string FFileName;
  bool FClosed = false;
  rtl::IntfPtr<TSourceEditor> FSource;
  rtl::IntfPtr<TFormEditor> FForm;
  std::map<int, rtl::IntfPtr<ota::IOTAModuleNotifier>> FNotifiers;
  int FNextNotifier = 0;
  rtl::IntfPtr<rtl::IInterface> FContext;
  std::vector<TViewTab> FTabs;
  int FCurrentTab = 0;

 public:
  // Also answers the code insight's interfaces of a Pascal source (QueryModuleCodeInsight, CodeInsight.h).
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override;
};

// The modules open in the IDE, in opening order, the one in front, and the services over them.
class TModuleManager {
 public:
  explicit TModuleManager(TIde& ide);
  ~TModuleManager();
  TModuleManager(const TModuleManager&) = delete;
  TModuleManager& operator=(const TModuleManager&) = delete;

  TIde& Ide() const { return FIde; }
  // The object behind IOTAEditorViewServices (the module and action services see projects too, see Projects.h).
  rtl::IInterface* EditorViewServices() const { return FEditorViewServices.get(); }
  TEditWindow* EditWindow() const { return FEditWindow; }

  // See IOTAActionServices.
  bool OpenFile(const std::string& fileName);
  bool ReloadFile(const std::string& fileName);
  // See IOTAModuleServices.FindModule; nullptr when not open.
  TModule* Find(const std::string& fileName) const;
  // The same with fileName already expanded (full), which asks for the current folder.
  TModule* Find(const std::string& fileName, const std::string& full) const;
  int Count() const { return static_cast<int>(FModules.size()); }
  TModule* Module(int index) const;
  TModule* Current() const { return FCurrent; }
  // Brings the module's editor to the front.
  void MakeCurrent(TModule* module);
  // See IOTAModule.CloseModule.
  bool Close(TModule* module, bool force);
  // Closes every module by force, the last opened first (the IDE shutting down).
  void CloseAll();
  // Saves every modified module; one that raises does not stop the others, and the first error is raised
  // once all were tried.
  void SaveAll();
  bool AnyModified() const;

 private:
  TIde& FIde;
  std::vector<rtl::IntfPtr<TModule>> FModules;
  TModule* FCurrent = nullptr;
  std::vector<TModule*> FRecent;  // most recently in front last
  TEditWindow* FEditWindow = nullptr;
  rtl::IntfPtr<rtl::IInterface> FEditorViewServices;
};

}  // namespace ide
ZANT_PLATFORM_END
