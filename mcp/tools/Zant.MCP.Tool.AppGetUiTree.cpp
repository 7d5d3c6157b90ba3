// app_get_ui_tree: the window check on the main thread, the UI Automation walk on the worker.
#include "Zant.MCP.Tool.AppGetUiTree.h"

#include "Zant.MCP.App.Input.h"
#include "Zant.MCP.App.UIA.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"

namespace zant::mcp {

namespace {

// Both ways of failing, a refused window and a thrown std::exception, end as an error result
// carrying the message.
TMcpToolResult AppGetUiTree(const std::string&, const std::string&) {
  try {
    // The handle arrives as a 64-bit integer and is narrowed to pointer width. A missing hwnd
    // becomes 0, a null handle, which stands for the main window.
    const auto requested = reinterpret_cast<HWND>(static_cast<uintptr_t>(GetParamInt64("hwnd", 0)));
    const int32_t depth = GetParamInt("max_depth", 6, 0);
    HWND used = nullptr;
    std::string error;
    // The lambda writes error and used by reference and both are read right after, so this relies
    // on Send returning only once it has run. From here on, used is the window to work with, not
    // requested.
    rtl::MainLoop::Send([&] { error = ValidateDebuggeeWindow(requested, used); });
    if (!error.empty()) return ToolErrorResult(error);
    // The debugged application's UI is read here, so the IDE's main thread never waits for it.
    rtl::TJson j{{"hwnd", HandleNumber(used)}, {"tree", TAppUIA::GetUiTree(used, depth)}};
    return TMcpToolResult(rtl::JsonToString(j));
  } catch (const std::exception& e) {
    return ToolErrorResult(e.what());
  }
}

}  // namespace

void RegisterAppGetUiTree(TToolRegistry& ARegistry) {
  // The entry is filled in place through this reference.
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "app_get_ui_tree";
  def.Description =
      "Reads the Microsoft UI Automation control tree of a window of the application running under the IDE debugger "
      "- semantic inspection (named controls) instead of pixels. Without hwnd the main window is used. Returns {hwnd, "
      "tree:{name,type,automationId,rect{x,y,w,h},enabled,children:[...]}}. Use the automationId/name with app_invoke "
      "to operate controls. COORDINATES: rect is in absolute SCREEN pixels. To click one, pass its centre to "
      "app_input with origin:\"screen\" - do not mix it up with the app_view screenshot, whose pixels start at the "
      "window corner (origin:\"window\"). VCL exposes UIA well; FMX is weaker (fall back to app_input/app_view there).";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  // Parameter names must match the strings AppGetUiTree reads, and the default of 6 quoted below
  // must match its fallback.
  def.AddParam("hwnd", "Target window handle (HWND). Optional - defaults to the main window.", mptInteger, false);
  def.AddParam("max_depth", "Maximum tree depth (default 6).", mptInteger, false);
  def.Func = AppGetUiTree;
}

}  // namespace zant::mcp
