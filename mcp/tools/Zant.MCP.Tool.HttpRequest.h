// http_request.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the entry point that adds this tool to ARegistry.
void RegisterHttpRequest(TToolRegistry& ARegistry);
}
