// The board's files in the todo folder: reading the todos, rewriting the members a move changes, and the
// board settings "_kanban.json". Every step writes a trace line "[Kanban-IO] ..." to the debugger output.
#pragma once

#include <string>
#include <vector>

#include "Zant.TLaneKanban.Types.h"

namespace zant::tlane::kanban {

inline constexpr const char* kKanbanSettingsFile = "_kanban.json";

// The todos of the folder in listing order; files that cannot be read or are no JSON object are skipped.
// None for an empty or missing folder.
std::vector<TKanbanTodo> LoadTodosFromDir(const std::string& ATodoDir);
// Sets the member AFieldName to ANewValue (only when both are not empty), "sort_key" to ANewSortKey (when
// not empty) and "updatedAt" to now, keeping every other member; "" on success, else the error text. Nothing
// to do (no field and no key) is a success that writes nothing.
std::string UpdateTodoFile(const std::string& AFilePath, const std::string& AFieldName, const std::string& ANewValue,
                           const std::string& ANewSortKey);

TKanbanSettings DefaultKanbanSettings();
// The defaults for a missing or invalid file; views the file does not define keep theirs, and the status
// view always holds all eight statuses.
TKanbanSettings LoadKanbanSettings(const std::string& ATodoDir);
// Writes "_kanban.json" only into an existing folder (the board never creates the todo folder).
void SaveKanbanSettings(const std::string& ATodoDir, const TKanbanSettings& ASettings);

// The category view for "category", the priority view for "priority", else the status view (ignoring case).
const TKanbanView& ViewFor(const TKanbanSettings& ASettings, const std::string& AAxis);
std::string AxisValue(const TKanbanTodo& ATodo, const std::string& AAxis);

}  // namespace zant::tlane::kanban
