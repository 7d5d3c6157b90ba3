// TThread over std::thread, and the events whose time limits run on rtl::Clock.
#include "rtl/Threads.h"

#include <pthread.h>
#include <unistd.h>

#include <fstream>

#include "rtl/Exception.h"

namespace rtl {
namespace {

thread_local TThread* tCurrentThread = nullptr;

class TAnonymousThread final : public TThread {
 public:
  explicit TAnonymousThread(std::function<void()> proc) : FProc(std::move(proc)) { SetFreeOnTerminate(true); }

 protected:
  void Execute() override { FProc(); }

 private:
  std::function<void()> FProc;
};

// The kernel keeps 15 bytes of a thread name; a cut inside a UTF-8 sequence would leave a broken character.
std::string DebuggerName(const std::string& name) {
  constexpr std::size_t kLimit = 15;
  if (name.size() <= kLimit) return name;
  std::size_t end = kLimit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

void KeepException(std::string& message, std::string& className) {
  try {
    throw;
  } catch (const Exception& e) {
    message = e.Message();
    className = e.ClassName();
  } catch (const std::exception& e) {
    message = e.what();
    className = "Exception";
  } catch (...) {
    message = "unknown exception";
    className = "Exception";
  }
}

}  // namespace

TThread::TThread() = default;

TThread::~TThread() {
  RemoveQueuedEvents(this);
  if (!FStarted.load() || tCurrentThread == this) return;
  Terminate();
  // Serving synchronous calls keeps a thread that Synchronizes on its way out from deadlocking the main
  // thread; queued calls wait, as they may use the parts of the object already destroyed.
  if (MainLoop::IsMainThread()) MainLoop::ServeSynchronizeUntil([this] { return FFinished.load(); }, false);
  Join();
  RemoveQueuedEvents(this);
}

TThread* TThread::CreateAnonymousThread(std::function<void()> proc) {
  return new TAnonymousThread(std::move(proc));
}

void TThread::Start() {
  std::unique_lock<std::mutex> lock(FLock);
  if (FStarted.load()) throw EThread("Cannot call Start on a running or suspended thread");
  FThread = std::thread([this] { Run(); });
  FStarted.store(true);
  // The new thread needs FLock to go on, so FThread is assigned before it can detach itself.
  FStateChanged.wait(lock, [this] { return FThreadID.load() != 0; });
}

void TThread::Run() {
  tCurrentThread = this;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FThreadID.store(TThread::CurrentThreadId());
  }
  FStateChanged.notify_all();

  std::string message, className;
  try {
    Execute();
  } catch (...) {
    KeepException(message, className);
  }
  try {
    DoTerminate();
  } catch (...) {
    if (className.empty()) KeepException(message, className);
  }
  bool freeSelf;
  {
    std::lock_guard<std::mutex> guard(FLock);
    freeSelf = FFreeOnTerminate;  // Execute may still have set it
    FFatalMessage = std::move(message);
    FFatalClass = std::move(className);
    FFinished.store(true);
    if (freeSelf) FThread.detach();
    // Under the lock: a waiter that sees Finished may destroy the object once the lock is free.
    FStateChanged.notify_all();
  }
  MainLoop::WakeUp();  // a main thread in WaitFor is serving calls and re-checks Finished
  if (freeSelf) delete this;
  tCurrentThread = nullptr;
}

void TThread::Join() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FJoined && FThread.joinable()) {
      FJoined = true;
      thread = std::move(FThread);
    }
  }
  if (thread.joinable()) thread.join();
  std::unique_lock<std::mutex> lock(FLock);
  FStateChanged.wait(lock, [this] { return FFinished.load(); });
}

void TThread::Terminate() {
  FTerminated.store(true);
  TerminatedSet();
}

int TThread::WaitFor() {
  if (!FStarted.load()) throw EThread("Cannot wait for a thread that was never started");
  if (FFreeOnTerminate) throw EThread("Cannot wait for a thread that frees itself on termination");
  if (tCurrentThread == this) throw EThread("A thread cannot wait for itself");
  if (MainLoop::IsMainThread()) MainLoop::ServeSynchronizeUntil([this] { return FFinished.load(); });
  Join();
  return FReturnValue.load();
}

std::string TThread::FatalException() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FFatalMessage;
}

std::string TThread::FatalExceptionClass() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FFatalClass;
}

void TThread::DoTerminate() {
  if (!OnTerminate || MainLoop::ShuttingDown()) return;
  Synchronize([this] { OnTerminate(this); });
}

void TThread::NameThreadForDebugging(const std::string& name, TThreadID threadId) {
  std::string shortName = DebuggerName(name);
  if (threadId == 0 || threadId == CurrentThreadId()) {
    pthread_setname_np(pthread_self(), shortName.c_str());
    return;
  }
  // Threads of this process that are not the caller are named through /proc, as pthread_setname_np does.
  std::ofstream comm("/proc/self/task/" + std::to_string(threadId) + "/comm");
  if (comm) comm << shortName;
}

TThreadID TThread::CurrentThreadId() { return static_cast<TThreadID>(gettid()); }
TThread* TThread::CurrentThread() { return tCurrentThread; }
bool TThread::CheckTerminated() { return tCurrentThread && tCurrentThread->Terminated(); }

void TThread::Synchronize(std::function<void()> proc) { MainLoop::Send(std::move(proc)); }

bool TThread::Queue(const void* tag, std::function<void()> proc) {
  if (MainLoop::IsMainThread()) {
    proc();
    return true;
  }
  return MainLoop::Post(std::move(proc), tag);
}

bool TThread::ForceQueue(const void* tag, std::function<void()> proc) { return MainLoop::Post(std::move(proc), tag); }

std::size_t TThread::RemoveQueuedEvents(const void* tag) { return MainLoop::RemoveQueued(tag); }

TEvent::TEvent(bool manualReset, bool initialState) : FManualReset(manualReset), FSignaled(initialState) {}

void TEvent::SetEvent() {
  // Notified under the lock: a waiter that wakes may destroy the event as soon as the lock is free.
  std::lock_guard<std::mutex> guard(FMutex);
  FSignaled = true;
  FChanged.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> guard(FMutex);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(FMutex);
  bool signaled;
  if (timeoutMs == 0) {
    signaled = FSignaled;
  } else if (timeoutMs == INFINITE) {
    FChanged.wait(lock, [this] { return FSignaled; });
    signaled = true;
  } else {
    auto deadline = Clock::Steady() + std::chrono::milliseconds(timeoutMs);
    signaled = Clock::WaitUntil(lock, FChanged, deadline, [this] { return FSignaled; });
  }
  if (!signaled) return wrTimeout;
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}

}  // namespace rtl
