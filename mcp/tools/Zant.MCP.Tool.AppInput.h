// app_input: clicks, typing and key combinations for the application under the IDE debugger.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterAppInput(TToolRegistry& ARegistry);
}
