// WindowFromPoint over the window table, screen device contexts and BitBlt.
#include "vcl/WindowCapture.h"

#include <map>
#include <memory>
#include <mutex>

#include "rtl/MainLoop.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/WindowTable.h"
#include "vcl/Windows.h"

namespace vcl {

namespace {

// Finds the window under a screen point and paints pictures of windows, both from the record
// copies that the window table hands out. GetDC paints a bitmap through the main loop and stores
// it in ScreenDcs under its canvas handle; BitBlt looks that handle up as its source, and
// ReleaseDC takes the bitmap out again. Each picture shows the windows as they were during the
// call, so a caller who wants a newer view needs another GetDC. Hit testing walks windows from the
// front, painting from the back, so both agree on which window covers which.
HWND DeepestAt(HWND hwnd, const wintable::TRecord& record, TPoint p) {
  // wintable::Add appends children, so the walk from the end meets the topmost first. The first
  // visible child holding the point settles the search, and siblings beneath it are not tried even
  // when it is disabled.
  for (auto it = record.Children.rbegin(); it != record.Children.rend(); ++it) {
    wintable::TRecord child;
    if (!wintable::Get(*it, child) || !child.Visible || !child.Rect.Contains(p)) continue;
    // A disabled child is not found, as on Windows: the point belongs to its parent.
    return child.Enabled ? DeepestAt(*it, child, p) : hwnd;
  }
  return hwnd;
}

struct TScreenDcs {
  std::mutex Lock;
  std::map<HDC, std::unique_ptr<TBitmap>> Pictures;
};

// The object is never destroyed, so a call made while static objects are torn down at exit still
// finds the lock and the map.
TScreenDcs& ScreenDcs() {
  static auto* dcs = new TScreenDcs;
  return *dcs;
}

void PaintSimulated(TCanvas& canvas, const TRect& r) {
  // The fill covers the whole rectangle, so it has to come before the frame. Both take their
  // colour from the brush.
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clBtnFace);
  canvas.FillRect(r);
  canvas.Brush()->SetColor(clWindowFrame);
  canvas.FrameRect(r);
}

// The window at its place on a canvas whose origin is the screen point origin.
void PaintWindowAt(TCanvas& canvas, HWND hwnd, TPoint origin) {
  wintable::TRecord r;
  if (!wintable::Get(hwnd, r)) return;
  // A window at (100, 50) to (300, 200) with origin (100, 50) lands at (0, 0) to (200, 150); with
  // origin (0, 0), the whole screen, it keeps its screen coordinates.
  const TRect at{r.Rect.Left - origin.X, r.Rect.Top - origin.Y, r.Rect.Right - origin.X, r.Rect.Bottom - origin.Y};
  if (TWinControl* control = FindControl(hwnd)) {
    control->PaintTo(canvas, at.Left, at.Top);
    return;
  }
  PaintSimulated(canvas, at);
  for (HWND child : r.Children) {
    wintable::TRecord c;
    if (wintable::Get(child, c) && c.Visible) PaintWindowAt(canvas, child, origin);
  }
}

}  // namespace

HWND WindowFromPoint(TPoint p) {
  for (HWND top : wintable::TopLevel()) {
    wintable::TRecord r;
    if (!wintable::Get(top, r) || !r.Visible || !r.Rect.Contains(p)) continue;
    return DeepestAt(top, r, p);
  }
  return nullptr;
}

HDC GetDC(HWND hwnd) {
  auto picture = std::make_unique<TBitmap>();
  picture->SetPixelFormat(pf32bit);
  bool ok = false;
  rtl::MainLoop::Send([&] {
    if (!hwnd) {
      picture->SetSize(Screen ? Screen->Width() : 1920, Screen ? Screen->Height() : 1080);
      TCanvas* canvas = picture->Canvas();
      canvas->Brush()->SetStyle(bsSolid);
      canvas->Brush()->SetColor(clBackground);
      canvas->FillRect({0, 0, picture->Width(), picture->Height()});
      const std::vector<HWND> tops = wintable::TopLevel();  // front first
      // Back to front, so that nearer windows paint over those behind them.
      for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        wintable::TRecord r;
        if (wintable::Get(*it, r) && r.Visible) PaintWindowAt(*canvas, *it, {0, 0});
      }
      ok = true;
      return;
    }
    wintable::TRecord r;
    if (!wintable::Get(hwnd, r) || r.Rect.Width() <= 0 || r.Rect.Height() <= 0) return;
    picture->SetSize(r.Rect.Width(), r.Rect.Height());
    PaintWindowAt(*picture->Canvas(), hwnd, r.Rect.TopLeft());
    ok = true;
  });
  if (!ok) return nullptr;
  // Screens are opaque.
  for (int y = 0; y < picture->Height(); ++y) {
    // A pf32bit pixel takes four bytes with alpha last: for x = 2 the byte set is 11.
    uint8_t* row = picture->ScanLine(y);
    for (int x = 0; x < picture->Width(); ++x) row[x * 4 + 3] = 0xFF;
  }
  HDC dc = picture->Canvas()->Handle();
  TScreenDcs& dcs = ScreenDcs();
  std::lock_guard guard(dcs.Lock);
  dcs.Pictures[dc] = std::move(picture);
  return dc;
}

int ReleaseDC(HWND, HDC dc) {
  // Declared outside the locked block, so the bitmap is destroyed only after the lock is released.
  // A second release of the same dc finds no entry and answers 0.
  std::unique_ptr<TBitmap> picture;
  {
    TScreenDcs& dcs = ScreenDcs();
    std::lock_guard guard(dcs.Lock);
    auto it = dcs.Pictures.find(dc);
    if (it == dcs.Pictures.end()) return 0;
    picture = std::move(it->second);
    dcs.Pictures.erase(it);
  }
  return 1;
}

bool BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  if (rop != SRCCOPY || w <= 0 || h <= 0) return false;
  bool ok = false;
  rtl::MainLoop::Send([&] {
    const TBitmap* from = nullptr;
    {
      TScreenDcs& dcs = ScreenDcs();
      std::lock_guard guard(dcs.Lock);
      auto it = dcs.Pictures.find(src);
      if (it != dcs.Pictures.end()) from = it->second.get();
    }
    TCanvas* to = TCanvas::FromHandle(dest);
    if (!from || !to) return;
    const int saved = to->SaveDC();
    // Draw places the whole source picture, so the clip cuts it down to the wanted part. With x =
    // 10, sx = 30 and w = 20 the picture starts at -20, source column 30 falls on 10, and columns
    // 10 to 29 are kept. RestoreDC then removes the clip.
    to->IntersectClipRect({x, y, x + w, y + h});
    to->Draw(x - sx, y - sy, from);
    to->RestoreDC(saved);
    ok = true;
  });
  return ok;
}

bool GetClientOriginOnScreen(HWND hwnd, TPoint* origin) {
  wintable::TRecord r;
  if (!origin || !wintable::Get(hwnd, r)) return false;
  // A simulated window has no frame: its client area is its full rectangle, so the top left corner
  // is the answer. A control is looked up again on the main loop, and the result is false if it
  // has gone by then.
  if (!r.Control) {
    *origin = r.Rect.TopLeft();
    return true;
  }
  bool ok = false;
  rtl::MainLoop::Send([&] {
    if (TWinControl* control = FindControl(hwnd)) {
      *origin = control->ClientOrigin();
      ok = true;
    }
  });
  return ok;
}

}  // namespace vcl
