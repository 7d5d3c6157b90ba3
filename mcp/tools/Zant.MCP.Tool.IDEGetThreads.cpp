// ide_get_threads.
#include "Zant.MCP.Tool.IDEGetThreads.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

// Lists the threads of the debugged process and marks the current one. GetThreads needs the
// debugger services and a process, but not a current thread; ThreadInfoToJson supplies the details
// of each entry. The registered handler runs it through RunOnMainThread and turns a std::exception
// into an error result.
TMcpToolResult GetThreads() {
  rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
  if (!debugger) return ToolErrorResult("IOTADebuggerServices not available");
  rtl::IntfPtr<ota::IOTAProcess> process = debugger->GetCurrentProcess();
  if (!process) return ToolErrorResult("No debug session active (start the app with ide_run_application first)");
  rtl::IntfPtr<ota::IOTAThread> current = process->GetCurrentThread();
  // The 0 is only a filler for "no current thread". The code below tests current itself before it
  // relies on this id.
  const uint32_t currentId = current ? current->GetOSThreadID() : 0;
  rtl::TJson threads = rtl::TJson::array();
  // The count is asked again on each pass, because threads can come and go while the process runs.
  // An index without a thread is skipped.
  for (int i = 0; i < process->GetThreadCount(); ++i) {
    rtl::IntfPtr<ota::IOTAThread> thread = process->GetThread(i);
    if (!thread) continue;
    // Threads are compared by OS id, not by interface pointer. Without the test of current, a
    // thread reporting id 0 would be marked as the current one.
    threads.push_back(ThreadInfoToJson(thread, current && thread->GetOSThreadID() == currentId));
  }
  // threads is copied because the same initializer also reads its size; moving it first could make
  // count 0. The count covers the threads listed, which can be fewer than GetThreadCount reported.
  rtl::TJson j{{"threads", threads}, {"count", threads.size()}};
  // The key is left out, not set to 0, when there is no current thread.
  if (current) j["currentThreadId"] = currentId;
  j["osProcessId"] = OSProcessIdJson(process);
  return TMcpToolResult(rtl::JsonToString(j));
}

}  // namespace

void RegisterIDEGetThreads(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_get_threads";
  def.Description =
      "Lists all threads of the debugged process with their OS thread id (threadId), state, name and location "
      "(currentFile and currentLine, or location where the thread has no source). For threads that are actually "
      "waiting it adds wait-chain information straight from Windows' Wait Chain Traversal: blocked, blockedBy (the "
      "chain it waits on, e.g. \"CriticalSection -> thread 4711 (process 1234)\") and waitCycleDetected, which marks a "
      "genuine deadlock. Threads that are not waiting carry none of these three fields, and a thread parked on an "
      "event object is NOT reported as blocked, because Windows does not track those. isCurrent marks the thread "
      "that ide_get_call_stack and ide_evaluate refer to (ide_set_current_thread switches it). Works while the "
      "process runs, but the states are only stable once it is halted. Read-only: it does not switch the debug "
      "context.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.Func = [](const std::string&, const std::string&) {
    return RunOnMainThread([]() -> TMcpToolResult {
      try {
        return GetThreads();
      } catch (const std::exception& e) {
        return ToolErrorResult(e.what());
      }
    });
  };
}

}  // namespace zant::mcp
