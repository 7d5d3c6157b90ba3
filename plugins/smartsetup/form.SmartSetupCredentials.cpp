// The credentials dialog.
#include "form.SmartSetupCredentials.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.SmartSetup.UIRequest.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"

namespace zant::smartsetup {

using plugin::Loc;
using plugin::LocFmt;

namespace {
// The label is owned by and parented to AParent, so it is freed together with the dialog and needs
// no cleanup of its own.
vcl::TLabel* NewLabel(vcl::TWinControl* AParent, const char* AName, const char* ACaption, int X, int Y) {
  auto* label = new vcl::TLabel(AParent);
  label->SetName(AName);
  label->SetParent(AParent);
  label->SetLeft(X);
  label->SetTop(Y);
  label->SetCaption(ACaption);
  return label;
}
}  // namespace

TfrmSmartSetupCredentials::TfrmSmartSetupCredentials(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmSmartSetupCredentials");
  SetCaption("Credentials");
  SetBorderStyle(vcl::bsDialog);
  SetClientWidth(560);
  SetClientHeight(300);
  SetPosition(vcl::poOwnerFormCenter);
  // FInitialServer is assigned only after construction, so the server list and the credentials are
  // loaded when the dialog is shown, not here.
  OnShow = vcl::TNotifyEvent::Bind<&TfrmSmartSetupCredentials::FormShow>(this);
  lblServer = NewLabel(this, "lblServer", "Server:", 16, 20);
  lblEmail = NewLabel(this, "lblEmail", "E-mail:", 16, 56);
  lblCode = NewLabel(this, "lblCode", "Code:", 16, 92);
  cmbServer = new vcl::TComboBox(this);
  cmbServer->SetName("cmbServer");
  cmbServer->SetParent(this);
  cmbServer->SetBounds(120, 16, 200, 23);
  // This style takes no typed text, so a server can only be picked from the loaded names.
  cmbServer->SetStyle(vcl::csDropDownList);
  cmbServer->OnChange = vcl::TNotifyEvent::Bind<&TfrmSmartSetupCredentials::cmbServerChange>(this);
  edtEmail = new vcl::TEdit(this);
  edtEmail->SetName("edtEmail");
  edtEmail->SetParent(this);
  edtEmail->SetBounds(120, 52, 280, 23);
  edtCode = new vcl::TEdit(this);
  edtCode->SetName("edtCode");
  edtCode->SetParent(this);
  edtCode->SetBounds(120, 88, 280, 23);
  edtCode->SetPasswordChar(u'*');
  lblCodeState = NewLabel(this, "lblCodeState", "", 120, 118);
  lblCodeState->SetAutoSize(false);
  lblCodeState->SetWidth(420);
  chkCheck = new vcl::TCheckBox(this);
  chkCheck->SetName("chkCheck");
  chkCheck->SetParent(this);
  chkCheck->SetBounds(120, 144, 420, 19);
  chkCheck->SetCaption("Verify with the server before saving (goes online)");
  chkCheck->SetChecked(true);
  lblInfo = NewLabel(this, "lblInfo", "", 16, 176);
  lblInfo->SetAutoSize(false);
  lblInfo->SetBounds(16, 176, 528, 48);
  lblInfo->SetWordWrap(true);
  btnSave = new vcl::TButton(this);
  btnSave->SetName("btnSave");
  btnSave->SetParent(this);
  btnSave->SetBounds(352, 256, 90, 28);
  btnSave->SetCaption("Save");
  btnSave->OnClick = vcl::TNotifyEvent::Bind<&TfrmSmartSetupCredentials::btnSaveClick>(this);
  btnClose = new vcl::TButton(this);
  btnClose->SetName("btnClose");
  btnClose->SetParent(this);
  btnClose->SetBounds(454, 256, 90, 28);
  btnClose->SetCaption("Close");
  // Cancel makes Esc act like this button, and the modal result below ends ShowModal. Save has no
  // modal result, so the dialog stays open after saving.
  btnClose->SetCancel(true);
  btnClose->SetModalResult(vcl::mrCancel);
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

// Fits a multi-line message into the label by joining its lines: "a\r\nb\r\n" becomes "a / b".
// Trimming first keeps a trailing line break from leaving a separator at the end.
void TfrmSmartSetupCredentials::ShowInfo(const std::string& AText) {
  lblInfo->SetCaption(rtl::StringReplace(rtl::Trim(AText), "\r\n", " / ", rtl::rfReplaceAll));
}

std::string TfrmSmartSetupCredentials::SelectedServer() const {
  const std::string server = rtl::Trim(cmbServer->Text());
  return server.empty() ? "tms" : server;
}

// The order matters: LoadCredentials reads the server that LoadServers selects. Setting the item
// index in code does not fire OnChange, so the credentials need this explicit call.
void TfrmSmartSetupCredentials::FormShow(vcl::TObject*) {
  LoadServers();
  LoadCredentials();
}

void TfrmSmartSetupCredentials::LoadServers() {
  cmbServer->Items()->Clear();
  std::vector<TServerInfo> servers;
  std::string message;
  if (UiServerList(servers, message)) {
    for (const TServerInfo& s : servers) cmbServer->Items()->Add(s.Name);
  } else {
    ShowInfo(LocFmt("Servers.ListFailed", "The server list could not be read: %s", message));
  }
  // Keeps the default server selectable even when the list could not be read, and guarantees at
  // least one entry for the fallback to index 0 below.
  if (cmbServer->Items()->IndexOf("tms") < 0) cmbServer->Items()->Add("tms");
  const std::string initial = rtl::Trim(FInitialServer).empty() ? "tms" : rtl::Trim(FInitialServer);
  const int index = cmbServer->Items()->IndexOf(initial);
  cmbServer->SetItemIndex(index >= 0 ? index : 0);
}

// Both fields are emptied first, so a failed read or a change of server never leaves the previous
// server's address or typed code on screen. The stored code is not fetched; the state label only
// tells whether there is one.
void TfrmSmartSetupCredentials::LoadCredentials() {
  edtCode->SetText("");
  edtEmail->SetText("");
  TCredentialsInfo info;
  std::string message;
  if (!UiCredentialsGet(SelectedServer(), info, message)) {
    lblCodeState->SetCaption("");
    ShowInfo(LocFmt("Credentials.ReadFailed", "The stored credentials could not be read: %s", message));
    return;
  }
  edtEmail->SetText(info.Email);
  lblCodeState->SetCaption(info.HasCode ? Loc("Credentials.HasCode", "A code is stored. Leave the field empty to keep it.")
                                        : Loc("Credentials.NoCode", "No code is stored yet."));
  ShowInfo("");
}

void TfrmSmartSetupCredentials::cmbServerChange(vcl::TObject*) { LoadCredentials(); }

// Saves through the plug-in and stays open. Only the e-mail is trimmed for the empty check; a code
// made of blanks counts as input. Either field alone is enough to save.
void TfrmSmartSetupCredentials::btnSaveClick(vcl::TObject*) {
  if (rtl::Trim(edtEmail->Text()).empty() && edtCode->Text().empty()) {
    ShowInfo(Loc("Credentials.NothingToDo", "Nothing to save - enter an e-mail address or a code."));
    return;
  }
  btnSave->SetEnabled(false);
  ShowInfo(Loc("Credentials.Saving", "Saving..."));
  // The request below runs on this thread and blocks painting, so the "Saving..." text has to be
  // drawn now.
  lblInfo->Repaint();
  std::string result;
  try {
    std::string message;
    const std::string server = SelectedServer();
    if (UiCredentialsSet(server, edtEmail->Text(), edtCode->Text(), chkCheck->Checked(), message))
      result = LocFmt("Credentials.Saved", "Saved for %s. %s", server, message);
    else
      result = LocFmt("Credentials.SaveFailed", "Not saved: %s", message);
  } catch (...) {
    // Without this an exception would leave Save disabled for as long as the dialog is open.
    btnSave->SetEnabled(true);
    throw;
  }
  btnSave->SetEnabled(true);
  // Reloading empties the code field and refreshes the code state, but it also overwrites the info
  // line, so the result is shown afterwards.
  LoadCredentials();
  ShowInfo(result);
}

void ShowCredentialsDialog(vcl::TComponent* AOwner, const std::string& AServer) {
  auto* dialog = vcl::CreateForm<TfrmSmartSetupCredentials>(AOwner);
  // Must be set before ShowModal, because FormShow uses it to choose the first server.
  dialog->FInitialServer = AServer;
  if (auto* form = dynamic_cast<vcl::TCustomForm*>(AOwner)) dialog->SetPopupParent(form);
  try {
    dialog->ShowModal();
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
}

}  // namespace zant::smartsetup
