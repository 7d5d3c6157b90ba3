// Panels, radio groups, scroll boxes, grid and flow panels, bevels, shapes, splitters, paint boxes, images
// and timers.
#include "vcl/ExtCtrls.h"

#include <algorithm>

#include "vcl/Forms.h"

namespace vcl {

// ---- TPanel --------------------------------------------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
  // csAcceptsControls lets the panel hold children. The style is added to what the base class set,
  // not put in its place, so the inherited flags survive.
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csParentBackground, csOpaque});
  SetBounds(0, 0, 185, 41);
  SetColor(clBtnFace);
}

// The bevel takes space from the children: AdjustClientRect subtracts it, so a change needs
// Realign to move aligned children as well as Invalidate to redraw the edges. SetBevelInner and
// SetBevelWidth follow the same pattern.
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
  // A width below 1 becomes 1, so a bevel is removed by setting its cut to bvNone, not by setting
  // its width to 0.
  FBevelWidth = std::max(1, v);
  Realign();
  Invalidate();
}

// Shrinks the area for aligned children by both bevels before the base class adjusts it further.
// With a raised outer and a lowered inner bevel of width 2, the inset is 4 pixels on every side; a
// bevel of bvNone adds nothing, while bvSpace counts like the drawn ones.
void TPanel::AdjustClientRect(TRect& rect) {
  int bevel = (FBevelOuter != bvNone ? FBevelWidth : 0) + (FBevelInner != bvNone ? FBevelWidth : 0);
  rect.Inflate(-bevel, -bevel);
  TCustomControl::AdjustClientRect(rect);
}

void TPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r{0, 0, Width(), Height()};
  // Draws one bevel as FBevelWidth nested outlines and shrinks r, captured by reference, by one
  // pixel after each. The second call therefore draws inside the first, and the caption later gets
  // only what both bevels left over. Lowered and raised differ only in which pair of edges gets
  // the highlight colour.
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
  // The fill has to come before the bevels: r still covers the whole panel here, and a later fill
  // would paint over the edges.
  c->FillRect(r);
  bevel(FBevelOuter);
  bevel(FBevelInner);
  if (FShowCaption && !Caption().empty()) {
    // A clear brush keeps the text from painting a box of its own over the background just filled.
    c->Brush()->SetStyle(bsClear);
    c->Font()->Assign(Font());
    // Left alignment needs no flag of its own, since DT_LEFT is zero. The vertical centring works
    // only together with DT_SINGLELINE.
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
  // Changes to the picture repaint the image through this hook. It holds a plain pointer to the
  // image, which is valid as long as the picture stays owned by FPicture alone.
  FPicture->OnChange = TNotifyEvent([](void* self, TObject*) { static_cast<TImage*>(self)->Invalidate(); }, this);
}

TImage::~TImage() = default;

// Computes where the picture goes, in the control's own coordinates. Stretch alone fills the
// control and ignores the aspect ratio. Proportional alone only shrinks a picture that is too
// large, and together with Stretch it also enlarges. A 200x100 picture in a 100x100 control with
// Proportional gets scale 0.5 and so 100x50; Center then moves it down by 25.
TRect TImage::DestRect() const {
  int w = FPicture->Width(), h = FPicture->Height();
  int cw = Width(), ch = Height();
  if (FStretch || (FProportional && (w > cw || h > ch))) {
    // The zero checks protect the divisions below; a picture without a size takes the control's
    // size instead.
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
  // When the picture is larger than the control the offset is negative, so a centred picture loses
  // the same amount on both sides.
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

// The timer is stopped before its window goes away, and the window must go before the object does,
// because its message procedure captured this.
TTimer::~TTimer() {
  FEnabled = false;
  if (FWindow) {
    rtl::KillTimer(FWindow, 1);
    rtl::DeallocateHWnd(FWindow);
    FWindow = nullptr;
  }
}

// Setting the current value returns early, so enabling a running timer again does not restart its
// interval. SetInterval behaves the same way, while SetOnTimer always goes through UpdateTimer and
// does restart it.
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

// Brings the system timer in line with the three settings: it stops the old one and starts a new
// one only when enabled, with a nonzero interval and a handler. Since every setter ends here, the
// settings may arrive in any order. Each restart counts a full interval from the beginning.
void TTimer::UpdateTimer() {
  if (FWindow) rtl::KillTimer(FWindow, 1);
  if (!FEnabled || FInterval == 0 || !FOnTimer) return;
  // The window is created on first need and then kept while the timer is off, so switching on and
  // off does not allocate a new one each time. Only the destructor releases it.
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

// Tests both conditions again, so a WM_TIMER that still arrives after the timer was disabled or
// lost its handler has no effect.
void TTimer::Timer() {
  if (FEnabled && FOnTimer) FOnTimer(this);
}

// The table is a function-local static, built on the first call. Tables name their parent by
// function pointer, as FlowPanelTable does with this one, so the order in which they are built
// does not matter.
const TPropertyTable& PanelPropertyTable() {
  static const std::vector<std::string> cuts = {"bvNone", "bvLowered", "bvRaised", "bvSpace"};
  static TPropertyTable t("TPanel", &WinControlPropertyTable, &IsInstanceOf<TPanel>,
                          {props::String<TPanel>("Caption", &TControl::Caption, &TControl::SetCaption),
                           props::Enum<TPanel>("BevelOuter", "TBevelCut", cuts, &TPanel::BevelOuter, &TPanel::SetBevelOuter),
                           props::Enum<TPanel>("BevelInner", "TBevelCut", cuts, &TPanel::BevelInner, &TPanel::SetBevelInner),
                           props::Integer<TPanel>("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth, "TBevelWidth"),
                           props::Enum<TPanel>("Alignment", "TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"},
                                               &TPanel::Alignment, &TPanel::SetAlignment),
                           props::Boolean<TPanel>("ShowCaption", &TPanel::ShowCaption, &TPanel::SetShowCaption),
                           props::Boolean<TPanel>("ParentBackground", &TControl::ParentBackground,
                                                  &TControl::SetParentBackground)});
  return t;
}

namespace {
const TPropertyTable& TimerTable() {
  static TPropertyTable t("TTimer", &ComponentPropertyTable, &IsInstanceOf<TTimer>,
                          {props::Boolean<TTimer>("Enabled", &TTimer::Enabled, &TTimer::SetEnabled),
                           props::Integer<TTimer>("Interval", &TTimer::Interval, &TTimer::SetInterval, "Cardinal"),
                           props::Event("OnTimer")});
  return t;
}
const TPropertyTable& ImageTable() {
  static TPropertyTable t("TImage", &ControlPropertyTable, &IsInstanceOf<TImage>,
                          {props::Object<TImage, TPicture>("Picture", "TPicture", &TImage::Picture, &TImage::SetPicture),
                           props::Boolean<TImage>("Stretch", &TImage::Stretch, &TImage::SetStretch),
                           props::Boolean<TImage>("Center", &TImage::Center, &TImage::SetCenter),
                           props::Boolean<TImage>("Proportional", &TImage::Proportional, &TImage::SetProportional),
                           props::Boolean<TImage>("Transparent", &TImage::Transparent, &TImage::SetTransparent)});
  return t;
}
// Calls the table functions during static initialisation, so the tables exist without other code
// having to ask for them. The comma expression discards the results, and the final true merely
// gives the constant a value.
const bool kTables = (PanelPropertyTable(), TimerTable(), ImageTable(), true);
}  // namespace

}  // namespace vcl

namespace vcl {

// ---- TRadioGroup ---------------------------------------------------------------------------------------

TRadioGroup::TRadioGroup(TComponent* owner) : TCustomGroupBox(owner), FItems(std::make_unique<rtl::TStringList>()) {
  // The string list is the source of truth: any edit to it, through SetItems or directly, rebuilds
  // the buttons through this hook.
  FItems->OnChange = [this](rtl::TStringList*) { RebuildButtons(); };
}

// Members are destroyed after this body has run. Unhooking first keeps a change notice from the
// dying list from reaching RebuildButtons on a group that is already half gone.
TRadioGroup::~TRadioGroup() { FItems->OnChange = nullptr; }

void TRadioGroup::SetItems(const rtl::TStrings* items) {
  if (items) FItems->Assign(*items);
  else FItems->Clear();
}

TRadioButton* TRadioGroup::Buttons(int index) const {
  if (index < 0 || index >= ButtonCount())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FButtons[static_cast<size_t>(index)];
}

// Matches the buttons to the item list by adding or removing at the end, so surviving buttons are
// reused and just get new captions. If the selected item falls off the end, the selection moves to
// the last one: with three items and index 2, cutting the list to two gives index 1, and an empty
// list gives -1. No Click is raised for that.
void TRadioGroup::RebuildButtons() {
  // SetChecked below can come back through OnClick. While this flag is set ButtonClicked ignores
  // it, so the refresh is not mistaken for a choice by the user.
  FUpdating = true;
  while (static_cast<int>(FButtons.size()) > FItems->Count()) {
    TRadioButton* b = FButtons.back();
    // The pointer leaves the vector before the button is freed, so code that runs during Free
    // finds no dead button in FButtons.
    FButtons.pop_back();
    b->Free();
  }
  while (static_cast<int>(FButtons.size()) < FItems->Count()) {
    auto* b = new TRadioButton(this);
    b->SetParent(this);
    b->OnClick = TNotifyEvent([](void* self, TObject* sender) { static_cast<TRadioGroup*>(self)->ButtonClicked(sender); },
                              this);
    FButtons.push_back(b);
  }
  for (size_t i = 0; i < FButtons.size(); ++i) {
    TRadioButton* b = FButtons[i];
    b->SetCaption(FItems->Strings(static_cast<int>(i)));
    b->SetHint(Hint());
    b->SetShowHint(ShowHint());
    b->SetEnabled(Enabled());
  }
  if (FItemIndex >= FItems->Count()) FItemIndex = FItems->Count() - 1;
  for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->SetChecked(static_cast<int>(i) == FItemIndex);
  FUpdating = false;
  ArrangeButtons();
}

// Fills column by column, not row by row. Five buttons in two columns give (5 + 1) / 2 = 3 rows:
// buttons 0 to 2 stand in the first column, 3 and 4 in the second. Each button is 17 pixels high
// and centred in its row.
void TRadioGroup::ArrangeButtons() {
  if (FButtons.empty()) return;
  TRect r = ClientRect();
  AdjustClientRect(r);
  r.Inflate(-6, 0);
  int n = static_cast<int>(FButtons.size());
  // Limits the columns to the number of buttons, so two buttons with FColumns at 5 share the width
  // in halves.
  int cols = std::max(1, std::min(FColumns, n));
  int rows = (n + cols - 1) / cols;
  int colWidth = r.Width() / cols;
  int rowHeight = std::max(1, r.Height() / rows);
  for (int i = 0; i < n; ++i) {
    int c = i / rows, row = i % rows;
    FButtons[static_cast<size_t>(i)]->SetBounds(r.Left + c * colWidth, r.Top + row * rowHeight + (rowHeight - 17) / 2,
                                                colWidth, 17);
  }
}

void TRadioGroup::SetBounds(int left, int top, int width, int height) {
  // The base call comes first because ArrangeButtons reads the new size through ClientRect.
  TCustomGroupBox::SetBounds(left, top, width, height);
  ArrangeButtons();
}

void TRadioGroup::SetColumns(int v) {
  FColumns = std::clamp(v, 1, 16);
  ArrangeButtons();
}

// The buttons are controls of their own, so the state has to be passed on to each. This overwrites
// a state set on a single button; RebuildButtons does the same. SetHint and SetShowHint forward
// their values likewise.
void TRadioGroup::SetEnabled(bool v) {
  TCustomGroupBox::SetEnabled(v);
  for (TRadioButton* b : FButtons) b->SetEnabled(v);
}

void TRadioGroup::SetHint(const std::string& v) {
  TControl::SetHint(v);
  for (TRadioButton* b : FButtons) b->SetHint(v);
}

void TRadioGroup::SetShowHint(bool v) {
  TControl::SetShowHint(v);
  for (TRadioButton* b : FButtons) b->SetShowHint(v);
}

// Selects by index, where -1 means no selection. Values outside the range are clamped, and Click
// is raised only when the index really changes, also when code and not the user made the change.
void TRadioGroup::SetItemIndex(int v) {
  // While the form is being loaded the items may not be there yet, so clamping now could lose the
  // index. It is stored as read, and Loaded clamps and applies it.
  if (ComponentState().Contains(csLoading)) {
    FItemIndex = v;
    return;
  }
  v = std::clamp(v, -1, ButtonCount() - 1);
  if (v == FItemIndex) return;
  FItemIndex = v;
  FUpdating = true;
  for (int i = 0; i < ButtonCount(); ++i) FButtons[static_cast<size_t>(i)]->SetChecked(i == v);
  FUpdating = false;
  Click();
}

// Applies the index that SetItemIndex stored during loading, now that the buttons exist. Click is
// not raised, so loading a form does not look like a user's choice.
void TRadioGroup::Loaded() {
  TCustomGroupBox::Loaded();
  FItemIndex = std::clamp(FItemIndex, -1, ButtonCount() - 1);
  FUpdating = true;
  for (int i = 0; i < ButtonCount(); ++i) FButtons[static_cast<size_t>(i)]->SetChecked(i == FItemIndex);
  FUpdating = false;
}

// Handles OnClick of every button in the group. It goes on only when the sender is now checked and
// was not the selected one before, so clicking the current choice again raises no second Click.
void TRadioGroup::ButtonClicked(TObject* sender) {
  if (FUpdating) return;
  auto it = std::find(FButtons.begin(), FButtons.end(), sender);
  if (it == FButtons.end()) return;
  int i = static_cast<int>(it - FButtons.begin());
  if (!FButtons[static_cast<size_t>(i)]->Checked() || i == FItemIndex) return;
  FItemIndex = i;
  Click();
}

// ---- scrolling controls --------------------------------------------------------------------------------

int TControlScrollBar::Range() const {
  // With AutoScroll the range is measured from the children on each call and FRange is ignored,
  // though it is kept for when AutoScroll is switched off.
  return FControl->AutoScroll() ? FControl->ContentExtent(FKind) : FRange;
}

void TControlScrollBar::SetRange(int v) {
  FRange = std::max(0, v);
  // Setting the same position again clamps it to the new range and scrolls the children back if
  // the range became too small.
  SetPosition(FPosition);
}

void TControlScrollBar::SetVisible(bool v) {
  FVisible = v;
  FControl->Invalidate();
}

// Decides both bars together, since each takes space from the other. Content 105 wide and 95 high
// in a 100x100 area fits in height at first, but the horizontal bar it needs takes kScrollBarSize
// off the height, and that can make the vertical bar necessary too.
bool TControlScrollBar::IsScrollBarVisible() const {
  if (!FVisible) return false;
  // The size comes from Width, Height and the border, not from ClientRect, because ClientRect
  // calls this method and the two would recurse without end.
  TRect b = FControl->BorderInsets();
  int w = FControl->Width() - b.Left - b.Right, h = FControl->Height() - b.Top - b.Bottom;
  const TControlScrollBar* v = FControl->VertScrollBar();
  const TControlScrollBar* hz = FControl->HorzScrollBar();
  bool vert = v->FVisible && v->Range() > h;
  bool horz = hz->FVisible && hz->Range() > w - (vert ? kScrollBarSize : 0);
  if (horz && !vert) vert = v->FVisible && v->Range() > h - kScrollBarSize;
  return FKind == sbVertical ? vert : horz;
}

// The one place where the position changes: it clamps, stores and then moves the children. With a
// range of 300 and a client height of 100, asking for 250 gives 200; coming from 0, delta is -200
// and the children move up by 200.
void TControlScrollBar::SetPosition(int v) {
  TRect c = FControl->ClientRect();
  int page = FKind == sbVertical ? c.Height() : c.Width();
  int newPos = std::clamp(v, 0, std::max(0, Range() - page));
  int delta = FPosition - newPos;
  if (delta == 0) return;
  // Stored before the children are moved, because ScrollBy ends in Invalidate, which reads the
  // position again. ContentExtent also adds it to the children's coordinates, so after the move
  // both must agree.
  FPosition = newPos;
  if (FKind == sbVertical) FControl->ScrollBy(0, delta);
  else FControl->ScrollBy(delta, 0);
}

TScrollingWinControl::TScrollingWinControl(TComponent* owner)
    : TWinControl(owner),
      FHorz(std::make_unique<TControlScrollBar>(this, sbHorizontal)),
      FVert(std::make_unique<TControlScrollBar>(this, sbVertical)) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
}

TScrollingWinControl::~TScrollingWinControl() = default;

void TScrollingWinControl::SetAutoScroll(bool v) {
  FAutoScroll = v;
  Realign();
  Invalidate();
}

TRect TScrollingWinControl::BorderInsets() const { return FBorder ? TRect{1, 1, 1, 1} : TRect{}; }

// The visible area without border and bars, always with its origin at 0,0. It never becomes
// negative, even when the control is smaller than its bars.
TRect TScrollingWinControl::ClientRect() const {
  TRect b = BorderInsets();
  int w = Width() - b.Left - b.Right - (FVert->IsScrollBarVisible() ? kScrollBarSize : 0);
  int h = Height() - b.Top - b.Bottom - (FHorz->IsScrollBarVisible() ? kScrollBarSize : 0);
  return {0, 0, std::max(0, w), std::max(0, h)};
}

// Finds the far edge of the content as if it were not scrolled, by adding the scroll position back
// to each child. A child 40 high that appears at Top 30 after scrolling by 50 gives 30 + 40 + 50 =
// 120. Aligned children are left out: they follow the client area and would otherwise feed back
// into its range.
int TScrollingWinControl::ContentExtent(TScrollBarKind kind) const {
  int extent = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible() || c->Align() != alNone) continue;
    extent = std::max(extent, kind == sbVertical ? c->Top() + c->Height() + FVert->FPosition
                                                 : c->Left() + c->Width() + FHorz->FPosition);
  }
  return extent;
}

// Moves the children that are not aligned, hidden ones included, so that a child shown later is in
// the right place. It does not touch the scroll positions; callers that want those kept in step go
// through SetPosition.
void TScrollingWinControl::ScrollBy(int dx, int dy) {
  // Holds back layout until all children have moved. The call must be matched by EnableAlign on
  // every path, hence the catch block that enables it and rethrows.
  DisableAlign();
  try {
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      if (c->Align() != alNone) continue;
      c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
    }
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
  Invalidate();
}

// Besides repainting, pulls the scroll positions back into range, since whatever caused the
// repaint may have changed the content or the client size.
void TScrollingWinControl::Invalidate() {
  TWinControl::Invalidate();
  // SetPosition can lead through ScrollBy back into this method; FClamping stops that loop. A
  // control being destroyed is left alone, so its children are not moved any more.
  if (FClamping || ComponentState().Contains(csDestroying)) return;
  FClamping = true;
  try {
    FVert->SetPosition(FVert->Position());
    FHorz->SetPosition(FHorz->Position());
  } catch (...) {
    FClamping = false;
    throw;
  }
  FClamping = false;
}

// Scrolls just far enough to show a direct child; other controls are ignored. In a client height
// of 100, a child at Top 90 and 30 high scrolls by min(90, 20) = 20. One that is 150 high at Top
// 40 scrolls by min(40, 90) = 40, so a child too large to fit shows its top and not its end. The
// horizontal direction works the same way.
void TScrollingWinControl::ScrollInView(TControl* control) {
  if (!control || control->Parent() != this) return;
  TRect c = ClientRect();
  if (control->Top() < 0) FVert->SetPosition(FVert->Position() + control->Top());
  else if (control->Top() + control->Height() > c.Height())
    FVert->SetPosition(FVert->Position() + std::min(control->Top(), control->Top() + control->Height() - c.Height()));
  if (control->Left() < 0) FHorz->SetPosition(FHorz->Position() + control->Left());
  else if (control->Left() + control->Width() > c.Width())
    FHorz->SetPosition(FHorz->Position() + std::min(control->Left(), control->Left() + control->Width() - c.Width()));
}

void TScrollingWinControl::AlignControls(TControl* aControl, TRect& rect) {
  TWinControl::AlignControls(aControl, rect);
  // Keep the positions inside the (possibly smaller) ranges.
  FVert->SetPosition(FVert->Position());
  FHorz->SetPosition(FHorz->Position());
}

void TScrollingWinControl::WndProc(TMessage& m) {
  if (m.Msg == WM_VSCROLL || m.Msg == WM_HSCROLL) {
    TControlScrollBar* bar = m.Msg == WM_VSCROLL ? FVert.get() : FHorz.get();
    TRect c = ClientRect();
    int page = m.Msg == WM_VSCROLL ? c.Height() : c.Width();
    int pos = bar->Position();
    // The low word holds the scroll command and, for the thumb commands, the high word holds the
    // position. The cases need no limits of their own: SB_BOTTOM asks for the whole range, and
    // SetPosition clamps it to the last page.
    switch (LOWORD(m.WParam)) {
      case SB_LINEUP: pos -= bar->Increment(); break;
      case SB_LINEDOWN: pos += bar->Increment(); break;
      case SB_PAGEUP: pos -= page; break;
      case SB_PAGEDOWN: pos += page; break;
      case SB_THUMBPOSITION: case SB_THUMBTRACK: pos = HIWORD(m.WParam); break;
      case SB_TOP: pos = 0; break;
      case SB_BOTTOM: pos = bar->Range(); break;
      default: break;
    }
    bar->SetPosition(pos);
    m.Result = 0;
    return;
  }
  TWinControl::WndProc(m);
}

// The OnMouseWheel handler goes first and can end the matter. Otherwise Shift selects the
// horizontal bar, and if the chosen bar is not showing, the base class gets the event.
bool TScrollingWinControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  if (handled) return true;
  TControlScrollBar* bar = shift.Contains(ssShift) ? FHorz.get() : FVert.get();
  if (!bar->IsScrollBarVisible()) return TWinControl::DoMouseWheel(shift, wheelDelta, mousePos);
  // One notch is 120 units and moves three increments. A delta of 240 with an increment of 8
  // lowers the position by 2 * 8 * 3 = 48, so a positive delta scrolls towards the top.
  bar->SetPosition(bar->Position() - wheelDelta / 120 * bar->Increment() * 3);
  return true;
}

void TScrollingWinControl::PaintControl(TCanvas& canvas) {
  // The base class paints first, so the bars and the border drawn below end up on top of it.
  TWinControl::PaintControl(canvas);
  TRect b = BorderInsets();
  TRect c = ClientRect();
  auto bar = [&](const TRect& track, const TRect& thumb) {
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(clScrollBar);
    canvas.FillRect(track);
    canvas.Brush()->SetColor(clBtnShadow);
    canvas.FillRect(thumb);
  };
  if (FVert->IsScrollBarVisible()) {
    TRect track{Width() - b.Right - kScrollBarSize, b.Top, Width() - b.Right, b.Top + c.Height()};
    int range = std::max(1, FVert->Range());
    // The thumb's length shows which share of the content is visible, but never falls below 8
    // pixels. With a client height of 100 and a range of 400 it is 25 long; at the last position,
    // 300, its top is 75 * 300 / 300 = 75 pixels down, so it ends exactly at the end of the track.
    // The lower limits of 1 keep both divisors from being zero.
    int len = std::max(8, track.Height() * c.Height() / range);
    int top = track.Top + (track.Height() - len) * FVert->Position() / std::max(1, range - c.Height());
    bar(track, {track.Left + 3, top, track.Right - 3, top + len});
  }
  if (FHorz->IsScrollBarVisible()) {
    TRect track{b.Left, Height() - b.Bottom - kScrollBarSize, b.Left + c.Width(), Height() - b.Bottom};
    int range = std::max(1, FHorz->Range());
    int len = std::max(8, track.Width() * c.Width() / range);
    int left = track.Left + (track.Width() - len) * FHorz->Position() / std::max(1, range - c.Width());
    bar(track, {left, track.Top + 3, left + len, track.Bottom - 3});
  }
  if (FBorder) {
    canvas.Brush()->SetColor(clBtnShadow);
    canvas.FrameRect({0, 0, Width(), Height()});
  }
}

TScrollBox::TScrollBox(TComponent* owner) : TScrollingWinControl(owner) {
  SetBounds(0, 0, 185, 41);
  FBorder = true;
}

void TScrollBox::SetBorderSingle(bool v) {
  FBorder = v;
  // The border changes BorderInsets and with it ClientRect, so aligned children need a new layout
  // and not just a repaint.
  Realign();
  Invalidate();
}

// ---- TGridPanel ----------------------------------------------------------------------------------------

TGridPanel::TGridPanel(TComponent* owner) : TPanel(owner) {
  // Starts as a grid of two by two equal cells. Percent values are weights relative to their sum,
  // so they need not add up to 100.
  FColumns = {{ssPercent, 50}, {ssPercent, 50}};
  FRows = {{ssPercent, 50}, {ssPercent, 50}};
  SetShowCaption(false);
}

// Returns a reference into the column list for direct editing. The panel does not notice such an
// edit, so UpdateLayout must be called afterwards, and adding columns can make the reference
// invalid. Row works the same way.
TCellItem& TGridPanel::Column(int index) {
  if (index < 0 || index >= ColumnCount()) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FColumns[static_cast<size_t>(index)];
}

TCellItem& TGridPanel::Row(int index) {
  if (index < 0 || index >= RowCount()) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FRows[static_cast<size_t>(index)];
}

void TGridPanel::AddColumn(TSizeStyle style, double value) {
  FColumns.push_back({style, value});
  UpdateLayout();
}

void TGridPanel::AddRow(TSizeStyle style, double value) {
  FRows.push_back({style, value});
  UpdateLayout();
}

void TGridPanel::UpdateLayout() {
  Realign();
  Invalidate();
}

// Puts a control into a cell, replacing its earlier entry so that it has only one. The grid grows
// until the starting cell exists: row 2 in a two-row grid adds a third row of weight 50, and each
// row then gets a third. A span that reaches past the end adds no rows or columns.
void TGridPanel::SetCell(TControl* control, int column, int row, int columnSpan, int rowSpan) {
  if (!control) return;
  std::erase_if(FItems, [&](const TControlItem& i) { return i.Control == control; });
  FItems.push_back({control, std::max(0, column), std::max(0, row), std::max(1, columnSpan), std::max(1, rowSpan)});
  while (RowCount() <= row) FRows.push_back({ssPercent, 50});
  while (ColumnCount() <= column) FColumns.push_back({ssPercent, 50});
  // The entry is recorded before the control gets its new parent. If that starts a layout,
  // SyncControls already finds the control known and does not place it in the first free cell
  // instead.
  if (control->Parent() != this) control->SetParent(this);
  UpdateLayout();
}

// Children added without SetCell get their entry only in SyncControls, so that runs first, even
// from this const method. The result points into FItems and becomes invalid when the list changes,
// which a later layout can do.
const TGridPanel::TControlItem* TGridPanel::ControlItem(const TControl* control) const {
  const_cast<TGridPanel*>(this)->SyncControls();
  for (const TControlItem& i : FItems)
    if (i.Control == control) return &i;
  return nullptr;
}

TControl* TGridPanel::ControlAt(int column, int row) const {
  const_cast<TGridPanel*>(this)->SyncControls();
  // A control answers for every cell its span covers; where entries overlap, the earlier one wins.
  for (const TControlItem& i : FItems)
    if (column >= i.Column && column < i.Column + i.ColumnSpan && row >= i.Row && row < i.Row + i.RowSpan)
      return i.Control;
  return nullptr;
}

// Makes FItems match the actual children: entries of controls that left are dropped, and new
// children get a cell. Hidden children keep a cell too, so showing one later does not shift the
// others.
void TGridPanel::SyncControls() {
  std::erase_if(FItems, [&](const TControlItem& i) { return !ContainsControl(i.Control) || i.Control->Parent() != this; });
  for (int k = 0; k < ControlCount(); ++k) {
    TControl* c = Controls(k);
    bool known = std::any_of(FItems.begin(), FItems.end(), [&](const TControlItem& i) { return i.Control == c; });
    if (known) continue;
    // The next free cell, row by row; a new row when the grid is full.
    bool placed = false;
    // The search ends because a row is added whenever none is left, and a new row copies the style
    // of the last. With a two by two grid whose first row is covered by a control spanning both
    // columns, the next child lands in column 0 of row 1.
    for (int r = 0; !placed; ++r) {
      if (r >= RowCount()) FRows.push_back(FRows.empty() ? TCellItem{ssPercent, 50} : FRows.back());
      if (FColumns.empty()) FColumns.push_back({ssPercent, 100});
      for (int col = 0; col < ColumnCount() && !placed; ++col) {
        bool taken = std::any_of(FItems.begin(), FItems.end(), [&](const TControlItem& i) {
          return col >= i.Column && col < i.Column + i.ColumnSpan && r >= i.Row && r < i.Row + i.RowSpan;
        });
        if (!taken) {
          FItems.push_back({c, col, r, 1, 1});
          placed = true;
        }
      }
    }
  }
}

// Turns the column or row styles into pixel sizes. Absolute sizes are taken as they are, and
// automatic ones use the largest visible control that starts there and spans a single cell.
// Percentages then divide what remains. If the fixed sizes already exceed the total, the
// percentage cells get 0.
std::vector<int> TGridPanel::Sizes(const std::vector<TCellItem>& items, int total, bool columns) const {
  std::vector<int> out(items.size(), 0);
  int fixed = 0;
  double percent = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].SizeStyle == ssAbsolute) out[i] = static_cast<int>(items[i].Value);
    if (items[i].SizeStyle == ssAuto)
      for (const TControlItem& c : FItems)
        if (static_cast<size_t>(columns ? c.Column : c.Row) == i && (columns ? c.ColumnSpan : c.RowSpan) == 1 &&
            c.Control->Visible())
          out[i] = std::max(out[i], columns ? c.Control->Width() : c.Control->Height());
    if (items[i].SizeStyle == ssPercent) percent += items[i].Value;
    else fixed += out[i];
  }
  int rest = std::max(0, total - fixed), given = 0;
  int lastPercent = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].SizeStyle == ssPercent) {
      // Each share is cut down to whole pixels. Three columns of weight 50 in 100 pixels get 33
      // each, 99 in all, and the correction after the loop makes the last one 34.
      out[i] = percent > 0 ? static_cast<int>(rest * items[i].Value / percent) : 0;
      given += out[i];
      lastPercent = static_cast<int>(i);
    }
  // Rounding leftovers go to the last percentage cell so the cells fill the panel.
  if (lastPercent >= 0) out[static_cast<size_t>(lastPercent)] += rest - given;
  return out;
}

// Adds up the sizes before the cell, inside the bevels. The sizes are computed anew on every call,
// so nothing has to be refreshed when a control or style changes. A column or row past the end
// gives a rectangle of zero size at the far edge.
TRect TGridPanel::CellRect(int column, int row) const {
  TRect r = ClientRect();
  const_cast<TGridPanel*>(this)->AdjustClientRect(r);
  std::vector<int> w = Sizes(FColumns, r.Width(), true), h = Sizes(FRows, r.Height(), false);
  int x = r.Left, y = r.Top;
  for (int i = 0; i < column && i < static_cast<int>(w.size()); ++i) x += w[static_cast<size_t>(i)];
  for (int i = 0; i < row && i < static_cast<int>(h.size()); ++i) y += h[static_cast<size_t>(i)];
  int cw = column < static_cast<int>(w.size()) ? w[static_cast<size_t>(column)] : 0;
  int ch = row < static_cast<int>(h.size()) ? h[static_cast<size_t>(row)] : 0;
  return {x, y, x + cw, y + ch};
}

// Replaces the usual alignment completely; neither the base class nor the given rectangle is used.
// Each visible control is placed in the rectangle from its first to its last cell, less its
// margins when they are in use.
void TGridPanel::AlignControls(TControl*, TRect&) {
  SyncControls();
  for (const TControlItem& item : FItems) {
    TControl* c = item.Control;
    if (!c->Visible()) continue;
    TRect cell = UnionRect(CellRect(item.Column, item.Row),
                           CellRect(item.Column + item.ColumnSpan - 1, item.Row + item.RowSpan - 1));
    if (c->AlignWithMargins()) {
      cell.Left += c->Margins()->Left();
      cell.Top += c->Margins()->Top();
      cell.Right -= c->Margins()->Right();
      cell.Bottom -= c->Margins()->Bottom();
    }
    if (c->Align() == alClient) {
      c->SetBoundsRect(cell);
      continue;
    }
    // Without alClient the anchors decide, for each direction separately: both sides stretch the
    // control, one side holds it there, none centres it. In a cell from 10 to 110, a control 40
    // wide goes to x = 70 with akRight alone and to 10 + 30 = 40 with neither side.
    TAnchors a = c->Anchors();
    int w = c->Width(), h = c->Height(), x, y;
    if (a.Contains(akLeft) && a.Contains(akRight)) {
      x = cell.Left;
      w = cell.Width();
    } else if (a.Contains(akRight)) {
      x = cell.Right - w;
    } else if (a.Contains(akLeft)) {
      x = cell.Left;
    } else {
      x = cell.Left + (cell.Width() - w) / 2;
    }
    if (a.Contains(akTop) && a.Contains(akBottom)) {
      y = cell.Top;
      h = cell.Height();
    } else if (a.Contains(akBottom)) {
      y = cell.Bottom - h;
    } else if (a.Contains(akTop)) {
      y = cell.Top;
    } else {
      y = cell.Top + (cell.Height() - h) / 2;
    }
    c->SetBounds(x, y, w, h);
  }
}

void TGridPanel::Paint() {
  TPanel::Paint();
  // Cell borders in the designer only.
  if (!ComponentState().Contains(csDesigning)) return;
  TCanvas* c = Canvas();
  c->Pen()->SetColor(clBtnShadow);
  c->Pen()->SetStyle(psDot);
  for (int col = 0; col < ColumnCount(); ++col)
    for (int row = 0; row < RowCount(); ++row) {
      c->Brush()->SetColor(clBtnShadow);
      c->FrameRect(CellRect(col, row));
    }
  c->Pen()->SetStyle(psSolid);
}

// ---- TFlowPanel ----------------------------------------------------------------------------------------

TFlowPanel::TFlowPanel(TComponent* owner) : TPanel(owner) { SetShowCaption(false); }

void TFlowPanel::SetFlowStyle(TFlowStyle v) {
  FFlowStyle = v;
  Realign();
}

void TFlowPanel::SetAutoWrap(bool v) {
  FAutoWrap = v;
  Realign();
}

// Places the visible children in lines, in their order as children, and keeps their sizes. The
// children's own Align values play no part.
void TFlowPanel::AlignControls(TControl*, TRect& rect) {
  AdjustClientRect(rect);
  // Relies on the order of TFlowStyle: the styles that run along a row come before
  // fsTopBottomLeftRight, and those that run down a column start with it.
  bool horizontal = static_cast<int>(FFlowStyle) < static_cast<int>(fsTopBottomLeftRight);
  bool reverseX = FFlowStyle == fsRightLeftTopBottom || FFlowStyle == fsRightLeftBottomTop ||
                  FFlowStyle == fsTopBottomRightLeft || FFlowStyle == fsBottomTopRightLeft;
  bool reverseY = FFlowStyle == fsLeftRightBottomTop || FFlowStyle == fsRightLeftBottomTop ||
                  FFlowStyle == fsBottomTopLeftRight || FFlowStyle == fsBottomTopRightLeft;
  // Lay out in a left-to-right, top-to-bottom frame of (main, cross) coordinates, then mirror.
  int mainLimit = horizontal ? rect.Width() : rect.Height();
  int main = 0, cross = 0, lineExtent = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    // This rectangle merely carries the four margins; it is not an area.
    TRect m = c->AlignWithMargins() ? TRect{c->Margins()->Left(), c->Margins()->Top(), c->Margins()->Right(),
                                            c->Margins()->Bottom()}
                                    : TRect{};
    int w = c->Width() + m.Left + m.Right, h = c->Height() + m.Top + m.Bottom;
    int along = horizontal ? w : h, across = horizontal ? h : w;
    // The test for main > 0 keeps the first control of a line in place even if it is too long;
    // otherwise it would wrap and leave an empty line. With a limit of 100 and three controls 40
    // wide and 20, 30 and 20 high, the third starts a new line at cross = 30, the height of the
    // tallest before it.
    if (FAutoWrap && main > 0 && main + along > mainLimit) {
      main = 0;
      cross += lineExtent;
      lineExtent = 0;
    }
    int x = horizontal ? main : cross, y = horizontal ? cross : main;
    // Mirrors the whole box including margins: in a width of 100, a box 40 wide at 0 moves to 60.
    // The left and top margins are added only after this, so they stay on the left and top side in
    // every flow style.
    if (reverseX) x = rect.Width() - x - w;
    if (reverseY) y = rect.Height() - y - h;
    c->SetBounds(rect.Left + x + m.Left, rect.Top + y + m.Top, c->Width(), c->Height());
    main += along;
    lineExtent = std::max(lineExtent, across);
  }
}

// ---- TBevel, TShape, TPaintBox -------------------------------------------------------------------------

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 50, 50);
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
}

void TBevel::SetShape(TBevelShape v) {
  FShape = v;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle v) {
  FStyle = v;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas* c = Canvas();
  // Raised swaps the two colours, so every shape below is drawn once and serves both styles.
  TColor dark = FStyle == bsLowered ? clBtnShadow : clBtnHighlight;
  TColor light = FStyle == bsLowered ? clBtnHighlight : clBtnShadow;
  int w = Width(), h = Height();
  auto line = [&](int x1, int y1, int x2, int y2, TColor col) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  switch (FShape) {
    case bsBox:
      line(0, h - 1, 0, 0, dark);
      line(0, 0, w - 1, 0, dark);
      line(w - 1, 0, w - 1, h - 1, light);
      line(w - 1, h - 1, 0, h - 1, light);
      break;
    // Two outlines one pixel apart, in opposite shades, look like a groove or a ridge. Each is one
    // pixel smaller than the control so that both fit.
    case bsFrame:
      c->Brush()->SetColor(dark);
      c->FrameRect({0, 0, w - 1, h - 1});
      c->Brush()->SetColor(light);
      c->FrameRect({1, 1, w, h});
      break;
    case bsTopLine:
      line(0, 0, w, 0, dark);
      line(0, 1, w, 1, light);
      break;
    case bsBottomLine:
      line(0, h - 2, w, h - 2, dark);
      line(0, h - 1, w, h - 1, light);
      break;
    case bsLeftLine:
      line(0, 0, 0, h, dark);
      line(1, 0, 1, h, light);
      break;
    case bsRightLine:
      line(w - 2, 0, w - 2, h, dark);
      line(w - 1, 0, w - 1, h, light);
      break;
    // A spacer draws nothing and just takes up room in the layout.
    case bsSpacer: break;
  }
}

TShape::TShape(TComponent* owner)
    : TGraphicControl(owner), FBrush(std::make_unique<TBrush>()), FPen(std::make_unique<TPen>()) {
  SetBounds(0, 0, 65, 65);
  // Brush and pen can be edited directly, without a setter of the shape, so they report changes
  // through this shared handler. Both are owned by the shape.
  auto repaint = TNotifyEvent([](void* self, TObject*) { static_cast<TShape*>(self)->Invalidate(); }, this);
  FBrush->OnChange = repaint;
  FPen->OnChange = repaint;
}

TShape::~TShape() = default;

void TShape::SetShape(TShapeType v) {
  FShape = v;
  Invalidate();
}

void TShape::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->Assign(FBrush.get());
  c->Pen()->Assign(FPen.get());
  int pw = FPen->Width();
  // Moves the outline in by half the pen width, so that a thick line stays inside the control. At
  // 65 pixels, a pen of width 1 gives x = 0 and w = 65, and a pen of width 3 gives x = 1 and w =
  // 63.
  int x = pw / 2, y = pw / 2, w = Width() - pw + 1, h = Height() - pw + 1;
  if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
    // Square shapes use the shorter side and are centred along the longer one: with a pen of width
    // 1, a 100x60 control gives a 60x60 shape at x = 20.
    int s = std::min(w, h);
    x += (w - s) / 2;
    y += (h - s) / 2;
    w = h = s;
  }
  TRect r = Bounds(x, y, w, h);
  switch (FShape) {
    case stRectangle: case stSquare: c->Rectangle(r); break;
    case stRoundRect: case stRoundSquare: c->RoundRect(r, std::min(w, h) / 4, std::min(w, h) / 4); break;
    case stEllipse: case stCircle: c->Ellipse(r); break;
  }
}

TPaintBox::TPaintBox(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 105, 105);
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
}

void TPaintBox::Paint() {
  // The canvas takes on the control's font and colour before each OnPaint, so a handler starts
  // from these and not from what the last paint left behind. The background is not filled here.
  Canvas()->Font()->Assign(Font());
  Canvas()->Brush()->SetColor(Color());
  if (OnPaint) OnPaint(this);
}

// ---- TSplitter -----------------------------------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 3, 100);
  SetAlign(alLeft);
  SetCursor(crHSplit);
  SetParentColor(true);
}

// Finds the control to resize: a visible sibling with the same Align whose edge touches the
// splitter exactly. A splitter with alLeft at Left 120 finds the alLeft control that ends at 120.
// If there is a gap between them, or the splitter has no alignment to a side, the result is
// nullptr and no drag begins.
TControl* TSplitter::FindControl() const {
  TWinControl* p = Parent();
  if (!p || Align() == alNone || Align() == alClient) return nullptr;
  for (int i = 0; i < p->ControlCount(); ++i) {
    TControl* c = p->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    switch (Align()) {
      case alLeft: if (c->Left() + c->Width() == Left()) return c; break;
      case alRight: if (c->Left() == Left() + Width()) return c; break;
      case alTop: if (c->Top() + c->Height() == Top()) return c; break;
      case alBottom: if (c->Top() == Top() + Height()) return c; break;
      default: break;
    }
  }
  return nullptr;
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  FControl = FindControl();
  if (!FControl) return;
  FDragging = true;
  // Kept in screen coordinates because the splitter moves along with the control it resizes;
  // positions relative to itself would shift during the drag.
  FDownPos = ClientToScreen({x, y});
  bool horizontal = Align() == alLeft || Align() == alRight;
  // The size at the start of the drag is the base for every later step, so steps do not add up
  // rounding or clamping errors.
  FStartSize = horizontal ? FControl->Width() : FControl->Height();
}

// Sets the new size from the whole distance since the button went down. For alLeft and alTop a
// positive distance enlarges the control, for the other sides it shrinks it: with alRight, a start
// size of 150 and a delta of 20 give 130.
void TSplitter::MoveTo(int delta) {
  if (!FControl || !Parent()) return;
  bool horizontal = Align() == alLeft || Align() == alRight;
  bool grows = Align() == alLeft || Align() == alTop;
  int newSize = FStartSize + (grows ? delta : -delta);
  // The control keeps MinSize, and so does what lies on the other side.
  int total = horizontal ? Parent()->ClientWidth() : Parent()->ClientHeight();
  int others = 0;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* c = Parent()->Controls(i);
    if (c == FControl || !c->Visible()) continue;
    bool sameAxis = horizontal ? (c->Align() == alLeft || c->Align() == alRight)
                               : (c->Align() == alTop || c->Align() == alBottom);
    // The splitter itself is counted here too, since it has the same alignment. In a parent 400
    // wide with only a 3 pixel splitter and FMinSize 30, the control can grow to 400 - 3 - 30 =
    // 367.
    if (sameAxis) others += horizontal ? c->Width() : c->Height();
  }
  newSize = std::min(newSize, total - others - FMinSize);
  // Applied after the upper limit, so FMinSize wins when the parent is too small to satisfy both.
  newSize = std::max(newSize, FMinSize);
  bool accept = true;
  // The handler sees the size after both limits; when it clears accept, the control keeps its
  // present size.
  if (OnCanResize) OnCanResize(this, newSize, accept);
  if (!accept) return;
  if (horizontal) FControl->SetWidth(newSize);
  else FControl->SetHeight(newSize);
}

void TSplitter::MouseMove(TShiftState shift, int x, int y) {
  TGraphicControl::MouseMove(shift, x, y);
  // Only rsUpdate resizes while the mouse moves. With the other styles the control changes once,
  // in MouseUp.
  if (!FDragging || FResizeStyle != rsUpdate) return;
  TPoint s = ClientToScreen({x, y});
  bool horizontal = Align() == alLeft || Align() == alRight;
  MoveTo(horizontal ? s.X - FDownPos.X : s.Y - FDownPos.Y);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  // Releasing another button does not end the drag.
  if (!FDragging || button != mbLeft) return;
  FDragging = false;
  TPoint s = ClientToScreen({x, y});
  bool horizontal = Align() == alLeft || Align() == alRight;
  MoveTo(horizontal ? s.X - FDownPos.X : s.Y - FDownPos.Y);
  // Cleared only after MoveTo, which does nothing without it. OnMoved follows when the drag is
  // over, even if OnCanResize refused the size.
  FControl = nullptr;
  if (OnMoved) OnMoved(this);
}

void TSplitter::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect({0, 0, Width(), Height()});
  if (!FBeveled) return;
  c->Brush()->SetColor(clBtnShadow);
  c->FrameRect({0, 0, Width(), Height()});
}

// ---- published properties ------------------------------------------------------------------------------

namespace {
// Hint is written through TRadioGroup's own setter, so a value set by way of the table reaches the
// buttons as well.
const TPropertyTable& RadioGroupTable() {
  static TPropertyTable t(
      "TRadioGroup", &WinControlPropertyTable, &IsInstanceOf<TRadioGroup>,
      {props::String<TRadioGroup>("Caption", &TControl::Caption, &TControl::SetCaption),
       props::String<TRadioGroup>("Hint", &TControl::Hint, &TRadioGroup::SetHint),
       props::Strings<TRadioGroup>("Items", &TRadioGroup::Items, &TRadioGroup::SetItems),
       props::Integer<TRadioGroup>("ItemIndex", &TRadioGroup::ItemIndex, &TRadioGroup::SetItemIndex),
       props::Integer<TRadioGroup>("Columns", &TRadioGroup::Columns, &TRadioGroup::SetColumns)});
  return t;
}
const TPropertyTable& ScrollBoxTable() {
  static TPropertyTable t("TScrollBox", &WinControlPropertyTable, &IsInstanceOf<TScrollBox>,
                          {props::Boolean<TScrollBox>("AutoScroll", &TScrollBox::AutoScroll, &TScrollBox::SetAutoScroll)});
  return t;
}
const TPropertyTable& FlowPanelTable() {
  static TPropertyTable t(
      "TFlowPanel", &PanelPropertyTable, &IsInstanceOf<TFlowPanel>,
      {props::Enum<TFlowPanel>("FlowStyle", "TFlowStyle",
                               {"fsLeftRightTopBottom", "fsRightLeftTopBottom", "fsLeftRightBottomTop",
                                "fsRightLeftBottomTop", "fsTopBottomLeftRight", "fsBottomTopLeftRight",
                                "fsTopBottomRightLeft", "fsBottomTopRightLeft"},
                               &TFlowPanel::FlowStyle, &TFlowPanel::SetFlowStyle),
       props::Boolean<TFlowPanel>("AutoWrap", &TFlowPanel::AutoWrap, &TFlowPanel::SetAutoWrap)});
  return t;
}
const TPropertyTable& BevelTable() {
  static TPropertyTable t(
      "TBevel", &ControlPropertyTable, &IsInstanceOf<TBevel>,
      {props::Enum<TBevel>("Shape", "TBevelShape",
                           {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"},
                           &TBevel::Shape, &TBevel::SetShape),
       props::Enum<TBevel>("Style", "TBevelStyle", {"bsLowered", "bsRaised"}, &TBevel::Style, &TBevel::SetStyle)});
  return t;
}
const TPropertyTable& ShapeTable() {
  static TPropertyTable t(
      "TShape", &ControlPropertyTable, &IsInstanceOf<TShape>,
      {props::Enum<TShape>("Shape", "TShapeType",
                           {"stRectangle", "stSquare", "stRoundRect", "stRoundSquare", "stEllipse", "stCircle"},
                           &TShape::Shape, &TShape::SetShape),
       props::Object<TShape, TBrush>("Brush", "TBrush", &TShape::Brush, &TShape::SetBrush),
       props::Object<TShape, TPen>("Pen", "TPen", &TShape::Pen, &TShape::SetPen)});
  return t;
}
const TPropertyTable& SplitterTable() {
  static TPropertyTable t("TSplitter", &ControlPropertyTable, &IsInstanceOf<TSplitter>,
                          {props::Integer<TSplitter>("MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize, "NaturalNumber"),
                           props::Boolean<TSplitter>("Beveled", &TSplitter::Beveled, &TSplitter::SetBeveled)});
  return t;
}
// Builds the remaining tables during static initialisation, in the same way as kTables above.
const bool kMoreTables =
    (RadioGroupTable(), ScrollBoxTable(), FlowPanelTable(), BevelTable(), ShapeTable(), SplitterTable(), true);
}  // namespace

}  // namespace vcl
