// The real and manual clocks and the wake-ups that let a manual Advance end waits.
#include "rtl/Clock.h"

#include <map>
#include <memory>
#include <vector>

#include "rtl/Exception.h"

namespace rtl {
namespace {

struct TWakeup {
  std::function<void()> Wake;
  // Held while Wake runs so that RemoveWakeup can wait for a running call; recursive so that a wake-up
  // may remove itself.
  std::recursive_mutex Running;
  bool Removed = false;
};

struct TClockState {
  std::mutex Lock;
  bool Manual = false;
  Clock::SteadyTime Steady;
  Clock::SystemTime System;
  uint64_t NextWakeupId = 1;
  std::map<uint64_t, std::shared_ptr<TWakeup>> Wakeups;
};

// Never destroyed: threads still running at exit may ask for the time.
TClockState& State() {
  static TClockState* state = new TClockState;
  return *state;
}

void CallWakeups() {
  std::vector<std::shared_ptr<TWakeup>> wakeups;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    wakeups.reserve(State().Wakeups.size());
    for (auto& [id, wakeup] : State().Wakeups) wakeups.push_back(wakeup);
  }
  for (auto& wakeup : wakeups) {
    std::lock_guard<std::recursive_mutex> running(wakeup->Running);
    if (!wakeup->Removed) wakeup->Wake();
  }
}

}  // namespace

Clock::SteadyTime Clock::Steady() {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (State().Manual) return State().Steady;
  }
  return std::chrono::steady_clock::now();
}

Clock::SystemTime Clock::System() {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (State().Manual) return State().System;
  }
  return std::chrono::system_clock::now();
}

uint64_t Clock::TickCount64() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Steady().time_since_epoch()).count());
}

bool Clock::IsManual() {
  std::lock_guard<std::mutex> guard(State().Lock);
  return State().Manual;
}

void Clock::UseManual(SystemTime start) {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    // Steady time continues from the real clock, so deadlines taken before the switch keep their meaning.
    if (!State().Manual) State().Steady = std::chrono::steady_clock::now();
    State().Manual = true;
    State().System = start;
  }
  CallWakeups();
}

void Clock::UseReal() {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    State().Manual = false;
  }
  CallWakeups();
}

void Clock::Advance(Duration d) {
  if (d < Duration::zero()) throw EArgumentOutOfRangeException("Clock::Advance: negative duration");
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (!State().Manual) throw EInvalidOperation("Clock::Advance needs the manual clock");
    State().Steady += d;
    State().System += std::chrono::duration_cast<SystemTime::duration>(d);
  }
  CallWakeups();
}

void Clock::SetSystemTime(SystemTime t) {
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (!State().Manual) throw EInvalidOperation("Clock::SetSystemTime needs the manual clock");
    State().System = t;
  }
  CallWakeups();
}

uint64_t Clock::AddWakeup(std::function<void()> wake) {
  auto wakeup = std::make_shared<TWakeup>();
  wakeup->Wake = std::move(wake);
  std::lock_guard<std::mutex> guard(State().Lock);
  uint64_t id = State().NextWakeupId++;
  State().Wakeups.emplace(id, std::move(wakeup));
  return id;
}

void Clock::RemoveWakeup(uint64_t id) {
  std::shared_ptr<TWakeup> wakeup;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    auto it = State().Wakeups.find(id);
    if (it == State().Wakeups.end()) return;
    wakeup = std::move(it->second);
    State().Wakeups.erase(it);
  }
  std::lock_guard<std::recursive_mutex> running(wakeup->Running);
  wakeup->Removed = true;
}

bool Clock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, SteadyTime deadline,
                      const std::function<bool()>& ready) {
  if (ready()) return true;
  std::mutex* mutex = lock.mutex();
  // Taking the waiter's mutex before notifying closes the gap between its time check and its wait.
  uint64_t id = AddWakeup([mutex, &cv] {
    { std::lock_guard<std::mutex> guard(*mutex); }
    cv.notify_all();
  });
  while (!ready()) {
    if (deadline != SteadyTime::max() && Steady() >= deadline) break;
    if (deadline == SteadyTime::max() || IsManual()) {
      cv.wait(lock);
    } else {
      cv.wait_until(lock, deadline);
    }
  }
  lock.unlock();
  RemoveWakeup(id);
  lock.lock();
  return ready();
}

void Clock::WakeAll() { CallWakeups(); }

}  // namespace rtl
