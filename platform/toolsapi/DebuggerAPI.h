// Our declarations of the IDE debugger's part of the Open Tools API: processes, threads, breakpoints and their
// notifiers. Included at the end of ToolsAPI.h (include that one).
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Interface.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace ota {

enum class TOTAProcessState {
  psNothing, psRunning, psStopping, psStopped, psFault, psResFault, psTerminated, psException, psNoProcess
};
using enum TOTAProcessState;
// The state's name as the IDE's type information gives it ("psRunning"); "" for a value out of range.
inline std::string ProcessStateTypeName(TOTAProcessState state) {
  static const char* const kNames[] = {"psNothing",    "psRunning",   "psStopping", "psStopped",  "psFault",
                                       "psResFault",   "psTerminated", "psException", "psNoProcess"};
  const auto i = static_cast<unsigned>(state);
  return i < sizeof kNames / sizeof *kNames ? kNames[i] : "";
}

enum class TOTAThreadState { tsStopped, tsRunnable, tsBlocked, tsNone, tsOther };
using enum TOTAThreadState;

// Why a thread notifier hears ThreadNotify.
enum class TOTANotifyReason { nrOther, nrRunning, nrStopped, nrException, nrFault };
using enum TOTANotifyReason;

// How an evaluation or modification answered: at once (OK or error), later through the thread notifiers
// (deferred: the debuggee has to run code for it), or not at all because another one is under way (busy).
enum class TOTAEvaluateResult { erOK, erError, erDeferred, erBusy };
using enum TOTAEvaluateResult;

// How a stopped process goes on.
enum class TOTARunMode {
  ormRun, ormRunToEntry, ormRunToMain, ormRunToCursor, ormStmtStepInto, ormStmtStepOver, ormInstStepInto,
  ormInstStepOver, ormStmtStepToSource, ormRunToTerminate, ormRunUntilReturn
};
using enum TOTARunMode;

struct IOTAThreadNotifier : IOTANotifier {
  RTL_INTERFACE(IOTANotifier, "{34B2E2D7-E36F-11D1-AB0E-00C04FB16FB3}");
  virtual void ThreadNotify(TOTANotifyReason reason) = 0;
  // A deferred evaluation's answer; returnCode 0 means success, resultStr then holds the value, else the error.
  virtual void EvaluateComplete(const std::string& exprStr, const std::string& resultStr, bool canModify,
                                uint32_t resultAddress, uint32_t resultSize, int returnCode) = 0;
  virtual void ModifyComplete(const std::string& exprStr, const std::string& resultStr, int returnCode) = 0;
};

// The IDE calls this EvaluateComplete instead of the older one when the notifier answers this interface.
struct IOTAThreadNotifier160 : IOTAThreadNotifier {
  RTL_INTERFACE(IOTAThreadNotifier, "{E8B2F4A6-5C1D-4F3B-9A7E-2D6C8B0F1A33}");
  using IOTAThreadNotifier::EvaluateComplete;
  virtual void EvaluateComplete(const std::string& exprStr, const std::string& resultStr, bool canModify,
                                uint64_t resultAddress, uint32_t resultSize, int returnCode) = 0;
};

// One thread of a debugged process. Positions are those of the thread's execution point; a thread halted where
// the program has no source has an empty file and line 0.
struct IOTAThread : IInterface {
  RTL_INTERFACE(IInterface, "{34B2E2D3-E36F-11D1-AB0E-00C04FB16FB3}");
  virtual int AddNotifier(const IntfPtr<IOTAThreadNotifier>& notifier) = 0;
  virtual void RemoveNotifier(int index) = 0;  // an unknown index is ignored
  virtual TOTAThreadState GetState() = 0;
  virtual uint32_t GetOSThreadID() = 0;
  virtual std::string GetCurrentFile() = 0;
  virtual int GetCurrentLine() = 0;
  // The call stack while stopped, innermost frame (0) first; 0 frames while running.
  virtual int GetCallCount() = 0;
  virtual std::string GetCallHeader(int index) = 0;  // "" out of range
  virtual void GetCallPos(int index, std::string& fileName, int& lineNumber) = 0;
  // Evaluates an expression in the thread's current frame. The value (or the error) goes into resultStr, at most
  // resultStrSize bytes with a terminating null. Only while stopped; erError otherwise.
  virtual TOTAEvaluateResult Evaluate(const std::string& exprStr, char* resultStr, uint32_t resultStrSize,
                                      bool& canModify, bool allowSideEffects, const char* formatSpecifiers,
                                      uint64_t& resultAddr, uint32_t& resultSize, uint32_t& resultVal) = 0;
  // Gives the most recently evaluated expression a new value.
  virtual TOTAEvaluateResult Modify(const std::string& valueStr, char* resultStr, uint32_t resultStrSize,
                                    int& resultVal) = 0;
  virtual std::string GetThreadName() = 0;
};

// A module (the program or a library) loaded into a debugged process.
struct IOTAProcessModule : IInterface {
  RTL_INTERFACE(IInterface, "{09063CE1-5E58-4A0F-9B52-3C7F0E6A9D14}");
  virtual std::string GetModuleName() = 0;
  virtual std::string GetModuleFileName() = 0;
};

struct IOTAProcessNotifier : IOTANotifier {
  RTL_INTERFACE(IOTANotifier, "{34B2E2D5-E36F-11D1-AB0E-00C04FB16FB3}");
  virtual void ThreadCreated(const IntfPtr<IOTAThread>& thread) = 0;
  virtual void ThreadDestroyed(const IntfPtr<IOTAThread>& thread) = 0;
  virtual void ProcessModuleCreated(const IntfPtr<IOTAProcessModule>& module) = 0;
  virtual void ProcessModuleDestroyed(const IntfPtr<IOTAProcessModule>& module) = 0;
};

// A program under the debugger. Once it has ended (psTerminated) the object stays the debugger's current
// process until the IDE closes the session.
struct IOTAProcess : IInterface {
  RTL_INTERFACE(IInterface, "{34B2E2D4-E36F-11D1-AB0E-00C04FB16FB3}");
  virtual int AddNotifier(const IntfPtr<IOTAProcessNotifier>& notifier) = 0;
  virtual void RemoveNotifier(int index) = 0;
  virtual uint32_t GetOSProcessId() = 0;
  virtual std::string GetExeName() = 0;  // the full path
  virtual TOTAProcessState GetProcessState() = 0;
  virtual IntfPtr<IOTAThread> GetCurrentThread() = 0;  // nullptr once the process has ended
  virtual void SetCurrentThread(const IntfPtr<IOTAThread>& thread) = 0;
  virtual int GetThreadCount() = 0;
  virtual IntfPtr<IOTAThread> GetThread(int index) = 0;  // nullptr out of range
  // Halts a running process (it stops where it happens to be); nothing for one that is not running.
  virtual void Pause() = 0;
  // Lets a stopped process go on in that mode; nothing for one that is not stopped.
  virtual void Run(TOTARunMode mode) = 0;
  // Ends the process (and closes its session, also when the process has ended already).
  virtual void Terminate() = 0;
};

struct IOTABreakpoint : IInterface {
  RTL_INTERFACE(IInterface, "{569EFCFB-C69B-11D2-AC67-00C04FB173DC}");
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // The condition: the breakpoint stops only where it holds; "" always stops.
  virtual std::string GetExpression() = 0;
  virtual void SetExpression(const std::string& expression) = 0;
  // Whether it can trigger in the process: its place has code with debug information there.
  virtual bool ValidInProcess(const IntfPtr<IOTAProcess>& process) = 0;
  virtual bool ValidInCurrentProcess() = 0;
};

struct IOTASourceBreakpoint : IOTABreakpoint {
  RTL_INTERFACE(IOTABreakpoint, "{09063CE2-5E58-4A0F-9B52-3C7F0E6A9D15}");
  virtual std::string GetFileName() = 0;
  virtual int GetLineNumber() = 0;
};

struct IOTADebuggerNotifier : IOTANotifier {
  RTL_INTERFACE(IOTANotifier, "{34B2E2D8-E36F-11D1-AB0E-00C04FB16FB3}");
  virtual void ProcessCreated(const IntfPtr<IOTAProcess>& process) = 0;
  virtual void ProcessDestroyed(const IntfPtr<IOTAProcess>& process) = 0;
  virtual void BreakpointAdded(const IntfPtr<IOTABreakpoint>& breakpoint) = 0;
  virtual void BreakpointDeleted(const IntfPtr<IOTABreakpoint>& breakpoint) = 0;
};

// The IDE's debugger: its processes (the current one first of all) and the source breakpoints of the session.
struct IOTADebuggerServices : IInterface {
  RTL_INTERFACE(IInterface, "{587EAFAE-B8B2-4007-A233-BE09052BB67A}");
  virtual int AddNotifier(const IntfPtr<IOTADebuggerNotifier>& notifier) = 0;
  virtual void RemoveNotifier(int index) = 0;
  virtual int GetProcessCount() = 0;
  virtual IntfPtr<IOTAProcess> GetProcess(int index) = 0;  // nullptr out of range
  virtual IntfPtr<IOTAProcess> GetCurrentProcess() = 0;   // nullptr without a debug session
  virtual int GetSourceBkptCount() = 0;
  virtual IntfPtr<IOTASourceBreakpoint> GetSourceBkpt(int index) = 0;  // nullptr out of range
  // A new enabled breakpoint at the place (the file is not checked); process nullptr binds it to every process.
  virtual IntfPtr<IOTASourceBreakpoint> NewSourceBreakpoint(const std::string& fileName, int lineNumber,
                                                            const IntfPtr<IOTAProcess>& process) = 0;
  // A breakpoint the debugger does not hold is ignored.
  virtual void RemoveBreakpoint(const IntfPtr<IOTABreakpoint>& breakpoint) = 0;
};

}  // namespace ota
ZANT_PLATFORM_END
