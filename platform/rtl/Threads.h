// Threads and locks: TThread with Synchronize/Queue to the main thread, TCriticalSection and TEvent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "rtl/Clock.h"
#include "rtl/MainLoop.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// A thread running Execute. Construction never starts it (a C++ base class cannot start the derived object's
// Execute before the derived constructor has run): call Start, or create it started with CreateStarted<T>.
//
// Destruction of a thread that still runs terminates it and waits for it (on the main thread serving its
// Synchronize calls meanwhile) and drops its queued calls. A derived class whose Execute uses its own
// members calls Terminate() and WaitFor() in its own destructor, because the members are gone by the time
// the base destructor waits.
class TThread {
 public:
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Constructs a T with args and starts it.
  template <class T, class... Args>
  static T* CreateStarted(Args&&... args) {
    T* thread = new T(std::forward<Args>(args)...);
    thread->Start();
    return thread;
  }
  // A thread running proc, not started, freeing itself when done (as Delphi's): call Start.
  static TThread* CreateAnonymousThread(std::function<void()> proc);

  // Starts Execute on a new thread; ThreadID is valid when it returns. Raises EThread when already started.
  void Start();
  // Sets the terminate flag Execute polls, then calls TerminatedSet (which a thread overrides to wake
  // its own waits).
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // Waits until Execute has returned and gives ReturnValue. On the main thread it keeps running synchronous
  // and queued calls meanwhile, so the thread may Synchronize. Raises EThread for a thread that was never
  // started, on the thread itself, and for a FreeOnTerminate thread (it may be gone).
  int WaitFor();

  bool Started() const { return FStarted.load(); }
  bool Finished() const { return FFinished.load(); }
  // Set before Start (or by Execute itself); the object deletes itself after Execute and OnTerminate.
  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool value) { FFreeOnTerminate = value; }
  TThreadID ThreadID() const { return FThreadID.load(); }
  int ReturnValue() const { return FReturnValue.load(); }
  // The message and class name of the exception that escaped Execute; empty when none did.
  std::string FatalException() const;
  std::string FatalExceptionClass() const;

  // Runs on the main thread (through Synchronize) after Execute, unless the loop is shutting down.
  std::function<void(TThread* sender)> OnTerminate;

  // Names a thread for debuggers and /proc (15 bytes at most, cut at a character boundary); threadId 0 names
  // the calling thread. Unknown thread ids are ignored.
  static void NameThreadForDebugging(const std::string& name, TThreadID threadId = 0);
  static TThreadID CurrentThreadId();
  // The TThread running the calling thread, nullptr on threads not started by a TThread.
  static TThread* CurrentThread();
  // Whether the current TThread was told to terminate (false on other threads).
  static bool CheckTerminated();

  // Runs proc on the main thread and waits for it (directly when on the main thread). Exceptions thrown by
  // proc reach the caller with their class. From another thread, raises EThread once the main loop is
  // shutting down.
  static void Synchronize(std::function<void()> proc);
  // Runs proc on the main thread without waiting; directly when already on the main thread, as Delphi's
  // Queue. tag marks it for RemoveQueuedEvents. Returns false when the loop is shutting down.
  static bool Queue(std::function<void()> proc) { return Queue(nullptr, std::move(proc)); }
  static bool Queue(const void* tag, std::function<void()> proc);
  // As Queue, but never inline, even on the main thread.
  static bool ForceQueue(std::function<void()> proc) { return ForceQueue(nullptr, std::move(proc)); }
  static bool ForceQueue(const void* tag, std::function<void()> proc);
  // Drops the queued calls with this tag that have not run yet. A thread drops its own (tag = the thread)
  // when destroyed.
  static std::size_t RemoveQueuedEvents(const void* tag);

 protected:
  virtual void Execute() = 0;
  // Calls OnTerminate on the main thread; runs on the thread after Execute.
  virtual void DoTerminate();
  // Called by Terminate after the flag is set, on the thread that called Terminate.
  virtual void TerminatedSet() {}
  void SetReturnValue(int value) { FReturnValue.store(value); }

 private:
  void Run();
  void Join();

  std::thread FThread;
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<TThreadID> FThreadID{0};
  std::atomic<int> FReturnValue{0};
  bool FFreeOnTerminate = false;
  mutable std::mutex FLock;
  std::condition_variable FStateChanged;
  bool FJoined = false;
  std::string FFatalMessage;
  std::string FFatalClass;
};

// A re-entrant lock: the owning thread may enter it again and leaves it as often.
class TCriticalSection {
 public:
  void Acquire() { FMutex.lock(); }
  void Release() { FMutex.unlock(); }
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }

 private:
  std::recursive_mutex FMutex;
};

// Holds a TCriticalSection for a scope.
class TScopedLock {
 public:
  explicit TScopedLock(TCriticalSection& lock) : FLock(lock) { FLock.Enter(); }
  ~TScopedLock() { FLock.Leave(); }
  TScopedLock(const TScopedLock&) = delete;
  TScopedLock& operator=(const TScopedLock&) = delete;

 private:
  TCriticalSection& FLock;
};

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };
using enum TWaitResult;

// An event a thread waits on. A manual-reset event stays signalled until ResetEvent and releases every
// waiter; an auto-reset event releases one waiter and resets itself. Time limits run on rtl::Clock, so a
// manual clock's Advance ends a timed wait.
class TEvent {
 public:
  explicit TEvent(bool manualReset = true, bool initialState = false);
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // wrSignaled or wrTimeout; timeoutMs 0 only tests the state, INFINITE waits without a limit.
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  const bool FManualReset;
  bool FSignaled;
};

using TSimpleEvent = TEvent;

}  // namespace rtl
ZANT_PLATFORM_END
