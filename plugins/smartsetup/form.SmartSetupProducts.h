// The product window: the TMS products known to Smart Setup, filtered, grouped and selected, with their
// details and the actions the user asks for. It never runs tms.exe: the rest of the satellite reaches it only
// through the flat functions at the end (the UI loader opens, fills, shows and polls it).
#pragma once

#include <map>
#include <set>
#include <string>

#include "Zant.OTAHelper.BaseForm.h"
#include "Zant.SmartSetup.Model.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace zant::smartsetup {

enum class TNavView { nvAll, nvInstalled, nvUpdates, nvPinned, nvServer };
using enum TNavView;

// The window's view of a details answer.
struct TProductMetaInfo {
  std::string Docs;
  std::string HelpFile;
  bool Installed = false;
  bool Updatable = false;
  std::string Details;  // Markdown
};

class TfrmSmartSetupProducts : public plugin::TBaseForm {
 public:
  explicit TfrmSmartSetupProducts(vcl::TComponent* AOwner);
  ~TfrmSmartSetupProducts() override;

  void ShowCatalog(const std::string& AInstalledJson, const std::string& ARemoteJson, const std::string& AFetchedAt);
  void SetFetching(bool AValue);
  void SetRestartPending(bool AValue);
  void ApplyRestartPhase();
  void SetBusy(const std::string& AStep);
  void ShowNotice(const std::string& AText);
  void ThemeChanged() override;

  // ---- what the tests and the event handlers reach ----
  std::string ItemProductId(vcl::TListItem* AItem) const;
  TProductMetaInfo GetProductMeta(const std::string& AProductId) const;
  void RebuildTree();
  void RebuildNav();
  void UpdateStatusLine(int AShown, int ATotal);
  void UpdateSelectionBar();
  rtl::IntfPtr<ISmartSetupCatalog> Catalog() const { return FCatalog; }
  TNavView NavView() const { return FNavView; }

  vcl::TPanel* pnlTools;
  vcl::TToolBar* tbTools;
  vcl::TToolButton *tbRefresh, *tbUpdateAll, *tbSep1, *tbManage, *tbSep2, *tbSelectAll, *tbSelectNone;
  vcl::TEdit* edtSearch;
  vcl::TBevel* bvlTools;
  vcl::TPanel* pnlSelection;
  vcl::TLabel* lblSelected;
  vcl::TToolBar* tbActions;
  vcl::TToolButton *tbaInstall, *tbaUpdate, *tbaBuild, *tbaSbom;
  vcl::TListView* lvNav;
  vcl::TListView* lvProducts;
  vcl::TPanel* pnlRestart;
  vcl::TLabel* lblRestart;
  vcl::TBevel* bvlStatus;
  vcl::TPanel* pnlStatus;
  vcl::TLabel* lblStatus;
  vcl::TPanel* pnlWait;
  vcl::TPopupMenu *pmProduct, *pmBuild, *pmSbom, *pmManage;
  vcl::TMenuItem *miDocs, *miHelpFile, *miSep1, *miInstallOne, *miUpdateOne, *miBuildOne, *miUninstallOne, *miSbomOne,
      *miPinOne, *miUnpinOne;
  vcl::TMenuItem *miBuildSelection, *miBuildAll, *miBuildFull;
  vcl::TMenuItem *miSbomSelection, *miSbomAll, *miSbomSep, *miSbomForce;
  vcl::TMenuItem *miMngServers, *miMngCredentials, *miMngSep1, *miMngDoctor, *miMngSep2, *miMngSnapshot, *miMngRestore;
  vcl::TImageList* imlSymbols;
  vcl::TTimer* tmrWait;
  vcl::TTimer* tmrRestart;

  // ---- event handlers ----
  void FormShow(vcl::TObject* Sender);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
  void FilterChanged(vcl::TObject* Sender);
  void lvNavSelectItem(vcl::TObject* Sender, vcl::TListItem* Item, bool Selected);
  void lvProductsItemChecked(vcl::TObject* Sender, vcl::TListItem* Item);
  void lvProductsMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
  void lvProductsContextPopup(vcl::TObject* Sender, vcl::TPoint MousePos, bool& Handled);
  void SelectionClick(vcl::TObject* Sender);
  void btnRefreshClick(vcl::TObject* Sender);
  void ActionClick(vcl::TObject* Sender);
  void SelectionActionClick(vcl::TObject* Sender);
  void btnBuildClick(vcl::TObject* Sender);
  void btnSbomClick(vcl::TObject* Sender);
  void ProductMenuClick(vcl::TObject* Sender);
  void BuildMenuClick(vcl::TObject* Sender);
  void SbomMenuClick(vcl::TObject* Sender);
  void btnDoctorClick(vcl::TObject* Sender);
  void btnSnapshotClick(vcl::TObject* Sender);
  void RestoreMenuClick(vcl::TObject* Sender);
  void btnServersClick(vcl::TObject* Sender);
  void btnCredentialsClick(vcl::TObject* Sender);
  void tmrWaitTimer(vcl::TObject* Sender);
  void tmrRestartTimer(vcl::TObject* Sender);

 private:
  vcl::TToolButton* AddToolButton(vcl::TToolBar* ABar, const std::string& AName, const std::string& ACaption,
                                  const char* AImage, vcl::TNotifyEvent AClick);
  vcl::TMenuItem* AddMenuItem(vcl::TPopupMenu* AMenu, const std::string& AName, const std::string& ACaption,
                              const char* AImage, vcl::TNotifyEvent AClick);
  void AddNavItem(const std::string& ACaption, const std::string& ACount, int AView, const std::string& AServer);
  void SelectNavView(TNavView AView, const std::string& AServer);
  bool MatchesFilter(const TProductInfo& AProduct) const;
  int EnsureGroup(const std::string& APath, std::map<std::string, int>& AGroups);
  int StateImageIndex(const TProductInfo& AProduct) const;
  int SbomImageIndex(const TProductInfo& AProduct) const;
  void LoadSbomIds();
  void SendAction(int AId, const std::string& AItems);
  std::string SelectedIdsText() const;
  int ProductCount() const;

  int FWaitPhase = 0;
  int FRestartStep = 0;
  vcl::TColor FRestartIdle = 0;
  vcl::TColor FRestartAccent = 0;
  std::string FWaitText;
  TNavView FNavView = nvAll;
  std::string FNavServer;
  rtl::IntfPtr<ISmartSetupCatalog> FCatalog;
  std::string FFetchedAt;
  bool FUpdating = false;
  std::string FBusyStep;
  int FHiddenSelected = 0;
  std::string FMenuProductId;
  vcl::TListItem* FHintItem = nullptr;
  std::map<int, std::string> FGroupPaths;
  std::set<std::string> FSbomIds;
  bool FSbomKnown = false;
};

// The status texts of the product states.
std::string StatusText(TProductStatus AStatus);

// ---- the window's flat contract (main thread) ----

// A product id in, a JSON details answer out (both NUL-terminated UTF-16), valid until the next call.
using TProductDetailsFunc = const char16_t* (*)(const char16_t* AProductId);
void SetProductWindowDetailsHook(TProductDetailsFunc AHook);

// Creates the window (not shown) unless it exists: language "de" makes the texts German, the exception sink
// is installed. Does nothing when it exists.
void ProductWindowOpen(const std::string& ALanguage);
// Shows it modally until the user closes it; nothing when there is none or it was closed.
void ProductWindowShowModal();
void ProductWindowShowCatalog(const std::string& AInstalledJson, const std::string& ARemoteJson,
                              const std::string& AFetchedAt);
void ProductWindowShowNotice(const std::string& AText);
void ProductWindowSetBusy(const std::string& AStep);
void ProductWindowSetRestartPending(bool AValue);
void ProductWindowSetFetching(bool AValue);
// Removes the exception sink, frees the window and the shared Markdown hint.
void ProductWindowClose();
bool ProductWindowIsOpen();
bool ProductWindowExists();
bool ProductWindowTakeRefreshRequest();
// The pending action id (0: none) and its items; both are reset.
int ProductWindowTakeAction(std::string& AItems);
void ProductWindowTakeException(std::string& AText);
// The window itself, for the tests; nullptr when there is none.
TfrmSmartSetupProducts* ProductWindow();
// The last step the window began.
std::string ProductWindowBreadcrumb();

}  // namespace zant::smartsetup
