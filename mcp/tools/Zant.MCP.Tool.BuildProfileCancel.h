// buildprofile_cancel.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterBuildProfileCancel(TToolRegistry& ARegistry);

}  // namespace zant::mcp
