// buildprofile_run.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the entry point that adds buildprofile_run to a tool registry.
void RegisterBuildProfileRun(TToolRegistry& ARegistry);

}  // namespace zant::mcp
