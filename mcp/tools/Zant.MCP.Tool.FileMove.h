// file_move.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that enters file_move into a tool registry.
void RegisterFileMove(TToolRegistry& ARegistry);
}
