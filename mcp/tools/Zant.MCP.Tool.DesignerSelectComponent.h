// designer_select_component: selects a component in the form designer.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerSelectComponent(TToolRegistry& ARegistry);
}
