// The product window's and the welcome tile's colour rules, readable in the IDE's light and dark themes.
#pragma once

#include "vcl/Graphics.h"

namespace zant::smartsetup {

// Channel by channel from + (to - from) x factor, rounded half to even.
vcl::TColor BlendColors(vcl::TColor AFrom, vcl::TColor ATo, double AFactor);
// White on a dark background (luma below 140), else black.
vcl::TColor ContrastTextColor(vcl::TColor ABack);
// The IDE's accent (its UI services' colour 1), or $3B37C8 outside the IDE and when it equals AAvoid.
vcl::TColor IdeAccentColor(vcl::TColor AAvoid);
// The colour through the IDE theme's style services while IDE theming is on, else the application's style.
vcl::TColor ThemedSystemColor(vcl::TColor AColor);

}  // namespace zant::smartsetup
