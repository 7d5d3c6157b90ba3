// buildprofile_remove.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterBuildProfileRemove(TToolRegistry& ARegistry);

}  // namespace zant::mcp
