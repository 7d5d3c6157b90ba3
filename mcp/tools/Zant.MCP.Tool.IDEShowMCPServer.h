// ide_show_mcp_server.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the function that adds the dock window tool to a registry.
void RegisterIDEShowMCPServer(TToolRegistry& ARegistry);

}  // namespace zant::mcp
