// The configuration tools: reading and switching the active target, platforms and configurations.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterGetConfig(TToolRegistry& ARegistry);
void RegisterSetConfig(TToolRegistry& ARegistry);
void RegisterSetPlatforms(TToolRegistry& ARegistry);
void RegisterAddConfig(TToolRegistry& ARegistry);
void RegisterRemoveConfig(TToolRegistry& ARegistry);
}  // namespace zant::mcp
