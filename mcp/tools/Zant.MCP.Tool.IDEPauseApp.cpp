// ide_pause_app.
#include "Zant.MCP.Tool.IDEPauseApp.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"

namespace zant::mcp {

namespace {

// Halts the running debuggee and reports where it stopped. PauseApp works in three stages that
// share one TPauseState: it requests the pause, polls until the process is halted, gone or out of
// time, then reads the halt location. Debugger calls are sent to the main thread in short separate
// pieces, and the waiting happens between them. Each piece fetches the debugger and process
// afresh, because the session can end between two of them.
constexpr int64_t kPauseWaitMs = 8000;
constexpr uint32_t kPauseStepMs = 50;

// Filled by the callbacks on the main thread and read by PauseApp between them. It lives on
// PauseApp's stack and is captured by reference, so each Send must finish before the code goes on.
struct TPauseState {
  int32_t lLine = 0;
  std::string lFile;
  uint32_t lThreadId = 0;
  bool lStopped = false;
  std::string lProcState;
  bool lProcGone = false;
  bool lAlready = false;
  std::string lError;
};

TMcpToolResult PauseApp(const std::string&, const std::string&) {
  TPauseState s;
  rtl::MainLoop::Send([&] {
    // Exceptions are turned into text inside the callback, and PauseApp builds the error result
    // from it afterwards.
    try {
      rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
      if (!debugger) {
        s.lError = "IOTADebuggerServices not available";
        return;
      }
      rtl::IntfPtr<ota::IOTAProcess> process = debugger->GetCurrentProcess();
      if (!process) {
        s.lError = "No debug session active - nothing to pause (start the app with ide_run_application first)";
        return;
      }
      // Halted is the process's state: a current thread switched to while it waits is not stopped itself.
      if (process->GetCurrentThread() && IsProcessHalted(process)) s.lAlready = true;
      else process->Pause();
    } catch (const std::exception& e) {
      s.lError = e.what();
    }
  });
  if (!s.lError.empty()) return ToolErrorResult(s.lError);
  // An application that was already halted skips the polling loop and goes straight to reading its
  // location.
  s.lStopped = s.lAlready;
  // Elapsed time is the sum of the sleep steps, not a clock reading: 8000 ms in steps of 50 gives
  // at most 160 polls, and time spent in the callbacks comes on top.
  for (int64_t elapsed = 0; !s.lStopped && !s.lProcGone && elapsed < kPauseWaitMs;) {
    DebugSleep(kPauseStepMs);
    elapsed += kPauseStepMs;
    rtl::MainLoop::Send([&] {
      rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
      rtl::IntfPtr<ota::IOTAProcess> process = debugger ? debugger->GetCurrentProcess() : nullptr;
      // No current process means the session ended during the wait, which is reported as an error
      // and not as a timeout.
      if (!process) {
        s.lProcGone = true;
        return;
      }
      // Kept on every poll, so that a timeout can report the last state seen.
      s.lProcState = ProcessStateName(static_cast<int>(process->GetProcessState()));
      // Needs both a current thread and a halted process, the same condition the first callback
      // uses for alreadyPaused.
      if (process->GetCurrentThread()) s.lStopped = IsProcessHalted(process);
    });
  }
  if (s.lProcGone) return ToolErrorResult("The debug process ended while waiting for the pause to take effect");
  if (s.lStopped)
    rtl::MainLoop::Send([&] {
      rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
      rtl::IntfPtr<ota::IOTAProcess> process = debugger ? debugger->GetCurrentProcess() : nullptr;
      if (rtl::IntfPtr<ota::IOTAThread> thread = process ? process->GetCurrentThread() : nullptr) {
        s.lThreadId = thread->GetOSThreadID();
        s.lFile = thread->GetCurrentFile();
        s.lLine = thread->GetCurrentLine();
      }
    });
  rtl::TJson j{{"paused", s.lStopped}, {"alreadyPaused", s.lAlready}};
  if (s.lStopped) {
    j["threadId"] = s.lThreadId;
    j["currentFile"] = s.lFile;
    j["currentLine"] = s.lLine;
    // A halt in code without source gives an empty file name, which tells the caller that
    // currentLine has no file to refer to.
    j["hasSource"] = !s.lFile.empty();
  } else {
    // Reached only when the wait ran out, since errors and a vanished process have returned above.
    // It is an ordinary result with paused=false, not an error.
    j["timedOut"] = true;
    j["timeoutMs"] = kPauseWaitMs;
    j["processState"] = s.lProcState;
  }
  return TMcpToolResult(rtl::JsonToString(j));
}

}  // namespace

void RegisterIDEPauseApp(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_pause_app";
  def.Description =
      "Pauses the running debuggee without needing a breakpoint (the IDE's \"Program Pause\"). Waits until the "
      "process has actually halted and returns the halt location. A pause lands wherever the program happens to be "
      "- usually in RTL/system code without source; currentFile is then empty and hasSource false, and ide_evaluate "
      "has no useful scope there. Resume with ide_continue_app (ide_run_application only STARTS an application and "
      "refuses while a debug session is active).";
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.Func = PauseApp;
}

}  // namespace zant::mcp
