// The IDE lock: one IDE-changing tool at a time, never waited for; a second caller is refused with EIdeBusy.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Exception.h"
#include "rtl/Interface.h"
#include "rtl/MainLoop.h"

namespace zant::mcp {

struct TIdeLockState {
  bool Held = false;
  std::string OwnerTool;
  int64_t ElapsedMs = 0;
  int32_t Depth = 0;
  rtl::TThreadID OwnerThreadId = 0;
  bool ContinuesAfterCall = false;
};

class EIdeBusy : public rtl::Exception {
 public:
  EIdeBusy(const std::string& AOwnerTool, int64_t AElapsedMs, bool AContinuesAfterCall);
  const char* ClassName() const noexcept override { return "EIdeBusy"; }
  const std::string& OwnerTool() const { return FOwnerTool; }
  int64_t ElapsedMs() const { return FElapsedMs; }
  bool ContinuesAfterCall() const { return FContinuesAfterCall; }

 private:
  std::string FOwnerTool;
  int64_t FElapsedMs;
  bool FContinuesAfterCall;
};

// Takes the lock for the calling thread (re-entrant) or raises EIdeBusy; also refuses while work of an earlier
// call holds it beyond that call, even on the same thread.
void AcquireIdeLock(const std::string& AToolName);
// One level; only on the thread that acquired, once per successful acquisition.
void ReleaseIdeLock();
// A consistent snapshot; any thread.
TIdeLockState GetIdeLockState();
bool CurrentThreadHoldsIdeLock();
// Keeps the lock held for its owner after the call returned, until the last reference goes. Only the holder
// may call it; anyone else gets EInvalidOperation.
rtl::IntfPtr<rtl::IInterface> HoldIdeLockBeyondCall();

// Acquires in the constructor and releases in the destructor: the finally of a tool that takes the lock.
class TIdeLockScope {
 public:
  explicit TIdeLockScope(const std::string& AToolName) { AcquireIdeLock(AToolName); }
  ~TIdeLockScope() { ReleaseIdeLock(); }
  TIdeLockScope(const TIdeLockScope&) = delete;
  TIdeLockScope& operator=(const TIdeLockScope&) = delete;
};

}  // namespace zant::mcp
