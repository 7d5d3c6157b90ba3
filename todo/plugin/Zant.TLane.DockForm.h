// The todo list window: the dockable IDE window with the active project's todos in their manual order, row
// hints, the status distribution bar and the everyday operations, all through the todo service.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Zant.CompLib.SegmentBar.h"
#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.h"
#include "Zant.TLane.Intf.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace zant::tlane {

// One status as the list shows it.
struct TTodoStatusInfo {
  const char* Value;
  const char* Label;
  vcl::TColor Color;
};
// The eight statuses in their order, with label and colour.
const std::vector<TTodoStatusInfo>& TodoStatusTable();
inline constexpr vcl::TColor kUnknownStatusColor = vcl::RGB(0xD3, 0x2F, 0x2F);

// The message the refresh window gets when the service reported a change.
inline constexpr rtl::UINT WM_TLANE_REFRESH = rtl::WM_USER + 137;

class TfrmTLaneFrame : public plugin::TBaseFrame {
 public:
  explicit TfrmTLaneFrame(vcl::TComponent* AOwner);
  void BeforeDestruction() override;

  // Reads the todo folder again and rebuilds the rows, the maps and the status bar.
  void RefreshTodos();
  // Selects the first row whose id equals AId ignoring case (other selected rows stay selected).
  void SelectTodoById(const std::string& AId);
  plugin::TListViewHelper* ListHelper() const { return FListHelper.get(); }
  // The ids of the selected rows in list order (rows without an id are left out).
  std::vector<std::string> CollectSelectedIds() const;

  vcl::TPanel* pnlTop;
  vcl::TLabel* lblProjectInfo;
  vcl::TCheckBox* chkShowDone;
  vcl::TCheckBox* chkShowDeferred;
  vcl::TListView* lvTodos;
  complib::TZantSegmentBar* segBarStatus;
  vcl::TPopupMenu* pmTodos;
  vcl::TMenuItem *miNew, *miEdit, *miComplete, *miDefer, *miSetTbd, *miSep1, *miDelete, *miSep2, *miClearDone, *miSep3,
      *miCopyId, *miSep4, *miMoveUp, *miMoveDown, *miSep5, *miRebalance;

  void lvTodosDblClick(vcl::TObject* Sender);
  void lvTodosDragOver(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y, vcl::TDragState State, bool& Accept);
  void lvTodosDragDrop(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y);
  void lvTodosKeyDown(vcl::TObject* Sender, uint16_t& Key, vcl::TShiftState Shift);
  void lvTodosAdvancedCustomDrawSubItem(vcl::TObject* Sender, vcl::TListItem* Item, int SubItem,
                                        vcl::TCustomDrawState State, vcl::TCustomDrawStage Stage, bool& DefaultDraw);
  void pmTodosPopup(vcl::TObject* Sender);
  void miNewClick(vcl::TObject* Sender);
  void miEditClick(vcl::TObject* Sender);
  void miCompleteClick(vcl::TObject* Sender);
  void miDeferClick(vcl::TObject* Sender);
  void miSetTbdClick(vcl::TObject* Sender);
  void miDeleteClick(vcl::TObject* Sender);
  void miClearDoneClick(vcl::TObject* Sender);
  void miCopyIdClick(vcl::TObject* Sender);
  void miMoveUpClick(vcl::TObject* Sender);
  void miMoveDownClick(vcl::TObject* Sender);
  void miRebalanceClick(vcl::TObject* Sender);
  void chkShowDoneClick(vcl::TObject* Sender);
  void chkShowDeferredClick(vcl::TObject* Sender);
  void SortResetEvent(vcl::TObject* Sender);

  // Row hints and the status bar.
  void BuildItemHint(vcl::TObject* Sender, int AIndex, std::string& AText);
  std::string FormatRelationLine(const std::string& AId) const;
  std::string NotesExcerpt(const std::string& AId) const;
  static std::string DemoteHeading(const std::string& ALine);
  void UpdateStatusBar();
  static std::string BuildSegmentHint(const std::string& ALabel, const std::string& AValue, int ACount, int ATotal);

  // The folder the last refresh read.
  const std::string& TodoDir() const { return FTodoDir; }
  // How often the list was loaded (tests).
  int RefreshCount() const { return FRefreshCount; }

 private:
  // What the change callback shares with the frame: it may still run on another thread while the frame goes.
  struct TRefreshState {
    std::atomic<int> Pending{0};
    std::atomic<rtl::HWND> Window{nullptr};
  };

  std::string GetSelectedTodoId() const;
  static std::string RowTodoId(const vcl::TListItem* AItem);
  bool IsStatusVisible(const std::string& AStatus) const;
  static vcl::TColor StatusColor(const std::string& AStatus);
  int GetBlockState(const std::string& AId) const;
  bool IsRowHighlighted(const vcl::TListItem* AItem) const;
  void DrawBlockStripe(vcl::TCanvas& ACanvas, const vcl::TRect& ACell, int AState) const;
  void EditSelectedTodo();
  void CreateNewTodo();
  void SetSelectedStatus(const std::string& AStatus);
  void MoveSelectedTodo(int ADirection);
  static void RequestRefresh(TRefreshState& AState);
  void RefreshWndProc(rtl::TMessage& AMessage);
  void AddListColumn(const std::string& ACaption, int AWidth);
  void ClearRowsAndMaps();
  static void AddHintField(std::vector<std::string>& ALines, const std::string& ALabel, const std::string& AValue);

  std::unique_ptr<plugin::TListViewHelper> FListHelper;
  std::string FTodoDir;
  TTodosChangedHandle FCbHandle = 0;
  rtl::IntfPtr<ITLaneService> FCbService;  // the service FCbHandle belongs to
  std::map<std::string, std::string> FStatusById;
  std::map<std::string, std::string> FTitleById;
  std::map<std::string, std::vector<std::string>> FBlockedById;
  std::map<std::string, std::vector<std::string>> FIncomingById;
  rtl::HWND FRefreshWnd = nullptr;
  std::shared_ptr<TRefreshState> FRefresh;
  int FRefreshCount = 0;
};

class TfrmTLane : public plugin::TDockableFormBase<TfrmTLaneFrame, TfrmTLane> {
 public:
  plugin::TListViewHelper* ListHelper() override { return Frame() ? Frame()->ListHelper() : nullptr; }
  std::string GetCaption() override;
  std::string GetIdentifier() override { return "ValdrikSystems.MCP.TasklaneWindow"; }

  // Shows the window (creating it when needed), reloads it and adds the todo to the selection.
  static void ShowAndSelect(const std::string& AId);
  // The selected todos of the window; none while it does not exist.
  static std::vector<std::string> GetSelectedTodoIds();
};

}  // namespace zant::tlane
