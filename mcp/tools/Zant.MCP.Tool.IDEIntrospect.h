// ide_introspect.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the hook that enters ide_introspect in the caller's tool registry.
void RegisterIDEIntrospect(TToolRegistry& ARegistry);

}  // namespace zant::mcp
