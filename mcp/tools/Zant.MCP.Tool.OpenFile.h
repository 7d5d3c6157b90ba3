// editor_open_file: opens a file in the IDE editor and brings it to the front; returns no content.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterOpenFile(TToolRegistry& ARegistry);
}
