// Turns the todo plug-in's change events on the host's event bus into resource-update notifications.
#pragma once

#include "Zant.Plugin.EventBus.h"
#include "Zant.TLane.Intf.h"
#include "vcl/Classes.h"

namespace zant::mcp {

class TTLaneChangeListener : public vcl::TObject {
 public:
  // Subscribes on the host's event bus; the destructor unsubscribes.
  TTLaneChangeListener();
  ~TTLaneChangeListener() override;
  TTLaneChangeListener(const TTLaneChangeListener&) = delete;
  TTLaneChangeListener& operator=(const TTLaneChangeListener&) = delete;

  // On the publishing thread.
  void OnTLaneChanged(const rtl::IntfPtr<tlane::ITLaneChangedEvent>& AEvent);
  static plugin::TZantHandlerList ZantHandlers() { return {ZANT_SUBSCRIBE(TTLaneChangeListener, OnTLaneChanged)}; }
};

}  // namespace zant::mcp
