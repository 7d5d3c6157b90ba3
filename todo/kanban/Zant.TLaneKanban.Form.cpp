// The board window.
#include "Zant.TLaneKanban.Form.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Strings.h"

namespace zant::tlane::kanban {

using namespace vcl;
using plugin::Loc;

// Builds the board window and connects its frame to the data and to the hosting library. The
// constructor creates the fixed controls and binds the events; FormCreate then adds the data
// holder and the board frame, which report edits back through two callbacks. Every refresh takes
// the same path: reload the data from the files, then let the frame redraw from it. LibraryState
// is a single object shared across the library, through which the window learns the edit callback
// and reports that it was closed.
TKanbanLibraryState& LibraryState() {
  static TKanbanLibraryState state;
  return state;
}

TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmMain");
  SetCaption("Tasklane - Kanban");
  SetBorderStyle(bsSizeToolWin);
  SetPosition(poOwnerFormCenter);
  Font()->SetName("Segoe UI");
  Font()->SetSize(9);
  SetClientWidth(1000);
  SetClientHeight(700);
  OnCreate = TNotifyEvent::Bind<&TfrmMain::FormCreate>(this);
  OnClose = TCloseEvent::Bind<&TfrmMain::FormClose>(this);
  OnDestroy = TNotifyEvent::Bind<&TfrmMain::FormDestroy>(this);

  pnlTop = new TPanel(this);
  pnlTop->SetName("pnlTop");
  pnlTop->SetParent(this);
  pnlTop->SetAlign(alTop);
  pnlTop->SetHeight(36);
  pnlTop->SetBevelOuter(bvNone);
  pnlTop->SetCaption("");
  pnlTop->SetShowCaption(false);

  lblProjectInfo = new TLabel(this);
  lblProjectInfo->SetName("lblProjectInfo");
  lblProjectInfo->SetParent(pnlTop);
  lblProjectInfo->SetLeft(8);
  lblProjectInfo->SetTop(10);
  lblProjectInfo->SetCaption("No active project");
  lblProjectInfo->SetShowHint(true);
  lblProjectInfo->SetHint(
      "### Project\n\nThe board shows the todos of the IDE's active project and follows it when another project "
      "becomes active.\n\n*No active project* means that no project is open.");

  btnRefresh = new TButton(this);
  btnRefresh->SetName("btnRefresh");
  btnRefresh->SetParent(pnlTop);
  btnRefresh->SetAlign(alRight);
  btnRefresh->SetWidth(75);
  btnRefresh->SetCaption("Refresh");
  btnRefresh->SetShowHint(true);
  btnRefresh->SetHint(
      "### Refresh\n\nReads the `.todo` folder again and rebuilds the board.\n\nNormally not needed: the todo "
      "plug-in pushes every change to the board. This is the fallback for changes it missed, for example on "
      "network shares.");
  btnRefresh->OnClick = TNotifyEvent::Bind<&TfrmMain::btnRefreshClick>(this);

  pgcMain = new TPageControl(this);
  pgcMain->SetName("pgcMain");
  pgcMain->SetParent(this);
  pgcMain->SetAlign(alClient);
  pgcMain->OnChange = TNotifyEvent::Bind<&TfrmMain::pgcMainChange>(this);
  tabKanban = new TTabSheet(this);
  tabKanban->SetName("tabKanban");
  tabKanban->SetPageControl(pgcMain);
  tabKanban->SetCaption("Kanban");
  pgcMain->SetActivePage(tabKanban);
}

void TfrmMain::CreateParams(TCreateParams& AParams) {
  // The inherited call fills in the styles that follow from the border style, so it has to run
  // before the bits are changed.
  TForm::CreateParams(AParams);
  // Its own task-bar button although the border is a tool window's.
  AParams.ExStyle = (AParams.ExStyle | WS_EX_APPWINDOW) & ~WS_EX_TOOLWINDOW;
}

void TfrmMain::FormCreate(TObject*) {
  FData = new TKanbanData;
  FFrameBoard = new TframeBoard(this);
  FFrameBoard->SetParent(tabKanban);
  FFrameBoard->SetAlign(alClient);
  FFrameBoard->SetData(FData);
  // The frame does not reload by itself: after a change it calls back here, and the form reloads
  // the data and refreshes the frame.
  FFrameBoard->OnDataChanged = [this] { ReloadAndRefresh(); };
  FFrameBoard->OnEditTodo = [this](const std::string& AId) { EditTodo(AId); };
  // These two calls come last so that the controls and the board frame already exist when they
  // walk the form.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

void TfrmMain::FormClose(TObject*, TCloseAction& Action) {
  // Hiding keeps the form, its data and its frame alive, so the window can be shown again without
  // being rebuilt.
  Action = caHide;
  LibraryState().Closed = true;
}

void TfrmMain::FormDestroy(TObject*) {
  delete FData;
  // Prepare and ReloadAndRefresh test this pointer and do nothing once it is null.
  FData = nullptr;
  if (FFrameBoard) FFrameBoard->SetData(nullptr);
}

void TfrmMain::Prepare() {
  if (!FData) return;
  // The context must be set before the reload, which reads from the folder stored there. An empty
  // project name only changes the caption; the board is reloaded either way.
  FData->SetContext(FTodoDir, FProjectName);
  FData->Reload();
  lblProjectInfo->SetCaption(FProjectName.empty() ? Loc("Kanban.NoActiveProject", "No active project")
                                                  : Loc("Kanban.Project", "Project: ") + FProjectName);
  FFrameBoard->RefreshFromData();
}

void TfrmMain::ReloadAndRefresh() {
  if (!FData) return;
  FData->Reload();
  FFrameBoard->RefreshFromData();
}

void TfrmMain::EditTodo(const std::string& AId) {
  TKanbanEditCallback callback = LibraryState().EditCallback;
  // Without a registered callback there is no editor to open, so the request is dropped.
  if (!callback) return;
  // The callback takes UTF-16 text, and this local string owns the characters, so the pointer
  // passed on is valid only during the call.
  const std::u16string id = rtl::Utf8ToUtf16(AId);
  callback(id.c_str());
  ReloadAndRefresh();
}

void TfrmMain::btnRefreshClick(TObject*) { ReloadAndRefresh(); }

void TfrmMain::pgcMainChange(TObject*) {}

}  // namespace zant::tlane::kanban
