// project_clean: removing a project's compiled output.
#pragma once

#include <string>

#include "Zant.MCP.ToolRegistry.h"
#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {
void RegisterProjectClean(TToolRegistry& ARegistry);
// Main thread: why a clean of the project failed (the output file left, whether it is loaded, the build log's
// error lines), each piece on a line of its own.
std::string CleanFailureReason(const rtl::IntfPtr<ota::IOTAProject>& AProject);
}
