// ide_continue_app.
#include "Zant.MCP.Tool.IDEContinueApp.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

// Lets a halted debuggee run on and tells the client whether anything was resumed. The registered
// handler moves to the main thread and turns exceptions into error results; ContinueApp does the
// work there on the debugger's current process. No debugger service or no process is an error,
// while a process that is not halted gives a normal answer with resumed set to false.
TMcpToolResult ContinueApp() {
  rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
  if (!debugger) return ToolErrorResult("IOTADebuggerServices not available");
  rtl::IntfPtr<ota::IOTAProcess> process = debugger->GetCurrentProcess();
  if (!process)
    return ToolErrorResult(
        "No debug session active - nothing to continue (this tool does not start applications; use "
        "ide_run_application)");
  // Halted is the process's state: a current thread switched to while it waits is not stopped itself.
  if (process->GetCurrentThread() && IsProcessHalted(process)) {
    // Run is reached only for a halted process that has a current thread. The answer follows at
    // once and says nothing about where the process stops next.
    process->Run(ota::ormRun);
    return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"resumed", true}}));
  }
  return TMcpToolResult(rtl::JsonToString(rtl::TJson{{"resumed", false}, {"alreadyRunning", true}}));
}

}  // namespace

void RegisterIDEContinueApp(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_continue_app";
  def.Description =
      "Resumes a debuggee that is halted at a breakpoint, after a step, or after ide_pause_app (the \"continue\" "
      "meaning of F9). Returns immediately - it does NOT wait for the next halt, which may occur at once or never. "
      "This tool never STARTS anything: with no debug session it reports an error instead of launching a fresh run "
      "(use ide_run_application to start). If the process is already running it reports alreadyRunning and does "
      "nothing.";
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  // The tool has no parameters, so both arguments are ignored and the inner lambda captures
  // nothing.
  def.Func = [](const std::string&, const std::string&) {
    return RunOnMainThread([]() -> TMcpToolResult {
      try {
        return ContinueApp();
      } catch (const std::exception& e) {
        return ToolErrorResult(e.what());
      }
    });
  };
}

}  // namespace zant::mcp
