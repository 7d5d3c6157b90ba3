// editor_insert_text: writes text at the cursor of a named file, with CR LF line breaks.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterInsertText(TToolRegistry& ARegistry);
}
