// designer_set_property: one published property of a component in the form designer, by path.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerSetProperty(TToolRegistry& ARegistry);
}
