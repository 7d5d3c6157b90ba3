// The product window's and the welcome tile's own symbols.
#pragma once

#include <array>
#include <string>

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

}  // namespace zant::smartsetup
