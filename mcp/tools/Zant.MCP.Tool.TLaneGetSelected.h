// tlane_get_selected.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the tlane_get_selected tool, with its handler, to ARegistry.
void RegisterTLaneGetSelected(TToolRegistry& ARegistry);

}  // namespace zant::mcp
