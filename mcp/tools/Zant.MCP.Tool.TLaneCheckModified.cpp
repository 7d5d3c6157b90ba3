// tlane_check_modified.
#include "Zant.MCP.Tool.TLaneCheckModified.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"

namespace zant::mcp {

namespace {

TMcpToolResult CheckModified(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    ShowTodoDockForm();
    return TodoServiceResult(AService->CheckModified());
  });
}

}  // namespace

void RegisterTLaneCheckModified(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_check_modified",
      "Reports which todos of the active project changed since the previous tlane_check_modified call. Returns "
      "\"modified\" (true or false), \"changedIds\" (the IDs of the todos that were added, changed or removed, "
      "notes files included) and \"baseline\" (\"created\" when this call only took the first snapshot, "
      "\"existing\" when it compared against an earlier one). A change is any write to a todo's .json or .md file, "
      "by the user in the IDE, by another agent or by a tool outside the IDE. The baseline is ONE snapshot shared "
      "by every caller - all agents and sessions - and every call moves it; reading todos (tlane_get, tlane_list) "
      "does not. The first call after an IDE start or a change of the active project only takes the snapshot and "
      "reports nothing as modified. modified:false does NOT prove that no one else wrote - another agent calling it "
      "in between has already taken the change. Use it to notice that the user edited todos while you worked, then "
      "re-read the ones named. The reliable guard for a single todo is expectedRevision on the writing tools "
      "(see tlane_get).",
      false, false, false);
  def.Func = CheckModified;
}

}  // namespace zant::mcp
