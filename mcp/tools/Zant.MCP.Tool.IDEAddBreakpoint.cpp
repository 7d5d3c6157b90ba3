// ide_add_breakpoint.
#include "Zant.MCP.Tool.IDEAddBreakpoint.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

TMcpToolResult AddBreakpoint(const std::string&, const std::string&) {
  const std::string file = rtl::Trim(GetParamStr("fileName"));
  if (file.empty()) return ToolErrorResult("Error: fileName is required");
  const int32_t line = RequireParamInt("lineNumber", 1, MaxInt);
  const std::string condition = GetParamStr("condition");
  return RunOnMainThread([&]() -> TMcpToolResult {
    try {
      rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
      if (!debugger) return ToolErrorResult("Error: IOTADebuggerServices not available");
      rtl::IntfPtr<ota::IOTASourceBreakpoint> bp = debugger->NewSourceBreakpoint(file, line, nullptr);
      if (!bp) return ToolErrorResult("Error: Failed to create breakpoint");
      if (!condition.empty()) bp->SetExpression(condition);
      return TMcpToolResult(
          rtl::JsonToString(rtl::TJson{{"success", true}, {"fileName", file}, {"lineNumber", line}}));
    } catch (const std::exception& e) {
      return ToolErrorResult(std::string("Error: ") + e.what());
    }
  });
}

}  // namespace

void RegisterIDEAddBreakpoint(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_add_breakpoint";
  def.Description = "Adds a source breakpoint at the specified file and line number";
  def.ReturnType = mrtJson;
  def.AddParam("fileName", "Full path of the source file", mptString, true);
  def.AddParam("lineNumber", "Line number where to set the breakpoint", mptInteger, true);
  def.AddParam("condition", "Optional conditional expression for the breakpoint", mptString, false);
  def.Func = AddBreakpoint;
}

}  // namespace zant::mcp
