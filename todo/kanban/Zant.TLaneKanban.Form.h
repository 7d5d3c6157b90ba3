// The board window TfrmMain: the project's name, a refresh button and the board frame on one page; and the
// library state behind the four exports.
#pragma once

#include <string>

#include "Zant.TLane.Kanban.Contract.h"
#include "Zant.TLaneKanban.Data.h"
#include "Zant.TLaneKanban.Frame.Board.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace zant::tlane::kanban {

class TfrmMain : public vcl::TForm {
 public:
  explicit TfrmMain(vcl::TComponent* AOwner);

  const std::string& TodoDir() const { return FTodoDir; }
  void SetTodoDir(const std::string& v) { FTodoDir = v; }
  const std::string& ProjectName() const { return FProjectName; }
  void SetProjectName(const std::string& v) { FProjectName = v; }
  // Reads the files for TodoDir and ProjectName and shows them.
  void Prepare();
  TframeBoard* FrameBoard() const { return FFrameBoard; }
  const TKanbanData* Data() const { return FData; }

  vcl::TPanel* pnlTop;
  vcl::TLabel* lblProjectInfo;
  vcl::TButton* btnRefresh;
  vcl::TPageControl* pgcMain;
  vcl::TTabSheet* tabKanban;

 protected:
  void CreateParams(vcl::TCreateParams& AParams) override;

 private:
  void FormCreate(vcl::TObject* Sender);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
  void FormDestroy(vcl::TObject* Sender);
  void btnRefreshClick(vcl::TObject* Sender);
  void pgcMainChange(vcl::TObject* Sender);
  void ReloadAndRefresh();
  void EditTodo(const std::string& AId);

  TKanbanData* FData = nullptr;
  TframeBoard* FFrameBoard = nullptr;
  std::string FTodoDir;
  std::string FProjectName;
};

// The library state (main thread only).
struct TKanbanLibraryState {
  TfrmMain* BoardWindow = nullptr;
  TKanbanEditCallback EditCallback = nullptr;
  bool Closed = false;
  rtl::HWND ParentWindow = nullptr;  // stored, not used: the window has no owner
};
TKanbanLibraryState& LibraryState();

}  // namespace zant::tlane::kanban
