// tlane_set_relations.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Adds the tlane_set_relations tool, with its handler, to ARegistry.
void RegisterTLaneSetRelations(TToolRegistry& ARegistry);

}  // namespace zant::mcp
