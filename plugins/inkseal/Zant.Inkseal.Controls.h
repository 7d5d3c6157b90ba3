// Building the code-signing windows' controls in code: each owned by its form or frame (so that it is
// localised with it) and placed on a parent.
#pragma once

#include <string>

#include "vcl/Controls.h"
#include "vcl/StdCtrls.h"

namespace zant::inkseal {

template <class T>
T* MakeControl(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, int ALeft, int ATop, int AWidth,
               int AHeight) {
  T* control = new T(AOwner);
  control->SetName(AName);
  control->SetParent(AParent);
  control->SetBounds(ALeft, ATop, AWidth, AHeight);
  return control;
}

// A fixed-size label with its caption; with AFocus, the control it names.
inline vcl::TLabel* MakeLabel(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName,
                              const std::string& ACaption, int ALeft, int ATop, int AWidth, int AHeight = 15,
                              vcl::TWinControl* AFocus = nullptr) {
  auto* label = MakeControl<vcl::TLabel>(AOwner, AParent, AName, ALeft, ATop, AWidth, AHeight);
  label->SetAutoSize(false);
  label->SetCaption(ACaption);
  if (AFocus) label->SetFocusControl(AFocus);
  return label;
}

}  // namespace zant::inkseal
