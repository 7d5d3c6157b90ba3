// The tool waiter and the queued (Qn) and polled (P) shapes: answers in time, late ends, holds of the IDE lock,
// bodies that raise, dialogs and the refusal shape's texts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "TestLog.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "ide/TestIde.h"
#include "rtl/Clock.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/Windows.h"

namespace zant::mcp {
namespace {

using namespace std::chrono_literals;

// Counts its living instances in the caller's counter, which shows the exact moment a waiter drops
// the references it holds. The counter has to outlive the instances.
class TCountedObject : public rtl::TInterfacedObject<rtl::IInterface> {
 public:
  explicit TCountedObject(std::atomic<int>& ALive) : FLive(ALive) { ++FLive; }
  ~TCountedObject() override { --FLive; }

 private:
  std::atomic<int>& FLive;
};

// Walks one waiter through its states: new with an empty result, abandoned with something to hold,
// signalled, and asked to hold again when it is too late.
TEST(IToolWaiter, ResultSignalAndHolds) {
  rtl::IntfPtr<IToolWaiter> w = NewToolWaiter();
  EXPECT_EQ(w->GetResult().Text, "");
  EXPECT_FALSE(w->GetResult().IsError);
  EXPECT_FALSE(w->IsAbandoned());
  EXPECT_FALSE(w->WaitFor(0));

  std::atomic<int> live{0};
  // True means the waiter has taken over the references because the work has not ended yet. From
  // here on it counts as abandoned, and the object lives until Signal.
  EXPECT_TRUE(w->HoldUntilSignaled({rtl::IntfPtr<rtl::IInterface>(new TCountedObject(live))}));
  EXPECT_TRUE(w->IsAbandoned());
  EXPECT_EQ(live, 1);
  w->SetResult(TMcpToolResult("done"));
  w->Signal();
  EXPECT_EQ(live, 0);
  EXPECT_TRUE(w->WaitFor(0));
  EXPECT_EQ(w->GetResult().Text, "done");
  w->Signal();  // again: sets the event, releases nothing

  // False tells the caller that the work had already ended. Nothing is kept, as no later Signal
  // could be relied on to release it.
  EXPECT_FALSE(w->HoldUntilSignaled({rtl::IntfPtr<rtl::IInterface>(new TCountedObject(live))}));
  EXPECT_EQ(live, 0);  // dropped at once
}

// A request thread running a tool function while the test's main thread serves the queued body. Like the
// transport's workers it serves a client outside the process.
class TRequest {
 public:
  // The work runs on a thread of its own and its answer travels through the promise. The test has
  // to pump the main loop meanwhile, or a queued body never gets its turn.
  explicit TRequest(std::function<TMcpToolResult()> AWork) {
    FThread = std::thread([this, work = std::move(AWork)] {
      rtl::MainLoop::TOutsideCallerScope outside;
      TMcpToolResult r;
      try {
        r = work();
      } catch (const std::exception& e) {
        // An exception leaving a thread function would end the process, so it becomes a result.
        // The prefix "raised: " lets a test tell a call that threw from one that returned an error
        // result.
        r = TMcpToolResult(std::string("raised: ") + e.what());
      }
      FPromise.set_value(r);
    });
    // Shared, because Done, WaitDone and Result all look at the same answer, from different
    // threads.
    FFuture = FPromise.get_future().share();
  }
  // Result has already joined the thread in the usual case; this covers a test that leaves early
  // through a failed ASSERT.
  ~TRequest() {
    if (FThread.joinable()) FThread.join();
  }
  bool Done() const { return FFuture.wait_for(0s) == std::future_status::ready; }
  // Blocks (real time) until the request answered: for bodies that must not end before the answer.
  void WaitDone() const { FFuture.wait(); }
  // May be called only once per request, since a second join on the same thread throws. It blocks,
  // so call it after Done has become true.
  TMcpToolResult Result() {
    FThread.join();
    return FFuture.get();
  }

 private:
  std::promise<TMcpToolResult> FPromise;
  std::shared_future<TMcpToolResult> FFuture;
  std::thread FThread;
};

struct TShapeFixture : ::testing::Test {
  // Time moves only when a test advances it, so limits such as 240 s are reached exactly and
  // without waiting.
  rtl::TManualClockScope Clock;
  test::TLogCapture Log;

  // The shape of a queued tool: how long the call waits, what it answers when the body is still
  // running then, and the error used for a body that ends without text.
  static TQueuedShape Compile(int32_t AWait) {
    TQueuedShape s;
    s.ToolName = "project_compile";
    s.WaitSeconds = AWait;
    s.EmptyResultError = "Compile produced no result";
    s.StillRunning = [] { return TMcpToolResult("still running"); };
    return s;
  }
  static bool PumpUntil(const std::function<bool()>& ACondition) { return rtl::MainLoop::PumpUntil(ACondition); }
  // Tries to take the lock on a fresh thread and gives it back at the end of the scope. EIdeBusy
  // means that somebody holds it, including the thread that asks.
  static bool LockFreeElsewhere() {
    bool free = false;
    std::thread t([&] {
      try {
        TIdeLockScope lock("probe");
        free = true;
      } catch (const EIdeBusy&) {
      }
    });
    t.join();
    return free;
  }
};

TEST_F(TShapeFixture, QueuedBodyEndingInTimeGivesItsAnswer) {
  std::atomic<bool> ran{false};
  TRequest req([&] {
    TIdeLockScope lock("project_compile");
    return RunQueued(Compile(240), [&] {
      // 239 s is just below the limit of 240 s, so the call still answers with the body's own
      // result and no late end is logged.
      rtl::Clock::Advance(239s);
      ran = true;
      return TMcpToolResult("compiled");
    });
  });
  ASSERT_TRUE(PumpUntil([&] { return req.Done(); }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(req.Result().Text, "compiled");
  EXPECT_EQ(Log.Count("finished after the call had returned"), 0u);
  EXPECT_TRUE(LockFreeElsewhere());
}

TEST_F(TShapeFixture, QueuedBodyEndingLateKeepsTheIdeUntilItEnds) {
  std::atomic<bool> answered{false};
  // The body needs the request that is only being constructed, hence a pointer filled in
  // afterwards. That is early enough, as the body runs on the main thread and only once PumpUntil
  // is called.
  TRequest* reqPtr = nullptr;
  TRequest req([&] {
    TIdeLockScope lock("project_compile");
    return RunQueued(Compile(240), [&] {
      // One second past the 240 s limit: the call answers "still running" while this body has not
      // ended.
      rtl::Clock::Advance(241s);
      reqPtr->WaitDone();  // the call answers first, then the body ends
      // Still held for the tool although its call has returned.
      const TIdeLockState s = GetIdeLockState();
      // The lock remains in the name of the tool, with ContinuesAfterCall set, so that other tools
      // can see who is still using the IDE.
      answered = s.Held && s.ContinuesAfterCall && s.OwnerTool == "project_compile";
      return TMcpToolResult("compiled late");
    });
  });
  reqPtr = &req;
  ASSERT_TRUE(PumpUntil([&] { return req.Done(); }));
  EXPECT_EQ(req.Result().Text, "still running");
  // The request is done before the body is, so a second wait is needed: the log line appears only
  // after the body has returned.
  ASSERT_TRUE(PumpUntil([&] { return Log.Count("finished after the call had returned") > 0; }));
  EXPECT_TRUE(answered);
  EXPECT_EQ(Log.Lines().back(), "info: project_compile finished after the call had returned: compiled late");
  EXPECT_TRUE(LockFreeElsewhere());
}

// A body may end in time and still leave an empty text. The caller then gets the shape's
// EmptyResultError, marked as an error, instead of an empty answer.
TEST_F(TShapeFixture, QueuedBodyWithoutAnswerTextGivesTheToolsError) {
  TRequest req([&] {
    TIdeLockScope lock("project_compile");
    return RunQueued(Compile(240), [] { return TMcpToolResult(); });
  });
  ASSERT_TRUE(PumpUntil([&] { return req.Done(); }));
  const TMcpToolResult r = req.Result();
  EXPECT_EQ(r.Text, "Compile produced no result");
  EXPECT_TRUE(r.IsError);
}

TEST_F(TShapeFixture, RaisingBodySignalsItsWaiterAtOnce) {
  // Queued: the answer comes without any clock movement, so the waiter was signalled by the failure itself.
  TRequest queued([&] {
    TIdeLockScope lock("project_compile");
    return RunQueued(Compile(240), []() -> TMcpToolResult { throw rtl::EInvalidOperation("no project"); });
  });
  ASSERT_TRUE(PumpUntil([&] { return queued.Done(); }));
  TMcpToolResult r = queued.Result();
  // The body's exception arrives as an error result and not as "raised: ", so RunQueued turned it
  // into a result and did not let it through to the caller.
  EXPECT_EQ(r.Text, "Error: no project");
  EXPECT_TRUE(r.IsError);

  // A polled shape has two ways out besides the body's result: one for a dialog that blocks the
  // IDE and one for the time limit. Neither may be taken here.
  TPolledShape polled{"project_add_file", [](const TDialogInfo&) { return TMcpToolResult("dialog"); },
                      [] { return TMcpToolResult("timeout"); }};
  TRequest p([&] {
    TIdeLockScope lock("project_add_file");
    return RunPolled(polled, []() -> TMcpToolResult { throw rtl::EInvalidOperation("bad file"); });
  });
  ASSERT_TRUE(PumpUntil([&] { return p.Done(); }));
  r = p.Result();
  EXPECT_EQ(r.Text, "Error: bad file");
  EXPECT_TRUE(LockFreeElsewhere());
}

// Hang guard only, in real time: for conditions that other threads make true while the main thread is busy.
bool Eventually(const std::function<bool()>& ACondition) {
  // The real clock and not the fixture's manual one, which would stand still here and never end
  // the loop.
  const auto guard = std::chrono::steady_clock::now() + 20s;
  while (!ACondition()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(TShapeFixture, OnceTheIdeBeginsToCloseCallsNoLongerWaitForBodiesThatHaveNotBegunAndThoseNeverRun) {
  // Terminate leaves the main loop closing for the whole process. Declared first, this resets it
  // after everything else in the test is gone, also when an ASSERT returns early.
  struct TLoopReset {
    ~TLoopReset() { rtl::MainLoop::ResetForTests(); }
  } reset;
  std::atomic<int> laterRan{0};
  auto later = [&] {
    ++laterRan;
    return TMcpToolResult("ran");
  };
  // Filled inside the running body but checked after it has ended, so they have to live outside
  // it.
  std::unique_ptr<TRequest> queued, polled;
  // The body that runs when the close comes is waited for; the calls whose bodies have not begun answer at
  // once, while it still runs.
  TRequest running([&] {
    TIdeLockScope lock("project_compile");
    return RunQueued(Compile(240), [&] {
      // Whether they queue their bodies before the close or after it, they do not wait for them.
      queued = std::make_unique<TRequest>([&] { return RunQueued(Compile(240), later); });
      polled = std::make_unique<TRequest>([&] {
        return RunPolled({"project_add_file", [](const TDialogInfo&) { return TMcpToolResult("dialog"); },
                          [] { return TMcpToolResult("timeout"); }},
                         later);
      });
      // The main thread is inside this body and serves no queue until it returns. The other two
      // calls can therefore answer only by giving up their own wait.
      rtl::MainLoop::Terminate();
      EXPECT_TRUE(Eventually([&] { return queued->Done() && polled->Done(); })) << "the calls kept waiting";
      return TMcpToolResult("compiled");
    });
  });
  ASSERT_TRUE(PumpUntil([&] { return running.Done(); }));
  // A body that had begun before the close is waited for, and its answer still reaches the caller.
  EXPECT_EQ(running.Result().Text, "compiled");
  EXPECT_EQ(queued->Result().Text, "raised: IDE is closing");
  EXPECT_EQ(polled->Result().Text, "raised: IDE is closing");
  // Served now, the bodies that had not begun do not run.
  rtl::MainLoop::ProcessMessages();
  // Terminate came before they had a turn, so pumping the loop now must skip them; their callers
  // were already told that nothing would be done.
  EXPECT_EQ(laterRan, 0);
  EXPECT_TRUE(LockFreeElsewhere());
}

// Differs from the test above in that the main loop is not closing: only the waits end. The bodies
// stay in the queue and may run later without a caller.
TEST_F(TShapeFixture, ClosedCallWaitsEndEveryWaitAtOnce) {
  std::atomic<int> ran{0};
  TRequest queued([&] {
    TIdeLockScope lock("project_compile");
    return RunQueued(Compile(240), [&] {
      ++ran;
      return TMcpToolResult("compiled");
    });
  });
  TPolledShape polled{"project_add_file", [](const TDialogInfo&) { return TMcpToolResult("dialog"); },
                      [] { return TMcpToolResult("timeout"); }};
  // Works without the lock, because the first request may be holding it at the same time.
  TRequest p([&] {
    return RunPolled(polled, [&] {
      ++ran;
      return TMcpToolResult("added");
    });
  });
  // The main thread serves nothing meanwhile; the clock stands still.
  CloseCallWaits();
  EXPECT_TRUE(CallWaitsClosed());
  ASSERT_TRUE(Eventually([&] { return queued.Done() && p.Done(); })) << "the calls kept waiting";
  EXPECT_EQ(queued.Result().Text, "raised: IDE is closing");
  EXPECT_EQ(p.Result().Text, "raised: IDE is closing");
  EXPECT_EQ(ran, 0);
  OpenCallWaits();
  EXPECT_FALSE(CallWaitsClosed());
  // In a loop that is not closing the queued bodies still come to run; nobody waits for them.
  ASSERT_TRUE(PumpUntil([&] { return ran == 2; }));
  EXPECT_TRUE(LockFreeElsewhere());
}

TEST_F(TShapeFixture, PolledBodyPastTheTimeLimitKeepsTheLockUntilItEnds) {
  TPolledShape polled{"project_add_file", [](const TDialogInfo&) { return TMcpToolResult("dialog"); },
                      [] {
                        TMcpToolResult r("Error: project_add_file (x.pas) did not finish within 120 s");
                        r.IsError = true;
                        return r;
                      }};
  std::atomic<bool> heldWhileRunning{false};
  TRequest* reqPtr = nullptr;
  TRequest req([&] {
    TIdeLockScope lock("project_add_file");
    return RunPolled(polled, [&] {
      // The limit is approached in two steps: at 119.8 s the call must still be waiting, and the
      // next 0.4 s bring it to 120.2 s, past the limit of 120 s.
      rtl::Clock::Advance(119800ms);
      EXPECT_FALSE(reqPtr->Done());
      rtl::Clock::Advance(400ms);
      reqPtr->WaitDone();
      // Probed after the call has answered but before the body ends: the lock has to stay taken
      // although the request's own scope is over.
      heldWhileRunning = !LockFreeElsewhere();
      return TMcpToolResult("added");
    });
  });
  reqPtr = &req;
  ASSERT_TRUE(PumpUntil([&] { return req.Done(); }));
  EXPECT_EQ(req.Result().Text, "Error: project_add_file (x.pas) did not finish within 120 s");
  ASSERT_TRUE(PumpUntil([&] { return Log.Count("finished after the call had returned: added") > 0; }));
  EXPECT_TRUE(heldWhileRunning);
  EXPECT_TRUE(LockFreeElsewhere());
}

TEST_F(TShapeFixture, PolledBodyBehindAModalDialogAnswersWithTheDialog) {
  ide::TestIde ide;
  ide.Ide().MainForm()->SetBounds(0, 0, 1200, 800);
  ide.Ide().MainForm()->Show();
  std::string seenDialog;
  TPolledShape polled{"project_add_file",
                      [&](const TDialogInfo& d) {
                        seenDialog = d.WindowClass + "|" + d.Title;
                        for (const auto& t : d.Texts) seenDialog += "|" + t;
                        for (const auto& b : d.Buttons) seenDialog += "|[" + b.Caption + "]";
                        return TMcpToolResult("dialog open");
                      },
                      [] { return TMcpToolResult("timeout"); }};
  std::atomic<bool> lockHeldAfterAnswer{false};
  TRequest* reqPtr = nullptr;
  TRequest req([&] {
    TIdeLockScope lock("project_add_file");
    return RunPolled(polled, [&] {
      auto* form = vcl::CreateForm<vcl::TForm>(vcl::Application);
      form->SetCaption("Confirm");
      form->SetBounds(100, 100, 300, 150);
      auto* label = new vcl::TLabel(form);
      label->SetParent(form);
      label->SetCaption("Add the unit?");
      auto* ok = new vcl::TButton(form);
      ok->SetParent(form);
      ok->SetCaption("&OK");
      ok->SetModalResult(vcl::mrOk);
      // Once the dialog is up: let the poll run, then close the dialog after the call has answered.
      std::function<void()> closer = [&] {
        if (reqPtr->Done()) {
          form->SetModalResult(vcl::mrOk);
          return;
        }
        rtl::Clock::Advance(200ms);
        rtl::MainLoop::Post(closer);
      };
      // Posted from the driver when the dialog appears, so the closer runs inside the modal loop.
      // ShowModal would otherwise never return.
      vcl::TDialogDriverScope driver([&](vcl::TCustomForm&) { rtl::MainLoop::Post(closer); });
      form->ShowModal();
      // The dialog is closed but the body has not returned, so the IDE must still be locked for
      // the tool.
      lockHeldAfterAnswer = !LockFreeElsewhere();
      delete form;
      return TMcpToolResult("added");
    });
  });
  reqPtr = &req;
  ASSERT_TRUE(PumpUntil([&] { return req.Done(); }));
  EXPECT_EQ(req.Result().Text, "dialog open");
  // The button was given the caption "&OK" and is reported without its accelerator mark.
  EXPECT_EQ(seenDialog, "TForm|Confirm|Add the unit?|[OK]");
  ASSERT_TRUE(PumpUntil([&] { return Log.Count("finished after the call had returned: added") > 0; }));
  EXPECT_TRUE(lockHeldAfterAnswer);
  EXPECT_TRUE(LockFreeElsewhere());
}

TEST(DialogRefusal, BlockedAndBusyTextsAndObjects) {
  TDialogInfo d;
  // An invented handle is enough, as only its number reaches the texts: it appears as 4242 in the
  // JSON.
  d.Handle = reinterpret_cast<HWND>(uintptr_t{4242});
  d.WindowClass = "TMessageForm";
  d.Title = "Confirm";
  d.Buttons.push_back({nullptr, "Yes", true, true, dckButton, 0});
  d.Buttons.push_back({nullptr, "No", true, false, dckButton, 0});

  TDialogRefusal text = DialogRefusal("editor_save_all", mrtString, d);
  EXPECT_EQ(text.Message,
            "IDE is blocked by a modal dialog: TMessageForm (\"Confirm\") - refusing to run editor_save_all.");
  EXPECT_EQ(text.Result.Text,
            text.Message + " Read it with ide_get_dialogs, answer it with ide_dialog_click(handle, button) - both "
                           "work while the IDE is blocked - then retry.");
  EXPECT_TRUE(text.Result.IsError);
  // For a JSON tool the same refusal is an object with the dialog as a member. Without a running
  // tool it has dialogOpen and no busy member.
  const rtl::TJson blocked = rtl::JsonParse(DialogRefusal("x", mrtJson, d).Result.Text);
  EXPECT_EQ(rtl::JsonToString(blocked["dialog"]),
            R"({"handle":4242,"class":"TMessageForm","title":"Confirm","buttons":["Yes","No"]})");
  EXPECT_EQ(blocked["dialogOpen"], true);
  EXPECT_FALSE(blocked.contains("busy"));

  rtl::TManualClockScope clock;
  TDialogRefusal busy;
  {
    // The refusal has to be built while the holder lives, as its destructor frees the lock. The
    // manual clock moves after the lock is taken, which makes the running time exactly 1500 ms.
    test::TLockHolder holder("project_compile");
    rtl::Clock::Advance(1500ms);
    busy = DialogRefusal("editor_save_all", mrtJson, d);
  }
  EXPECT_EQ(busy.Message,
            "IDE is busy: tool \"project_compile\" has been running for 1500 ms, and a modal dialog is open "
            "meanwhile: TMessageForm (\"Confirm\") - refusing to run editor_save_all.");
  const rtl::TJson j = rtl::JsonParse(busy.Result.Text);
  std::vector<std::string> keys;
  // The keys are collected in the order they are written, so the test also fixes their order for
  // clients and not just their presence.
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"error", "busy", "runningTool", "elapsedMs", "dialog", "hint"}));
  EXPECT_EQ(j["elapsedMs"], 1500);
}

}  // namespace
}  // namespace zant::mcp
