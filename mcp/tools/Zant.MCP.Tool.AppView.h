// app_view: the debugged application's windows and a screenshot of one of them.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterAppView(TToolRegistry& ARegistry);
}
