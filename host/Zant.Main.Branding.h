// The suite on the IDE's splash screen and in the IDE's About box, with a 24 x 24 logo made from the host
// package's PNG resource "ZANTSUITELOGO".
#pragma once

#include <string>

#include "Zant.Main.VersionInfo.h"
#include "vcl/Graphics.h"

namespace zant::host {

inline constexpr const char* ZantSuiteTitle = "Zant Tool-Suite for Delphi";

// The suite maker's web address, a setting of the host build.
std::string ZantSuiteWebsite();

// Adds the splash bitmap (for the call only) and the about-box entry with its logo (kept until
// UnregisterBranding); an IDE service that is missing is skipped. Package load, main thread.
void RegisterBranding();
// Removes the about-box entry and frees its logo; a second call does nothing.
void UnregisterBranding();

// The 24 x 24, 24-bit logo; nullptr when the resource is missing, has no alpha channel or is smaller than
// 24 x 24. The caller deletes the handle.
vcl::HBITMAP LoadBrandingBitmap();
// The same logo made from Source; nullptr for nullptr and for a source that is not 32-bit with alpha or smaller
// than 24 x 24.
vcl::HBITMAP MakeBrandingBitmap(const vcl::TBitmap* Source);
// Fills Target from the 32-bit Source by area averaging weighted by alpha; a box whose average alpha is below
// 128 becomes KeyColor.
void DownsampleLogo(const vcl::TBitmap& Source, vcl::TBitmap& Target, vcl::TColor KeyColor);
std::string BuildAboutBoxDescription(const TZantVersionInfo& Info);

}  // namespace zant::host
