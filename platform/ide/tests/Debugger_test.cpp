// The scripted debugger: a run to a breakpoint, steps, pause and continue, the evaluator's answers, exceptions
// with their dialog, the end of the program and of its session, and the script reader's errors.
#include "ide/Debugger.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ZantTest.h"
#include "ide/Builder.h"
#include "ide/CodeEditor.h"
#include "ide/Projects.h"
#include "ide/TestIde.h"
#include "rtl/Clock.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "toolsapi/NotifierObject.h"
#include "win/WaitChain.h"
#include "IdeServices.h"

namespace {

using Lines = std::vector<std::string>;
using rtl::IntfPtr;
using namespace std::chrono_literals;

// Hears the debugger, its processes and threads, as the suite's notifiers do.
class Recorder : public ota::TNotifierObject<ota::IOTADebuggerNotifier, ota::IOTAProcessNotifier,
                                             ota::IOTAThreadNotifier160> {
 public:
  // The log is held by reference, so it must outlive the notifier. The fixture declares its log
  // before the IDE, and members are destroyed in reverse order, which keeps it valid to the end.
  explicit Recorder(Lines& log) : FLog(log) {}
  void ProcessCreated(const IntfPtr<ota::IOTAProcess>& p) override {
    // One object listens at three levels. It was registered with the debugger services and here
    // adds itself to the new process and to the threads that exist at this moment. ThreadCreated
    // below only logs, so a thread announced later gives no "thread stopped" or "thread running"
    // lines of its own.
    FLog.push_back("process created " + rtl::ExtractFileName(p->GetExeName()));
    p->AddNotifier(this);
    for (int i = 0; i < p->GetThreadCount(); ++i) p->GetThread(i)->AddNotifier(this);
  }
  void ProcessDestroyed(const IntfPtr<ota::IOTAProcess>&) override { FLog.push_back("process destroyed"); }
  void BreakpointAdded(const IntfPtr<ota::IOTABreakpoint>&) override { FLog.push_back("breakpoint added"); }
  void BreakpointDeleted(const IntfPtr<ota::IOTABreakpoint>&) override { FLog.push_back("breakpoint deleted"); }
  void ThreadCreated(const IntfPtr<ota::IOTAThread>& t) override { FLog.push_back("thread created " + t->GetThreadName()); }
  void ThreadDestroyed(const IntfPtr<ota::IOTAThread>& t) override {
    FLog.push_back("thread destroyed " + t->GetThreadName());
  }
  void ProcessModuleCreated(const IntfPtr<ota::IOTAProcessModule>&) override {}
  void ProcessModuleDestroyed(const IntfPtr<ota::IOTAProcessModule>&) override {}
  void ThreadNotify(ota::TOTANotifyReason reason) override {
    // The reason's numeric value is the index, so the names must stay in the order of the enum,
    // and a new reason needs a name here.
    static const char* const kNames[] = {"other", "running", "stopped", "exception", "fault"};
    FLog.push_back(std::string("thread ") + kNames[static_cast<int>(reason)]);
  }
  // The older overload writes a different line on purpose. A test that compares the whole log then
  // fails if the debugger calls this one as well as, or instead of, the overload with the 64-bit
  // address.
  void EvaluateComplete(const std::string&, const std::string&, bool, uint32_t, uint32_t, int) override {
    FLog.push_back("old evaluate complete");
  }
  void EvaluateComplete(const std::string& expr, const std::string& result, bool, uint64_t, uint32_t,
                        int code) override {
    FLog.push_back("evaluate complete " + expr + " = " + result + " (" + std::to_string(code) + ")");
  }
  void ModifyComplete(const std::string& expr, const std::string& result, int) override {
    FLog.push_back("modify complete " + expr + " := " + result);
  }

 private:
  Lines& FLog;
};

// Builds a statement with just its position, depth and routine. Output, exception, variables and
// the idle flag keep their defaults until a test sets them on the finished script.
ide::TScriptStatement At(const char* file, int line, int depth, const char* routine) {
  ide::TScriptStatement s;
  s.File = file;
  s.Line = line;
  s.Depth = depth;
  s.Routine = routine;
  return s;
}

class DebuggerTest : public ::testing::Test {
 protected:
  // The projects are copied to a temporary directory, so a test may replace files beside them. The
  // project has to be opened before GetActiveProject can return it, and the recorder is registered
  // before a test sets its first breakpoint, so that "breakpoint added" is the first line in the
  // log.
  void SetUp() override {
    FDir = rtl::CreateTempDir("ide-debugger");
    std::filesystem::copy(std::string(ZANT_IDE_FIXTURES) + "/projects", FDir, std::filesystem::copy_options::recursive);
    FIde = std::make_unique<ide::TestIde>();
    FIde->Projects().Builder().SetShowProgress(false);
    // RunCommand starts this program as a real child process in place of the project's own output.
    // Without a program at this path a run does not start, as a later test shows.
    FIde->Ide().Debugger().SetStandInProgram(ZANT_FAKEPROG);
    EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(FDir + "/App/App.dproj", false));
    FProject = Service<ota::IOTAModuleServices>()->GetActiveProject();
    FDebugger = Service<ota::IOTADebuggerServices>();
    FDebugger->AddNotifier(new Recorder(log));
    FUnit = FDir + "/App/Unit1.pas";
  }
  void TearDown() override {
    // The interface references go before the IDE that handed them out, and the directory is
    // removed last, when no IDE has the project open.
    FDebugger = nullptr;
    FProject = nullptr;
    FIde.reset();
    rtl::RemoveDirTree(FDir);
  }
  // The main program (depth 0) calls Work (depth 1), which calls Helper (depth 2), then the message loop.
  static ide::TDebugScript Script() {
    ide::TDebugScript s;
    s.Statements = {At("App.dpr", 10, 0, "App"),       At("Unit1.pas", 20, 1, "Work"),
                    At("Unit1.pas", 30, 2, "Helper"),  At("Unit1.pas", 31, 2, "Helper"),
                    At("Unit1.pas", 21, 1, "Work"),    At("App.dpr", 11, 0, "App"),
                    At("", 0, 1, "TApplication.Run")};
    s.Statements[3].Output = "helper done";
    // An idle statement does not finish by itself. The program stays running there until it is
    // paused or terminated.
    s.Statements.back().Idle = true;
    // The fields are name, value, whether it can be modified, whether reading it runs code in the
    // program, the delay of its answer in milliseconds, and an error text given instead of a
    // value. Count answers at once, Caption after 3000 ms, and Broken with its error.
    s.Variables = {{"Count", "1", true, false, 0, ""},
                   {"Caption", "'App'", false, true, 3000, ""},
                   {"Broken", "", true, false, 0, "Inaccessible value"}};
    s.Statements[2].Variables = {{"Count", "2", true, false, 0, ""}};
    s.Threads = {{"Worker", ota::tsBlocked, "", 0}};
    return s;
  }
  static ide::TDebugScript ThreadedScript();
  // The script is registered under the project's file name before the run, since RunCommand takes
  // no script itself. The function returns void because ASSERT_TRUE leaves it with a bare return,
  // which ends this helper and not the calling test.
  void Start(ide::TDebugScript script) {
    FIde->Ide().Debugger().SetScript(FProject->GetFileName(), std::move(script));
    ASSERT_TRUE(FIde->Ide().Debugger().RunCommand());
  }
  IntfPtr<ota::IOTAProcess> Process() { return FDebugger->GetCurrentProcess(); }
  // Null without a process and also after the program has ended while its session is still open,
  // so callers that dereference it need a live process.
  IntfPtr<ota::IOTAThread> Thread() { return Process() ? Process()->GetCurrentThread() : nullptr; }
  // Also true when the process has gone, so that a program that ends early does not hold the test
  // until the timeout. The tests therefore check the position afterwards.
  bool PumpUntilStopped() {
    return FIde->PumpUntil([&] { return !Process() || Process()->GetProcessState() == ota::psStopped; });
  }
  // Gives "Unit1.pas:20" at a statement with source, ":0" where there is none, and "none" without
  // a current thread.
  std::string Where() {
    IntfPtr<ota::IOTAThread> t = Thread();
    return t ? rtl::ExtractFileName(t->GetCurrentFile()) + ":" + std::to_string(t->GetCurrentLine()) : "none";
  }
  void Step(ota::TOTARunMode mode) {
    Process()->Run(mode);
    ASSERT_TRUE(PumpUntilStopped());
  }
  // Checks the result code and returns what the evaluator put in the buffer: the value for erOK,
  // the message for erError and an empty string for erDeferred and erBusy. With sideEffects false,
  // a variable that has to run code is refused.
  std::string Eval(const std::string& expr, ota::TOTAEvaluateResult expected, bool sideEffects = true) {
    char buffer[256];
    bool canModify = false;
    uint64_t addr = 0;
    uint32_t size = 0, val = 0;
    EXPECT_EQ(Thread()->Evaluate(expr, buffer, sizeof buffer, canModify, sideEffects, "", addr, size, val), expected)
        << expr;
    return buffer;
  }
  // This is the text of the IDE's event log view. The member named log holds the notifier calls
  // instead, and the two are checked separately.
  Lines EventLog() { return FIde->Ide().Debugger().EventLog()->Lines(); }

  Lines log;
  std::string FDir, FUnit;
  std::unique_ptr<ide::TestIde> FIde;
  IntfPtr<ota::IOTAProject> FProject;
  IntfPtr<ota::IOTADebuggerServices> FDebugger;
};

TEST_F(DebuggerTest, RunsToABreakpointStepsIntoOverAndOutPausesAndTerminates) {
  // The program passes App.dpr:10 first and halts at the first statement of Work.
  IntfPtr<ota::IOTASourceBreakpoint> bp = FDebugger->NewSourceBreakpoint(FUnit, 20, nullptr);
  EXPECT_FALSE(bp->ValidInCurrentProcess());  // no process yet
  Start(Script());
  IntfPtr<ota::IOTAProcess> process = Process();
  // The pid is read while the process lives, because the checks after Terminate still need it.
  const uint32_t pid = process->GetOSProcessId();
  ASSERT_GT(pid, 0u);
  EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0);  // a real child runs under the output's name
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename(), "App.exe");
  ASSERT_TRUE(PumpUntilStopped());
  EXPECT_EQ(Where(), "Unit1.pas:20");
  EXPECT_TRUE(bp->ValidInProcess(process));
  // This temporary breakpoint is why the expected log below has a second "breakpoint added" after
  // the first "thread stopped".
  EXPECT_FALSE(FDebugger->NewSourceBreakpoint(FUnit, 99, nullptr)->ValidInCurrentProcess());  // no code there
  // Frame 0 is the routine halted in, Work, and frame 1 is its caller. The caller's position is
  // the line of the call, App.dpr:10, and not the line it will go on with.
  EXPECT_EQ(Thread()->GetCallCount(), 2);
  EXPECT_EQ(Thread()->GetCallHeader(0), "Work");
  std::string file;
  int line = 0;
  Thread()->GetCallPos(1, file, line);
  EXPECT_EQ(rtl::ExtractFileName(file) + ":" + std::to_string(line), "App.dpr:10");

  Step(ota::ormStmtStepInto);
  EXPECT_EQ(Where(), "Unit1.pas:30");
  Step(ota::ormRunUntilReturn);
  EXPECT_EQ(Where(), "Unit1.pas:21");
  EXPECT_EQ(EventLog().back(), "Debug Output: helper done Process App.exe (" + std::to_string(pid) + ")");
  Step(ota::ormStmtStepOver);
  EXPECT_EQ(Where(), "App.dpr:11");
  process->Run(ota::ormRun);  // into the message loop, where it waits
  // A plain pump is used here, since the program waits in the message loop and PumpUntilStopped
  // would have no halt to find.
  FIde->Pump();
  EXPECT_EQ(process->GetProcessState(), ota::psRunning);
  EXPECT_EQ(Thread()->GetState(), ota::tsRunnable);
  EXPECT_EQ(Thread()->GetCallCount(), 0);
  process->Pause();
  EXPECT_EQ(Thread()->GetState(), ota::tsStopped);
  EXPECT_EQ(Where(), ":0");  // no source in the message loop
  EXPECT_EQ(process->GetThread(1)->GetState(), ota::tsBlocked);

  // Terminate has done its work when it returns, so nothing is pumped before the checks. The local
  // reference keeps the process object usable after the debugger has let go of it.
  process->Terminate();
  EXPECT_EQ(Process(), nullptr);
  EXPECT_EQ(process->GetProcessState(), ota::psNoProcess);
  EXPECT_FALSE(bp->ValidInProcess(process));
  // Signal 0 only asks whether the pid exists. A child that has exited but was not waited for
  // would still answer, so this also shows that it was reaped.
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
  EXPECT_EQ(log, (Lines{"breakpoint added", "process created App.exe", "thread created Worker", "thread stopped", "breakpoint added", "thread running", "thread stopped", "thread running",
                        "thread stopped", "thread running", "thread stopped", "thread running", "thread stopped",
                        "thread destroyed Worker", "thread destroyed Main thread", "process destroyed"}));
  EXPECT_EQ(EventLog().back(), "Process App.exe (" + std::to_string(pid) + ") Exited with Exit Code 1");
}

TEST_F(DebuggerTest, EvaluatesAtOnceWithAnErrorDeferredOrBusyAndModifies) {
  // With the clock under manual control, the 3000 ms delay of Caption passes only when the test
  // advances it, which makes the exact boundary testable.
  rtl::TManualClockScope clock;
  FDebugger->NewSourceBreakpoint(FUnit, 30, nullptr);
  Start(Script());
  ASSERT_TRUE(PumpUntilStopped());
  log.clear();
  EXPECT_EQ(Eval("Count", ota::erOK), "2");  // the statement's value over the script's
  EXPECT_EQ(Eval("Nope", ota::erError), "E2003 Undeclared identifier: 'Nope'");
  EXPECT_EQ(Eval("Broken", ota::erError), "Inaccessible value");
  // Caption has to run code, and this call forbids side effects, so the answer is an error at once
  // and no deferred evaluation is left open.
  EXPECT_NE(Eval("Caption", ota::erError, false).find("side effects"), std::string::npos);
  EXPECT_EQ(Eval("Caption", ota::erDeferred), "");
  // One deferred answer is outstanding, so even a variable that could be answered immediately is
  // turned away until it arrives.
  EXPECT_EQ(Eval("Count", ota::erBusy), "");
  // 2999 ms leave the answer one millisecond short, and the next advance reaches exactly 3000.
  rtl::Clock::Advance(2999ms);
  FIde->Pump();
  EXPECT_EQ(log, Lines{});
  rtl::Clock::Advance(1ms);
  ASSERT_TRUE(FIde->PumpUntil([&] { return !log.empty(); }));
  EXPECT_EQ(log, (Lines{"evaluate complete Caption = 'App' (0)"}));  // only the newer interface hears it

  // Modify takes no expression and works on the one evaluated last, so Count is evaluated again
  // after Caption. The check after it writes "count", since names are compared without regard to
  // case.
  EXPECT_EQ(Eval("Count", ota::erOK), "2");
  char buffer[64];
  int val = 0;
  EXPECT_EQ(Thread()->Modify("7", buffer, sizeof buffer, val), ota::erOK);
  EXPECT_EQ(Eval("count", ota::erOK), "7");
  Eval("Caption", ota::erDeferred);
  rtl::Clock::Advance(3s);
  // The log already holds the first completion, and the second one brings it to two lines. From
  // then on Caption is the expression that Modify refers to.
  FIde->PumpUntil([&] { return log.size() == 2; });
  EXPECT_EQ(Thread()->Modify("x", buffer, sizeof buffer, val), ota::erError);  // Caption cannot be modified
  Process()->Run(ota::ormRun);
  FIde->Pump();
  // Values can be read only while the thread is halted, and the program is now running in its
  // message loop.
  EXPECT_EQ(Eval("Count", ota::erError), "Process not accessible");
  Process()->Terminate();
}

TEST_F(DebuggerTest, AnExceptionShowsTheDialogContinueLetsItRunBreakStopsThere) {
  // Both answers run in the same IDE, one process after the other, which is why the log is cleared
  // and the process terminated in each round.
  for (const bool cont : {true, false}) {
    SCOPED_TRACE(cont ? "Continue" : "Break");
    ide::TDebugScript script = Script();
    // Statement 4 is Unit1.pas:21, so the exception comes after Helper has returned.
    script.Statements[4].Exception = ide::TScriptException{"EConvertError", "'x' is not a valid integer value"};
    std::string text;
    auto answer = FIde->AnswerDialogs([&](vcl::TCustomForm& form) {
      EXPECT_EQ(form.ClassName(), "TExceptionNotificationDlg");
      text = static_cast<ide::TExceptionNotificationDlg&>(form).MessageLabel()->Caption();
      form.SetModalResult(cont ? vcl::mrOk : vcl::mrAbort);
      // These checks run inside the dialog, while the debugger waits for the answer. The process
      // then reports the exception state, but its thread counts as stopped.
      EXPECT_EQ(Process()->GetProcessState(), ota::psException);
      EXPECT_EQ(Thread()->GetState(), ota::tsStopped);
    });
    log.clear();
    Start(script);
    // The thread is also runnable before the exception is raised, so its state alone would end the
    // wait too early. The text is filled by the dialog handler and proves that the dialog has been
    // shown.
    if (cont) ASSERT_TRUE(FIde->PumpUntil([&] { return !text.empty() && Thread()->GetState() == ota::tsRunnable; }));
    else ASSERT_TRUE(FIde->PumpUntil([&] { return !text.empty() && Thread()->GetState() == ota::tsStopped; }));
    EXPECT_EQ(text, "Project App.exe raised exception class EConvertError with message ''x' is not a valid integer "
                    "value'.");
    const std::string pid = std::to_string(Process()->GetOSProcessId());
    EXPECT_EQ(EventLog().back(), "First chance exception at $0040A1B2. Exception class EConvertError with message "
                                 "''x' is not a valid integer value'. Process App.exe (" + pid + ")");
    EXPECT_NE(std::find(log.begin(), log.end(), "thread exception"), log.end());
    if (!cont) {
      EXPECT_EQ(Where(), "Unit1.pas:21");  // the raising statement
      Step(ota::ormStmtStepOver);          // going on does not raise again
      EXPECT_EQ(Where(), "App.dpr:11");
    }
    Process()->Terminate();
  }
}

TEST_F(DebuggerTest, AProgramThatEndsKeepsItsSessionUntilTheIdeClosesIt) {
  rtl::TManualClockScope clock;
  ide::TDebugScript script = Script();
  script.Statements.pop_back();  // no message loop: the program ends
  script.ExitCode = 3;
  script.CloseSessionMs = 15000;
  Start(script);
  IntfPtr<ota::IOTAProcess> process = Process();
  const uint32_t pid = process->GetOSProcessId();
  // Waits for the end of the program, which is not the end of the session. The process stays
  // current for another 15000 ms of the manual clock, but has no threads left.
  ASSERT_TRUE(FIde->PumpUntil([&] { return process->GetProcessState() == ota::psTerminated; }));
  EXPECT_EQ(EventLog().back(), "Process App.exe (" + std::to_string(pid) + ") Exited with Exit Code 3");
  EXPECT_EQ(Process(), process);  // ended, but the session is still open
  EXPECT_EQ(process->GetCurrentThread(), nullptr);
  EXPECT_EQ(process->GetThreadCount(), 0);
  // 14999 ms are not enough to close the session, and one more millisecond is.
  rtl::Clock::Advance(14999ms);
  FIde->Pump();
  EXPECT_EQ(Process(), process);
  rtl::Clock::Advance(1ms);
  ASSERT_TRUE(FIde->PumpUntil([&] { return Process() == nullptr; }));
  EXPECT_EQ(log.back(), "process destroyed");
}

TEST_F(DebuggerTest, WithoutAStandInProgramNothingStartsAndTheEventLogSaysWhy) {
  // Replaces the working program that SetUp had set. The script itself is valid, so the missing
  // program is what stops the run.
  FIde->Ide().Debugger().SetStandInProgram(FDir + "/missing");
  FIde->Ide().Debugger().SetScript(FProject->GetFileName(), Script());
  EXPECT_FALSE(FIde->Ide().Debugger().RunCommand());
  EXPECT_EQ(Process(), nullptr);
  // rfind with position 0 can match only at the start, so this compares the beginning of the
  // message and leaves the rest of it open.
  EXPECT_EQ(EventLog().back().rfind("Could not start App.exe: the program that stands in", 0), 0u) << EventLog().back();
}

// A project names its debug script by its own name: one that is a FIFO is refused, not waited on.
TEST_F(DebuggerTest, ADebugScriptThatIsAFifoStartsNothingAndTheEventLogSaysWhy) {
  const std::string script = FDir + "/App/App.debug.json";
  // mkfifo fails if the name exists, so a script copied with the fixtures has to go first.
  // Removing a file that is not there is no error.
  std::filesystem::remove(script);
  ASSERT_EQ(::mkfifo(script.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until someone writes to it. If the debugger tried
  // that, this call would hang instead of returning false.
  EXPECT_FALSE(FIde->Ide().Debugger().RunCommand());
  EXPECT_EQ(Process(), nullptr);
  EXPECT_EQ(EventLog().back(),
            "debug script " + script + ": Cannot open file \"" + script + "\". It is a FIFO, not a regular file.");
}

// Threads beside the main thread: what they wait on, their frames and variables while the process is halted.
ide::TDebugScript DebuggerTest::ThreadedScript() {
  // Worker is replaced by five threads, so the process has six with the main thread at index 0.
  // Their thread ids follow the order of the list: Pool is pid + 1, Events pid + 2, Writer pid +
  // 3, A pid + 4 and B pid + 5.
  ide::TDebugScript s = Script();
  s.Threads.clear();
  ide::TScriptThread pool{"Pool", ota::tsStopped, "", 0};
  pool.Frames = {{"Unit1.pas", 40, "TPool.Execute"}, {"", 0, "ThreadProc"}};
  // The position repeats the first frame, because the script is built by hand here. The script
  // reader fills it in from the frames.
  pool.File = "Unit1.pas";
  pool.Line = 40;
  pool.Variables = {{"Items", "2", true, false, 0, ""}};
  ide::TScriptThread events{"Events", ota::tsBlocked, "", 0};
  events.Frames = {{"", 0, "TEvent.WaitFor"}};
  ide::TScriptThread writer{"Writer", ota::tsBlocked, "", 0};
  // A wait gives the kind of object, its name and the owner by thread name. Writer waits for the
  // main thread, which itself waits for nothing, so its chain ends there.
  writer.Wait = ide::TScriptWait{win::WctCriticalSectionType, "", "Main thread"};
  // A waits for a mutex that B owns, and B for a critical section that A owns, which makes a
  // deadlock.
  ide::TScriptThread a{"A", ota::tsBlocked, "", 0}, b{"B", ota::tsBlocked, "", 0};
  a.Wait = ide::TScriptWait{win::WctMutexType, "cache", "B"};
  b.Wait = ide::TScriptWait{win::WctCriticalSectionType, "", "A"};
  s.Threads = {pool, events, writer, a, b};
  return s;
}

// Turns a wait chain into one line, with threads as their ids and the objects between them as type
// names. For pid 100, Writer gives "103 CriticalSection 100". If the chain cannot be read, the
// result is "unknown" and cycle keeps its old value.
std::string WaitChainOf(uint32_t threadId, bool& cycle) {
  win::HWCT session = win::OpenThreadWaitChainSession(0);
  std::vector<win::WAITCHAIN_NODE_INFO> nodes(win::WCT_MAX_NODE_COUNT);
  // The count goes in as the room in the array and comes back as the number of nodes filled. The
  // session is closed before the result is looked at, so a failure does not leave it open.
  win::DWORD count = win::WCT_MAX_NODE_COUNT;
  win::BOOL isCycle = FALSE;
  const bool ok = win::GetThreadWaitChain(session, 0, 0, threadId, &count, nodes.data(), &isCycle);
  win::CloseThreadWaitChainSession(session);
  if (!ok) return "unknown";
  cycle = isCycle != FALSE;
  std::string text;
  for (win::DWORD i = 0; i < count; ++i)
    text += (i ? " " : "") + (nodes[i].ObjectType == win::WctThreadType ? std::to_string(nodes[i].ThreadObject.ThreadId)
                                                                         : win::WaitObjectTypeName(nodes[i].ObjectType));
  return text;
}

TEST_F(DebuggerTest, ThreadsHaltWithTheProcessShowTheirFramesWaitsAndVariables) {
  FDebugger->NewSourceBreakpoint(FUnit, 30, nullptr);
  Start(ThreadedScript());
  ASSERT_TRUE(PumpUntilStopped());
  IntfPtr<ota::IOTAProcess> process = Process();
  const uint32_t pid = process->GetOSProcessId();
  ASSERT_EQ(process->GetThreadCount(), 6);
  IntfPtr<ota::IOTAThread> pool = process->GetThread(1), events = process->GetThread(2);
  EXPECT_EQ(pool->GetState(), ota::tsStopped);
  EXPECT_EQ(events->GetState(), ota::tsBlocked);
  ASSERT_EQ(pool->GetCallCount(), 2);
  EXPECT_EQ(pool->GetCallHeader(0), "TPool.Execute");
  EXPECT_EQ(pool->GetCallHeader(1), "ThreadProc");
  EXPECT_EQ(rtl::ExtractFileName(pool->GetCurrentFile()) + ":" + std::to_string(pool->GetCurrentLine()), "Unit1.pas:40");
  EXPECT_EQ(events->GetCallHeader(0), "TEvent.WaitFor");

  // Windows' wait chains: an event is not tracked, a lock leads to its owner, a deadlock comes back.
  bool cycle = true;
  // Events has no wait in the script, so its chain is the thread alone. The flag starts as true so
  // that the next check proves it was written.
  EXPECT_EQ(WaitChainOf(events->GetOSThreadID(), cycle), std::to_string(pid + 2));
  EXPECT_FALSE(cycle);
  EXPECT_EQ(WaitChainOf(pid + 3, cycle), std::to_string(pid + 3) + " CriticalSection " + std::to_string(pid));
  // The chain follows A to B and back, and A is listed again as the last node. That repetition
  // comes together with the cycle flag.
  EXPECT_EQ(WaitChainOf(pid + 4, cycle), std::to_string(pid + 4) + " Mutex " + std::to_string(pid + 5) +
                                             " CriticalSection " + std::to_string(pid + 4));
  EXPECT_TRUE(cycle);

  // The evaluator works in the thread switched to: its own variables and the program's, not the main thread's.
  process->SetCurrentThread(pool);
  EXPECT_EQ(Thread()->GetOSThreadID(), pid + 1);
  EXPECT_EQ(Eval("Items", ota::erOK), "2");
  EXPECT_EQ(Eval("Count", ota::erOK), "1");  // the script's, not the main thread's local 2
  char buffer[64];
  int val = 0;
  // Items is evaluated again because Count was asked in between, and Modify would otherwise write
  // 5 to Count.
  Eval("Items", ota::erOK);
  EXPECT_EQ(Thread()->Modify("5", buffer, sizeof buffer, val), ota::erOK);
  EXPECT_EQ(Eval("Items", ota::erOK), "5");
  process->SetCurrentThread(events);
  EXPECT_EQ(Eval("Items", ota::erError), "Process not accessible");  // a waiting thread does not evaluate
  // Back in the main thread, Items is unknown, since it belongs to Pool and not to the program.
  process->SetCurrentThread(process->GetThread(0));
  EXPECT_EQ(Eval("Items", ota::erError), "E2003 Undeclared identifier: 'Items'");

  // A halt makes the main thread current again; while running no thread has a call stack.
  process->SetCurrentThread(pool);
  // The run starts while Pool is the current thread. The other threads run and halt together with
  // the main one, and the halt at the next statement switches back to the thread whose id is the
  // pid.
  process->Run(ota::ormStmtStepOver);
  EXPECT_EQ(pool->GetState(), ota::tsRunnable);
  EXPECT_EQ(pool->GetCallCount(), 0);
  ASSERT_TRUE(PumpUntilStopped());
  EXPECT_EQ(Thread()->GetOSThreadID(), pid);
  process->Terminate();
  EXPECT_EQ(WaitChainOf(pid + 3, cycle), "unknown");  // the process's threads are gone
}

TEST_F(DebuggerTest, ADeferredAnswerThatWaitsForTheCommandComesWhenTold) {
  rtl::TManualClockScope clock;
  ide::TDebugScript script = Script();
  // The last field makes the answer wait for AnswerDeferred. Its delay is 0, so if that field were
  // ignored, the answer would come without being told to.
  script.Variables.push_back({"Remote", "'up'", false, true, 0, "", true});
  FDebugger->NewSourceBreakpoint(FUnit, 30, nullptr);
  Start(script);
  ASSERT_TRUE(PumpUntilStopped());
  ide::TDebugger& debugger = FIde->Ide().Debugger();
  std::vector<bool> answered;
  // The command may come after the question or before it. In the second case it is kept and
  // applied to the next deferred question.
  for (const bool toldFirst : {false, true}) {
    SCOPED_TRACE(toldFirst ? "told before it was asked" : "asked, then told");
    log.clear();
    if (toldFirst) debugger.AnswerDeferred([&](bool a) { answered.push_back(a); });
    Eval("Remote", ota::erDeferred);
    if (!toldFirst) {
      rtl::Clock::Advance(std::chrono::hours(1));  // time does not bring it
      FIde->Pump();
      EXPECT_EQ(log, Lines{});
      debugger.AnswerDeferred([&](bool a) { answered.push_back(a); });
    }
    // The callbacks add up over the rounds, so one is expected after the first and two after the
    // second. The log is cleared and must hold one completion each time.
    ASSERT_TRUE(FIde->PumpUntil([&] { return !log.empty() && answered.size() == (toldFirst ? 2u : 1u); }));
    EXPECT_EQ(log, (Lines{"evaluate complete Remote = 'up' (0)"}));
  }
  EXPECT_EQ(answered, (std::vector<bool>{true, true}));
  // No question follows this command, so it stays open until the session ends. Its callback is
  // then still called, with false, and the caller does not wait for ever.
  debugger.AnswerDeferred([&](bool a) { answered.push_back(a); });  // nothing is asked before the session ends
  Process()->Terminate();
  ASSERT_TRUE(FIde->PumpUntil([&] { return answered.size() == 3; }));
  EXPECT_FALSE(answered.back());
}

TEST_F(DebuggerTest, TheGutterShowsBreakpointsAndTheExecutionPoint) {
  using ota::celfBreakpoint, ota::celfDisabledBreakpoint, ota::celfInvalidBreakpoint, ota::celfExecutionPoint;
  FDebugger->NewSourceBreakpoint(FUnit, 20, nullptr);
  FDebugger->NewSourceBreakpoint(FUnit, 31, nullptr)->SetEnabled(false);
  FDebugger->NewSourceBreakpoint(FUnit, 99, nullptr);  // no code there
  EXPECT_EQ(ide::DebuggerLineFlags(FUnit, 20), celfBreakpoint);
  EXPECT_EQ(ide::DebuggerLineFlags(FUnit, 99), celfBreakpoint);  // only a session knows
  // The path is given in upper case to show that files are matched without regard to case.
  EXPECT_EQ(ide::DebuggerLineFlags(rtl::UpperCase(FUnit), 31), celfBreakpoint | celfDisabledBreakpoint);
  Start(Script());
  ASSERT_TRUE(PumpUntilStopped());
  EXPECT_EQ(ide::DebuggerLineFlags(FUnit, 20), celfBreakpoint | celfExecutionPoint);
  EXPECT_EQ(ide::DebuggerLineFlags(FUnit, 99), celfBreakpoint | celfInvalidBreakpoint);
  EXPECT_EQ(ide::DebuggerLineFlags(FUnit, 30), 0u);
  Step(ota::ormStmtStepInto);
  EXPECT_EQ(ide::DebuggerLineFlags(FUnit, 20), celfBreakpoint);
  EXPECT_EQ(ide::DebuggerLineFlags(FUnit, 30), celfExecutionPoint);
  Process()->Run(ota::ormRun);  // running: no execution point
  FIde->Pump();
  EXPECT_EQ(ide::DebuggerLineFlags(FUnit, 31), celfBreakpoint | celfDisabledBreakpoint);
  Process()->Terminate();
  // With the session gone, the invalid flag goes too, and the line looks as it did before the run.
  EXPECT_EQ(ide::DebuggerLineFlags(FUnit, 99), celfBreakpoint);
}

TEST(TDebugScript, ReadsAScriptAndNamesTheWrongMember) {
  ide::TDebugScript s = ide::TDebugScript::Parse(R"({"exitCode": 2, "closeSessionMs": 50,
    "variables": [{"name": "X", "value": "1", "needsCode": true, "deferMs": 20}],
    "threads": [{"name": "T", "state": "runnable", "file": "U.pas", "line": 3}],
    "statements": [{"file": "U.pas", "line": 4, "depth": 1, "routine": "R", "output": "o", "idle": true,
                    "exception": {"class": "E", "message": "m"}, "ifParams": "/a", "unlessParams": "/b"}]})");
  EXPECT_EQ(s.ExitCode, 2u);
  EXPECT_EQ(s.CloseSessionMs, 50);
  EXPECT_TRUE(s.Variables[0].NeedsCode);
  EXPECT_EQ(s.Threads[0].State, ota::tsRunnable);
  ASSERT_EQ(s.Statements.size(), 1u);
  // A thread's first frame is its position; its wait names the owner.
  ide::TDebugScript t = ide::TDebugScript::Parse(R"({"threads": [{"name": "W", "frames": [{"file": "U.pas",
    "line": 7, "routine": "TW.Run"}, {"routine": "ThreadProc"}], "variables": [{"name": "N", "value": "1"}],
    "waitsOn": {"object": "mutex", "name": "m", "owner": "Main thread"}}]})");
  EXPECT_EQ(t.Threads[0].File + ":" + std::to_string(t.Threads[0].Line), "U.pas:7");
  EXPECT_EQ(t.Threads[0].Frames.size(), 2u);
  EXPECT_EQ(t.Threads[0].Variables[0].Name, "N");
  // The object's name in the script becomes the wait chain type. The owner may be the main thread,
  // although the script does not list it among its threads.
  EXPECT_EQ(t.Threads[0].Wait->Object, win::WctMutexType);
  EXPECT_EQ(t.Threads[0].Wait->Owner, "Main thread");
  EXPECT_EQ(s.Statements[0].Exception->ClassName, "E");
  EXPECT_EQ(s.Statements[0].IfParams, "/a");
  // Each entry has one mistake, and its message must give the path to the wrong member. Positions
  // count from 0, so the second thread is threads[1]. An owner can be checked only against the
  // full list of threads.
  const std::pair<const char*, const char*> kBad[] = {
      {R"([])", "a debug script is a JSON object"},
      {R"({"exitCode": 300})", "script.exitCode is not between 0 and 255"},
      {R"({"statements": {}})", "statements is not an array"},
      {R"({"statements": [{"line": "x"}]})", "statements[0].line has the wrong type"},
      {R"({"statements": [{"durationMs": -1}]})", "statements[0].durationMs is negative"},
      {R"({"threads": [{"state": "sleepy"}]})", "threads[0].state: unknown thread state \"sleepy\""},
      {R"({"variables": [{"value": "1"}]})", "script.variables[0].name is missing"},
      {R"({"threads": [{"frames": {}}]})", "threads[0].frames is not an array"},
      {R"({"threads": [{"waitsOn": {"object": "Event"}}]})",
       "threads[0].waitsOn.object: Windows tracks no wait on \"Event\""},
      {R"({"threads": [{"name": "A"}, {"waitsOn": {"owner": "B"}}]})", "threads[1].waitsOn.owner: no thread \"B\""},
  };
  // The JSON text is added to a failure, because the expected message alone does not show which
  // input was read.
  for (auto& [json, message] : kBad)
    EXPECT_EQ(zant::test::MessageOf<rtl::EConvertError>([&] { ide::TDebugScript::Parse(json); }), message) << json;
}

}  // namespace
