// ide_packages_list_installed.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the registration call that puts ide_packages_list_installed into a tool registry.
void RegisterPackagesListInstalled(TToolRegistry& ARegistry);

}  // namespace zant::mcp
