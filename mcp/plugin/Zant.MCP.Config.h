// The MCP plug-in's settings file "mcp-config.json" and its rotating file log "mcp.log", both in the suite's
// per-user settings folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/Json.h"

namespace zant::mcp {

// <APPDATA>/Valdrik Systems/ZANT Delphi Tools/ (with the trailing delimiter).
std::string UserSettingsDir();

// The settings: read once when created, normalised (missing keys added, duplicates dropped) and written back
// when that changed them, unless the file could not be read or is no JSON object, which is never rewritten.
// Invalid values stay in the file while the defaults apply; every such finding is in Problems.
class TConfig {
 public:
  static constexpr int32_t kDefaultPort = 8080;
  static constexpr const char* kDefaultEndpoint = "/mcp";

  // Reads AFolder + "mcp-config.json" (AFolder with a trailing delimiter).
  explicit TConfig(const std::string& AFolder);

  const std::string& FilePath() const { return FFilePath; }
  const rtl::TJson& CfgJson() const { return FCfgJson; }
  const std::vector<std::string>& Problems() const { return FProblems; }

  // 8080 when missing, unreadable or outside 1..65535.
  int32_t Port() const;
  // "/mcp" when missing, unreadable or not beginning with "/".
  std::string Endpoint() const;
  bool AutoStart() const;
  bool ClaudePushEnabled() const;
  // "todoPluginDownloadUrl": where the todo satellite can be had, named to agents that miss it; empty when
  // the file has none. Not written back when missing.
  std::string TodoPluginDownloadUrl() const;
  // Each replaces the member (at the end of the object) and saves; a save failure raises. When the file
  // could not be read, only the value in force changes and a warning in the log says why nothing was saved.
  void SetPort(int32_t AValue);
  void SetEndpoint(const std::string& AValue);
  void SetAutoStart(bool AValue);
  void SetClaudePushEnabled(bool AValue);

  // False when the file was there but could not be read as a JSON object: it is then never written.
  bool Writable() const { return FUnreadable.empty(); }
  // Creates the folder when missing and replaces the file: two-space indentation, CR LF, no byte-order mark.
  // Writes nothing and gives false while the file is not Writable.
  bool SaveConfig();

 private:
  void ReplaceMember(const std::string& AKey, const rtl::TJson& AValue);
  void SetAndSave(const std::string& AKey, const rtl::TJson& AValue);

  std::string FFilePath;
  rtl::TJson FCfgJson = rtl::TJson::object();
  std::vector<std::string> FProblems;
  // Why the file on disk could not be read ("is not a JSON object"); empty when it was read or missing.
  std::string FUnreadable;
};

// The module's settings, read from UserSettingsDir() at first use (the plug-in touches it when it loads).
TConfig& McpConfig();

// ---- file log -----------------------------------------------------------------------------------------

std::string McpLogFilePath();
// Appends "yyyy-mm-dd hh:nn:ss.zzz [thread id] [level] text" to "mcp.log" (line breaks in the text become
// blanks); past 2 MiB the log first moves to "mcp.log.1" and that to "mcp.log.2". The time and thread are the
// caller's; the line is written shortly after by the log's own thread, in the order lines were logged. Never
// raises: a line that cannot be written is lost. Any thread.
void FileLogWrite(const std::string& ALevel, const std::string& AText);
// The same into the log file at APath (tests).
void FileLogWriteTo(const std::string& APath, const std::string& ALevel, const std::string& AText);
// Returns once every line logged before the call is in its file.
void FileLogFlush();
// Writes what is queued and ends the log's thread (the plug-in going down); later lines are written at once.
void FileLogShutdown();

struct TStampedText {
  std::string Text;
  rtl::TDateTime Time = 0;  // local time; 0 when never set
};
void SetLastServerError(const std::string& AText);
void SetLastStopReason(const std::string& AText);
TStampedText GetLastServerError();
TStampedText GetLastStopReason();

}  // namespace zant::mcp
