// The board frame: columns per axis value, cards per todo, moves by drag and drop and by the card menu.
#include "Zant.TLaneKanban.Frame.Board.h"

#include <algorithm>
#include <map>

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.TLane.LexoRank.h"
#include "Zant.TLane.TodoFiles.h"
#include "Zant.TLaneKanban.IO.h"
#include "Zant.TLaneKanban.Shared.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"

namespace zant::tlane::kanban {

using namespace vcl;
using plugin::Loc;

namespace {

constexpr const char* kDoneFallbackColor = "#4caf50";

void UseSegoe(TFont* AFont, TColor AColor = clWindowText) {
  AFont->SetName("Segoe UI");
  AFont->SetSize(9);
  AFont->SetColor(AColor);
}

// Compares without regard to case, so "Docs" and "docs" count as one value and share one column or
// menu item.
bool InList(const std::vector<std::string>& AValues, const std::string& AValue) {
  return std::any_of(AValues.begin(), AValues.end(), [&](const std::string& v) { return rtl::SameText(v, AValue); });
}

// The stable sort keeps values that differ only in case in the order they came in.
void SortIgnoringCase(std::vector<std::string>& AValues) {
  std::stable_sort(AValues.begin(), AValues.end(),
                   [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; });
}

}  // namespace

TframeBoard::TframeBoard(TComponent* AOwner) : TFrame(AOwner) {
  SetName("frameBoard");
  SetBounds(0, 0, 1000, 664);
  UseSegoe(Font());

  pnlBoardToolbar = new TPanel(this);
  pnlBoardToolbar->SetName("pnlBoardToolbar");
  pnlBoardToolbar->SetParent(this);
  pnlBoardToolbar->SetAlign(alTop);
  pnlBoardToolbar->SetHeight(36);
  pnlBoardToolbar->SetBevelOuter(bvNone);
  pnlBoardToolbar->SetCaption("");
  pnlBoardToolbar->SetShowCaption(false);

  lblGroupBy = new TLabel(this);
  lblGroupBy->SetName("lblGroupBy");
  lblGroupBy->SetParent(pnlBoardToolbar);
  lblGroupBy->SetAutoSize(false);
  lblGroupBy->SetBounds(8, 10, 76, 15);
  lblGroupBy->SetCaption("Group by:");

  cbGroupBy = new TComboBox(this);
  cbGroupBy->SetName("cbGroupBy");
  cbGroupBy->SetParent(pnlBoardToolbar);
  cbGroupBy->SetStyle(csDropDownList);
  // Passes the combo's own height back in, so the style's height stays and only position and width
  // are set.
  cbGroupBy->SetBounds(88, 7, 120, cbGroupBy->Height());
  cbGroupBy->SetShowHint(true);
  cbGroupBy->SetHint(
      "### Group by\n\nThe field whose values become the board's columns: *Status*, *Category* or *Priority*. "
      "Dragging a card into another column sets that field of the todo.\n\nThe choice is stored in "
      "`.todo\\_kanban.json` and holds for everyone who works on the project.");
  cbGroupBy->OnChange = TNotifyEvent::Bind<&TframeBoard::cbGroupByChange>(this);

  chkShowDone = new TCheckBox(this);
  chkShowDone->SetName("chkShowDone");
  chkShowDone->SetParent(pnlBoardToolbar);
  chkShowDone->SetBounds(224, 10, 110, 17);
  chkShowDone->SetCaption("Show Done");
  chkShowDone->SetShowHint(true);
  chkShowDone->SetHint(
      "### Show Done\n\nShows the todos with the status `done` and, when grouped by status, the *Done* column.\n\n"
      "The choice is stored in `.todo\\_kanban.json` for the whole project.");
  chkShowDone->OnClick = TNotifyEvent::Bind<&TframeBoard::FilterCheckClick>(this);

  chkShowCancelled = new TCheckBox(this);
  chkShowCancelled->SetName("chkShowCancelled");
  chkShowCancelled->SetParent(pnlBoardToolbar);
  chkShowCancelled->SetBounds(344, 10, 130, 17);
  chkShowCancelled->SetCaption("Show Cancelled");
  chkShowCancelled->SetShowHint(true);
  chkShowCancelled->SetHint(
      "### Show Cancelled\n\nShows the todos with the status `cancelled` and, when grouped by status, the "
      "*Cancelled* column.\n\nThe choice is stored in `.todo\\_kanban.json` for the whole project.");
  chkShowCancelled->OnClick = TNotifyEvent::Bind<&TframeBoard::FilterCheckClick>(this);

  pmCard = new TPopupMenu(this);
  pmCard->SetName("pmCard");
  pmCard->OnPopup = TNotifyEvent::Bind<&TframeBoard::pmCardPopup>(this);
  // Appends to pmCard in call order, so the order of the calls below is the order of the menu. The
  // frame owns these fixed items, unlike the ones made in pmCardPopup.
  auto item = [&](const char* AName, const char* ACaption, TNotifyEvent AClick) {
    auto* mi = new TMenuItem(this);
    mi->SetName(AName);
    mi->SetCaption(ACaption);
    mi->OnClick = AClick;
    pmCard->Items()->Add(mi);
    return mi;
  };
  miEdit = item("miEdit", "Edit...", TNotifyEvent::Bind<&TframeBoard::miEditClick>(this));
  item("N1", cLineCaption, {});
  miMoveToParent = item("miMoveToParent", "Move to...", {});
  item("N2", cLineCaption, {});
  miRefresh = item("miRefresh", "Refresh", TNotifyEvent::Bind<&TframeBoard::miRefreshClick>(this));

  Board = new TAdvKanbanBoard(this);
  Board->SetName("Board");
  Board->SetParent(this);
  Board->SetAlign(alClient);
  Board->SetAdaptToStyle(true);
  Board->SetDoubleBuffered(true);
  // TColor stores blue in the high byte and red in the low one; a grey with three equal bytes
  // reads the same either way.
  Board->SetStroke(static_cast<TColor>(0xF3F3F3));
  Board->SetColumnMargins({10, 10, 10, 10});
  UseSegoe(Board->HeaderFont(), clBlack);
  Board->SetDragDropMode(kbdmMove);
  UseSegoe(Board->ItemFont(), clGrayText);
  UseSegoe(Board->ItemTitleFont());
  Board->SetItemMargins({10, 10, 10, 10});
  Board->SetItemFill(clWhite);
  Board->SetItemStroke(static_cast<TColor>(0xF3F3F3));
  Board->SetItemHeight(25);
  // 25 pixels hold the title only; the card grows to show its text lines.
  Board->SetItemAutoHeight(true);
  // The header texts carry their own count.
  Board->SetShowItemCount(false);
  Board->SetPopupMenu(pmCard);
  // The event comes after the control has already moved the card, so the handler reads the new
  // neighbours from the board, and a failed move has to be undone by a refresh.
  Board->OnAfterDropItem = TKanbanAfterDropItemEvent::Bind<&TframeBoard::BoardAfterDropItem>(this);
  Board->OnItemDblClick = TKanbanItemEvent::Bind<&TframeBoard::BoardItemDblClick>(this);

  // Runs last because both calls work on the finished component tree; a control created after them
  // would miss its translation and its formatted hint.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

TframeBoard::~TframeBoard() = default;

void TframeBoard::DataChanged() {
  if (OnDataChanged) OnDataChanged();
}

// Refreshes first and reports second. The control may already show the card in its new place, and
// the reload puts it back where the file says it belongs before the message box blocks.
void TframeBoard::ShowMoveFailed(const std::string& AMessage) {
  DataChanged();
  TCustomForm* form = GetParentForm(this);
  // Asks for the handle only when one is allocated, because reading Handle would otherwise create
  // the window; the box then has no owner.
  MessageBox(form && form->HandleAllocated() ? form->Handle() : nullptr,
             Loc("Kanban.MoveFailed", "Move failed: ") + AMessage, "Kanban", MB_OK | MB_ICONWARNING);
}

bool TframeBoard::PassesShowFilters(const TKanbanTodo& ATodo) const {
  const TKanbanSettings& s = FData->Settings();
  if (rtl::SameText(ATodo.Status, "done")) return s.ShowDone;
  if (rtl::SameText(ATodo.Status, "cancelled")) return s.ShowCancelled;
  return true;
}

void TframeBoard::RefreshFromData() {
  if (!FData) return;
  // The captions are added once, on the first refresh. Their order is fixed by the index mapping
  // below and by AxisName in cbGroupByChange: 0 status, 1 category, 2 priority.
  if (cbGroupBy->Items()->Count() == 0) {
    cbGroupBy->Items()->Add(Loc("TframeBoard.cbGroupBy.Item0", "Status"));
    cbGroupBy->Items()->Add(Loc("TframeBoard.cbGroupBy.Item1", "Category"));
    cbGroupBy->Items()->Add(Loc("TframeBoard.cbGroupBy.Item2", "Priority"));
  }
  const TKanbanSettings& s = FData->Settings();
  // The flags keep the handlers from taking these assignments for a user's choice, which would
  // save the settings and start another refresh from inside this one.
  FSuppressGroupByChange = true;
  cbGroupBy->SetItemIndex(rtl::SameText(s.GroupBy, "category") ? 1 : rtl::SameText(s.GroupBy, "priority") ? 2 : 0);
  FSuppressGroupByChange = false;
  FSuppressFilterChange = true;
  chkShowDone->SetChecked(s.ShowDone);
  chkShowCancelled->SetChecked(s.ShowCancelled);
  FSuppressFilterChange = false;

  // Relations name ids without regard to case.
  std::map<std::string, std::string> statusById;
  for (const TKanbanTodo& todo : FData->Todos()) statusById.emplace(rtl::LowerCase(todo.Id), todo.Status);

  // Holds back repainting while columns and cards are rebuilt; EndUpdate must run on the error
  // path too, or the board would stay frozen.
  Board->BeginUpdate();
  try {
    RebuildColumns();
    TAdvKanbanBoardColumns* columns = Board->Columns();
    for (const TKanbanTodo& todo : FData->Todos()) {
      if (!PassesShowFilters(todo)) continue;
      const std::string value = AxisValue(todo, s.GroupBy);
      for (int i = 0; i < columns->Count(); ++i)
        if (rtl::SameText(columns->Items(i)->Name(), value)) {
          FillCard(columns->Items(i)->Items()->Add(), todo, statusById);
          break;
        }
    }
    const bool statusAxis = rtl::SameText(s.GroupBy, "status");
    const TKanbanView& view = ViewFor(s, s.GroupBy);
    for (int i = 0; i < columns->Count(); ++i) {
      TAdvKanbanBoardColumn* column = columns->Items(i);
      const std::string title = statusAxis ? TitleForValue(column->Name(), s.StatusView, true) : column->Name();
      int32_t limit = 0;
      for (const TKanbanColumn& c : view.Columns)
        if (rtl::SameText(c.Value, column->Name())) {
          limit = c.WipLimit;
          break;
        }
      const int count = column->Items()->Count();
      column->SetHeaderText(limit > 0 ? rtl::Format("%s  (%d / %d)", title, count, static_cast<int>(limit))
                                      : rtl::Format("%s  (%d)", title, count));
    }
  } catch (...) {
    Board->EndUpdate();
    throw;
  }
  Board->EndUpdate();
}

void TframeBoard::AddBoardColumn(const std::string& AValue, const std::string& ATitle, const std::string& AColor) {
  TAdvKanbanBoardColumn* column = Board->Columns()->Add();
  column->SetName(AValue);
  column->SetHeaderText(ATitle);
  // A colour that does not parse comes back as clNone and leaves the column in the board's default
  // look.
  const TColor color = ParseHexColor(AColor);
  if (color != clNone) {
    column->SetUseDefaultAppearance(false);
    column->HeaderFill()->SetKind(gfkSolid);
    column->HeaderFill()->SetColor(color);
  }
}

void TframeBoard::RebuildColumns() {
  const TKanbanSettings& s = FData->Settings();
  const TKanbanView& view = ViewFor(s, s.GroupBy);
  Board->Columns()->Clear();
  if (!rtl::SameText(s.GroupBy, "category") && !rtl::SameText(s.GroupBy, "priority")) {
    for (const TKanbanColumn& c : view.Columns) {
      if (rtl::SameText(c.Value, "done") && !s.ShowDone) continue;
      if (rtl::SameText(c.Value, "cancelled") && !s.ShowCancelled) continue;
      AddBoardColumn(c.Value, c.Title, c.Color);
    }
    return;
  }
  std::vector<std::string> values;
  for (const TKanbanTodo& todo : FData->Todos()) {
    if (!PassesShowFilters(todo)) continue;
    const std::string value = AxisValue(todo, s.GroupBy);
    if (!value.empty() && !InList(values, value)) values.push_back(value);
  }
  // Configured columns come first in their configured order, then the rest by name. With the
  // default categories and the values ui, docs, api and bugfix, the result is bugfix, docs, api,
  // ui. Erasing each placed value keeps it from appearing twice.
  for (const TKanbanColumn& c : view.Columns) {
    auto it = std::find_if(values.begin(), values.end(), [&](const std::string& v) { return rtl::SameText(v, c.Value); });
    if (it == values.end()) continue;
    AddBoardColumn(*it, *it, c.Color);
    values.erase(it);
  }
  SortIgnoringCase(values);
  for (const std::string& value : values) AddBoardColumn(value, value, ColorForValue(value));
}

void TframeBoard::FillCard(TAdvKanbanBoardItem* ACard, const TKanbanTodo& ATodo,
                           const std::map<std::string, std::string>& AStatusById) {
  ACard->SetDataString(ATodo.Id);
  ACard->SetTitle("[" + ATodo.Id + "] " + ATodo.Title);
  std::vector<std::string> lines;
  if (!ATodo.Priority.empty()) lines.push_back("<b>Prio:</b> " + ATodo.Priority);
  if (!ATodo.Owner.empty()) lines.push_back("<b>Owner:</b> " + ATodo.Owner);
  if (!ATodo.Category.empty()) lines.push_back("<b>Cat:</b> " + ATodo.Category);
  if (!ATodo.Status.empty()) lines.push_back("<b>Status:</b> " + ATodo.Status);
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "<br>") + line;
  ACard->SetText(text);

  if (!ATodo.BlockedBy.empty()) {
    const bool blocked = std::any_of(ATodo.BlockedBy.begin(), ATodo.BlockedBy.end(), [&](const std::string& id) {
      const auto status = AStatusById.find(rtl::LowerCase(id));
      return status == AStatusById.end() || !IsClosedStatus(status->second);
    });
    TColor mark = clRed;
    if (!blocked) {
      // With all blockers closed the mark takes the colour of the configured Done column, and the
      // fallback applies when that column is missing or its colour does not parse.
      mark = ParseHexColor(kDoneFallbackColor);
      for (const TKanbanColumn& c : FData->Settings().StatusView.Columns)
        if (rtl::SameText(c.Value, "done")) {
          if (ParseHexColor(c.Color) != clNone) mark = ParseHexColor(c.Color);
          break;
        }
    }
    ACard->SetMarkType(kbmtLeft);
    ACard->SetMarkSizeLeft(4);
    ACard->SetMarkColor(mark);
  }
  if (rtl::SameText(ATodo.Priority, "high") || rtl::SameText(ATodo.Priority, "critical")) ACard->SetBorderColor(clRed);
}

void TframeBoard::cbGroupByChange(TObject*) {
  if (FSuppressGroupByChange || !FData) return;
  // Stores the choice before asking for the reload, because the refresh sets the combo from the
  // settings and would otherwise jump back to the old axis.
  FData->SetGroupBy(AxisName(cbGroupBy->ItemIndex()));
  DataChanged();
}

void TframeBoard::FilterCheckClick(TObject*) {
  if (FSuppressFilterChange || !FData) return;
  // Passes both boxes together, since either one can have raised the click.
  FData->SetShowFilters(chkShowDone->Checked(), chkShowCancelled->Checked());
  DataChanged();
}

std::string TframeBoard::SortKeyOfCard(const TAdvKanbanBoardItem* ACard) const {
  const TKanbanTodo* todo = ACard ? FData->TodoOf(ACard->DataString()) : nullptr;
  return todo ? todo->SortKey : std::string();
}

void TframeBoard::BoardAfterDropItem(TObject*, TAdvKanbanBoardColumn* AFromColumn, TAdvKanbanBoardColumn* AToColumn,
                                     TAdvKanbanBoardItem* AFromItem, TAdvKanbanBoardItem* AToItem) {
  if (!FData || !AToColumn) return;
  // Prefers the id of the dragged item and falls back to the dropped one when the former is
  // missing or carries no id.
  const std::string id = AFromItem && !AFromItem->DataString().empty() ? AFromItem->DataString()
                         : AToItem                                    ? AToItem->DataString()
                                                                      : std::string();
  if (id.empty() || FData->FilePathOf(id).empty()) return;
  TAdvKanbanBoardItem* card = AToItem ? AToItem : AFromItem;
  TAdvKanbanBoardItems* items = AToColumn->Items();
  // If the card is not found in the target column, the move counts as an append: with three cards
  // there the index is 3, the lower neighbour is card 2 and there is no upper one.
  const int index = card && card->Column() == AToColumn ? card->Index() : items->Count();
  const std::string lower = index > 0 ? SortKeyOfCard(items->Items(index - 1)) : std::string();
  const bool hasBelow = index + 1 < items->Count();
  const std::string upper = hasBelow ? SortKeyOfCard(items->Items(index + 1)) : std::string();
  // An empty upper key stands for the end of the column, so a follower without a key would be
  // taken for no follower at all. The move is refused instead. At the very top, the lower key is
  // empty in the same way.
  if (hasBelow && upper.empty()) {
    ShowMoveFailed(Loc("Kanban.FollowerWithoutSortKey",
                       "the todo that should follow has no sort_key. Assign fresh keys first: \"Clean up sort "
                       "order...\" in the Tasklane window."));
    return;
  }
  std::string key;
  try {
    key = TLexoRank::KeyBetween(lower, upper);
  } catch (const ELexoRankExhausted& e) {
    ShowMoveFailed(e.what());
    return;
  }
  std::string field, value;
  // Within one column only the sort key changes, so field and value stay empty. An unknown source
  // column is treated as a change of column.
  if (!AFromColumn || AFromColumn != AToColumn) {
    field = FData->Settings().GroupBy;
    value = AToColumn->Name();
  }
  const std::string error = FData->UpdateField(id, field, value, key);
  if (!error.empty()) ShowMoveFailed(error);
  else DataChanged();
}

void TframeBoard::BoardItemDblClick(TObject*, TAdvKanbanBoardItem* AItem) {
  if (!AItem || AItem->DataString().empty()) return;
  // Copies the id because the editor callback may lead to a refresh, which destroys the card.
  const std::string id = AItem->DataString();
  if (OnEditTodo) OnEditTodo(id);
}

// The items are created without an owner, so they are freed here before the next menu is filled.
void TframeBoard::ClearMoveToItems() {
  for (TMenuItem* item : FMoveToValueItems) item->Free();
  FMoveToValueItems.clear();
  miMoveToParent->Clear();
}

void TframeBoard::pmCardPopup(TObject*) {
  TAdvKanbanBoardItem* card = Board->SelectedItem();
  // Remembers the id for the click handlers, and is empty when no card is selected, which makes
  // them do nothing.
  FPopupItemKey = card ? card->DataString() : std::string();
  miEdit->SetEnabled(card != nullptr);
  miMoveToParent->SetEnabled(card != nullptr);
  ClearMoveToItems();
  if (!card || !FData) return;
  const TKanbanSettings& s = FData->Settings();
  const TKanbanView& view = ViewFor(s, s.GroupBy);
  const std::string current = card->Column()->Name();
  // Offers the configured values first, including Done and Cancelled while their columns are
  // hidden, so a card can be moved there without changing the filters.
  std::vector<std::string> values;
  for (const TKanbanColumn& c : view.Columns)
    if (!InList(values, c.Value)) values.push_back(c.Value);
  std::vector<std::string> more;
  for (const TKanbanTodo& todo : FData->Todos()) {
    const std::string value = AxisValue(todo, s.GroupBy);
    if (!value.empty() && !InList(values, value) && !InList(more, value)) more.push_back(value);
  }
  SortIgnoringCase(more);
  values.insert(values.end(), more.begin(), more.end());
  const bool statusAxis = !rtl::SameText(s.GroupBy, "category") && !rtl::SameText(s.GroupBy, "priority");
  for (const std::string& value : values) {
    if (rtl::SameText(value, current)) continue;
    auto* mi = new TMenuItem(nullptr);
    mi->SetCaption(TitleForValue(value, view, statusAxis));
    // The hint carries the raw value for miMoveToValueClick, because the caption may be a
    // translated or configured title.
    mi->SetHint(value);
    mi->OnClick = TNotifyEvent::Bind<&TframeBoard::miMoveToValueClick>(this);
    miMoveToParent->Add(mi);
    FMoveToValueItems.push_back(mi);
  }
}

void TframeBoard::miMoveToValueClick(TObject* Sender) {
  auto* mi = dynamic_cast<TMenuItem*>(Sender);
  if (!FData || !mi || FPopupItemKey.empty() || !FData->TodoOf(FPopupItemKey) || mi->Hint().empty()) return;
  // The empty last argument asks for no new sort key; only the field of the current axis changes.
  const std::string error = FData->UpdateField(FPopupItemKey, FData->Settings().GroupBy, mi->Hint(), "");
  if (!error.empty()) ShowMoveFailed(error);
  else DataChanged();
}

void TframeBoard::miEditClick(TObject*) {
  // Hands over a copy, so the id stays intact if the menu is opened again and FPopupItemKey
  // changes while the callback runs.
  if (!FPopupItemKey.empty() && OnEditTodo) OnEditTodo(std::string(FPopupItemKey));
}

void TframeBoard::miRefreshClick(TObject*) { DataChanged(); }

}  // namespace zant::tlane::kanban
