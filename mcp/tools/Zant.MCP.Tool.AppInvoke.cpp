// app_invoke: the window check on the main thread, the UI Automation pattern call on the worker.
#include "Zant.MCP.Tool.AppInvoke.h"

#include "Zant.MCP.App.Input.h"
#include "Zant.MCP.App.UIA.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

TMcpToolResult AppInvoke(const std::string&, const std::string&) {
  try {
    const auto requested = reinterpret_cast<HWND>(static_cast<uintptr_t>(GetParamInt64("hwnd", 0)));
    const std::string automationId = rtl::Trim(GetParamStr("automationId"));
    const std::string name = rtl::Trim(GetParamStr("name"));
    const std::string action = rtl::LowerCase(rtl::Trim(GetParamStr("action")));
    const std::string value = GetParamStr("value");
    if (action.empty()) return ToolErrorResult("Parameter \"action\" is required (invoke|setvalue|toggle|select)");
    if (automationId.empty() && name.empty()) return ToolErrorResult("A selector is required: \"automationId\" or \"name\"");
    HWND used = nullptr;
    std::string error;
    rtl::MainLoop::Send([&] { error = ValidateDebuggeeWindow(requested, used); });
    if (!error.empty()) return ToolErrorResult(error);
    std::string foundName;
    error = TAppUIA::InvokeElement(used, automationId, name, action, value, foundName);
    if (!error.empty()) return ToolErrorResult(error);
    rtl::TJson j{{"success", true},
                 {"action", action},
                 {"hwnd", HandleNumber(used)},
                 {"foundName", foundName}};
    return TMcpToolResult(rtl::JsonToString(j));
  } catch (const std::exception& e) {
    return ToolErrorResult(e.what());
  }
}

}  // namespace

void RegisterAppInvoke(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "app_invoke";
  def.Description =
      "Operates a control of the application running under the IDE debugger via UI Automation patterns - semantic, "
      "not pixel-based. Select the element by automationId (preferred) or name (from app_get_ui_tree). action: "
      "\"invoke\" (buttons), \"setvalue\" (edits; needs value), \"toggle\" (checkboxes), \"select\" (list/tab items). "
      "Without hwnd the main window is used. Returns {success,action,foundName} or an error.";
  def.ReturnType = mrtJson;
  def.AddParam("hwnd", "Target window handle (HWND). Optional - defaults to the main window.", mptInteger, false);
  def.AddParam("automationId", "Element selector by AutomationId (preferred).", mptString, false);
  def.AddParam("name", "Element selector by Name (used if automationId is empty).", mptString, false);
  def.AddParam("action", "invoke | setvalue | toggle | select.", mptString, true);
  def.AddParam("value", "Value for action \"setvalue\".", mptString, false);
  def.Func = AppInvoke;
}

}  // namespace zant::mcp
