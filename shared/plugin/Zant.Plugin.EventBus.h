// The event bus contract: event base interface, handler type and the bus the host offers by GUID.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <vector>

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

// ---- marked handlers ------------------------------------------------------------------------------------

// One handler method of a listener class as its ZantSubscribeAttribute mark describes it: C++ cannot list a
// class's methods, so a listener names its marked methods itself (see ZANT_SUBSCRIBE). What the method's
// signature says is recorded as it is; SubscribeAll refuses what does not fit.
struct TZantHandlerInfo {
  std::string MethodName;
  int ParamCount = 0;
  bool ParamIsInterface = false;   // the one parameter is an interface (IntfPtr<I> or I*)
  bool ParamHasGuid = false;       // that interface declares a GUID of its own
  std::string ParamTypeName;       // that interface's name
  rtl::TGUID EventGuid;            // that interface's GUID
  TZantEventHandler::Thunk Code = nullptr;  // calls the method on the bound object; nullptr when it does not fit
};
using TZantHandlerList = std::vector<TZantHandlerInfo>;

namespace detail {

template <class M>
struct TMemberTraits;
template <class C, class R, class... A>
struct TMemberTraits<R (C::*)(A...)> {
  using Class = C;
  using Params = std::tuple<A...>;
  static constexpr int Arity = sizeof...(A);
};
template <class C, class R, class... A>
struct TMemberTraits<R (C::*)(A...) const> : TMemberTraits<R (C::*)(A...)> {};

// What an event parameter holds: IntfPtr<I> (by value or reference) or a plain I*.
template <class P>
struct TEventParam {
  using Intf = void;
  static constexpr bool IsInterface = false;
};
template <class I>
struct TEventParam<rtl::IntfPtr<I>> {
  using Intf = I;
  static constexpr bool IsInterface = std::is_base_of_v<rtl::IInterface, I>;
};
template <class I>
struct TEventParam<I*> {
  using Intf = I;
  static constexpr bool IsInterface = std::is_base_of_v<rtl::IInterface, I>;
};

// The type's name without its namespaces, as the suite's class names read.
inline std::string ShortTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> full(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && full ? full.get() : type.name();
  const size_t angle = name.find('<');
  const size_t scope = name.rfind("::", angle);
  return scope == std::string::npos ? name : name.substr(scope + 2);
}

// The bus hands every handler the event as the interface it subscribed to (queried for its GUID).
template <auto Method, class C, class P>
void CallMarkedHandler(void* data, const rtl::IntfPtr<rtl::IInterface>& AEvent) {
  using I = typename TEventParam<std::remove_cvref_t<P>>::Intf;
  auto* obj = static_cast<C*>(static_cast<vcl::TObject*>(data));
  if constexpr (std::is_pointer_v<std::remove_cvref_t<P>>) {
    (obj->*Method)(static_cast<I*>(AEvent.get()));
  } else {
    (obj->*Method)(rtl::IntfPtr<I>(static_cast<I*>(AEvent.get())));
  }
}

}  // namespace detail

// The mark of a listener's event handler. A listener class lists its marked methods in a static ZantHandlers:
//   static zant::plugin::TZantHandlerList ZantHandlers() {
//     return {ZANT_SUBSCRIBE(TTLaneChangeListener, OnTLaneChanged)};
//   }
// (a derived listener appends its own marks to its parent's list). SubscribeAll (Zant.Plugin.Base) subscribes
// them all.
struct ZantSubscribeAttribute {
  template <auto Method>
  static TZantHandlerInfo Mark(const char* AMethodName) {
    using Traits = detail::TMemberTraits<decltype(Method)>;
    using C = typename Traits::Class;
    static_assert(std::is_base_of_v<vcl::TObject, C>, "a listener is a TObject, so the bus can name its class");
    TZantHandlerInfo info;
    info.MethodName = AMethodName;
    info.ParamCount = Traits::Arity;
    if constexpr (Traits::Arity == 1) {
      using P = std::tuple_element_t<0, typename Traits::Params>;
      using Param = detail::TEventParam<std::remove_cvref_t<P>>;
      if constexpr (Param::IsInterface) {
        using I = typename Param::Intf;
        info.ParamIsInterface = true;
        info.ParamTypeName = detail::ShortTypeName(typeid(I));
        info.ParamHasGuid = rtl::DeclaresIID<I>();
        info.EventGuid = I::IID;
        info.Code = &detail::CallMarkedHandler<Method, C, P>;
      }
    }
    return info;
  }
};

#define ZANT_SUBSCRIBE(Class, Method) ::zant::plugin::ZantSubscribeAttribute::Mark<&Class::Method>(#Method)

}  // namespace zant::plugin
