// The headless Kanban board: columns, cards, layout and hit tests, selection, dragging and painting.
#include "vcl/KanbanBoard.h"

#include <algorithm>
#include <cstdlib>

namespace vcl {

namespace {
constexpr int kGap = 6;
constexpr int kDragThreshold = 5;

[[noreturn]] void IndexError(int index) {
  throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

// ---- items ---------------------------------------------------------------------------------------------

void TAdvKanbanBoardItem::Assign(const TPersistent* source) {
  if (auto* s = dynamic_cast<const TAdvKanbanBoardItem*>(source)) {
    FTitle = s->FTitle;
    FText = s->FText;
    FColor = s->FColor;
    FDataPointer = s->FDataPointer;
    FDataString = s->FDataString;
    FDataInteger = s->FDataInteger;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TAdvKanbanBoardItem::Changed() {
  if (TAdvKanbanBoard* b = Board()) b->Invalidate();
}

void TAdvKanbanBoardItem::SetTitle(const std::string& v) {
  FTitle = v;
  Changed();
}

void TAdvKanbanBoardItem::SetText(const std::string& v) {
  FText = v;
  Changed();
}

void TAdvKanbanBoardItem::SetColor(TColor v) {
  FColor = v;
  Changed();
}

int TAdvKanbanBoardItem::Index() const { return FOwner ? FOwner->IndexOf(this) : -1; }

TAdvKanbanBoardColumn* TAdvKanbanBoardItem::Column() const { return FOwner ? FOwner->FOwner : nullptr; }

TAdvKanbanBoard* TAdvKanbanBoardItem::Board() const {
  TAdvKanbanBoardColumn* c = Column();
  return c ? c->Board() : nullptr;
}

bool TAdvKanbanBoardItem::Selected() const {
  TAdvKanbanBoard* b = Board();
  return b && b->SelectedItem() == this;
}

TAdvKanbanBoardItems::~TAdvKanbanBoardItems() = default;

TAdvKanbanBoardItem* TAdvKanbanBoardItems::Add() { return Insert(Count()); }

TAdvKanbanBoardItem* TAdvKanbanBoardItems::Insert(int index) {
  if (index < 0 || index > Count()) IndexError(index);
  FItems.insert(FItems.begin() + index, std::make_unique<TAdvKanbanBoardItem>(this));
  if (TAdvKanbanBoard* b = FOwner->Board()) b->Invalidate();
  return FItems[static_cast<size_t>(index)].get();
}

TAdvKanbanBoardItem* TAdvKanbanBoardItems::Items(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return FItems[static_cast<size_t>(index)].get();
}

int TAdvKanbanBoardItems::IndexOf(const TAdvKanbanBoardItem* item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == item) return static_cast<int>(i);
  return -1;
}

void TAdvKanbanBoardItems::Delete(int index) {
  if (index < 0 || index >= Count()) IndexError(index);
  if (TAdvKanbanBoard* b = FOwner->Board()) b->ItemRemoved(FItems[static_cast<size_t>(index)].get());
  FItems.erase(FItems.begin() + index);
  if (TAdvKanbanBoard* b = FOwner->Board()) b->Invalidate();
}

void TAdvKanbanBoardItems::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// ---- columns -------------------------------------------------------------------------------------------

TAdvKanbanBoardColumn::TAdvKanbanBoardColumn(TAdvKanbanBoardColumns* owner)
    : FOwner(owner), FItems(std::make_unique<TAdvKanbanBoardItems>(this)) {}

TAdvKanbanBoardColumn::~TAdvKanbanBoardColumn() = default;

TAdvKanbanBoard* TAdvKanbanBoardColumn::Board() const { return FOwner ? FOwner->FOwner : nullptr; }

void TAdvKanbanBoardColumn::Changed() {
  if (TAdvKanbanBoard* b = Board()) b->Invalidate();
}

void TAdvKanbanBoardColumn::SetHeaderText(const std::string& v) {
  FHeaderText = v;
  Changed();
}

void TAdvKanbanBoardColumn::SetColor(TColor v) {
  FColor = v;
  Changed();
}

int TAdvKanbanBoardColumn::Index() const {
  if (!FOwner) return -1;
  for (size_t i = 0; i < FOwner->FItems.size(); ++i)
    if (FOwner->FItems[i].get() == this) return static_cast<int>(i);
  return -1;
}

TAdvKanbanBoardColumns::~TAdvKanbanBoardColumns() = default;

TAdvKanbanBoardColumn* TAdvKanbanBoardColumns::Add() {
  FItems.push_back(std::make_unique<TAdvKanbanBoardColumn>(this));
  FOwner->Invalidate();
  return FItems.back().get();
}

TAdvKanbanBoardColumn* TAdvKanbanBoardColumns::Items(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return FItems[static_cast<size_t>(index)].get();
}

void TAdvKanbanBoardColumns::Delete(int index) {
  TAdvKanbanBoardColumn* c = Items(index);
  c->Items()->Clear();
  if (FOwner->FDropColumn == c) FOwner->FDropColumn = nullptr;
  FItems.erase(FItems.begin() + index);
  FOwner->Invalidate();
}

void TAdvKanbanBoardColumns::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// ---- the board -----------------------------------------------------------------------------------------

TAdvKanbanBoard::TAdvKanbanBoard(TComponent* owner)
    : TCustomControl(owner), FColumns(std::make_unique<TAdvKanbanBoardColumns>(this)) {
  SetBounds(0, 0, 640, 400);
  SetColor(clWindow);
  SetTabStop(true);
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque});
}

TAdvKanbanBoard::~TAdvKanbanBoard() {
  FSelected = nullptr;
  FDragItem = nullptr;
  FColumns->FItems.clear();
}

void TAdvKanbanBoard::Invalidate() {
  if (FUpdateCount > 0) {
    FPaintPending = true;
    return;
  }
  TCustomControl::Invalidate();
}

void TAdvKanbanBoard::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0 && FPaintPending) {
    FPaintPending = false;
    Invalidate();
  }
}

void TAdvKanbanBoard::ItemRemoved(const TAdvKanbanBoardItem* item) {
  if (FSelected == item) FSelected = nullptr;
  if (FDblClickItem == item) FDblClickItem = nullptr;
  if (FDragItem == item) {
    FDragItem = nullptr;
    FDragging = false;
    FMouseDown = false;
  }
}

void TAdvKanbanBoard::SelectItem(TAdvKanbanBoardItem* item) {
  if (item && item->Board() != this) return;
  if (item == FSelected) return;
  FSelected = item;
  Invalidate();
  if (OnItemSelected) OnItemSelected(this, item);
}

void TAdvKanbanBoard::MoveItem(TAdvKanbanBoardItem* item, TAdvKanbanBoardColumn* column, int index) {
  if (!item || !column || item->Board() != this || column->Board() != this) return;
  auto& from = item->FOwner->FItems;
  auto it = std::find_if(from.begin(), from.end(), [item](const auto& p) { return p.get() == item; });
  std::unique_ptr<TAdvKanbanBoardItem> owned = std::move(*it);
  from.erase(it);
  auto& to = column->Items()->FItems;
  index = std::clamp(index, 0, static_cast<int>(to.size()));
  owned->FOwner = column->Items();
  to.insert(to.begin() + index, std::move(owned));
  Invalidate();
}

void TAdvKanbanBoard::SetColumnWidth(int v) {
  FColumnWidth = std::max(20, v);
  Invalidate();
}

void TAdvKanbanBoard::SetItemHeight(int v) {
  FItemHeight = std::max(10, v);
  Invalidate();
}

TRect TAdvKanbanBoard::ColumnRect(int column) const {
  if (column < 0 || column >= FColumns->Count()) return {};
  int left = kGap + column * (FColumnWidth + kGap);
  return {left, kGap, left + FColumnWidth, std::max(kGap, ClientHeight() - kGap)};
}

TRect TAdvKanbanBoard::ItemRect(const TAdvKanbanBoardItem* item) const {
  if (!item || item->Board() != this) return {};
  TRect c = ColumnRect(item->Column()->Index());
  int top = c.Top + FHeaderHeight + kGap + item->Index() * (FItemHeight + kGap);
  return {c.Left + kGap, top, c.Right - kGap, top + FItemHeight};
}

TAdvKanbanBoardColumn* TAdvKanbanBoard::XYToColumn(int x, int y) const {
  for (int i = 0; i < FColumns->Count(); ++i)
    if (ColumnRect(i).Contains({x, y})) return FColumns->Items(i);
  return nullptr;
}

TAdvKanbanBoardItem* TAdvKanbanBoard::XYToItem(int x, int y) const {
  TAdvKanbanBoardColumn* c = XYToColumn(x, y);
  if (!c) return nullptr;
  for (const auto& it : c->Items()->FItems)
    if (ItemRect(it.get()).Contains({x, y})) return it.get();
  return nullptr;
}

bool TAdvKanbanBoard::DropPositionAt(int x, int y, const TAdvKanbanBoardItem* dragged, TAdvKanbanBoardColumn*& column,
                                     int& index) const {
  column = XYToColumn(x, y);
  index = -1;
  if (!column) return false;
  index = 0;
  for (const auto& it : column->Items()->FItems) {
    if (it.get() == dragged) continue;
    TRect r = ItemRect(it.get());
    if (y < (r.Top + r.Bottom) / 2) break;
    ++index;
  }
  return true;
}

void TAdvKanbanBoard::UpdateDropTarget(int x, int y) {
  TAdvKanbanBoardColumn* col = nullptr;
  int index = -1;
  bool allow = DropPositionAt(x, y, FDragItem, col, index);
  if (allow && OnItemDragOver) OnItemDragOver(this, FDragItem, col, index, allow);
  FDropColumn = allow ? col : nullptr;
  FDropIndex = allow ? index : -1;
  FDropAllowed = allow;
  Invalidate();
}

void TAdvKanbanBoard::WndProc(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS;
    return;
  }
  TCustomControl::WndProc(m);
}

void TAdvKanbanBoard::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (CanFocus() && !Focused()) SetFocus();
  if (button == mbLeft) {
    TAdvKanbanBoardItem* item = XYToItem(x, y);
    if (!shift.Contains(ssDouble)) {
      SelectItem(item);
      FMouseDown = item != nullptr;
      FDownPos = {x, y};
      FDragItem = item;
      // A double-click arrives after the press it completes.
      FDblClickItem = item;
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TAdvKanbanBoard::MouseMove(TShiftState shift, int x, int y) {
  if (FMouseDown && !FDragging && FDragItem &&
      (std::abs(x - FDownPos.X) >= kDragThreshold || std::abs(y - FDownPos.Y) >= kDragThreshold))
    FDragging = true;
  if (FDragging) UpdateDropTarget(x, y);
  TCustomControl::MouseMove(shift, x, y);
}

void TAdvKanbanBoard::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && FDragging && FDragItem) {
    UpdateDropTarget(x, y);
    TAdvKanbanBoardItem* item = FDragItem;
    TAdvKanbanBoardColumn* from = item->Column();
    int fromIndex = item->Index();
    TAdvKanbanBoardColumn* to = FDropColumn;
    int toIndex = FDropIndex;
    bool allowed = FDropAllowed && to;
    FDragging = false;
    FDragItem = nullptr;
    FDropColumn = nullptr;
    FDropIndex = -1;
    if (allowed && !(to == from && toIndex == fromIndex)) {
      MoveItem(item, to, toIndex);
      if (OnItemDrop) OnItemDrop(this, item, from, fromIndex, to, toIndex);
    }
    Invalidate();
  }
  FMouseDown = false;
  FDragItem = nullptr;
  TCustomControl::MouseUp(button, shift, x, y);
}

void TAdvKanbanBoard::DblClick() {
  TCustomControl::DblClick();
  if (!FDblClickItem) return;
  TAdvKanbanBoardItem* item = FDblClickItem;
  FDblClickItem = nullptr;
  if (OnItemDblClick) OnItemDblClick(this, item);
}

void TAdvKanbanBoard::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  if (key == 0) return;
  if (key == VK_ESCAPE && FDragging) {
    FDragging = false;
    FMouseDown = false;
    FDragItem = nullptr;
    FDropColumn = nullptr;
    Invalidate();
    key = 0;
    return;
  }
  if (FColumns->Count() == 0) return;
  TAdvKanbanBoardItem* sel = FSelected;
  int col = sel ? sel->Column()->Index() : 0;
  int row = sel ? sel->Index() : -1;
  auto pick = [this](int c, int r) {
    TAdvKanbanBoardItems* items = FColumns->Items(c)->Items();
    if (items->Count() > 0) SelectItem(items->Items(std::clamp(r, 0, items->Count() - 1)));
  };
  switch (key) {
    case VK_UP: pick(col, row - 1); break;
    case VK_DOWN: pick(col, row + 1); break;
    case VK_HOME: pick(col, 0); break;
    case VK_END: pick(col, FColumns->Items(col)->Items()->Count() - 1); break;
    case VK_LEFT:
      for (int c = col - 1; c >= 0; --c)
        if (FColumns->Items(c)->Items()->Count() > 0) {
          pick(c, row);
          break;
        }
      break;
    case VK_RIGHT:
      for (int c = col + 1; c < FColumns->Count(); ++c)
        if (FColumns->Items(c)->Items()->Count() > 0) {
          pick(c, row);
          break;
        }
      break;
    default: return;
  }
  key = 0;
}

void TAdvKanbanBoard::Paint() {
  TCanvas& c = *Canvas();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.FillRect({0, 0, ClientWidth(), ClientHeight()});
  for (int i = 0; i < FColumns->Count(); ++i) {
    TAdvKanbanBoardColumn* col = FColumns->Items(i);
    TRect r = ColumnRect(i);
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(col->Color());
    c.Pen()->SetColor(clSilver);
    c.Rectangle(r);
    c.Font()->Assign(Font());
    c.Font()->SetStyle({fsBold});
    c.Brush()->SetStyle(bsClear);
    TRect hr{r.Left + 8, r.Top, r.Right - 8, r.Top + FHeaderHeight};
    c.DrawText(col->HeaderText() + "  (" + std::to_string(col->Items()->Count()) + ")", hr,
               DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    c.Pen()->SetColor(clSilver);
    c.MoveTo(r.Left, r.Top + FHeaderHeight);
    c.LineTo(r.Right, r.Top + FHeaderHeight);
    for (const auto& it : col->Items()->FItems) {
      TAdvKanbanBoardItem* item = it.get();
      TRect ir = ItemRect(item);
      c.Brush()->SetStyle(bsSolid);
      c.Brush()->SetColor(item->Color());
      c.Pen()->SetColor(item == FSelected ? clHighlight : clGray);
      c.Pen()->SetWidth(item == FSelected ? 2 : 1);
      c.RoundRect(ir, 6, 6);
      c.Pen()->SetWidth(1);
      c.Font()->Assign(Font());
      c.Font()->SetStyle({fsBold});
      c.Brush()->SetStyle(bsClear);
      TRect tr{ir.Left + 8, ir.Top + 4, ir.Right - 6, ir.Top + 4 + FItemHeight / 2 - 4};
      c.DrawText(item->Title(), tr, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      c.Font()->SetStyle({});
      c.Font()->SetColor(clGrayText);
      TRect xr{ir.Left + 8, ir.Top + FItemHeight / 2, ir.Right - 6, ir.Bottom - 2};
      c.DrawText(item->Text(), xr, DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (FDragging && FDropColumn == col && FDropIndex >= 0) {
      int y = r.Top + FHeaderHeight + kGap / 2 + FDropIndex * (FItemHeight + kGap);
      c.Brush()->SetStyle(bsSolid);
      c.Brush()->SetColor(clHighlight);
      c.FillRect({r.Left + 4, y - 1, r.Right - 4, y + 2});
    }
  }
}

// ---- published properties ------------------------------------------------------------------------------

namespace {
const TPropertyTable& KanbanBoardTable() {
  static TPropertyTable t(
      "TAdvKanbanBoard", &WinControlPropertyTable, &IsInstanceOf<TAdvKanbanBoard>,
      {props::Object<TAdvKanbanBoard, TAdvKanbanBoardColumns>("Columns", "TAdvKanbanBoardColumns",
                                                              &TAdvKanbanBoard::Columns, nullptr),
       props::Integer<TAdvKanbanBoard>("ColumnWidth", &TAdvKanbanBoard::ColumnWidth, &TAdvKanbanBoard::SetColumnWidth),
       props::Integer<TAdvKanbanBoard>("ItemHeight", &TAdvKanbanBoard::ItemHeight, &TAdvKanbanBoard::SetItemHeight)});
  return t;
}
const bool kTables = (KanbanBoardTable(), true);
}  // namespace

}  // namespace vcl
