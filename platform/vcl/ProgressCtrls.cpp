// TProgressBar, TTrackBar and TUpDown.
#include "vcl/ProgressCtrls.h"

#include <algorithm>
#include <string>

#include "vcl/ExtCtrls.h"

namespace vcl {

namespace {
// Implements three controls that hold an integer position within a range, paint it and, for the
// track bar and up-down, let keys and the mouse change it. User input is turned into a new
// position and goes through the control's SetPosition, which clamps and stores it and asks for a
// repaint. The track bar then reports the change, while the up-down copies the position into an
// associated control's text and fires its events from ClickButton. A marquee progress bar is
// driven by its own timer instead. The property tables at the end tie property names to the same
// getters and setters.
std::string FormatThousands(int v, bool thousands) {
  // Widened before negating, because the lowest int has no positive counterpart in int.
  std::string digits = std::to_string(v < 0 ? -static_cast<long long>(v) : static_cast<long long>(v));
  // Commas go in from the right, so the insert positions still to come stay valid: 1234567 becomes
  // 1234,567 at i = 4, then 1,234,567 at i = 1.
  if (thousands)
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return v < 0 ? "-" + digits : digits;
}
}  // namespace

// ---- TProgressBar --------------------------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 150, 17); }

// Defined here because the header only forward-declares TTimer, and the unique_ptr needs the
// complete type to delete it.
TProgressBar::~TProgressBar() = default;

void TProgressBar::SetMin(int v) {
  FMin = v;
  // Max is pushed along before the clamp, since std::clamp requires low <= high. SetMin(120) on
  // the default 0..100 gives 120..120 and moves the position to 120.
  if (FMax < FMin) FMax = FMin;
  SetPosition(FPosition);
}

void TProgressBar::SetMax(int v) {
  FMax = v;
  if (FMin > FMax) FMin = FMax;
  SetPosition(FPosition);
}

void TProgressBar::SetPosition(int v) {
  v = std::clamp(v, FMin, FMax);
  if (v == FPosition) return;
  FPosition = v;
  Invalidate();
}

void TProgressBar::SetStyle(TProgressBarStyle v) {
  FStyle = v;
  // Must follow the store to FStyle, which UpdateMarquee reads to decide whether the timer runs.
  UpdateMarquee();
  Invalidate();
}

void TProgressBar::SetMarqueeInterval(int v) {
  // A negative interval becomes 0, which stops the marquee.
  FMarqueeInterval = std::max(0, v);
  UpdateMarquee();
}

void TProgressBar::SetState(TProgressBarState v) {
  FState = v;
  Invalidate();
}

// Brings the timer in line with style and interval. It exists only while the marquee runs; a call
// while it is running keeps the timer and gives it the new interval.
void TProgressBar::UpdateMarquee() {
  bool run = FStyle == pbstMarquee && FMarqueeInterval > 0;
  if (!run) {
    FTimer.reset();
    return;
  }
  if (!FTimer) FTimer = std::make_unique<TTimer>(nullptr);
  FTimer->SetInterval(static_cast<uint32_t>(FMarqueeInterval));
  // The handler holds a bare pointer to the bar. That works because the bar owns the timer through
  // FTimer, so the timer is destroyed along with it.
  FTimer->SetOnTimer(TNotifyEvent(
      [](void* self, TObject*) {
        auto* bar = static_cast<TProgressBar*>(self);
        ++bar->FMarqueeStep;
        bar->Invalidate();
      },
      this));
}

void TProgressBar::PaintControl(TCanvas& canvas) {
  TRect r{0, 0, Width(), Height()};
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clBtnFace);
  canvas.Pen()->SetColor(clBtnShadow);
  canvas.Pen()->SetWidth(1);
  canvas.Rectangle(r);
  r.Inflate(-1, -1);
  TColor fill = FState == pbsError ? clRed : FState == pbsPaused ? clYellow : clHighlight;
  canvas.Brush()->SetColor(fill);
  bool vertical = FOrientation == pbVertical;
  int length = vertical ? r.Height() : r.Width();
  if (FStyle == pbstMarquee) {
    // The block is a quarter of the length and enters from before the start. With length 148 it is
    // 37 and the cycle 185: step 0 gives offset -37 (nothing visible), step 10 gives 3 (3..40),
    // step 46 gives 147 (a last 1-pixel strip).
    int block = std::max(1, length / 4);
    int offset = (FMarqueeStep * 4) % (length + block) - block;
    int from = std::max(0, offset), to = std::min(length, offset + block);
    if (to > from)
      canvas.FillRect(vertical ? TRect{r.Left, r.Bottom - to, r.Right, r.Bottom - from}
                               : TRect{r.Left + from, r.Top, r.Left + to, r.Bottom});
    return;
  }
  int range = FMax - FMin;
  // The product is taken in 64 bits so that a large range cannot overflow it. Length 148 at
  // position 25 of 0..100 fills 37 pixels; an empty range fills none and avoids dividing by zero.
  // Vertical bars fill from the bottom up.
  int filled = range > 0 ? static_cast<int>(static_cast<long long>(length) * (FPosition - FMin) / range) : 0;
  if (filled > 0)
    canvas.FillRect(vertical ? TRect{r.Left, r.Bottom - filled, r.Right, r.Bottom}
                             : TRect{r.Left, r.Top, r.Left + filled, r.Bottom});
}

// ---- TTrackBar -----------------------------------------------------------------------------------------

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 150, 45);
  SetTabStop(true);
  SetParentColor(true);
}

void TTrackBar::SetMin(int v) {
  FMin = v;
  if (FMax < FMin) FMax = FMin;
  // Clamping can move the position, so a change of range may fire OnChange too.
  SetPosition(FPosition);
}

void TTrackBar::SetMax(int v) {
  FMax = v;
  if (FMin > FMax) FMin = FMax;
  SetPosition(FPosition);
}

void TTrackBar::SetPosition(int v) {
  v = std::clamp(v, FMin, FMax);
  if (v == FPosition) return;
  FPosition = v;
  Invalidate();
  // Fired last, so the handler reads the new position. A handler that sets the same position again
  // stops at the equality test above.
  if (OnChange) OnChange(this);
}

// Inverse of the mapping in PaintControl, with the same 10-pixel margin at both ends. For width
// 150 and range 0..10 the track is 130 long: x = 82 gives 72 * 10 / 130 = 5.54, so position 6.
// Clicks in the margins count as the nearest end.
int TTrackBar::PositionAt(int x, int y) const {
  bool vertical = FOrientation == trVertical;
  int length = (vertical ? Height() : Width()) - 20;
  int at = (vertical ? y : x) - 10;
  if (length <= 0) return FMin;
  int range = FMax - FMin;
  double pos = FMin + static_cast<double>(std::clamp(at, 0, length)) * range / length;
  return static_cast<int>(pos + 0.5);
}

void TTrackBar::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    // Asks dialog navigation to leave the arrow keys to this control; otherwise they would move
    // the focus and not reach KeyDown.
    m.Result = DLGC_WANTARROWS;
    return;
  }
  TWinControl::WndProc(m);
}

void TTrackBar::KeyDown(uint16_t& key, TShiftState shift) {
  // Inherited handling runs first and gets the key by reference; if it clears the key, the switch
  // below does nothing.
  TWinControl::KeyDown(key, shift);
  switch (key) {
    case VK_RIGHT: case VK_DOWN: SetPosition(FPosition + FLineSize); break;
    case VK_LEFT: case VK_UP: SetPosition(FPosition - FLineSize); break;
    case VK_NEXT: SetPosition(FPosition + FPageSize); break;
    case VK_PRIOR: SetPosition(FPosition - FPageSize); break;
    case VK_HOME: SetPosition(FMin); break;
    case VK_END: SetPosition(FMax); break;
    default: return;
  }
  // Marks the key as used; the default case returns earlier, so other keys pass on unchanged.
  key = 0;
}

void TTrackBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWinControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  if (CanFocus()) SetFocus();
  SetPosition(PositionAt(x, y));
}

void TTrackBar::PaintControl(TCanvas& canvas) {
  TWinControl::PaintControl(canvas);
  bool vertical = FOrientation == trVertical;
  int length = (vertical ? Height() : Width()) - 20;
  // At least 1, so that Min == Max does not divide by zero in at().
  int range = std::max(1, FMax - FMin);
  auto at = [&](int pos) { return 10 + static_cast<int>(static_cast<long long>(length) * (pos - FMin) / range); };
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(clBtnShadow);
  // A horizontal track sits in the upper third to leave room for the ticks: height 45 gives mid
  // 15, the thumb spans 6..24 and the ticks 25..29.
  int mid = vertical ? Width() / 2 : Height() / 3;
  canvas.FillRect(vertical ? TRect{mid - 2, 10, mid + 2, 10 + length} : TRect{10, mid - 2, 10 + length, mid + 2});
  if (FTickStyle == tsAuto) {
    canvas.Pen()->SetColor(clWindowText);
    // The loop advances because SetFrequency keeps FFrequency at 1 or more.
    for (int p = FMin; p <= FMax; p += FFrequency) {
      int t = at(p);
      if (vertical) {
        canvas.MoveTo(mid + 10, t);
        canvas.LineTo(mid + 14, t);
      } else {
        canvas.MoveTo(t, mid + 10);
        canvas.LineTo(t, mid + 14);
      }
    }
  }
  int thumb = at(FPosition);
  canvas.Brush()->SetColor(Focused() ? clHighlight : clBtnFace);
  canvas.Pen()->SetColor(clBtnShadow);
  canvas.Rectangle(vertical ? TRect{mid - 9, thumb - 5, mid + 9, thumb + 5} : TRect{thumb - 5, mid - 9, thumb + 5, mid + 9});
}

// ---- TUpDown -------------------------------------------------------------------------------------------

TUpDown::TUpDown(TComponent* owner) : TWinControl(owner) {
  // Mouse presses report through ClickButton, which fires this class's OnClick with the button, so
  // the general click events are switched off.
  SetControlStyle(ControlStyle() - TControlStyle{csClickEvents});
  SetBounds(0, 0, 17, 23);
}

void TUpDown::SetPosition(int v) {
  // Min and Max are stored as given and may be reversed, so they are ordered here for std::clamp.
  // With Min 10 and Max 0, 12 becomes 10.
  FPosition = std::clamp(v, std::min(FMin, FMax), std::max(FMin, FMax));
  UpdateAssociate();
  Invalidate();
}

void TUpDown::SetAssociate(TWinControl* control) {
  if (control == FAssociate) return;
  // The control is not owned. The old registration is dropped and a new one made, so that
  // Notification can clear FAssociate when the control is destroyed and UpdateAssociate never
  // writes to a dead one.
  if (FAssociate) FAssociate->RemoveFreeNotification(this);
  FAssociate = control;
  if (control) {
    control->FreeNotification(this);
    UpdateAssociate();
  }
}

void TUpDown::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == opRemove && component == FAssociate) FAssociate = nullptr;
}

void TUpDown::UpdateAssociate() {
  if (FAssociate) FAssociate->SetText(FormatThousands(FPosition, FThousands));
}

void TUpDown::ClickButton(TUDBtnType button) {
  if (!Enabled()) return;
  // Starts as true, so the step goes ahead when there is no handler or the handler leaves it
  // alone.
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  int lo = std::min(FMin, FMax), hi = std::max(FMin, FMax);
  int v = FPosition + (button == btNext ? FIncrement : -FIncrement);
  // Wrapping lands on the other end and drops the excess. In 0..100 with increment 7, 98 goes to 0
  // when wrapping, otherwise to 100; 3 going down gives 100 or 0.
  if (v > hi) v = FWrap ? lo : hi;
  if (v < lo) v = FWrap ? hi : lo;
  // The position and the associated text are updated before OnClick. OnClick also fires when the
  // position was already at the end and did not move.
  SetPosition(v);
  if (OnClick) OnClick(this, button);
}

void TUpDown::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS;
    return;
  }
  TWinControl::WndProc(m);
}

void TUpDown::KeyDown(uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  if (key == VK_UP || key == VK_RIGHT) ClickButton(btNext);
  else if (key == VK_DOWN || key == VK_LEFT) ClickButton(btPrev);
  else return;
  // The key counts as used even when OnChanging refused the step.
  key = 0;
}

void TUpDown::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWinControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  // The split must match the halves drawn in PaintControl. At the default height 23, y 0..10 is
  // btNext and 11 onwards is btPrev.
  bool next = FOrientation == udVertical ? y < Height() / 2 : x >= Width() / 2;
  ClickButton(next ? btNext : btPrev);
}

void TUpDown::PaintControl(TCanvas& canvas) {
  bool vertical = FOrientation == udVertical;
  // a is the btNext half (upper or right), b the btPrev half.
  TRect a = vertical ? TRect{0, 0, Width(), Height() / 2} : TRect{Width() / 2, 0, Width(), Height()};
  TRect b = vertical ? TRect{0, Height() / 2, Width(), Height()} : TRect{0, 0, Width() / 2, Height()};
  for (const TRect& r : {a, b}) {
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(clBtnFace);
    canvas.Pen()->SetColor(clBtnShadow);
    canvas.Rectangle(r);
  }
  canvas.Brush()->SetColor(Enabled() ? clBtnText : clGrayText);
  canvas.Pen()->SetColor(Enabled() ? clBtnText : clGrayText);
  // Centres of the two halves, around which the arrows are drawn: up and down, or right and left.
  int ax = a.Left + a.Width() / 2, ay = a.Top + a.Height() / 2, bx = b.Left + b.Width() / 2, by = b.Top + b.Height() / 2;
  if (vertical) {
    canvas.Polygon({{ax - 3, ay + 1}, {ax + 3, ay + 1}, {ax, ay - 2}});
    canvas.Polygon({{bx - 3, by - 1}, {bx + 3, by - 1}, {bx, by + 2}});
  } else {
    canvas.Polygon({{ax - 1, ay - 3}, {ax - 1, ay + 3}, {ax + 2, ay}});
    canvas.Polygon({{bx + 1, by - 3}, {bx + 1, by + 3}, {bx - 2, by}});
  }
}

namespace {
// Writes go through the ordinary setters with their clamping, so Position 150 set while Max is
// still 100 is stored as 100.
const TPropertyTable& ProgressBarTable() {
  static TPropertyTable t(
      "TProgressBar", &WinControlPropertyTable, &IsInstanceOf<TProgressBar>,
      {props::Integer<TProgressBar>("Min", &TProgressBar::Min, &TProgressBar::SetMin),
       props::Integer<TProgressBar>("Max", &TProgressBar::Max, &TProgressBar::SetMax),
       props::Integer<TProgressBar>("Position", &TProgressBar::Position, &TProgressBar::SetPosition),
       props::Integer<TProgressBar>("Step", &TProgressBar::Step, &TProgressBar::SetStep),
       props::Enum<TProgressBar>("Style", "TProgressBarStyle", {"pbstNormal", "pbstMarquee"}, &TProgressBar::Style,
                                 &TProgressBar::SetStyle),
       props::Integer<TProgressBar>("MarqueeInterval", &TProgressBar::MarqueeInterval,
                                    &TProgressBar::SetMarqueeInterval)});
  return t;
}
const TPropertyTable& TrackBarTable() {
  static TPropertyTable t("TTrackBar", &WinControlPropertyTable, &IsInstanceOf<TTrackBar>,
                          {props::Integer<TTrackBar>("Min", &TTrackBar::Min, &TTrackBar::SetMin),
                           props::Integer<TTrackBar>("Max", &TTrackBar::Max, &TTrackBar::SetMax),
                           props::Integer<TTrackBar>("Position", &TTrackBar::Position, &TTrackBar::SetPosition),
                           props::Integer<TTrackBar>("Frequency", &TTrackBar::Frequency, &TTrackBar::SetFrequency)});
  return t;
}
const TPropertyTable& UpDownTable() {
  static TPropertyTable t(
      "TUpDown", &WinControlPropertyTable, &IsInstanceOf<TUpDown>,
      {props::Integer<TUpDown>("Min", &TUpDown::Min, &TUpDown::SetMin),
       props::Integer<TUpDown>("Max", &TUpDown::Max, &TUpDown::SetMax),
       props::Integer<TUpDown>("Position", &TUpDown::Position, &TUpDown::SetPosition),
       props::Integer<TUpDown>("Increment", &TUpDown::Increment, &TUpDown::SetIncrement),
       props::Boolean<TUpDown>("Wrap", &TUpDown::Wrap, &TUpDown::SetWrap),
       props::Object<TUpDown, TWinControl>("Associate", "TWinControl", &TUpDown::Associate, &TUpDown::SetAssociate)});
  return t;
}
// Initializing this constant calls all three functions, which builds their static tables at
// start-up; nothing else here calls them.
const bool kTables = (ProgressBarTable(), TrackBarTable(), UpDownTable(), true);
}  // namespace

}  // namespace vcl
