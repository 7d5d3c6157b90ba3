// tlane_delete.
#include "Zant.MCP.Tool.TLaneDelete.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"

namespace zant::mcp {

namespace {

TMcpToolResult DeleteTodo(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    const std::string id = RequireParamStr("id");
    if (auto refusal = RefuseStaleRevision(AService, id, GetParamStr("expectedRevision"))) return *refusal;
    ShowTodoDockForm();
    return TodoServiceResult(AService->DeleteTodo(id));
  });
}

}  // namespace

void RegisterTLaneDelete(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_delete",
      "Deletes a project todo item by ID. Also removes the associated .md notes file if present. Pass the "
      "\"revision\" from tlane_get as expectedRevision: the call is then refused, and nothing deleted, if the todo "
      "changed since it was read.",
      false, true, true);
  // The names given here must match those DeleteTodo reads.
  def.AddParam("id", "The todo item ID to delete", mptString, true);
  def.AddParam("expectedRevision", TLaneExpectedRevisionDescription, mptString, false);
  def.Func = DeleteTodo;
}

}  // namespace zant::mcp
