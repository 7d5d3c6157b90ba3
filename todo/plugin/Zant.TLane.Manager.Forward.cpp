// The service operations that forward to the satellite's windows; they run on the main thread and wait for it.
#include "Zant.TLane.DockForm.h"
#include "Zant.TLane.Form.Edit.h"
#include "Zant.TLane.Manager.h"

namespace zant::tlane {

std::vector<std::string> TProjectTodoManager::GetSelectedIds() {
  std::vector<std::string> ids;
  rtl::TThread::Synchronize([&] { ids = TfrmTLane::GetSelectedTodoIds(); });
  return ids;
}

void TProjectTodoManager::ShowDockForm() {
  rtl::TThread::Synchronize([] { TfrmTLane::Show(); });
}

void TProjectTodoManager::ShowEditor(const std::string& AId) {
  if (AId.empty()) return;
  rtl::TThread::Synchronize([&] {
    const std::string todoDir = TodoDir();
    if (!todoDir.empty()) ShowTodoEditor(todoDir, AId);
  });
}

void TProjectTodoManager::ShowAndSelect(const std::string& AId) {
  rtl::TThread::Synchronize([&] { TfrmTLane::ShowAndSelect(AId); });
}

}  // namespace zant::tlane
