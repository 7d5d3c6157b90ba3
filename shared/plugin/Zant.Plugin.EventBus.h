// The event bus contract: event base interface, handler type and the bus the host offers by GUID.
#pragma once

#include <string>

#include "rtl/Guid.h"
#include "rtl/Interface.h"
#include "rtl/Method.h"
#include "vcl/Classes.h"

namespace zant::plugin {

// Base of every event interface; each event derives from it with its own GUID.
struct IZantEvent : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{40002E98-C3C8-43A3-A280-F694D959342D}");
};

// A handler bound to its object. The bound data is always the object's TObject address, so the bus can name
// the subscriber's class and match it on Unsubscribe: bind with MakeEventHandler, not TMethodPtr::Bind.
using TZantEventHandler = rtl::TMethodPtr<void(const rtl::IntfPtr<rtl::IInterface>& AEvent)>;

namespace detail {
template <auto Member, class Obj>
void CallEventHandler(void* data, const rtl::IntfPtr<rtl::IInterface>& AEvent) {
  (static_cast<Obj*>(static_cast<vcl::TObject*>(data))->*Member)(AEvent);
}
}  // namespace detail

//   bus->SubscribeHandler(ITLaneChangedEvent::IID, MakeEventHandler<&TListener::OnTodosChanged>(this), "OnTodosChanged");
template <auto Member, class Obj>
TZantEventHandler MakeEventHandler(Obj* obj) {
  return TZantEventHandler(&detail::CallEventHandler<Member, Obj>, static_cast<vcl::TObject*>(obj));
}

// The object a handler is bound to.
inline vcl::TObject* HandlerObject(const TZantEventHandler& AHandler) {
  return static_cast<vcl::TObject*>(AHandler.Data());
}

// The order of the operations is part of the contract: never reorder.
struct IZantEventBus : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{F14B8FB2-1DA0-45FC-B8A8-DD0936C5BC03}");
  virtual void SubscribeHandler(const rtl::TGUID& AEventGuid, const TZantEventHandler& AHandler,
                                const std::string& AHandlerName) = 0;
  // When it returns, no handler of ASubscriber runs any more (except one that called it) and none will start.
  virtual void Unsubscribe(vcl::TObject* ASubscriber) = 0;
  virtual void Publish(const rtl::IntfPtr<rtl::IInterface>& AEvent) = 0;
};

}  // namespace zant::plugin
