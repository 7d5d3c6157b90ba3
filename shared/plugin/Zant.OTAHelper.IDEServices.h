// The IDE services object this module speaks to the IDE through (the module's own BorlandIDEServices).
#pragma once

#include "rtl/Interface.h"

namespace zant::plugin {

// The IDE's services object as this module sees it: what the module set with SetIDEServices (a satellite
// sets the answer of its host in InitPlugin, possibly nil), else the IDE's own global. Main thread, or any
// thread once set.
rtl::IInterface* IDEServices();
// The module's own reference from now on; nil makes every IDE look-up of the module answer nothing.
void SetIDEServices(const rtl::IntfPtr<rtl::IInterface>& AServices);
// Drops the module's reference and falls back to the IDE's global again (unit finalisation, tests).
void ClearIDEServices();

// The service I of IDEServices(), or nil when there is no services object or it lacks I.
template <class I>
rtl::IntfPtr<I> IDEService() {
  rtl::IntfPtr<I> result;
  rtl::Supports<I>(IDEServices(), result);
  return result;
}

}  // namespace zant::plugin
