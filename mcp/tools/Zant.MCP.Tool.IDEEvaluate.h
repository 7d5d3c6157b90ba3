// ide_evaluate: evaluates an expression in the current stack frame.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEEvaluate(TToolRegistry& ARegistry);
}
