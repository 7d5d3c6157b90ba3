// The product window's and the welcome tile's own symbols and colour rules for light and dark IDE themes.
#pragma once

#include <array>
#include <string>

#include "vcl/Graphics.h"
#include "vcl/ImgList.h"

namespace zant::smartsetup {

// The 18 symbol keys; a key's index is its position.
inline constexpr std::array<const char*, 18> kSymbolKeys = {
    "servers", "credentials", "refresh",       "select-all",   "select-none",  "install",
    "update",  "build",       "uninstall",     "sbom",         "docs",         "helpfile",
    "state-current", "state-update", "state-pinned", "state-error", "restart-needed", "state-notinstalled"};

// "SYM_" and the key in upper case with "_" for "-".
std::string SymbolResourceName(const std::string& AKey);
// The key's index (exact comparison), -1 for no key.
int SymbolIndex(const std::string& AKey);
// Adds one image per key, in key order, from this module's PNG resources of the list's size (16 or 32 pixels:
// the "_16" or "_32" picture). Nothing for no list.
void LoadSymbolImages(vcl::TCustomImageList* AImages);

// Channel by channel from + (to - from) x factor, rounded half to even.
vcl::TColor BlendColors(vcl::TColor AFrom, vcl::TColor ATo, double AFactor);
// White on a dark background (luma below 140), else black.
vcl::TColor ContrastTextColor(vcl::TColor ABack);
// The IDE's accent (its UI services' colour 1), or $3B37C8 outside the IDE and when it equals AAvoid.
vcl::TColor IdeAccentColor(vcl::TColor AAvoid);
// The colour through the IDE theme's style services while IDE theming is on, else the application's style.
vcl::TColor ThemedSystemColor(vcl::TColor AColor);

}  // namespace zant::smartsetup
