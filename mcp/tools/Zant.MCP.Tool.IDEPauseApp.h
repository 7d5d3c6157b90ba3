// ide_pause_app: halts the running debuggee and answers where it halted.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEPauseApp(TToolRegistry& ARegistry);
}
