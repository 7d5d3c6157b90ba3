// ide_modify_value: assigns a new value to an expression and reads it back.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDEModifyValue(TToolRegistry& ARegistry);
}
