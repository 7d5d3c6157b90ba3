// The tool units' registration, called once when the plug-in library loads, in a fixed order.
#pragma once

namespace zant::mcp {

// Adds every tool of the plug-in to ToolRegistry(); a second call adds nothing.
void RegisterTools();

}  // namespace zant::mcp
