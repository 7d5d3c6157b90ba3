// The todos of the active project as MCP resources under "tlane://current/", read from the todo plug-in's
// service at every read.
#pragma once

#include <string>

#include "Zant.MCP.HostContract.h"

namespace zant::mcp {

// Whether an id from a URI may go to the todo service: no path delimiters, no "..", no control characters.
bool IsSafeTodoId(const std::string& AId);

// The loaders (request threads).
TMcpResourceResult ReadTLaneList(const std::string& AUri);
TMcpResourceResult ReadTLaneListByStatus(const std::string& AUri);
TMcpResourceResult ReadTLaneTodo(const std::string& AUri);
TMcpResourceResult ReadTLaneNotes(const std::string& AUri);
TMcpResourceResult ReadTLaneInfo(const std::string& AUri);

void RegisterTLaneResources();

}  // namespace zant::mcp
