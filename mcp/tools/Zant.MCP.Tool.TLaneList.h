// tlane_list.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterTLaneList(TToolRegistry& ARegistry);

}  // namespace zant::mcp
