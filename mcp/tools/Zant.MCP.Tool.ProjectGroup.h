// project_get_files, project_open, project_set_active and project_remove_from_group.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the four registration functions; each adds one tool definition to the registry passed
// in, and the handlers stay private to the .cpp.
void RegisterProjectGetFiles(TToolRegistry& ARegistry);
void RegisterProjectOpen(TToolRegistry& ARegistry);
void RegisterSetActiveProject(TToolRegistry& ARegistry);
void RegisterProjectRemoveFromGroup(TToolRegistry& ARegistry);
}  // namespace zant::mcp
