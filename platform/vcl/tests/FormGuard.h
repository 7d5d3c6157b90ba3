// Frees a form the test made when the test's scope ends, also when an assertion returns early.
#pragma once

#include "vcl/Forms.h"

namespace vcltest {

struct TFormGuard {
  vcl::TCustomForm* Form;
  ~TFormGuard() {
    if (Form) Form->Free();
  }
};

}  // namespace vcltest
