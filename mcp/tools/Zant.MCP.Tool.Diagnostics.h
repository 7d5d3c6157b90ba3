// delphi_diagnostics.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the registration entry point, which receives the registry by reference.
void RegisterDiagnostics(TToolRegistry& ARegistry);
}
