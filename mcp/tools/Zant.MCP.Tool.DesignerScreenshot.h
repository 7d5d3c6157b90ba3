// designer_screenshot: the design-time picture of a form in the form designer, as a PNG file.
#pragma once

#include <string>

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerScreenshot(TToolRegistry& ARegistry);

}  // namespace zant::mcp
