// The sample's service for other satellites and its listener on the host's event bus.
#pragma once

#include "Zant.Plugin.EventBus.h"
#include "Zant.Sample.Contracts.h"
#include "vcl/Classes.h"

namespace zant::sample {

class TSampleService : public rtl::TInterfacedObject<ISampleService> {
 public:
  std::string GetGreeting() override;
};

// Subscribes its marked handlers when made and unsubscribes them when freed; it logs what it hears.
class TSampleListener : public vcl::TObject {
 public:
  TSampleListener();
  ~TSampleListener() override;
  void OnSampleEvent(const rtl::IntfPtr<ISampleEvent>& AEvent);
  void OnAnyEvent(const rtl::IntfPtr<plugin::IZantEvent>& AEvent);
  static plugin::TZantHandlerList ZantHandlers() {
    return {ZANT_SUBSCRIBE(TSampleListener, OnSampleEvent), ZANT_SUBSCRIBE(TSampleListener, OnAnyEvent)};
  }
};

}  // namespace zant::sample
