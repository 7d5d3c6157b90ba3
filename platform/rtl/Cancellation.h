// A request to stop a piece of work that runs on another thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

// Raised once, from any thread. The work sets a handler for as long as it can be stopped that way; the handler
// runs on the thread that cancels, and must not set a handler itself.
class TCancellation {
 public:
  TCancellation() = default;
  TCancellation(const TCancellation&) = delete;
  TCancellation& operator=(const TCancellation&) = delete;

  bool Cancelled() const { return FCancelled.load(); }
  // Runs the handler set at the time, unless it ran already.
  void Cancel();
  // An empty handler clears it. A handler set after the cancel runs at once, on this thread. Returns only when no
  // handler runs on another thread, so that none runs once it is cleared.
  void SetHandler(std::function<void()> AHandler);

 private:
  void RunHandler();
  std::atomic<bool> FCancelled{false};
  std::mutex FLock;  // held while the handler runs
  std::function<void()> FHandler;
  bool FHandled = false;
};

// The cancellation of the call the calling thread serves (a tool call of the MCP server), or nullptr. The server
// sets it for the span of the call, so that the work deep inside can stop without every layer between the server
// and the work passing it on.
std::shared_ptr<TCancellation> CurrentCancellation();

// Makes ACancellation the calling thread's current one while it lives, then the one before again.
class TCurrentCancellation {
 public:
  explicit TCurrentCancellation(const std::shared_ptr<TCancellation>& ACancellation);
  ~TCurrentCancellation();
  TCurrentCancellation(const TCurrentCancellation&) = delete;
  TCurrentCancellation& operator=(const TCurrentCancellation&) = delete;

 private:
  std::shared_ptr<TCancellation> FCurrent;
  const std::shared_ptr<TCancellation>* FPrevious;
};

}  // namespace rtl
ZANT_PLATFORM_END
