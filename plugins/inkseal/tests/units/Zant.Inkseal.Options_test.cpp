// The signing options frame: loading and saving through the controls, the groups per source, the signing
// server's state and tokens, lists of this machine, and the page's checks.
#include "Zant.Inkseal.Options.h"

#include "Farquill.TokenStore.h"
#include "InksealTest.h"
#include "Zant.Inkseal.Settings.h"
#include "ZantLib.Crypto.Win.Certificates.h"
#include "form.InksealToken.h"
#include "rtl/Strings.h"
#include "vcl/ShellApi.h"
#include "vcl/Windows.h"
#include "win/Credentials.h"

namespace {

using namespace zant::inkseal;
using inksealtest::Lines;
using inksealtest::TInksealTest;
using zant::test::FixtureThumbprint;
using zant::test::InstallCertificate;

// Builds the options frame on first use, so a test can save settings, register certificates or
// install the Buildhost beforehand and have the frame load them. The tests then work the controls
// directly and compare captions, visibility and the settings read back from storage.
class OptionsFrame : public TInksealTest {
 protected:
  // The host form is the owner given to the frame's constructor, so freeing it frees FFrame as
  // well. A test that never called Frame() has nothing to free.
  ~OptionsFrame() override {
    if (FHost) FHost->Free();
  }
  // Whatever LoadSettings should see must be in place before the first call. Later calls return
  // the same frame and load nothing again, so a Save() made after that does not reach the
  // controls.
  TfrmInksealFrame& Frame() {
    if (!FHost) {
      FHost = vcl::CreateForm<vcl::TForm>(vcl::Application);
      FHost->SetClientWidth(640);
      FHost->SetClientHeight(760);
      FFrame = new TfrmInksealFrame(FHost);
      FFrame->SetParent(FHost);
      FFrame->SetAlign(vcl::alClient);
      FFrame->LoadSettings();
    }
    return *FFrame;
  }
  void Save(const TInksealSettings& s) { SaveInksealSettings(s); }
  // Copies the entries of the list only. A text that is shown but not listed has to be checked
  // through Text().
  static Lines Items(vcl::TComboBox* combo) {
    Lines items;
    for (int i = 0; i < combo->Items()->Count(); ++i) items.push_back(combo->Items()->Strings(i));
    return items;
  }
  // Folds the result and the message into one string: a page that passes gives "ok", otherwise the
  // message itself comes back, so one comparison covers both.
  std::string Validation() {
    std::string error;
    return Frame().ValidateContents(error) ? "ok" : error;
  }
  void ServerSource(const std::string& url = "https://sign.example.com") {
    TInksealSettings s = TInksealSettings::Defaults();
    s.Provider = cspCodeSignServer;
    s.CodeSignServerUrl = url;
    s.CodeSignServerAlias = "release";
    Save(s);
  }
  // Members are destroyed after the destructor body has run, so the clock scope still exists while
  // the form is being freed.
  rtl::TManualClockScope FClock;
  vcl::TForm* FHost = nullptr;
  TfrmInksealFrame* FFrame = nullptr;
};

TEST_F(OptionsFrame, LoadsAndSavesEveryField) {
  InstallCertificate("MY", "codesign.cer", "sign-key");
  TInksealSettings s = TInksealSettings::Defaults();
  // Only the certificate-file group is visible with this source, yet the fields of the other
  // sources are filled too. The round trip therefore covers the controls in hidden groups as well.
  s.Provider = cspCertificateFile;
  s.SignToolPath = "/sdk/signtool.exe";
  s.TimestampUrl = "http://ts.example.com";
  s.DigestAlgorithm = "sha384";
  s.TimeoutSeconds = 240;
  s.VerifyAfterSign = false;
  s.TokenCsp = "Unknown CSP";
  s.TokenContainer = "cont";
  s.TokenCertFile = "/certs/a.pfx";
  // This is the certificate installed above, so the list finds a match and selects item 0. An
  // unknown thumbprint would leave the selection at -1.
  s.TokenSha1 = FixtureThumbprint("codesign.cer");
  s.TokenPin = " 12 34 ";
  s.CertFilePassword = " pw ";
  s.AzureDlib = "/az/d.dll";
  s.AzureMetadata = "/az/m.json";
  s.CodeSignServerUrl = "https://sign.example.com";
  s.CodeSignServerAlias = "release";
  s.CodeSignServerTimeout = 45;
  s.AdditionalParams = "/v";
  Save(s);
  TfrmInksealFrame& f = Frame();
  EXPECT_TRUE(f.rbProviderCertFile->Checked());
  EXPECT_EQ(f.edtTimeout->Text(), "240");
  EXPECT_EQ(f.edtServerTimeout->Text(), "45");
  EXPECT_EQ(f.cbxDigest->Text(), "sha384");
  EXPECT_EQ(f.cbxCsp->Text(), "Unknown CSP");  // a provider this machine does not know survives
  EXPECT_EQ(f.cbxContainer->Text(), "cont");
  EXPECT_EQ(f.cbxCertificate->ItemIndex(), 0);
  EXPECT_TRUE(f.gbCertFile->Visible());
  // The negated OR holds only if each of the other groups is hidden; a single visible one fails
  // it.
  EXPECT_FALSE(f.gbToken->Visible() || f.gbAzure->Visible() || f.gbCodeSignServer->Visible() || f.gbServerNotInstalled->Visible());

  f.SaveSettings();
  const TInksealSettings r = LoadInksealSettings();
  EXPECT_EQ(r.Provider, cspCertificateFile);
  EXPECT_EQ(r.TokenPin, " 12 34 ");  // passwords exactly as typed
  EXPECT_EQ(r.CertFilePassword, " pw ");
  EXPECT_EQ(r.TokenSha1, s.TokenSha1);
  EXPECT_EQ(r.TokenCsp, "Unknown CSP");
  EXPECT_EQ(r.DigestAlgorithm, "sha384");
  EXPECT_EQ(r.TimeoutSeconds, 240);
  EXPECT_FALSE(r.VerifyAfterSign);
  EXPECT_EQ(r.CodeSignServerTimeout, 45);
  EXPECT_EQ(r.AdditionalParams, "/v");
  EXPECT_EQ(r.AzureMetadata, "/az/m.json");
}

TEST_F(OptionsFrame, GroupsFollowTheSource) {
  TfrmInksealFrame& f = Frame();
  EXPECT_TRUE(f.rbProviderToken->Checked() && f.gbToken->Visible());
  // Checking the radio button is enough to switch the groups; the test calls no handler for it.
  f.rbProviderAzure->SetChecked(true);
  EXPECT_TRUE(f.gbAzure->Visible());
  EXPECT_FALSE(f.gbToken->Visible());
  // The server source without the Buildhost: only the note, and the page checks the general rules only.
  f.rbProviderServer->SetChecked(true);
  EXPECT_TRUE(f.gbServerNotInstalled->Visible());
  EXPECT_FALSE(f.gbCodeSignServer->Visible() || f.gbAzure->Visible());
  // The server address is empty here and passes all the same. Once the Buildhost is installed, the
  // same empty address is refused further down.
  EXPECT_EQ(Validation(), "ok");
  f.SaveSettings();
  EXPECT_EQ(LoadInksealSettings().Provider, cspCodeSignServer);
  InstallBuildhost(Touch(FDir / "Sealhouse/Farquill.dll"), FDir / "Sealhouse");
  // The source goes to the token and back after the installation, so the server is selected afresh
  // and the real group takes the place of the note.
  f.rbProviderToken->SetChecked(true);
  f.rbProviderServer->SetChecked(true);
  EXPECT_TRUE(f.gbCodeSignServer->Visible());
  EXPECT_FALSE(f.gbServerNotInstalled->Visible());
  // The group was hidden until now and has to appear below the source choice, not above it.
  EXPECT_LT(f.gbProvider->Top(), f.gbCodeSignServer->Top());
  EXPECT_EQ(Validation(), "The address of the Zant Sealhouse Server is missing.");
  // The / binds tighter than the +, so the path is joined first and the prefix is put in front of
  // the result.
  EXPECT_EQ(f.lblFarquill->Caption(), "Farquill.dll: " + FDir / "Sealhouse/Farquill.dll");
}

TEST_F(OptionsFrame, NumbersAndTheirChecks) {
  TInksealSettings s = TInksealSettings::Defaults();
  // AB12 belongs to no certificate installed here, and the page still answers "ok" with it. That
  // leaves the number fields to decide the results below.
  s.TokenSha1 = "AB12";
  Save(s);
  TfrmInksealFrame& f = Frame();
  for (const auto& [timeout, answer] : {std::pair{"abc", "The timeout must be a number of seconds."},
                                        {" 12.5", "The timeout must be a number of seconds."},
                                        {"0", "The timeout must be greater than 0 seconds."}, {" 120 ", "ok"}}) {
    // Blanks around the number are ignored, so " 120 " passes, while " 12.5" is refused because
    // only whole seconds count as a number. "0" is a number but out of range and therefore gets a
    // message of its own.
    f.edtTimeout->SetText(timeout);
    EXPECT_EQ(Validation(), answer) << timeout;
  }
  // With another source the request time-out is not the page's business: it passes and is saved as -1.
  f.edtServerTimeout->SetText("abc");
  EXPECT_EQ(Validation(), "ok");
  f.SaveSettings();
  EXPECT_EQ(LoadInksealSettings().CodeSignServerTimeout, -1);
  f.edtTimeout->SetText("180");
  InstallBuildhost(Touch(FDir / "Sealhouse/Farquill.dll"), FDir / "Sealhouse");
  f.rbProviderServer->SetChecked(true);
  // The "abc" that passed under the token source is still in the field and is refused now. The
  // server address is empty at this point too, so the answer also shows that the request time-out
  // is judged before the address.
  EXPECT_EQ(Validation(), "The request timeout must be a number of seconds, or empty.");
  f.edtServerTimeout->SetText("  ");
  f.edtServerUrl->SetText("https://sign.example.com");
  f.edtServerAlias->SetText("release");
  EXPECT_EQ(Validation(), "ok");
  f.SaveSettings();
  // Blanks count as an empty field, which is stored as 0 and so stays distinct from the -1 for
  // text that is no number.
  EXPECT_EQ(LoadInksealSettings().CodeSignServerTimeout, 0);
  f.edtServerTimeout->SetText("9");
  // 9 lies one below the lower limit of 10.
  EXPECT_EQ(Validation(), "The request timeout must be between 10 and 3600 seconds (empty = 120).");
}

TEST_F(OptionsFrame, MissingCertificatesKeepTheirThumbprints) {
  // This certificate turns up in both lists. The next one has a key as well but appears only among
  // the client certificates, which gives one code-signing entry and two client entries.
  InstallCertificate("MY", "codesign.cer", "sign-key");
  InstallCertificate("MY", "tlsclient.cer", "client-key");
  InstallCertificate("MY", "leaf.cer");  // no key: in neither list
  TInksealSettings s = TInksealSettings::Defaults();
  // Neither this thumbprint nor the client one below matches an installed certificate, so both
  // lists are filled without a hit.
  s.TokenSha1 = "00FF00FF";
  s.CodeSignServerAuth = csaClientCertificate;
  s.CodeSignServerClientCert = "11EE11EE";
  Save(s);
  TfrmInksealFrame& f = Frame();
  zant::lib::TZantCertificate code;
  ASSERT_TRUE(zant::lib::FindCertificate(FixtureThumbprint("codesign.cer"), code));
  EXPECT_EQ(Items(f.cbxCertificate), (Lines{code.DisplayName()}));
  // The code-signing list shows a missing certificate by selecting nothing, whereas the client
  // list gets an extra item for it.
  EXPECT_EQ(f.cbxCertificate->ItemIndex(), -1);
  Lines clients;
  int clientIndex = -1;
  // The expected entries follow the order of the store listing, so the test does not rely on a
  // particular sorting. The size before push_back is the position the next entry will take, which
  // is how clientIndex finds the TLS certificate.
  for (const auto& cert : zant::lib::EnumStoreCertificates("MY", false, true, false)) {
    if (cert.Thumbprint == FixtureThumbprint("tlsclient.cer")) clientIndex = static_cast<int>(clients.size());
    clients.push_back(cert.DisplayName());
  }
  // The index 2 expected below is right only with two real entries in front of the extra item, so
  // another count ends the test here.
  ASSERT_EQ(clients.size(), 2u);
  clients.push_back("(stored certificate not found in the personal store)");
  EXPECT_EQ(Items(f.cbxClientCert), clients);
  EXPECT_EQ(f.cbxClientCert->ItemIndex(), 2);
  f.cbxClientCertChange(f.cbxClientCert);  // the "not found" item changes nothing
  f.SaveSettings();
  TInksealSettings r = LoadInksealSettings();
  // With nothing selected in the list, the stored thumbprint must come back from the loaded
  // settings; taking it from the selection would lose it.
  EXPECT_EQ(r.TokenSha1, "00FF00FF");
  EXPECT_EQ(r.CodeSignServerClientCert, "11EE11EE");
  // A real choice does.
  f.cbxClientCert->SetItemIndex(clientIndex);
  // Setting the index in code does not raise the change event, so the handler is called by hand
  // after each choice.
  f.cbxClientCertChange(f.cbxClientCert);
  f.cbxCertificate->SetItemIndex(0);
  f.cbxCertificateChange(f.cbxCertificate);
  f.SaveSettings();
  r = LoadInksealSettings();
  EXPECT_EQ(r.TokenSha1, FixtureThumbprint("codesign.cer"));
  EXPECT_EQ(r.CodeSignServerClientCert, FixtureThumbprint("tlsclient.cer"));
}

TEST_F(OptionsFrame, SigningServerStateAndTokens) {
  InstallBuildhost(Touch(FDir / "Sealhouse/Farquill.dll"), FDir / "Sealhouse");
  InstallCertificate("MY", "tlsclient.cer", "client-key");
  ServerSource();
  TfrmInksealFrame& f = Frame();
  ASSERT_TRUE(f.gbCodeSignServer->Visible());
  EXPECT_EQ(f.lblLoginState->Caption(), "No token");
  EXPECT_TRUE(f.btnStoreToken->Enabled() && f.btnSelectAlias->Enabled() && f.btnCheckConnection->Enabled());
  EXPECT_FALSE(f.btnRemoveToken->Enabled());
  FEnv.Set("ZANT_SEALHOUSE_TOKEN", "env.secret");
  // Changing the address refreshes the login state, which is when the new variable is noticed. The
  // trailing slash stays in the caption, but the credential entry is named without it.
  f.edtServerUrl->SetText("https://sign.example.com/");
  EXPECT_EQ(f.lblLoginState->Caption(), "Token from environment variable ZANT_SEALHOUSE_TOKEN");

  // Declared before the answering object, so the list captured by reference outlives it.
  Lines boxes;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    if (auto* token = dynamic_cast<TfrmInksealToken*>(&form)) {
      token->edtToken->SetText(" id.t0ken-secret ");
      token->btnOK->Click();
    } else if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) {
      boxes.push_back(box->Message());
      vcl::ClickButton(form, "Yes");
    }
  });
  f.btnStoreTokenClick(f.btnStoreToken);
  EXPECT_TRUE(SignTokenExists("https://sign.example.com"));
  // The stored token takes precedence over the variable, which is still set and shows up again
  // once the token is removed.
  EXPECT_EQ(f.lblLoginState->Caption(), "Token stored for https://sign.example.com/");
  EXPECT_TRUE(f.btnRemoveToken->Enabled());
  f.SaveSettings();
  // With its zero, t0ken cannot be mistaken for the ordinary word in the settings file, so a hit
  // could only be the secret itself.
  EXPECT_EQ(rtl::ReadFileText(InksealSettingsFileName()).find("t0ken"), std::string::npos);
  f.btnRemoveTokenClick(f.btnRemoveToken);
  // One box in total: storing the token succeeded without a message, and only the removal asked.
  EXPECT_EQ(boxes, (Lines{"Remove the sign token ZantSealhouse:https://sign.example.com from the Windows Credential Manager?"}));
  EXPECT_FALSE(SignTokenExists("https://sign.example.com"));
  EXPECT_EQ(f.lblLoginState->Caption(), "Token from environment variable ZANT_SEALHOUSE_TOKEN");

  // Addresses the library cannot use switch the buttons off.
  for (const char* url : {"http://sign.example.com", "https://sign.example.com/api", "ftp://x"}) {
    // Three different reasons: plain http for a host other than localhost, a path behind the host,
    // and a scheme that is not http at all. A trailing slash alone was accepted above.
    f.edtServerUrl->SetText(url);
    EXPECT_FALSE(f.btnStoreToken->Enabled() || f.btnSelectAlias->Enabled() || f.btnCheckConnection->Enabled()) << url;
  }
  f.btnStoreTokenClick(f.btnStoreToken);  // nothing happens for such an address
  // The last address of the loop is still in the field and is the one quoted in the message.
  EXPECT_EQ(f.lblLoginState->Caption(),
            "The server address must start with https:// - http:// is accepted for localhost only (ftp://x).");

  // The client-certificate login: the certificate list instead of the token buttons.
  f.edtServerUrl->SetText("https://sign.example.com:9443");
  f.rbAuthClientCert->SetChecked(true);
  EXPECT_TRUE(f.cbxClientCert->Visible() && f.lblClientCert->Visible());
  EXPECT_FALSE(f.btnStoreToken->Visible() || f.btnRemoveToken->Visible() || f.lblServerToken->Visible());
  // The environment variable is still set, but the kind of login decides first, so the caption
  // asks for a certificate and mentions no token.
  EXPECT_EQ(f.lblLoginState->Caption(), "Select the client certificate for the login with a client certificate (mTLS).");
  f.cbxClientCert->SetItemIndex(0);
  f.cbxClientCertChange(f.cbxClientCert);
  EXPECT_EQ(f.lblLoginState->Caption(), "Login with the client certificate \"" + f.cbxClientCert->Text() +
                                            "\" - no token is read. The server address must be the mTLS port of the server.");
}

TEST_F(OptionsFrame, TokenStoreFailureShowsAnErrorBox) {
  InstallBuildhost(Touch(FDir / "Sealhouse/Farquill.dll"), FDir / "Sealhouse");
  ServerSource();
  TfrmInksealFrame& f = Frame();
  // The store file is overwritten only after the frame has loaded, so the failure arises when the
  // token is stored.
  Touch(win::CredentialStoreFileName(), "damaged");
  Lines boxes;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    if (auto* token = dynamic_cast<TfrmInksealToken*>(&form)) {
      token->edtToken->SetText("id.secret");
      token->btnOK->Click();
    } else if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) {
      boxes.push_back(box->Message());
      vcl::ClickButton(form, "OK");
    }
  });
  f.btnStoreTokenClick(f.btnStoreToken);
  // The checks below read boxes[0], so the test must stop if no box appeared.
  ASSERT_EQ(boxes.size(), 1u);
  // Only the beginning is compared; the reason after the colon is left open.
  EXPECT_TRUE(rtl::StartsStr("The sign token could not be stored in the Windows Credential Manager as "
                             "ZantSealhouse:https://sign.example.com: ",
                             boxes[0]))
      << boxes[0];
  EXPECT_EQ(boxes[0].find("id.secret"), std::string::npos);
  // The failed attempt refreshes the state as well, and reading the same damaged store fails in
  // its turn.
  EXPECT_TRUE(rtl::StartsStr("The Windows Credential Manager entry ZantSealhouse:https://sign.example.com cannot be read: ",
                             f.lblLoginState->Caption()));
}

TEST_F(OptionsFrame, ProvidersContainersAndLinks) {
  win::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  // The provider list comes from the registry, so the test registers its own provider. The type 1
  // written here is the one passed to CryptAcquireContext.
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Token CSP", true));
  reg.WriteInteger("Type", 1);
  win::HCRYPTPROV prov = 0;
  // CRYPT_NEWKEYSET creates the container key-1. It stays with the provider after the handle is
  // released, so the frame can list it later.
  ASSERT_TRUE(win::CryptAcquireContext(&prov, "key-1", "Token CSP", 1, win::CRYPT_NEWKEYSET));
  win::CryptReleaseContext(prov, 0);
  TInksealSettings s = TInksealSettings::Defaults();
  s.Provider = cspCertificateFile;
  s.TokenContainer = "gone-key";
  Save(s);
  TfrmInksealFrame& f = Frame();
  EXPECT_EQ(Items(f.cbxCsp), (Lines{"Token CSP"}));
  // Containers belong to a provider, so key-1 does not appear before one is chosen.
  EXPECT_TRUE(Items(f.cbxContainer).empty());
  f.cbxCsp->SetItemIndex(0);
  f.cbxCspChange(f.cbxCsp);
  EXPECT_EQ(Items(f.cbxContainer), (Lines{"key-1"}));
  EXPECT_EQ(f.cbxContainer->Text(), "gone-key");  // still shown

  // Emptied first so that the log holds these three clicks only. The https link opens; the http
  // link and the one reported as an ID instead of a URL do not.
  vcl::ClearShellExecuteLog();
  f.lnkServerProductLinkClick(f.lnkServerProduct, "https://www.valdrik-systems.example/sealhouse", vcl::sltURL);
  f.lnkServerProductLinkClick(f.lnkServerProduct, "http://www.valdrik-systems.example/", vcl::sltURL);
  f.lnkServerProductLinkClick(f.lnkServerProduct, "https://x", vcl::sltID);
  const auto calls = vcl::ShellExecuteLog();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].File, "https://www.valdrik-systems.example/sealhouse");
  EXPECT_EQ(calls[0].Operation, "open");
}

TEST_F(OptionsFrame, GermanPicture) {
  // Switched before the frame is built, so its captions come up in German from the start.
  zant::plugin::SetGermanUI(true);
  InstallBuildhost(Touch(FDir / "Sealhouse/Farquill.dll"), FDir / "Sealhouse");
  ServerSource();
  TfrmInksealFrame& f = Frame();
  EXPECT_EQ(f.gbProvider->Caption(), "Signaturquelle");
  EXPECT_EQ(f.lblLoginState->Caption(), "Kein Token");
  FHost->Show();
  std::unique_ptr<vcl::TBitmap> shot(vcl::CaptureWindow(FHost->Handle()));
  // A null bitmap ends the test before SaveToFile would be called on it.
  ASSERT_TRUE(shot);
  // getenv returns null for an unset variable, so the pointer is tested before its first
  // character. An empty value falls back to the fixed directory too.
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  const std::string out = dir && *dir ? dir : "/tmp/inkseal-test-output";
  rtl::ForceDirectories(out);
  shot->SaveToFile(out + "/inkseal-options-de.png");
}

}  // namespace
