// tlane_check_modified.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the tlane_check_modified tool, with its handler, to ARegistry.
void RegisterTLaneCheckModified(TToolRegistry& ARegistry);

}  // namespace zant::mcp
