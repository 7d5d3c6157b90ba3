// The product window, its actions and menus, and its flat contract with the exception sink.
#include "form.SmartSetupProducts.h"

#include <memory>
#include <vector>

#include "Zant.CompLib.MarkdownBalloonHint.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.SmartSetup.Colors.h"
#include "Zant.SmartSetup.Symbols.h"
#include "Zant.SmartSetup.UIRequest.h"
#include "form.SmartSetupCredentials.h"
#include "form.SmartSetupRestore.h"
#include "form.SmartSetupServers.h"
#include "rtl/DateTime.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "win/Environment.h"

namespace zant::smartsetup {

using plugin::Loc;
using plugin::LocFmt;

namespace {

// ---- unit state of the contract ----
TfrmSmartSetupProducts* GWindow = nullptr;
// Set when the user closes the window and cleared by ProductWindowOpen. Closing only hides the
// form, so a non-null GWindow does not mean that the window is open.
bool GClosed = false;
// A flag and not a counter: several clicks before ProductWindowTakeRefreshRequest collects it lead
// to one refresh.
bool GRefreshRequested = false;
// Together with GPendingItems this is a mailbox with a single slot, filled by SendAction and
// emptied by ProductWindowTakeAction. Zero means that nothing is waiting.
int GPendingAction = 0;
// What the pending action applies to: product ids separated by ";", a file name for saving or
// restoring a state, or empty when the action names no products.
std::string GPendingItems;
// Text of the latest exception the sink caught, kept until ProductWindowTakeException collects it.
// A newer exception replaces an older one.
std::string GLastProblem;
// The step the window entered last. The sink adds it to the text of an exception, which helps to
// place errors that surface later, while the list is painting.
std::string GBreadcrumb;
// Supplies product details as JSON text. While it is null, GetProductMeta answers with an empty
// record.
TProductDetailsFunc GDetailsHook = nullptr;

// Call it before a step, not after it, so that the crumb names the step that failed and not the
// last one that succeeded.
void Crumb(const std::string& AText) { GBreadcrumb = AText; }

int Img(const char* AKey) { return SymbolIndex(AKey); }

// Sends every exception of the window's controls to its status line and the loader instead of an error box,
// and passes every other exception on.
class TUIExceptionSink {
 public:
  explicit TUIExceptionSink(vcl::TExceptionEvent APrevious) : FPrevious(APrevious) {}
  // From here on HandleException only forwards. RemoveSink needs this when the sink cannot be
  // deleted yet.
  void Deactivate() { FActive = false; }
  // An exception from the window ends here: its class, message and last crumb go to GLastProblem
  // and the status line, for example "EError: text  [zuletzt: RebuildTree: Clear]". Others go to
  // the handler that was installed before or, if there was none, to the standard error box, so
  // that they are not swallowed.
  void HandleException(vcl::TObject* Sender, const rtl::Exception& E) {
    if (FActive && BelongsToWindow(Sender)) {
      std::string text = std::string(E.ClassName()) + ": " + E.Message();
      if (!GBreadcrumb.empty()) text += "  [zuletzt: " + GBreadcrumb + "]";
      GLastProblem = text;
      if (GWindow) GWindow->lblStatus->SetCaption(text);
      return;
    }
    if (FPrevious) FPrevious(Sender, E);
    else if (vcl::Application) vcl::Application->ShowException(E);
  }
  vcl::TExceptionEvent Previous() const { return FPrevious; }
  // Binds the same method to the same object on each call, so RemoveSink can compare the result
  // with the installed handler to see whether the sink is still the active one.
  vcl::TExceptionEvent Handler() { return vcl::TExceptionEvent::Bind<&TUIExceptionSink::HandleException>(this); }

 private:
  // Follows the owners first, which also covers menu items, timers and the dialogs this window
  // owns, and then the parents, for controls that sit on the window but are owned by something
  // else.
  static bool BelongsToWindow(vcl::TObject* ASender) {
    if (!GWindow || !ASender) return false;
    for (auto* c = dynamic_cast<vcl::TComponent*>(ASender); c; c = c->Owner())
      if (c == GWindow) return true;
    for (auto* c = dynamic_cast<vcl::TControl*>(ASender); c; c = c->Parent())
      if (c == GWindow) return true;
    return false;
  }
  vcl::TExceptionEvent FPrevious;
  bool FActive = true;
};

TUIExceptionSink* GSink = nullptr;
// Sinks someone chained to: alive, and passing everything on, until the module is unloaded.
std::vector<std::unique_ptr<TUIExceptionSink>> GRetiredSinks;

// Remembers the handler found in place, so it can be called for foreign exceptions and put back
// later. A second call does nothing; otherwise the sink would record itself as its own
// predecessor.
void InstallSink() {
  if (GSink || !vcl::Application) return;
  GSink = new TUIExceptionSink(vcl::Application->OnException);
  vcl::Application->OnException = GSink->Handler();
}

// GSink is cleared before anything else, so a later InstallSink creates a new sink even if the old
// one has to live on.
void RemoveSink() {
  if (!GSink) return;
  TUIExceptionSink* sink = GSink;
  GSink = nullptr;
  // Only while the sink is still the installed handler may the previous one be restored and the
  // sink deleted. If another handler was installed on top, restoring would cut that one off, and
  // deleting would leave it with a dangling pointer.
  if (vcl::Application && vcl::Application->OnException == sink->Handler()) {
    vcl::Application->OnException = sink->Previous();
    delete sink;
  } else {
    // Someone chained to the sink meanwhile: it stays alive, passing everything on.
    sink->Deactivate();
    GRetiredSinks.emplace_back(sink);
  }
}

}  // namespace

// Translated text for the status column. Any value other than the three named ones reads as "not
// in repository".
std::string StatusText(TProductStatus AStatus) {
  switch (AStatus) {
    case psNotInstalled: return Loc("Status.NotInstalled", "not installed");
    case psUpToDate: return Loc("Status.UpToDate", "up to date");
    case psUpdateAvailable: return Loc("Status.Update", "update available");
    default: return Loc("Status.UnknownVersion", "not in repository");
  }
}

// ---- creation ----

vcl::TToolButton* TfrmSmartSetupProducts::AddToolButton(vcl::TToolBar* ABar, const std::string& AName,
                                                        const std::string& ACaption, const char* AImage,
                                                        vcl::TNotifyEvent AClick) {
  // The form owns the button while the toolbar is only its parent, so the button is freed with the
  // form. A null image key leaves the image index untouched, as for separators.
  auto* button = new vcl::TToolButton(this);
  button->SetName(AName);
  button->SetParent(ABar);
  button->SetCaption(ACaption);
  if (AImage) button->SetImageIndex(Img(AImage));
  button->OnClick = AClick;
  return button;
}

vcl::TMenuItem* TfrmSmartSetupProducts::AddMenuItem(vcl::TPopupMenu* AMenu, const std::string& AName,
                                                    const std::string& ACaption, const char* AImage,
                                                    vcl::TNotifyEvent AClick) {
  // Owned by the form, but it appears in the menu only through the Add below. A caption of "-"
  // makes the item a separator line.
  auto* item = new vcl::TMenuItem(this);
  item->SetName(AName);
  item->SetCaption(ACaption);
  if (AImage) item->SetImageIndex(Img(AImage));
  item->OnClick = AClick;
  AMenu->Items()->Add(item);
  return item;
}

TfrmSmartSetupProducts::TfrmSmartSetupProducts(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  using E = vcl::TNotifyEvent;
  Crumb("Create: DFM geladen");
  SetName("frmSmartSetupProducts");
  SetCaption("TMS Smart Setup products");
  SetClientWidth(764);
  SetClientHeight(480);
  Constraints()->SetMinWidth(780);
  Constraints()->SetMinHeight(420);
  SetPosition(vcl::TPosition::poScreenCenter);
  OnClose = vcl::TCloseEvent::Bind<&TfrmSmartSetupProducts::FormClose>(this);
  OnShow = E::Bind<&TfrmSmartSetupProducts::FormShow>(this);

  imlSymbols = new vcl::TImageList(this);
  imlSymbols->SetName("imlSymbols");

  pnlTools = new vcl::TPanel(this);
  pnlTools->SetName("pnlTools");
  pnlTools->SetParent(this);
  pnlTools->SetAlign(vcl::alTop);
  pnlTools->SetHeight(36);
  pnlTools->SetCaption("");
  pnlTools->SetBevelOuter(vcl::bvNone);
  edtSearch = new vcl::TEdit(this);
  edtSearch->SetName("edtSearch");
  edtSearch->SetParent(pnlTools);
  edtSearch->SetAlign(vcl::alRight);
  edtSearch->SetWidth(200);
  edtSearch->SetAlignWithMargins(true);
  edtSearch->SetTextHint("Filter by name or id");
  edtSearch->OnChange = E::Bind<&TfrmSmartSetupProducts::FilterChanged>(this);
  tbTools = new vcl::TToolBar(this);
  tbTools->SetName("tbTools");
  tbTools->SetParent(pnlTools);
  tbTools->SetAlign(vcl::alClient);
  tbTools->SetList(true);
  tbTools->SetShowCaptions(true);
  tbTools->SetButtonHeight(30);
  tbTools->SetWrapable(false);
  tbTools->SetImages(imlSymbols);
  tbRefresh = AddToolButton(tbTools, "tbRefresh", "Reload list", "refresh", E::Bind<&TfrmSmartSetupProducts::btnRefreshClick>(this));
  tbRefresh->SetHint("### Reload list\nFetches the product list from the servers again. **Changes nothing on this machine.**");
  tbUpdateAll = AddToolButton(tbTools, "tbUpdateAll", "Update all", "update", E::Bind<&TfrmSmartSetupProducts::ActionClick>(this));
  tbUpdateAll->SetHint("### Update all\nInstalls the newest version of every installed product (tms self-update, tms update). "
                       "**This changes the installation.**");
  tbSep1 = AddToolButton(tbTools, "tbSep1", "", nullptr, nullptr);
  tbSep1->SetStyle(vcl::tbsSeparator);
  tbManage = AddToolButton(tbTools, "tbManage", "Manage", nullptr, nullptr);
  // Has no click handler of its own; pmManage is attached further down, once it has been created.
  tbManage->SetStyle(vcl::tbsDropDown);
  tbSep2 = AddToolButton(tbTools, "tbSep2", "", nullptr, nullptr);
  tbSep2->SetStyle(vcl::tbsSeparator);
  tbSelectAll = AddToolButton(tbTools, "tbSelectAll", "Select all", "select-all", E::Bind<&TfrmSmartSetupProducts::SelectionClick>(this));
  tbSelectNone = AddToolButton(tbTools, "tbSelectNone", "Clear", "select-none", E::Bind<&TfrmSmartSetupProducts::SelectionClick>(this));
  bvlTools = new vcl::TBevel(this);
  bvlTools->SetName("bvlTools");
  bvlTools->SetParent(this);
  bvlTools->SetAlign(vcl::alTop);
  bvlTools->SetHeight(2);
  bvlTools->SetShape(vcl::bsTopLine);

  pnlSelection = new vcl::TPanel(this);
  pnlSelection->SetName("pnlSelection");
  pnlSelection->SetParent(this);
  pnlSelection->SetAlign(vcl::alTop);
  pnlSelection->SetHeight(34);
  pnlSelection->SetCaption("");
  pnlSelection->SetBevelOuter(vcl::bvNone);
  // Stays hidden until UpdateSelectionBar counts at least one selected product.
  pnlSelection->SetVisible(false);
  lblSelected = new vcl::TLabel(this);
  lblSelected->SetName("lblSelected");
  lblSelected->SetParent(pnlSelection);
  lblSelected->SetBounds(8, 9, 160, 17);
  lblSelected->SetCaption("0 selected");
  tbActions = new vcl::TToolBar(this);
  tbActions->SetName("tbActions");
  tbActions->SetParent(pnlSelection);
  tbActions->SetAlign(vcl::alRight);
  tbActions->SetWidth(480);
  tbActions->SetList(true);
  tbActions->SetShowCaptions(true);
  tbActions->SetButtonHeight(30);
  tbActions->SetWrapable(false);
  tbActions->SetImages(imlSymbols);
  tbaInstall = AddToolButton(tbActions, "tbaInstall", "Install", "install", E::Bind<&TfrmSmartSetupProducts::SelectionActionClick>(this));
  tbaUpdate = AddToolButton(tbActions, "tbaUpdate", "Update", "update", E::Bind<&TfrmSmartSetupProducts::SelectionActionClick>(this));
  // Build and SBOM do not start anything themselves: their click handlers open a menu where the
  // scope is chosen.
  tbaBuild = AddToolButton(tbActions, "tbaBuild", "Build", "build", E::Bind<&TfrmSmartSetupProducts::btnBuildClick>(this));
  tbaBuild->SetStyle(vcl::tbsDropDown);
  tbaSbom = AddToolButton(tbActions, "tbaSbom", "SBOM", "sbom", E::Bind<&TfrmSmartSetupProducts::btnSbomClick>(this));
  tbaSbom->SetStyle(vcl::tbsDropDown);

  pnlStatus = new vcl::TPanel(this);
  pnlStatus->SetName("pnlStatus");
  pnlStatus->SetParent(this);
  pnlStatus->SetAlign(vcl::alBottom);
  pnlStatus->SetHeight(26);
  pnlStatus->SetCaption("");
  pnlStatus->SetBevelOuter(vcl::bvNone);
  lblStatus = new vcl::TLabel(this);
  lblStatus->SetName("lblStatus");
  lblStatus->SetParent(pnlStatus);
  lblStatus->SetAlign(vcl::alClient);
  lblStatus->SetAlignWithMargins(true);
  lblStatus->Margins()->SetLeft(8);
  lblStatus->SetLayout(vcl::tlCenter);
  lblStatus->SetAutoSize(false);
  lblStatus->SetEllipsisPosition(vcl::epEndEllipsis);
  lblStatus->SetCaption("No data fetched yet.");
  bvlStatus = new vcl::TBevel(this);
  bvlStatus->SetName("bvlStatus");
  bvlStatus->SetParent(this);
  bvlStatus->SetAlign(vcl::alBottom);
  bvlStatus->SetHeight(2);
  bvlStatus->SetShape(vcl::bsTopLine);
  pnlRestart = new vcl::TPanel(this);
  pnlRestart->SetName("pnlRestart");
  pnlRestart->SetParent(this);
  pnlRestart->SetAlign(vcl::alBottom);
  pnlRestart->SetHeight(24);
  pnlRestart->SetCaption("");
  pnlRestart->SetBevelOuter(vcl::bvNone);
  pnlRestart->Padding()->SetLeft(8);
  // The panel has to paint its own colour for the pulsing effect. Without these two settings the
  // parent background or the active style would cover what ApplyRestartPhase sets.
  pnlRestart->SetParentBackground(false);
  pnlRestart->SetStyleElements({vcl::seBorder});
  pnlRestart->SetVisible(false);
  lblRestart = new vcl::TLabel(this);
  lblRestart->SetName("lblRestart");
  lblRestart->SetParent(pnlRestart);
  lblRestart->SetAlign(vcl::alClient);
  lblRestart->SetTransparent(true);
  lblRestart->SetLayout(vcl::tlCenter);
  lblRestart->SetCaption("");

  lvNav = new vcl::TListView(this);
  lvNav->SetName("lvNav");
  lvNav->SetParent(this);
  lvNav->SetAlign(vcl::alLeft);
  lvNav->SetWidth(170);
  lvNav->SetViewStyle(vcl::vsReport);
  lvNav->SetShowColumnHeaders(false);
  lvNav->SetRowSelect(true);
  // Keeps the chosen view highlighted while the focus is in the product list or the search box.
  lvNav->SetHideSelection(false);
  lvNav->SetReadOnly(true);
  lvNav->Columns()->Add()->SetWidth(110);
  vcl::TListColumn* count = lvNav->Columns()->Add();
  count->SetWidth(46);
  count->SetAlignment(vcl::taRightJustify);
  lvNav->OnSelectItem = vcl::TLVSelectItemEvent::Bind<&TfrmSmartSetupProducts::lvNavSelectItem>(this);

  lvProducts = new vcl::TListView(this);
  lvProducts->SetName("lvProducts");
  lvProducts->SetParent(this);
  lvProducts->SetAlign(vcl::alClient);
  lvProducts->SetViewStyle(vcl::vsReport);
  lvProducts->SetCheckboxes(true);
  lvProducts->SetGroupView(true);
  lvProducts->SetRowSelect(true);
  lvProducts->SetReadOnly(true);
  lvProducts->SetShowHint(true);
  // The order is shared with the titles table below and with the subitems RebuildTree adds. A new
  // or moved column has to be changed in all three places.
  const std::pair<const char*, int> columns[] = {{"Product", 180}, {"Name", 240}, {"SBOM", 55},   {"Installed", 90},
                                                 {"Available", 90}, {"Status", 140}, {"License", 80}, {"Server", 100}};
  for (auto [caption, width] : columns) {
    vcl::TListColumn* column = lvProducts->Columns()->Add();
    column->SetCaption(caption);
    column->SetWidth(width);
  }
  lvProducts->OnContextPopup = vcl::TContextPopupEvent::Bind<&TfrmSmartSetupProducts::lvProductsContextPopup>(this);
  lvProducts->OnMouseMove = vcl::TMouseMoveEvent::Bind<&TfrmSmartSetupProducts::lvProductsMouseMove>(this);
  lvProducts->OnItemChecked = vcl::TLVCheckedItemEvent::Bind<&TfrmSmartSetupProducts::lvProductsItemChecked>(this);

  pnlWait = new vcl::TPanel(this);
  pnlWait->SetName("pnlWait");
  pnlWait->SetParent(this);
  pnlWait->SetBounds(0, 0, 260, 48);
  pnlWait->SetCaption("Fetching the product list");
  pnlWait->SetVisible(false);

  pmProduct = new vcl::TPopupMenu(this);
  pmProduct->SetName("pmProduct");
  // One handler serves the whole product menu and tells the items apart by Sender, so a new item
  // also needs a branch in ProductMenuClick.
  const E product = E::Bind<&TfrmSmartSetupProducts::ProductMenuClick>(this);
  miDocs = AddMenuItem(pmProduct, "miDocs", "Documentation...", "docs", product);
  miHelpFile = AddMenuItem(pmProduct, "miHelpFile", "Help file...", "helpfile", product);
  miSep1 = AddMenuItem(pmProduct, "miSep1", "-", nullptr, nullptr);
  miInstallOne = AddMenuItem(pmProduct, "miInstallOne", "Install...", "install", product);
  miUpdateOne = AddMenuItem(pmProduct, "miUpdateOne", "Update...", "update", product);
  miBuildOne = AddMenuItem(pmProduct, "miBuildOne", "Build...", "build", product);
  miUninstallOne = AddMenuItem(pmProduct, "miUninstallOne", "Uninstall...", "uninstall", product);
  miSbomOne = AddMenuItem(pmProduct, "miSbomOne", "Generate SBOM...", "sbom", product);
  miPinOne = AddMenuItem(pmProduct, "miPinOne", "Pin version...", nullptr, product);
  miUnpinOne = AddMenuItem(pmProduct, "miUnpinOne", "Remove pin...", nullptr, product);
  pmBuild = new vcl::TPopupMenu(this);
  pmBuild->SetName("pmBuild");
  const E build = E::Bind<&TfrmSmartSetupProducts::BuildMenuClick>(this);
  miBuildSelection = AddMenuItem(pmBuild, "miBuildSelection", "Build selected products", nullptr, build);
  miBuildAll = AddMenuItem(pmBuild, "miBuildAll", "Build everything (changed only)", nullptr, build);
  miBuildFull = AddMenuItem(pmBuild, "miBuildFull", "Rebuild everything (-full)", nullptr, build);
  pmSbom = new vcl::TPopupMenu(this);
  pmSbom->SetName("pmSbom");
  const E sbom = E::Bind<&TfrmSmartSetupProducts::SbomMenuClick>(this);
  miSbomSelection = AddMenuItem(pmSbom, "miSbomSelection", "Generate SBOM for selected products", nullptr, sbom);
  miSbomAll = AddMenuItem(pmSbom, "miSbomAll", "Generate SBOM for all products", nullptr, sbom);
  miSbomSep = AddMenuItem(pmSbom, "miSbomSep", "-", nullptr, nullptr);
  // A switch, not a command: AutoCheck toggles it on a click, and both SbomMenuClick and
  // ProductMenuClick read it. It therefore also applies to the SBOM entry of a product's context
  // menu.
  miSbomForce = AddMenuItem(pmSbom, "miSbomForce", "Overwrite existing files (-force)", nullptr, nullptr);
  miSbomForce->SetAutoCheck(true);
  pmManage = new vcl::TPopupMenu(this);
  pmManage->SetName("pmManage");
  miMngServers = AddMenuItem(pmManage, "miMngServers", "Servers...", "servers", E::Bind<&TfrmSmartSetupProducts::btnServersClick>(this));
  miMngCredentials = AddMenuItem(pmManage, "miMngCredentials", "Credentials...", "credentials",
                                 E::Bind<&TfrmSmartSetupProducts::btnCredentialsClick>(this));
  miMngSep1 = AddMenuItem(pmManage, "miMngSep1", "-", nullptr, nullptr);
  miMngDoctor = AddMenuItem(pmManage, "miMngDoctor", "Check installation...", nullptr, E::Bind<&TfrmSmartSetupProducts::btnDoctorClick>(this));
  miMngSep2 = AddMenuItem(pmManage, "miMngSep2", "-", nullptr, nullptr);
  miMngSnapshot = AddMenuItem(pmManage, "miMngSnapshot", "Save state...", nullptr, E::Bind<&TfrmSmartSetupProducts::btnSnapshotClick>(this));
  miMngRestore = AddMenuItem(pmManage, "miMngRestore", "Restore state...", nullptr, E::Bind<&TfrmSmartSetupProducts::RestoreMenuClick>(this));

  tmrWait = new vcl::TTimer(this);
  tmrWait->SetName("tmrWait");
  tmrWait->SetEnabled(false);
  tmrWait->SetInterval(400);
  tmrWait->SetOnTimer(E::Bind<&TfrmSmartSetupProducts::tmrWaitTimer>(this));
  tmrRestart = new vcl::TTimer(this);
  tmrRestart->SetName("tmrRestart");
  tmrRestart->SetEnabled(false);
  // ApplyRestartPhase runs through 16 steps, so one full pulse takes 16 x 90 = 1440 ms.
  tmrRestart->SetInterval(90);
  tmrRestart->SetOnTimer(E::Bind<&TfrmSmartSetupProducts::tmrRestartTimer>(this));

  Crumb("Create: Spaltenueberschriften");
  const std::pair<const char*, const char*> titles[] = {
      {"Col.Product", "Product"},     {"Col.Name", "Name"},     {"Col.Sbom", "SBOM"},       {"Col.Installed", "Installed"},
      {"Col.Available", "Available"}, {"Col.Status", "Status"}, {"Col.License", "License"}, {"Col.Server", "Server"}};
  // Replaces the English captions by translated ones, matched by position. The second condition
  // keeps the index within the columns that exist.
  for (int i = 0; i < 8 && i < lvProducts->Columns()->Count(); ++i)
    lvProducts->Column(i)->SetCaption(Loc(titles[i].first, titles[i].second));

  Crumb("Create: Werkzeugleiste");
  // The servers and credentials dialogs work through the UI request handler, so their entries are
  // disabled when none is registered.
  miMngServers->SetEnabled(HasUiRequestHandler());
  miMngCredentials->SetEnabled(HasUiRequestHandler());

  Crumb("Create: Symbole");
  LoadSymbolImages(imlSymbols);
  pmProduct->SetImages(imlSymbols);
  pmManage->SetImages(imlSymbols);
  lvProducts->SetSmallImages(imlSymbols);
  tbManage->SetDropdownMenu(pmManage);
  tbaBuild->SetDropdownMenu(pmBuild);
  tbaSbom->SetDropdownMenu(pmSbom);

  Crumb("Create: uebersetzen");
  plugin::LocalizeComponent(this);
  // Taken after localising, because the wait timer appends its dots to this text and SetFetching
  // restores it.
  FWaitText = pnlWait->Caption();

  Crumb("Create: Markdown-Hinweise");
  complib::ApplyMdHints(this);

  Crumb("Create: Server-Auswahl");
  // Fills the navigation with zero counts and selects a view, so the window is usable before the
  // first catalogue arrives.
  RebuildNav();
  UpdateStatusLine(0, 0);
  Crumb("Create: fertig");
}

TfrmSmartSetupProducts::~TfrmSmartSetupProducts() = default;

// Fetches the theme colours on each show. A restart banner switched on before that is recoloured
// by the same call.
void TfrmSmartSetupProducts::FormShow(vcl::TObject*) { ThemeChanged(); }

// Hiding instead of freeing keeps GWindow valid for the plug-in, which can go on calling the
// contract functions until ProductWindowClose destroys the form.
void TfrmSmartSetupProducts::FormClose(vcl::TObject*, vcl::TCloseAction& Action) {
  GClosed = true;
  Action = vcl::caHide;
}

// Caches the two end colours of the restart pulse and redraws a visible banner at once, so it does
// not wait for the next timer tick in the old colours.
void TfrmSmartSetupProducts::ThemeChanged() {
  plugin::TBaseForm::ThemeChanged();
  FRestartIdle = ThemedSystemColor(vcl::clBtnFace);
  FRestartAccent = IdeAccentColor(ThemedSystemColor(vcl::clWindowText));
  if (pnlRestart && pnlRestart->Visible()) ApplyRestartPhase();
}

// ---- catalogue and lists ----

int TfrmSmartSetupProducts::ProductCount() const { return FCatalog ? FCatalog->Counts().Total : 0; }

// Replaces the whole catalogue and carries over what the user had selected. Two blank texts mean
// that there is no data at all; if just one is blank, the catalogue is still built from the other.
void TfrmSmartSetupProducts::ShowCatalog(const std::string& AInstalledJson, const std::string& ARemoteJson,
                                         const std::string& AFetchedAt) {
  FFetchedAt = AFetchedAt;
  if (rtl::Trim(AInstalledJson).empty() && rtl::Trim(ARemoteJson).empty()) {
    FCatalog = nullptr;
    RebuildTree();
    return;
  }
  Crumb("ShowCatalog: Katalog einlesen");
  rtl::IntfPtr<ISmartSetupCatalog> catalog = CreateSmartSetupCatalog();
  catalog->LoadFromJson(AInstalledJson, ARemoteJson);
  Crumb("ShowCatalog: Auswahl uebernehmen");
  // Has to run while FCatalog still holds the old catalogue. The return value counts the selected
  // products that the new one no longer contains.
  const int lost = catalog->CopySelectionFrom(FCatalog);
  FCatalog = catalog;
  Crumb("ShowCatalog: Server-Auswahl fuellen");
  // Navigation and SBOM ids come before RebuildTree: rebuilding the navigation can fall back to
  // another view, which decides the rows, and the ids decide the SBOM icons.
  RebuildNav();
  Crumb("ShowCatalog: Stuecklisten nachsehen");
  LoadSbomIds();
  RebuildTree();
  // Appended only now, because RebuildTree has just rewritten the status line and would have
  // erased the note.
  if (lost > 0)
    lblStatus->SetCaption(lblStatus->Caption() + "  " +
                          LocFmt("Status.SelectionLost", "(%d selected products are no longer in the catalog)", lost));
}

// The item's data pointer carries AView, which callers pass as the view's value plus one, leaving
// 0 for the "Servers" heading. The server name goes into a subitem for which the list has no
// column, so it is stored but not shown.
void TfrmSmartSetupProducts::AddNavItem(const std::string& ACaption, const std::string& ACount, int AView,
                                        const std::string& AServer) {
  vcl::TListItem* item = lvNav->Items()->Add();
  item->SetCaption(ACaption);
  item->SubItems()->Add(ACount);
  item->SubItems()->Add(AServer);  // the hidden third column
  item->SetData(reinterpret_cast<void*>(static_cast<intptr_t>(AView)));
}

// Rebuilds the entries and their counts from the catalogue. FUpdating is set meanwhile, so
// selecting an entry does not rebuild the product list for each change; callers with a new
// catalogue do that themselves afterwards.
void TfrmSmartSetupProducts::RebuildNav() {
  FUpdating = true;
  const TCatalogCounts counts = FCatalog ? FCatalog->Counts() : TCatalogCounts{};
  lvNav->Items()->Clear();
  AddNavItem(Loc("Nav.All", "All"), rtl::IntToStr(counts.Total), static_cast<int>(nvAll) + 1, "");
  AddNavItem(Loc("Nav.Installed", "Installed"), rtl::IntToStr(counts.Installed), static_cast<int>(nvInstalled) + 1, "");
  AddNavItem(Loc("Nav.Updates", "Updates"), rtl::IntToStr(counts.Updatable), static_cast<int>(nvUpdates) + 1, "");
  // This entry exists only while something is pinned, so a selected Pinned view can vanish with a
  // new catalogue. SelectNavView then falls back to All.
  if (counts.Pinned > 0) AddNavItem(Loc("Nav.Pinned", "Pinned"), rtl::IntToStr(counts.Pinned), static_cast<int>(nvPinned) + 1, "");
  const std::vector<std::string> servers = FCatalog ? FCatalog->Servers() : std::vector<std::string>{};
  if (!servers.empty()) {
    AddNavItem(Loc("Nav.Servers", "Servers"), "", 0, "");
    const std::vector<TProductInfo> all = FCatalog->All();
    for (const std::string& server : servers) {
      // Compares names without regard to case, just as MatchesFilter does, so the number equals
      // the rows this view shows when the search box is empty.
      int n = 0;
      for (const TProductInfo& p : all)
        if (rtl::SameText(p.Server, server)) ++n;
      AddNavItem("    " + server, rtl::IntToStr(n), static_cast<int>(nvServer) + 1, server);
    }
  }
  SelectNavView(FNavView, FNavServer);
  FUpdating = false;
}

// Selects the entry for a view, comparing the server name as well for the server view, since those
// entries share one view value. If the entry no longer exists, both fields are reset to the All
// view so that the filter and the highlight agree.
void TfrmSmartSetupProducts::SelectNavView(TNavView AView, const std::string& AServer) {
  vcl::TListItems* items = lvNav->Items();
  for (int i = 0; i < items->Count(); ++i) {
    vcl::TListItem* item = items->Item(i);
    if (reinterpret_cast<intptr_t>(item->Data()) != static_cast<intptr_t>(AView) + 1) continue;
    if (AView == nvServer && !rtl::SameText(item->SubItems()->Strings(1), AServer)) continue;
    item->SetSelected(true);
    return;
  }
  FNavView = nvAll;
  FNavServer.clear();
  if (items->Count() > 0) items->Item(0)->SetSelected(true);
}

// Deselection events are ignored. A click on the heading leaves the current view unchanged. The
// fields are stored even while FUpdating is set; only the rebuild is left out then.
void TfrmSmartSetupProducts::lvNavSelectItem(vcl::TObject*, vcl::TListItem* Item, bool Selected) {
  if (!Selected || !Item) return;
  const intptr_t view = reinterpret_cast<intptr_t>(Item->Data());
  if (view == 0) return;  // the "Servers" heading
  FNavView = static_cast<TNavView>(view - 1);
  FNavServer = FNavView == nvServer ? Item->SubItems()->Strings(1) : std::string();
  if (!FUpdating) RebuildTree();
}

// A product must pass both the view and the search text. The search looks for the trimmed text
// anywhere in the id or the name, ignoring case; an empty search lets everything through.
bool TfrmSmartSetupProducts::MatchesFilter(const TProductInfo& AProduct) const {
  switch (FNavView) {
    case nvInstalled:
      if (!AProduct.Installed) return false;
      break;
    case nvUpdates:
      if (AProduct.Status() != psUpdateAvailable) return false;
      break;
    case nvPinned:
      if (!AProduct.Pinned) return false;
      break;
    case nvServer:
      if (!rtl::SameText(AProduct.Server, FNavServer)) return false;
      break;
    default: break;
  }
  const std::string search = rtl::Trim(edtSearch->Text());
  return search.empty() || rtl::ContainsText(AProduct.Id, search) || rtl::ContainsText(AProduct.Name, search);
}

// Returns the list group for a path and creates it on first use. Ids count up from 0 in order of
// appearance: paths "a", "b", "a" give 0, 1, 0. FGroupPaths keeps the way back from id to path,
// which ItemProductId depends on.
int TfrmSmartSetupProducts::EnsureGroup(const std::string& APath, std::map<std::string, int>& AGroups) {
  auto it = AGroups.find(APath);
  if (it != AGroups.end()) return it->second;
  const int id = static_cast<int>(AGroups.size());
  vcl::TListGroup* group = lvProducts->Groups()->Add();
  group->SetGroupID(id);
  group->SetHeader(APath.empty() ? Loc("Group.Ungrouped", "(no prefix)") : APath);
  group->SetState(vcl::TListGroupState{vcl::lgsNormal, vcl::lgsCollapsible});
  group->SetSubtitle(" ");
  AGroups[APath] = id;
  FGroupPaths[id] = APath;
  return id;
}

int TfrmSmartSetupProducts::StateImageIndex(const TProductInfo& AProduct) const {
  // A pin takes precedence over the status, so a pinned product with an available update shows the
  // pin icon.
  if (AProduct.Pinned) return Img("state-pinned");
  switch (AProduct.Status()) {
    case psNotInstalled: return Img("state-notinstalled");
    case psUpToDate: return Img("state-current");
    case psUpdateAvailable: return Img("state-update");
    default: return Img("state-error");
  }
}

int TfrmSmartSetupProducts::SbomImageIndex(const TProductInfo& AProduct) const {
  // Shows no icon (-1) when the SBOM list could not be read or the product is not installed, so
  // that an unknown state is not mistaken for a missing SBOM.
  if (!FSbomKnown || !AProduct.Installed) return -1;
  return FSbomIds.count(AProduct.Id) ? Img("sbom") : Img("state-notinstalled");
}

// Empties the product list and fills it again from the catalogue, applying the current filter.
// FUpdating mutes the events this triggers, and its old value is restored at the end, so the
// method can also run inside another update. BeginUpdate needs its EndUpdate on the normal and on
// the failing path.
void TfrmSmartSetupProducts::RebuildTree() {
  Crumb("RebuildTree: BeginUpdate");
  const bool wasUpdating = FUpdating;
  FUpdating = true;
  lvProducts->Items()->BeginUpdate();
  Crumb("RebuildTree: Clear");
  lvProducts->Items()->Clear();
  lvProducts->Groups()->Clear();
  FGroupPaths.clear();
  FHiddenSelected = 0;
  // The items are gone, and a new one could get the same address. A stale pointer would then make
  // lvProductsMouseMove take it for the item already hinted.
  FHintItem = nullptr;
  auto finish = [&] {
    Crumb("RebuildTree: EndUpdate (loest das Zeichnen aus)");
    lvProducts->Items()->EndUpdate();
    FUpdating = wasUpdating;
    if (FCatalog) {
      UpdateSelectionBar();
      Crumb("RebuildTree: fertig, ab hier zeichnet die Liste");
    }
  };
  try {
    if (!FCatalog) {
      Crumb("RebuildTree: kein Katalog, nur Fusszeile");
      UpdateStatusLine(0, 0);
    } else {
      Crumb("RebuildTree: Katalog auflisten");
      std::map<std::string, int> groups;
      const std::vector<TProductInfo> all = FCatalog->All();
      int rows = 0;
      for (const TProductInfo& p : all) {
        if (!MatchesFilter(p)) {
          // Selected products outside the filter stay selected and are still part of later
          // actions, so the status line has to mention them.
          if (p.Selected) ++FHiddenSelected;
          continue;
        }
        const int n = rows + 1;
        Crumb(rtl::Format("RebuildTree: Zeile %d (%s) anlegen", n, p.Id));
        vcl::TListItem* item = lvProducts->Items()->Add();
        ++rows;
        // Group and caption together form the row's identity: ItemProductId joins the group path
        // and this leaf name into the full id again. Changing either one breaks selection and
        // menus.
        item->SetGroupID(EnsureGroup(p.GroupPath(), groups));
        Crumb(rtl::Format("RebuildTree: Zeile %d (%s) beschriften", n, p.Id));
        item->SetCaption(p.LeafId());
        item->SetImageIndex(StateImageIndex(p));
        rtl::TStrings* sub = item->SubItems();
        sub->Add(p.Name);
        // The SBOM cell has no text, only an icon. The first column is the caption, so the
        // subitems start at the second one and index 1 is the third column.
        sub->Add("");
        item->SetSubItemImages(1, SbomImageIndex(p));
        sub->Add(p.InstalledVersion);
        sub->Add(p.RemoteVersion);
        sub->Add(StatusText(p.Status()));
        sub->Add(p.LicenseStatus);
        sub->Add(p.Server);
        // Setting the check mark fires OnItemChecked, which FUpdating keeps from writing back to
        // the catalogue.
        item->SetChecked(p.Selected);
      }
      Crumb("RebuildTree: Fusszeile");
      UpdateStatusLine(rows, static_cast<int>(all.size()));
    }
  } catch (...) {
    // Undoes the update lock and restores the flag before passing the exception on; otherwise the
    // list would stay frozen and ignore its events.
    lvProducts->Items()->EndUpdate();
    FUpdating = wasUpdating;
    throw;
  }
  finish();
}

void TfrmSmartSetupProducts::FilterChanged(vcl::TObject*) {
  if (!FUpdating) RebuildTree();
}

void TfrmSmartSetupProducts::UpdateStatusLine(int AShown, int ATotal) {
  // A running step owns the status line, so counts are not written over it. SetBusy writes them
  // once the step has ended.
  if (!FBusyStep.empty()) return;
  if (!FCatalog) {
    lblStatus->SetCaption(Loc("Status.NoData", "No data fetched yet."));
    return;
  }
  // Builds texts such as "12 of 40 products shown - 3 selected (1 of them hidden by the filter) -
  // data as of ...". The hidden count comes from the last RebuildTree, which therefore has to
  // count before it calls this.
  std::string text = LocFmt("Status.Counts", "%d of %d products shown", AShown, ATotal);
  const int selected = static_cast<int>(FCatalog->SelectedIds().size());
  if (selected > 0) {
    text += " - " + LocFmt("Status.Selected", "%d selected", selected);
    if (FHiddenSelected > 0)
      text += " " + LocFmt("Status.SelectedHidden", "(%d of them hidden by the filter)", FHiddenSelected);
  }
  text += " - " + (FFetchedAt.empty() ? Loc("Status.Unknown", "age of the data is unknown")
                                      : LocFmt("Status.AsOf", "data as of %s", FFetchedAt));
  lblStatus->SetCaption(text);
}

// FSbomKnown tells an empty answer from a failed one: it becomes true only after a successful
// request, even if the list has no entries. Until then no SBOM icons are shown.
void TfrmSmartSetupProducts::LoadSbomIds() {
  FSbomIds.clear();
  FSbomKnown = false;
  if (!HasUiRequestHandler()) return;
  std::vector<std::string> ids;
  std::string message;
  if (!UiSbomList(ids, message)) return;
  FSbomIds.insert(ids.begin(), ids.end());
  FSbomKnown = true;
}

// An empty step means idle. The step is stored first, because UpdateSelectionBar and
// UpdateStatusLine both read FBusyStep. A repeated call with the same step changes nothing, so it
// leaves the status line alone.
void TfrmSmartSetupProducts::SetBusy(const std::string& AStep) {
  if (AStep == FBusyStep) return;
  FBusyStep = AStep;
  tbUpdateAll->SetEnabled(AStep.empty());
  tbRefresh->SetEnabled(AStep.empty());
  UpdateSelectionBar();
  if (AStep.empty()) {
    UpdateStatusLine(lvProducts->Items()->Count(), ProductCount());
  } else {
    lblStatus->SetCaption(LocFmt("Status.Busy", "Running: %s", AStep) + "  -  " +
                          Loc("Status.BusyWhere", "the output appears in the Zant tab of the message window"));
  }
}

// Drops the catalogue and shows a message instead. The text is set last because RebuildTree writes
// its own "no data" caption.
void TfrmSmartSetupProducts::ShowNotice(const std::string& AText) {
  FCatalog = nullptr;
  FFetchedAt.clear();
  RebuildTree();
  lblStatus->SetCaption(AText);
}

// The wait panel appears only while there is no catalogue; during a refresh the old list stays
// visible and usable. The panel is centred over the list when it appears, and hiding it stops the
// timer and removes the dots.
void TfrmSmartSetupProducts::SetFetching(bool AValue) {
  const bool show = AValue && !FCatalog;
  if (show && !pnlWait->Visible()) {
    pnlWait->SetLeft(lvProducts->Left() + (lvProducts->Width() - pnlWait->Width()) / 2);
    pnlWait->SetTop(lvProducts->Top() + (lvProducts->Height() - pnlWait->Height()) / 2);
    pnlWait->BringToFront();
  }
  pnlWait->SetVisible(show);
  tmrWait->SetEnabled(show);
  if (!show) {
    FWaitPhase = 0;
    pnlWait->SetCaption(FWaitText);
  }
}

void TfrmSmartSetupProducts::tmrWaitTimer(vcl::TObject*) {
  // Cycles through 0, 1, 2 and 3 dots after the wait text.
  FWaitPhase = (FWaitPhase + 1) % 4;
  pnlWait->SetCaption(FWaitText + std::string(static_cast<size_t>(FWaitPhase), '.'));
}

// Does nothing if the banner is already in the wanted state, so repeated calls do not restart the
// pulse.
void TfrmSmartSetupProducts::SetRestartPending(bool AValue) {
  if (AValue == pnlRestart->Visible()) return;
  if (AValue)
    lblRestart->SetCaption(Loc("Common.RestartIde",
                               "The IDE should be restarted so it picks up the changed packages - until then it keeps "
                               "working with the ones loaded at startup."));
  pnlRestart->SetVisible(AValue);
  tmrRestart->SetEnabled(AValue);
  if (AValue) {
    // Step 8 has the highest accent weight, so the banner catches the eye as soon as it appears.
    FRestartStep = 8;
    ApplyRestartPhase();
  } else {
    FRestartStep = 0;
  }
}

void TfrmSmartSetupProducts::tmrRestartTimer(vcl::TObject*) {
  FRestartStep = (FRestartStep + 1) % 16;
  ApplyRestartPhase();
}

void TfrmSmartSetupProducts::ApplyRestartPhase() {
  // A triangle wave over 16 steps: 0 gives 0.0, 4 gives 0.5, 8 gives 1.0, 12 gives 0.5 again, and
  // after 15 the counter returns to 0. The text colour is derived anew from each blended colour so
  // that it stays readable.
  const double t = FRestartStep <= 8 ? FRestartStep / 8.0 : (16 - FRestartStep) / 8.0;
  const vcl::TColor color = BlendColors(FRestartIdle, FRestartAccent, t);
  pnlRestart->SetColor(color);
  lblRestart->Font()->SetColor(ContrastTextColor(color));
}

// ---- selection, hints and menus ----

std::string TfrmSmartSetupProducts::ItemProductId(vcl::TListItem* AItem) const {
  if (!AItem) return {};
  // Rebuilds the full id from the row: group "a.b" and caption "c" give "a.b.c". Rows in the group
  // without a prefix use the caption alone.
  auto it = FGroupPaths.find(AItem->GroupID());
  if (it != FGroupPaths.end() && !it->second.empty()) return it->second + "." + AItem->Caption();
  return AItem->Caption();
}

// Asks the plug-in through the hook and reads its JSON answer. A missing hook, an empty id, a null
// answer, invalid JSON or anything but an object gives the record in its initial state, so callers
// need no error handling.
TProductMetaInfo TfrmSmartSetupProducts::GetProductMeta(const std::string& AProductId) const {
  TProductMetaInfo meta;
  if (!GDetailsHook || AProductId.empty()) return meta;
  // Kept in a variable so the buffer behind c_str() lives until the hook returns.
  const std::u16string id = rtl::Utf8ToUtf16(AProductId);
  const char16_t* answer = GDetailsHook(id.c_str());
  rtl::TJson json;
  if (!answer || !rtl::JsonTryParse(rtl::Utf16ToUtf8(answer), json) || !json.is_object()) return meta;
  meta.Docs = rtl::JsonGetStr(json, "docs");
  meta.HelpFile = rtl::JsonGetStr(json, "helpFile");
  meta.Details = rtl::JsonGetStr(json, "details");
  meta.Installed = rtl::JsonGetBool(json, "installed");
  meta.Updatable = rtl::JsonGetBool(json, "updatable");
  return meta;
}

void TfrmSmartSetupProducts::lvProductsItemChecked(vcl::TObject*, vcl::TListItem* Item) {
  // FUpdating filters out the events RebuildTree causes itself; only a user's click may change the
  // selection in the catalogue.
  if (FUpdating || !FCatalog || !Item) return;
  FCatalog->SetSelected(ItemProductId(Item), Item->Checked());
  UpdateStatusLine(lvProducts->Items()->Count(), ProductCount());
  UpdateSelectionBar();
}

// Clear empties the whole selection, including products hidden by the filter. Select all adds only
// the rows shown and leaves hidden selections as they are. The rebuild then brings the check marks
// in line with the catalogue.
void TfrmSmartSetupProducts::SelectionClick(vcl::TObject* Sender) {
  if (!FCatalog) return;
  if (Sender == tbSelectNone) {
    FCatalog->ClearSelection();
  } else {
    for (int i = 0; i < lvProducts->Items()->Count(); ++i)
      FCatalog->SetSelected(ItemProductId(lvProducts->Items()->Item(i)), true);
  }
  RebuildTree();
}

// Derives the bar's visibility and buttons from the selection. One suitable product is enough to
// enable a button: with one installed and one missing product selected, both Build and Install are
// available. While a step runs, all four are disabled.
void TfrmSmartSetupProducts::UpdateSelectionBar() {
  int n = 0;
  bool anyInstalled = false, anyNotInstalled = false, anyUpdatable = false;
  if (FCatalog) {
    for (const std::string& id : FCatalog->SelectedIds()) {
      TProductInfo p;
      if (!FCatalog->TryGetProduct(id, p)) continue;
      ++n;
      if (p.Installed) anyInstalled = true;
      else anyNotInstalled = true;
      if (p.Status() == psUpdateAvailable) anyUpdatable = true;
    }
  }
  // Shown under the tools, not above them.
  if (n >= 1 && !pnlSelection->Visible()) pnlSelection->SetTop(bvlTools->Top() + bvlTools->Height() + 1);
  pnlSelection->SetVisible(n >= 1);
  lblSelected->SetCaption(LocFmt("Selection.Count", "%d selected", n));
  const bool idle = FBusyStep.empty();
  tbaBuild->SetEnabled(idle && anyInstalled);
  tbaSbom->SetEnabled(idle && anyInstalled);
  tbaInstall->SetEnabled(idle && anyNotInstalled);
  tbaUpdate->SetEnabled(idle && anyUpdatable);
}

void TfrmSmartSetupProducts::lvProductsMouseMove(vcl::TObject*, vcl::TShiftState, int X, int Y) {
  vcl::TListItem* item = lvProducts->GetItemAt(X, Y);
  // Mouse moves arrive constantly, so the details are requested only when the pointer reaches
  // another row. Leaving the rows counts as a change too and clears the hint.
  if (item == FHintItem) return;
  FHintItem = item;
  complib::HideMdHint();
  lvProducts->SetHint("");
  if (!item) return;
  const TProductMetaInfo meta = GetProductMeta(ItemProductId(item));
  if (!meta.Details.empty()) lvProducts->SetHint(complib::TZantMarkdownBalloonHint::EncodeHint(meta.Details));
}

void TfrmSmartSetupProducts::lvProductsContextPopup(vcl::TObject*, vcl::TPoint MousePos, bool& Handled) {
  // Suppresses the default context menu, since the matching one is opened here by hand. The stored
  // id is cleared at once so that an early return leaves no product from an earlier click behind.
  Handled = true;
  FMenuProductId.clear();
  vcl::TListItem* item = lvProducts->GetItemAt(MousePos.X, MousePos.Y);
  const std::string id = ItemProductId(item);
  if (!item || id.empty()) return;
  const TProductMetaInfo meta = GetProductMeta(id);
  TProductInfo product;
  // The pin state comes from the catalogue, whereas the other conditions come from the details
  // hook.
  const bool pinned = FCatalog && FCatalog->TryGetProduct(id, product) && product.Pinned;
  miDocs->SetVisible(!meta.Docs.empty());
  miHelpFile->SetVisible(!meta.HelpFile.empty());
  miInstallOne->SetVisible(!meta.Installed);
  miUpdateOne->SetVisible(meta.Updatable);
  miBuildOne->SetVisible(meta.Installed);
  miUninstallOne->SetVisible(meta.Installed);
  miSbomOne->SetVisible(meta.Installed);
  miPinOne->SetVisible(meta.Installed && !pinned);
  miUnpinOne->SetVisible(meta.Installed && pinned);
  bool others = false;
  for (vcl::TMenuItem* mi : {miInstallOne, miUpdateOne, miBuildOne, miUninstallOne, miSbomOne, miPinOne, miUnpinOne})
    others = others || mi->Visible();
  const bool links = miDocs->Visible() || miHelpFile->Visible();
  // The separator is needed only if there are entries both above and below it. With no entries at
  // all, the menu is not opened.
  miSep1->SetVisible(links && others);
  if (!links && !others) return;
  FMenuProductId = id;
  const vcl::TPoint at = lvProducts->ClientToScreen(MousePos);
  pmProduct->Popup(at.X, at.Y);
}

// Leaves the request for the plug-in to collect; nothing is carried out here. A second request
// made before the first is taken replaces it.
void TfrmSmartSetupProducts::SendAction(int AId, const std::string& AItems) {
  GPendingItems = AItems;
  GPendingAction = AId;
}

// Joins the selected ids with ";", for example "a;b.c", and includes those hidden by the filter.
// Without a catalogue or a selection the text is empty.
std::string TfrmSmartSetupProducts::SelectedIdsText() const {
  std::string text;
  if (!FCatalog) return text;
  for (const std::string& id : FCatalog->SelectedIds()) text += (text.empty() ? "" : ";") + id;
  return text;
}

// Translates the clicked item into an action number for the product the menu was opened on,
// independent of the check marks. An unknown sender leaves the number at 0 and nothing is sent.
void TfrmSmartSetupProducts::ProductMenuClick(vcl::TObject* Sender) {
  if (FMenuProductId.empty()) return;
  int id = 0;
  if (Sender == miDocs) id = 3;
  else if (Sender == miHelpFile) id = 4;
  else if (Sender == miInstallOne) id = 2;
  else if (Sender == miUpdateOne) id = 5;
  else if (Sender == miBuildOne) id = 6;
  else if (Sender == miUninstallOne) id = 8;
  else if (Sender == miSbomOne) id = miSbomForce->Checked() ? 10 : 9;
  else if (Sender == miPinOne) id = 11;
  else if (Sender == miUnpinOne) id = 12;
  if (id) SendAction(id, FMenuProductId);
}

void TfrmSmartSetupProducts::btnRefreshClick(vcl::TObject*) { GRefreshRequested = true; }

void TfrmSmartSetupProducts::ActionClick(vcl::TObject*) { SendAction(1, ""); }

void TfrmSmartSetupProducts::SelectionActionClick(vcl::TObject* Sender) {
  const std::string ids = SelectedIdsText();
  if (!FCatalog || ids.empty()) return;
  // The whole selection is sent, not just the products that enabled the button. 5 is the update
  // and 2 the install, the same numbers the context menu uses.
  SendAction(Sender == tbaUpdate ? 5 : 2, ids);
}

void TfrmSmartSetupProducts::btnBuildClick(vcl::TObject*) {
  // The entry for the selection is hidden when nothing is selected. The menu then opens at the
  // lower left corner of the button.
  miBuildSelection->SetVisible(!SelectedIdsText().empty());
  const vcl::TPoint at = tbaBuild->ClientToScreen({0, tbaBuild->Height()});
  pmBuild->Popup(at.X, at.Y);
}

void TfrmSmartSetupProducts::btnSbomClick(vcl::TObject*) {
  miSbomSelection->SetVisible(!SelectedIdsText().empty());
  const vcl::TPoint at = tbaSbom->ClientToScreen({0, tbaSbom->Height()});
  pmSbom->Popup(at.X, at.Y);
}

// An empty item list with action 6 stands for everything, so the entry for the selection must not
// send one: it does nothing if the selection is empty. A full rebuild has its own number, 7.
void TfrmSmartSetupProducts::BuildMenuClick(vcl::TObject* Sender) {
  if (!FCatalog) return;
  if (Sender == miBuildSelection) {
    const std::string ids = SelectedIdsText();
    if (!ids.empty()) SendAction(6, ids);
  } else if (Sender == miBuildAll) {
    SendAction(6, "");
  } else if (Sender == miBuildFull) {
    SendAction(7, "");
  }
}

void TfrmSmartSetupProducts::SbomMenuClick(vcl::TObject* Sender) {
  if (!FCatalog) return;
  // The overwrite switch is part of the action number: 10 with it, 9 without. As for building, an
  // empty item list means all products, which is why an empty selection is not sent.
  const int id = miSbomForce->Checked() ? 10 : 9;
  if (Sender == miSbomSelection) {
    const std::string ids = SelectedIdsText();
    if (!ids.empty()) SendAction(id, ids);
  } else if (Sender == miSbomAll) {
    SendAction(id, "");
  }
}

void TfrmSmartSetupProducts::btnDoctorClick(vcl::TObject*) { SendAction(18, ""); }

void TfrmSmartSetupProducts::btnSnapshotClick(vcl::TObject*) {
  std::unique_ptr<vcl::TSaveDialog> dialog(new vcl::TSaveDialog(this));
  dialog->Title = Loc("Snapshot.Title", "Save the product state");
  dialog->Filter = Loc("Snapshot.Filter", "Smart Setup snapshot (*.yaml)|*.yaml|All files (*.*)|*.*");
  dialog->DefaultExt = "yaml";
  dialog->Options = vcl::TOpenOptions{vcl::ofOverwritePrompt, vcl::ofPathMustExist, vcl::ofHideReadOnly};
  // Suggests a name made of the computer name and the current day, so states from different
  // machines or days do not collide by default.
  dialog->FileName = rtl::Format("tms-snapshot-%s-%s.yaml", win::GetEnvironmentVariable("COMPUTERNAME"),
                                 rtl::FormatDateTime("yyyy-mm-dd", rtl::Now()));
  const bool chosen = dialog->Execute();
  const std::string file = dialog->FileName;
  // The file name was copied before this, so the dialog can be freed before the action is handed
  // over.
  dialog.reset();
  if (chosen) SendAction(13, file);
}

void TfrmSmartSetupProducts::RestoreMenuClick(vcl::TObject*) {
  std::string file;
  bool latest = false, doRegister = true;
  if (!ShowRestoreDialog(this, file, latest, doRegister)) return;
  // Source and registration are packed into the number: 14 is a file with registration, 15 a file
  // without, 16 the latest state with registration and 17 the latest without.
  SendAction(latest ? (doRegister ? 16 : 17) : (doRegister ? 14 : 15), file);
}

void TfrmSmartSetupProducts::btnServersClick(vcl::TObject*) {
  auto* dialog = vcl::CreateForm<TfrmSmartSetupServers>(this);
  dialog->SetPopupParent(this);
  try {
    dialog->ShowModal();
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
  // Requested however the dialog was left, since the product list depends on the configured
  // servers.
  GRefreshRequested = true;
}

void TfrmSmartSetupProducts::btnCredentialsClick(vcl::TObject*) { ShowCredentialsDialog(this, ""); }

// ---- the flat contract ----

void SetProductWindowDetailsHook(TProductDetailsFunc AHook) { GDetailsHook = AHook; }

// Does nothing while a window exists, even a closed one; ProductWindowClose has to run first. The
// language is set before the form is created because its constructor translates the captions.
void ProductWindowOpen(const std::string& ALanguage) {
  if (GWindow) return;
  GClosed = false;
  plugin::SetGermanUI(rtl::SameText(ALanguage, "de"));
  InstallSink();
  GLastProblem.clear();
  GWindow = vcl::CreateForm<TfrmSmartSetupProducts>(vcl::Application);
}

void ProductWindowShowModal() {
  // A window the user has closed is not shown again; that takes ProductWindowClose and a new
  // ProductWindowOpen.
  if (GWindow && !GClosed) GWindow->ShowModal();
}

void ProductWindowShowCatalog(const std::string& AInstalledJson, const std::string& ARemoteJson,
                              const std::string& AFetchedAt) {
  if (GWindow) GWindow->ShowCatalog(AInstalledJson, ARemoteJson, AFetchedAt);
}

void ProductWindowShowNotice(const std::string& AText) {
  if (GWindow) GWindow->ShowNotice(AText);
}

void ProductWindowSetBusy(const std::string& AStep) {
  if (GWindow) GWindow->SetBusy(AStep);
}

void ProductWindowSetRestartPending(bool AValue) {
  if (GWindow) GWindow->SetRestartPending(AValue);
}

void ProductWindowSetFetching(bool AValue) {
  if (GWindow) GWindow->SetFetching(AValue);
}

// Ends the window's life and may be called without one. The sink goes first, so exceptions raised
// while the form is being destroyed reach the previous handler.
void ProductWindowClose() {
  RemoveSink();
  if (TfrmSmartSetupProducts* window = GWindow) {
    // Cleared before Free, so contract functions called during destruction no longer find the
    // window.
    GWindow = nullptr;
    window->Free();
  }
  complib::HideMdHint();
  complib::FreeMdHint();
}

// Open means that it exists and the user has not closed it, whereas ProductWindowExists stays true
// for a window that is merely hidden.
bool ProductWindowIsOpen() { return GWindow && !GClosed; }
bool ProductWindowExists() { return GWindow != nullptr; }

// Reading clears the flag, so each request is reported once.
bool ProductWindowTakeRefreshRequest() {
  const bool requested = GRefreshRequested;
  GRefreshRequested = false;
  return requested;
}

// Returns the waiting action and empties the slot; 0 means there was none, and AItems is then
// empty. The items have to be copied out before the slot is cleared.
int ProductWindowTakeAction(std::string& AItems) {
  const int id = GPendingAction;
  AItems = GPendingItems;
  GPendingAction = 0;
  GPendingItems.clear();
  return id;
}

// Hands over the last caught problem once; an empty text means that nothing has happened since the
// previous call.
void ProductWindowTakeException(std::string& AText) {
  AText = GLastProblem;
  GLastProblem.clear();
}

TfrmSmartSetupProducts* ProductWindow() { return GWindow; }
std::string ProductWindowBreadcrumb() { return GBreadcrumb; }

}  // namespace zant::smartsetup
