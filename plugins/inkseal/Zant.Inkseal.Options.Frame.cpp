// The signing options frame.
#include "Zant.Inkseal.Options.Frame.h"

#include "Farquill.TokenStore.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.Inkseal.CodeSignServer.h"
#include "Zant.Inkseal.Controls.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "ZantLib.Crypto.Win.Providers.h"
#include "form.InksealServerCheck.h"
#include "form.InksealToken.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/ShellApi.h"
#include "win/Errors.h"

namespace zant::inkseal {
namespace {

using plugin::Loc;
using plugin::LocFmt;

constexpr const char* kProductLink =
    "Product information: <a href=\"https://www.valdrik-systems.example/sealhouse\">www.valdrik-systems.example/sealhouse</a>";

// Blanks around the number are accepted, so " 60 " gives 60. An empty text is not a number;
// callers that allow an empty field must test for it first.
bool WholeNumber(const std::string& AText, int32_t& AValue) { return rtl::TryStrToInt(rtl::Trim(AText), AValue); }

// Left, top and width are only starting values, since top alignment sets them from the parent. The
// height counts: UpdateGroupVisibility adds up the heights of the shown groups to place the next
// one.
vcl::TGroupBox* MakeGroup(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, const char* ACaption,
                          int AHeight) {
  auto* group = MakeControl<vcl::TGroupBox>(AOwner, AParent, AName, 0, 0, 640, AHeight);
  group->SetAlign(vcl::alTop);
  group->SetCaption(ACaption);
  return group;
}

vcl::TButton* MakeButton(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, const char* ACaption,
                         int ALeft, int ATop, int AWidth) {
  auto* button = MakeControl<vcl::TButton>(AOwner, AParent, AName, ALeft, ATop, AWidth, 25);
  button->SetCaption(ACaption);
  return button;
}

}  // namespace

// Shows a stored or typed name in an editable combo box. The comparison ignores case, and a match
// selects the list's entry, so the list's spelling is what Text returns afterwards.
void ShowComboText(vcl::TComboBox* ACombo, const std::string& AText) {
  for (int i = 0; i < ACombo->Items()->Count(); ++i) {
    if (rtl::SameText(ACombo->Items()->Strings(i), AText)) {
      ACombo->SetItemIndex(i);
      return;
    }
  }
  // A name that is not in the list is kept as free text. The selection has to be cleared before
  // the text is set, because clearing it also empties the edit part.
  ACombo->SetItemIndex(-1);
  ACombo->SetText(AText);
}

// Builds the whole page in code. The frame owns every control, so none is freed by hand, and a
// label that names a focus control is made after that control because it needs the pointer.
TfrmInksealFrame::TfrmInksealFrame(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  SetName("frmInksealFrame");
  SetWidth(640);
  SetHeight(760);
  const auto provider = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::rbProviderClick>(this);
  // One handler serves all four "..." buttons and tells them apart by Sender; a further browse
  // button also needs its own branch in btnBrowseClick.
  const auto browse = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::btnBrowseClick>(this);
  const auto productLink = vcl::TSysLinkEvent::Bind<&TfrmInksealFrame::lnkServerProductLinkClick>(this);

  gbProvider = MakeGroup(this, this, "gbProvider", "Signature source", 72);
  rbProviderToken = MakeControl<vcl::TRadioButton>(this, gbProvider, "rbProviderToken", 12, 20, 290, 17);
  rbProviderToken->SetCaption("Hardware token / HSM");
  // Checked while no OnClick is assigned yet: the click handler would run UpdateGroupVisibility,
  // which uses group boxes that are created further down.
  rbProviderToken->SetChecked(true);
  rbProviderToken->SetHint("### Hardware token / HSM\nThe key lies on a USB token or an HSM, the certificate comes from the "
                           "personal certificate store. The usual way for EV certificates; the token must be plugged into "
                           "this computer.");
  rbProviderCertFile = MakeControl<vcl::TRadioButton>(this, gbProvider, "rbProviderCertFile", 320, 20, 300, 17);
  rbProviderCertFile->SetCaption("Certificate file");
  rbProviderCertFile->SetHint("### Certificate file\nThe certificate is a file, typically a password-protected .pfx. If its "
                              "key lies in a key container, name the crypto provider and the container.");
  rbProviderAzure = MakeControl<vcl::TRadioButton>(this, gbProvider, "rbProviderAzure", 12, 44, 290, 17);
  rbProviderAzure->SetCaption("Azure Trusted Signing");
  rbProviderAzure->SetHint("### Azure Trusted Signing\nSigning through the Microsoft Azure service, without a local key. "
                           "Needs the Azure signing library and the account's metadata file. Implemented, not yet tested "
                           "with a real account.");
  rbProviderServer = MakeControl<vcl::TRadioButton>(this, gbProvider, "rbProviderServer", 320, 44, 300, 17);
  rbProviderServer->SetCaption("Zant Sealhouse Server");
  rbProviderServer->SetHint("### Zant Sealhouse Server\nOne server in the network holds the signing certificate and offers "
                            "it centrally to users and CI systems: nobody needs the token locally, and its PIN never leaves "
                            "the server. Needs the Zant Sealhouse Buildhost on this computer, which brings Farquill.dll.");
  // Assigned only after the default choice has been set, so the page starts on the hardware token
  // without a click event in the middle of construction.
  for (vcl::TRadioButton* rb : {rbProviderToken, rbProviderCertFile, rbProviderAzure, rbProviderServer}) rb->OnClick = provider;

  gbToken = MakeGroup(this, this, "gbToken", "Hardware token / HSM", 84);
  cbxCertificate = MakeControl<vcl::TComboBox>(this, gbToken, "cbxCertificate", 150, 20, 380, 23);
  // A pure drop-down list: nothing can be typed, and the item index is what leads back to a
  // certificate in FCertificates.
  cbxCertificate->SetStyle(vcl::csDropDownList);
  cbxCertificate->OnChange = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::cbxCertificateChange>(this);
  cbxCertificate->SetHint("### Certificate\nThe code-signing certificates with a private key of the personal store "
                          "\"MY\". Only the certificate's SHA-1 thumbprint is stored (it is never shown); signtool finds the "
                          "certificate through it. The certificate of a token that is not plugged in is missing from the "
                          "list, but the stored thumbprint stays.");
  lblCertificate = MakeLabel(this, gbToken, "lblCertificate", "Certificate:", 12, 24, 130, 15, cbxCertificate);
  btnRefreshCertificates = MakeButton(this, gbToken, "btnRefreshCertificates", "Reload", 538, 19, 90);
  btnRefreshCertificates->OnClick = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::btnRefreshCertificatesClick>(this);
  edtPin = MakeControl<vcl::TEdit>(this, gbToken, "edtPin", 150, 50, 200, 23);
  edtPin->SetPasswordChar(u'*');
  edtPin->SetTextHint("empty = the provider asks");
  edtPin->SetHint("### Token password\nThe token's password (signtool's PIN): with it a build runs without a prompt. "
                  "Because signtool takes no password together with a thumbprint, the run then finds the provider, the "
                  "container and the public certificate itself and signs in the certificate-file form. Stored encrypted "
                  "for this user and computer; masked in the log and the progress dialog.");
  lblPin = MakeLabel(this, gbToken, "lblPin", "Token password:", 12, 54, 130, 15, edtPin);

  gbCertFile = MakeGroup(this, this, "gbCertFile", "Certificate file", 142);
  edtCertFile = MakeControl<vcl::TEdit>(this, gbCertFile, "edtCertFile", 150, 20, 446, 23);
  edtCertFile->SetHint("### Certificate file\nThe certificate signtool signs with; the dialog offers .cer, .crt, .spc, .pfx "
                       "and .p12. Crypto provider and key container say where the private key lies; a protected .pfx "
                       "needs its file password. Required while this source is selected.");
  lblCertFile = MakeLabel(this, gbCertFile, "lblCertFile", "Certificate file:", 12, 24, 130, 15, edtCertFile);
  btnCertFile = MakeButton(this, gbCertFile, "btnCertFile", "...", 602, 19, 26);
  btnCertFile->OnClick = browse;
  cbxCsp = MakeControl<vcl::TComboBox>(this, gbCertFile, "cbxCsp", 150, 50, 478, 23);
  // Editable, unlike the certificate list, so that a provider name this computer does not list can
  // still be entered or kept; ShowComboText relies on that. The container box below works the same
  // way.
  cbxCsp->SetStyle(vcl::csDropDown);
  cbxCsp->OnChange = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::cbxCspChange>(this);
  cbxCsp->SetHint("### Crypto provider (CSP)\nThe provider that holds the private key; the list shows this computer's "
                  "providers, and choosing one reloads the containers. Free text is allowed, and a stored name the system "
                  "does not know stays.");
  lblCsp = MakeLabel(this, gbCertFile, "lblCsp", "Crypto provider (CSP):", 12, 54, 130, 15, cbxCsp);
  cbxContainer = MakeControl<vcl::TComboBox>(this, gbCertFile, "cbxContainer", 150, 80, 478, 23);
  cbxContainer->SetStyle(vcl::csDropDown);
  cbxContainer->SetHint("### Key container\nThe container inside the provider, listed for the logged-on user. A stored name "
                        "that is not in the list stays.");
  lblContainer = MakeLabel(this, gbCertFile, "lblContainer", "Key container:", 12, 84, 130, 15, cbxContainer);
  edtFilePassword = MakeControl<vcl::TEdit>(this, gbCertFile, "edtFilePassword", 150, 110, 200, 23);
  edtFilePassword->SetPasswordChar(u'*');
  edtFilePassword->SetTextHint("empty = the file needs none");
  edtFilePassword->SetHint("### File password\nThe certificate file's own password, only for the certificate-file source. "
                           "Stored encrypted for this user and computer; masked in the log and the progress dialog.");
  lblFilePassword = MakeLabel(this, gbCertFile, "lblFilePassword", "File password:", 12, 114, 130, 15, edtFilePassword);

  gbAzure = MakeGroup(this, this, "gbAzure", "Azure Trusted Signing (prepared)", 84);
  edtAzureDlib = MakeControl<vcl::TEdit>(this, gbAzure, "edtAzureDlib", 150, 20, 446, 23);
  edtAzureDlib->SetHint("### Signing library\nThe Azure Trusted Signing library that signtool loads; required together with "
                        "the metadata file for this source. The group is prepared: implemented, but not yet run against a "
                        "real account.");
  lblDlib = MakeLabel(this, gbAzure, "lblDlib", "Signing library:", 12, 24, 130, 15, edtAzureDlib);
  btnAzureDlib = MakeButton(this, gbAzure, "btnAzureDlib", "...", 602, 19, 26);
  btnAzureDlib->OnClick = browse;
  edtAzureMetadata = MakeControl<vcl::TEdit>(this, gbAzure, "edtAzureMetadata", 150, 50, 446, 23);
  edtAzureMetadata->SetHint("### Metadata file\nThe JSON file with the endpoint, the account and the certificate profile of "
                            "the Azure account; required together with the signing library.");
  lblMetadata = MakeLabel(this, gbAzure, "lblMetadata", "Metadata file:", 12, 54, 130, 15, edtAzureMetadata);
  btnAzureMetadata = MakeButton(this, gbAzure, "btnAzureMetadata", "...", 602, 49, 26);
  btnAzureMetadata->OnClick = browse;

  // This group and gbServerNotInstalled stand for the same signature source. UpdateGroupVisibility
  // shows one or the other, depending on whether the Buildhost's registry key exists.
  gbCodeSignServer = MakeGroup(this, this, "gbCodeSignServer", "Zant Sealhouse Server", 262);
  edtServerUrl = MakeControl<vcl::TEdit>(this, gbCodeSignServer, "edtServerUrl", 150, 20, 330, 23);
  edtServerUrl->SetTextHint("e.g. https://sealhouse.example.com:8443");
  // Fires for each edit of the address, because the login state and the enabled buttons depend on
  // it.
  edtServerUrl->OnChange = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::edtServerUrlChange>(this);
  edtServerUrl->SetHint("### Server address\nThe server's address without \"/api\" or \"/api/v1\": the library appends the "
                        "API path itself. \"http://\" only for this computer (localhost); with the client-certificate login "
                        "the server's mTLS port. The address also names the token's Credential Manager entry "
                        "\"ZantSealhouse:<address>\".");
  lblServerUrl = MakeLabel(this, gbCodeSignServer, "lblServerUrl", "Server address:", 12, 24, 130, 15, edtServerUrl);
  btnCheckConnection = MakeButton(this, gbCodeSignServer, "btnCheckConnection", "Check connection...", 488, 19, 140);
  btnCheckConnection->OnClick = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::btnCheckConnectionClick>(this);
  btnCheckConnection->SetHint("### Check connection\nTests the way to the server step by step with the console tool's check "
                              "command and names a remedy for each failed step. Signs nothing unless the probe signature is "
                              "ticked. Uses the page's current values; an older Buildhost without the check command is "
                              "reported by the dialog.");
  edtServerAlias = MakeControl<vcl::TEdit>(this, gbCodeSignServer, "edtServerAlias", 150, 50, 330, 23);
  edtServerAlias->SetHint("### Certificate alias\nThe name under which the server releases the certificate (the metadata "
                          "file's \"Certificate\"). \"Select...\" lists what the login sees; signing needs the right "
                          "\"sign\" on this alias.");
  lblServerAlias = MakeLabel(this, gbCodeSignServer, "lblServerAlias", "Certificate alias:", 12, 54, 130, 15, edtServerAlias);
  btnSelectAlias = MakeButton(this, gbCodeSignServer, "btnSelectAlias", "Select...", 488, 49, 140);
  btnSelectAlias->OnClick = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::btnSelectAliasClick>(this);
  btnSelectAlias->SetHint("### Select the certificate from the server\nAsks the server which certificates the login sees and "
                          "shows alias, subject, issuer and validity; \"Apply\" takes the alias. Uses the page's current "
                          "values, before they are saved.");
  lblServerAuth = MakeLabel(this, gbCodeSignServer, "lblServerAuth", "Login with:", 12, 84, 130);
  rbAuthToken = MakeControl<vcl::TRadioButton>(this, gbCodeSignServer, "rbAuthToken", 150, 84, 150, 17);
  rbAuthToken->SetCaption("Sign token");
  // The default is set before the OnClick handlers below are assigned. UpdateServerState would
  // otherwise run while the token buttons, the client certificate list and the state label do not
  // exist yet.
  rbAuthToken->SetChecked(true);
  rbAuthToken->SetHint("### Login with the sign token\nThe usual login: the token from the Credential Manager or from the "
                       "environment variable ZANT_SEALHOUSE_TOKEN goes with every request.");
  rbAuthClientCert = MakeControl<vcl::TRadioButton>(this, gbCodeSignServer, "rbAuthClientCert", 310, 84, 250, 17);
  rbAuthClientCert->SetCaption("Client certificate (mTLS)");
  rbAuthClientCert->SetHint("### Login with a client certificate (mTLS)\nLogin with a certificate of this user's personal "
                            "store, without a token. The address must point to the server's mTLS port; \"http://\" is not "
                            "possible.");
  for (vcl::TRadioButton* rb : {rbAuthToken, rbAuthClientCert})
    rb->OnClick = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::rbServerAuthClick>(this);
  lblServerToken = MakeLabel(this, gbCodeSignServer, "lblServerToken", "Sign token:", 12, 114, 130);
  // The two token buttons share their row with the client certificate list: tops 109 and 110 in
  // the same column. UpdateServerState shows either the buttons or the list, following the chosen
  // login.
  btnStoreToken = MakeButton(this, gbCodeSignServer, "btnStoreToken", "Store token...", 150, 109, 140);
  btnStoreToken->OnClick = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::btnStoreTokenClick>(this);
  btnStoreToken->SetHint("### Store token\nAsks for the token (masked) and stores it in this account's Credential Manager as "
                         "\"ZantSealhouse:<address>\" - the entry that SealhouseConfigCLI writes and Farquill.dll reads. The "
                         "plug-in keeps no copy: neither \"inkseal.json\" nor the log contain it. An existing entry is "
                         "replaced.");
  btnRemoveToken = MakeButton(this, gbCodeSignServer, "btnRemoveToken", "Remove token", 298, 109, 140);
  btnRemoveToken->OnClick = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::btnRemoveTokenClick>(this);
  btnRemoveToken->SetHint("### Remove token\nDeletes that entry from the Credential Manager; the run then falls back to the "
                          "environment variable ZANT_SEALHOUSE_TOKEN.");
  cbxClientCert = MakeControl<vcl::TComboBox>(this, gbCodeSignServer, "cbxClientCert", 150, 110, 478, 23);
  cbxClientCert->SetStyle(vcl::csDropDownList);
  cbxClientCert->OnChange = vcl::TNotifyEvent::Bind<&TfrmInksealFrame::cbxClientCertChange>(this);
  cbxClientCert->SetHint("### Client certificate\nThe certificates with a private key of this user's personal store. Only the "
                         "thumbprint is stored (the metadata file's \"ClientCertificate\"); used only with the "
                         "client-certificate login.");
  lblClientCert = MakeLabel(this, gbCodeSignServer, "lblClientCert", "Client certificate:", 12, 114, 130, 15, cbxClientCert);
  // Created without text; UpdateServerState writes either the connection problem or the effective
  // login into it. Two lines high with word wrap, since those messages can be long.
  lblLoginState = MakeLabel(this, gbCodeSignServer, "lblLoginState", "", 150, 142, 478, 30);
  lblLoginState->SetWordWrap(true);
  lblLoginState->SetHint("### Effective login\nWhat the signing-server library will log in with - never the token itself: a "
                         "token stored for the address (the run then removes the token variable from signtool's "
                         "environment), a token from the environment variable ZANT_SEALHOUSE_TOKEN, no token, or the client "
                         "certificate (mTLS port).");
  edtServerTimeout = MakeControl<vcl::TEdit>(this, gbCodeSignServer, "edtServerTimeout", 150, 176, 160, 23);
  edtServerTimeout->SetTextHint("seconds, empty = 120");
  edtServerTimeout->SetHint("### Request timeout\nHow long the library waits for each request, 10 to 3600 seconds; empty "
                            "leaves the library's default of 120. The whole signtool time-out must be longer.");
  lblServerTimeout = MakeLabel(this, gbCodeSignServer, "lblServerTimeout", "Request timeout:", 12, 180, 130, 15, edtServerTimeout);
  lnkServerProduct = MakeControl<vcl::TLinkLabel>(this, gbCodeSignServer, "lnkServerProduct", 12, 208, 616, 17);
  lnkServerProduct->SetCaption(kProductLink);
  lnkServerProduct->OnLinkClick = productLink;
  // Filled by UpdateServerState with one of three texts about the registered library: not
  // registered, found, or registered but missing on disk.
  lblFarquill = MakeLabel(this, gbCodeSignServer, "lblFarquill", "", 12, 230, 616, 28);
  lblFarquill->SetWordWrap(true);

  gbServerNotInstalled = MakeGroup(this, this, "gbServerNotInstalled", "Zant Sealhouse Server", 96);
  lblServerNotInstalled = MakeLabel(this, gbServerNotInstalled, "lblServerNotInstalled",
                                    "Signing via the Zant Sealhouse Server needs the Zant Sealhouse Buildhost on this computer, "
                                    "and it is not installed. Once it is, the settings for the server appear here.",
                                    12, 22, 616, 45);
  lblServerNotInstalled->SetWordWrap(true);
  lnkServerNotInstalledProduct = MakeControl<vcl::TLinkLabel>(this, gbServerNotInstalled, "lnkServerNotInstalledProduct", 12, 70, 616, 17);
  lnkServerNotInstalledProduct->SetCaption(kProductLink);
  lnkServerNotInstalledProduct->OnLinkClick = productLink;

  gbGeneral = MakeGroup(this, this, "gbGeneral", "General", 200);
  // Replaces the top alignment from MakeGroup: this group takes the space that the visible groups
  // above leave over. For that reason it is not in the list that UpdateGroupVisibility places.
  gbGeneral->SetAlign(vcl::alClient);
  edtSignTool = MakeControl<vcl::TEdit>(this, gbGeneral, "edtSignTool", 150, 20, 446, 23);
  edtSignTool->SetTextHint("empty = search the Windows SDK");
  edtSignTool->SetHint("### signtool.exe\nThe path of signtool. Empty or missing: the Windows SDK is searched - Windows Kits "
                       "10, then 8.1, the highest version, x64 before x86, then the App Certification Kit, then the PATH. "
                       "When nothing is found, the run stops with a message that names this field.");
  lblSignTool = MakeLabel(this, gbGeneral, "lblSignTool", "signtool.exe:", 12, 24, 130, 15, edtSignTool);
  btnSignTool = MakeButton(this, gbGeneral, "btnSignTool", "...", 602, 19, 26);
  btnSignTool->OnClick = browse;
  edtTimestamp = MakeControl<vcl::TEdit>(this, gbGeneral, "edtTimestamp", 150, 50, 478, 23);
  edtTimestamp->SetHint(std::string("### Timestamp server\nThe RFC 3161 timestamp service, hashed with the chosen algorithm; "
                                    "the default is ") +
                        kDefaultTimestampUrl +
                        ". Empty requests no timestamp: the signature then becomes invalid when the certificate expires, "
                        "and the run warns but signs.");
  lblTimestamp = MakeLabel(this, gbGeneral, "lblTimestamp", "Timestamp server:", 12, 54, 130, 15, edtTimestamp);
  cbxDigest = MakeControl<vcl::TComboBox>(this, gbGeneral, "cbxDigest", 150, 80, 120, 23);
  cbxDigest->SetStyle(vcl::csDropDownList);
  for (const char* digest : {"sha256", "sha384", "sha512"}) cbxDigest->Items()->Add(digest);
  // The first entry, sha256, is the default; LoadSettings falls back to the same index for a
  // stored name that is not in the list, so the order of the entries matters.
  cbxDigest->SetItemIndex(0);
  cbxDigest->SetHint("### Hash algorithm\nOne value for the file signature and the timestamp: sha256 by default, also sha384 "
                     "and sha512.");
  lblDigest = MakeLabel(this, gbGeneral, "lblDigest", "Hash algorithm:", 12, 84, 130, 15, cbxDigest);
  edtTimeout = MakeControl<vcl::TEdit>(this, gbGeneral, "edtTimeout", 150, 110, 80, 23);
  lblTimeout = MakeLabel(this, gbGeneral, "lblTimeout", "Timeout (sec.):", 12, 114, 130, 15, edtTimeout);
  chkVerify = MakeControl<vcl::TCheckBox>(this, gbGeneral, "chkVerify", 150, 140, 478, 17);
  chkVerify->SetCaption("Verify the signature after signing");
  chkVerify->SetHint("### Verify the signature after signing\nRuns the verification right after signing and logs the result; "
                     "on by default. A failed check undoes nothing - usually the certificate chain is not trusted on this "
                     "computer.");
  edtAdditional = MakeControl<vcl::TEdit>(this, gbGeneral, "edtAdditional", 150, 166, 478, 23);
  edtAdditional->SetHint("### Extra parameters\nAppended to the signing call just before the file name, unchanged - neither "
                         "quoted nor checked. The verification call does not get them.");
  lblAdditional = MakeLabel(this, gbGeneral, "lblAdditional", "Extra parameters:", 12, 170, 130, 15, edtAdditional);

  // One dialog for all four browse buttons; btnBrowseClick sets the filter and the starting file
  // name before each use.
  dlgOpen = new vcl::TOpenDialog(this);
  dlgOpen->SetName("dlgOpen");
  dlgOpen->Options = {vcl::ofHideReadOnly, vcl::ofPathMustExist, vcl::ofFileMustExist};

  // Runs once every control exists and has its name, caption and hint; a control created after
  // this line would be missed. ApplyMdHints follows, so it works on the hints as localisation
  // leaves them.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
  // Brings the page into its starting state, with only the groups of the checked source visible,
  // even when LoadSettings has not been called yet.
  UpdateGroupVisibility();
}

// ---- settings --------------------------------------------------------------------------------------------

TInksealSettings TfrmInksealFrame::ReadSettingsFromFrame() const {
  // Starts from the defaults so that a field the page cannot supply still has a usable value. The
  // result is the unsaved state of the page, which validation, the server dialogs and saving all
  // work from.
  TInksealSettings s = TInksealSettings::Defaults();
  // The token is the fallback of the chain, so exactly one source comes out even if no button were
  // checked.
  s.Provider = rbProviderCertFile->Checked()  ? cspCertificateFile
               : rbProviderAzure->Checked()   ? cspAzureTrustedSigning
               : rbProviderServer->Checked()  ? cspCodeSignServer
                                              : cspHardwareToken;
  s.SignToolPath = rtl::Trim(edtSignTool->Text());
  s.TimestampUrl = rtl::Trim(edtTimestamp->Text());
  s.DigestAlgorithm = rtl::Trim(cbxDigest->Text());
  int32_t number = 0;
  // A text that is not a number leaves the default time-out in place without a message.
  // ValidateContents therefore tests the text itself and does not rely on this result.
  if (WholeNumber(edtTimeout->Text(), number)) s.TimeoutSeconds = number;
  s.VerifyAfterSign = chkVerify->Checked();
  s.TokenCsp = rtl::Trim(cbxCsp->Text());
  s.TokenContainer = rtl::Trim(cbxContainer->Text());
  s.TokenCertFile = rtl::Trim(edtCertFile->Text());
  // Taken from the field and not from the list: the certificate of an unplugged token is missing
  // from the list, and reading the selection would lose its stored thumbprint.
  s.TokenSha1 = FSelectedThumbprint;
  // Both passwords are taken exactly as typed. Unlike the other texts they are not trimmed,
  // because a blank at either end can belong to a password.
  s.TokenPin = edtPin->Text();
  s.CertFilePassword = edtFilePassword->Text();
  s.AzureDlib = rtl::Trim(edtAzureDlib->Text());
  s.AzureMetadata = rtl::Trim(edtAzureMetadata->Text());
  s.CodeSignServerUrl = rtl::Trim(edtServerUrl->Text());
  s.CodeSignServerAlias = rtl::Trim(edtServerAlias->Text());
  s.CodeSignServerAuth = rbAuthClientCert->Checked() ? csaClientCertificate : csaToken;
  // Kept in a field for the same reason as the signing certificate: the list may show only the
  // "not found" entry, which has no thumbprint.
  s.CodeSignServerClientCert = FSelectedClientCert;
  s.AdditionalParams = rtl::Trim(edtAdditional->Text());
  const std::string serverTimeout = rtl::Trim(edtServerTimeout->Text());
  // Keeps an empty field apart from an unreadable one: "" gives 0, "90" gives 90 and "abc" gives
  // -1. WriteFarquillMetadata writes only values above 0, so an empty field leaves the time-out
  // out of the file.
  s.CodeSignServerTimeout = serverTimeout.empty() ? 0 : WholeNumber(serverTimeout, number) ? number : -1;
  return s;
}

void TfrmInksealFrame::LoadSettings() {
  // Setting texts and radio buttons below fires their change and click handlers. The flag makes
  // rbProviderClick and UpdateServerState do nothing until all fields agree with each other.
  FLoading = true;
  const TInksealSettings s = LoadInksealSettings();
  // A provider value without its own case selects the hardware token, the same fallback that
  // ReadSettingsFromFrame uses.
  switch (s.Provider) {
    case cspCertificateFile: rbProviderCertFile->SetChecked(true); break;
    case cspAzureTrustedSigning: rbProviderAzure->SetChecked(true); break;
    case cspCodeSignServer: rbProviderServer->SetChecked(true); break;
    default: rbProviderToken->SetChecked(true); break;
  }
  edtSignTool->SetText(s.SignToolPath);
  edtTimestamp->SetText(s.TimestampUrl);
  edtTimeout->SetText(std::to_string(s.TimeoutSeconds));
  chkVerify->SetChecked(s.VerifyAfterSign);
  edtCertFile->SetText(s.TokenCertFile);
  edtPin->SetText(s.TokenPin);
  edtFilePassword->SetText(s.CertFilePassword);
  edtAzureDlib->SetText(s.AzureDlib);
  edtAzureMetadata->SetText(s.AzureMetadata);
  edtServerUrl->SetText(s.CodeSignServerUrl);
  edtServerAlias->SetText(s.CodeSignServerAlias);
  edtAdditional->SetText(s.AdditionalParams);
  // Both thumbprints must be set before the lists are filled: FillClientCertificates and the
  // search below look for them, and they stay valid even when no certificate matches.
  FSelectedThumbprint = s.TokenSha1;
  FSelectedClientCert = s.CodeSignServerClientCert;
  (s.CodeSignServerAuth == csaClientCertificate ? rbAuthClientCert : rbAuthToken)->SetChecked(true);
  // Zero and negative values appear as an empty field, which reads back as 0; 90 appears as "90".
  edtServerTimeout->SetText(s.CodeSignServerTimeout <= 0 ? std::string() : std::to_string(s.CodeSignServerTimeout));

  FillCertificates();
  // FillCertificates tries to restore the earlier selection by display name. That is dropped here,
  // since after loading only the stored thumbprint may decide; without a match nothing is
  // selected.
  cbxCertificate->SetItemIndex(-1);
  for (size_t i = 0; i < FCertificates.size(); ++i) {
    if (rtl::SameText(FCertificates[i].Thumbprint, rtl::Trim(FSelectedThumbprint))) {
      cbxCertificate->SetItemIndex(static_cast<int>(i));
      break;
    }
  }
  // The order counts: FillContainers lists the containers of whatever provider cbxCsp shows, so
  // the stored provider has to be in the box before. Each stored name goes in after its list, as
  // free text if it is not listed.
  FillProviders();
  ShowComboText(cbxCsp, s.TokenCsp);
  FillContainers();
  ShowComboText(cbxContainer, s.TokenContainer);
  FillClientCertificates();
  const int digest = cbxDigest->Items()->IndexOf(s.DigestAlgorithm);
  // IndexOf gives -1 for an algorithm that is not offered; the first entry, sha256, is then shown,
  // and a later save stores that.
  cbxDigest->SetItemIndex(digest >= 0 ? digest : 0);
  // Cleared before the refresh, not after it: UpdateServerState returns at once while the flag is
  // set, and the login state and buttons would keep their old contents.
  FLoading = false;
  UpdateGroupVisibility();
}

// Checks nothing itself. A time-out that is not a number would be passed on as the default value,
// so ValidateContents has to succeed first.
void TfrmInksealFrame::SaveSettings() { SaveInksealSettings(ReadSettingsFromFrame()); }

bool TfrmInksealFrame::ValidateContents(std::string& AError) {
  AError.clear();
  int32_t number = 0;
  // The raw text is tested before the settings are read, because ReadSettingsFromFrame would put
  // the default in place of "abc" and hide the mistake.
  if (!WholeNumber(edtTimeout->Text(), number)) {
    AError = Loc("Options.TimeoutNotNumber", "The timeout must be a number of seconds.");
    return false;
  }
  const std::string serverTimeout = rtl::Trim(edtServerTimeout->Text());
  // Only tested while the server source is selected, since the field is hidden otherwise and the
  // user could not see what the message is about. Empty is allowed and means the library's own
  // default.
  if (rbProviderServer->Checked() && !serverTimeout.empty() && !WholeNumber(serverTimeout, number)) {
    AError = Loc("Options.ServerTimeoutNotNumber", "The request timeout must be a number of seconds, or empty.");
    return false;
  }
  const TInksealSettings s = ReadSettingsFromFrame();
  // Without the Buildhost the server fields are not shown, so the user could not correct them.
  // Only the general settings are checked then, and the page can still be saved with the server
  // chosen.
  if (rbProviderServer->Checked() && !IsServerClientInstalled()) return s.ValidateGeneral(AError);
  return s.Validate(AError);
}

// ---- lists ------------------------------------------------------------------------------------------------

void TfrmInksealFrame::FillCertificates() {
  // Read before Clear, which empties the selection. The display name carries the choice across the
  // reload; FSelectedThumbprint is not changed here, so the stored certificate survives even if it
  // is not listed.
  const std::string remembered = cbxCertificate->Text();
  cbxCertificate->Items()->Clear();
  FCertificates = lib::EnumStoreCertificates("MY", true, true, false);
  // Items are added in the order of FCertificates, so an item's index is also the certificate's
  // index. cbxCertificateChange depends on this; a sorted list would pick the wrong thumbprint.
  for (const auto& cert : FCertificates) cbxCertificate->Items()->Add(cert.DisplayName());
  // A name that is no longer there gives -1, which leaves the list without a selection.
  // LoadSettings and the reload button then search by thumbprint, which is more exact than the
  // name.
  cbxCertificate->SetItemIndex(cbxCertificate->Items()->IndexOf(remembered));
}

void TfrmInksealFrame::FillClientCertificates() {
  cbxClientCert->Items()->Clear();
  FClientCertificates = lib::EnumStoreCertificates("MY", false, true, false);
  for (const auto& cert : FClientCertificates) cbxClientCert->Items()->Add(cert.DisplayName());
  cbxClientCert->SetItemIndex(-1);
  // Without a stored thumbprint there is nothing to look for, so the list stays unselected and
  // gets no "not found" entry.
  if (rtl::Trim(FSelectedClientCert).empty()) return;
  for (size_t i = 0; i < FClientCertificates.size(); ++i) {
    if (rtl::SameText(FClientCertificates[i].Thumbprint, rtl::Trim(FSelectedClientCert))) {
      cbxClientCert->SetItemIndex(static_cast<int>(i));
      return;
    }
  }
  // Tells the user that a certificate is stored but absent. The entry comes last and so lies
  // outside FClientCertificates: with two certificates it has index 2, which cbxClientCertChange
  // ignores, and the stored thumbprint is kept.
  cbxClientCert->Items()->Add(Loc("Options.ClientCertMissing", "(stored certificate not found in the personal store)"));
  cbxClientCert->SetItemIndex(cbxClientCert->Items()->Count() - 1);
}

void TfrmInksealFrame::FillProviders() {
  // The text is saved before the list is rebuilt and put back afterwards, so a typed provider that
  // the system does not list is not lost by a reload.
  const std::string remembered = cbxCsp->Text();
  cbxCsp->Items()->Clear();
  for (const auto& provider : lib::EnumCryptoProviders()) cbxCsp->Items()->Add(provider.Name);
  ShowComboText(cbxCsp, remembered);
}

void TfrmInksealFrame::FillContainers() {
  const std::string remembered = cbxContainer->Text();
  cbxContainer->Items()->Clear();
  // Uses the provider text as shown at this moment, so after any change of provider this method
  // has to run again. The container name itself is kept, even if the new provider does not list
  // it.
  for (const auto& container : lib::ListKeyContainers(cbxCsp->Text(), false)) cbxContainer->Items()->Add(container);
  ShowComboText(cbxContainer, remembered);
}

// ---- state ------------------------------------------------------------------------------------------------

void TfrmInksealFrame::UpdateGroupVisibility() {
  gbToken->SetVisible(rbProviderToken->Checked());
  gbCertFile->SetVisible(rbProviderCertFile->Checked());
  gbAzure->SetVisible(rbProviderAzure->Checked());
  const bool server = rbProviderServer->Checked();
  // The registry is asked only when the server source is selected, and again at each refresh, so
  // an installation made in the meantime is noticed.
  const bool installed = server && IsServerClientInstalled();
  gbCodeSignServer->SetVisible(server && installed);
  gbServerNotInstalled->SetVisible(server && !installed);
  // Shown groups keep the order of the page, whatever was hidden before.
  int top = 0;
  // Top-aligned controls line up by their Top values, and a group shown again may carry an old
  // one. Setting the tops in page order fixes this: with Azure selected, gbProvider gets 0 and
  // gbAzure 72, and the next would get 156.
  for (vcl::TGroupBox* group : {gbProvider, gbToken, gbCertFile, gbAzure, gbCodeSignServer, gbServerNotInstalled}) {
    if (!group->Visible()) continue;
    group->SetTop(top);
    top += group->Height();
  }
  // Reads the credential store and the registry, so it is left out while the server group is
  // hidden. Each showing of the group passes through here and gets fresh values.
  if (gbCodeSignServer->Visible()) UpdateServerState();
}

bool TfrmInksealFrame::ServerAddressUsable() const {
  const std::string url = rtl::Trim(edtServerUrl->Text());
  return IsValidServerUrl(url) && !HasApiPath(url);
}

void TfrmInksealFrame::UpdateServerState() {
  // While loading, the fields hold a mix of old and new values; LoadSettings triggers this refresh
  // itself once it is done. The event handlers can therefore call it without a test of their own.
  if (FLoading) return;
  const TInksealSettings s = ReadSettingsFromFrame();
  const bool clientCert = s.CodeSignServerAuth == csaClientCertificate;
  // The controls of the two logins occupy the same place on the page, so exactly one set may be
  // visible.
  lblClientCert->SetVisible(clientCert);
  cbxClientCert->SetVisible(clientCert);
  lblServerToken->SetVisible(!clientCert);
  btnStoreToken->SetVisible(!clientCert);
  btnRemoveToken->SetVisible(!clientCert);
  const bool usable = ServerAddressUsable();
  TServerLoginKind login = slkNone;
  std::string loginError;
  // Stays false in two cases: the address is not usable and nothing was looked up, or the
  // credential store could not be read. The caption below tells them apart by testing usable as
  // well.
  bool resolved = false;
  if (usable) resolved = ResolveServerLogin(s, login, loginError);
  btnStoreToken->SetEnabled(usable);
  btnSelectAlias->SetEnabled(usable);
  btnCheckConnection->SetEnabled(usable);
  // There is something to remove only if a stored token was really found. A token from the
  // environment variable does not enable the button, because the plug-in cannot delete that one.
  btnRemoveToken->SetEnabled(resolved && login == slkStoredToken);
  std::string state, connectionError;
  // The order sets the priority: an incomplete or wrong connection setting comes first, then an
  // unreadable credential store, and the login itself only when neither applies.
  if (!s.ValidateServerConnection(connectionError))
    state = connectionError;
  else if (usable && !resolved)
    state = loginError;
  else if (login == slkClientCertificate)
    state = LocFmt("Options.LoginClientCert",
                   "Login with the client certificate \"%s\" - no token is read. The server address must be the mTLS port of "
                   "the server.",
                   cbxClientCert->Text());
  else if (login == slkStoredToken)
    state = LocFmt("Options.TokenStored", "Token stored for %s", s.CodeSignServerUrl);
  else if (login == slkEnvironmentToken)
    state = Loc("Options.TokenFromEnvironment", "Token from environment variable ZANT_SEALHOUSE_TOKEN");
  else
    state = Loc("Options.NoToken", "No token");
  lblLoginState->SetCaption(state);
  // Read anew at every refresh, so a repaired Buildhost shows up without reopening the page. An
  // empty path means that nothing is registered, which calls for another remedy than a registered
  // file that is missing.
  const std::string dll = FarquillDllPath();
  if (dll.empty())
    lblFarquill->SetCaption(Loc("Options.FarquillMissing",
                                "The Zant Sealhouse Buildhost is installed, but registers no Farquill.dll - repair or "
                                "reinstall the Buildhost."));
  else if (rtl::FileExists(dll))
    lblFarquill->SetCaption(LocFmt("Options.FarquillFound", "Farquill.dll: %s", dll));
  else
    lblFarquill->SetCaption(LocFmt("Options.FarquillNotFound", "The Farquill.dll registered by the Buildhost setup was not found: %s", dll));
}

// ---- events -----------------------------------------------------------------------------------------------

void TfrmInksealFrame::rbProviderClick(vcl::TObject*) {
  // The test is needed here because UpdateGroupVisibility has none: checking a radio button in
  // LoadSettings also counts as a click and would rearrange the groups halfway through.
  if (!FLoading) UpdateGroupVisibility();
}

void TfrmInksealFrame::rbServerAuthClick(vcl::TObject*) { UpdateServerState(); }

// Tokens are stored per address, so a changed address can mean another login. While a half-typed
// address is not usable, the server buttons are disabled and no token is looked up.
void TfrmInksealFrame::edtServerUrlChange(vcl::TObject*) { UpdateServerState(); }

void TfrmInksealFrame::cbxCertificateChange(vcl::TObject*) {
  const int index = cbxCertificate->ItemIndex();
  // An index of -1 or beyond the certificates leaves the stored thumbprint as it was; only a real
  // choice from the list replaces it.
  if (index >= 0 && index < static_cast<int>(FCertificates.size())) FSelectedThumbprint = FCertificates[index].Thumbprint;
}

void TfrmInksealFrame::cbxClientCertChange(vcl::TObject*) {
  const int index = cbxClientCert->ItemIndex();
  // The entry for a missing certificate has the index just behind the last certificate and ends
  // here, so choosing it does not wipe the stored thumbprint.
  if (index < 0 || index >= static_cast<int>(FClientCertificates.size())) return;
  FSelectedClientCert = FClientCertificates[index].Thumbprint;
  // The login state quotes the certificate's name, so it has to be written again after the new
  // thumbprint is set.
  UpdateServerState();
}

// Containers belong to one provider, so the list is rebuilt for the new one. This also happens
// while a provider name is being typed.
void TfrmInksealFrame::cbxCspChange(vcl::TObject*) { FillContainers(); }

void TfrmInksealFrame::btnRefreshCertificatesClick(vcl::TObject*) {
  FillCertificates();
  // The thumbprint has the last word over the name that FillCertificates restored. If the token
  // has just been plugged in, its stored certificate is selected now although the list was empty
  // before.
  for (size_t i = 0; i < FCertificates.size(); ++i)
    if (rtl::SameText(FCertificates[i].Thumbprint, rtl::Trim(FSelectedThumbprint))) cbxCertificate->SetItemIndex(static_cast<int>(i));
  // Providers go first because the container list is read for the provider shown in cbxCsp. A name
  // typed in either box survives the reload.
  FillProviders();
  FillContainers();
}

void TfrmInksealFrame::btnBrowseClick(vcl::TObject* Sender) {
  // Stays null for a sender that is none of the four buttons, and the method then ends without
  // opening the dialog.
  vcl::TEdit* edit = nullptr;
  if (Sender == btnSignTool) {
    edit = edtSignTool;
    dlgOpen->Filter = Loc("Filter.Programs", "Programs (*.exe)|*.exe|All files (*.*)|*.*");
  } else if (Sender == btnCertFile) {
    edit = edtCertFile;
    dlgOpen->Filter = Loc("Filter.Certificates",
                          "Certificates (*.cer;*.crt;*.spc;*.pfx;*.p12)|*.cer;*.crt;*.spc;*.pfx;*.p12|All files (*.*)|*.*");
  } else if (Sender == btnAzureDlib) {
    edit = edtAzureDlib;
    dlgOpen->Filter = Loc("Filter.Libraries", "Libraries (*.dll)|*.dll|All files (*.*)|*.*");
  } else if (Sender == btnAzureMetadata) {
    edit = edtAzureMetadata;
    dlgOpen->Filter = Loc("Filter.Metadata", "Metadata (*.json)|*.json|All files (*.*)|*.*");
  }
  if (!edit) return;
  // The dialog starts with the file already entered. Cancelling leaves the field untouched, since
  // the text is set only after Execute returns true.
  dlgOpen->FileName = edit->Text();
  if (dlgOpen->Execute()) edit->SetText(dlgOpen->FileName);
}

void TfrmInksealFrame::btnStoreTokenClick(vcl::TObject*) {
  const std::string url = rtl::Trim(edtServerUrl->Text());
  // Repeats the test that enables the button: a token stored under an unusable address would get
  // an entry name that no signing run asks for.
  if (!ServerAddressUsable()) return;
  std::string token;
  // The address is read once before the dialog opens, so the token is stored under exactly the
  // address the user was asked about. Cancelling skips the store.
  if (AskSignToken(url, token)) {
    try {
      StoreSignToken(url, token);
    } catch (const ETokenStoreError& e) {
      vcl::MessageDlg(LocFmt("Server.StoreFailed", "The sign token could not be stored in the Windows Credential Manager as %s: %s",
                             e.Target(), win::SysErrorMessage(e.ErrorCode())),
                      vcl::mtError, {vcl::mbOK});
    }
  }
  // The plain token is not needed after the store call. The wipe also runs when the user cancelled
  // or when storing failed with a token store error.
  WipeString(token);
  // Looks the login up again, so a token just stored is reported and the remove button becomes
  // available.
  UpdateServerState();
}

void TfrmInksealFrame::btnRemoveTokenClick(vcl::TObject*) {
  const std::string url = rtl::Trim(edtServerUrl->Text());
  if (url.empty()) return;
  // The question names the exact entry as SignTokenTarget builds it from the address, so the user
  // sees which server's token will go.
  if (vcl::MessageDlg(LocFmt("Options.ConfirmRemoveToken", "Remove the sign token %s from the Windows Credential Manager?",
                             SignTokenTarget(url)),
                      vcl::mtConfirmation, vcl::mbYesNo) == vcl::mrYes) {
    try {
      DeleteSignToken(url);
    } catch (const ETokenStoreError& e) {
      vcl::MessageDlg(LocFmt("Server.DeleteFailed", "The Windows Credential Manager entry %s could not be removed: %s", e.Target(),
                             win::SysErrorMessage(e.ErrorCode())),
                      vcl::mtError, {vcl::mbOK});
    }
  }
  // Runs after a refusal and a failed deletion too, so the page shows what the store really holds.
  // After a removal the state can change to the token from the environment variable.
  UpdateServerState();
}

void TfrmInksealFrame::btnSelectAliasClick(vcl::TObject*) {
  std::string alias = rtl::Trim(edtServerAlias->Text());
  // The current alias goes in and the chosen one comes back in the same variable. The field is
  // written only if the dialog returns true, and nothing is saved until the page is.
  if (PickServerCertificate(ReadSettingsFromFrame(), alias)) edtServerAlias->SetText(alias);
}

// Passes the values on the page, saved or not, so a new address or login can be tried before it is
// stored.
void TfrmInksealFrame::btnCheckConnectionClick(vcl::TObject*) { ShowConnectionCheck(ReadSettingsFromFrame()); }

void TfrmInksealFrame::lnkServerProductLinkClick(vcl::TObject*, const std::string& ALink, vcl::TSysLinkType ALinkType) {
  if (ALinkType == vcl::sltURL && rtl::StartsText("https://", ALink)) vcl::ShellExecute(nullptr, "open", ALink, "", "", 1);
}

}  // namespace zant::inkseal
