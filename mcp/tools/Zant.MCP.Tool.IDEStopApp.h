// ide_stop_application: ends the debugged program, or closes the session of one that has ended.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEStopApp(TToolRegistry& ARegistry);
}
