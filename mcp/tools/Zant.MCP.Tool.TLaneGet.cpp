// tlane_get.
#include "Zant.MCP.Tool.TLaneGet.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

TMcpToolResult GetTodo(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    ShowTodoDockForm();
    const std::string id = RequireParamStr("id");
    // Kept const and unedited to the end: hashing the reshaped object instead would give a
    // revision that no later check could match.
    const std::string text = AService->GetTodo(id);
    rtl::TJson todo;
    // An answer that is no JSON object, or that carries an "error" member, goes out as the service
    // gave it, without relations or a revision.
    if (!rtl::JsonTryParse(text, todo) || !todo.is_object() || todo.contains("error")) return TodoServiceResult(text);
    // The own links move under "relations", beside the backlinks of the other todos.
    for (const char* member : {"blocked_by", "relates_to", "duplicate_of"}) todo.erase(member);
    // Both views take a further service call each, so they are not part of the hashed text.
    todo["relations"] = AService->GetRelations(id);
    todo["incoming_relations"] = AService->GetIncomingRelations(id);
    // Of the answer as the service gave it, which is what the writers' revision check computes.
    todo["revision"] = Sha256Text(text);
    return TMcpToolResult(rtl::JsonToString(todo, true));
  });
}

}  // namespace

void RegisterTLaneGet(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_get",
      "Returns a single project todo item by ID. Includes markdown notes from the .md file if present, plus two "
      "relation views: \"relations\" holds the item's own links (blocked_by and relates_to as arrays of IDs, "
      "duplicate_of as an ID or null); \"incoming_relations\" holds the backlinks computed across the project "
      "(blocked_by_others: todos blocked by this one, related_from_others: todos that relate to it, "
      "duplicate_targets: todos marked as duplicates of it). \"revision\" is a checksum of the todo's current state "
      "(fields, own relations, notes): pass it as expectedRevision to tlane_update, tlane_delete, tlane_set_notes or "
      "tlane_set_relations, and the write is refused if anyone changed the todo in between. IMPORTANT: Always read "
      "a todo (including its notes) before starting work on it - notes contain detailed requirements, acceptance "
      "criteria, and implementation context.",
      true, false, false);
  def.AddParam("id", "The todo item ID", mptString, true);
  def.Func = GetTodo;
}

}  // namespace zant::mcp
