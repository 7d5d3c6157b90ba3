// tlane_update.
#include "Zant.MCP.Tool.TLaneUpdate.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"

namespace zant::mcp {

namespace {

TMcpToolResult UpdateTodo(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    const std::string id = RequireParamStr("id");
    if (auto refusal = RefuseStaleRevision(AService, id, GetParamStr("expectedRevision"))) return *refusal;
    ShowTodoDockForm();
    // The service takes the values by position and all of them are strings, so two swapped
    // arguments would still compile and write a value into the wrong field.
    const TMcpToolResult result = TodoServiceResult(
        AService->UpdateTodo(id, GetParamStr("title"), GetParamStr("description"), GetParamStr("status"),
                             GetParamStr("priority"), GetParamStr("category"), GetParamStr("owner")));
    // Has to follow the update, as a revision worked out earlier would describe the old state and
    // make the caller's next write be refused.
    return AttachTodoRevision(AService, id, result);
  });
}

}  // namespace

// Declared idempotent: the call sets values and adds nothing to them, so repeating it asks for the
// same state.
void RegisterTLaneUpdate(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_update",
      "Updates fields of an existing project todo item by ID. Only non-empty parameters are applied. Status values: "
      "open, tbd (waiting on a user decision), in_progress, testing, done, cancelled, deferred, ext. Pass the "
      "\"revision\" from tlane_get as expectedRevision: the call is then refused, and nothing written, if the todo "
      "changed. The answer carries the new \"revision\". WORKFLOW: Set to \"in_progress\" before starting work, to "
      "\"testing\" when the implementation is complete and awaiting verification, and to \"done\" only after "
      "successful verification. Set to \"tbd\" when the item is blocked on a decision only the user can make - park "
      "it there instead of guessing, and raise the open question with the user.",
      false, false, true);
  def.AddParam("id", "The todo item ID", mptString, true);
  def.AddParam("title", "New title (leave empty to keep current)", mptString, false);
  def.AddParam("description", "New description (leave empty to keep current)", mptString, false);
  // Offers the plain status list, without the "all" that tlane_list puts in front for filtering.
  def.AddParam("status",
               "New status: open, tbd (waiting on a user decision), in_progress, testing, done, cancelled, deferred, "
               "ext",
               mptString, TLaneStatusValues, false);
  def.AddParam("priority",
               "New priority (leave empty to keep current). An invalid value is rejected with the list of valid "
               "values, and nothing is written.",
               mptString, TLanePriorityValues, false);
  // Category and owner are free text, so no list of values is given for them.
  def.AddParam("category", "New category", mptString, false);
  def.AddParam("owner", "New owner/assignee", mptString, false);
  def.AddParam("expectedRevision", TLaneExpectedRevisionDescription, mptString, false);
  def.Func = UpdateTodo;
}

}  // namespace zant::mcp
