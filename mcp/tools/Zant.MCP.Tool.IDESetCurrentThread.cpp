// ide_set_current_thread.
#include "Zant.MCP.Tool.IDESetCurrentThread.h"

#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// An unsigned whole number below 2^32; false for anything else (a sign, a fraction, too many digits).
bool ParseThreadId(const std::string& AText, uint32_t& AId) {
  // The largest 32-bit id, 4294967295, has ten digits. Capping the length there also means the
  // 64-bit sum below cannot overflow.
  if (AText.empty() || AText.size() > 10) return false;
  uint64_t value = 0;
  for (char c : AText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Ten digits can still be too large: 4294967296 passes the length check and is refused here. AId
  // is written only on success.
  if (value >= 4294967296ull) return false;
  AId = static_cast<uint32_t>(value);
  return true;
}

// Works on debugger interfaces and is therefore called through RunOnMainThread. It finds the
// thread by OS id, switches to it and reads the current thread back, so success rests on what the
// IDE reports and not on the request.
TMcpToolResult SetCurrentThread(uint32_t AId) {
  rtl::IntfPtr<ota::IOTAThread> halted;
  std::string error;
  // Serves as the gate: without a usable current thread the switch is refused with the helper's
  // text. The thread itself is not used again.
  if (!GetCurrentDebugThread(halted, error)) return ToolErrorResult(error);
  rtl::IntfPtr<ota::IOTADebuggerServices> debugger = DebuggerServices();
  if (!debugger) return ToolErrorResult("IOTADebuggerServices not available");
  rtl::IntfPtr<ota::IOTAProcess> process = debugger->GetCurrentProcess();
  if (!process) return ToolErrorResult("No debug session active");
  rtl::IntfPtr<ota::IOTAThread> target;
  std::string known;
  // Runs through all threads even after a match, collecting ids for the error text, for example
  // "1200, 3404". The first match wins, and empty slots are skipped.
  for (int i = 0; i < process->GetThreadCount(); ++i) {
    rtl::IntfPtr<ota::IOTAThread> thread = process->GetThread(i);
    if (!thread) continue;
    const uint32_t id = thread->GetOSThreadID();
    known += (known.empty() ? "" : ", ") + std::to_string(id);
    if (!target && id == AId) target = thread;
  }
  if (!target)
    return ToolErrorResult(
        rtl::Format("No thread with id %u in the debugged process. Known thread ids: %s", AId, known));
  process->SetCurrentThread(target);
  rtl::IntfPtr<ota::IOTAThread> now = process->GetCurrentThread();
  if (!now) return ToolErrorResult("The IDE reports no current thread after the switch");
  // The setter gives no result, so comparing ids is how a switch that did not take effect is
  // noticed.
  if (now->GetOSThreadID() != AId)
    return ToolErrorResult(rtl::Format("The IDE did not accept the switch - current thread is still %u (requested %u)",
                                       now->GetOSThreadID(), AId));
  rtl::TJson j{{"thread", ThreadInfoToJson(now, true)}};
  j["osProcessId"] = OSProcessIdJson(process);
  return TMcpToolResult(rtl::JsonToString(j));
}

// The id is read as text and parsed here, so "12a" or "-5" gets a clear error before the main
// thread is involved.
TMcpToolResult SetCurrentThreadCall(const std::string&, const std::string&) {
  const std::string text = rtl::Trim(GetParamStr("threadId"));
  if (text.empty()) return ToolErrorResult("threadId parameter is required (take it from ide_get_threads)");
  uint32_t id = 0;
  if (!ParseThreadId(text, id))
    return ToolErrorResult("threadId must be a positive whole number, got \"" + text + "\"");
  // The id is captured by value. Exceptions are turned into an error result inside the main-thread
  // work.
  return RunOnMainThread([id]() -> TMcpToolResult {
    try {
      return SetCurrentThread(id);
    } catch (const std::exception& e) {
      return ToolErrorResult(e.what());
    }
  });
}

}  // namespace

void RegisterIDESetCurrentThread(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "ide_set_current_thread";
  def.Description =
      "Switches the debug context to another thread of the debugged process, so that ide_get_call_stack and "
      "ide_evaluate report that thread. Takes the OS thread id from ide_get_threads (field threadId). Requires a "
      "halted session: switching inside a running process is refused, because the debugger resets the context at "
      "the next halt anyway. The answer contains the thread the IDE reports as current AFTER the switch, in the "
      "same field shape ide_get_threads uses, so the change can be verified rather than assumed.";
  // Repeating the call with the same id selects the same thread again.
  def.Idempotent = true;
  def.ReturnType = mrtJson;
  def.AddParam("threadId",
               "OS thread id to switch to, as reported by ide_get_threads in the threadId field. An unknown id is an "
               "error and lists the ids the process actually has.",
               mptInteger, true);
  def.Func = SetCurrentThreadCall;
}

}  // namespace zant::mcp
