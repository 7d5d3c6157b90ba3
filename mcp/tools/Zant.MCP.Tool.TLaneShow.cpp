// tlane_show.
#include "Zant.MCP.Tool.TLaneShow.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

TMcpToolResult ShowTodo(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    const std::string id = RequireParamStr("id");
    AService->ShowAndSelect(id);
    return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"shown", id}, {"project", AService->ProjectName()}}));
  });
}

}  // namespace

// Not read-only, since it changes what the user has selected.
void RegisterTLaneShow(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_show",
      "Opens the Tasklane dockable window in the IDE and selects a specific todo item by ID. Use this to show a todo "
      "to the user.",
      false, false, true);
  def.AddParam("id", "The todo item ID to select and show", mptString, true);
  def.Func = ShowTodo;
}

}  // namespace zant::mcp
