// The host's event bus: synchronous delivery on the publishing thread to handlers subscribed by event GUID.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Zant.Main.Logging.h"
#include "Zant.Plugin.EventBus.h"
#include "rtl/Threads.h"

namespace zant::host {

struct TZantSubscription {
  vcl::TObject* Subscriber = nullptr;
  plugin::TZantEventHandler Handler;
  std::string HandlerName;
  rtl::TGUID EventGuid;
};

// Where a handler's error line goes (the host log at level Error).
using TZantEventBusErrorLog = std::function<void(const std::string& ASource, const std::string& AMessage)>;

class TZantEventBus : public rtl::TInterfacedObject<plugin::IZantEventBus> {
 public:
  explicit TZantEventBus(TZantEventBusErrorLog ALogError = LogError);

  void SubscribeHandler(const rtl::TGUID& AEventGuid, const plugin::TZantEventHandler& AHandler,
                        const std::string& AHandlerName) override;
  // Waits for the subscriber's deliveries in flight on other threads (never holding the bus lock), so its
  // library may be freed once this returns. On the main thread synchronous calls are served meanwhile.
  void Unsubscribe(vcl::TObject* ASubscriber) override;
  void Publish(const rtl::IntfPtr<rtl::IInterface>& AEvent) override;

 private:
  struct TEntry {
    TZantSubscription Subscription;
    bool Removed = false;  // guarded by FDeliveryLock
    int InFlight = 0;      // guarded by FDeliveryLock
  };
  using TEntryList = std::vector<std::shared_ptr<TEntry>>;

  void Deliver(TEntry& AEntry, const rtl::IntfPtr<rtl::IInterface>& AEvent);
  void LogHandlerError(const TZantSubscription& ASubscription, const std::string& AClass, const std::string& AMessage);

  TZantEventBusErrorLog FLogError;
  rtl::TCriticalSection FLock;
  std::unordered_map<rtl::TGUID, TEntryList> FSubscriptions;
  // Accounts for handlers running right now; separate from FLock so waiting never holds the bus lock.
  std::mutex FDeliveryLock;
  std::condition_variable FDeliveryDone;
  int FWaiters = 0;
};

}  // namespace zant::host
