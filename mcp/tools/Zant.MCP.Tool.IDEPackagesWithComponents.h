// ide_packages_with_components.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the hook that enters ide_packages_with_components in the caller's tool registry.
void RegisterIDEPackagesWithComponents(TToolRegistry& ARegistry);

}  // namespace zant::mcp
