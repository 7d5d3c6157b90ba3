// ide_packages_manage.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the hook that enters ide_packages_manage in the caller's tool registry.
void RegisterIDEPackagesManage(TToolRegistry& ARegistry);

}  // namespace zant::mcp
