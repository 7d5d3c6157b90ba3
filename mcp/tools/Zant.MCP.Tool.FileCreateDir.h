// file_create_directory.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that enters file_create_directory into a tool registry.
void RegisterFileCreateDir(TToolRegistry& ARegistry);
}
