// The hand-over between a request thread and its tool's work on the IDE main thread, and the execution
// shapes built on it (S, Qn, P; L is S inside a TIdeLockScope).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Zant.MCP.HostContract.h"
#include "Zant.MCP.Window.Observer.h"
#include "rtl/Clock.h"
#include "rtl/Interface.h"

namespace zant::mcp {

struct IToolWaiter : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{6F1C2A84-4B3D-4E9A-9C1E-2D7B5A0F3E11}");
  virtual void SetResult(const TMcpToolResult& AResult) = 0;
  // An empty successful result until SetResult.
  virtual TMcpToolResult GetResult() = 0;
  // Marks the work done, wakes the waiter and releases what HoldUntilSignaled kept.
  virtual void Signal() = 0;
  // On the main thread, as the work begins: false when the IDE has begun to close, and then the work must not
  // start; the waiter is signalled as one whose work never ran.
  virtual bool BeginWork() = 0;
  // The work will never run (its queued item was dropped); signals the waiter so.
  virtual void DropWork() = 0;
  // True once signalled. Raises EIdeClosing when the work never ran (see BeginWork, DropWork), and at once,
  // without waiting longer, when the call waits are closed for the calling thread before the work began, or
  // closed altogether (see CloseCallWaits).
  virtual bool WaitFor(uint32_t ATimeoutMs) = 0;
  virtual void Abandon() = 0;
  virtual bool IsAbandoned() = 0;
  // Not yet signalled: marks the waiter abandoned, keeps AHolds alive until Signal and answers true.
  // Already signalled: keeps nothing and answers false.
  virtual bool HoldUntilSignaled(const std::vector<rtl::IntfPtr<rtl::IInterface>>& AHolds) = 0;
};

rtl::IntfPtr<IToolWaiter> NewToolWaiter();

// Raised on a call's thread when the IDE closes before the call's main-thread work could run to its end; the
// call answers IdeClosingText.
class EIdeClosing : public std::runtime_error {
 public:
  EIdeClosing() : std::runtime_error("IDE is closing") {}
};

// When the IDE begins to close, the calls of the transport's workers no longer wait for main-thread work that
// has not begun (see rtl::MainLoop::ClosedToThisThread); work that has begun runs to its end and answers. When
// the server stops while the IDE closes, no call waits any longer. Their calls answer IdeClosingText, since the
// IDE will not answer them any more. A start of the server opens the waits again.
void CloseCallWaits();
void OpenCallWaits();
bool CallWaitsClosed();
// "IDE is closing - <tool> did not run to its end."
std::string IdeClosingText(const std::string& AToolName);
// Waits as rtl::Clock::WaitUntil does, and ends too once CallWaitsClosed(); returns AReady().
bool WaitForIde(std::unique_lock<std::mutex>& ALock, std::condition_variable& ACv, rtl::Clock::SteadyTime ADeadline,
                const std::function<bool()>& AReady);

// A tool's main-thread work; the closure carries the arguments read on the request thread.
using TToolBody = std::function<TMcpToolResult()>;

// S: runs the body on the main thread and waits for it; an exception of the body is raised again here.
TMcpToolResult RunOnMainThread(const TToolBody& ABody);

// Qn: the caller holds the IDE lock and has checked its arguments. The body is queued and awaited WaitSeconds;
// a body still running then keeps the IDE lock and the call's modal rule until it ends, and the call answers
// StillRunning. A body that has not started when the IDE begins to close never starts, and the call raises
// EIdeClosing.
struct TQueuedShape {
  std::string ToolName;
  int32_t WaitSeconds = 0;
  // Replaces an empty answer text of the body (for example "Compile produced no result").
  std::string EmptyResultError;
  std::function<TMcpToolResult()> StillRunning;
  // The one-line summary logged when the body ends after the call returned; empty: the result text.
  std::function<std::string(const TMcpToolResult&)> Summary;
  // The level of that line; empty: info.
  std::function<bool(const TMcpToolResult&)> SummaryIsWarning;
};
TMcpToolResult RunQueued(const TQueuedShape& AShape, TToolBody ABody);

// P: the caller holds the IDE lock. The body is queued and polled every 200 ms; a modal dialog that blocks
// the IDE, or 120 s without an end, ends the call with the tool's answer. A body that has not ended by then
// keeps the IDE lock until it does, so no other IDE-changing tool runs into its half-done work.
struct TPolledShape {
  std::string ToolName;
  std::function<TMcpToolResult(const TDialogInfo& ADialog)> DialogAnswer;
  std::function<TMcpToolResult()> TimeoutAnswer;
};
inline constexpr uint32_t PolledIntervalMs = 200;
inline constexpr int64_t PolledTimeoutMs = 120000;
TMcpToolResult RunPolled(const TPolledShape& AShape, TToolBody ABody);

// r: the answer for a tool refused because a modal dialog blocks the IDE. Message is the error text the call
// path logs; Result the tool's answer (message and hint for a text tool, an object for a JSON tool).
struct TDialogRefusal {
  std::string Message;
  TMcpToolResult Result;
};
TDialogRefusal DialogRefusal(const std::string& AToolName, TMcpReturnType AReturnType, const TDialogInfo& ADialog);

}  // namespace zant::mcp
