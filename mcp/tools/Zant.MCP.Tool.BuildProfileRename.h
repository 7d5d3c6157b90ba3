// buildprofile_rename.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterBuildProfileRename(TToolRegistry& ARegistry);

}  // namespace zant::mcp
