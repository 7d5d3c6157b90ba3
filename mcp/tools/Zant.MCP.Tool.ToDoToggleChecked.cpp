// todo_toggle_checked.
#include "Zant.MCP.Tool.ToDoToggleChecked.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "toolsapi/ToDo.h"

namespace zant::mcp {

namespace {

TMcpToolResult ToggleChecked(const std::string&, const std::string&) {
  const int32_t index = RequireParamInt("index", 0, MaxInt);
  return WithToDoItem(index, [](const rtl::IntfPtr<ota::IOTAToDoItem>& AItem) {
    AItem->SetChecked(!AItem->GetChecked());
    // Reads the state back after the set, so the answer reports what the item now holds, not what
    // was requested.
    return TMcpToolResult((AItem->GetChecked() ? "Checked: " : "Unchecked: ") + AItem->GetText());
  });
}

}  // namespace

void RegisterToDoToggleChecked(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "todo_toggle_checked";
  def.Description = "Toggles the checked state of a TODO item by its index (from todo_list_all)";
  def.ReturnType = mrtString;
  def.AddParam("index", "Index of the TODO item (from todo_list_all results)", mptInteger, true);
  def.Func = ToggleChecked;
}

}  // namespace zant::mcp
