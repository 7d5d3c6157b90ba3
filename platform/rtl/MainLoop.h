// rtl::MainLoop: the process-wide main-thread dispatcher of queued calls, hidden windows, posted messages and timers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

#include "rtl/Clock.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

// Kernel thread id (gettid), the number a debugger and /proc show.
using TThreadID = uint64_t;

// Window handles are opaque numbers in one handle space shared by hidden windows and the headless VCL's
// windows; nullptr is "no window". Handles are never reused, so a stale handle stays dead.
struct HWND__;
using HWND = HWND__*;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// A window procedure bound to its object, as Delphi's TWndMethod.
using TWndMethod = std::function<void(TMessage& message)>;
// A timer callback as Windows calls it: (window, WM_TIMER, timer id, tick count in ms).
using TTimerProc = std::function<void(HWND hwnd, UINT msg, UINT_PTR idEvent, uint32_t time)>;

// Everything here may be called from any thread unless it says "main thread". Work always runs on the
// main thread, and no lock of the loop is held while a call, window procedure or timer callback runs, so
// they may post, send, register and unregister windows, set and kill timers and run nested loops.
class MainLoop {
 public:
  // --- the main thread -----------------------------------------------------------------------------
  // The calling thread becomes the main thread. Until someone calls it, the main thread is the thread that
  // loaded the run-time library (the process's first thread for programs and test runners).
  static void SetMainThread();
  static bool IsMainThread();
  static TThreadID MainThreadId();

  // --- queued calls --------------------------------------------------------------------------------
  // Appends call to the main thread's queue and returns at once; it never runs inline, even on the main
  // thread. Posts of queued calls and messages run in the order they were posted (one queue for all), so
  // each thread's posts keep their order. tag marks the call for RemoveQueued (nullptr: untagged).
  // Returns false, and drops the call, once the loop is shutting down.
  static bool Post(std::function<void()> call, const void* tag = nullptr);
  // Drops queued calls posted with this tag that have not started; returns how many. A null tag removes
  // nothing.
  static std::size_t RemoveQueued(const void* tag);
  // Runs call on the main thread and returns when it has run: directly when already on the main thread,
  // otherwise by queueing it and blocking until the main thread ran it. An exception thrown by call is
  // re-thrown in the caller with its class. From another thread, raises EThread once the loop is shutting
  // down (also when that happens while the caller waits: the call then never runs).
  static void Send(std::function<void()> call);
  // Send for a call with a result: what call returned.
  template <class F>
  static auto Call(F call) -> decltype(call()) {
    decltype(call()) result{};
    Send([&] { result = call(); });
    return result;
  }
  // Wakes HandleMessage (and ServeSynchronizeUntil) so its caller re-checks its own condition.
  static void WakeUp();

  // --- threads that serve clients outside the process --------------------------------------------
  // Marks the calling thread, while the scope lives, as one that works for a client outside the process (a
  // request of an MCP client). Once the loop is terminated (the program is closing), such a thread no longer
  // waits for the main thread: its Send raises EThread (SendMessage gives 0) at once, and one it sent that had
  // not started when Terminate came is let go the same way, so that it ends before what it would call into
  // goes away. Scopes nest.
  class TOutsideCallerScope {
   public:
    TOutsideCallerScope();
    ~TOutsideCallerScope();
    TOutsideCallerScope(const TOutsideCallerScope&) = delete;
    TOutsideCallerScope& operator=(const TOutsideCallerScope&) = delete;
  };
  // Whether the calling thread serves an outside client and the loop is terminated: what it would wait for
  // from the main thread will not come. Terminate rouses the waits on rtl::Clock, so that they can check this.
  static bool ClosedToThisThread();

  // --- windows -------------------------------------------------------------------------------------
  // Registers a window with its procedure and records the calling thread as its owner. Messages for
  // every window are dispatched on the main thread. The headless VCL registers its windows here too.
  // A window without a procedure swallows its messages (SendMessage gives 0).
  static HWND RegisterWindow(TWndMethod procedure);
  // Removes the window: its pending posted messages are dropped, its timers killed, and later posts and
  // sends to it fail. Allowed from inside its own procedure (the running call completes). Returns false
  // for a handle that is not a live window.
  static bool UnregisterWindow(HWND hwnd);
  // The owner thread of a live window, 0 for any other handle.
  static TThreadID WindowThreadId(HWND hwnd);

  // --- running the loop (main thread) ---------------------------------------------------------------
  // Runs everything that is due when it is called (queued calls and messages posted before the call, timers
  // due by then), then returns; work posted meanwhile waits for the next call. Returns whether anything ran.
  static bool ProcessMessages();
  // Waits until something is due (a post, a synchronous call, a timer; a clock Advance re-checks timers),
  // runs that one thing and returns. Also returns without running anything after WakeUp or Terminate, and
  // at once when the loop is terminated and nothing is due.
  static void HandleMessage();
  // HandleMessage until Terminated().
  static void Run();
  // Makes Run return; a posted WM_QUIT does the same when it is reached. Lets go of the calls that threads
  // serving outside clients sent and that have not started (see TOutsideCallerScope).
  static void Terminate();
  static bool Terminated();
  // Runs only synchronous calls (Send, Synchronize, SendMessage from other threads) and, with alsoQueued,
  // queued calls, but not posted messages or timers, until done() holds; whoever makes it true calls
  // WakeUp. TThread::WaitFor uses it on the main thread so that the waited-for thread may Synchronize
  // without a deadlock.
  static void ServeSynchronizeUntil(const std::function<bool()>& done, bool alsoQueued = true);

  // What the loop does with an exception escaping a queued call, posted message or timer (Send and
  // SendMessage re-throw in their caller instead). Default: one line "<Class>: <message>" on stderr.
  // nullptr restores the default.
  static void SetExceptionHandler(std::function<void(std::exception_ptr)> handler);

  // --- shutting down -------------------------------------------------------------------------------
  // Main thread. From now on posts return false and Send raises EThread; queued calls and messages that
  // will never run are dropped, callers blocked in Send get EThread, timers are killed. Returns how many
  // queued calls and messages were dropped. Also terminates the loop.
  static std::size_t Shutdown();
  static bool ShuttingDown();

  // --- test support (main thread) ------------------------------------------------------------------
  // Pumps until condition() holds and returns true; returns false after guard of real time, which is a
  // hang guard only, never a timing device. Conditions changed by other threads are re-checked even when
  // they post nothing.
  static bool PumpUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds guard = std::chrono::seconds(60));
  // Manual clock: runs what is due, then moves the clock to the next timer due no later than t, runs what
  // became due, and so on until t; timers fire in due order and a periodic timer fires once per period
  // on the way. Ends at t with everything due by then run (work that keeps re-posting itself keeps it
  // running). Work that other threads post meanwhile is not waited for. Raises EInvalidOperation in real mode.
  static void PumpUntilTime(Clock::SteadyTime t);
  static void AdvanceAndPump(Clock::Duration d);
  // Forgets every window, timer and queued item without running them, releases blocked senders with
  // EThread, clears Terminated and the shutdown state and restores the default exception handler.
  static void ResetForTests();
};

// --- the Windows-style calls over MainLoop ----------------------------------------------------------

// A hidden window whose messages go to method; never returns nullptr.
HWND AllocateHWnd(TWndMethod method);
// Ignores nullptr and dead handles.
void DeallocateHWnd(HWND hwnd);
bool IsWindow(HWND hwnd);

// Queues a message for hwnd and returns at once; never runs inline. Returns false for a handle that is not
// a live window and once the loop is shutting down. hwnd nullptr posts to the loop itself, which only acts
// on WM_QUIT (ends Run); a WM_QUIT posted to a window does the same instead of reaching its procedure.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Calls hwnd's procedure and returns TMessage::Result: directly on the main thread, otherwise by blocking
// until the main thread ran it. Exceptions from the procedure reach the caller. Returns 0 for a handle that
// is not a live window (also when it dies before the main thread gets to it) and, from another thread, once
// the loop is shutting down.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Starts or restarts a timer delivering WM_TIMER (WParam = id) to hwnd every elapseMs ms of rtl::Clock
// time, or calling proc instead when one is given. Intervals below 10 ms count as 10 ms. A late timer
// fires once, not once per missed period. With hwnd nullptr the timer is identified by the returned id
// (a new one unless idEvent names a running callback timer). Returns the timer id, 0 for a dead window or
// a shut-down loop.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, uint32_t elapseMs, TTimerProc proc = nullptr);
// Allowed from inside the timer's own handler. Returns false when there is no such timer.
bool KillTimer(HWND hwnd, UINT_PTR idEvent);

// Runs the synchronous and queued calls waiting for the main thread (main thread); true if any ran.
bool CheckSynchronize();

}  // namespace rtl
ZANT_PLATFORM_END
