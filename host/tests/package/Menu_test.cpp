// The suite menu through the real package: where it goes in the IDE's main menu, the satellites' items above
// the separator and "About Zant...", German, and what is left after unloading.
#include <gtest/gtest.h>

#include "HostPackage.h"

namespace hosttest {
namespace {

// Checks the "Zant" menu by the captions the headless IDE reports after loading and unloading the
// package. The main menu belongs to the IDE and outlives the host, so a test can rearrange it
// before Load and look for leftovers after Unload. Language and installed satellites are also set
// before Load, since the menu is built then.
class Menu : public THostPackage {};

TEST_F(Menu, SatelliteItemsStandAboveTheSeparatorInLoadOrder) {
  Install({"Zant_TestAlpha.dll", "Zant_TestBeta.dll", "Zant_TestGamma.dll"});
  ASSERT_TRUE(Load());
  const Lines top = FIde.TopMenuCaptions();
  ASSERT_GE(top.size(), 2u);
  EXPECT_EQ(top[top.size() - 2], "Zant") << "just before the Help menu";
  EXPECT_EQ(top.back(), "&Help");
  EXPECT_EQ(Captions(ZantMenu()), (Lines{"Alpha item", "Beta item", "Gamma item", "-", "About Zant..."}));
}

TEST_F(Menu, PlaceInTheMainMenu) {
  struct Case {
    const char* what;
    std::function<void(vcl::TMenuItem&)> prepare;
    Lines want;
  };
  // The cases change the same main menu one after the other.
  vcl::TForm* owner = FIde.Ide().MainForm();
  // Each case starts from what the one before left: "Extra" comes from the first, and the third
  // gives it the name "HelpMenu", so "Zant" then lands before "Extra" although "&Help" is still
  // last.
  const std::vector<Case> cases = {
      {"Help menu found by name ignoring case",
       [owner](vcl::TMenuItem& items) {
         items.Items(items.Count() - 1)->SetName("helpmenu");
         auto* extra = new vcl::TMenuItem(owner);
         extra->SetCaption("Extra");
         // Inserting at Count() - 1 pushes the last item back by one, so the Help item stays last.
         items.Insert(items.Count() - 1, extra);
       },
       {"&Window", "Extra", "Zant", "&Help"}},
      {"no Help menu: before the last item",
       [](vcl::TMenuItem& items) { items.Items(items.Count() - 1)->SetName("AboutMenu"); },
       {"&Window", "Extra", "Zant", "&Help"}},
      {"Help menu not last", [](vcl::TMenuItem& items) { items.Items(items.Count() - 2)->SetName("HelpMenu"); },
       {"&Window", "Zant", "Extra", "&Help"}},
      {"empty main menu: the only item", [](vcl::TMenuItem& items) { items.Clear(); }, {"Zant"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(*FIde.Ide().MainMenu()->Items());
    ASSERT_TRUE(Load());
    Lines top = FIde.TopMenuCaptions();
    // Just the tail is compared: with 13 captions and 4 wanted, the first 9 are dropped.
    if (top.size() > c.want.size()) top.erase(top.begin(), top.end() - static_cast<std::ptrdiff_t>(c.want.size()));
    EXPECT_EQ(top, c.want);
    EXPECT_EQ(Captions(ZantMenu()), (Lines{"-", "About Zant..."}));
    // The host must be gone before the next case, whose prepare step counts positions from the end
    // of a menu without "Zant".
    Unload();
    EXPECT_EQ(ZantMenu(), nullptr);
  }
}

TEST_F(Menu, GermanIdeTranslatesTheAboutItemOnly) {
  FIde.SetLanguage("de");
  ASSERT_TRUE(Load());
  ASSERT_NE(ZantMenu(), nullptr) << "the top-level caption stays \"Zant\"";
  EXPECT_EQ(Captions(ZantMenu()), (Lines{"-", "Ueber Zant..."}));
}

TEST_F(Menu, UnloadingRemovesTheMenuWithItemsSatellitesLeftBehind) {
  Install({"Zant_TestAlpha.dll", "Zant_TestGamma.dll"});  // Gamma never frees its item
  ASSERT_TRUE(Load());
  auto functions = Service<zant::plugin::IZantMainFunctions>();
  ASSERT_TRUE(functions);
  vcl::TMenuItem* added = functions->AddMenuItem("Added by the test");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Captions(ZantMenu()), (Lines{"Alpha item", "Gamma item", "Added by the test", "-", "About Zant..."}));
  // The reference points into the package, so it is given up before Unload takes that code away.
  functions = nullptr;
  const size_t before = FIde.TopMenuCaptions().size();
  Unload();
  EXPECT_EQ(ZantMenu(), nullptr);
  EXPECT_EQ(FIde.TopMenuCaptions().size(), before - 1);
}

}  // namespace
}  // namespace hosttest
