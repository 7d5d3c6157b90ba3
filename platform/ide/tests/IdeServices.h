// The test programs' way to reach an IDE service, as a package does.
#pragma once

#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

template <class T>
rtl::IntfPtr<T> Service() {
  rtl::IntfPtr<T> s;
  rtl::Supports(ota::BorlandIDEServices, s);
  return s;
}
