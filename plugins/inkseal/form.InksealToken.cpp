// The sign-token dialog.
#include "form.InksealToken.h"

#include "Farquill.TokenStore.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.Inkseal.Controls.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"

namespace zant::inkseal {

// Takes a sign token in a masked field and hands it to the caller; nothing here writes it to a
// store. LooksLikeToken checks only the form, by the first dot: "a.b" passes, while ".b" and "a."
// do not. The same test enables the OK button on each change and is repeated by AskSignToken once
// the dialog has closed.
bool LooksLikeToken(const std::string& AText) {
  const std::string text = rtl::Trim(AText);
  const size_t dot = text.find('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < text.size();
}

TfrmInksealToken::TfrmInksealToken(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmInksealToken");
  SetCaption("Store sign token");
  SetBorderStyle(vcl::bsDialog);
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(474);
  SetClientHeight(207);
  lblServerCaption = MakeLabel(this, this, "lblServerCaption", "Server:", 13, 16, 90);
  lblServer = MakeLabel(this, this, "lblServer", "", 110, 16, 351);
  edtToken = MakeControl<vcl::TEdit>(this, this, "edtToken", 110, 42, 351, 23);
  edtToken->SetPasswordChar(u'*');
  edtToken->SetTextHint("TokenId.Secret");
  edtToken->OnChange = vcl::TNotifyEvent::Bind<&TfrmInksealToken::TokenChange>(this);
  lblTokenCaption = MakeLabel(this, this, "lblTokenCaption", "Sign token:", 13, 46, 90, 15, edtToken);
  lblInfo = MakeLabel(this, this, "lblInfo", "", 13, 78, 448, 64);
  lblInfo->SetWordWrap(true);
  pnlButtons = MakeControl<vcl::TPanel>(this, this, "pnlButtons", 0, 166, 474, 41);
  pnlButtons->SetAlign(vcl::alBottom);
  pnlButtons->SetBevelOuter(vcl::bvNone);
  pnlButtons->SetCaption("");
  btnOK = MakeControl<vcl::TButton>(this, pnlButtons, "btnOK", 300, 8, 80, 25);
  btnOK->SetCaption("Store");
  btnOK->SetDefault(true);
  btnOK->SetModalResult(vcl::mrOk);
  btnCancel = MakeControl<vcl::TButton>(this, pnlButtons, "btnCancel", 386, 8, 80, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);

  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
  // Sets the first state of OK, which is disabled as the field is still empty.
  TokenChange(nullptr);
}

void TfrmInksealToken::TokenChange(vcl::TObject*) { btnOK->SetEnabled(LooksLikeToken(edtToken->Text())); }

bool AskSignToken(const std::string& AServerUrl, std::string& AToken) {
  // Emptied first, so the caller holds no old token after a cancel or an exception.
  AToken.clear();
  auto* dialog = vcl::CreateForm<TfrmInksealToken>(vcl::Application);
  bool stored = false;
  try {
    dialog->lblServer->SetCaption(rtl::Trim(AServerUrl));
    // Names the credential entry that belongs to this address, so it has to be built for each call
    // and cannot be set in the constructor.
    dialog->lblInfo->SetCaption(plugin::LocFmt(
        "Token.Info",
        "The token is stored in the Windows Credential Manager of this account as %s - where Farquill.dll, "
        "SealhouseConfigCLI and build scripts find it as well. The plugin keeps no copy of its own.",
        SignTokenTarget(AServerUrl)));
    if (dialog->ShowModal() == vcl::mrOk && LooksLikeToken(dialog->edtToken->Text())) {
      // Trimmed, because LooksLikeToken ignores surrounding blanks and would let them through.
      AToken = rtl::Trim(dialog->edtToken->Text());
      stored = true;
    }
  } catch (...) {
    dialog->edtToken->SetText("");
    dialog->Free();
    throw;
  }
  // The field is blanked before the form is freed, here and on the exception path, so the control
  // does not go away with the token still in it.
  dialog->edtToken->SetText("");
  dialog->Free();
  return stored;
}

}  // namespace zant::inkseal
