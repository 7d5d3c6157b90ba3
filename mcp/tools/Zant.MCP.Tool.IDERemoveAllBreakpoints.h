// ide_remove_all_breakpoints: removes every source breakpoint.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDERemoveAllBreakpoints(TToolRegistry& ARegistry);
}
