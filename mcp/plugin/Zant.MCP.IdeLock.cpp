// The IDE lock's state: a try-only re-entrant lock, the holder's name and stopwatch, and holds beyond a call.
#include "Zant.MCP.IdeLock.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "Zant.MCP.CoreLog.h"
#include "rtl/Clock.h"
#include "rtl/Format.h"
#include "rtl/Threads.h"

namespace zant::mcp {

namespace {

// Grants the IDE to one thread at a time without waiting, and reports who has it. The recursive
// mutex decides who gets in, while Guard covers the bookkeeping behind snapshots and error texts.
// An acquisition raises Depth and a release lowers it. A hold object raises HoldCount separately,
// so new callers stay refused after the owner's release until the last hold is destroyed.
std::string BusyMessage(const std::string& AOwnerTool, int64_t AElapsedMs, bool AContinuesAfterCall) {
  if (AOwnerTool.empty()) return "IDE is busy: another tool is running. Retry shortly.";
  if (AContinuesAfterCall)
    return rtl::Format(
        "IDE is busy: the work started by tool \"%s\" is still running (%d ms so far) although its call has "
        "already returned - it keeps the IDE until it ends. Retry shortly.",
        AOwnerTool, AElapsedMs);
  return rtl::Format("IDE is busy: tool \"%s\" has been running for %d ms. Retry shortly.", AOwnerTool, AElapsedMs);
}

int64_t MsSince(rtl::Clock::SteadyTime AStart) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(rtl::Clock::Steady() - AStart).count();
}

struct TLockState {
  std::recursive_mutex Lock;  // only ever tried
  std::mutex Guard;           // the fields below, for a few statements at a time
  std::string OwnerTool;
  int32_t Depth = 0;
  rtl::TThreadID OwnerThreadId = 0;
  rtl::Clock::SteadyTime Since{};
  int32_t HoldCount = 0;
  std::string HoldOwnerTool;
  rtl::Clock::SteadyTime HoldSince{};
};

// A hold released while the module unloads changes nothing.
std::atomic<bool> gAlive{false};

// The destructor body runs before the State member is destroyed, so gAlive is already false when
// the mutexes go.
struct TLockStateHolder {
  TLockState State;
  TLockStateHolder() { gAlive = true; }
  ~TLockStateHolder() { gAlive = false; }
};

TLockState& State() {
  static TLockStateHolder holder;
  return holder.State;
}

TIdeLockState SnapshotLocked(const TLockState& s) {
  TIdeLockState r;
  r.Held = s.Depth > 0 || s.HoldCount > 0;
  if (!r.Held) return r;
  r.ContinuesAfterCall = s.HoldCount > 0;
  // With Depth at 0 the owner fields are already cleared, so the hold's copies are used; Depth and
  // OwnerThreadId stay 0 in the result.
  if (s.Depth < 1) {
    r.OwnerTool = s.HoldOwnerTool;
    r.ElapsedMs = MsSince(s.HoldSince);
  } else {
    r.OwnerTool = s.OwnerTool;
    r.ElapsedMs = MsSince(s.Since);
    r.Depth = s.Depth;
    r.OwnerThreadId = s.OwnerThreadId;
  }
  return r;
}

class TIdeLockHold : public rtl::TInterfacedObject<rtl::IInterface> {
 public:
  TIdeLockHold() {
    TLockState& s = State();
    std::lock_guard<std::mutex> guard(s.Guard);
    if (s.HoldCount++ == 0) {
      // Copied because ReleaseIdeLock clears the originals. The start is the tool's, not the
      // hold's: acquired at 0 s, held at 2 s, asked at 10 s gives 10000 ms.
      s.HoldOwnerTool = s.OwnerTool;
      s.HoldSince = s.Since;
    }
  }
  ~TIdeLockHold() override {
    if (!gAlive) return;
    TLockState& s = State();
    std::lock_guard<std::mutex> guard(s.Guard);
    if (s.HoldCount > 0 && --s.HoldCount == 0) {
      s.HoldOwnerTool.clear();
      s.HoldSince = {};
    }
  }
};

}  // namespace

EIdeBusy::EIdeBusy(const std::string& AOwnerTool, int64_t AElapsedMs, bool AContinuesAfterCall)
    : rtl::Exception(BusyMessage(AOwnerTool, AElapsedMs, AContinuesAfterCall)),
      FOwnerTool(AOwnerTool),
      FElapsedMs(AElapsedMs),
      FContinuesAfterCall(AContinuesAfterCall) {}

void AcquireIdeLock(const std::string& AToolName) {
  TLockState& s = State();
  if (!s.Lock.try_lock()) {
    // The owner may have let go since the failed try; the name is then empty and BusyMessage falls
    // back to its general text.
    const TIdeLockState snap = GetIdeLockState();
    if (snap.Held && snap.ElapsedMs > 60000)
      CoreLogWarning(rtl::Format(
          "IdeLock: \"%s\" holds the lock for %d ms - a tool may be stuck on the main thread (unhandled modal "
          "dialog?).",
          snap.OwnerTool, snap.ElapsedMs));
    throw EIdeBusy(snap.OwnerTool, snap.ElapsedMs, snap.ContinuesAfterCall);
  }
  std::unique_lock<std::mutex> guard(s.Guard);
  // Nested calls of a thread that is already inside have Depth above 0 and pass despite a hold.
  if (s.Depth == 0 && s.HoldCount > 0) {
    const std::string owner = s.HoldOwnerTool;
    const int64_t elapsed = MsSince(s.HoldSince);
    guard.unlock();
    // Undoes the try above. Otherwise the mutex would stay locked at Depth 0, where ReleaseIdeLock
    // returns early.
    s.Lock.unlock();
    throw EIdeBusy(owner, elapsed, true);
  }
  if (s.Depth++ == 0) {
    s.OwnerTool = AToolName;
    s.Since = rtl::Clock::Steady();
    s.OwnerThreadId = rtl::TThread::CurrentThreadId();
  }
}

void ReleaseIdeLock() {
  TLockState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.Guard);
    // Not acquired by this thread: leaving the lock would be undefined.
    if (s.Depth <= 0 || s.OwnerThreadId != rtl::TThread::CurrentThreadId()) return;
    if (--s.Depth == 0) {
      s.OwnerTool.clear();
      s.Since = {};
      s.OwnerThreadId = 0;
    }
  }
  // Unlocked after the fields are reset. The other way round, a new owner could find Depth still 1
  // and skip recording its name.
  s.Lock.unlock();
}

TIdeLockState GetIdeLockState() {
  TLockState& s = State();
  std::lock_guard<std::mutex> guard(s.Guard);
  return SnapshotLocked(s);
}

bool CurrentThreadHoldsIdeLock() {
  TLockState& s = State();
  std::lock_guard<std::mutex> guard(s.Guard);
  return s.Depth > 0 && s.OwnerThreadId == rtl::TThread::CurrentThreadId();
}

rtl::IntfPtr<rtl::IInterface> HoldIdeLockBeyondCall() {
  if (!CurrentThreadHoldsIdeLock())
    throw rtl::EInvalidOperation("HoldIdeLockBeyondCall: the calling thread does not hold the IDE lock.");
  // Created outside Guard, because the constructor locks that non-recursive mutex itself. Depth
  // cannot reach 0 in between, since ReleaseIdeLock acts for the owning thread alone.
  return rtl::IntfPtr<rtl::IInterface>(new TIdeLockHold());
}

}  // namespace zant::mcp
