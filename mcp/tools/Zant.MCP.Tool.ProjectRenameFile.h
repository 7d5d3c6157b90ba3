// project_rename_file: renaming a project's file the way the Project Manager does.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterProjectRenameFile(TToolRegistry& ARegistry);
}
