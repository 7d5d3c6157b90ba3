// TPanel, TImage and TTimer.
#include "vcl/ExtCtrls.h"

#include <algorithm>

#include "vcl/Forms.h"

namespace vcl {

// ---- TPanel --------------------------------------------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csParentBackground, csOpaque});
  SetBounds(0, 0, 185, 41);
  SetColor(clBtnFace);
}

void TPanel::SetBevelOuter(TBevelCut v) {
  FBevelOuter = v;
  Realign();
  Invalidate();
}

void TPanel::SetBevelInner(TBevelCut v) {
  FBevelInner = v;
  Realign();
  Invalidate();
}

void TPanel::SetBevelWidth(int v) {
  FBevelWidth = std::max(1, v);
  Realign();
  Invalidate();
}

void TPanel::AdjustClientRect(TRect& rect) {
  int bevel = (FBevelOuter != bvNone ? FBevelWidth : 0) + (FBevelInner != bvNone ? FBevelWidth : 0);
  rect.Inflate(-bevel, -bevel);
  TCustomControl::AdjustClientRect(rect);
}

void TPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r{0, 0, Width(), Height()};
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    TColor tl = cut == bvRaised ? clBtnHighlight : clBtnShadow, br = cut == bvRaised ? clBtnShadow : clBtnHighlight;
    for (int i = 0; i < FBevelWidth; ++i) {
      c->Pen()->SetColor(tl);
      c->MoveTo(r.Left, r.Bottom - 1);
      c->LineTo(r.Left, r.Top);
      c->LineTo(r.Right - 1, r.Top);
      c->Pen()->SetColor(br);
      c->LineTo(r.Right - 1, r.Bottom - 1);
      c->LineTo(r.Left, r.Bottom - 1);
      r.Inflate(-1, -1);
    }
  };
  // With ParentBackground (the default) a themed panel shows its parent's background, not its Color.
  c->Brush()->SetColor(ParentBackground() && Parent() ? Parent()->Color() : Color());
  c->FillRect(r);
  bevel(FBevelOuter);
  bevel(FBevelInner);
  if (FShowCaption && !Caption().empty()) {
    c->Brush()->SetStyle(bsClear);
    c->Font()->Assign(Font());
    uint32_t f = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    if (FAlignment == taCenter) f |= DT_CENTER;
    if (FAlignment == taRightJustify) f |= DT_RIGHT;
    c->DrawText(Caption(), r, f);
  }
}

// ---- TImage --------------------------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner), FPicture(std::make_unique<TPicture>()) {
  SetBounds(0, 0, 105, 105);
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
  FPicture->OnChange = TNotifyEvent([](void* self, TObject*) { static_cast<TImage*>(self)->Invalidate(); }, this);
}

TImage::~TImage() = default;

TRect TImage::DestRect() const {
  int w = FPicture->Width(), h = FPicture->Height();
  int cw = Width(), ch = Height();
  if (FStretch || (FProportional && (w > cw || h > ch))) {
    if (FProportional && w > 0 && h > 0) {
      double scale = std::min(cw / double(w), ch / double(h));
      w = static_cast<int>(w * scale);
      h = static_cast<int>(h * scale);
    } else {
      w = cw;
      h = ch;
    }
  }
  TRect r{0, 0, w, h};
  if (FCenter) r.Offset((cw - w) / 2, (ch - h) / 2);
  return r;
}

void TImage::Paint() {
  TGraphic* g = FPicture->Graphic();
  if (!g || g->Empty()) return;
  Canvas()->StretchDraw(DestRect(), g);
}

// ---- TTimer --------------------------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() {
  FEnabled = false;
  if (FWindow) {
    rtl::KillTimer(FWindow, 1);
    rtl::DeallocateHWnd(FWindow);
    FWindow = nullptr;
  }
}

void TTimer::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t ms) {
  if (ms == FInterval) return;
  FInterval = ms;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  FOnTimer = handler;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  if (FWindow) rtl::KillTimer(FWindow, 1);
  if (!FEnabled || FInterval == 0 || !FOnTimer) return;
  if (!FWindow)
    FWindow = rtl::AllocateHWnd([this](TMessage& m) {
      if (m.Msg != WM_TIMER) return;
      try {
        // Nothing of this object may be touched after Timer(): the handler may free it.
        Timer();
      } catch (...) {
        if (Application) Application->HandleException(this);
      }
    });
  if (rtl::SetTimer(FWindow, 1, FInterval) == 0)
    throw EOutOfResources("Not enough timers available");
}

void TTimer::Timer() {
  if (FEnabled && FOnTimer) FOnTimer(this);
}

namespace {
const TPropertyTable& PanelTable() {
  static TPropertyTable t("TPanel", &WinControlPropertyTable, &IsInstanceOf<TPanel>,
                          {props::String<TPanel>("Caption", &TControl::Caption, &TControl::SetCaption),
                           props::Boolean<TPanel>("ShowCaption", &TPanel::ShowCaption, &TPanel::SetShowCaption),
                           props::Boolean<TPanel>("ParentBackground", &TControl::ParentBackground,
                                                  &TControl::SetParentBackground)});
  return t;
}
const TPropertyTable& TimerTable() {
  static TPropertyTable t("TTimer", &ComponentPropertyTable, &IsInstanceOf<TTimer>,
                          {props::Boolean<TTimer>("Enabled", &TTimer::Enabled, &TTimer::SetEnabled),
                           props::Integer<TTimer>("Interval", &TTimer::Interval, &TTimer::SetInterval, "Cardinal")});
  return t;
}
const TPropertyTable& ImageTable() {
  static TPropertyTable t("TImage", &ControlPropertyTable, &IsInstanceOf<TImage>,
                          {props::Object<TImage, TPicture>("Picture", "TPicture", &TImage::Picture, &TImage::SetPicture),
                           props::Boolean<TImage>("Stretch", &TImage::Stretch, &TImage::SetStretch),
                           props::Boolean<TImage>("Center", &TImage::Center, &TImage::SetCenter),
                           props::Boolean<TImage>("Proportional", &TImage::Proportional, &TImage::SetProportional)});
  return t;
}
const bool kTables = (PanelTable(), TimerTable(), ImageTable(), true);
}  // namespace

}  // namespace vcl
