// The manual clock, its wake-ups and waits with a time limit.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "rtl/Clock.h"
#include "rtl/Exception.h"

namespace {

using namespace std::chrono_literals;
using rtl::Clock;

// Checks rtl::Clock under hand-driven time and, where no TManualClockScope is alive, under real
// time. Within a scope time moves only through Advance, which also runs the registered wake-ups
// and ends timed waits, so the tests need no sleeps. Each scope has to give the clock back when it
// ends, as MisuseIsRefused starts by expecting a clock that is not manual.
TEST(Clock, ManualTimeStandsStillAndAdvanceMovesBothClocks) {
  rtl::TManualClockScope manual;
  auto steady = Clock::Steady();
  auto system = Clock::System();
  auto ticks = Clock::TickCount64();
  EXPECT_EQ(Clock::Steady(), steady);
  EXPECT_EQ(Clock::System(), system);
  EXPECT_EQ(system, Clock::SystemTime(std::chrono::seconds(1735732800)));

  Clock::Advance(1500ms);
  EXPECT_EQ(Clock::Steady() - steady, 1500ms);
  EXPECT_EQ(Clock::System() - system, 1500ms);
  EXPECT_EQ(Clock::TickCount64() - ticks, 1500u);

  // Setting the wall clock leaves monotonic time alone.
  Clock::SetSystemTime(system - 24h);
  EXPECT_EQ(Clock::System(), system - 24h);
  EXPECT_EQ(Clock::Steady() - steady, 1500ms);
}

TEST(Clock, MisuseIsRefused) {
  // These calls must come before the scope below, which would make them legal.
  EXPECT_FALSE(Clock::IsManual());
  EXPECT_THROW(Clock::Advance(1s), rtl::EInvalidOperation);
  EXPECT_THROW(Clock::SetSystemTime(Clock::SystemTime{}), rtl::EInvalidOperation);
  rtl::TManualClockScope manual;
  EXPECT_TRUE(Clock::IsManual());
  auto before = Clock::Steady();
  EXPECT_THROW(Clock::Advance(-1ms), rtl::EArgumentOutOfRangeException);
  EXPECT_EQ(Clock::Steady(), before);
}

TEST(Clock, WakeupsRunOnAdvanceUntilRemoved) {
  rtl::TManualClockScope manual;
  int calls = 0;
  // A wake-up runs once per Advance, whatever the step, until its id is removed.
  uint64_t id = Clock::AddWakeup([&] { ++calls; });
  Clock::Advance(1ms);
  Clock::Advance(1ms);
  EXPECT_EQ(calls, 2);
  Clock::RemoveWakeup(id);
  Clock::Advance(1ms);
  EXPECT_EQ(calls, 2);
  Clock::RemoveWakeup(id);  // unknown ids are ignored
}

TEST(Clock, WakeupMayRemoveItselfAndUseTheClock) {
  rtl::TManualClockScope manual;
  uint64_t id = 0;
  Clock::SteadyTime seen{};
  // The lambda captures id by reference because AddWakeup returns it only after the lambda exists;
  // it is set by the time Advance makes the call.
  id = Clock::AddWakeup([&] {
    seen = Clock::Steady();  // the clock's lock is not held during the call
    Clock::RemoveWakeup(id);
  });
  Clock::Advance(5ms);
  EXPECT_EQ(seen, Clock::Steady());
  Clock::Advance(5ms);
  // seen still holds the time of the first step, so the second Advance no longer called the
  // wake-up.
  EXPECT_NE(seen, Clock::Steady());
}

TEST(Clock, WaitUntilEndsWhenManualTimePassesTheDeadline) {
  rtl::TManualClockScope manual;
  std::mutex mutex;
  std::condition_variable cv;
  std::atomic<bool> finished{false};
  bool result = true;
  Clock::SteadyTime start{}, end{};
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mutex);
    start = Clock::Steady();
    // The predicate is never true, so only the deadline can end this wait.
    result = Clock::WaitUntil(lock, cv, start + 3s, [] { return false; });
    end = Clock::Steady();
    finished = true;
  });
  // Steps of manual time until the waiter gives up; the guard is only against a hang.
  auto guard = std::chrono::steady_clock::now() + 60s;
  // The waiter may read its start time after some steps have passed, so one 3 s step could come
  // too early. Small steps go on until at least six of 500 ms follow the start.
  while (!finished && std::chrono::steady_clock::now() < guard) {
    Clock::Advance(500ms);
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_FALSE(result);
  // More steps may pass before the waiter wakes, hence "at least". The plain variables can be read
  // here because join has ordered the threads.
  EXPECT_GE(end - start, 3s);
}

TEST(Clock, WaitUntilReturnsAtOnceWhenReadyOrPastTheDeadline) {
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_TRUE(Clock::WaitUntil(lock, cv, Clock::SteadyTime::max(), [] { return true; }));
  EXPECT_FALSE(Clock::WaitUntil(lock, cv, Clock::Steady() - 1s, [] { return false; }));
  EXPECT_TRUE(lock.owns_lock());
}

}  // namespace
