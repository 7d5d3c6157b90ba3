// file_read.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that enters file_read into a tool registry.
void RegisterFileRead(TToolRegistry& ARegistry);
}
