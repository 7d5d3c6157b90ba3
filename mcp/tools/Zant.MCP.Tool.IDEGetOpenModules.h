// ide_get_open_modules.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the ide_get_open_modules tool to the given registry.
void RegisterIDEGetOpenModules(TToolRegistry& ARegistry);

}  // namespace zant::mcp
