// project_clean: removing a project's compiled output.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterProjectClean(TToolRegistry& ARegistry);
}
