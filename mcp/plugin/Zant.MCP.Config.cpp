// The settings file and the file log of the MCP plug-in.
#include "Zant.MCP.Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "Zant.MCP.CoreLog.h"
#include "rtl/DateTime.h"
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

// A line as the caller logged it: stamped there, formatted and written later.
struct TLogEntry {
  std::string Path;  // empty: "mcp.log" in the settings folder, resolved when written
  std::string Level;
  std::string Text;
  rtl::TDateTime Utc = 0;
  rtl::TThreadID Thread = 0;
};

std::string FormatLogLine(const TLogEntry& AEntry) {
  std::string text =
      rtl::StringReplace(rtl::StringReplace(AEntry.Text, "\r\n", " ", rtl::rfReplaceAll), "\n", " ", rtl::rfReplaceAll);
  return rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", rtl::UniversalToLocal(AEntry.Utc)) + " [" +
         std::to_string(AEntry.Thread) + "] [" + AEntry.Level + "] " + text + "\r\n";
}

// The log file as one writer thread holds it: open for appending, its size counted as lines go in, its folder made
// when it is opened; reopened after a rotation or when the file on disk is no longer the one held open.
class TLogFile {
 public:
  ~TLogFile() { Close(); }

  void Write(const std::string& APath, const std::string& ALine) {
    if (APath != FPath || FFd < 0) Open(APath);
    if (FFd < 0) return;  // the line is lost, as the log promises
    if (FSize > kMaxLogSize) {
      Close();
      try {
        Rotate(APath);
      } catch (...) {
      }
      Open(APath);
      if (FFd < 0) return;
    }
    for (size_t done = 0; done < ALine.size();) {
      const ssize_t n = ::write(FFd, ALine.data() + done, ALine.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Close();  // opened again for the next line
        return;
      }
      done += static_cast<size_t>(n);
    }
    FSize += static_cast<int64_t>(ALine.size());
  }

  // Whether the file held open is still the one at its path (someone may have moved or deleted it).
  void Recheck() {
    if (FFd < 0) return;
    struct stat held{}, named{};
    if (::fstat(FFd, &held) != 0 || ::stat(FPath.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      Close();
      return;
    }
    FSize = static_cast<int64_t>(held.st_size);
  }

  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

 private:
  void Open(const std::string& APath) {
    Close();
    FPath = APath;
    try {
      rtl::ForceDirectories(rtl::ExtractFileDir(APath));
    } catch (...) {
    }
    FFd = ::open(APath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    struct stat st{};
    FSize = FFd >= 0 && ::fstat(FFd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }

  std::string FPath;
  int FFd = -1;
  int64_t FSize = 0;
};

// Lines go to one thread that writes them in the order they were logged, so a tool call's answer does not wait
// for the disk; it takes the lines of 10 ms as one batch (a flush at once). Started by the first line; after
// Shutdown each line is written at once by its caller.
class TFileLogWriter {
 public:
  ~TFileLogWriter() { Shutdown(); }

  void Post(TLogEntry AEntry) {
    std::lock_guard guard(FLock);
    ++FPosted;
    if (!FRunning && !FStopped) {
      try {
        FThread = std::thread([this] { Run(); });
        FRunning = true;
      } catch (...) {
        // No thread: this line is written at once and the next one tries again.
      }
    }
    if (!FRunning) {
      WriteOne(AEntry);
      ++FWritten;
      FDone.notify_all();
      return;
    }
    FQueue.push_back(std::move(AEntry));
    if (!FBusy) FWake.notify_one();
  }

  void Flush() {
    std::unique_lock guard(FLock);
    const uint64_t target = FPosted;
    FFlushWanted = true;
    FWake.notify_all();
    FDone.wait(guard, [&] { return FWritten >= target; });
  }

  // Lines logged while the thread drains its queue still join the queue; after that they are written at once.
  void Shutdown() {
    std::thread thread;
    {
      std::lock_guard guard(FLock);
      FStopped = true;
      thread.swap(FThread);
    }
    FWake.notify_all();
    if (thread.joinable()) thread.join();
    std::lock_guard guard(FLock);
    FFile.Close();
  }

 private:
  void WriteOne(const TLogEntry& AEntry) {
    try {
      FFile.Write(AEntry.Path.empty() ? McpLogFilePath() : AEntry.Path, FormatLogLine(AEntry));
    } catch (...) {
    }
  }

  void Run() {
    std::unique_lock guard(FLock);
    for (;;) {
      FBusy = false;
      FWake.wait(guard, [&] { return !FQueue.empty() || FStopped; });
      if (FQueue.empty()) {
        FRunning = false;
        return;
      }
      // Lines logged soon after the first join its batch: their callers then wake no thread, one per line.
      FBusy = true;
      FWake.wait_for(guard, kCollectTime, [&] { return FStopped || FFlushWanted; });
      FFlushWanted = false;
      std::deque<TLogEntry> batch;
      batch.swap(FQueue);
      guard.unlock();
      FFile.Recheck();
      for (const TLogEntry& entry : batch) WriteOne(entry);
      guard.lock();
      FWritten += batch.size();
      FDone.notify_all();
    }
  }

  std::mutex FLock;
  std::condition_variable FWake, FDone;
  std::deque<TLogEntry> FQueue;
  uint64_t FPosted = 0, FWritten = 0;
  bool FBusy = false, FStopped = false, FRunning = false, FFlushWanted = false;
  static constexpr std::chrono::milliseconds kCollectTime{10};
  std::thread FThread;
  TLogFile FFile;  // the writer thread's while it runs, else used under FLock
};

TFileLogWriter& FileLogWriter() {
  static TFileLogWriter writer;
  return writer;
}

void PostLogLine(std::string APath, const std::string& ALevel, const std::string& AText) {
  try {
    FileLogWriter().Post(TLogEntry{std::move(APath), ALevel, AText, rtl::UtcNow(), rtl::TThread::CurrentThreadId()});
  } catch (...) {
  }
}

}  // namespace

std::string McpLogFilePath() { return UserSettingsDir() + "mcp.log"; }

void FileLogWrite(const std::string& ALevel, const std::string& AText) { PostLogLine({}, ALevel, AText); }

void FileLogWriteTo(const std::string& APath, const std::string& ALevel, const std::string& AText) {
  PostLogLine(APath, ALevel, AText);
}

void FileLogFlush() {
  try {
    FileLogWriter().Flush();
  } catch (...) {
  }
}

void FileLogShutdown() {
  try {
    FileLogWriter().Shutdown();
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
