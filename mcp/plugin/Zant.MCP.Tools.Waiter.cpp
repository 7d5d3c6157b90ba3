// The tool waiter and the execution shapes that queue, await and poll a tool's main-thread body.
#include "Zant.MCP.Tools.Waiter.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "Zant.MCP.CoreLog.h"
#include "Zant.MCP.IdeLock.h"
#include "rtl/Clock.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Threads.h"

namespace zant::mcp {

namespace {

class TToolWaiter : public rtl::TInterfacedObject<IToolWaiter> {
 public:
  TToolWaiter() : FEvent(true, false) {}

  void SetResult(const TMcpToolResult& AResult) override {
    std::lock_guard<std::mutex> guard(FLock);
    FResult = AResult;
  }
  TMcpToolResult GetResult() override {
    std::lock_guard<std::mutex> guard(FLock);
    return FResult;
  }
  void Signal() override {
    std::vector<rtl::IntfPtr<rtl::IInterface>> holds;
    {
      std::lock_guard<std::mutex> guard(FLock);
      FSignaled = true;
      holds.swap(FHolds);
    }
    FEvent.SetEvent();
    // One by one, outside the lock: a hold's end may take other locks.
    for (auto& h : holds) h = nullptr;
  }
  bool WaitFor(uint32_t ATimeoutMs) override { return FEvent.WaitFor(ATimeoutMs) == rtl::wrSignaled; }
  void Abandon() override {
    std::lock_guard<std::mutex> guard(FLock);
    FAbandoned = true;
  }
  bool IsAbandoned() override {
    std::lock_guard<std::mutex> guard(FLock);
    return FAbandoned;
  }
  bool HoldUntilSignaled(const std::vector<rtl::IntfPtr<rtl::IInterface>>& AHolds) override {
    std::lock_guard<std::mutex> guard(FLock);
    if (FSignaled) return false;
    FAbandoned = true;
    FHolds.insert(FHolds.end(), AHolds.begin(), AHolds.end());
    return true;
  }

 private:
  rtl::TEvent FEvent;
  std::mutex FLock;
  TMcpToolResult FResult;
  bool FAbandoned = false;
  bool FSignaled = false;
  std::vector<rtl::IntfPtr<rtl::IInterface>> FHolds;
};

TMcpToolResult BodyError(const std::string& AMessage) {
  TMcpToolResult r("Error: " + AMessage);
  r.IsError = true;
  return r;
}

// The queued body: whatever happens in it, the waiter gets a result and its signal at once, so the request
// thread and the holds never wait for a body that already failed.
struct TQueuedBody {
  std::string ToolName;
  TToolBody Body;
  std::function<std::string(const TMcpToolResult&)> Summary;
  std::function<bool(const TMcpToolResult&)> IsWarning;

  void operator()(const rtl::IntfPtr<IToolWaiter>& AWaiter) const {
    TMcpToolResult result;
    try {
      result = Body();
    } catch (const std::exception& e) {
      result = BodyError(e.what());
    } catch (...) {
      result = BodyError("unknown exception");
    }
    AWaiter->SetResult(result);
    AWaiter->Signal();
    if (!AWaiter->IsAbandoned()) return;
    const std::string line =
        ToolName + " finished after the call had returned: " + (Summary ? Summary(result) : result.Text);
    if (IsWarning && IsWarning(result)) CoreLogWarning(line);
    else CoreLogInfo(line);
  }
};

// Queues the body; false when the loop is shutting down and it will never run.
bool QueueBody(const rtl::IntfPtr<IToolWaiter>& AWaiter, TQueuedBody ABody) {
  return rtl::MainLoop::Post([AWaiter, body = std::move(ABody)] { body(AWaiter); });
}

TMcpToolResult NotQueued(const std::string& AToolName) {
  return BodyError("the IDE is shutting down - " + AToolName + " was not run.");
}

int64_t MsSince(rtl::Clock::SteadyTime AStart) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(rtl::Clock::Steady() - AStart).count();
}

rtl::TJson DialogJson(const TDialogInfo& ADialog) {
  rtl::TJson buttons = rtl::TJson::array();
  for (const auto& b : ADialog.Buttons) buttons.push_back(b.Caption);
  return rtl::TJson{{"handle", reinterpret_cast<uintptr_t>(ADialog.Handle)},
                    {"class", ADialog.WindowClass},
                    {"title", ADialog.Title},
                    {"buttons", std::move(buttons)}};
}

}  // namespace

rtl::IntfPtr<IToolWaiter> NewToolWaiter() { return rtl::IntfPtr<IToolWaiter>(new TToolWaiter()); }

TMcpToolResult RunOnMainThread(const TToolBody& ABody) {
  TMcpToolResult result;
  rtl::MainLoop::Send([&] { result = ABody(); });
  return result;
}

TMcpToolResult RunQueued(const TQueuedShape& AShape, TToolBody ABody) {
  auto answer = [&](TMcpToolResult r) {
    if (r.Text.empty()) {
      r.Text = AShape.EmptyResultError;
      r.IsError = true;
    }
    return r;
  };
  rtl::IntfPtr<IToolWaiter> waiter = NewToolWaiter();
  // The wait counts from the queueing, however soon the body starts.
  const rtl::Clock::SteadyTime start = rtl::Clock::Steady();
  const int64_t limitMs = static_cast<int64_t>(AShape.WaitSeconds) * 1000;
  if (!QueueBody(waiter, {AShape.ToolName, std::move(ABody), AShape.Summary, AShape.SummaryIsWarning}))
    return NotQueued(AShape.ToolName);
  for (int64_t left = limitMs; left > 0; left = limitMs - MsSince(start))
    if (waiter->WaitFor(static_cast<uint32_t>(left))) return answer(waiter->GetResult());
  if (waiter->HoldUntilSignaled({HoldIdeLockBeyondCall(), HoldCallRule()}))
    return AShape.StillRunning ? AShape.StillRunning() : TMcpToolResult();
  return answer(waiter->GetResult());
}

TMcpToolResult RunPolled(const TPolledShape& AShape, TToolBody ABody) {
  rtl::IntfPtr<IToolWaiter> waiter = NewToolWaiter();
  const rtl::Clock::SteadyTime start = rtl::Clock::Steady();
  if (!QueueBody(waiter, {AShape.ToolName, std::move(ABody), nullptr, nullptr})) return NotQueued(AShape.ToolName);
  TMcpToolResult answer;
  for (;;) {
    if (waiter->WaitFor(PolledIntervalMs)) return waiter->GetResult();
    TDialogInfo dialog;
    if (FindModalDialog(dialog) && dialog.Handle) {
      answer = AShape.DialogAnswer(dialog);
      break;
    }
    if (MsSince(start) >= PolledTimeoutMs) {
      answer = AShape.TimeoutAnswer();
      break;
    }
  }
  // The body may still run (once the dialog closes): until it ends, the IDE lock stays with this tool.
  if (!waiter->HoldUntilSignaled({HoldIdeLockBeyondCall()})) return waiter->GetResult();
  return answer;
}

TDialogRefusal DialogRefusal(const std::string& AToolName, TMcpReturnType AReturnType, const TDialogInfo& ADialog) {
  const TIdeLockState lock = GetIdeLockState();
  TDialogRefusal r;
  std::string hint;
  const bool busy = lock.Held && lock.OwnerThreadId != rtl::TThread::CurrentThreadId();
  if (busy) {
    r.Message = lock.ContinuesAfterCall
                    ? rtl::Format("IDE is busy: the work started by tool \"%s\" is still running (%d ms so far) "
                                  "although its call has already returned, and a modal dialog is open meanwhile: "
                                  "%s (\"%s\") - refusing to run %s.",
                                  lock.OwnerTool, lock.ElapsedMs, ADialog.WindowClass, ADialog.Title, AToolName)
                    : rtl::Format("IDE is busy: tool \"%s\" has been running for %d ms, and a modal dialog is open "
                                  "meanwhile: %s (\"%s\") - refusing to run %s.",
                                  lock.OwnerTool, lock.ElapsedMs, ADialog.WindowClass, ADialog.Title, AToolName);
    hint = "Retry once that work has ended - the dialog is normally part of it and closes with it (project_compile "
           "and project_clean acknowledge their own progress dialog). Only if it stays open after the work should "
           "have ended, read it with ide_get_dialogs and answer it with ide_dialog_click(handle, button).";
  } else {
    r.Message = rtl::Format("IDE is blocked by a modal dialog: %s (\"%s\") - refusing to run %s.", ADialog.WindowClass,
                            ADialog.Title, AToolName);
    hint = "Read it with ide_get_dialogs, answer it with ide_dialog_click(handle, button) - both work while the IDE "
           "is blocked - then retry.";
  }
  if (AReturnType == mrtJson) {
    rtl::TJson j{{"error", r.Message}};
    if (busy) {
      j["busy"] = true;
      if (!lock.OwnerTool.empty()) j["runningTool"] = lock.OwnerTool;
      j["elapsedMs"] = lock.ElapsedMs;
      if (lock.ContinuesAfterCall) j["continuesAfterCall"] = true;
    } else {
      j["dialogOpen"] = true;
    }
    j["dialog"] = DialogJson(ADialog);
    j["hint"] = hint;
    r.Result.Text = rtl::JsonToString(j);
  } else {
    r.Result.Text = r.Message + " " + hint;
  }
  r.Result.IsError = true;
  return r;
}

}  // namespace zant::mcp
