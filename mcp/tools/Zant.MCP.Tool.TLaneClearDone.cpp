// tlane_clear_done.
#include "Zant.MCP.Tool.TLaneClearDone.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"

namespace zant::mcp {

namespace {

TMcpToolResult ClearDone(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    ShowTodoDockForm();
    return TodoServiceResult(AService->ClearDone());
  });
}

}  // namespace

// Declared idempotent as well as destructive: a repeated call finds nothing left to remove.
void RegisterTLaneClearDone(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_clear_done",
      "Removes all completed (done) and cancelled todo items from the project. Deletes both .json and .md files and "
      "cannot be undone. Run it only on the user's explicit request, and list the affected items first (tlane_list, "
      "once with status done and once with cancelled) so the user sees what goes.",
      false, true, true);
  def.Func = ClearDone;
}

}  // namespace zant::mcp
