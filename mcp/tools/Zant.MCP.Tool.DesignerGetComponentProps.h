// designer_get_component_properties: the published properties of one component of a form.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerGetComponentProps(TToolRegistry& ARegistry);
}
