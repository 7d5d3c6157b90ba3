// inkseal_get_config.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the registration call that puts inkseal_get_config into a tool registry.
void RegisterInksealGetConfig(TToolRegistry& ARegistry);

}  // namespace zant::mcp
