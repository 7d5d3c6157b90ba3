// file_encoding.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that enters file_encoding into a tool registry.
void RegisterFileEncoding(TToolRegistry& ARegistry);
}
