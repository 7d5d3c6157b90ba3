// notifications_fetch.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the registration call that puts notifications_fetch into a tool registry.
void RegisterNotificationsFetch(TToolRegistry& ARegistry);

}  // namespace zant::mcp
