// tlane_get_selected.
#include "Zant.MCP.Tool.TLaneGetSelected.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

TMcpToolResult GetSelected(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    const std::vector<std::string> ids = AService->GetSelectedIds();
    // An empty selection is reported as an error, not as an empty list.
    if (ids.empty()) return ToolErrorResult("No todo selected in the Tasklane window");
    // The selection belongs to the project the window shows: the service reads the active one again first.
    AService->EnsureProjectDir();
    std::string answer;
    try {
      rtl::TJson items = rtl::TJson::array();
      for (const std::string& id : ids) {
        rtl::TJson todo;
        if (rtl::JsonTryParse(AService->GetTodo(id), todo)) items.push_back(std::move(todo));
      }
      answer = rtl::JsonToString(rtl::TJson{{"project", AService->ProjectName()},
                                            {"projectDir", AService->ProjectDir()},
                                            {"selectedCount", ids.size()},
                                            {"items", std::move(items)}});
    } catch (const std::exception& e) {
      // One exception while loading discards the items gathered so far.
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
    ShowTodoDockForm();
    return TMcpToolResult(answer);
  });
}

}  // namespace

void RegisterTLaneGetSelected(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_get_selected",
      "Returns the currently selected todo item(s) from the Tasklane dock window. Supports multi-selection - the "
      "user can select multiple items and this tool returns all of them. Use this when the user says \"this todo\", "
      "\"these todos\", or \"the selected todo\". Returns full todo data including notes for each selected item.",
      true, false, false);
  def.Func = GetSelected;
}

}  // namespace zant::mcp
