// app_get_ui_tree: the UI Automation control tree of a window of the debugged application.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterAppGetUiTree(TToolRegistry& ARegistry);
}
