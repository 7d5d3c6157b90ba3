// todo_show_item.
#include "Zant.MCP.Tool.ToDoShow.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "toolsapi/ToDo.h"

namespace zant::mcp {

namespace {

TMcpToolResult ShowItem(const std::string&, const std::string&) {
  // The range turns away negative numbers only; it knows nothing of the list's length.
  const int32_t index = RequireParamInt("index", 0, MaxInt);
  return WithToDoItem(index, [](const rtl::IntfPtr<ota::IOTAToDoItem>& AItem) {
    if (!AItem->CanShow()) return ErrorTextResult("Error: Item cannot be shown (canShow = false)");
    AItem->Show();
    return TMcpToolResult("Showing TODO: " + AItem->GetText());
  });
}

}  // namespace

void RegisterToDoShow(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "todo_show_item";
  def.Description = "Opens the source location of a TODO item in the editor by its index (from todo_list_all)";
  // Showing the same item twice ends in the same place.
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.AddParam("index", "Index of the TODO item (from todo_list_all results)", mptInteger, true);
  def.Func = ShowItem;
}

}  // namespace zant::mcp
