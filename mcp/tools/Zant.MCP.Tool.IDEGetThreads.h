// ide_get_threads: the debugged process's threads with their wait chains.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEGetThreads(TToolRegistry& ARegistry);
}
