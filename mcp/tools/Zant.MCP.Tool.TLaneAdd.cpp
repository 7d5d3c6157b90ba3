// tlane_add.
#include "Zant.MCP.Tool.TLaneAdd.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// The notes of a new todo; a failure leaves the todo and is reported beside it.
TMcpToolResult AddNotes(const TTLaneServiceRef& AService, const std::string& AId, const std::string& ANote,
                        const TMcpToolResult& AAnswer) {
  // Gathers both ways the notes can fail, an "error" in the service's answer and an exception, so
  // that one check below covers them.
  std::string noteError;
  try {
    rtl::TJson answer;
    // An answer that is no JSON object, or has no "error" key, counts as success. An error that is
    // not a string is kept as its JSON text.
    if (rtl::JsonTryParse(AService->SetNotes(AId, ANote), answer) && answer.is_object() && answer.contains("error"))
      noteError = answer["error"].is_string() ? answer["error"].get<std::string>() : rtl::JsonToString(answer["error"]);
  } catch (const std::exception& e) {
    noteError = e.what();
  }
  rtl::TJson todo;
  if (noteError.empty() || !rtl::JsonTryParse(AAnswer.Text, todo) || !todo.is_object()) return AAnswer;
  todo["noteError"] = noteError;
  return TMcpToolResult(rtl::JsonToString(todo, true));
}

TMcpToolResult AddTodo(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    const std::string title = RequireParamStr("title");
    ShowTodoDockForm();
    const std::string note = NormalizeLineBreaks(GetParamStr("note"));
    const std::string status = rtl::Trim(GetParamStr("status"));
    TMcpToolResult result = TodoServiceResult(AService->AddTodo(title, GetParamStr("description"),
                                                                GetParamStr("priority"), GetParamStr("category"),
                                                                GetParamStr("owner")));
    // An empty id, after a refused creation or an answer without one, switches off the status,
    // notes and revision steps below.
    std::string id = result.IsError ? std::string() : TodoIdOfAnswer(result.Text);
    // The service creates every todo open: another status is a second write, undone when it is refused.
    if (!status.empty() && !id.empty() && !rtl::SameText(status, "open")) {
      TMcpToolResult updated;
      try {
        updated = TodoServiceResult(AService->UpdateTodo(id, "", "", status, "", "", ""));
      } catch (...) {
        AService->DeleteTodo(id);
        throw;
      }
      if (updated.IsError) {
        AService->DeleteTodo(id);
        return updated;
      }
      result = updated;
    }
    if (!note.empty() && !id.empty()) result = AddNotes(AService, id, note, result);
    // The revision is attached last, after the writes above. With status=done and a note, the
    // order is AddTodo, UpdateTodo, SetNotes, then the revision that the caller passes to its next
    // write.
    if (!result.IsError && !id.empty()) result = AttachTodoRevision(AService, id, result);
    return result;
  });
}

}  // namespace

void RegisterTLaneAdd(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_add",
      "Creates a new project todo item for the active Delphi project. Stored as individual JSON file in the "
      "project's .todo/ directory. Returns the created item with its generated ID and its \"revision\" (pass it as "
      "expectedRevision to the next write, see tlane_get). Optionally pass \"note\" to create the markdown notes "
      "(.md) sidecar in the same call.",
      false, false, false);
  def.AddParam("title", "Short title/summary of the task", mptString, true);
  def.AddParam("description", "Detailed description (optional)", mptString, false);
  def.AddParam("priority",
               "Priority (default: normal). An invalid value is rejected with the list of valid values, and nothing "
               "is created.",
               mptString, TLanePriorityValues, false);
  def.AddParam("category", "Category/tag for grouping (e.g. bugfix, feature, refactoring)", mptString, false);
  def.AddParam("owner", "Owner/assignee of the task", mptString, false);
  // The service's AddTodo call takes no status, so this value is applied by a separate update
  // after creation.
  def.AddParam("status",
               "Initial status (default: open). An invalid value is rejected with the list of valid values, and "
               "nothing is created.",
               mptString, TLaneStatusValues, false);
  def.AddParam("note",
               "Optional markdown notes for the .md sidecar file (acceptance criteria, implementation hints, technical "
               "context, links). Creates the notes file in the same call - same effect as a follow-up "
               "tlane_set_notes.",
               mptString, false);
  def.Func = AddTodo;
}

}  // namespace zant::mcp
