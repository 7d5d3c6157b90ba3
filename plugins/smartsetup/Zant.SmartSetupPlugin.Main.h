// The plug-in object of Zant_SmartSetupPlugin: it wires the front end's parts together when the satellite
// starts, adds the menu command, offers the welcome tile its commands, and carries out what the product window
// asks for (refresh, actions after a confirmation, documentation, details and the server and credential
// requests). Main thread.
#pragma once

#include <string>
#include <vector>

#include "Zant.Plugin.Base.h"
#include "Zant.SmartSetup.Actions.h"
#include "Zant.SmartSetup.ProductMeta.h"
#include "Zant.SmartSetup.Refresh.h"
#include "Zant.SmartSetup.UILoader.h"
#include "frame.SmartSetupWelcome.h"
#include "rtl/DateTime.h"
#include "vcl/Menus.h"

namespace zant::smartsetup {

class TSmartSetupPlugin : public plugin::TPluginBase {
 public:
  void Init() override;
  void Done() override;

  // ---- commands ----
  void OpenProducts();
  void StartRefresh();
  void RunAction(int AId, const std::string& AItems);
  void PollRun();
  void CatalogChanged(const TCatalogSnapshot& ASnapshot);
  std::string DetailsRequest(const std::string& AProductId);
  TSmartSetupSummary GetSummary();

  // ---- the product window's requests ----
  std::string HandleUiRequest(const std::string& ARequest);
  bool RunTmsRequest(const TTmsArgs& AArgs, bool ALogOutput, const std::string& ASecret, std::string& AOutput);
  std::vector<std::string> InstalledProductIds();
  bool ProductHasSbom(const std::string& AId);

  std::string ResolveFolder();
  void ReportSbomResults();
  void OpenExternal(const std::string& ATarget);
  static std::string FormatFetchedAt(rtl::TDateTime AValue);
  static std::string LanguageCode();
  static rtl::HWND IdeWindowHandle();

  ISmartSetupRefresher* Refresher() const { return FRefresher.get(); }
  ISmartSetupActions* Actions() const { return FActions.get(); }
  ISmartSetupUILoader* Loader() const { return FLoader.get(); }
  vcl::TMenuItem* MenuItem() const { return FMenuProducts; }

 private:
  void MenuClick(vcl::TObject* Sender);

  vcl::TMenuItem* FMenuProducts = nullptr;
  std::string FStatusHint;
  rtl::IntfPtr<ISmartSetupRefresher> FRefresher;
  rtl::IntfPtr<ISmartSetupUILoader> FLoader;
  rtl::IntfPtr<ISmartSetupActions> FActions;
  bool FActionChangesPackages = false;
  bool FPackagesChangedSinceStart = false;
  bool FSbomExpected = false;
  std::vector<std::string> FSbomIds;
  rtl::TDateTime FSbomStartedAt = 0;
};

// The Markdown details of a product: its status lines and, with metadata, documentation, dependencies,
// frameworks and packages.
std::string BuildDetailsMarkdown(const TProductInfo& P, const rtl::IntfPtr<IProductMeta>& M,
                                 const std::function<bool(const std::string&)>& AHasSbom);

}  // namespace zant::smartsetup
