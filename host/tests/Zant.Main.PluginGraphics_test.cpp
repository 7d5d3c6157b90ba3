// Tests of the satellite icons: PNG resources read into bitmaps, and the cache that decodes each module's once.
#include "Zant.Main.PluginGraphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/Modules.h"

namespace zant::host {
namespace {

TEST(LoadPngResourceBitmap, ReadsThePngWithAlphaOnlyWhenItHasTransparency) {
  const win::HMODULE self = win::HInstance();
  struct Case {
    const char* name;
    bool loads;
    int size;
    vcl::TPixelFormat format;
  };
  // The lower-case row shows that resource names ignore case. Damaged, empty and missing resources
  // all give null; size and format in those rows are never compared.
  const std::vector<Case> cases = {
      {"ICON_ALPHA", true, 16, vcl::pf32bit},     {"icon_alpha", true, 16, vcl::pf32bit},
      {"ICON_KEYED", true, 30, vcl::pf32bit},     {"ICON_OPAQUE", true, 30, vcl::pf24bit},
      {"ICON_DAMAGED", false, 0, vcl::pf24bit},   {"ICON_EMPTY", false, 0, vcl::pf24bit},
      {"ICON_MISSING", false, 0, vcl::pf24bit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<vcl::TBitmap> bitmap = LoadPngResourceBitmap(self, c.name);
    // Stops the test on a mismatch, so the checks below never dereference a null bitmap.
    ASSERT_EQ(bitmap != nullptr, c.loads);
    if (!bitmap) continue;
    EXPECT_EQ(bitmap->Width(), c.size);
    EXPECT_EQ(bitmap->Height(), c.size);
    EXPECT_EQ(bitmap->PixelFormat(), c.format);
    // The two must go together: a 32-bit bitmap has its alpha in use, a 24-bit one ignores it.
    EXPECT_EQ(bitmap->AlphaFormat() != vcl::afIgnored, c.format == vcl::pf32bit);
  }
  std::unique_ptr<vcl::TBitmap> alpha = LoadPngResourceBitmap(self, "ICON_ALPHA");
  EXPECT_EQ(alpha->PixelAlpha(0, 0), 0) << "the transparent frame";
  EXPECT_EQ(alpha->PixelColor(8, 8), vcl::RGB(220, 40, 40));
  // The running program does contain ICON_ALPHA, so null here shows that a null module is not
  // taken to mean the program itself.
  EXPECT_EQ(LoadPngResourceBitmap(nullptr, "ICON_ALPHA"), nullptr);
}

TEST(TZantPluginGraphics, EachModuleIsLookedUpOnceWhetherOrNotItHasAnIcon) {
  const std::string dir = std::string(ZANT_HOST_FIXTURES) + "/satellites/";
  win::HMODULE withIcon = win::LoadLibrary(dir + "Zant_TestAlpha.dll");
  win::HMODULE without = win::LoadLibrary(dir + "Zant_TestGamma.dll");
  ASSERT_NE(withIcon, nullptr);
  ASSERT_NE(without, nullptr);
  {
    // The enclosing block destroys the cache before the modules are unloaded below.
    std::vector<std::string> lookups;
    // Records each look-up and then does the real loading, so the cache works on true resources
    // while its calls are counted.
    TZantPluginGraphics graphics([&](win::HMODULE module, const std::string& name) {
      lookups.push_back((module == withIcon ? "alpha " : "gamma ") + name);
      return LoadPngResourceBitmap(module, name);
    });
    vcl::TBitmap* icon = graphics.GetGraphic(withIcon);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->Width(), 16);
    // The same pointer, not an equal bitmap: the cache keeps the icon and the caller does not free
    // it.
    EXPECT_EQ(graphics.GetGraphic(withIcon), icon);
    EXPECT_EQ(graphics.GetGraphic(without), nullptr);
    // A missing icon is remembered too. Four calls in all lead to just two look-ups, one for each
    // module.
    EXPECT_EQ(graphics.GetGraphic(without), nullptr);
    EXPECT_EQ(lookups, (std::vector<std::string>{"alpha ZANTPLUGINICON", "gamma ZANTPLUGINICON"}));
  }
  win::FreeLibrary(without);
  win::FreeLibrary(withIcon);
}

}  // namespace
}  // namespace zant::host
