// Progress bars (range, marquee on the manual clock), track bars (keys, clicks, OnChange) and up-downs.
#include "vcl/ProgressCtrls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "EventLog.h"
#include "rtl/Clock.h"
#include "rtl/MainLoop.h"
#include "vcl/StdCtrls.h"

using namespace vcl;
using vcltest::TEventLog;

namespace {

using TStrs = std::vector<std::string>;

TEST(TProgressBar, PositionStaysInRangeAndTheMarqueeMovesWithTheClock) {
  TProgressBar bar(nullptr);
  bar.SetBounds(0, 0, 102, 10);
  // The default range ends at 100, so 150 is cut to 100. After Min becomes 20, a position of 5 is
  // raised to 20.
  bar.SetPosition(150);
  EXPECT_EQ(bar.Position(), 100);
  bar.SetMin(20);
  bar.SetPosition(5);
  EXPECT_EQ(bar.Position(), 20);
  bar.SetMax(10);  // below Min: Min follows
  EXPECT_EQ(bar.Min(), 10);
  EXPECT_EQ(bar.Position(), 10);
  bar.SetMin(0);
  bar.SetMax(200);
  bar.SetPosition(50);
  // One step adds 10, taking 50 to 60.
  bar.StepIt();
  EXPECT_EQ(bar.Position(), 60);
  TRecordingCanvas canvas;
  bar.PaintTo(canvas, 0, 0);
  ASSERT_FALSE(canvas.Ops().empty());
  // A one-pixel border leaves 100 of the 102 pixels. The filled part is 100 * 60 / 200 = 30 pixels
  // wide, from x = 1 to 31, and is the last thing drawn.
  EXPECT_EQ(canvas.Ops().back().Rect, (TRect{1, 1, 31, 9}));  // 60 of 200 in 100 pixels

  // Time now moves only when the test advances it, so the step counts are exact and nothing really
  // waits.
  rtl::TManualClockScope clock;
  bar.SetMarqueeInterval(50);
  bar.SetStyle(pbstMarquee);
  // 260 ms hold five whole intervals of 50 ms; the remaining 10 ms make no step.
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(260));
  EXPECT_EQ(bar.MarqueeStep(), 5);
  // An interval of 0 stops the marquee, so another 500 ms leave the count at 5.
  bar.SetMarqueeInterval(0);
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(500));
  EXPECT_EQ(bar.MarqueeStep(), 5);
}

TEST(TTrackBar, KeysAndClicksMoveThePositionAndFireOnChange) {
  TTrackBar track(nullptr);
  track.SetBounds(0, 0, 120, 40);  // 100 pixels of track from x = 10
  track.SetMax(20);
  track.SetPageSize(5);
  TEventLog ev;
  track.OnChange = ev.Notify("Change");
  struct TCase {
    const char* What;
    std::function<void()> Act;
    int Position;
    bool Fires;
  };
  // The cases run in order on one track bar, each starting where the previous one ended: PageDown
  // goes from 4 to 9 with a page of 5. The click at x = 60 lies 50 pixels into a 100 pixel track,
  // half of Max 20, so it gives 10.
  const std::vector<TCase> cases = {
      {"code", [&] { track.SetPosition(4); }, 4, true},
      {"Right", [&] { input::Key(&track, VK_RIGHT); }, 5, true},
      {"Up", [&] { input::Key(&track, VK_UP); }, 4, true},
      {"PageDown", [&] { input::Key(&track, VK_NEXT); }, 9, true},
      {"End", [&] { input::Key(&track, VK_END); }, 20, true},
      {"Right at the end", [&] { input::Key(&track, VK_RIGHT); }, 20, false},
      {"Home", [&] { input::Key(&track, VK_HOME); }, 0, true},
      {"a click at the middle", [&] { input::Click(&track, 60, 10); }, 10, true},
      {"beyond Max in code", [&] { track.SetPosition(99); }, 20, true},
  };
  for (const TCase& c : cases) {
    c.Act();
    EXPECT_EQ(track.Position(), c.Position) << c.What;
    // Take empties the log, so each case counts only its own events.
    EXPECT_EQ(ev.Take().size(), c.Fires ? 1u : 0u) << c.What;
  }
}

TEST(TUpDown, ButtonsStepTheAssociateAndCodeFiresNothing) {
  TEdit edit(nullptr);
  TUpDown ud(nullptr);
  ud.SetBounds(0, 0, 17, 24);
  ud.SetMax(3);
  // Linking the edit writes the current position into it at once.
  ud.SetAssociate(&edit);
  EXPECT_EQ(edit.Text(), "0");
  struct TSink {
    TStrs Log;
    bool Allow = true;
    static void Click(void* self, TObject*, TUDBtnType b) {
      static_cast<TSink*>(self)->Log.push_back(b == btNext ? "next" : "prev");
    }
    // The handler's answer decides whether the step may happen; Allow is switched off further down
    // to veto one.
    static void Changing(void* self, TObject*, bool& allow) { allow = static_cast<TSink*>(self)->Allow; }
  } sink;
  ud.OnClick = TUDClickEvent(&TSink::Click, &sink);
  ud.OnChanging = TUDChangingEvent(&TSink::Changing, &sink);
  // The three inputs take the position from 0 to 1, to 2 and back to 1.
  input::Click(&ud, 5, 3);   // upper half
  input::Key(&ud, VK_UP);
  input::Click(&ud, 5, 20);  // lower half
  EXPECT_EQ(ud.Position(), 1);
  EXPECT_EQ(edit.Text(), "1");
  ud.SetPosition(3);
  input::Key(&ud, VK_UP);  // stops at Max
  EXPECT_EQ(ud.Position(), 3);
  ud.SetWrap(true);
  // With wrapping on, a step up from Max 3 lands on 0.
  input::Key(&ud, VK_UP);
  EXPECT_EQ(ud.Position(), 0);
  sink.Allow = false;
  input::Key(&ud, VK_UP);
  EXPECT_EQ(ud.Position(), 0);
  // The press that stopped at Max still logged "next", while the vetoed one logged nothing.
  // Setting the position from code added no entry.
  EXPECT_EQ(sink.Log, (TStrs{"next", "next", "prev", "next", "next"}));
  ud.SetMax(5000);
  ud.SetPosition(1234);
  // The associate shows the number with a thousands separator.
  EXPECT_EQ(edit.Text(), "1,234");
}

}  // namespace
