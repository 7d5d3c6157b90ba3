// editor_delete_block.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that adds the block deletion tool to a registry.
void RegisterEditorDeleteBlock(TToolRegistry& ARegistry);
}
