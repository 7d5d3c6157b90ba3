// The host's event bus.
#include "Zant.Main.EventBus.Impl.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "rtl/Exception.h"
#include "rtl/MainLoop.h"
#include "rtl/ModuleTls.h"

namespace zant::host {

namespace {

// Deliveries running on this thread, so a handler that unsubscribes its own object does not wait for itself:
// a list of nodes on the delivering stack frames. It must stay trivially destructible: a thread-local with a
// destructor would pin the host package in memory for the life of every thread that touched it.
struct TRunning {
  const void* Entry;
  TRunning* Next;
};
thread_local TRunning* tlsRunning ZANT_MODULE_TLS = nullptr;

int RunningHere(const void* entry) {
  int n = 0;
  for (const TRunning* r = tlsRunning; r; r = r->Next) n += r->Entry == entry;
  return n;
}

std::string TypeName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string result = status == 0 && name ? name : type.name();
  std::free(name);
  return result;
}

}  // namespace

TZantEventBus::TZantEventBus(TZantEventBusErrorLog ALogError) : FLogError(std::move(ALogError)) {}

void TZantEventBus::SubscribeHandler(const rtl::TGUID& AEventGuid, const plugin::TZantEventHandler& AHandler,
                                     const std::string& AHandlerName) {
  if (!AHandler.Assigned()) return;
  rtl::TScopedLock lock(FLock);
  TEntryList& list = FSubscriptions[AEventGuid];
  for (const auto& entry : list)
    if (entry->Subscription.Handler == AHandler) return;
  auto entry = std::make_shared<TEntry>();
  entry->Subscription = {plugin::HandlerObject(AHandler), AHandler, AHandlerName, AEventGuid};
  list.push_back(std::move(entry));
}

void TZantEventBus::Unsubscribe(vcl::TObject* ASubscriber) {
  if (!ASubscriber) return;
  TEntryList removed;
  {
    rtl::TScopedLock lock(FLock);
    std::lock_guard delivery(FDeliveryLock);
    for (auto& [guid, list] : FSubscriptions) {
      for (size_t i = list.size(); i-- > 0;) {
        if (list[i]->Subscription.Subscriber == ASubscriber) {
          list[i]->Removed = true;
          removed.push_back(list[i]);
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
    }
  }
  if (removed.empty()) return;

  auto settled = [&] {
    for (const auto& entry : removed) {
      const int own = RunningHere(entry.get());
      if (entry->InFlight > own) return false;
    }
    return true;
  };
  std::unique_lock delivery(FDeliveryLock);
  if (settled()) return;
  ++FWaiters;
  if (rtl::MainLoop::IsMainThread()) {
    // A handler on another thread may be waiting for the main thread (Synchronize): keep serving it.
    delivery.unlock();
    rtl::MainLoop::ServeSynchronizeUntil(
        [&] {
          std::lock_guard check(FDeliveryLock);
          return settled();
        },
        false);
    delivery.lock();
  } else {
    FDeliveryDone.wait(delivery, settled);
  }
  --FWaiters;
}

void TZantEventBus::Publish(const rtl::IntfPtr<rtl::IInterface>& AEvent) {
  if (!AEvent) return;
  std::vector<std::pair<rtl::TGUID, TEntryList>> groups;
  {
    rtl::TScopedLock lock(FLock);
    groups.assign(FSubscriptions.begin(), FSubscriptions.end());
  }
  // The event's QueryInterface is foreign code: asked only after the lock is left.
  TEntryList snapshot;
  rtl::IntfPtr<rtl::IInterface> probe;
  for (const auto& [guid, list] : groups)
    if (!list.empty() && rtl::Supports(AEvent.get(), guid, probe)) snapshot.insert(snapshot.end(), list.begin(), list.end());
  probe = nullptr;
  for (const auto& entry : snapshot) Deliver(*entry, AEvent);
}

void TZantEventBus::Deliver(TEntry& AEntry, const rtl::IntfPtr<rtl::IInterface>& AEvent) {
  rtl::IntfPtr<rtl::IInterface> asSubscribed;
  if (!rtl::Supports(AEvent.get(), AEntry.Subscription.EventGuid, asSubscribed)) return;
  {
    // An unsubscribed handler never starts, even when it was in this publication's snapshot.
    std::lock_guard delivery(FDeliveryLock);
    if (AEntry.Removed) return;
    ++AEntry.InFlight;
  }
  TRunning running{&AEntry, tlsRunning};
  tlsRunning = &running;
  try {
    AEntry.Subscription.Handler(asSubscribed);
  } catch (const rtl::Exception& e) {
    LogHandlerError(AEntry.Subscription, e.ClassName(), e.Message());
  } catch (const std::exception& e) {
    LogHandlerError(AEntry.Subscription, TypeName(typeid(e)), e.what());
  } catch (...) {
    LogHandlerError(AEntry.Subscription, "Exception", "unknown exception");
  }
  tlsRunning = running.Next;
  bool wake;
  {
    std::lock_guard delivery(FDeliveryLock);
    --AEntry.InFlight;
    wake = FWaiters > 0;
  }
  if (wake) {
    FDeliveryDone.notify_all();
    rtl::MainLoop::WakeUp();
  }
}

void TZantEventBus::LogHandlerError(const TZantSubscription& ASubscription, const std::string& AClass,
                                    const std::string& AMessage) {
  if (!FLogError) return;
  try {
    // The handler is still subscribed while it runs, so its object is alive here.
    FLogError("EventBus", ASubscription.Subscriber->ClassName() + "." + ASubscription.HandlerName + ": " + AClass +
                              ": " + AMessage);
  } catch (...) {
    // A failing log must not reach the publisher either.
  }
}

}  // namespace zant::host
