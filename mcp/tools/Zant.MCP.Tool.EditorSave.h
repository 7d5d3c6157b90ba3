// editor_save_current_file and editor_save_all: writing editor content to disk.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterSaveCurrent(TToolRegistry& ARegistry);
void RegisterSaveAll(TToolRegistry& ARegistry);
}
