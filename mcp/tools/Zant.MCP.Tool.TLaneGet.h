// tlane_get.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterTLaneGet(TToolRegistry& ARegistry);

}  // namespace zant::mcp
