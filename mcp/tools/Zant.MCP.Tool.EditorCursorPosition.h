// editor_get_cursor_position and editor_set_cursor_position: the cursor of a named file's first edit view.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterGetCursor(TToolRegistry& ARegistry);
void RegisterSetCursor(TToolRegistry& ARegistry);
}
