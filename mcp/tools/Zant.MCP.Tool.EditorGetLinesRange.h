// editor_get_lines_range.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that adds the line reading tool to a registry.
void RegisterEditorGetLinesRange(TToolRegistry& ARegistry);
}
