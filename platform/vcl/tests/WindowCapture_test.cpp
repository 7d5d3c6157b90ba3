// The window under a screen point, the screen's device context and BitBlt from it.
#include "vcl/WindowCapture.h"

#include <gtest/gtest.h>

#include "FormGuard.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Windows.h"

using namespace vcl;

namespace {

using vcltest::TFormGuard;

// Removes the simulated window at the end of the test, also when an ASSERT leaves early, so it
// cannot cover the windows of a later test.
struct TSimulatedGuard {
  HWND Handle;
  ~TSimulatedGuard() { DestroySimulatedWindow(Handle); }
};

// The caller must free the form, which owns the panel and frees it too.
TForm* ShownFormWithPanel(int left, int top, TPanel*& panel) {
  TForm* form = CreateForm<TForm>(nullptr);
  form->SetBounds(left, top, 300, 200);
  panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(10, 10, 100, 50);
  panel->SetColor(RGB(10, 200, 30));
  // With the parent's background the panel might not show its own colour, which the copy test
  // looks for.
  panel->SetParentBackground(false);
  form->Show();
  // Brings the form to the front, so that other windows do not take the points being tested.
  SetForegroundWindow(form->Handle());
  return form;
}

}  // namespace

TEST(WindowCapture, WindowFromPointFindsTheDeepestVisibleWindowInFront) {
  TPanel* panel = nullptr;
  TForm* form = ShownFormWithPanel(100, 100, panel);
  TFormGuard g{form};
  const TPoint client = form->ClientOrigin();
  // The panel covers 10 to 110 by 10 to 60 of the client area, so (20, 20) hits it and (200, 100)
  // hits the bare form.
  EXPECT_EQ(WindowFromPoint({client.X + 20, client.Y + 20}), panel->Handle());
  EXPECT_EQ(WindowFromPoint({client.X + 200, client.Y + 100}), form->Handle());
  EXPECT_EQ(WindowFromPoint({105, 105}), form->Handle());  // the frame belongs to the window

  panel->SetVisible(false);
  EXPECT_EQ(WindowFromPoint({client.X + 20, client.Y + 20}), form->Handle());

  // A window created later lies in front; outside every window there is none.
  HWND cover = CreateSimulatedWindow({"Cover", "", {client.X + 150, client.Y + 50, client.X + 250, client.Y + 150}});
  TSimulatedGuard cg{cover};
  EXPECT_EQ(WindowFromPoint({client.X + 200, client.Y + 100}), cover);
  // Left of the cover, which starts at 150, and below the panel, which ends at 60.
  EXPECT_EQ(WindowFromPoint({client.X + 100, client.Y + 100}), form->Handle());
  EXPECT_EQ(WindowFromPoint({-5000, -5000}), nullptr);
}

TEST(WindowCapture, TheScreenShowsTheWindowsAndBitBltCopiesFromIt) {
  TPanel* panel = nullptr;
  TForm* form = ShownFormWithPanel(40, 30, panel);
  TFormGuard g{form};
  HWND cover = CreateSimulatedWindow({"Cover", "", {400, 300, 450, 340}});
  TSimulatedGuard cg{cover};

  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  const TPoint client = form->ClientOrigin();
  TBitmap copy(300, 200);
  copy.SetPixelFormat(pf32bit);
  // The copy starts at the form's outer corner (40, 30), so a bitmap pixel is the screen point
  // less that corner.
  ASSERT_TRUE(BitBlt(copy.Canvas()->Handle(), 0, 0, 300, 200, screen, 40, 30, SRCCOPY));
  // The client origin within the bitmap plus 20 each way, a point inside the panel.
  const int px = client.X - 40 + 20, py = client.Y - 30 + 20;
  EXPECT_EQ(copy.PixelColor(px, py), RGB(10, 200, 30));  // the panel, where the form shows it
  EXPECT_EQ(copy.PixelColor(0, 0), ColorToRGB(clWindowFrame));

  TBitmap simulated(50, 40);
  ASSERT_TRUE(BitBlt(simulated.Canvas()->Handle(), 0, 0, 50, 40, screen, 400, 300, SRCCOPY));
  EXPECT_EQ(simulated.PixelColor(25, 20), ColorToRGB(clBtnFace));

  // The size and both contexts are usable here, so it is the raster operation that gets refused.
  EXPECT_FALSE(BitBlt(copy.Canvas()->Handle(), 0, 0, 10, 10, screen, 0, 0, 0x00EE0086));  // SRCPAINT
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  // A screen context can be released once; after that a second release returns 0 and BitBlt no
  // longer accepts it as a source.
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
  EXPECT_FALSE(BitBlt(copy.Canvas()->Handle(), 0, 0, 10, 10, screen, 0, 0, SRCCOPY));
}

TEST(WindowCapture, ClientOriginOnScreen) {
  TPanel* panel = nullptr;
  TForm* form = ShownFormWithPanel(100, 50, panel);
  TFormGuard g{form};
  TPoint origin;
  ASSERT_TRUE(GetClientOriginOnScreen(form->Handle(), &origin));
  // The left side adds only the frame to the form's position, the top adds the frame and the
  // caption.
  EXPECT_EQ(origin, (TPoint{100 + kFormFrameWidth, 50 + kFormFrameWidth + kFormCaptionHeight}));
  ASSERT_TRUE(GetClientOriginOnScreen(panel->Handle(), &origin));
  EXPECT_EQ(origin, panel->ClientOrigin());
  EXPECT_FALSE(GetClientOriginOnScreen(nullptr, &origin));
}
