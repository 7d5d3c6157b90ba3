// ide_run_application: builds and starts a project under the IDE debugger and answers with its process id.
#pragma once

#include "Zant.MCP.ToolRegistry.h"

namespace zant::mcp {
void RegisterIDERunApp(TToolRegistry& ARegistry);
}
