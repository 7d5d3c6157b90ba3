// Reading, writing and checking the machine-wide signing settings.
#include "Zant.Inkseal.Settings.h"

#include <cmath>
#include <limits>

#include "Zant.Inkseal.CodeSignServer.h"
#include "Zant.Inkseal.Common.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "ZantLib.Crypto.DPAPI.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Environment.h"

namespace zant::inkseal {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Carries one settings record between a JSON file in the roaming profile and the signing code, and
// checks it for completeness. Loading starts from the defaults and replaces a field only when its
// key is present with a fitting type, so a partial file still gives a usable record; saving writes
// the whole record, with the two secrets encrypted. Validation is layered: general rules first,
// then those of the chosen provider, where the server provider builds on the connection rules that
// can also be checked alone. Each check stops at the first problem and returns its message through
// this helper.
bool Fail(std::string& AError, std::string AText) {
  AError = std::move(AText);
  return false;
}

// A missing key or another JSON type leaves the field as it was, which keeps the default. An empty
// string does replace it: a "digestAlgorithm" of "" overrides sha256, and ValidateGeneral then
// refuses the record.
void ReadString(const rtl::TJson& AJson, const char* AKey, std::string& AField) {
  auto it = AJson.find(AKey);
  if (it != AJson.end() && it->is_string()) AField = it->get<std::string>();
}

// A JSON number as a 32-bit integer; a fraction or a value out of range raises, as a conversion would.
void ReadNumber(const rtl::TJson& AJson, const char* AKey, int32_t& AField) {
  auto it = AJson.find(AKey);
  if (it == AJson.end() || !it->is_number()) return;
  const double value = it->get<double>();
  if (it->is_number_integer()) {
    // An unsigned value above INT64_MAX would turn negative in the cast: 18446744073709551615
    // would become -1 and pass the range test. The cap keeps it large, so it is refused.
    const int64_t whole = it->is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX))
                                                  : it->get<int64_t>();
    if (whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max()) {
      AField = static_cast<int32_t>(whole);
      return;
    }
  } else if (std::isfinite(value) && value == std::trunc(value) && value >= std::numeric_limits<int32_t>::min() &&
             value <= std::numeric_limits<int32_t>::max()) {
    // Only whole values get here: 180.0 is stored as 180, while 180.5 or 3e9 falls through to the
    // exception.
    AField = static_cast<int32_t>(value);
    return;
  }
  // The exception leaves the field unchanged and ends the whole load at this key, not just this
  // one value.
  throw rtl::EConvertError("'" + it->dump() + "' is not a valid integer value");
}

// Accepts JSON true and false only; 1 or "true" leaves the default in place.
void ReadBool(const rtl::TJson& AJson, const char* AKey, bool& AField) {
  auto it = AJson.find(AKey);
  if (it != AJson.end() && it->is_boolean()) AField = it->get<bool>();
}

// The file holds the encrypted form, the record the clear text; saving reverses this with
// ProtectString.
void ReadProtected(const rtl::TJson& AJson, const char* AKey, std::string& AField) {
  auto it = AJson.find(AKey);
  if (it != AJson.end() && it->is_string()) AField = lib::UnprotectString(it->get<std::string>());
}

}  // namespace

// The two time-outs are matched: 0 for the server stands for 120 seconds, which is below the 180
// of the signtool call, so ValidateCodeSignServer accepts the pair.
TInksealSettings TInksealSettings::Defaults() {
  TInksealSettings settings;
  settings.Provider = cspHardwareToken;
  settings.TimestampUrl = kDefaultTimestampUrl;
  settings.DigestAlgorithm = "sha256";
  settings.TimeoutSeconds = 180;
  settings.VerifyAfterSign = true;
  settings.CodeSignServerTimeout = 0;
  settings.CodeSignServerAuth = csaToken;
  return settings;
}

// Use this rather than the raw field wherever a real duration is needed, as the field is 0 when
// the user left it empty.
int32_t TInksealSettings::EffectiveServerTimeout() const { return CodeSignServerTimeout > 0 ? CodeSignServerTimeout : 120; }

bool TInksealSettings::ValidateGeneral(std::string& AError) const {
  AError.clear();
  if (TimeoutSeconds <= 0)
    return Fail(AError, Loc("Settings.TimeoutPositive", "The timeout must be greater than 0 seconds."));
  if (rtl::Trim(DigestAlgorithm).empty())
    return Fail(AError, Loc("Settings.NoDigest", "No hash algorithm is specified (e.g. sha256)."));
  return true;
}

// Covers what is needed to reach the server and log in. The alias is left to
// ValidateCodeSignServer, so that certificates can be listed before one has been chosen.
bool TInksealSettings::ValidateServerConnection(std::string& AError) const {
  AError.clear();
  const std::string url = rtl::Trim(CodeSignServerUrl);
  if (url.empty()) return Fail(AError, Loc("Settings.NoServerUrl", "The address of the Zant Sealhouse Server is missing."));
  if (!IsValidServerUrl(url))
    return Fail(AError, LocFmt("Settings.ServerUrlInvalid",
                               "The server address must start with https:// - http:// is accepted for localhost only (%s).",
                               url));
  if (HasApiPath(url))
    return Fail(AError, LocFmt("Settings.ServerUrlApiPath",
                               "Enter the server address without /api or /api/v1 - Farquill.dll appends the API path "
                               "itself (%s).",
                               url));
  // Zero passes as "not set"; otherwise both limits are included, so 10 and 3600 are accepted
  // while 9, 3601 and -1 are refused.
  if (CodeSignServerTimeout != 0 && (CodeSignServerTimeout < 10 || CodeSignServerTimeout > 3600))
    return Fail(AError, LocFmt("Settings.ServerTimeoutRange",
                               "The request timeout must be between %d and %d seconds (empty = %d).", 10, 3600, 120));
  if (CodeSignServerAuth == csaClientCertificate) {
    if (rtl::Trim(CodeSignServerClientCert).empty())
      return Fail(AError, Loc("Settings.NoClientCert",
                              "Select the client certificate for the login with a client certificate (mTLS)."));
    // Plain http may have passed the address check for localhost, but a client certificate is
    // presented during the TLS handshake, which such a connection does not have.
    if (IsPlainHttpUrl(url))
      return Fail(AError, Loc("Settings.ClientCertNeedsTls", "A client certificate needs an https:// server address."));
  }
  return true;
}

bool TInksealSettings::ValidateCodeSignServer(std::string& AError) const {
  if (!ValidateServerConnection(AError)) return false;
  if (rtl::Trim(CodeSignServerAlias).empty())
    return Fail(AError, Loc("Settings.NoServerAlias", "The alias of the certificate on the Zant Sealhouse Server is missing."));
  // The signtool call has to outlast the server request made within it. Equal values fail: 120
  // against an unset server time-out (120) is refused, 121 is accepted.
  if (EffectiveServerTimeout() >= TimeoutSeconds)
    return Fail(AError, LocFmt("Settings.TimeoutBelowServer",
                               "The timeout of the signtool call (%d s) must be longer than the request timeout of the "
                               "server (%d s).",
                               TimeoutSeconds, EffectiveServerTimeout()));
  return true;
}

// Only the chosen provider's fields are checked, so half-filled settings of another provider do
// not block signing.
bool TInksealSettings::Validate(std::string& AError) const {
  if (!ValidateGeneral(AError)) return false;
  switch (Provider) {
    case cspHardwareToken:
      if (rtl::Trim(TokenSha1).empty())
        return Fail(AError, Loc("Settings.NoTokenCert",
                                "The certificate is missing for hardware token/HSM - please select it in the list (its "
                                "SHA1 thumbprint is stored)."));
      return true;
    case cspCertificateFile:
      if (rtl::Trim(TokenCertFile).empty())
        return Fail(AError, Loc("Settings.NoCertFile", "No certificate file is specified."));
      return true;
    case cspAzureTrustedSigning:
      // Both files are required; one message covers either of them missing.
      if (rtl::Trim(AzureDlib).empty() || rtl::Trim(AzureMetadata).empty())
        return Fail(AError, Loc("Settings.NoAzure",
                                "Azure Trusted Signing requires the signing library (dlib) and the metadata file."));
      return true;
    case cspCodeSignServer: return ValidateCodeSignServer(AError);
  }
  return true;
}

// These words are the stored form in the settings file. Changing one makes existing files with the
// old word load as the hardware token provider.
std::string ProviderToString(TCodeSignProvider AValue) {
  switch (AValue) {
    case cspHardwareToken: return "hardwareToken";
    case cspCertificateFile: return "certificateFile";
    case cspAzureTrustedSigning: return "azureTrustedSigning";
    case cspCodeSignServer: return "codeSignServer";
  }
  return "hardwareToken";
}

TCodeSignProvider ProviderFromString(const std::string& AText) {
  const std::string text = rtl::Trim(AText);
  // Compares with ProviderToString, so the spellings exist in one place. A new provider must be
  // added to this list as well, or its stored word is not recognised on loading.
  for (TCodeSignProvider p : {cspHardwareToken, cspCertificateFile, cspAzureTrustedSigning, cspCodeSignServer})
    if (rtl::SameText(text, ProviderToString(p))) return p;
  return cspHardwareToken;
}

std::string ServerAuthToString(TCodeSignServerAuth AValue) {
  return AValue == csaClientCertificate ? "clientCertificate" : "token";
}

// Anything other than "clientCertificate", blank or unknown text included, selects the token
// login.
TCodeSignServerAuth ServerAuthFromString(const std::string& AText) {
  return rtl::SameText(rtl::Trim(AText), "clientCertificate") ? csaClientCertificate : csaToken;
}

// Loading and saving both take the path from here, so they work on the same file. The function
// only composes the path; the folders may not exist yet.
std::string InksealSettingsFileName() {
  std::string path = win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData);
  for (const char* part : {"Valdrik Systems", "ZANT Delphi Tools", "inkseal.json"}) path = rtl::CombinePath(path, part);
  return path;
}

TInksealSettings LoadInksealSettings() {
  TInksealSettings s = TInksealSettings::Defaults();
  const std::string path = InksealSettingsFileName();
  // A missing file is a normal state, as before the first save, and is therefore not logged.
  if (!rtl::FileExists(path)) return s;
  try {
    rtl::TJson json;
    // Text that does not parse and JSON of another kind, such as an array, are treated alike: a
    // warning and plain defaults.
    if (!rtl::JsonTryParse(rtl::ReadFileText(path), json) || !json.is_object()) {
      plugin::PluginLogWarning("Configuration is not a JSON object: " + path);
      return TInksealSettings::Defaults();
    }
    if (auto it = json.find("provider"); it != json.end() && it->is_string())
      s.Provider = ProviderFromString(it->get<std::string>());
    ReadString(json, "signToolPath", s.SignToolPath);
    ReadString(json, "timestampUrl", s.TimestampUrl);
    ReadString(json, "digestAlgorithm", s.DigestAlgorithm);
    ReadNumber(json, "timeoutSeconds", s.TimeoutSeconds);
    ReadBool(json, "verifyAfterSign", s.VerifyAfterSign);
    ReadString(json, "tokenCsp", s.TokenCsp);
    ReadString(json, "tokenContainer", s.TokenContainer);
    ReadString(json, "tokenCertFile", s.TokenCertFile);
    ReadString(json, "tokenSha1", s.TokenSha1);
    ReadProtected(json, "tokenPinProtected", s.TokenPin);
    ReadProtected(json, "certFilePasswordProtected", s.CertFilePassword);
    ReadString(json, "azureDlib", s.AzureDlib);
    ReadString(json, "azureMetadata", s.AzureMetadata);
    ReadString(json, "codeSignServerUrl", s.CodeSignServerUrl);
    ReadString(json, "codeSignServerAlias", s.CodeSignServerAlias);
    ReadNumber(json, "codeSignServerTimeout", s.CodeSignServerTimeout);
    if (auto it = json.find("codeSignServerAuth"); it != json.end() && it->is_string())
      s.CodeSignServerAuth = ServerAuthFromString(it->get<std::string>());
    ReadString(json, "codeSignServerClientCert", s.CodeSignServerClientCert);
    ReadString(json, "additionalParams", s.AdditionalParams);
  } catch (...) {
    // Fields read before the failure stay and later ones keep their defaults. With a
    // "timeoutSeconds" of 1.5, the provider, tool path, time stamp address and digest come from
    // the file, while "verifyAfterSign" and all keys read after it do not.
    const TCaughtException e = CaughtException();
    plugin::PluginLogWarning("Could not read the configuration (" + e.ClassName + "): " + e.Message);
  }
  return s;
}

void SaveInksealSettings(const TInksealSettings& ASettings) {
  try {
    const std::string path = InksealSettingsFileName();
    // The folders must exist before the file is written, which matters on the first save.
    rtl::ForceDirectories(rtl::ExtractFileDir(path));
    // Starts from an empty object instead of the existing file, so keys not written below are lost
    // on saving. Each key must match the one LoadInksealSettings reads, or the value silently
    // returns to its default.
    rtl::TJson json = rtl::TJson::object();
    json["provider"] = ProviderToString(ASettings.Provider);
    json["signToolPath"] = ASettings.SignToolPath;
    json["timestampUrl"] = ASettings.TimestampUrl;
    json["digestAlgorithm"] = ASettings.DigestAlgorithm;
    json["timeoutSeconds"] = ASettings.TimeoutSeconds;
    json["verifyAfterSign"] = ASettings.VerifyAfterSign;
    json["tokenCsp"] = ASettings.TokenCsp;
    json["tokenContainer"] = ASettings.TokenContainer;
    json["tokenCertFile"] = ASettings.TokenCertFile;
    json["tokenSha1"] = ASettings.TokenSha1;
    // Encrypted for the current Windows user, so another account that gets the file cannot decrypt
    // the password.
    json["tokenPinProtected"] = lib::ProtectString(ASettings.TokenPin, "ZANT Inkseal - token password", lib::dsCurrentUser);
    json["certFilePasswordProtected"] =
        lib::ProtectString(ASettings.CertFilePassword, "ZANT Inkseal - file password", lib::dsCurrentUser);
    json["azureDlib"] = ASettings.AzureDlib;
    json["azureMetadata"] = ASettings.AzureMetadata;
    json["codeSignServerUrl"] = ASettings.CodeSignServerUrl;
    json["codeSignServerAlias"] = ASettings.CodeSignServerAlias;
    json["codeSignServerTimeout"] = ASettings.CodeSignServerTimeout;
    json["codeSignServerAuth"] = ServerAuthToString(ASettings.CodeSignServerAuth);
    json["codeSignServerClientCert"] = ASettings.CodeSignServerClientCert;
    json["additionalParams"] = ASettings.AdditionalParams;
    rtl::JsonSaveFile(path, json, true);
  } catch (...) {
    const TCaughtException e = CaughtException();
    // The caller gets no result: a failed save shows only in the log, and the settings in memory
    // stay as they are.
    plugin::PluginLogError("Could not save the configuration (" + e.ClassName + "): " + e.Message);
  }
}

}  // namespace zant::inkseal
