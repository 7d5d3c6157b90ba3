// ide_show_message.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the function that adds the message tool to a registry.
void RegisterIDEShowMessage(TToolRegistry& ARegistry);

}  // namespace zant::mcp
