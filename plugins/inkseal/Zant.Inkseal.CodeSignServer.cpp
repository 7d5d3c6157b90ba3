// The signing server's installation, address rules, login resolution and metadata file.
#include "Zant.Inkseal.CodeSignServer.h"

#include "Farquill.TokenStore.h"
#include "Zant.Inkseal.Common.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Files.h"
#include "rtl/Guid.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Environment.h"
#include "win/Errors.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace zant::inkseal {
namespace {

// Shared by FarquillDllPath, ConfigCliPath and InstalledClientVersion, which cannot tell a missing
// key from a blank value, because both come back as an empty string.
std::string ReadInstallValue(const char* AName) {
  try {
    // The 64-bit view is asked for explicitly: a 32-bit process would otherwise be redirected to
    // the 32-bit branch of the machine's Software key and miss this one.
    win::TRegistry registry(win::KEY_READ | win::KEY_WOW64_64KEY);
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKeyReadOnly(kSealhouseRegistryKey)) return {};
    if (!registry.ValueExists(AName)) return {};
    return rtl::Trim(registry.ReadString(AName));
  } catch (...) {
    return {};
  }
}

}  // namespace

// Looks only for the key itself, so true does not mean that a Farquill.dll is registered;
// FarquillDllPath can still return an empty string.
bool IsServerClientInstalled() {
  try {
    win::TRegistry registry(win::KEY_READ | win::KEY_WOW64_64KEY);
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    return registry.OpenKeyReadOnly(kSealhouseRegistryKey);
  } catch (...) {
    return false;
  }
}

std::string FarquillDllPath() {
  const std::string path = ReadInstallValue("FarquillDll");
  return path.empty() ? path : win::ToNativePath(path);
}

std::string ConfigCliPath() {
  const std::string folder = ReadInstallValue("InstallDir");
  if (folder.empty()) return {};
  return rtl::CombinePath(win::ToNativePath(folder), "SealhouseConfigCLI.exe");
}

std::string InstalledClientVersion() { return ReadInstallValue("Version"); }

std::string TrimServerUrl(const std::string& AUrl) {
  std::string url = rtl::Trim(AUrl);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool IsPlainHttpUrl(const std::string& AUrl) { return rtl::StartsStr("http://", rtl::LowerCase(rtl::Trim(AUrl))); }

bool IsValidServerUrl(const std::string& AUrl) {
  const std::string url = rtl::LowerCase(rtl::Trim(AUrl));
  bool https;
  std::string rest;
  if (rtl::StartsStr("https://", url)) {
    https = true;
    rest = url.substr(8);
  } else if (rtl::StartsStr("http://", url)) {
    https = false;
    rest = url.substr(7);
  } else {
    return false;
  }
  // Cuts path, query and fragment off before the host is looked at: "localhost:8443/x" becomes
  // "localhost:8443". Without such a character find_first_of gives npos and the text stays whole.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  std::string host;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    host = rest.substr(0, close + 1);
  } else {
    host = rest.substr(0, rest.find(':'));
  }
  if (host.empty()) return false;
  if (https) return true;
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

bool HasApiPath(const std::string& AUrl) {
  const std::string url = rtl::LowerCase(TrimServerUrl(AUrl));
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const size_t slash = url.find('/', scheme + 3);
  if (slash == std::string::npos) return false;
  const std::string path = url.substr(slash);
  return rtl::EndsStr("/api", path) || rtl::EndsStr("/api/v1", path);
}

bool ResolveServerLogin(const TInksealSettings& ASettings, TServerLoginKind& AKind, std::string& AError) {
  AError.clear();
  AKind = slkNone;
  if (ASettings.CodeSignServerAuth == csaClientCertificate) {
    // A blank thumbprint is an answer and not an error here: slkNone with true. The token store is
    // not touched on this branch.
    AKind = rtl::Trim(ASettings.CodeSignServerClientCert).empty() ? slkNone : slkClientCertificate;
    return true;
  }
  try {
    if (SignTokenExists(ASettings.CodeSignServerUrl))
      AKind = slkStoredToken;
    else if (EnvironmentTokenSet())
      AKind = slkEnvironmentToken;
    return true;
  } catch (const ETokenStoreError& e) {
    AError = plugin::LocFmt("Server.ReadFailed", "The Windows Credential Manager entry %s cannot be read: %s",
                            e.Target(), win::SysErrorMessage(e.ErrorCode()));
    return false;
  }
}

std::string NewSealhouseTempFileName(const std::string& AExtension) {
  std::string digits;
  // Drops the braces and hyphens of the GUID's text form, which leaves its bare digits for the
  // file name.
  for (char c : rtl::GUIDToString(rtl::CreateGUID()))
    if (c != '{' && c != '}' && c != '-') digits.push_back(c);
  return win::GetTempPath() + "zant-sealhouse-" + digits + AExtension;
}

bool WriteFarquillMetadata(const TInksealSettings& ASettings, const std::string& ADescription,
                           std::string& AMetadataFile, std::string& AError) {
  AMetadataFile.clear();
  TServerLoginKind login;
  // The login is settled first because it decides on "ClientCertificate"; a failure returns with
  // the text that ResolveServerLogin set, and no file has been created.
  if (!ResolveServerLogin(ASettings, login, AError)) return false;
  std::string path;
  try {
    path = NewSealhouseTempFileName(".json");
    rtl::TJson meta = rtl::TJson::object();
    meta["Server"] = rtl::Trim(ASettings.CodeSignServerUrl);
    meta["Certificate"] = rtl::Trim(ASettings.CodeSignServerAlias);
    if (!rtl::Trim(ADescription).empty()) meta["Description"] = rtl::Trim(ADescription);
    if (ASettings.CodeSignServerTimeout > 0) meta["TimeoutSeconds"] = ASettings.CodeSignServerTimeout;
    // Follows the resolved login, not the stored thumbprint: one left over from earlier is not
    // written while the token login is chosen.
    if (login == slkClientCertificate) meta["ClientCertificate"] = rtl::Trim(ASettings.CodeSignServerClientCert);
    rtl::WriteFileAtomic(path, rtl::JsonToString(meta, false));
  } catch (...) {
    AError = plugin::LocFmt("Server.MetadataFailed", "The metadata file for Farquill.dll could not be written to \"%s\": %s",
                            path, CaughtException().Message);
    return false;
  }
  AMetadataFile = path;
  return true;
}

std::string LastFarquillLine(const std::string& AOutput) {
  const std::vector<std::string> lines = TextLines(AOutput);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string line = rtl::Trim(*it);
    if (rtl::StartsText("Farquill:", line)) return line;
  }
  return {};
}

}  // namespace zant::inkseal
