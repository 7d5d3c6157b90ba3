// ide_get_event_log: the lines of the debugger's Event Log window, sliced from the newest end.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEGetEventLog(TToolRegistry& ARegistry);
}
