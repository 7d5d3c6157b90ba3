// TControl and TWinControl: parents and children, the alignment layout, inherited fonts and colours,
// message dispatch and input, window handles in the window table, and painting.
#include "vcl/Controls.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "vcl/Forms.h"
#include "vcl/Hints.h"
#include "vcl/Menus.h"
#include "vcl/Styles.h"
#include "vcl/WindowCalls.h"
#include "vcl/WindowTable.h"
#include "vcl/Windows.h"

namespace vcl {

// Forms.cpp: passes an exception caught in a window procedure to Application.
void HandleControlException(TObject* sender);

namespace {

// The control the mouse last moved over, set by WM_MOUSEMOVE in TControl::WndProc. It is a plain
// pointer with no ownership, so hiding, removing or destroying a control has to clear it here;
// otherwise the next mouse move would send CM_MOUSELEAVE to a dead object.
TControl* gMouseControl = nullptr;
// The windowed control that holds the focus, or null. SetFocus sets it; hiding, removing or
// destroying the control, or a parent around it, clears it.
TWinControl* gFocused = nullptr;
HWND gCaptureWnd = nullptr;
// Kept apart from gCaptureWnd because a windowless control captures through its parent's window:
// the handle then names the parent, while this names the control that asked.
TControl* gCaptureControl = nullptr;
// Shift state that belongs to the message now being delivered by input::Send, which puts the
// previous value back afterwards. It carries what a message has no room for, such as Alt in a
// mouse message.
TShiftState gKeyShift;

// Mouse messages have no MK_ bit for Alt, so Alt is taken from gKeyShift by set intersection. With
// MK_SHIFT and MK_LBUTTON set in w and Alt held in gKeyShift, the result is {ssShift, ssLeft,
// ssAlt}.
TShiftState MouseShift(WPARAM w) {
  TShiftState s;
  if (w & MK_SHIFT) s.Include(ssShift);
  if (w & MK_CONTROL) s.Include(ssCtrl);
  if (w & MK_LBUTTON) s.Include(ssLeft);
  if (w & MK_RBUTTON) s.Include(ssRight);
  if (w & MK_MBUTTON) s.Include(ssMiddle);
  return s + (gKeyShift * TShiftState{ssAlt});
}

// Packs a shift state into the key flags of a mouse message. The button counts on a press alone,
// so callers that pass down as false can give any button. Alt does not fit here and travels
// through gKeyShift.
WPARAM MouseKeys(TShiftState s, TMouseButton b, bool down) {
  WPARAM w = 0;
  if (s.Contains(ssShift)) w |= MK_SHIFT;
  if (s.Contains(ssCtrl)) w |= MK_CONTROL;
  if (down) w |= b == mbLeft ? MK_LBUTTON : b == mbRight ? MK_RBUTTON : MK_MBUTTON;
  return w;
}

}  // namespace

// A hint holds two texts split at the first bar: "Save|Saves the file" gives "Save" here and
// "Saves the file" from GetLongHint. Without a bar the whole text is the short hint.
std::string GetShortHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

// Without a bar there is no long hint and the result is empty. Further bars stay in the text:
// "a|b|c" gives "b|c".
std::string GetLongHint(const std::string& hint) {
  size_t bar = hint.find('|');
  return bar == std::string::npos ? std::string() : hint.substr(bar + 1);
}

TShiftState KeyboardStateToShiftState() { return gKeyShift; }

// Shift and Ctrl come from gKeyShift, but Alt comes from the bit in the message data, so an Alt
// held in gKeyShift without that bit does not count.
TShiftState KeyDataToShiftState(LPARAM keyData) {
  TShiftState s = gKeyShift * TShiftState{ssShift, ssCtrl};
  if (keyData & KF_ALTDOWN_LPARAM) s.Include(ssAlt);
  return s;
}

// ---- TMargins ------------------------------------------------------------------------------------------

TMargins::TMargins(TControl* control, int d) : FControl(control), FLeft(d), FTop(d), FRight(d), FBottom(d) {}

void TMargins::Assign(const TPersistent* source) {
  if (auto m = dynamic_cast<const TMargins*>(source)) {
    // Going through SetBounds gives one OnChange for the four sides together. The control that
    // owns these margins stays as it was.
    SetBounds(m->FLeft, m->FTop, m->FRight, m->FBottom);
    return;
  }
  TPersistent::Assign(source);
}

void TMargins::SetBounds(int left, int top, int right, int bottom) {
  // Unchanged values end here, so OnChange, which the owning controls tie to a new layout, runs
  // for real changes and sees the four sides already in place.
  if (left == FLeft && top == FTop && right == FRight && bottom == FBottom) return;
  FLeft = left;
  FTop = top;
  FRight = right;
  FBottom = bottom;
  if (OnChange) OnChange(this);
}

// ---- TSizeConstraints ----------------------------------------------------------------------------------

void TSizeConstraints::Assign(const TPersistent* source) {
  if (auto c = dynamic_cast<const TSizeConstraints*>(source)) {
    // The limits are copied straight into the fields, not through the setters, which would each
    // resize the control while the limits are still half copied.
    FMinWidth = c->FMinWidth;
    FMinHeight = c->FMinHeight;
    FMaxWidth = c->FMaxWidth;
    FMaxHeight = c->FMaxHeight;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

// The limit set last wins: with a maximum of 100, a minimum of 150 raises the maximum to 150. A
// maximum of 0 means no limit and is left at 0. Negative values count as 0.
void TSizeConstraints::SetMinWidth(int v) {
  FMinWidth = std::max(0, v);
  if (FMaxWidth > 0 && FMaxWidth < FMinWidth) FMaxWidth = FMinWidth;
  Changed();
}
void TSizeConstraints::SetMinHeight(int v) {
  FMinHeight = std::max(0, v);
  if (FMaxHeight > 0 && FMaxHeight < FMinHeight) FMaxHeight = FMinHeight;
  Changed();
}
// Mirror of SetMinWidth: with a minimum of 150, a maximum of 100 lowers the minimum to 100.
// Setting 0 lifts the upper limit and leaves the minimum alone.
void TSizeConstraints::SetMaxWidth(int v) {
  FMaxWidth = std::max(0, v);
  if (FMaxWidth > 0 && FMinWidth > FMaxWidth) FMinWidth = FMaxWidth;
  Changed();
}
void TSizeConstraints::SetMaxHeight(int v) {
  FMaxHeight = std::max(0, v);
  if (FMaxHeight > 0 && FMinHeight > FMaxHeight) FMinHeight = FMaxHeight;
  Changed();
}

// The minimum is applied after the maximum, so it would prevail if the two disagreed; the setters
// prevent that by moving the other limit. With limits 50 and 300, a width of 500 becomes 300 and a
// width of 20 becomes 50.
void TSizeConstraints::Apply(int& width, int& height) const {
  if (FMaxWidth > 0) width = std::min(width, FMaxWidth);
  if (FMaxHeight > 0) height = std::min(height, FMaxHeight);
  width = std::max(width, FMinWidth);
  height = std::max(height, FMinHeight);
}

// SetBounds applies the limits itself, so handing it the current bounds is enough to bring the
// control within new ones. A control that already fits keeps its bounds.
void TSizeConstraints::Changed() {
  if (FControl) FControl->SetBounds(FControl->Left(), FControl->Top(), FControl->Width(), FControl->Height());
}

// ---- TControl ------------------------------------------------------------------------------------------

TControl::TControl(TComponent* owner)
    : TComponent(owner),
      FMargins(std::make_unique<TMargins>(this)),
      FConstraints(std::make_unique<TSizeConstraints>(this)),
      FFont(std::make_unique<TFont>()) {
  // Perform sends messages through this function object, so replacing it intercepts them before
  // WndProc. The lambda calls WndProc at message time and thus reaches the override of the derived
  // class.
  WindowProc = [this](TMessage& m) { WndProc(m); };
  FFont->OnChange = TNotifyEvent::Bind<&TControl::FontChanged>(this);
  // Margins take part in the layout only while AlignWithMargins is on, so a change made while it
  // is off needs no new layout.
  FMargins->OnChange = TNotifyEvent(
      [](void* self, TObject*) {
        auto* c = static_cast<TControl*>(self);
        if (c->FAlignWithMargins) c->RequestAlign();
      },
      this);
}

void TControl::BeforeDestruction() { TComponent::BeforeDestruction(); }

// The order matters: the shared pointers are cleared and the forms above told to forget this
// control while FParent still leads to them. RemoveControl comes last, because it cuts that link.
TControl::~TControl() {
  if (!ComponentState().Contains(csDestroying)) Destroying();
  if (gMouseControl == this) gMouseControl = nullptr;
  if (gCaptureControl == this) ReleaseCapture();
  if (Application) Application->CancelHintFor(this);
  if (FParent) {
    for (TWinControl* p = FParent; p; p = p->Parent())
      if (auto* form = dynamic_cast<TCustomForm*>(p)) form->ForgetControl(this);
    FParent->RemoveControl(this);
  }
}

// The popup menu and the custom hint are not owned. Their setters ask for a free notification,
// which arrives here, so neither pointer outlives its object.
void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FPopupMenu) FPopupMenu = nullptr;
  if (component == FCustomHint) FCustomHint = nullptr;
}

// Walks up from the new parent to refuse a cycle: if A holds B, A.SetParent(B) visits B, then A,
// and throws. The checks come before RemoveControl, so a refused call leaves the control where it
// was. A null parent just detaches it.
void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  if (parent == this) throw rtl::EInvalidOperation("A control cannot have itself as its parent");
  for (TWinControl* p = parent; p; p = p->FParent)
    if (p == this) throw rtl::EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) FParent->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

void TControl::SetName(const std::string& name) {
  const std::string old = Name();
  // The caption follows the name only as long as the two are equal. A button named and captioned
  // "Button1" takes a new name as its caption too, but a caption of its own stays. Nothing follows
  // while the control, or an owner that is a control, is loading. This must be decided before
  // TComponent::SetName replaces the name.
  bool changeText = FControlStyle.Contains(csSetCaption) && !ComponentState().Contains(csLoading) && old == FText &&
                    (!Owner() || !dynamic_cast<TControl*>(Owner()) || !Owner()->ComponentState().Contains(csLoading));
  TComponent::SetName(name);
  if (changeText) SetText(name);
}

// Takes 64 bits so that the message can show a value that would not fit into an int.
void RaiseCoordinateRange(const std::string& name, int64_t value) {
  throw rtl::ERangeError(name + " = " + std::to_string(value) + " is out of range: positions and sizes lie within " +
                         std::to_string(-kMaxCoordinate) + ".." + std::to_string(kMaxCoordinate));
}

// Bounds are clamped first and then held to the constraints, and the comparison with the old
// bounds uses the result. A request that ends at the current bounds therefore causes no repaint,
// layout or Resize.
void TControl::SetBounds(int left, int top, int width, int height) {
  left = std::clamp(left, -kMaxCoordinate, kMaxCoordinate);
  top = std::clamp(top, -kMaxCoordinate, kMaxCoordinate);
  width = std::clamp(width, 0, kMaxCoordinate);
  height = std::clamp(height, 0, kMaxCoordinate);
  FConstraints->Apply(width, height);
  bool moved = left != FLeft || top != FTop;
  bool sized = width != FWidth || height != FHeight;
  if (moved || sized) {
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    Invalidate();
  }
  // During the parent's own layout the anchor baseline must stay, since AnchorMove measures from
  // it. A centred control in a parent growing from 100 to 101 to 102 moves by 2 / 2 = 1; with a
  // fresh baseline at each step it would move by 1 / 2 = 0 twice. Outside a layout the baseline is
  // retaken even when the bounds are unchanged.
  if (!FParent || !FParent->FAligning) UpdateAnchorRules();
  if (!moved && !sized) return;
  // Tells the parent to lay out its children again around the new bounds. While the parent is
  // aligning, this very call comes from that layout and must not start another.
  if (FParent && !FParent->FAligning && !ComponentState().Contains(csDestroying)) FParent->AlignControl(this);
  if (sized) Resize();
}

TRect TControl::ClientRect() const { return {0, 0, FWidth, FHeight}; }

// Adds up positions through the parents. FParent->ClientOrigin also counts the parent's edge, so a
// child at (10, 20) in a parent whose client area starts at (100, 50) begins at (110, 70). Without
// a parent, Left and Top are screen positions already.
TPoint TControl::ClientOrigin() const {
  if (!FParent) return {FLeft, FTop};
  TPoint p = FParent->ClientOrigin();
  return {p.X + FLeft, p.Y + FTop};
}

TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint o = ClientOrigin();
  return {p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientOrigin();
  return {p.X - o.X, p.Y - o.Y};
}

// Sums Left and Top from this control up to the given ancestor; a null parent stands for the
// direct one. If the walk runs off the top without meeting the given control, it throws.
TPoint TControl::ClientToParent(TPoint p, const TWinControl* parent) const {
  if (!parent) parent = FParent;
  TPoint result = p;
  const TControl* c = this;
  while (c && c != parent) {
    result.X += c->FLeft;
    result.Y += c->FTop;
    c = c->FParent;
  }
  if (c != parent) throw rtl::EInvalidOperation("Control is not a child of the given parent");
  return result;
}

void TControl::SetAlign(TAlign align) {
  if (align == FAlign) return;
  TAlign old = FAlign;
  FAlign = align;
  // Aligned controls are anchored to the sides they cling to.
  switch (align) {
    case alTop: FAnchors = {akLeft, akTop, akRight}; break;
    case alBottom: FAnchors = {akLeft, akRight, akBottom}; break;
    case alLeft: FAnchors = {akLeft, akTop, akBottom}; break;
    case alRight: FAnchors = {akTop, akRight, akBottom}; break;
    case alClient: FAnchors = {akLeft, akTop, akRight, akBottom}; break;
    default:
      // Leaving an aligned state drops the anchors that came with it. Between alNone and alCustom,
      // starting from alNone, the anchors the user chose are kept.
      if (old != alNone) FAnchors = {akLeft, akTop};
  }
  RequestAlign();
}

void TControl::SetAnchors(TAnchors anchors) {
  if (anchors == FAnchors) return;
  FAnchors = anchors;
  // The baseline is retaken so that the new anchors count from the current place and parent size.
  // With the old one, growth of the parent that has already been handled would be applied again
  // under the new rules.
  UpdateAnchorRules();
}

void TControl::SetAlignWithMargins(bool v) {
  if (v == FAlignWithMargins) return;
  FAlignWithMargins = v;
  RequestAlign();
}

// The nearest value above 0 wins, starting with this control and going up through the parents; 96
// is the fallback at the top.
int TControl::CurrentPPI() const {
  if (FCurrentPPI > 0) return FCurrentPPI;
  if (FParent) return FParent->CurrentPPI();
  return 96;
}

void TControl::RequestAlign() {
  if (FParent && !ComponentState().Contains(csDestroying)) FParent->AlignControl(this);
}

// Stores the control's bounds together with the parent's client size at that moment. AnchorMove
// needs the two as a pair, so they are written together. Without a parent there is no baseline,
// and AnchorMove does nothing.
void TControl::UpdateAnchorRules() {
  if (!FParent) {
    FAnchorValid = false;
    return;
  }
  FAnchorBounds = BoundsRect();
  TRect pc = FParent->ClientRect();
  FAnchorParentSize = {pc.Width(), pc.Height()};
  FAnchorValid = true;
}

// Works from the stored baseline, not from the current bounds. With a baseline of left 150, width
// 40 and a parent grown from 200 to 260, dw is 60: right anchor alone gives left 210, left and
// right give width 100, neither gives left 180. Left alone changes nothing. Controls with an Align
// are placed by AlignControlsIn instead.
void TControl::AnchorMove(int parentW, int parentH) {
  if (!FAnchorValid || FAlign != alNone) return;
  int dw = parentW - FAnchorParentSize.cx, dh = parentH - FAnchorParentSize.cy;
  TRect b = FAnchorBounds;
  int left = b.Left, width = b.Width(), top = b.Top, height = b.Height();
  bool l = FAnchors.Contains(akLeft), r = FAnchors.Contains(akRight);
  if (l && r)
    width += dw;
  else if (r)
    left += dw;
  else if (!l)
    left += dw / 2;
  bool t = FAnchors.Contains(akTop), bt = FAnchors.Contains(akBottom);
  if (t && bt)
    height += dh;
  else if (bt)
    top += dh;
  else if (!t)
    top += dh / 2;
  // The size is cut at 0 here while the baseline keeps the real one, so a control squeezed to
  // nothing by a small parent gets its size back when the parent grows again.
  SetBounds(left, top, std::max(0, width), std::max(0, height));
}

void TControl::SetVisible(bool v) {
  if (v == FVisible) return;
  VisibleChanging();
  FVisible = v;
  // Sent after FVisible is set, so handlers see the new state. The layout follows at the end,
  // because a hidden control gives up its room to its siblings.
  Perform(CM_VISIBLECHANGED, v ? 1 : 0, 0);
  if (!v && gMouseControl == this) gMouseControl = nullptr;
  RequestAlign();
}

// Visible for this control alone is not enough: a hidden parent at some level above makes it
// false.
bool TControl::Showing() const {
  if (!FVisible) return false;
  if (FParent) return FParent->Showing();
  return true;
}

void TControl::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  Perform(CM_ENABLEDCHANGED);
  Invalidate();
}

void TControl::SetText(const std::string& v) {
  if (v == FText) return;
  FText = v;
  TextChanged();
  Perform(CM_TEXTCHANGED);
  Invalidate();
}

void TControl::SetShowHint(bool v) {
  // Cleared before the comparison: setting the value explicitly ends the following of the parent
  // even when the value is the same.
  FParentShowHint = false;
  if (v == FShowHint) return;
  FShowHint = v;
  Perform(CM_SHOWHINTCHANGED);
  // False means this control does not read its parent again; the call just hands the new value to
  // the children that follow it.
  ParentShowHintChanged(false);
}

void TControl::SetParentShowHint(bool v) {
  FParentShowHint = v;
  if (v) ParentShowHintChanged(true);
}

// Children that follow their parent's ShowHint take the new value, down the tree.
void TControl::ParentShowHintChanged(bool self) {
  // With self true the control first takes its parent's value. If it does not follow the parent,
  // or already has that value, the walk stops here and the subtree below is not visited.
  if (self) {
    if (!FParentShowHint || !FParent) return;
    bool v = FParent->ShowHint();
    if (v == FShowHint) return;
    FShowHint = v;
    Perform(CM_SHOWHINTCHANGED);
  }
  if (auto* w = dynamic_cast<TWinControl*>(this))
    for (int i = 0; i < w->ControlCount(); ++i) w->Controls(i)->ParentShowHintChanged(true);
}

// The control's own hint window comes first; otherwise the search climbs as long as
// FParentCustomHint is set, and ends with null at the top.
TCustomHint* TControl::CustomHint() const {
  if (FCustomHint) return FCustomHint;
  if (FParentCustomHint && FParent) return FParent->CustomHint();
  return nullptr;
}

void TControl::SetCustomHint(TCustomHint* hint) {
  if (hint == FCustomHint) return;
  // The free notification moves from the old hint to the new one, so that Notification clears the
  // pointer when the current hint goes. Passing null leaves FParentCustomHint unchanged.
  if (FCustomHint) FCustomHint->RemoveFreeNotification(this);
  FCustomHint = hint;
  if (hint) {
    hint->FreeNotification(this);
    FParentCustomHint = false;
  }
}

void TControl::FontChanged(TObject*) {
  // Runs on each change of FFont. FFontChanging tells a font copied from the parent from one set
  // on this control: only the latter ends ParentFont. Children that follow are then updated, and
  // each passes the font on in the same way.
  if (!FFontChanging) FParentFont = false;
  Perform(CM_FONTCHANGED);
  Invalidate();
  if (auto* w = dynamic_cast<TWinControl*>(this))
    for (int i = 0; i < w->ControlCount(); ++i) w->Controls(i)->ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  // Assign fires FFont's OnChange and so reaches FontChanged. Without the flag, that call would
  // take the copy for a change of the control's own and clear FParentFont.
  FFontChanging = true;
  FFont->Assign(FParent->Font());
  FFontChanging = false;
}

void TControl::SetParentFont(bool v) {
  FParentFont = v;
  if (v) ParentFontChanged();
}

void TControl::SetColor(TColor c) {
  // As with ShowHint, an explicit colour ends the following of the parent even if it equals the
  // present one.
  FParentColor = false;
  if (c == FColor) return;
  FColor = c;
  Perform(CM_COLORCHANGED);
  Invalidate();
  if (auto* w = dynamic_cast<TWinControl*>(this))
    for (int i = 0; i < w->ControlCount(); ++i) w->Controls(i)->ParentColorChanged();
}

void TControl::ParentColorChanged() {
  if (!FParentColor || !FParent) return;
  SetColor(FParent->Color());
  // SetColor has just cleared the flag, as it does for a colour set by hand; it is put back so
  // that the control goes on following its parent.
  FParentColor = true;
}

void TControl::SetParentColor(bool v) {
  FParentColor = v;
  if (v) ParentColorChanged();
}

void TControl::SetParentBackground(bool v) {
  if (v)
    FControlStyle.Include(csParentBackground);
  else
    FControlStyle.Exclude(csParentBackground);
  Invalidate();
}

void TControl::SetStyleElements(TStyleElements v) {
  if (v == FStyleElements) return;
  FStyleElements = v;
  Perform(CM_STYLECHANGED);
  Invalidate();
}

void TControl::SetCursor(TCursor c) {
  if (c == FCursor) return;
  FCursor = c;
  Perform(CM_CURSORCHANGED);
}

void TControl::SetPopupMenu(TComponent* menu) {
  if (menu == FPopupMenu) return;
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = menu;
  if (menu) menu->FreeNotification(this);
}

// Builds a message whose Result starts at 0 and returns what the handlers leave there.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage m{msg, wParam, lParam, 0};
  return Perform(m);
}

// Direct and synchronous: an exception in a handler reaches the caller. Messages that arrive
// through the window handle go through MainWndProc, which catches.
LRESULT TControl::Perform(TMessage& m) {
  if (WindowProc)
    WindowProc(m);
  else
    WndProc(m);
  return m.Result;
}

// Counts the request and draws nothing; the drawing is done by PaintTo or by the Repaint
// overrides.
void TControl::Invalidate() { ++FPaintRequests; }

void TControl::Repaint() { Invalidate(); }

void TControl::PaintTo(TCanvas& canvas, int x, int y) {
  int saved = canvas.SaveDC();
  TPoint o = canvas.ViewportOrg();
  // The origin is moved relative to the present one, so nested calls add up. It has to come before
  // the clipping, whose rectangle is given in this control's own coordinates.
  canvas.SetViewportOrg({o.X + x, o.Y + y});
  canvas.IntersectClipRect({0, 0, FWidth, FHeight});
  PaintControl(canvas);
  canvas.RestoreDC(saved);
}

void TControl::PaintControl(TCanvas&) {}

// The end of FControls is the top: PaintTo draws the list from front to back and ControlAtPos
// searches it from the end. TabOrder counts positions in the same list, so moving a windowed
// control here also changes its tab order.
void TControl::BringToFront() {
  if (!FParent) return;
  auto& list = FParent->FControls;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
  FParent->Invalidate();
}

void TControl::SendToBack() {
  if (!FParent) return;
  auto& list = FParent->FControls;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The start of the list is painted first and found last by ControlAtPos, which puts the control
  // below its siblings of the same kind.
  list.insert(list.begin(), this);
  FParent->Invalidate();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

// An event nobody handles climbs to the parent, then its parent, until one handles it. The
// position is passed on unchanged at each step because it is in screen coordinates.
bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  if (!handled && FParent) return FParent->DoMouseWheel(shift, wheelDelta, mousePos);
  return handled;
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::DefaultHandler(TMessage&) {}

void TControl::WndProc(TMessage& m) {
  // Read up front for the mouse cases; other messages ignore the values. The macros give signed
  // 16-bit numbers, so a point left of or above the control is negative, which the click test on
  // button release relies on.
  const int x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
  switch (m.Msg) {
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: {
      TMouseButton b = m.Msg == WM_LBUTTONDOWN ? mbLeft : m.Msg == WM_RBUTTONDOWN ? mbRight : mbMiddle;
      if (!Enabled()) return;
      // Capture is taken before MouseDown, so a handler already finds it set and may give it up.
      if (b == mbLeft && FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
      MouseDown(b, MouseShift(m.WParam), x, y);
      return;
    }
    case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK: {
      TMouseButton b = m.Msg == WM_LBUTTONDBLCLK ? mbLeft : m.Msg == WM_RBUTTONDBLCLK ? mbRight : mbMiddle;
      if (!Enabled()) return;
      if (b == mbLeft && FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
      // DblClick runs before the MouseDown that carries ssDouble. A control without csDoubleClicks
      // gets just that MouseDown.
      if (b == mbLeft && FControlStyle.Contains(csDoubleClicks)) DblClick();
      MouseDown(b, MouseShift(m.WParam) + TShiftState{ssDouble}, x, y);
      return;
    }
    case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP: {
      TMouseButton b = m.Msg == WM_LBUTTONUP ? mbLeft : m.Msg == WM_RBUTTONUP ? mbRight : mbMiddle;
      if (!Enabled()) return;
      // Capture is released before MouseUp and Click, so the handlers run without it.
      if (b == mbLeft && FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
      MouseUp(b, MouseShift(m.WParam), x, y);
      // A click needs the button to be released inside the control. With a width of 80, x = 79
      // clicks while x = 80 or x = -1 does not. MouseUp comes first, then Click.
      if (b == mbLeft && FControlStyle.Contains(csClickEvents) && x >= 0 && y >= 0 && x < FWidth && y < FHeight)
        Click();
      return;
    }
    case WM_MOUSEMOVE: {
      if (gMouseControl != this) {
        TControl* old = gMouseControl;
        // The new control is stored before the old one is told to leave. CM_MOUSELEAVE clears
        // gMouseControl only if it still names the control that is left, so the new value
        // survives. If the leave handler moves the mouse on to another control, the check below
        // skips an enter that is out of date.
        gMouseControl = this;
        if (old) old->Perform(CM_MOUSELEAVE);
        if (gMouseControl == this) Perform(CM_MOUSEENTER);
      }
      MouseMove(MouseShift(m.WParam), x, y);
      if (Application) Application->HintMouseMessage(this, {x, y});
      return;
    }
    case WM_MOUSEWHEEL: {
      // The delta is the signed high word: 0xFF88 becomes -120. The low word holds the key flags.
      // Unlike the other mouse messages, this one carries a screen position.
      int delta = static_cast<int16_t>(HIWORD(m.WParam));
      m.Result = DoMouseWheel(MouseShift(LOWORD(m.WParam)), delta, {x, y}) ? 1 : 0;
      return;
    }
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
    case WM_MOUSELEAVE:
      if (gMouseControl == this) gMouseControl = nullptr;
      if (Application) Application->CancelHintFor(this);
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case WM_SETTEXT:
      // A null pointer sets an empty text.
      SetText(m.LParam ? reinterpret_cast<const char*>(m.LParam) : "");
      m.Result = 1;
      return;
    case WM_GETTEXTLENGTH:
      m.Result = static_cast<LRESULT>(FText.size());
      return;
    case WM_GETTEXT: {
      // WParam is the size of the buffer including the closing zero. For the text "Hello" and a
      // size of 4, n is 3: "Hel" and a zero are written, and Result is 3. With no buffer or size 0
      // nothing is written, since there is no room even for the zero.
      if (!m.LParam || m.WParam == 0) return;
      size_t n = std::min<size_t>(FText.size(), m.WParam - 1);
      std::memcpy(reinterpret_cast<char*>(m.LParam), FText.data(), n);
      reinterpret_cast<char*>(m.LParam)[n] = 0;
      m.Result = static_cast<LRESULT>(n);
      return;
    }
    case CM_HINTSHOW:
      m.Result = 0;
      return;
    case CM_STYLECHANGED:
      Invalidate();
      if (auto* w = dynamic_cast<TWinControl*>(this)) {
        // A fresh message is broadcast, because Broadcast stops at a Result other than 0 and the
        // caller's message might already hold one. Windowed children come through this case as
        // well and pass it further down.
        TMessage copy{CM_STYLECHANGED, 0, 0, 0};
        w->Broadcast(copy);
      }
      return;
    default:
      DefaultHandler(m);
  }
}

// ---- TWinControl ---------------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner), FPadding(std::make_unique<TPadding>(this)) {
  // SetColor also clears FParentColor, so a windowed control starts with its own colour and does
  // not follow its parent until ParentColor is set.
  SetColor(clBtnFace);
  FPadding->OnChange = TNotifyEvent([](void* self, TObject*) { static_cast<TWinControl*>(self)->Realign(); }, this);
}

namespace {
// A child taken off its parent before it is freed can no longer reach the forms above: they forget it (and
// whatever inside it they hold) now.
void ForgetInForms(TWinControl* parent, TControl* child) {
  // True for the child itself and for a control at any depth inside it, since removing the child
  // takes its whole subtree away from the form.
  auto within = [child](TControl* held) {
    for (TControl* c = held; c; c = c->Parent())
      if (c == child) return true;
    return false;
  };
  for (TWinControl* p = parent; p; p = p->Parent())
    if (auto* form = dynamic_cast<TCustomForm*>(p))
      for (TControl* held : {static_cast<TControl*>(form->ActiveControl()), form->DefaultControl(), form->CancelControl()})
        if (held && within(held)) form->ForgetControl(held);
}
}  // namespace

void TWinControl::BeforeDestruction() {
  TControl::BeforeDestruction();
  // Children go while this control is still whole, so that they may look at it while they are destroyed.
  while (!FControls.empty()) {
    // The list is read afresh in each round, because freeing one child can run code that adds or
    // removes others.
    TControl* c = FControls.back();
    ForgetInForms(this, c);
    RemoveControl(c);
    c->Free();
  }
}

// Repeats the loop of BeforeDestruction for children that are still here, for instance when the
// object is destroyed without that call. The window goes last, after the children and their
// windows.
TWinControl::~TWinControl() {
  if (!ComponentState().Contains(csDestroying)) Destroying();
  if (gFocused == this) gFocused = nullptr;
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    ForgetInForms(this, c);
    RemoveControl(c);
    c->Free();
  }
  DestroyHandle();
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FControls[static_cast<size_t>(index)];
}

// Makes c the topmost child. FParent must be set before font, colour, hint and anchors are brought
// up to date, since these read the parent. Inserting a present child does nothing. Cycles are not
// looked for here; SetParent does that before it calls.
void TWinControl::InsertControl(TControl* c) {
  if (!c || c->FParent == this) return;
  if (c->FParent) c->FParent->RemoveControl(c);
  FControls.push_back(c);
  c->FParent = this;
  if (c->FParentFont) c->ParentFontChanged();
  if (c->FParentColor) c->ParentColorChanged();
  if (c->FParentShowHint) c->ParentShowHintChanged(true);
  c->UpdateAnchorRules();
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    // A child gets its window at once if this control has one. If not, CreateChildHandles creates
    // it later together with the parent's.
    if (HandleAllocated()) w->CreateHandle();
  }
  AlignControl(c);
  Invalidate();
}

// Detaches the child without freeing it. A control that is not a child is ignored.
void TWinControl::RemoveControl(TControl* c) {
  auto it = std::find(FControls.begin(), FControls.end(), c);
  if (it == FControls.end()) return;
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    // Focus held by the child or by something inside it is dropped while the parent links still
    // allow the test.
    if (gFocused && (gFocused == w || w->ContainsControl(gFocused))) gFocused = nullptr;
    w->DestroyHandle();
  }
  if (gMouseControl == c) gMouseControl = nullptr;
  // Searched again instead of using the earlier iterator, because destroying the window may have
  // run code that changed the list.
  FControls.erase(std::find(FControls.begin(), FControls.end(), c));
  c->FParent = nullptr;
  c->FAnchorValid = false;
  if (!ComponentState().Contains(csDestroying)) {
    // Only an aligned child leaves a strip that its siblings can take over, so removing others
    // needs no new layout.
    if (c->FAlign != alNone) Realign();
    Invalidate();
  }
}

// Looks at any depth, but a control does not contain itself. Null gives false.
bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control; c; c = c->FParent)
    if (c->FParent == this) return true;
  return false;
}

// Searches from the end of the list, so the topmost of several overlapping children is found. Only
// direct children are looked at, and pos is in this control's client coordinates. A child that is
// skipped as hidden or disabled lets the one below it be found.
TControl* TWinControl::ControlAtPos(TPoint pos, bool allowDisabled, bool allowWinControls) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (!allowWinControls && dynamic_cast<TWinControl*>(c)) continue;
    if (!c->Visible() || (!allowDisabled && !c->Enabled())) continue;
    if (c->BoundsRect().Contains(pos)) return c;
  }
  return nullptr;
}

// Compares without regard to case among the direct children. An empty name finds nothing, even
// though children without a name may exist. The casts to unsigned char are needed because tolower
// is undefined for negative values other than EOF.
TControl* TWinControl::FindChildControl(const std::string& name) const {
  for (TControl* c : FControls)
    if (!name.empty() && c->Name().size() == name.size() &&
        std::equal(name.begin(), name.end(), c->Name().begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
      return c;
  return nullptr;
}

void TWinControl::Broadcast(TMessage& m) {
  // The copy keeps the loop valid if a handler adds or removes children. The first child that sets
  // Result ends the round, so callers start with a Result of 0.
  std::vector<TControl*> copy = FControls;
  for (TControl* c : copy) {
    c->Perform(m);
    if (m.Result != 0) return;
  }
}

// FAlignLevel counts nested suspensions. Only the call that brings it back to 0 lays out, once,
// however many requests came in between; surplus calls do nothing.
void TWinControl::EnableAlign() {
  if (FAlignLevel > 0 && --FAlignLevel == 0 && FAlignPending) {
    FAlignPending = false;
    Realign();
  }
}

// Lays out the children, giving aControl, the one that changed, a say in the order. While
// suspended the request is merely remembered. Requests made during a pass, such as from a Resize
// handler, are dropped, since they would otherwise recurse.
void TWinControl::AlignControl(TControl* aControl) {
  if (ComponentState().Contains(csDestroying)) return;
  if (FAlignLevel > 0) {
    FAlignPending = true;
    return;
  }
  if (FAligning) return;
  FAligning = true;
  try {
    TRect rect = ClientRect();
    AlignControls(aControl, rect);
  } catch (...) {
    // Without this reset, one exception would leave the flag set and block later layouts of this
    // control for good.
    FAligning = false;
    throw;
  }
  FAligning = false;
}

void TWinControl::Realign() { AlignControl(nullptr); }

// Padding narrows the area for aligned children. Children placed by anchors are measured against
// the full client area instead.
void TWinControl::AdjustClientRect(TRect& rect) {
  rect.Left += FPadding->Left();
  rect.Top += FPadding->Top();
  rect.Right -= FPadding->Right();
  rect.Bottom -= FPadding->Bottom();
}

void AlignControlsIn(TWinControl* parent, TControl* aControl, TRect& rect) {
  // Hidden children take no room, except in the designer, where they still have to be seen and
  // moved.
  auto visible = [&](TControl* c) { return c->Visible() || c->ComponentState().Contains(csDesigning); };
  // Orders children of one side by the edge they cling to, the outermost first. At a tie, top and
  // left keep the list order because of the strict comparison, while bottom and right put the
  // later child nearer the edge.
  auto before = [](TControl* c1, TControl* c2, TAlign a) {
    switch (a) {
      case alTop: return c1->Top() < c2->Top();
      case alBottom: return c1->Top() + c1->Height() >= c2->Top() + c2->Height();
      case alLeft: return c1->Left() < c2->Left();
      case alRight: return c1->Left() + c1->Width() >= c2->Left() + c2->Width();
      default: return false;
    }
  };
  // Each side cuts its strip from rect before the next is handled, so top and bottom get the full
  // width and left and right what is between them. In 200 x 100, a top child of height 20 gets (0,
  // 0, 200, 20), a left child of width 50 then gets (0, 20, 50, 80), and a client child gets the
  // remaining (50, 20, 150, 80). alCustom is not placed here.
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> list;
    // The changed control is entered first, so at a tie for top or left it comes before its
    // siblings: moved to Top 0, it goes above the one already there.
    if (aControl && aControl->Parent() == parent && aControl->Align() == a && visible(aControl)) list.push_back(aControl);
    for (int i = 0; i < parent->ControlCount(); ++i) {
      TControl* c = parent->Controls(i);
      if (c == aControl || c->Align() != a || !visible(c)) continue;
      // Insertion by position: c goes before the first entry that before() ranks behind it, or to
      // the end.
      size_t j = 0;
      while (j < list.size() && !before(c, list[j], a)) ++j;
      list.insert(list.begin() + static_cast<long>(j), c);
    }
    for (TControl* c : list) {
      int ml = 0, mt = 0, mr = 0, mb = 0;
      if (c->AlignWithMargins()) {
        ml = c->Margins()->Left();
        mt = c->Margins()->Top();
        mr = c->Margins()->Right();
        mb = c->Margins()->Bottom();
      }
      int left = c->Left(), top = c->Top(), width = c->Width(), height = c->Height();
      switch (a) {
        case alTop:
          left = rect.Left + ml;
          top = rect.Top + mt;
          width = rect.Width() - ml - mr;
          rect.Top += height + mt + mb;
          break;
        case alBottom:
          left = rect.Left + ml;
          // The bottom margin lies between the control and the edge of rect; the strip cut off
          // below includes both margins as well as the height.
          top = rect.Bottom - height - mb;
          width = rect.Width() - ml - mr;
          rect.Bottom -= height + mt + mb;
          break;
        case alLeft:
          left = rect.Left + ml;
          top = rect.Top + mt;
          height = rect.Height() - mt - mb;
          rect.Left += width + ml + mr;
          break;
        case alRight:
          left = rect.Right - width - mr;
          top = rect.Top + mt;
          height = rect.Height() - mt - mb;
          rect.Right -= width + ml + mr;
          break;
        // rect is not reduced here, so several alClient children share the same area and lie on
        // top of one another.
        case alClient:
          left = rect.Left + ml;
          top = rect.Top + mt;
          width = rect.Width() - ml - mr;
          height = rect.Height() - mt - mb;
          break;
        default: break;
      }
      // Strips may use up more than there is, which leaves rect with a negative width or height;
      // the size is then held at 0.
      c->SetBounds(left, top, std::max(0, width), std::max(0, height));
    }
  }
  // Anchored children are measured against the whole client area, the same size that
  // UpdateAnchorRules stored, and not against what the aligned ones left over. Within
  // AlignControl, FAligning is set, so these moves keep the baseline.
  TRect client = parent->ClientRect();
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c->Align() == alNone) c->AnchorMove(client.Width(), client.Height());
  }
}

void TWinControl::AlignControls(TControl* aControl, TRect& rect) {
  AdjustClientRect(rect);
  AlignControlsIn(this, aControl, rect);
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  // Whether the size or place changes is worked out before TControl::SetBounds overwrites the old
  // values. The constraints are applied here too, because a size they push back to the old one
  // needs no new layout.
  int w = std::max(0, width), h = std::max(0, height);
  Constraints()->Apply(w, h);
  bool sized = w != FWidth || h != FHeight;
  bool moved = left != FLeft || top != FTop;
  TControl::SetBounds(left, top, width, height);
  if (sized) Realign();
  // Window records hold screen positions, so a move alone also has to be written to the table, for
  // this window and those inside it.
  if ((sized || moved) && HandleAllocated()) UpdateWindowInfo();
}

void TWinControl::SetVisible(bool v) {
  if (v == Visible()) return;
  TControl::SetVisible(v);
  // Focus cannot stay on a control that is no longer visible, whether it is this one or something
  // inside it.
  if (!v && gFocused && (gFocused == this || ContainsControl(gFocused))) gFocused = nullptr;
  if (HandleAllocated()) wintable::SetVisible(FHandle, v);
}

// Two switches must both be on: the Enabled property and the window state set by
// EnableWindowInternal. Turning the window off and on again thus leaves the property as the user
// set it.
bool TWinControl::Enabled() const { return TControl::Enabled() && FWindowEnabled; }

void TWinControl::SetEnabled(bool v) {
  TControl::SetEnabled(v);
  if (HandleAllocated()) wintable::SetEnabled(FHandle, Enabled());
}

void TWinControl::EnableWindowInternal(bool enabled) {
  if (enabled == FWindowEnabled) return;
  FWindowEnabled = enabled;
  // The table gets the combined state, so a window enabled here stays disabled there while its
  // Enabled property is false.
  if (HandleAllocated()) wintable::SetEnabled(FHandle, Enabled());
  Perform(WM_ENABLE, enabled ? 1 : 0, 0);
}

void TWinControl::SetText(const std::string& v) {
  TControl::SetText(v);
  if (HandleAllocated()) wintable::SetText(FHandle, Text());
}

// Everything around the area that PaintTo gives to the children: the control's own frame plus the
// edge and scroll bars. ClientRect takes off the latter part alone.
TRect TWinControl::NonClientInsets() const {
  TRect frame = FrameInsets(), style = StyleInsets();
  return {frame.Left + style.Left, frame.Top + style.Top, frame.Right + style.Right, frame.Bottom + style.Bottom};
}

TRect TWinControl::StyleInsets() const {
  TRect r;
  // The edge is assigned before the bars are added: the right and bottom insets may hold both, the
  // left and top just the edge.
  if (FWindowExStyle & WS_EX_CLIENTEDGE) r = {kClientEdgeWidth, kClientEdgeWidth, kClientEdgeWidth, kClientEdgeWidth};
  if (ScrollBarShown(SB_VERT)) r.Right += kWindowScrollBarSize;
  if (ScrollBarShown(SB_HORZ)) r.Bottom += kWindowScrollBarSize;
  return r;
}

void TWinControl::PaintNonClient(TCanvas& canvas) {
  const TRect ins = StyleInsets();
  if (!ins.Left && !ins.Top && !ins.Right && !ins.Bottom) return;
  if (!StyleServices()->IsSystemStyle())
    if (TStyleHookClass hook = TStyleEngine::FindStyleHook(ClassName())) {
      hook(this)->PaintNC(canvas);
      return;
    }
  // Without a hook the system draws these parts, in its own colours whatever the application's style.
  PaintWindowNonClient(*this, canvas, *TStyleManager::SystemStyle());
}

// Starts at (0, 0) in spite of the insets, because client coordinates begin inside the edge;
// ClientOrigin adds the left and top insets in turn. A control smaller than its edge and bars has
// an empty client area, not a negative one.
TRect TWinControl::ClientRect() const {
  TRect r = TControl::ClientRect(), ins = StyleInsets();
  return {0, 0, std::max(0, r.Width() - ins.Left - ins.Right), std::max(0, r.Height() - ins.Top - ins.Bottom)};
}

TPoint TWinControl::ClientOrigin() const {
  TPoint o = TControl::ClientOrigin();
  TRect ins = StyleInsets();
  return {o.X + ins.Left, o.Y + ins.Top};
}

// A bar shows when the window has its style bit and SetScrollInfo has not hidden it.
bool TWinControl::ScrollBarShown(int bar) const {
  if (bar != SB_VERT && bar != SB_HORZ) return false;
  return (FWindowStyle & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) && !FScrollBars[bar].Hidden;
}

bool TWinControl::ScrollBarEnabled(int bar) const {
  if (!ScrollBarShown(bar)) return false;
  const TWindowScrollBar& b = FScrollBars[bar];
  // There is something to scroll only if the range is larger than a page: for 0..99 and a page of
  // 100, 100 > 100 is false and the bar is disabled.
  return b.Max - b.Min + 1 > b.Page && b.Page >= 0 && b.Max > b.Min;
}

// Takes over the fields named in fMask, then brings page and position into range, and returns the
// position really stored, which may differ from the one asked for.
int TWinControl::SetScrollInfo(int bar, const SCROLLINFO& info, bool redraw) {
  if (bar != SB_VERT && bar != SB_HORZ) return 0;
  TWindowScrollBar& b = FScrollBars[bar];
  const bool wasShown = ScrollBarShown(bar);
  if (info.fMask & SIF_RANGE) {
    b.Min = info.nMin;
    // A maximum below the minimum is raised to it, so that the clamps further down get a valid
    // range.
    b.Max = std::max(info.nMin, info.nMax);
  }
  // nPage is unsigned; without the cap a large value would turn negative in the cast.
  if (info.fMask & SIF_PAGE) b.Page = static_cast<int>(std::min<UINT>(info.nPage, 0x7FFFFFFF));
  if (info.fMask & SIF_POS) b.Pos = info.nPos;
  b.Page = std::min(b.Page, b.Max - b.Min + 1);
  // The last position is the one where the final page still fits: for 0..99 and a page of 10 it is
  // 99 - 9 = 90. A page of 0 or 1 allows positions up to 99.
  b.Pos = std::clamp(b.Pos, b.Min, std::max(b.Min, b.Max - std::max(b.Page - 1, 0)));
  const bool scrollable = b.Max - b.Min + 1 > b.Page && b.Max > b.Min;
  // Visibility is decided again only when range or page is given, so a call that sets just the
  // position leaves it alone. SIF_DISABLENOSCROLL keeps a bar shown though there is nothing to
  // scroll.
  if (info.fMask & (SIF_RANGE | SIF_PAGE)) b.Hidden = !scrollable && !(info.fMask & SIF_DISABLENOSCROLL);
  if (ScrollBarShown(bar) != wasShown) {
    // The client area changed, as a shown or hidden bar changes it on Windows.
    UpdateWindowInfo();
    Realign();
    Resize();
  }
  if (redraw) Invalidate();
  return b.Pos;
}

// Fills just the fields asked for in fMask. For a bar that is not shown it returns false and
// leaves info untouched. No separate drag position is kept, so nTrackPos is the stored position.
bool TWinControl::GetScrollInfo(int bar, SCROLLINFO& info) const {
  if (!ScrollBarShown(bar)) return false;
  const TWindowScrollBar& b = FScrollBars[bar];
  if (info.fMask & SIF_RANGE) {
    info.nMin = b.Min;
    info.nMax = b.Max;
  }
  if (info.fMask & SIF_PAGE) info.nPage = static_cast<UINT>(b.Page);
  if (info.fMask & SIF_POS) info.nPos = b.Pos;
  if (info.fMask & SIF_TRACKPOS) info.nTrackPos = b.Pos;
  return true;
}

// Left and Top count from the parent's client area, inside its edge, hence ClientOrigin. Without a
// parent the bounds are taken as screen positions.
TRect TWinControl::WindowRectOnScreen() const {
  if (!FParent) return BoundsRect();
  TPoint o = FParent->ClientOrigin();
  return Bounds(o.X + FLeft, o.Y + FTop, FWidth, FHeight);
}

// ---- handles -------------------------------------------------------------------------------------------

HWND TWinControl::Handle() {
  // The window is created on first use, the parent's before this one. Creating the parent's also
  // creates those of its children, so FHandle is tested again to avoid a second window.
  if (!FHandle) {
    if (FParent) FParent->HandleNeeded();
    if (!FHandle) CreateHandle();
  }
  return FHandle;
}

void TWinControl::SetParentWindow(HWND hwnd) {
  if (hwnd == FParentWindow) return;
  FParentWindow = hwnd;
  // Parent and child style are fixed when the window is made, so a new parent window needs a new
  // handle. With an FParent, this value has no effect.
  if (HandleAllocated() && !FParent) RecreateWnd();
}

void TWinControl::CreateParams(TCreateParams& p) {
  p.Caption = Text();
  p.Style = FParent || FParentWindow ? WS_CHILD | WS_CLIPSIBLINGS : WS_POPUP;
  if (Visible()) p.Style |= WS_VISIBLE;
  // Reads the property alone; a window disabled by EnableWindowInternal does not get this bit. The
  // record made in CreateWnd holds the combined state.
  if (!TControl::Enabled()) p.Style |= WS_DISABLED;
  if (FTabStop) p.Style |= WS_TABSTOP;
  p.ExStyle = 0;
  p.X = FLeft;
  p.Y = FTop;
  p.Width = FWidth;
  p.Height = FHeight;
  // Reads the parent's field directly: calling Handle() here could create windows in the middle of
  // creating one.
  p.WndParent = FParent ? FParent->FHandle : FParentWindow;
  p.WinClassName = ClassName();
}

// The children come after this control's own window because their records store its handle as
// their parent.
void TWinControl::CreateHandle() {
  if (FHandle) return;
  CreateWnd();
  CreateChildHandles();
}

void TWinControl::CreateChildHandles() {
  // Works on a copy, since creating a window may run code that changes the list. Children that
  // already have a window are passed over.
  std::vector<TControl*> copy = FControls;
  for (TControl* c : copy)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && !w->FHandle) w->CreateHandle();
}

void TWinControl::CreateWnd() {
  assert(rtl::MainLoop::IsMainThread());
  TCreateParams p;
  CreateParams(p);
  // The lambda holds a bare pointer to this control, so DestroyWnd has to unregister the handle
  // before the object goes.
  FHandle = rtl::MainLoop::RegisterWindow([this](TMessage& m) { MainWndProc(m); });
  wintable::TRecord r;
  r.Control = this;
  r.ClassName = p.WinClassName.empty() ? ClassName() : p.WinClassName;
  r.Text = Text();
  r.Rect = WindowRectOnScreen();
  r.Client = {ClientWidth(), ClientHeight()};
  r.Visible = Visible();
  r.Enabled = Enabled();
  r.Parent = FParent ? FParent->FHandle : FParentWindow;
  // Only a window without any parent has an owner; it is whatever CreateParams left in WndParent.
  r.Owner = FParent || FParentWindow ? nullptr : p.WndParent;
  r.Style = p.Style;
  // Button controls get their kind put into the type bits of the style; the other bits stay as
  // CreateParams set them.
  if (DWORD button = 0; wintable::ButtonStyleOf(this, button)) r.Style = (r.Style & ~BS_TYPEMASK) | button;
  r.ExStyle = p.ExStyle;
  // The sizes above were worked out with the former styles. If scroll bars or edge differ in the
  // new ones, the client area does too, so it is measured again once the fields hold the new
  // styles.
  const bool insetsChange = (FWindowStyle ^ p.Style) & (WS_VSCROLL | WS_HSCROLL) ||
                            (FWindowExStyle ^ p.ExStyle) & WS_EX_CLIENTEDGE;
  FWindowStyle = p.Style;
  FWindowExStyle = p.ExStyle;
  if (insetsChange) {
    r.Rect = WindowRectOnScreen();
    r.Client = {ClientWidth(), ClientHeight()};
  }
  r.ProcessId = WindowProcessId();
  wintable::Add(FHandle, r);
}

// A value of 0 means taking the id from above. The resulting id goes to this window and those
// below it, but stops at a child with an id of its own, along with everything inside that child.
void TWinControl::SetWindowProcessId(DWORD pid) {
  FWindowProcessId = pid;
  const DWORD effective = WindowProcessId();
  std::function<void(TWinControl*)> apply = [&](TWinControl* w) {
    if (w->FHandle) wintable::SetProcessId(w->FHandle, effective);
    for (TControl* c : w->FControls)
      if (auto* child = dynamic_cast<TWinControl*>(c); child && child->FWindowProcessId == 0) apply(child);
  };
  apply(this);
}

// The nearest id other than 0, from this control upwards; failing that, the id of the running
// process.
DWORD TWinControl::WindowProcessId() const {
  for (const TWinControl* w = this; w; w = w->FParent)
    if (w->FWindowProcessId) return w->FWindowProcessId;
  return static_cast<DWORD>(::getpid());
}

// Windows inside go before this one. FDestroyingHandle turns a second call during that time, for
// example from a child's removal, into a no-op.
void TWinControl::DestroyHandle() {
  if (!FHandle || FDestroyingHandle) return;
  FDestroyingHandle = true;
  std::vector<TControl*> copy = FControls;
  for (TControl* c : copy)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  DestroyWnd();
  FDestroyingHandle = false;
}

void TWinControl::DestroyWnd() {
  if (!FHandle) return;
  HWND h = FHandle;
  // Cleared first, so that code running during the removal already finds the control without a
  // window.
  FHandle = nullptr;
  wintable::Remove(h);
  rtl::MainLoop::UnregisterWindow(h);
}

// Replaces the windows of the children as well. Handles read before this call are no longer valid
// afterwards.
void TWinControl::RecreateWnd() {
  if (!FHandle) return;
  DestroyHandle();
  CreateHandle();
}

void TWinControl::UpdateWindowInfo() {
  if (!FHandle) return;
  wintable::SetRect(FHandle, WindowRectOnScreen(), {ClientWidth(), ClientHeight()});
  wintable::SetText(FHandle, Text());
  wintable::SetVisible(FHandle, Visible());
  wintable::SetEnabled(FHandle, Enabled());
  // A child's screen rectangle depends on where this window lies, so the change is carried down. A
  // child without a window ends the walk on its branch.
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->UpdateWindowInfo();
}

void TWinControl::MainWndProc(TMessage& m) {
  // Exceptions stop here and go to Application, since the message loop that calls this has no
  // caller waiting for them.
  try {
    Perform(m);
  } catch (...) {
    HandleControlException(this);
  }
}

// ---- focus and keys ------------------------------------------------------------------------------------

int TWinControl::TabOrder() const {
  // The position among the parent's windowed children; windowless ones do not count. In the list
  // label, edit, button, the button has tab order 1. Without a parent it is -1.
  if (!FParent) return -1;
  int order = 0;
  for (TControl* c : FParent->FControls) {
    if (c == this) return order;
    if (dynamic_cast<TWinControl*>(c)) ++order;
  }
  return -1;
}

void TWinControl::SetTabOrder(int order) {
  if (!FParent) return;
  auto& list = FParent->FControls;
  // The control is taken out first and the place is counted among the rest. With A, B, C and
  // C.SetTabOrder(0), the list is A, B, and C goes before A. A number past the end, or a negative
  // one, matches no place and puts the control last. The stacking order changes with it.
  list.erase(std::remove(list.begin(), list.end(), static_cast<TControl*>(this)), list.end());
  int seen = 0;
  auto it = list.begin();
  for (; it != list.end(); ++it) {
    if (!dynamic_cast<TWinControl*>(*it)) continue;
    if (seen == order) break;
    ++seen;
  }
  list.insert(it, this);
}

// A hidden or disabled control at a level above is enough to refuse the focus.
bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return gFocused == this; }

void TWinControl::SetFocus() {
  if (!CanFocus()) throw rtl::EInvalidOperation("Cannot focus a disabled or invisible window");
  if (gFocused == this) return;
  TWinControl* old = gFocused;
  // Set before the old control's DoExit, so its handlers already see where the focus goes. If one
  // of them moves it elsewhere, the check below gives way to that choice. The form hears of the
  // change before OnEnter runs.
  gFocused = this;
  if (old) old->DoExit();
  if (gFocused != this) return;
  if (TCustomForm* form = GetParentForm(this, false)) form->FocusChanged(this);
  DoEnter();
}

void TWinControl::DoEnter() {
  Perform(CM_ENTER);
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  Perform(CM_EXIT);
  if (OnExit) OnExit(this);
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char16_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

// Returns true for key messages, which then go no further. The form sees a key first if KeyPreview
// is on, and a handler swallows a key by setting it to 0. The test form != this keeps a form from
// getting its own key twice.
bool TWinControl::HandleKeyMessage(TMessage& m) {
  TCustomForm* form = GetParentForm(this);
  bool preview = form && form != this && form->KeyPreview();
  switch (m.Msg) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: {
      uint16_t key = static_cast<uint16_t>(m.WParam);
      TShiftState shift = KeyDataToShiftState(m.LParam);
      if (preview) form->KeyDown(key, shift);
      if (key != 0) KeyDown(key, shift);
      if (key == 0) return true;
      // Keys used for moving around in a form, with VK_LEFT to VK_DOWN covering the four arrows.
      // The control is asked first: if it answers DLGC_WANTTAB, Tab stays with it; otherwise the
      // form gets it as CM_DIALOGKEY. This comes after the handlers, so a key set to 0 does not
      // reach the form.
      if (key == VK_RETURN || key == VK_ESCAPE || key == VK_TAB || (key >= VK_LEFT && key <= VK_DOWN)) {
        LRESULT code = Perform(WM_GETDLGCODE, key, 0);
        bool wanted = (code & DLGC_WANTALLKEYS) || (key == VK_TAB && (code & DLGC_WANTTAB)) ||
                      (key >= VK_LEFT && key <= VK_DOWN && (code & DLGC_WANTARROWS));
        if (!wanted && form) form->Perform(CM_DIALOGKEY, key, m.LParam);
      }
      return true;
    }
    case WM_CHAR: {
      char16_t ch = static_cast<char16_t>(m.WParam);
      if (preview) form->KeyPress(ch);
      if (ch != 0) KeyPress(ch);
      return true;
    }
    case WM_KEYUP: case WM_SYSKEYUP: {
      uint16_t key = static_cast<uint16_t>(m.WParam);
      TShiftState shift = KeyDataToShiftState(m.LParam);
      if (preview) form->KeyUp(key, shift);
      if (key != 0) KeyUp(key, shift);
      return true;
    }
    default: return false;
  }
}

void TWinControl::WndProc(TMessage& m) {
  if (HandleKeyMessage(m)) return;
  switch (m.Msg) {
    case WM_SETFOCUS:
      // Tested here because SetFocus throws for a control that cannot take the focus; the message
      // is then ignored.
      if (CanFocus()) SetFocus();
      return;
    case WM_GETDLGCODE:
      m.Result = 0;
      return;
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONUP:
    case WM_MBUTTONUP: case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK: case WM_MOUSEMOVE: {
      // Windowless children get the mouse through their parent's window, as on Windows.
      TPoint p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      // Disabled children are skipped, and so are windowed ones, which have windows of their own.
      // If no child is hit, the message is this control's own.
      if (TControl* c = ControlAtPos(p, false, false)) {
        // The position is changed to the child's coordinates: (30, 12) over a child at (10, 10)
        // becomes (20, 2). The child's Result is handed back to the sender.
        TMessage fwd{m.Msg, m.WParam, MAKELPARAM(p.X - c->Left(), p.Y - c->Top()), 0};
        c->Perform(fwd);
        m.Result = fwd.Result;
        return;
      }
      break;
    }
    default: break;
  }
  TControl::WndProc(m);
}

// ---- painting ------------------------------------------------------------------------------------------

void TWinControl::PaintControl(TCanvas& canvas) {
  // Fills only the inside; frame, edge and scroll bars are drawn separately.
  TRect ins = NonClientInsets();
  canvas.Brush()->SetColor(Color());
  canvas.Brush()->SetStyle(bsSolid);
  canvas.FillRect({ins.Left, ins.Top, FWidth - ins.Right, FHeight - ins.Bottom});
}

void TWinControl::PaintTo(TCanvas& canvas, int x, int y) {
  int saved = canvas.SaveDC();
  TPoint o = canvas.ViewportOrg();
  canvas.SetViewportOrg({o.X + x, o.Y + y});
  canvas.IntersectClipRect({0, 0, FWidth, FHeight});
  // The control's own surface comes first, since the children are drawn over it.
  PaintControl(canvas);
  TRect ins = NonClientInsets();
  // Children are cut off at the inner area, so they cannot draw over the edge and scroll bars.
  canvas.IntersectClipRect({ins.Left, ins.Top, FWidth - ins.Right, FHeight - ins.Bottom});
  // Windowless children first: windowed children always lie above them.
  for (int pass = 0; pass < 2; ++pass)
    for (TControl* c : FControls) {
      bool windowed = dynamic_cast<TWinControl*>(c) != nullptr;
      // The first pass takes the windowless children, the second the windowed ones; within each
      // pass the list order decides what lies on top.
      if (windowed != (pass == 1) || !c->Visible()) continue;
      c->PaintTo(canvas, ins.Left + c->Left(), ins.Top + c->Top());
    }
  canvas.RestoreDC(saved);
  // The narrower clipping for the children would hide the edge and bars, so the state is restored
  // and set up again for the full bounds.
  saved = canvas.SaveDC();
  canvas.SetViewportOrg({o.X + x, o.Y + y});
  canvas.IntersectClipRect({0, 0, FWidth, FHeight});
  PaintNonClient(canvas);
  canvas.RestoreDC(saved);
}

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), FCanvas(std::make_unique<TRecordingCanvas>()) {}

TCustomControl::~TCustomControl() = default;

namespace {
// Runs paint with canvas as the control's paint canvas (set up with its font and colour), restoring the
// previous paint canvas also when paint raises.
template <class F>
void PaintThrough(TCanvas& canvas, TCanvas*& paintCanvas, TFont* font, TColor color, F&& paint) {
  canvas.Font()->Assign(font);
  canvas.Brush()->SetColor(color);
  canvas.Brush()->SetStyle(bsSolid);
  // The previous canvas is kept because painting can nest: a Repaint from within Paint puts its
  // own canvas in place and must give the outer one back.
  TCanvas* previous = std::exchange(paintCanvas, &canvas);
  try {
    paint();
  } catch (...) {
    paintCanvas = previous;
    throw;
  }
  paintCanvas = previous;
}

// Repaints a control into its own recording canvas, clipped to its bounds.
template <class F>
void RepaintOwnCanvas(TRecordingCanvas& own, int width, int height, F&& paintControl) {
  // Cleared first, so the recording holds the latest painting alone and does not grow with each
  // repaint.
  own.Clear();
  int saved = own.SaveDC();
  own.IntersectClipRect({0, 0, width, height});
  paintControl(own);
  own.RestoreDC(saved);
}
}  // namespace

void TCustomControl::PaintControl(TCanvas& canvas) {
  // An opaque control covers its whole area in Paint, so filling the background first would be
  // wasted.
  if (!ControlStyle().Contains(csOpaque)) TWinControl::PaintControl(canvas);
  // Paint draws the client area, which lies inside the edge and scroll bars of the window's styles.
  const TRect ins = StyleInsets();
  const bool inset = ins.Left || ins.Top || ins.Right || ins.Bottom;
  int saved = 0;
  if (inset) {
    saved = canvas.SaveDC();
    // Clipping comes before the move of the origin, because its rectangle is given in the
    // control's outer coordinates. After the move, (0, 0) in Paint is the corner of the client
    // area.
    canvas.IntersectClipRect({ins.Left, ins.Top, Width() - ins.Right, Height() - ins.Bottom});
    const TPoint o = canvas.ViewportOrg();
    canvas.SetViewportOrg({o.X + ins.Left, o.Y + ins.Top});
  }
  try {
    PaintThrough(canvas, FPaintCanvas, Font(), Color(), [this] { Paint(); });
  } catch (...) {
    if (inset) canvas.RestoreDC(saved);
    throw;
  }
  if (inset) canvas.RestoreDC(saved);
}

void TCustomControl::Repaint() {
  Invalidate();
  // Paints at once into the control's own recording canvas; Invalidate has merely counted the
  // request.
  RepaintOwnCanvas(*FCanvas, Width(), Height(), [this](TCanvas& c) { PaintControl(c); });
}

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), FCanvas(std::make_unique<TRecordingCanvas>()) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::PaintControl(TCanvas& canvas) {
  // No background is filled, so what the parent painted beneath shows through wherever Paint draws
  // nothing.
  PaintThrough(canvas, FPaintCanvas, Font(), Color(), [this] { Paint(); });
}

void TGraphicControl::Repaint() {
  Invalidate();
  RepaintOwnCanvas(*FCanvas, Width(), Height(), [this](TCanvas& c) { PaintControl(c); });
}

// ---- helpers -------------------------------------------------------------------------------------------

TCustomForm* GetParentForm(const TControl* control, bool topForm) {
  // The search starts with the control itself, so a form finds itself. With topForm false the
  // nearest form is returned; with true the walk goes on and the outermost one remains. The result
  // is null if there is none.
  TCustomForm* found = nullptr;
  for (const TControl* c = control; c; c = c->Parent()) {
    if (auto* f = dynamic_cast<const TCustomForm*>(c)) {
      found = const_cast<TCustomForm*>(f);
      if (!topForm) return found;
    }
  }
  return found;
}

TWinControl* FindControl(HWND hwnd) {
  wintable::TRecord r;
  return wintable::Get(hwnd, r) ? r.Control : nullptr;
}

// ---- mouse capture -------------------------------------------------------------------------------------

HWND GetCapture() {
  assert(rtl::MainLoop::IsMainThread());
  // A window can go while it holds the capture. That is noticed here, on the next query, and both
  // variables are cleared together.
  if (gCaptureWnd && !IsWindow(gCaptureWnd)) {
    gCaptureWnd = nullptr;
    gCaptureControl = nullptr;
  }
  return gCaptureWnd;
}

HWND SetCapture(HWND hwnd) {
  HWND previous = GetCapture();
  // Null or a handle that is no window amounts to releasing the capture.
  gCaptureWnd = hwnd && IsWindow(hwnd) ? hwnd : nullptr;
  gCaptureControl = FindControl(gCaptureWnd);
  return previous;
}

bool ReleaseCapture() {
  assert(rtl::MainLoop::IsMainThread());
  gCaptureWnd = nullptr;
  gCaptureControl = nullptr;
  return true;
}

// Asks GetCapture first, so a capture whose window is gone counts as none.
TControl* GetCaptureControl() { return GetCapture() ? gCaptureControl : nullptr; }

bool TControl::MouseCapture() const { return GetCaptureControl() == this; }

void TControl::SetMouseCapture(bool v) {
  // Also keeps a control that does not hold the capture from releasing that of another.
  if (MouseCapture() == v) return;
  if (!v) {
    ReleaseCapture();
    return;
  }
  // A windowless control captures through its parent's window, as on Windows.
  auto* windowed = dynamic_cast<TWinControl*>(this);
  HWND hwnd = windowed ? windowed->Handle() : FParent ? FParent->Handle() : nullptr;
  if (!hwnd) return;
  SetCapture(hwnd);
  // Has to follow SetCapture, which enters the control that owns the window; for a windowless
  // control that would be its parent.
  gCaptureControl = this;
}

namespace input {

TControl* MouseControl() { return gMouseControl; }

namespace {
// Delivers a message straight to the control, with gKeyShift set to shift for that time so that
// MouseShift and KeyDataToShiftState see it. The earlier value comes back even after an exception,
// which goes on to the caller. A null control is ignored.
void Send(TControl* c, UINT msg, WPARAM w, LPARAM l, TShiftState shift) {
  if (!c) return;
  TShiftState saved = gKeyShift;
  gKeyShift = shift;
  TMessage m{msg, w, l, 0};
  try {
    c->Perform(m);
  } catch (...) {
    gKeyShift = saved;
    throw;
  }
  gKeyShift = saved;
}
}  // namespace

void MouseMove(TControl* c, int x, int y, TShiftState shift) {
  Send(c, WM_MOUSEMOVE, MouseKeys(shift, mbLeft, false), MAKELPARAM(x, y), shift);
}

void MouseDown(TControl* c, TMouseButton b, int x, int y, TShiftState shift) {
  UINT msg = b == mbLeft ? WM_LBUTTONDOWN : b == mbRight ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
  Send(c, msg, MouseKeys(shift, b, true), MAKELPARAM(x, y), shift);
}

void MouseUp(TControl* c, TMouseButton b, int x, int y, TShiftState shift) {
  UINT msg = b == mbLeft ? WM_LBUTTONUP : b == mbRight ? WM_RBUTTONUP : WM_MBUTTONUP;
  Send(c, msg, MouseKeys(shift, b, false), MAKELPARAM(x, y), shift);
}

void Click(TControl* c, int x, int y, TMouseButton b, TShiftState shift) {
  // Position is in the control's own coordinates. The two messages cause MouseDown, MouseUp and,
  // for a control with csClickEvents hit inside, Click.
  MouseDown(c, b, x, y, shift);
  MouseUp(c, b, x, y, shift);
}

void DblClick(TControl* c, int x, int y) {
  // Follows the sequence of Windows: down, up, double-click in place of the second down, and up
  // again.
  Click(c, x, y);
  Send(c, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y), {});
  MouseUp(c, mbLeft, x, y);
}

void MouseLeave(TControl* c) { Send(c, CM_MOUSELEAVE, 0, 0, {}); }

void MouseWheel(TControl* c, int delta, int x, int y, TShiftState shift) {
  // Send has its own test for null, but the conversion to screen coordinates before it already
  // needs the control.
  if (!c) return;
  TPoint s = c->ClientToScreen({x, y});
  Send(c, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeys(shift, mbLeft, false)), delta), MAKELPARAM(s.X, s.Y),
       shift);
}

void KeyDown(TWinControl* c, uint16_t key, TShiftState shift) {
  // With Alt held the system form of the message is used and the Alt bit is set in the data,
  // because KeyDataToShiftState reads Alt from there and not from gKeyShift.
  Send(c, shift.Contains(ssAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN, key, shift.Contains(ssAlt) ? KF_ALTDOWN_LPARAM : 0, shift);
}

void KeyUp(TWinControl* c, uint16_t key, TShiftState shift) {
  Send(c, shift.Contains(ssAlt) ? WM_SYSKEYUP : WM_KEYUP, key, shift.Contains(ssAlt) ? KF_ALTDOWN_LPARAM : 0, shift);
}

// Passes the present gKeyShift on, so the shift state stays as it is while the character is
// handled.
void KeyPress(TWinControl* c, char16_t ch) { Send(c, WM_CHAR, ch, 0, gKeyShift); }

// Plays a whole keystroke: down, the character if the key has one, then up. Letter keys have the
// codes of capitals, so without Shift 32 is added: 'A' (65) becomes 'a' (97). Digits ignore Shift.
// With Ctrl or Alt no character is sent.
void Key(TWinControl* c, uint16_t key, TShiftState shift) {
  KeyDown(c, key, shift);
  char16_t ch = 0;
  if (key == VK_RETURN) ch = u'\r';
  else if (key == VK_ESCAPE) ch = 0x1B;
  else if (key == VK_BACK) ch = 0x08;
  else if (key == VK_SPACE) ch = u' ';
  else if (key >= '0' && key <= '9') ch = key;
  else if (key >= 'A' && key <= 'Z') ch = shift.Contains(ssShift) ? key : static_cast<char16_t>(key + 32);
  if (ch && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) KeyPress(c, ch);
  KeyUp(c, key, shift);
}

void Scroll(TWinControl* c, bool vertical, int code, int pos) {
  Send(c, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), 0, {});
}

}  // namespace input

// ---- published properties ------------------------------------------------------------------------------

namespace {

const std::vector<std::string> kAlignNames = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"};

TPropInfo AnchorsProp() {
  TPropInfo p{"Anchors", tkSet, "TAnchors", {"akLeft", "akTop", "akRight", "akBottom"}, {}, {}};
  // The set travels as an integer with one bit per member. The cast is used without a test because
  // the table is meant for TControl objects, as its IsInstanceOf check states.
  p.Get = [](TObject* o) -> TPropValue { return static_cast<int64_t>(dynamic_cast<TControl*>(o)->Anchors().Bits()); };
  p.Set = [](TObject* o, const TPropValue& v) {
    dynamic_cast<TControl*>(o)->SetAnchors(TAnchors::FromBits(static_cast<uint64_t>(std::get<int64_t>(v))));
  };
  return p;
}

TPropInfo StyleElementsProp() {
  TPropInfo p{"StyleElements", tkSet, "TStyleElements", {"seFont", "seClient", "seBorder"}, {}, {}};
  p.Get = [](TObject* o) -> TPropValue {
    return static_cast<int64_t>(dynamic_cast<TControl*>(o)->StyleElements().Bits());
  };
  p.Set = [](TObject* o, const TPropValue& v) {
    dynamic_cast<TControl*>(o)->SetStyleElements(TStyleElements::FromBits(static_cast<uint64_t>(std::get<int64_t>(v))));
  };
  return p;
}

const TPropertyTable& ControlTable() {
  // Built on the first call, and linked to the table of the base class by function, so the order
  // in which source files are initialised does not matter. Values are written through the normal
  // setters and so have the same effects as in code. Enabled reads the TControl version, which
  // leaves out the window state that TWinControl::Enabled adds.
  static TPropertyTable table(
      "TControl", &ComponentPropertyTable, &IsInstanceOf<TControl>,
      {CoordinateProp<TControl>("Left", &TControl::Left, &TControl::SetLeft),
       CoordinateProp<TControl>("Top", &TControl::Top, &TControl::SetTop),
       CoordinateProp<TControl>("Width", &TControl::Width, &TControl::SetWidth),
       CoordinateProp<TControl>("Height", &TControl::Height, &TControl::SetHeight),
       props::Enum<TControl>("Align", "TAlign", kAlignNames, &TControl::Align, &TControl::SetAlign),
       AnchorsProp(),
       props::Boolean<TControl>("AlignWithMargins", &TControl::AlignWithMargins, &TControl::SetAlignWithMargins),
       props::Object<TControl, TMargins>("Margins", "TMargins", &TControl::Margins, &TControl::SetMargins),
       props::Object<TControl, TSizeConstraints>("Constraints", "TSizeConstraints", &TControl::Constraints,
                                                 &TControl::SetConstraints),
       props::Integer<TControl>("Color", &TControl::Color, &TControl::SetColor, "TColor"),
       props::Boolean<TControl>("ParentColor", &TControl::ParentColor, &TControl::SetParentColor),
       props::Object<TControl, TFont>("Font", "TFont", &TControl::Font, &TControl::SetFont),
       props::Boolean<TControl>("ParentFont", &TControl::ParentFont, &TControl::SetParentFont),
       props::String<TControl>("Hint", &TControl::Hint, &TControl::SetHint),
       props::Boolean<TControl>("ShowHint", &TControl::ShowHint, &TControl::SetShowHint),
       props::Boolean<TControl>("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint),
       props::Object<TControl, TCustomHint>("CustomHint", "TCustomHint", &TControl::CustomHint, &TControl::SetCustomHint),
       props::Integer<TControl>("Cursor", &TControl::Cursor, &TControl::SetCursor, "TCursor"),
       props::Object<TControl, TPopupMenu>("PopupMenu", "TPopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu),
       StyleElementsProp(),
       props::Boolean<TControl>("Visible", &TControl::Visible, &TControl::SetVisible),
       props::Boolean<TControl>("Enabled", [](TControl* c) { return c->TControl::Enabled(); }, &TControl::SetEnabled),
       props::Event("OnClick"), props::Event("OnDblClick"), props::Event("OnMouseDown", "TMouseEvent"),
       props::Event("OnMouseMove", "TMouseMoveEvent"), props::Event("OnMouseUp", "TMouseEvent")});
  return table;
}

const TPropertyTable& WinControlTable() {
  static TPropertyTable table(
      "TWinControl", &ControlTable, &IsInstanceOf<TWinControl>,
      {props::Object<TWinControl, TPadding>("Padding", "TPadding", &TWinControl::Padding, &TWinControl::SetPadding),
       props::Boolean<TWinControl>("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop),
       props::Integer<TWinControl>("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder, "TTabOrder"),
       props::Boolean<TWinControl>("DoubleBuffered", &TWinControl::DoubleBuffered, &TWinControl::SetDoubleBuffered),
       props::Event("OnEnter"), props::Event("OnExit"), props::Event("OnKeyDown", "TKeyEvent"),
       props::Event("OnKeyPress", "TKeyPressEvent"), props::Event("OnKeyUp", "TKeyEvent")});
  return table;
}

// Calls both functions during static initialisation, so the tables are built at program start and
// not on first use.
const bool kTables = (ControlTable(), WinControlTable(), true);

}  // namespace

const TPropertyTable& ControlPropertyTable() { return ControlTable(); }
const TPropertyTable& WinControlPropertyTable() { return WinControlTable(); }

}  // namespace vcl

namespace vcl {

TComponent* TControl::GetParentComponent() const { return FParent; }

void TControl::SetParentComponent(TComponent* parent) {
  // A component that is not a windowed control cannot be a parent, so it is ignored. The same goes
  // for null, which leaves the present parent in place.
  if (auto* container = dynamic_cast<TWinControl*>(parent)) SetParent(container);
}

}  // namespace vcl
