// ide_packages_get_components.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the hook that enters ide_packages_get_components in the caller's tool registry.
void RegisterIDEPackagesGetComponents(TToolRegistry& ARegistry);

}  // namespace zant::mcp
