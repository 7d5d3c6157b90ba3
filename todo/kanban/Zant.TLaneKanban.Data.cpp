// The board window's data holder.
#include "Zant.TLaneKanban.Data.h"

#include "Zant.TLaneKanban.IO.h"
#include "Zant.TLaneKanban.Shared.h"

namespace zant::tlane::kanban {

void TKanbanData::SetContext(const std::string& ATodoDir, const std::string& AProjectName) {
  FTodoDir = ATodoDir;
  FProjectName = AProjectName;
}

void TKanbanData::Reload() {
  FSettings = LoadKanbanSettings(FTodoDir);
  FTodos = LoadTodosFromDir(FTodoDir);
  SortTodos(FTodos);
}

// The pointer refers into FTodos, so it must not be kept across a Reload, which replaces the list.
const TKanbanTodo* TKanbanData::TodoOf(const std::string& AId) const {
  for (const TKanbanTodo& todo : FTodos)
    if (todo.Id == AId) return &todo;
  return nullptr;
}

std::string TKanbanData::FilePathOf(const std::string& AId) const {
  const TKanbanTodo* todo = TodoOf(AId);
  return todo ? todo->FilePath : std::string();
}

std::string TKanbanData::UpdateField(const std::string& AId, const std::string& AFieldName,
                                     const std::string& ANewValue, const std::string& ANewSortKey) const {
  const std::string path = FilePathOf(AId);
  if (path.empty()) return "Todo not found: " + AId;
  return UpdateTodoFile(path, AFieldName, ANewValue, ANewSortKey);
}

void TKanbanData::SetGroupBy(const std::string& AAxis) {
  FSettings.GroupBy = AAxis;
  SaveKanbanSettings(FTodoDir, FSettings);
}

void TKanbanData::SetShowFilters(bool AShowDone, bool AShowCancelled) {
  FSettings.ShowDone = AShowDone;
  FSettings.ShowCancelled = AShowCancelled;
  SaveKanbanSettings(FTodoDir, FSettings);
}

}  // namespace zant::tlane::kanban
