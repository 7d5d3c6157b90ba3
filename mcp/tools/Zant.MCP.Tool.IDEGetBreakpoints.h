// ide_get_breakpoints: the IDE session's source breakpoints.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEGetBreakpoints(TToolRegistry& ARegistry);
}
