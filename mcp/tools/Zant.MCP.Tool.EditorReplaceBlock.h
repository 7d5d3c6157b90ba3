// editor_replace_block.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
// Declares the function that registers editor_replace_block with a tool registry.
void RegisterEditorReplaceBlock(TToolRegistry& ARegistry);
}
