// The sign-file dialog.
#include "form.InksealSignFile.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.Inkseal.Controls.h"
#include "Zant.Inkseal.Signer.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"

namespace zant::inkseal {

using plugin::Loc;

// Asks for a file, a description and an address, and returns them to the caller; the signing
// itself is not done here. The constructor builds the controls, shows whether signing is currently
// possible and sets the first state of the OK button. From then on FileChange keeps that button in
// step with the file field, whether the user types or BrowseClick fills it. AskFileToSign runs the
// dialog modally and reads the fields before it frees the form.
TfrmInksealSignFile::TfrmInksealSignFile(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmInksealSignFile");
  SetCaption("Sign file");
  SetBorderStyle(vcl::bsDialog);
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(520);
  SetClientHeight(268);

  edtFile = MakeControl<vcl::TEdit>(this, this, "edtFile", 118, 16, 360, 23);
  edtFile->SetTextHint("the file to be signed");
  edtFile->OnChange = vcl::TNotifyEvent::Bind<&TfrmInksealSignFile::FileChange>(this);
  lblFileCaption = MakeLabel(this, this, "lblFileCaption", "File:", 12, 20, 100, 15, edtFile);
  btnBrowse = MakeControl<vcl::TButton>(this, this, "btnBrowse", 482, 15, 26, 25);
  btnBrowse->SetCaption("...");
  btnBrowse->OnClick = vcl::TNotifyEvent::Bind<&TfrmInksealSignFile::BrowseClick>(this);
  edtDescription = MakeControl<vcl::TEdit>(this, this, "edtDescription", 118, 48, 390, 23);
  edtDescription->SetTextHint("e.g. product name - shown in User Account Control");
  lblDescriptionCaption = MakeLabel(this, this, "lblDescriptionCaption", "Description:", 12, 52, 100, 15, edtDescription);
  edtUrl = MakeControl<vcl::TEdit>(this, this, "edtUrl", 118, 80, 390, 23);
  edtUrl->SetTextHint("e.g. https://www.example.com/product");
  lblUrlCaption = MakeLabel(this, this, "lblUrlCaption", "Address (URL):", 12, 84, 100, 15, edtUrl);
  lblSignHint = MakeLabel(this, this, "lblSignHint",
                          "Description (signtool /d) and address (signtool /du) appear in the User Account Control prompt "
                          "when the signed program is started. Fields left empty are not passed on.",
                          12, 114, 496, 45);
  lblSignHint->SetWordWrap(true);
  bvlLine = MakeControl<vcl::TBevel>(this, this, "bvlLine", 12, 166, 496, 2);
  bvlLine->SetShape(vcl::bsTopLine);
  lblStatus = MakeLabel(this, this, "lblStatus", "", 12, 176, 496, 45);
  lblStatus->SetWordWrap(true);
  pnlButtons = MakeControl<vcl::TPanel>(this, this, "pnlButtons", 0, 227, 520, 41);
  pnlButtons->SetAlign(vcl::alBottom);
  pnlButtons->SetBevelOuter(vcl::bvNone);
  pnlButtons->SetCaption("");
  btnOK = MakeControl<vcl::TButton>(this, pnlButtons, "btnOK", 346, 8, 80, 25);
  btnOK->SetCaption("Sign");
  btnOK->SetDefault(true);
  btnOK->SetModalResult(vcl::mrOk);
  btnCancel = MakeControl<vcl::TButton>(this, pnlButtons, "btnCancel", 432, 8, 80, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);
  dlgOpen = new vcl::TOpenDialog(this);
  dlgOpen->SetName("dlgOpen");
  dlgOpen->Options = {vcl::ofHideReadOnly, vcl::ofPathMustExist, vcl::ofFileMustExist};

  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);

  // Set after the form is localized and translated through Loc. The parts alternate between a
  // caption and its masks, separated by "|", so a translation must keep that order and the masks.
  dlgOpen->Filter = Loc("SignFile.Filter", "Signable files|*.exe;*.dll;*.bpl;*.ocx;*.sys;*.msi;*.cab|All files|*.*");
  std::string reason;
  // The reason is appended only to the second text, since + binds tighter than the conditional.
  // The status only informs: OK depends on the file field alone.
  lblStatus->SetCaption(CanSign(reason) ? Loc("SignFile.Ready", "Signing is configured on this machine.")
                                        : Loc("SignFile.NotReady", "Signing is not possible right now: ") + reason);
  // Called by hand once, because the field starts empty without a change event and OK must start
  // disabled.
  FileChange(nullptr);
}

// A name of blanks only counts as empty, matching the trimming in AskFileToSign.
void TfrmInksealSignFile::FileChange(vcl::TObject*) { btnOK->SetEnabled(!rtl::Trim(edtFile->Text()).empty()); }

void TfrmInksealSignFile::BrowseClick(vcl::TObject*) {
  const std::string current = rtl::Trim(edtFile->Text());
  if (!current.empty()) {
    dlgOpen->FileName = current;
    const std::string folder = rtl::ExtractFileDir(current);
    // A bare name such as "Setup.msi" has no folder, and a typed folder may not exist; in both
    // cases the dialog's start folder is left as it was.
    if (!folder.empty() && rtl::DirectoryExists(folder)) dlgOpen->InitialDir = folder;
  }
  // Setting the text raises FileChange, which enables OK. A cancelled browse keeps what was typed.
  if (dlgOpen->Execute()) edtFile->SetText(dlgOpen->FileName);
}

bool AskFileToSign(std::string& AFileName, std::string& ADescription, std::string& AUrl) {
  auto* dialog = vcl::CreateForm<TfrmInksealSignFile>(vcl::Application);
  bool confirmed = false;
  try {
    if (dialog->ShowModal() == vcl::mrOk) {
      AFileName = rtl::Trim(dialog->edtFile->Text());
      ADescription = rtl::Trim(dialog->edtDescription->Text());
      AUrl = rtl::Trim(dialog->edtUrl->Text());
      // The three results are written only after OK; on cancel the caller's strings keep their
      // values. An empty file name is refused here too, independent of the button state.
      confirmed = !AFileName.empty();
    }
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
  return confirmed;
}

}  // namespace zant::inkseal
