// designer_clear_event: removes the binding of an event, leaving the handler method in the unit.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerClearEvent(TToolRegistry& ARegistry);
}
