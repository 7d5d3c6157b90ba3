// ide_step_over: one Step Over step of the halted debuggee.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEStepOver(TToolRegistry& ARegistry);
}
