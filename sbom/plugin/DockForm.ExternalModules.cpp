// The external modules window.
#include "DockForm.ExternalModules.h"

#include "Tools.Controls.h"
#include "Tools.DM.h"
#include "Tools.ExternalModules.h"
#include "Tools.global.Plugin.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "form.ExternalModuleEdit.h"
#include "rtl/Files.h"
#include "vcl/Dialogs.h"

namespace zant::sbom {

// Lists the modules returned by ListExternalModules, one report row each, and lets a popup menu
// add, edit, open, locate or delete them. Each row holds a raw pointer to a heap object with the
// module's name and its two file paths, and the menu handlers reach it through Selected. After a
// change the handlers refill the whole list through LoadModules instead of patching rows, so a
// pointer taken from Selected is dangling once LoadModules has run. The sort helper has to exist
// before the first LoadModules, and BeforeDestruction releases it together with the row data.
TfrmExternalModulesFrame::TfrmExternalModulesFrame(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  SetName("frmExternalModulesFrame");
  SetWidth(760);
  SetHeight(300);
  lvModules = NewReportList(this, this, "lvModules", {{"", 30}, {"Name", 200}, {"Version", 100}, {"Files", 60}, {"PURL", 360}});
  lvModules->OnDblClick = vcl::TNotifyEvent::Bind<&TfrmExternalModulesFrame::miEditClick>(this);
  pmModules = new vcl::TPopupMenu(this);
  pmModules->SetName("pmModules");
  pmModules->OnPopup = vcl::TNotifyEvent::Bind<&TfrmExternalModulesFrame::pmModulesPopup>(this);
  miAdd = NewMenuItem(this, pmModules, "miAdd", "Add...", vcl::TNotifyEvent::Bind<&TfrmExternalModulesFrame::miAddClick>(this));
  miEdit = NewMenuItem(this, pmModules, "miEdit", "Edit...",
                       vcl::TNotifyEvent::Bind<&TfrmExternalModulesFrame::miEditClick>(this));
  miSep0 = NewMenuItem(this, pmModules, "miSep0", "-");
  miView = NewMenuItem(this, pmModules, "miView", "View SBOM",
                       vcl::TNotifyEvent::Bind<&TfrmExternalModulesFrame::miViewClick>(this));
  miShowInExplorer = NewMenuItem(this, pmModules, "miShowInExplorer", "Show in Explorer",
                                 vcl::TNotifyEvent::Bind<&TfrmExternalModulesFrame::miShowInExplorerClick>(this));
  miShowInExplorer->SetImageIndex(imgExplorer);
  miSep1 = NewMenuItem(this, pmModules, "miSep1", "-");
  miDelete = NewMenuItem(this, pmModules, "miDelete", "Delete",
                         vcl::TNotifyEvent::Bind<&TfrmExternalModulesFrame::miDeleteClick>(this));
  miSep2 = NewMenuItem(this, pmModules, "miSep2", "-");
  miRefresh = NewMenuItem(this, pmModules, "miRefresh", "Refresh All",
                          vcl::TNotifyEvent::Bind<&TfrmExternalModulesFrame::miRefreshClick>(this));
  lvModules->SetPopupMenu(pmModules);
  if (TDM* dm = DM()) {
    lvModules->SetSmallImages(dm->Images);
    pmModules->SetImages(dm->Images);
  }
  FSortHelper = new plugin::TListViewHelper(lvModules);
  FSortHelper->SetImageIndexColumn(0);
  LoadModules();
  plugin::LocalizeComponent(this);
}

// FreeItemData walks the items of lvModules, so it has to run here, while the list control is
// still alive.
void TfrmExternalModulesFrame::BeforeDestruction() {
  FreeItemData();
  delete FSortHelper;
  FSortHelper = nullptr;
  plugin::TBaseFrame::BeforeDestruction();
}

TfrmExternalModulesFrame::~TfrmExternalModulesFrame() = default;

// The list does not own what its items point to, so the objects are deleted by hand. Setting the
// pointer to null makes a second pass harmless, since deleting null does nothing.
void TfrmExternalModulesFrame::FreeItemData() {
  vcl::TListItems* items = lvModules->Items();
  for (int i = 0; i < items->Count(); ++i) {
    delete static_cast<TExternalModuleItemData*>(items->Item(i)->Data());
    items->Item(i)->SetData(nullptr);
  }
}

void TfrmExternalModulesFrame::LoadModules() {
  vcl::TListItems* items = lvModules->Items();
  items->BeginUpdate();
  // Has to come before Clear: the data objects are reachable only through the items that Clear
  // removes.
  FreeItemData();
  items->Clear();
  for (const TExternalModule& module : ListExternalModules()) {
    auto* data = new TExternalModuleItemData;
    data->Name = module.Name;
    data->CdxFile = module.CdxFile;
    data->MetaFile = module.MetaFile;
    vcl::TListItem* item = items->Add();
    // The caption belongs to the narrow icon column and stays empty, so the first sub-item lands
    // under "Name".
    item->SetCaption("");
    item->SetImageIndex(imgLink);
    item->SetData(data);
    item->SubItems()->Add(module.Name);
    item->SubItems()->Add(module.Version);
    item->SubItems()->Add(std::to_string(module.Files.size()));
    item->SubItems()->Add(module.Purl);
  }
  items->EndUpdate();
  // The rows were added in the order ListExternalModules gave them, so the sorting is applied
  // again to the new rows.
  FSortHelper->Reapply();
}

TExternalModuleItemData* TfrmExternalModulesFrame::Selected() const {
  vcl::TListItem* item = lvModules->Selected();
  return item ? static_cast<TExternalModuleItemData*>(item->Data()) : nullptr;
}

void TfrmExternalModulesFrame::pmModulesPopup(vcl::TObject*) {
  const bool selected = Selected() != nullptr;
  for (vcl::TMenuItem* item : {miEdit, miView, miDelete, miSep1}) item->SetVisible(selected);
  // These three work without a selection; Show in Explorer then opens the modules folder itself.
  for (vcl::TMenuItem* item : {miShowInExplorer, miAdd, miRefresh}) item->SetVisible(true);
}

void TfrmExternalModulesFrame::miAddClick(vcl::TObject*) {
  std::string cdx;
  if (TfrmExternalModuleEdit::NewModule(cdx)) LoadModules();
}

void TfrmExternalModulesFrame::miEditClick(vcl::TObject*) {
  TExternalModuleItemData* data = Selected();
  // Also the double-click handler of the list, so a double-click beside the rows arrives here with
  // no data and does nothing. The reload frees data, which is therefore not touched afterwards.
  if (data && TfrmExternalModuleEdit::Edit(data->CdxFile, data->MetaFile)) LoadModules();
}

void TfrmExternalModulesFrame::miViewClick(vcl::TObject*) {
  TExternalModuleItemData* data = Selected();
  // The file may have disappeared since the list was filled.
  if (!data || !rtl::FileExists(data->CdxFile)) return;
  if (rtl::IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>())
    actions->OpenFile(data->CdxFile);
}

void TfrmExternalModulesFrame::miShowInExplorerClick(vcl::TObject*) {
  TExternalModuleItemData* data = Selected();
  ShowInExplorer(data ? data->CdxFile : GetExternalModulesDir());
}

void TfrmExternalModulesFrame::miDeleteClick(vcl::TObject*) {
  TExternalModuleItemData* data = Selected();
  if (!data) return;
  // An answer other than Yes, including closing the dialog, leaves both files alone.
  if (vcl::MessageDlg("Delete external module \"" + data->Name + "\" (cdx + meta)?", vcl::mtConfirmation,
                      vcl::mbYesNo) != vcl::mrYes)
    return;
  // The braces copy both paths, and each file is checked on its own, so a module that lacks one of
  // them still loses the other.
  for (const std::string& file : {data->CdxFile, data->MetaFile})
    if (rtl::FileExists(file)) rtl::DeleteFile(file);
  LoadModules();
}

void TfrmExternalModulesFrame::miRefreshClick(vcl::TObject*) { LoadModules(); }

plugin::TListViewHelper* TfrmEditorExternalModules::ListHelper() {
  TfrmExternalModulesFrame* frame = Frame();
  // Without a frame there is no list to help with, so the caller gets null.
  return frame ? frame->SortHelper() : nullptr;
}

std::string TfrmEditorExternalModules::GetCaption() {
  return plugin::Loc("Dock.ExternalModules", "External Modules");
}

}  // namespace zant::sbom
