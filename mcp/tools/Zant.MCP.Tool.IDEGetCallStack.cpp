// ide_get_call_stack.
#include "Zant.MCP.Tool.IDEGetCallStack.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Json.h"

namespace zant::mcp {

namespace {

// Describes the current thread's call stack as JSON, going from debugger services to process to
// thread to frames. Each link is needed for the next, and a missing one ends the call with its own
// error text. The registered handler runs this through RunOnMainThread and converts a
// std::exception into an error result.
TMcpToolResult GetCallStack() {
  rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
  if (!debugger) return ToolErrorResult("Error: IOTADebuggerServices not available");
  rtl::IntfPtr<ota::IOTAProcess> process = debugger->GetCurrentProcess();
  if (!process) return ToolErrorResult("Error: No process running (start debugging first)");
  rtl::IntfPtr<ota::IOTAThread> thread = process->GetCurrentThread();
  if (!thread) return ToolErrorResult("Error: No current thread");
  const int count = thread->GetCallCount();
  // No frames is an error rather than an empty list, so a client does not take a running process
  // for one with an empty stack.
  if (count <= 0) return ToolErrorResult("Error: No call stack available (process may be running)");
  rtl::TJson frames = rtl::TJson::array();
  for (int i = 1; i <= count; ++i) {
    // The answer numbers frames from 1; the IDE's accessors count from 0.
    std::string file;
    // Both output variables are created anew for each frame. Nothing carries over from the
    // previous one, and a line that GetCallPos leaves alone stays 0.
    int line = 0;
    thread->GetCallPos(i - 1, file, line);
    // Position and header must use the same shifted index: for i = 1 both ask for 0. Otherwise a
    // frame would pair one function with another's source line.
    frames.push_back(rtl::TJson{{"index", i}, {"header", thread->GetCallHeader(i - 1)}, {"fileName", file},
                                {"lineNumber", line}});
  }
  rtl::TJson j{{"frames", std::move(frames)}};
  j["threadId"] = thread->GetOSThreadID();
  // The current position is asked of the thread itself, not copied from the first frame.
  j["currentFile"] = thread->GetCurrentFile();
  j["currentLine"] = thread->GetCurrentLine();
  j["frameCount"] = count;
  return TMcpToolResult(rtl::JsonToString(j));
}

}  // namespace

void RegisterIDEGetCallStack(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_get_call_stack";
  def.Description =
      "Returns the current call stack of the debugged application. Only works when the debugger is stopped at a "
      "breakpoint or exception. Returns stack frames with function names, file paths, and line numbers.";
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.Func = [](const std::string&, const std::string&) {
    return RunOnMainThread([]() -> TMcpToolResult {
      try {
        return GetCallStack();
      } catch (const std::exception& e) {
        return ToolErrorResult(std::string("Error: ") + e.what());
      }
    });
  };
}

}  // namespace zant::mcp
