// Reading the todos, rewriting one todo file after a move, and the board settings.
#include "Zant.TLaneKanban.IO.h"

#include <limits>
#include <typeinfo>

#include "Zant.TLane.TodoFiles.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/DebugOutput.h"

namespace zant::tlane::kanban {
namespace {

void Trace(const std::string& ALine) { win::OutputDebugString("[Kanban-IO] " + ALine); }

// The run-time library's own exceptions know their class name; any other one is traced simply as
// "Exception".
std::string ClassNameOf(const std::exception& e) {
  if (auto* error = dynamic_cast<const rtl::Exception*>(&e)) return error->ClassName();
  return "Exception";
}

// The class a parsed value would have in the JSON library of the IDE's run time, for the traces.
std::string JsonClassName(const rtl::TJson& AValue) {
  if (AValue.is_array()) return "TJSONArray";
  if (AValue.is_string()) return "TJSONString";
  if (AValue.is_number()) return "TJSONNumber";
  if (AValue.is_boolean()) return AValue.get<bool>() ? "TJSONTrue" : "TJSONFalse";
  if (AValue.is_null()) return "TJSONNull";
  return "TJSONObject";
}

// An unreadable file has no value here, because ReadJsonObject raises for it.
enum class TReadOutcome { roObject, roMissing, roNotObject };

// Reads and parses a todo or settings file; AClass names what it parsed to ("nil" when it did not parse).
// Raises when the file exists but cannot be read.
TReadOutcome ReadJsonObject(const std::string& APath, rtl::TJson& AObject, std::string& AClass) {
  std::string error;
  switch (ReadTodoFile(APath, AObject, &error)) {
    case TTodoReadResult::trOk: return TReadOutcome::roObject;
    case TTodoReadResult::trMissing: return TReadOutcome::roMissing;
    case TTodoReadResult::trUnreadable: throw rtl::EInOutError(error);
    case TTodoReadResult::trNotObject: break;
  }
  // Reads the file a second time, only to name what it holds for the trace: a file with [1] gives
  // "TJSONArray", broken text gives "nil".
  rtl::TJson value;
  const std::optional<std::string> text = ReadUtf8File(APath);
  AClass = text && rtl::JsonTryParse(*text, value) ? JsonClassName(value) : "nil";
  return TReadOutcome::roNotObject;
}

// A member as text: the string, or "" when it is missing, null or not a string.
std::string Str(const rtl::TJson& AObject, const char* AName, const std::string& ADefault = {}) {
  return rtl::JsonGetStr(AObject, AName, ADefault);
}

// A limit of 0 means that the column has none.
TKanbanColumn Column(const char* AValue, const char* ATitle, const char* AColor, int32_t AWipLimit = 0) {
  return {AValue, ATitle, AColor, AWipLimit};
}

// The order matters beyond display: CompleteStatusColumns places a missing column by its
// predecessor in this list.
TKanbanView DefaultStatusView() {
  return {{Column("open", "Backlog", "#888888"), Column("tbd", "TBD", "#e91e63"),
           Column("in_progress", "In Progress", "#1976d2", 3), Column("testing", "Testing", "#f9a825"),
           Column("done", "Done", "#4caf50"), Column("cancelled", "Cancelled", "#9e9e9e"),
           Column("deferred", "Deferred", "#9c27b0"), Column("ext", "External", "#607d8b")},
          {}};
}

// The pointer refers into AObject and is valid only while that object lives unchanged.
const rtl::TJson* Member(const rtl::TJson& AObject, const char* AName) {
  const auto it = AObject.find(AName);
  return it != AObject.end() ? &*it : nullptr;
}

// A member that is not an array leaves that part of the view as it was; an element that is no object is no
// column.
void ReadView(const rtl::TJson* AColumns, const rtl::TJson* AHidden, TKanbanView& AView) {
  if (AColumns && AColumns->is_array()) {
    // The list replaces the defaults and is not merged with them, so an empty array leaves the
    // view without columns.
    AView.Columns.clear();
    for (const rtl::TJson& item : *AColumns) {
      if (!item.is_object()) continue;
      TKanbanColumn column;
      column.Value = Str(item, "value");
      // Accepts the member "status" as the value too, for columns that have no "value".
      if (column.Value.empty()) column.Value = Str(item, "status");
      column.Title = Str(item, "title", column.Value);
      column.Color = Str(item, "color", "#888888");
      // A limit that does not fit into 32 bits, such as 3000000000, becomes 0 and so means no
      // limit; a plain cast could turn it into some other number.
      const int64_t limit = rtl::JsonGetInt(item, "wip_limit", 0);
      column.WipLimit = limit < std::numeric_limits<int32_t>::min() || limit > std::numeric_limits<int32_t>::max()
                            ? 0
                            : static_cast<int32_t>(limit);
      AView.Columns.push_back(std::move(column));
    }
  }
  if (AHidden && AHidden->is_array()) {
    AView.HiddenValues.clear();
    // An element that is not a string is kept as an empty entry, so the list has as many entries
    // as the array.
    for (const rtl::TJson& item : *AHidden) AView.HiddenValues.push_back(item.is_string() ? item.get<std::string>() : "");
  }
}

bool HasColumn(const TKanbanView& AView, const std::string& AValue) {
  for (const TKanbanColumn& c : AView.Columns)
    if (rtl::SameText(c.Value, AValue)) return true;
  return false;
}

// Every status gets its column: a missing one goes directly after the column of its default predecessor.
void CompleteStatusColumns(TKanbanView& AView) {
  // Walks the defaults in order, so each predecessor is already in place, if need be from the
  // round before. A view with only open and done becomes open, tbd, in_progress, testing, done,
  // cancelled, deferred, ext. The first default, open, has no predecessor and goes to the end when
  // missing.
  const TKanbanView defaults = DefaultStatusView();
  for (size_t i = 0; i < defaults.Columns.size(); ++i) {
    const TKanbanColumn& missing = defaults.Columns[i];
    if (HasColumn(AView, missing.Value)) continue;
    auto at = AView.Columns.end();
    if (i > 0)
      for (auto it = AView.Columns.begin(); it != AView.Columns.end(); ++it)
        if (rtl::SameText(it->Value, defaults.Columns[i - 1].Value)) {
          at = it + 1;
          break;
        }
    AView.Columns.insert(at, missing);
    Trace("LoadKanbanSettings: added missing status column " + missing.Value);
  }
}

// The member names must match those ReadView reads, or a saved view would not load again.
rtl::TJson ViewJson(const TKanbanView& AView) {
  rtl::TJson columns = rtl::TJson::array();
  for (const TKanbanColumn& c : AView.Columns) {
    rtl::TJson column = rtl::TJson::object();
    column["value"] = c.Value;
    column["title"] = c.Title;
    column["color"] = c.Color;
    column["wip_limit"] = c.WipLimit;
    columns.push_back(std::move(column));
  }
  rtl::TJson hidden = rtl::TJson::array();
  for (const std::string& v : AView.HiddenValues) hidden.push_back(v);
  rtl::TJson view = rtl::TJson::object();
  view["columns"] = std::move(columns);
  view["hidden_values"] = std::move(hidden);
  return view;
}

}  // namespace

std::vector<TKanbanTodo> LoadTodosFromDir(const std::string& ATodoDir) {
  std::vector<TKanbanTodo> todos;
  Trace("LoadTodosFromDir: dir=\"" + ATodoDir + "\"");
  if (ATodoDir.empty() || !rtl::DirectoryExists(ATodoDir)) {
    Trace("LoadTodosFromDir: dir empty or does not exist -> []");
    return todos;
  }
  std::vector<std::string> files;
  try {
    files = ListJsonFiles(ATodoDir);
  } catch (const std::exception& e) {
    Trace("  exception " + ClassNameOf(e) + ": " + e.what() + " (file=" + ATodoDir + ")");
  }
  Trace(rtl::Format("LoadTodosFromDir: found %d .json files", static_cast<int>(files.size())));
  for (const std::string& file : files) {
    const std::string name = TodoIdOfFile(file);
    if (name.empty() || name[0] == '_' || name.find('~') != std::string::npos) {
      Trace("  skip " + name + " (matches filter)");
      continue;
    }
    const std::string path = rtl::IncludeTrailingPathDelimiter(ATodoDir) + file;
    try {
      rtl::TJson object;
      std::string parsed;
      if (ReadJsonObject(path, object, parsed) != TReadOutcome::roObject) {
        Trace("  parse failed for " + name + " (value=" + (parsed.empty() ? "nil" : parsed) + ")");
        continue;
      }
      TKanbanTodo todo;
      // The id in the file wins over the file name, so the two can differ. Writing back must use
      // FilePath and not a path built from the id.
      todo.Id = Str(object, "id", name);
      todo.Title = Str(object, "title", "(untitled)");
      todo.Description = Str(object, "description");
      todo.Status = Str(object, "status", "open");
      todo.Priority = Str(object, "priority");
      todo.Category = Str(object, "category");
      todo.Owner = Str(object, "owner");
      todo.SortKey = Str(object, "sort_key");
      // An element that is not a string is kept as its JSON text, so the number 12 becomes the id
      // "12".
      for (const rtl::TJson& id : rtl::JsonGetArray(object, "blocked_by"))
        todo.BlockedBy.push_back(id.is_string() ? id.get<std::string>() : id.dump());
      todo.FilePath = path;
      todo.CreatedAt = Str(object, "createdAt");
      todo.CompletedAt = Str(object, "completedAt");
      todos.push_back(std::move(todo));
    } catch (const std::exception& e) {
      Trace("  exception " + ClassNameOf(e) + ": " + e.what() + " (file=" + path + ")");
    }
  }
  Trace(rtl::Format("LoadTodosFromDir: returning %d items", static_cast<int>(todos.size())));
  return todos;
}

// Returns an empty string on success and the error text otherwise, without raising for standard
// exceptions. The file is read afresh and only the named members are replaced, so members the
// board does not know survive a move.
std::string UpdateTodoFile(const std::string& AFilePath, const std::string& AFieldName, const std::string& ANewValue,
                           const std::string& ANewSortKey) {
  // With nothing to change the file is not touched, and updatedAt keeps its old stamp.
  if (AFieldName.empty() && ANewSortKey.empty()) return {};
  try {
    rtl::TJson object;
    std::string parsed;
    switch (ReadJsonObject(AFilePath, object, parsed)) {
      case TReadOutcome::roMissing: return "Todo file not found: " + AFilePath;
      case TReadOutcome::roNotObject: return "Todo file is not a JSON object: " + AFilePath;
      case TReadOutcome::roObject: break;
    }
    // An empty value is not written, so this function cannot clear a field. Field and sort key are
    // independent: a move within a column passes only the key, the card menu only the field.
    if (!AFieldName.empty() && !ANewValue.empty()) ReplaceMember(object, AFieldName, ANewValue);
    if (!ANewSortKey.empty()) ReplaceMember(object, "sort_key", ANewSortKey);
    ReplaceMember(object, "updatedAt", NowStamp());
    rtl::WriteTextFileAtomic(AFilePath, FormatTodoJson(object), true);
    return {};
  } catch (const std::exception& e) {
    Trace("UpdateTodoFile exception " + ClassNameOf(e) + ": " + e.what() + " (file=" + AFilePath + ")");
    return e.what();
  }
}

// Also serves as the base for loading: whatever the settings file leaves out keeps the value given
// here.
TKanbanSettings DefaultKanbanSettings() {
  TKanbanSettings s;
  s.StatusView = DefaultStatusView();
  s.CategoryView = {{Column("bugfix", "Bugfix", "#d32f2f"), Column("feature", "Feature", "#1976d2"),
                     Column("refactor", "Refactor", "#f57c00"), Column("test", "Test", "#388e3c"),
                     Column("docs", "Docs", "#7b1fa2")},
                    {}};
  s.PriorityView = {{Column("critical", "Critical", "#b71c1c"), Column("high", "High", "#d32f2f"),
                     Column("normal", "Normal", "#1976d2"), Column("low", "Low", "#7e57c2")},
                    {}};
  return s;
}

// Does not raise for a missing, damaged or unreadable file. If an exception comes in the middle,
// the parts already read stay and the rest keeps its defaults.
TKanbanSettings LoadKanbanSettings(const std::string& ATodoDir) {
  TKanbanSettings s = DefaultKanbanSettings();
  if (ATodoDir.empty()) return s;
  const std::string path = rtl::IncludeTrailingPathDelimiter(ATodoDir) + kKanbanSettingsFile;
  if (!rtl::FileExists(path)) return s;
  try {
    rtl::TJson object;
    std::string parsed;
    if (ReadJsonObject(path, object, parsed) != TReadOutcome::roObject) {
      Trace("LoadKanbanSettings: " + path + " is not a JSON object - defaults kept");
      return s;
    }
    // Only the three axes: a drop writes the member GroupBy names, so no other member may be named here.
    const std::string groupBy = Str(object, "group_by", "status");
    // Stores the fixed lower-case spelling, so "Category" in the file becomes "category"; an
    // unknown name falls back to "status".
    s.GroupBy = rtl::SameText(groupBy, "category") ? "category" : rtl::SameText(groupBy, "priority") ? "priority" : "status";
    s.ShowDone = rtl::JsonGetBool(object, "show_done", false);
    s.ShowCancelled = rtl::JsonGetBool(object, "show_cancelled", false);
    const auto views = object.find("views");
    if (views != object.end() && views->is_object()) {
      // An axis that is missing or is no object keeps its default view.
      auto read = [&](const char* AAxis, TKanbanView& AView) {
        const auto view = views->find(AAxis);
        if (view == views->end() || !view->is_object()) return;
        ReadView(Member(*view, "columns"), Member(*view, "hidden_values"), AView);
      };
      read("status", s.StatusView);
      read("category", s.CategoryView);
      read("priority", s.PriorityView);
    } else if (object.contains("columns") && object["columns"].is_array()) {
      // Empties the status view first, so that the default hidden values do not mix with the older
      // layout, whose lists lie at the top level. The next save writes them under "views".
      s.StatusView = {};
      ReadView(Member(object, "columns"), Member(object, "hidden_statuses"), s.StatusView);
      Trace("LoadKanbanSettings: migrated V1 schema (columns/hidden_statuses) -> views.status");
    }
    // Runs for both layouts, so a status column left out of the file comes back on load.
    CompleteStatusColumns(s.StatusView);
  } catch (const std::exception& e) {
    Trace("LoadKanbanSettings exception " + ClassNameOf(e) + ": " + e.what());
  }
  return s;
}

// Does nothing when the directory is missing and does not create it. A failed write raises to the
// caller, unlike in UpdateTodoFile.
void SaveKanbanSettings(const std::string& ATodoDir, const TKanbanSettings& ASettings) {
  if (ATodoDir.empty() || !rtl::DirectoryExists(ATodoDir)) return;
  rtl::TJson views = rtl::TJson::object();
  views["status"] = ViewJson(ASettings.StatusView);
  views["category"] = ViewJson(ASettings.CategoryView);
  views["priority"] = ViewJson(ASettings.PriorityView);
  rtl::TJson object = rtl::TJson::object();
  object["group_by"] = ASettings.GroupBy;
  object["show_done"] = ASettings.ShowDone;
  object["show_cancelled"] = ASettings.ShowCancelled;
  object["views"] = std::move(views);
  rtl::WriteTextFileAtomic(rtl::IncludeTrailingPathDelimiter(ATodoDir) + kKanbanSettingsFile, FormatTodoJson(object),
                           true);
}

// Returns a reference into ASettings, which must outlive its use. Any name other than category or
// priority means status, the same rule as in AxisValue; the two must agree, or cards would be
// matched against another axis's columns.
const TKanbanView& ViewFor(const TKanbanSettings& ASettings, const std::string& AAxis) {
  if (rtl::SameText(AAxis, "category")) return ASettings.CategoryView;
  if (rtl::SameText(AAxis, "priority")) return ASettings.PriorityView;
  return ASettings.StatusView;
}

std::string AxisValue(const TKanbanTodo& ATodo, const std::string& AAxis) {
  if (rtl::SameText(AAxis, "category")) return ATodo.Category;
  if (rtl::SameText(AAxis, "priority")) return ATodo.Priority;
  return ATodo.Status;
}

}  // namespace zant::tlane::kanban
