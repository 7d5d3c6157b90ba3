// The plug-in's two entries in the suite menu: "MCP Server" (the server window) and "Set up project for MCP..."
// (the project set-up for a folder the user picks).
#pragma once

namespace zant::mcp {

// Main thread; nothing without the host's menu.
void AddMcpMenuItems();
void FreeMcpMenuItems();
// The set-up command: picks the folder, runs the set-up, reports the result in a message box.
void RunProjectSetupDialog();

}  // namespace zant::mcp
