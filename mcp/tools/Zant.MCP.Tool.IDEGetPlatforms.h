// ide_get_platforms.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the ide_get_platforms tool to the given registry.
void RegisterIDEGetPlatforms(TToolRegistry& ARegistry);

}  // namespace zant::mcp
