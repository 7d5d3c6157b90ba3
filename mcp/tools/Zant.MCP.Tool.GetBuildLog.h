// project_get_build_log: paging the raw build log of the last compile.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterGetBuildLog(TToolRegistry& ARegistry);
}
