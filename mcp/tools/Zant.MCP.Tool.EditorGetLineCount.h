// editor_get_line_count.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that adds the line count tool to a registry.
void RegisterEditorGetLineCount(TToolRegistry& ARegistry);
}
