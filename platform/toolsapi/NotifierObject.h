// TNotifierObject: the IDE's base of notifier objects.
#pragma once

#include "rtl/Interface.h"

ZANT_PLATFORM_BEGIN
namespace ota {

// Reference counted, with IOTANotifier's four calls doing nothing, so a notifier overrides only what it listens
// to. Intfs must include an interface that extends IOTANotifier.
template <class... Intfs>
class TNotifierObject : public rtl::TInterfacedObject<Intfs...> {
 public:
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
};

}  // namespace ota
ZANT_PLATFORM_END
