// The headless Kanban board: columns, cards, layout and hit tests, selection, dragging and painting.
#include "vcl/KanbanBoard.h"

#include <algorithm>
#include <cstdlib>

#include "rtl/Strings.h"
#include "vcl/Menus.h"
#include "vcl/Styles.h"

namespace vcl {

namespace {
// Pixels the mouse must travel on either axis before a press turns into a drag, so that a slightly
// shaky click only selects.
constexpr int kDragThreshold = 5;

[[noreturn]] void IndexError(int index) {
  throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// A run of card text in one weight; a line holds runs, "<br>" starts the next line.
struct TTextRun {
  std::string Text;
  bool Bold = false;
};
using TTextLine = std::vector<TTextRun>;

// "<b>", "</b>" and "<br>" (ignoring case, also "<br/>" and "<br />"); every other "<" is text.
std::vector<TTextLine> ParseCardText(const std::string& text) {
  // One line always exists to receive runs. "a<b>b</b><br>c" gives a first line with "a" plain and
  // "b" bold, and a second line with "c" plain. Bold carries over a line break until it is closed.
  std::vector<TTextLine> lines(1);
  bool bold = false;
  std::string run;
  // A run is closed with the weight it was collected in, so this must be called before bold
  // changes or a new line is added.
  auto flush = [&] {
    if (!run.empty()) lines.back().push_back({run, bold});
    run.clear();
  };
  auto tagAt = [&](size_t i, std::string_view tag) {
    return text.size() - i >= tag.size() && rtl::SameText(text.substr(i, tag.size()), std::string(tag));
  };
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '<') {
      if (tagAt(i, "<b>") || tagAt(i, "</b>")) {
        flush();
        // The tag has matched already, so the character after "<" exists and is either the letter
        // or the slash.
        bold = text[i + 1] != '/';
        i += bold ? 3 : 4;
        continue;
      }
      if (tagAt(i, "<br>") || tagAt(i, "<br/>") || tagAt(i, "<br />")) {
        flush();
        lines.emplace_back();
        i += tagAt(i, "<br>") ? 4 : tagAt(i, "<br/>") ? 5 : 6;
        continue;
      }
    }
    run += text[i++];
  }
  flush();
  // Empty text yields no lines at all and adds no line height to a card. A lone "<br>" still
  // counts as two empty lines.
  if (lines.size() == 1 && lines[0].empty()) lines.clear();
  return lines;
}
}  // namespace

// ---- header fill ---------------------------------------------------------------------------------------

void TAdvKanbanBoardFill::Assign(const TPersistent* source) {
  // Only the look is copied; the fill keeps its owner. A source of another type goes to the base
  // class.
  if (auto* s = dynamic_cast<const TAdvKanbanBoardFill*>(source)) {
    FKind = s->FKind;
    FColor = s->FColor;
    if (FOwner) FOwner->Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TAdvKanbanBoardFill::SetKind(TAdvKanbanBoardFillKind v) {
  FKind = v;
  if (FOwner) FOwner->Changed();
}

void TAdvKanbanBoardFill::SetColor(TColor v) {
  FColor = v;
  if (FOwner) FOwner->Changed();
}

// ---- items ---------------------------------------------------------------------------------------------

void TAdvKanbanBoardItem::Assign(const TPersistent* source) {
  // The fields are written directly instead of through the setters, so the board is invalidated
  // once. FOwner is not copied: the card keeps its place and takes over only the content.
  if (auto* s = dynamic_cast<const TAdvKanbanBoardItem*>(source)) {
    FTitle = s->FTitle;
    FText = s->FText;
    FColor = s->FColor;
    FMarkType = s->FMarkType;
    FMarkColor = s->FMarkColor;
    FMarkSizeLeft = s->FMarkSizeLeft;
    FBorderColor = s->FBorderColor;
    FDataPointer = s->FDataPointer;
    FDataString = s->FDataString;
    FDataInteger = s->FDataInteger;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

// The setters all end here. A card that belongs to no board just stores its value.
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

void TAdvKanbanBoardItem::SetMarkType(TAdvKanbanBoardMarkType v) {
  FMarkType = v;
  Changed();
}

void TAdvKanbanBoardItem::SetMarkColor(TColor v) {
  FMarkColor = v;
  Changed();
}

void TAdvKanbanBoardItem::SetMarkSizeLeft(int v) {
  FMarkSizeLeft = std::max(0, v);
  Changed();
}

void TAdvKanbanBoardItem::SetBorderColor(TColor v) {
  FBorderColor = v;
  Changed();
}

// The position is searched each time instead of being stored, so moves and deletions have no index
// to update.
int TAdvKanbanBoardItem::Index() const { return FOwner ? FOwner->IndexOf(this) : -1; }

// Ownership runs card, card list, column, column list, board; each link may be asked for its
// owner, and a missing one gives null.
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

// An index equal to Count is allowed and appends, which is how Add uses it. Cards are held by
// pointer, so the returned address stays valid when others are inserted or moved.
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
  // The board must drop its pointers to the card while the card still exists; after the erase they
  // would dangle.
  if (TAdvKanbanBoard* b = FOwner->Board()) b->ItemRemoved(FItems[static_cast<size_t>(index)].get());
  FItems.erase(FItems.begin() + index);
  if (TAdvKanbanBoard* b = FOwner->Board()) b->Invalidate();
}

// Goes through Delete so that the board hears of every card, and from the end so that no remaining
// card has to shift.
void TAdvKanbanBoardItems::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// ---- columns -------------------------------------------------------------------------------------------

TAdvKanbanBoardColumn::TAdvKanbanBoardColumn(TAdvKanbanBoardColumns* owner)
    : FOwner(owner),
      FHeaderFill(std::make_unique<TAdvKanbanBoardFill>(this)),
      FItems(std::make_unique<TAdvKanbanBoardItems>(this)) {}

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

void TAdvKanbanBoardColumn::SetUseDefaultAppearance(bool v) {
  FUseDefaultAppearance = v;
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
  // Cards go first, so that ItemRemoved clears the selection and any drag that refers to them. The
  // board's pointers to the column itself follow, and only then is the column destroyed.
  c->Items()->Clear();
  if (FOwner->FDropColumn == c) FOwner->FDropColumn = nullptr;
  if (FOwner->FWatchedFrom == c) FOwner->FWatchedFrom = nullptr;
  if (FOwner->FWatchedTo == c) FOwner->FWatchedTo = nullptr;
  FItems.erase(FItems.begin() + index);
  FOwner->Invalidate();
}

void TAdvKanbanBoardColumns::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// ---- the board -----------------------------------------------------------------------------------------

TAdvKanbanBoard::TAdvKanbanBoard(TComponent* owner)
    : TCustomControl(owner),
      FColumns(std::make_unique<TAdvKanbanBoardColumns>(this)),
      FHeaderFont(std::make_unique<TFont>()),
      FItemTitleFont(std::make_unique<TFont>()),
      FItemFont(std::make_unique<TFont>()) {
  SetBounds(0, 0, 640, 400);
  SetColor(clWindow);
  SetTabStop(true);
  // Paint fills the whole client area, so no background has to be drawn beneath the control.
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque});
  FHeaderFont->Assign(Font());
  FHeaderFont->SetStyle({fsBold});
  FItemTitleFont->Assign(Font());
  FItemTitleFont->SetStyle({fsBold});
  FItemFont->Assign(Font());
  FItemFont->SetColor(clGrayText);
  // The handlers are bound last, so the font set-up above does not trigger FontChanged.
  for (TFont* f : {FHeaderFont.get(), FItemTitleFont.get(), FItemFont.get()})
    f->OnChange = TNotifyEvent::Bind<&TAdvKanbanBoard::FontChanged>(this);
}

void TAdvKanbanBoard::FontChanged(TObject*) { Invalidate(); }

// The column list is emptied directly rather than through Clear, so no removal notices or repaints
// run on a board that is being destroyed.
TAdvKanbanBoard::~TAdvKanbanBoard() {
  FSelected = nullptr;
  FDragItem = nullptr;
  FColumns->FItems.clear();
}

// While FUpdateCount is above zero, requests are only remembered, and EndUpdate turns any number
// of them into one repaint.
void TAdvKanbanBoard::Invalidate() {
  if (FUpdateCount > 0) {
    FPaintPending = true;
    return;
  }
  TCustomControl::Invalidate();
}

// A call without an open update is ignored. With nested updates only the outermost end repaints,
// and only if something asked for it.
void TAdvKanbanBoard::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0 && FPaintPending) {
    FPaintPending = false;
    Invalidate();
  }
}

// Clears each pointer the board holds to this card. If it is the card being dragged, the drag ends
// as well, so that later mouse moves and the release do not use it.
void TAdvKanbanBoard::ItemRemoved(const TAdvKanbanBoardItem* item) {
  if (FSelected == item) FSelected = nullptr;
  if (FDblClickItem == item) FDblClickItem = nullptr;
  if (FWatchedItem == item) FWatchedItem = nullptr;
  if (FDragItem == item) {
    FDragItem = nullptr;
    FDragging = false;
    FMouseDown = false;
  }
}

// Null clears the selection and is reported like any other change. A card of another board is
// ignored, and selecting the current card again raises no event.
void TAdvKanbanBoard::SelectItem(TAdvKanbanBoardItem* item) {
  if (item && item->Board() != this) return;
  if (item == FSelected) return;
  FSelected = item;
  // The repaint is requested before the event, because the handler may change the board.
  Invalidate();
  if (OnItemSelected) OnItemSelected(this, item);
}

// The index counts positions after the card has been taken out. In A, B, C, moving A to index 1
// leaves B, C and then gives B, A, C. The card object itself survives, so the selection and
// pointers held elsewhere stay valid, and ItemRemoved is not called.
void TAdvKanbanBoard::MoveItem(TAdvKanbanBoardItem* item, TAdvKanbanBoardColumn* column, int index) {
  if (!item || !column || item->Board() != this || column->Board() != this) return;
  auto& from = item->FOwner->FItems;
  auto it = std::find_if(from.begin(), from.end(), [item](const auto& p) { return p.get() == item; });
  // Ownership is held here between the erase and the insert; without it the erase would destroy
  // the card.
  std::unique_ptr<TAdvKanbanBoardItem> owned = std::move(*it);
  from.erase(it);
  auto& to = column->Items()->FItems;
  // Clamped only after the erase, because a move within one column has just shortened the list.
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

void TAdvKanbanBoard::SetItemAutoHeight(bool v) {
  FItemAutoHeight = v;
  Invalidate();
}

void TAdvKanbanBoard::SetColumnMargins(const TAdvKanbanBoardMargins& v) {
  FColumnMargins = v;
  Invalidate();
}

void TAdvKanbanBoard::SetItemMargins(const TAdvKanbanBoardMargins& v) {
  FItemMargins = v;
  Invalidate();
}

void TAdvKanbanBoard::SetStroke(TColor v) {
  FStroke = v;
  Invalidate();
}

void TAdvKanbanBoard::SetItemFill(TColor v) {
  FItemFill = v;
  Invalidate();
}

void TAdvKanbanBoard::SetItemStroke(TColor v) {
  FItemStroke = v;
  Invalidate();
}

void TAdvKanbanBoard::SetShowItemCount(bool v) {
  FShowItemCount = v;
  Invalidate();
}

void TAdvKanbanBoard::SetAdaptToStyle(bool v) {
  FAdaptToStyle = v;
  Invalidate();
}

std::string TAdvKanbanBoard::HeaderCaption(const TAdvKanbanBoardColumn* column) const {
  if (!column) return {};
  if (!FShowItemCount) return column->HeaderText();
  return column->HeaderText() + "  (" + std::to_string(column->Items()->Count()) + ")";
}

bool TAdvKanbanBoard::Styled() const { return FAdaptToStyle && !StyleServices()->IsSystemStyle(); }

// The sums mirror the offsets in PaintCard: 4 above the title, 2 below it, then the text lines and
// 4 at the bottom. If both fonts were 13 pixels high, two text lines would need 4 + 13 + 2 + 26 +
// 4 = 49. Lines come only from line breaks in the text, as nothing is wrapped. FItemHeight remains
// the minimum.
int TAdvKanbanBoard::CardHeight(const TAdvKanbanBoardItem* item) const {
  if (!FItemAutoHeight) return FItemHeight;
  // Measured with the fixed metrics of the recording canvas, so hit tests and painting share one layout
  // whatever canvas paints.
  TCanvas& c = *RecordingCanvas();
  c.Font()->Assign(FItemTitleFont.get());
  int h = 4 + c.TextHeight("Wg") + 2;
  c.Font()->Assign(FItemFont.get());
  const int line = c.TextHeight("Wg");
  h += static_cast<int>(ParseCardText(item->Text()).size()) * line + 4;
  return std::max(FItemHeight, h);
}

// Adds up the cards above, since their heights can differ. An index equal to the number of cards
// is valid and gives the place below the last one, which the drop mark needs.
int TAdvKanbanBoard::ItemTop(const TAdvKanbanBoardColumn* column, int index) const {
  const TRect c = ColumnRect(column->Index());
  int top = c.Top + FHeaderHeight + FItemMargins.Top;
  const auto& items = column->Items()->FItems;
  for (int i = 0; i < index && i < static_cast<int>(items.size()); ++i)
    top += CardHeight(items[static_cast<size_t>(i)].get()) + FItemMargins.Bottom + FItemMargins.Top;
  return top;
}

int TAdvKanbanBoard::ShownColumnWidth() const {
  // Without scrolling, every column must stay reachable for a drop.
  const TAdvKanbanBoardMargins& m = FColumnMargins;
  const int n = FColumns->Count();
  // The last right margin may hang over the edge. Three columns of 200 with side margins of 8 need
  // 3 * 216 - 8 = 640, so they keep their width in a 640-pixel client area.
  if (n == 0 || ClientWidth() <= 0 || n * (FColumnWidth + m.Left + m.Right) - m.Right <= ClientWidth())
    return FColumnWidth;
  // Shares the space evenly: with 500 pixels, three columns and margins of 8, (500 + 8) / 3 - 16 =
  // 153. Below the floor of 40 the columns run past the right edge instead of shrinking further.
  return std::max(40, (ClientWidth() + m.Right) / n - m.Left - m.Right);
}

// An unknown column gives an empty rectangle. The bottom never lies above the top, even when the
// control is lower than its margins.
TRect TAdvKanbanBoard::ColumnRect(int column) const {
  if (column < 0 || column >= FColumns->Count()) return {};
  const TAdvKanbanBoardMargins& m = FColumnMargins;
  const int width = ShownColumnWidth();
  int left = m.Left + column * (width + m.Left + m.Right);
  return {left, m.Top, left + width, std::max(m.Top, ClientHeight() - m.Bottom)};
}

// The rectangle is not cut to the column, so cards in a full column can extend below it.
TRect TAdvKanbanBoard::ItemRect(const TAdvKanbanBoardItem* item) const {
  if (!item || item->Board() != this) return {};
  TRect c = ColumnRect(item->Column()->Index());
  int top = ItemTop(item->Column(), item->Index());
  return {c.Left + FItemMargins.Left, top, c.Right - FItemMargins.Right, top + CardHeight(item)};
}

TAdvKanbanBoardColumn* TAdvKanbanBoard::XYToColumn(int x, int y) const {
  for (int i = 0; i < FColumns->Count(); ++i)
    if (ColumnRect(i).Contains({x, y})) return FColumns->Items(i);
  return nullptr;
}

// Looks up the column first, so the part of a card that lies below its column's bottom edge cannot
// be hit.
TAdvKanbanBoardItem* TAdvKanbanBoard::XYToItem(int x, int y) const {
  TAdvKanbanBoardColumn* c = XYToColumn(x, y);
  if (!c) return nullptr;
  for (const auto& it : c->Items()->FItems)
    if (ItemRect(it.get()).Contains({x, y})) return it.get();
  return nullptr;
}

// A card's middle decides whether the drop goes before or after it. The dragged card is not
// counted, which matches the index MoveItem expects. Dragging A in A, B, C to between the middles
// of B and C gives 1, and MoveItem then produces B, A, C. Over a header the index is 0, and below
// all cards it is their number.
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

// The handler is asked only when the pointer is over a column. A refused position clears
// FDropColumn, which both hides the mark in Paint and stops MouseUp from moving the card.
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
    // Without this answer a dialog uses the arrow keys to change the focus, and KeyDown would not
    // see them.
    m.Result = DLGC_WANTARROWS;
    return;
  }
  TCustomControl::WndProc(m);
}

void TAdvKanbanBoard::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (CanFocus() && !Focused()) SetFocus();
  if (button == mbLeft) {
    TAdvKanbanBoardItem* item = XYToItem(x, y);
    // The second press of a double-click changes neither selection nor drag state, and the card
    // remembered from the first press stays in place for DblClick.
    if (!shift.Contains(ssDouble)) {
      // A press on empty space passes null and so clears the selection.
      SelectItem(item);
      FMouseDown = item != nullptr;
      FDownPos = {x, y};
      FDragItem = item;
      // A double-click arrives after the press it completes.
      FDblClickItem = item;
    }
  } else if (button == mbRight) {
    // The card menu is about the card under the mouse.
    if (TAdvKanbanBoardItem* item = XYToItem(x, y)) SelectItem(item);
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TAdvKanbanBoard::MouseMove(TShiftState shift, int x, int y) {
  // Once started, a drag goes on even if the mouse returns to where it was pressed. The mode
  // kbdmNone keeps a press from ever becoming a drag.
  if (FMouseDown && !FDragging && FDragItem && FDragDropMode != kbdmNone &&
      (std::abs(x - FDownPos.X) >= kDragThreshold || std::abs(y - FDownPos.Y) >= kDragThreshold))
    FDragging = true;
  if (FDragging) UpdateDropTarget(x, y);
  TCustomControl::MouseMove(shift, x, y);
}

void TAdvKanbanBoard::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && FDragging && FDragItem) {
    // The target is worked out again at the release point, which may differ from the last mouse
    // move.
    UpdateDropTarget(x, y);
    TAdvKanbanBoardItem* item = FDragItem;
    TAdvKanbanBoardColumn* from = item->Column();
    int fromIndex = item->Index();
    TAdvKanbanBoardColumn* to = FDropColumn;
    int toIndex = FDropIndex;
    bool allowed = FDropAllowed && to;
    // The drag state is reset before the move and the events, so handlers and repaints see a
    // finished drag. Target and indices live on in the local copies.
    FDragging = false;
    FDragItem = nullptr;
    FDropColumn = nullptr;
    FDropIndex = -1;
    // Both indices can be compared directly, because the target index leaves out the dragged card.
    // B in A, B, C sits at 1, and dropping it between A and C gives 1 again, so nothing moves and
    // no event is raised.
    if (allowed && !(to == from && toIndex == fromIndex)) {
      MoveItem(item, to, toIndex);
      // The handlers may rebuild the board: the card and its columns are reported only while they are there.
      FWatchedItem = item;
      FWatchedFrom = from;
      FWatchedTo = to;
      if (OnItemDrop) OnItemDrop(this, item, from, fromIndex, to, toIndex);
      // If OnItemDrop deleted the card or the target column, its watched pointer is null by now
      // and the second event is skipped. A deleted source column is passed as null.
      if (OnAfterDropItem && FWatchedItem && FWatchedTo) OnAfterDropItem(this, FWatchedFrom, FWatchedTo, item, item);
      FWatchedItem = nullptr;
      FWatchedFrom = FWatchedTo = nullptr;
    }
    Invalidate();
  }
  // Also clears a press that never became a drag.
  FMouseDown = false;
  FDragItem = nullptr;
  TCustomControl::MouseUp(button, shift, x, y);
  if (button == mbRight) PopupFor(this, {x, y});
}

void TAdvKanbanBoard::DblClick() {
  TCustomControl::DblClick();
  if (!FDblClickItem) return;
  TAdvKanbanBoardItem* item = FDblClickItem;
  // Cleared before the event, so one double-click is reported once even if the handler deletes the
  // card.
  FDblClickItem = nullptr;
  if (OnItemDblClick) OnItemDblClick(this, item);
}

void TAdvKanbanBoard::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // The base class runs first, and a key it has set to 0 counts as handled.
  if (key == 0) return;
  // The card moves only on release, so dropping the drag state is enough to cancel. FMouseDown
  // must go too, or the next mouse move would start the drag again.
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
  // Without a selection the search starts at column 0, row -1, so Down picks row 0 and Up, at row
  // -2, is clamped to row 0 as well.
  int row = sel ? sel->Index() : -1;
  // Clamping makes Up and Down stop at the ends. It also fits the row to a shorter column: from
  // row 4 into a column of two cards selects row 1.
  auto pick = [this](int c, int r) {
    TAdvKanbanBoardItems* items = FColumns->Items(c)->Items();
    if (items->Count() > 0) SelectItem(items->Items(std::clamp(r, 0, items->Count() - 1)));
  };
  switch (key) {
    case VK_UP: pick(col, row - 1); break;
    case VK_DOWN: pick(col, row + 1); break;
    case VK_HOME: pick(col, 0); break;
    case VK_END: pick(col, FColumns->Items(col)->Items()->Count() - 1); break;
    // Left and Right pass over empty columns, and stay put when no column with cards lies in that
    // direction.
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
  // The navigation keys are consumed even when the selection did not change; all others leave
  // above with key untouched.
  key = 0;
}

void TAdvKanbanBoard::PaintCard(TCanvas& c, const TAdvKanbanBoardItem* item, bool styled) {
  const TRect ir = ItemRect(item);
  // A card's own colour wins even under a style; otherwise the style's window colour or the
  // board's FItemFill applies.
  TColor fill = item->Color() != clNone ? item->Color() : styled ? clWindow : FItemFill;
  TColor border = item->BorderColor() != clNone ? item->BorderColor() : FItemStroke;
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(fill);
  c.Pen()->SetColor(item == FSelected ? clHighlight : border);
  c.Pen()->SetWidth(item == FSelected ? 2 : 1);
  c.RoundRect(ir, 6, 6);
  // Back to one pixel, because the same pen draws the frames that follow.
  c.Pen()->SetWidth(1);
  int textLeft = ir.Left + 8;
  if (item->MarkType() == kbmtLeft && item->MarkSizeLeft() > 0) {
    c.Brush()->SetColor(item->MarkColor());
    // Inset by one pixel on the left, top and bottom so the card's border stays visible.
    c.FillRect({ir.Left + 1, ir.Top + 1, ir.Left + 1 + item->MarkSizeLeft(), ir.Bottom - 1});
    textLeft += item->MarkSizeLeft();
  }
  c.Brush()->SetStyle(bsClear);
  c.Font()->Assign(FItemTitleFont.get());
  // Must follow Assign, which overwrites the font's colour.
  if (styled) c.Font()->SetColor(clWindowText);
  const int titleHeight = c.TextHeight("Wg");
  // The title is cut to the card when the card is lower than the title font.
  TRect tr{textLeft, ir.Top + 4, ir.Right - 6, std::min<int>(ir.Bottom - 2, ir.Top + 4 + titleHeight)};
  c.DrawText(item->Title(), tr, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  // The text runs line by line, each run in its weight; what does not fit the card is cut.
  const TRect clip{textLeft, ir.Top, ir.Right - 6, ir.Bottom - 2};
  int y = ir.Top + 4 + titleHeight + 2;
  for (const TTextLine& line : ParseCardText(item->Text())) {
    int x = textLeft;
    int lineHeight = 0;
    for (const TTextRun& run : line) {
      // Reassigned for every run, so that bold from the previous run does not carry over.
      c.Font()->Assign(FItemFont.get());
      if (styled) c.Font()->SetColor(clGrayText);
      if (run.Bold) c.Font()->SetStyle(c.Font()->Style() + TFontStyles{fsBold});
      const TSize size = c.TextExtent(run.Text);
      // Runs that start outside the card are not drawn, but the position still advances past them.
      if (y < clip.Bottom && x < clip.Right) c.TextRect(clip, x, y, run.Text);
      x += size.cx;
      lineHeight = std::max(lineHeight, size.cy);
    }
    // An empty line takes the height of the plain item font, as CardHeight assumes for every line.
    if (lineHeight == 0) {
      c.Font()->Assign(FItemFont.get());
      lineHeight = c.TextHeight("Wg");
    }
    y += lineHeight;
  }
}

// Paints from back to front: board, column frame, header, separator, cards and finally the drop
// mark. All geometry comes from the same functions the hit tests use, so what is drawn is what the
// mouse meets.
void TAdvKanbanBoard::Paint() {
  TCanvas& c = *Canvas();
  const bool styled = Styled();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(styled ? clBtnFace : Color());
  c.FillRect({0, 0, ClientWidth(), ClientHeight()});
  for (int i = 0; i < FColumns->Count(); ++i) {
    TAdvKanbanBoardColumn* col = FColumns->Items(i);
    TRect r = ColumnRect(i);
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(styled ? clWindow : col->Color());
    c.Pen()->SetColor(FStroke);
    c.Rectangle(r);
    TRect hr{r.Left, r.Top, r.Right, r.Top + FHeaderHeight};
    // A header colour of its own needs both: default appearance off and a solid fill.
    const bool filled = !col->UseDefaultAppearance() && col->HeaderFill()->Kind() == gfkSolid;
    c.Font()->Assign(FHeaderFont.get());
    if (filled) {
      c.Brush()->SetColor(col->HeaderFill()->Color());
      // Leaves the one-pixel column frame uncovered on three sides.
      c.FillRect({hr.Left + 1, hr.Top + 1, hr.Right - 1, hr.Bottom});
    } else if (styled) {
      c.Font()->SetColor(clWindowText);
    }
    // A clear brush keeps the text from painting a background over the header.
    c.Brush()->SetStyle(bsClear);
    TRect tr{hr.Left + 8, hr.Top, hr.Right - 8, hr.Bottom};
    c.DrawText(HeaderCaption(col), tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    c.Pen()->SetColor(FStroke);
    c.MoveTo(r.Left, r.Top + FHeaderHeight);
    c.LineTo(r.Right, r.Top + FHeaderHeight);
    for (const auto& it : col->Items()->FItems) PaintCard(c, it.get(), styled);
    // Drawn after the column's cards so that none of them covers it.
    if (FDragging && FDropColumn == col && FDropIndex >= 0) {
      int y = ItemTop(col, FDropIndex) - (FItemMargins.Top + FItemMargins.Bottom) / 2;
      c.Brush()->SetStyle(bsSolid);
      c.Brush()->SetColor(clHighlight);
      c.FillRect({r.Left + 4, y - 1, r.Right - 4, y + 2});
    }
  }
}

// ---- published properties ------------------------------------------------------------------------------

namespace {
const TPropertyTable& KanbanBoardTable() {
  // A function-local static is built on the first call, so the table exists whenever it is asked
  // for, regardless of initialization order between source files.
  static TPropertyTable t(
      "TAdvKanbanBoard", &WinControlPropertyTable, &IsInstanceOf<TAdvKanbanBoard>,
      {props::Object<TAdvKanbanBoard, TAdvKanbanBoardColumns>("Columns", "TAdvKanbanBoardColumns",
                                                              &TAdvKanbanBoard::Columns, nullptr),
       props::Integer<TAdvKanbanBoard>("ColumnWidth", &TAdvKanbanBoard::ColumnWidth, &TAdvKanbanBoard::SetColumnWidth),
       props::Integer<TAdvKanbanBoard>("ItemHeight", &TAdvKanbanBoard::ItemHeight, &TAdvKanbanBoard::SetItemHeight),
       props::Boolean<TAdvKanbanBoard>("AdaptToStyle", &TAdvKanbanBoard::AdaptToStyle,
                                       &TAdvKanbanBoard::SetAdaptToStyle)});
  return t;
}
// Calls the function during static initialization, so the table is built even if no other code
// asks for it.
const bool kTables = (KanbanBoardTable(), true);
}  // namespace

}  // namespace vcl
