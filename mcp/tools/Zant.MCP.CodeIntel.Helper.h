// What the code intelligence tools share: the waiter that turns an asynchronous code-insight callback into
// something a worker thread can wait for, and small look-ups of managers, severities and edit views.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Interface.h"
#include "toolsapi/CodeInsight.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

// What one callback delivered.
struct TCodeIntelAsyncResult {
  bool Received = false;
  int64_t ElapsedMs = 0;   // from Arm to the callback
  uint64_t ThreadId = 0;   // the thread that ran the callback
  std::string FileName;
  int32_t Line = 0;
  int32_t CharIndex = 0;   // 0-based
  std::string Hint;
  bool IsError = false;
  std::string Message;
};

struct ICodeIntelWaiter : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{7C4E1A62-9D38-4F5B-8E21-3A6C05B7D9F4}");
  // Clears the result, starts the watch and keeps the waiter alive until a callback arrives (or Disarm), even
  // when every caller has released it: the IDE may call back late.
  virtual void Arm() = 0;
  // For a request that was never dispatched: drops what Arm kept.
  virtual void Disarm() = 0;
  virtual ota::TOTAGotoDefinitionCallBackEx GotoCallback() = 0;
  virtual ota::TOTAHintTextCallBack HintCallback() = 0;
  // True when a callback arrived within the milliseconds (of rtl::Clock time).
  virtual bool WaitSignaled(uint32_t ATimeoutMs) = 0;
  virtual TCodeIntelAsyncResult Snapshot() = 0;
  virtual int32_t GetOperationId() = 0;   // -1 until set
  virtual void SetOperationId(int32_t AValue) = 0;
};

// Any thread.
rtl::IntfPtr<ICodeIntelWaiter> NewCodeIntelWaiter();

// Main thread: the first of the IDE's code-insight managers that handles the file; nil when none does or the
// IDE has no code-insight services.
rtl::IntfPtr<ota::IOTACodeInsightManager> FindCodeInsightManager(const std::string& AFileName);
// 1 "error", 2 "warning", 3 "hint", anything else "unknown".
std::string SeverityName(int32_t ASeverity);
// The editor's first edit view, nil when it has none.
rtl::IntfPtr<ota::IOTAEditView> FirstEditView(const rtl::IntfPtr<ota::IOTASourceEditor>& AEditor);

}  // namespace zant::mcp
