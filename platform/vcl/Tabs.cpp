// TTabSet: tab layout, changes guarded by OnChange, painting.
#include "vcl/Tabs.h"

#include <algorithm>

namespace vcl {

// Lays out, paints and switches a strip of tabs held in a string list. Clicks and SelectNext go
// through SetTabIndex, which asks OnChange before it changes the index and repaints. ItemRect is
// the single source of the layout, used by both hit testing and painting. When the list itself
// changes, its callback lowers an index that is now past the end, without asking OnChange.
TTabSet::TTabSet(TComponent* owner) : TCustomControl(owner), FTabs(std::make_unique<rtl::TStringList>()) {
  SetBounds(0, 0, 185, 21);
  SetColor(clBtnFace);
  FTabs->OnChange = [this](rtl::TStringList*) {
    // If index 3 was selected and two tabs remain, it becomes 1; an emptied list gives -1.
    if (FTabIndex >= FTabs->Count()) FTabIndex = FTabs->Count() - 1;
    Invalidate();
  };
}

// The callback captures this, so it is detached before the members and base class are torn down.
TTabSet::~TTabSet() { FTabs->OnChange = nullptr; }

void TTabSet::SetTabs(const rtl::TStrings* v) {
  if (v) FTabs->Assign(*v);
  else FTabs->Clear();
}

void TTabSet::SetTabIndex(int v) {
  if (v == FTabIndex || v < -1 || v >= FTabs->Count()) return;
  bool allow = true;
  if (OnChange) OnChange(this, v, allow);
  if (!allow) return;
  FTabIndex = v;
  Invalidate();
}

void TTabSet::SelectNext(bool goForward) {
  int n = FTabs->Count();
  if (n == 0) return;
  // Wraps at both ends: with four tabs, going back from 0 gives (0 + 3) % 4 = 3.
  SetTabIndex(goForward ? (FTabIndex + 1) % n : (FTabIndex + n - 1) % n);
}

void TTabSet::SetTabPosition(TTabPosition v) {
  FTabPosition = v;
  Invalidate();
}

TRect TTabSet::ItemRect(int index) const {
  if (index < 0 || index >= FTabs->Count()) return {};
  TRecordingCanvas* rc = RecordingCanvas();
  rc->Font()->Assign(Font());
  int x = 4;
  // Never narrower than the caption in bold, as the active tab paints it.
  auto width = [rc, this](const std::string& s) {
    int w = rc->TextWidth(s);
    // A measured width of 40 gives at least 50 + 16 = 66.
    return std::max(w + w / 4, PaintedTextWidth(*Font(), s, true) + 4) + 16;
  };
  for (int i = 0; i < index; ++i) x += width(FTabs->Strings(i));
  return {x, 0, x + width(FTabs->Strings(index)), Height()};
}

int TTabSet::ItemAtPos(TPoint pos) const {
  for (int i = 0; i < FTabs->Count(); ++i)
    if (ItemRect(i).Contains(pos)) return i;
  return -1;
}

void TTabSet::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    int i = ItemAtPos({x, y});
    if (i >= 0) SetTabIndex(i);
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TTabSet::Paint() {
  TCanvas& c = *Canvas();
  int w = Width(), h = Height();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.FillRect({0, 0, w, h});
  c.Pen()->SetColor(clBtnShadow);
  int edge = FTabPosition == tpBottom ? 0 : h - 1;
  c.MoveTo(0, edge);
  c.LineTo(w, edge);
  for (int i = 0; i < FTabs->Count(); ++i) {
    TRect r = ItemRect(i);
    bool active = i == FTabIndex;
    // The active tab reaches two pixels further than the others: at height 21 it ends at 20, they
    // end at 18.
    TRect tab = FTabPosition == tpBottom ? TRect{r.Left, 0, r.Right, h - (active ? 1 : 3)}
                                         : TRect{r.Left, active ? 1 : 3, r.Right, h};
    c.Brush()->SetColor(active ? clWindow : clBtnFace);
    c.Pen()->SetColor(clBtnShadow);
    c.Rectangle(tab);
    c.Brush()->SetStyle(bsClear);
    // Assigned afresh for each tab, which clears the bold or grey left by the one before.
    c.Font()->Assign(Font());
    if (active) c.Font()->SetStyle({fsBold});
    if (!Enabled()) c.Font()->SetColor(clGrayText);
    c.DrawText(FTabs->Strings(i), tab, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    c.Brush()->SetStyle(bsSolid);
  }
}

namespace {
const TPropertyTable& TabSetTable() {
  static TPropertyTable t("TTabSet", &WinControlPropertyTable, &IsInstanceOf<TTabSet>,
                          {props::Strings<TTabSet>("Tabs", &TTabSet::Tabs, &TTabSet::SetTabs),
                           props::Integer<TTabSet>("TabIndex", &TTabSet::TabIndex, &TTabSet::SetTabIndex),
                           props::Enum<TTabSet>("TabPosition", "TTabPosition", {"tpTop", "tpBottom"},
                                                &TTabSet::TabPosition, &TTabSet::SetTabPosition)});
  return t;
}
// Its initialiser builds the property table during static initialisation instead of at first use.
const bool kTables = (TabSetTable(), true);
}  // namespace

}  // namespace vcl
