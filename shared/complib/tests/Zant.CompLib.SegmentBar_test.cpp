// Tests of the segment bar: layout rules, captions and text colour, hover, clicks, hints.
#include "Zant.CompLib.SegmentBar.h"

#include <gtest/gtest.h>

#include <vector>

#include "vcl/Forms.h"
#include "vcl/Hints.h"

namespace zant::complib {
namespace {

using namespace vcl;

// Exercises the segment bar from outside: tests fill a bar on a shown form and compare rectangles,
// texts, recorded drawing and event logs with expected values. TBarFixture supplies both objects;
// the form owns the bar, so freeing the form in the destructor ends both. TEvents gathers the
// handlers' calls in one log, which lets a test check their order as well. Pixel positions rest on
// the border of 1: a bar 302 wide has 300 pixels to share.
struct TBarFixture {
  TForm* Form = CreateForm<TForm>(nullptr);
  TZantSegmentBar* Bar = new TZantSegmentBar(Form);
  TBarFixture(int w = 302, int h = 24) {
    Form->SetBounds(0, 0, 600, 300);
    Bar->SetParent(Form);
    Bar->SetBounds(0, 0, w, h);
    Form->Show();
  }
  ~TBarFixture() { Form->Free(); }
  std::vector<TRect> Rects() {
    // The hit test's result is dropped; it runs first so that the rectangles are read after the
    // bar has had to place its current segments.
    Bar->IndexAtPos(-1, -1);
    std::vector<TRect> r;
    for (int i = 0; i < Bar->Segments()->Count(); ++i) r.push_back(Bar->Segments()->Items(i)->SegmentRect());
    return r;
  }
};

TEST(TZantSegmentBar, LayoutRules) {
  struct TCase {
    const char* Name;
    std::vector<double> Values;
    double Total;
    int MinSize;
    bool Reversed;
    int Width;
    std::vector<TRect> Expect;
  };
  // In "total leaves room" 300 pixels stand for 6, so the values 1 and 2 take 50 and 100 and
  // everything from 151 on stays free. In "minimum size" the value 1 of 100 would get 2 of 200
  // pixels; it is raised to 20 and its neighbour shrinks to 180.
  const TCase cases[] = {
      {"equal thirds", {1, 1, 1}, 0, 0, false, 302, {{1, 1, 101, 23}, {101, 1, 201, 23}, {201, 1, 301, 23}}},
      {"total leaves room", {1, 2}, 6, 0, false, 302, {{1, 1, 51, 23}, {51, 1, 151, 23}}},
      {"zero value is empty", {1, 0, 1}, 0, 0, false, 302, {{1, 1, 151, 23}, {}, {151, 1, 301, 23}}},
      {"minimum size", {1, 99}, 0, 20, false, 202, {{1, 1, 21, 23}, {21, 1, 201, 23}}},
      {"reversed", {1, 3}, 0, 0, true, 202, {{151, 1, 201, 23}, {1, 1, 151, 23}}},
  };
  for (const TCase& c : cases) {
    TBarFixture f(c.Width);
    for (double v : c.Values) f.Bar->Segments()->AddSegment("", v);
    f.Bar->SetTotal(c.Total);
    f.Bar->SetMinSegmentSize(c.MinSize);
    f.Bar->SetReversed(c.Reversed);
    EXPECT_EQ(f.Rects(), c.Expect) << c.Name;
  }
  // The inner height of 100 is shared here, 50 for each value, and Reversed puts item 0 at 51 to
  // 101.
  TBarFixture v(24, 102);
  v.Bar->SetOrientation(TZantBarOrientation::boVertical);
  v.Bar->SetReversed(true);
  v.Bar->Segments()->AddSegment("", 1);
  v.Bar->Segments()->AddSegment("", 1);
  EXPECT_EQ(v.Rects(), (std::vector<TRect>{{1, 51, 23, 101}, {1, 1, 23, 51}})) << "first at the bottom";
  // Height 80 belonged to item 0 until now; once that is hidden, item 1 takes the whole bar and is
  // hit there.
  v.Bar->Segments()->Items(0)->SetVisible(false);
  EXPECT_TRUE(v.Rects()[0].IsEmpty());
  EXPECT_EQ(v.Bar->IndexAtPos(5, 80), 1) << "a hidden segment is never hit";
}

TEST(TZantSegmentBar, ItemsColoursAndTexts) {
  TBarFixture f;
  TZantSegmentItem* a = f.Bar->Segments()->AddSegment("Open", 1, clNone, "open ones");
  TZantSegmentItem* b = f.Bar->Segments()->AddSegment("", 3, clRed);
  EXPECT_EQ(a->Color(), RGB(0x4C, 0x7B, 0xD0));
  EXPECT_EQ(b->Color(), clRed);
  EXPECT_EQ(TZantSegmentItem::DefaultColor(9), RGB(0x4F, 0xAF, 0x6B));
  // A negative index gives the colour of index 0, the same one that a received for clNone.
  EXPECT_EQ(TZantSegmentItem::DefaultColor(-3), RGB(0x4C, 0x7B, 0xD0));
  EXPECT_DOUBLE_EQ(a->Percent(), 25);
  EXPECT_EQ(a->DisplayName(), "Open (1)");
  // Without a caption the name is built from the item's zero-based index, here 1.
  EXPECT_EQ(b->DisplayName(), "Segment 1 (3)");
  struct TCase {
    TZantSegmentCaption Mode;
    const char* A;
    const char* B;
  };
  // The values 1 and 3 make 25% and 75%. In the combined modes an item without a caption shows the
  // number alone, with no leading blank.
  const TCase cases[] = {{TZantSegmentCaption::scNone, "", ""},
                         {TZantSegmentCaption::scCaption, "Open", ""},
                         {TZantSegmentCaption::scValue, "1", "3"},
                         {TZantSegmentCaption::scPercent, "25%", "75%"},
                         {TZantSegmentCaption::scCaptionValue, "Open 1", "3"},
                         {TZantSegmentCaption::scCaptionPercent, "Open 25%", "75%"}};
  for (const TCase& c : cases) {
    f.Bar->SetCaptionMode(c.Mode);
    EXPECT_EQ(f.Bar->SegmentText(a), c.A);
    EXPECT_EQ(f.Bar->SegmentText(b), c.B);
  }
  TZantSegmentItem copy(nullptr);
  copy.Assign(a);
  EXPECT_EQ(copy.Hint(), "open ones");
  EXPECT_EQ(copy.Caption(), "Open");
}

TEST(TZantSegmentBar, PaintsCaptionsThatFitWithAutomaticColour) {
  TBarFixture f(302, 30);
  f.Bar->Segments()->AddSegment("A", 1, RGB(0x4C, 0x7B, 0xD0));
  f.Bar->Segments()->AddSegment("B", 1, RGB(0xE0, 0xA9, 0x3A));
  // A value of 0.1 out of 2.1 gets about 14 of the 300 pixels, too few for this text, so no text
  // operation may be recorded for it.
  f.Bar->Segments()->AddSegment("much too long for its place", 0.1);
  f.Bar->SetCaptionMode(TZantSegmentCaption::scCaption);
  f.Bar->Repaint();
  std::vector<std::pair<std::string, TColor>> texts;
  for (const TCanvasOp& op : f.Bar->RecordingCanvas()->Ops())
    if (op.Kind == TCanvasOpKind::Text) texts.push_back({op.Text, op.FontColor});
  EXPECT_EQ(texts, (std::vector<std::pair<std::string, TColor>>{{"A", clWhite}, {"B", clBlack}}));
}

struct TEvents {
  std::vector<std::string> Log;
  void Click(TObject*, TZantSegmentItem* i) { Log.push_back("click " + i->Caption()); }
  void Dbl(TObject*, TZantSegmentItem* i) { Log.push_back("dbl " + i->Caption()); }
  // A null item means that no segment is under the mouse any more. Click and Dbl read the caption
  // unchecked and therefore need an item.
  void Hover(TObject*, TZantSegmentItem* i) { Log.push_back("hover " + (i ? i->Caption() : std::string("nil"))); }
};

TEST(TZantSegmentBar, HoverClicksAndHints) {
  TBarFixture f;
  TEvents e;
  f.Bar->OnSegmentClick = TZantSegmentEvent::Bind<&TEvents::Click>(&e);
  f.Bar->OnSegmentDblClick = TZantSegmentEvent::Bind<&TEvents::Dbl>(&e);
  f.Bar->OnSegmentHover = TZantSegmentEvent::Bind<&TEvents::Hover>(&e);
  f.Bar->Segments()->AddSegment("a", 1, clNone, "hint a");
  f.Bar->Segments()->AddSegment("b", 1);
  TBalloonHint hint(nullptr);
  f.Bar->SetCustomHint(&hint);
  f.Bar->SetHint("bar hint");
  f.Bar->SetShowHint(true);

  // Two equal values put a at 1 to 151 and b at 151 to 301, so x 50 is over a and x 200 over b.
  input::MouseMove(f.Bar, 50, 10);
  EXPECT_EQ(f.Bar->HotIndex(), 0);
  ASSERT_TRUE(hint.ShowingHint());
  EXPECT_EQ(hint.Title(), "hint a");
  input::MouseMove(f.Bar, 200, 10);
  EXPECT_EQ(hint.Title(), "bar hint") << "a segment without a hint shows the bar's";
  input::Click(f.Bar, 200, 10);
  // Press and release must hit the same segment to count as a click, so this pair adds nothing to
  // the log.
  input::MouseDown(f.Bar, mbLeft, 200, 10);
  input::MouseUp(f.Bar, mbLeft, 50, 10);  // released over another segment
  input::MouseMove(f.Bar, 200, 10);
  f.Bar->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 10));
  input::MouseLeave(f.Bar);
  EXPECT_EQ(f.Bar->HotIndex(), -1);
  EXPECT_FALSE(hint.ShowingHint());
  EXPECT_EQ(e.Log, (std::vector<std::string>{"hover a", "hover b", "click b", "dbl b",
                                             "hover nil"}));

  // The platform's hint request gets the segment's hint and rectangle.
  THintInfo info;
  info.CursorPos = {50, 10};
  info.HintStr = "bar hint";
  // The message carries the address of info, and the handler's answer is read back from that same
  // record.
  f.Bar->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.HintStr, "hint a");
  EXPECT_EQ(info.CursorRect, (TRect{1, 1, 151, 23}));
  // hint is declared after f and so destroyed before it; the bar must let go of it first.
  f.Bar->SetCustomHint(nullptr);
}

TEST(TZantSegmentBar, TheHotSegmentIsFoundAgainWhenTheSegmentsAreRebuilt) {
  TBarFixture f;
  TEvents e;
  f.Bar->OnSegmentDblClick = TZantSegmentEvent::Bind<&TEvents::Dbl>(&e);
  f.Bar->Segments()->AddSegment("a", 1);
  f.Bar->Segments()->AddSegment("b", 1);
  // The mouse rests at x 200 until MouseLeave, so the changes of HotIndex in between come from the
  // rebuilt segments alone.
  input::MouseMove(f.Bar, 200, 10);
  ASSERT_EQ(f.Bar->HotIndex(), 1);

  // Rebuilt as the todo window does on every refresh, with fewer segments than before.
  f.Bar->Segments()->Clear();
  EXPECT_EQ(f.Bar->HotIndex(), -1);
  f.Bar->Segments()->AddSegment("c", 1);
  EXPECT_EQ(f.Bar->HotIndex(), 0) << "the one segment now lies under the mouse";
  f.Bar->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 10));
  // Alone, c covered 1 to 301; d now takes the right half, and x 200 with it.
  f.Bar->Segments()->AddSegment("d", 1);
  EXPECT_EQ(f.Bar->HotIndex(), 1);
  f.Bar->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 10));
  EXPECT_EQ(e.Log, (std::vector<std::string>{"dbl c", "dbl d"}));

  input::MouseLeave(f.Bar);
  f.Bar->Segments()->Clear();
  f.Bar->Segments()->AddSegment("e", 1);
  EXPECT_EQ(f.Bar->HotIndex(), -1) << "without the mouse over the bar nothing is hot";
}

TEST(TZantSegmentBar, PublishedPropertiesAndClamping) {
  TBarFixture f;
  SetEnumProp(f.Bar, "CaptionMode", "scPercent");
  EXPECT_EQ(f.Bar->CaptionMode(), TZantSegmentCaption::scPercent);
  SetOrdProp(f.Bar, "BorderWidth", -3);
  EXPECT_EQ(f.Bar->BorderWidth(), 0);
  // Negative numbers are raised to 0, and a Total of 0 makes the bar share its length by the sum
  // of the values.
  SetFloatProp(f.Bar, "Total", -1);
  EXPECT_EQ(f.Bar->Total(), 0);
  EXPECT_EQ(GetStrProp(f.Bar, "ValueFormat"), "0.##");
}

}  // namespace
}  // namespace zant::complib
