// Custom hints and their window.
#include "vcl/Hints.h"

#include <algorithm>

#include "vcl/Forms.h"

namespace vcl {

// Shows hints in small windows of their own. THintWindow measures, places and paints one plain
// text. TCustomHint creates a TCustomHintWindow for each showing, sizes it through SetHintSize,
// places it next to the target and paints it through PaintHint when the window calls back. Those
// two hooks must agree on fonts, padding and tail. HideHint ends each showing: it stops the timer
// and frees the window.
THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner) {
  SetVisible(false);
  SetColor(clInfoBk);
}

TRect THintWindow::CalcHintRect(int maxWidth, const std::string& text) {
  TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  TRect r{0, 0, maxWidth, 0};
  // Empty text is measured as a space, so the window keeps the height of a line.
  c->DrawText(text.empty() ? std::string(" ") : text, r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  // Room for the 3 pixel side and 2 pixel top and bottom margins that Paint takes off again.
  r.Right += 6;
  r.Bottom += 4;
  return r;
}

void THintWindow::ActivateHint(const TRect& rect, const std::string& text) {
  SetCaption(text);
  SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
  SetVisible(true);
  HandleNeeded();
}

void THintWindow::Paint() {
  TCanvas* c = Canvas();
  TRect r{0, 0, Width(), Height()};
  c->Brush()->SetColor(Color());
  c->Pen()->SetColor(clWindowFrame);
  c->Rectangle(r);
  c->Brush()->SetStyle(bsClear);
  c->Font()->Assign(Font());
  c->Font()->SetColor(clInfoText);
  r.Inflate(-3, -2);
  c->DrawText(Caption(), r, DT_WORDBREAK | DT_NOPREFIX);
}

// Created without an owner: the hint holds the window and frees it in HideHint.
TCustomHintWindow::TCustomHintWindow(TCustomHint* hint) : TCustomControl(nullptr), FHint(hint) {
  SetVisible(false);
  SetColor(clInfoBk);
}

void TCustomHintWindow::Paint() {
  if (FHint) FHint->PaintHint(this);
}

TCustomHint::TCustomHint(TComponent* owner) : TComponent(owner) {}

// Also stops the timer, whose callback holds a pointer to this object.
TCustomHint::~TCustomHint() { HideHint(); }

void TCustomHint::SetHintSize(TCustomHintWindow* w) {
  TCanvas* c = w->Canvas();
  // Measured in bold because PaintHint draws the title in bold.
  c->Font()->SetStyle({fsBold});
  TSize title = w->Title().empty() ? TSize{0, 0} : c->TextExtent(w->Title());
  c->Font()->SetStyle({});
  TRect r{0, 0, 300, 0};
  // Wraps at 300 pixels and sets r to the space used, which the width below reads.
  int descH = w->Description().empty() ? 0 : c->DrawText(w->Description(), r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  int pad = MulDiv(4, FCurrentPPI, 96);
  int tail = FStyle == bhsBalloon ? MulDiv(10, FCurrentPPI, 96) : 0;
  // At 96 PPI padding is 4 and the balloon tail 10: a 100x16 title over a 150x32 description gives
  // 158x66.
  w->SetBounds(w->Left(), w->Top(), std::max(title.cx, descH ? r.Width() : 0) + 2 * pad,
               title.cy + descH + 2 * pad + tail);
}

void TCustomHint::PaintHint(TCustomHintWindow* w) {
  TCanvas* c = w->Canvas();
  int pad = MulDiv(4, FCurrentPPI, 96);
  int tail = FStyle == bhsBalloon ? MulDiv(10, FCurrentPPI, 96) : 0;
  TRect body{0, 0, w->Width(), w->Height()};
  // The tail strip is left free on the side facing the target.
  if (w->PopAbove())
    body.Bottom -= tail;
  else
    body.Top += tail;
  c->Brush()->SetColor(clInfoBk);
  c->Pen()->SetColor(clWindowFrame);
  c->RoundRect(body, 8, 8);
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetColor(clInfoText);
  int y = body.Top + pad;
  if (!w->Title().empty()) {
    c->Font()->SetStyle({fsBold});
    c->TextOut(body.Left + pad, y, w->Title());
    y += c->TextHeight(w->Title());
    c->Font()->SetStyle({});
  }
  if (!w->Description().empty()) {
    TRect r{body.Left + pad, y, body.Right - pad, body.Bottom - pad};
    c->DrawText(w->Description(), r, DT_WORDBREAK | DT_NOPREFIX);
  }
}

void TCustomHint::ShowHint(const TRect& screenRect) {
  // Ensures one window and one timer at a time.
  HideHint();
  FWindow = new TCustomHintWindow(this);
  FWindow->SetTitle(FTitle);
  FWindow->SetDescription(FDescription);
  SetHintSize(FWindow);
  int x = screenRect.Left, y = screenRect.Bottom;
  // Needs the height set by SetHintSize. On a screen 1080 high, a 66 high hint for a target from
  // 1040 to 1060 would end at 1126, so it moves up to 974.
  bool above = Screen && y + FWindow->Height() > Screen->Height();
  if (above) y = screenRect.Top - FWindow->Height();
  FWindow->SetPopAbove(above);
  FWindow->SetBounds(x, y, FWindow->Width(), FWindow->Height());
  FWindow->SetVisible(true);
  FWindow->HandleNeeded();
  // Zero and -1 start no timer. HideHint kills the timer, so it fires once.
  if (FHideAfter > 0) {
    FHideTimer = rtl::SetTimer(nullptr, 0, static_cast<uint32_t>(FHideAfter), [this](HWND, UINT, rtl::UINT_PTR, uint32_t) {
      HideHint();
    });
  }
}

void TCustomHint::ShowHint(TControl* control) {
  if (!control) return;
  // Replaces any Title and Description set earlier.
  FTitle = GetShortHint(control->Hint());
  FDescription = GetLongHint(control->Hint());
  TPoint tl = control->ClientToScreen({0, 0});
  ShowHint(TRect{tl.X, tl.Y, tl.X + control->Width(), tl.Y + control->Height()});
  // Set last, because the call above runs HideHint, which clears it.
  FShownFor = control;
}

void TCustomHint::HideHint() {
  if (FHideTimer) {
    rtl::KillTimer(nullptr, FHideTimer);
    FHideTimer = 0;
  }
  FShownFor = nullptr;
  if (!FWindow) return;
  TCustomHintWindow* w = FWindow;
  // Cleared before Free, so ShowingHint is already false while the window goes away.
  FWindow = nullptr;
  w->Free();
}

void TCustomHint::HideHint(TControl* hidingControl) {
  // Null hides any hint; another control's request is ignored. A hint shown for a bare rectangle
  // has no control, so only null matches it.
  if (!hidingControl || hidingControl == FShownFor) HideHint();
}

}  // namespace vcl

namespace vcl {
namespace {
const TPropertyTable& HintTable() {
  static TPropertyTable t(
      "TCustomHint", &ComponentPropertyTable, &IsInstanceOf<TCustomHint>,
      {props::String<TCustomHint>("Title", &TCustomHint::Title, &TCustomHint::SetTitle),
       props::String<TCustomHint>("Description", &TCustomHint::Description, &TCustomHint::SetDescription),
       props::Enum<TCustomHint>("Style", "TBalloonHintStyle", {"bhsStandard", "bhsBalloon"}, &TCustomHint::Style,
                                &TCustomHint::SetStyle),
       props::Integer<TCustomHint>("Delay", &TCustomHint::Delay, &TCustomHint::SetDelay, "Cardinal"),
       props::Integer<TCustomHint>("HideAfter", &TCustomHint::HideAfter, &TCustomHint::SetHideAfter)});
  return t;
}
// Builds the table during static initialisation.
const bool kHintTable = (HintTable(), true);
}  // namespace
}  // namespace vcl
