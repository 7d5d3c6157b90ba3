// The todo operations of the service: add, update, replace, delete, read, list, notes, clear, change reports.
#include <algorithm>

#include "Zant.Plugin.Base.h"
#include "Zant.TLane.LexoRank.h"
#include "Zant.TLane.Manager.h"
#include "Zant.TLane.TodoFiles.h"
#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::tlane {
namespace {

const std::string kNoProject = "No active project";

std::string ErrorText(const std::string& AMessage) { return FormatCompactJson(rtl::TJson{{"error", AMessage}}); }

std::string InvalidPriority(const std::string& AValue) {
  return "Invalid priority: " + AValue + ". Valid values: " + std::string(kValidPrioritiesText);
}

std::string InvalidStatus(const std::string& AValue) {
  return "Invalid status: " + AValue + ". Valid values: " + std::string(kValidStatusesText);
}

// A priority an update may store: a known one in lower case, or exactly the stored value.
std::optional<std::string> AcceptedPriority(const std::string& AValue, const std::string& AStored) {
  if (std::optional<std::string> known = NormalizePriority(AValue)) return known;
  if (AValue == AStored) return AValue;
  return std::nullopt;
}

std::string LocalStampWithMs(std::chrono::system_clock::time_point ATime) {
  const rtl::TDateTime utc = rtl::TimePointToDateTime(ATime);
  // In this format nn means minutes, as mm is the month. The T and the colons are quoted to be
  // taken literally, because a bare colon would become the locale's time separator. The text is
  // local time without an offset.
  return rtl::FormatDateTime("yyyy-mm-dd\"T\"hh\":\"nn\":\"ss.zzz", rtl::UniversalToLocal(utc));
}

}  // namespace

// ---- the store ----------------------------------------------------------------------------------------------

std::optional<rtl::TJson> TProjectTodoManager::LoadTodoJson(const std::string& AId, const std::string& ATodoDir) {
  rtl::TJson todo;
  std::string error;
  switch (ReadTodoFile(TodoFilePath(ATodoDir, AId), todo, &error)) {
    case TTodoReadResult::trOk:
      return todo;
    case TTodoReadResult::trUnreadable:
      plugin::PluginLogError("LoadTodoJson failed for " + AId + ": " + error);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void TProjectTodoManager::DeleteTodoFiles(const std::string& AId, const std::string& ATodoDir) {
  const std::string path = TodoFilePath(ATodoDir, AId);
  if (path.empty()) return;
  // A failed delete counts only if the file is still there; one that has vanished meanwhile is as
  // good as deleted.
  if (!rtl::DeleteFile(path) && rtl::FileExists(path))
    throw rtl::EInOutError("Cannot delete \"" + path + "\"");
  {
    // DeleteTodo and ClearDone already hold FLock when they call this, so it must be a lock the
    // same thread can take again.
    rtl::TScopedLock lock(FLock);
    // Dropping the stamp keeps CheckModified from reporting this deletion as a change. It is
    // dropped under the id as given and under the id taken from the path, as the two may be
    // spelled differently.
    FLastStamps.erase(AId);
    FLastStamps.erase(TodoIdOfFile(path));
  }
  const std::string notes = NotesFilePath(ATodoDir, AId);
  if (rtl::FileExists(notes)) rtl::DeleteFile(notes);
}

// Takes the JSON by value, so the project members go into the answer and not into what the caller
// saved. Members of these names coming from the file are replaced by the current project's.
std::string TProjectTodoManager::TodoAnswer(rtl::TJson ATodo, const TContext& AContext) {
  ATodo.erase("project");
  ATodo.erase("projectDir");
  ATodo["project"] = AContext.ProjectName;
  ATodo["projectDir"] = AContext.ProjectDir;
  return FormatTodoJson(ATodo);
}

// ---- operations ---------------------------------------------------------------------------------------------

std::string TProjectTodoManager::AddTodo(const std::string& ATitle, const std::string& ADescription,
                                         const std::string& APriority, const std::string& ACategory,
                                         const std::string& AOwner) {
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  // An empty priority means "normal"; any other text must be a known one.
  const std::string given = APriority.empty() ? "normal" : APriority;
  const std::optional<std::string> priority = NormalizePriority(given);
  if (!priority) return ErrorText(InvalidPriority(given));
  std::string answer;
  {
    // Choosing the id and saving the file happen under one lock, so two adding threads cannot be
    // given the same id.
    rtl::TScopedLock lock(FLock);
    const std::string id = NextTodoId(context.TodoDir);
    rtl::TJson todo = rtl::TJson::object();
    todo["id"] = id;
    todo["title"] = ATitle;
    todo["description"] = ADescription;
    todo["status"] = "open";
    todo["priority"] = *priority;
    todo["category"] = ACategory;
    todo["owner"] = AOwner;
    todo["createdAt"] = NowStamp();
    todo["updatedAt"] = NowStamp();
    todo["completedAt"] = "";
    try {
      todo["sort_key"] = TLexoRank::KeyBetween(MaxSortKey(context.TodoDir), "");
    } catch (const ELexoRankExhausted& e) {
      return ErrorText("AddTodo: " + e.Message());
    }
    SaveTodoJson(id, todo, context.TodoDir);
    answer = TodoAnswer(std::move(todo), context);
  }
  NotifyChanged();
  return answer;
}

// An empty argument means "leave as it is", so this call cannot clear a field; ReplaceTodo can.
std::string TProjectTodoManager::UpdateTodo(const std::string& AId, const std::string& ATitle,
                                            const std::string& ADescription, const std::string& AStatus,
                                            const std::string& APriority, const std::string& ACategory,
                                            const std::string& AOwner) {
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  std::string answer;
  {
    rtl::TScopedLock lock(FLock);
    std::optional<rtl::TJson> loaded = LoadTodoJson(AId, context.TodoDir);
    if (!loaded) return ErrorText("Todo not found: " + AId);
    rtl::TJson& todo = *loaded;
    if (!ATitle.empty()) ReplaceMember(todo, "title", ATitle);
    if (!ADescription.empty()) ReplaceMember(todo, "description", ADescription);
    if (!AStatus.empty()) {
      const std::optional<std::string> status = NormalizeStatus(AStatus);
      if (!status) return ErrorText(InvalidStatus(AStatus));
      const std::string old = MemberText(todo, "status");
      ReplaceMember(todo, "status", *status);
      ApplyCompletedAt(todo, old);
    }
    if (!APriority.empty()) {
      const std::optional<std::string> priority = AcceptedPriority(APriority, MemberText(todo, "priority"));
      // Earlier members may have been changed by now, but only in the loaded copy, which is
      // dropped on return.
      if (!priority) return ErrorText(InvalidPriority(APriority));
      ReplaceMember(todo, "priority", *priority);
    }
    if (!ACategory.empty()) ReplaceMember(todo, "category", ACategory);
    if (!AOwner.empty()) ReplaceMember(todo, "owner", AOwner);
    ReplaceMember(todo, "updatedAt", NowStamp());
    SaveTodoJson(AId, todo, context.TodoDir);
    answer = TodoAnswer(std::move(todo), context);
  }
  NotifyChanged();
  return answer;
}

// Overwrites title, description, category and owner with what is given, so empty text clears them.
// Only an empty status means "keep the stored one".
std::string TProjectTodoManager::ReplaceTodo(const std::string& AId, const std::string& ATitle,
                                             const std::string& ADescription, const std::string& AStatus,
                                             const std::string& APriority, const std::string& ACategory,
                                             const std::string& AOwner) {
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  std::optional<std::string> status;
  if (!AStatus.empty()) {
    status = NormalizeStatus(AStatus);
    if (!status) return ErrorText(InvalidStatus(AStatus));
  }
  std::string answer;
  {
    rtl::TScopedLock lock(FLock);
    std::optional<rtl::TJson> loaded = LoadTodoJson(AId, context.TodoDir);
    if (!loaded) return ErrorText("Todo not found: " + AId);
    rtl::TJson& todo = *loaded;
    const std::optional<std::string> priority = AcceptedPriority(APriority, MemberText(todo, "priority"));
    if (!priority) return ErrorText(InvalidPriority(APriority));
    ReplaceMember(todo, "title", ATitle);
    ReplaceMember(todo, "description", ADescription);
    ReplaceMember(todo, "priority", *priority);
    ReplaceMember(todo, "category", ACategory);
    ReplaceMember(todo, "owner", AOwner);
    const std::string old = MemberText(todo, "status");
    if (status) ReplaceMember(todo, "status", *status);
    ReplaceMember(todo, "updatedAt", NowStamp());
    // Runs even when no status was given; the old and the current status are then the same.
    ApplyCompletedAt(todo, old);
    SaveTodoJson(AId, todo, context.TodoDir);
    answer = TodoAnswer(std::move(todo), context);
  }
  NotifyChanged();
  return answer;
}

std::string TProjectTodoManager::DeleteTodo(const std::string& AId) {
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  {
    rtl::TScopedLock lock(FLock);
    const std::string path = TodoFilePath(context.TodoDir, AId);
    // DeleteTodoFiles stays silent about a missing file, so this check is what gives the caller a
    // "not found" answer.
    if (path.empty() || !rtl::FileExists(path)) return ErrorText("Todo not found: " + AId);
    DeleteTodoFiles(AId, context.TodoDir);
  }
  NotifyChanged();
  return FormatCompactJson(rtl::TJson{{"deleted", AId}, {"project", context.ProjectName}});
}

std::string TProjectTodoManager::GetTodo(const std::string& AId) {
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  std::optional<rtl::TJson> todo = LoadTodoJson(AId, context.TodoDir);
  if (!todo) return ErrorText("Todo not found: " + AId);
  const std::string notes = NotesFilePath(context.TodoDir, AId);
  // The notes file takes precedence over a "notes" member in the JSON. If it cannot be read, that
  // member stays as it was.
  if (rtl::FileExists(notes)) {
    if (std::optional<std::string> text = ReadUtf8File(notes)) {
      todo->erase("notes");
      (*todo)["notes"] = *text;
    }
  }
  return TodoAnswer(std::move(*todo), context);
}

rtl::TJson TProjectTodoManager::ListTodos(const std::string& AStatusFilter, const std::string& ACategoryFilter) {
  try {
    std::string filter = rtl::Trim(AStatusFilter);
    // " ALL " is trimmed and cleared, which leaves no filter. Other text must name a valid status
    // and is then compared without regard to case, so "OPEN" finds "open".
    if (rtl::SameText(filter, "all")) filter.clear();
    if (!filter.empty() && !NormalizeStatus(filter))
      return {{"error", "Invalid status filter: " + filter + ". Valid values: all, " +
                            std::string(kValidStatusesText) + " (or none for all items)"}};
    TContext context;
    if (!GetProjectContext(context)) return {{"error", kNoProject}};
    // A listing creates a missing folder, while GetTimestamps and CheckModified leave it absent.
    rtl::ForceDirectories(context.TodoDir);
    rtl::TJson result = {{"items", rtl::TJson::array()}};
    std::vector<std::string> names;
    try {
      names = ListJsonFiles(context.TodoDir);
    } catch (const std::exception& e) {
      return {{"error", std::string("Cannot read todo directory: ") + e.what()}};
    }
    for (const std::string& name : names) {
      if (!IsTodoFile(name) || !IsUsableTodoId(TodoIdOfFile(name))) continue;
      const std::string path = rtl::IncludeTrailingPathDelimiter(context.TodoDir) + name;
      try {
        std::optional<rtl::TJson> todo = LoadTodoJson(TodoIdOfFile(name), context.TodoDir);
        if (!todo) continue;
        if (!filter.empty() && (!todo->contains("status") || !rtl::SameText(MemberText(*todo, "status"), filter)))
          continue;
        if (!ACategoryFilter.empty() &&
            (!todo->contains("category") || !rtl::SameText(MemberText(*todo, "category"), ACategoryFilter)))
          continue;
        result["items"].push_back(std::move(*todo));
      } catch (const std::exception& e) {
        plugin::PluginLogError("ListTodos: Error processing " + path + ": " + e.what());
      }
    }
    result["project"] = context.ProjectName;
    result["projectDir"] = context.ProjectDir;
    return result;
  } catch (const std::exception& e) {
    return {{"error", std::string("ListTodos failed: ") + e.what()}};
  }
}

std::string TProjectTodoManager::SetNotes(const std::string& AId, const std::string& AContent) {
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  {
    rtl::TScopedLock lock(FLock);
    if (!LoadTodoJson(AId, context.TodoDir)) return ErrorText("Todo not found: " + AId);
    rtl::ForceDirectories(context.TodoDir);
    WriteNotesFile(NotesFilePath(context.TodoDir, AId), AContent);
  }
  NotifyChanged();
  return FormatCompactJson(rtl::TJson{{"success", true}, {"id", AId}, {"project", context.ProjectName}});
}

std::string TProjectTodoManager::ClearDone() {
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  int cleared = 0;
  {
    rtl::TScopedLock lock(FLock);
    if (rtl::DirectoryExists(context.TodoDir)) {
      for (const std::string& name : ListTodoFiles(context.TodoDir)) {
        const std::string id = TodoIdOfFile(name);
        std::optional<rtl::TJson> todo = LoadTodoJson(id, context.TodoDir);
        if (!todo || !IsClosedStatus(MemberText(*todo, "status"))) continue;
        DeleteTodoFiles(id, context.TodoDir);
        ++cleared;
      }
    }
  }
  // If nothing was cleared, listeners are not told of a change.
  if (cleared > 0) NotifyChanged();
  return FormatCompactJson(rtl::TJson{{"cleared", cleared}, {"project", context.ProjectName}});
}

std::string TProjectTodoManager::CheckModified() {
  TContext context;
  if (!GetProjectContext(context)) return ErrorText(kNoProject);
  rtl::TJson result = {{"changedIds", rtl::TJson::array()}};
  bool modified = false;
  bool first = false;
  {
    rtl::TScopedLock lock(FLock);
    // The first call has nothing to compare with: it only takes the stamps and answers "created"
    // with no changed ids.
    first = !FStampsTaken;
    if (rtl::DirectoryExists(context.TodoDir)) {
      for (const std::string& name : ListTodoFiles(context.TodoDir)) {
        const std::string id = TodoIdOfFile(name);
        const auto stamp = TodoModifiedTime(id, context.TodoDir);
        auto known = FLastStamps.find(id);
        if (!first && (known == FLastStamps.end() || known->second != stamp)) {
          modified = true;
          result["changedIds"].push_back(id);
        }
        // Storing the new time at once means each change is reported by one call only.
        FLastStamps[id] = stamp;
      }
    }
    for (auto it = FLastStamps.begin(); it != FLastStamps.end();) {
      if (rtl::FileExists(TodoFilePath(context.TodoDir, it->first))) {
        ++it;
        continue;
      }
      if (!first) {
        modified = true;
        result["changedIds"].push_back(it->first);
      }
      // erase returns the next entry, so the iterator is advanced by hand only for entries that
      // stay.
      it = FLastStamps.erase(it);
    }
    FStampsTaken = true;
  }
  result["project"] = context.ProjectName;
  result["projectDir"] = context.ProjectDir;
  result["modified"] = modified;
  result["baseline"] = first ? "created" : "existing";
  return FormatTodoJson(result);
}

// Gives the current file times without using or altering the stamps of CheckModified, so calling
// it hides no change from that method.
rtl::TJson TProjectTodoManager::GetTimestamps() {
  TContext context;
  if (!GetProjectContext(context)) return {{"error", kNoProject}};
  rtl::TJson result = {{"items", rtl::TJson::array()}};
  if (rtl::DirectoryExists(context.TodoDir)) {
    for (const std::string& name : ListTodoFiles(context.TodoDir)) {
      const std::string id = TodoIdOfFile(name);
      result["items"].push_back(rtl::TJson{
          {"id", id}, {"modified", LocalStampWithMs(rtl::FileLastWriteTime(TodoFilePath(context.TodoDir, id)))}});
    }
  }
  result["project"] = context.ProjectName;
  result["projectDir"] = context.ProjectDir;
  return result;
}

}  // namespace zant::tlane
