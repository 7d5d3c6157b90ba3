// The code-insight waiter and the look-ups the code intelligence tools share.
#include "Zant.MCP.CodeIntel.Helper.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Clock.h"
#include "rtl/Threads.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// The references that armed waiters keep on themselves. Held here rather than as a bare count so that the
// waiters whose callback never came are still released when the plug-in unloads.
std::mutex GArmedLock;
// Built on first use. Keep and Drop touch the list while holding GArmedLock.
std::vector<IntfPtr<ICodeIntelWaiter>>& Armed() {
  static std::vector<IntfPtr<ICodeIntelWaiter>> armed;
  return armed;
}

// Adds one entry per Arm. Drop takes out one entry at a time, so each Arm is balanced by one
// callback or one Disarm.
void Keep(ICodeIntelWaiter* AWaiter) {
  std::lock_guard guard(GArmedLock);
  Armed().push_back(AWaiter);
}

// Released outside the lock: the last reference may go here.
void Drop(ICodeIntelWaiter* AWaiter) {
  IntfPtr<ICodeIntelWaiter> dropped;
  std::lock_guard guard(GArmedLock);
  auto& armed = Armed();
  auto it = std::find(armed.begin(), armed.end(), IntfPtr<ICodeIntelWaiter>(AWaiter));
  // Nothing to release when the entry is already gone, for example when Disarm follows a callback
  // that has been delivered.
  if (it == armed.end()) return;
  dropped = std::move(*it);
  armed.erase(it);
  // dropped is released after the guard (declared before it).
}

// Carries one asynchronous answer from the thread that runs the callback to a thread that waits.
// The order is Arm, dispatch with GotoCallback or HintCallback, WaitSignaled, then Snapshot; a
// request that could not be dispatched needs Disarm instead. FLock guards the result, the flag,
// the start time and the operation id.
class TCodeIntelWaiter : public rtl::TInterfacedObject<ICodeIntelWaiter> {
 public:
  void Arm() override {
    {
      std::lock_guard guard(FLock);
      // Cleared together with the flag under one lock, so an answer to an earlier request is not
      // taken for the new one.
      FResult = {};
      FStarted = rtl::Clock::Steady();
      FSignaled = false;
    }
    Keep(this);
  }
  void Disarm() override { Drop(this); }
  ota::TOTAGotoDefinitionCallBackEx GotoCallback() override {
    // Bound to the bare object; the entry that Arm puts in the armed list is what keeps it alive
    // until the call comes.
    return ota::TOTAGotoDefinitionCallBackEx::Bind<&TCodeIntelWaiter::OnGoto>(this);
  }
  ota::TOTAHintTextCallBack HintCallback() override {
    return ota::TOTAHintTextCallBack::Bind<&TCodeIntelWaiter::OnHint>(this);
  }
  bool WaitSignaled(uint32_t ATimeoutMs) override {
    std::unique_lock guard(FLock);
    // The predicate reads the flag, not the notification, so a callback that arrived before the
    // wait began still counts.
    return WaitForIde(guard, FEvent, rtl::Clock::Steady() + std::chrono::milliseconds(ATimeoutMs),
                      [this] { return FSignaled; });
  }
  TCodeIntelAsyncResult Snapshot() override {
    std::lock_guard guard(FLock);
    // A copy made under the lock; a late callback cannot change what the caller is reading.
    return FResult;
  }
  int32_t GetOperationId() override {
    std::lock_guard guard(FLock);
    return FOperationId;
  }
  void SetOperationId(int32_t AValue) override {
    std::lock_guard guard(FLock);
    FOperationId = AValue;
  }

 private:
  // The common path of both callbacks: fill the result, raise the flag, wake the waiters, drop the
  // armed reference. The flag comes after the filling so that a thread that sees it finds the
  // result written.
  template <class F>
  void Deliver(F&& AFill) {
    IntfPtr<ICodeIntelWaiter> self(this);  // the waiter outlives its own callback
    try {
      std::lock_guard guard(FLock);
      FResult.Received = true;
      FResult.ElapsedMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(rtl::Clock::Steady() - FStarted).count();
      FResult.ThreadId = rtl::TThread::CurrentThreadId();
      // Copying the strings may throw. The exception is swallowed so that it does not travel into
      // the caller of the callback, and the signal below is still given.
      AFill(FResult);
    } catch (...) {
    }
    {
      std::lock_guard guard(FLock);
      FSignaled = true;
    }
    FEvent.notify_all();
    // Comes last because it may remove the last outside reference; "self" holds the object until
    // this method returns.
    Drop(this);
  }
  void OnGoto(const std::string& AFileName, int ALine, int ACharIndex, bool AIsError, const std::string& AMessage) {
    Deliver([&](TCodeIntelAsyncResult& r) {
      r.FileName = AFileName;
      r.Line = ALine;
      r.CharIndex = ACharIndex;
      r.IsError = AIsError;
      r.Message = AMessage;
    });
  }
  void OnHint(const std::string& AHint, bool AIsError, const std::string& AMessage) {
    Deliver([&](TCodeIntelAsyncResult& r) {
      r.Hint = AHint;
      r.IsError = AIsError;
      r.Message = AMessage;
    });
  }

  std::mutex FLock;
  std::condition_variable FEvent;  // manual reset: stays set once signalled until the next Arm
  bool FSignaled = false;
  TCodeIntelAsyncResult FResult;
  rtl::Clock::SteadyTime FStarted{};
  int32_t FOperationId = -1;
};

}  // namespace

IntfPtr<ICodeIntelWaiter> NewCodeIntelWaiter() { return new TCodeIntelWaiter(); }

IntfPtr<ota::IOTACodeInsightManager> FindCodeInsightManager(const std::string& AFileName) {
  IntfPtr<ota::IOTACodeInsightServices> services = plugin::IDEService<ota::IOTACodeInsightServices>();
  if (!services) return nullptr;
  // The order of the managers decides when several handle the file. Empty slots are skipped.
  for (int i = 0; i < services->GetCodeInsightManagerCount(); ++i)
    if (IntfPtr<ota::IOTACodeInsightManager> manager = services->GetCodeInsightManager(i))
      if (manager->HandlesFile(AFileName)) return manager;
  return nullptr;
}

std::string SeverityName(int32_t ASeverity) {
  switch (ASeverity) {
    case 1: return "error";
    case 2: return "warning";
    case 3: return "hint";
    default: return "unknown";
  }
}

// A null editor also gives nullptr, so callers can pass on the result of a failed lookup.
IntfPtr<ota::IOTAEditView> FirstEditView(const IntfPtr<ota::IOTASourceEditor>& AEditor) {
  return AEditor && AEditor->GetEditViewCount() > 0 ? AEditor->GetEditView(0) : nullptr;
}

}  // namespace zant::mcp
