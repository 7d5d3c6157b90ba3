// ide_set_current_thread: switches the debugger's current thread and reads it back.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDESetCurrentThread(TToolRegistry& ARegistry);
}
