// The headless IDE's code editor window: a tab per open file, the view tabs of the file in front ("Code",
// "Design" and the registered sub-views) and the frames the sub-views show in.
#pragma once

#include <string>
#include <vector>

#include "ide/Modules.h"
#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/ComCtrls.h"
#include "vcl/Tabs.h"

ZANT_PLATFORM_BEGIN
namespace ide {

// Paints the lines of the current file's edit view.
class TEditControl : public vcl::TCustomControl {
 public:
  TEditControl(vcl::TComponent* owner, TModuleManager& manager);

 protected:
  void Paint() override;

 private:
  TModuleManager& FManager;
};

class TEditWindow : public vcl::TForm {
 public:
  TEditWindow(vcl::TComponent* owner, TModuleManager& manager);
  ~TEditWindow() override;

  vcl::TTabControl* FileTabs() const { return FFileTabs; }
  vcl::TTabSet* ViewTabs() const { return FViewTabs; }
  TEditControl* CodeView() const { return FCode; }

  // ---- sub-view registrations ----
  void* RegisterSubView(const rtl::IntfPtr<ota::INTACustomEditorSubView>& subView);
  void UnregisterSubView(void* handle);
  size_t SubViewCount() const { return FSubViews.size(); }

  // ---- what the modules tell the window ----
  // Asks every registered sub-view whether it handles the new module and lays out its tabs.
  void ModuleOpened(TModule& module);
  // Hides a shown sub-view, closes every frame of the module and removes its file tab.
  void ModuleClosing(TModule& module);
  // Hides what the previous module showed and shows the current one's tab.
  void CurrentChanged(TModule* previous, TModule* current);
  // Shows tab index of the module (bringing the module to the front); an index out of range is ignored.
  void SelectView(TModule& module, int index);
  int FindView(TModule& module, const std::string& identifier) const;
  // The tab captions of the module in front, as the view tab bar shows them.
  std::vector<std::string> ViewCaptions() const;
  // Repaints the code view when it shows this editor.
  void RepaintCode(TSourceEditor* editor);

 private:
  struct TRegistration {
    void* Handle;
    rtl::IntfPtr<ota::INTACustomEditorSubView> SubView;
    std::string Identifier, Caption;
    int Priority;
  };
  // Custom tabs ordered by priority, then by registration.
  void InsertTab(TModule& module, const TRegistration& registration);
  TViewTab* TabOf(TModule& module, void* handle);
  void ShowCurrentTab(TModule& module);
  void ShowDesignSurface(TModule& module, bool show);
  void HideCurrentTab(TModule& module);
  void RefreshTabs();
  void FileTabChange(vcl::TObject* sender);
  void ViewTabChange(vcl::TObject* sender, int newTab, bool& allowChange);
  TModuleManager& FManager;
  vcl::TTabControl* FFileTabs;
  vcl::TTabSet* FViewTabs;
  TEditControl* FCode;
  std::vector<TRegistration> FSubViews;
  uintptr_t FNextHandle = 0;
  bool FUpdating = false;
};

}  // namespace ide
ZANT_PLATFORM_END
