// designer_add_component: creates a component on a form through the form designer.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerAddComponent(TToolRegistry& ARegistry);
}
