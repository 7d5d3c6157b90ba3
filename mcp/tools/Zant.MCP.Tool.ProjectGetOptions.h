// project_get_options: the project option table's values as the build evaluates them.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterProjectGetOptions(TToolRegistry& ARegistry);
}
