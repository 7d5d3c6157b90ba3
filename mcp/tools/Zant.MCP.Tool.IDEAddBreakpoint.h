// ide_add_breakpoint: a new source breakpoint at a file and line.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEAddBreakpoint(TToolRegistry& ARegistry);
}
