// todo_show_item.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterToDoShow(TToolRegistry& ARegistry);

}  // namespace zant::mcp
