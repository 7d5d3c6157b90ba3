// designer_get_current_form: the form of the module active in the IDE.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerGetCurrentForm(TToolRegistry& ARegistry);
}
