// TThread, TCriticalSection and TEvent.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Cancellation.h"
#include "rtl/Clock.h"
#include "rtl/Exception.h"
#include "rtl/MainLoop.h"
#include "rtl/Threads.h"

namespace {

using namespace std::chrono_literals;
using rtl::TEvent;
using rtl::TThread;

// The worker tests share one piece of static state, the main loop, which outlives a single test.
// Each test therefore first declares its own thread to be the main thread and resets the loop, and
// resets it again at the end, so that calls still queued by one test cannot run in the next. Tests
// that need no main loop use plain TEST instead of this fixture.
class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::MainLoop::SetMainThread();
    rtl::MainLoop::ResetForTests();
  }
  void TearDown() override { rtl::MainLoop::ResetForTests(); }
};

// Runs until told to terminate; Terminate wakes its wait instead of a poll.
class TWaitingThread : public TThread {
 public:
  // The join has to happen here and not in the base destructor: Execute uses Running and FWake,
  // which are destroyed before the base destructor runs, and by then TerminatedSet would no longer
  // reach this class. WaitFor throws on a thread that was never started, and an exception leaving
  // a destructor ends the process, hence the check.
  ~TWaitingThread() override {
    Terminate();
    if (Started()) WaitFor();
  }
  TEvent Running{true, false};
  std::atomic<rtl::TThreadID> SeenId{0};

 protected:
  // SeenId is stored before Running is set, so whoever has waited for Running may read it. The
  // return value tells the two ways of waking apart: 7 when Terminated() already holds after the
  // wait, -1 when it does not.
  void Execute() override {
    SeenId = CurrentThreadId();
    Running.SetEvent();
    FWake.WaitFor();
    SetReturnValue(Terminated() ? 7 : -1);
  }
  void TerminatedSet() override { FWake.SetEvent(); }

 private:
  // Manual reset and initially clear: if Terminate comes before Execute reaches its wait, the
  // event stays set and the wait returns at once.
  TEvent FWake{true, false};
};

TEST_F(Threads, TerminateStopsExecuteAndWaitForGivesTheReturnValue) {
  TWaitingThread thread;
  EXPECT_FALSE(thread.Started());
  thread.Start();
  EXPECT_NE(thread.ThreadID(), 0u);
  EXPECT_EQ(thread.Running.WaitFor(), rtl::wrSignaled);
  EXPECT_EQ(thread.SeenId.load(), thread.ThreadID());
  EXPECT_NE(thread.ThreadID(), TThread::CurrentThreadId());
  // Certain at this point, because Execute stays in its wait on FWake until the Terminate below.
  EXPECT_FALSE(thread.Finished());
  thread.Terminate();
  EXPECT_TRUE(thread.Terminated());
  EXPECT_EQ(thread.WaitFor(), 7);
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.WaitFor(), 7);  // again: still the same answer
  EXPECT_EQ(thread.FatalException(), "");
}

TEST_F(Threads, DestroyingARunningThreadTerminatesAndJoinsIt) {
  auto* thread = TThread::CreateStarted<TWaitingThread>();
  EXPECT_EQ(thread->Running.WaitFor(), rtl::wrSignaled);
  delete thread;  // returns only once Execute is done; ASan flags a thread left touching the object

  // A thread that synchronizes on its way out while the main thread destroys it.
  struct TSyncOnExit : TThread {
    TEvent Running;
    void Execute() override {
      Running.SetEvent();
      while (!Terminated()) std::this_thread::yield();
      // Synchronize blocks the worker until the main thread has dealt with the call, while the
      // main thread is itself inside the delete below. The test would hang if the destructor
      // joined without letting that call finish.
      Synchronize([] {});
    }
  };
  auto* leaving = TThread::CreateStarted<TSyncOnExit>();
  EXPECT_EQ(leaving->Running.WaitFor(), rtl::wrSignaled);
  delete leaving;
}

TEST_F(Threads, ExceptionEscapingExecuteIsKeptNotRethrown) {
  struct TCase {
    const char* Name;
    std::function<void()> Throw;
    std::string Message, ClassName;
  };
  // An rtl exception keeps its own class name, a standard one is reported as "Exception" with its
  // what() text, and a thrown int, which carries no text, gets a fixed message.
  const std::vector<TCase> cases = {
      {"rtl exception", [] { throw rtl::EConvertError("'abc' is not a valid integer value"); },
       "'abc' is not a valid integer value", "EConvertError"},
      {"standard exception", [] { throw std::runtime_error("disk full"); }, "disk full", "Exception"},
      {"anything else", [] { throw 42; }, "unknown exception", "Exception"},
  };
  struct TThrowing : TThread {
    std::function<void()> Throw;
    void Execute() override {
      // Set before the throw, so the 3 expected below shows that an escaping exception leaves the
      // return value alone.
      SetReturnValue(3);
      Throw();
    }
  };
  for (const auto& c : cases) {
    TThrowing thread;
    thread.Throw = c.Throw;
    thread.Start();
    int result = -1;
    EXPECT_NO_THROW(result = thread.WaitFor()) << c.Name;
    EXPECT_EQ(result, 3) << c.Name;
    EXPECT_EQ(thread.FatalException(), c.Message) << c.Name;
    EXPECT_EQ(thread.FatalExceptionClass(), c.ClassName) << c.Name;
  }
}

TEST_F(Threads, MisuseRaisesEThread) {
  // Leaving the scope also covers the destructor's path for a thread that never started.
  TWaitingThread never;
  EXPECT_THROW(never.WaitFor(), rtl::EThread);

  TWaitingThread twice;
  twice.Start();
  EXPECT_THROW(twice.Start(), rtl::EThread);

  struct TSelfWaiting : TThread {
    std::string Error;
    // The error is caught inside Execute; if it escaped, it would end up in FatalException and
    // Error would stay empty. The test reads Error only after its own WaitFor has returned.
    void Execute() override {
      try {
        WaitFor();
      } catch (const rtl::EThread& e) {
        Error = e.ClassName();
      }
    }
  } self;
  self.Start();
  self.WaitFor();
  EXPECT_EQ(self.Error, "EThread");
}

TEST_F(Threads, WaitForOnTheMainThreadServesSynchronize) {
  // Without serving calls while it waits, the main thread and the worker would wait for each other.
  struct TSynchronizing : TThread {
    // A plain bool is enough: the synchronized call writes it on the main thread, which also reads
    // it.
    bool RanOnMain = false;
    void Execute() override {
      Synchronize([this] { RanOnMain = rtl::MainLoop::IsMainThread(); });
      Queue(this, [] {});
      SetReturnValue(1);
    }
  } thread;
  thread.Start();
  EXPECT_EQ(thread.WaitFor(), 1);
  EXPECT_TRUE(thread.RanOnMain);
}

TEST_F(Threads, DestroyedThreadDropsItsQueuedCalls) {
  struct TPosting : TThread {
    std::vector<int> Values{1, 2, 3};
    void Execute() override {
      // The call is queued with this thread as its owner, which is how the destructor can find and
      // drop it. It captures the object, so running it after the delete would write to freed
      // memory.
      ForceQueue(this, [this] { Values.push_back(4); });
    }
  };
  auto* thread = new TPosting;
  thread->Start();
  // Wait without serving queued calls, then free: the pending call must not touch the freed object.
  while (!thread->Finished()) std::this_thread::yield();
  delete thread;
  // False means there was nothing left to run.
  EXPECT_FALSE(rtl::MainLoop::ProcessMessages());
}

TEST_F(Threads, NamesAreCutToWhatTheKernelKeeps) {
  struct TCase {
    std::string Name, Expected;
  };
  // Linux keeps 15 bytes of a thread name, and the cut falls between characters. "Dateiüberwachu"
  // is 14 characters but 15 bytes, as "ü" takes two. In the last case "a" to "n" fill 14 bytes and
  // "ö" would need bytes 15 and 16, so it is dropped whole.
  const std::vector<TCase> cases = {
      {"Worker", "Worker"},
      {"ZantFileSystemMonitor", "ZantFileSystemM"},
      {"Dateiüberwachung", "Dateiüberwachu"},
      {"abcdefghijklmnö", "abcdefghijklmn"},  // the 15th byte is inside "ö"
  };
  for (const auto& c : cases) {
    char seen[32] = {};
    // A thread of its own, so that the test's thread keeps its name. The buffer is read only after
    // the join.
    std::thread worker([&] {
      TThread::NameThreadForDebugging(c.Name);
      pthread_getname_np(pthread_self(), seen, sizeof seen);
    });
    worker.join();
    EXPECT_EQ(std::string(seen), c.Expected) << c.Name;
  }

  // Another thread of the process, by its id.
  TWaitingThread thread;
  thread.Start();
  TThread::NameThreadForDebugging("NamedFromOutside", thread.ThreadID());
  std::ifstream comm("/proc/self/task/" + std::to_string(thread.ThreadID()) + "/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(name, "NamedFromOutsid");
}

TEST_F(Threads, AnonymousThreadRunsFreesItselfAndReportsOnTheMainThread) {
  TEvent release;
  std::atomic<bool> sawItself{false};
  bool terminatedOnMain = false;
  TThread* thread = TThread::CreateAnonymousThread([&] {
    sawItself = TThread::CurrentThread() != nullptr && !TThread::CheckTerminated();
    // Holds the thread in its body while the test still uses the pointer; after release it may
    // free itself.
    release.WaitFor();
  });
  EXPECT_TRUE(thread->FreeOnTerminate());
  EXPECT_FALSE(thread->Started());
  // Set before Start, so the thread cannot end without the handler. It only compares the pointer
  // and runs on the main thread, so terminatedOnMain needs no atomic.
  thread->OnTerminate = [&](TThread* sender) { terminatedOnMain = sender == thread && rtl::MainLoop::IsMainThread(); };
  thread->Start();
  EXPECT_THROW(thread->WaitFor(), rtl::EThread);  // it may be gone by the time a wait would end
  release.SetEvent();
  // The handler is delivered through the main loop, so the test has to pump it. From here on the
  // object must not be touched.
  EXPECT_TRUE(rtl::MainLoop::PumpUntil([&] { return terminatedOnMain; }));
  EXPECT_TRUE(sawItself);
  EXPECT_EQ(TThread::CurrentThread(), nullptr);
  EXPECT_FALSE(TThread::CheckTerminated());
  // LeakSanitizer reports the object at exit if it did not free itself.
}

TEST(TCriticalSection, IsReentrantAndExcludesOtherThreads) {
  rtl::TCriticalSection lock;
  // The lock counts entries: this is the first, TScopedLock the second and TryEnter the third.
  // Leave, the end of the scope and Release undo them in reverse order.
  lock.Enter();
  {
    rtl::TScopedLock again(lock);
    EXPECT_TRUE(lock.TryEnter());
    lock.Leave();
  }
  bool otherGotIt = true;
  // Tried from another thread, since the owner would simply get in again. The variable starts as
  // true, so the false must come from TryEnter.
  std::thread([&] { otherGotIt = lock.TryEnter(); }).join();
  EXPECT_FALSE(otherGotIt);
  lock.Release();
  std::thread([&] {
    otherGotIt = lock.TryEnter();
    if (otherGotIt) lock.Leave();
  }).join();
  EXPECT_TRUE(otherGotIt);
}

TEST(TEvent, StatesOfManualAndAutoReset) {
  struct TCase {
    const char* Name;
    bool ManualReset, InitialState;
    std::vector<rtl::TWaitResult> Polls;  // WaitFor(0) three times
  };
  using enum rtl::TWaitResult;
  // A successful wait on an auto-reset event uses up the signal, so a set one gives signaled,
  // timeout, timeout. A manual one stays as it is.
  const std::vector<TCase> cases = {
      {"manual, set", true, true, {wrSignaled, wrSignaled, wrSignaled}},
      {"manual, clear", true, false, {wrTimeout, wrTimeout, wrTimeout}},
      {"auto, set", false, true, {wrSignaled, wrTimeout, wrTimeout}},
      {"auto, clear", false, false, {wrTimeout, wrTimeout, wrTimeout}},
  };
  for (const auto& c : cases) {
    TEvent event(c.ManualReset, c.InitialState);
    std::vector<rtl::TWaitResult> polls;
    for (int i = 0; i < 3; ++i) polls.push_back(event.WaitFor(0));
    EXPECT_EQ(polls, c.Polls) << c.Name;
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), wrSignaled) << c.Name;
    event.SetEvent();
    // One reset clears the event however often it was set: the manual one has had two SetEvent
    // calls by now.
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), wrTimeout) << c.Name;
  }
}

TEST(TEvent, AutoResetReleasesOneWaiterPerSet) {
  TEvent event(false, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (event.WaitFor() == rtl::wrSignaled) ++woken;
    });
  }
  auto guard = std::chrono::steady_clock::now() + 60s;
  // This may come before either waiter waits; the event then stays set until the first one arrives
  // and takes it.
  event.SetEvent();
  while (woken < 1 && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
  ASSERT_EQ(woken, 1);
  // The waiter that woke took the signal with it.
  EXPECT_EQ(event.WaitFor(0), rtl::wrTimeout);
  event.SetEvent();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(woken, 2);
}

TEST(TEvent, TimedWaitRunsOnTheManualClock) {
  rtl::TManualClockScope manual;
  TEvent never, later;
  std::atomic<bool> neverDone{false}, laterDone{false};
  rtl::TWaitResult neverResult{}, laterResult{};
  rtl::Clock::Duration waited{};
  std::thread a([&] {
    auto start = rtl::Clock::Steady();
    neverResult = never.WaitFor(5000);
    waited = rtl::Clock::Steady() - start;
    neverDone = true;
  });
  std::thread b([&] {
    laterResult = later.WaitFor(24 * 3600 * 1000);
    laterDone = true;
  });
  // Manual time moves only here; the guard is only against a hang.
  auto guard = std::chrono::steady_clock::now() + 60s;
  // Steps until the wait ends instead of advancing exactly 5 s, because the worker may read its
  // start time after some steps have already passed. For the same reason the elapsed time is
  // checked as at least 5 s.
  while (!neverDone && std::chrono::steady_clock::now() < guard) {
    rtl::Clock::Advance(1s);
    std::this_thread::yield();
  }
  a.join();
  EXPECT_EQ(neverResult, rtl::wrTimeout);
  EXPECT_GE(waited, 5s);
  EXPECT_FALSE(laterDone);  // its day has not passed
  // Setting the event ends the one-day wait, so the join does not need the clock to move on.
  later.SetEvent();
  b.join();
  EXPECT_EQ(laterResult, rtl::wrSignaled);
}

// A handler runs once: when the cancel comes, or at once when set after it; a cleared one never.
TEST(TCancellation, EachHandlerRunsOnceAndAClearedOneNever) {
  rtl::TCancellation c;
  int first = 0, second = 0;
  c.SetHandler([&] { ++first; });
  c.SetHandler(nullptr);
  EXPECT_FALSE(c.Cancelled());
  c.Cancel();
  EXPECT_TRUE(c.Cancelled());
  EXPECT_EQ(first, 0);
  // Set after the cancel, the handler runs inside SetHandler itself, so the count is 1 as soon as
  // the call returns.
  c.SetHandler([&] { ++second; });
  EXPECT_EQ(second, 1);
  c.Cancel();
  EXPECT_EQ(second, 1);
}

// The current cancellation belongs to the thread that set it and comes back to the outer one when an inner call
// ends.
TEST(TCancellation, TheCurrentOneIsPerThreadAndNests) {
  EXPECT_EQ(rtl::CurrentCancellation(), nullptr);
  auto outer = std::make_shared<rtl::TCancellation>();
  auto inner = std::make_shared<rtl::TCancellation>();
  {
    // The guard needs a name: a temporary would be destroyed at the end of the statement and put
    // the previous cancellation back at once.
    const rtl::TCurrentCancellation a(outer);
    EXPECT_EQ(rtl::CurrentCancellation(), outer);
    {
      const rtl::TCurrentCancellation b(inner);
      EXPECT_EQ(rtl::CurrentCancellation(), inner);
      // Starts as outer, so the nullptr below must have come from the new thread.
      std::shared_ptr<rtl::TCancellation> seen = outer;
      std::thread([&] { seen = rtl::CurrentCancellation(); }).join();
      EXPECT_EQ(seen, nullptr);
    }
    EXPECT_EQ(rtl::CurrentCancellation(), outer);
  }
  EXPECT_EQ(rtl::CurrentCancellation(), nullptr);
}

}  // namespace
