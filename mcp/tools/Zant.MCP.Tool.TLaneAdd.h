// tlane_add.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterTLaneAdd(TToolRegistry& ARegistry);

}  // namespace zant::mcp
