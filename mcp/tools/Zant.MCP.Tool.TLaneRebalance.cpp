// tlane_rebalance.
#include "Zant.MCP.Tool.TLaneRebalance.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"

namespace zant::mcp {

namespace {

TMcpToolResult Rebalance(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    ShowTodoDockForm();
    return TodoServiceResult(AService->RebalanceOrder());
  });
}

}  // namespace

void RegisterTLaneRebalance(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_rebalance",
      "Rewrites the manual sort keys of all todo items evenly spaced, without changing their order. Use it when "
      "tlane_move reports that there is no room between two neighbours or that the following todo has no sort_key, "
      "or when the keys have grown long after many moves. Non-destructive: only the sort_key field changes, the "
      "order you see stays exactly as it is, and no item is added, removed or reordered. Every .json file is "
      "rewritten, so expect a large diff in git. Answers {\"rebalanced\": N} with the number of items whose key "
      "changed.",
      false, true, false);
  def.Func = Rebalance;
}

}  // namespace zant::mcp
