// The non-client parts a window's styles give it (sunken client edge, its own scroll bars) and the style
// engine's hooks that paint them in an application style.
#include "vcl/Styles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/Windows.h"

using namespace vcl;

namespace {

// A window with a vertical scroll bar and, when asked, a sunken client edge; its client area is green.
class TScrolledPane : public TCustomControl {
 public:
  // The outer size of 120 by 200 is the base from which the tests below subtract edge and bar to
  // get the expected client sizes.
  TScrolledPane(bool edge) : TCustomControl(nullptr), FEdge(edge) { SetBounds(0, 0, 120, 200); }

 protected:
  // The styles are read when the window is created, so the extra bits go in here, after the base
  // class has filled in its own.
  void CreateParams(TCreateParams& p) override {
    TCustomControl::CreateParams(p);
    p.Style |= WS_VSCROLL;
    if (FEdge) p.ExStyle |= WS_EX_CLIENTEDGE;
  }
  // Filling the whole client area with one colour lets a test tell client pixels from the edge and
  // the bar, which are painted elsewhere.
  void Paint() override {
    Canvas()->Brush()->SetColor(RGB(0, 255, 0));
    Canvas()->FillRect({0, 0, ClientWidth(), ClientHeight()});
  }

 private:
  bool FEdge;
};

// Builds a request that sets range, page and position at once. nMin is not set here; the position
// test below expects it to read back as 0. With disableNoScroll a bar with nothing to scroll stays
// visible but disabled instead of hiding.
SCROLLINFO Info(int max, int page, int pos, bool disableNoScroll = false) {
  SCROLLINFO si;
  si.fMask = SIF_ALL | (disableNoScroll ? SIF_DISABLENOSCROLL : 0);
  si.nMax = max;
  si.nPage = static_cast<UINT>(page);
  si.nPos = pos;
  return si;
}

// Paints the control into a bitmap of its outer size, so the picture holds the non-client parts
// too. The inner block ends the canvas before the bitmap is handed out.
std::unique_ptr<TBitmap> Picture(TWinControl& control) {
  auto bitmap = std::make_unique<TBitmap>(control.Width(), control.Height());
  {
    TRasterCanvas canvas(bitmap.get());
    control.PaintTo(canvas, 0, 0);
  }
  return bitmap;
}

// The active style is global state. The destructor puts back "Windows", whatever was active
// before, so a case cannot leave its style to the next one.
struct TStyleScope {
  explicit TStyleScope(const std::string& name) { TStyleManager::SetStyle(name); }
  ~TStyleScope() { TStyleManager::SetStyle("Windows"); }
};

TEST(TWinControl, TheWindowsStylesTakeTheEdgeAndScrollBarOutOfTheClientArea) {
  struct Case {
    const char* Name;
    bool Edge;
    SCROLLINFO Scroll;
    int ClientWidth, ClientHeight;
    bool Shown, Enabled;
  };
  // The edge takes 2 pixels on each side, 4 in all, and the bar 17: 120 - 4 - 17 leaves 99. Range
  // 0 to 50 is 51 units, which fits a page of 196, so the bar hides and the width grows back to
  // 116.
  const Case cases[] = {
      {"edge and a bar that scrolls", true, Info(999, 100, 0), 120 - 4 - 17, 200 - 4, true, true},
      {"a bar that scrolls, no edge", false, Info(999, 100, 0), 120 - 17, 200, true, true},
      {"everything fits: the bar hides", true, Info(50, 196, 0), 120 - 4, 200 - 4, false, false},
      {"everything fits, disabled instead of hidden", true, Info(50, 196, 0, true), 120 - 4 - 17, 200 - 4, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TScrolledPane pane(c.Edge);
    EXPECT_EQ(pane.ClientWidth(), 120) << "no window yet, no styles";
    pane.HandleNeeded();
    // Before any scroll info is set, the style alone is enough to reserve the bar's width.
    EXPECT_EQ(pane.ClientWidth(), 120 - (c.Edge ? 4 : 0) - 17);
    pane.SetScrollInfo(SB_VERT, c.Scroll, false);
    EXPECT_EQ(pane.ClientWidth(), c.ClientWidth);
    EXPECT_EQ(pane.ClientHeight(), c.ClientHeight);
    EXPECT_EQ(pane.ScrollBarShown(SB_VERT), c.Shown);
    EXPECT_EQ(pane.ScrollBarEnabled(SB_VERT), c.Enabled);
    TRect client;
    ASSERT_TRUE(GetClientRect(pane.Handle(), &client));
    EXPECT_EQ(client.Width(), c.ClientWidth) << "the window table agrees";
  }
}

// The highest position is nMax - nPage + 1, here 999 - 100 + 1 = 900, so a request for 950 ends at
// 900. SetScrollInfo returns the position after this limit, not the one asked for.
TEST(TWinControl, ScrollInfoKeepsThePositionWithinTheLastPage) {
  TScrolledPane pane(true);
  pane.HandleNeeded();
  EXPECT_EQ(pane.SetScrollInfo(SB_VERT, Info(999, 100, 950), false), 900);
  SCROLLINFO got;
  // The mask must be set before the call, as it selects which fields are filled.
  got.fMask = SIF_ALL;
  ASSERT_TRUE(pane.GetScrollInfo(SB_VERT, got));
  EXPECT_EQ(got.nMin, 0);
  EXPECT_EQ(got.nMax, 999);
  EXPECT_EQ(got.nPage, 100u);
  EXPECT_EQ(got.nPos, 900);
  EXPECT_FALSE(pane.GetScrollInfo(SB_HORZ, got)) << "no horizontal bar in its styles";
}

// Points of the picture: the edge's outer line, the client area, the thumb at the top and the track below it.
struct TPixels {
  TColor Edge, Client, Thumb, Track;
};

// Expects a pane with the edge, a shown vertical bar and position 0; otherwise the fixed points
// fall on other parts.
TPixels Pixels(TScrolledPane& pane) {
  std::unique_ptr<TBitmap> shot = Picture(pane);
  // Middle of the bar: in from the right by the 2 pixel edge and half the bar's width, with a 17
  // pixel bar 120 - 2 - 8 = 110.
  const int barX = pane.Width() - 2 - kWindowScrollBarSize / 2;
  // The thumb point skips the top edge and an arrow button as high as the bar is wide, then goes 5
  // pixels in. The thumb stands for 100 of 1000 units, so it ends well above y = 120, where the
  // track is sampled.
  return {shot->PixelColor(0, 0), shot->PixelColor(10, 10), shot->PixelColor(barX, 2 + kWindowScrollBarSize + 5),
          shot->PixelColor(barX, 120)};
}

TEST(TStyleEngine, TheScrollingHookPaintsTheBarInTheApplicationStyle) {
  const TCustomStyleServices& light = *TStyleManager::SystemStyle();
  struct Case {
    const char* Name;
    const char* Style;
    int Registrations, Unregistrations;
    bool StyleColours;  // else the system's
  };
  const Case cases[] = {
      {"system style, no hook", "Windows", 0, 0, false},
      {"system style with the hook: the system draws", "Windows", 1, 0, false},
      {"dark style without a hook: still the system's bar", "Dark", 0, 0, false},
      {"dark style with the hook", "Dark", 1, 0, true},
      {"registered by two modules, one unloaded", "Dark", 2, 1, true},
      {"registered and unregistered", "Dark", 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Registrations are counted: after two and one removal the hook still paints, as the fifth
    // case shows.
    for (int i = 0; i < c.Registrations; ++i)
      TStyleEngine::RegisterStyleHook("TScrolledPane", &TScrollingStyleHook::Create);
    for (int i = 0; i < c.Unregistrations; ++i)
      TStyleEngine::UnRegisterStyleHook("TScrolledPane", &TScrollingStyleHook::Create);
    TStyleScope style(c.Style);
    // StyleServices() has to be read after the scope above has switched the style, or the colours
    // would be those of the previous one.
    const TCustomStyleServices& colours = c.StyleColours ? *StyleServices() : light;
    TScrolledPane pane(true);
    pane.HandleNeeded();
    pane.SetScrollInfo(SB_VERT, Info(999, 100, 0), false);
    const TPixels p = Pixels(pane);
    EXPECT_EQ(p.Edge, colours.SystemColor(COLOR_BTNSHADOW));
    EXPECT_EQ(p.Client, RGB(0, 255, 0));
    EXPECT_EQ(p.Thumb, colours.SystemColor(COLOR_BTNFACE));
    EXPECT_EQ(p.Track, colours.SystemColor(COLOR_SCROLLBAR));
    // Removes what the case left registered, 2 - 1 = 1 in the fifth case, because the registry
    // outlives the loop and would change the cases that follow.
    for (int i = c.Unregistrations; i < c.Registrations; ++i)
      TStyleEngine::UnRegisterStyleHook("TScrolledPane", &TScrollingStyleHook::Create);
    EXPECT_EQ(TStyleEngine::FindStyleHook("TScrolledPane"), nullptr);
  }
}

}  // namespace
