// tlane_delete.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterTLaneDelete(TToolRegistry& ARegistry);

}  // namespace zant::mcp
