// rtl::Clock: the one source of time for timers, waits and Now(); real by default, manual in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

class Clock {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  using SystemTime = std::chrono::system_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  // Monotonic time for timers, time limits and elapsed-time measurements.
  static SteadyTime Steady();
  // Wall-clock time (UTC) for Now/UtcNow and time stamps.
  static SystemTime System();
  // Milliseconds of monotonic time, as GetTickCount64.
  static uint64_t TickCount64();

  // Manual mode: time stands still until Advance; both clocks move together.
  static bool IsManual();
  static void UseManual(SystemTime start = SystemTime(std::chrono::seconds(1735732800)));  // 2025-01-01T12:00:00Z
  static void UseReal();
  // Moves manual time forward and wakes everything waiting on the clock (timers, waits with time limits).
  // Raises EInvalidOperation in real mode.
  static void Advance(Duration d);
  static void SetSystemTime(SystemTime t);  // manual mode only; the steady clock does not move

  // Waiters (the main loop, timed waits) register a wake-up so that Advance can rouse them.
  // The returned id unregisters it. The callback runs on the thread that calls Advance (also on a switch
  // of mode or system time), without the clock's lock held, and must not block for long.
  static uint64_t AddWakeup(std::function<void()> wake);
  // Once it returns, the wake-up is not running and never runs again, so what it captured may go.
  // Callable from inside the wake-up itself; never call it holding a lock that the wake-up takes.
  // An unknown id is ignored.
  static void RemoveWakeup(uint64_t id);
  // Rouses every waiter as an Advance does, without moving time, so that each re-checks its condition (a
  // condition that changed without a notify of its own, such as a program that is closing).
  static void WakeAll();

  // Waits on cv, with lock held, until ready() holds or the clock reaches deadline; returns ready().
  // In manual mode only Advance (or a notify of cv) ends the wait. Whoever makes ready() true does so
  // under lock's mutex and then notifies cv. SteadyTime::max() waits without a limit.
  static bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyTime deadline,
                        const std::function<bool()>& ready);
};

// Switches the clock to manual for a scope and back to real afterwards (tests).
class TManualClockScope {
 public:
  explicit TManualClockScope(Clock::SystemTime start = Clock::SystemTime(std::chrono::seconds(1735732800))) {
    Clock::UseManual(start);
  }
  ~TManualClockScope() { Clock::UseReal(); }
  TManualClockScope(const TManualClockScope&) = delete;
  TManualClockScope& operator=(const TManualClockScope&) = delete;
};

}  // namespace rtl
ZANT_PLATFORM_END
