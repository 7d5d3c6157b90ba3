// Colours of the active IDE theme, shared by the host log and the welcome page.
#pragma once

#include "vcl/Graphics.h"

namespace zant::host {

// The themed colour for Color when the IDE themes its windows, else Default.
vcl::TColor ZantThemeColor(vcl::TColor Color, vcl::TColor Default);
inline vcl::TColor ZantThemeColor(vcl::TColor Color) { return ZantThemeColor(Color, Color); }

}  // namespace zant::host
