// inkseal_set_config.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the registration call that puts inkseal_set_config into a tool registry.
void RegisterInksealSetConfig(TToolRegistry& ARegistry);

}  // namespace zant::mcp
