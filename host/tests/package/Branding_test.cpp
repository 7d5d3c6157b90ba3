// The splash-screen and about-box entries through the real package, with the logo down-sampled to 24 x 24.
#include <gtest/gtest.h>

#include "HostPackage.h"

namespace hosttest {
namespace {

// Loads the package into the headless IDE and reads the splash and about-box entries back from it,
// once with both services present and once with both switched off. ExpectLogo judges either image
// by its size, format and a few sample pixels. The count of live bitmap handles is taken while the
// host is loaded and again after Unload, which shows when the logo is released.
class Branding : public THostPackage {};

// The logo resource is a round blue badge of 48 x 48 with a white "Z" and fully transparent corners.
void ExpectLogo(const vcl::TBitmap* logo) {
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->Width(), 24);
  EXPECT_EQ(logo->Height(), 24);
  EXPECT_EQ(logo->PixelFormat(), vcl::pf24bit);
  EXPECT_EQ(logo->PixelColor(0, 0), vcl::clFuchsia) << "a transparent corner becomes the key colour";
  EXPECT_EQ(logo->PixelColor(23, 23), vcl::clFuchsia);
  // Two source pixels go into one in each direction, so (3, 12) covers source columns 6 to 7 and
  // rows 24 to 25.
  EXPECT_EQ(logo->PixelColor(3, 12), vcl::RGB(30, 90, 200)) << "the badge's 2 x 2 boxes keep their colour";
  EXPECT_EQ(logo->PixelColor(12, 6), vcl::RGB(255, 255, 255)) << "the Z's top bar";
}

TEST_F(Branding, SplashAndAboutBoxShowTheSuiteWithItsLogoUntilUnloaded) {
  ASSERT_TRUE(Load());
  const auto& splash = FIde.Ide().SplashEntries();
  ASSERT_EQ(splash.size(), 1u);
  EXPECT_EQ(splash[0].Title, "Zant Tool-Suite for Delphi");
  EXPECT_EQ(splash[0].Status, "1.0.0.0");
  ExpectLogo(splash[0].Image.get());

  const auto& about = FIde.Ide().AboutEntries();
  // The entry below is reached through begin(), which must not be dereferenced on an empty
  // container, so a wrong count ends the test here.
  ASSERT_EQ(about.size(), 1u);
  const auto& entry = about.begin()->second;
  EXPECT_EQ(entry.Title, "Zant Tool-Suite for Delphi");
  EXPECT_EQ(entry.Status, "1.0.0.0");
  EXPECT_EQ(entry.Description,
            "Plugin host for the Zant tool suite: shared services, options pages and the Zant menu for all Zant "
            "plugins in the IDE.\r\nValdrik Systems\r\n(c) Valdrik Systems\r\nhttps://www.valdrik-systems.example/zant");
  ExpectLogo(entry.Image.get());
  EXPECT_EQ(vcl::LiveBitmapHandles(), 1u) << "the about-box logo is kept, the splash logo is not";

  Unload();
  EXPECT_TRUE(FIde.Ide().AboutEntries().empty());
  EXPECT_EQ(vcl::LiveBitmapHandles(), 0u) << "the about-box logo is freed once";
}

TEST_F(Branding, MissingServicesAreSkipped) {
  // Both services go before Load, because the entries are made while the package loads.
  FIde.Ide().SetServiceEnabled(ota::IOTASplashScreenServices::IID, false);
  FIde.Ide().SetServiceEnabled(ota::IOTAAboutBoxServices::IID, false);
  ASSERT_TRUE(Load());
  EXPECT_TRUE(FIde.Ide().SplashEntries().empty());
  EXPECT_TRUE(FIde.Ide().AboutEntries().empty());
  EXPECT_NE(ZantMenu(), nullptr) << "the rest of the suite comes up";
  Unload();
  EXPECT_EQ(vcl::LiveBitmapHandles(), 0u);
}

}  // namespace
}  // namespace hosttest
