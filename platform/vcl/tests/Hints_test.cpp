// Hints: the "|" rule, CM_HINTSHOW, custom hints with their window and hooks, and the hint pause on the clock.
#include "vcl/Hints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Clock.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Windows.h"

using namespace vcl;

namespace {

// Exercises hints from the text split up to the window on screen, either by calling ActivateHint
// directly or by resting the mouse while a manual clock advances. TFixture supplies a shown form
// with a hinted panel, and TCountingHint records what the hint machinery asks of a custom hint.
// Hint state lives in the global Application, so the fixture cancels any hint before its form goes
// away.
class TCountingHint : public TBalloonHint {
 public:
  using TBalloonHint::TBalloonHint;
  void SetHintSize(TCustomHintWindow* w) override {
    ++Sized;
    Title = w->Title();
    Description = w->Description();
    // Keeps the position chosen by the caller and changes just the size; the odd 436 by 50 lets
    // the test recognise that this override decided it.
    w->SetBounds(w->Left(), w->Top(), 436, 50);
  }
  void PaintHint(TCustomHintWindow* w) override {
    ++Painted;
    TBalloonHint::PaintHint(w);
  }
  int Sized = 0, Painted = 0;
  std::string Title, Description;
};

// The form owns the panel, so freeing the form is enough to release both.
struct TFixture {
  TForm* Form = CreateForm<TForm>(nullptr);
  TPanel* Panel = nullptr;
  TFixture() {
    Form->SetBounds(100, 100, 300, 200);
    Panel = new TPanel(Form);
    Panel->SetParent(Form);
    Panel->SetBounds(10, 10, 100, 30);
    Panel->SetHint("Title|Body text");
    Panel->SetShowHint(true);
    Form->Show();
  }
  ~TFixture() {
    // Has to come before Free, while the control that the hint belongs to still exists.
    Application->CancelHint();
    Form->Free();
  }
};

}  // namespace

TEST(Hints, TheBarSplitsTitleFromDescription) {
  struct TCase {
    std::string Hint, Short, Long;
  };
  // The split is at the first bar, so later bars stay in the long part: "A|B|C" gives "A" and
  // "B|C". Without a bar the whole text is the short hint and the long one is empty.
  const TCase cases[] = {{"A|B", "A", "B"}, {"plain", "plain", ""}, {"A|B|C", "A", "B|C"}, {"|B", "", "B"}, {"", "", ""}};
  for (const TCase& c : cases) {
    EXPECT_EQ(GetShortHint(c.Hint), c.Short) << c.Hint;
    EXPECT_EQ(GetLongHint(c.Hint), c.Long) << c.Hint;
  }
}

TEST(Hints, ACustomHintShowsTheControlsHintInItsOwnWindow) {
  TFixture f;
  // Created without an owner, so the test frees it itself further down.
  auto* hint = new TCountingHint(nullptr);
  f.Form->SetCustomHint(hint);  // reaches the panel through ParentCustomHint
  EXPECT_EQ(f.Panel->CustomHint(), hint);
  ASSERT_TRUE(Application->ActivateHint(f.Panel, {5, 5}));
  EXPECT_EQ(hint->Sized, 1);
  EXPECT_EQ(hint->Title, "Title");
  EXPECT_EQ(hint->Description, "Body text");
  TCustomHintWindow* w = hint->HintWindow();
  ASSERT_NE(w, nullptr);
  // Listed as a top-level window below the control.
  EXPECT_EQ(GetClassName(w->Handle()), "TCustomHintWindow");
  EXPECT_TRUE(IsWindowVisible(w->Handle()));
  TPoint below = f.Panel->ClientToScreen({0, f.Panel->Height()});
  EXPECT_EQ(w->BoundsRect(), Bounds(below.X, below.Y, 436, 50));
  w->Repaint();
  // One repaint gives a count of one, so activating the hint has sized the window but not yet
  // painted it.
  EXPECT_EQ(hint->Painted, 1);
  // Kept as a plain handle because w must not be used once the hint has been freed.
  HWND wh = w->Handle();
  // A freed hint leaves no dangling references behind.
  hint->Free();
  EXPECT_FALSE(IsWindow(wh));
  EXPECT_EQ(f.Panel->CustomHint(), nullptr);
  EXPECT_EQ(f.Form->CustomHint(), nullptr);
}

TEST(Hints, HintShowMayChangeOrCancelTheHint) {
  TFixture f;
  bool cancel = false;
  // Replaces the panel's message handler and passes on everything except CM_HINTSHOW. The previous
  // handler is captured by value, since the member it came from is overwritten here.
  f.Panel->WindowProc = [&, old = f.Panel->WindowProc](TMessage& m) {
    if (m.Msg == CM_HINTSHOW) {
      auto* info = reinterpret_cast<THintInfo*>(m.LParam);
      EXPECT_EQ(info->HintControl, f.Panel);
      EXPECT_EQ(info->CursorPos, (TPoint{5, 6}));
      // The replaced text is split again after the message: "Changed" is displayed and "Long" ends
      // up in Application->Hint.
      info->HintStr = "Changed|Long";
      // A nonzero result cancels the hint. The flag is captured by reference, so the test can flip
      // it between two activations.
      m.Result = cancel ? 1 : 0;
      return;
    }
    old(m);
  };
  ASSERT_TRUE(Application->ActivateHint(f.Panel, {5, 6}));
  EXPECT_EQ(Application->ShownHintText(), "Changed");
  EXPECT_EQ(Application->Hint(), "Long");
  // Without a custom hint the plain hint window shows the short hint below the cursor.
  ASSERT_NE(Application->HintWindow(), nullptr);
  HWND hw = Application->HintWindow()->Handle();
  EXPECT_EQ(GetClassName(hw), "THintWindow");
  EXPECT_EQ(GetWindowText(hw), "Changed");
  EXPECT_TRUE(IsWindowVisible(hw));
  cancel = true;
  EXPECT_FALSE(Application->ActivateHint(f.Panel, {5, 6}));
  EXPECT_EQ(Application->ShownHintText(), "");
  // A cancelled activation also takes down the hint left from the first one, window included.
  EXPECT_FALSE(IsWindow(hw));
}

TEST(Hints, TheMouseRestingOnAControlShowsItsHintAfterTheDelay) {
  // Declared before the fixture so that the manual clock is in place while the form and its timers
  // exist, and is removed after them.
  rtl::TManualClockScope clock;
  TFixture f;
  auto* hint = new TBalloonHint(f.Form);
  hint->SetDelay(1000);
  hint->SetHideAfter(2000);
  f.Panel->SetCustomHint(hint);
  input::MouseMove(f.Panel, 5, 5);
  // 900 ms is short of the 1000 ms delay; the next 200 ms bring the total to 1100 and pass it.
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(900));
  EXPECT_FALSE(hint->ShowingHint());
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(200));
  ASSERT_TRUE(hint->ShowingHint());
  EXPECT_EQ(hint->HintWindow()->Title(), "Title");
  // Longer than the 2000 ms display time, even if that is counted from this point.
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(2100));
  EXPECT_FALSE(hint->ShowingHint());
  // Leaving the control before the delay shows nothing.
  input::MouseMove(f.Form, 250, 150);
  input::MouseMove(f.Panel, 6, 6);
  input::MouseLeave(f.Panel);
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(1500));
  EXPECT_FALSE(hint->ShowingHint());
}
