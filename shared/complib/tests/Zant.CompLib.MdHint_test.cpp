// Tests of the Markdown balloon hint, the hint encoding, the shared hint object and ApplyMdHints.
#include "Zant.CompLib.MdHint.h"

#include <gtest/gtest.h>

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace zant::complib {
namespace {

using namespace vcl;

// The character U+E000, which takes the place of "|" in stored hints. The tests use it to follow a
// hint from its Markdown source through encoding, the hint window and back, and then through
// sizing and painting. SetHintSize is the central call: it reads the window's text and the style,
// refreshes the cached layout and sets the window size, so it comes before each look at the layout
// or colours. The last tests cover the one shared hint object and how ApplyMdHints connects a
// control tree to it.
const std::string kE000 = "\xEE\x80\x80";

TEST(TZantMarkdownBalloonHint, EncodingKeepsTablesWhole) {
  const std::string md = "### T\r\n\r\n| a | b |\r\n|---|---|\r\n| 1 | 2 |";
  std::string stored = TZantMarkdownBalloonHint::EncodeHint(md);
  EXPECT_EQ(stored.find('|'), std::string::npos);
  EXPECT_NE(stored.find(kE000), std::string::npos);
  // GetShortHint cuts at the first "|", so an unchanged result shows that nothing would be split
  // off as a description.
  EXPECT_EQ(GetShortHint(stored), stored) << "the platform sees no description";
  TZantMarkdownBalloonHint hint(nullptr);
  TCustomHintWindow w(&hint);
  w.SetTitle(stored);
  EXPECT_EQ(TZantMarkdownBalloonHint::MarkdownOf(&w), md);
  hint.SetHintSize(&w);
  const TMdRenderedLayout* l = hint.CachedLayout();
  ASSERT_EQ(l->BlockRects().size(), 2u);
  // Block 0 is the heading and block 1 the table, so the pipes were back before the text was
  // parsed.
  EXPECT_EQ(l->BlockRects()[1].Node->NodeType(), ntTable);
}

TEST(TZantMarkdownBalloonHint, TitleAndDescriptionBecomeTwoParagraphs) {
  TZantMarkdownBalloonHint hint(nullptr);
  TCustomHintWindow w(&hint);
  w.SetTitle("A");
  w.SetDescription("B");
  EXPECT_EQ(TZantMarkdownBalloonHint::MarkdownOf(&w), "A\r\n\r\nB");
  hint.SetHintSize(&w);
  EXPECT_EQ(hint.CachedLayout()->BlockRects().size(), 2u);
  // An empty description must not leave the separating empty line behind.
  w.SetDescription("");
  EXPECT_EQ(TZantMarkdownBalloonHint::MarkdownOf(&w), "A");
}

TEST(TZantMarkdownBalloonHint, SizeFollowsMaxWidthPaddingAndPpi) {
  struct TCase {
    int Ppi, Width, Pad;
  };
  // The second case is the first at one and a half times the resolution: 436 * 1.5 = 654 and 16 *
  // 1.5 = 24.
  for (TCase c : {TCase{96, 436, 16}, TCase{144, 654, 24}}) {
    TZantMarkdownBalloonHint hint(nullptr);
    hint.SetStyle(bhsStandard);
    TZantInfoHintStyle style(nullptr);
    // The resolution used for width and padding comes from the base font of the style.
    style.MarkdownStyle()->BaseFont()->SetPixelsPerInch(c.Ppi);
    hint.SetHintStyle(&style);
    TCustomHintWindow w(&hint);
    w.SetTitle("short");
    hint.SetHintSize(&w);
    EXPECT_EQ(w.Width(), c.Width) << c.Ppi;
    EXPECT_EQ(w.Height(), hint.CachedLayout()->TotalHeight() + c.Pad) << c.Ppi;
    // The same text again: no new parse or layout.
    const TMdRenderedLayout* cached = hint.CachedLayout();
    hint.SetHintSize(&w);
    // The same pointer shows that the layout was kept; a changed title has to replace it.
    EXPECT_EQ(hint.CachedLayout(), cached);
    w.SetTitle("other");
    hint.SetHintSize(&w);
    EXPECT_NE(hint.CachedLayout(), cached);
    // Lets go of the style before it is destroyed at the end of this pass.
    hint.SetHintStyle(nullptr);
  }
  // A balloon adds its tail, scaled by the hint's own ppi.
  TZantMarkdownBalloonHint balloon(nullptr);
  balloon.SetStyle(bhsBalloon);
  balloon.SetCurrentPPI(144);
  TCustomHintWindow w(&balloon);
  w.SetTitle("x");
  balloon.SetHintSize(&w);
  // The padding stays at 16, as the style's font is unchanged; the tail is 10 at 96 ppi, so 10 *
  // 1.5 = 15 here.
  EXPECT_EQ(w.Height(), balloon.CachedLayout()->TotalHeight() + 16 + 15);
}

TEST(TZantMarkdownBalloonHint, DestroyedStyleFallsBackToOwnStyle) {
  TZantMarkdownBalloonHint hint(nullptr);
  auto* style = new TZantInfoHintStyle(nullptr);
  style->SetMaxWidth(200);
  hint.SetHintStyle(style);
  EXPECT_EQ(hint.EffectiveStyle(), style);
  // The hint must notice that the style is gone and drop its pointer, or the sizing below would
  // read freed memory.
  style->Free();
  EXPECT_EQ(hint.HintStyle(), nullptr);
  TCustomHintWindow w(&hint);
  w.SetTitle("x");
  hint.SetHintSize(&w);
  // This is the default width of the hint's own style, so the 200 set on the freed style has no
  // effect any more.
  EXPECT_EQ(w.Width(), 436);
}

TEST(TZantMarkdownBalloonHint, PaintDrawsTheTextInsideThePadding) {
  TZantMdHint hint(nullptr);
  TCustomHintWindow w(&hint);
  w.SetTitle("hello");
  hint.SetHintSize(&w);
  w.Repaint();
  bool text = false, region = false;
  for (const TCanvasOp& op : w.RecordingCanvas()->Ops()) {
    // The text has to start 8 + 8 = 16 pixels from the left and from the top.
    if (op.Kind == TCanvasOpKind::Text && op.Text == "hello") text = op.Rect.Left == 8 + 8 && op.Rect.Top == 8 + 8;
    if (op.Kind == TCanvasOpKind::FillRgn) region = true;
  }
  EXPECT_TRUE(text);
  EXPECT_TRUE(region);
}

// Overrides the colours the hint asks for. Back can be changed between calls, which lets one test
// try a background on each side of the limit between dark and light.
class TDarkHint : public TZantMdHint {
 public:
  using TZantMdHint::TZantMdHint;
  TColor Back = 0x7F7F7F;
  void GetHintColors(TColor& back, TColor& text) override {
    back = Back;
    text = 0xEEEEEE;
  }
};

TEST(TZantMdHint, ColoursComeFromTheVirtualMethod) {
  TZantMdHint light(nullptr);
  EXPECT_EQ(light.Style(), bhsStandard);
  EXPECT_EQ(light.Delay(), 1000);
  EXPECT_EQ(light.HideAfter(), -1);
  TCustomHintWindow w(&light);
  w.SetTitle("x");
  light.SetHintSize(&w);
  EXPECT_EQ(light.OwnHintStyle()->BorderColor(), 0x808080);
  EXPECT_EQ(light.OwnHintStyle()->BackColor(), clInfoBk);

  // Grey 0x7F has luminance 127 and still counts as dark, with the border 0x666666; 0x80 has 128
  // and gets the light border. The new colour takes effect at the next SetHintSize.
  TDarkHint dark(nullptr);
  TCustomHintWindow d(&dark);
  d.SetTitle("x");
  dark.SetHintSize(&d);  // luminance 127
  EXPECT_EQ(dark.OwnHintStyle()->BorderColor(), 0x666666);
  EXPECT_EQ(dark.OwnHintStyle()->MarkdownStyle()->BaseFont()->Color(), 0xEEEEEE);
  EXPECT_EQ(dark.OwnHintStyle()->MarkdownStyle()->CodeBgColor(), 0x333333);
  dark.Back = 0x808080;
  dark.SetHintSize(&d);
  EXPECT_EQ(dark.OwnHintStyle()->BorderColor(), 0x808080);
}

TZantMdHint* MakeDark(TComponent* owner) { return new TDarkHint(owner); }

TEST(TZantMdHint, SharedObjectLifecycle) {
  // Hiding and freeing must do nothing when no shared object exists, so these calls also clear
  // what an earlier test may have left.
  FreeMdHint();
  HideMdHint();
  FreeMdHint();
  EXPECT_EQ(CurrentMdHint(), nullptr);
  SetMdHintClass(&MakeDark);
  TZantMdHint* h = GetMdHint();
  EXPECT_NE(dynamic_cast<TDarkHint*>(h), nullptr);
  EXPECT_EQ(GetMdHint(), h);
  SetMdHintClass(nullptr);  // ignored while the object exists
  FreeMdHint();
  // The object made after the free is dark again, which proves that the null above did not replace
  // the registered class.
  EXPECT_NE(dynamic_cast<TDarkHint*>(GetMdHint()), nullptr);
  FreeMdHint();
  // With no object alive the null is accepted and brings back the default class.
  SetMdHintClass(nullptr);
  EXPECT_EQ(dynamic_cast<TDarkHint*>(GetMdHint()), nullptr);
  FreeMdHint();
}

TEST(TZantMdHint, ApplyMdHintsPreparesTheControlTree) {
  TForm* form = CreateForm<TForm>(nullptr);
  // The form's own hint keeps its "|": the form receives the shared hint object, and only the
  // hints of controls inside it are encoded.
  form->SetHint("form|own");
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetHint("| a | b |");
  auto* inner = new TPanel(form);
  inner->SetParent(panel);
  inner->SetHint("A|B");
  auto* plain = new TPanel(form);
  plain->SetParent(form);
  auto* group = new TRadioGroup(form);
  group->SetParent(form);
  // The group creates a button for each item, and these buttons have to be found and given hints
  // as well.
  group->Items()->Add("one");
  group->Items()->Add("two");
  group->TControl::SetHint("group|hint");
  ASSERT_EQ(group->ButtonCount(), 2);
  // A button with a hint of its own keeps it; button 0 has none and takes the group's encoded
  // text.
  group->Buttons(1)->TControl::SetHint("mine");

  ApplyMdHints(nullptr);
  ApplyMdHints(form);
  ApplyMdHints(form);  // twice does no harm
  EXPECT_EQ(form->CustomHint(), GetMdHint());
  EXPECT_EQ(panel->CustomHint(), GetMdHint()) << "inherited from the parent";
  EXPECT_EQ(form->Hint(), "form|own");
  EXPECT_EQ(panel->Hint(), kE000 + " a " + kE000 + " b " + kE000);
  EXPECT_TRUE(panel->ShowHint());
  EXPECT_EQ(inner->Hint(), "A" + kE000 + "B");
  EXPECT_FALSE(plain->ShowHint());
  EXPECT_EQ(group->Buttons(0)->Hint(), "group" + kE000 + "hint");
  EXPECT_TRUE(group->Buttons(0)->ShowHint());
  EXPECT_EQ(group->Buttons(1)->Hint(), "mine");
  // The controls refer to the shared hint, so the form goes first and the hint after it.
  form->Free();
  FreeMdHint();
}

}  // namespace
}  // namespace zant::complib
