// The signing settings: defaults, the settings file with protected passwords, damaged files, and the rules.
#include "Zant.Inkseal.Settings.h"

#include "InksealTest.h"
#include "ZantLib.Crypto.DPAPI.h"
#include "rtl/Strings.h"

namespace {

using namespace zant::inkseal;
using inksealtest::TInksealTest;

// Writes and reads the settings file below the test's own APPDATA folder and checks the rules on
// settings in memory. A test either saves a TInksealSettings and loads it again, or puts raw text
// in place with WriteFile and loads that. Loading reports trouble through the log and still
// returns settings, so the tests look at the values and at Log() together. The rule tests use no
// file: they start from valid settings and change one thing at a time.
class Settings : public TInksealTest {
 protected:
  // Asks for the name on each call and does not keep a copy, so the tests use the same path as the
  // code they check.
  std::string File() { return InksealSettingsFileName(); }
  void WriteFile(const std::string& text) { Touch(File(), text); }
};

TEST_F(Settings, DefaultsAndFileName) {
  const TInksealSettings d = TInksealSettings::Defaults();
  EXPECT_EQ(d.Provider, cspHardwareToken);
  EXPECT_EQ(d.TimestampUrl, "http://timestamp.digicert.com");
  EXPECT_EQ(d.DigestAlgorithm, "sha256");
  EXPECT_EQ(d.TimeoutSeconds, 180);
  EXPECT_TRUE(d.VerifyAfterSign);
  // 0 stands for "not set"; EffectiveServerTimeout turns it into 120 seconds.
  EXPECT_EQ(d.CodeSignServerTimeout, 0);
  EXPECT_EQ(d.CodeSignServerAuth, csaToken);
  // The joined text is empty only if each of the five fields is.
  EXPECT_EQ(d.SignToolPath + d.TokenSha1 + d.TokenPin + d.CodeSignServerUrl + d.AdditionalParams, "");
  EXPECT_EQ(File(), FDir / "AppData/Valdrik Systems/ZANT Delphi Tools/inkseal.json");
  // A missing file gives the defaults without a word.
  EXPECT_EQ(LoadInksealSettings().TimeoutSeconds, 180);
  // A missing file is the normal first start and logs nothing, while an existing but empty file is
  // reported, see DamagedFilesGiveDefaultsAndAWarning.
  EXPECT_TRUE(Log().empty());
}

TEST_F(Settings, FileKeepsEveryKeyInOrderAndNoPasswordInTheClear) {
  TInksealSettings s = TInksealSettings::Defaults();
  s.Provider = cspCodeSignServer;
  s.SignToolPath = " /opt/kit/signtool.exe ";  // kept as it is, not trimmed
  // An empty address has to survive the round trip: a key that is present with "" must not fall
  // back to the default address.
  s.TimestampUrl = "";
  s.DigestAlgorithm = "sha384";
  s.TimeoutSeconds = 300;
  s.VerifyAfterSign = false;
  s.TokenCsp = "Token CSP";
  s.TokenContainer = "cont";
  s.TokenCertFile = "/certs/a.pfx";
  s.TokenSha1 = "AB12";
  // Blanks and quotes in the PIN show that it passes through protection and JSON unchanged.
  s.TokenPin = "12 34 \"pin\"";
  // The second password stays empty to show that nothing is protected in that case: the key is
  // written with "".
  s.CertFilePassword = "";
  s.AzureDlib = "/azure/dlib.dll";
  s.AzureMetadata = "/azure/meta.json";
  s.CodeSignServerUrl = "https://sign.example.com";
  s.CodeSignServerAlias = "release";
  s.CodeSignServerTimeout = 45;
  s.CodeSignServerAuth = csaClientCertificate;
  s.CodeSignServerClientCert = "CD34";
  s.AdditionalParams = "/v /debug";
  SaveInksealSettings(s);

  const std::string text = rtl::ReadFileText(File());
  // Searches the raw text, not the parsed values, so the PIN would be found under whatever key it
  // was written.
  EXPECT_EQ(text.find("12 34"), std::string::npos);
  // Pins the layout as well: one key per line, indented by two blanks.
  EXPECT_NE(text.find("\n  \"provider\": \"codeSignServer\""), std::string::npos) << text;
  const rtl::TJson json = rtl::JsonParse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The whole list is compared, so a setting that is added, renamed or moved in the file has to be
  // changed here too.
  EXPECT_EQ(keys, (std::vector<std::string>{"provider", "signToolPath", "timestampUrl", "digestAlgorithm", "timeoutSeconds",
                                             "verifyAfterSign", "tokenCsp", "tokenContainer", "tokenCertFile", "tokenSha1",
                                             "tokenPinProtected", "certFilePasswordProtected", "azureDlib", "azureMetadata",
                                             "codeSignServerUrl", "codeSignServerAlias", "codeSignServerTimeout",
                                             "codeSignServerAuth", "codeSignServerClientCert", "additionalParams"}));
  EXPECT_EQ(json["signToolPath"], " /opt/kit/signtool.exe ");
  EXPECT_EQ(json["timeoutSeconds"], 300);
  EXPECT_EQ(json["verifyAfterSign"], false);
  EXPECT_EQ(json["codeSignServerAuth"], "clientCertificate");
  EXPECT_EQ(json["certFilePasswordProtected"], "");
  // Unprotecting the stored value proves that the PIN was really saved and not just left out of
  // the file.
  EXPECT_EQ(zant::lib::UnprotectString(json["tokenPinProtected"].get<std::string>()), "12 34 \"pin\"");

  // The second half reads the same file back, which checks that saving and loading agree on keys
  // and words.
  const TInksealSettings r = LoadInksealSettings();
  EXPECT_EQ(r.Provider, cspCodeSignServer);
  EXPECT_EQ(r.SignToolPath, s.SignToolPath);
  EXPECT_EQ(r.TimestampUrl, "");
  EXPECT_EQ(r.DigestAlgorithm, "sha384");
  EXPECT_EQ(r.TimeoutSeconds, 300);
  EXPECT_FALSE(r.VerifyAfterSign);
  EXPECT_EQ(r.TokenPin, s.TokenPin);
  EXPECT_EQ(r.CertFilePassword, "");
  EXPECT_EQ(r.CodeSignServerTimeout, 45);
  EXPECT_EQ(r.CodeSignServerAuth, csaClientCertificate);
  EXPECT_EQ(r.CodeSignServerClientCert, "CD34");
  EXPECT_EQ(r.AdditionalParams, "/v /debug");
  EXPECT_TRUE(Log().empty());
}

TEST_F(Settings, ValuesOfTheWrongKindKeepTheirDefaults) {
  struct Case {
    const char* Json;
    TCodeSignProvider Provider;
    int32_t Timeout;
    bool Verify;
    TCodeSignServerAuth Auth;
  };
  // Provider and login words are trimmed and compared without case; an unknown word such as
  // "smartCard" or "mtls" gives the default. A value of the wrong kind is ignored by itself: "60"
  // as text leaves 180 and "false" as text leaves true, while the other keys of the same file
  // still count. 60.0 is accepted as 60, because it is a whole number.
  const Case cases[] = {
      {R"({"provider": "  CODESIGNSERVER "})", cspCodeSignServer, 180, true, csaToken},
      {R"({"provider": "smartCard"})", cspHardwareToken, 180, true, csaToken},
      {R"({"provider": "certificateFile", "timeoutSeconds": "60"})", cspCertificateFile, 180, true, csaToken},
      {R"({"verifyAfterSign": "false", "timeoutSeconds": 60.0})", cspHardwareToken, 60, true, csaToken},
      {R"({"verifyAfterSign": false, "codeSignServerAuth": " ClientCertificate"})", cspHardwareToken, 180, false,
       csaClientCertificate},
      {R"({"provider": 3, "codeSignServerAuth": "mtls", "unknown": 1})", cspHardwareToken, 180, true, csaToken},
  };
  for (const Case& c : cases) {
    WriteFile(c.Json);
    const TInksealSettings s = LoadInksealSettings();
    EXPECT_EQ(s.Provider, c.Provider) << c.Json;
    EXPECT_EQ(s.TimeoutSeconds, c.Timeout) << c.Json;
    EXPECT_EQ(s.VerifyAfterSign, c.Verify) << c.Json;
    EXPECT_EQ(s.CodeSignServerAuth, c.Auth) << c.Json;
  }
  // None of these files is worth a warning; the cases that are reported follow in the next test.
  EXPECT_TRUE(Log().empty());
}

TEST_F(Settings, DamagedFilesGiveDefaultsAndAWarning) {
  // An array, a text cut off in the middle, an empty file and a bare string: two are valid JSON,
  // but none is an object, and they share one message.
  for (const char* text : {"[1, 2]", "{\"provider\": ", "", "\"text\""}) {
    // The log is compared as a whole below, so the line of the previous round has to go first.
    ClearLog();
    WriteFile(text);
    const TInksealSettings s = LoadInksealSettings();
    EXPECT_EQ(s.TimeoutSeconds, 180) << text;
    EXPECT_EQ(Log(), (inksealtest::Lines{"[Inkseal] [Warning] Configuration is not a JSON object: " + File()})) << text;
  }
  // A number that is no whole 32-bit number stops the reading: what came before stays, the rest is default.
  ClearLog();
  // 12.5 is a number but not a whole one. Unlike a value of the wrong kind it ends the reading:
  // provider and signToolPath are already taken over, the timeout stays 180 and tokenCertFile is
  // no longer reached.
  WriteFile(R"({"provider": "certificateFile", "signToolPath": "/x/signtool.exe", "timeoutSeconds": 12.5,
                "tokenCertFile": "/c.pfx"})");
  const TInksealSettings s = LoadInksealSettings();
  EXPECT_EQ(s.Provider, cspCertificateFile);
  EXPECT_EQ(s.SignToolPath, "/x/signtool.exe");
  EXPECT_EQ(s.TimeoutSeconds, 180);
  EXPECT_EQ(s.TokenCertFile, "");
  ASSERT_EQ(Log().size(), 1u);
  // Only the beginning is compared, so the wording of the conversion error itself may change.
  EXPECT_TRUE(rtl::StartsStr("[Inkseal] [Warning] Could not read the configuration (EConvertError): ", Log()[0])) << Log()[0];
}

TEST_F(Settings, PasswordsOfAnotherUserReadAsEmpty) {
  TInksealSettings s = TInksealSettings::Defaults();
  s.TokenPin = "1234";
  s.CertFilePassword = "pfx-pass";
  SaveInksealSettings(s);
  // Another user's key: the stored values cannot be unprotected.
  rtl::DeleteFile(FDir / "AppData/.zant-keys/dpapi.key");
  // Loading must cope with values it cannot unprotect: both passwords come back empty, not as the
  // protected text, and without a log entry.
  const TInksealSettings r = LoadInksealSettings();
  EXPECT_EQ(r.TokenPin, "");
  EXPECT_EQ(r.CertFilePassword, "");
  EXPECT_TRUE(Log().empty());
}

TEST_F(Settings, SaveFailureIsLoggedAndTheOldFileStays) {
  SaveInksealSettings(TInksealSettings::Defaults());
  // The old content is kept to show that a failed save neither truncates nor replaces the file.
  const std::string before = rtl::ReadFileText(File());
  // The write fails at its last step.
  rtl::SetAtomicWriteFailHookForTests([](const std::string&) { return false; });
  TInksealSettings s = TInksealSettings::Defaults();
  // A value other than the default, so that the new text would differ from the old one if it
  // reached the file.
  s.TimeoutSeconds = 99;
  SaveInksealSettings(s);
  // The hook has to go before the next save; otherwise that one would fail because of the hook and
  // not because of the folder.
  rtl::SetAtomicWriteFailHookForTests(nullptr);
  EXPECT_EQ(rtl::ReadFileText(File()), before);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_TRUE(rtl::StartsStr("[Inkseal] [Error] Could not save the configuration (", Log()[0])) << Log()[0];
  // A settings folder that is a file.
  ClearLog();
  // APPDATA now names a file, so no settings folder can be created below it. File() would give
  // another path from here on, which is why the old content is compared before.
  FEnv.Set("APPDATA", Touch(FDir / "AppDataFile"));
  SaveInksealSettings(s);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_TRUE(rtl::StartsStr("[Inkseal] [Error] Could not save the configuration (", Log()[0])) << Log()[0];
}

// Signing server settings that pass Validate: address and alias are set, and 180 seconds lie above
// the default request timeout of 120. The rule tests break one of these at a time.
TInksealSettings Server() {
  TInksealSettings s = TInksealSettings::Defaults();
  s.Provider = cspCodeSignServer;
  s.CodeSignServerUrl = "https://sign.example.com";
  s.CodeSignServerAlias = "release";
  s.TimeoutSeconds = 180;
  return s;
}

TEST_F(Settings, RulesOfEverySource) {
  struct Case {
    const char* Name;
    TInksealSettings Settings;
    std::string Error;
  };
  // Takes the settings by value, so the change is made to a copy and the shared starting point
  // stays valid for the next case.
  auto with = [](TInksealSettings s, auto change) {
    change(s);
    return s;
  };
  const TInksealSettings token = with(TInksealSettings::Defaults(), [](auto& s) { s.TokenSha1 = "AB"; });
  const std::string belowServer =
      "The timeout of the signtool call (120 s) must be longer than the request timeout of the server (120 s).";
  // An empty Error marks settings that must be accepted. Each source asks for its own fields only:
  // the certificate file cases still carry the token's thumbprint, and it does not help them. The
  // limits are tested on both sides, 9 and 10 as well as 3600 and 3601. The case with 3600 also
  // raises TimeoutSeconds to 3601, because the signtool call must last longer than the request.
  const Case cases[] = {
      {"token ok", token, ""},
      {"zero timeout", with(token, [](auto& s) { s.TimeoutSeconds = 0; }), "The timeout must be greater than 0 seconds."},
      {"blank digest", with(token, [](auto& s) { s.DigestAlgorithm = "  "; }), "No hash algorithm is specified (e.g. sha256)."},
      {"no token certificate", with(token, [](auto& s) { s.TokenSha1 = " "; }),
       "The certificate is missing for hardware token/HSM - please select it in the list (its SHA1 thumbprint is stored)."},
      {"no certificate file", with(token, [](auto& s) { s.Provider = cspCertificateFile; }), "No certificate file is specified."},
      {"certificate file", with(token, [](auto& s) { s.Provider = cspCertificateFile, s.TokenCertFile = "/a.pfx"; }), ""},
      {"azure without metadata", with(token, [](auto& s) { s.Provider = cspAzureTrustedSigning, s.AzureDlib = "/d.dll"; }),
       "Azure Trusted Signing requires the signing library (dlib) and the metadata file."},
      {"azure", with(token, [](auto& s) { s.Provider = cspAzureTrustedSigning, s.AzureDlib = "/d", s.AzureMetadata = "/m"; }), ""},
      {"server ok", Server(), ""},
      {"server without address", with(Server(), [](auto& s) { s.CodeSignServerUrl = " "; }),
       "The address of the Zant Sealhouse Server is missing."},
      {"server over http", with(Server(), [](auto& s) { s.CodeSignServerUrl = " http://sign.example.com "; }),
       "The server address must start with https:// - http:// is accepted for localhost only (http://sign.example.com)."},
      {"localhost over http with port", with(Server(), [](auto& s) { s.CodeSignServerUrl = "http://localhost:8443"; }), ""},
      {"api path", with(Server(), [](auto& s) { s.CodeSignServerUrl = "https://sign.example.com/api/"; }),
       "Enter the server address without /api or /api/v1 - Farquill.dll appends the API path itself "
       "(https://sign.example.com/api/)."},
      {"request timeout 9", with(Server(), [](auto& s) { s.CodeSignServerTimeout = 9; }),
       "The request timeout must be between 10 and 3600 seconds (empty = 120)."},
      {"request timeout 3601", with(Server(), [](auto& s) { s.CodeSignServerTimeout = 3601; }),
       "The request timeout must be between 10 and 3600 seconds (empty = 120)."},
      {"request timeout 10", with(Server(), [](auto& s) { s.CodeSignServerTimeout = 10; }), ""},
      {"request timeout 3600", with(Server(), [](auto& s) { s.CodeSignServerTimeout = 3600, s.TimeoutSeconds = 3601; }), ""},
      {"client certificate missing", with(Server(), [](auto& s) { s.CodeSignServerAuth = csaClientCertificate; }),
       "Select the client certificate for the login with a client certificate (mTLS)."},
      {"client certificate over http",
       with(Server(), [](auto& s) { s.CodeSignServerAuth = csaClientCertificate, s.CodeSignServerClientCert = "AB",
                                    s.CodeSignServerUrl = "http://localhost:9000"; }),
       "A client certificate needs an https:// server address."},
      {"no alias", with(Server(), [](auto& s) { s.CodeSignServerAlias = ""; }),
       "The alias of the certificate on the Zant Sealhouse Server is missing."},
      {"timeout equals the default request timeout", with(Server(), [](auto& s) { s.TimeoutSeconds = 120; }), belowServer},
      {"timeout just above it", with(Server(), [](auto& s) { s.TimeoutSeconds = 121; }), ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that an accepted case also proves that Validate clears the text.
    std::string error = "stale";
    EXPECT_EQ(c.Settings.Validate(error), c.Error.empty()) << c.Name;
    EXPECT_EQ(error, c.Error) << c.Name;
  }
  // The connection rules alone, as the options page checks them before a connection check.
  std::string error;
  // The missing alias and the 1 second timeout would both fail Validate; the connection rules look
  // at neither.
  EXPECT_TRUE(with(Server(), [](auto& s) { s.CodeSignServerAlias = "", s.TimeoutSeconds = 1; }).ValidateServerConnection(error));
  // The general rules do not look at the address of the server.
  EXPECT_TRUE(with(Server(), [](auto& s) { s.CodeSignServerUrl = ""; }).ValidateGeneral(error));
  // 0 gives the default; a value that is set, such as the 30 below, is used as it is.
  EXPECT_EQ(with(Server(), [](auto& s) { s.CodeSignServerTimeout = 0; }).EffectiveServerTimeout(), 120);
  EXPECT_EQ(with(Server(), [](auto& s) { s.CodeSignServerTimeout = 30; }).EffectiveServerTimeout(), 30);
}

TEST_F(Settings, MessagesInGerman) {
  zant::plugin::SetGermanUI(true);
  std::string error;
  TInksealSettings s = Server();
  // Above the upper limit of 3600, so the range message is the one expected.
  s.CodeSignServerTimeout = 5000;
  EXPECT_FALSE(s.Validate(error));
  EXPECT_EQ(error, "Das Anfrage-Zeitlimit muss zwischen 10 und 3600 Sekunden liegen (leer = 120).");
}

// These words are what the settings file stores. Changing one would make existing files fall back
// to the default, since an unknown word is not an error. No fixture is needed, because nothing
// touches the disk.
TEST(SettingsWords, ProviderAndLoginWords) {
  EXPECT_EQ(ProviderToString(cspHardwareToken), "hardwareToken");
  EXPECT_EQ(ProviderToString(cspCertificateFile), "certificateFile");
  EXPECT_EQ(ProviderToString(cspAzureTrustedSigning), "azureTrustedSigning");
  EXPECT_EQ(ProviderToString(cspCodeSignServer), "codeSignServer");
  EXPECT_EQ(ProviderFromString("AZURETRUSTEDSIGNING"), cspAzureTrustedSigning);
  EXPECT_EQ(ServerAuthToString(csaToken), "token");
  EXPECT_EQ(ServerAuthFromString("token"), csaToken);
}

}  // namespace
