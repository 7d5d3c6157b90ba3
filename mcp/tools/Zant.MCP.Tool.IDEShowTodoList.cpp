// ide_show_todo_list.
#include "Zant.MCP.Tool.IDEShowTodoList.h"

#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "vcl/Forms.h"
#include "vcl/WindowCalls.h"
#include "vcl/Windows.h"

namespace zant::mcp {

namespace {

// Opens the IDE's To-Do List by executing its menu action on the main thread, then restores the
// window if it is minimised. A missing action is an error, while a window that cannot be found or
// has no handle yet is passed over and still counts as opened.
TMcpToolResult ShowTodoList(const std::string&, const std::string&) {
  return RunOnMainThread([] {
    try {
      if (!ExecuteIdeAction("ViewToDoListCommand"))
        return ErrorTextResult("Error: ViewToDoListCommand action not found");
      // A minimised list would stay out of sight.
      if (vcl::TCustomForm* window = FindFormByClassName("TToDoListWindow");
          window && window->HandleAllocated() && vcl::IsIconic(window->Handle()))
        vcl::ShowWindow(window->Handle(), vcl::SW_RESTORE);
      return TMcpToolResult("To-Do List opened");
    } catch (const std::exception& e) {
      return ErrorTextResult("Error: " + ExceptionText(e));
    }
  });
}

}  // namespace

void RegisterIDEShowTodoList(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_show_todo_list";
  def.Description = "Shows the IDE To-Do List window (View > To-Do List)";
  // A second call finds the list open and leaves it that way.
  def.Idempotent = true;
  def.ReturnType = mrtString;
  def.Func = ShowTodoList;
}

}  // namespace zant::mcp
