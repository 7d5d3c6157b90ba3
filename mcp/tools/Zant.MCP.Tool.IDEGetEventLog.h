// ide_get_event_log.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

void RegisterIDEGetEventLog(TToolRegistry& ARegistry);

}  // namespace zant::mcp
