// app_invoke: operates a control of the debugged application through a UI Automation pattern.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterAppInvoke(TToolRegistry& ARegistry);
}
