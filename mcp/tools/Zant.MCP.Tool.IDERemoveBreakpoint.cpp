// ide_remove_breakpoint.
#include "Zant.MCP.Tool.IDERemoveBreakpoint.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "win/Paths.h"

namespace zant::mcp {

namespace {

// Removes one source breakpoint, found by file and line. The parameters are checked and the file
// name is resolved against the project first; the search and removal then run together in one
// main-thread call. A breakpoint matches if its line is equal and its stored file name equals
// either the caller's text or the resolved path, ignoring case. If none matches, the answer is an
// error naming the file and line.
TMcpToolResult RemoveBreakpoint(const std::string&, const std::string&) {
  const std::string file = rtl::Trim(GetParamStr("fileName"));
  if (file.empty()) return ToolErrorResult("Error: fileName is required");
  const int32_t line = RequireParamInt("lineNumber", 1, MaxInt);
  // Breakpoints added by a relative name are stored by the full path it resolved to.
  const std::string resolved = win::FindFileIgnoringCase(ResolvePathAgainstProject(file));
  return RunOnMainThread([&]() -> TMcpToolResult {
    try {
      rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
      if (!debugger) return ToolErrorResult("IOTADebuggerServices not available");
      // The newest match goes, and only that one.
      for (int i = debugger->GetSourceBkptCount() - 1; i >= 0; --i) {
        rtl::IntfPtr<ota::IOTASourceBreakpoint> bp = debugger->GetSourceBkpt(i);
        // The line is compared first, so file names are fetched only for breakpoints on the right
        // line.
        if (!bp || bp->GetLineNumber() != line) continue;
        const std::string stored = bp->GetFileName();
        // The resolved path takes part only if it is not empty; otherwise a breakpoint stored
        // without a file name would match it.
        if (!rtl::SameText(stored, file) && !(!resolved.empty() && rtl::SameText(stored, resolved))) continue;
        bp->SetEnabled(false);
        debugger->RemoveBreakpoint(rtl::IntfPtr<ota::IOTABreakpoint>(bp.get()));
        // Returning at once ends the loop, so the shortened list is not indexed again. The answer
        // repeats the file name as the caller gave it, not the stored path.
        return TMcpToolResult(
            rtl::JsonToString(rtl::TJson{{"success", true}, {"fileName", file}, {"lineNumber", line}}));
      }
      return ToolErrorResult(rtl::Format("No breakpoint found at %s:%d", file, line));
    } catch (const std::exception& e) {
      return ToolErrorResult(e.what());
    }
  });
}

}  // namespace

void RegisterIDERemoveBreakpoint(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_remove_breakpoint";
  def.Description = "Removes a source breakpoint at the specified file and line number";
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("fileName", "Full path of the source file", mptString, true);
  def.AddParam("lineNumber", "Line number of the breakpoint to remove", mptInteger, true);
  def.Func = RemoveBreakpoint;
}

}  // namespace zant::mcp
