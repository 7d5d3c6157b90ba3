// The suite's Markdown hint in the IDE theme's info colours.
#pragma once

#include "Zant.CompLib.MdHint.h"

namespace zant::plugin {

class TZantIdeMdHint : public complib::TZantMdHint {
 public:
  explicit TZantIdeMdHint(vcl::TComponent* AOwner) : complib::TZantMdHint(AOwner) {}
  // The system info colours, replaced by the theme's while IDE theming is on.
  void GetHintColors(vcl::TColor& ABackColor, vcl::TColor& ATextColor) override;
};

// Makes TZantIdeMdHint the class of the library's shared hint object; effective while none exists yet.
void InstallIdeMdHint();

}  // namespace zant::plugin
