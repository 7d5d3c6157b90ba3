// editor_get_selection: the selected text of a named file with its position.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterGetSelection(TToolRegistry& ARegistry);
}
