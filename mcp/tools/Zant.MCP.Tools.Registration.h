// The plug-in's tools in the order clients list them: each tool unit's registration, called once.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Registers every tool into ARegistry; a second call on the same registry adds nothing.
void RegisterAllTools(TToolRegistry& ARegistry = ToolRegistry());
}
