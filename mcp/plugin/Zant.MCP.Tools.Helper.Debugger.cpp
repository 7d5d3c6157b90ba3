// The debugger helpers: current thread, deferred evaluations, steps, the session check, threads as JSON.
#include "Zant.MCP.Tools.Helper.Debugger.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Zant.MCP.App.Debuggee.h"
#include "Zant.MCP.App.WindowUtils.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Clock.h"
#include "rtl/Format.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "toolsapi/DebuggerThreadAPI.h"
#include "toolsapi/NotifierObject.h"
#include "vcl/Forms.h"
#include "win/WaitChain.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Reads and drives the debugged process through the IDE's debugger interfaces on behalf of tool
// calls. RunEvaluatorStep, RunDebugStep and the session checks send short pieces of work to the
// main thread through OnMain and do their waiting between them on the calling thread, which leaves
// the IDE free to handle debugger events. A deferred evaluation comes back through a notifier into
// a frame shared with the waiting call; steps and ended sessions are followed by polling. Helpers
// that touch the interfaces directly, such as GetCurrentDebugThread and EvaluateExpression, are
// meant to run inside that main-thread work.
constexpr uint32_t kEvalBufferSize = 4096;

// The frame of one RunEvaluatorStep call, shared with its watch: a late answer after the call gave up finds the
// frame finished and leaves it alone.
struct TEvalFrame {
  // Guards the three members below; the watch writes the answer on one side, the waiting call
  // reads it and sets Finished on the other.
  std::mutex Lock;
  std::condition_variable Arrived;
  bool Finished = false;
  bool HasLate = false;
  TDebugEvalResult Late;
};

std::atomic<uint64_t> gWaitsBegun{0};

// Waits on rtl::Clock until ready(), the time is up or the IDE closes; counted once the deadline is fixed.
bool ClockWait(std::unique_lock<std::mutex>& ALock, std::condition_variable& ACv, uint32_t AMs,
               const std::function<bool()>& AReady) {
  const rtl::Clock::SteadyTime deadline = rtl::Clock::Steady() + std::chrono::milliseconds(AMs);
  // After the deadline, not before: whoever sees the count rise can rely on that wait's deadline
  // being fixed already.
  ++gWaitsBegun;
  return WaitForIde(ALock, ACv, deadline, AReady);
}

// Passes on the first completion of the awaited kind and ignores the rest, so a watch for a
// modification is not satisfied by an evaluation that ends meanwhile. The two EvaluateComplete
// overloads differ only in the width of the address, which is not used.
class TDebugDeferredWatch : public ota::TNotifierObject<ota::IOTAThreadNotifier160> {
 public:
  TDebugDeferredWatch(TDebugDeferredKind AAwaits, std::function<void(const TDebugEvalResult&)> AOnComplete)
      : FAwaits(AAwaits), FOnComplete(std::move(AOnComplete)) {}
  void ThreadNotify(ota::TOTANotifyReason) override {}
  void EvaluateComplete(const std::string&, const std::string& AResult, bool ACanModify, uint32_t, uint32_t,
                        int AReturnCode) override {
    Report(dkEvaluate, AResult, ACanModify, AReturnCode);
  }
  void EvaluateComplete(const std::string&, const std::string& AResult, bool ACanModify, uint64_t, uint32_t,
                        int AReturnCode) override {
    Report(dkEvaluate, AResult, ACanModify, AReturnCode);
  }
  void ModifyComplete(const std::string&, const std::string& AResult, int AReturnCode) override {
    Report(dkModify, AResult, false, AReturnCode);
  }

 private:
  void Report(TDebugDeferredKind AKind, const std::string& AText, bool ACanModify, int AReturnCode) {
    if (AKind != FAwaits || !FOnComplete) return;
    TDebugEvalResult r;
    r.Outcome = AReturnCode == 0 ? ota::erOK : ota::erError;
    r.Text = AText;
    r.CanModify = ACanModify;
    r.Deferred = true;
    // Moved out before it is called, so a further notification raised while it runs finds no
    // callback, and what the callback captured is released on return. The explicit nullptr is
    // needed because a moved-from std::function has no specified state.
    auto complete = std::move(FOnComplete);
    FOnComplete = nullptr;  // fires once
    complete(r);
  }
  TDebugDeferredKind FAwaits;
  std::function<void(const TDebugEvalResult&)> FOnComplete;
};

// Reads up to the first NUL. The callers fill the buffer with zeros beforehand, so an evaluator
// that writes nothing gives an empty text.
std::string BufferText(const char* ABuffer) { return std::string(ABuffer); }

// Callers capture their locals by reference and read them right afterwards, so this depends on
// Send returning only once the work has run. The work catches its own exceptions and reports them
// through those locals.
template <class F>
void OnMain(F&& AWork) {
  rtl::MainLoop::Send(std::forward<F>(AWork));
}

}  // namespace

void DebugSleep(uint32_t AMs) {
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(m);
  // Nobody notifies this variable and the condition is never true, so the wait ends at the
  // deadline or when the IDE closes; a plain thread sleep would not notice the latter.
  ClockWait(lock, cv, AMs, [] { return false; });
}

uint64_t DebugWaitsBegun() { return gWaitsBegun; }

IntfPtr<ota::IOTADebuggerServices> DebuggerServices() { return plugin::IDEService<ota::IOTADebuggerServices>(); }

bool IsProcessHalted(const IntfPtr<ota::IOTAProcess>& AProcess) {
  if (!AProcess) return false;
  const ota::TOTAProcessState state = AProcess->GetProcessState();
  return state == ota::psStopped || state == ota::psException;
}

bool GetCurrentDebugThread(IntfPtr<ota::IOTAThread>& AThread, std::string& AError) {
  // Cleared first and set only after the last check, so a false result always comes with a null
  // thread and a reason in AError.
  AThread = nullptr;
  IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
  if (!debugger) {
    AError = "IOTADebuggerServices not available";
    return false;
  }
  IntfPtr<ota::IOTAProcess> process = debugger->GetCurrentProcess();
  if (!process) {
    AError = "No debug session active (run the app and stop at a breakpoint first)";
    return false;
  }
  IntfPtr<ota::IOTAThread> thread = process->GetCurrentThread();
  if (!thread) {
    AError = "No current thread";
    return false;
  }
  // A thread switched to while it waits is not stopped itself, but its halted process can still be inspected.
  if (!IsProcessHalted(process)) {
    AError = "Process is running, not paused - this requires a halt at a breakpoint (use ide_pause_app to halt it)";
    return false;
  }
  AThread = thread;
  return true;
}

// Makes one attempt and does not wait. With erDeferred as the outcome the text is not the result
// yet; RunEvaluatorStep collects that later.
TDebugEvalResult EvaluateExpression(const IntfPtr<ota::IOTAThread>& AThread, const std::string& AExpression,
                                    bool AAllowSideEffects) {
  std::vector<char> buffer(kEvalBufferSize, '\0');
  bool canModify = false;
  uint64_t address = 0;
  uint32_t size = 0, value = 0;
  TDebugEvalResult r;
  r.Outcome = AThread->Evaluate(AExpression, buffer.data(), kEvalBufferSize, canModify, AAllowSideEffects, "",
                                address, size, value);
  r.Text = BufferText(buffer.data());
  r.CanModify = canModify;
  return r;
}

// Takes no expression: the value goes to what the thread evaluated last, so an evaluation of the
// target has to come first on the same thread.
TDebugEvalResult ModifyExpression(const IntfPtr<ota::IOTAThread>& AThread, const std::string& AValue) {
  std::vector<char> buffer(kEvalBufferSize, '\0');
  int value = 0;
  TDebugEvalResult r;
  r.Outcome = AThread->Modify(AValue, buffer.data(), kEvalBufferSize, value);
  r.Text = BufferText(buffer.data());
  return r;
}

// An empty answer stands for success, which EvaluateOnCurrentThread passes on as its empty
// AErrorText.
std::string DescribeEvalResult(const TDebugEvalResult& AResult, const std::string& AWhat) {
  switch (AResult.Outcome) {
    case ota::erOK: return {};
    case ota::erError:
      return AResult.Text.empty() ? AWhat + " failed (the expression could not be processed)"
                                  : AWhat + " failed: " + AResult.Text;
    case ota::erDeferred:
      return rtl::Format("%s has not completed within %d s. The evaluator had to run code in the debuggee for it (a "
                         "function call, a property with an access method, a string assignment), and its result has "
                         "not arrived. It may still arrive - until then the evaluator may report busy. If the code "
                         "stopped at a breakpoint or an exception, see ide_get_call_stack and ide_get_dialogs.",
                         AWhat, static_cast<int>(DeferredEvalWaitMs / 1000));
    case ota::erBusy: return "The evaluator is busy with another operation - try again shortly";
  }
  return "Unknown evaluator result";
}

// Runs AStep on the main thread and returns its result at once unless it is deferred. Then the
// calling thread waits up to DeferredEvalWaitMs for the watch to deliver the answer, outside
// OnMain so that the main thread stays free meanwhile. AError tells only why the step could not
// run; a failed evaluation shows in the result's Outcome.
TDebugEvalResult RunEvaluatorStep(const TEvaluatorStep& AStep, TDebugDeferredKind AAwaits, std::string& AError) {
  // Shared, because the watch can outlive this call: an answer that comes after the time is up
  // still needs a valid lock and Finished flag.
  auto frame = std::make_shared<TEvalFrame>();
  TDebugEvalResult immediate;
  std::string error;
  IntfPtr<ota::IOTAThread> thread;
  int index = -1;
  OnMain([&] {
    try {
      if (!GetCurrentDebugThread(thread, error)) return;
      // GetCurrentDebugThread lets through a waiting thread of a halted process, which is enough
      // for inspection but not for evaluating, so the thread's own state is checked here.
      if (const ota::TOTAThreadState state = thread->GetState(); state != ota::tsStopped) {
        error = rtl::Format("The current thread %u (\"%s\") is %s, not stopped - the evaluator cannot run in it. "
                            "Switch to a stopped thread with ide_set_current_thread (ide_get_threads lists the "
                            "states; the thread that halted is stopped).",
                            thread->GetOSThreadID(), thread->GetThreadName(),
                            ThreadStateName(static_cast<int>(state)));
        thread = nullptr;
        return;
      }
      IntfPtr<ota::IOTAThreadNotifier> watch(new TDebugDeferredWatch(AAwaits, [frame](const TDebugEvalResult& r) {
        {
          std::lock_guard<std::mutex> guard(frame->Lock);
          if (frame->Finished) return;  // the call has given up: its result is no longer wanted
          frame->Late = r;
          frame->HasLate = true;
        }
        frame->Arrived.notify_all();
      }));
      // Registered before the step runs, so that an answer which arrives during the step or right
      // after it is not missed.
      index = thread->AddNotifier(watch);
      immediate = AStep(thread);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Nothing more is expected after an error or an immediate result, so the notifier goes away
    // within the same main-thread visit. This also covers a step that raised after the
    // registration. The index is still -1 when no notifier was added.
    if (!error.empty() || immediate.Outcome != ota::erDeferred) {
      if (thread && index >= 0) thread->RemoveNotifier(index);
      index = -1;
      thread = nullptr;
    }
  });
  AError = error;
  // The same condition as in the cleanup above: past this line the notifier is still registered
  // and has to be removed below.
  if (!error.empty() || immediate.Outcome != ota::erDeferred) return immediate;
  // Starts out as the deferred result, so a wait that runs out returns erDeferred and
  // DescribeEvalResult can say that the answer has not arrived.
  TDebugEvalResult result = immediate;
  {
    std::unique_lock<std::mutex> lock(frame->Lock);
    // The condition is tested under the lock, so an answer delivered before the wait began is
    // found at once, although its notification came too early to wake anyone.
    ClockWait(lock, frame->Arrived, DeferredEvalWaitMs, [&] { return frame->HasLate; });
    // Set under the lock the watch takes: an answer either lands before this and is returned, or
    // finds the flag and is dropped.
    frame->Finished = true;
    if (frame->HasLate) result = frame->Late;
  }
  // Posted, since the result need not wait for the removal. Thread and index are captured by value
  // because this call may have returned by the time the main thread gets to it.
  rtl::MainLoop::Post([thread, index] {
    if (thread && index >= 0) thread->RemoveNotifier(index);
  });
  return result;
}

TDebugEvalResult EvaluateOnCurrentThread(const std::string& AExpression, bool AAllowSideEffects,
                                         const std::string& ALabel, std::string& AErrorText) {
  const TDebugEvalResult r = RunEvaluatorStep(
      [&](const IntfPtr<ota::IOTAThread>& AThread) { return EvaluateExpression(AThread, AExpression, AAllowSideEffects); },
      dkEvaluate, AErrorText);
  // A reason why the step could not run takes precedence: r then holds no evaluator outcome worth
  // describing.
  if (AErrorText.empty()) AErrorText = DescribeEvalResult(r, ALabel);
  return r;
}

bool GetDebuggerState() {
  try {
    IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
    // True as long as the IDE keeps a process object, even for a process that has ended;
    // GetDebugSessionState tells those two apart.
    return debugger && debugger->GetCurrentProcess();
  } catch (...) {
    return false;
  }
}

bool IsDebuggerActiveSync() {
  bool active = false;
  OnMain([&] { active = GetDebuggerState(); });
  return active;
}

// The result says whether the process has ended, not whether its details could be read. Name and
// state are read in separate tries, so failure of the first does not prevent the second.
bool GetCurrentProcessInfo(const IntfPtr<ota::IOTAProcess>& AProcess, std::string& ADetail) {
  ADetail.clear();
  if (!AProcess) return false;
  bool stateRead = false;
  ota::TOTAProcessState state = ota::psNothing;
  try {
    ADetail = rtl::ExtractFileName(AProcess->GetExeName());
  } catch (...) {
  }
  try {
    state = AProcess->GetProcessState();
    stateRead = true;
  } catch (...) {
  }
  if (stateRead) ADetail += ", " + ota::ProcessStateTypeName(state);
  if (stateRead && (state == ota::psTerminated || state == ota::psNoProcess)) return true;
  // The debugger's state alone is not enough, as the process may be gone while the IDE still
  // reports another state; so Windows is asked by process id. Without an id nothing proves an end,
  // and the process counts as alive.
  uint32_t pid = GetDebuggeePid();
  if (pid == 0) pid = TAppWindows::ValidatedOSProcessId(AProcess);
  return pid != 0 && TAppWindows::HasProcessExited(pid);
}

TDebugSessionState GetDebugSessionState(std::string& ADetail) {
  ADetail.clear();
  try {
    IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
    IntfPtr<ota::IOTAProcess> process = debugger ? debugger->GetCurrentProcess() : nullptr;
    if (!process) return dssNone;
    return GetCurrentProcessInfo(process, ADetail) ? dssEnded : dssActive;
  } catch (...) {
    // A debugger that cannot be queried counts as no session, which WaitForNoDebugSession takes as
    // leave to go on.
    return dssNone;
  }
}

// Waits only for a session whose process has ended, since the IDE may still close that one by
// itself. A live session fails at once with ATimedOut false, and DebugSessionBlockText turns the
// pair of outputs into the matching advice.
bool WaitForNoDebugSession(std::string& ADetail, bool& ATimedOut) {
  ATimedOut = false;
  const rtl::Clock::SteadyTime start = rtl::Clock::Steady();
  for (;;) {
    TDebugSessionState state = dssNone;
    OnMain([&] { state = GetDebugSessionState(ADetail); });
    if (state == dssNone) return true;
    if (state == dssActive) return false;
    // The minus one makes an elapsed time of exactly EndedSessionWaitMs end the wait instead of
    // starting another round of 100 ms.
    if (rtl::Clock::Steady() - start > std::chrono::milliseconds(EndedSessionWaitMs - 1)) {
      ATimedOut = true;
      return false;
    }
    // Slept on the calling thread between two visits to the main thread, which can close the
    // session in the meantime.
    DebugSleep(100);
  }
}

std::string DebugSessionBlockText(const std::string& ADetail, bool ATimedOut) {
  if (ATimedOut)
    return rtl::Format("The debugged process (%s) has ended, but the IDE has not closed its debug session within %d s. "
                       "ide_stop_application closes it; then retry.",
                       ADetail, static_cast<int>(EndedSessionWaitMs / 1000));
  return rtl::Format("Debugger is active (%s). Stop the debugger first (ide_stop_application), then retry.", ADetail);
}

// Notes where the thread stands, triggers the IDE action and polls every 25 ms until the step is
// over, the process is gone or StepWaitMs is reached. Only failures before the polling give an
// error result; a time-out is an ordinary answer marked timedOut.
TMcpToolResult RunDebugStep(const std::string& AActionName, const std::string& AStepName) {
  std::string error, startFile;
  int startLine = 0;
  OnMain([&] {
    try {
      IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
      if (!debugger) {
        error = "IOTADebuggerServices not available";
        return;
      }
      IntfPtr<ota::IOTAProcess> process = debugger->GetCurrentProcess();
      if (!process) {
        error = "No debug session active (run the app and stop at a breakpoint first)";
        return;
      }
      IntfPtr<ota::IOTAThread> thread = process->GetCurrentThread();
      if (!thread) {
        error = "No current thread";
        return;
      }
      if (!IsProcessHalted(process)) {
        error = "Process is running, not paused - stepping requires a halt at a breakpoint";
        return;
      }
      // Must be read before the action: the polling compares against this position to tell a
      // completed step from one that has not begun.
      startFile = thread->GetCurrentFile();
      startLine = thread->GetCurrentLine();
      if (!ExecuteIdeAction(AActionName)) error = "IDE action not available: " + AActionName;
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  if (!error.empty()) return ToolErrorResult("Error: " + error);
  bool ran = false, finished = false, timedOut = false;
  std::string file, lastFile;
  int line = 0, lastLine = 0;
  // Counts the sleeps only, not the time spent in OnMain, so a busy main thread makes the real
  // wait longer than StepWaitMs.
  for (int64_t elapsed = 0;;) {
    DebugSleep(25);
    elapsed += 25;
    bool gone = false, stopped = false, hasThread = false;
    std::string f;
    int l = 0;
    OnMain([&] {
      try {
        IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
        IntfPtr<ota::IOTAProcess> process = debugger ? debugger->GetCurrentProcess() : nullptr;
        // An ended process whose session the IDE still keeps will never halt again.
        std::string detail;
        if (!process || GetCurrentProcessInfo(process, detail)) {
          gone = true;
          return;
        }
        IntfPtr<ota::IOTAThread> thread = process->GetCurrentThread();
        if (!thread) return;
        hasThread = true;
        stopped = IsProcessHalted(process);
        if (stopped) {
          f = thread->GetCurrentFile();
          l = thread->GetCurrentLine();
        }
      } catch (...) {
      }
    });
    if (gone) {
      finished = true;
      break;
    }
    // Remembers that some poll found the process not halted. This is what lets a step end on the
    // line it started from, as in a loop or a recursive call.
    if (!hasThread || !stopped) ran = true;
    if (stopped) {
      lastFile = f;
      lastLine = l;
    }
    if (stopped && !f.empty() && (ran || !rtl::SameText(f, startFile) || l != startLine)) {
      file = f;
      line = l;
      break;
    }
    // Tested after the halt, so a step that completes in the last round is still reported as
    // completed.
    if (elapsed >= StepWaitMs) {
      timedOut = true;
      // File and line fall back together, so the answer never pairs the file of one position with
      // the line of another. The start position serves when no halt was seen or the last one had
      // no source file.
      file = lastFile.empty() ? startFile : lastFile;
      line = lastFile.empty() ? startLine : lastLine;
      break;
    }
  }
  rtl::TJson j{{"step", AStepName}};
  if (finished) {
    j["finished"] = true;
    j["message"] = "Process is no longer paused (finished or detached)";
  } else {
    j["currentFile"] = file;
    j["currentLine"] = line;
    if (timedOut) {
      j["timedOut"] = true;
      j["message"] = "Timed out waiting for the debugger to halt; position may be stale";
    }
  }
  return TMcpToolResult(rtl::JsonToString(j));
}

// The index is the numeric value of ota::TOTAThreadState, so the names have to keep that
// enumeration's order: 2 gives "blocked", 5 or -1 "unknown".
std::string ThreadStateName(int AState) {
  static const char* const kNames[] = {"stopped", "runnable", "blocked", "none", "other"};
  return AState >= 0 && AState < 5 ? kNames[AState] : "unknown";
}

// Ordered by the numeric values of the process states in the same way: 3 gives "stopped", 7
// "exception", and 9 is out of range.
std::string ProcessStateName(int AState) {
  static const char* const kNames[] = {"nothing",    "running",    "stopping",  "stopped",  "fault",
                                       "resFault",   "terminated", "exception", "noProcess"};
  return AState >= 0 && AState < 9 ? kNames[AState] : "unknown";
}

// Details that do not apply are left out instead of being given empty: name, status, currentFile
// and the blocked members appear only when there is something to tell. hasSource and frozen are
// present in every answer.
rtl::TJson ThreadInfoToJson(const IntfPtr<ota::IOTAThread>& AThread, bool AIsCurrent) {
  rtl::TJson j = rtl::TJson::object();
  const ota::TOTAThreadState state = AThread->GetState();
  j["threadId"] = AThread->GetOSThreadID();
  j["state"] = ThreadStateName(static_cast<int>(state));
  j["isCurrent"] = AIsCurrent;
  // What the debugger says beyond the state, when the thread can tell it.
  const IntfPtr<ota::IOTAThread170> more = AThread.As<ota::IOTAThread170>();
  if (state == ota::tsOther) j["stateText"] = more ? more->GetStateText() : std::string();
  const std::string name = AThread->GetThreadName();
  if (!name.empty()) j["name"] = name;
  if (const std::string status = more ? more->GetStatus() : std::string(); !status.empty()) j["status"] = status;
  const std::string file = AThread->GetCurrentFile();
  if (!file.empty()) {
    j["currentFile"] = file;
    j["currentLine"] = AThread->GetCurrentLine();
  } else if (AThread->GetCallCount() > 0) {
    // Without a source file the header of the topmost call tells where the thread is; the count
    // was checked first, so that index 0 exists.
    if (const std::string location = AThread->GetCallHeader(0); !location.empty()) j["location"] = location;
  }
  j["hasSource"] = !file.empty();
  j["frozen"] = more && more->GetFrozen();
  TThreadWaitChain wait;
  // A false result also covers waits that Windows cannot trace, so the missing member does not
  // mean that the thread is running.
  if (ReadThreadWaitChain(AThread->GetOSThreadID(), wait)) {
    j["blocked"] = true;
    j["blockedBy"] = wait.BlockedBy;
    if (wait.Cycle) j["waitCycleDetected"] = true;
  }
  return j;
}

rtl::TJson OSProcessIdJson(const IntfPtr<ota::IOTAProcess>& AProcess) {
  const uint32_t pid = TAppWindows::ValidatedOSProcessId(AProcess);
  // Id 0 stands for no valid process and becomes JSON null, so clients cannot mistake it for a
  // real id.
  return pid ? rtl::TJson(pid) : rtl::TJson(nullptr);
}

namespace {

// A wait-chain node's object type as the answers name it.
std::string WaitNodeText(win::WCT_OBJECT_TYPE AType) {
  switch (AType) {
    case win::WctCriticalSectionType: return "CriticalSection";
    case win::WctSendMessageType: return "SendMessage";
    case win::WctMutexType: return "Mutex";
    case win::WctAlpcType: return "ALPC";
    case win::WctComType: return "COM";
    case win::WctThreadWaitType: return "thread wait";
    case win::WctProcessWaitType: return "process wait";
    case win::WctComActivationType: return "COM activation";
    case win::WctSocketIoType: return "socket I/O";
    case win::WctSmbIoType: return "SMB I/O";
    default: return rtl::Format("object type %u", static_cast<uint32_t>(AType));
  }
}

}  // namespace

// Describes what the thread waits for as one text, for example "CriticalSection -> thread 7
// (process 12)": a lock and the thread that holds it. AChain is emptied first, so it holds nothing
// from an earlier call when the result is false.
bool ReadThreadWaitChain(uint32_t AThreadId, TThreadWaitChain& AChain) {
  AChain = {};
  // Flag 0 opens a synchronous session: the query below returns only when the chain has been read,
  // and needs no callback.
  win::HWCT session = win::OpenThreadWaitChainSession(0);
  if (!session) return false;
  std::vector<win::WAITCHAIN_NODE_INFO> nodes(win::WCT_MAX_NODE_COUNT);
  // Goes in as the capacity of the array and comes back as the number of nodes found.
  win::DWORD count = win::WCT_MAX_NODE_COUNT;
  win::BOOL cycle = FALSE;
  const bool ok = win::GetThreadWaitChain(session, 0, 0, AThreadId, &count, nodes.data(), &cycle) != FALSE;
  // Closed before the outcome is looked at, so the early return below cannot leak the session.
  win::CloseThreadWaitChainSession(session);
  // The thread's own node alone: it runs, or it waits on something Windows does not track (an event).
  if (!ok || count < 2) return false;
  // Node 0 is the queried thread itself, so the text starts at node 1; a chain of three nodes
  // gives two entries and one arrow.
  for (win::DWORD i = 1; i < count; ++i) {
    const win::WAITCHAIN_NODE_INFO& n = nodes[i];
    if (i > 1) AChain.BlockedBy += " -> ";
    // The node's type decides which member carries its data: ThreadObject for threads, LockObject
    // with an optional name for the others.
    if (n.ObjectType == win::WctThreadType)
      AChain.BlockedBy += rtl::Format("thread %u (process %u)", n.ThreadObject.ThreadId, n.ThreadObject.ProcessId);
    else
      AChain.BlockedBy += WaitNodeText(n.ObjectType) +
                          (n.LockObject.ObjectName.empty() ? "" : " \"" + n.LockObject.ObjectName + "\"");
  }
  AChain.Cycle = cycle != FALSE;
  return true;
}

// Searches the IDE's live VCL forms by class and component name, so it belongs on the main thread.
// The component returned is owned by the IDE and must not be freed; AError is set only when the
// result is nullptr.
vcl::TComponent* FindEventLogTree(std::string& AError) {
  vcl::TCustomForm* form = FindFormByClassName("TDebugLogView");
  if (!form) {
    AError = "TDebugLogView not found (IDE has no Event Log window \xE2\x80\x94 start a debug session at least once)";
    return nullptr;
  }
  vcl::TComponent* tree = form->FindComponent("LogTree");
  if (!tree) AError = "LogTree component not found on TDebugLogView";
  return tree;
}

}  // namespace zant::mcp
