// buildprofile_list.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterBuildProfileList(TToolRegistry& ARegistry);

}  // namespace zant::mcp
