// designer_get_dfm_text: the DFM source text of a form open in the designer.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerGetDfmText(TToolRegistry& ARegistry);
}
