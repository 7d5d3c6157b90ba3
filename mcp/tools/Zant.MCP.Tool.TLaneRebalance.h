// tlane_rebalance.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the tlane_rebalance tool, with its handler, to ARegistry.
void RegisterTLaneRebalance(TToolRegistry& ARegistry);

}  // namespace zant::mcp
