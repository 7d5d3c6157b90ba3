// delphi_codeintel_probe.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the entry point that adds delphi_codeintel_probe to a tool registry.
void RegisterCodeIntelProbe(TToolRegistry& ARegistry);
}
