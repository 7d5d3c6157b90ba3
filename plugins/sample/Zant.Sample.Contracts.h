// What the sample satellite offers other modules: its service, found by GUID through the host, and its event.
#pragma once

#include <string>

#include "Zant.Plugin.EventBus.h"
#include "rtl/Interface.h"

namespace zant::sample {

// Registered with the host while the sample is loaded. Callable from any thread.
struct ISampleService : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{39453D3D-0D42-4099-95AD-1DE20A299BC1}");
  // The greeting the user set on the sample's options page.
  virtual std::string GetGreeting() = 0;
};

// An event the sample listens for on the host's event bus.
struct ISampleEvent : plugin::IZantEvent {
  RTL_INTERFACE(plugin::IZantEvent, "{930D8549-D4CA-49E9-8950-097FD43C53EE}");
  virtual std::string GetText() = 0;
};

}  // namespace zant::sample
