// server_status.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the server_status tool and its handler to the registry.
void RegisterServerStatus(TToolRegistry& ARegistry);

}  // namespace zant::mcp
