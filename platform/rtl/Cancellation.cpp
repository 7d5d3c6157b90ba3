// Cancellation of work on another thread.
#include "rtl/Cancellation.h"

#include <utility>

namespace rtl {

namespace {
// A plain pointer: a thread-local with a destructor would run it at every thread's end.
thread_local const std::shared_ptr<TCancellation>* tCurrent = nullptr;
}  // namespace

std::shared_ptr<TCancellation> CurrentCancellation() { return tCurrent ? *tCurrent : nullptr; }

TCurrentCancellation::TCurrentCancellation(const std::shared_ptr<TCancellation>& ACancellation)
    : FCurrent(ACancellation), FPrevious(tCurrent) {
  tCurrent = &FCurrent;
}

TCurrentCancellation::~TCurrentCancellation() { tCurrent = FPrevious; }

void TCancellation::Cancel() {
  FCancelled.store(true);
  std::lock_guard guard(FLock);
  RunHandler();
}

void TCancellation::SetHandler(std::function<void()> AHandler) {
  std::lock_guard guard(FLock);
  FHandler = std::move(AHandler);
  FHandled = false;
  if (FCancelled.load()) RunHandler();
}

// Each handler runs once, whichever of the two threads comes to it first.
void TCancellation::RunHandler() {
  if (!FHandler || FHandled) return;
  FHandled = true;
  FHandler();
}

}  // namespace rtl
