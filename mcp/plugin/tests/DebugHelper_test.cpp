// The debugger helpers and notifier on the headless IDE's debugger with a manual clock: steps that halt, time out
// or see the process end, deferred evaluations inside and after their wait, the ended-session wait, and the
// standing rule that continues the debugger's exception dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "TestLog.h"
#include "ZantTest.h"
#include "Zant.MCP.App.Debuggee.h"
#include "Zant.MCP.App.WindowUtils.h"
#include "Zant.MCP.Main.Debugger.h"
#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Window.Observer.h"
#include "ide/Builder.h"
#include "ide/Debugger.h"
#include "ide/TestIde.h"
#include "rtl/Clock.h"
#include "rtl/Json.h"
#include "rtl/MainLoop.h"
#include "vcl/Forms.h"

namespace zant::mcp {
namespace {

using namespace std::chrono_literals;

// A call of a request thread, while the test's thread is the IDE's main thread.
template <class T>
class TRequest {
 public:
  explicit TRequest(std::function<T()> AWork) : FFuture(std::async(std::launch::async, std::move(AWork))) {}
  bool Done() const { return FFuture.wait_for(0s) == std::future_status::ready; }
  T Result() { return FFuture.get(); }

 private:
  std::future<T> FFuture;
};

ide::TScriptStatement At(int line, int depth = 1) {
  ide::TScriptStatement s;
  s.File = "MainForm.pas";
  s.Line = line;
  s.Depth = depth;
  s.Routine = "TfrmMain.FormCreate";
  return s;
}

struct TDebugFixture : ::testing::Test {
  rtl::TManualClockScope Clock;
  zant::test::TTempDir Dir{"mcp-debug"};
  ide::TestIde Ide;
  test::TLogCapture Log;
  std::string Unit;

  TDebugFixture() {
    std::filesystem::copy(std::string(ZANT_EXAMPLES) + "/App", Dir.Path(), std::filesystem::copy_options::recursive);
    Ide.Projects().Builder().SetShowProgress(false);
    Ide.Ide().Debugger().SetStandInProgram(ZANT_FAKEPROG);
    EXPECT_TRUE(Ide.Projects().OpenProject(Dir / "ZantDemo.dproj", false));
    // The example's build takes 800 ms of the clock; here it is done at once.
    Ide.Projects().Builder().SetScript(Dir / "ZantDemo.dproj", ide::TBuildScript{});
    Unit = Dir / "MainForm.pas";
  }
  ~TDebugFixture() override {
    Ide.Ide().Debugger().Shutdown();
    ClearStandingRule();
  }
  // Starts the script stopped at its first statement.
  void Start(ide::TDebugScript AScript) {
    Ide.Ide().Debugger().SetScript(Ide.Projects().Active()->FileName(), std::move(AScript));
    DebuggerServices()->NewSourceBreakpoint(Unit, 50, nullptr);
    ASSERT_TRUE(Ide.Ide().Debugger().RunCommand());
    ASSERT_TRUE(Ide.PumpUntil([&] { return Stopped(); }));
  }
  bool Stopped() {
    auto p = DebuggerServices()->GetCurrentProcess();
    return p && p->GetProcessState() == ota::psStopped;
  }
  // Serves the main thread and moves the clock by AStep each time the request has begun a timed wait, until it
  // answers.
  template <class T>
  T Drive(TRequest<T>& ARequest, rtl::Clock::Duration AStep, int64_t* AMoved = nullptr) {
    uint64_t seen = DebugWaitsBegun();
    while (!ARequest.Done()) {
      EXPECT_TRUE(Ide.PumpUntil([&] { return ARequest.Done() || DebugWaitsBegun() > seen; }));
      if (ARequest.Done()) break;
      seen = DebugWaitsBegun();
      rtl::Clock::Advance(AStep);
      if (AMoved) *AMoved += std::chrono::duration_cast<std::chrono::milliseconds>(AStep).count();
      Ide.Pump();
    }
    return ARequest.Result();
  }
  rtl::TJson Step(const char* AAction) {
    TRequest<TMcpToolResult> req([AAction] { return RunDebugStep(AAction, "step_over"); });
    TMcpToolResult r = Drive(req, 25ms);
    EXPECT_FALSE(r.IsError) << r.Text;
    return rtl::JsonParse(r.Text);
  }
};

TEST_F(TDebugFixture, StepsHaltAtTheNextLineTimeOutOrSeeTheProcessEnd) {
  ide::TDebugScript script;
  // 50 -> 51 (one pass of a loop takes 100 ms and comes back to 51) -> a call that never returns.
  script.Statements = {At(50), At(51), At(60, 2), At(51), At(70, 2)};
  script.Statements[2].DurationMs = 100;
  script.Statements[4].Idle = true;
  Start(script);
  const std::string file = Unit;
  EXPECT_EQ(Step("RunStepOverCommand"), (rtl::TJson{{"step", "step_over"}, {"currentFile", file}, {"currentLine", 51}}));
  // The same line again, but the thread ran in between: a halt.
  EXPECT_EQ(Step("RunStepOverCommand"), (rtl::TJson{{"step", "step_over"}, {"currentFile", file}, {"currentLine", 51}}));
  // Into a routine that never returns: about 8 s, then the last known position.
  rtl::TJson r = Step("RunStepOverCommand");
  EXPECT_EQ(r, (rtl::TJson{{"step", "step_over"}, {"currentFile", file}, {"currentLine", 51}, {"timedOut", true},
                           {"message", "Timed out waiting for the debugger to halt; position may be stale"}}));
  // Not halted now: a step is refused.
  TRequest<TMcpToolResult> refused([] { return RunDebugStep("RunStepOverCommand", "step_over"); });
  TMcpToolResult text = Drive(refused, 25ms);
  EXPECT_TRUE(text.IsError);
  EXPECT_EQ(rtl::JsonParse(text.Text)["error"],
            "Error: Process is running, not paused - stepping requires a halt at a breakpoint");
}

TEST_F(TDebugFixture, AStepAfterWhichTheProcessEndsAnswersFinished) {
  ide::TDebugScript script;
  script.Statements = {At(50), At(60, 2)};
  script.Statements[1].DurationMs = 200;
  Start(script);
  EXPECT_EQ(Step("RunStepOverCommand"),
            (rtl::TJson{{"step", "step_over"}, {"finished", true},
                        {"message", "Process is no longer paused (finished or detached)"}}));
}

TEST_F(TDebugFixture, DeferredEvaluationsArriveWithinTenSecondsOrAreDescribed) {
  ide::TDebugScript script;
  script.Statements = {At(50)};
  script.Variables = {{"Soon", "'soon'", false, true, 3000, ""}, {"Late", "'late'", false, true, 11000, ""},
                      {"I", "3", true, false, 0, ""}};
  Start(script);
  auto evaluate = [](const char* AExpr) {
    return [AExpr] {
      std::string error;
      TDebugEvalResult r = RunEvaluatorStep(
          [AExpr](const rtl::IntfPtr<ota::IOTAThread>& t) { return EvaluateExpression(t, AExpr, true); }, dkEvaluate,
          error);
      EXPECT_EQ(error, "");
      return r;
    };
  };
  TRequest<TDebugEvalResult> now(evaluate("I"));
  TDebugEvalResult r = Drive(now, 1s);
  EXPECT_EQ(r.Outcome, ota::erOK);
  EXPECT_EQ(r.Text, "3");
  EXPECT_TRUE(r.CanModify);
  EXPECT_FALSE(r.Deferred);

  // One wait of 10 s: the clock moves once it has begun.
  auto waitThen = [&](TRequest<TDebugEvalResult>& ARequest, rtl::Clock::Duration AMove) {
    const uint64_t seen = DebugWaitsBegun();
    EXPECT_TRUE(Ide.PumpUntil([&] { return DebugWaitsBegun() > seen; }));
    EXPECT_FALSE(ARequest.Done());
    rtl::Clock::Advance(AMove);
    EXPECT_TRUE(Ide.PumpUntil([&] { return ARequest.Done(); }));
    return ARequest.Result();
  };
  TRequest<TDebugEvalResult> soon(evaluate("Soon"));
  r = waitThen(soon, 3s);
  EXPECT_EQ(r.Outcome, ota::erOK);
  EXPECT_EQ(r.Text, "'soon'");
  EXPECT_TRUE(r.Deferred);

  TRequest<TDebugEvalResult> late(evaluate("Late"));
  r = waitThen(late, 10s);
  EXPECT_EQ(r.Outcome, ota::erDeferred);
  EXPECT_FALSE(r.Deferred);
  EXPECT_EQ(DescribeEvalResult(r, "Evaluation").rfind("Evaluation has not completed within 10 s.", 0), 0u);
  // The late answer comes after the call gave up: it reaches no call and the watch is gone by then.
  rtl::Clock::Advance(1s);
  Ide.Pump();
  Ide.Pump();

  // While halted the evaluator works; while running it refuses with the reason.
  rtl::IntfPtr<ota::IOTAProcess> process = DebuggerServices()->GetCurrentProcess();
  ASSERT_NE(process, nullptr);
  process->Run(ota::ormRun);
  rtl::IntfPtr<ota::IOTAThread> thread;
  std::string error;
  EXPECT_FALSE(GetCurrentDebugThread(thread, error));
  EXPECT_EQ(error, "Process is running, not paused - this requires a halt at a breakpoint (use ide_pause_app to halt it)");
}

TEST_F(TDebugFixture, DescribesEveryEvaluatorOutcome) {
  const std::pair<TDebugEvalResult, const char*> kCases[] = {
      {{ota::erOK, "1", false, false}, ""},
      {{ota::erError, "E2003 Undeclared identifier: 'x'", false, false},
       "Evaluation failed: E2003 Undeclared identifier: 'x'"},
      {{ota::erError, "", false, false}, "Evaluation failed (the expression could not be processed)"},
      {{ota::erBusy, "", false, false}, "The evaluator is busy with another operation - try again shortly"},
      {{static_cast<ota::TOTAEvaluateResult>(9), "", false, false}, "Unknown evaluator result"},
  };
  for (auto& [result, text] : kCases) EXPECT_EQ(DescribeEvalResult(result, "Evaluation"), text);
}

TEST_F(TDebugFixture, ASessionWhoseProcessEndedIsWaitedForThenNamed) {
  ide::TDebugScript script;
  script.Statements = {At(50)};
  script.CloseSessionMs = 30000;
  Start(script);
  std::string detail;
  bool timedOut = true;
  TRequest<bool> running([&] { return WaitForNoDebugSession(detail, timedOut); });
  EXPECT_FALSE(Drive(running, 100ms));
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(DebugSessionBlockText(detail, false),
            "Debugger is active (ZantDemo.exe, psStopped). Stop the debugger first (ide_stop_application), then retry.");

  rtl::IntfPtr<ota::IOTAProcess> process = DebuggerServices()->GetCurrentProcess();
  process->Run(ota::ormRun);  // runs to its end; the IDE keeps the session 30 s
  ASSERT_TRUE(Ide.PumpUntil([&] { return process->GetProcessState() == ota::psTerminated; }));
  TRequest<bool> ended([&] { return WaitForNoDebugSession(detail, timedOut); });
  int64_t moved = 0;
  EXPECT_FALSE(Drive(ended, 100ms, &moved));
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(moved, 10000);
  EXPECT_EQ(DebugSessionBlockText(detail, true),
            "The debugged process (ZantDemo.exe, psTerminated) has ended, but the IDE has not closed its debug session "
            "within 10 s. ide_stop_application closes it; then retry.");
  rtl::Clock::Advance(20s);
  ASSERT_TRUE(Ide.PumpUntil([&] { return DebuggerServices()->GetCurrentProcess() == nullptr; }));
  TRequest<bool> none([&] { return WaitForNoDebugSession(detail, timedOut); });
  EXPECT_TRUE(Drive(none, 100ms));
}

TEST_F(TDebugFixture, TheStandingRuleContinuesTheExceptionDialogAndTheNotifierFollowsTheSession) {
  rtl::IntfPtr<TDebuggerEvents> events(new TDebuggerEvents());
  ide::TDebugScript script;
  script.Statements = {At(50), At(51), At(53)};
  script.Statements[1].Exception = ide::TScriptException{"EConvertError", "'x' is not a valid integer value"};
  Start(script);
  const uint32_t pid = DebuggerServices()->GetCurrentProcess()->GetOSProcessId();
  EXPECT_EQ(GetDebuggeePid(), pid);  // validated against the running program
  EXPECT_EQ(TAppWindows::GetDebuggeeOSProcessId(), pid);

  ArmStandingRule("ide_run_application", ModalHandlers::ContinueDebuggerException());
  ActivateStandingRule();
  bool shown = false;
  auto answer = Ide.AnswerDialogs([&](vcl::TCustomForm& AForm) {
    shown = AForm.ClassName() == "TExceptionNotificationDlg";
    RunObserverCycle();  // what the observer's thread does while the dialog is open
  });
  DebuggerServices()->GetCurrentProcess()->Run(ota::ormRun);
  ASSERT_TRUE(Ide.PumpUntil([&] { return DebuggerServices()->GetCurrentProcess() == nullptr; }));
  EXPECT_TRUE(shown);
  EXPECT_EQ(Log.Count("warning: WindowObserver: debugger exception auto-continued. Project ZantDemo.exe raised "
                      "exception class EConvertError with message ''x' is not a valid integer value'."),
            1u);
  EXPECT_EQ(Log.Count("info: Debug: Exception - First chance exception at $0040A1B2. Exception class EConvertError "
                      "with message ''x' is not a valid integer value'. Process ZantDemo.exe (" +
                      std::to_string(pid) + ")"),
            1u);
  EXPECT_EQ(Log.Count("debug: Debug: Process destroyed"), 1u);
  EXPECT_EQ(GetDebuggeePid(), 0u);
  EXPECT_EQ(Log.Count("standing rule of \"ide_run_application\" cleared"), 1u);
  events->Shutdown();
}

}  // namespace
}  // namespace zant::mcp
