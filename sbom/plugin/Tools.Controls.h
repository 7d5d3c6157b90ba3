// The plug-in's windows are laid out in code: each control owned by its form or frame (so that it is localised
// with it), named, and placed on its parent.
#pragma once

#include <string>

#include "vcl/Controls.h"
#include "vcl/StdCtrls.h"

namespace zant::sbom {

template <class T>
T* NewControl(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, vcl::TRect ABounds) {
  T* control = new T(AOwner);
  control->SetName(AName);
  control->SetParent(AParent);
  control->SetBounds(ABounds.Left, ABounds.Top, ABounds.Right - ABounds.Left, ABounds.Bottom - ABounds.Top);
  return control;
}

// Left, top, width and height as the rectangle NewControl takes.
inline vcl::TRect Box(int ALeft, int ATop, int AWidth, int AHeight) {
  return vcl::TRect{ALeft, ATop, ALeft + AWidth, ATop + AHeight};
}

inline vcl::TLabel* NewLabel(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName,
                             const std::string& ACaption, vcl::TRect ABounds, bool ABold = false) {
  auto* label = NewControl<vcl::TLabel>(AOwner, AParent, AName, ABounds);
  label->SetAutoSize(false);
  label->SetCaption(ACaption);
  if (ABold) label->Font()->SetStyle({vcl::fsBold});
  return label;
}

}  // namespace zant::sbom
