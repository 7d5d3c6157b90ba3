// The headless IDE's debugger: a model of the IDE debugger scripted per project. A run builds the active
// project, starts a real child process under the output's name (so its pid, its exit and its identity are real)
// and walks the project's debug script ("<project name>.debug.json" beside the project): the statements the
// program executes, by file and line and call depth, with the variables the evaluator sees, debug-output lines,
// exceptions and the exit. Breakpoints, steps, pause, run and terminate act on that walk; time it takes runs on
// rtl::Clock. The Event Log ("TDebugLogView" with its "LogTree") and the exception notification dialog
// ("TExceptionNotificationDlg") are the IDE's windows for it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/DebuggeeForms.h"
#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "win/WaitChain.h"

ZANT_PLATFORM_BEGIN
namespace ide {

class TIde;

// A variable as the evaluator sees it.
struct TScriptVariable {
  std::string Name;
  std::string Value;
  bool CanModify = true;
  // Reading it runs code in the debuggee (a function call, a property getter): the evaluator answers deferred
  // and the value arrives through the thread notifiers DeferMs later; without side effects allowed it fails.
  bool NeedsCode = false;
  int64_t DeferMs = 0;
  std::string Error;  // not empty: the evaluation fails with this text
  // The deferred answer comes only when the IDE is told (TDebugger::AnswerDeferred), not after DeferMs.
  bool DeferToCommand = false;
};

struct TScriptException {
  std::string ClassName;
  std::string Message;
};

// One statement the program executes. Arriving at it makes it the execution point (where breakpoints and steps
// stop); executing it writes its output, raises its exception and takes its time.
struct TScriptStatement {
  std::string File;  // relative to the project's folder; "" for code without source
  int Line = 0;
  int Depth = 0;        // call depth: 0 in the main program, one more in each called routine
  std::string Routine;  // the frame's header in the call stack ("TfrmMain.btnHelloClick(Self)")
  int64_t DurationMs = 0;
  // The program waits here (its message loop) until it is paused or ended.
  bool Idle = false;
  std::string Output;  // a debug-output line
  std::optional<TScriptException> Exception;
  std::vector<TScriptVariable> Variables;  // over the script's variables, by name
  // Only part of a run whose run parameters contain this text (letter case ignored) / do not contain it.
  std::string IfParams;
  std::string UnlessParams;
};

// One frame of a thread's call stack.
struct TScriptFrame {
  std::string File;  // relative to the project's folder; "" for code without source
  int Line = 0;
  std::string Routine;
};

// What a thread waits on, as Windows' wait chain traversal sees it: the object's type ("CriticalSection",
// "Mutex", "SendMessage" ...) and the thread that owns it, by name ("Main thread" or a script thread; "" for
// none). A thread parked on an event has no such wait: Windows does not track those.
struct TScriptWait {
  win::WCT_OBJECT_TYPE Object = win::WctCriticalSectionType;
  std::string Name;
  std::string Owner;
};

// A thread besides the main thread; it stays where the script puts it. Its state is the one it has while the
// process is halted; a "stopped" thread runs (runnable) while the process runs.
struct TScriptThread {
  std::string Name;
  ota::TOTAThreadState State = ota::tsBlocked;
  std::string File;
  int Line = 0;
  // Its call stack while the process is halted, innermost first; its first frame is its position. Without
  // frames a thread with a file has one frame there.
  std::vector<TScriptFrame> Frames{};
  // What the evaluator sees in its frame (beside the script's variables); only a stopped thread evaluates.
  std::vector<TScriptVariable> Variables{};
  std::optional<TScriptWait> Wait{};
  std::string StateText{};  // what the debugger says for the state "other"
  std::string Status{};
  bool Frozen = false;
};

struct TDebugScript {
  std::vector<TScriptStatement> Statements;
  std::vector<TScriptVariable> Variables;
  std::vector<TScriptThread> Threads;
  uint32_t ExitCode = 0;
  // How long the IDE keeps the session of a program that has ended before closing it.
  int64_t CloseSessionMs = 0;
  // JSON: {"exitCode": n, "closeSessionMs": n, "variables": [{"name", "value", "canModify", "needsCode",
  // "deferMs", "deferToCommand", "error"}], "threads": [{"name", "state": "stopped"|"runnable"|"blocked"|"none"|
  // "other", "file", "line", "frames": [{"file", "line", "routine"}], "variables": [...], "waitsOn": {"object",
  // "name", "owner"}}], "statements": [{"file", "line", "depth", "routine", "durationMs", "idle", "output",
  // "exception": {"class", "message"}, "variables": [...], "ifParams", "unlessParams"}]}. Raises rtl::EJsonError
  // for bad JSON and rtl::EConvertError naming the member for a wrong value (a wait's owner that names no
  // thread, an object type Windows does not know).
  static TDebugScript Parse(std::string_view json);
  // The program's event handlers ("handlers", see ParseFormHandlers), run by its forms.
  TFormHandlers Handlers;
};

// The Event Log window: one line per debugger event in "LogTree".
class TDebugLogView : public vcl::TForm {
 public:
  explicit TDebugLogView(vcl::TComponent* owner);
  vcl::TTreeView* LogTree() const { return FTree; }
  void AddLine(const std::string& line);
  std::vector<std::string> Lines() const;

 private:
  vcl::TTreeView* FTree;
};

// "Debugger Exception Notification": Break stops at the exception, Continue lets the program handle it.
class TExceptionNotificationDlg : public vcl::TForm {
 public:
  TExceptionNotificationDlg(vcl::TComponent* owner, const std::string& text, bool german);
  vcl::TLabel* MessageLabel() const { return FText; }

 private:
  vcl::TLabel* FText;
};

class TDebugProcess;

// Notifiers by the index their registration answered; calls go to a copy, so a notifier may remove itself.
template <class T>
class TNotifierList {
 public:
  int Add(const rtl::IntfPtr<T>& notifier) {
    if (!notifier) return -1;
    const int index = FNext++;
    FItems[index] = notifier;
    return index;
  }
  void Remove(int index) { FItems.erase(index); }
  void Clear() { FItems.clear(); }
  std::map<int, rtl::IntfPtr<T>> Snapshot() const { return FItems; }

 private:
  std::map<int, rtl::IntfPtr<T>> FItems;
  int FNext = 0;
};

class TDebugger {
 public:
  explicit TDebugger(TIde& ide);
  ~TDebugger();
  TDebugger(const TDebugger&) = delete;
  TDebugger& operator=(const TDebugger&) = delete;

  // The object behind IOTADebuggerServices.
  rtl::IInterface* Services() const { return FServices.get(); }

  // The program a run starts under the output's name: tools/fakeprog, found beside the IDE program's folder
  // unless set.
  void SetStandInProgram(const std::string& path) { FStandIn = path; }
  std::string StandInProgram() const;
  // A script for the project file (its full path); it wins over "<project name>.debug.json".
  void SetScript(const std::string& projectFile, TDebugScript script);
  void ClearScripts() { FScripts.clear(); }

  // The Run command: a stopped process goes on; without a session the active project is built and started.
  // False when nothing could be started.
  bool RunCommand();
  // The step commands on the current process; nothing without a stopped one.
  void StepCommand(ota::TOTARunMode mode);

  TDebugProcess* Current() const { return FCurrent.get(); }
  // The Event Log window, nullptr before the first debug session.
  TDebugLogView* EventLog() const { return FLog; }
  // Ends the session at once (the IDE closing).
  void Shutdown();

  // ---- used by the process and the services ----
  void Log(const std::string& line);
  void SessionEnded(TDebugProcess& process);
  bool German() const;
  template <class F>
  void EachNotifier(const char* what, F&& f);
  int AddNotifier(const rtl::IntfPtr<ota::IOTADebuggerNotifier>& notifier);
  void RemoveNotifier(int index);
  std::vector<rtl::IntfPtr<ota::IOTASourceBreakpoint>>& Breakpoints() { return FBreakpoints; }
  TIde& Ide() const { return FIde; }

 private:
  bool Start();
  std::optional<TDebugScript> ScriptFor(const std::string& projectFile, const std::string& projectDir,
                                        std::string& error);
  TIde& FIde;
  rtl::IntfPtr<rtl::IInterface> FServices;
  std::string FStandIn;
  std::map<std::string, TDebugScript> FScripts;  // by project file, letter case folded
  rtl::IntfPtr<TDebugProcess> FCurrent;
  TNotifierList<ota::IOTADebuggerNotifier> FNotifiers;
  std::vector<rtl::IntfPtr<ota::IOTASourceBreakpoint>> FBreakpoints;
  TDebugLogView* FLog = nullptr;

 public:
  // The explicit event that answers a deferred evaluation or modification whose variable defers to it: the one
  // pending now, else the next one asked. answered runs (on the main thread) once one has been answered; false
  // when the session ended first. Main thread.
  void AnswerDeferred(std::function<void(bool answered)> answered);
  // ---- used by the threads ----
  // True when a request was waiting for the next deferred answer (it is answered then); the request is taken.
  bool TakeAnswerRequest(std::function<void(bool)>& answered);

 private:
  std::vector<std::function<void(bool)>> FAnswerRequests;

 public:
  // The windows of the program being debugged; nullptr without a running one.
  TDebuggeeForms* DebuggeeForms() const;
};

// The IDE's Run menu commands: "RunRunCommand", "RunTraceIntoCommand", "RunStepOverCommand",
// "RunUntilReturnCommand".
void AddDebuggerActions(TIde& ide);

}  // namespace ide
ZANT_PLATFORM_END
