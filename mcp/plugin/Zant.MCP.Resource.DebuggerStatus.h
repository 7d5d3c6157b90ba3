// The resource "delphi-ide://debugger-status": whether a debugged process runs, and which.
#pragma once

#include "rtl/Json.h"

namespace zant::mcp {

// Main thread: {"running": false} while nothing is debugged; while a process runs also "pid" (null until the
// OS process id is confirmed), "exe" and "state".
rtl::TJson DebuggerStatusJson();

void RegisterDebuggerStatusResource();

}  // namespace zant::mcp
