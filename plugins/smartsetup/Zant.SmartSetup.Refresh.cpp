// The catalogue refresher and its worker.
#include "Zant.SmartSetup.Refresh.h"

#include <vector>

#include "Zant.SmartSetup.Cli.h"
#include "Zant.SmartSetup.Errors.h"
#include "rtl/MainLoop.h"
#include "rtl/Strings.h"
#include "rtl/Threads.h"

namespace zant::smartsetup {

namespace {

// Runs two tms list commands on a worker thread and publishes the outcome as a snapshot. Start
// publishes a fetching snapshot and creates the worker, whose Execute builds a result and hands it
// to Deliver. Publishing stores the snapshot and posts a message to a window; WndProc then joins a
// finished worker on the main thread and calls the subscribers. FLock guards the snapshot, the
// subscriptions, the worker pointer and the two flags, while joins, posts and handler calls run
// outside it.
class TSmartSetupRefresher;

class TRefreshWorker : public rtl::TThread {
 public:
  TRefreshWorker(TSmartSetupRefresher* AOwner, const std::string& AFolder)
      : FOwner(AOwner), FCli(CreateTmsCli(AFolder)) {}
  // The thread uses FCli and FOwner, so it is joined before they go. A thread that was never
  // started is not waited for.
  ~TRefreshWorker() override {
    Terminate();
    if (Started()) WaitFor();
  }
  // Called from another thread while Execute may sit inside a list call, where it cannot look at
  // Terminated().
  void CancelRun() { FCli->Cancel(); }

 protected:
  void Execute() override;

 private:
  TSmartSetupRefresher* FOwner;
  rtl::IntfPtr<ITmsCli> FCli;
};

class TSmartSetupRefresher : public rtl::TInterfacedObject<ISmartSetupRefresher> {
 public:
  TSmartSetupRefresher() {
    // Windows delivers a window's messages on the thread that created it, so this object has to be
    // created on the main thread.
    FWnd = rtl::AllocateHWnd([this](rtl::TMessage& m) { WndProc(m); });
  }
  ~TSmartSetupRefresher() override {
    // The worker goes first, because until it is joined it can still call Deliver and post to
    // FWnd.
    StopWorker();
    rtl::DeallocateHWnd(FWnd);
    FWnd = nullptr;
  }

  void Subscribe(const void* AOwner, TCatalogChangedProc AHandler) override {
    if (!AOwner || !AHandler) return;
    rtl::TScopedLock lock(FLock);
    for (auto& s : FSubscriptions)
      if (s.Owner == AOwner) {
        s.Handler = std::move(AHandler);
        return;
      }
    FSubscriptions.push_back({AOwner, std::move(AHandler)});
  }

  void Unsubscribe(const void* AOwner) override {
    rtl::TScopedLock lock(FLock);
    std::erase_if(FSubscriptions, [&](const TSubscription& s) { return s.Owner == AOwner; });
  }

  void Start(const std::string& AFolder) override {
    TCatalogSnapshot fetching;
    {
      rtl::TScopedLock lock(FLock);
      if (FWorker) return;
      // Starting from the current snapshot keeps the last catalogue visible during the fetch; only
      // the state and the error text change.
      fetching = FSnapshot;
    }
    fetching.State = csFetching;
    fetching.ErrorText.clear();
    Publish(fetching);
    auto* worker = new TRefreshWorker(this, AFolder);
    {
      rtl::TScopedLock lock(FLock);
      // Stored before the thread starts, so even a very quick result finds a worker to join.
      FWorker = worker;
    }
    worker->Start();
  }

  void Cancel() override {
    StopWorker();
    TCatalogSnapshot snapshot = GetSnapshot();
    // The worker is joined by now and publishes nothing more. If it had delivered in time, the
    // state is csReady or csFailed and that result stays.
    if (snapshot.State != csFetching) return;
    snapshot.State = csFailed;
    snapshot.ErrorText = "The refresh was cancelled.";
    Publish(snapshot);
  }

  bool IsRunning() override {
    rtl::TScopedLock lock(FLock);
    return FWorker != nullptr;
  }

  TCatalogSnapshot GetSnapshot() override {
    rtl::TScopedLock lock(FLock);
    return FSnapshot;
  }

  // On the worker thread: a failed result keeps the last good catalogue.
  void Deliver(TCatalogSnapshot AResult) {
    {
      rtl::TScopedLock lock(FLock);
      if (AResult.State == csFailed) {
        AResult.Catalog = FSnapshot.Catalog;
        AResult.Counts = FSnapshot.Counts;
        AResult.FetchedAt = FSnapshot.FetchedAt;
        AResult.InstalledJson = FSnapshot.InstalledJson;
        AResult.RemoteJson = FSnapshot.RemoteJson;
      }
      // Set before Publish, so the message that announces the result also finds the flag.
      FWorkerDone = true;
    }
    Publish(std::move(AResult));
  }

 private:
  struct TSubscription {
    const void* Owner;
    TCatalogChangedProc Handler;
  };

  // Any thread. Publications before the main thread gets to the message make one notification with the
  // latest snapshot.
  void Publish(TCatalogSnapshot ASnapshot) {
    bool post = false;
    {
      rtl::TScopedLock lock(FLock);
      FSnapshot = std::move(ASnapshot);
      // If Start's csFetching and a quick csReady both come before the message is handled, the
      // first posts and the second only replaces FSnapshot.
      if (!FPostPending) FPostPending = post = true;
    }
    if (post && FWnd) rtl::PostMessage(FWnd, kCatalogChangedMessage, 0, 0);
  }

  void WndProc(rtl::TMessage& AMessage) {
    if (AMessage.Msg != kCatalogChangedMessage) return;
    bool done = false;
    {
      rtl::TScopedLock lock(FLock);
      // Cleared before Notify copies the snapshot: a publication from here on posts its own
      // message, so no change is lost.
      FPostPending = false;
      done = FWorkerDone;
      FWorkerDone = false;
    }
    // Deliver is the last thing Execute does, so this join is short.
    if (done) StopWorker();
    Notify();
  }

  void Notify() {
    TCatalogSnapshot snapshot;
    std::vector<TSubscription> subscriptions;
    {
      rtl::TScopedLock lock(FLock);
      snapshot = FSnapshot;
      // Handlers run on copies without the lock, so they may subscribe, unsubscribe or read the
      // snapshot themselves.
      subscriptions = FSubscriptions;
    }
    for (const TSubscription& s : subscriptions) {
      // An earlier handler in this loop may have unsubscribed a later owner, which must not be
      // called any more.
      if (!s.Handler || !StillSubscribed(s.Owner)) continue;
      s.Handler(snapshot);
    }
  }

  bool StillSubscribed(const void* AOwner) {
    rtl::TScopedLock lock(FLock);
    for (const auto& s : FSubscriptions)
      if (s.Owner == AOwner) return true;
    return false;
  }

  // Joins and frees the worker outside the lock, cancelling the tms.exe it runs.
  void StopWorker() {
    TRefreshWorker* worker = nullptr;
    {
      rtl::TScopedLock lock(FLock);
      worker = FWorker;
      FWorker = nullptr;
    }
    if (!worker) return;
    // The flag is set before the run is cancelled, so that Execute sees it when the list call
    // returns and leaves without delivering.
    worker->Terminate();
    worker->CancelRun();
    worker->WaitFor();
    delete worker;
  }

  rtl::HWND FWnd = nullptr;
  rtl::TCriticalSection FLock;
  std::vector<TSubscription> FSubscriptions;
  TCatalogSnapshot FSnapshot;
  bool FPostPending = false;
  bool FWorkerDone = false;
  TRefreshWorker* FWorker = nullptr;
};

void TRefreshWorker::Execute() {
  TCatalogSnapshot result;
  result.State = csFailed;
  try {
    const TTmsResult installed = FCli->ListInstalled();
    // A stopped run delivers nothing; Cancel publishes the csFailed snapshot itself.
    if (Terminated()) return;
    if (!installed.Succeeded()) {
      result.ErrorText = rtl::Trim(installed.Output);
      FOwner->Deliver(std::move(result));
      return;
    }
    const TTmsResult remote = FCli->ListRemote();
    if (Terminated()) return;
    if (!remote.Succeeded()) {
      result.ErrorText = rtl::Trim(remote.Output);
      FOwner->Deliver(std::move(result));
      return;
    }
    rtl::IntfPtr<ISmartSetupCatalog> catalog = CreateSmartSetupCatalog();
    catalog->LoadFromJson(installed.Output, remote.Output);
    result.State = csReady;
    result.Catalog = catalog;
    result.Counts = catalog->Counts();
    result.FetchedAt = rtl::Now();
    result.InstalledJson = installed.Output;
    result.RemoteJson = remote.Output;
    result.EncodingFlawed = installed.EncodingFlawed || remote.EncodingFlawed;
  } catch (...) {
    const TErrorInfo error = CurrentError();
    // Drops whatever was filled in before the error.
    result = {};
    result.State = csFailed;
    result.ErrorText = error.ClassName + ": " + error.Message;
  }
  FOwner->Deliver(std::move(result));
}

}  // namespace

rtl::IntfPtr<ISmartSetupRefresher> CreateSmartSetupRefresher() { return new TSmartSetupRefresher; }

}  // namespace zant::smartsetup
