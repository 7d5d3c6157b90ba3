// text_search.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterTextSearch(TToolRegistry& ARegistry);
// How many threads one search reads and matches files on.
unsigned TextSearchThreads();
}
