// The restore dialog.
#include "form.SmartSetupRestore.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Strings.h"

namespace zant::smartsetup {

// Asks for a saved state file and two options and hands them back as plain values.
// ShowRestoreDialog resets the caller's variables, runs the form modally, copies the control
// values out while the form still exists and then frees it. Typing and browsing both end in
// edtFile, whose change handler decides whether OK can be pressed.
TfrmSmartSetupRestore::TfrmSmartSetupRestore(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmSmartSetupRestore");
  SetCaption("Restore a saved product state");
  SetBorderStyle(vcl::bsDialog);
  SetClientWidth(520);
  SetClientHeight(190);
  SetPosition(vcl::poOwnerFormCenter);
  lblFile = new vcl::TLabel(this);
  lblFile->SetName("lblFile");
  lblFile->SetParent(this);
  lblFile->SetBounds(16, 16, 300, 17);
  lblFile->SetCaption("Saved state file");
  edtFile = new vcl::TEdit(this);
  edtFile->SetName("edtFile");
  edtFile->SetParent(this);
  edtFile->SetBounds(16, 38, 430, 23);
  edtFile->SetTextHint("Path to a tms snapshot (*.yaml)");
  edtFile->OnChange = vcl::TNotifyEvent::Bind<&TfrmSmartSetupRestore::edtFileChange>(this);
  btnBrowse = new vcl::TButton(this);
  btnBrowse->SetName("btnBrowse");
  btnBrowse->SetParent(this);
  btnBrowse->SetBounds(454, 37, 50, 25);
  btnBrowse->SetCaption("...");
  btnBrowse->OnClick = vcl::TNotifyEvent::Bind<&TfrmSmartSetupRestore::btnBrowseClick>(this);
  chkLatest = new vcl::TCheckBox(this);
  chkLatest->SetName("chkLatest");
  chkLatest->SetParent(this);
  chkLatest->SetBounds(16, 76, 480, 19);
  chkLatest->SetCaption("Restore at the latest versions instead of the saved ones");
  chkRegister = new vcl::TCheckBox(this);
  chkRegister->SetName("chkRegister");
  chkRegister->SetParent(this);
  chkRegister->SetBounds(16, 102, 480, 19);
  chkRegister->SetCaption("Register the packages in the IDE afterwards");
  chkRegister->SetChecked(true);
  btnOk = new vcl::TButton(this);
  btnOk->SetName("btnOk");
  btnOk->SetParent(this);
  btnOk->SetBounds(312, 148, 90, 28);
  btnOk->SetCaption("OK");
  btnOk->SetDefault(true);
  btnOk->SetModalResult(vcl::mrOk);
  // The edit starts empty and no change event has arrived yet, so OK has to start disabled here.
  btnOk->SetEnabled(false);
  btnCancel = new vcl::TButton(this);
  btnCancel->SetName("btnCancel");
  btnCancel->SetParent(this);
  btnCancel->SetBounds(414, 148, 90, 28);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);
  dlgOpen = new vcl::TOpenDialog(this);
  dlgOpen->SetName("dlgOpen");
  // Both calls come after the last control is created, named and captioned; create new controls
  // above them.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

// Text of spaces only, such as "   ", trims to empty and keeps OK disabled.
void TfrmSmartSetupRestore::edtFileChange(vcl::TObject*) { btnOk->SetEnabled(!rtl::Trim(edtFile->Text()).empty()); }

void TfrmSmartSetupRestore::btnBrowseClick(vcl::TObject*) {
  // The path typed so far is the starting point; cancelling the open dialog leaves the edit as it
  // was.
  dlgOpen->FileName = rtl::Trim(edtFile->Text());
  dlgOpen->Title = plugin::Loc("Restore.Title", "Restore a saved product state");
  dlgOpen->Filter = plugin::Loc("Snapshot.Filter", "Smart Setup snapshot (*.yaml)|*.yaml|All files (*.*)|*.*");
  dlgOpen->Options = vcl::TOpenOptions{vcl::ofHideReadOnly, vcl::ofPathMustExist, vcl::ofFileMustExist};
  if (dlgOpen->Execute()) edtFile->SetText(dlgOpen->FileName);
}

// The results are reset before the form is built, so after Cancel the caller holds an empty file,
// ALatest false and ARegister true, whatever was passed in.
bool ShowRestoreDialog(vcl::TComponent* AOwner, std::string& AFile, bool& ALatest, bool& ARegister) {
  AFile.clear();
  ALatest = false;
  ARegister = true;
  auto* dialog = vcl::CreateForm<TfrmSmartSetupRestore>(AOwner);
  if (auto* form = dynamic_cast<vcl::TCustomForm*>(AOwner)) dialog->SetPopupParent(form);
  bool ok = false;
  try {
    if (dialog->ShowModal() == vcl::mrOk) {
      AFile = rtl::Trim(dialog->edtFile->Text());
      ALatest = dialog->chkLatest->Checked();
      ARegister = dialog->chkRegister->Checked();
      ok = !AFile.empty();
    }
  } catch (...) {
    // Frees the form when showing it or reading its controls throws, then lets the caller see the
    // same exception.
    dialog->Free();
    throw;
  }
  dialog->Free();
  return ok;
}

}  // namespace zant::smartsetup
