// file_search.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that enters file_search into a tool registry.
void RegisterFileSearch(TToolRegistry& ARegistry);
}
