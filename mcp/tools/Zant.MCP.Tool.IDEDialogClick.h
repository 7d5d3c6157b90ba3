// ide_dialog_click.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the entry point that adds this tool to ARegistry.
void RegisterIDEDialogClick(TToolRegistry& ARegistry);

}  // namespace zant::mcp
