// buildprofile_set.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the entry point that adds buildprofile_set to a tool registry.
void RegisterBuildProfileSet(TToolRegistry& ARegistry);

}  // namespace zant::mcp
