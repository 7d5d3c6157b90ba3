// The board frame: the toolbar with the grouping and the show filters, and the Kanban board with a column
// per axis value and a card per todo. A move writes the todo file and asks the window to reload.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Zant.TLaneKanban.Data.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/KanbanBoard.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace zant::tlane::kanban {

class TframeBoard : public vcl::TFrame {
 public:
  explicit TframeBoard(vcl::TComponent* AOwner);
  ~TframeBoard() override;

  // The window's data object; not owned.
  void SetData(TKanbanData* AData) { FData = AData; }
  // Rebuilds the whole board from the data.
  void RefreshFromData();

  // Reload the files and call RefreshFromData (set by the window).
  std::function<void()> OnDataChanged;
  // Open the editor for the todo with this id (set by the window).
  std::function<void(const std::string&)> OnEditTodo;

  vcl::TPanel* pnlBoardToolbar;
  vcl::TLabel* lblGroupBy;
  vcl::TComboBox* cbGroupBy;
  vcl::TCheckBox* chkShowDone;
  vcl::TCheckBox* chkShowCancelled;
  vcl::TAdvKanbanBoard* Board;
  vcl::TPopupMenu* pmCard;
  vcl::TMenuItem* miEdit;
  vcl::TMenuItem* miMoveToParent;
  vcl::TMenuItem* miRefresh;

 private:
  void cbGroupByChange(vcl::TObject* Sender);
  void FilterCheckClick(vcl::TObject* Sender);
  void BoardAfterDropItem(vcl::TObject* Sender, vcl::TAdvKanbanBoardColumn* AFromColumn,
                          vcl::TAdvKanbanBoardColumn* AToColumn, vcl::TAdvKanbanBoardItem* AFromItem,
                          vcl::TAdvKanbanBoardItem* AToItem);
  void BoardItemDblClick(vcl::TObject* Sender, vcl::TAdvKanbanBoardItem* AItem);
  void pmCardPopup(vcl::TObject* Sender);
  void miEditClick(vcl::TObject* Sender);
  void miMoveToValueClick(vcl::TObject* Sender);
  void miRefreshClick(vcl::TObject* Sender);

  void RebuildColumns();
  void AddBoardColumn(const std::string& AValue, const std::string& ATitle, const std::string& AColor);
  void FillCard(vcl::TAdvKanbanBoardItem* ACard, const TKanbanTodo& ATodo,
                const std::map<std::string, std::string>& AStatusById);
  bool PassesShowFilters(const TKanbanTodo& ATodo) const;
  std::string SortKeyOfCard(const vcl::TAdvKanbanBoardItem* ACard) const;
  void DataChanged();
  void ShowMoveFailed(const std::string& AMessage);
  void ClearMoveToItems();

  TKanbanData* FData = nullptr;
  // The card the menu was opened for, by its key: a refresh while the menu is open rebuilds every card.
  std::string FPopupItemKey;
  // The items under "Move to..." of the current menu; they belong to the menu, this list only names them.
  std::vector<vcl::TMenuItem*> FMoveToValueItems;
  bool FSuppressGroupByChange = false;
  bool FSuppressFilterChange = false;
};

}  // namespace zant::tlane::kanban
