// notifications_subscribe.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {

// Declares the registration call that puts notifications_subscribe into a tool registry.
void RegisterNotificationsSubscribe(TToolRegistry& ARegistry);

}  // namespace zant::mcp
