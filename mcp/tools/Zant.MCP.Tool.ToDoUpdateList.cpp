// todo_update_list.
#include "Zant.MCP.Tool.ToDoUpdateList.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "toolsapi/ToDo.h"

namespace zant::mcp {

namespace {

TMcpToolResult UpdateList(const std::string&, const std::string&) {
  return RunOnMainThread([] {
    // The try sits inside the callback, so an exception from the IDE becomes an error result
    // before it can leave the main-thread call.
    try {
      auto services = plugin::IDEService<ota::IOTAToDoServices>();
      if (!services) return ErrorTextResult("Error: IOTAToDoServices not available");
      ShowIdeTodoList(services);
      // Counted after the refresh, so the number belongs to the updated list.
      return TMcpToolResult("TODO list updated. ItemCount: " + std::to_string(services->GetItemCount()));
    } catch (const std::exception& e) {
      return ErrorTextResult("Error: " + ExceptionText(e));
    }
  });
}

}  // namespace

void RegisterToDoUpdateList(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "todo_update_list";
  def.Description =
      "Forces the IDE To-Do list to rescan all sources and update. Call before todo_list_all if you want fresh "
      "results.";
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.Func = UpdateList;
}

}  // namespace zant::mcp
