// file_exists.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that enters file_exists into a tool registry.
void RegisterFileExists(TToolRegistry& ARegistry);
}
