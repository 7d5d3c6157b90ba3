// editor_get_visible_range.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that adds the visible range tool to a registry.
void RegisterEditorGetVisibleRange(TToolRegistry& ARegistry);
}
