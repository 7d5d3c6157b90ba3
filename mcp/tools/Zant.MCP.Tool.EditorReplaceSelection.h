// editor_replace_selection: replaces the selection of a named file, with CR LF line breaks.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterReplaceSelection(TToolRegistry& ARegistry);
}
