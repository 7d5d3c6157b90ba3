// The todo list window: rows in manual order, filters, blocked markers, drag and drop and the menu commands.
#include "Zant.TLane.DockForm.h"

#include <algorithm>

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "Zant.TLane.Form.Edit.h"
#include "Zant.TLane.Lookup.h"
#include "Zant.TLane.TodoFiles.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Clipbrd.h"
#include "vcl/Dialogs.h"
#include "vcl/Messages.h"

namespace zant::tlane {
namespace {

// Sub-items start after the row's caption, so sub-item 6 is the list's column 7, "ID". Changing
// the column order means changing this number and the order in RefreshTodos.
constexpr int kIdSubItem = 6;
// Here the list's own column number is meant, with "#" as column 0. The same cell is sub-item 0.
constexpr int kStatusColumn = 1;

void Warn(const std::string& AText) { vcl::MessageDlg(AText, vcl::mtWarning, {vcl::mbOK}); }
bool Confirm(const std::string& AText) { return vcl::MessageDlg(AText, vcl::mtConfirmation, vcl::mbYesNo) == vcl::mrYes; }
std::string ServiceUnavailable() { return plugin::Loc("Dock.ServiceUnavailable", "TLane service unavailable."); }
// Looks only at the first characters, so it recognises an error just when the answer starts
// exactly like this, with no blank before the name.
bool IsErrorAnswer(const std::string& AAnswer) { return AAnswer.starts_with("{\"error"); }

// Compares without regard to case. The result points into the static table and stays valid; it is
// null for an unknown status.
const TTodoStatusInfo* FindStatus(const std::string& AStatus) {
  for (const TTodoStatusInfo& info : TodoStatusTable())
    if (rtl::SameText(info.Value, AStatus)) return &info;
  return nullptr;
}

}  // namespace

// Built at the first call and shared from then on. The order of the entries is also the order of
// the segments in the status bar; the first text is the value stored in the files, the second the
// one shown to the user.
const std::vector<TTodoStatusInfo>& TodoStatusTable() {
  static const std::vector<TTodoStatusInfo> table = {
      {"open", "Backlog", vcl::RGB(0x88, 0x88, 0x88)},       {"tbd", "TBD", vcl::RGB(0xE9, 0x1E, 0x63)},
      {"in_progress", "In Progress", vcl::RGB(0x19, 0x76, 0xD2)}, {"testing", "Testing", vcl::RGB(0xF9, 0xA8, 0x25)},
      {"done", "Done", vcl::RGB(0x4C, 0xAF, 0x50)},          {"cancelled", "Cancelled", vcl::RGB(0x9E, 0x9E, 0x9E)},
      {"deferred", "Deferred", vcl::RGB(0x9C, 0x27, 0xB0)},   {"ext", "External", vcl::RGB(0x60, 0x7D, 0x8B)},
  };
  return table;
}

// ---- construction -----------------------------------------------------------------------------------------

TfrmTLaneFrame::TfrmTLaneFrame(vcl::TComponent* AOwner)
    : plugin::TBaseFrame(AOwner), FRefresh(std::make_shared<TRefreshState>()) {
  // The order of construction matters: the controls come first, then their texts, the columns, the
  // list helper and the message window. Only then follow the first RefreshTodos(), which uses all
  // of them, and the registration for change reports.
  SetName("frmTLaneFrame");
  pnlTop = new vcl::TPanel(this);
  pnlTop->SetName("pnlTop");
  pnlTop->SetParent(this);
  pnlTop->SetAlign(vcl::alTop);
  pnlTop->SetHeight(26);
  pnlTop->SetCaption("");
  pnlTop->SetBevelOuter(vcl::bvNone);
  lblProjectInfo = new vcl::TLabel(this);
  lblProjectInfo->SetName("lblProjectInfo");
  lblProjectInfo->SetParent(pnlTop);
  lblProjectInfo->SetAutoSize(false);
  lblProjectInfo->SetBounds(8, 6, 400, 15);
  lblProjectInfo->SetTransparent(true);
  lblProjectInfo->SetCaption("No active project");
  chkShowDeferred = new vcl::TCheckBox(this);
  chkShowDeferred->SetName("chkShowDeferred");
  chkShowDeferred->SetParent(pnlTop);
  chkShowDeferred->SetAlign(vcl::alRight);
  chkShowDeferred->SetWidth(145);
  chkShowDeferred->SetCaption("Show deferred");
  chkShowDeferred->SetHint(
      "### Show deferred\n\nAdds the todos with status `deferred` to the list; without the check mark they are hidden."
      "\n\n`deferred` is what the context menu entry *Defer* sets: the item stays open, but parked out of the way.\n\n"
      "Independent of *Show done*, and just as unsaved - the window starts with both boxes clear.");
  chkShowDone = new vcl::TCheckBox(this);
  chkShowDone->SetName("chkShowDone");
  chkShowDone->SetParent(pnlTop);
  chkShowDone->SetAlign(vcl::alRight);
  chkShowDone->SetWidth(120);
  chkShowDone->SetCaption("Show done");
  chkShowDone->SetHint(
      "### Show done\n\nTakes todos with status `done` **and** `cancelled` into the list - without the check mark both "
      "are hidden.\n\nHidden items still count: a blocker that the filter drops is nevertheless evaluated for the "
      "blocked marker and for the tooltip.\n\nThe setting is not saved; the window starts with the box clear.");

  pmTodos = new vcl::TPopupMenu(this);
  pmTodos->SetName("pmTodos");
  pmTodos->OnPopup = vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::pmTodosPopup>(this);
  // Each call appends its entry, so the order of the calls below is the order in the menu. The
  // frame owns the entries. A caption of "-" makes a separator.
  auto item = [this](const char* name, const std::string& caption, vcl::TNotifyEvent onClick) {
    auto* mi = new vcl::TMenuItem(this);
    mi->SetName(name);
    mi->SetCaption(caption);
    mi->OnClick = onClick;
    pmTodos->Items()->Add(mi);
    return mi;
  };
  miNew = item("miNew", "New...", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miNewClick>(this));
  miEdit = item("miEdit", "Edit...", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miEditClick>(this));
  miComplete = item("miComplete", "Mark as done", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miCompleteClick>(this));
  miDefer = item("miDefer", "Defer", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miDeferClick>(this));
  miSetTbd = item("miSetTbd", "Mark as TBD (to discuss)", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miSetTbdClick>(this));
  miSep1 = item("miSep1", "-", nullptr);
  miDelete = item("miDelete", "Delete", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miDeleteClick>(this));
  miSep2 = item("miSep2", "-", nullptr);
  miClearDone = item("miClearDone", "Clear done", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miClearDoneClick>(this));
  miSep3 = item("miSep3", "-", nullptr);
  miCopyId = item("miCopyId", "Copy ID", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miCopyIdClick>(this));
  miSep4 = item("miSep4", "-", nullptr);
  // The key named here is just text in the caption; lvTodosKeyDown handles it.
  miMoveUp = item("miMoveUp", "Move up (Alt+\xE2\x86\x91)", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miMoveUpClick>(this));
  miMoveDown =
      item("miMoveDown", "Move down (Alt+\xE2\x86\x93)", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miMoveDownClick>(this));
  miSep5 = item("miSep5", "-", nullptr);
  miRebalance =
      item("miRebalance", "Clean up sort order...", vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::miRebalanceClick>(this));

  segBarStatus = new complib::TZantSegmentBar(this);
  segBarStatus->SetName("segBarStatus");
  segBarStatus->SetParent(this);
  segBarStatus->SetAlign(vcl::alBottom);
  segBarStatus->SetHeight(24);
  segBarStatus->SetCaptionMode(complib::TZantSegmentCaption::scCaptionValue);
  segBarStatus->SetSpacing(1);
  segBarStatus->SetMinSegmentSize(4);
  segBarStatus->SetValueFormat("0.##");
  segBarStatus->SetPercentFormat("0.#");
  segBarStatus->SetShowHint(true);
  segBarStatus->SetHint(
      "### Status distribution\n\nHow the todos of this project spread over the statuses, one segment per status with "
      "its count.\n\nThe bar follows the same filters as the list: `done` and `cancelled` show only with *Show done*, "
      "`deferred` only with *Show deferred*.");

  lvTodos = new vcl::TListView(this);
  lvTodos->SetName("lvTodos");
  lvTodos->SetParent(this);
  lvTodos->SetAlign(vcl::alClient);
  lvTodos->SetViewStyle(vcl::vsReport);
  lvTodos->SetRowSelect(true);
  // Several rows can be selected, but the commands here work on the one that Selected() returns.
  // CollectSelectedIds() is the way to get them all.
  lvTodos->SetMultiSelect(true);
  lvTodos->SetReadOnly(true);
  // The list starts a drag by itself; lvTodosDragOver then decides whether a drop is allowed.
  lvTodos->SetDragMode(vcl::dmAutomatic);
  lvTodos->SetPopupMenu(pmTodos);
  lvTodos->OnDblClick = vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::lvTodosDblClick>(this);
  lvTodos->OnDragOver = vcl::TDragOverEvent::Bind<&TfrmTLaneFrame::lvTodosDragOver>(this);
  lvTodos->OnDragDrop = vcl::TDragDropEvent::Bind<&TfrmTLaneFrame::lvTodosDragDrop>(this);
  lvTodos->OnKeyDown = vcl::TKeyEvent::Bind<&TfrmTLaneFrame::lvTodosKeyDown>(this);
  lvTodos->OnAdvancedCustomDrawSubItem =
      vcl::TLVAdvancedCustomDrawSubItemEvent::Bind<&TfrmTLaneFrame::lvTodosAdvancedCustomDrawSubItem>(this);
  chkShowDone->OnClick = vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::chkShowDoneClick>(this);
  chkShowDeferred->OnClick = vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::chkShowDeferredClick>(this);

  // Runs after all captions and hints above are set. The hints are localised first and then
  // prepared as Markdown.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);

  lvTodos->Columns()->Clear();
  // RefreshTodos fills the cells in this order, with the row number as caption and the rest as
  // sub-items. A new column in the middle shifts the fixed indexes used for hints, drawing and
  // ids.
  const std::pair<const char*, int> columns[] = {{"#", 40},         {"Status", 80},    {"Priority", 60},
                                                 {"MD", 30},        {"Title", 250},    {"Category", 100},
                                                 {"Owner", 100},    {"ID", 80},        {"Updated", 130}};
  for (const auto& [caption, width] : columns) AddListColumn(caption, width);

  // Must exist before the first RefreshTodos() below, which calls it without a check.
  FListHelper = std::make_unique<plugin::TListViewHelper>(lvTodos);
  FListHelper->SetResetColumn(0);
  FListHelper->SetOnReset(vcl::TNotifyEvent::Bind<&TfrmTLaneFrame::SortResetEvent>(this));
  FListHelper->SetOnGetItemHint(plugin::TGetItemHintEvent::Bind<&TfrmTLaneFrame::BuildItemHint>(this));

  // Change reports become messages to this window, so the reload runs in the thread that created
  // it and not in the one that reports.
  FRefreshWnd = rtl::AllocateHWnd([this](rtl::TMessage& message) { RefreshWndProc(message); });
  FRefresh->Window = FRefreshWnd;

  // Loads once directly, so the list is filled even if no service is there to register with.
  RefreshTodos();
  rtl::IntfPtr<ITLaneService> service;
  if (TryGetTLaneService(service)) {
    // The closure holds the shared state, not the frame: a report may still arrive while the frame goes.
    std::shared_ptr<TRefreshState> state = FRefresh;
    FCbHandle = service->RegisterCallback([state] { RequestRefresh(*state); });
    // Kept so that BeforeDestruction unregisters the handle at the same service that issued it.
    FCbService = service;
  }
}

// Takes the frame apart against the direction of the reports. First the callback is unregistered,
// then the shared state loses its window, so that a late report finds null and posts nothing, and
// only then the window goes. The list helper is released while the list it works on still exists.
void TfrmTLaneFrame::BeforeDestruction() {
  if (FCbHandle != 0 && FCbService) FCbService->UnregisterCallback(FCbHandle);
  FCbHandle = 0;
  FCbService = nullptr;
  FRefresh->Window = nullptr;
  if (FRefreshWnd) rtl::DeallocateHWnd(FRefreshWnd);
  FRefreshWnd = nullptr;
  FListHelper.reset();
  plugin::TBaseFrame::BeforeDestruction();
}

void TfrmTLaneFrame::AddListColumn(const std::string& ACaption, int AWidth) {
  vcl::TListColumn* column = lvTodos->Columns()->Add();
  column->SetCaption(ACaption);
  column->SetWidth(AWidth);
}

// ---- loading --------------------------------------------------------------------------------------------------

std::string TfrmTLaneFrame::RowTodoId(const vcl::TListItem* AItem) {
  if (!AItem || AItem->SubItems()->Count() <= kIdSubItem) return {};
  return AItem->SubItems()->Strings(kIdSubItem);
}

std::string TfrmTLaneFrame::GetSelectedTodoId() const { return RowTodoId(lvTodos->Selected()); }

// Returns the ids in the order of the list, not in the order of selection, and leaves out rows
// without an id.
std::vector<std::string> TfrmTLaneFrame::CollectSelectedIds() const {
  std::vector<std::string> ids;
  for (int i = 0; i < lvTodos->Items()->Count(); ++i) {
    vcl::TListItem* row = lvTodos->Items()->Item(i);
    if (!row->Selected()) continue;
    std::string id = RowTodoId(row);
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

// Rows and maps go together, because the hints, the block stripes and the status bar look up in
// the maps what belongs to a row. The folder is left to the caller.
void TfrmTLaneFrame::ClearRowsAndMaps() {
  lvTodos->Items()->Clear();
  FStatusById.clear();
  FTitleById.clear();
  FBlockedById.clear();
  FIncomingById.clear();
}

bool TfrmTLaneFrame::IsStatusVisible(const std::string& AStatus) const {
  if (IsClosedStatus(AStatus)) return chkShowDone->Checked();
  if (rtl::SameText(AStatus, "deferred")) return chkShowDeferred->Checked();
  return true;
}

void TfrmTLaneFrame::RefreshTodos() {
  ++FRefreshCount;
  // Read before the rows are cleared, since the selection goes with them. One id is remembered, so
  // a selection of several rows shrinks to that one.
  const std::string remembered = GetSelectedTodoId();
  rtl::IntfPtr<ITLaneService> service;
  if (!TryGetTLaneService(service)) {
    lblProjectInfo->SetCaption("TLane service unavailable");
    ClearRowsAndMaps();
    // With an empty folder the commands that need one, such as editing or changing the status,
    // return without doing anything.
    FTodoDir.clear();
    UpdateStatusBar();
    return;
  }
  service->EnsureProjectDir();
  const std::string projectDir = service->ProjectDir();
  if (projectDir.empty()) {
    lblProjectInfo->SetCaption("No active project");
    ClearRowsAndMaps();
    FTodoDir.clear();
    UpdateStatusBar();
    return;
  }
  FTodoDir = service->TodoDir();
  lblProjectInfo->SetCaption(rtl::ExtractFileName(rtl::ExcludeTrailingPathDelimiter(projectDir)));
  if (!rtl::DirectoryExists(FTodoDir)) {
    ClearRowsAndMaps();
    UpdateStatusBar();
    return;
  }
  FStatusById.clear();
  FTitleById.clear();
  FBlockedById.clear();
  FIncomingById.clear();
  // Stops repainting while the rows are replaced. Each BeginUpdate needs its EndUpdate, on the
  // error path too, or the list would stay frozen.
  lvTodos->Items()->BeginUpdate();
  try {
    lvTodos->Items()->Clear();
    struct TFile {
      std::string Path;
      std::string Key;
      bool Loaded = false;
      rtl::TJson Todo;
    };
    std::vector<TFile> files;
    for (const std::string& name : ListTodoFiles(FTodoDir)) {
      TFile file{rtl::IncludeTrailingPathDelimiter(FTodoDir) + name, "", false, {}};
      // Caught per file, so a file that cannot be read drops out alone and the others still load.
      try {
        file.Loaded = ReadTodoFile(file.Path, file.Todo) == TTodoReadResult::trOk;
        if (file.Loaded) file.Key = MemberText(file.Todo, "sort_key");
      } catch (const std::exception&) {
        file.Loaded = false;
      }
      files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), [](const TFile& a, const TFile& b) {
      return a.Key != b.Key ? a.Key < b.Key : a.Path < b.Path;
    });
    for (const TFile& file : files) {
      if (!file.Loaded) continue;
      const rtl::TJson& todo = file.Todo;
      const std::string id = MemberText(todo, "id"), title = MemberText(todo, "title"),
                        status = MemberText(todo, "status");
      if (!id.empty()) {
        FStatusById[id] = status;
        FTitleById[id] = title;
        std::vector<std::string> blockers;
        for (const rtl::TJson& element : rtl::JsonGetArray(todo, "blocked_by"))
          blockers.push_back(element.is_string() ? element.get<std::string>() : rtl::JsonToString(element));
        if (!blockers.empty()) FBlockedById[id] = std::move(blockers);
      }
      if (!IsStatusVisible(status)) continue;
      vcl::TListItem* row = lvTodos->Items()->Add();
      // The new row is already counted, so the first one gets number 1. The numbers run over the
      // visible rows without gaps.
      row->SetCaption(std::to_string(lvTodos->Items()->Count()));
      rtl::TStrings* sub = row->SubItems();
      sub->Add(status);
      sub->Add(MemberText(todo, "priority"));
      sub->Add(rtl::FileExists(rtl::ChangeFileExt(file.Path, ".md")) ? "X" : "");
      sub->Add(title);
      sub->Add(MemberText(todo, "category"));
      sub->Add(MemberText(todo, "owner"));
      sub->Add(id);
      sub->Add(MemberText(todo, "updatedAt"));
      if (!remembered.empty() && id == remembered) row->SetSelected(true);
    }
    for (const auto& [id, blockers] : FBlockedById)
      for (const std::string& blocker : blockers) FIncomingById[blocker].push_back(id);
  } catch (...) {
    lvTodos->Items()->EndUpdate();
    // A failure halfway leaves relations that are incomplete, so the maps are emptied before the
    // error goes on to the caller.
    FStatusById.clear();
    FTitleById.clear();
    FBlockedById.clear();
    FIncomingById.clear();
    UpdateStatusBar();
    throw;
  }
  lvTodos->Items()->EndUpdate();
  UpdateStatusBar();
  // The rows are new objects, so a column sort chosen by the user has to be applied again, and a
  // hint built for an old row must not be shown for a new one.
  FListHelper->Reapply();
  FListHelper->InvalidateItemHint();
  // Scrolls only if something was selected before, so a reload started by a change report does not
  // move the list without cause.
  if (!remembered.empty())
    if (vcl::TListItem* selected = lvTodos->Selected()) selected->MakeVisible(false);
}

void TfrmTLaneFrame::SelectTodoById(const std::string& AId) {
  for (int i = 0; i < lvTodos->Items()->Count(); ++i) {
    vcl::TListItem* row = lvTodos->Items()->Item(i);
    if (rtl::SameText(RowTodoId(row), AId)) {
      row->SetSelected(true);
      row->MakeVisible(false);
      return;
    }
  }
}

// ---- change reports -------------------------------------------------------------------------------------------

void TfrmTLaneFrame::RequestRefresh(TRefreshState& AState) {
  // Read once, so that the check and the post use the same window even if BeforeDestruction clears
  // the field in between.
  const rtl::HWND window = AState.Window.load();
  int expected = 0;
  // Just the step from 0 to 1 posts a message. Five reports before the window gets its turn
  // therefore cause one reload and not five.
  if (window && AState.Pending.compare_exchange_strong(expected, 1))
    rtl::PostMessage(window, WM_TLANE_REFRESH, 0, 0);
}

void TfrmTLaneFrame::RefreshWndProc(rtl::TMessage& AMessage) {
  if (AMessage.Msg != WM_TLANE_REFRESH) {
    AMessage.Result = 0;
    return;
  }
  // Reset before the reload, not after it. A report that arrives while the files are being read
  // then posts a new message; with the reset at the end that change would be lost.
  FRefresh->Pending.exchange(0);
  try {
    RefreshTodos();
  } catch (...) {
    // A refresh started by a change report has nobody to tell.
  }
}

// ---- drawing --------------------------------------------------------------------------------------------------

vcl::TColor TfrmTLaneFrame::StatusColor(const std::string& AStatus) {
  const TTodoStatusInfo* info = FindStatus(AStatus);
  return info ? info->Color : kUnknownStatusColor;
}

// Gives 0 without blockers, 1 while at least one is open and 2 when all are closed. A blocker that
// is in no loaded file counts as open. Example: A0004 waiting for A0005 in testing gives 1, and 2
// once A0005 is done.
int TfrmTLaneFrame::GetBlockState(const std::string& AId) const {
  auto it = FBlockedById.find(AId);
  if (it == FBlockedById.end() || it->second.empty()) return 0;
  for (const std::string& blocker : it->second) {
    auto status = FStatusById.find(blocker);
    if (status == FStatusById.end() || !IsClosedStatus(status->second)) return 1;
  }
  return 2;
}

// With HideSelection a selected row looks like any other while the list has no focus. It then has
// to be drawn like the others too.
bool TfrmTLaneFrame::IsRowHighlighted(const vcl::TListItem* AItem) const {
  return AItem->Selected() && (lvTodos->Focused() || !lvTodos->HideSelection());
}

// Three pixels at the left edge of the cell: red for state 1, the colour of "done" for state 2,
// nothing for 0.
void TfrmTLaneFrame::DrawBlockStripe(vcl::TCanvas& ACanvas, const vcl::TRect& ACell, int AState) const {
  if (AState == 0) return;
  ACanvas.Brush()->SetStyle(vcl::bsSolid);
  ACanvas.Brush()->SetColor(AState == 1 ? vcl::RGB(0xFF, 0, 0) : StatusColor("done"));
  ACanvas.FillRect({ACell.Left, ACell.Top, ACell.Left + 3, ACell.Bottom});
}

// Draws the status cell and leaves all others to the list. A highlighted row keeps the list's own
// drawing and gets just the stripe; in any other row the cell is drawn here completely.
void TfrmTLaneFrame::lvTodosAdvancedCustomDrawSubItem(vcl::TObject*, vcl::TListItem* Item, int SubItem,
                                                      vcl::TCustomDrawState, vcl::TCustomDrawStage Stage,
                                                      bool& DefaultDraw) {
  if (SubItem != kStatusColumn || !Item || Item->SubItems()->Count() <= kIdSubItem) return;
  vcl::TCanvas& canvas = *lvTodos->Canvas();
  const vcl::TRect cell = lvTodos->SubItemRect(Item, kStatusColumn);
  const int blockState = GetBlockState(RowTodoId(Item));
  if (IsRowHighlighted(Item)) {
    // The stripe waits for the stage after painting, because the list's own highlight would cover
    // it.
    if (Stage == vcl::cdPostPaint) DrawBlockStripe(canvas, cell, blockState);
    return;
  }
  if (Stage != vcl::cdPrePaint) return;
  DrawBlockStripe(canvas, cell, blockState);
  const std::string status = Item->SubItems()->Strings(0);
  // Six pixels leave room for the stripe of three and a gap. The text starts there without a
  // stripe as well, so the column stays aligned.
  vcl::TRect text{cell.Left + 6, cell.Top, cell.Right, cell.Bottom};
  // A clear brush lets the text leave the background alone. It is set back to solid below, since
  // the list goes on using the same canvas.
  canvas.Brush()->SetStyle(vcl::bsClear);
  canvas.Font()->SetColor(StatusColor(status));
  canvas.DrawText(status, text, vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_END_ELLIPSIS | vcl::DT_NOPREFIX);
  canvas.Brush()->SetStyle(vcl::bsSolid);
  // Without this the list would draw the status a second time over the coloured text.
  DefaultDraw = false;
}

// ---- commands -------------------------------------------------------------------------------------------------

void TfrmTLaneFrame::EditSelectedTodo() {
  const std::string id = GetSelectedTodoId();
  if (id.empty() || FTodoDir.empty()) return;
  // Reloads when the editor reports a change; a cancelled dialog leaves the list untouched.
  if (ShowTodoEditor(FTodoDir, id)) RefreshTodos();
}

void TfrmTLaneFrame::CreateNewTodo() {
  rtl::IntfPtr<ITLaneService> service;
  if (!TryGetTLaneService(service)) {
    Warn(ServiceUnavailable());
    return;
  }
  service->EnsureProjectDir();
  if (service->ProjectDir().empty()) return;
  rtl::TJson answer;
  if (!rtl::JsonTryParse(service->AddTodo("Neues Todo", "", "", "", ""), answer)) return;
  const std::string id = rtl::JsonGetStr(answer, "id");
  if (id.empty()) return;
  FTodoDir = service->TodoDir();
  if (!ShowTodoEditor(FTodoDir, id)) service->DeleteTodo(id);
  RefreshTodos();
}

void TfrmTLaneFrame::SetSelectedStatus(const std::string& AStatus) {
  const std::string id = GetSelectedTodoId();
  if (id.empty() || FTodoDir.empty()) return;
  rtl::IntfPtr<ITLaneService> service;
  if (!TryGetTLaneService(service)) {
    Warn(ServiceUnavailable());
    return;
  }
  service->UpdateTodo(id, "", "", AStatus, "", "", "");
  RefreshTodos();
}

void TfrmTLaneFrame::MoveSelectedTodo(int ADirection) {
  vcl::TListItem* selected = lvTodos->Selected();
  if (!selected) return;
  const int i = selected->Index(), n = lvTodos->Items()->Count();
  auto idAt = [&](int index) { return index >= 0 && index < n ? RowTodoId(lvTodos->Items()->Item(index)) : ""; };
  std::string before, after;
  if (ADirection > 0) {
    // The last row has nothing below it, and the first row in the other branch nothing above.
    if (i >= n - 1) return;
    before = idAt(i + 1);
    after = idAt(i + 2);
  } else {
    if (i <= 0) return;
    before = idAt(i - 2);
    after = idAt(i - 1);
  }
  const std::string moved = RowTodoId(selected);
  if (moved.empty()) return;
  rtl::IntfPtr<ITLaneService> service;
  if (!TryGetTLaneService(service)) {
    Warn(ServiceUnavailable());
    return;
  }
  const std::string answer = service->MoveTodo(moved, before, after);
  if (IsErrorAnswer(answer)) {
    plugin::PluginLogError("MoveSelectedTodo: " + answer);
    Warn(plugin::Loc("Dock.MoveFailed", "Move failed: ") + answer);
    return;
  }
  RefreshTodos();
  // Selected by id, because the reload has replaced the rows and the pointer from the start of the
  // method is no longer valid.
  SelectTodoById(moved);
}

void TfrmTLaneFrame::lvTodosDblClick(vcl::TObject*) { EditSelectedTodo(); }
void TfrmTLaneFrame::miEditClick(vcl::TObject*) { EditSelectedTodo(); }
void TfrmTLaneFrame::miNewClick(vcl::TObject*) { CreateNewTodo(); }
void TfrmTLaneFrame::miCompleteClick(vcl::TObject*) { SetSelectedStatus("done"); }
void TfrmTLaneFrame::miDeferClick(vcl::TObject*) { SetSelectedStatus("deferred"); }
void TfrmTLaneFrame::miSetTbdClick(vcl::TObject*) { SetSelectedStatus("tbd"); }
void TfrmTLaneFrame::miMoveUpClick(vcl::TObject*) { MoveSelectedTodo(-1); }
void TfrmTLaneFrame::miMoveDownClick(vcl::TObject*) { MoveSelectedTodo(+1); }
void TfrmTLaneFrame::chkShowDoneClick(vcl::TObject*) { RefreshTodos(); }
void TfrmTLaneFrame::chkShowDeferredClick(vcl::TObject*) { RefreshTodos(); }
// Reloading brings the rows back into the order of their sort keys, which a column sort had
// replaced.
void TfrmTLaneFrame::SortResetEvent(vcl::TObject*) { RefreshTodos(); }

void TfrmTLaneFrame::miDeleteClick(vcl::TObject*) {
  const std::string id = GetSelectedTodoId();
  if (id.empty() || FTodoDir.empty()) return;
  rtl::IntfPtr<ITLaneService> service;
  if (!TryGetTLaneService(service)) {
    Warn(ServiceUnavailable());
    return;
  }
  if (!Confirm("Delete this todo item?")) return;
  service->DeleteTodo(id);
  RefreshTodos();
}

void TfrmTLaneFrame::miClearDoneClick(vcl::TObject*) {
  if (FTodoDir.empty()) return;
  rtl::IntfPtr<ITLaneService> service;
  if (!TryGetTLaneService(service)) {
    Warn(ServiceUnavailable());
    return;
  }
  // Needs no selection, since it concerns the whole project; the question comes after the service
  // check, so nobody confirms something that cannot run.
  if (!Confirm(plugin::Loc("Dock.ClearDoneConfirm", "Remove all done todos?"))) return;
  service->ClearDone();
  RefreshTodos();
}

void TfrmTLaneFrame::miCopyIdClick(vcl::TObject*) {
  const std::string id = GetSelectedTodoId();
  if (!id.empty()) vcl::Clipboard()->SetAsText(id);
}

void TfrmTLaneFrame::miRebalanceClick(vcl::TObject*) {
  rtl::IntfPtr<ITLaneService> service;
  if (!TryGetTLaneService(service)) {
    Warn(ServiceUnavailable());
    return;
  }
  if (!Confirm(plugin::Loc("Dock.RebalanceConfirm",
                           "Clean up sort order?\\n\\nGenerates fresh sort_key values for ALL todos in the project and "
                           "writes that many files. Git will show this as one large commit. Useful after many "
                           "reorderings with long sort_key values.")))
    return;
  const std::string answer = service->RebalanceOrder();
  if (IsErrorAnswer(answer)) Warn(plugin::Loc("Dock.RebalanceFailed", "Rebalance failed: ") + answer);
}

void TfrmTLaneFrame::pmTodosPopup(vcl::TObject*) {
  vcl::TListItem* selected = lvTodos->Selected();
  const bool has = selected != nullptr;
  // These entries need a selected row. The two move entries below also need a neighbour in their
  // direction.
  for (vcl::TMenuItem* mi : {miEdit, miComplete, miDefer, miSetTbd, miDelete, miCopyId}) mi->SetEnabled(has);
  miMoveUp->SetEnabled(has && selected->Index() > 0);
  miMoveDown->SetEnabled(has && selected->Index() < lvTodos->Items()->Count() - 1);
  miRebalance->SetEnabled(lvTodos->Items()->Count() > 0);
  miNew->SetEnabled(true);
  miClearDone->SetEnabled(true);
}

void TfrmTLaneFrame::lvTodosKeyDown(vcl::TObject*, uint16_t& Key, vcl::TShiftState Shift) {
  // Alt has to be the only modifier, so Alt with Shift or Ctrl is left to the list.
  if (!(Shift == vcl::TShiftState{vcl::TShiftStateFlag::ssAlt})) return;
  if (Key == vcl::VK_UP) {
    MoveSelectedTodo(-1);
    // Zero marks the key as handled; otherwise the list would also move its own selection.
    Key = 0;
  } else if (Key == vcl::VK_DOWN) {
    MoveSelectedTodo(+1);
    Key = 0;
  }
}

void TfrmTLaneFrame::lvTodosDragOver(vcl::TObject*, vcl::TObject* Source, int, int, vcl::TDragState, bool& Accept) {
  // Accepts rows of this list only, and only while no column sort is active (-1). Sorted by title,
  // for example, the rows next to the drop would not be neighbours by sort key, and the new key
  // would lie somewhere else.
  Accept = Source == lvTodos && lvTodos->Selected() && FListHelper && FListHelper->SortColumn() == -1;
}

void TfrmTLaneFrame::lvTodosDragDrop(vcl::TObject*, vcl::TObject*, int X, int Y) {
  vcl::TListItem* target = lvTodos->GetItemAt(X, Y);
  vcl::TListItem* selected = lvTodos->Selected();
  // A drop on empty space or on the dragged row itself changes nothing.
  if (!target || !selected || target == selected) return;
  const std::string moved = RowTodoId(selected);
  if (moved.empty()) return;
  const vcl::TRect bounds = target->DisplayRect(vcl::drBounds);
  const int index = target->Index(), n = lvTodos->Items()->Count();
  auto idAt = [&](int i) { return i >= 0 && i < n ? RowTodoId(lvTodos->Items()->Item(i)) : std::string(); };
  std::string before, after;
  if (Y - bounds.Top < bounds.Height() / 2) {
    before = idAt(index - 1);
    after = RowTodoId(target);
  } else {
    before = RowTodoId(target);
    after = idAt(index + 1);
  }
  rtl::IntfPtr<ITLaneService> service;
  if (!TryGetTLaneService(service)) {
    Warn(ServiceUnavailable());
    return;
  }
  const std::string answer = service->MoveTodo(moved, before, after);
  if (IsErrorAnswer(answer)) {
    // The log gets the method's name and the service's raw answer, the user a localised text with
    // the same answer.
    plugin::PluginLogError("lvTodosDragDrop: " + answer);
    Warn(plugin::Loc("Dock.MoveFailed", "Move failed: ") + answer);
    return;
  }
  SelectTodoById(moved);
}

// ---- the dock form --------------------------------------------------------------------------------------------

std::string TfrmTLane::GetCaption() { return plugin::Loc("Dock.TLane", "Tasklane"); }

void TfrmTLane::ShowAndSelect(const std::string& AId) {
  Show();
  if (TfrmTLaneFrame* frame = Frame()) {
    frame->RefreshTodos();
    frame->SelectTodoById(AId);
  }
}

std::vector<std::string> TfrmTLane::GetSelectedTodoIds() {
  TfrmTLaneFrame* frame = Frame();
  // Without a frame there is no list, and the caller gets an empty result instead of an error.
  return frame ? frame->CollectSelectedIds() : std::vector<std::string>{};
}

}  // namespace zant::tlane
