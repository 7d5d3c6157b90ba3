// text_replace.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the call that enters text_replace into the caller's own registry, taken by reference.
void RegisterTextReplace(TToolRegistry& ARegistry);
}
