// tlane_move.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterTLaneMove(TToolRegistry& ARegistry);

}  // namespace zant::mcp
