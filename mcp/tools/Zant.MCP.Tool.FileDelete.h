// file_delete.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that enters file_delete into a tool registry.
void RegisterFileDelete(TToolRegistry& ARegistry);
}
