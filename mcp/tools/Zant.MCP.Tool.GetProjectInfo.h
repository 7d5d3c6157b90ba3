// project_get_info and project_get_units: what a project open in the IDE is and holds.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterGetProjectInfo(TToolRegistry& ARegistry);
void RegisterGetProjectUnits(TToolRegistry& ARegistry);
}  // namespace zant::mcp
