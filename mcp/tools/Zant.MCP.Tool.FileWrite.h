// file_write.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the entry point that adds this tool to ARegistry.
void RegisterFileWrite(TToolRegistry& ARegistry);
}
