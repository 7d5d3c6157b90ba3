// ide_get_messages.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the ide_get_messages tool to the given registry.
void RegisterIDEGetMessages(TToolRegistry& ARegistry);

}  // namespace zant::mcp
