// buildprofile_status.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the entry point that adds buildprofile_status to a tool registry.
void RegisterBuildProfileStatus(TToolRegistry& ARegistry);

}  // namespace zant::mcp
