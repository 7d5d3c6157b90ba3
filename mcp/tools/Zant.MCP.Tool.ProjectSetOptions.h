// project_set_options: writing one project option into one node of the configuration tree.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterSetOptions(TToolRegistry& ARegistry);
}
