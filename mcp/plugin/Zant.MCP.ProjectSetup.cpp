// The project set-up for MCP clients.
#include "Zant.MCP.ProjectSetup.h"

#include <algorithm>

#include "Zant.MCP.Config.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

using plugin::Loc;

// Merges a server entry into a folder's .mcp.json and a list of permission patterns into its
// .claude/settings.json. The Prepared functions read a file, check the kinds of the members they
// touch and return the merged object without writing; the Write functions call them afresh and
// save the result. SetupProject runs both preparations first, just for the exceptions they may
// raise, and then both writes. No parsed object is kept between the two passes, so each write
// starts from the file as it is on disk at that moment.
std::string McpJsonPath(const std::string& ADir) { return rtl::CombinePath(ADir, ".mcp.json"); }
std::string SettingsPath(const std::string& ADir) { return rtl::CombinePath(ADir, ".claude/settings.json"); }

// The file's object, or an empty one when it does not exist. A file that is not a JSON object is refused, so
// the user's content is never replaced.
rtl::TJson ReadObject(const std::string& APath) {
  if (!rtl::FileExists(APath)) return rtl::TJson::object();
  rtl::TJson value;
  std::string error;
  if (!rtl::JsonTryParse(rtl::ReadFileText(APath), value, &error))
    throw rtl::Exception("\"" + APath + "\" is not valid JSON (" + error + ") - it was left unchanged.");
  if (!value.is_object()) throw rtl::Exception("\"" + APath + "\" does not hold a JSON object - it was left unchanged.");
  return value;
}

// A missing member passes, because the caller creates it afterwards. A member that is there must
// have the kind AArray asks for, so even an explicit null is refused.
void RequireKind(const rtl::TJson& AObject, const char* AMember, bool AArray, const std::string& APath) {
  const auto it = AObject.find(AMember);
  if (it == AObject.end() || (AArray ? it->is_array() : it->is_object())) return;
  throw rtl::Exception(rtl::Format("\"%s\": the member \"%s\" is not %s - the file was left unchanged.", APath, AMember,
                                   AArray ? "an array" : "an object"));
}

rtl::TJson PreparedMcpJson(const std::string& ADir) {
  const std::string path = McpJsonPath(ADir);
  rtl::TJson root = ReadObject(path);
  RequireKind(root, "mcpServers", false, path);
  rtl::TJson& servers = root["mcpServers"];
  // RequireKind has already refused any other kind, so this fills in the member that operator[]
  // has just created and cannot overwrite the user's servers.
  if (!servers.is_object()) servers = rtl::TJson::object();
  rtl::TJson& server = servers["delphi-ide"];
  if (!server.is_object()) server = rtl::TJson::object();
  // Just these two members are renewed; whatever else the entry holds survives a repeated set-up.
  server.erase("type");
  server.erase("url");
  server["type"] = "http";
  // Port and endpoint come from the configuration at this moment, so the set-up has to run again
  // after either of them changes.
  server["url"] = rtl::Format("http://localhost:%d%s", McpConfig().Port(), McpConfig().Endpoint());
  return root;
}

rtl::TJson PreparedSettings(const std::string& ADir, int& AAdded) {
  const std::string path = SettingsPath(ADir);
  rtl::TJson root = ReadObject(path);
  RequireKind(root, "permissions", false, path);
  if (const auto p = root.find("permissions"); p != root.end()) RequireKind(*p, "allow", true, path);
  rtl::TJson& permissions = root["permissions"];
  if (!permissions.is_object()) permissions = rtl::TJson::object();
  rtl::TJson& allow = permissions["allow"];
  if (!allow.is_array()) allow = rtl::TJson::array();
  AAdded = 0;
  for (const std::string& pattern : SetupPermissionPatterns()) {
    // The comparison is exact, and entries that are not strings are passed over because get would
    // raise on them. With 4 of the 13 patterns already listed, 9 are appended and AAdded is 9; a
    // second run adds none.
    const bool present = std::any_of(allow.begin(), allow.end(),
                                     [&](const rtl::TJson& e) { return e.is_string() && e.get<std::string>() == pattern; });
    if (!present) {
      allow.push_back(pattern);
      ++AAdded;
    }
  }
  return root;
}

}  // namespace

// The prefix of each pattern repeats the server name "delphi-ide" that PreparedMcpJson writes;
// renaming one without the other would leave the patterns matching nothing.
const std::vector<std::string>& SetupPermissionPatterns() {
  static const std::vector<std::string> patterns = {
      "mcp__delphi-ide__editor_get_*",  "mcp__delphi-ide__project_get_*",   "mcp__delphi-ide__designer_get_*",
      "mcp__delphi-ide__ide_get_*",     "mcp__delphi-ide__file_read",       "mcp__delphi-ide__file_exists",
      "mcp__delphi-ide__file_search",   "mcp__delphi-ide__file_encoding",   "mcp__delphi-ide__text_search",
      "mcp__delphi-ide__tlane_list",    "mcp__delphi-ide__tlane_get*",      "mcp__delphi-ide__tlane_check_modified",
      "mcp__delphi-ide__server_status"};
  return patterns;
}

void WriteJsonFile(const rtl::TJson& AObject, const std::string& APath) {
  rtl::ForceDirectories(rtl::ExtractFileDir(APath));
  // JSON escapes line breaks inside strings, so the replacement touches just the breaks of the
  // layout.
  rtl::WriteFileAtomic(APath, rtl::StringReplace(rtl::JsonToString(AObject, true), "\n", "\r\n", rtl::rfReplaceAll) + "\r\n");
}

void WriteMcpJson(const std::string& ADir) {
  const std::string path = McpJsonPath(ADir);
  WriteJsonFile(PreparedMcpJson(ADir), path);
  plugin::PluginLogInfo(Loc("Setup.McpJsonWritten", "Project setup: .mcp.json written (server delphi-ide) - ") + path);
}

void WriteClaudeSettings(const std::string& ADir) {
  const std::string path = SettingsPath(ADir);
  int added = 0;
  WriteJsonFile(PreparedSettings(ADir, added), path);
  // The file is rewritten even when nothing was added; the count decides about the log line alone.
  if (added > 0)
    plugin::PluginLogInfo(
        Loc("Setup.SettingsWritten", "Project setup: .claude/settings.json written (read-only permissions for MCP) - ") + path);
}

bool SetupProject(const std::string& ADir) {
  if (ADir.empty() || !rtl::DirectoryExists(ADir)) {
    plugin::PluginLogError(Loc("Setup.DirMissing", "Project setup: directory not found - ") + ADir);
    return false;
  }
  plugin::PluginLogInfo(Loc("Setup.For", "Project setup for ") + ADir);
  // Both files are checked before either is written, so a refused file leaves the other untouched too.
  int added = 0;
  PreparedMcpJson(ADir);
  PreparedSettings(ADir, added);
  WriteMcpJson(ADir);
  WriteClaudeSettings(ADir);
  return true;
}

}  // namespace zant::mcp
