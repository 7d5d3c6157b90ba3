// The OS process id of the program being debugged, as the debugger notifications report it.
#pragma once

#include <cstdint>

namespace zant::mcp {

// Stores the id and counts a start (main thread).
void SetDebuggeePid(uint32_t APid);
// Stores the id without counting a start (main thread).
void StoreDebuggeePid(uint32_t APid);
// Clears the id only when it is still APid (main thread).
void ClearDebuggeePidIf(uint32_t APid);
// Any thread; 0 = unknown.
uint32_t GetDebuggeePid();
int32_t GetDebuggeeStartCount();

}  // namespace zant::mcp
