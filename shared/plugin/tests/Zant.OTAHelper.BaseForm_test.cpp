// Themed forms and frames, the IDE-coloured Markdown hint and the theming of a frame with its host form.
#include "Zant.OTAHelper.BaseForm.h"

#include <gtest/gtest.h>

#include "FakeTheming.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.MdHint.h"
#include "Zant.OTAHelper.h"
#include "ide/TestIde.h"
#include "vcl/Windows.h"

namespace frameworktest {
namespace {

using namespace zant::plugin;

// Both counting classes replace ThemeChanged with a plain counter, so a test can tell how often a
// form or frame was themed, not just that it was.
class TCountingForm : public TBaseForm {
 public:
  using TBaseForm::TBaseForm;
  void ThemeChanged() override { ++Changes; }
  int Changes = 0;
};

class TCountingFrame : public TBaseFrame {
 public:
  using TBaseFrame::TBaseFrame;
  void ThemeChanged() override { ++Changes; }
  int Changes = 0;
};

// The title-bar attribute as set, or -2 when it never was.
int32_t TitleBar(vcl::TWinControl* form) {
  int32_t value = -2;
  // Handle() creates the window if there is none yet, and creating it themes the form. The first
  // call on a new form therefore also raises its Changes; check the count before calling this.
  if (vcl::DwmGetWindowAttribute(form->Handle(), vcl::DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof value) != 0)
    return -2;
  return value;
}

class Theming : public ::testing::Test {
 protected:
  // FTheming is initialised before this body runs, so the fake is in place before a test creates
  // its first form. The destructor takes it out again, or later tests would still reach it.
  Theming() { SetIDEServices(rtl::IntfPtr<ota::IOTAIDEThemingServices>(FTheming)); }
  ~Theming() override { ClearIDEServices(); }
  rtl::IntfPtr<TFakeTheming> FTheming{new TFakeTheming};
};

TEST_F(Theming, IsDarkFollowsTheWeightedWindowColour) {
  struct Case {
    const char* what;
    vcl::TColor window;
    bool enabled, style, dark;
  };
  // TColor holds blue, green, red from high to low byte, so 0x00D900 is green 217 and 0xFF0000 is
  // blue 255. A plain average would make that green 72 and call it dark; only weighting lifts it
  // over the limit between 127 and 128.
  const Case cases[] = {
      {"dark theme (30, 30, 30)", 0x1E1E1E, true, true, true},
      {"light theme (200, 200, 200)", 0xC8C8C8, true, true, false},
      {"weighted 128 is not dark", 0x808080, true, true, false},
      {"weighted 127 is dark", 0x7F7F7F, true, true, true},
      {"green weighs most: (0, 217, 0) is light", 0x00D900, true, true, false},
      {"blue weighs least: (0, 0, 255) is dark", 0xFF0000, true, true, true},
      {"theming off", 0x1E1E1E, false, true, false},
      {"no style services", 0x1E1E1E, true, false, false},
  };
  for (const auto& c : cases) {
    FTheming->Style->Window = c.window;
    // The last two rows keep the dark 0x1E1E1E window, so their false answer can only come from
    // the switch or the missing style services, not from the colour.
    FTheming->Enabled = c.enabled;
    FTheming->HasStyle = c.style;
    auto* form = new TCountingForm(nullptr);
    auto* frame = new TCountingFrame(nullptr);
    EXPECT_EQ(form->IsDark(), c.dark) << c.what;
    EXPECT_EQ(frame->IsDark(), c.dark) << c.what;
    form->Free();
    frame->Free();
  }
}

TEST_F(Theming, ATrackedFormAppliesTheThemeOnItsWindowAndOnEverySwitch) {
  // The checks must stay in this order: construction only registers the notifier, Changes is still
  // 0, and the TitleBar call then creates the window and brings the count to 1.
  auto* form = new TCountingForm(nullptr);
  ASSERT_EQ(FTheming->Notifiers.size(), 1u) << "registered from construction";
  EXPECT_EQ(form->Changes, 0);
  EXPECT_EQ(TitleBar(form), 0) << "the window's creation themes it, light";
  EXPECT_EQ(form->Changes, 1);
  EXPECT_EQ(FTheming->FormClasses, (std::vector<std::string>{"TCountingForm"}));
  ASSERT_EQ(FTheming->Applied.size(), 1u);
  EXPECT_EQ(FTheming->Applied[0], form);

  // Switch calls ChangingTheme, changes the colour, then calls ChangedTheme. Changes goes from 1
  // to 2 and not to 3, so only one of the two calls may lead to ThemeChanged.
  FTheming->Switch(0x1E1E1E);
  EXPECT_EQ(TitleBar(form), -1) << "all bits set on a dark theme";
  EXPECT_EQ(form->Changes, 2) << "ThemeChanged once per switch";
  EXPECT_EQ(FTheming->Applied.size(), 2u);

  form->Free();
  EXPECT_TRUE(FTheming->Notifiers.empty()) << "the registration goes with the form";
}

TEST_F(Theming, WithThemingOffNothingIsAppliedTheTitleBarIsLightAndThemeChangedStillRuns) {
  FTheming->Enabled = false;
  // A dark colour is set on purpose: the light title bar below then proves that the theming switch
  // overrules the colour.
  FTheming->Style->Window = 0x1E1E1E;
  auto* form = new TCountingForm(nullptr);
  form->HandleNeeded();
  EXPECT_EQ(TitleBar(form), 0);
  EXPECT_EQ(form->Changes, 1);
  EXPECT_TRUE(FTheming->Applied.empty());
  EXPECT_TRUE(FTheming->FormClasses.empty());
  form->Free();
}

TEST_F(Theming, AFormMadeBeforeItsWindowGetsTheDarkTitleBarWhenTheWindowComes) {
  FTheming->Style->Window = 0x1E1E1E;
  auto* form = new TCountingForm(nullptr);
  form->ApplyIdeTheme();  // no window yet: no title bar to set
  EXPECT_FALSE(form->HandleAllocated());
  EXPECT_EQ(TitleBar(form), -1);  // Handle() makes the window, whose creation sets it
  // One count comes from the direct ApplyIdeTheme call, which runs ThemeChanged even without a
  // window, and one from the window's creation.
  EXPECT_EQ(form->Changes, 2);
  form->Free();
}

TEST_F(Theming, AFrameFollowsSwitchesWithoutTitleBarOrFormClass) {
  auto* frame = new TCountingFrame(nullptr);
  frame->HandleNeeded();
  EXPECT_EQ(frame->Changes, 1);
  FTheming->Switch(0x1E1E1E);
  EXPECT_EQ(frame->Changes, 2);
  EXPECT_TRUE(frame->IsDark());
  // The first entry comes from the window's creation, the second from the switch.
  EXPECT_EQ(FTheming->Applied, (std::vector<vcl::TComponent*>{frame, frame}));
  EXPECT_TRUE(FTheming->FormClasses.empty());
  frame->Free();
  EXPECT_TRUE(FTheming->Notifiers.empty());
}

TEST_F(Theming, DestroyingAFormHidesTheShownMarkdownHint) {
  auto* form = new TCountingForm(nullptr);
  zant::complib::TZantMdHint* hint = zant::complib::GetMdHint();
  hint->SetTitle("### Title");
  hint->ShowHint(vcl::TPoint{10, 10});
  ASSERT_TRUE(hint->ShowingHint());
  form->Free();
  EXPECT_FALSE(hint->ShowingHint());
  // GetMdHint hands out a shared object that outlives the form, which only hides it. Freeing it
  // here keeps it from the next test.
  zant::complib::FreeMdHint();
}

TEST_F(Theming, IdeMdHintTakesTheThemesInfoColoursWhileThemingIsOn) {
  TZantIdeMdHint hint(nullptr);
  vcl::TColor back = 0, text = 0;
  FTheming->Style->InfoBack = 0x202020;
  FTheming->Style->InfoText = 0xF0F0F0;
  hint.GetHintColors(back, text);
  EXPECT_EQ(back, 0x202020);
  EXPECT_EQ(text, 0xF0F0F0);
  FTheming->Enabled = false;
  hint.GetHintColors(back, text);
  EXPECT_EQ(back, vcl::clInfoBk);
  EXPECT_EQ(text, vcl::clInfoText);
}

TEST_F(Theming, AFrameIsThemedWithItsHostForm) {
  auto* host = new vcl::TForm(nullptr);
  auto* hosted = new vcl::TFrame(host);
  auto* loose = new vcl::TFrame(nullptr);
  ApplyIdeThemeToFrame(hosted);
  EXPECT_EQ(FTheming->FormClasses, (std::vector<std::string>{"TForm"}));
  // The frame has the form only as owner, no parent is set, and the form is still found. The frame
  // is themed first, then its form.
  EXPECT_EQ(FTheming->Applied, (std::vector<vcl::TComponent*>{hosted, host}));
  ApplyIdeThemeToFrame(loose);
  ApplyIdeThemeToFrame(nullptr);
  // The loose frame adds one entry for itself, from 2 to 3; nullptr adds none.
  EXPECT_EQ(FTheming->Applied.size(), 3u);
  FTheming->Enabled = false;
  ApplyIdeThemeToFrame(hosted);
  EXPECT_EQ(FTheming->Applied.size(), 3u);
  // The loose frame has no owner and must be freed by hand, while the hosted one goes with its
  // owner, the form.
  loose->Free();
  host->Free();
}

// The IDE's own theming: a switch of the headless IDE reaches a form through the module's IDE services.
TEST(ThemingInTheIde, ASwitchRecoloursTheFormAndItsTitleBar) {
  ide::TestIde ide;
  // Dropping the module's services makes the next look-up go to the running headless IDE instead
  // of a service set earlier.
  ClearIDEServices();  // the IDE's global
  auto* form = new TCountingForm(nullptr);
  form->HandleNeeded();
  EXPECT_EQ(form->Color(), 0xFFFFFF);
  EXPECT_EQ(TitleBar(form), 0);
  ide.SetDarkTheme(true);
  EXPECT_EQ(form->Color(), 0x1E1E1E);
  EXPECT_EQ(TitleBar(form), -1);
  EXPECT_EQ(form->Changes, 2);
  form->Free();
}

}  // namespace
}  // namespace frameworktest
