// designer_get_components: the component tree of a form, nested as its DFM nests it.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerGetComponents(TToolRegistry& ARegistry);
}
