// ide_get_library_paths.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the ide_get_library_paths tool to the given registry.
void RegisterIDEGetLibraryPaths(TToolRegistry& ARegistry);

}  // namespace zant::mcp
