// The tool waiter and the execution shapes that queue, await and poll a tool's main-thread body.
#include "Zant.MCP.Tools.Waiter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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

std::atomic<bool> gCallWaitsClosed{false};

class TToolWaiter : public rtl::TInterfacedObject<IToolWaiter> {
 public:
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
    FSignal.notify_all();
    // One by one, outside the lock: a hold's end may take other locks.
    for (auto& h : holds) h = nullptr;
  }
  // Checked against the loop's end under the lock, which the waits re-check under too: either the work begins
  // before the close and is waited for, or it never begins.
  bool BeginWork() override {
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (!rtl::MainLoop::Terminated()) {
        FBegun = true;
        return true;
      }
      FNeverRan = true;
    }
    Signal();
    return false;
  }
  void DropWork() override {
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (FBegun) return;
      FNeverRan = true;
    }
    Signal();
  }
  bool WaitFor(uint32_t ATimeoutMs) override {
    return WaitUntil(rtl::Clock::Steady() + std::chrono::milliseconds(ATimeoutMs));
  }
  // The shapes wait for fixed points in time, so a clock that moves before the wait begins is no lost wake-up.
  bool WaitUntil(rtl::Clock::SteadyTime ADeadline) {
    std::unique_lock<std::mutex> lock(FLock);
    rtl::Clock::WaitUntil(lock, FSignal, ADeadline, [this] { return FSignaled || WaitsEnded(); });
    if (FNeverRan || (!FSignaled && WaitsEnded())) throw EIdeClosing();
    return FSignaled;
  }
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
  std::mutex FLock;
  std::condition_variable FSignal;  // the waiter's event: set once by Signal, never reset
  TMcpToolResult FResult;
  bool FAbandoned = false;
  bool FSignaled = false;
  bool FBegun = false;
  bool FNeverRan = false;
  std::vector<rtl::IntfPtr<rtl::IInterface>> FHolds;

  bool WaitsEnded() const {
    return gCallWaitsClosed.load() || (!FBegun && rtl::MainLoop::ClosedToThisThread());
  }
};

TMcpToolResult BodyError(const std::string& AMessage) {
  TMcpToolResult r("Error: " + AMessage);
  r.IsError = true;
  return r;
}

// The queued body: whatever happens in it, the waiter gets a result and its signal at once, so the request
// thread and the holds never wait for a body that already failed. A body the IDE's close finds not yet started
// does not start.
struct TQueuedBody {
  std::string ToolName;
  TToolBody Body;
  std::function<std::string(const TMcpToolResult&)> Summary;
  std::function<bool(const TMcpToolResult&)> IsWarning;

  void operator()(const rtl::IntfPtr<IToolWaiter>& AWaiter) const {
    if (!AWaiter->BeginWork()) return;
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

// Tells its waiter when it goes without its body having begun (the loop dropped it at its shutdown).
struct TQueuedWork {
  explicit TQueuedWork(rtl::IntfPtr<IToolWaiter> AWaiter) : Waiter(std::move(AWaiter)) {}
  TQueuedWork(const TQueuedWork&) = delete;
  TQueuedWork& operator=(const TQueuedWork&) = delete;
  ~TQueuedWork() { Waiter->DropWork(); }
  rtl::IntfPtr<IToolWaiter> Waiter;
};

// Queues the body; false when the loop is shutting down and it will never run.
bool QueueBody(const rtl::IntfPtr<IToolWaiter>& AWaiter, TQueuedBody ABody) {
  auto work = std::make_shared<TQueuedWork>(AWaiter);
  return rtl::MainLoop::Post([work, body = std::move(ABody)] { body(work->Waiter); });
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

void CloseCallWaits() {
  gCallWaitsClosed = true;
  rtl::Clock::WakeAll();
}

void OpenCallWaits() { gCallWaitsClosed = false; }

std::string IdeClosingText(const std::string& AToolName) {
  return "IDE is closing - " + AToolName + " did not run to its end.";
}

bool CallWaitsClosed() { return gCallWaitsClosed.load() || rtl::MainLoop::ClosedToThisThread(); }

bool WaitForIde(std::unique_lock<std::mutex>& ALock, std::condition_variable& ACv, rtl::Clock::SteadyTime ADeadline,
                const std::function<bool()>& AReady) {
  rtl::Clock::WaitUntil(ALock, ACv, ADeadline, [&] { return AReady() || CallWaitsClosed(); });
  return AReady();
}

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
  rtl::IntfPtr<TToolWaiter> waiter(new TToolWaiter());
  // The wait counts from the queueing, however soon the body starts.
  const rtl::Clock::SteadyTime deadline = rtl::Clock::Steady() + std::chrono::seconds(AShape.WaitSeconds);
  if (!QueueBody(waiter, {AShape.ToolName, std::move(ABody), AShape.Summary, AShape.SummaryIsWarning}))
    return NotQueued(AShape.ToolName);
  if (waiter->WaitUntil(deadline)) return answer(waiter->GetResult());
  if (waiter->HoldUntilSignaled({HoldIdeLockBeyondCall(), HoldCallRule()}))
    return AShape.StillRunning ? AShape.StillRunning() : TMcpToolResult();
  return answer(waiter->GetResult());
}

TMcpToolResult RunPolled(const TPolledShape& AShape, TToolBody ABody) {
  rtl::IntfPtr<TToolWaiter> waiter(new TToolWaiter());
  const rtl::Clock::SteadyTime start = rtl::Clock::Steady();
  if (!QueueBody(waiter, {AShape.ToolName, std::move(ABody), nullptr, nullptr})) return NotQueued(AShape.ToolName);
  TMcpToolResult answer;
  for (int64_t poll = 1;; ++poll) {
    if (waiter->WaitUntil(start + std::chrono::milliseconds(poll * PolledIntervalMs))) return waiter->GetResult();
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
