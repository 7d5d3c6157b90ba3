// todo_list_all.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterToDoListAll(TToolRegistry& ARegistry);

}  // namespace zant::mcp
