// project_add_file and project_remove_file: a project's file list, keeping its uses clause.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterProjectAddFile(TToolRegistry& ARegistry);
void RegisterProjectRemoveFile(TToolRegistry& ARegistry);
}  // namespace zant::mcp
