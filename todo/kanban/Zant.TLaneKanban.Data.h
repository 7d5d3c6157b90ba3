// The data the board window and its frame share: the todo folder, the project's name, the board settings and
// the todos in board order.
#pragma once

#include <string>
#include <vector>

#include "Zant.TLaneKanban.Types.h"

namespace zant::tlane::kanban {

class TKanbanData {
 public:
  void SetContext(const std::string& ATodoDir, const std::string& AProjectName);
  // Settings and todos from the files again, the todos sorted into board order.
  void Reload();
  // The file of the loaded todo with exactly this id (case-sensitive), or "".
  std::string FilePathOf(const std::string& AId) const;
  // The loaded todo with exactly this id, or nullptr.
  const TKanbanTodo* TodoOf(const std::string& AId) const;
  // Writes the todo's file ("" on success, else the error text); the loaded data stay as they are until the
  // caller reloads.
  std::string UpdateField(const std::string& AId, const std::string& AFieldName, const std::string& ANewValue,
                          const std::string& ANewSortKey) const;
  // Change the setting and save the settings file.
  void SetGroupBy(const std::string& AAxis);
  void SetShowFilters(bool AShowDone, bool AShowCancelled);

  const std::string& TodoDir() const { return FTodoDir; }
  const std::string& ProjectName() const { return FProjectName; }
  const TKanbanSettings& Settings() const { return FSettings; }
  const std::vector<TKanbanTodo>& Todos() const { return FTodos; }

 private:
  std::string FTodoDir;
  std::string FProjectName;
  TKanbanSettings FSettings;
  std::vector<TKanbanTodo> FTodos;
};

}  // namespace zant::tlane::kanban
