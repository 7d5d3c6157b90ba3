// ide_get_breakpoints.
#include "Zant.MCP.Tool.IDEGetBreakpoints.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

// Lists the IDE's source breakpoints by walking the debugger services' index and building one JSON
// entry per breakpoint. The handler set at registration runs GetBreakpoints through
// RunOnMainThread and turns a std::exception into an error result. A debugged process is optional:
// it only decides whether "valid" carries a verdict.
TMcpToolResult GetBreakpoints() {
  rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
  if (!debugger) return ToolErrorResult("Error: IOTADebuggerServices not available");
  rtl::IntfPtr<ota::IOTAProcess> process = debugger->GetCurrentProcess();
  rtl::TJson list = rtl::TJson::array();
  for (int i = 0; i < debugger->GetSourceBkptCount(); ++i) {
    rtl::IntfPtr<ota::IOTASourceBreakpoint> bp = debugger->GetSourceBkpt(i);
    // An index that yields no breakpoint is skipped, so the list can be shorter than the reported
    // count.
    if (!bp) continue;
    rtl::TJson j{{"fileName", bp->GetFileName()}, {"lineNumber", bp->GetLineNumber()}, {"enabled", bp->GetEnabled()}};
    // Null keeps "no process to check against" apart from false, which is a real verdict. Both
    // branches are TJson so that the conditional has one type.
    j["valid"] = process ? rtl::TJson(bp->ValidInProcess(process)) : rtl::TJson(nullptr);
    j["condition"] = bp->GetExpression();
    list.push_back(std::move(j));
  }
  return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"breakpoints", std::move(list)}}));
}

}  // namespace

void RegisterIDEGetBreakpoints(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_get_breakpoints";
  def.Description =
      "Returns all source breakpoints set in the IDE (they belong to the IDE session, not to a single project). "
      "\"enabled\" only says the breakpoint is switched on. During a debug session \"valid\" says whether it can "
      "trigger in the running process - a breakpoint in a unit without debug info (e.g. a precompiled DCU) is enabled "
      "but never valid, so a missing hit there proves nothing. Without a debug session \"valid\" is null.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.Func = [](const std::string&, const std::string&) {
    return RunOnMainThread([]() -> TMcpToolResult {
      // The try sits inside the dispatched lambda, so the exception becomes a result before it can
      // leave RunOnMainThread.
      try {
        return GetBreakpoints();
      } catch (const std::exception& e) {
        return ToolErrorResult(std::string("Error: ") + e.what());
      }
    });
  };
}

}  // namespace zant::mcp
