// ide_step_into: one Trace Into step of the halted debuggee.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEStepInto(TToolRegistry& ARegistry);
}
