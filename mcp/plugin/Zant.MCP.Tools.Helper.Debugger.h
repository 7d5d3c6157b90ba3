// The debugger part of the tools' shared routines: the paused thread to work on, evaluations the IDE answers
// later, one debugger step with its wait for the next halt, the debug session that stands in the way of a
// compile or a run, a thread as JSON, the debugger's status and its Event Log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Zant.MCP.HostContract.h"
#include "rtl/Interface.h"
#include "rtl/Json.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

struct TDebugEvalResult {
  ota::TOTAEvaluateResult Outcome = ota::erError;
  std::string Text;
  bool CanModify = false;
  bool Deferred = false;  // the result arrived later through the thread notifier
};

enum TDebugDeferredKind { dkEvaluate, dkModify };
using TEvaluatorStep = std::function<TDebugEvalResult(const rtl::IntfPtr<ota::IOTAThread>& AThread)>;
enum TDebugSessionState { dssNone, dssActive, dssEnded };

// How long the helpers wait: an evaluation's late answer, an ended session's close, a step's halt.
inline constexpr uint32_t DeferredEvalWaitMs = 10000;
inline constexpr int64_t EndedSessionWaitMs = 10000;
inline constexpr int64_t StepWaitMs = 8000;

// Sleeps on rtl::Clock (a manual clock in tests moves it).
void DebugSleep(uint32_t AMs);
// How many of the helpers' timed waits have begun, each counted once its deadline is fixed: a test moves the
// manual clock only after the wait it means has begun.
uint64_t DebugWaitsBegun();

// --- main thread --------------------------------------------------------------------------------------------
rtl::IntfPtr<ota::IOTADebuggerServices> DebuggerServices();
// The process is halted (stopped or at an exception), whatever state its current thread has.
bool IsProcessHalted(const rtl::IntfPtr<ota::IOTAProcess>& AProcess);
// The current thread of the current process while the process is halted; else false with the reason.
bool GetCurrentDebugThread(rtl::IntfPtr<ota::IOTAThread>& AThread, std::string& AError);
TDebugEvalResult EvaluateExpression(const rtl::IntfPtr<ota::IOTAThread>& AThread, const std::string& AExpression,
                                    bool AAllowSideEffects);
TDebugEvalResult ModifyExpression(const rtl::IntfPtr<ota::IOTAThread>& AThread, const std::string& AValue);
// Whether the debugger services report a current process (false when they are missing or raise).
bool GetDebuggerState();
// Whether the process has ended; ADetail: its file name and ", " and its state's name when that can be read.
bool GetCurrentProcessInfo(const rtl::IntfPtr<ota::IOTAProcess>& AProcess, std::string& ADetail);
TDebugSessionState GetDebugSessionState(std::string& ADetail);
// "stopped", "runnable", "blocked", "none", "other"; "unknown" out of range.
std::string ThreadStateName(int AState);
// "nothing", "running" ... "noProcess" as the tools answer a process state; "unknown" out of range.
std::string ProcessStateName(int AState);
rtl::TJson ThreadInfoToJson(const rtl::IntfPtr<ota::IOTAThread>& AThread, bool AIsCurrent);
// What Windows' wait chain traversal reports for a thread that waits: the chain it waits on ("CriticalSection ->
// thread 4711 (process 1234)") and whether it comes back to a thread it passed (a deadlock). False for a thread
// that does not wait, waits on something Windows does not track (an event), or is unknown.
struct TThreadWaitChain {
  std::string BlockedBy;
  bool Cycle = false;
};
bool ReadThreadWaitChain(uint32_t AThreadId, TThreadWaitChain& AChain);
// The process's validated OS id (TAppWindows::ValidatedOSProcessId), JSON null when it is 0.
rtl::TJson OSProcessIdJson(const rtl::IntfPtr<ota::IOTAProcess>& AProcess);
// The Event Log window's tree ("LogTree" of the form "TDebugLogView"); nullptr with the reason.
vcl::TComponent* FindEventLogTree(std::string& AError);

// --- any thread / request thread ---------------------------------------------------------------------------
std::string DescribeEvalResult(const TDebugEvalResult& AResult, const std::string& AWhat);
// Runs the step on the main thread; a deferred answer is awaited up to 10 s through a watch on the thread.
TDebugEvalResult RunEvaluatorStep(const TEvaluatorStep& AStep, TDebugDeferredKind AAwaits, std::string& AError);
// RunEvaluatorStep of an evaluation of the expression on the current thread; AErrorText: the step's error, else
// DescribeEvalResult with ALabel ("" when the value is there).
TDebugEvalResult EvaluateOnCurrentThread(const std::string& AExpression, bool AAllowSideEffects,
                                         const std::string& ALabel, std::string& AErrorText);
bool IsDebuggerActiveSync();
// True when no debug session stands in the way; waits up to 10 s for an ended session to close.
bool WaitForNoDebugSession(std::string& ADetail, bool& ATimedOut);
std::string DebugSessionBlockText(const std::string& ADetail, bool ATimedOut);
// Executes the step action on the stopped debuggee and waits (up to 8 s) for the next halt.
TMcpToolResult RunDebugStep(const std::string& AActionName, const std::string& AStepName);


}  // namespace zant::mcp
