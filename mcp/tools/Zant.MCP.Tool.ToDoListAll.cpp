// todo_list_all.
#include "Zant.MCP.Tool.ToDoListAll.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "toolsapi/ToDo.h"

namespace zant::mcp {

namespace {

// Returns the IDE's To-Do items as JSON. ListAll does its IDE work in a callback handed to
// JsonOnMainThread, which fills either the result or an error text. RegisterToDoListAll publishes
// it as a read-only tool without parameters.
TMcpToolResult ListAll(const std::string&, const std::string&) {
  return JsonOnMainThread([](rtl::TJson& lJson, std::string& lError) {
    auto services = plugin::IDEService<ota::IOTAToDoServices>();
    if (!services) {
      lError = "Error: IOTAToDoServices not available";
      return;
    }
    ShowIdeTodoList(services);
    rtl::TJson items = rtl::TJson::array();
    for (int i = 0; i < services->GetItemCount(); ++i) {
      try {
        auto item = services->GetItem(i);
        if (!item) continue;
        // The index is the position in the IDE's list, not in this array: if item 1 of 3 is
        // skipped, the entries carry 0 and 2. A getter that throws leaves no partial entry.
        items.push_back({{"index", i},
                         {"text", item->GetText()},
                         {"priority", item->GetPriority()},
                         {"category", item->GetCategory()},
                         {"module", item->GetModuleName()},
                         {"owner", item->GetOwner()},
                         {"kind", item->GetKind()},
                         {"checked", item->GetChecked()},
                         {"canEdit", item->CanEdit()},
                         {"canDelete", item->CanDelete()},
                         {"canShow", item->CanShow()}});
      } catch (const std::exception&) {
        // An item that cannot be read is left out; the others still come back.
      }
    }
    lJson["items"] = std::move(items);
  });
}

}  // namespace

void RegisterToDoListAll(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "todo_list_all";
  def.Description = "Returns all TODO items from the IDE To-Do list (parsed from source comments)";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.Func = ListAll;
}

}  // namespace zant::mcp
