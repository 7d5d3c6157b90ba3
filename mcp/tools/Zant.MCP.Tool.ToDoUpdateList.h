// todo_update_list.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterToDoUpdateList(TToolRegistry& ARegistry);

}  // namespace zant::mcp
