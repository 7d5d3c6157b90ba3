// Tests of the branding logo: area averaging weighted by alpha, the key colour, which sources make a logo,
// and the about-box text.
#include "Zant.Main.Branding.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ide/TestIde.h"
#include "rtl/Format.h"

namespace zant::host {
namespace {

// A 32-bit source as decoded PNGs come: straight pixels set, then the alpha marked as defined.
std::unique_ptr<vcl::TBitmap> Source(int w, int h, const std::function<void(vcl::TBitmap&, int, int)>& pixel) {
  auto b = std::make_unique<vcl::TBitmap>();
  b->SetPixelFormat(vcl::pf32bit);
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixel(*b, x, y);
  b->SetAlphaFormat(vcl::afDefined);
  return b;
}

// Halving 48 to 24 makes target pixel (0, 0) cover source columns and rows 0 and 1.
TEST(DownsampleLogo, EachTargetPixelAveragesItsBoxWeightedByAlpha) {
  struct Case {
    const char* what;
    std::function<void(vcl::TBitmap&, int, int)> pixel;  // for the 2 x 2 box of target pixel (0, 0)
    vcl::TColor want;
  };
  // In the opaque case red is 0, 10, 20 and 30, average 15, and blue is 0, 7, 0 and 7, whose 3.5
  // is cut to 3.
  const std::vector<Case> cases = {
      {"opaque box: plain average",
       [](vcl::TBitmap& b, int x, int y) { b.SetPixelColor(x, y, vcl::RGB(10 * (x + 2 * y), 100, 7 * x), 255); },
       vcl::RGB(15, 100, 3)},
      {"alpha weights the colours",
       [](vcl::TBitmap& b, int x, int y) {
         // The alphas 255, 255, 1 and 1 add up to 512, average 128. Red becomes 200 * 510 / 512 =
         // 199.2, cut to 199; a plain average would give 100.
         b.SetPixelColor(x, y, y == 0 ? vcl::RGB(200, 0, 0) : vcl::RGB(0, 0, 0), y == 0 ? 255 : 1);
       },
       vcl::RGB(199, 0, 0)},  // average alpha exactly 128 keeps the weighted colour
      {"average alpha just below 128",
       [](vcl::TBitmap& b, int x, int y) {
         // The alphas add up to 511, average 127.75, so the pixel falls below the limit and takes
         // the key colour although its weighted red would be 200.
         b.SetPixelColor(x, y, vcl::RGB(200, 0, 0), y == 0 ? 255 : (x == 0 ? 1 : 0));
       },
       vcl::clFuchsia},
      {"fully transparent", [](vcl::TBitmap& b, int x, int y) { b.SetPixelColor(x, y, vcl::clWhite, 0); },
       vcl::clFuchsia},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = Source(48, 48, [&](vcl::TBitmap& b, int x, int y) {
      // Everything outside the tested box is opaque blue, so a box that reads too far shows up as
      // a mixed colour in the neighbour.
      if (x < 2 && y < 2) c.pixel(b, x, y);
      else b.SetPixelColor(x, y, vcl::clBlue, 255);
    });
    vcl::TBitmap target(24, 24);
    DownsampleLogo(*source, target, 0xFF00FF);
    EXPECT_EQ(target.PixelColor(0, 0), c.want);
    EXPECT_EQ(target.PixelColor(1, 0), vcl::clBlue) << "the next box is on its own";
    EXPECT_EQ(target.PixelColor(23, 23), vcl::clBlue);
  }
}

TEST(DownsampleLogo, BoxesThatHoldNoSourcePixelGetTheKeyColour) {
  // 16 columns onto 24: with rounded box edges some target columns cover no source column at all.
  auto source = Source(16, 16, [](vcl::TBitmap& b, int x, int y) { b.SetPixelColor(x, y, vcl::clRed, 255); });
  vcl::TBitmap target(24, 24);
  DownsampleLogo(*source, target, 0xFF00FF);
  int keyed = 0;
  for (int x = 0; x < 24; ++x) {
    // MulDiv rounds to nearest: column 0 covers source 0 to 1, column 1 starts and ends at 1 and
    // is empty, column 2 covers 1 to 2.
    const bool empty = rtl::MulDiv(x, 16, 24) == rtl::MulDiv(x + 1, 16, 24);
    // Row 5 is chosen because it covers a source row: its edges are 80 / 24, rounded to 3, and 96
    // / 24 = 4. Row 4 starts and ends at 3, so there the whole line would be keyed.
    EXPECT_EQ(target.PixelColor(x, 5), empty ? vcl::clFuchsia : vcl::clRed) << x;
    keyed += empty;
  }
  // Makes sure the loop really met an empty box.
  EXPECT_GT(keyed, 0);
}

// The 24 x 23 case shows that both sides must reach 24, and 24 x 24 that the limit itself is
// accepted.
TEST(MakeBrandingBitmap, OnlyA32BitSourceWithAlphaOfAtLeast24PixelsMakesALogo) {
  struct Case {
    const char* what;
    int w, h;
    vcl::TPixelFormat format;
    vcl::TAlphaFormat alpha;
    bool logo;
  };
  const std::vector<Case> cases = {
      {"48 x 48 with alpha", 48, 48, vcl::pf32bit, vcl::afDefined, true},
      {"24 x 24 with alpha", 24, 24, vcl::pf32bit, vcl::afDefined, true},
      {"16 x 16", 16, 16, vcl::pf32bit, vcl::afDefined, false},
      {"24 x 23", 24, 23, vcl::pf32bit, vcl::afDefined, false},
      {"alpha ignored", 48, 48, vcl::pf32bit, vcl::afIgnored, false},
      {"24-bit", 48, 48, vcl::pf24bit, vcl::afIgnored, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vcl::TBitmap source;
    source.SetPixelFormat(c.format);
    source.SetSize(c.w, c.h);
    source.SetAlphaFormat(c.alpha);
    vcl::HBITMAP logo = MakeBrandingBitmap(&source);
    ASSERT_EQ(logo != nullptr, c.logo);
    // Refused sources give no handle to inspect.
    if (!logo) continue;
    const vcl::TBitmap* bitmap = vcl::BitmapFromHandle(logo);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 24);
    EXPECT_EQ(bitmap->Height(), 24);
    // The logo carries no alpha channel, which is why see-through pixels have to become a key
    // colour.
    EXPECT_EQ(bitmap->PixelFormat(), vcl::pf24bit);
    // The caller owns the handle; a successful delete also shows that it was still valid.
    EXPECT_TRUE(vcl::DeleteObject(logo));
  }
  EXPECT_EQ(MakeBrandingBitmap(nullptr), nullptr);
  EXPECT_EQ(LoadBrandingBitmap(), nullptr) << "this program carries no logo resource";
}

TEST(BuildAboutBoxDescription, CompanyAndCopyrightFollowOnTheirOwnLinesWhenPresent) {
  const std::string intro =
      "Plugin host for the Zant tool suite: shared services, options pages and the Zant menu for all Zant plugins "
      "in the IDE.";
  const std::string site = ZantSuiteWebsite();
  // An empty site would let the comparisons below pass with nothing after the final line break.
  EXPECT_FALSE(site.empty());
  TZantVersionInfo info;
  EXPECT_EQ(BuildAboutBoxDescription(info), intro + "\r\n" + site);
  info.Copyright = "(c) V";
  EXPECT_EQ(BuildAboutBoxDescription(info), intro + "\r\n(c) V\r\n" + site);
  info.Company = "Valdrik";
  EXPECT_EQ(BuildAboutBoxDescription(info), intro + "\r\nValdrik\r\n(c) V\r\n" + site);
}

TEST(RegisterBranding, AboutBoxEntryWithoutLogoGoesOnceAndASecondUnregistrationDoesNothing) {
  ide::TestIde ide;
  RegisterBranding();  // this program carries no logo: the entry comes without image, the splash gets none
  EXPECT_TRUE(ide.Ide().SplashEntries().empty());
  // Has to be an assertion, as the next lines dereference begin().
  ASSERT_EQ(ide.Ide().AboutEntries().size(), 1u);
  EXPECT_EQ(ide.Ide().AboutEntries().begin()->second.Title, "Zant Tool-Suite for Delphi");
  EXPECT_EQ(ide.Ide().AboutEntries().begin()->second.Image, nullptr);
  UnregisterBranding();
  EXPECT_TRUE(ide.Ide().AboutEntries().empty());
  UnregisterBranding();
  EXPECT_TRUE(ide.Ide().AboutEntries().empty());
}

}  // namespace
}  // namespace zant::host
