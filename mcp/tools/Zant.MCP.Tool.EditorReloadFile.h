// editor_reload_file.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that registers editor_reload_file with a tool registry.
void RegisterEditorReloadFile(TToolRegistry& ARegistry);
}
