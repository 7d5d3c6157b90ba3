// Sets a workspace folder up for MCP clients: ".mcp.json" names this IDE's server "delphi-ide", and
// ".claude/settings.json" lets the client call the read-only tools without asking. Both files are merged: every
// member that was there stays.
#pragma once

#include <string>
#include <vector>

#include "rtl/Json.h"

namespace zant::mcp {

// The permission patterns added to "permissions"."allow", in order.
const std::vector<std::string>& SetupPermissionPatterns();

// False (and an error line) when the folder does not exist. Raises with the file's name when one of the files
// cannot be read, is no JSON object or has a member of the wrong kind; nothing is written then.
bool SetupProject(const std::string& ADir);
void WriteMcpJson(const std::string& ADir);
void WriteClaudeSettings(const std::string& ADir);
// Creates the folder with its parents and writes the object (two-blank indentation, CR LF, no byte-order mark).
void WriteJsonFile(const rtl::TJson& AObject, const std::string& APath);

}  // namespace zant::mcp
