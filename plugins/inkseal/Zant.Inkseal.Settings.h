// The machine-wide signing settings of the current user: "inkseal.json" in the suite's settings folder, with
// the two passwords protected for this user, and the rules every signing run checks first.
#pragma once

#include <cstdint>
#include <string>

namespace zant::inkseal {

// The signing source. The order is stored nowhere but kept as designed.
enum class TCodeSignProvider : uint8_t { cspHardwareToken, cspCertificateFile, cspAzureTrustedSigning, cspCodeSignServer };
using enum TCodeSignProvider;

// How the plug-in logs in at the signing server.
enum class TCodeSignServerAuth : uint8_t { csaToken, csaClientCertificate };
using enum TCodeSignServerAuth;

// A value type: copies are independent. TokenPin and CertFilePassword are plain text in memory only.
struct TInksealSettings {
  TCodeSignProvider Provider = cspHardwareToken;
  std::string SignToolPath;
  std::string TimestampUrl;
  std::string DigestAlgorithm;
  int32_t TimeoutSeconds = 0;
  bool VerifyAfterSign = false;
  std::string TokenCsp;
  std::string TokenContainer;
  std::string TokenCertFile;
  std::string TokenSha1;
  std::string TokenPin;
  std::string CertFilePassword;
  std::string AzureDlib;
  std::string AzureMetadata;
  std::string CodeSignServerUrl;
  std::string CodeSignServerAlias;
  int32_t CodeSignServerTimeout = 0;
  TCodeSignServerAuth CodeSignServerAuth = csaToken;
  std::string CodeSignServerClientCert;
  std::string AdditionalParams;

  // The defaults: hardware token, the public time-stamp service, sha256, 180 seconds, verification on.
  static TInksealSettings Defaults();

  // Everything the chosen source needs; the message of the first failing rule in AError (empty on success).
  bool Validate(std::string& AError) const;
  // Time-out and digest only.
  bool ValidateGeneral(std::string& AError) const;
  // The signing server's address, request time-out and login rules only.
  bool ValidateServerConnection(std::string& AError) const;
  // ValidateServerConnection, the alias, and a signtool time-out above the server's request time-out.
  bool ValidateCodeSignServer(std::string& AError) const;
  // CodeSignServerTimeout when above 0, else 120.
  int32_t EffectiveServerTimeout() const;
};

// The time-stamp service of the defaults.
inline constexpr const char* kDefaultTimestampUrl = "http://timestamp.digicert.com";

// <roaming application data>/Valdrik Systems/ZANT Delphi Tools/inkseal.json
std::string InksealSettingsFileName();
// The stored settings; the defaults for a missing file. Never raises: a damaged file gives the defaults (or
// what was read before the damage) and a warning in the host log.
TInksealSettings LoadInksealSettings();
// Writes all settings atomically, the passwords protected; never raises (a failure is logged as an error).
void SaveInksealSettings(const TInksealSettings& ASettings);

// The JSON words; reading trims and ignores case, and any other text gives the first value.
std::string ProviderToString(TCodeSignProvider AValue);
TCodeSignProvider ProviderFromString(const std::string& AText);
std::string ServerAuthToString(TCodeSignServerAuth AValue);
TCodeSignServerAuth ServerAuthFromString(const std::string& AText);

}  // namespace zant::inkseal
