// The segment bar: cumulative-rounding layout with a minimum size, painting, hover, clicks and segment hints.
#include "Zant.CompLib.SegmentBar.h"

#include <algorithm>
#include <cmath>

#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/Hints.h"

namespace zant::complib {

using namespace vcl;

namespace {

// The tolerance is 1E-12 of the smaller magnitude but at least 1E-12: near 1000 a difference of
// 5E-10 still counts as equal, and so do 0 and 1E-13.
bool SameValue(double a, double b) {
  double eps = std::max(std::min(std::abs(a), std::abs(b)) * 1E-12, 1E-12);
  return std::abs(a - b) <= eps;
}

// Weighted brightness from 0 to 255, as the weights add up to 1000. Pure green gives 587 * 255 /
// 1000 = 149. ColorToRGB comes first because a system colour has no usable channels of its own.
int Luminance(TColor c) {
  TColor rgb = ColorToRGB(c);
  return (299 * GetRValue(rgb) + 587 * GetGValue(rgb) + 114 * GetBValue(rgb)) / 1000;
}

}  // namespace

// ---- item --------------------------------------------------------------------------------------------------

TColor TZantSegmentItem::DefaultColor(int aIndex) {
  static constexpr TColor kColors[8] = {RGB(0x4C, 0x7B, 0xD0), RGB(0x4F, 0xAF, 0x6B), RGB(0xE0, 0xA9, 0x3A),
                                        RGB(0xC9, 0x56, 0x4E), RGB(0x8E, 0x6B, 0xC1), RGB(0x3F, 0xAF, 0xC0),
                                        RGB(0xD0, 0x7B, 0xA8), RGB(0x7F, 0x8C, 0x8D)};
  // The palette repeats after eight entries, so index 9 gets the second colour; a negative index
  // gets the first.
  return kColors[aIndex < 0 ? 0 : aIndex % 8];
}

// Add constructs the item before putting it into the list, so Count() is still the index the new
// item will get, and neighbouring segments start with different colours.
TZantSegmentItem::TZantSegmentItem(TZantSegmentItems* aCollection)
    : FCollection(aCollection), FColor(DefaultColor(aCollection ? aCollection->Count() : 0)) {}

int TZantSegmentItem::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

void TZantSegmentItem::Changed() {
  if (FCollection) FCollection->Changed();
}

// Values within the tolerance of SameValue are dropped, so setting the same number again causes no
// layout.
void TZantSegmentItem::SetValue(double value) {
  if (SameValue(value, FValue)) return;
  FValue = value;
  Changed();
}

void TZantSegmentItem::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  Changed();
}

void TZantSegmentItem::SetCaption(const std::string& value) {
  if (value == FCaption) return;
  FCaption = value;
  Changed();
}

void TZantSegmentItem::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  Changed();
}

// The fields are copied directly rather than through the setters, which gives one Changed at the
// end. The collection and the segment rectangle stay as they are: the rectangle belongs to this
// bar's layout. A source of another type is left to the base class.
void TZantSegmentItem::Assign(const TPersistent* aSource) {
  auto* src = dynamic_cast<const TZantSegmentItem*>(aSource);
  if (!src) {
    TPersistent::Assign(aSource);
    return;
  }
  FCaption = src->FCaption;
  FColor = src->FColor;
  FHint = src->FHint;
  FValue = src->FValue;
  FVisible = src->FVisible;
  FTag = src->FTag;
  Changed();
}

// Inside a bar the share is of TotalValue, so a value of 50 with Total set to 200 gives 25.
// Without a bar the sum of the collection is the base.
double TZantSegmentItem::Percent() const {
  if (!FCollection) return 0;
  double total = FCollection->Bar() ? FCollection->Bar()->TotalValue() : FCollection->Sum();
  return total > 0 ? FValue / total * 100 : 0;
}

std::string TZantSegmentItem::DisplayName() const {
  if (FCaption.empty()) return rtl::Format("Segment %d (%g)", Index(), FValue);
  return rtl::Format("%s (%g)", FCaption, FValue);
}

// ---- collection --------------------------------------------------------------------------------------------

TZantSegmentItems::TZantSegmentItems(TPersistent* aOwner) : FOwner(aOwner) {}
TZantSegmentItems::~TZantSegmentItems() = default;

TZantSegmentItem* TZantSegmentItems::Items(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw rtl::EArgumentOutOfRangeException("List index out of bounds (" + std::to_string(aIndex) + ")");
  return FItems[aIndex].get();
}

// Changed runs before the caller can set anything, so the item first counts with its default value
// of 1. The returned pointer stays valid while the list grows, because the vector holds pointers
// and not the items themselves.
TZantSegmentItem* TZantSegmentItems::Add() {
  FItems.push_back(std::make_unique<TZantSegmentItem>(this));
  Changed();
  return FItems.back().get();
}

TZantSegmentItem* TZantSegmentItems::AddSegment(const std::string& aCaption, double aValue, TColor aColor,
                                                const std::string& aHint) {
  // While the counter is above 0, Changed does nothing, so Add and the setters cause one layout
  // together instead of one each.
  ++FUpdating;
  TZantSegmentItem* item = Add();
  item->SetCaption(aCaption);
  item->SetValue(aValue);
  if (aColor != clNone) item->SetColor(aColor);
  item->SetHint(aHint);
  --FUpdating;
  Changed();
  return item;
}

void TZantSegmentItems::Delete(int aIndex) {
  // Called for its range check: a bad index throws here, before erase could be given an invalid
  // position.
  Items(aIndex);
  FItems.erase(FItems.begin() + aIndex);
  Changed();
}

void TZantSegmentItems::Clear() {
  FItems.clear();
  Changed();
}

// Items are destroyed and created anew, so pointers taken from this collection earlier become
// invalid. The counter holds back the notifications until the list is complete.
void TZantSegmentItems::Assign(const TPersistent* aSource) {
  auto* src = dynamic_cast<const TZantSegmentItems*>(aSource);
  if (!src) {
    TPersistent::Assign(aSource);
    return;
  }
  ++FUpdating;
  FItems.clear();
  for (const auto& item : src->FItems) Add()->Assign(item.get());
  --FUpdating;
  Changed();
}

// The filter matches the one in DoLayout: if they differed, the segments would no longer fill the
// bar exactly when no Total is set.
double TZantSegmentItems::Sum() const {
  double s = 0;
  for (const auto& item : FItems)
    if (item->Visible() && item->Value() > 0) s += item->Value();
  return s;
}

// Gives nullptr when the owner is missing or is not a segment bar; the collection then works
// without layout.
TZantSegmentBar* TZantSegmentItems::Bar() const { return dynamic_cast<TZantSegmentBar*>(FOwner); }

int TZantSegmentItems::IndexOf(const TZantSegmentItem* aItem) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == aItem) return static_cast<int>(i);
  return -1;
}

// All changes of items and list end here, and the bar, if there is one, recalculates.
void TZantSegmentItems::Changed() {
  if (FUpdating > 0) return;
  if (TZantSegmentBar* bar = Bar()) bar->UpdateLayout();
}

// ---- bar ---------------------------------------------------------------------------------------------------

TZantSegmentBar::TZantSegmentBar(TComponent* aOwner)
    : TCustomControl(aOwner), FSegments(std::make_unique<TZantSegmentItems>(this)) {
  SetBounds(Left(), Top(), 320, 24);
  SetDoubleBuffered(true);
  SetColor(clWindow);
  // csOpaque fits because Paint fills the whole client area. csCaptureMouse brings the button
  // release here even when the mouse has left the bar, so MouseUp can compare and reset
  // FDownIndex.
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque, csCaptureMouse});
}

TZantSegmentBar::~TZantSegmentBar() = default;

// Properties that move segment rectangles go through SetRelayout, those that change just the
// drawing through SetRepaint. Negative sizes become 0 before the comparison, so setting -3 where 0
// stands changes nothing.
void TZantSegmentBar::SetOrientation(TZantBarOrientation v) { SetRelayout(FOrientation, v); }
void TZantSegmentBar::SetCaptionMode(TZantSegmentCaption v) { SetRepaint(FCaptionMode, v); }
void TZantSegmentBar::SetBorderColor(TColor v) { SetRepaint(FBorderColor, v); }
void TZantSegmentBar::SetBorderWidth(int v) { SetRelayout(FBorderWidth, std::max(v, 0)); }
void TZantSegmentBar::SetEmptyColor(TColor v) { SetRepaint(FEmptyColor, v); }
void TZantSegmentBar::SetSpacing(int v) { SetRelayout(FSpacing, std::max(v, 0)); }
void TZantSegmentBar::SetCornerRadius(int v) { SetRepaint(FCornerRadius, std::max(v, 0)); }
void TZantSegmentBar::SetMinSegmentSize(int v) { SetRelayout(FMinSegmentSize, std::max(v, 0)); }
void TZantSegmentBar::SetReversed(bool v) { SetRelayout(FReversed, v); }
void TZantSegmentBar::SetHoverHighlight(bool v) { SetRepaint(FHoverHighlight, v); }
void TZantSegmentBar::SetAutoTextColor(bool v) { SetRepaint(FAutoTextColor, v); }
void TZantSegmentBar::SetValueFormat(const std::string& v) { SetRepaint(FValueFormat, v); }
void TZantSegmentBar::SetPercentFormat(const std::string& v) { SetRepaint(FPercentFormat, v); }

// 0 means no fixed total: TotalValue then uses the sum of the segments. Negative input ends up as
// 0.
void TZantSegmentBar::SetTotal(double v) {
  v = std::max(v, 0.0);
  if (SameValue(v, FTotal)) return;
  FTotal = v;
  UpdateLayout();
}

// The layout is normally left to the next paint or position query. With the mouse inside,
// IndexAtPos below runs it at once; with the mouse outside the hot index is already -1.
void TZantSegmentBar::UpdateLayout() {
  FLayoutValid = false;
  Invalidate();
  // The segments may have been cleared and added again: the hot one is the one under the mouse now, so
  // that the hot index never outlives its segment.
  if (FMouseInside) SetHotIndex(IndexAtPos(FMousePos.X, FMousePos.Y));
}

void TZantSegmentBar::Resize() {
  FLayoutValid = false;
  TCustomControl::Resize();
}

double TZantSegmentBar::TotalValue() const { return FTotal > 0 ? FTotal : FSegments->Sum(); }

void TZantSegmentBar::EnsureLayout() {
  if (!FLayoutValid) DoLayout();
}

// Turns the values into pixel sizes by rounding running totals, raises sizes below the minimum,
// and then places the segments one after another, mirrored if reversed.
void TZantSegmentBar::DoLayout() {
  // Set at the start so that the early returns below also count as a finished layout, one in which
  // the segment rectangles are empty and just the empty bar shows.
  FLayoutValid = true;
  TRect r = ClientRect();
  r.Inflate(-FBorderWidth, -FBorderWidth);
  std::vector<TZantSegmentItem*> items;
  for (int i = 0; i < FSegments->Count(); ++i) {
    TZantSegmentItem* item = FSegments->Items(i);
    // Hidden and non-positive items get no new rectangle, so the old one must go, or they would
    // still be painted and hit.
    item->SetSegmentRect({});
    if (item->Visible() && item->Value() > 0) items.push_back(item);
  }
  const int n = static_cast<int>(items.size());
  const double total = TotalValue();
  if (n == 0 || r.IsEmpty() || total <= 0) return;
  const bool horizontal = FOrientation == TZantBarOrientation::boHorizontal;
  const int length = horizontal ? r.Width() : r.Height();
  // Between n segments lie n - 1 gaps. 64 bits keep a large spacing from overflowing; when the
  // gaps use up the length, no segment is placed.
  const int64_t avail = int64_t{length} - int64_t{FSpacing} * (n - 1);
  if (avail <= 0) return;
  std::vector<int64_t> sizes(n);
  double acc = 0;
  int64_t prev = 0;
  for (int i = 0; i < n; ++i) {
    // Rounding the running total instead of each size avoids lost pixels. Three values of 1 in 100
    // pixels end at 33, 67 and 100, which makes sizes 33, 34 and 33; rounded one by one they would
    // cover 99. The factor 10000 keeps four decimals of the values.
    acc = std::nearbyint(acc + items[i]->Value() * 10000);
    int64_t pos = static_cast<int64_t>(std::nearbyint(static_cast<double>(avail) * (acc / total) / 10000));
    // Values may exceed a fixed Total: with Total 10, two values of 8 and 100 pixels, the ends 80
    // and 160 become 80 and 100, so the second segment gets the remaining 20.
    pos = std::clamp(pos, prev, avail);
    sizes[i] = pos - prev;
    prev = pos;
  }
  if (FMinSegmentSize >= 1) {
    // When the minimum does not fit for all segments, they share the room evenly: 4 segments with
    // minimum 5 in 10 pixels get a minimum of 10 / 4 = 2.
    int64_t min = avail < int64_t{n} * FMinSegmentSize ? avail / n : FMinSegmentSize;
    if (min >= 1) {
      int64_t deficit = 0;
      for (int64_t& s : sizes)
        if (s < min) {
          deficit += min - s;
          s = min;
        }
      // The pixels given to small segments are taken back one at a time from whichever is largest:
      // sizes 2, 58 and 40 with minimum 5 become 5, 55 and 40.
      while (deficit > 0) {
        int best = -1;
        for (int i = 0; i < n; ++i)
          if (sizes[i] > min && (best < 0 || sizes[i] > sizes[best])) best = i;
        // Reached when a fixed Total leaves part of the bar empty and each segment is down to the
        // minimum. The rest of the deficit then comes out of the empty part, which has room
        // because min * n does not exceed avail.
        if (best < 0) break;
        --sizes[best];
        --deficit;
      }
    }
  }
  int64_t p = horizontal ? r.Left : r.Top;
  for (int i = 0; i < n; ++i) {
    const int a = static_cast<int>(p), b = static_cast<int>(p + sizes[i]);
    TRect s = horizontal ? TRect{a, r.Top, b, r.Bottom} : TRect{r.Left, a, r.Right, b};
    // Mirrors the rectangle inside the inner area: in 0 to 100 a segment from 0 to 30 moves to 70
    // to 100. Item order and indexes stay the same.
    if (FReversed) {
      s = horizontal ? TRect{r.Left + r.Right - s.Right, s.Top, r.Left + r.Right - s.Left, s.Bottom}
                     : TRect{s.Left, r.Top + r.Bottom - s.Bottom, s.Right, r.Top + r.Bottom - s.Top};
    }
    items[i]->SetSegmentRect(s);
    p += sizes[i] + FSpacing;
  }
}

// Runs a pending layout first, so the answer fits the current values even before the next paint.
// Gaps, border and the empty part give -1.
int TZantSegmentBar::IndexAtPos(int aX, int aY) {
  EnsureLayout();
  for (int i = 0; i < FSegments->Count(); ++i)
    if (FSegments->Items(i)->SegmentRect().Contains({aX, aY})) return i;
  return -1;
}

TZantSegmentItem* TZantSegmentBar::SegmentAtPos(int aX, int aY) {
  int i = IndexAtPos(aX, aY);
  return i < 0 ? nullptr : FSegments->Items(i);
}

// The percentage is computed against the bar's total through Percent. Trim removes the leading
// blank when the caption is empty, so only the number remains.
std::string TZantSegmentBar::SegmentText(const TZantSegmentItem* aItem) const {
  auto value = [&] { return rtl::FormatFloat(FValueFormat, aItem->Value()); };
  auto percent = [&] { return rtl::FormatFloat(FPercentFormat, aItem->Percent()) + "%"; };
  switch (FCaptionMode) {
    case TZantSegmentCaption::scNone: return {};
    case TZantSegmentCaption::scCaption: return aItem->Caption();
    case TZantSegmentCaption::scValue: return value();
    case TZantSegmentCaption::scPercent: return percent();
    case TZantSegmentCaption::scCaptionValue: return rtl::Trim(aItem->Caption() + " " + value());
    case TZantSegmentCaption::scCaptionPercent: return rtl::Trim(aItem->Caption() + " " + percent());
  }
  return {};
}

void TZantSegmentBar::Paint() {
  EnsureLayout();
  TCanvas* c = Canvas();
  const TRect cr = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  // The control's own colour goes under everything because it stays visible in the corners when
  // the bar is rounded.
  c->Brush()->SetColor(Color());
  c->FillRect(cr);
  c->Brush()->SetColor(FEmptyColor);
  if (FCornerRadius < 1) {
    c->FillRect(cr);
  } else {
    // Without a pen the rounded fill gets no outline here; the border is drawn at the end.
    c->Pen()->SetStyle(psClear);
    c->RoundRect(cr, 2 * FCornerRadius, 2 * FCornerRadius);
    c->Pen()->SetStyle(psSolid);
  }
  const int saved = c->SaveDC();
  try {
    if (FCornerRadius >= 1) {
      TRegion rgn = TRegion::FromRoundRect(cr, 2 * FCornerRadius, 2 * FCornerRadius);
      TPoint org = c->ViewportOrg();
      // The clip region works in device coordinates, so it has to follow the canvas's viewport
      // origin. It cuts the outer segments to the rounded corners.
      rgn.Offset(org.X, org.Y);
      c->SelectClipRgn(&rgn);
    } else {
      c->IntersectClipRect(cr);
    }
    c->Font()->Assign(Font());
    for (int i = 0; i < FSegments->Count(); ++i) {
      TZantSegmentItem* item = FSegments->Items(i);
      const TRect& r = item->SegmentRect();
      if (r.IsEmpty()) continue;
      TColor color = ColorToRGB(item->Color());
      // The hot segment is lightened by 28 per channel, capped at 255, so 240 becomes 255. A
      // disabled bar shows no highlight.
      if (FHoverHighlight && i == FHotIndex && Enabled())
        color = RGB(std::min(GetRValue(color) + 28, 255), std::min(GetGValue(color) + 28, 255),
                    std::min(GetBValue(color) + 28, 255));
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(color);
      c->FillRect(r);
      std::string text = SegmentText(item);
      if (text.empty()) continue;
      TSize e = c->TextExtent(text);
      // A caption that does not fit is left out rather than cut off. Two pixels stay free on each
      // side: a segment 40 wide takes text up to 36.
      if (e.cx > r.Width() - 4 || e.cy > r.Height()) continue;
      c->Brush()->SetStyle(bsClear);
      // Segments darker than 151 get white text, others black. The highlighted colour is the one
      // measured, so the text suits what is on screen.
      if (FAutoTextColor) c->Font()->SetColor(Luminance(color) < 151 ? clWhite : clBlack);
      else c->Font()->SetColor(Font()->Color());
      TRect tr = r;
      c->DrawText(text, tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
  } catch (...) {
    c->RestoreDC(saved);
    throw;
  }
  // The clip has to go before the border is drawn, so that the border is not cut by it.
  c->RestoreDC(saved);
  if (FBorderWidth >= 1 && FBorderColor != clNone) {
    TRect b = cr;
    // A pen draws centred on its line, so the rectangle moves in by half the width: a border of 4
    // is drawn 2 pixels inside the edge and stays in view.
    b.Inflate(-(FBorderWidth / 2), -(FBorderWidth / 2));
    c->Brush()->SetStyle(bsClear);
    c->Pen()->SetColor(FBorderColor);
    c->Pen()->SetWidth(FBorderWidth);
    if (FCornerRadius >= 1) c->RoundRect(b, 2 * FCornerRadius, 2 * FCornerRadius);
    else c->Rectangle(b);
    c->Pen()->SetWidth(1);
    c->Brush()->SetStyle(bsSolid);
  }
}

// Hint and event follow changes of the index, not each mouse move. FHotIndex is set first so that
// a handler reading HotIndex gets the new value; leaving the segments passes nullptr.
void TZantSegmentBar::SetHotIndex(int index) {
  if (index == FHotIndex) return;
  FHotIndex = index;
  if (FHoverHighlight) Invalidate();
  UpdateSegmentHint();
  if (OnSegmentHover) OnSegmentHover(this, index >= 0 ? FSegments->Items(index) : nullptr);
}

// Serves a custom hint, which is shown directly for the segment under the mouse. The standard hint
// window gets its text in WndProc through CM_HINTSHOW.
void TZantSegmentBar::UpdateSegmentHint() {
  TCustomHint* custom = CustomHint();
  if (!custom || ComponentState().Contains(csDesigning)) return;
  std::string text;
  if (ShowHint() && FHotIndex >= 0) {
    text = FSegments->Items(FHotIndex)->Hint();
    // A segment without a hint of its own shows the one of the bar.
    if (text.empty()) text = Hint();
  }
  // Equal text leaves the shown hint alone, so moving between segments that share a hint does not
  // hide and show it again.
  if (text == FCustomHintText) return;
  const bool wasShown = !FCustomHintText.empty();
  FCustomHintText = text;
  custom->HideHint(this);
  // Shown for a rectangle, the hint does not know this control; hide what this bar showed.
  if (wasShown) custom->HideHint();
  if (text.empty()) return;
  custom->SetTitle(text);
  custom->SetDescription("");
  const TRect& r = FSegments->Items(FHotIndex)->SegmentRect();
  // The hint needs screen coordinates. The rectangle is current because the hot index came from
  // IndexAtPos, which completes the layout.
  TPoint tl = ClientToScreen(r.TopLeft()), br = ClientToScreen(r.BottomRight());
  custom->ShowHint(TRect{tl.X, tl.Y, br.X, br.Y});
}

void TZantSegmentBar::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  FMouseInside = true;
  // Kept so that UpdateLayout can find the segment under a resting mouse after the values change.
  FMousePos = {x, y};
  SetHotIndex(IndexAtPos(x, y));
}

void TZantSegmentBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // Noted before the base class runs, as a mouse-down handler called from there may change the
  // segments.
  FDownIndex = IndexAtPos(x, y);
  TCustomControl::MouseDown(button, shift, x, y);
}

void TZantSegmentBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    int i = IndexAtPos(x, y);
    // A click needs press and release on the same segment. Dragging from one to another, or
    // releasing outside, raises no event.
    if (i >= 0 && i == FDownIndex && OnSegmentClick) OnSegmentClick(this, FSegments->Items(i));
  }
  FDownIndex = -1;
  TCustomControl::MouseUp(button, shift, x, y);
}

void TZantSegmentBar::DblClick() {
  // The message handler gets no position here, so the segment under the mouse is taken from the
  // hot index.
  if (FHotIndex >= 0 && OnSegmentDblClick) OnSegmentDblClick(this, FSegments->Items(FHotIndex));
  TCustomControl::DblClick();
}

void TZantSegmentBar::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_MOUSELEAVE:
    {
      TCustomControl::WndProc(m);
      const bool shown = !FCustomHintText.empty();
      // Cleared before SetHotIndex(-1), so UpdateSegmentHint finds the text unchanged and returns.
      // Hiding is done below instead, if this bar had shown a hint.
      FCustomHintText.clear();
      FMouseInside = false;
      SetHotIndex(-1);
      if (shown && CustomHint()) CustomHint()->HideHint();
      FDownIndex = -1;
      return;
    }
    case CM_HINTSHOW: {
      TCustomControl::WndProc(m);
      auto* info = reinterpret_cast<THintInfo*>(m.LParam);
      if (!info) return;
      int i = IndexAtPos(info->CursorPos.X, info->CursorPos.Y);
      if (i >= 0) {
        TZantSegmentItem* item = FSegments->Items(i);
        // The base class has filled in the bar's hint by now; it stays when the segment has none.
        if (!item->Hint().empty()) info->HintStr = item->Hint();
        // Limiting the hint to the segment's rectangle makes the application ask again when the
        // mouse moves to the next segment.
        info->CursorRect = item->SegmentRect();
      }
      return;
    }
    default: TCustomControl::WndProc(m);
  }
}

// ---- published properties ----------------------------------------------------------------------------------

namespace {

using B = TZantSegmentBar;

// Built once, on the first call. The enum names stand in the order of the enum declarations in the
// header; keep both in step when adding a value.
const TPropertyTable& SegmentBarPropertyTable() {
  static TPropertyTable table(
      "TZantSegmentBar", &WinControlPropertyTable, &IsInstanceOf<B>,
      {props::Enum<B>("Orientation", "TZantBarOrientation", {"boHorizontal", "boVertical"}, &B::Orientation,
                      &B::SetOrientation),
       props::Enum<B>("CaptionMode", "TZantSegmentCaption",
                      {"scNone", "scCaption", "scValue", "scPercent", "scCaptionValue", "scCaptionPercent"},
                      &B::CaptionMode, &B::SetCaptionMode),
       props::Integer<B>("BorderColor", &B::BorderColor, &B::SetBorderColor, "TColor"),
       props::Integer<B>("BorderWidth", &B::BorderWidth, &B::SetBorderWidth),
       props::Integer<B>("EmptyColor", &B::EmptyColor, &B::SetEmptyColor, "TColor"),
       props::Integer<B>("Spacing", &B::Spacing, &B::SetSpacing),
       props::Integer<B>("CornerRadius", &B::CornerRadius, &B::SetCornerRadius),
       props::Integer<B>("MinSegmentSize", &B::MinSegmentSize, &B::SetMinSegmentSize),
       props::Float<B>("Total", &B::Total, &B::SetTotal),
       props::Boolean<B>("Reversed", &B::Reversed, &B::SetReversed),
       props::Boolean<B>("HoverHighlight", &B::HoverHighlight, &B::SetHoverHighlight),
       props::Boolean<B>("AutoTextColor", &B::AutoTextColor, &B::SetAutoTextColor),
       props::String<B>("ValueFormat", &B::ValueFormat, &B::SetValueFormat),
       props::String<B>("PercentFormat", &B::PercentFormat, &B::SetPercentFormat)});
  return table;
}

// The comma expression builds the table during static initialisation of the program, without an
// explicit call from elsewhere.
const bool kSegmentBarTable = (SegmentBarPropertyTable(), true);

}  // namespace

}  // namespace zant::complib
