// The debugger-status resource.
#include "Zant.MCP.Resource.DebuggerStatus.h"

#include "Zant.MCP.App.WindowUtils.h"
#include "Zant.MCP.Resource.IdeLogs.h"
#include "Zant.MCP.Resources.Reg.h"
#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Waiter.h"

namespace zant::mcp {

// Answers a read of the debugger-status resource with a small JSON object. The registered loader
// moves to the main thread, where DebuggerStatusJson asks the debugger services for the current
// process, and then hands the finished text back as the resource's content. An exception on the
// way becomes an error text instead of leaving the loader.
rtl::TJson DebuggerStatusJson() {
  rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
  rtl::IntfPtr<ota::IOTAProcess> process = debugger ? debugger->GetCurrentProcess() : nullptr;
  rtl::TJson j{{"running", process != nullptr}};
  if (!process) return j;
  const uint32_t pid = TAppWindows::ValidatedOSProcessId(process);
  // An id of 0 means unconfirmed and is sent as null, so that a client cannot take it for a real
  // process.
  j["pid"] = pid ? rtl::TJson(pid) : rtl::TJson(nullptr);
  j["exe"] = process->GetExeName();
  j["state"] = ota::ProcessStateTypeName(process->GetProcessState());
  return j;
}

void RegisterDebuggerStatusResource() {
  TMCPResourceDef* d = ResourceRegistry().Add();
  d->Name = "debugger-status";
  d->URI = "delphi-ide://debugger-status";
  d->Description =
      "Current Delphi debugger state: running flag; while a process runs also pid (null while the OS process id "
      "cannot be confirmed, e.g. right at the start), exe and process state. Push: resources/updated fires on "
      "debugger process start/stop.";
  d->MimeType = "application/json";
  d->Loader = [](const std::string&) -> TMcpResourceResult {
    try {
      TMcpToolResult r = RunOnMainThread([] { return TMcpToolResult(rtl::JsonToString(DebuggerStatusJson())); });
      return TMcpResourceResult(r.Text);
    } catch (const std::exception& e) {
      return TMcpResourceResult(LoaderExceptionJson(e));
    }
  };
}

}  // namespace zant::mcp
