// ide_step_out: Run Until Return of the halted debuggee.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEStepOut(TToolRegistry& ARegistry);
}
