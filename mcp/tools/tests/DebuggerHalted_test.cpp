// The debugger inspection tools on the headless IDE's debugger with a manual clock: the call stack, the threads
// with their wait chains, the thread switch read back, evaluations answered at once, late within their 10 s and
// not at all, modifications read back, and the refusals without a session, while running and after the end.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "ToolFixture.h"
#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "ide/Builder.h"
#include "ide/Debugger.h"
#include "rtl/Clock.h"

namespace zant::mcp::test {
namespace {

using namespace std::chrono_literals;

// Builds one step of the scripted program. Depth is the call depth: 0 for the main block, 1 for a
// routine called from it. The file is Main.pas unless the caller changes it.
ide::TScriptStatement At(int line, int depth, const char* routine) {
  ide::TScriptStatement s;
  s.File = "Main.pas";
  s.Line = line;
  s.Depth = depth;
  s.Routine = routine;
  return s;
}

// Runs a scripted program in the headless IDE up to a breakpoint and calls the tools against it.
// The test thread plays the IDE's main thread while each tool call runs on a thread of its own,
// and time moves only when a test advances the clock. Tests that need a halt call StartHalted
// first; before that there is no process and Pid is 0.
class DebuggerHalted : public TToolFixture {
 protected:
  DebuggerHalted() {
    Ide.Projects().Builder().SetShowProgress(false);
    Debugger().SetStandInProgram(ZANT_FAKEPROG);
  }
  // This body runs before the base fixture is destroyed, so the debugger is shut down while the
  // IDE that owns it still exists.
  ~DebuggerHalted() override { Debugger().Shutdown(); }
  ide::TDebugger& Debugger() { return Ide.Ide().Debugger(); }
  rtl::IntfPtr<ota::IOTAProcess> Process() { return DebuggerServices()->GetCurrentProcess(); }
  // The program calls Run (depth 1) from its main block; a worker halts with it, three threads wait.
  static ide::TDebugScript Script() {
    ide::TDebugScript s;
    s.Statements = {At(5, 0, "Demo"), At(20, 1, "TMain.Run(Self)"), At(21, 1, "TMain.Run(Self)")};
    // At put Main.pas here, but the main block belongs to the project file. The call stack test
    // expects this path for the outer frame.
    s.Statements.front().File = "Demo.dpr";
    // The idle statement is the message loop: the program stays in it instead of ending. A test
    // that wants the program to end removes this last statement.
    s.Statements.back().Idle = true;
    s.Statements[1].Variables = {{"I", "0", true, false, 0, ""},
                                 {"Caption", "'Main'", false, true, 3000, ""},
                                 {"Title", "'T'", false, true, 11000, ""},
                                 {"Sender", "TMain($1)", false, false, 0, ""},
                                 {"Name", "'a'", true, false, 0, ""}};
    ide::TScriptThread worker{"Worker", ota::tsStopped, "", 0};
    worker.Frames = {{"Helpers.pas", 12, "TWorker.Execute"}, {"", 0, "ThreadProc"}};
    worker.File = "Helpers.pas";
    worker.Line = 12;
    worker.Variables = {{"Queued", "4", true, false, 0, ""}};
    // Blocked but without a Wait entry, so its thread record carries the state "blocked" and no
    // "blockedBy" chain.
    ide::TScriptThread events{"Events", ota::tsBlocked, "", 0};
    events.Frames = {{"", 0, "TEvent.WaitFor"}};
    ide::TScriptThread a{"A", ota::tsBlocked, "", 0}, b{"B", ota::tsBlocked, "", 0};
    // A waits for a critical section that B holds, and B for a mutex that A holds: a deadlock for
    // the wait-chain report to find.
    a.Wait = ide::TScriptWait{win::WctCriticalSectionType, "", "B"};
    b.Wait = ide::TScriptWait{win::WctMutexType, "log", "A"};
    // The order fixes the ids. The main thread has the process id itself and these follow it, so
    // the worker is Pid + 1, Events Pid + 2, A Pid + 3 and B Pid + 4.
    s.Threads = {worker, events, a, b};
    return s;
  }
  void StartHalted(ide::TDebugScript AScript) {
    Ide.Projects().Builder().SetScript(Path("Demo.dproj"), ide::TBuildScript{});
    Debugger().SetScript(Path("Demo.dproj"), std::move(AScript));
    DebuggerServices()->NewSourceBreakpoint(Path("Main.pas"), 20, nullptr);
    // A fatal assertion returns from this method alone, which is why it has to be void; the
    // calling test is not ended by it.
    ASSERT_TRUE(Debugger().RunCommand());
    // The process appears only while the main thread is being served, so the null check must come
    // before its state is asked.
    ASSERT_TRUE(Ide.PumpUntil([&] { return Process() && Process()->GetProcessState() == ota::psStopped; }));
    // Id and the expected thread ids are computed from this, so they mean nothing until the halt
    // has been reached.
    Pid = Process()->GetOSProcessId();
  }
  // A call of a request thread while the test serves the main thread; the clock moves by AMove once the call
  // has begun a timed wait (none: it answers without one).
  TMcpToolResult Request(const std::string& ATool, const rtl::TJson& AArgs, rtl::Clock::Duration AMove = 0s) {
    // Read before the call starts. If it were read afterwards, a wait that began at once would
    // already be counted and the loop below would not notice it.
    const uint64_t seen = DebugWaitsBegun();
    // The call needs the main thread to serve it, and that is this thread. Calling the tool
    // directly here would leave nobody to pump.
    auto done = std::async(std::launch::async, [&] { return Call(ATool, AArgs); });
    auto ready = [&] { return done.wait_for(0s) == std::future_status::ready; };
    if (AMove > 0s) {
      // The clock may move only after the tool has begun its wait; time that passes earlier would
      // not count towards it. A call that finishes without a wait ends this loop too, and then the
      // clock stays where it is.
      EXPECT_TRUE(Ide.PumpUntil([&] { return ready() || DebugWaitsBegun() > seen; }));
      if (!ready()) rtl::Clock::Advance(AMove);
    }
    // Serves the main thread until the call is done, so that get below does not block while the
    // tool still needs this thread.
    EXPECT_TRUE(Ide.PumpUntil(ready));
    return done.get();
  }
  rtl::TJson Ok(const std::string& ATool, const rtl::TJson& AArgs = rtl::TJson::object(),
                rtl::Clock::Duration AMove = 0s) {
    TMcpToolResult r = Request(ATool, AArgs, AMove);
    EXPECT_FALSE(r.IsError) << ATool << ": " << r.Text;
    return Json(r);
  }
  // Returns the "error" member of the answer, or the whole text when there is none, so that a
  // mismatch shows what really came back.
  std::string Refusal(const std::string& ATool, const rtl::TJson& AArgs = rtl::TJson::object()) {
    TMcpToolResult r = Request(ATool, AArgs);
    EXPECT_TRUE(r.IsError) << ATool << ": " << r.Text;
    return Json(r).value("error", r.Text);
  }
  std::string Id(uint32_t AOffset) const { return std::to_string(Pid + AOffset); }

  // Holds the clock still for the whole test. Waits of 3 or 10 s pass when a test advances it and
  // cost no real time.
  rtl::TManualClockScope Clock;
  uint32_t Pid = 0;
};

TEST_F(DebuggerHalted, WithoutASessionEveryToolRefusesWithItsReason) {
  // The refusals differ between the tools, with and without a leading "Error: ", and the tests
  // hold each one to its exact text.
  EXPECT_EQ(Refusal("ide_get_call_stack"), "Error: No process running (start debugging first)");
  EXPECT_EQ(Refusal("ide_get_threads"), "No debug session active (start the app with ide_run_application first)");
  const char* kNoSession = "No debug session active (run the app and stop at a breakpoint first)";
  EXPECT_EQ(Refusal("ide_set_current_thread", {{"threadId", 1}}), kNoSession);
  EXPECT_EQ(Refusal("ide_evaluate", {{"expression", "I"}}), std::string("Error: ") + kNoSession);
  EXPECT_EQ(Refusal("ide_modify_value", {{"expression", "I"}, {"newValue", "1"}}), std::string("Error: ") + kNoSession);
  // Arguments are checked before the IDE is asked.
  EXPECT_EQ(Refusal("ide_evaluate", {{"expression", "  "}}), "Error: expression is required");
  EXPECT_EQ(Refusal("ide_modify_value", {{"expression", "I"}, {"newValue", ""}}), "Error: newValue is required");
  EXPECT_EQ(Refusal("ide_evaluate", {{"expression", "I"}, {"allowSideEffects", "maybe"}}),
            "Error: Invalid value for \"allowSideEffects\": \"maybe\" - expected true or false.");
  // One id for each kind of bad value: blank, negative, fractional, and 4294967296, which is 2^32
  // and so one more than a 32-bit thread id can hold. There is no session here, so these messages
  // also show that the id is checked first.
  const std::pair<rtl::TJson, const char*> kIds[] = {
      {" ", "threadId parameter is required (take it from ide_get_threads)"},
      {-5, "threadId must be a positive whole number, got \"-5\""},
      {1.5, "threadId must be a positive whole number, got \"1.5\""},
      {4294967296ull, "threadId must be a positive whole number, got \"4294967296\""},
  };
  for (auto& [id, text] : kIds) EXPECT_EQ(Refusal("ide_set_current_thread", {{"threadId", id}}), text) << id;
}

TEST_F(DebuggerHalted, HaltedTheCallStackAndTheThreadsWithTheirWaitChains) {
  StartHalted(Script());
  const std::string main = Path("Main.pas");
  EXPECT_EQ(Ok("ide_get_call_stack"),
            (rtl::TJson{{"frames",
                         {{{"index", 1}, {"header", "TMain.Run(Self)"}, {"fileName", main}, {"lineNumber", 20}},
                          {{"index", 2}, {"header", "Demo"}, {"fileName", Path("Demo.dpr")}, {"lineNumber", 5}}}},
                        {"threadId", Pid}, {"currentFile", main}, {"currentLine", 20}, {"frameCount", 2}}));
  rtl::TJson threads = Ok("ide_get_threads");
  // The main thread and the four of the script.
  EXPECT_EQ(threads["count"], 5);
  EXPECT_EQ(threads["currentThreadId"], Pid);
  EXPECT_EQ(threads["osProcessId"], Pid);
  EXPECT_EQ(threads["threads"][0],
            (rtl::TJson{{"threadId", Pid}, {"state", "stopped"}, {"isCurrent", true}, {"name", "Main thread"},
                        {"currentFile", main}, {"currentLine", 20}, {"hasSource", true}, {"frozen", false}}));
  EXPECT_EQ(threads["threads"][1]["currentFile"], Path("Helpers.pas"));
  // Parked on an event: Windows does not track it, so it is not reported blocked.
  EXPECT_EQ(threads["threads"][2],
            (rtl::TJson{{"threadId", Pid + 2}, {"state", "blocked"}, {"isCurrent", false}, {"name", "Events"},
                        {"location", "TEvent.WaitFor"}, {"hasSource", false}, {"frozen", false}}));
  EXPECT_EQ(threads["threads"][3]["blocked"], true);
  // Entry 3 is thread A. The chain runs from its critical section to the owner B (Pid + 4), on to
  // the mutex "log" that B waits for, and back to that one's owner A (Pid + 3).
  EXPECT_EQ(threads["threads"][3]["blockedBy"],
            "CriticalSection -> thread " + Id(4) + " (process " + Id(0) + ") -> Mutex \"log\" -> thread " + Id(3) +
                " (process " + Id(0) + ")");
  // The chain has come back to the thread it started from, which is reported as a cycle.
  EXPECT_EQ(threads["threads"][3]["waitCycleDetected"], true);
}

TEST_F(DebuggerHalted, TheSwitchIsReadBackAndTheToolsThenReportTheOtherThread) {
  StartHalted(Script());
  // Here the id is passed as text, as Id returns it; the answer gives it back as a number.
  rtl::TJson worker = Ok("ide_set_current_thread", {{"threadId", Id(1)}});
  EXPECT_EQ(worker["thread"]["threadId"], Pid + 1);
  EXPECT_EQ(worker["thread"]["isCurrent"], true);
  EXPECT_EQ(worker["thread"]["state"], "stopped");
  EXPECT_EQ(worker["osProcessId"], Pid);
  rtl::TJson stack = Ok("ide_get_call_stack");
  EXPECT_EQ(stack["threadId"], Pid + 1);
  EXPECT_EQ(stack["frames"][1], (rtl::TJson{{"index", 2}, {"header", "ThreadProc"}, {"fileName", ""}, {"lineNumber", 0}}));
  // Queued exists only in the worker's variables, so this value shows that the evaluator now works
  // in the selected thread.
  EXPECT_EQ(Ok("ide_evaluate", {{"expression", "Queued"}})["value"], "4");
  rtl::TJson threads = Ok("ide_get_threads");
  EXPECT_EQ(threads["currentThreadId"], Pid + 1);
  EXPECT_EQ(threads["threads"][0]["isCurrent"], false);
  EXPECT_EQ(threads["threads"][1]["isCurrent"], true);

  // Zero gets past the check of the number's form and fails at the lookup, which lists the ids
  // that do exist.
  EXPECT_EQ(Refusal("ide_set_current_thread", {{"threadId", "0"}}),
            "No thread with id 0 in the debugged process. Known thread ids: " + Id(0) + ", " + Id(1) + ", " + Id(2) +
                ", " + Id(3) + ", " + Id(4));
  // A waiting thread can be switched to, and away from again, though it does not evaluate.
  EXPECT_EQ(Ok("ide_set_current_thread", {{"threadId", Id(2)}})["thread"]["state"], "blocked");
  EXPECT_EQ(Refusal("ide_evaluate", {{"expression", "I"}}),
            "Error: The current thread " + Id(2) +
                " (\"Events\") is blocked, not stopped - the evaluator cannot run in it. Switch to a stopped thread "
                "with ide_set_current_thread (ide_get_threads lists the states; the thread that halted is stopped).");
  EXPECT_EQ(Ok("ide_set_current_thread", {{"threadId", " " + Id(0) + " "}})["thread"]["threadId"], Pid);
  EXPECT_EQ(Ok("ide_evaluate", {{"expression", "I"}})["value"], "0");
}

TEST_F(DebuggerHalted, EvaluationsAnsweredAtOnceLateWithinTenSecondsOrNotAtAll) {
  StartHalted(Script());
  // The answer repeats the expression with its spaces as sent, although it is evaluated without
  // them.
  EXPECT_EQ(Ok("ide_evaluate", {{"expression", " I "}}),
            (rtl::TJson{{"expression", " I "}, {"value", "0"}, {"canModify", true}, {"deferred", false}}));
  EXPECT_EQ(Refusal("ide_evaluate", {{"expression", "Nope"}}), "Error: Evaluation failed: E2003 Undeclared identifier: 'Nope'");
  // Reading Caption runs code, which must be allowed explicitly. Without allowSideEffects it is
  // refused at once, with no wait.
  EXPECT_EQ(Refusal("ide_evaluate", {{"expression", "Caption"}}),
            "Error: Evaluation failed: Evaluating Caption would run code in the process (side effects are not allowed)");
  // The 3 s match Caption's 3000 ms, so the answer comes during the wait and is marked as
  // deferred.
  EXPECT_EQ(Ok("ide_evaluate", {{"expression", "Caption"}, {"allowSideEffects", true}}, 3s),
            (rtl::TJson{{"expression", "Caption"}, {"value", "'Main'"}, {"canModify", false}, {"deferred", true}}));
  // Not there after 10 s: described, and the evaluator stays busy until the late answer comes.
  TMcpToolResult late = Request("ide_evaluate", {{"expression", "Title"}, {"allowSideEffects", "yes"}}, 10s);
  EXPECT_TRUE(late.IsError);
  // rfind with position 0 tests whether the text begins with this; the rest of the message is left
  // open.
  EXPECT_EQ(Json(late)["error"].get<std::string>().rfind("Error: Evaluation has not completed within 10 s. The "
                                                         "evaluator had to run code in the debuggee",
                                                         0),
            0u)
      << late.Text;
  EXPECT_EQ(Refusal("ide_evaluate", {{"expression", "I"}}),
            "Error: The evaluator is busy with another operation - try again shortly");
  // 10 s and 1 s make the 11 s that Title needs. Pumping delivers its late answer, which nobody
  // waits for any more, and the evaluator is free again.
  rtl::Clock::Advance(1s);
  Ide.Pump();
  EXPECT_EQ(Ok("ide_evaluate", {{"expression", "I"}})["value"], "0");
}

TEST_F(DebuggerHalted, ModifyAssignsReadsBackAndRefusesWhatItCannotAssign) {
  StartHalted(Script());
  // valueAfter is read back from the program and not copied from the request, so it shows what the
  // assignment really did.
  EXPECT_EQ(Ok("ide_modify_value", {{"expression", "I"}, {"newValue", "7"}}),
            (rtl::TJson{{"expression", "I"}, {"oldValue", "0"}, {"requestedValue", "7"}, {"valueAfter", "7"},
                        {"changed", true}, {"deferred", false}}));
  // Written in lower case on purpose: names are found without regard to case, as in Delphi.
  EXPECT_EQ(Ok("ide_evaluate", {{"expression", "i"}})["value"], "7");
  EXPECT_EQ(Ok("ide_modify_value", {{"expression", "I"}, {"newValue", "7"}})["changed"], false);
  // A string is assigned by code in the debuggee: the answer comes through the thread notifier.
  EXPECT_EQ(Ok("ide_modify_value", {{"expression", "Name"}, {"newValue", "'b'"}}),
            (rtl::TJson{{"expression", "Name"}, {"oldValue", "'a'"}, {"requestedValue", "'b'"}, {"valueAfter", "'b'"},
                        {"changed", true}, {"deferred", true}}));
  // The value can be read, but the evaluator reports it as not modifiable, so the tool stops
  // before it tries to assign.
  EXPECT_EQ(Refusal("ide_modify_value", {{"expression", "Sender"}, {"newValue", "nil"}}),
            "Error: The expression is not assignable - the evaluator reports canModify=false: Sender");
  EXPECT_EQ(Refusal("ide_modify_value", {{"expression", "Nope"}, {"newValue", "1"}}),
            "Error: Evaluation failed: E2003 Undeclared identifier: 'Nope'");
  // A getter: read only by running code, so nothing is assigned.
  const std::string getter =
      Refusal("ide_modify_value", {{"expression", "Caption"}, {"newValue", "'x'"}, {"allowSideEffects", true}});
  // Allowing side effects does not help here: the tool has to know the old value first, and that
  // cannot be had without running code.
  EXPECT_EQ(getter.rfind("Error: Reading Caption needs code to run in the debuggee (a function call or a property "
                         "with an access method)",
                         0),
            0u)
      << getter;
  // The refused call has already started Caption's 3000 ms read. Once that time has passed and
  // been pumped, the evaluator is free for the evaluation below.
  rtl::Clock::Advance(3s);
  Ide.Pump();
  EXPECT_EQ(Ok("ide_evaluate", {{"expression", "Caption"}, {"allowSideEffects", true}}, 3s)["value"], "'Main'");
}

TEST_F(DebuggerHalted, WhileRunningAndAfterTheEndTheToolsSayWhy) {
  ide::TDebugScript script = Script();
  script.CloseSessionMs = 60000;  // the IDE keeps the ended session
  StartHalted(script);
  Process()->Run(ota::ormRun);  // into the message loop
  Ide.Pump();
  const char* kRunning = "Process is running, not paused - this requires a halt at a breakpoint (use ide_pause_app to halt it)";
  EXPECT_EQ(Refusal("ide_get_call_stack"), "Error: No call stack available (process may be running)");
  EXPECT_EQ(Refusal("ide_set_current_thread", {{"threadId", Id(1)}}), kRunning);
  EXPECT_EQ(Refusal("ide_evaluate", {{"expression", "I"}}), std::string("Error: ") + kRunning);
  EXPECT_EQ(Refusal("ide_modify_value", {{"expression", "I"}, {"newValue", "1"}}), std::string("Error: ") + kRunning);
  rtl::TJson running = Ok("ide_get_threads");
  // While the program runs, the scripted states "stopped" and "blocked" no longer apply, so the
  // thread list works but reports "runnable".
  EXPECT_EQ(running["threads"][0]["state"], "runnable");
  EXPECT_EQ(running["threads"][1]["state"], "runnable");
}

TEST_F(DebuggerHalted, AnEndedProgramHasNoCurrentThread) {
  ide::TDebugScript script = Script();
  script.Statements.pop_back();  // no message loop: the program ends
  script.CloseSessionMs = 60000;
  StartHalted(script);
  Process()->Run(ota::ormRun);
  // The end is reported through the main thread, so it has to be pumped until the state is
  // psTerminated.
  ASSERT_TRUE(Ide.PumpUntil([&] { return Process()->GetProcessState() == ota::psTerminated; }));
  EXPECT_EQ(Refusal("ide_get_call_stack"), "Error: No current thread");
  const rtl::TJson threads = Ok("ide_get_threads");
  EXPECT_EQ(threads["count"], 0);
  // With no thread left the member is absent, not zero or null; a caller has to test for it before
  // reading it.
  EXPECT_FALSE(threads.contains("currentThreadId"));
  // The id was valid during the halt. The session is still kept, so the reason given is the
  // missing thread and not a missing session.
  EXPECT_EQ(Refusal("ide_set_current_thread", {{"threadId", Id(0)}}), "No current thread");
  EXPECT_EQ(Refusal("ide_evaluate", {{"expression", "I"}}), "Error: No current thread");
}

}  // namespace
}  // namespace zant::mcp::test
