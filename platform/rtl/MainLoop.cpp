// The main-thread dispatcher: one queue of calls and messages, the window table and the timers.
#include "rtl/MainLoop.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rtl/Exception.h"

namespace rtl {
namespace {

using RealClock = std::chrono::steady_clock;

// A caller blocked until the main thread has run its call.
struct TSyncRequest {
  std::function<void()> Call;
  std::mutex Lock;
  std::condition_variable Changed;
  bool Done = false;
  bool Abandoned = false;
  bool Refused = false;  // abandoned because the program is closing to its caller
  std::atomic<bool> Settled{false};  // Done or Abandoned, readable without the lock
  std::exception_ptr Error;
};

// Lets another thread that is ready run on this processor meanwhile; returns at once when there is none.
void CpuRelax() { sched_yield(); }

// How long a thread that handed work over, or the main thread that just did some, watches for what comes next
// before it blocks: about one call's round trip, far below a time slice.
constexpr auto kHandOffSpin = std::chrono::microseconds(50);
// How long the main thread watches after the call of a sender that was alone: its log line and, with one client,
// the client's next call come within about this time.
constexpr auto kMainSpin = std::chrono::microseconds(100);

enum class TItemKind { Call, Sync, Message, Quit };

struct TItem {
  TItemKind Kind = TItemKind::Call;
  uint64_t Seq = 0;
  std::function<void()> Call;
  const void* Tag = nullptr;
  std::shared_ptr<TSyncRequest> Sync;
  bool Outside = false;  // sent by a thread that serves an outside client
  HWND Hwnd = nullptr;
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
};

struct TWindow {
  TWndMethod Procedure;
  TThreadID Owner = 0;
};

struct TTimer {
  HWND Hwnd = nullptr;
  UINT_PTR Id = 0;
  Clock::Duration Interval{};
  TTimerProc Proc;
  Clock::SteadyTime Due;
  uint64_t ArmOrder = 0;  // breaks ties between timers due at the same time
};

using TTimerKey = std::pair<uintptr_t, UINT_PTR>;

// Which queued items a loop runs.
enum class TServe { Everything, Calls, Synchronous };

// One thing taken off the loop under its lock, run after the lock is released.
struct TWork {
  enum { None, Item, Tick } What = None;
  TItem Entry;
  std::shared_ptr<TWindow> Window;
  std::shared_ptr<TTimer> Timer;
};

// What reset and shutdown take out of the loop, released after the lock is dropped.
struct TRemoved {
  std::deque<TItem> Items;
  std::vector<std::shared_ptr<TWindow>> Windows;
  std::vector<std::shared_ptr<TTimer>> Timers;
};

TThreadID KernelThreadId() { return static_cast<TThreadID>(gettid()); }

// Scopes of TOutsideCallerScope open on this thread.
thread_local int tOutsideCaller = 0;

void DefaultExceptionHandler(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Exception: unknown exception\n");
  }
}

struct TLoop {
  std::mutex Lock;
  std::condition_variable Changed;
  std::atomic<TThreadID> MainThread{0};

  std::deque<TItem> Queue;
  uint64_t NextSeq = 1;
  std::unordered_map<uintptr_t, std::shared_ptr<TWindow>> Windows;
  uintptr_t NextHandle = 0x10000;
  std::map<TTimerKey, std::shared_ptr<TTimer>> Timers;
  UINT_PTR NextTimerId = 1;
  uint64_t NextArmOrder = 1;
  uint64_t WakeCount = 0;
  bool Terminated = false;
  bool ShuttingDown = false;
  std::function<void(std::exception_ptr)> ExceptionHandler = DefaultExceptionHandler;

  // Moves on every notification, so a loop that spins before it blocks sees one without the lock.
  std::atomic<uint64_t> Generation{0};
  // When the main thread last ran the call of a sender that was the only one (real time).
  RealClock::time_point LastRan{};
  // Threads in Send or SendMessage waiting for the main thread.
  std::atomic<int> Senders{0};

  TLoop() {
    // Kept for the life of the process: an Advance must rouse a loop waiting for a timer.
    Clock::AddWakeup([this] {
      { std::lock_guard<std::mutex> guard(Lock); }
      Notify();
    });
  }

  void Notify() {
    Generation.fetch_add(1, std::memory_order_release);
    Changed.notify_all();
  }

  uint64_t Push(std::unique_lock<std::mutex>&, TItem item) {
    item.Seq = NextSeq++;
    Queue.push_back(std::move(item));
    return Queue.back().Seq;
  }

  std::shared_ptr<TWindow> FindWindow(HWND hwnd) const {
    auto it = Windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == Windows.end() ? nullptr : it->second;
  }

  static bool Accepts(TServe serve, const TItem& item) {
    switch (serve) {
      case TServe::Everything: return true;
      case TServe::Calls: return item.Kind == TItemKind::Call || item.Kind == TItemKind::Sync;
      case TServe::Synchronous: return item.Kind == TItemKind::Sync;
    }
    return false;
  }

  // The first queued item posted no later than seqBound that serve accepts.
  bool TakeItem(uint64_t seqBound, TServe serve, TWork& work) {
    for (auto it = Queue.begin(); it != Queue.end(); ++it) {
      if (it->Seq > seqBound) return false;
      if (!Accepts(serve, *it)) continue;
      work.What = TWork::Item;
      work.Entry = std::move(*it);
      Queue.erase(it);
      if (work.Entry.Kind == TItemKind::Message) work.Window = FindWindow(work.Entry.Hwnd);
      return true;
    }
    return false;
  }

  std::shared_ptr<TTimer> EarliestTimer() const {
    std::shared_ptr<TTimer> best;
    for (auto& [key, timer] : Timers) {
      if (!best || timer->Due < best->Due || (timer->Due == best->Due && timer->ArmOrder < best->ArmOrder)) {
        best = timer;
      }
    }
    return best;
  }

  // The earliest timer due by timeBound, re-armed one interval after now: a late timer fires once.
  bool TakeTimer(Clock::SteadyTime timeBound, TWork& work) {
    auto timer = EarliestTimer();
    if (!timer || timer->Due > timeBound) return false;
    timer->Due = Clock::Steady() + timer->Interval;
    timer->ArmOrder = NextArmOrder++;
    work.What = TWork::Tick;
    work.Timer = timer;
    if (!timer->Proc) work.Window = FindWindow(timer->Hwnd);
    return true;
  }

  bool HasDueWork(TServe serve) const {
    for (auto& item : Queue) {
      if (Accepts(serve, item)) return true;
    }
    if (serve != TServe::Everything) return false;
    auto timer = EarliestTimer();
    return timer && timer->Due <= Clock::Steady();
  }

  // Waits until work is due, WakeCount moves past seenWake, or realLimit; the lock is held on return. Until
  // spinUntil it watches for a notification without blocking: work that follows at once (the log line of a
  // call just run, the next call of the same client) is then taken without a wake-up of this thread, and
  // whoever posts it need not wake one.
  void WaitForWork(std::unique_lock<std::mutex>& lock, TServe serve, uint64_t seenWake,
                   RealClock::time_point realLimit, RealClock::time_point spinUntil = {}) {
    while (!HasDueWork(serve) && WakeCount == seenWake) {
      const auto now = RealClock::now();
      if (now >= realLimit) return;
      if (now < spinUntil) {
        const uint64_t seen = Generation.load(std::memory_order_acquire);
        lock.unlock();
        while (Generation.load(std::memory_order_acquire) == seen && RealClock::now() < spinUntil) CpuRelax();
        lock.lock();
        continue;
      }
      auto until = realLimit;
      if (serve == TServe::Everything && !Clock::IsManual()) {
        if (auto timer = EarliestTimer()) until = std::min(until, timer->Due);
      }
      if (until == RealClock::time_point::max()) {
        Changed.wait(lock);
      } else {
        Changed.wait_until(lock, until);
      }
    }
  }

  std::function<void(std::exception_ptr)> Handler() {
    std::lock_guard<std::mutex> guard(Lock);
    return ExceptionHandler;
  }

  void Report(std::exception_ptr error) {
    auto handler = Handler();
    try {
      handler(error);
    } catch (...) {
      // A failing handler must not take the loop down with it.
    }
  }

  void RunWork(TWork& work) {
    if (work.What == TWork::Tick) {
      auto& timer = *work.Timer;
      try {
        if (timer.Proc) {
          timer.Proc(timer.Hwnd, WM_TIMER, timer.Id, static_cast<uint32_t>(Clock::TickCount64()));
        } else if (work.Window && work.Window->Procedure) {
          TMessage message{WM_TIMER, timer.Id, 0, 0};
          work.Window->Procedure(message);
        }
      } catch (...) {
        Report(std::current_exception());
      }
      return;
    }
    TItem& item = work.Entry;
    switch (item.Kind) {
      case TItemKind::Call:
        try {
          item.Call();
        } catch (...) {
          Report(std::current_exception());
        }
        break;
      case TItemKind::Sync: {
        auto& request = *item.Sync;
        try {
          request.Call();
        } catch (...) {
          request.Error = std::current_exception();
        }
        {
          std::lock_guard<std::mutex> guard(request.Lock);
          request.Done = true;
          request.Settled.store(true, std::memory_order_release);
        }
        request.Changed.notify_all();
        break;
      }
      case TItemKind::Message:
        if (!work.Window || !work.Window->Procedure) break;
        try {
          TMessage message{item.Msg, item.WParam, item.LParam, 0};
          work.Window->Procedure(message);
        } catch (...) {
          Report(std::current_exception());
        }
        break;
      case TItemKind::Quit: {
        std::vector<std::shared_ptr<TSyncRequest>> refused;
        {
          std::lock_guard<std::mutex> guard(Lock);
          Terminated = true;
          refused = TakeOutsideSenders();
        }
        ReleaseRefused(refused);
        break;
      }
    }
  }

  // Takes everything out; the caller releases it outside the lock with Release.
  TRemoved TakeAll(bool windowsToo) {
    TRemoved removed;
    removed.Items.swap(Queue);
    for (auto& [key, timer] : Timers) removed.Timers.push_back(std::move(timer));
    Timers.clear();
    if (windowsToo) {
      for (auto& [handle, window] : Windows) removed.Windows.push_back(std::move(window));
      Windows.clear();
    }
    return removed;
  }

  // The loop is terminated: takes out the calls that outside callers sent and that have not started, for
  // ReleaseRefused outside the lock.
  std::vector<std::shared_ptr<TSyncRequest>> TakeOutsideSenders() {
    std::vector<std::shared_ptr<TSyncRequest>> taken;
    for (auto it = Queue.begin(); it != Queue.end();) {
      if (it->Kind == TItemKind::Sync && it->Outside) {
        taken.push_back(std::move(it->Sync));
        it = Queue.erase(it);
      } else {
        ++it;
      }
    }
    return taken;
  }

  // Lets the senders go, and rouses the waits of outside callers on the clock (see ClosedToThisThread).
  static void ReleaseRefused(const std::vector<std::shared_ptr<TSyncRequest>>& requests) {
    for (auto& request : requests) {
      {
        std::lock_guard<std::mutex> guard(request->Lock);
        request->Abandoned = true;
        request->Refused = true;
        request->Settled.store(true, std::memory_order_release);
      }
      request->Changed.notify_all();
    }
    Clock::WakeAll();
  }

  // Lets blocked senders go with "never ran"; counts the dropped calls and messages.
  static std::size_t Release(TRemoved& removed) {
    std::size_t dropped = 0;
    for (auto& item : removed.Items) {
      if (item.Kind == TItemKind::Sync) {
        {
          std::lock_guard<std::mutex> guard(item.Sync->Lock);
          item.Sync->Abandoned = true;
          item.Sync->Settled.store(true, std::memory_order_release);
        }
        item.Sync->Changed.notify_all();
      } else if (item.Kind != TItemKind::Quit) {
        ++dropped;
      }
    }
    return dropped;
  }
};

// Never destroyed: worker threads may still post while the process exits.
TLoop& Loop() {
  static TLoop* loop = new TLoop;
  return *loop;
}

// The thread that loads the library is the main thread until SetMainThread says otherwise.
[[maybe_unused]] const bool gMainThreadRecorded = (Loop().MainThread.store(KernelThreadId()), true);

enum class TSent { Ran, NeverRan, Refused };

// Queues a synchronous request and blocks until it ran; NeverRan when it never will, Refused when the program
// is closing to a thread that serves an outside client.
TSent SendAndWait(std::function<void()> call) {
  auto request = std::make_shared<TSyncRequest>();
  request->Call = std::move(call);
  bool alone;
  struct TWaiting {
    TWaiting() { Loop().Senders.fetch_add(1); }
    ~TWaiting() { Loop().Senders.fetch_sub(1); }
  } waiting;
  {
    std::unique_lock<std::mutex> lock(Loop().Lock);
    if (Loop().ShuttingDown) return TSent::NeverRan;
    if (tOutsideCaller > 0 && Loop().Terminated) return TSent::Refused;
    alone = Loop().Queue.empty() && Loop().Senders.load() == 1;
    TItem item;
    item.Kind = TItemKind::Sync;
    item.Sync = request;
    item.Outside = tOutsideCaller > 0;
    Loop().Push(lock, std::move(item));
  }
  Loop().Notify();
  // The only call for the main thread: it runs at once, so its end is watched for a moment before this thread
  // sleeps (beside others it would only burn the time the main thread needs).
  if (alone) {
    const auto until = RealClock::now() + kHandOffSpin;
    while (!request->Settled.load(std::memory_order_acquire) && RealClock::now() < until) CpuRelax();
  }
  std::unique_lock<std::mutex> lock(request->Lock);
  request->Changed.wait(lock, [&] { return request->Done || request->Abandoned; });
  if (request->Abandoned) return request->Refused ? TSent::Refused : TSent::NeverRan;
  // Taken out, so that the caller, not the main thread, holds the exception last and frees it.
  std::exception_ptr error = std::move(request->Error);
  lock.unlock();
  if (error) std::rethrow_exception(error);
  return TSent::Ran;
}

}  // namespace

void MainLoop::SetMainThread() { Loop().MainThread.store(KernelThreadId()); }
bool MainLoop::IsMainThread() { return Loop().MainThread.load() == KernelThreadId(); }
TThreadID MainLoop::MainThreadId() { return Loop().MainThread.load(); }

bool MainLoop::Post(std::function<void()> call, const void* tag) {
  {
    std::unique_lock<std::mutex> lock(Loop().Lock);
    if (Loop().ShuttingDown) return false;
    TItem item;
    item.Kind = TItemKind::Call;
    item.Call = std::move(call);
    item.Tag = tag;
    Loop().Push(lock, std::move(item));
  }
  Loop().Notify();
  return true;
}

std::size_t MainLoop::RemoveQueued(const void* tag) {
  if (!tag) return 0;
  std::deque<TItem> removed;
  {
    std::lock_guard<std::mutex> guard(Loop().Lock);
    auto& queue = Loop().Queue;
    for (auto it = queue.begin(); it != queue.end();) {
      if (it->Kind == TItemKind::Call && it->Tag == tag) {
        removed.push_back(std::move(*it));
        it = queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  return removed.size();
}

void MainLoop::Send(std::function<void()> call) {
  if (IsMainThread()) {
    call();
    return;
  }
  switch (SendAndWait(std::move(call))) {
    case TSent::Ran: return;
    case TSent::NeverRan: throw EThread("The main loop is shutting down; the synchronized call did not run");
    case TSent::Refused: throw EThread("The program is closing; the synchronized call did not run");
  }
}

MainLoop::TOutsideCallerScope::TOutsideCallerScope() { ++tOutsideCaller; }
MainLoop::TOutsideCallerScope::~TOutsideCallerScope() { --tOutsideCaller; }

bool MainLoop::ClosedToThisThread() { return tOutsideCaller > 0 && Terminated(); }

void MainLoop::WakeUp() {
  {
    std::lock_guard<std::mutex> guard(Loop().Lock);
    ++Loop().WakeCount;
  }
  Loop().Notify();
}

HWND MainLoop::RegisterWindow(TWndMethod procedure) {
  auto window = std::make_shared<TWindow>();
  window->Procedure = std::move(procedure);
  window->Owner = KernelThreadId();
  std::lock_guard<std::mutex> guard(Loop().Lock);
  uintptr_t handle = Loop().NextHandle;
  Loop().NextHandle += 4;
  Loop().Windows.emplace(handle, std::move(window));
  return reinterpret_cast<HWND>(handle);
}

bool MainLoop::UnregisterWindow(HWND hwnd) {
  std::shared_ptr<TWindow> window;
  std::vector<TItem> messages;
  std::vector<std::shared_ptr<TTimer>> timers;
  {
    std::lock_guard<std::mutex> guard(Loop().Lock);
    auto& loop = Loop();
    auto it = loop.Windows.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == loop.Windows.end()) return false;
    window = std::move(it->second);
    loop.Windows.erase(it);
    for (auto q = loop.Queue.begin(); q != loop.Queue.end();) {
      if (q->Kind == TItemKind::Message && q->Hwnd == hwnd) {
        messages.push_back(std::move(*q));
        q = loop.Queue.erase(q);
      } else {
        ++q;
      }
    }
    for (auto t = loop.Timers.begin(); t != loop.Timers.end();) {
      if (t->first.first == reinterpret_cast<uintptr_t>(hwnd)) {
        timers.push_back(std::move(t->second));
        t = loop.Timers.erase(t);
      } else {
        ++t;
      }
    }
  }
  return true;
}

TThreadID MainLoop::WindowThreadId(HWND hwnd) {
  std::lock_guard<std::mutex> guard(Loop().Lock);
  auto window = Loop().FindWindow(hwnd);
  return window ? window->Owner : 0;
}

bool MainLoop::ProcessMessages() {
  assert(IsMainThread());
  auto& loop = Loop();
  uint64_t seqBound;
  {
    std::lock_guard<std::mutex> guard(loop.Lock);
    seqBound = loop.NextSeq - 1;
  }
  Clock::SteadyTime timeBound = Clock::Steady();
  bool ran = false;
  for (;;) {
    TWork work;
    {
      std::lock_guard<std::mutex> guard(loop.Lock);
      if (!loop.TakeItem(seqBound, TServe::Everything, work) && !loop.TakeTimer(timeBound, work)) break;
    }
    loop.RunWork(work);
    ran = true;
  }
  return ran;
}

void MainLoop::HandleMessage() {
  assert(IsMainThread());
  auto& loop = Loop();
  TWork work;
  {
    std::unique_lock<std::mutex> lock(loop.Lock);
    uint64_t seenWake = loop.WakeCount;
    for (;;) {
      if (loop.TakeItem(UINT64_MAX, TServe::Everything, work) || loop.TakeTimer(Clock::Steady(), work)) break;
      if (loop.Terminated || loop.WakeCount != seenWake) return;
      loop.WaitForWork(lock, TServe::Everything, seenWake, RealClock::time_point::max(),
                       loop.LastRan + kMainSpin);
    }
  }
  // The sender of a call that ran alone is likely to post again at once (a log line, its next call); beside other
  // senders the loop does not spin, since they are served without it and need the processor. What runs between
  // leaves the watch as it stands.
  const bool sync = work.What == TWork::Item && work.Entry.Kind == TItemKind::Sync;
  const bool alone = sync && loop.Senders.load() <= 1;
  loop.RunWork(work);
  if (sync) loop.LastRan = alone ? RealClock::now() : RealClock::time_point{};
}

void MainLoop::Run() {
  while (!Terminated()) HandleMessage();
}

void MainLoop::Terminate() {
  std::vector<std::shared_ptr<TSyncRequest>> refused;
  {
    std::lock_guard<std::mutex> guard(Loop().Lock);
    Loop().Terminated = true;
    ++Loop().WakeCount;
    refused = Loop().TakeOutsideSenders();
  }
  Loop().Notify();
  TLoop::ReleaseRefused(refused);
}

bool MainLoop::Terminated() {
  std::lock_guard<std::mutex> guard(Loop().Lock);
  return Loop().Terminated;
}

void MainLoop::ServeSynchronizeUntil(const std::function<bool()>& done, bool alsoQueued) {
  assert(IsMainThread());
  auto& loop = Loop();
  for (;;) {
    uint64_t seenWake;
    {
      std::lock_guard<std::mutex> guard(loop.Lock);
      seenWake = loop.WakeCount;
    }
    if (done()) return;
    TWork work;
    {
      std::unique_lock<std::mutex> lock(loop.Lock);
      TServe serve = alsoQueued ? TServe::Calls : TServe::Synchronous;
      if (!loop.TakeItem(UINT64_MAX, serve, work)) {
        loop.WaitForWork(lock, serve, seenWake, RealClock::time_point::max());
        continue;
      }
    }
    loop.RunWork(work);
  }
}

void MainLoop::SetExceptionHandler(std::function<void(std::exception_ptr)> handler) {
  std::function<void(std::exception_ptr)> old;
  std::lock_guard<std::mutex> guard(Loop().Lock);
  old = std::move(Loop().ExceptionHandler);
  Loop().ExceptionHandler = handler ? std::move(handler) : DefaultExceptionHandler;
}

std::size_t MainLoop::Shutdown() {
  assert(IsMainThread());
  TRemoved removed;
  {
    std::lock_guard<std::mutex> guard(Loop().Lock);
    Loop().ShuttingDown = true;
    Loop().Terminated = true;
    ++Loop().WakeCount;
    removed = Loop().TakeAll(false);
  }
  Loop().Notify();
  return TLoop::Release(removed);
}

bool MainLoop::ShuttingDown() {
  std::lock_guard<std::mutex> guard(Loop().Lock);
  return Loop().ShuttingDown;
}

bool MainLoop::PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard) {
  assert(IsMainThread());
  auto& loop = Loop();
  auto giveUp = RealClock::now() + guard;
  // Conditions set by other threads without a post are seen after at most one slice.
  constexpr auto slice = std::chrono::milliseconds(2);
  for (;;) {
    uint64_t seenWake;
    {
      std::lock_guard<std::mutex> lock(loop.Lock);
      seenWake = loop.WakeCount;
    }
    if (condition()) return true;
    if (RealClock::now() >= giveUp) return false;
    TWork work;
    {
      std::unique_lock<std::mutex> lock(loop.Lock);
      if (!loop.TakeItem(UINT64_MAX, TServe::Everything, work) && !loop.TakeTimer(Clock::Steady(), work)) {
        loop.WaitForWork(lock, TServe::Everything, seenWake, std::min(giveUp, RealClock::now() + slice));
        continue;
      }
    }
    loop.RunWork(work);
  }
}

void MainLoop::PumpUntilTime(Clock::SteadyTime t) {
  assert(IsMainThread());
  if (!Clock::IsManual()) throw EInvalidOperation("MainLoop::PumpUntilTime needs the manual clock");
  auto drain = [] {
    while (ProcessMessages()) {
    }
  };
  for (;;) {
    drain();
    Clock::SteadyTime now = Clock::Steady();
    Clock::SteadyTime next = Clock::SteadyTime::max();
    {
      std::lock_guard<std::mutex> guard(Loop().Lock);
      if (auto timer = Loop().EarliestTimer()) next = timer->Due;
    }
    if (next <= t) {
      if (next > now) Clock::Advance(next - now);
      continue;
    }
    if (t > now) Clock::Advance(t - now);
    drain();
    return;
  }
}

void MainLoop::AdvanceAndPump(Clock::Duration d) { PumpUntilTime(Clock::Steady() + d); }

void MainLoop::ResetForTests() {
  TRemoved removed;
  std::function<void(std::exception_ptr)> handler;
  {
    std::lock_guard<std::mutex> guard(Loop().Lock);
    auto& loop = Loop();
    removed = loop.TakeAll(true);
    handler = std::move(loop.ExceptionHandler);
    loop.ExceptionHandler = DefaultExceptionHandler;
    loop.Terminated = false;
    loop.ShuttingDown = false;
    ++loop.WakeCount;
  }
  Loop().Notify();
  TLoop::Release(removed);
}

HWND AllocateHWnd(TWndMethod method) { return MainLoop::RegisterWindow(std::move(method)); }

void DeallocateHWnd(HWND hwnd) {
  if (hwnd) MainLoop::UnregisterWindow(hwnd);
}

bool IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> guard(Loop().Lock);
  return Loop().FindWindow(hwnd) != nullptr;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    std::unique_lock<std::mutex> lock(Loop().Lock);
    auto& loop = Loop();
    if (loop.ShuttingDown) return false;
    if (hwnd && !loop.FindWindow(hwnd)) return false;
    TItem item;
    if (msg == WM_QUIT) {
      item.Kind = TItemKind::Quit;
    } else if (!hwnd) {
      return true;  // a thread message nobody receives
    } else {
      item.Kind = TItemKind::Message;
    }
    item.Hwnd = hwnd;
    item.Msg = msg;
    item.WParam = wParam;
    item.LParam = lParam;
    loop.Push(lock, std::move(item));
  }
  Loop().Notify();
  return true;
}

void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto deliver = [hwnd, msg, wParam, lParam]() -> LRESULT {
    std::shared_ptr<TWindow> window;
    {
      std::lock_guard<std::mutex> guard(Loop().Lock);
      window = Loop().FindWindow(hwnd);
    }
    if (!window || !window->Procedure) return 0;
    TMessage message{msg, wParam, lParam, 0};
    window->Procedure(message);
    return message.Result;
  };
  if (MainLoop::IsMainThread()) return deliver();
  if (!IsWindow(hwnd)) return 0;
  LRESULT result = 0;
  if (SendAndWait([&] { result = deliver(); }) != TSent::Ran) return 0;
  return result;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, uint32_t elapseMs, TTimerProc proc) {
  auto timer = std::make_shared<TTimer>();
  timer->Hwnd = hwnd;
  timer->Interval = std::chrono::milliseconds(std::max<uint32_t>(elapseMs, 10));
  timer->Proc = std::move(proc);
  std::shared_ptr<TTimer> replaced;
  {
    std::lock_guard<std::mutex> guard(Loop().Lock);
    auto& loop = Loop();
    if (loop.ShuttingDown) return 0;
    if (hwnd && !loop.FindWindow(hwnd)) return 0;
    if (!hwnd && (idEvent == 0 || !loop.Timers.count({0, idEvent}))) idEvent = loop.NextTimerId++;
    timer->Id = idEvent;
    timer->Due = Clock::Steady() + timer->Interval;
    timer->ArmOrder = loop.NextArmOrder++;
    auto& slot = loop.Timers[{reinterpret_cast<uintptr_t>(hwnd), idEvent}];
    replaced = std::move(slot);
    slot = std::move(timer);
  }
  Loop().Notify();
  return idEvent;
}

bool KillTimer(HWND hwnd, UINT_PTR idEvent) {
  std::shared_ptr<TTimer> killed;
  {
    std::lock_guard<std::mutex> guard(Loop().Lock);
    auto it = Loop().Timers.find({reinterpret_cast<uintptr_t>(hwnd), idEvent});
    if (it == Loop().Timers.end()) return false;
    killed = std::move(it->second);
    Loop().Timers.erase(it);
  }
  return true;
}

bool CheckSynchronize() {
  assert(MainLoop::IsMainThread());
  auto& loop = Loop();
  uint64_t seqBound;
  {
    std::lock_guard<std::mutex> guard(loop.Lock);
    seqBound = loop.NextSeq - 1;
  }
  bool ran = false;
  for (;;) {
    TWork work;
    {
      std::lock_guard<std::mutex> guard(loop.Lock);
      if (!loop.TakeItem(seqBound, TServe::Calls, work)) break;
    }
    loop.RunWork(work);
    ran = true;
  }
  return ran;
}

}  // namespace rtl
