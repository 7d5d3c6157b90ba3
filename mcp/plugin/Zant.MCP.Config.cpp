// The settings file and the file log of the MCP plug-in.
#include "Zant.MCP.Config.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>

#include "Zant.MCP.CoreLog.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "rtl/Threads.h"
#include "win/Environment.h"

namespace zant::mcp {

namespace {

constexpr int64_t kMaxLogSize = 2097152;

std::string StripBom(std::string text) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

// How often each member name occurs at the top of the object text; the parsed object keeps only one of each.
std::map<std::string, int> TopLevelKeyCounts(const std::string& AText) {
  std::map<std::string, int> counts;
  rtl::TJson::parser_callback_t count = [&](int depth, rtl::TJson::parse_event_t event, rtl::TJson& parsed) {
    if (event == rtl::TJson::parse_event_t::key && depth == 1) ++counts[parsed.get<std::string>()];
    return true;
  };
  (void)rtl::TJson::parse(AText, count, false);
  return counts;
}

// The raw value of a whole-number member, without range checks; ADefault when it is none.
int64_t RawInt(const rtl::TJson& AObj, const char* AKey, int64_t ADefault) {
  auto it = AObj.find(AKey);
  if (it == AObj.end()) return ADefault;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      return ADefault;
    return it->get<int64_t>();
  }
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
  }
  return ADefault;
}

std::string RawStr(const rtl::TJson& AObj, const char* AKey, const std::string& ADefault) {
  auto it = AObj.find(AKey);
  return it != AObj.end() && it->is_string() ? it->get<std::string>() : ADefault;
}

bool RawBool(const rtl::TJson& AObj, const char* AKey, bool ADefault) {
  auto it = AObj.find(AKey);
  return it != AObj.end() && it->is_boolean() ? it->get<bool>() : ADefault;
}

bool PortInRange(int64_t APort) { return APort >= 1 && APort <= 65535; }
bool EndpointValid(const std::string& AEndpoint) { return !AEndpoint.empty() && AEndpoint[0] == '/'; }

}  // namespace

std::string UserSettingsDir() {
  return rtl::IncludeTrailingPathDelimiter(
      rtl::CombinePath(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData), "Valdrik Systems/ZANT Delphi Tools"));
}

TConfig::TConfig(const std::string& AFolder) : FFilePath(AFolder + "mcp-config.json") {
  const bool existed = rtl::FileExists(FFilePath);
  std::map<std::string, int> counts;
  if (existed) {
    try {
      const std::string text = StripBom(rtl::ReadFileBytes(FFilePath));
      rtl::TJson parsed = rtl::JsonParse(text);
      if (parsed.is_object()) {
        FCfgJson = std::move(parsed);
        counts = TopLevelKeyCounts(text);
      } else {
        FProblems.push_back("not a JSON object - the defaults apply, the file is left as it is");
        FUnreadable = "is not a JSON object";
      }
    } catch (const std::exception& e) {
      FProblems.push_back(std::string("cannot be read (") + e.what() + ") - the defaults apply, the file is left as it is");
      FUnreadable = std::string("could not be read (") + e.what() + ")";
    }
  }

  const int64_t port = RawInt(FCfgJson, "port", kDefaultPort);
  const std::string endpoint = RawStr(FCfgJson, "endpoint", kDefaultEndpoint);
  bool changed = false;
  auto normalise = [&](const char* key, const rtl::TJson& value) {
    auto it = FCfgJson.find(key);
    if (it != FCfgJson.end() && counts[key] <= 1 && *it == value) return;
    ReplaceMember(key, value);
    changed = true;
  };
  normalise("port", port);
  normalise("endpoint", endpoint);
  normalise("autoStart", RawBool(FCfgJson, "autoStart", true));
  normalise("claudePushEnabled", RawBool(FCfgJson, "claudePushEnabled", false));

  if (changed || !existed) {
    try {
      SaveConfig();
    } catch (const std::exception& e) {
      FProblems.push_back(std::string("cannot be written (") + e.what() + ")");
    }
  }
  if (!PortInRange(port)) FProblems.push_back("port " + std::to_string(port) + " is outside 1..65535 - 8080 applies");
  if (!EndpointValid(endpoint))
    FProblems.push_back("endpoint \"" + endpoint + "\" does not start with \"/\" - /mcp applies");
}

int32_t TConfig::Port() const {
  const int64_t port = RawInt(FCfgJson, "port", kDefaultPort);
  return PortInRange(port) ? static_cast<int32_t>(port) : kDefaultPort;
}

std::string TConfig::Endpoint() const {
  const std::string endpoint = RawStr(FCfgJson, "endpoint", kDefaultEndpoint);
  return EndpointValid(endpoint) ? endpoint : kDefaultEndpoint;
}

bool TConfig::AutoStart() const { return RawBool(FCfgJson, "autoStart", true); }
bool TConfig::ClaudePushEnabled() const { return RawBool(FCfgJson, "claudePushEnabled", false); }
std::string TConfig::TodoPluginDownloadUrl() const { return rtl::Trim(RawStr(FCfgJson, "todoPluginDownloadUrl", "")); }

void TConfig::SetPort(int32_t AValue) { SetAndSave("port", AValue); }
void TConfig::SetEndpoint(const std::string& AValue) { SetAndSave("endpoint", AValue); }
void TConfig::SetAutoStart(bool AValue) { SetAndSave("autoStart", AValue); }
void TConfig::SetClaudePushEnabled(bool AValue) { SetAndSave("claudePushEnabled", AValue); }

void TConfig::SetAndSave(const std::string& AKey, const rtl::TJson& AValue) {
  ReplaceMember(AKey, AValue);
  if (!SaveConfig())
    CoreLogWarning(FFilePath + ": \"" + AKey + "\" is changed until the IDE closes but not saved - the file " +
                   FUnreadable + " and is left as it is");
}

// The parsed object holds one member per name already; erasing and appending moves it to the end.
void TConfig::ReplaceMember(const std::string& AKey, const rtl::TJson& AValue) {
  FCfgJson.erase(AKey);
  FCfgJson[AKey] = AValue;
}

bool TConfig::SaveConfig() {
  // A file that was not read would lose the user's values and every member the plug-in does not know.
  if (!Writable()) return false;
  rtl::ForceDirectories(rtl::ExtractFileDir(FFilePath));
  std::string text = rtl::StringReplace(rtl::JsonToString(FCfgJson, true), "\n", "\r\n", rtl::rfReplaceAll) + "\r\n";
  rtl::WriteFileAtomic(FFilePath, text);
  return true;
}

TConfig& McpConfig() {
  static TConfig config(UserSettingsDir());
  return config;
}

// ---- file log -----------------------------------------------------------------------------------------

namespace {

std::mutex& FileLogLock() {
  static std::mutex lock;
  return lock;
}
TStampedText gLastServerError, gLastStopReason;

void Rotate(const std::string& APath) {
  const std::string first = APath + ".1", second = APath + ".2";
  if (rtl::FileExists(second)) rtl::DeleteFile(second);
  if (rtl::FileExists(first)) rtl::RenameFile(first, second);
  if (rtl::FileExists(first)) rtl::DeleteFile(first);
  rtl::RenameFile(APath, first);
}

}  // namespace

std::string McpLogFilePath() { return UserSettingsDir() + "mcp.log"; }

void FileLogWrite(const std::string& ALevel, const std::string& AText) {
  try {
    FileLogWriteTo(McpLogFilePath(), ALevel, AText);
  } catch (...) {
  }
}

void FileLogWriteTo(const std::string& APath, const std::string& ALevel, const std::string& AText) {
  try {
    std::string text = rtl::StringReplace(rtl::StringReplace(AText, "\r\n", " ", rtl::rfReplaceAll), "\n", " ", rtl::rfReplaceAll);
    std::string line = rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", rtl::Now()) + " [" +
                       std::to_string(rtl::TThread::CurrentThreadId()) + "] [" + ALevel + "] " + text + "\r\n";
    std::lock_guard guard(FileLogLock());
    rtl::ForceDirectories(rtl::ExtractFileDir(APath));
    if (rtl::FileExists(APath) && rtl::FileSize(APath) > kMaxLogSize) Rotate(APath);
    std::ofstream out(APath, std::ios::binary | std::ios::app);
    out << line;
  } catch (...) {
  }
}

void SetLastServerError(const std::string& AText) {
  std::lock_guard guard(FileLogLock());
  gLastServerError = {AText, rtl::Now()};
}
void SetLastStopReason(const std::string& AText) {
  std::lock_guard guard(FileLogLock());
  gLastStopReason = {AText, rtl::Now()};
}
TStampedText GetLastServerError() {
  std::lock_guard guard(FileLogLock());
  return gLastServerError;
}
TStampedText GetLastStopReason() {
  std::lock_guard guard(FileLogLock());
  return gLastStopReason;
}

}  // namespace zant::mcp
