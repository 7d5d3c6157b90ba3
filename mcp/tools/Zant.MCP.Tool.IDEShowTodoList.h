// ide_show_todo_list.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the function that adds the To-Do List tool to a registry.
void RegisterIDEShowTodoList(TToolRegistry& ARegistry);

}  // namespace zant::mcp
