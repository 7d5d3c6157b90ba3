// Splash screen and about-box entry.
#include "Zant.Main.Branding.h"

#include <algorithm>
#include <cstdint>

#include "Zant.Main.PluginGraphics.h"
#include "rtl/Format.h"
#include "toolsapi/ToolsAPI.h"
#include "win/Modules.h"

#ifndef ZANT_SUITE_WEBSITE
#define ZANT_SUITE_WEBSITE ""
#endif

namespace zant::host {

namespace {

// -1 stands for no entry; UnregisterBranding calls the IDE only for 0 and above.
int GAboutIndex = -1;
// Owned here from RegisterBranding until UnregisterBranding, because the about-box entry goes on
// using it.
vcl::HBITMAP GAboutLogo = nullptr;

// Deletes a handle however the scope ends.
struct THandleScope {
  vcl::HBITMAP Handle;
  ~THandleScope() { vcl::DeleteObject(Handle); }
};

}  // namespace

std::string ZantSuiteWebsite() { return ZANT_SUITE_WEBSITE; }

// Maps each target pixel to a box of source pixels and averages that box.
void DownsampleLogo(const vcl::TBitmap& Source, vcl::TBitmap& Target, vcl::TColor KeyColor) {
  const int sw = Source.Width(), sh = Source.Height(), tw = Target.Width(), th = Target.Height();
  // Leaves Target untouched for an empty bitmap and keeps zero divisors out of MulDiv.
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return;
  // The stand-in keeps alpha bitmaps premultiplied: the weighting needs each pixel's own colour.
  const bool premultiplied = Source.AlphaFormat() != vcl::afIgnored;
  const vcl::TColor key = vcl::ColorToRGB(KeyColor);
  for (int y = 0; y < th; ++y) {
    // The end of one box is the start of the next, so rows are neither skipped nor counted twice.
    // From 48 to 24 rows, y = 1 covers source rows 2 and 3.
    const int y0 = rtl::MulDiv(y, sh, th), y1 = std::min(sh, rtl::MulDiv(y + 1, sh, th));
    for (int x = 0; x < tw; ++x) {
      const int x0 = rtl::MulDiv(x, sw, tw), x1 = std::min(sw, rtl::MulDiv(x + 1, sw, tw));
      // 64 bits, since one pixel can add 255 * 255 = 65025 and a signed 32-bit sum would overflow
      // after 33025 such pixels.
      int64_t n = 0, alpha = 0, sum[3] = {0, 0, 0};  // B, G, R
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t* row = Source.ScanLine(sy);
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* p = row + sx * 4;
          const unsigned a = p[3];
          for (int c = 0; c < 3; ++c) {
            unsigned channel = p[c];
            // Undoes the premultiplication with rounding: a stored 64 at alpha 128 gives (16320 +
            // 64) / 128 = 128. The cap catches a channel larger than its alpha, and alpha 0 skips
            // the division.
            if (premultiplied) channel = a ? std::min(255u, (channel * 255 + a / 2) / a) : 0;
            sum[c] += int64_t{channel} * a;
          }
          alpha += a;
          ++n;
        }
      }
      // Compares the average without dividing: alphas 255, 255, 0 and 0 sum to 510, below 512, so
      // the pixel becomes the key colour. An enlarged target can have empty boxes, hence n == 0.
      // Past this test alpha is above 0 and can divide.
      if (n == 0 || alpha < 128 * n) {
        Target.SetPixelColor(x, y, key);
      } else {
        Target.SetPixelColor(x, y, vcl::RGB(static_cast<int>(sum[2] / alpha), static_cast<int>(sum[1] / alpha),
                                            static_cast<int>(sum[0] / alpha)));
      }
    }
  }
}

vcl::HBITMAP MakeBrandingBitmap(const vcl::TBitmap* Source) {
  if (!Source || Source->PixelFormat() != vcl::pf32bit || Source->AlphaFormat() == vcl::afIgnored ||
      Source->Width() < 24 || Source->Height() < 24)
    return nullptr;
  vcl::TBitmap target;
  target.SetPixelFormat(vcl::pf24bit);
  target.SetSize(24, 24);
  DownsampleLogo(*Source, target, 0xFF00FF);
  // Takes the handle out of target, whose destructor would otherwise delete the bitmap.
  return target.ReleaseHandle();
}

vcl::HBITMAP LoadBrandingBitmap() {
  // The temporary bitmap lives until the full expression ends, so the pointer stays valid during
  // the call.
  return MakeBrandingBitmap(LoadPngResourceBitmap(win::HInstance(), "ZANTSUITELOGO").get());
}

std::string BuildAboutBoxDescription(const TZantVersionInfo& Info) {
  std::string text =
      "Plugin host for the Zant tool suite: shared services, options pages and the Zant menu for all Zant plugins "
      "in the IDE.";
  // Empty fields are skipped so that they leave no blank line.
  if (!Info.Company.empty()) text += "\r\n" + Info.Company;
  if (!Info.Copyright.empty()) text += "\r\n" + Info.Copyright;
  return text + "\r\n" + ZantSuiteWebsite();
}

void RegisterBranding() {
  const TZantVersionInfo info = GetZantVersionInfo("");
  try {
    if (ota::SplashScreenServices) {
      THandleScope logo{LoadBrandingBitmap()};
      // Without a logo there is no splash entry, while the about-box entry below is added even
      // then.
      if (logo.Handle)
        ota::SplashScreenServices->AddPluginBitmap(ZantSuiteTitle, vcl::BitmapFromHandle(logo.Handle), false,
                                                   info.Version, "");
    }
  } catch (...) {
    // The IDE starts without the suite's splash entry.
  }
  // A separate try block, so a failing splash service does not cost the about-box entry.
  try {
    rtl::IntfPtr<ota::IOTAAboutBoxServices> about;
    if (ota::BorlandIDEServices && rtl::Supports<ota::IOTAAboutBoxServices>(ota::BorlandIDEServices, about)) {
      // A handle left from an earlier call is used again; overwriting it would leak it.
      if (!GAboutLogo) GAboutLogo = LoadBrandingBitmap();
      GAboutIndex = about->AddPluginInfo(ZantSuiteTitle, BuildAboutBoxDescription(info),
                                         vcl::BitmapFromHandle(GAboutLogo), false, info.Version, "", false);
    }
  } catch (...) {
    GAboutIndex = -1;
  }
}

void UnregisterBranding() {
  if (GAboutIndex >= 0) {
    try {
      rtl::IntfPtr<ota::IOTAAboutBoxServices> about;
      if (ota::BorlandIDEServices && rtl::Supports<ota::IOTAAboutBoxServices>(ota::BorlandIDEServices, about))
        about->RemovePluginInfo(GAboutIndex);
    } catch (...) {
    }
  }
  // Reset even when the removal threw, so a second call finds nothing to do.
  GAboutIndex = -1;
  // Deleted only after the entry that shows it has been removed.
  if (GAboutLogo) vcl::DeleteObject(GAboutLogo);
  GAboutLogo = nullptr;
}

}  // namespace zant::host
