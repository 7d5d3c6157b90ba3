// editor_close_file: closes a named file by force, saving it first unless told not to.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterCloseFile(TToolRegistry& ARegistry);
}
