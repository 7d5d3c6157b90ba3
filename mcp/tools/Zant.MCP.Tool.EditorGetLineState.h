// editor_get_line_state.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that adds the line state tool to a registry.
void RegisterEditorGetLineState(TToolRegistry& ARegistry);
}
