// editor_get_unit_source: a unit's text from its IDE buffer (recorded as read for the session) or from disk.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterGetUnitSource(TToolRegistry& ARegistry);
}
