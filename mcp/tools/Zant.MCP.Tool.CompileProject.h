// project_compile and project_get_compiler_messages: building a project and reading its messages.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterCompileProject(TToolRegistry& ARegistry);
void RegisterGetCompilerMessages(TToolRegistry& ARegistry);
}  // namespace zant::mcp
