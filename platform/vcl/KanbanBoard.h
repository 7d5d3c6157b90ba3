// A headless Kanban board: columns with a header, a colour and a header fill, each holding cards (items) with
// a title, a text in a small markup, a colour, a left mark, a border and data; selection, double-click and
// dragging cards within and between columns; appearance settings and following the active style.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Controls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

class TAdvKanbanBoard;
class TAdvKanbanBoardColumn;
class TAdvKanbanBoardItems;

// The left mark of a card: a bar of MarkSizeLeft pixels along its left edge.
enum class TAdvKanbanBoardMarkType { kbmtNone, kbmtLeft };
using enum TAdvKanbanBoardMarkType;

// Left, top, right, bottom distances in pixels.
struct TAdvKanbanBoardMargins {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TAdvKanbanBoardMargins&) const = default;
};

enum class TAdvKanbanBoardFillKind { gfkNone, gfkSolid };
using enum TAdvKanbanBoardFillKind;

// How a column's header is filled; shown only while the column does not use the default appearance.
class TAdvKanbanBoardFill : public TPersistent {
 public:
  explicit TAdvKanbanBoardFill(TAdvKanbanBoardColumn* owner) : FOwner(owner) {}
  void Assign(const TPersistent* source) override;
  TAdvKanbanBoardFillKind Kind() const { return FKind; }
  void SetKind(TAdvKanbanBoardFillKind v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);

 private:
  TAdvKanbanBoardColumn* FOwner;
  TAdvKanbanBoardFillKind FKind = gfkNone;
  TColor FColor = clWhite;
};

class TAdvKanbanBoardItem : public TPersistent {
 public:
  explicit TAdvKanbanBoardItem(TAdvKanbanBoardItems* owner) : FOwner(owner) {}
  void Assign(const TPersistent* source) override;
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v);
  const std::string& Text() const { return FText; }
  void SetText(const std::string& v);
  // The text may hold "<b>...</b>" (bold) and "<br>" (a line break); any other "<" is shown as it is.
  // clNone (the default) fills the card with the board's ItemFill.
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TAdvKanbanBoardMarkType MarkType() const { return FMarkType; }
  void SetMarkType(TAdvKanbanBoardMarkType v);
  TColor MarkColor() const { return FMarkColor; }
  void SetMarkColor(TColor v);
  int MarkSizeLeft() const { return FMarkSizeLeft; }
  void SetMarkSizeLeft(int v);
  // clNone (the default) draws the border in the board's ItemStroke.
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor v);
  void* DataPointer() const { return FDataPointer; }
  void SetDataPointer(void* v) { FDataPointer = v; }
  const std::string& DataString() const { return FDataString; }
  void SetDataString(const std::string& v) { FDataString = v; }
  intptr_t DataInteger() const { return FDataInteger; }
  void SetDataInteger(intptr_t v) { FDataInteger = v; }
  int Index() const;
  TAdvKanbanBoardColumn* Column() const;
  TAdvKanbanBoard* Board() const;
  bool Selected() const;

 private:
  friend class TAdvKanbanBoard;
  void Changed();
  TAdvKanbanBoardItems* FOwner;
  std::string FTitle;
  std::string FText;
  TColor FColor = clNone;
  TAdvKanbanBoardMarkType FMarkType = kbmtNone;
  TColor FMarkColor = clRed;
  int FMarkSizeLeft = 4;
  TColor FBorderColor = clNone;
  void* FDataPointer = nullptr;
  std::string FDataString;
  intptr_t FDataInteger = 0;
};

class TAdvKanbanBoardItems : public TPersistent {
 public:
  explicit TAdvKanbanBoardItems(TAdvKanbanBoardColumn* owner) : FOwner(owner) {}
  ~TAdvKanbanBoardItems() override;
  TAdvKanbanBoardItem* Add();
  // Raises EListError "List index out of bounds (<index>)".
  TAdvKanbanBoardItem* Insert(int index);
  int Count() const { return static_cast<int>(FItems.size()); }
  TAdvKanbanBoardItem* Items(int index) const;
  TAdvKanbanBoardItem* operator[](int index) const { return Items(index); }
  int IndexOf(const TAdvKanbanBoardItem* item) const;
  void Delete(int index);
  void Clear();
  TAdvKanbanBoardColumn* Column() const { return FOwner; }

 private:
  friend class TAdvKanbanBoard;
  friend class TAdvKanbanBoardItem;
  TAdvKanbanBoardColumn* FOwner;
  std::vector<std::unique_ptr<TAdvKanbanBoardItem>> FItems;
};

class TAdvKanbanBoardColumns;

class TAdvKanbanBoardColumn : public TPersistent {
 public:
  explicit TAdvKanbanBoardColumn(TAdvKanbanBoardColumns* owner);
  ~TAdvKanbanBoardColumn() override;
  // Unique among the board's columns by convention; the board itself does not look at it.
  const std::string& Name() const { return FName; }
  void SetName(const std::string& v) { FName = v; }
  const std::string& HeaderText() const { return FHeaderText; }
  void SetHeaderText(const std::string& v);
  // The body of the column.
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  // True (the default): the header is drawn as the board's; false: in HeaderFill.
  bool UseDefaultAppearance() const { return FUseDefaultAppearance; }
  void SetUseDefaultAppearance(bool v);
  TAdvKanbanBoardFill* HeaderFill() const { return FHeaderFill.get(); }
  TAdvKanbanBoardItems* Items() const { return FItems.get(); }
  int Index() const;
  TAdvKanbanBoard* Board() const;

 private:
  friend class TAdvKanbanBoard;
  friend class TAdvKanbanBoardItem;
  friend class TAdvKanbanBoardItems;
  friend class TAdvKanbanBoardFill;
  void Changed();
  TAdvKanbanBoardColumns* FOwner;
  std::string FName;
  std::string FHeaderText;
  TColor FColor = RGB(0xF0, 0xF0, 0xF0);
  bool FUseDefaultAppearance = true;
  std::unique_ptr<TAdvKanbanBoardFill> FHeaderFill;
  std::unique_ptr<TAdvKanbanBoardItems> FItems;
};

class TAdvKanbanBoardColumns : public TPersistent {
 public:
  explicit TAdvKanbanBoardColumns(TAdvKanbanBoard* owner) : FOwner(owner) {}
  ~TAdvKanbanBoardColumns() override;
  TAdvKanbanBoardColumn* Add();
  int Count() const { return static_cast<int>(FItems.size()); }
  TAdvKanbanBoardColumn* Items(int index) const;
  TAdvKanbanBoardColumn* operator[](int index) const { return Items(index); }
  void Delete(int index);
  void Clear();
  TAdvKanbanBoard* Board() const { return FOwner; }

 private:
  friend class TAdvKanbanBoard;
  friend class TAdvKanbanBoardColumn;
  TAdvKanbanBoard* FOwner;
  std::vector<std::unique_ptr<TAdvKanbanBoardColumn>> FItems;
};

using TKanbanItemEvent = rtl::TMethodPtr<void(TObject* sender, TAdvKanbanBoardItem* item)>;
// toIndex is the position the item will have in toColumn once dropped.
using TKanbanItemDragOverEvent = rtl::TMethodPtr<void(TObject* sender, TAdvKanbanBoardItem* item,
                                                      TAdvKanbanBoardColumn* toColumn, int toIndex, bool& allow)>;
using TKanbanItemDropEvent =
    rtl::TMethodPtr<void(TObject* sender, TAdvKanbanBoardItem* item, TAdvKanbanBoardColumn* fromColumn, int fromIndex,
                         TAdvKanbanBoardColumn* toColumn, int toIndex)>;
// After a drop has moved a card: fromItem is the dragged card, toItem the same card in its new place.
using TKanbanAfterDropItemEvent =
    rtl::TMethodPtr<void(TObject* sender, TAdvKanbanBoardColumn* fromColumn, TAdvKanbanBoardColumn* toColumn,
                         TAdvKanbanBoardItem* fromItem, TAdvKanbanBoardItem* toItem)>;

enum class TAdvKanbanBoardDragDropMode { kbdmNone, kbdmMove };
using enum TAdvKanbanBoardDragDropMode;

// Columns side by side, ColumnWidth wide within their ColumnMargins (narrower, down to 40 pixels, when they
// would not all fit the client width); cards stacked under each header within
// their ItemMargins, ItemHeight high (or, with ItemAutoHeight, at least that and as high as their title and
// text lines need). Dragging a card with the left button (5 pixels or more) asks OnItemDragOver at every
// move and, on release over an allowed place, moves the card and reports OnItemDrop, then OnAfterDropItem;
// Escape cancels. With DragDropMode kbdmNone cards do not move. A right click selects the card under the
// mouse and opens the PopupMenu.
class TAdvKanbanBoard : public TCustomControl {
 public:
  explicit TAdvKanbanBoard(TComponent* owner);
  ~TAdvKanbanBoard() override;
  TAdvKanbanBoardColumns* Columns() const { return FColumns.get(); }

  TAdvKanbanBoardItem* SelectedItem() const { return FSelected; }
  // Fires OnItemSelected when the selection changes; nullptr clears it.
  void SelectItem(TAdvKanbanBoardItem* item);
  // Moves item to position index of column (clamped); fires no event.
  void MoveItem(TAdvKanbanBoardItem* item, TAdvKanbanBoardColumn* column, int index);

  int ColumnWidth() const { return FColumnWidth; }
  void SetColumnWidth(int v);
  int ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int v);
  bool ItemAutoHeight() const { return FItemAutoHeight; }
  void SetItemAutoHeight(bool v);
  int HeaderHeight() const { return FHeaderHeight; }

  // ---- appearance ----
  // Defaults give 6-pixel gaps between columns, cards and edges.
  TAdvKanbanBoardMargins ColumnMargins() const { return FColumnMargins; }
  void SetColumnMargins(const TAdvKanbanBoardMargins& v);
  TAdvKanbanBoardMargins ItemMargins() const { return FItemMargins; }
  void SetItemMargins(const TAdvKanbanBoardMargins& v);
  // The outline of each column (clSilver unless set).
  TColor Stroke() const { return FStroke; }
  void SetStroke(TColor v);
  // Card fill and border unless a card sets its own (clWhite, clGray).
  TColor ItemFill() const { return FItemFill; }
  void SetItemFill(TColor v);
  TColor ItemStroke() const { return FItemStroke; }
  void SetItemStroke(TColor v);
  // The header text's font; the card title's and the card text's fonts. Changes repaint the board.
  TFont* HeaderFont() const { return FHeaderFont.get(); }
  TFont* ItemTitleFont() const { return FItemTitleFont.get(); }
  TFont* ItemFont() const { return FItemFont.get(); }
  // True (the default): the control adds "  (<count>)" to every header text.
  bool ShowItemCount() const { return FShowItemCount; }
  void SetShowItemCount(bool v);
  // With a style other than the system style active, the board, the column bodies, the default headers and
  // the cards take the style's window colours; explicit header fills and card colours stay.
  bool AdaptToStyle() const { return FAdaptToStyle; }
  void SetAdaptToStyle(bool v);
  TAdvKanbanBoardDragDropMode DragDropMode() const { return FDragDropMode; }
  void SetDragDropMode(TAdvKanbanBoardDragDropMode v) { FDragDropMode = v; }
  // The header text as drawn: HeaderText, with the count when ShowItemCount.
  std::string HeaderCaption(const TAdvKanbanBoardColumn* column) const;

  TRect ColumnRect(int column) const;
  TRect ItemRect(const TAdvKanbanBoardItem* item) const;
  TAdvKanbanBoardItem* XYToItem(int x, int y) const;
  TAdvKanbanBoardColumn* XYToColumn(int x, int y) const;
  // Where a dragged item dropped at (x, y) would go: false outside every column.
  bool DropPositionAt(int x, int y, const TAdvKanbanBoardItem* dragged, TAdvKanbanBoardColumn*& column, int& index) const;

  // Suspend repainting while filling; events still fire.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void Invalidate() override;
  bool Dragging() const { return FDragging; }

  TKanbanItemEvent OnItemSelected;
  TKanbanItemEvent OnItemDblClick;
  TKanbanItemDragOverEvent OnItemDragOver;
  TKanbanItemDropEvent OnItemDrop;
  TKanbanAfterDropItemEvent OnAfterDropItem;

 protected:
  void WndProc(TMessage& message) override;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void DblClick() override;

 private:
  friend class TAdvKanbanBoardItems;
  friend class TAdvKanbanBoardColumns;
  void ItemRemoved(const TAdvKanbanBoardItem* item);
  void UpdateDropTarget(int x, int y);
  int CardHeight(const TAdvKanbanBoardItem* item) const;
  int ShownColumnWidth() const;
  int ItemTop(const TAdvKanbanBoardColumn* column, int index) const;
  bool Styled() const;
  void PaintCard(TCanvas& c, const TAdvKanbanBoardItem* item, bool styled);
  void FontChanged(TObject* sender);
  std::unique_ptr<TAdvKanbanBoardColumns> FColumns;
  TAdvKanbanBoardItem* FSelected = nullptr;
  int FColumnWidth = 200;
  int FItemHeight = 56;
  bool FItemAutoHeight = false;
  int FHeaderHeight = 30;
  TAdvKanbanBoardMargins FColumnMargins{6, 6, 0, 6};
  TAdvKanbanBoardMargins FItemMargins{6, 6, 6, 0};
  TColor FStroke = clSilver;
  TColor FItemFill = clWhite;
  TColor FItemStroke = clGray;
  std::unique_ptr<TFont> FHeaderFont;
  std::unique_ptr<TFont> FItemTitleFont;
  std::unique_ptr<TFont> FItemFont;
  bool FShowItemCount = true;
  bool FAdaptToStyle = false;
  TAdvKanbanBoardDragDropMode FDragDropMode = kbdmMove;
  int FUpdateCount = 0;
  bool FPaintPending = false;
  bool FMouseDown = false;
  bool FDragging = false;
  TPoint FDownPos;
  TAdvKanbanBoardItem* FDragItem = nullptr;
  TAdvKanbanBoardColumn* FDropColumn = nullptr;
  int FDropIndex = -1;
  bool FDropAllowed = false;
  TAdvKanbanBoardItem* FDblClickItem = nullptr;
  TAdvKanbanBoardItem* FWatchedItem = nullptr;
  TAdvKanbanBoardColumn* FWatchedFrom = nullptr;
  TAdvKanbanBoardColumn* FWatchedTo = nullptr;
};

}  // namespace vcl
ZANT_PLATFORM_END
