// Cancellation of work on another thread.
#include "rtl/Cancellation.h"

#include <utility>

namespace rtl {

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
