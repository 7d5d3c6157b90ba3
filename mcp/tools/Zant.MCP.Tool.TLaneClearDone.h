// tlane_clear_done.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the tlane_clear_done tool, with its handler, to ARegistry.
void RegisterTLaneClearDone(TToolRegistry& ARegistry);

}  // namespace zant::mcp
