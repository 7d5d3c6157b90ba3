// A headless Kanban board: columns with a header and a colour, each holding cards (items) with a title, a
// text, a colour and data; selection, double-click and dragging cards within and between columns.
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

class TAdvKanbanBoardItem : public TPersistent {
 public:
  explicit TAdvKanbanBoardItem(TAdvKanbanBoardItems* owner) : FOwner(owner) {}
  void Assign(const TPersistent* source) override;
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v);
  const std::string& Text() const { return FText; }
  void SetText(const std::string& v);
  // clWhite unless set.
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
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
  TColor FColor = clWhite;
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
  const std::string& HeaderText() const { return FHeaderText; }
  void SetHeaderText(const std::string& v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TAdvKanbanBoardItems* Items() const { return FItems.get(); }
  int Index() const;
  TAdvKanbanBoard* Board() const;

 private:
  friend class TAdvKanbanBoard;
  friend class TAdvKanbanBoardItem;
  friend class TAdvKanbanBoardItems;
  void Changed();
  TAdvKanbanBoardColumns* FOwner;
  std::string FHeaderText;
  TColor FColor = RGB(0xF0, 0xF0, 0xF0);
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

// Columns side by side, ColumnWidth wide; cards stacked under each header. Dragging a card with the left
// button (5 pixels or more) asks OnItemDragOver at every move and, on release over an allowed
// place, moves the card and reports OnItemDrop; Escape cancels.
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
  int HeaderHeight() const { return FHeaderHeight; }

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
  std::unique_ptr<TAdvKanbanBoardColumns> FColumns;
  TAdvKanbanBoardItem* FSelected = nullptr;
  int FColumnWidth = 200;
  int FItemHeight = 56;
  int FHeaderHeight = 30;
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
};

}  // namespace vcl
ZANT_PLATFORM_END
