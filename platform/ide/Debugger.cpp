// The scripted debugger: the debug script, the debugged process and its threads, source breakpoints, the
// debugger services, the Event Log and the exception notification dialog, and the Run menu's commands.
#include "ide/Debugger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <filesystem>
#include <utility>

#include "ide/Builder.h"
#include "ide/Guarded.h"
#include "ide/ScriptJson.h"
#include "ide/Ide.h"
#include "ide/ProjectFile.h"
#include "ide/Projects.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "toolsapi/DebuggerThreadAPI.h"
#include "vcl/ActnList.h"
#include "win/CommandLine.h"
#include "win/Process.h"

namespace ide {
namespace {

using detail::Guarded;

using detail::ForEachObject;
using detail::Member;

// Serves the script itself, its threads and its statements; where is the prefix that error
// messages use to name the member. A variable is modifiable unless the script says otherwise, and
// it answers at once unless needsCode is set. Repeated names are kept, and the lookups further
// down let the last one win.
std::vector<TScriptVariable> ParseVariables(const rtl::TJson& obj, const std::string& where) {
  std::vector<TScriptVariable> result;
  ForEachObject(obj, "variables", where + ".variables", [&](const rtl::TJson& v, const std::string& w) {
    TScriptVariable var;
    var.Name = Member<std::string>(v, "name", w, "");
    if (rtl::Trim(var.Name).empty()) throw rtl::EConvertError(w + ".name is missing");
    var.Value = Member<std::string>(v, "value", w, "");
    var.CanModify = Member<bool>(v, "canModify", w, true);
    var.NeedsCode = Member<bool>(v, "needsCode", w, false);
    var.DeferMs = Member<int64_t>(v, "deferMs", w, 0);
    if (var.DeferMs < 0) throw rtl::EConvertError(w + ".deferMs is negative");
    var.Error = Member<std::string>(v, "error", w, "");
    var.DeferToCommand = Member<bool>(v, "deferToCommand", w, false);
    result.push_back(std::move(var));
  });
  return result;
}

ota::TOTAThreadState ThreadStateOf(const std::string& text, const std::string& where) {
  static const std::pair<const char*, ota::TOTAThreadState> kStates[] = {
      {"stopped", ota::tsStopped}, {"runnable", ota::tsRunnable}, {"blocked", ota::tsBlocked},
      {"none", ota::tsNone},       {"other", ota::tsOther}};
  for (auto& [name, state] : kStates)
    if (rtl::SameText(text, name)) return state;
  throw rtl::EConvertError(where + ": unknown thread state \"" + text + "\"");
}

// Ignores letter case as Windows file names do, but doesn't normalise anything. The callers
// therefore expand the script's file with FullPath before they compare it.
bool SamePath(const std::string& a, const std::string& b) { return rtl::SameText(a, b); }

// The name by which a script refers to the main thread as the owner of a wait, since that thread
// has no entry in "threads". CheckWaitOwners accepts it, NoteWaits turns it into the process id,
// and GetThreadName reports the same text.
constexpr const char* kMainThreadName = "Main thread";

// A thread's frames, its variables and what it waits on.
void ParseThreadDetails(const rtl::TJson& t, const std::string& where, TScriptThread& thread) {
  ForEachObject(t, "frames", where + ".frames", [&](const rtl::TJson& f, const std::string& w) {
    thread.Frames.push_back(TScriptFrame{Member<std::string>(f, "file", w, ""), Member<int>(f, "line", w, 0),
                                         Member<std::string>(f, "routine", w, "")});
  });
  // A thread given frames but no file takes its position from the innermost frame, which comes
  // first. A file given explicitly wins. This relies on the caller having filled File and Line
  // before the call.
  if (!thread.Frames.empty() && thread.File.empty()) {
    thread.File = thread.Frames.front().File;
    thread.Line = thread.Frames.front().Line;
  }
  thread.Variables = ParseVariables(t, where);
  // Without the member, or with null, Wait stays unset and NoteWaits reports no wait for the
  // thread. An empty object is a wait on a critical section with neither a name nor an owner.
  if (auto wait = t.find("waitsOn"); wait != t.end() && !wait->is_null()) {
    const std::string w = where + ".waitsOn";
    if (!wait->is_object()) throw rtl::EConvertError(w + " is not an object");
    TScriptWait result;
    const std::string object = Member<std::string>(*wait, "object", w, "CriticalSection");
    if (!win::WaitObjectTypeOf(object, result.Object))
      throw rtl::EConvertError(w + ".object: Windows tracks no wait on \"" + object + "\"");
    result.Name = Member<std::string>(*wait, "name", w, "");
    result.Owner = Member<std::string>(*wait, "owner", w, "");
    thread.Wait = std::move(result);
  }
}

// Runs after the whole list is parsed, because a thread may wait on one that is listed after it.
// An empty owner is allowed. Names are compared without regard to case, as in NoteWaits.
void CheckWaitOwners(const std::vector<TScriptThread>& threads) {
  for (size_t i = 0; i < threads.size(); ++i) {
    if (!threads[i].Wait || threads[i].Wait->Owner.empty()) continue;
    const std::string& owner = threads[i].Wait->Owner;
    const bool known = rtl::SameText(owner, kMainThreadName) ||
                       std::any_of(threads.begin(), threads.end(), [&](const TScriptThread& t) { return rtl::SameText(t.Name, owner); });
    if (!known)
      throw rtl::EConvertError("threads[" + std::to_string(i) + "].waitsOn.owner: no thread \"" + owner + "\"");
  }
}

}  // namespace

// ---- the script ------------------------------------------------------------------------------------------

TDebugScript TDebugScript::Parse(std::string_view json) {
  rtl::TJson root = rtl::JsonParse(json);
  if (!root.is_object()) throw rtl::EConvertError("a debug script is a JSON object");
  TDebugScript script;
  const int64_t exitCode = Member<int64_t>(root, "exitCode", "script", 0);
  // The program really runs as a child process, and a POSIX exit status keeps just eight bits. The
  // value is read as 64 bits so that a negative or huge number is caught here instead of being
  // narrowed into range.
  if (exitCode < 0 || exitCode > 255) throw rtl::EConvertError("script.exitCode is not between 0 and 255");
  script.ExitCode = static_cast<uint32_t>(exitCode);
  script.CloseSessionMs = Member<int64_t>(root, "closeSessionMs", "script", 0);
  if (script.CloseSessionMs < 0) throw rtl::EConvertError("script.closeSessionMs is negative");
  script.Variables = ParseVariables(root, "script");
  ForEachObject(root, "threads", "threads", [&](const rtl::TJson& t, const std::string& w) {
    TScriptThread thread;
    thread.Name = Member<std::string>(t, "name", w, "");
    thread.State = ThreadStateOf(Member<std::string>(t, "state", w, "blocked"), w + ".state");
    thread.File = Member<std::string>(t, "file", w, "");
    thread.Line = Member<int>(t, "line", w, 0);
    thread.StateText = Member<std::string>(t, "stateText", w, "");
    thread.Status = Member<std::string>(t, "status", w, "");
    thread.Frozen = Member<bool>(t, "frozen", w, false);
    ParseThreadDetails(t, w, thread);
    script.Threads.push_back(std::move(thread));
  });
  CheckWaitOwners(script.Threads);
  script.Handlers = ParseFormHandlers(root);
  ForEachObject(root, "statements", "statements", [&](const rtl::TJson& s, const std::string& w) {
    TScriptStatement st;
    st.File = Member<std::string>(s, "file", w, "");
    st.Line = Member<int>(s, "line", w, 0);
    st.Depth = Member<int>(s, "depth", w, 0);
    if (st.Depth < 0) throw rtl::EConvertError(w + ".depth is negative");
    st.Routine = Member<std::string>(s, "routine", w, "");
    st.DurationMs = Member<int64_t>(s, "durationMs", w, 0);
    if (st.DurationMs < 0) throw rtl::EConvertError(w + ".durationMs is negative");
    st.Idle = Member<bool>(s, "idle", w, false);
    st.Output = Member<std::string>(s, "output", w, "");
    // The presence of the object is what makes the statement raise. An empty one raises class
    // "Exception" with an empty message.
    if (auto e = s.find("exception"); e != s.end() && !e->is_null()) {
      if (!e->is_object()) throw rtl::EConvertError(w + ".exception is not an object");
      st.Exception = TScriptException{Member<std::string>(*e, "class", w + ".exception", "Exception"),
                                      Member<std::string>(*e, "message", w + ".exception", "")};
    }
    st.Variables = ParseVariables(s, w);
    // Stored here without being applied. TDebugger::Start compares both texts with the run
    // parameters and drops the statements that don't belong to the run before the process gets the
    // script.
    st.IfParams = Member<std::string>(s, "ifParams", w, "");
    st.UnlessParams = Member<std::string>(s, "unlessParams", w, "");
    script.Statements.push_back(std::move(st));
  });
  return script;
}

// ---- the Event Log and the exception dialog ---------------------------------------------------------------

TDebugLogView::TDebugLogView(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("DebugLogView");
  FTree = new vcl::TTreeView(this);
  FTree->SetName("LogTree");
  FTree->SetParent(this);
  FTree->SetAlign(vcl::alClient);
}

// Lines are added without a parent node, so Lines, which walks from the first node onwards,
// returns them in the order they were logged.
void TDebugLogView::AddLine(const std::string& line) { FTree->Items()->Add(nullptr, line); }

std::vector<std::string> TDebugLogView::Lines() const {
  std::vector<std::string> lines;
  for (vcl::TTreeNode* node = FTree->Items()->GetFirstNode(); node; node = node->GetNext()) lines.push_back(node->Text());
  return lines;
}

TExceptionNotificationDlg::TExceptionNotificationDlg(vcl::TComponent* owner, const std::string& text, bool german)
    : vcl::TForm(owner) {
  SetName("ExceptionNotificationDlg");
  SetCaption(german ? "Debugger-Exception-Benachrichtigung" : "Debugger Exception Notification");
  SetBorderStyle(vcl::bsDialog);
  SetBounds(0, 0, 480, 180);
  FText = new vcl::TLabel(this);
  FText->SetName("MessageLabel");
  FText->SetParent(this);
  FText->SetBounds(12, 12, 450, 60);
  FText->SetCaption(text);
  auto button = [this](const char* name, const std::string& caption, vcl::TModalResult result, int left) {
    auto* b = new vcl::TButton(this);
    b->SetName(name);
    b->SetParent(this);
    b->SetCaption(caption);
    b->SetModalResult(result);
    b->SetBounds(left, 120, 100, 26);
    return b;
  };
  // The modal results are the contract with RaiseException: mrOk means go on, and whatever else
  // the dialog returns counts as Break. Break is the default button.
  button("BreakButton", german ? "&Anhalten" : "&Break", vcl::mrAbort, 250)->SetDefault(true);
  button("ContinueButton", german ? "&Fortsetzen" : "&Continue", vcl::mrOk, 360);
}

// ---- the debugged process -------------------------------------------------------------------------------

class TDebugThread;

// One debug session, used in the order Launch, SetMainSource, Begin. After that Advance works
// through the statements from queued calls and timers until EndProcess and then CloseSession.
// Ending and closing are separate steps: FEnded means the program is gone, FClosed that the
// debugger has dropped the session. Queued calls and timers hold a reference to the object, so
// they must be cancelled for it to be released.
class TDebugProcess : public rtl::TInterfacedObject<ota::IOTAProcess> {
 public:
  TDebugProcess(TDebugger& debugger, TDebugScript script, std::string exe, std::string projectDir)
      : FDebugger(&debugger), FScript(std::move(script)), FExe(std::move(exe)), FProjectDir(std::move(projectDir)) {}
  ~TDebugProcess() override { FreeResources(); }

  // ---- IOTAProcess ----
  int AddNotifier(const rtl::IntfPtr<ota::IOTAProcessNotifier>& notifier) override { return FNotifiers.Add(notifier); }
  void RemoveNotifier(int index) override { FNotifiers.Remove(index); }
  uint32_t GetOSProcessId() override { return FPid; }
  std::string GetExeName() override { return FExe; }
  // Between the program's end and the closing of the session FState is psTerminated; after closing
  // the answer is psNoProcess.
  ota::TOTAProcessState GetProcessState() override { return FClosed ? ota::psNoProcess : FState; }
  rtl::IntfPtr<ota::IOTAThread> GetCurrentThread() override;
  void SetCurrentThread(const rtl::IntfPtr<ota::IOTAThread>& thread) override;
  int GetThreadCount() override { return FEnded ? 0 : static_cast<int>(FThreads.size()); }
  rtl::IntfPtr<ota::IOTAThread> GetThread(int index) override;
  void Pause() override;
  void Run(ota::TOTARunMode mode) override;
  void Terminate() override;

  // ---- the model ----
  // Starts the child from the stand-in program; false with the reason.
  bool Launch(const std::string& standIn, const std::string& runParams, std::string& error);
  void Begin();
  bool Ended() const { return FEnded; }
  bool Closed() const { return FClosed; }
  std::string Name() const { return rtl::ExtractFileName(FExe); }
  // " Process ZantDemo.exe (1234)", as the Event Log ends its lines.
  std::string ProcessSuffix() const;
  // An exception counts as stopped, so variables and the call stack can be read while the
  // exception dialog is open. Run is stricter and goes on from psStopped alone.
  bool Stopped() const { return !FEnded && (FState == ota::psStopped || FState == ota::psException); }
  // The execution point while stopped (full path, "" without source).
  const TScriptStatement* Point() const {
    return Stopped() && FPos < FScript.Statements.size() ? &FScript.Statements[FPos] : nullptr;
  }
  std::string FullPath(const std::string& file) const { return file.empty() ? file : IdeFullPath(FProjectDir, file); }
  // The call stack of the main thread while stopped: innermost first.
  std::vector<size_t> Frames() const;
  const TScriptStatement& StatementAt(size_t index) const { return FScript.Statements[index]; }
  // The variable as the evaluator sees it at the execution point, nullptr when there is none of that name.
  std::optional<TScriptVariable> Variable(const std::string& name) const;
  // Kept apart from the script and laid over it by name at each lookup, so a modified value also
  // hides what later statements give for that variable.
  void SetValue(const std::string& name, const std::string& value) { FValues[rtl::LowerCase(name)] = value; }
  // The script's own variables only (what every thread sees), with their modified values.
  std::optional<TScriptVariable> GlobalVariable(const std::string& name) const;
  bool BreakpointValid(const std::string& file, int line) const;
  TDebugger* Debugger() const { return FDebugger; }
  void CloseSession();

 private:
  enum class TStep { None, Into, Over, Out };
  void FreeResources();
  void Continue();
  void Schedule(int64_t ms);
  void KillTimers();
  void Advance();
  bool ShouldStop(const TScriptStatement& s) const;
  bool ConditionHolds(const std::string& condition) const;
  void Halt(ota::TOTANotifyReason reason);
  // False when the session ended while the dialog was open or the user chose Break.
  bool RaiseException(const TScriptStatement& s);
  void Exit();
  void EndProcess(uint32_t code);
  void NotifyThreads(ota::TOTANotifyReason reason);
  void Watch();
  // Tells the wait chain traversal what the process's threads wait on.
  void NoteWaits();

  TDebugger* FDebugger;
  TDebugScript FScript;
  std::string FExe, FProjectDir, FDir;
  std::unique_ptr<win::TChildProcess> FChild;
  uint32_t FPid = 0;
  ota::TOTAProcessState FState = ota::psNothing;
  std::vector<rtl::IntfPtr<TDebugThread>> FThreads;
  rtl::IntfPtr<TDebugThread> FCurrentThread;
  TNotifierList<ota::IOTAProcessNotifier> FNotifiers;
  std::map<std::string, std::string> FValues;  // modified values by lower-cased name
  size_t FPos = 0;
  bool FExecuting = false;  // inside the statement at FPos (its arrival was checked)
  // The output and the exception of the statement at FPos are done. Going on after a Break finds
  // this set and doesn't raise the same exception again.
  bool FEffectsDone = false;
  // The DurationMs wait of the statement at FPos has been started, so the Advance call that the
  // timer makes passes on instead of waiting again. Run clears it.
  bool FWaited = false;
  TStep FStep = TStep::None;
  int FStepDepth = 0;
  // Zero means not running. FTimer is a statement's wait, FWatchTimer polls the child process, and
  // FCloseTimer delays CloseSession after the program's end.
  rtl::UINT_PTR FTimer = 0, FWatchTimer = 0, FCloseTimer = 0;
  bool FEnded = false, FClosed = false;

 public:
  // The project's main source, whose Application.CreateForm calls name the forms the program shows.
  void SetMainSource(std::string file) { FMainSource = std::move(file); }
  TDebuggeeForms* Forms() const { return FForms.get(); }

 private:
  void BuildForms();
  std::string FMainSource;
  std::unique_ptr<TDebuggeeForms> FForms;
};

// A thread as the debugger shows it. Without FExtra it is the main thread and follows the
// process's execution point; with it, position, frames and state come from the script. FProcess is
// a plain pointer that Detach clears when the program ends, so a thread that a client still holds
// then answers with neutral values such as tsNone, "" and 0.
class TDebugThread : public rtl::TInterfacedObject<ota::IOTAThread170> {
 public:
  TDebugThread(TDebugProcess* process, uint32_t id, std::optional<TScriptThread> extra)
      : FProcess(process), FId(id), FExtra(std::move(extra)) {}
  ~TDebugThread() override { KillDeferred(); }

  int AddNotifier(const rtl::IntfPtr<ota::IOTAThreadNotifier>& notifier) override { return FNotifiers.Add(notifier); }
  void RemoveNotifier(int index) override { FNotifiers.Remove(index); }
  ota::TOTAThreadState GetState() override {
    if (!FProcess || FProcess->Ended()) return ota::tsNone;
    // A script thread marked "stopped" is so just while the process is halted; as soon as the
    // process runs it reports runnable. The other states are reported unchanged for as long as the
    // program lives.
    if (FExtra) return FExtra->State == ota::tsStopped && !FProcess->Stopped() ? ota::tsRunnable : FExtra->State;
    return FProcess->Stopped() ? ota::tsStopped : ota::tsRunnable;
  }
  uint32_t GetOSThreadID() override { return FId; }
  std::string GetCurrentFile() override {
    if (!FProcess) return "";
    if (FExtra) return FProcess->FullPath(FExtra->File);
    const TScriptStatement* p = FProcess->Point();
    return p ? FProcess->FullPath(p->File) : std::string();
  }
  int GetCurrentLine() override {
    if (!FProcess) return 0;
    if (FExtra) return FExtra->Line;
    const TScriptStatement* p = FProcess->Point();
    return p && !p->File.empty() ? p->Line : 0;
  }
  int GetCallCount() override { return static_cast<int>(CallFrames().size()); }
  std::string GetCallHeader(int index) override {
    auto frames = CallFrames();
    if (index < 0 || index >= static_cast<int>(frames.size())) return "";
    return frames[static_cast<size_t>(index)].Routine;
  }
  void GetCallPos(int index, std::string& fileName, int& lineNumber) override {
    auto frames = CallFrames();
    fileName.clear();
    lineNumber = 0;
    if (index < 0 || index >= static_cast<int>(frames.size())) return;
    fileName = FProcess->FullPath(frames[static_cast<size_t>(index)].File);
    lineNumber = frames[static_cast<size_t>(index)].Line;
  }
  ota::TOTAEvaluateResult Evaluate(const std::string& exprStr, char* resultStr, uint32_t resultStrSize,
                                   bool& canModify, bool allowSideEffects, const char*, uint64_t& resultAddr,
                                   uint32_t& resultSize, uint32_t& resultVal) override;
  ota::TOTAEvaluateResult Modify(const std::string& valueStr, char* resultStr, uint32_t resultStrSize,
                                 int& resultVal) override;
  std::string GetThreadName() override { return FExtra ? FExtra->Name : "Main thread"; }
  std::string GetStateText() override { return FExtra ? FExtra->StateText : std::string(); }
  std::string GetStatus() override { return FExtra ? FExtra->Status : std::string(); }
  bool GetFrozen() override { return FExtra && FExtra->Frozen; }

  void Notify(ota::TOTANotifyReason reason) {
    for (auto& [index, n] : FNotifiers.Snapshot()) Guarded("ThreadNotify", [&] { n->ThreadNotify(reason); });
  }
  void Detach() {
    KillDeferred();
    FProcess = nullptr;
  }

 private:
  std::vector<TScriptStatement> CallFrames() const {
    std::vector<TScriptStatement> frames;
    if (!FProcess || FProcess->Ended()) return frames;
    if (FExtra) {
      if (!FProcess->Stopped()) return frames;  // no call stack while the process runs
      auto add = [&](const std::string& file, int line, const std::string& routine) {
        TScriptStatement& frame = frames.emplace_back();
        frame.File = file;
        frame.Line = line;
        frame.Routine = routine;
      };
      for (const TScriptFrame& f : FExtra->Frames) add(f.File, f.Line, f.Routine);
      // A thread with a position but no frames still gets a call stack of one frame, built from
      // its file and line with the thread's name as the routine.
      if (FExtra->Frames.empty() && !FExtra->File.empty()) add(FExtra->File, FExtra->Line, FExtra->Name);
      return frames;
    }
    return CallFramesOfMain();
  }
  std::vector<TScriptStatement> CallFramesOfMain() const;
  // Cancels a pending answer in whichever of its three forms it waits: a timer, a call queued
  // under this object, or FCommandAnswer. The last holds a reference to this thread, so it has to
  // be cleared for the thread to be freed; Detach sees to that when the program ends.
  void KillDeferred() {
    if (FDeferredTimer) rtl::KillTimer(nullptr, FDeferredTimer);
    rtl::MainLoop::RemoveQueued(this);
    FDeferredTimer = 0;
    FDeferredPending = false;
    FCommandAnswer = nullptr;
  }
  // The answer of a deferred evaluation or modification, DeferMs after it was asked for, or when the debugger
  // is told for a variable that defers to that.
  void Defer(const TScriptVariable& var, std::function<void()> complete);
  // Whether the thread evaluates: the main thread and a script thread halted with the process.
  bool Accessible() {
    // A script thread must be "stopped" in the script as well; a blocked one can't evaluate even
    // while the process is halted.
    return FProcess && FProcess->Stopped() && (!FExtra || GetState() == ota::tsStopped);
  }
  // The variable as the evaluator sees it in this thread's frame, and its assignment.
  std::optional<TScriptVariable> Variable(const std::string& name) const;
  void Assign(const std::string& name, const std::string& value);

 public:
  // A pending answer that waits for the debugger to be told is given now; false when there is none.
  bool AnswerNow() {
    if (!FCommandAnswer) return false;
    auto answer = std::move(FCommandAnswer);
    // Cleared explicitly because a moved-from std::function has no specified content, and the test
    // above relies on it being empty.
    FCommandAnswer = nullptr;
    // Queued and not called, so the notifiers hear the answer from the main loop and not from
    // inside the caller. Being queued under this object, it can still be withdrawn by
    // KillDeferred.
    rtl::MainLoop::Post(answer, this);
    return true;
  }

 private:
  // Cuts the text to the buffer and terminates it. With a size of 4, the five bytes of 'abc' in
  // quotes come out as the quote, a and b, followed by the zero byte. A null buffer or a size of 0
  // writes nothing.
  static void Copy(const std::string& text, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }

  TDebugProcess* FProcess;
  uint32_t FId;
  std::optional<TScriptThread> FExtra;
  TNotifierList<ota::IOTAThreadNotifier> FNotifiers;
  std::string FLastExpr;
  rtl::UINT_PTR FDeferredTimer = 0;
  bool FDeferredPending = false;  // a deferred answer is still to come: the evaluator is busy
  std::function<void()> FCommandAnswer;  // a deferred answer that waits for the debugger to be told
  std::map<std::string, std::string> FOwnValues;  // modified values of the thread's own variables by lower-cased name
};

std::vector<size_t> TDebugProcess::Frames() const {
  std::vector<size_t> frames;
  if (!Stopped() || FPos >= FScript.Statements.size()) return frames;
  frames.push_back(FPos);
  int depth = FScript.Statements[FPos].Depth;
  // Walks back to the nearest earlier statement of smaller depth, which is the place of the call,
  // and repeats from there until depth 0. With depths 0, 1, 2, 1, 2 and the point on index 4, the
  // frames are 4, 3 and 0: index 2 and index 1 are not shallower than what was already found.
  for (size_t i = FPos; i-- > 0 && depth > 0;) {
    if (FScript.Statements[i].Depth < depth) {
      depth = FScript.Statements[i].Depth;
      frames.push_back(i);
    }
  }
  return frames;
}

std::vector<TScriptStatement> TDebugThread::CallFramesOfMain() const {
  std::vector<TScriptStatement> frames;
  for (size_t i : FProcess->Frames()) frames.push_back(FProcess->StatementAt(i));
  return frames;
}

std::optional<TScriptVariable> TDebugThread::Variable(const std::string& name) const {
  if (!FExtra) return FProcess->Variable(name);
  // The script's own variables come first and the thread's own then replace them. What the
  // statements define is not looked up here, since those belong to the main thread's run.
  std::optional<TScriptVariable> found = FProcess->GlobalVariable(name);
  for (const auto& v : FExtra->Variables)
    if (rtl::SameText(v.Name, name)) {
      found = v;
      if (auto it = FOwnValues.find(rtl::LowerCase(v.Name)); it != FOwnValues.end()) found->Value = it->second;
    }
  return found;
}

// Must store where Variable reads. The thread's own variables go to FOwnValues and stay private to
// it; other names go to the process and change for the other threads too.
void TDebugThread::Assign(const std::string& name, const std::string& value) {
  if (FExtra && std::any_of(FExtra->Variables.begin(), FExtra->Variables.end(),
                            [&](const TScriptVariable& v) { return rtl::SameText(v.Name, name); })) {
    FOwnValues[rtl::LowerCase(name)] = value;
    return;
  }
  FProcess->SetValue(name, value);
}

void TDebugThread::Defer(const TScriptVariable& var, std::function<void()> complete) {
  // Held by the answer, so the thread outlives the wait even if the caller has released it.
  rtl::IntfPtr<TDebugThread> self(this);
  // Until the answer is given, Evaluate and Modify on this thread return erBusy; at most one
  // deferred request is open per thread.
  FDeferredPending = true;
  auto fire = [self, complete = std::move(complete)] {
    self->FDeferredTimer = 0;
    self->FDeferredPending = false;
    // A program that ended in the meantime gets no answer: the notifiers are not called and a
    // pending assignment is not made.
    if (self->FProcess && !self->FProcess->Ended()) complete();
  };
  // Takes precedence over DeferMs, which is ignored for such a variable.
  if (var.DeferToCommand) {
    FDeferredTimer = 0;
    FCommandAnswer = fire;
    std::function<void(bool)> answered;
    // The debugger may have been told to answer before anything was asked. Such a request is
    // waiting in its list; it is taken here and the answer goes out at once. The confirmation is
    // queued after the answer so that it comes second.
    if (FProcess->Debugger() && FProcess->Debugger()->TakeAnswerRequest(answered) && AnswerNow())
      rtl::MainLoop::Post([answered] { answered(true); }, this);
    return;
  }
  const int64_t ms = var.DeferMs;
  // Even without a delay the answer goes through the queue. Evaluate and Modify must first return
  // erDeferred, or the notifier would hear of a completion its caller doesn't yet expect.
  if (ms <= 0) {
    rtl::MainLoop::Post(fire, this);
    FDeferredTimer = 0;
    return;
  }
  // The delay is capped because the timer takes 32 bits. Timers repeat, so the callback ends its
  // own timer before it answers.
  FDeferredTimer = rtl::SetTimer(nullptr, 0, static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX)),
                                 [fire](rtl::HWND, rtl::UINT, rtl::UINT_PTR id, uint32_t) {
                                   rtl::KillTimer(nullptr, id);
                                   fire();
                                 });
}

ota::TOTAEvaluateResult TDebugThread::Evaluate(const std::string& exprStr, char* resultStr, uint32_t resultStrSize,
                                               bool& canModify, bool allowSideEffects, const char*,
                                               uint64_t& resultAddr, uint32_t& resultSize, uint32_t& resultVal) {
  // The outputs are reset before the first return, so a caller reads defined values for errors,
  // busy and deferred answers alike.
  canModify = false;
  resultAddr = 0;
  resultSize = 0;
  resultVal = 0;
  Copy("", resultStr, resultStrSize);
  if (!Accessible()) {
    Copy("Process not accessible", resultStr, resultStrSize);
    return ota::erError;
  }
  if (FDeferredPending) return ota::erBusy;
  const std::string expr = rtl::Trim(exprStr);
  // The whole trimmed expression is looked up as a variable name; nothing is computed. "Count + 1"
  // is an undeclared identifier even where Count exists.
  std::optional<TScriptVariable> var = Variable(expr);
  if (!var) {
    Copy("E2003 Undeclared identifier: '" + expr + "'", resultStr, resultStrSize);
    return ota::erError;
  }
  // Remembered for Modify, which takes no expression of its own. It is set before the checks
  // below, so a variable whose evaluation is refused or deferred becomes the target as well, while
  // an undeclared name leaves the earlier target in place.
  FLastExpr = var->Name;
  if (!var->Error.empty()) {
    Copy(var->Error, resultStr, resultStrSize);
    return ota::erError;
  }
  if (var->NeedsCode) {
    if (!allowSideEffects) {
      Copy("Evaluating " + var->Name + " would run code in the process (side effects are not allowed)", resultStr,
           resultStrSize);
      return ota::erError;
    }
    rtl::IntfPtr<TDebugThread> self(this);
    // The variable is captured by value, so the answer reports what it held when it was asked for,
    // even if another thread assigns to it in the meantime.
    Defer(*var, [self, expr, v = *var] {
      for (auto& [index, n] : self->FNotifiers.Snapshot()) {
        Guarded("EvaluateComplete", [&] {
          rtl::IntfPtr<ota::IOTAThreadNotifier160> newer;
          // A notifier that supports the newer interface is called through it, with a 64-bit
          // address; others get the 32-bit call. No notifier gets both.
          if (rtl::Supports<ota::IOTAThreadNotifier160>(n.get(), newer))
            newer->EvaluateComplete(expr, v.Value, v.CanModify, uint64_t{0}, static_cast<uint32_t>(v.Value.size()), 0);
          else
            n->EvaluateComplete(expr, v.Value, v.CanModify, uint32_t{0}, static_cast<uint32_t>(v.Value.size()), 0);
        });
      }
    });
    return ota::erDeferred;
  }
  canModify = var->CanModify;
  // The full length of the value, even if the copy below had to cut it, so a caller can tell that
  // its buffer was too small.
  resultSize = static_cast<uint32_t>(var->Value.size());
  Copy(var->Value, resultStr, resultStrSize);
  return ota::erOK;
}

ota::TOTAEvaluateResult TDebugThread::Modify(const std::string& valueStr, char* resultStr, uint32_t resultStrSize,
                                             int& resultVal) {
  resultVal = 0;
  Copy("", resultStr, resultStrSize);
  if (!Accessible()) {
    Copy("Process not accessible", resultStr, resultStrSize);
    return ota::erError;
  }
  if (FDeferredPending) return ota::erBusy;
  // Looked up again and not remembered from Evaluate, so the check for CanModify uses the variable
  // as it stands at the present execution point. A name no longer known there is reported like a
  // missing evaluation.
  std::optional<TScriptVariable> var = FLastExpr.empty() ? std::nullopt : Variable(FLastExpr);
  if (!var) {
    Copy("No expression has been evaluated", resultStr, resultStrSize);
    return ota::erError;
  }
  if (!var->CanModify) {
    Copy("Cannot modify " + var->Name, resultStr, resultStrSize);
    return ota::erError;
  }
  // A string is assigned through the debuggee's memory manager: code runs, and the answer comes later.
  const bool isString = !var->Value.empty() && var->Value.front() == '\'';
  if (var->NeedsCode || isString) {
    rtl::IntfPtr<TDebugThread> self(this);
    // The assignment happens when the answer is given and not when it is asked for. Until then the
    // old value stays, and it stays for good if the program ends first.
    Defer(*var, [self, name = var->Name, valueStr] {
      self->Assign(name, valueStr);
      for (auto& [index, n] : self->FNotifiers.Snapshot())
        Guarded("ModifyComplete", [&] { n->ModifyComplete(name, valueStr, 0); });
    });
    return ota::erDeferred;
  }
  Assign(var->Name, valueStr);
  Copy(valueStr, resultStr, resultStrSize);
  return ota::erOK;
}

// ---- the process -----------------------------------------------------------------------------------------

std::string TDebugProcess::ProcessSuffix() const {
  return (FDebugger && FDebugger->German() ? " Prozess " : " Process ") + Name() + " (" + std::to_string(FPid) + ")";
}

rtl::IntfPtr<ota::IOTAThread> TDebugProcess::GetCurrentThread() {
  if (FEnded || !FCurrentThread) return nullptr;
  return static_cast<ota::IOTAThread*>(FCurrentThread.get());
}

void TDebugProcess::SetCurrentThread(const rtl::IntfPtr<ota::IOTAThread>& thread) {
  // Compares object identity. A null thread, or one that isn't in this process, matches nothing
  // and leaves the current thread as it was.
  for (auto& t : FThreads)
    if (static_cast<ota::IOTAThread*>(t.get()) == thread.get()) FCurrentThread = t;
}

rtl::IntfPtr<ota::IOTAThread> TDebugProcess::GetThread(int index) {
  if (FEnded || index < 0 || index >= static_cast<int>(FThreads.size())) return nullptr;
  return static_cast<ota::IOTAThread*>(FThreads[static_cast<size_t>(index)].get());
}

std::optional<TScriptVariable> TDebugProcess::GlobalVariable(const std::string& name) const {
  std::optional<TScriptVariable> found;
  for (const auto& v : FScript.Variables)
    if (rtl::SameText(v.Name, name)) found = v;
  if (found)
    if (auto it = FValues.find(rtl::LowerCase(found->Name)); it != FValues.end()) found->Value = it->second;
  return found;
}

std::optional<TScriptVariable> TDebugProcess::Variable(const std::string& name) const {
  std::optional<TScriptVariable> found;
  auto take = [&](const std::vector<TScriptVariable>& vars) {
    for (const auto& v : vars)
      if (rtl::SameText(v.Name, name)) found = v;
  };
  take(FScript.Variables);
  // Takes the script's variables and then those of the statements up to and including the
  // execution point, the later one winning. If the script says i is 0, statement 0 says 1 and
  // statement 2 says 5, the value is 1 at statement 1 and 5 at statement 2. The limit guards the
  // case where FPos is already past the end.
  const size_t upTo = std::min(FPos + 1, FScript.Statements.size());
  for (size_t i = 0; i < upTo; ++i) take(FScript.Statements[i].Variables);
  if (found)
    if (auto it = FValues.find(rtl::LowerCase(found->Name)); it != FValues.end()) found->Value = it->second;
  return found;
}

// A breakpoint is valid where some statement of this run has its file and line. Statements without
// a file can't carry one, and those left out because of the run parameters don't count.
bool TDebugProcess::BreakpointValid(const std::string& file, int line) const {
  if (FEnded) return false;
  return std::any_of(FScript.Statements.begin(), FScript.Statements.end(), [&](const TScriptStatement& s) {
    return !s.File.empty() && s.Line == line && SamePath(FullPath(s.File), file);
  });
}

bool TDebugProcess::Launch(const std::string& standIn, const std::string& runParams, std::string& error) {
  if (standIn.empty() || !rtl::FileExists(standIn)) {
    error = "the program that stands in for " + Name() + " was not found: \"" + standIn + "\"";
    return false;
  }
  try {
    FDir = rtl::CreateTempDir("zant-debuggee");
    const std::string exe = rtl::CombinePath(FDir, Name());
    rtl::WriteFileAtomic(exe, rtl::ReadFileBytes(standIn));
    ::chmod(exe.c_str(), 0755);
    const std::string script = rtl::CombinePath(FDir, "debuggee.script");
    // The child waits until the file "exit" appears beside it and then ends with the scripted
    // code. Exit creates that file, so both places must agree on its name and directory.
    rtl::WriteFileAtomic(script, "wait-file " + rtl::CombinePath(FDir, "exit") + "\nexit " +
                                     std::to_string(FScript.ExitCode) + "\n");
    win::TProcessStartInfo info;
    // The run parameters are appended as written, since they may hold several arguments; just the
    // program's path is quoted.
    info.CommandLine = win::QuoteArgument(exe) + (runParams.empty() ? "" : " " + runParams);
    info.WorkingDirectory = FProjectDir;
    // A debugged program never outlives its debugger: it ends with the IDE, even one that crashed. The signal
    // follows the thread that starts it, the IDE's main thread, which lasts as long as the IDE.
    info.SetVariables = {{"ZANT_FAKEPROG_SCRIPT", script},
                         {"ZANT_FAKEPROG_RECORD", rtl::CombinePath(FDir, "record.json")},
                         {"ZANT_FAKEPROG_PARENT", std::to_string(::getpid())}};
    info.StdOutput = win::TStdStream::Null;
    info.StdError = win::TStdStream::Null;
    FChild = std::make_unique<win::TChildProcess>();
    if (!FChild->Start(info)) {
      error = "the program could not be started (error " + std::to_string(win::GetLastError()) + ")";
      return false;
    }
    FPid = static_cast<uint32_t>(FChild->ProcessId());
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

void TDebugProcess::Begin() {
  const bool de = FDebugger->German();
  FDebugger->Log((de ? "Modul laden: " : "Module Load: ") + Name() +
                 (de ? ". Mit Debug-Infos. Basisadresse: $00400000." : ". Has Debug Info. Base Address: $00400000.") +
                 ProcessSuffix());
  // The main thread takes the process id as its thread id. Script threads continue from there:
  // with process id 500 they are 501, 502 and so on, in script order.
  FThreads.push_back(new TDebugThread(this, FPid, std::nullopt));
  FCurrentThread = FThreads.front();
  FDebugger->Log((de ? "Thread-Start: Thread-ID: " : "Thread Start: Thread ID: ") + std::to_string(FPid) + "." +
                 ProcessSuffix());
  // Set before the notifiers are told, so one that asks for the state in ProcessCreated sees a
  // running process.
  FState = ota::psRunning;
  rtl::IntfPtr<ota::IOTAProcess> self(this);
  FDebugger->EachNotifier("ProcessCreated", [&](ota::IOTADebuggerNotifier& n) { n.ProcessCreated(self); });
  // A notifier may end the program from its callback, so FEnded is tested on each pass and again
  // after the loop. A process notifier added during ProcessCreated is in time for the script's
  // threads; the main thread exists by then and is not announced to it.
  for (size_t i = 0; i < FScript.Threads.size() && !FEnded; ++i) {
    const uint32_t id = FPid + 1 + static_cast<uint32_t>(i);
    rtl::IntfPtr<TDebugThread> thread(new TDebugThread(this, id, FScript.Threads[i]));
    FThreads.push_back(thread);
    FDebugger->Log((de ? "Thread-Start: Thread-ID: " : "Thread Start: Thread ID: ") + std::to_string(id) + "." +
                   ProcessSuffix());
    rtl::IntfPtr<ota::IOTAThread> intf(static_cast<ota::IOTAThread*>(thread.get()));
    for (auto& [index, n] : FNotifiers.Snapshot()) Guarded("ThreadCreated", [&] { n->ThreadCreated(intf); });
  }
  if (FEnded) return;
  NoteWaits();
  BuildForms();
  rtl::IntfPtr<TDebugProcess> keep(this);
  // Polls four times a second for a child that ended by itself. The timer holds a reference to the
  // process and is stopped in EndProcess or FreeResources.
  FWatchTimer = rtl::SetTimer(nullptr, 0, 250, [keep](rtl::HWND, rtl::UINT, rtl::UINT_PTR, uint32_t) { keep->Watch(); });
  // The first statement runs from the main loop, after Begin has returned and the forms are built.
  Schedule(0);
}

void TDebugProcess::NoteWaits() {
  // Works the id out from the position in the script, by the same FPid + 1 + i that Begin uses.
  // The two must change together, or waits would be recorded for the wrong threads.
  auto idOf = [&](const std::string& name) -> uint32_t {
    if (rtl::SameText(name, kMainThreadName)) return FPid;
    for (size_t i = 0; i < FScript.Threads.size(); ++i)
      if (rtl::SameText(FScript.Threads[i].Name, name)) return FPid + 1 + static_cast<uint32_t>(i);
    return 0;
  };
  for (auto& t : FThreads) win::NoteThread(FPid, t->GetOSThreadID());
  for (size_t i = 0; i < FScript.Threads.size(); ++i)
    if (const auto& wait = FScript.Threads[i].Wait)
      win::SetThreadWait(FPid + 1 + static_cast<uint32_t>(i), {wait->Object, wait->Name, idOf(wait->Owner)});
}

void TDebugProcess::BuildForms() {
  const std::string prefix = FDebugger->German() ? "Debug-Ausgabe: " : "Debug Output: ";
  // A plain pointer on purpose of ownership: the process owns the forms and drops them before it
  // goes, while a counted reference held by them would keep the process alive in a circle.
  TDebugProcess* self = this;
  FForms = std::make_unique<TDebuggeeForms>(FMainSource, FPid, FScript.Handlers, [self, prefix](const std::string& line) {
    if (self->FDebugger && !self->FEnded) self->FDebugger->Log(prefix + line + self->ProcessSuffix());
  });
}

void TDebugProcess::Watch() {
  // A program that ended on its own (or was killed) ends its session as the IDE notices it.
  if (FEnded || !FChild || FChild->Running()) return;
  EndProcess(FChild->ExitCode());
}

void TDebugProcess::Schedule(int64_t ms) {
  // Queued and not called directly, so Begin and Continue return before the next statement runs.
  // The call is queued under this object, which is how KillTimers can withdraw it.
  if (ms <= 0) {
    rtl::IntfPtr<TDebugProcess> keep(this);
    rtl::MainLoop::Post([keep] { keep->Advance(); }, this);
    return;
  }
  rtl::IntfPtr<TDebugProcess> keep(this);
  FTimer = rtl::SetTimer(nullptr, 0, static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX)),
                         [keep](rtl::HWND, rtl::UINT, rtl::UINT_PTR id, uint32_t) {
                           rtl::KillTimer(nullptr, id);
                           keep->FTimer = 0;
                           keep->Advance();
                         });
}

// Stops what would move the program on, but leaves the watch timer running, so a child that dies
// while the program is halted is still noticed.
void TDebugProcess::KillTimers() {
  if (FTimer) rtl::KillTimer(nullptr, FTimer);
  FTimer = 0;
  rtl::MainLoop::RemoveQueued(this);
}

bool TDebugProcess::ConditionHolds(const std::string& condition) const {
  const std::string c = rtl::Trim(condition);
  if (c.empty()) return true;
  // The two-character operators must come first. In "Count>=10", a search for "=" would split off
  // "Count>" as the name; as it stands, ">=" is found first and gives Count and 10.
  static const char* const kOps[] = {"<>", "<=", ">=", "=", "<", ">"};
  for (const char* op : kOps) {
    const size_t at = c.find(op);
    if (at == std::string::npos) continue;
    std::optional<TScriptVariable> var = Variable(rtl::Trim(c.substr(0, at)));
    if (!var) return true;  // a condition the evaluator cannot read stops, as the IDE does
    std::string literal = rtl::Trim(c.substr(at + std::strlen(op)));
    if (literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'') literal = literal.substr(1, literal.size() - 2);
    int cmp;
    double a = 0, b = 0;
    // Compared as numbers if both sides are numbers, so 10 is greater than 9, which a text
    // comparison would turn round. Otherwise letter case is ignored.
    if (rtl::TryStrToFloat(var->Value, a) && rtl::TryStrToFloat(literal, b)) cmp = a < b ? -1 : a > b ? 1 : 0;
    else cmp = rtl::CompareText(var->Value, literal);
    const std::string o = op;
    if (o == "=") return cmp == 0;
    if (o == "<>") return cmp != 0;
    if (o == "<") return cmp < 0;
    if (o == ">") return cmp > 0;
    if (o == "<=") return cmp <= 0;
    return cmp >= 0;
  }
  // A condition without a comparison operator counts as true, so its breakpoint stops.
  return true;
}

bool TDebugProcess::ShouldStop(const TScriptStatement& s) const {
  // Depth decides where a step ends. After a halt at depth 1, stepping over passes statements of
  // depth 2 and stops at depth 1 or 0; running until return passes 2 and 1 and stops at 0. If the
  // step doesn't stop here, the breakpoints are still checked, so one inside a stepped-over call
  // takes effect.
  switch (FStep) {
    case TStep::Into: return true;
    case TStep::Over:
      if (s.Depth <= FStepDepth) return true;
      break;
    case TStep::Out:
      if (s.Depth < FStepDepth) return true;
      break;
    case TStep::None: break;
  }
  if (s.File.empty() || !FDebugger) return false;
  const std::string full = FullPath(s.File);
  for (auto& bp : FDebugger->Breakpoints())
    if (bp->GetEnabled() && bp->GetLineNumber() == s.Line && SamePath(bp->GetFileName(), full) &&
        ConditionHolds(bp->GetExpression()))
      return true;
  return false;
}

void TDebugProcess::NotifyThreads(ota::TOTANotifyReason reason) {
  // A halt makes the thread that halted (the main thread) current again, whichever was switched to.
  if (reason != ota::nrRunning && !FThreads.empty()) FCurrentThread = FThreads.front();
  if (FCurrentThread) FCurrentThread->Notify(reason);
}

void TDebugProcess::Halt(ota::TOTANotifyReason reason) {
  // First of all, since a wait or a queued Advance left over would carry the program on after the
  // halt. The step is cleared as well, so that a later plain run doesn't inherit it.
  KillTimers();
  FState = ota::psStopped;
  FStep = TStep::None;
  NotifyThreads(reason);
}

void TDebugProcess::Continue() {
  FState = ota::psRunning;
  NotifyThreads(ota::nrRunning);
  Schedule(0);
}

void TDebugProcess::Advance() {
  assert(rtl::MainLoop::IsMainThread());
  // Ending the program, or a notifier reached from here, can release the last outside reference;
  // this one keeps the object valid until the method returns.
  rtl::IntfPtr<TDebugProcess> keep(this);
  // Each pass takes the statement at FPos through arrival, effects and wait, then moves on.
  // Statements that take no time run within one call: three of them without breakpoints pass here
  // in a row, and the fourth pass calls Exit. The method returns early to halt, idle or wait, and
  // the FExecuting group of flags tells the next call where to go on.
  while (!FEnded && FState == ota::psRunning) {
    if (!FExecuting) {
      if (FPos >= FScript.Statements.size()) {
        Exit();
        return;
      }
      // Tested on arrival alone. Once FExecuting is set, resuming the statement doesn't stop at
      // the same breakpoint again.
      if (ShouldStop(FScript.Statements[FPos])) {
        Halt(ota::nrStopped);
        return;
      }
      FExecuting = true;
      FEffectsDone = false;
      FWaited = false;
    }
    const TScriptStatement& s = FScript.Statements[FPos];
    if (!FEffectsDone) {
      // Set before the effects take place, because RaiseException may leave this method with the
      // statement unfinished. On resuming, the output and the exception must not come a second
      // time.
      FEffectsDone = true;
      if (!s.Output.empty())
        FDebugger->Log((FDebugger->German() ? "Debug-Ausgabe: " : "Debug Output: ") + s.Output + ProcessSuffix());
      if (s.Exception && !RaiseException(s)) return;
      // Notifiers and the modal dialog run other code, which may have halted or ended the program
      // in the meantime.
      if (FEnded || FState != ota::psRunning) return;
    }
    if (s.Idle) return;  // the program waits here until it is paused or ended
    if (s.DurationMs > 0 && !FWaited) {
      FWaited = true;
      Schedule(s.DurationMs);
      return;
    }
    FExecuting = false;
    ++FPos;
  }
}

bool TDebugProcess::RaiseException(const TScriptStatement& s) {
  const bool de = FDebugger->German();
  const std::string& cls = s.Exception->ClassName;
  const std::string& msg = s.Exception->Message;
  FDebugger->Log(de ? "Erste Exception bei $0040A1B2. Exception-Klasse " + cls + " mit Meldung '" + msg + "'." +
                          ProcessSuffix()
                    : "First chance exception at $0040A1B2. Exception class " + cls + " with message '" + msg + "'." +
                          ProcessSuffix());
  // Set before the notification and kept while the dialog is open. Pause and Run both do nothing
  // in this state, so the dialog's answer decides how the program goes on.
  FState = ota::psException;
  NotifyThreads(ota::nrException);
  if (FEnded) return false;
  const std::string text =
      de ? "Im Projekt " + Name() + " ist eine Exception der Klasse " + cls + " mit der Meldung '" + msg +
               "' aufgetreten."
         : "Project " + Name() + " raised exception class " + cls + " with message '" + msg + "'.";
  auto* dialog = vcl::CreateForm<TExceptionNotificationDlg>(vcl::Application, text, de);
  vcl::TModalResult result = vcl::mrAbort;
  // The modal loop lets other main-thread work run, including the end of the session. The
  // reference keeps the object for the test of FEnded afterwards.
  rtl::IntfPtr<TDebugProcess> keep(this);
  try {
    result = dialog->ShowModal();
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
  if (FEnded) return false;
  if (result != vcl::mrOk) {
    // Break: the execution point stays on the raising statement; going on lets the program handle it.
    FState = ota::psStopped;
    FStep = TStep::None;
    NotifyThreads(ota::nrStopped);
    return false;
  }
  FState = ota::psRunning;
  NotifyThreads(ota::nrRunning);
  return true;
}

void TDebugProcess::Pause() {
  if (FEnded || FState != ota::psRunning) return;
  Halt(ota::nrStopped);
}

void TDebugProcess::Run(ota::TOTARunMode mode) {
  if (FEnded || FState != ota::psStopped) return;
  switch (mode) {
    // The script knows statements and not instructions, so instruction steps behave like statement
    // steps. Modes not listed here simply run.
    case ota::ormStmtStepInto:
    case ota::ormInstStepInto: FStep = TStep::Into; break;
    case ota::ormStmtStepOver:
    case ota::ormInstStepOver: FStep = TStep::Over; break;
    case ota::ormRunUntilReturn: FStep = TStep::Out; break;
    default: FStep = TStep::None; break;
  }
  // The depth ShouldStop measures against: that of the statement the program is halted on, or 0
  // past the end of the script.
  FStepDepth = FPos < FScript.Statements.size() ? FScript.Statements[FPos].Depth : 0;
  if (!FExecuting) {
    // Stopped on arrival: the statement runs now, without stopping at it again.
    FExecuting = true;
    FEffectsDone = false;
    FWaited = false;
  } else {
    FWaited = false;  // a paused wait starts again
  }
  Continue();
}

void TDebugProcess::Exit() {
  if (FEnded) return;
  if (FChild && FChild->Running()) {
    // Lets the child end by itself with the scripted code. The main thread waits up to five
    // seconds for it and then kills it with that same code, so that the log shows the expected
    // value either way.
    rtl::WriteFileAtomic(rtl::CombinePath(FDir, "exit"), "");
    if (FChild->WaitFor(5000) != win::TWaitResult::Exited) FChild->Terminate(FScript.ExitCode);
  }
  EndProcess(FChild ? FChild->ExitCode() : FScript.ExitCode);
}

void TDebugProcess::EndProcess(uint32_t code) {
  if (FEnded) return;
  KillTimers();
  if (FWatchTimer) rtl::KillTimer(nullptr, FWatchTimer);
  FWatchTimer = 0;
  const bool de = FDebugger && FDebugger->German();
  // The threads are reported in reverse order of their creation, and while FEnded is still false,
  // so a notifier can still query the thread it is told about. The loop works on a copy of the
  // list.
  auto threads = FThreads;
  for (auto it = threads.rbegin(); it != threads.rend(); ++it) {
    if (FDebugger)
      FDebugger->Log((de ? "Thread-Ende: Thread-ID: " : "Thread Exit: Thread ID: ") +
                     std::to_string((*it)->GetOSThreadID()) + "." + ProcessSuffix());
    rtl::IntfPtr<ota::IOTAThread> intf(static_cast<ota::IOTAThread*>(it->get()));
    for (auto& [index, n] : FNotifiers.Snapshot()) Guarded("ThreadDestroyed", [&] { n->ThreadDestroyed(intf); });
  }
  // Must come before the forms are released: the output callback from BuildForms tests it and
  // stays silent for handlers that run while the windows go away.
  FEnded = true;
  FState = ota::psTerminated;
  FForms.reset();  // the program's windows go with it
  // Clients may hold thread interfaces for longer than the program lives. Detaching clears their
  // pointer to this process and drops their pending answers.
  for (auto& t : FThreads) t->Detach();
  win::ForgetProcessThreads(FPid);
  if (FDebugger)
    FDebugger->Log(de ? "Prozess " + Name() + " (" + std::to_string(FPid) + ") beendet mit Exit-Code " +
                            std::to_string(code)
                      : "Process " + Name() + " (" + std::to_string(FPid) + ") Exited with Exit Code " +
                            std::to_string(code));
  // The session closes in a later turn even without a delay. Until then the process is still the
  // debugger's current one and reports psTerminated.
  if (FScript.CloseSessionMs <= 0) {
    rtl::IntfPtr<TDebugProcess> keep(this);
    rtl::MainLoop::Post([keep] { keep->CloseSession(); }, this);
    return;
  }
  rtl::IntfPtr<TDebugProcess> keep(this);
  FCloseTimer = rtl::SetTimer(nullptr, 0, static_cast<uint32_t>(std::min<int64_t>(FScript.CloseSessionMs, UINT32_MAX)),
                              [keep](rtl::HWND, rtl::UINT, rtl::UINT_PTR id, uint32_t) {
                                rtl::KillTimer(nullptr, id);
                                keep->FCloseTimer = 0;
                                keep->CloseSession();
                              });
}

void TDebugProcess::Terminate() {
  if (FClosed) return;
  if (!FEnded) {
    // Unlike Exit, this doesn't let the child finish: it is killed with code 1, and the session
    // closes at once instead of after CloseSessionMs. For a program that has already ended, only
    // the closing is left to do.
    if (FChild) FChild->Terminate(1);
    EndProcess(FChild ? FChild->ExitCode() : 1);
  }
  CloseSession();
}

void TDebugProcess::CloseSession() {
  if (FClosed) return;
  // Set first, so that a nested call from a notifier returns at once. The reference taken next is
  // needed because FreeResources drops the queued calls and timers that may hold the last ones,
  // and SessionEnded gives up the debugger's own.
  FClosed = true;
  rtl::IntfPtr<TDebugProcess> keep(this);
  FreeResources();
  if (TDebugger* debugger = FDebugger) {
    FDebugger = nullptr;
    debugger->SessionEnded(*this);
  }
}

// Called from CloseSession and again from the destructor, so each resource is reset after its
// release and a second call finds nothing to do. The child must be stopped before its directory is
// removed, since it runs from there.
void TDebugProcess::FreeResources() {
  FForms.reset();
  rtl::MainLoop::RemoveQueued(this);
  if (FTimer) rtl::KillTimer(nullptr, FTimer);
  if (FWatchTimer) rtl::KillTimer(nullptr, FWatchTimer);
  if (FCloseTimer) rtl::KillTimer(nullptr, FCloseTimer);
  FTimer = FWatchTimer = FCloseTimer = 0;
  if (FChild && FChild->Running()) FChild->Terminate(1);
  FChild.reset();
  if (!FDir.empty()) rtl::RemoveDirTree(FDir);
  FDir.clear();
}

// ---- breakpoints and the services ------------------------------------------------------------------------

namespace {

// Clients can hold a breakpoint after it was removed or the debugger is gone. FDebugger is cleared
// in both cases, and the breakpoint then reports itself as not valid while its own data stays
// readable.
class TSourceBreakpoint : public rtl::TInterfacedObject<ota::IOTASourceBreakpoint> {
 public:
  TSourceBreakpoint(TDebugger* debugger, std::string file, int line)
      : FDebugger(debugger), FFile(std::move(file)), FLine(line) {}
  bool GetEnabled() override { return FEnabled; }
  void SetEnabled(bool enabled) override { FEnabled = enabled; }
  std::string GetExpression() override { return FExpression; }
  void SetExpression(const std::string& expression) override { FExpression = expression; }
  bool ValidInProcess(const rtl::IntfPtr<ota::IOTAProcess>& process) override {
    if (!FDebugger || !process || !FDebugger->Current()) return false;
    if (static_cast<ota::IOTAProcess*>(FDebugger->Current()) != process.get()) return false;
    return FDebugger->Current()->BreakpointValid(FFile, FLine);
  }
  bool ValidInCurrentProcess() override {
    return FDebugger && FDebugger->Current() && FDebugger->Current()->BreakpointValid(FFile, FLine);
  }
  std::string GetFileName() override { return FFile; }
  int GetLineNumber() override { return FLine; }
  TDebugger* FDebugger;

 private:
  std::string FFile;
  int FLine;
  bool FEnabled = true;
  std::string FExpression;
};

// May outlive the debugger, whose destructor clears FDebugger. From then on the counts are 0, the
// objects null and AddNotifier gives -1. There is at most one process, the current session.
class TDebuggerServicesObj : public rtl::TInterfacedObject<ota::IOTADebuggerServices> {
 public:
  explicit TDebuggerServicesObj(TDebugger* debugger) : FDebugger(debugger) {}
  int AddNotifier(const rtl::IntfPtr<ota::IOTADebuggerNotifier>& notifier) override {
    return FDebugger ? FDebugger->AddNotifier(notifier) : -1;
  }
  void RemoveNotifier(int index) override {
    if (FDebugger) FDebugger->RemoveNotifier(index);
  }
  int GetProcessCount() override { return FDebugger && FDebugger->Current() ? 1 : 0; }
  rtl::IntfPtr<ota::IOTAProcess> GetProcess(int index) override { return index == 0 ? GetCurrentProcess() : nullptr; }
  rtl::IntfPtr<ota::IOTAProcess> GetCurrentProcess() override {
    if (!FDebugger || !FDebugger->Current()) return nullptr;
    return static_cast<ota::IOTAProcess*>(FDebugger->Current());
  }
  int GetSourceBkptCount() override { return FDebugger ? static_cast<int>(FDebugger->Breakpoints().size()) : 0; }
  rtl::IntfPtr<ota::IOTASourceBreakpoint> GetSourceBkpt(int index) override {
    if (!FDebugger || index < 0 || index >= GetSourceBkptCount()) return nullptr;
    return FDebugger->Breakpoints()[static_cast<size_t>(index)];
  }
  rtl::IntfPtr<ota::IOTASourceBreakpoint> NewSourceBreakpoint(const std::string& fileName, int lineNumber,
                                                              const rtl::IntfPtr<ota::IOTAProcess>&) override {
    // A missing file name or a line below 1 gives null. The process argument is not used, and a
    // second breakpoint at the same place is accepted as one of its own.
    if (!FDebugger || fileName.empty() || lineNumber < 1) return nullptr;
    rtl::IntfPtr<ota::IOTASourceBreakpoint> bp(new TSourceBreakpoint(FDebugger, fileName, lineNumber));
    // Listed before the notifiers are told, so they already find it through GetSourceBkpt.
    FDebugger->Breakpoints().push_back(bp);
    rtl::IntfPtr<ota::IOTABreakpoint> base(bp.get());
    FDebugger->EachNotifier("BreakpointAdded", [&](ota::IOTADebuggerNotifier& n) { n.BreakpointAdded(base); });
    return bp;
  }
  void RemoveBreakpoint(const rtl::IntfPtr<ota::IOTABreakpoint>& breakpoint) override {
    if (!FDebugger || !breakpoint) return;
    auto& list = FDebugger->Breakpoints();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& bp) {
      return static_cast<ota::IOTABreakpoint*>(bp.get()) == breakpoint.get();
    });
    if (it == list.end()) return;
    // Holds the breakpoint after it leaves the list, so that it can be detached and the notifiers
    // told. They find it already gone from the list.
    rtl::IntfPtr<ota::IOTASourceBreakpoint> gone = *it;
    list.erase(it);
    static_cast<TSourceBreakpoint*>(gone.get())->FDebugger = nullptr;
    FDebugger->EachNotifier("BreakpointDeleted", [&](ota::IOTADebuggerNotifier& n) { n.BreakpointDeleted(breakpoint); });
  }
  TDebugger* FDebugger;
};

std::string DefaultStandIn() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  // Goes up from the program's directory to its parent: /opt/x/bin/ide gives
  // /opt/x/tools/fakeprog. If the link can't be read the result is empty, which Launch reports as
  // a program that was not found.
  return (self.parent_path().parent_path() / "tools" / "fakeprog").string();
}

}  // namespace

// ---- the debugger ----------------------------------------------------------------------------------------

TDebugger::TDebugger(TIde& ide) : FIde(ide) {
  FServices = static_cast<ota::IOTADebuggerServices*>(new TDebuggerServicesObj(this));
}

TDebugger::~TDebugger() {
  // The session ends while the notifiers are still registered, so they hear of its end. After that
  // the breakpoints and the services object lose their pointer to the debugger, because clients
  // may still hold them.
  Shutdown();
  for (auto& bp : FBreakpoints) static_cast<TSourceBreakpoint*>(bp.get())->FDebugger = nullptr;
  FBreakpoints.clear();
  FNotifiers.Clear();
  static_cast<TDebuggerServicesObj*>(static_cast<ota::IOTADebuggerServices*>(FServices.get()))->FDebugger = nullptr;
}

void TDebugger::Shutdown() {
  // The local reference is needed because Terminate leads to SessionEnded, which clears FCurrent
  // while the process is still at work.
  if (rtl::IntfPtr<TDebugProcess> process = FCurrent) process->Terminate();
  FCurrent = nullptr;
}

std::string TDebugger::StandInProgram() const { return FStandIn.empty() ? DefaultStandIn() : FStandIn; }

void TDebugger::SetScript(const std::string& projectFile, TDebugScript script) {
  // The key is the full path in lower case. ScriptFor folds the case but doesn't expand, so the
  // name it is given must already be a full path.
  FScripts[rtl::LowerCase(rtl::ExpandFileName(projectFile))] = std::move(script);
}

bool TDebugger::German() const { return rtl::StartsText("de", FIde.UILanguage()); }

int TDebugger::AddNotifier(const rtl::IntfPtr<ota::IOTADebuggerNotifier>& notifier) { return FNotifiers.Add(notifier); }

void TDebugger::RemoveNotifier(int index) { FNotifiers.Remove(index); }

template <class F>
void TDebugger::EachNotifier(const char* what, F&& f) {
  for (auto& [index, n] : FNotifiers.Snapshot()) Guarded(what, [&] { f(*n); });
}

void TDebugger::Log(const std::string& line) {
  // The log window is created with the first line, so FLog is null until then and Start has to
  // test it. The caption keeps the language in use at that moment.
  if (!FLog) {
    FLog = vcl::CreateForm<TDebugLogView>(FIde.MainForm());
    FLog->SetCaption(German() ? "Ereignisprotokoll" : "Event Log");
  }
  FLog->AddLine(line);
}

void TDebugger::AnswerDeferred(std::function<void(bool)> answered) {
  // Meets Defer from the other side. If a thread already has an answer waiting, the first such
  // thread gives it now; otherwise the request is kept and the next evaluation that waits for the
  // command uses it up. One call releases one answer.
  if (TDebugProcess* process = FCurrent.get())
    for (int i = 0; i < process->GetThreadCount(); ++i)
      if (static_cast<TDebugThread*>(process->GetThread(i).get())->AnswerNow()) {
        if (answered) rtl::MainLoop::Post([answered] { answered(true); });
        return;
      }
  FAnswerRequests.push_back(std::move(answered));
}

bool TDebugger::TakeAnswerRequest(std::function<void(bool)>& answered) {
  if (FAnswerRequests.empty()) return false;
  answered = std::move(FAnswerRequests.front());
  FAnswerRequests.erase(FAnswerRequests.begin());
  // An empty callback is replaced by one that does nothing, so Defer can call it without a test.
  if (!answered) answered = [](bool) {};
  return true;
}

void TDebugger::SessionEnded(TDebugProcess& process) {
  if (FCurrent.get() != &process) return;
  // Requests that no evaluation used up are told false. The list is emptied first, so they don't
  // carry over into the next session.
  for (auto& request : std::exchange(FAnswerRequests, {}))
    if (request) rtl::MainLoop::Post([request] { request(false); });
  rtl::IntfPtr<TDebugProcess> keep = FCurrent;
  // Cleared before the notifiers are told, so the services no longer report the process as
  // current. The reference above keeps the object alive for the callbacks.
  FCurrent = nullptr;
  rtl::IntfPtr<ota::IOTAProcess> intf(static_cast<ota::IOTAProcess*>(keep.get()));
  EachNotifier("ProcessDestroyed", [&](ota::IOTADebuggerNotifier& n) { n.ProcessDestroyed(intf); });
}

std::optional<TDebugScript> TDebugger::ScriptFor(const std::string& projectFile, const std::string& projectDir,
                                                 std::string& error) {
  auto it = FScripts.find(rtl::LowerCase(projectFile));
  // A script set through SetScript wins over the file beside the project, which for Demo.dproj is
  // Demo.debug.json. A file that exists but can't be parsed gives no script and an error, and
  // Start then refuses to run.
  if (it != FScripts.end()) return it->second;
  const std::string file = rtl::CombinePath(projectDir, rtl::ChangeFileExt(rtl::ExtractFileName(projectFile), "") + ".debug.json");
  if (!rtl::FileExists(file)) {
    // Without a script the program starts and waits in its message loop until it is ended.
    TDebugScript script;
    TScriptStatement idle;
    idle.Idle = true;
    idle.Routine = "(message loop)";
    script.Statements.push_back(idle);
    return script;
  }
  try {
    return TDebugScript::Parse(detail::ReadFileText(file));
  } catch (const std::exception& e) {
    error = "debug script " + file + ": " + e.what();
    return std::nullopt;
  }
}

bool TDebugger::RunCommand() {
  if (FCurrent) {
    // With a session open the command resumes a halted program and starts nothing new. While the
    // program runs, or its exception dialog is open, it has no effect but still returns true.
    if (FCurrent->Stopped() && FCurrent->GetProcessState() == ota::psStopped) FCurrent->Run(ota::ormRun);
    return true;
  }
  return Start();
}

void TDebugger::StepCommand(ota::TOTARunMode mode) {
  // Without a session a step does nothing; unlike RunCommand it doesn't start the program.
  if (FCurrent && FCurrent->GetProcessState() == ota::psStopped) FCurrent->Run(mode);
}

bool TDebugger::Start() {
  TProject* project = FIde.Projects().Active();
  if (!project) {
    detail::Log("Run: no active project");
    return false;
  }
  rtl::IntfPtr<TProject> keepProject(project);
  if (FIde.Projects().Builder().Compile({project}, ota::cmOTAMake, false, true) != ota::crOTASucceeded) return false;
  // Checked again after the compile, during which the project may have been closed or another
  // session started.
  if (project->Closed() || FCurrent) return false;
  std::string runParams;
  rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configs;
  if (rtl::Supports<ota::IOTAProjectOptionsConfigurations>(project->GetProjectOptions().get(), configs))
    if (auto platform = configs->GetActivePlatformConfiguration())
      runParams = rtl::Trim(platform->GetValue("Debugger_RunParams", true));
  const std::string projectDir = project->File().Dir();
  std::string error;
  std::optional<TDebugScript> script = ScriptFor(project->FileName(), projectDir, error);
  const std::string exe = project->TargetFile();
  if (FLog) FLog->LogTree()->Items()->Clear();  // a new session starts with an empty log
  if (!script) {
    Log(error);
    return false;
  }
  // The statements of this run: those its run parameters select.
  std::vector<TScriptStatement> taken;
  // The comparison looks for the script's text inside the run parameters, ignoring case; Pos gives
  // 0 if it is absent. With "/auto" as parameters, a statement with ifParams "/auto" stays and one
  // with unlessParams "/auto" goes; with no parameters it is the other way round. This has to come
  // before the process is built, as its positions index the filtered list.
  for (auto& s : script->Statements) {
    if (!s.IfParams.empty() && rtl::Pos(rtl::LowerCase(s.IfParams), rtl::LowerCase(runParams)) == 0) continue;
    if (!s.UnlessParams.empty() && rtl::Pos(rtl::LowerCase(s.UnlessParams), rtl::LowerCase(runParams)) > 0) continue;
    taken.push_back(s);
  }
  script->Statements = std::move(taken);
  rtl::IntfPtr<TDebugProcess> process(new TDebugProcess(*this, std::move(*script), exe, projectDir));
  if (!process->Launch(StandInProgram(), runParams, error)) {
    Log((German() ? "Das Programm " : "Could not start ") + rtl::ExtractFileName(exe) + ": " + error);
    return false;
  }
  // Set before Begin, so that notifiers told of the new process find it as the current one, and
  // because SessionEnded ignores a process that isn't. The main source must be known by then too,
  // as Begin builds the forms from it.
  FCurrent = process;
  process->SetMainSource(project->File().MainSource());
  process->Begin();
  return true;
}

TDebuggeeForms* TDebugger::DebuggeeForms() const { return FCurrent ? FCurrent->Forms() : nullptr; }

// ---- the Run menu ----------------------------------------------------------------------------------------

namespace {

// Gives the menu actions' events an object to be bound to. The main form owns it, as it owns the
// actions.
class TRunCommands : public vcl::TComponent {
 public:
  TRunCommands(vcl::TComponent* owner, TIde& ide) : vcl::TComponent(owner), FIde(ide) {}
  void RunExecute(vcl::TObject*) { FIde.Debugger().RunCommand(); }
  void TraceIntoExecute(vcl::TObject*) { FIde.Debugger().StepCommand(ota::ormStmtStepInto); }
  void StepOverExecute(vcl::TObject*) { FIde.Debugger().StepCommand(ota::ormStmtStepOver); }
  void UntilReturnExecute(vcl::TObject*) { FIde.Debugger().StepCommand(ota::ormRunUntilReturn); }

 private:
  TIde& FIde;
};

}  // namespace

void AddDebuggerActions(TIde& ide) {
  auto* commands = new TRunCommands(ide.MainForm(), ide);
  auto add = [&](const char* name, const char* caption, vcl::TNotifyEvent onExecute) {
    auto* action = new vcl::TAction(ide.MainForm());
    action->SetName(name);
    action->SetCaption(caption);
    action->SetCategory("Run");
    action->SetActionList(ide.ActionList());
    action->OnExecute = onExecute;
  };
  add("RunRunCommand", "&Run", vcl::TNotifyEvent::Bind<&TRunCommands::RunExecute>(commands));
  add("RunTraceIntoCommand", "&Trace Into", vcl::TNotifyEvent::Bind<&TRunCommands::TraceIntoExecute>(commands));
  add("RunStepOverCommand", "&Step Over", vcl::TNotifyEvent::Bind<&TRunCommands::StepOverExecute>(commands));
  add("RunUntilReturnCommand", "Run &Until Return",
      vcl::TNotifyEvent::Bind<&TRunCommands::UntilReturnExecute>(commands));
}

}  // namespace ide
