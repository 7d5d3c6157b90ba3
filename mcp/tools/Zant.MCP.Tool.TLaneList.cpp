// tlane_list.
#include "Zant.MCP.Tool.TLaneList.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

TMcpToolResult ListTodos(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    ShowTodoDockForm();
    const rtl::TJson list = AService->ListTodos(GetParamStr("status"), GetParamStr("category"));
    // Checked before the conversion, so that a missing list is not sent out as a successful
    // answer.
    if (!list.is_object()) return ToolErrorResult("Error: ListTodos returned nil");
    TMcpToolResult result(rtl::JsonToString(list));
    // The service reports a failure as a member of the object; the text still goes out in full and
    // only the flag marks it.
    result.IsError = list.contains("error");
    return result;
  });
}

}  // namespace

void RegisterTLaneList(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_list",
      "Lists all project todo items for the active Delphi project. Optionally filter by status or category. Returns "
      "JSON array of todo items. WORKFLOW: Check for matching todos before starting work and set to \"in_progress\" "
      "via tlane_update. Use tlane_get to read notes with detailed requirements and acceptance criteria.",
      true, false, false);
  std::vector<std::string> statuses = {"all"};
  statuses.insert(statuses.end(), TLaneStatusValues.begin(), TLaneStatusValues.end());
  def.AddParam("status",
               "Filter by status: open, tbd (waiting on a user decision), in_progress, testing, done, cancelled, "
               "deferred, ext - or \"all\" (same as omitting it) for every item. Any other value is rejected with the "
               "list of valid values.",
               mptString, statuses, false);
  def.AddParam("category", "Filter by category", mptString, false);
  def.Func = ListTodos;
}

}  // namespace zant::mcp
