// The component dialog and the SBOM picker.
#include "form.ComponentEdit.h"

#include <memory>

#include "Tools.Config.h"
#include "Tools.Controls.h"
#include "Tools.LOG.h"
#include "Tools.SBOMMerge.h"
#include "Tools.global.Plugin.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "frame.SBOMMetadata.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"

namespace zant::sbom {
namespace {

// Removed, and appended again unless the text is empty.
void SetTrimmedMember(rtl::TJson& AObject, const char* AName, const std::string& AText) {
  AObject.erase(AName);
  // "  1.2 " is stored as "1.2", while a text of blanks leaves the object without the member
  // instead of with an empty string.
  if (const std::string text = rtl::Trim(AText); !text.empty()) AObject[AName] = text;
}

// The entity is replaced as a whole, not merged. One with nothing filled in leaves no member
// behind, so no empty object gets into the SBOM.
void SetEntityMember(rtl::TJson& AObject, const char* AName, const TSBOMSupplier& AEntity) {
  AObject.erase(AName);
  if (!AEntity.IsEmpty()) AObject[AName] = AEntity.ToJson();
}

// A missing member, or one that is no object, gives an empty entity, so the frames can be loaded
// without a test of their own.
TSBOMSupplier EntityOf(const rtl::TJson& AObject, const char* AName) {
  TSBOMSupplier entity;
  auto it = AObject.find(AName);
  if (it != AObject.end() && it->is_object()) entity.FromJson(&*it);
  return entity;
}

}  // namespace

TfrmComponentEdit::TfrmComponentEdit(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmComponentEdit");
  SetCaption("Edit Component");
  SetBorderStyle(vcl::bsDialog);
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(560);
  SetClientHeight(410);
  // The panel's 46 pixels and the page control's 364 add up to the client height of 410.
  pnlButtons = NewHostPanel(this, this, "pnlButtons", Box(0, 364, 560, 46));
  pnlButtons->SetAlign(vcl::alBottom);
  btnOK = NewButton(this, pnlButtons, "btnOK", "OK", Box(386, 10, 80, 25));
  btnOK->SetDefault(true);
  // A button with a modal result ends ShowModal with that value, so neither button needs a click
  // handler.
  btnOK->SetModalResult(vcl::mrOk);
  btnCancel = NewButton(this, pnlButtons, "btnCancel", "Cancel", Box(472, 10, 80, 25));
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);
  pgcMain = NewControl<vcl::TPageControl>(this, this, "pgcMain", Box(0, 0, 560, 364));
  pgcMain->SetAlign(vcl::alTop);
  tsComponent = NewTab(this, pgcMain, "tsComponent", "Component");
  tsSupplier = NewTab(this, pgcMain, "tsSupplier", "Supplier");
  tsManufacturer = NewTab(this, pgcMain, "tsManufacturer", "Manufacturer");
  pgcMain->SetActivePage(tsComponent);
  // The top of the next row. Each row moves it by its height plus 8: the first is at 12, the
  // second at 43, and the description, the eighth, at 229.
  int y = 12;
  // Places a label and its control and returns the control with its own type, so creating, placing
  // and assigning fit into one statement.
  auto row = [&](const char* ALabelName, const char* ACaption, auto* AControl, int AHeight = 23) {
    NewLabel(this, tsComponent, ALabelName, ACaption, Box(8, y + 4, 90, 15));
    AControl->SetBounds(100, y, 440, AHeight);
    y += AHeight + 8;
    return AControl;
  };
  // Gives the control its name and parent before row sets its bounds.
  auto make = [&](auto* AControl, const char* AName) {
    AControl->SetName(AName);
    AControl->SetParent(tsComponent);
    return AControl;
  };
  cmbType = row("lblType", "Type:", make(new vcl::TComboBox(this), "cmbType"));
  // This style keeps the text editable: the three types are suggestions, and another type in a
  // loaded component can still be shown.
  cmbType->SetStyle(vcl::csDropDown);
  for (const char* type : {"application", "library", "framework"}) cmbType->Items()->Add(type);
  edtName = row("lblName", "Name:", make(new vcl::TEdit(this), "edtName"));
  edtVersion = row("lblVersion", "Version:", make(new vcl::TEdit(this), "edtVersion"));
  edtGroup = row("lblGroup", "Group:", make(new vcl::TEdit(this), "edtGroup"));
  edtGroup->SetHint("### Group\n\nThe CycloneDX `component.group`; optional. The dialog never changes \"purl\" or "
                    "\"bom-ref\".");
  edtPublisher = row("lblPublisher", "Publisher:", make(new vcl::TEdit(this), "edtPublisher"));
  edtCopyright = row("lblCopyright", "Copyright:", make(new vcl::TEdit(this), "edtCopyright"));
  cmbLicense = row("lblLicense", "License:", make(new vcl::TComboBox(this), "cmbLicense"));
  cmbLicense->SetStyle(vcl::csDropDown);
  cmbLicense->SetHint("### License\n\nStored as `licenses[0].license.name`; the list comes from *Options > Zant > "
                      "SBOM > Licenses*; free text allowed.");
  memDescription = row("lblDescription", "Description:", make(new vcl::TMemo(this), "memDescription"), 90);
  memDescription->SetScrollBars(vcl::TScrollStyle::ssVertical);
  // Only the host panels are made here; CreateEntityFrames puts the entity frames into them later.
  pnlSupplierFrame = NewHostPanel(this, tsSupplier, "pnlSupplierFrame", Box(8, 8, 530, 320));
  pnlManufacturerFrame = NewHostPanel(this, tsManufacturer, "pnlManufacturerFrame", Box(8, 8, 530, 320));
  // Both calls take the whole form, so they come after the last control of the constructor.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

bool TfrmComponentEdit::Edit(rtl::TJson* AComp) {
  if (!AComp || !AComp->is_object()) return false;
  // The deleter calls Free, so the dialog goes away on Cancel, on OK and when an exception passes
  // through.
  std::unique_ptr<TfrmComponentEdit, void (*)(TfrmComponentEdit*)> dialog(
      new TfrmComponentEdit(vcl::Application), [](TfrmComponentEdit* f) { f->Free(); });
  // The list is filled before the component is loaded, so the component's own licence is set last
  // and stays in the box.
  dialog->FillLicenseCombo();
  dialog->LoadComponent(*AComp);
  // Up to here the component has only been read, which is what leaves it unchanged on Cancel.
  if (dialog->ShowModal() != vcl::mrOk) return false;
  dialog->SaveComponent(*AComp);
  return true;
}

void TfrmComponentEdit::FillLicenseCombo() { FillFromSettings(cmbLicense, "licenses"); }

void TfrmComponentEdit::CreateEntityFrames() {
  // Both frames are made in one go, so testing the first is enough and repeated calls do nothing.
  if (FSupplierFrame) return;
  FSupplierFrame = NewEntityFrame(this, pnlSupplierFrame, "SupplierFrame");
  FManufacturerFrame = NewEntityFrame(this, pnlManufacturerFrame, "ManufacturerFrame");
}

void TfrmComponentEdit::LoadComponent(const rtl::TJson& AComp) {
  // The frames have to exist before SetEntity below; loading without Edit works for the same
  // reason.
  CreateEntityFrames();
  cmbType->SetText(JsonText(&AComp, "type"));
  edtName->SetText(JsonText(&AComp, "name"));
  edtVersion->SetText(JsonText(&AComp, "version"));
  edtGroup->SetText(JsonText(&AComp, "group"));
  edtPublisher->SetText(JsonText(&AComp, "publisher"));
  edtCopyright->SetText(JsonText(&AComp, "copyright"));
  memDescription->SetText(JsonText(&AComp, "description"));
  // SetDeclaredLicense compares with this same reading, so a licence the user does not touch is
  // not rewritten on OK.
  cmbLicense->SetText(FirstLicenseText(&AComp));
  FSupplierFrame->SetEntity(EntityOf(AComp, "supplier"));
  FManufacturerFrame->SetEntity(EntityOf(AComp, "manufacturer"));
}

void TfrmComponentEdit::SaveComponent(rtl::TJson& AComp) {
  // Lets a save work without a load before it; after a load this does nothing.
  CreateEntityFrames();
  const std::string type = rtl::Trim(cmbType->Text());
  AComp.erase("type");
  // Unlike the optional members below, the type is never left out: a blank box is stored as
  // "library".
  AComp["type"] = type.empty() ? "library" : type;
  SetTrimmedMember(AComp, "name", edtName->Text());
  SetTrimmedMember(AComp, "version", edtVersion->Text());
  SetTrimmedMember(AComp, "group", edtGroup->Text());
  SetTrimmedMember(AComp, "publisher", edtPublisher->Text());
  SetTrimmedMember(AComp, "copyright", edtCopyright->Text());
  SetTrimmedMember(AComp, "description", memDescription->Text());
  // Goes by its own rule and not through SetTrimmedMember, because the licence is a nested array
  // that is kept when its text is the same.
  SetDeclaredLicense(AComp, cmbLicense->Text());
  SetEntityMember(AComp, "supplier", FSupplierFrame->GetEntity());
  SetEntityMember(AComp, "manufacturer", FManufacturerFrame->GetEntity());
}

// ---- the picker -------------------------------------------------------------------------------------------

TfrmVirtualSBOMPicker::TfrmVirtualSBOMPicker(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmVirtualSBOMPicker");
  SetCaption("Select Virtual SBOM");
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(620);
  SetClientHeight(400);
  pnlBottom = NewHostPanel(this, this, "pnlBottom", Box(0, 359, 620, 41));
  pnlBottom->SetAlign(vcl::alBottom);
  btnOK = NewButton(this, pnlBottom, "btnOK", "OK", Box(446, 8, 80, 25));
  btnOK->SetDefault(true);
  btnOK->SetModalResult(vcl::mrOk);
  btnCancel = NewButton(this, pnlBottom, "btnCancel", "Cancel", Box(532, 8, 80, 25));
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);
  // FillPickList has to fill the columns in this order: the caption is the name, then come version
  // and PURL as sub-items.
  lvPick = NewReportList(this, this, "lvPick", {{"Name", 220}, {"Version", 100}, {"PURL", 290}});
  lvPick->OnDblClick = vcl::TNotifyEvent::Bind<&TfrmVirtualSBOMPicker::lvPickDblClick>(this);
  lvPick->SetHint("### Available SBOMs\n\nEvery `*.cdx.json` of the folder, listed by its `metadata.component`. A "
                  "double-click confirms. A file that cannot be read is listed under its file name.");
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

// The empty caption keeps the one set by the constructor.
bool TfrmVirtualSBOMPicker::Pick(std::string& AFilePath) { return PickFrom(GetVirtualSBOMDir(), "", AFilePath); }

bool TfrmVirtualSBOMPicker::PickFrom(const std::string& ADir, const std::string& ACaption, std::string& AFilePath) {
  // Cleared first, so each return of false leaves an empty path and not one from an earlier call.
  AFilePath.clear();
  std::unique_ptr<TfrmVirtualSBOMPicker, void (*)(TfrmVirtualSBOMPicker*)> dialog(
      new TfrmVirtualSBOMPicker(vcl::Application), [](TfrmVirtualSBOMPicker* f) { f->Free(); });
  // FillPickList reads the folder from this field, so it is set before the list is filled.
  dialog->FDir = ADir;
  if (!ACaption.empty()) dialog->SetCaption(ACaption);
  dialog->FillPickList();
  if (dialog->ShowModal() != vcl::mrOk) return false;
  vcl::TListItem* item = dialog->lvPick->Selected();
  // OK can be pressed with no row selected, which counts as not picked. Otherwise the row's index
  // has to be a valid index into FFiles.
  if (!item || item->Index() < 0 || item->Index() >= static_cast<int>(dialog->FFiles.size())) return false;
  AFilePath = dialog->FFiles[static_cast<size_t>(item->Index())];
  return true;
}

void TfrmVirtualSBOMPicker::FillPickList() {
  vcl::TListItems* items = lvPick->Items();
  items->BeginUpdate();
  items->Clear();
  // Emptied together with the rows, or a second fill would pair new rows with old paths.
  FFiles.clear();
  if (rtl::DirectoryExists(FDir))
    for (const std::string& file : ListSbomFiles(FDir)) {
      const TListedSbom sbom = ReadListedSbom(file, "VirtualSBOMPicker parse error: ");
      // Path and row are added in the same turn, so row 2 belongs to FFiles[2]. Sorting or
      // filtering the rows alone would make PickFrom return another file.
      FFiles.push_back(file);
      vcl::TListItem* item = items->Add();
      item->SetCaption(sbom.Name);
      item->SubItems()->Add(sbom.Version);
      item->SubItems()->Add(sbom.Purl);
    }
  items->EndUpdate();
}

void TfrmVirtualSBOMPicker::lvPickDblClick(vcl::TObject*) {
  // A double-click with no row selected leaves the dialog open.
  if (lvPick->Selected()) SetModalResult(vcl::mrOk);
}

}  // namespace zant::sbom
