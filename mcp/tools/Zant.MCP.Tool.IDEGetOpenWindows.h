// ide_get_open_windows.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the ide_get_open_windows tool to the given registry.
void RegisterIDEGetOpenWindows(TToolRegistry& ARegistry);

}  // namespace zant::mcp
