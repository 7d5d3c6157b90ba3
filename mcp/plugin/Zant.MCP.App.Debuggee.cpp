// The debuggee's id and start counter: plain values written on the main thread, read anywhere.
#include "Zant.MCP.App.Debuggee.h"

#include <atomic>

namespace zant::mcp {

namespace {
std::atomic<uint32_t> gPid{0};
std::atomic<int32_t> gStarts{0};
}  // namespace

void SetDebuggeePid(uint32_t APid) {
  gPid = APid;
  ++gStarts;
}

void StoreDebuggeePid(uint32_t APid) { gPid = APid; }

void ClearDebuggeePidIf(uint32_t APid) {
  uint32_t expected = APid;
  gPid.compare_exchange_strong(expected, 0);
}

uint32_t GetDebuggeePid() { return gPid; }
int32_t GetDebuggeeStartCount() { return gStarts; }

}  // namespace zant::mcp
