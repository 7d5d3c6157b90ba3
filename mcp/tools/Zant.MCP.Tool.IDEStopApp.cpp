// ide_stop_application.
#include "Zant.MCP.Tool.IDEStopApp.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

// Ends the debugged process, or closes a session whose process has already ended, and answers
// which of the two happened. It uses debugger interfaces, so the registered handler runs it on the
// main thread and turns exceptions into error results. After the stop it asks the debugger again
// instead of trusting the call.
TMcpToolResult StopApp() {
  rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
  if (!debugger) return ToolErrorResult("IOTADebuggerServices not available");
  rtl::IntfPtr<ota::IOTAProcess> process = debugger->GetCurrentProcess();
  if (!process) return ToolErrorResult("No application is currently running");
  std::string detail;
  // Has to be asked before Terminate; afterwards a process that was running could no longer be
  // told from one that had already ended.
  const bool ended = GetCurrentProcessInfo(process, detail);
  process->Terminate();
  // Success only once the debugger says so: the session is gone, or its process has ended.
  if (rtl::IntfPtr<ota::IOTAProcess> still = debugger->GetCurrentProcess()) {
    // A process object may remain after the stop. It counts as stopped if its state is
    // psTerminated or psNoProcess; any other state yields an error that invites a retry.
    const ota::TOTAProcessState state = still->GetProcessState();
    if (state != ota::psTerminated && state != ota::psNoProcess)
      return ToolErrorResult("The application is still running after the stop (" +
                             ProcessStateName(static_cast<int>(state)) + ") - retry ide_stop_application");
  }
  rtl::TJson j{{"success", true}, {"action", ended ? "closedEndedSession" : "terminated"}};
  if (ended)
    j["note"] = "The process (" + detail + ") had already ended; its debug session was still open and has been closed.";
  return TMcpToolResult(rtl::JsonToString(j));
}

}  // namespace

void RegisterIDEStopApp(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_stop_application";
  def.Description =
      "Stops the currently running/debugging application in the Delphi IDE. If its process has already ended but the "
      "IDE still holds the debug session, this closes the session; the answer then says so (action "
      "\"closedEndedSession\").";
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  // An open dialog makes the call refuse instead of stopping the program behind it.
  def.RefuseIfDialogOpen = true;
  def.Func = [](const std::string&, const std::string&) {
    return RunOnMainThread([]() -> TMcpToolResult {
      try {
        return StopApp();
      } catch (const std::exception& e) {
        return ToolErrorResult(e.what());
      }
    });
  };
}

}  // namespace zant::mcp
