// Common controls: list view, tree view, page and tab controls, tool bar, status bar, cool bar; the shared
// popup and drawing helpers.
#include "vcl/ComCtrls.h"

#include <algorithm>
#include <string>

#include "rtl/Strings.h"

namespace vcl {

namespace {
// Implements the common controls as widgets that paint themselves. The item holders (columns,
// items, nodes, pages, panels, bands) report changes to their control, which drops stale layout
// and invalidates. Mouse, wheel and key input arrives in the controls' virtual handlers, which
// also call the inherited ones, change selection or page state and fire events. Painting and hit
// testing rest on the same geometry methods, so a change to one of these moves both. Popup menus
// open through a single process-wide opener installed from outside, and tables built at load time
// publish the properties by name.
TPopupMenuOpener& PopupOpener() {
  static TPopupMenuOpener opener;
  return opener;
}
}  // namespace

// Hands back the opener installed so far, so a caller can put it back later; it is moved out
// before the slot is overwritten.
TPopupMenuOpener SetPopupMenuOpener(TPopupMenuOpener opener) {
  TPopupMenuOpener old = std::move(PopupOpener());
  PopupOpener() = std::move(opener);
  return old;
}

// Does nothing for a null menu or while no opener is installed, so callers can pass PopupMenu()
// unchecked. The position is in screen coordinates; the controls convert with ClientToScreen
// first.
void OpenPopupMenu(TComponent* menu, TPoint screenPos) {
  if (menu && PopupOpener()) PopupOpener()(menu, screenPos);
}

namespace {

// Drawing pieces the item controls share.
namespace comdraw {

// The tick is placed relative to the box: a 13 by 13 box at (0, 0) gives the points (3, 6), (5, 9)
// and (10, 3). The pen width goes back to 1 because later drawing on the same canvas, such as the
// grid lines, sets a colour but no width.
void CheckBox(TCanvas& c, const TRect& box, bool checked, bool enabled = true) {
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(clWindow);
  c.FillRect(box);
  c.Brush()->SetColor(enabled ? clWindowText : clGrayText);
  c.FrameRect(box);
  if (!checked) return;
  c.Pen()->SetColor(enabled ? clWindowText : clGrayText);
  c.Pen()->SetWidth(2);
  c.Polyline({{box.Left + 3, box.Top + box.Height() / 2}, {box.Left + box.Width() / 2 - 1, box.Bottom - 4},
              {box.Right - 3, box.Top + 3}});
  c.Pen()->SetWidth(1);
}

// A small filled triangle pointing up (or down) centred in r.
void Arrow(TCanvas& c, const TRect& r, bool up, TColor color) {
  // Integer halves: in {84, 0, 96, 21} the centre is (90, 10), so an up arrow has its base at y =
  // 12 and its tip at y = 8.
  int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(color);
  c.Pen()->SetColor(color);
  if (up)
    c.Polygon({{cx - 4, cy + 2}, {cx + 4, cy + 2}, {cx, cy - 2}});
  else
    c.Polygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}});
}

// Draws one line, centred vertically and cut with an ellipsis when too wide; DT_NOPREFIX keeps an
// & as a plain character. The brush is cleared so that the background already painted shows
// through, then set solid again for the fills that follow. The caller chooses the font beforehand,
// since just its colour is set here.
void Text(TCanvas& c, const std::string& text, TRect r, TAlignment align, TColor color) {
  c.Brush()->SetStyle(bsClear);
  c.Font()->SetColor(color);
  uint32_t f = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  if (align == taCenter) f |= DT_CENTER;
  if (align == taRightJustify) f |= DT_RIGHT;
  c.DrawText(text, r, f);
  c.Brush()->SetStyle(bsSolid);
}

// An index outside the list draws nothing, so -1 serves as "no image"; a null list is accepted
// too.
void Image(TCanvas& c, TCustomImageList* images, int index, int x, int y, bool enabled = true) {
  if (images && index >= 0 && index < images->Count()) images->Draw(&c, x, y, index, enabled);
}

void Fill(TCanvas& c, const TRect& r, TColor color) {
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(color);
  c.FillRect(r);
}

void Frame(TCanvas& c, const TRect& r, TColor color) {
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(color);
  c.FrameRect(r);
}

}  // namespace comdraw

// Declared noreturn so that a function such as TToolBar::Buttons can end with this call and no
// return value.
[[noreturn]] void ListIndexError(int index) {
  throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

constexpr uint16_t kVkApps = 0x5D;
// Painting, DisplayRect, RowHeight and the click test in MouseDown share this size, so the box
// drawn and the place clicked move together.
constexpr int kCheckSize = 13;

int LineHeightOf(const TFont* font) { return TRecordingCanvas::LineHeight(*font); }
}  // namespace

// ---- TListColumn / TListColumns ------------------------------------------------------------------------

void TListColumn::Assign(const TPersistent* source) {
  // Copies the fields directly and reports once at the end, where the setters would report field
  // by field. A source of another class falls through to the inherited Assign, which raises when
  // neither side knows the other.
  if (auto* s = dynamic_cast<const TListColumn*>(source)) {
    FCaption = s->FCaption;
    FWidth = s->FWidth;
    FAlignment = s->FAlignment;
    FAutoSize = s->FAutoSize;
    FImageIndex = s->FImageIndex;
    FTag = s->FTag;
    FHeaderFormat = s->FHeaderFormat;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TListColumn::Changed() {
  if (FOwner) FOwner->Changed();
}

void TListColumn::SetCaption(const std::string& v) {
  FCaption = v;
  Changed();
}

// An auto-sized column in a view answers the width computed from the room left over, otherwise the
// stored width. EffectiveColumnWidth reads FWidth and not Width(), which keeps the two from
// calling each other without end.
int TListColumn::Width() const {
  if (!FAutoSize || !FOwner) return FWidth;
  return FOwner->FOwner->EffectiveColumnWidth(Index());
}

void TListColumn::SetWidth(int v) {
  FWidth = std::max(0, v);
  Changed();
}

void TListColumn::SetAlignment(TAlignment v) {
  FAlignment = v;
  Changed();
}

void TListColumn::SetAutoSize(bool v) {
  FAutoSize = v;
  Changed();
}

void TListColumn::SetImageIndex(int v) {
  FImageIndex = v;
  Changed();
}

void TListColumn::SetHeaderFormat(int fmt) {
  FHeaderFormat = fmt;
  Changed();
}

// Searches the owner's list by address, so the answer follows moves and deletes without a stored
// position to keep in step. The cost grows with the number of columns.
int TListColumn::Index() const {
  if (!FOwner) return -1;
  for (int i = 0; i < FOwner->Count(); ++i)
    if (FOwner->FItems[static_cast<size_t>(i)].get() == this) return i;
  return -1;
}

TListColumns::~TListColumns() = default;

// The collection keeps ownership: the returned pointer is valid until Delete or Clear removes the
// column. Changed runs before the caller has set a caption or width.
TListColumn* TListColumns::Add() {
  FItems.push_back(std::make_unique<TListColumn>(this));
  Changed();
  return FItems.back().get();
}

TListColumn* TListColumns::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return FItems[static_cast<size_t>(index)].get();
}

void TListColumns::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TListColumns::Clear() {
  FItems.clear();
  Changed();
}

// The notice goes out when the count comes back to zero, whether or not something changed in
// between. A surplus call at zero is ignored.
void TListColumns::EndUpdate() {
  if (FUpdate > 0 && --FUpdate == 0) Changed();
}

// While an update is open the notice is dropped, and EndUpdate sends one in its place.
void TListColumns::Changed() {
  if (FUpdate == 0 && FOwner) FOwner->LayoutChanged();
}

// ---- TListItem -----------------------------------------------------------------------------------------

TListItem::TListItem(TListItems* owner) : FOwner(owner), FSubItems(std::make_unique<rtl::TStringList>()) {
  // The lambda captures this, so an item must stay at its address. The list holds items by
  // unique_ptr, and sorting moves the pointers, not the items.
  FSubItems->OnChange = [this](rtl::TStringList*) { SubItemsChanged(); };
}

// Cut first: the string list is destroyed after this body, and a late change notice would reach an
// item that is partly gone.
TListItem::~TListItem() { FSubItems->OnChange = nullptr; }

// Selection and focus are not copied, as they belong to the item's place in its own view. FData is
// copied as it stands, so both items then hold the same value. The check mark goes last and
// through SetChecked, so OnItemChecked fires when the state differs and finds the other fields in
// place.
void TListItem::Assign(const TPersistent* source) {
  if (auto* s = dynamic_cast<const TListItem*>(source)) {
    FCaption = s->FCaption;
    FSubItems->Assign(*s->FSubItems);
    FSubItemImages = s->FSubItemImages;
    FImageIndex = s->FImageIndex;
    FData = s->FData;
    FGroupID = s->FGroupID;
    SetChecked(s->FChecked);
    return;
  }
  TPersistent::Assign(source);
}

TListView* TListItem::ListView() const { return FOwner ? FOwner->FOwner : nullptr; }

void TListItem::SubItemsChanged() {
  if (TListView* v = ListView()) v->Invalidate();
}

rtl::TStrings* TListItem::SubItems() const { return FSubItems.get(); }

// nullptr empties the list. In both cases the list's OnChange hook is what leads to the repaint.
void TListItem::SetSubItems(const rtl::TStrings* v) {
  if (v) FSubItems->Assign(*v);
  else FSubItems->Clear();
}

// An equal caption returns early, which spares a sort. In a view sorted by text the item can
// change position here, so an index read before the call may be stale after it.
void TListItem::SetCaption(const std::string& v) {
  if (FCaption == v) return;
  FCaption = v;
  if (TListView* lv = ListView()) {
    if (lv->FSortType == stText || lv->FSortType == stBoth) lv->SortIfNeeded();
    lv->Invalidate();
  }
}

void TListItem::SetImageIndex(int v) {
  FImageIndex = v;
  if (TListView* lv = ListView()) lv->Invalidate();
}

int TListItem::SubItemImages(int index) const {
  if (index < 0 || index >= static_cast<int>(FSubItemImages.size())) return -1;
  return FSubItemImages[static_cast<size_t>(index)];
}

// Grows the list as needed and fills the gap with -1: setting index 2 on an empty list gives {-1,
// -1, image}. Positions count sub-items, so column n of the view reads index n - 1.
void TListItem::SetSubItemImages(int index, int image) {
  if (index < 0) ListIndexError(index);
  if (index >= static_cast<int>(FSubItemImages.size())) FSubItemImages.resize(static_cast<size_t>(index) + 1, -1);
  FSubItemImages[static_cast<size_t>(index)] = image;
  if (TListView* lv = ListView()) lv->Invalidate();
}

bool TListItem::Checked() const { return FChecked; }

// The early return keeps OnItemChecked from firing again for the same state, so a handler that
// sets the value it was just told about does not loop.
void TListItem::SetChecked(bool v) {
  if (FChecked == v) return;
  FChecked = v;
  if (TListView* lv = ListView()) lv->ItemChecked(this);
}

// The temporary item of an owner-data view has no selection state of its own; the view's set of
// selected indexes answers for it.
bool TListItem::Selected() const {
  TListView* lv = ListView();
  if (lv && FVirtualIndex >= 0) return lv->VirtualSelected(FVirtualIndex);
  return FSelected;
}

// Changes the selection and reports it through ItemSelected, which repaints and fires
// OnSelectItem. In a single-select view the item selected before is released first, with its own
// event, so handlers see the deselection before the selection.
void TListItem::SetSelected(bool v) {
  if (Selected() == v) return;
  TListView* lv = ListView();
  if (!lv) {
    FSelected = v;
    return;
  }
  if (v && !lv->FMultiSelect) {
    // Read before the loop: in an owner-data view this item is the shared temporary one, and a
    // call of Item(i) below refills it with another index.
    int self = Index();
    for (int i = 0; i < lv->FItems->Count(); ++i) {
      if (i == self) continue;
      if (lv->FOwnerData) {
        if (lv->VirtualSelected(i)) {
          // The index leaves the set before the event runs, so a handler that asks for the
          // selection finds this row already released.
          lv->FVirtualSelected.erase(i);
          lv->ItemSelected(lv->FItems->Item(i), false);
        }
      } else if (lv->FItems->FItems[static_cast<size_t>(i)]->FSelected) {
        TListItem* other = lv->FItems->FItems[static_cast<size_t>(i)].get();
        other->FSelected = false;
        lv->ItemSelected(other, false);
      }
    }
    if (lv->FOwnerData) {
      // The handlers above may have filled the temporary item with another index: fill it again.
      lv->FVirtualSelected.insert(self);
      lv->ItemSelected(lv->FItems->Item(self), true);
      return;
    }
  }
  // Reached when deselecting, in a multi-select view, and for stored items of a single-select view
  // once the others have been released.
  if (FVirtualIndex >= 0) {
    if (v) lv->FVirtualSelected.insert(FVirtualIndex);
    else lv->FVirtualSelected.erase(FVirtualIndex);
  } else {
    FSelected = v;
  }
  lv->ItemSelected(this, v);
}

bool TListItem::Focused() const {
  TListView* lv = ListView();
  if (lv && FVirtualIndex >= 0) return lv->FVirtualFocused == FVirtualIndex;
  return FFocused;
}

// One item at most has the focus in a view: owner-data views keep a single index, the others clear
// the flag on the whole list before setting it. Taking the focus from a virtual item that does not
// have it leaves the holder alone. No event fires.
void TListItem::SetFocused(bool v) {
  TListView* lv = ListView();
  if (!lv) {
    FFocused = v;
    return;
  }
  if (FVirtualIndex >= 0) {
    if (v) lv->FVirtualFocused = FVirtualIndex;
    else if (lv->FVirtualFocused == FVirtualIndex) lv->FVirtualFocused = -1;
  } else {
    if (v)
      for (auto& it : lv->FItems->FItems) it->FFocused = false;
    FFocused = v;
  }
  lv->Invalidate();
}

void TListItem::SetGroupID(int v) {
  FGroupID = v;
  if (TListView* lv = ListView()) lv->LayoutChanged();
}

// The virtual index comes first because the temporary item is not in the owner's list and a search
// would not find it.
int TListItem::Index() const {
  if (FVirtualIndex >= 0) return FVirtualIndex;
  return FOwner ? FOwner->IndexOf(this) : -1;
}

// Scrolls as little as needed, so that the row ends up first or last in the view. With 5 visible
// rows and FTopRow 0, row 12 gives FTopRow 12 - 5 + 1 = 8, which shows rows 8 to 12. An item
// without a row, for instance in a collapsed group, changes nothing.
void TListItem::MakeVisible(bool partialOK) {
  TListView* lv = ListView();
  if (!lv) return;
  int row = lv->RowOfItem(Index());
  if (row < 0) return;
  int visible = std::max(1, lv->VisibleRowCount());
  if (row < lv->FTopRow) {
    lv->FTopRow = row;
  } else if (row >= lv->FTopRow + visible) {
    // With partialOK it is enough that the row's upper edge lies inside the client area.
    bool partlyShown = partialOK && lv->RowTop(row) < lv->ClientHeight();
    if (!partlyShown) lv->FTopRow = row - visible + 1;
  }
  lv->ClampTopRow();
  lv->Invalidate();
}

// The parts follow PaintRow's horizontal layout: a margin of 2, the check box with its gap, the
// image with its gap, then the label. With check boxes and 16 pixel images the icon covers x = 18
// to 36, and the label runs from 36 to the end of the first column. An item without a view or a
// row gives an empty rectangle.
TRect TListItem::DisplayRect(TDisplayCode code) const {
  TListView* lv = ListView();
  if (!lv) return {};
  int row = lv->RowOfItem(Index());
  if (row < 0) return {};
  int top = lv->RowTop(row), bottom = top + lv->RowHeight();
  int first = lv->Columns()->Count() > 0 ? lv->EffectiveColumnWidth(0) : lv->ClientWidth();
  int x = 2 + (lv->FCheckboxes ? kCheckSize + 3 : 0);
  int iconW = lv->FSmallImages ? lv->FSmallImages->Width() + 2 : 0;
  switch (code) {
    case drBounds: return {0, top, std::max(lv->ColumnsWidth(), first), bottom};
    case drIcon: return {x, top, x + iconW, bottom};
    case drLabel: return {x + iconW, top, first, bottom};
    case drSelectBounds:
      return lv->FRowSelect ? TRect{0, top, std::max(lv->ColumnsWidth(), first), bottom} : TRect{x, top, first, bottom};
  }
  return {};
}

// Destroys this item, so the caller must not touch it afterwards. The temporary item of an
// owner-data view is left alone.
void TListItem::Delete() {
  if (FOwner && FVirtualIndex < 0) FOwner->Delete(Index());
}

// ---- TListItems ----------------------------------------------------------------------------------------

TListItems::TListItems(TListView* owner) : FOwner(owner) {}

TListItems::~TListItems() = default;

// Replaces the items by copies. The update bracket holds back painting, not events: with check
// boxes shown, OnItemChecked still runs for the new items.
void TListItems::Assign(const TPersistent* source) {
  if (auto* s = dynamic_cast<const TListItems*>(source)) {
    BeginUpdate();
    Clear();
    for (const auto& it : s->FItems) Add()->Assign(it.get());
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}

TListItem* TListItems::Add() { return Insert(static_cast<int>(FItems.size())); }

// index may equal the count, which appends. The list owns the item; raw is taken first because
// item is empty after the move. With check boxes shown, ItemChecked runs for the new item before
// the caller has set its caption, so handlers must expect a blank one.
TListItem* TListItems::Insert(int index) {
  if (FOwner->FOwnerData) throw rtl::EInvalidOperation("Items cannot be added to an owner-data list view");
  if (index < 0 || index > static_cast<int>(FItems.size())) ListIndexError(index);
  auto item = std::make_unique<TListItem>(this);
  TListItem* raw = item.get();
  FItems.insert(FItems.begin() + index, std::move(item));
  FOwner->LayoutChanged();
  if (FOwner->FCheckboxes) FOwner->ItemChecked(raw);
  return raw;
}

// In owner-data mode the count is a number the program sets, and FItems stays empty.
int TListItems::Count() const { return FOwner->FOwnerData ? FVirtualCount : static_cast<int>(FItems.size()); }

// Has an effect in owner-data mode alone. Selected and focused indexes past the new end are
// dropped without events: with {1, 4, 7} selected, a count of 5 leaves {1, 4}.
void TListItems::SetCount(int count) {
  count = std::max(0, count);
  if (!FOwner->FOwnerData) return;
  FVirtualCount = count;
  FOwner->FVirtualSelected.erase(FOwner->FVirtualSelected.lower_bound(count), FOwner->FVirtualSelected.end());
  if (FOwner->FVirtualFocused >= count) FOwner->FVirtualFocused = -1;
  FOwner->LayoutChanged();
}

// An owner-data view hands out one shared temporary item, wiped and refilled through OnData at
// each call. The pointer therefore describes this index just until the next call of Item, whoever
// makes it; code that runs handlers keeps the index and asks again.
TListItem* TListItems::Item(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  if (!FOwner->FOwnerData) return FItems[static_cast<size_t>(index)].get();
  if (!FTemp) FTemp = std::make_unique<TListItem>(const_cast<TListItems*>(this));
  TListItem* t = FTemp.get();
  t->FCaption.clear();
  t->FSubItems->Clear();
  t->FSubItemImages.clear();
  t->FImageIndex = -1;
  t->FData = nullptr;
  t->FChecked = false;
  t->FGroupID = -1;
  // Set before OnData runs, so the handler can learn from the item's Index which row to fill.
  t->FVirtualIndex = index;
  if (FOwner->OnData) FOwner->OnData(FOwner, t);
  return t;
}

int TListItems::IndexOf(const TListItem* item) const {
  if (item && item->FVirtualIndex >= 0) return item->FVirtualIndex;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == item) return static_cast<int>(i);
  return -1;
}

// In an owner-data view this shortens the count by one, and the program's own data decides which
// row is gone. Otherwise references that the erase would leave stale go first: the drop target,
// and the anchor when it is at or after index.
void TListItems::Delete(int index) {
  if (FOwner->FOwnerData) return SetCount(FVirtualCount - 1);
  if (index < 0 || index >= static_cast<int>(FItems.size())) ListIndexError(index);
  if (FOwner->FDropTarget == FItems[static_cast<size_t>(index)].get()) FOwner->FDropTarget = nullptr;
  if (FOwner->FAnchor >= index) FOwner->FAnchor = -1;
  FItems.erase(FItems.begin() + index);
  FOwner->LayoutChanged();
}

// Scroll position, anchor and drop target refer to the items, so they are reset before these go.
// No deselection events fire.
void TListItems::Clear() {
  FOwner->FDropTarget = nullptr;
  FOwner->FAnchor = -1;
  FOwner->FTopRow = 0;
  if (FOwner->FOwnerData) {
    SetCount(0);
    return;
  }
  FItems.clear();
  FOwner->LayoutChanged();
}

void TListItems::BeginUpdate() { ++FOwner->FUpdateCount; }

// The last of nested calls repaints, and just when a repaint was asked for in between. A surplus
// call is ignored, so the count does not drop below zero.
void TListItems::EndUpdate() {
  if (FOwner->FUpdateCount == 0) return;
  if (--FOwner->FUpdateCount == 0 && FOwner->FPaintPending) {
    FOwner->FPaintPending = false;
    FOwner->Invalidate();
  }
}

// ---- groups --------------------------------------------------------------------------------------------

void TListGroup::Changed() {
  if (FOwner) FOwner->Changed();
}

// Items refer to the group by this number and are not updated here, so they lose their rows until
// their own GroupID matches a group again.
void TListGroup::SetGroupID(int v) {
  FGroupID = v;
  Changed();
}

void TListGroup::SetHeader(const std::string& v) {
  FHeader = v;
  Changed();
}

void TListGroup::SetSubtitle(const std::string& v) {
  FSubtitle = v;
  Changed();
}

void TListGroup::SetState(TListGroupState v) {
  FState = v;
  Changed();
}

int TListGroup::Index() const {
  if (!FOwner) return -1;
  for (int i = 0; i < FOwner->Count(); ++i)
    if (FOwner->FItems[static_cast<size_t>(i)].get() == this) return i;
  return -1;
}

TListGroups::~TListGroups() = default;

// Takes one more than the highest id in use, not the count: ids 0 and 3 give 4, an empty list
// gives 0. Items join a group by id, so a repeated number would draw in another group's items.
TListGroup* TListGroups::Add() {
  int id = 0;
  for (const auto& g : FItems) id = std::max(id, g->GroupID() + 1);
  FItems.push_back(std::make_unique<TListGroup>(this, id));
  Changed();
  return FItems.back().get();
}

TListGroup* TListGroups::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return FItems[static_cast<size_t>(index)].get();
}

TListGroup* TListGroups::FindItemByGroupID(int id) const {
  for (const auto& g : FItems)
    if (g->GroupID() == id) return g.get();
  return nullptr;
}

void TListGroups::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TListGroups::Clear() {
  FItems.clear();
  Changed();
}

void TListGroups::Changed() {
  if (FOwner) FOwner->LayoutChanged();
}

// ---- TListView: state ----------------------------------------------------------------------------------

TListView::TListView(TComponent* owner)
    : TCustomControl(owner),
      FColumns(std::make_unique<TListColumns>(this)),
      FItems(std::make_unique<TListItems>(this)),
      FGroups(std::make_unique<TListGroups>(this)) {
  SetBounds(0, 0, 250, 150);
  SetColor(clWindow);
  SetTabStop(true);
  // csOpaque declares that Paint covers the whole client area, which it does with its first fill.
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque});
}

TListView::~TListView() {
  // Items go first, while the view they report to is whole.
  FItems->FItems.clear();
  FItems->FTemp.reset();
}

// Between BeginUpdate and EndUpdate the request is just remembered, so a batch of changes costs
// one repaint.
void TListView::Invalidate() {
  if (FUpdateCount > 0) {
    FPaintPending = true;
    return;
  }
  TCustomControl::Invalidate();
}

// For changes that can alter which rows exist: the next call of Rows rebuilds the list. Changes in
// looks alone go to Invalidate and keep it.
void TListView::LayoutChanged() {
  FRowsValid = false;
  Invalidate();
}

void TListView::SetViewStyle(TViewStyle v) {
  FViewStyle = v;
  LayoutChanged();
}

void TListView::SetShowColumnHeaders(bool v) {
  FShowColumnHeaders = v;
  LayoutChanged();
}

// Check boxes can make rows taller, yet the row list stays valid: it holds no heights, which are
// computed on demand.
void TListView::SetCheckboxes(bool v) {
  FCheckboxes = v;
  Invalidate();
}

void TListView::SetRowSelect(bool v) {
  FRowSelect = v;
  Invalidate();
}

void TListView::SetHideSelection(bool v) {
  FHideSelection = v;
  Invalidate();
}

// When several items are selected, switching to single selection keeps one: the focused item if it
// is selected, otherwise the first selected one. SelectOnly releases the others with their events.
void TListView::SetMultiSelect(bool v) {
  if (FMultiSelect == v) return;
  FMultiSelect = v;
  if (v || SelCount() <= 1) return;
  TListItem* keep = ItemFocused();
  if (!keep || !keep->Selected()) keep = Selected();
  if (keep) SelectOnly(keep);
}

void TListView::SetGroupView(bool v) {
  FGroupView = v;
  FTopRow = 0;
  LayoutChanged();
}

void TListView::SetGridLines(bool v) {
  FGridLines = v;
  Invalidate();
}

// The two modes keep items and selection in different places, so a switch empties both and the
// view starts again with no rows. No selection events fire.
void TListView::SetOwnerData(bool v) {
  if (FOwnerData == v) return;
  FItems->FItems.clear();
  FItems->FTemp.reset();
  FItems->FVirtualCount = 0;
  FVirtualSelected.clear();
  FVirtualFocused = -1;
  FDropTarget = nullptr;
  FOwnerData = v;
  FTopRow = 0;
  LayoutChanged();
}

void TListView::SetSortType(TSortType v) {
  FSortType = v;
  SortIfNeeded();
}

void TListView::SetSmallImages(TCustomImageList* v) {
  FSmallImages = v;
  LayoutChanged();
}

void TListView::ItemChecked(TListItem* item) {
  Invalidate();
  if (OnItemChecked) OnItemChecked(this, item);
}

void TListView::ItemSelected(TListItem* item, bool selected) {
  Invalidate();
  if (OnSelectItem) OnSelectItem(this, item, selected);
}

// With several items selected the focused one is preferred, then the one with the lowest index. In
// an owner-data view the answer is the shared temporary item.
TListItem* TListView::Selected() const {
  TListItem* f = ItemFocused();
  if (f && f->Selected()) return f;
  return GetNextSelected(nullptr);
}

// Passing the previous answer walks the selection in index order; nullptr starts at the top. In an
// owner-data view that answer is the same temporary item, so its index is read here before Item
// refills it.
TListItem* TListView::GetNextSelected(TListItem* start) const {
  int from = start ? start->Index() + 1 : 0;
  if (FOwnerData) {
    auto it = FVirtualSelected.lower_bound(from);
    return it == FVirtualSelected.end() ? nullptr : FItems->Item(*it);
  }
  for (int i = from; i < FItems->Count(); ++i)
    if (FItems->FItems[static_cast<size_t>(i)]->FSelected) return FItems->FItems[static_cast<size_t>(i)].get();
  return nullptr;
}

void TListView::SetSelected(TListItem* item) {
  if (!item) {
    ClearSelection();
    return;
  }
  SelectOnly(item);
}

int TListView::SelCount() const {
  if (FOwnerData) return static_cast<int>(FVirtualSelected.size());
  int n = 0;
  for (const auto& it : FItems->FItems) n += it->FSelected ? 1 : 0;
  return n;
}

TListItem* TListView::ItemFocused() const {
  if (FOwnerData) return FVirtualFocused >= 0 ? FItems->Item(FVirtualFocused) : nullptr;
  for (const auto& it : FItems->FItems)
    if (it->FFocused) return it.get();
  return nullptr;
}

void TListView::SetItemFocused(TListItem* item) {
  if (item) {
    item->SetFocused(true);
  } else if (TListItem* f = ItemFocused()) {
    f->SetFocused(false);
  }
}

int TListView::ItemIndex() const {
  TListItem* s = Selected();
  return s ? s->Index() : -1;
}

// An index out of range, such as -1, clears the selection. Item is called again after SelectOnly
// because selection handlers may have refilled the temporary item. The anchor moves along, so a
// later Shift selection starts here.
void TListView::SetItemIndex(int index) {
  if (index < 0 || index >= FItems->Count()) {
    ClearSelection();
    return;
  }
  SelectOnly(FItems->Item(index));
  FItems->Item(index)->SetFocused(true);
  FAnchor = index;
}

// Goes through SetSelected, so OnSelectItem fires for the items that were not selected before.
void TListView::SelectAll() {
  if (!FMultiSelect) return;
  for (int i = 0; i < FItems->Count(); ++i) FItems->Item(i)->SetSelected(true);
}

// Looks at the stored state first and calls Item just for selected rows: in an owner-data view
// Item runs OnData, which would add up over a long list.
void TListView::ClearSelection() {
  for (int i = 0; i < FItems->Count(); ++i) {
    bool sel = FOwnerData ? VirtualSelected(i) : FItems->FItems[static_cast<size_t>(i)]->FSelected;
    if (sel) FItems->Item(i)->SetSelected(false);
  }
}

// Deselects every other item, then selects item.
void TListView::SelectOnly(TListItem* item) {
  // The index is kept because item may be the temporary one, which the loop refills with other
  // rows.
  int keep = item->Index();
  for (int i = 0; i < FItems->Count(); ++i) {
    if (i == keep) continue;
    bool sel = FOwnerData ? VirtualSelected(i) : FItems->FItems[static_cast<size_t>(i)]->FSelected;
    if (sel) FItems->Item(i)->SetSelected(false);
  }
  FItems->Item(keep)->SetSelected(true);
}

// ---- TListView: sorting --------------------------------------------------------------------------------

int TListView::CompareItems(TListItem* a, TListItem* b, const TLVCompare& compare, intptr_t data) {
  // A compare function passed in wins over OnCompare, and that over the captions. A handler that
  // leaves r at 0 calls the two equal, and the stable sort then keeps their order.
  if (compare) return compare(a, b, data);
  if (OnCompare) {
    int r = 0;
    OnCompare(this, a, b, data, r);
    return r;
  }
  return rtl::CompareText(a->Caption(), b->Caption());
}

// Sorts the owned pointers, so items stay at their addresses and take selection, focus and check
// state with them. The anchor is a position and is dropped. FSorting turns away a sort started
// from inside a comparison, for example by a handler that changes a caption; it is also reset when
// a handler throws, or later sorts would be refused. Returns false for an owner-data view, whose
// order belongs to the program.
bool TListView::CustomSort(const TLVCompare& compare, intptr_t data) {
  if (FOwnerData || FSorting) return false;
  FSorting = true;
  try {
    std::stable_sort(FItems->FItems.begin(), FItems->FItems.end(),
                     [&](const std::unique_ptr<TListItem>& a, const std::unique_ptr<TListItem>& b) {
                       return CompareItems(a.get(), b.get(), compare, data) < 0;
                     });
  } catch (...) {
    FSorting = false;
    throw;
  }
  FSorting = false;
  FAnchor = -1;
  LayoutChanged();
  return true;
}

bool TListView::AlphaSort() { return CustomSort(nullptr, 0); }

void TListView::SortIfNeeded() {
  if (FSortType != stNone && !FOwnerData && !FSorting) AlphaSort();
}

// ---- TListView: layout and hit tests -------------------------------------------------------------------

int TListView::RowHeight() const {
  // The tallest part decides: a line height of 13 gives 17, 16 pixel images raise that to 18, and
  // check boxes ask for 17.
  int h = LineHeightOf(Font()) + 4;
  if (FSmallImages) h = std::max(h, FSmallImages->Height() + 2);
  if (FCheckboxes) h = std::max(h, kCheckSize + 4);
  return h;
}

int TListView::HeaderHeight() const { return FShowColumnHeaders ? LineHeightOf(Font()) + 8 : 0; }

int TListView::GroupHeaderHeight() const { return LineHeightOf(Font()) + 10; }

int TListView::RowHeightOf(const TRow& row) const { return row.Group ? GroupHeaderHeight() : RowHeight(); }

// Builds the display rows, kept until LayoutChanged. Without groups row n is item n. In group view
// the groups are walked in order: a hidden group gives no rows, a header row has Item -1, and a
// collapsed group ends after its header. An item whose GroupID matches no group gets no row.
// Owner-data views ignore groups, as they store no items to search.
const std::vector<TListView::TRow>& TListView::Rows() const {
  if (FRowsValid) return FRows;
  FRows.clear();
  int n = FItems->Count();
  if (FGroupView && !FOwnerData) {
    for (const auto& g : FGroups->FItems) {
      if (g->State().Contains(lgsHidden)) continue;
      if (!g->State().Contains(lgsNoHeader)) FRows.push_back({-1, g.get()});
      if (g->State().Contains(lgsCollapsed)) continue;
      for (int i = 0; i < n; ++i)
        if (FItems->FItems[static_cast<size_t>(i)]->FGroupID == g->GroupID()) FRows.push_back({i, nullptr});
    }
  } else {
    FRows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) FRows.push_back({i, nullptr});
  }
  FRowsValid = true;
  return FRows;
}

// Without groups the row number is the index itself, which spares the search. -1 means that the
// item is not shown as a row, whatever the scroll position.
int TListView::RowOfItem(int index) const {
  const auto& rows = Rows();
  if (!FGroupView || FOwnerData) return index >= 0 && index < static_cast<int>(rows.size()) ? index : -1;
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].Item == index) return static_cast<int>(r);
  return -1;
}

// Measured from FTopRow, because header rows and item rows differ in height. With a column header
// of 21, rows of 17 and FTopRow 3, row 5 is at 21 + 34 = 55 and row 2, scrolled out, at 21 - 17 =
// 4. row must not be negative.
int TListView::RowTop(int row) const {
  const auto& rows = Rows();
  int y = HeaderHeight();
  if (row >= FTopRow) {
    for (int r = FTopRow; r < row && r < static_cast<int>(rows.size()); ++r) y += RowHeightOf(rows[static_cast<size_t>(r)]);
  } else {
    for (int r = row; r < FTopRow; ++r) y -= RowHeightOf(rows[static_cast<size_t>(r)]);
  }
  return y;
}

// The reverse of RowTop for the rows on view; -1 on the column header, below the last row and past
// the client area.
int TListView::RowAt(int y) const {
  int top = HeaderHeight();
  if (y < top) return -1;
  const auto& rows = Rows();
  for (int r = FTopRow; r < static_cast<int>(rows.size()); ++r) {
    int h = RowHeightOf(rows[static_cast<size_t>(r)]);
    if (y < top + h) return r;
    top += h;
    if (top >= ClientHeight()) break;
  }
  return -1;
}

// Header rows carry Item -1 and answer nullptr, as do rows out of range, so the result of RowAt
// can be passed straight in.
TListItem* TListView::ItemAtRow(int row) const {
  const auto& rows = Rows();
  if (row < 0 || row >= static_cast<int>(rows.size()) || rows[static_cast<size_t>(row)].Item < 0) return nullptr;
  return FItems->Item(rows[static_cast<size_t>(row)].Item);
}

// Auto-sized columns share what the fixed ones leave: a client width of 250 with 100 fixed and two
// auto columns gives 75 each. The floor is 20, or the column's own FWidth when that is from 1 to
// 19, so a crowded view does not end up with negative widths.
int TListView::EffectiveColumnWidth(int column) const {
  const TListColumn* col = FColumns->Items(column);
  if (!col->FAutoSize) return col->FWidth;
  int fixed = 0, autos = 0;
  for (const auto& c : FColumns->FItems) {
    if (c->FAutoSize) ++autos;
    else fixed += c->FWidth;
  }
  return std::max(col->FWidth > 0 ? std::min(col->FWidth, 20) : 20, (ClientWidth() - fixed) / std::max(1, autos));
}

// column may equal the column count, which gives the total width; ColumnsWidth and the last grid
// line use that.
int TListView::ColumnLeft(int column) const {
  int x = 0;
  for (int i = 0; i < column; ++i) x += EffectiveColumnWidth(i);
  return x;
}

int TListView::ColumnsWidth() const { return ColumnLeft(FColumns->Count()); }

int TListView::ColumnAt(int x) const {
  if (x < 0) return -1;
  int left = 0;
  for (int i = 0; i < FColumns->Count(); ++i) {
    int w = EffectiveColumnWidth(i);
    if (x < left + w) return i;
    left += w;
  }
  return -1;
}

TRect TListView::HeaderRect() const { return {0, 0, ClientWidth(), HeaderHeight()}; }

TRect TListView::ColumnHeaderRect(int column) const {
  if (column < 0 || column >= FColumns->Count() || !FShowColumnHeaders) return {};
  int left = ColumnLeft(column);
  return {left, 0, left + EffectiveColumnWidth(column), HeaderHeight()};
}

// How far right an item reaches depends on the view: the client width without columns, the columns
// together with RowSelect, otherwise the first column alone. Beyond that a click counts as empty
// space.
TListItem* TListView::GetItemAt(int x, int y) const {
  TListItem* item = ItemAtRow(RowAt(y));
  if (!item || x < 0) return nullptr;
  int limit = FColumns->Count() == 0 ? ClientWidth() : FRowSelect ? ColumnsWidth() : EffectiveColumnWidth(0);
  return x < limit ? item : nullptr;
}

// subItem is the column number: 0 for the caption, n for line n - 1 of SubItems. Both outputs are
// reset when either test fails, so a caller does not get half an answer.
bool TListView::GetSubItemAt(int x, int y, TListItem*& item, int& subItem) const {
  item = ItemAtRow(RowAt(y));
  subItem = ColumnAt(x);
  if (!item || subItem < 0) {
    item = nullptr;
    subItem = -1;
    return false;
  }
  return true;
}

TRect TListView::SubItemRect(const TListItem* item, int subItem) const {
  if (!item || subItem < 0 || subItem >= FColumns->Count()) return {};
  int row = RowOfItem(item->Index());
  if (row < 0) return {};
  int top = RowTop(row), left = ColumnLeft(subItem);
  return {left, top, left + EffectiveColumnWidth(subItem), top + RowHeight()};
}

TListGroup* TListView::GetGroupAt(int, int y) const {
  int row = RowAt(y);
  if (row < 0) return nullptr;
  return Rows()[static_cast<size_t>(row)].Group;
}

// Passes over group headers, so the item may sit below the first row shown.
TListItem* TListView::TopItem() const {
  const auto& rows = Rows();
  for (size_t r = static_cast<size_t>(FTopRow); r < rows.size(); ++r)
    if (rows[r].Item >= 0) return FItems->Item(rows[r].Item);
  return nullptr;
}

int TListView::VisibleRowCount() const { return std::max(0, (ClientHeight() - HeaderHeight()) / RowHeight()); }

// Keeps the last page filled: 20 rows with 8 visible allow FTopRow from 0 to 12. At least one row
// counts as visible, so even a very low view can reach the last row.
void TListView::ClampTopRow() {
  int rows = static_cast<int>(Rows().size());
  int maxTop = std::max(0, rows - std::max(1, VisibleRowCount()));
  FTopRow = std::clamp(FTopRow, 0, maxTop);
}

// The distance comes in pixels but the view moves by whole rows, and the division drops what is
// less than a row. The horizontal distance is ignored.
void TListView::Scroll(int, int dy) {
  FTopRow += dy / std::max(1, RowHeight());
  ClampTopRow();
  Invalidate();
}

void TListView::Resize() {
  // A taller view may have room for more rows than remain below FTopRow, so the position is
  // limited again.
  ClampTopRow();
  TCustomControl::Resize();
}

// ---- TListView: input ----------------------------------------------------------------------------------

void TListView::WndProc(TMessage& m) {
  // Claims arrow keys and characters for the view, so that dialog navigation does not take them.
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  if (m.Msg == WM_VSCROLL) {
    int code = LOWORD(m.WParam);
    int page = std::max(1, VisibleRowCount());
    int rows = code == SB_LINEDOWN ? 1 : code == SB_LINEUP ? -1 : code == SB_PAGEDOWN ? page : code == SB_PAGEUP ? -page : 0;
    // Thumb messages carry the wanted row, turned here into a distance from FTopRow. SB_BOTTOM
    // asks for more rows than there are and lets the clamp in Scroll stop at the last page.
    if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) rows = HIWORD(m.WParam) - FTopRow;
    if (code == SB_TOP) rows = -FTopRow;
    if (code == SB_BOTTOM) rows = static_cast<int>(Rows().size());
    Scroll(0, rows * RowHeight());
    return;
  }
  if (m.Msg == WM_MOUSEWHEEL) {
    TCustomControl::WndProc(m);
    // A notch of 120 moves three rows, and a positive turn scrolls up: 120 gives -3 rows. A turn
    // below 120 rounds to nothing. A nonzero Result from the inherited handler means that the
    // wheel has been dealt with.
    if (!m.Result) Scroll(0, -static_cast<int16_t>(HIWORD(m.WParam)) / 120 * 3 * RowHeight());
    m.Result = 1;
    return;
  }
  TCustomControl::WndProc(m);
}

// Shared by keyboard and mouse. With Shift the range from the anchor to index becomes the
// selection and the anchor stays: anchor 3 and index 6 select 3 to 6, and then index 1 selects 1
// to 3. With Ctrl just focus and anchor move. Otherwise the item becomes the one selected and the
// new anchor. Shift and Ctrl count in a multi-select view alone.
void TListView::FocusAndSelect(int index, TShiftState shift) {
  int n = FItems->Count();
  if (n == 0) return;
  index = std::clamp(index, 0, n - 1);
  if (FMultiSelect && shift.Contains(ssShift) && FAnchor >= 0 && FAnchor < n) {
    int lo = std::min(FAnchor, index), hi = std::max(FAnchor, index);
    for (int i = 0; i < n; ++i) {
      bool want = i >= lo && i <= hi;
      bool sel = FOwnerData ? VirtualSelected(i) : FItems->FItems[static_cast<size_t>(i)]->FSelected;
      if (sel != want) FItems->Item(i)->SetSelected(want);
    }
  } else if (FMultiSelect && shift.Contains(ssCtrl)) {
    FAnchor = index;
  } else {
    SelectOnly(FItems->Item(index));
    FAnchor = index;
  }
  TListItem* item = FItems->Item(index);
  item->SetFocused(true);
  FItems->Item(index)->MakeVisible(false);
}

void TListView::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // 0 means that the inherited handler has used up the key; the branches below set it to 0 for the
  // same reason.
  if (key == 0) return;
  if (FDragging && key == VK_ESCAPE) {
    EndDrag(false);
    key = 0;
    return;
  }
  if (key == kVkApps || (key == VK_F10 && shift.Contains(ssShift))) {
    // Negative coordinates tell ContextPopup that there is no mouse position, so it finds a place
    // by the selected item.
    ContextPopup({-1, -1});
    key = 0;
    return;
  }
  // Keyboard moves follow the rows as shown (groups, collapsed groups left out).
  std::vector<int> order;
  // order holds item indexes as displayed, and target below is a position in it. With groups
  // showing items 2 and 5, then 0, Down from item 5 leads to item 0.
  for (const TRow& r : Rows())
    if (r.Item >= 0) order.push_back(r.Item);
  if (order.empty()) return;
  TListItem* focused = ItemFocused();
  int cur = focused ? focused->Index() : -1;
  auto pos = std::find(order.begin(), order.end(), cur);
  int p = pos == order.end() ? -1 : static_cast<int>(pos - order.begin());
  int last = static_cast<int>(order.size()) - 1;
  int page = std::max(1, VisibleRowCount());
  int target;
  switch (key) {
    case VK_SPACE:
      // Without check boxes or a focused item Space is not used, and key keeps its value.
      if (FCheckboxes && focused) {
        focused->SetChecked(!focused->Checked());
        key = 0;
      }
      return;
    case VK_DOWN: target = p < 0 ? 0 : std::min(last, p + 1); break;
    case VK_UP: target = p < 0 ? 0 : std::max(0, p - 1); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = last; break;
    case VK_NEXT: target = p < 0 ? 0 : std::min(last, p + page); break;
    case VK_PRIOR: target = p < 0 ? 0 : std::max(0, p - page); break;
    case 'A':
      if (shift.Contains(ssCtrl)) {
        SelectAll();
        key = 0;
      }
      return;
    default: return;
  }
  FocusAndSelect(order[static_cast<size_t>(target)], shift);
  key = 0;
}

// Sorts a press by place: column header, group row, empty space, check box, item. The inherited
// handler comes last in each case, so code hooked to it finds the selection already changed.
void TListView::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (CanFocus() && !Focused()) SetFocus();
  // Marks a press that may turn into a drag; the branches for the header, a group row, empty space
  // and the check box clear it again.
  FMouseDown = button == mbLeft;
  FDownPos = {x, y};
  if (y < HeaderHeight()) {
    FMouseDown = false;
    int col = ColumnAt(x);
    if (button == mbLeft && col >= 0 && OnColumnClick) OnColumnClick(this, FColumns->Items(col));
    TCustomControl::MouseDown(button, shift, x, y);
    return;
  }
  int row = RowAt(y);
  if (row >= 0 && Rows()[static_cast<size_t>(row)].Group) {
    TListGroup* g = Rows()[static_cast<size_t>(row)].Group;
    if (button == mbLeft && g->State().Contains(lgsCollapsible)) {
      // A copy is changed and handed to SetState, because that call is what drops the row list and
      // repaints.
      TListGroupState s = g->State();
      if (s.Contains(lgsCollapsed)) s.Exclude(lgsCollapsed);
      else s.Include(lgsCollapsed);
      g->SetState(s);
    }
    FMouseDown = false;
    TCustomControl::MouseDown(button, shift, x, y);
    return;
  }
  TListItem* item = GetItemAt(x, y);
  if (!item) {
    FMouseDown = false;
    if (button == mbLeft && !shift.Contains(ssCtrl)) ClearSelection();
  } else if (button == mbLeft) {
    int index = item->Index();
    // The check area is x = 2 to 17, the box and the gap after it. The second press of a double
    // click counts as a press on the item, so it does not toggle the mark back.
    bool onCheck = FCheckboxes && x >= 2 && x < 2 + kCheckSize + 3 && !shift.Contains(ssDouble);
    if (onCheck) {
      item->SetChecked(!item->Checked());
      FMouseDown = false;
    } else if (FMultiSelect && shift.Contains(ssCtrl)) {
      item->SetSelected(!item->Selected());
      FAnchor = index;
      FItems->Item(index)->SetFocused(true);
    } else if (!(item->Selected() && FDragMode == dmAutomatic && !shift.Contains(ssShift))) {
      FocusAndSelect(index, shift);
    } else {
      // A press on a selected item of a view with automatic dragging leaves the selection alone,
      // so that several selected items can be dragged together.
      item->SetFocused(true);
    }
  } else if (button == mbRight) {
    // A right press outside the selection moves it to the item under the mouse, so the context
    // menu acts on what was clicked; inside the selection it stays as it is.
    if (!item->Selected()) FocusAndSelect(item->Index(), {});
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TListView::MouseMove(TShiftState shift, int x, int y) {
  // A drag starts once the mouse is DragThreshold pixels from the press, across or down, and the
  // press was on an item. The move is reported at once, so the view under the mouse learns of the
  // drag without waiting for the next one.
  if (FMouseDown && !FDragging && FDragMode == dmAutomatic &&
      (std::abs(x - FDownPos.X) >= DragThreshold || std::abs(y - FDownPos.Y) >= DragThreshold) &&
      GetItemAt(FDownPos.X, FDownPos.Y)) {
    BeginDrag(true);
    DragMoveTo(x, y);
  } else if (FDragging) {
    DragMoveTo(x, y);
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TListView::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  FMouseDown = false;
  if (FDragging && button == mbLeft) {
    // Brings the target and its answer up to date with the point of release before the drop.
    DragMoveTo(x, y);
    EndDrag(true);
    // Set before the inherited MouseUp, so that a click belonging to the drag ends in Click
    // instead of reaching the handlers.
    FSuppressClick = true;
  }
  TCustomControl::MouseUp(button, shift, x, y);
  if (button == mbRight) ContextPopup({x, y});
}

void TListView::Click() {
  if (FSuppressClick) {
    FSuppressClick = false;
    return;
  }
  TCustomControl::Click();
}

void TListView::DblClick() { TCustomControl::DblClick(); }

// OnContextPopup runs first, even when no menu is assigned, and can settle the request itself. For
// the keyboard the menu opens under the selected item's label, or at the view's corner when
// nothing is selected.
void TListView::ContextPopup(TPoint pos) {
  bool handled = false;
  if (OnContextPopup) OnContextPopup(this, pos, handled);
  if (handled || !PopupMenu()) return;
  if (pos.X < 0 && pos.Y < 0) {
    TListItem* f = Selected();
    TRect r = f ? f->DisplayRect(drLabel) : TRect{};
    pos = f ? TPoint{r.Left, r.Bottom} : TPoint{0, 0};
  }
  OpenPopupMenu(PopupMenu(), ClientToScreen(pos));
}

// ---- TListView: drag and drop --------------------------------------------------------------------------

void TListView::BeginDrag(bool) {
  FDragging = true;
  FDragAccepted = false;
  FDropTarget = nullptr;
  FDragTarget = nullptr;
}

// Forgets a target that is freed during the drag, which DragMoveTo registers for with
// FreeNotification. The view does not register with itself.
void TListView::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  if (operation == opRemove && component == FDragTarget) FDragTarget = nullptr;
}

// The list view under a point of this view's client area: this one, or another on the same top-level window.
TListView* TListView::DragTargetAt(int x, int y, TPoint& targetPos) const {
  // Climbs to the topmost parent and from there goes down to the innermost window control under
  // the point. A list view covered by another control is therefore not found, and a point outside
  // the window gives nullptr.
  TPoint screen = ClientToScreen({x, y});
  const TControl* top = this;
  while (top->Parent()) top = top->Parent();
  auto* c = const_cast<TWinControl*>(dynamic_cast<const TWinControl*>(top));
  TPoint own = c->ScreenToClient(screen);
  if (!c->ClientRect().Contains(own) && c != this) return nullptr;
  for (;;) {
    auto* child = dynamic_cast<TWinControl*>(c->ControlAtPos(c->ScreenToClient(screen), false, true));
    if (!child) break;
    c = child;
  }
  auto* lv = dynamic_cast<TListView*>(c);
  if (!lv) return nullptr;
  targetPos = lv->ScreenToClient(screen);
  if (!lv->ClientRect().Contains(targetPos)) return nullptr;
  return lv;
}

// Keeps one target at a time. When it changes, the old one hears dsDragLeave and its free
// notification ends, and the new one is registered and hears dsDragEnter; further moves over the
// same view arrive as dsDragMove. FDragPos stays in the dragging view's own coordinates, which
// OnEndDrag receives later.
void TListView::DragMoveTo(int x, int y) {
  TPoint p{x, y};
  TListView* target = DragTargetAt(x, y, p);
  TDragState state = dsDragMove;
  if (target != FDragTarget) {
    if (FDragTarget) {
      FDragTarget->DragOverFrom(this, p.X, p.Y, dsDragLeave);
      FDragTarget->FDropTarget = nullptr;
      if (FDragTarget != this) FDragTarget->RemoveFreeNotification(this);
    }
    FDragTarget = target;
    if (target && target != this) target->FreeNotification(this);
    state = dsDragEnter;
  }
  FDragPos = {x, y};
  if (target) target->DragOverFrom(this, p.X, p.Y, state);
}

// Without an OnDragOver handler a view accepts if it has an OnDragDrop handler; OnDragOver can
// overrule that either way. The answer is kept in FDragAccepted for EndDrag, and leaving stores
// false. Owner-data views mark no drop target, as a kept pointer to the temporary item would soon
// describe another row.
bool TListView::DragOverFrom(TObject* source, int x, int y, TDragState state) {
  bool accept = static_cast<bool>(OnDragDrop);
  if (OnDragOver) OnDragOver(this, source, x, y, state, accept);
  FDragAccepted = accept && state != dsDragLeave;
  FDragPos = {x, y};
  TListItem* target = accept && !FOwnerData ? ItemAtRow(RowAt(y)) : nullptr;
  if (target != FDropTarget) {
    FDropTarget = target;
    Invalidate();
  }
  return accept;
}

void TListView::DragDropFrom(TObject* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
  FDropTarget = nullptr;
  Invalidate();
}

// The drag fields are cleared before handlers run, so a nested call returns at once. The target
// gets the drop if it accepted the last move, at the position in its own coordinates. OnEndDrag
// runs at the end with the target, or with nullptr after a cancel or a refusal.
void TListView::EndDrag(bool drop) {
  if (!FDragging) return;
  FDragging = false;
  TListView* target = FDragTarget;
  FDragTarget = nullptr;
  if (target && target != this) target->RemoveFreeNotification(this);
  bool dropped = drop && target && target->FDragAccepted;
  TPoint p = FDragPos;
  if (dropped) target->DragDropFrom(this, target->FDragPos.X, target->FDragPos.Y);
  // this and target can be the same view; the steps can be repeated, so going through them twice
  // changes nothing.
  for (TListView* v : {this, target}) {
    if (!v) continue;
    v->FDropTarget = nullptr;
    v->FDragAccepted = false;
    v->Invalidate();
  }
  if (OnEndDrag) OnEndDrag(this, dropped ? target : nullptr, p.X, p.Y);
}

// ---- TListView: painting -------------------------------------------------------------------------------

TCustomDrawState TListView::DrawStateOf(const TListItem* item) const {
  TCustomDrawState s;
  if (item->Selected()) s.Include(cdsSelected);
  if (item->Focused()) s.Include(cdsFocused);
  if (item->Checked()) s.Include(cdsChecked);
  if (!Enabled()) s.Include(cdsDisabled);
  return s;
}

// Paints a row in layers: background, check box and image, highlight, text, then focus frame and
// grid line. Custom draw handlers run in between and give their wishes through the canvas, whose
// font and brush are read back afterwards.
void TListView::PaintRow(TCanvas& c, const TRow& row, int top) {
  int width = std::max(ColumnsWidth(), ClientWidth());
  if (row.Group) {
    TListGroup* g = row.Group;
    TRect r{4, top, width - 4, top + GroupHeaderHeight()};
    c.Font()->Assign(Font());
    c.Font()->SetStyle({fsBold});
    int x = r.Left;
    if (g->State().Contains(lgsCollapsible)) {
      // The arrow points up while the group is open and down while it is collapsed.
      comdraw::Arrow(c, {x, top, x + 12, r.Bottom}, !g->State().Contains(lgsCollapsed), clGrayText);
      x += 14;
    }
    TRect tr{x, top, r.Right, r.Bottom};
    comdraw::Text(c, g->Header(), tr, g->HeaderAlign(), clHotLight);
    // Measured while the font is still bold, as the header was painted; the subtitle below
    // switches to the plain style.
    int tw = c.TextWidth(g->Header());
    if (!g->Subtitle().empty()) {
      c.Font()->SetStyle({});
      comdraw::Text(c, g->Subtitle(), {x + tw + 8, top, r.Right, r.Bottom}, taLeftJustify, clGrayText);
    }
    c.Pen()->SetColor(clBtnShadow);
    c.MoveTo(x + tw + 4, r.Bottom - 3);
    c.LineTo(r.Right, r.Bottom - 3);
    return;
  }
  TListItem* item = FItems->Item(row.Item);
  TCustomDrawState state = DrawStateOf(item);
  // HideSelection takes effect just while the view is without the focus.
  bool showSel = item->Selected() && (Focused() || !FHideSelection);
  bool dropHot = item == FDropTarget;
  c.Font()->Assign(Font());
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  if (OnCustomDrawItem) {
    bool defaultDraw = true;
    OnCustomDrawItem(this, item, state, defaultDraw);
    if (!defaultDraw) return;
    // The handler may have filled the temporary item of an owner-data view with another index.
    item = FItems->Item(row.Item);
  }
  // What the handler left on the canvas becomes the default for the whole row. Font and brush were
  // set to the view's own just before, so without a handler these are the normal ones.
  TColor textColor = c.Font()->Color(), backColor = c.Brush()->Color();
  TFontStyles fontStyle = c.Font()->Style();
  int rh = RowHeight();
  TRect rowRect{0, top, width, top + rh};
  comdraw::Fill(c, rowRect, backColor);
  int cols = std::max(1, FColumns->Count());
  for (int col = 0; col < cols; ++col) {
    // Without columns the row is one cell across the client width, which is why cols is at least
    // 1.
    TRect cell = FColumns->Count() ? SubItemRect(item, col) : TRect{0, top, ClientWidth(), top + rh};
    // Set up again for each cell, because drawing text and the handlers change the same canvas,
    // and one cell's colours must not run into the next.
    c.Font()->Assign(Font());
    c.Font()->SetColor(textColor);
    c.Font()->SetStyle(fontStyle);
    c.Brush()->SetColor(backColor);
    if (OnCustomDrawSubItem) {
      bool defaultDraw = true;
      OnCustomDrawSubItem(this, item, col, state, defaultDraw);
      item = FItems->Item(row.Item);
      if (!defaultDraw) continue;
    }
    if (OnAdvancedCustomDrawSubItem) {
      bool defaultDraw = true;
      OnAdvancedCustomDrawSubItem(this, item, col, state, cdPrePaint, defaultDraw);
      item = FItems->Item(row.Item);
      if (!defaultDraw) continue;
    }
    TColor cellText = c.Font()->Color(), cellBack = c.Brush()->Color();
    TRect textRect = cell;
    textRect.Left += 4;
    textRect.Right -= 2;
    if (col == 0) {
      int x = 2;
      if (FCheckboxes) {
        int cy = top + (rh - kCheckSize) / 2;
        comdraw::CheckBox(c, {x, cy, x + kCheckSize, cy + kCheckSize}, item->Checked(), Enabled());
        x += kCheckSize + 3;
      }
      if (FSmallImages) {
        comdraw::Image(c, FSmallImages, item->ImageIndex(), x, top + (rh - FSmallImages->Height()) / 2, Enabled());
        x += FSmallImages->Width() + 2;
      }
      textRect.Left = x + 2;
    } else if (FSmallImages && item->SubItemImages(col - 1) >= 0) {
      comdraw::Image(c, FSmallImages, item->SubItemImages(col - 1), textRect.Left, top + (rh - FSmallImages->Height()) / 2);
      textRect.Left += FSmallImages->Width() + 2;
    }
    // Without RowSelect just the first column lights up. A drop target is highlighted like a
    // selected item, with or without the focus.
    bool highlighted = (showSel || dropHot) && (FRowSelect || col == 0);
    if (highlighted) {
      // In the first column the bar begins after the check box and image, so these keep the row's
      // background.
      TRect hl = FRowSelect ? cell : TRect{textRect.Left - 2, top, cell.Right, top + rh};
      if (FRowSelect && col == 0) hl.Left = textRect.Left - 2;
      comdraw::Fill(c, hl, Focused() || dropHot ? clHighlight : clBtnFace);
      cellText = Focused() || dropHot ? clHighlightText : clWindowText;
    } else if (cellBack != backColor) {
      comdraw::Fill(c, cell, cellBack);
    }
    // Column 0 shows the caption and column n sub-item n - 1; an item with fewer sub-items leaves
    // the remaining cells blank.
    std::string text = col == 0 ? item->Caption()
                                : col - 1 < item->SubItems()->Count() ? item->SubItems()->Strings(col - 1) : std::string();
    // The first column's cells are aligned left whatever its Alignment says, while its header
    // follows the setting.
    TAlignment align = FColumns->Count() && col > 0 ? FColumns->Items(col)->Alignment() : taLeftJustify;
    comdraw::Text(c, text, textRect, align, Enabled() ? cellText : clGrayText);
    if (OnAdvancedCustomDrawSubItem) {
      bool defaultDraw = true;
      OnAdvancedCustomDrawSubItem(this, item, col, state, cdPostPaint, defaultDraw);
      item = FItems->Item(row.Item);
    }
  }
  if (item->Focused() && Focused()) {
    TRect fr = item->DisplayRect(drSelectBounds);
    c.Pen()->SetStyle(psDot);
    c.Pen()->SetColor(clWindowText);
    // A clear brush makes Rectangle draw the outline alone and leaves the text visible.
    c.Brush()->SetStyle(bsClear);
    c.Rectangle(fr);
    c.Pen()->SetStyle(psSolid);
    c.Brush()->SetStyle(bsSolid);
  }
  if (FGridLines) {
    c.Pen()->SetColor(clBtnFace);
    c.MoveTo(0, top + rh - 1);
    c.LineTo(width, top + rh - 1);
  }
}

// Paints rows from FTopRow until one would start below the client area, adding up heights as
// RowTop does. The column lines follow, down to the last row painted, then the header and at the
// end the border on top.
void TListView::Paint() {
  TCanvas& c = *Canvas();
  int w = ClientWidth(), h = ClientHeight();
  comdraw::Fill(c, {0, 0, w, h}, Color());
  const auto& rows = Rows();
  int y = HeaderHeight();
  for (int r = FTopRow; r < static_cast<int>(rows.size()) && y < h; ++r) {
    PaintRow(c, rows[static_cast<size_t>(r)], y);
    y += RowHeightOf(rows[static_cast<size_t>(r)]);
  }
  if (FGridLines) {
    c.Pen()->SetColor(clBtnFace);
    for (int i = 1; i <= FColumns->Count(); ++i) {
      int x = ColumnLeft(i) - 1;
      c.MoveTo(x, HeaderHeight());
      c.LineTo(x, y);
    }
  }
  if (FShowColumnHeaders) {
    comdraw::Fill(c, HeaderRect(), clBtnFace);
    for (int i = 0; i < FColumns->Count(); ++i) {
      TListColumn* col = FColumns->Items(i);
      TRect r = ColumnHeaderRect(i);
      c.Font()->Assign(Font());
      TRect tr{r.Left + 6, r.Top, r.Right - 4, r.Bottom};
      int fmt = col->HeaderFormat();
      // The sort arrow takes its room from the caption: in a column ending at x = 100 the arrow
      // covers 84 to 96 and the text stops at 82 instead of 96.
      if (fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
        comdraw::Arrow(c, {r.Right - 16, r.Top, r.Right - 4, r.Bottom}, (fmt & HDF_SORTUP) != 0, clBtnShadow);
        tr.Right -= 14;
      }
      comdraw::Text(c, col->Caption(), tr, col->Alignment(), clBtnText);
      c.Pen()->SetColor(clBtnShadow);
      c.MoveTo(r.Right - 1, r.Top + 3);
      c.LineTo(r.Right - 1, r.Bottom - 3);
    }
    c.Pen()->SetColor(clBtnShadow);
    c.MoveTo(0, HeaderHeight() - 1);
    c.LineTo(w, HeaderHeight() - 1);
  }
  comdraw::Frame(c, {0, 0, w, h}, Focused() ? clHighlight : clBtnShadow);
}

// ---- TTreeNode -----------------------------------------------------------------------------------------

TTreeNode::TTreeNode(TTreeNodes* owner, TTreeNode* parent) : FOwner(owner), FParent(parent) {}

TTreeNode::~TTreeNode() {
  // Frees the subtree without touching the parent's list or the view; Delete is the call that
  // unlinks a node first.
  for (TTreeNode* c : FChildren) delete c;
}

TTreeView* TTreeNode::TreeView() const { return FOwner ? FOwner->FOwner : nullptr; }

void TTreeNode::SetText(const std::string& v) {
  FText = v;
  if (TTreeView* tv = TreeView()) tv->Invalidate();
}

void TTreeNode::SetImageIndex(int v) {
  FImageIndex = v;
  if (TTreeView* tv = TreeView()) tv->Invalidate();
}

TTreeNode* TTreeNode::Item(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return FChildren[static_cast<size_t>(index)];
}

int TTreeNode::Index() const {
  // Roots have no parent and stand in the owner's FRoots. Index searches the sibling list, so the
  // sibling methods take longer as that list grows.
  const auto& sib = FParent ? FParent->FChildren : FOwner->FRoots;
  auto it = std::find(sib.begin(), sib.end(), this);
  return it == sib.end() ? -1 : static_cast<int>(it - sib.begin());
}

TTreeNode* TTreeNode::GetNextSibling() const {
  const auto& sib = FParent ? FParent->FChildren : FOwner->FRoots;
  int i = Index();
  return i >= 0 && i + 1 < static_cast<int>(sib.size()) ? sib[static_cast<size_t>(i) + 1] : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  const auto& sib = FParent ? FParent->FChildren : FOwner->FRoots;
  int i = Index();
  return i > 0 ? sib[static_cast<size_t>(i) - 1] : nullptr;
}

// Depth-first and regardless of expansion: the first child, otherwise the next sibling of this
// node or of the nearest ancestor that has one. For A with children B and C, followed by D, the
// order is A, B, C, D, nullptr.
TTreeNode* TTreeNode::GetNext() const {
  if (!FChildren.empty()) return FChildren.front();
  for (const TTreeNode* n = this; n; n = n->FParent)
    if (TTreeNode* s = n->GetNextSibling()) return s;
  return nullptr;
}

// As GetNext, but passes over the children of a collapsed node. The answer is the row below
// provided that this node itself is visible.
TTreeNode* TTreeNode::GetNextVisible() const {
  if (FExpanded && !FChildren.empty()) return FChildren.front();
  for (const TTreeNode* n = this; n; n = n->FParent)
    if (TTreeNode* s = n->GetNextSibling()) return s;
  return nullptr;
}

// The row above is the last open descendant of the previous sibling, or the parent for a first
// child.
TTreeNode* TTreeNode::GetPrevVisible() const {
  TTreeNode* p = GetPrevSibling();
  if (!p) return FParent;
  while (p->FExpanded && !p->FChildren.empty()) p = p->FChildren.back();
  return p;
}

int TTreeNode::Level() const {
  int l = 0;
  for (TTreeNode* p = FParent; p; p = p->FParent) ++l;
  return l;
}

// Position in the order of GetNext, counted from the first root; TTreeNodes::Item numbers the
// nodes the same way.
int TTreeNode::AbsoluteIndex() const {
  int i = 0;
  for (TTreeNode* n = FOwner->GetFirstNode(); n; n = n->GetNext(), ++i)
    if (n == this) return i;
  return -1;
}

// Expand, Collapse, the mouse and the keyboard come through here. The view's Expanding can refuse
// the change; Expanded runs with the new state in place, repairs selection and scroll position and
// fires its event. A node without children is not expanded.
void TTreeNode::SetExpanded(bool v) {
  if (v == FExpanded) return;
  if (v && !HasChildren()) return;
  TTreeView* tv = TreeView();
  if (tv && !tv->Expanding(this, v)) return;
  FExpanded = v;
  if (tv) tv->Expanded(this, v);
}

// Opens this node before walking its children, so children that an OnExpanding handler adds are
// walked too. Collapse works the other way round, from the innermost nodes up.
void TTreeNode::Expand(bool recurse) {
  SetExpanded(true);
  if (recurse)
    for (TTreeNode* c : FChildren) c->Expand(true);
}

void TTreeNode::Collapse(bool recurse) {
  if (recurse)
    for (TTreeNode* c : FChildren) c->Collapse(true);
  SetExpanded(false);
}

bool TTreeNode::Selected() const {
  TTreeView* tv = TreeView();
  return tv && tv->FSelected == this;
}

void TTreeNode::SetSelected(bool v) {
  TTreeView* tv = TreeView();
  if (!tv) return;
  if (v) tv->SetSelected(this);
  else if (tv->FSelected == this) tv->SetSelected(nullptr);
}

bool TTreeNode::IsVisible() const {
  for (TTreeNode* p = FParent; p; p = p->FParent)
    if (!p->FExpanded) return false;
  return true;
}

// Opens the ancestors from the parent upwards. If a handler refuses one of them the node has no
// row, and EnsureVisible leaves the scroll position alone.
void TTreeNode::MakeVisible() {
  for (TTreeNode* p = FParent; p; p = p->FParent) p->SetExpanded(true);
  if (TTreeView* tv = TreeView()) tv->EnsureVisible(this);
}

// Rows have one height, so the top follows from the row number: row 7 with FTopRow 5 and rows of
// 17 is at 34. The view's font is put on the recording canvas before measuring, because that
// canvas is shared with other measurements. A node inside a collapsed one gives an empty
// rectangle.
TRect TTreeNode::DisplayRect(bool textOnly) const {
  TTreeView* tv = TreeView();
  if (!tv) return {};
  int row = tv->RowOf(this);
  if (row < 0) return {};
  int top = (row - tv->FTopRow) * tv->RowHeight();
  if (!textOnly) return {0, top, tv->ClientWidth(), top + tv->RowHeight()};
  int left = tv->NodeLeft(this);
  tv->RecordingCanvas()->Font()->Assign(tv->Font());
  return {left, top, left + tv->RecordingCanvas()->TextWidth(FText) + 4, top + tv->RowHeight()};
}

// Works from the end of the list, since a child's Delete takes it out of this list.
void TTreeNode::DeleteChildren() {
  while (!FChildren.empty()) FChildren.back()->Delete();
}

// The order matters: the view drops a selection inside this subtree, the node leaves its sibling
// list, and then it is destroyed with its children. tv is fetched beforehand because members
// cannot be read after the delete. A parent that loses its last child is marked collapsed without
// events.
void TTreeNode::Delete() {
  TTreeView* tv = TreeView();
  if (tv) tv->NodeRemoved(this);
  auto& sib = FParent ? FParent->FChildren : FOwner->FRoots;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  if (FParent && FParent->FChildren.empty()) FParent->FExpanded = false;
  delete this;
  if (tv) tv->Invalidate();
}

// ---- TTreeNodes ----------------------------------------------------------------------------------------

TTreeNodes::~TTreeNodes() {
  for (TTreeNode* n : FRoots) delete n;
}

// The methods that add nodes end here. A position past the end appends. The node is owned through
// the plain pointer in the sibling list, and Delete, Clear or a destructor frees it.
TTreeNode* TTreeNodes::InsertAt(TTreeNode* parent, size_t pos, const std::string& text, void* data) {
  auto* n = new TTreeNode(this, parent);
  n->FText = text;
  n->FData = data;
  auto& sib = SiblingsOf(parent);
  sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(std::min(pos, sib.size())), n);
  FOwner->Invalidate();
  return n;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const std::string& text) { return AddObject(sibling, text, nullptr); }

// sibling names the level, not the place: the new node goes to the end of that level. nullptr
// stands for the roots.
TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const std::string& text, void* data) {
  TTreeNode* parent = sibling ? sibling->FParent : nullptr;
  return InsertAt(parent, SiblingsOf(parent).size(), text, data);
}

TTreeNode* TTreeNodes::AddFirst(TTreeNode* sibling, const std::string& text) {
  return InsertAt(sibling ? sibling->FParent : nullptr, 0, text, nullptr);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const std::string& text) { return AddChildObject(parent, text, nullptr); }

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const std::string& text, void* data) {
  return InsertAt(parent, SiblingsOf(parent).size(), text, data);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* parent, const std::string& text) { return InsertAt(parent, 0, text, nullptr); }

// Puts the new node right before sibling, which moves down by one; without a sibling the node is
// appended to the roots.
TTreeNode* TTreeNodes::Insert(TTreeNode* sibling, const std::string& text) {
  if (!sibling) return Add(nullptr, text);
  return InsertAt(sibling->FParent, static_cast<size_t>(sibling->Index()), text, nullptr);
}

namespace {

// Visits the nodes in depth-first order until visit answers false; walks the child lists by position, since a
// node's own sibling lookup searches its list (a long list, such as the message view's, would cost its square).
template <class C, class F>
void WalkDepthFirst(const std::vector<TTreeNode*>& roots, C&& childrenOf, F&& visit) {
  // A stack entry is a child list and the next position in it. For A with B and C, followed by D,
  // A is taken from the roots, B and C from the pushed list, and after its pop D. The tree must
  // not change during the walk, since the entries point at the nodes' own lists.
  std::vector<std::pair<const std::vector<TTreeNode*>*, size_t>> stack{{&roots, 0}};
  while (!stack.empty()) {
    auto& [list, at] = stack.back();
    if (at == list->size()) {
      stack.pop_back();
      continue;
    }
    // The position moves on before the push below, which may relocate the stack's entries and
    // leave list and at dangling.
    TTreeNode* node = (*list)[at++];
    if (!visit(node)) return;
    const std::vector<TTreeNode*>& children = childrenOf(node);
    if (!children.empty()) stack.push_back({&children, 0});
  }
}

}  // namespace

int TTreeNodes::Count() const {
  auto ChildrenOf = [](TTreeNode* n) -> const std::vector<TTreeNode*>& { return n->FChildren; };
  int n = 0;
  WalkDepthFirst(FRoots, ChildrenOf, [&](TTreeNode*) { return ++n, true; });
  return n;
}

// Walks to the node, so the cost grows with index. A negative index skips the walk and raises
// EListError, as does one past the end.
TTreeNode* TTreeNodes::Item(int index) const {
  auto ChildrenOf = [](TTreeNode* n) -> const std::vector<TTreeNode*>& { return n->FChildren; };
  TTreeNode* found = nullptr;
  int i = 0;
  if (index >= 0)
    WalkDepthFirst(FRoots, ChildrenOf, [&](TTreeNode* t) { return i++ == index ? (found = t, false) : true; });
  if (!found) ListIndexError(index);
  return found;
}

// The view's pointer to a node and its scroll position are reset before the nodes are freed.
// OnChange does not fire for the lost selection.
void TTreeNodes::Clear() {
  FOwner->FSelected = nullptr;
  FOwner->FTopRow = 0;
  for (TTreeNode* n : FRoots) delete n;
  FRoots.clear();
  FOwner->Invalidate();
}

void TTreeNodes::BeginUpdate() { ++FOwner->FUpdateCount; }

void TTreeNodes::EndUpdate() {
  if (FOwner->FUpdateCount == 0) return;
  if (--FOwner->FUpdateCount == 0 && FOwner->FPaintPending) {
    FOwner->FPaintPending = false;
    FOwner->Invalidate();
  }
}

// ---- TTreeView -----------------------------------------------------------------------------------------

TTreeView::TTreeView(TComponent* owner) : TCustomControl(owner), FItems(std::make_unique<TTreeNodes>(this)) {
  SetBounds(0, 0, 121, 97);
  SetColor(clWindow);
  SetTabStop(true);
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque});
}

TTreeView::~TTreeView() {
  // Frees the nodes while the view is still whole and empties the list, so the destructor of
  // TTreeNodes finds nothing left to delete.
  FSelected = nullptr;
  for (TTreeNode* n : FItems->FRoots) delete n;
  FItems->FRoots.clear();
}

void TTreeView::Invalidate() {
  if (FUpdateCount > 0) {
    FPaintPending = true;
    return;
  }
  TCustomControl::Invalidate();
}

void TTreeView::SetImages(TCustomImageList* v) {
  FImages = v;
  Invalidate();
}

void TTreeView::SetShowLines(bool v) {
  FShowLines = v;
  Invalidate();
}

void TTreeView::SetShowRoot(bool v) {
  FShowRoot = v;
  Invalidate();
}

void TTreeView::SetShowButtons(bool v) {
  FShowButtons = v;
  Invalidate();
}

void TTreeView::SetHideSelection(bool v) {
  FHideSelection = v;
  Invalidate();
}

void TTreeView::SetRowSelect(bool v) {
  FRowSelect = v;
  Invalidate();
}

void TTreeView::SetIndent(int v) {
  FIndent = std::max(1, v);
  Invalidate();
}

// OnChanging can refuse, and a node of another tree is ignored. FSelected is stored before
// MakeVisible, so events from opening ancestors already see the new selection. OnChange receives
// nullptr when the selection is cleared.
void TTreeView::SetSelected(TTreeNode* node) {
  if (node == FSelected || (node && node->TreeView() != this)) return;
  bool allow = true;
  if (OnChanging) OnChanging(this, node, allow);
  if (!allow) return;
  FSelected = node;
  if (node) node->MakeVisible();
  Invalidate();
  if (OnChange) OnChange(this, node);
}

bool TTreeView::Expanding(TTreeNode* node, bool expand) {
  bool allow = true;
  if (expand && OnExpanding) OnExpanding(this, node, allow);
  if (!expand && OnCollapsing) OnCollapsing(this, node, allow);
  return allow;
}

// Runs after the node's state has changed. The scroll position is limited at the end, because a
// collapse can leave fewer rows than FTopRow.
void TTreeView::Expanded(TTreeNode* node, bool expand) {
  if (!expand && FSelected && FSelected != node) {
    // A collapsed node takes over the selection of a hidden descendant, as the platform does.
    for (TTreeNode* p = FSelected->FParent; p; p = p->FParent)
      if (p == node) {
        SetSelected(node);
        break;
      }
  }
  if (expand && OnExpanded) OnExpanded(this, node);
  if (!expand && OnCollapsed) OnCollapsed(this, node);
  int rows = static_cast<int>(VisibleNodes().size());
  FTopRow = std::clamp(FTopRow, 0, std::max(0, rows - std::max(1, VisibleCount())));
  Invalidate();
}

// Walks up from the selected node: if node is on that path, the selection is about to be freed
// with it. It is cleared without OnChanging or OnChange.
void TTreeView::NodeRemoved(TTreeNode* node) {
  for (TTreeNode* p = FSelected; p; p = p->FParent)
    if (p == node) {
      FSelected = nullptr;
      break;
    }
}

void TTreeView::FullExpand() {
  // Loops over a copy of the root list, so handlers that add root nodes do not disturb the loop.
  for (TTreeNode* n : std::vector<TTreeNode*>(FItems->FRoots)) n->Expand(true);
}

void TTreeView::FullCollapse() {
  for (TTreeNode* n : std::vector<TTreeNode*>(FItems->FRoots)) n->Collapse(true);
}

// Built anew at each call by walking the open nodes, so there is no stored list to keep in step
// with the tree. A position in the result is the row number used by scrolling, painting and hit
// tests.
std::vector<TTreeNode*> TTreeView::VisibleNodes() const {
  std::vector<TTreeNode*> out;
  for (TTreeNode* n = FItems->GetFirstNode(); n; n = n->GetNextVisible()) out.push_back(n);
  return out;
}

int TTreeView::RowOf(const TTreeNode* node) const {
  auto nodes = VisibleNodes();
  auto it = std::find(nodes.begin(), nodes.end(), node);
  return it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
}

int TTreeView::RowHeight() const {
  int h = LineHeightOf(Font()) + 4;
  if (FImages) h = std::max(h, FImages->Height() + 2);
  return h;
}

int TTreeView::VisibleCount() const { return std::max(0, ClientHeight() / RowHeight()); }

// Left edge of the text. A level adds FIndent, and ShowRoot one more so that the roots have room
// for lines and buttons. With FIndent 19, ShowRoot and no images a root starts at 2 + 19 = 21 and
// its child at 40; 16 pixel images add 18.
int TTreeView::NodeLeft(const TTreeNode* node) const {
  int x = 2 + (node->Level() + (FShowRoot ? 1 : 0)) * FIndent;
  if (FImages) x += FImages->Width() + 2;
  return x;
}

TTreeNode* TTreeView::GetNodeAt(int x, int y) const {
  if (y < 0 || x < 0 || x >= ClientWidth()) return nullptr;
  auto nodes = VisibleNodes();
  int row = FTopRow + y / RowHeight();
  return row < static_cast<int>(nodes.size()) ? nodes[static_cast<size_t>(row)] : nullptr;
}

TTreeNode* TTreeView::TopItem() const {
  auto nodes = VisibleNodes();
  return FTopRow < static_cast<int>(nodes.size()) ? nodes[static_cast<size_t>(FTopRow)] : nullptr;
}

void TTreeView::Scroll(int rows) {
  int n = static_cast<int>(VisibleNodes().size());
  FTopRow = std::clamp(FTopRow + rows, 0, std::max(0, n - std::max(1, VisibleCount())));
  Invalidate();
}

// A node above the view becomes the first row and one below it the last, so the view moves no
// further than needed.
void TTreeView::EnsureVisible(TTreeNode* node) {
  int row = RowOf(node);
  if (row < 0) return;
  int vis = std::max(1, VisibleCount());
  if (row < FTopRow) FTopRow = row;
  else if (row >= FTopRow + vis) FTopRow = row - vis + 1;
  Invalidate();
}

void TTreeView::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  if (m.Msg == WM_MOUSEWHEEL) {
    TCustomControl::WndProc(m);
    // Three rows for a notch of 120 as in the list view, but passed on in rows and not in pixels.
    if (!m.Result) Scroll(-static_cast<int16_t>(HIWORD(m.WParam)) / 120 * 3);
    m.Result = 1;
    return;
  }
  TCustomControl::WndProc(m);
}

void TTreeView::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  if (key == 0) return;
  if (key == kVkApps || (key == VK_F10 && shift.Contains(ssShift))) {
    bool handled = false;
    if (OnContextPopup) OnContextPopup(this, {-1, -1}, handled);
    if (!handled) OpenPopupMenu(PopupMenu(), ClientToScreen({0, 0}));
    key = 0;
    return;
  }
  auto nodes = VisibleNodes();
  if (nodes.empty()) return;
  int cur = FSelected ? RowOf(FSelected) : -1;
  // A page is one row less than fits, so a row from the previous page stays on view.
  int last = static_cast<int>(nodes.size()) - 1, page = std::max(1, VisibleCount() - 1);
  // -2 stands for no move: Left and Right can open or close the node itself, and the key still
  // counts as used.
  int target = -2;
  switch (key) {
    case VK_DOWN: target = cur < 0 ? 0 : std::min(last, cur + 1); break;
    case VK_UP: target = cur < 0 ? 0 : std::max(0, cur - 1); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = last; break;
    case VK_NEXT: target = cur < 0 ? 0 : std::min(last, cur + page); break;
    case VK_PRIOR: target = cur < 0 ? 0 : std::max(0, cur - page); break;
    // Left closes an open node and otherwise goes to the parent; Right opens a closed one and
    // otherwise goes to its first child.
    case VK_LEFT:
      if (!FSelected) target = 0;
      else if (FSelected->Expanded()) FSelected->SetExpanded(false);
      else if (FSelected->Parent()) SetSelected(FSelected->Parent());
      break;
    case VK_RIGHT:
      if (!FSelected) target = 0;
      else if (FSelected->HasChildren() && !FSelected->Expanded()) FSelected->SetExpanded(true);
      else if (FSelected->GetFirstChild()) SetSelected(FSelected->GetFirstChild());
      break;
    default: return;
  }
  if (target >= 0) SetSelected(nodes[static_cast<size_t>(target)]);
  key = 0;
}

void TTreeView::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (CanFocus() && !Focused()) SetFocus();
  // The second press of a double click is left to DblClick, which opens or closes the selected
  // node.
  if (button == mbLeft && !shift.Contains(ssDouble)) {
    if (TTreeNode* n = GetNodeAt(x, y)) {
      // The button zone is the FIndent pixels left of the image or text: for a root with FIndent
      // 19 and ShowRoot that is x = 2 to 20. Without ShowRoot the roots have no button. A press
      // elsewhere in the row selects the node.
      int textLeft = NodeLeft(n) - (FImages ? FImages->Width() + 2 : 0);
      bool onButton = FShowButtons && n->HasChildren() && x >= textLeft - FIndent && x < textLeft &&
                      (FShowRoot || n->Parent());
      if (onButton) n->SetExpanded(!n->Expanded());
      else SetSelected(n);
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TTreeView::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != mbRight) return;
  bool handled = false;
  if (OnContextPopup) OnContextPopup(this, {x, y}, handled);
  if (!handled) OpenPopupMenu(PopupMenu(), ClientToScreen({x, y}));
}

void TTreeView::DblClick() {
  TCustomControl::DblClick();
  if (FSelected && FSelected->HasChildren()) FSelected->SetExpanded(!FSelected->Expanded());
}

void TTreeView::Paint() {
  TCanvas& c = *Canvas();
  int w = ClientWidth(), h = ClientHeight(), rh = RowHeight();
  comdraw::Fill(c, {0, 0, w, h}, Color());
  auto nodes = VisibleNodes();
  for (int r = FTopRow; r < static_cast<int>(nodes.size()); ++r) {
    int top = (r - FTopRow) * rh;
    if (top >= h) break;
    TTreeNode* n = nodes[static_cast<size_t>(r)];
    int textLeft = NodeLeft(n);
    int imageLeft = FImages ? textLeft - FImages->Width() - 2 : textLeft;
    // cx is the middle of the node's own indent, where lines and button meet: with the text at 21,
    // FIndent 19 and no images it is 21 - 9 - 1 = 11.
    int cx = imageLeft - FIndent / 2 - 1, cy = top + rh / 2;
    if (FShowLines && (FShowRoot || n->Parent())) {
      c.Pen()->SetColor(clGray);
      c.Pen()->SetStyle(psDot);
      c.MoveTo(cx, cy);
      c.LineTo(imageLeft - 2, cy);
      c.MoveTo(cx, top);
      // The line runs through to the next row when a sibling follows and ends at mid-height for
      // the last one.
      c.LineTo(cx, n->GetNextSibling() ? top + rh : cy);
      // The lines of the ancestors that still have siblings below.
      int ax = cx;
      for (TTreeNode* p = n->Parent(); p && (FShowRoot || p->Parent()); p = p->Parent()) {
        ax -= FIndent;
        if (p->GetNextSibling()) {
          c.MoveTo(ax, top);
          c.LineTo(ax, top + rh);
        }
      }
      c.Pen()->SetStyle(psSolid);
    }
    if (FShowButtons && n->HasChildren() && (FShowRoot || n->Parent())) {
      TRect box{cx - 4, cy - 4, cx + 5, cy + 5};
      comdraw::Fill(c, box, clWindow);
      comdraw::Frame(c, box, clGray);
      c.Pen()->SetColor(clWindowText);
      c.MoveTo(cx - 2, cy);
      c.LineTo(cx + 3, cy);
      if (!n->Expanded()) {
        c.MoveTo(cx, cy - 2);
        c.LineTo(cx, cy + 3);
      }
    }
    // The selected node shows its SelectedIndex image when that is set, otherwise the normal one.
    if (FImages) comdraw::Image(c, FImages, n == FSelected && n->SelectedIndex() >= 0 ? n->SelectedIndex() : n->ImageIndex(),
                                imageLeft, top + (rh - FImages->Height()) / 2, Enabled());
    c.Font()->Assign(Font());
    int tw = c.TextWidth(n->Text());
    TRect tr{textLeft, top, FRowSelect ? w : std::min(w, textLeft + tw + 6), top + rh};
    TColor text = Enabled() ? Font()->Color() : clGrayText;
    if (n == FSelected && (Focused() || !FHideSelection)) {
      comdraw::Fill(c, tr, Focused() ? clHighlight : clBtnFace);
      if (Focused()) text = clHighlightText;
    }
    // The text may run to the client edge, further than the highlight, so it is not cut with an
    // ellipsis at the measured width.
    comdraw::Text(c, n->Text(), {tr.Left + 2, tr.Top, std::max(tr.Right, w), tr.Bottom}, taLeftJustify, text);
  }
  comdraw::Frame(c, {0, 0, w, h}, Focused() ? clHighlight : clBtnShadow);
}

// ---- tab strips ----------------------------------------------------------------------------------------

namespace {
// Tabs are laid out with the fixed metrics, with room to spare for the raster fonts, and never narrower than
// the caption painted in bold, as the active tab paints it (so the layout does not move with the active tab).
int FitTabWidth(TCustomControl* owner, const std::string& text, TCustomImageList* images) {
  // With a text that measures 40, and 52 as painted in bold, the spare quarter gives 50 and the
  // bold width plus 4 gives 56. The tab is then 56 + 14 = 70 wide, or 90 with 16 pixel images.
  TRecordingCanvas* rc = owner->RecordingCanvas();
  rc->Font()->Assign(owner->Font());
  int tw = rc->TextWidth(text);
  tw = std::max(tw + tw / 4, PaintedTextWidth(*owner->Font(), text, true) + 4);
  return tw + 14 + (images ? images->Width() + 4 : 0);
}

// imageSpace: the room an image takes at the tab's left, which the caption keeps clear of.
void PaintTab(TCanvas& c, const TRect& r, const std::string& text, bool active, const TFont* font, bool enabled,
              int imageSpace = 0) {
  // Inactive tabs start 2 pixels lower, so that the active one stands out. No line is drawn at the
  // bottom, where the tab meets the page.
  TRect tab = r;
  if (!active) tab.Top += 2;
  comdraw::Fill(c, tab, active ? clWindow : clBtnFace);
  c.Pen()->SetColor(clBtnShadow);
  c.MoveTo(tab.Left, tab.Bottom);
  c.LineTo(tab.Left, tab.Top);
  c.LineTo(tab.Right - 1, tab.Top);
  c.LineTo(tab.Right - 1, tab.Bottom);
  c.Font()->Assign(font);
  if (active) c.Font()->SetStyle({fsBold});
  comdraw::Text(c, text, {tab.Left + 4 + imageSpace, tab.Top, tab.Right - 4, tab.Bottom}, taCenter,
                enabled ? clBtnText : clGrayText);
}
}  // namespace

// ---- TTabSheet -----------------------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  // Hidden until the page control makes this sheet its active page.
  SetVisible(false);
  SetColor(clWindow);
}

TTabSheet::~TTabSheet() {
  // The page control holds a plain pointer to the sheet, which has to go before the sheet does.
  if (FPageControl) FPageControl->RemovePage(this);
}

void TTabSheet::SetParent(TWinControl* parent) {
  // Membership follows the parent: the old page control lets go before the parent changes, and the
  // new one takes the sheet once it is the parent. Under another kind of parent the sheet belongs
  // to no page control.
  auto* pc = dynamic_cast<TPageControl*>(parent);
  if (FPageControl && FPageControl != pc) FPageControl->RemovePage(this);
  TCustomControl::SetParent(parent);
  if (pc && FPageControl != pc) pc->InsertPage(this);
}

void TTabSheet::SetPageControl(TPageControl* pc) { SetParent(pc); }

int TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  const auto& p = FPageControl->FPages;
  return static_cast<int>(std::find(p.begin(), p.end(), this) - p.begin());
}

void TTabSheet::SetPageIndex(int index) {
  if (!FPageControl) return;
  auto& p = FPageControl->FPages;
  // index is the final position, counted with the sheet already taken out: in A, B, C, moving A to
  // 2 gives B, C, A. Which page is active does not change.
  index = std::clamp(index, 0, static_cast<int>(p.size()) - 1);
  p.erase(p.begin() + PageIndex());
  p.insert(p.begin() + index, this);
  FPageControl->Invalidate();
}

// Counts the pages that show a tab, so it can be smaller than PageIndex: with the second of three
// tabs hidden, the third page has PageIndex 2 and TabIndex 1.
int TTabSheet::TabIndex() const {
  if (!FPageControl || !FTabVisible) return -1;
  int i = 0;
  for (TTabSheet* s : FPageControl->FPages) {
    if (s == this) return i;
    if (s->FTabVisible) ++i;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool v) {
  if (FTabVisible == v) return;
  // Stored before the search below, so that FindNextPage passes over this page. Hiding the active
  // page's tab activates the next page that shows one, or none, and OnChange does not fire.
  FTabVisible = v;
  if (!FPageControl) return;
  if (!v && FPageControl->FActivePage == this) FPageControl->SetActivePage(FPageControl->FindNextPage(this, true, true));
  FPageControl->Invalidate();
}

void TTabSheet::SetImageIndex(int v) {
  FImageIndex = v;
  if (FPageControl) FPageControl->Invalidate();
}

void TTabSheet::TextChanged() {
  if (FPageControl) FPageControl->Invalidate();
}

void TTabSheet::Paint() { comdraw::Fill(*Canvas(), {0, 0, Width(), Height()}, Color()); }

// ---- TPageControl --------------------------------------------------------------------------------------

TPageControl::TPageControl(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 289, 193);
  SetTabStop(true);
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
}

TPageControl::~TPageControl() {
  // Sheets destroyed after this object must not call RemovePage on it, so their pointers to it are
  // cleared.
  for (TTabSheet* s : FPages) s->FPageControl = nullptr;
  FPages.clear();
  FActivePage = nullptr;
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount()) ListIndexError(index);
  return FPages[static_cast<size_t>(index)];
}

// The sheet joins at the end and stays hidden: adding a page does not activate it.
void TPageControl::InsertPage(TTabSheet* page) {
  FPages.push_back(page);
  page->FPageControl = this;
  page->SetAlign(alClient);
  page->SetVisible(false);
  Invalidate();
}

// The successor is looked up while page still has its place in the list. A page that is the last
// one with a tab finds itself after a full round, which counts as none. FActivePage is cleared
// before SetActivePage, so that call does not touch the sheet being removed, which may be in its
// destructor.
void TPageControl::RemovePage(TTabSheet* page) {
  TTabSheet* next = FActivePage == page ? FindNextPage(page, true, true) : nullptr;
  if (next == page) next = nullptr;
  FPages.erase(std::remove(FPages.begin(), FPages.end(), page), FPages.end());
  page->FPageControl = nullptr;
  if (FActivePage == page) {
    FActivePage = nullptr;
    SetActivePage(next);
  }
  Invalidate();
}

// The new page is shown and raised before the old one is hidden, so the area is not left without a
// page in between. A sheet of another page control is ignored. No events fire here; ChangeTo adds
// them for the user's actions.
void TPageControl::SetActivePage(TTabSheet* page) {
  if (page && page->FPageControl != this) return;
  if (page == FActivePage) return;
  TTabSheet* old = FActivePage;
  FActivePage = page;
  if (page) {
    page->SetVisible(true);
    page->BringToFront();
  }
  if (old) old->SetVisible(false);
  Invalidate();
}

int TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int index) {
  SetActivePage(index >= 0 && index < PageCount() ? FPages[static_cast<size_t>(index)] : nullptr);
}

// Goes round the list once and tests cur at the end, so cur itself can be the answer. When cur is
// not in the list, the start is chosen so that the first page tested is the first one going
// forward and the last one going back: of 3 pages, 2 leads to 0 and 0 leads to 2.
TTabSheet* TPageControl::FindNextPage(TTabSheet* cur, bool goForward, bool checkTabVisible) const {
  int n = PageCount();
  if (n == 0) return nullptr;
  auto it = std::find(FPages.begin(), FPages.end(), cur);
  int start = it == FPages.end() ? (goForward ? n - 1 : 0) : static_cast<int>(it - FPages.begin());
  int i = start;
  for (int k = 0; k < n; ++k) {
    i = goForward ? (i + 1) % n : (i + n - 1) % n;
    TTabSheet* s = FPages[static_cast<size_t>(i)];
    if (!checkTabVisible || s->FTabVisible) return s;
  }
  return nullptr;
}

bool TPageControl::ChangeTo(TTabSheet* page) {
  if (!page || page == FActivePage) return false;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return false;
  SetActivePage(page);
  if (OnChange) OnChange(this);
  return true;
}

void TPageControl::SelectNextPage(bool goForward, bool checkTabVisible) {
  TTabSheet* next = FindNextPage(FActivePage, goForward, checkTabVisible);
  if (next && next != FActivePage) ChangeTo(next);
}

void TPageControl::SetImages(TCustomImageList* v) {
  FImages = v;
  Invalidate();
}

std::vector<TTabSheet*> TPageControl::VisibleTabs() const {
  std::vector<TTabSheet*> v;
  for (TTabSheet* s : FPages)
    if (s->FTabVisible) v.push_back(s);
  return v;
}

int TPageControl::TabHeight() const { return LineHeightOf(Font()) + 8; }

TRect TPageControl::TabRect(int tabIndex) const {
  auto tabs = VisibleTabs();
  if (tabIndex < 0 || tabIndex >= static_cast<int>(tabs.size())) return {};
  int x = 2;
  for (int i = 0; i < tabIndex; ++i) x += FTabWidth > 0 ? FTabWidth : FitTabWidth(const_cast<TPageControl*>(this), tabs[static_cast<size_t>(i)]->Caption(), FImages);
  int w = FTabWidth > 0 ? FTabWidth : FitTabWidth(const_cast<TPageControl*>(this), tabs[static_cast<size_t>(tabIndex)]->Caption(), FImages);
  return {x, 0, x + w, TabHeight()};
}

int TPageControl::IndexOfTabAt(int x, int y) const {
  int n = static_cast<int>(VisibleTabs().size());
  for (int i = 0; i < n; ++i)
    if (TabRect(i).Contains({x, y})) return i;
  return -1;
}

void TPageControl::AdjustClientRect(TRect& rect) {
  // Child controls live below the tabs with a margin of 4. The max calls keep the rectangle from
  // turning inside out in a control smaller than that: a width of 6 gives 4 to 4, which is empty.
  rect = {4, TabHeight() + 4, std::max(4, Width() - 4), std::max(TabHeight() + 4, Height() - 4)};
}

void TPageControl::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS;
    return;
  }
  TCustomControl::WndProc(m);
}

void TPageControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    int i = IndexOfTabAt(x, y);
    if (i >= 0) {
      if (CanFocus() && !Focused()) SetFocus();
      ChangeTo(VisibleTabs()[static_cast<size_t>(i)]);
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TPageControl::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  if (key == VK_TAB && shift.Contains(ssCtrl)) {
    SelectNextPage(!shift.Contains(ssShift));
    key = 0;
  } else if (key == VK_RIGHT || key == VK_LEFT) {
    auto tabs = VisibleTabs();
    int cur = TabIndex(), n = static_cast<int>(tabs.size());
    int next = key == VK_RIGHT ? cur + 1 : cur - 1;
    // The arrow keys stop at the first and last tab, unlike Ctrl+Tab, which goes round. The key
    // counts as used in both cases.
    if (n > 0 && next >= 0 && next < n) ChangeTo(tabs[static_cast<size_t>(next)]);
    key = 0;
  }
}

void TPageControl::Paint() {
  TCanvas& c = *Canvas();
  int w = Width(), h = Height(), th = TabHeight();
  comdraw::Fill(c, {0, 0, w, h}, Parent() ? Parent()->Color() : clBtnFace);
  comdraw::Fill(c, {0, th, w, h}, clWindow);
  comdraw::Frame(c, {0, th, w, h}, clBtnShadow);
  auto tabs = VisibleTabs();
  for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
    TRect r = TabRect(i);
    // One pixel more, so that the tab covers the page frame's top line beneath it.
    r.Bottom += 1;
    PaintTab(c, r, tabs[static_cast<size_t>(i)]->Caption(), tabs[static_cast<size_t>(i)] == FActivePage, Font(), Enabled(),
             FImages ? FImages->Width() + 4 : 0);
    if (FImages) comdraw::Image(c, FImages, tabs[static_cast<size_t>(i)]->ImageIndex(), r.Left + 4, r.Top + (th - FImages->Height()) / 2);
  }
}

// ---- TTabControl ---------------------------------------------------------------------------------------

TTabControl::TTabControl(TComponent* owner) : TCustomControl(owner), FTabs(std::make_unique<rtl::TStringList>()) {
  SetBounds(0, 0, 289, 193);
  SetTabStop(true);
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  FTabs->OnChange = [this](rtl::TStringList*) {
    // Keeps the index valid as the lines change: it falls back to the last tab when the list gets
    // shorter, becomes -1 when it is empty and 0 when the first tab arrives. OnChange does not
    // fire for this.
    if (FTabIndex >= FTabs->Count()) FTabIndex = FTabs->Count() - 1;
    if (FTabIndex < 0 && FTabs->Count() > 0) FTabIndex = 0;
    Invalidate();
  };
}

TTabControl::~TTabControl() { FTabs->OnChange = nullptr; }

void TTabControl::SetTabs(const rtl::TStrings* v) {
  if (v) FTabs->Assign(*v);
  else FTabs->Clear();
}

void TTabControl::SetTabIndex(int v) {
  // -1 is allowed and means that no tab is selected; other values out of range are ignored.
  if (v < -1 || v >= FTabs->Count()) return;
  FTabIndex = v;
  Invalidate();
}

// Mouse and keyboard switch tabs here, with OnChanging able to refuse and OnChange reporting;
// SetTabIndex does neither. Indexes out of range return false, so the arrow keys can pass
// FTabIndex + 1 unchecked.
bool TTabControl::UserChange(int index) {
  if (index == FTabIndex || index < 0 || index >= FTabs->Count()) return false;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return false;
  SetTabIndex(index);
  if (OnChange) OnChange(this);
  return true;
}

int TTabControl::TabHeight() const { return LineHeightOf(Font()) + 8; }

TRect TTabControl::TabRect(int index) const {
  if (index < 0 || index >= FTabs->Count()) return {};
  auto* self = const_cast<TTabControl*>(this);
  int x = 2;
  for (int i = 0; i < index; ++i) x += FitTabWidth(self, FTabs->Strings(i), nullptr);
  return {x, 0, x + FitTabWidth(self, FTabs->Strings(index), nullptr), TabHeight()};
}

int TTabControl::IndexOfTabAt(int x, int y) const {
  for (int i = 0; i < FTabs->Count(); ++i)
    if (TabRect(i).Contains({x, y})) return i;
  return -1;
}

void TTabControl::AdjustClientRect(TRect& rect) {
  rect = {4, TabHeight() + 4, std::max(4, Width() - 4), std::max(TabHeight() + 4, Height() - 4)};
}

void TTabControl::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS;
    return;
  }
  TCustomControl::WndProc(m);
}

void TTabControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    int i = IndexOfTabAt(x, y);
    if (i >= 0) {
      if (CanFocus() && !Focused()) SetFocus();
      UserChange(i);
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TTabControl::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  if (key == VK_RIGHT || key == VK_LEFT) {
    UserChange(key == VK_RIGHT ? FTabIndex + 1 : FTabIndex - 1);
    key = 0;
  } else if (key == VK_TAB && shift.Contains(ssCtrl) && FTabs->Count() > 0) {
    int n = FTabs->Count();
    // Goes round the ends: of 3 tabs, 2 leads to 0, and with Shift 0 leads to (0 + 3 - 1) % 3 = 2.
    UserChange(shift.Contains(ssShift) ? (FTabIndex + n - 1) % n : (FTabIndex + 1) % n);
    key = 0;
  }
}

void TTabControl::Paint() {
  TCanvas& c = *Canvas();
  int w = Width(), h = Height(), th = TabHeight();
  comdraw::Fill(c, {0, 0, w, h}, Parent() ? Parent()->Color() : clBtnFace);
  comdraw::Fill(c, {0, th, w, h}, clWindow);
  comdraw::Frame(c, {0, th, w, h}, clBtnShadow);
  for (int i = 0; i < FTabs->Count(); ++i) {
    TRect r = TabRect(i);
    r.Bottom += 1;
    PaintTab(c, r, FTabs->Strings(i), i == FTabIndex, Font(), Enabled());
  }
}

// ---- TToolButton ---------------------------------------------------------------------------------------

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(Parent()); }

void TToolButton::SetParent(TWinControl* parent) {
  // Read before the inherited call changes the parent. Both bars are laid out again, the old one
  // to close the gap and the new one to place the button.
  TToolBar* old = ToolBar();
  TGraphicControl::SetParent(parent);
  if (old && old != parent) old->LayoutButtons();
  if (TToolBar* tb = ToolBar()) tb->LayoutButtons();
}

int TToolButton::Index() const {
  TToolBar* tb = ToolBar();
  if (!tb) return -1;
  for (int i = 0; i < tb->ButtonCount(); ++i)
    if (tb->Buttons(i) == this) return i;
  return -1;
}

void TToolButton::SetStyle(TToolButtonStyle v) {
  FStyle = v;
  if (TToolBar* tb = ToolBar()) tb->LayoutButtons();
  Invalidate();
}

void TToolButton::SetImageIndex(int v) {
  FImageIndex = v;
  Invalidate();
}

// Pressing a grouped check button releases its neighbours. They get FDown directly, so they do not
// run this logic in turn. With grouped check buttons A and B, a separator, then C, pressing A
// releases B but not C.
void TToolButton::SetDown(bool v) {
  if (FDown == v) return;
  FDown = v;
  if (v && FGrouped && FStyle == tbsCheck)
    if (TToolBar* tb = ToolBar()) {
      // The group is the run of grouped check buttons around this one.
      int i = Index(), n = tb->ButtonCount();
      for (int k = i - 1; k >= 0; --k) {
        TToolButton* b = tb->Buttons(k);
        if (!b->FGrouped || b->FStyle != tbsCheck) break;
        b->FDown = false;
        b->Invalidate();
      }
      for (int k = i + 1; k < n; ++k) {
        TToolButton* b = tb->Buttons(k);
        if (!b->FGrouped || b->FStyle != tbsCheck) break;
        b->FDown = false;
        b->Invalidate();
      }
    }
  Invalidate();
}

void TToolButton::SetDropdownMenu(TComponent* menu) {
  if (FDropdownMenu == menu) return;
  // The free notification is what lets Notification clear FDropdownMenu when the menu is freed, so
  // it is withdrawn from the old menu and set up with the new one.
  if (FDropdownMenu) FDropdownMenu->RemoveFreeNotification(this);
  FDropdownMenu = menu;
  if (menu) menu->FreeNotification(this);
}

void TToolButton::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == opRemove && component == FDropdownMenu) FDropdownMenu = nullptr;
}

void TToolButton::TextChanged() {
  if (TToolBar* tb = ToolBar()) tb->LayoutButtons();
  Invalidate();
}

bool TToolButton::CheckMenuDropdown() {
  if (!FDropdownMenu) return false;
  OpenPopupMenu(FDropdownMenu, ClientToScreen({0, Height()}));
  return true;
}

void TToolButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // The arrow part is the last 14 pixels: x = 23 to 36 of a button 37 wide. The flag is set before
  // the inherited MouseUp, so that a Click coming from it can tell the arrow from the rest.
  FArrowClick = button == mbLeft && FStyle == tbsDropDown && x >= Width() - 14 && x < Width() && y >= 0 && y < Height();
  TGraphicControl::MouseUp(button, shift, x, y);
}

void TToolButton::Click() {
  if (FStyle == tbsSeparator || FStyle == tbsDivider) return;
  if (FArrowClick) {
    FArrowClick = false;
    CheckMenuDropdown();
    return;
  }
  if (FStyle == tbsCheck) {
    // A pressed button of a group stays down unless FAllowAllUp lets the group have none pressed.
    // The click is still reported below.
    if (FGrouped && FDown && !FAllowAllUp) {
    } else {
      SetDown(!FDown);
    }
  }
  // A button with a menu but no OnClick handler opens the menu from its whole surface. Check
  // buttons are left out, as their click works on the pressed state.
  if (!OnClick && FStyle != tbsCheck && CheckMenuDropdown()) return;
  TGraphicControl::Click();
}

void TToolButton::Paint() {
  TCanvas& c = *Canvas();
  int w = Width(), h = Height();
  TToolBar* tb = ToolBar();
  comdraw::Fill(c, {0, 0, w, h}, Parent() ? Parent()->Color() : clBtnFace);
  if (FStyle == tbsSeparator || FStyle == tbsDivider) {
    c.Pen()->SetColor(clBtnShadow);
    c.MoveTo(w / 2, 3);
    c.LineTo(w / 2, h - 3);
    return;
  }
  if (FDown) comdraw::Fill(c, {1, 1, w - 1, h - 1}, cl3DLight);
  if (FDown || !tb || !tb->Flat()) comdraw::Frame(c, {0, 0, w, h}, FDown ? clBtnShadow : clBtnFace);
  // Image and caption keep clear of the arrow part, the same 14 pixels that MouseUp tests and
  // ButtonExtent adds.
  int contentRight = FStyle == tbsDropDown ? w - 14 : w;
  TCustomImageList* images = tb ? tb->Images() : nullptr;
  bool captions = tb && tb->ShowCaptions();
  bool list = tb && tb->List();
  c.Font()->Assign(Font());
  TColor text = Enabled() ? clBtnText : clGrayText;
  if (images && FImageIndex >= 0) {
    if (captions && list) {
      comdraw::Image(c, images, FImageIndex, 4, (h - images->Height()) / 2, Enabled());
      comdraw::Text(c, Caption(), {8 + images->Width(), 0, contentRight - 2, h}, taLeftJustify, text);
    } else if (captions) {
      comdraw::Image(c, images, FImageIndex, (contentRight - images->Width()) / 2, 3, Enabled());
      comdraw::Text(c, Caption(), {2, 3 + images->Height(), contentRight - 2, h - 1}, taCenter, text);
    } else {
      comdraw::Image(c, images, FImageIndex, (contentRight - images->Width()) / 2, (h - images->Height()) / 2, Enabled());
    }
  } else if (captions || !images) {
    comdraw::Text(c, Caption(), {2, 0, contentRight - 2, h}, taCenter, text);
  }
  if (FStyle == tbsDropDown) {
    c.Pen()->SetColor(clBtnShadow);
    c.MoveTo(contentRight, 3);
    c.LineTo(contentRight, h - 3);
    comdraw::Arrow(c, {contentRight, 0, w, h}, false, text);
  }
}

// ---- TToolBar ------------------------------------------------------------------------------------------

TToolBar::TToolBar(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  SetAlign(alTop);
  SetBounds(0, 0, 150, 29);
}

// Buttons that leave during destruction must not start a layout of a bar that is being taken down.
TToolBar::~TToolBar() { FLayingOut = true; }

int TToolBar::ButtonCount() const {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i) n += dynamic_cast<TToolButton*>(Controls(i)) ? 1 : 0;
  return n;
}

// index counts tool buttons alone and passes over other child controls. An index without a button,
// also a negative one, raises EListError.
TToolButton* TToolBar::Buttons(int index) const {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i))) {
      if (n == index) return b;
      ++n;
    }
  ListIndexError(index);
}

void TToolBar::SetImages(TCustomImageList* v) {
  FImages = v;
  LayoutButtons();
}

void TToolBar::SetList(bool v) {
  FList = v;
  LayoutButtons();
}

void TToolBar::SetShowCaptions(bool v) {
  FShowCaptions = v;
  LayoutButtons();
}

void TToolBar::SetWrapable(bool v) {
  FWrapable = v;
  LayoutButtons();
}

void TToolBar::SetButtonWidth(int v) {
  FButtonWidth = std::max(1, v);
  LayoutButtons();
}

void TToolBar::SetButtonHeight(int v) {
  FButtonHeight = std::max(1, v);
  LayoutButtons();
}

int TToolBar::ButtonExtent(const TToolButton* b) const {
  // Separators and dividers take 8 pixels. With FButtonWidth 23, a drop-down button without
  // captions needs 23 + 14 = 37. A caption of 40 is widened to 50 for spare room: beside a 16
  // pixel image that makes 16 + 50 + 14 = 80, below it 50 + 10 = 60.
  if (b->Style() == tbsSeparator || b->Style() == tbsDivider) return 8;
  int arrow = b->Style() == tbsDropDown ? 14 : 0;
  if (!FShowCaptions) return FButtonWidth + arrow;
  TRecordingCanvas* rc = RecordingCanvas();
  rc->Font()->Assign(b->Font());
  int tw = rc->TextWidth(b->Caption());
  tw += tw / 4;
  int img = FImages ? FImages->Width() : 0;
  if (FList) return std::max(FButtonWidth, img + tw + 14) + arrow;
  return std::max(FButtonWidth, std::max(img, tw) + 10) + arrow;
}

void TToolBar::LayoutButtons() {
  // Turns away calls that arrive while the buttons are being placed.
  if (FLayingOut) return;
  FLayingOut = true;
  int lh = LineHeightOf(Font());
  int bh = FButtonHeight;
  // A caption below the image needs more height: an image of 16 and a text line of 13 give 16 + 13
  // + 8 = 37.
  if (FShowCaptions && !FList) bh = std::max(bh, (FImages ? FImages->Height() : 0) + lh + 8);
  int x = 0, y = 0;
  for (int i = 0; i < ButtonCount(); ++i) {
    TToolButton* b = Buttons(i);
    // A hidden button takes no room and keeps its old bounds.
    if (!b->Visible()) continue;
    int w = ButtonExtent(b);
    // The test for x > 0 lets a button wider than the bar stand in a row by itself, without
    // leaving an empty row before it.
    if (FWrapable && x > 0 && x + w > ClientWidth()) {
      x = 0;
      y += bh;
    }
    b->SetBounds(x, y, w, bh);
    x += w;
  }
  FLayingOut = false;
  Invalidate();
}

void TToolBar::Resize() {
  LayoutButtons();
  TCustomControl::Resize();
}

void TToolBar::Paint() { comdraw::Fill(*Canvas(), {0, 0, Width(), Height()}, Color()); }

// ---- TStatusBar ----------------------------------------------------------------------------------------

void TStatusPanel::Changed() {
  if (FOwner && FOwner->FOwner) FOwner->FOwner->Invalidate();
}

void TStatusPanel::SetText(const std::string& v) {
  FText = v;
  Changed();
}

void TStatusPanel::SetWidth(int v) {
  FWidth = std::max(0, v);
  Changed();
}

void TStatusPanel::SetAlignment(TAlignment v) {
  FAlignment = v;
  Changed();
}

void TStatusPanel::SetStyle(TStatusPanelStyle v) {
  FStyle = v;
  Changed();
}

int TStatusPanel::Index() const {
  for (int i = 0; i < FOwner->Count(); ++i)
    if (FOwner->FItems[static_cast<size_t>(i)].get() == this) return i;
  return -1;
}

TStatusPanels::~TStatusPanels() = default;

TStatusPanel* TStatusPanels::Add() {
  FItems.push_back(std::make_unique<TStatusPanel>(this));
  FOwner->Invalidate();
  return FItems.back().get();
}

TStatusPanel* TStatusPanels::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return FItems[static_cast<size_t>(index)].get();
}

void TStatusPanels::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  FItems.erase(FItems.begin() + index);
  FOwner->Invalidate();
}

void TStatusPanels::Clear() {
  FItems.clear();
  FOwner->Invalidate();
}

TStatusBar::TStatusBar(TComponent* owner) : TCustomControl(owner), FPanels(std::make_unique<TStatusPanels>(this)) {
  SetBounds(0, 0, 150, 19);
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimplePanel(bool v) {
  FSimplePanel = v;
  Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& v) {
  FSimpleText = v;
  Invalidate();
}

TRect TStatusBar::PanelRect(int index) const {
  if (index < 0 || index >= FPanels->Count()) return {};
  int x = 0;
  for (int i = 0; i < index; ++i) x += FPanels->Items(i)->Width();
  // The last panel stretches to the right edge, whatever its Width: panels of 50 and 80 in a bar
  // 300 wide cover 0 to 50 and 50 to 300.
  int right = index == FPanels->Count() - 1 ? std::max(x, ClientWidth()) : x + FPanels->Items(index)->Width();
  return {x, 0, right, ClientHeight()};
}

int TStatusBar::PanelAt(int x) const {
  // In simple mode the panels are not painted, so no position belongs to one.
  if (FSimplePanel) return -1;
  for (int i = 0; i < FPanels->Count(); ++i) {
    TRect r = PanelRect(i);
    if (x >= r.Left && x < r.Right) return i;
  }
  return -1;
}

void TStatusBar::Paint() {
  TCanvas& c = *Canvas();
  int w = Width(), h = Height();
  comdraw::Fill(c, {0, 0, w, h}, clBtnFace);
  c.Pen()->SetColor(clBtnShadow);
  c.MoveTo(0, 0);
  c.LineTo(w, 0);
  c.Font()->Assign(Font());
  if (FSimplePanel) {
    comdraw::Text(c, FSimpleText, {4, 1, w - 4, h}, taLeftJustify, clBtnText);
    return;
  }
  for (int i = 0; i < FPanels->Count(); ++i) {
    TStatusPanel* p = FPanels->Items(i);
    TRect r = PanelRect(i);
    if (i + 1 < FPanels->Count()) {
      c.Pen()->SetColor(clBtnShadow);
      c.MoveTo(r.Right - 1, 3);
      c.LineTo(r.Right - 1, h - 2);
    }
    if (p->Style() == psOwnerDraw) {
      // The handler paints the panel itself; without one it stays blank. The font is set again for
      // the next text panel, since a handler may have changed it.
      if (OnDrawPanel) OnDrawPanel(this, p, r);
      continue;
    }
    c.Font()->Assign(Font());
    comdraw::Text(c, p->Text(), {r.Left + 4, r.Top + 1, r.Right - 4, r.Bottom}, p->Alignment(), clBtnText);
  }
}

// ---- TCoolBar ------------------------------------------------------------------------------------------

TCoolBand::~TCoolBand() = default;

void TCoolBand::Changed() {
  if (FOwner && FOwner->FOwner) FOwner->FOwner->LayoutBands();
}

void TCoolBand::SetControl(TWinControl* control) {
  if (FControl == control) return;
  TCoolBar* bar = FOwner->FOwner;
  // A control belongs to one band at a time, so a band that already has it gives it up first.
  if (control)
    if (TCoolBand* other = FOwner->FindBand(control)) other->FControl = nullptr;
  FControl = control;
  if (control) {
    // The bar has to hear when the control is freed, so that its Notification can empty the band.
    // Alignment is switched off because LayoutBands sets the bounds itself.
    control->FreeNotification(bar);
    control->SetAlign(alNone);
    control->SetParent(bar);
  }
  Changed();
}

void TCoolBand::SetText(const std::string& v) {
  FText = v;
  Changed();
}

void TCoolBand::SetWidth(int v) {
  FWidth = std::max(0, v);
  Changed();
}

void TCoolBand::SetMinHeight(int v) {
  FMinHeight = std::max(0, v);
  Changed();
}

void TCoolBand::SetBreak(bool v) {
  FBreak = v;
  Changed();
}

void TCoolBand::SetVisible(bool v) {
  FVisible = v;
  // The control has to be hidden along with the band, since LayoutBands just skips a hidden band
  // and leaves its control where it was.
  if (FControl) FControl->SetVisible(v);
  Changed();
}

int TCoolBand::Index() const {
  for (int i = 0; i < FOwner->Count(); ++i)
    if (FOwner->FItems[static_cast<size_t>(i)].get() == this) return i;
  return -1;
}

TCoolBands::~TCoolBands() = default;

TCoolBand* TCoolBands::Add() {
  FItems.push_back(std::make_unique<TCoolBand>(this));
  FOwner->LayoutBands();
  return FItems.back().get();
}

TCoolBand* TCoolBands::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return FItems[static_cast<size_t>(index)].get();
}

// A null control finds nothing, although bands without a control hold nullptr too.
TCoolBand* TCoolBands::FindBand(const TControl* control) const {
  for (const auto& b : FItems)
    if (control && b->FControl == control) return b.get();
  return nullptr;
}

void TCoolBands::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  FItems.erase(FItems.begin() + index);
  FOwner->LayoutBands();
}

void TCoolBands::Clear() {
  FItems.clear();
  FOwner->LayoutBands();
}

TCoolBar::TCoolBar(TComponent* owner) : TCustomControl(owner), FBands(std::make_unique<TCoolBands>(this)) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  SetAlign(alTop);
  SetBounds(0, 0, 150, 75);
}

TCoolBar::~TCoolBar() {
  // Set before the bands go, so that nothing lays out a bar that is being destroyed.
  FLayingOut = true;
  FBands->FItems.clear();
}

void TCoolBar::SetAutoSize(bool v) {
  FAutoSize = v;
  LayoutBands();
}

void TCoolBar::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  // The band stays, with its place and text, and just loses its control.
  if (operation != opRemove || !FBands) return;
  for (auto& b : FBands->FItems)
    if (b->FControl == component) b->FControl = nullptr;
}

void TCoolBar::LayoutBands() {
  // Bands run from left to right at their own widths; a new row starts at a band with FBreak, not
  // when the bar runs out of room. FLayingOut turns away calls that arrive in the meantime.
  if (FLayingOut) return;
  FLayingOut = true;
  TRecordingCanvas* rc = RecordingCanvas();
  rc->Font()->Assign(Font());
  int x = 0, y = 0, rowH = 0;
  for (auto& b : FBands->FItems) {
    if (!b->FVisible) {
      b->FRect = {};
      continue;
    }
    // A break on a band that already begins a row has no effect, so no empty row appears.
    if (b->FBreak && x > 0) {
      x = 0;
      y += rowH;
      rowH = 0;
    }
    // Leaves 2 pixels above and below the control: a height of 21 asks for 25. The control is then
    // given h - 4, so repeated layouts do not make it grow.
    int h = std::max(b->FMinHeight, b->FControl ? b->FControl->Height() + 4 : 0);
    b->FRect = {x, y, x + b->FWidth, y + h};
    // Left part of the band: 10 pixels for the two grip lines, plus the text and a gap of 6.
    // Without text, a band 100 wide leaves its control 100 - 10 - 2 = 88 pixels.
    int grip = 10 + (b->FText.empty() ? 0 : rc->TextWidth(b->FText) + 6);
    if (b->FControl) b->FControl->SetBounds(x + grip, y + 2, std::max(0, b->FWidth - grip - 2), h - 4);
    x += b->FWidth;
    rowH = std::max(rowH, h);
  }
  FLayingOut = false;
  // Possible once the rows are known. TCoolBar::Resize leaves the bands alone, so the new height
  // does not start another layout from there.
  if (FAutoSize) SetHeight(y + rowH);
  Invalidate();
}

void TCoolBar::Resize() {
  TCustomControl::Resize();
}

void TCoolBar::Paint() {
  TCanvas& c = *Canvas();
  comdraw::Fill(c, {0, 0, Width(), Height()}, clBtnFace);
  for (auto& b : FBands->FItems) {
    if (!b->FVisible) continue;
    TRect r = b->FRect;
    c.Pen()->SetColor(clBtnShadow);
    c.MoveTo(r.Left + 3, r.Top + 3);
    c.LineTo(r.Left + 3, r.Bottom - 3);
    c.MoveTo(r.Left + 6, r.Top + 3);
    c.LineTo(r.Left + 6, r.Bottom - 3);
    c.Font()->Assign(Font());
    if (!b->FText.empty()) comdraw::Text(c, b->FText, {r.Left + 10, r.Top, r.Right, r.Bottom}, taLeftJustify, clBtnText);
    comdraw::Frame(c, r, clBtnHighlight);
  }
}

// ---- published properties ------------------------------------------------------------------------------

namespace {
// The static is built on the first call, and its constructor registers the table. A nullptr setter
// makes a property read-only: Columns cannot be replaced, but its items can still be reached.
// Enumeration names are found by ordinal, so their order has to follow the enumeration.
const TPropertyTable& ListViewTable() {
  static TPropertyTable t(
      "TListView", &WinControlPropertyTable, &IsInstanceOf<TListView>,
      {props::Object<TListView, TListColumns>("Columns", "TListColumns", &TListView::Columns, nullptr),
       props::Object<TListView, TListItems>("Items", "TListItems", &TListView::Items, &TListView::SetItems),
       props::Boolean<TListView>("Checkboxes", &TListView::Checkboxes, &TListView::SetCheckboxes),
       props::Boolean<TListView>("RowSelect", &TListView::RowSelect, &TListView::SetRowSelect),
       props::Boolean<TListView>("MultiSelect", &TListView::MultiSelect, &TListView::SetMultiSelect),
       props::Boolean<TListView>("ReadOnly", &TListView::ReadOnly, &TListView::SetReadOnly),
       props::Boolean<TListView>("HideSelection", &TListView::HideSelection, &TListView::SetHideSelection),
       props::Boolean<TListView>("GroupView", &TListView::GroupView, &TListView::SetGroupView),
       props::Boolean<TListView>("GridLines", &TListView::GridLines, &TListView::SetGridLines),
       props::Boolean<TListView>("OwnerData", &TListView::OwnerData, &TListView::SetOwnerData),
       props::Boolean<TListView>("ShowColumnHeaders", &TListView::ShowColumnHeaders, &TListView::SetShowColumnHeaders),
       props::Enum<TListView>("ViewStyle", "TViewStyle", {"vsIcon", "vsSmallIcon", "vsList", "vsReport"},
                              &TListView::ViewStyle, &TListView::SetViewStyle),
       props::Enum<TListView>("SortType", "TSortType", {"stNone", "stData", "stText", "stBoth"}, &TListView::SortType,
                              &TListView::SetSortType),
       props::Enum<TListView>("DragMode", "TDragMode", {"dmManual", "dmAutomatic"}, &TListView::DragMode,
                              &TListView::SetDragMode)});
  return t;
}
const TPropertyTable& TreeViewTable() {
  static TPropertyTable t("TTreeView", &WinControlPropertyTable, &IsInstanceOf<TTreeView>,
                          {props::Object<TTreeView, TTreeNodes>("Items", "TTreeNodes", &TTreeView::Items, nullptr),
                           props::Boolean<TTreeView>("ShowLines", &TTreeView::ShowLines, &TTreeView::SetShowLines),
                           props::Boolean<TTreeView>("ShowRoot", &TTreeView::ShowRoot, &TTreeView::SetShowRoot),
                           props::Boolean<TTreeView>("ShowButtons", &TTreeView::ShowButtons, &TTreeView::SetShowButtons),
                           props::Boolean<TTreeView>("ReadOnly", &TTreeView::ReadOnly, &TTreeView::SetReadOnly),
                           props::Boolean<TTreeView>("HideSelection", &TTreeView::HideSelection,
                                                     &TTreeView::SetHideSelection),
                           props::Boolean<TTreeView>("RowSelect", &TTreeView::RowSelect, &TTreeView::SetRowSelect)});
  return t;
}
const TPropertyTable& TabSheetTable() {
  static TPropertyTable t("TTabSheet", &WinControlPropertyTable, &IsInstanceOf<TTabSheet>,
                          {props::String<TTabSheet>("Caption", &TControl::Caption, &TControl::SetCaption),
                           props::Integer<TTabSheet>("PageIndex", &TTabSheet::PageIndex, &TTabSheet::SetPageIndex),
                           props::Boolean<TTabSheet>("TabVisible", &TTabSheet::TabVisible, &TTabSheet::SetTabVisible),
                           props::Integer<TTabSheet>("ImageIndex", &TTabSheet::ImageIndex, &TTabSheet::SetImageIndex,
                                                     "TImageIndex")});
  return t;
}
// ActivePage takes a reference to a sheet. The builder's setter raises EConvertError for an object
// of another class, and SetActivePage ignores a sheet that belongs to another page control.
const TPropertyTable& PageControlTable() {
  static TPropertyTable t("TPageControl", &WinControlPropertyTable, &IsInstanceOf<TPageControl>,
                          {props::Object<TPageControl, TTabSheet>("ActivePage", "TTabSheet", &TPageControl::ActivePage,
                                                                  &TPageControl::SetActivePage)});
  return t;
}
// Tabs stands before TabIndex: SetTabIndex ignores an index that has no tab yet, so code that sets
// properties in table order needs the lines first.
const TPropertyTable& TabControlTable() {
  static TPropertyTable t("TTabControl", &WinControlPropertyTable, &IsInstanceOf<TTabControl>,
                          {props::Strings<TTabControl>("Tabs", &TTabControl::Tabs, &TTabControl::SetTabs),
                           props::Integer<TTabControl>("TabIndex", &TTabControl::TabIndex, &TTabControl::SetTabIndex)});
  return t;
}
const TPropertyTable& ToolBarTable() {
  static TPropertyTable t("TToolBar", &WinControlPropertyTable, &IsInstanceOf<TToolBar>,
                          {props::String<TToolBar>("Caption", &TControl::Caption, &TControl::SetCaption),
                           props::Boolean<TToolBar>("ShowCaptions", &TToolBar::ShowCaptions, &TToolBar::SetShowCaptions),
                           props::Boolean<TToolBar>("List", &TToolBar::List, &TToolBar::SetList),
                           props::Boolean<TToolBar>("Flat", &TToolBar::Flat, &TToolBar::SetFlat),
                           props::Boolean<TToolBar>("Wrapable", &TToolBar::Wrapable, &TToolBar::SetWrapable),
                           props::Integer<TToolBar>("ButtonWidth", &TToolBar::ButtonWidth, &TToolBar::SetButtonWidth),
                           props::Integer<TToolBar>("ButtonHeight", &TToolBar::ButtonHeight, &TToolBar::SetButtonHeight)});
  return t;
}
// Builds on the table of plain controls, since a tool button is a graphic control and not a window
// control. DropdownMenu accepts a TComponent, the type in which this unit passes menus around.
const TPropertyTable& ToolButtonTable() {
  static TPropertyTable t(
      "TToolButton", &ControlPropertyTable, &IsInstanceOf<TToolButton>,
      {props::String<TToolButton>("Caption", &TControl::Caption, &TControl::SetCaption),
       props::Integer<TToolButton>("ImageIndex", &TToolButton::ImageIndex, &TToolButton::SetImageIndex, "TImageIndex"),
       props::Enum<TToolButton>("Style", "TToolButtonStyle", {"tbsButton", "tbsCheck", "tbsDropDown", "tbsSeparator", "tbsDivider"},
                                &TToolButton::Style, &TToolButton::SetStyle),
       props::Boolean<TToolButton>("Down", &TToolButton::Down, &TToolButton::SetDown),
       props::Boolean<TToolButton>("Grouped", &TToolButton::Grouped, &TToolButton::SetGrouped),
       props::Object<TToolButton, TComponent>("DropdownMenu", "TPopupMenu", &TToolButton::DropdownMenu,
                                              &TToolButton::SetDropdownMenu)});
  return t;
}
const TPropertyTable& StatusBarTable() {
  static TPropertyTable t("TStatusBar", &WinControlPropertyTable, &IsInstanceOf<TStatusBar>,
                          {props::Object<TStatusBar, TStatusPanels>("Panels", "TStatusPanels", &TStatusBar::Panels, nullptr),
                           props::Boolean<TStatusBar>("SimplePanel", &TStatusBar::SimplePanel, &TStatusBar::SetSimplePanel),
                           props::String<TStatusBar>("SimpleText", &TStatusBar::SimpleText, &TStatusBar::SetSimpleText)});
  return t;
}
// A column's own properties, reached through the view's "Columns" collection.
const TPropertyTable& ListColumnTable() {
  // No parent table: a column is not a control and has none of the control properties.
  static TPropertyTable t("TListColumn", nullptr, &IsInstanceOf<TListColumn>,
                          {props::String<TListColumn>("Caption", &TListColumn::Caption, &TListColumn::SetCaption),
                           props::Integer<TListColumn>("Width", &TListColumn::Width, &TListColumn::SetWidth)});
  return t;
}
const TPropertyTable& CoolBarTable() {
  static TPropertyTable t("TCoolBar", &WinControlPropertyTable, &IsInstanceOf<TCoolBar>,
                          {props::Object<TCoolBar, TCoolBands>("Bands", "TCoolBands", &TCoolBar::Bands, nullptr),
                           props::Boolean<TCoolBar>("AutoSize", &TCoolBar::AutoSize, &TCoolBar::SetAutoSize)});
  return t;
}
// The comma expression calls the table functions while the program loads, which registers the
// tables before a property is looked up by name; the value itself is not needed. A new table
// function has to be added to this list. Parent tables are given as functions and fetched on
// demand.
const bool kTables = (ListViewTable(), TreeViewTable(), TabSheetTable(), PageControlTable(), TabControlTable(),
                      ToolBarTable(), ToolButtonTable(), StatusBarTable(), CoolBarTable(), ListColumnTable(), true);
}  // namespace

}  // namespace vcl

namespace vcl {

namespace {
template <class V>
void MoveWithin(V& items, int curIndex, int newIndex) {
  // newIndex is the final position, limited to the list: in A, B, C, D, moving 0 to 2 gives B, C,
  // A, D. A bad curIndex raises EListError, and in an empty list that check also comes before the
  // clamp, whose upper bound would be -1.
  const int count = static_cast<int>(items.size());
  if (curIndex < 0 || curIndex >= count) throw rtl::EListError("List index out of bounds (" + std::to_string(curIndex) + ")");
  newIndex = std::clamp(newIndex, 0, count - 1);
  auto item = std::move(items[static_cast<size_t>(curIndex)]);
  items.erase(items.begin() + curIndex);
  items.insert(items.begin() + newIndex, std::move(item));
}
}  // namespace

void TListColumns::MoveItem(int curIndex, int newIndex) {
  MoveWithin(FItems, curIndex, newIndex);
  Changed();
}

void TStatusPanels::MoveItem(int curIndex, int newIndex) {
  MoveWithin(FItems, curIndex, newIndex);
  // The bar computes panel positions while painting, so a repaint is enough to show the new order.
  FOwner->Invalidate();
}

}  // namespace vcl
