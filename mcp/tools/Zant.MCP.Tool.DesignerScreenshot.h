// designer_screenshot: the design-time picture of a form in the form designer, as a PNG file.
#pragma once

#include <string>

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterDesignerScreenshot(TToolRegistry& ARegistry);

// Any thread. The file a "path" argument may name: a ".png" file in the temporary folder or in the active
// project's folder (a relative path is taken against that folder). AResolved is the full path; the result is the
// error text (with "Error: "), empty when the path may be written.
std::string CheckScreenshotPath(const std::string& APath, std::string& AResolved);
}  // namespace zant::mcp
