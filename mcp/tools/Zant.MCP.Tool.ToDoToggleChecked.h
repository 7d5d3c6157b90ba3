// todo_toggle_checked.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterToDoToggleChecked(TToolRegistry& ARegistry);

}  // namespace zant::mcp
