// ide_get_dialogs.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the ide_get_dialogs tool to the given registry.
void RegisterIDEGetDialogs(TToolRegistry& ARegistry);

}  // namespace zant::mcp
