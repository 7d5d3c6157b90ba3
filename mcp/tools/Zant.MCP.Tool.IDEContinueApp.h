// ide_continue_app: lets a halted debuggee run on, without waiting for the next halt.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEContinueApp(TToolRegistry& ARegistry);
}
