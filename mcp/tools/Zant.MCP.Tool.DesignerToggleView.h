// designer_toggle_view: switches a module between its form designer and its code editor.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerToggleView(TToolRegistry& ARegistry);
}
