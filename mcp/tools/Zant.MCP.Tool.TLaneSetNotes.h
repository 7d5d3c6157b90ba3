// tlane_set_notes.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the tlane_set_notes tool, with its handler, to ARegistry.
void RegisterTLaneSetNotes(TToolRegistry& ARegistry);

}  // namespace zant::mcp
