// ide_get_call_stack: the current thread's call stack.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEGetCallStack(TToolRegistry& ARegistry);
}
