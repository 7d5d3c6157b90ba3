// Test helper: counts change notifications and remembers their sender.
#pragma once

#include "vcl/Classes.h"

namespace zant::complib::mdtest {

struct TChangeCounter {
  int Count = 0;
  vcl::TObject* Sender = nullptr;
  void Handle(vcl::TObject* sender) {
    ++Count;
    Sender = sender;
  }
  vcl::TNotifyEvent Event() { return vcl::TNotifyEvent::Bind<&TChangeCounter::Handle>(this); }
};

}  // namespace zant::complib::mdtest
