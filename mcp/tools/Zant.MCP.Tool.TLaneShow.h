// tlane_show.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterTLaneShow(TToolRegistry& ARegistry);

}  // namespace zant::mcp
