// tlane_update.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterTLaneUpdate(TToolRegistry& ARegistry);

}  // namespace zant::mcp
