// tlane_move.
#include "Zant.MCP.Tool.TLaneMove.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

TMcpToolResult MoveTodo(const std::string&, const std::string&) {
  const std::string beforeId = GetParamStr("before_id");
  const std::string afterId = GetParamStr("after_id");
  // The anchors are checked before the plug-in is looked up: a call without one is wrong wherever it goes.
  auto anchors = [&]() -> std::optional<TMcpToolResult> {
    // Trimming serves this test only; the service gets the ids as given. A before_id of " " with
    // an empty after_id is refused, while "A0003" alone passes.
    if (!rtl::Trim(beforeId).empty() || !rtl::Trim(afterId).empty()) return std::nullopt;
    return ToolErrorResult(
        "Error: give before_id, after_id or both - the todo goes directly after before_id and/or directly before "
        "after_id.");
  };
  return RunTLaneCall(
      [&](const TTLaneServiceRef& AService) {
        const std::string todoId = RequireParamStr("todo_id");
        ShowTodoDockForm();
        return TodoServiceResult(AService->MoveTodo(todoId, beforeId, afterId));
      },
      anchors);
}

}  // namespace

// Declared idempotent: the anchors name a place in the order, not a step up or down, so the same
// call again asks for the same place.
void RegisterTLaneMove(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_move",
      "Reorders a project todo in the manual (drag-and-drop) order. The order is a LexoRank sort_key and is "
      "independent of status/priority/category. ONE anchor is enough: before_id alone puts the todo directly after "
      "that todo, after_id alone directly before it - the neighbour on the other side is looked up. Both empty, or "
      "an unknown ID, is an error. Mutates exactly one todo file (no bulk renumbering); if the todo that would "
      "follow has no sort_key, run tlane_rebalance first. The response is the updated todo as JSON.",
      false, false, true);
  def.AddParam("todo_id", "The todo item ID to move", mptString, true);
  def.AddParam("before_id",
               "ID of the todo that should be immediately BEFORE the moved item (empty = the one that now precedes "
               "after_id)",
               mptString, false);
  def.AddParam("after_id",
               "ID of the todo that should be immediately AFTER the moved item (empty = the one that now follows "
               "before_id)",
               mptString, false);
  def.Func = MoveTodo;
}

}  // namespace zant::mcp
