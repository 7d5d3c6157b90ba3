// inkseal_sign_file.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the entry point that adds inkseal_sign_file to a tool registry.
void RegisterCodeSignFile(TToolRegistry& ARegistry);

}  // namespace zant::mcp
