// ide_clear_messages.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the entry point that adds this tool to ARegistry.
void RegisterIDEClearMessages(TToolRegistry& ARegistry);

}  // namespace zant::mcp
