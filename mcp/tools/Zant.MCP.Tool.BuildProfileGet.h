// buildprofile_get.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterBuildProfileGet(TToolRegistry& ARegistry);

}  // namespace zant::mcp
