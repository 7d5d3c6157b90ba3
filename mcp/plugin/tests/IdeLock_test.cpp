// The IDE lock: refusals with their messages, re-entrance, holds beyond a call and the stuck-lock warning.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "TestLog.h"
#include "Zant.MCP.IdeLock.h"
#include "rtl/Clock.h"

namespace zant::mcp {
namespace {

using namespace std::chrono_literals;

// Runs AWork on another thread and waits for it.
void OnOtherThread(const std::function<void()>& AWork) {
  std::thread t(AWork);
  // Joining before returning lets AWork capture the caller's locals by reference.
  t.join();
}

// Outcome of one attempt, copied out of the exception. The defaults describe an attempt that
// succeeded; -1 keeps that apart from a refusal after 0 ms.
struct TBusy {
  bool Refused = false;
  std::string Message;
  std::string Owner;
  int64_t ElapsedMs = -1;
  bool Continues = false;
};

// Releases at once on success, so a probe leaves the lock as it found it; after a refusal nothing
// was acquired and nothing is released. On the thread that holds the lock the probe re-enters and
// succeeds.
TBusy TryAcquire(const std::string& ATool) {
  TBusy r;
  try {
    AcquireIdeLock(ATool);
    ReleaseIdeLock();
  } catch (const EIdeBusy& e) {
    r = {true, e.Message(), e.OwnerTool(), e.ElapsedMs(), e.ContinuesAfterCall()};
  }
  return r;
}

// The refusal is caught inside the thread and carried back as a value, because an exception
// leaving a std::thread's function would end the process.
TBusy TryAcquireElsewhere(const std::string& ATool) {
  TBusy r;
  OnOtherThread([&] { r = TryAcquire(ATool); });
  return r;
}

TEST(IdeLock, FreeLockHasAnEmptyState) {
  const TIdeLockState s = GetIdeLockState();
  EXPECT_FALSE(s.Held);
  EXPECT_EQ(s.OwnerTool, "");
  EXPECT_EQ(s.ElapsedMs, 0);
  EXPECT_EQ(s.Depth, 0);
  EXPECT_EQ(s.OwnerThreadId, 0u);
  EXPECT_FALSE(s.ContinuesAfterCall);
}

TEST(IdeLock, OtherThreadIsRefusedNamingTheHolder) {
  rtl::TManualClockScope clock;
  AcquireIdeLock("tool_a");
  rtl::Clock::Advance(5s);
  const TBusy b = TryAcquireElsewhere("tool_b");
  EXPECT_TRUE(b.Refused);
  EXPECT_EQ(b.Message, "IDE is busy: tool \"tool_a\" has been running for 5000 ms. Retry shortly.");
  EXPECT_EQ(b.Owner, "tool_a");
  EXPECT_EQ(b.ElapsedMs, 5000);
  EXPECT_FALSE(b.Continues);
  ReleaseIdeLock();
  EXPECT_FALSE(TryAcquireElsewhere("tool_b").Refused);
}

TEST(IdeLock, ReentrantOnTheHoldingThread) {
  AcquireIdeLock("outer");
  AcquireIdeLock("inner");
  TIdeLockState s = GetIdeLockState();
  EXPECT_EQ(s.Depth, 2);
  // The nested call raises the depth but does not rename the owner: refusals keep naming the
  // outermost tool.
  EXPECT_EQ(s.OwnerTool, "outer");
  EXPECT_TRUE(CurrentThreadHoldsIdeLock());
  // Starts as true so that the expected false can only come from the other thread's answer.
  bool elsewhere = true;
  OnOtherThread([&] { elsewhere = CurrentThreadHoldsIdeLock(); });
  EXPECT_FALSE(elsewhere);
  ReleaseIdeLock();
  EXPECT_EQ(GetIdeLockState().Depth, 1);
  ReleaseIdeLock();
  EXPECT_FALSE(GetIdeLockState().Held);
  ReleaseIdeLock();  // one too many changes nothing
  EXPECT_FALSE(TryAcquireElsewhere("x").Refused);
}

TEST(IdeLock, HoldsKeepTheIdeUntilTheLastIsReleased) {
  rtl::TManualClockScope clock;
  rtl::IntfPtr<rtl::IInterface> first, second;
  {
    TIdeLockScope lock("project_compile");
    rtl::Clock::Advance(1s);
    first = HoldIdeLockBeyondCall();
    second = HoldIdeLockBeyondCall();
    // The probe needs another thread here, since this one still holds the lock and would re-enter.
    // Continues is already true before the call ends, because holds exist.
    const TBusy held = TryAcquireElsewhere("other");
    EXPECT_TRUE(held.Continues);
  }
  rtl::Clock::Advance(2s);
  const TIdeLockState s = GetIdeLockState();
  EXPECT_TRUE(s.Held);
  EXPECT_TRUE(s.ContinuesAfterCall);
  EXPECT_EQ(s.OwnerTool, "project_compile");
  // The time runs on from the acquisition, not from the end of the call: 1 s inside the scope plus
  // 2 s after it gives 3000 ms.
  EXPECT_EQ(s.ElapsedMs, 3000);
  // Held with depth 0 and no owner thread is the state in which only holds keep the lock, so no
  // thread can re-enter it.
  EXPECT_EQ(s.Depth, 0);
  EXPECT_EQ(s.OwnerThreadId, 0u);

  const char* expected =
      "IDE is busy: the work started by tool \"project_compile\" is still running (3000 ms so far) although its "
      "call has already returned - it keeps the IDE until it ends. Retry shortly.";
  EXPECT_EQ(TryAcquireElsewhere("other").Message, expected);
  EXPECT_EQ(TryAcquire("same_thread").Message, expected);  // the earlier call's thread too
  // Each hold counts separately: dropping the first reference leaves the second one blocking.
  first = nullptr;
  EXPECT_TRUE(TryAcquire("x").Refused);
  second = nullptr;
  EXPECT_FALSE(TryAcquire("x").Refused);
  EXPECT_FALSE(GetIdeLockState().Held);
}

TEST(IdeLock, HoldWithoutTheLockIsRefused) {
  try {
    HoldIdeLockBeyondCall();
    FAIL() << "no exception";
  } catch (const rtl::EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "HoldIdeLockBeyondCall: the calling thread does not hold the IDE lock.");
  }
  EXPECT_FALSE(GetIdeLockState().Held);
}

TEST(IdeLock, StuckLockWarningOnlyBeyondSixtySeconds) {
  rtl::TManualClockScope clock;
  test::TLogCapture log;
  TIdeLockScope lock("stuck_tool");
  // Exactly 60000 ms is still silent; the warning needs more, so one further millisecond triggers
  // it.
  rtl::Clock::Advance(60000ms);
  EXPECT_TRUE(TryAcquireElsewhere("b").Refused);
  EXPECT_EQ(log.Count("IdeLock:"), 0u);
  rtl::Clock::Advance(1ms);
  EXPECT_TRUE(TryAcquireElsewhere("b").Refused);
  EXPECT_TRUE(TryAcquireElsewhere("b").Refused);
  ASSERT_EQ(log.Count("IdeLock:"), 2u);  // every refused attempt, no rate limit
  EXPECT_EQ(log.Lines()[0],
            "warning: IdeLock: \"stuck_tool\" holds the lock for 60001 ms - a tool may be stuck on the main "
            "thread (unhandled modal dialog?).");
}

TEST(EIdeBusy, WithoutOwnerSaysAnotherToolRuns) {
  // With an empty owner the message leaves out both the tool name and the elapsed time.
  EIdeBusy e("", 0, false);
  EXPECT_EQ(e.Message(), "IDE is busy: another tool is running. Retry shortly.");
  EXPECT_STREQ(e.ClassName(), "EIdeBusy");
}

}  // namespace
}  // namespace zant::mcp
