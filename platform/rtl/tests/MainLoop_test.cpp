// The main-thread dispatcher: order of posts, nested loops, windows, timers on the manual clock, shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Clock.h"
#include "rtl/Exception.h"
#include "rtl/MainLoop.h"
#include "rtl/Threads.h"

namespace {

using namespace std::chrono_literals;
using Loop = rtl::MainLoop;
using rtl::HWND;
using rtl::TMessage;

using rtl::Exception;
// Declared here, outside the rtl headers, so that the Synchronize test can throw a class the
// library has never seen and still expect the name "ETestFailure" from ClassName().
RTL_EXCEPTION(ETestFailure, Exception);

// The loop is reached through static calls, so its state is shared by the whole process and has to
// be reset around each test. The test body itself runs on the main thread, which means posted work
// waits until the test pumps. Inside a TEST_F the plain name MainLoop means this fixture; the
// dispatcher is reached as Loop or rtl::MainLoop.
class MainLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The thread running the test is made the main thread before anything is posted; the tests
    // rely on this when they pump from their own body and compare against MainThreadId().
    Loop::SetMainThread();
    Loop::ResetForTests();
  }
  // Some tests end with a timer still armed or an exception handler that refers to their locals,
  // so the reset has to come before anything pumps again.
  void TearDown() override { Loop::ResetForTests(); }
};

// A hidden window that records the messages it receives.
struct TRecorder {
  std::vector<TMessage> Received;
  // Received is declared first so that it exists before the procedure that fills it, and the
  // destructor frees the window before Received goes. The procedure holds this, so a recorder must
  // stay where it was built.
  HWND Handle = rtl::AllocateHWnd([this](TMessage& m) { Received.push_back(m); });
  ~TRecorder() { rtl::DeallocateHWnd(Handle); }
};

TEST_F(MainLoop, PostedWorkNeverRunsInlineAndRunsInPostingOrder) {
  std::vector<std::string> ran;
  TRecorder window;
  rtl::MainLoop::Post([&] { ran.push_back("call 1"); });
  rtl::PostMessage(window.Handle, rtl::WM_USER, 1, 0);
  rtl::TThread::ForceQueue([&] { ran.push_back("forced"); });
  // The size is read when the call runs, not when it is posted. "messages so far: 1" therefore
  // proves that the window message posted earlier was delivered first, in one order with the
  // calls.
  rtl::MainLoop::Post([&] { ran.push_back("messages so far: " + std::to_string(window.Received.size())); });
  // Even posts made on the main thread itself must wait for a pump.
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(window.Received.empty());

  EXPECT_TRUE(Loop::ProcessMessages());
  EXPECT_EQ(ran, (std::vector<std::string>{"call 1", "forced", "messages so far: 1"}));
  // The first pass emptied the queue, so the second has nothing to do and says so.
  EXPECT_FALSE(Loop::ProcessMessages());
}

TEST_F(MainLoop, QueueRunsInlineOnTheMainThreadOnly) {
  bool ran = false;
  EXPECT_TRUE(rtl::TThread::Queue([&] { ran = true; }));
  EXPECT_TRUE(ran);

  std::atomic<bool> queuedRan{false};
  // A plain variable is enough: the queued call writes it during the pump, on the same thread that
  // reads it below.
  rtl::TThreadID ranOn = 0;
  std::thread worker([&] {
    rtl::TThread::Queue([&] {
      ranOn = rtl::TThread::CurrentThreadId();
      queuedRan = true;
    });
  });
  worker.join();
  // The worker has already finished, so Queue returned without waiting for its call, and nothing
  // has pumped since.
  EXPECT_FALSE(queuedRan);
  EXPECT_TRUE(Loop::PumpUntil([&] { return queuedRan.load(); }));
  EXPECT_EQ(ranOn, Loop::MainThreadId());
}

TEST_F(MainLoop, CheckSynchronizeRunsCallsButLeavesMessages) {
  TRecorder window;
  std::vector<int> calls;
  rtl::PostMessage(window.Handle, rtl::WM_USER, 0, 0);
  Loop::Post([&] { calls.push_back(1); });
  std::thread worker([&] { rtl::TThread::Queue([&] { calls.push_back(2); }); });
  // Joining before the check fixes the outcome: call 1 was posted before the worker started, and
  // call 2 is queued by now.
  worker.join();
  EXPECT_TRUE(rtl::CheckSynchronize());
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  EXPECT_TRUE(window.Received.empty());
  // False although the window message is still pending, because only calls count here.
  EXPECT_FALSE(rtl::CheckSynchronize());
  Loop::ProcessMessages();
  EXPECT_EQ(window.Received.size(), 1u);
}

TEST_F(MainLoop, PostsFromSeveralThreadsArriveInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPosts = 400;
  // Calls and messages share one queue, so a thread's mix of both keeps its order too.
  std::vector<std::vector<int>> seen(kThreads);
  // WParam carries the thread number and LParam the index of the post. Both this procedure and the
  // posted calls append on the main thread, so seen needs no lock.
  HWND window = rtl::AllocateHWnd([&](TMessage& m) { seen[m.WParam].push_back(static_cast<int>(m.LParam)); });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        // Odd indexes travel as messages and even ones as calls, so each neighbouring pair takes
        // different routes. If one route could overtake the other, a thread's 0, 1, 2, 3 would
        // arrive out of order.
        if (i % 2) {
          rtl::PostMessage(window, rtl::WM_USER, t, i);
        } else {
          Loop::Post([&, t, i] { seen[t].push_back(i); });
        }
      }
    });
  }
  auto total = [&] {
    std::size_t n = 0;
    for (auto& s : seen) n += s.size();
    return n;
  };
  // Waits for 4 * 400 = 1600 arrivals; the total is counted on the main thread, which is also the
  // one that appends.
  EXPECT_TRUE(Loop::PumpUntil([&] { return total() == kThreads * kPosts; }));
  for (auto& w : workers) w.join();
  for (int t = 0; t < kThreads; ++t) {
    // The size must be asserted first, since the loop below indexes up to kPosts - 1.
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPosts)) << "thread " << t;
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
  rtl::DeallocateHWnd(window);
}

TEST_F(MainLoop, NestedLoopServesSynchronizeQueuePostsAndTimers) {
  // With the clock held, the 1000 ms timer below can come due only through the worker's
  // Advance(1s).
  rtl::TManualClockScope manual;
  bool inModal = false;
  // Each flag takes the value of inModal at the time its item is handled, so true means it was
  // served while the nested loop was running, not before or after.
  bool syncedInModal = false, queuedInModal = false, messageInModal = false, timerInModal = false;
  HWND window = rtl::AllocateHWnd([&](TMessage& m) {
    if (m.Msg == rtl::WM_USER) messageInModal = inModal;
    if (m.Msg == rtl::WM_TIMER) timerInModal = inModal;
  });
  std::thread worker;
  bool modalDone = false;

  // The "dialog": a nested loop run from inside a dispatched call, ended by its own condition.
  Loop::Post([&] {
    inModal = true;
    // Armed before the worker starts; otherwise the worker could advance the clock first, the
    // timer would never come due and the nested loop would never end.
    rtl::SetTimer(window, 1, 1000);
    worker = std::thread([&] {
      // Blocks the worker until the nested loop runs the call, so the three steps after it happen
      // only if that loop serves Synchronize.
      rtl::TThread::Synchronize([&] { syncedInModal = inModal && Loop::IsMainThread(); });
      rtl::TThread::Queue([&] { queuedInModal = inModal; });
      rtl::PostMessage(window, rtl::WM_USER, 0, 0);
      rtl::Clock::Advance(1s);  // from another thread: rouses the waiting loop for the timer
    });
    while (!(syncedInModal && queuedInModal && messageInModal && timerInModal)) Loop::HandleMessage();
    inModal = false;
    modalDone = true;
  });
  // The outer pump dispatches a single call, which does not return until the nested loop inside it
  // has seen all four flags.
  EXPECT_TRUE(Loop::PumpUntil([&] { return modalDone; }));
  worker.join();
  EXPECT_TRUE(syncedInModal);
  EXPECT_TRUE(queuedInModal);
  EXPECT_TRUE(messageInModal);
  EXPECT_TRUE(timerInModal);
  rtl::DeallocateHWnd(window);
}

TEST_F(MainLoop, ExceptionsInSynchronizeReachTheCallerWithTheirClass) {
  struct TCase {
    const char* Name;
    std::function<void()> Throw;
    std::string ClassName;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"convert error", [] { throw rtl::EConvertError("'x' is not a valid integer value"); }, "EConvertError",
       "'x' is not a valid integer value"},
      {"derived class declared elsewhere", [] { throw ETestFailure("from the test"); }, "ETestFailure",
       "from the test"},
      {"standard exception", [] { throw std::runtime_error("plain"); }, "std", "plain"},
  };
  for (const auto& c : cases) {
    // Every case takes both routes: from a worker the exception has to cross threads, while on the
    // main thread Synchronize needs no pumping.
    for (bool fromWorker : {true, false}) {
      std::string className, message;
      auto call = [&] {
        try {
          rtl::TThread::Synchronize(c.Throw);
        } catch (const rtl::Exception& e) {
          className = e.ClassName();
          message = e.Message();
        } catch (const std::exception& e) {
          // A standard exception has no ClassName(), so the fixed word "std" marks that this
          // handler caught it.
          className = "std";
          message = e.what();
        }
      };
      if (fromWorker) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
          call();
          done = true;
        });
        // The main thread has to pump before it joins: the worker is waiting inside Synchronize,
        // and joining first would leave both waiting for each other.
        EXPECT_TRUE(Loop::PumpUntil([&] { return done.load(); }));
        worker.join();
      } else {
        call();
      }
      EXPECT_EQ(className, c.ClassName) << c.Name << (fromWorker ? " from a worker" : " on the main thread");
      EXPECT_EQ(message, c.Message) << c.Name;
    }
  }

  // The object itself crosses, so its own fields arrive too.
  std::atomic<int> code{0};
  std::thread worker([&] {
    try {
      rtl::TThread::Synchronize([] { throw rtl::EOSError("denied", 13); });
    } catch (const rtl::EOSError& e) {
      code = e.ErrorCode();
    }
  });
  // The code stays 0 until the worker has caught the error, so a nonzero value is both the signal
  // to stop pumping and the result.
  EXPECT_TRUE(Loop::PumpUntil([&] { return code != 0; }));
  worker.join();
  EXPECT_EQ(code, 13);
}

TEST_F(MainLoop, ExceptionsInPostedWorkGoToTheHandlerAndTheLoopGoesOn) {
  std::vector<std::string> reported;
  // The handler gets an exception_ptr and must rethrow it to learn the class. It catches only
  // rtl::Exception, so work in this test should throw nothing else.
  Loop::SetExceptionHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
      reported.push_back(std::string(e.ClassName()) + ": " + e.Message());
    }
  });
  TRecorder window;
  HWND throwing = rtl::AllocateHWnd([](TMessage&) { throw rtl::EInvalidOperation("in a window"); });
  bool after = false;
  Loop::Post([] { throw rtl::EListError("in a call"); });
  rtl::PostMessage(throwing, rtl::WM_USER, 0, 0);
  // Due 10 ms later on the real clock, so it is expected after the work that is ready at once. The
  // timer is periodic, but pumping stops at the third report.
  rtl::SetTimer(nullptr, 0, 10, [](HWND, rtl::UINT, rtl::UINT_PTR, uint32_t) { throw rtl::EAbort("in a timer"); });
  Loop::Post([&] { after = true; });
  EXPECT_TRUE(Loop::PumpUntil([&] { return reported.size() == 3; }));
  // This call was queued behind both throwing items, so its running shows that an exception does
  // not cost the later work its turn.
  EXPECT_TRUE(after);
  EXPECT_EQ(reported[0], "EListError: in a call");
  EXPECT_EQ(reported[1], "EInvalidOperation: in a window");
  EXPECT_EQ(reported[2], "EAbort: in a timer");
  rtl::DeallocateHWnd(throwing);
}

TEST_F(MainLoop, DeallocatedWindowsPendingMessagesAreDropped) {
  TRecorder kept;
  std::vector<rtl::UINT> gone;
  HWND doomed = rtl::AllocateHWnd([&](TMessage& m) { gone.push_back(m.Msg); });
  ASSERT_TRUE(rtl::PostMessage(doomed, rtl::WM_USER + 1, 0, 0));
  // The kept window's message sits between two for the doomed one, so the messages must be dropped
  // by handle and not by cutting the queue at some point.
  ASSERT_TRUE(rtl::PostMessage(kept.Handle, rtl::WM_USER + 2, 0, 0));
  ASSERT_TRUE(rtl::PostMessage(doomed, rtl::WM_USER + 3, 0, 0));
  rtl::SetTimer(doomed, 1, 10);
  rtl::DeallocateHWnd(doomed);

  EXPECT_FALSE(rtl::IsWindow(doomed));
  EXPECT_FALSE(rtl::PostMessage(doomed, rtl::WM_USER, 0, 0));
  // Sending to a dead handle gives 0 and does not raise; posting gives false and SetTimer gives 0.
  EXPECT_EQ(rtl::SendMessage(doomed, rtl::WM_USER, 0, 0), 0);
  EXPECT_EQ(rtl::SetTimer(doomed, 2, 10), 0u);
  EXPECT_FALSE(rtl::KillTimer(doomed, 1));  // its timers went with it
  EXPECT_FALSE(Loop::UnregisterWindow(doomed));
  rtl::DeallocateHWnd(doomed);  // twice is harmless
  rtl::DeallocateHWnd(nullptr);

  Loop::ProcessMessages();
  EXPECT_TRUE(gone.empty());
  ASSERT_EQ(kept.Received.size(), 1u);
  EXPECT_EQ(kept.Received[0].Msg, rtl::WM_USER + 2);
}

TEST_F(MainLoop, WindowMayDeallocateItselfInItsOwnProcedure) {
  // The procedure's captures live in a heap object the procedure frees: ASan sees any later touch.
  struct TSelfClosing {
    // Points to a vector owned by the test, so the log can still be read after this object has
    // deleted itself.
    std::vector<rtl::UINT>* Log;
    HWND Handle = nullptr;
    // The message is logged first, because after delete this no member may be touched. The window
    // is freed before the object, while Handle can still be read.
    void Procedure(TMessage& m) {
      Log->push_back(m.Msg);
      if (m.Msg == rtl::WM_CLOSE) {
        rtl::DeallocateHWnd(Handle);
        delete this;
      }
    }
  };
  std::vector<rtl::UINT> log;
  int returned = 0;
  auto* self = new TSelfClosing{&log};
  self->Handle = rtl::AllocateHWnd([self, &returned, &log](TMessage& m) {
    self->Procedure(m);
    ++returned;  // the procedure's captures must outlive its running call
    (void)log;
  });
  HWND handle = self->Handle;
  rtl::PostMessage(handle, rtl::WM_USER, 0, 0);
  rtl::PostMessage(handle, rtl::WM_CLOSE, 0, 0);
  // Queued behind WM_CLOSE, so the window is gone when its turn comes: the log holds two messages,
  // and returned is 2, not 3.
  rtl::PostMessage(handle, rtl::WM_USER + 1, 0, 0);
  Loop::ProcessMessages();
  EXPECT_EQ(log, (std::vector<rtl::UINT>{rtl::WM_USER, rtl::WM_CLOSE}));
  EXPECT_EQ(returned, 2);
  EXPECT_FALSE(rtl::IsWindow(handle));
}

TEST_F(MainLoop, SendMessageRunsTheProcedureOnTheMainThread) {
  rtl::TThreadID ranOn = 0;
  HWND window = rtl::AllocateHWnd([&](TMessage& m) {
    ranOn = rtl::TThread::CurrentThreadId();
    if (m.Msg == rtl::WM_USER + 1) throw rtl::EConvertError("bad value");
    // The Result set here is what SendMessage returns: 40 + 2 = 42 in the direct call and 20 + 3 =
    // 23 from the worker.
    m.Result = static_cast<rtl::LRESULT>(m.WParam) + m.LParam;
  });

  // On the main thread: directly, no pumping.
  EXPECT_EQ(rtl::SendMessage(window, rtl::WM_USER, 40, 2), 42);
  EXPECT_EQ(ranOn, Loop::MainThreadId());

  // Cleared so that the later check of ranOn cannot pass on the value left by the direct call.
  ranOn = 0;
  std::atomic<rtl::LRESULT> result{0};
  std::string error;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = rtl::SendMessage(window, rtl::WM_USER, 20, 3);
    try {
      // The procedure throws on the main thread, and the exception comes out of this call on the
      // worker.
      rtl::SendMessage(window, rtl::WM_USER + 1, 0, 0);
    } catch (const rtl::Exception& e) {
      error = e.ClassName();
    }
    done = true;
  });
  // The worker blocks in each SendMessage until its turn is served, so the main thread pumps until
  // both are over and only then joins.
  EXPECT_TRUE(Loop::PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(result, 23);
  EXPECT_EQ(ranOn, Loop::MainThreadId());
  EXPECT_EQ(error, "EConvertError");
  EXPECT_EQ(Loop::WindowThreadId(window), Loop::MainThreadId());
  rtl::DeallocateHWnd(window);
}

TEST_F(MainLoop, WindowsOfOneHandleSpaceRecordTheirOwnerThread) {
  HWND fromWorker = nullptr;
  rtl::TThreadID workerId = 0;
  std::thread worker([&] {
    workerId = rtl::TThread::CurrentThreadId();
    // Registered on the worker, so the worker is recorded as the owner.
    fromWorker = Loop::RegisterWindow([](TMessage& m) { m.Result = 7; });
  });
  worker.join();
  HWND hidden = rtl::AllocateHWnd([](TMessage&) {});
  EXPECT_NE(fromWorker, hidden);
  EXPECT_EQ(Loop::WindowThreadId(fromWorker), workerId);
  EXPECT_EQ(Loop::WindowThreadId(hidden), Loop::MainThreadId());
  EXPECT_EQ(Loop::WindowThreadId(nullptr), 0u);
  // The owner thread has ended by now, yet the window still answers, so delivery does not depend
  // on that thread being alive.
  EXPECT_EQ(rtl::SendMessage(fromWorker, rtl::WM_USER, 0, 0), 7);
  // A freed handle is never handed out again, so stale handles stay dead.
  rtl::DeallocateHWnd(hidden);
  HWND next = rtl::AllocateHWnd([](TMessage&) {});
  EXPECT_NE(next, hidden);
  EXPECT_FALSE(rtl::IsWindow(hidden));
  rtl::DeallocateHWnd(next);
  Loop::UnregisterWindow(fromWorker);
}

TEST_F(MainLoop, ManualClockDrivesATenSecondTimerWithoutWaiting) {
  rtl::TManualClockScope manual;
  TRecorder window;
  auto start = rtl::Clock::Steady();
  auto startWall = rtl::Clock::System();
  // For a window's timer the caller's own id comes back; 0 would mean failure.
  ASSERT_EQ(rtl::SetTimer(window.Handle, 7, 10000), 7u);

  // One millisecond short of the 10000 ms period; the next step lands exactly on it.
  Loop::AdvanceAndPump(9999ms);
  EXPECT_TRUE(window.Received.empty());
  Loop::AdvanceAndPump(1ms);
  ASSERT_EQ(window.Received.size(), 1u);
  EXPECT_EQ(window.Received[0].Msg, rtl::WM_TIMER);
  EXPECT_EQ(window.Received[0].WParam, 7u);

  // Periodic: once per period on the way through a long stretch of time.
  Loop::AdvanceAndPump(30s);
  // The 30 s stretch runs from 10 s to 40 s, with firings at 20, 30 and 40 s: 1 + 3 = 4.
  EXPECT_EQ(window.Received.size(), 4u);
  // Both clocks moved by the sum of the steps: 9.999 s + 0.001 s + 30 s = 40 s.
  EXPECT_EQ(rtl::Clock::Steady() - start, 40s);
  EXPECT_EQ(rtl::Clock::System() - startWall, 40s);
  EXPECT_TRUE(rtl::KillTimer(window.Handle, 7));
  // Six more periods would fit in here, so an unchanged count shows that the timer is gone.
  Loop::AdvanceAndPump(60s);
  EXPECT_EQ(window.Received.size(), 4u);
}

TEST_F(MainLoop, TimersFireInDueOrderAtTheirDueTimes) {
  rtl::TManualClockScope manual;
  auto start = rtl::Clock::Steady();
  std::vector<std::pair<rtl::UINT_PTR, rtl::Clock::Duration>> fired;
  auto record = [&](HWND, rtl::UINT msg, rtl::UINT_PTR id, uint32_t) {
    EXPECT_EQ(msg, rtl::WM_TIMER);
    // The time is read inside the callback, so AdvanceAndPump has to stop the clock at each due
    // time instead of jumping straight to 300 ms.
    fired.emplace_back(id, rtl::Clock::Steady() - start);
  };
  // With no window and id 0, the call picks the id itself; the returned values are the only way to
  // tell these timers apart and to kill them.
  auto slow = rtl::SetTimer(nullptr, 0, 300, record);
  auto fast = rtl::SetTimer(nullptr, 0, 100, record);
  auto middle = rtl::SetTimer(nullptr, 0, 200, record);
  ASSERT_NE(slow, fast);
  ASSERT_NE(fast, middle);

  Loop::AdvanceAndPump(300ms);
  // Equal due times go in the order the timers were armed.
  using Fire = std::pair<rtl::UINT_PTR, rtl::Clock::Duration>;
  // At 200 ms middle goes first, armed at 0, while fast was armed again at 100. At 300 ms slow,
  // armed at 0, likewise comes before fast, armed again at 200.
  EXPECT_EQ(fired, (std::vector<Fire>{{fast, 100ms}, {middle, 200ms}, {fast, 200ms}, {slow, 300ms}, {fast, 300ms}}));
  for (auto id : {slow, fast, middle}) EXPECT_TRUE(rtl::KillTimer(nullptr, id));
}

TEST_F(MainLoop, LateTimerFiresOnceNotInABurst) {
  rtl::TManualClockScope manual;
  int fired = 0;
  rtl::SetTimer(nullptr, 0, 100, [&](HWND, rtl::UINT, rtl::UINT_PTR, uint32_t) { ++fired; });
  // Advance only moves the clock; unlike AdvanceAndPump it dispatches nothing on the way, so all
  // the periods pass before the loop gets a look.
  rtl::Clock::Advance(10s);  // the loop was busy for a hundred periods
  Loop::ProcessMessages();
  Loop::ProcessMessages();
  EXPECT_EQ(fired, 1);
  // The next firing is due one full period after the late one: nothing at 10.099 s, then one at
  // 10.1 s.
  Loop::AdvanceAndPump(99ms);
  EXPECT_EQ(fired, 1);
  Loop::AdvanceAndPump(1ms);
  EXPECT_EQ(fired, 2);
}

TEST_F(MainLoop, TimerMayBeKilledOrFreedInItsOwnHandler) {
  rtl::TManualClockScope manual;
  // Each owner lives on the heap with its vectors, so ASan reports any touch after it is gone.
  struct TOwner {
    std::vector<int> Fires;
    HWND Handle = nullptr;
    // One case sets Handle to null first, so this may be given null, which DeallocateHWnd accepts.
    ~TOwner() { rtl::DeallocateHWnd(Handle); }
  };
  struct TCase {
    const char* Name;
    // Tells the test whether the handler has already deleted the owner; if so, the test must
    // neither read nor delete it.
    bool FreesOwner;
    std::function<void(TOwner*)> InHandler;
  };
  const std::vector<TCase> cases = {
      {"KillTimer", false, [](TOwner* o) { rtl::KillTimer(o->Handle, 1); }},
      {"DeallocateHWnd", false,
       [](TOwner* o) {
         rtl::DeallocateHWnd(o->Handle);
         o->Handle = nullptr;
       }},
      {"owner freed", true, [](TOwner* o) { delete o; }},
      {"restarted then freed", true,
       [](TOwner* o) {
         // The restarted timer has to vanish with the window: 50 ms fits many times into the
         // second that is pumped, and a further firing would use a deleted owner.
         rtl::SetTimer(o->Handle, 1, 50);
         delete o;
       }},
  };
  for (const auto& c : cases) {
    int fires = 0, returned = 0;
    auto* owner = new TOwner;
    owner->Handle = rtl::AllocateHWnd([owner, &c, &fires, &returned](TMessage& m) {
      if (m.Msg != rtl::WM_TIMER) return;
      ++fires;
      // Must come before InHandler, which may delete the owner; after that call only the
      // procedure's own captures are used.
      owner->Fires.push_back(fires);
      c.InHandler(owner);
      ++returned;  // reads this procedure's own captures: they must outlive the running call
    });
    HWND handle = owner->Handle;
    rtl::SetTimer(handle, 1, 100);
    // Ten periods of 100 ms pass, so a count of 1 means that the timer really stopped in its first
    // firing.
    Loop::AdvanceAndPump(1s);
    EXPECT_EQ(fires, 1) << c.Name;
    EXPECT_EQ(returned, 1) << c.Name;
    if (!c.FreesOwner) {
      EXPECT_EQ(owner->Fires.size(), 1u) << c.Name;
      delete owner;
    }
    // In the KillTimer case the window outlives the handler and is freed only by the delete just
    // above.
    EXPECT_FALSE(rtl::IsWindow(handle)) << c.Name;
  }

  // A callback timer killing itself.
  int fires = 0;
  // Declared before the timer is set because the callback compares against it by reference; it
  // holds the real id by the time the pump runs the callback.
  rtl::UINT_PTR id = 0;
  id = rtl::SetTimer(nullptr, 0, 100, [&](HWND, rtl::UINT, rtl::UINT_PTR idEvent, uint32_t) {
    ++fires;
    EXPECT_EQ(idEvent, id);
    EXPECT_TRUE(rtl::KillTimer(nullptr, idEvent));
  });
  Loop::AdvanceAndPump(1s);
  EXPECT_EQ(fires, 1);
  EXPECT_FALSE(rtl::KillTimer(nullptr, id));
}

TEST_F(MainLoop, SetTimerAgainRestartsIt) {
  rtl::TManualClockScope manual;
  TRecorder window;
  rtl::SetTimer(window.Handle, 3, 1000);
  Loop::AdvanceAndPump(900ms);
  rtl::SetTimer(window.Handle, 3, 1000);  // restarted: due 1000 ms from now
  Loop::AdvanceAndPump(900ms);
  // 1800 ms have passed, well beyond the first due time of 1000 ms; the restart moved it to 900 +
  // 1000 = 1900 ms.
  EXPECT_TRUE(window.Received.empty());
  Loop::AdvanceAndPump(100ms);
  EXPECT_EQ(window.Received.size(), 1u);
}

TEST_F(MainLoop, RealClockTimerFires) {
  TRecorder window;
  rtl::SetTimer(window.Handle, 1, 10);
  // No manual clock here, so the pump really has to wait for the 10 ms to pass.
  EXPECT_TRUE(Loop::PumpUntil([&] { return !window.Received.empty(); }));
}

TEST_F(MainLoop, ProcessMessagesRunsOnlyWhatWasDueWhenCalled) {
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    // Every run queues another, so a pass that kept going until the queue was empty would never
    // return.
    Loop::Post(again);
  };
  Loop::Post(again);
  EXPECT_TRUE(Loop::ProcessMessages());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(Loop::ProcessMessages());
  EXPECT_EQ(runs, 2);
}

TEST_F(MainLoop, RemoveQueuedDropsOnlyThatTagsCalls) {
  int a = 0, b = 0, untagged = 0;
  // Tags are told apart by address, not by value: both hold 0, yet they are two different objects.
  const int tagA = 0, tagB = 0;
  for (int i = 0; i < 3; ++i) rtl::TThread::ForceQueue(&tagA, [&] { ++a; });
  rtl::TThread::ForceQueue(&tagB, [&] { ++b; });
  Loop::Post([&] { ++untagged; });
  EXPECT_EQ(rtl::TThread::RemoveQueuedEvents(&tagA), 3u);
  // A null tag matches nothing, even though an untagged call is waiting at this moment.
  EXPECT_EQ(rtl::TThread::RemoveQueuedEvents(nullptr), 0u);
  Loop::ProcessMessages();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(untagged, 1);
}

TEST_F(MainLoop, RunEndsOnTerminateOrWmQuit) {
  struct TCase {
    const char* Name;
    std::function<void(HWND)> End;
  };
  const std::vector<TCase> cases = {
      {"PostQuitMessage", [](HWND) { rtl::PostQuitMessage(0); }},
      {"WM_QUIT to a window", [](HWND h) { rtl::PostMessage(h, rtl::WM_QUIT, 0, 0); }},
      {"Terminate", [](HWND) { Loop::Terminate(); }},
  };
  for (const auto& c : cases) {
    // The previous case left the loop terminated, and Run needs a fresh one.
    Loop::ResetForTests();
    TRecorder window;
    std::thread worker([&] {
      // Posted ahead of the ending call by the same thread, so all three are delivered before the
      // loop is told to stop.
      for (int i = 0; i < 3; ++i) rtl::PostMessage(window.Handle, rtl::WM_USER, i, 0);
      // Synchronize makes the ending step run on the main thread, from inside Run.
      rtl::TThread::Synchronize([&] { c.End(window.Handle); });
    });
    Loop::Run();
    worker.join();
    EXPECT_TRUE(Loop::Terminated()) << c.Name;
    EXPECT_EQ(window.Received.size(), 3u) << c.Name;  // WM_QUIT never reaches a procedure
    Loop::HandleMessage();  // terminated with nothing due: returns at once
  }
}

TEST_F(MainLoop, OnceTerminatedTheCallsOfOutsideCallersAreLetGoAndOtherCallersAreStillServed) {
  struct TCase {
    const char* Name;
    std::function<void()> End;
  };
  const std::vector<TCase> cases = {
      {"Terminate", [] { Loop::Terminate(); }},
      {"WM_QUIT", [] {
         rtl::PostQuitMessage(0);
         Loop::ProcessMessages();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Loop::ResetForTests();
    TRecorder window;
    // Queued before the end or refused at once after it, the outside caller's call never runs.
    std::atomic<bool> outsideRan{false}, otherRan{false};
    std::string outsideError;
    std::thread outside([&] {
      // Makes this thread an outside caller for as long as the scope lives; the thread named other
      // has no such scope, which is the whole difference between them.
      Loop::TOutsideCallerScope scope;
      try {
        Loop::Send([&] { outsideRan = true; });
      } catch (const rtl::EThread& e) {
        outsideError = e.Message();
      }
    });
    std::thread other([&] { Loop::Send([&] { otherRan = true; }); });
    c.End();
    // Joined without pumping: the ending alone must release the outside caller. The other thread's
    // call, by contrast, still gets its pump below.
    outside.join();
    EXPECT_FALSE(outsideRan);
    EXPECT_EQ(outsideError, "The program is closing; the synchronized call did not run");
    EXPECT_TRUE(Loop::PumpUntil([&] { return otherRan.load(); }));
    other.join();
    // Later calls of outside callers are refused at once; their posts still queue, as everybody's do.
    rtl::LRESULT sent = -1;
    bool posted = false, sendRaised = false;
    std::thread late([&] {
      Loop::TOutsideCallerScope scope;
      // A refused SendMessage returns 0, whereas a refused Send raises EThread; the starting value
      // of -1 shows that the result was really written.
      sent = rtl::SendMessage(window.Handle, rtl::WM_USER, 0, 0);
      posted = Loop::Post([] {});
      try {
        Loop::Send([] {});
      } catch (const rtl::EThread&) {
        sendRaised = true;
      }
    });
    late.join();
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(sendRaised);
    EXPECT_TRUE(window.Received.empty());
  }
}

TEST_F(MainLoop, ShutdownRefusesNewWorkAndReportsWhatWillNeverRun) {
  TRecorder window;
  bool ran = false;
  // This call and the message after it are the two items that Shutdown reports; the timer and the
  // worker's synchronized call are not in that count.
  Loop::Post([&] { ran = true; });
  rtl::PostMessage(window.Handle, rtl::WM_USER, 0, 0);
  rtl::SetTimer(window.Handle, 1, 10);

  std::atomic<bool> syncStarting{false}, syncRan{false};
  std::string workerError;
  std::thread worker([&] {
    // Says only that the worker is about to ask, so its request may or may not be queued when
    // Shutdown runs.
    syncStarting = true;
    try {
      rtl::TThread::Synchronize([&] { syncRan = true; });
    } catch (const rtl::EThread& e) {
      workerError = e.ClassName();
    }
  });
  while (!syncStarting) std::this_thread::yield();

  // Whether the worker's request was queued before or after this, it never runs and the worker hears so.
  EXPECT_EQ(Loop::Shutdown(), 2u);
  // Nothing is pumped before this join, so Shutdown itself must have released the worker.
  worker.join();
  EXPECT_EQ(workerError, "EThread");
  EXPECT_TRUE(Loop::ShuttingDown());
  EXPECT_TRUE(Loop::Terminated());

  EXPECT_FALSE(Loop::Post([&] { ran = true; }));
  EXPECT_FALSE(rtl::TThread::ForceQueue([&] { ran = true; }));
  EXPECT_FALSE(rtl::PostMessage(window.Handle, rtl::WM_USER, 0, 0));
  EXPECT_EQ(rtl::SetTimer(window.Handle, 2, 10), 0u);
  rtl::LRESULT sent = -1;
  // Sent from another thread, where a normal send would wait for the main thread; it has to return
  // 0 although nobody pumps.
  std::thread sender([&] { sent = rtl::SendMessage(window.Handle, rtl::WM_USER, 0, 0); });
  sender.join();
  EXPECT_EQ(sent, 0);
  // Pumping after shutdown is allowed and must run nothing of what was left behind.
  Loop::ProcessMessages();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(syncRan);
  EXPECT_TRUE(window.Received.empty());
}

}  // namespace
