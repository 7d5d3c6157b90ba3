// editor_insert_block.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that registers editor_insert_block with a tool registry.
void RegisterEditorInsertBlock(TToolRegistry& ARegistry);
}
