// ide_remove_breakpoint: removes the source breakpoint at a file and line.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDERemoveBreakpoint(TToolRegistry& ARegistry);
}
