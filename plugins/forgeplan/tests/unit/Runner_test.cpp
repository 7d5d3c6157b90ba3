// The build run: steps one per posted message, versions applied and read back, compiler messages counted,
// cancelling, stopping after an error, waiting for a modal dialog, and a run freed while it runs.
#include "Zant.Forgeplan.Runner.h"

#include "ForgeplanTest.h"
#include "ide/Ide.h"
#include "rtl/Clock.h"
#include "vcl/ComCtrls.h"

namespace forgeplantest {
namespace {

using namespace zant::forgeplan;
using namespace std::chrono_literals;

// Covers the reader that counts compiler messages and the run that builds a plan step by step.
// Start only queues the work; the steps are built while the test pumps the message loop, so a test
// starts a run, pumps until it is idle and then compares the results. The Run fixture records the
// step and finish events in one list, which makes their order visible. Builders are scripted to
// fail where a test needs it, and the run object can be started again after it has ended.
TEST(TBuildMessageReader, LinesAreClassedByTheCompilersTagInBothLanguages) {
  struct Case {
    const char* Line;
    int Errors, Warnings, Hints;
  };
  // The bracketed tag decides, not the wording after it, and it may stand in the middle of a line.
  // Tool names starting with dcc count in any case, bcc32c does not, and a fatal error counts as
  // one error.
  const Case cases[] = {
      {"[dcc64 Fatal Error] App.dpr(8): F2063 Could not compile used unit", 1, 0, 0},
      {"[dcc32 Fataler Fehler] App.dpr(8): F2063", 1, 0, 0},
      {"[dcc64 Error] Unit1.pas(12): E2003 Undeclared identifier", 1, 0, 0},
      {"[dcc64 Fehler] Unit1.pas(12): E2003", 1, 0, 0},
      {"[dcc32 Warnung] W1000", 0, 1, 0},
      {"[DCCAARM64 warning] W1000", 0, 1, 0},
      {"[dcc64 Hint] H2164", 0, 0, 1},
      {"[dcc32 Hinweis] H2164", 0, 0, 1},
      {"[bcc32c Error] file.cpp", 0, 0, 0},
      {"Build of App failed [dcc64 Error]", 1, 0, 0},
      {"Success", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    TMessageCounts counts = TBuildMessageReader::Classify({c.Line});
    // A line without a tag is still a successful reading: Known is true with all counts at zero,
    // which differs from a window that could not be read.
    EXPECT_TRUE(counts.Known);
    EXPECT_EQ(counts.Errors, c.Errors);
    EXPECT_EQ(counts.Warnings, c.Warnings);
    EXPECT_EQ(counts.Hints, c.Hints);
  }
}

class Run : public TForgeplanTest {
 public:
  void SetUp() override {
    OpenGroup();
    FRun.OnStepStarted = TBuildStepEvent::Bind<&Run::Started>(this);
    FRun.OnStepFinished = TBuildStepEvent::Bind<&Run::Finished>(this);
    FRun.OnFinished = vcl::TNotifyEvent::Bind<&Run::Done>(this);
  }
  void Started(TBuildRun*, int i) {
    FEvents.push_back("started " + std::to_string(i));
    // Cancels from inside the start event, so the request arrives when the step is already under
    // way.
    if (i == FCancelAt) FRun.Cancel();
    // Thrown after the event is recorded and a cancel is made, so a test can see both that the
    // handler ran and that the run survives its exception.
    if (FThrowInHandlers) throw rtl::EInvalidOperation("a handler failed");
  }
  void Finished(TBuildRun*, int i) { FEvents.push_back("finished " + std::to_string(i)); }
  void Done(vcl::TObject* sender) {
    EXPECT_EQ(sender, &FRun);
    FEvents.push_back("done");
  }
  TBuildStep Step(const std::string& project, const char* platform, const char* config, TBuildMode mode = bmMake) {
    // The version options stay at their defaults; a test that wants a version applied sets Apply
    // on the returned step.
    return TBuildStep{Path(project), platform, config, mode, {}};
  }
  // The script is bound to the project file and not to a cell, so platform and configuration play
  // no part in the failure.
  void Fail(const std::string& project, std::vector<ide::TScriptMessage> messages = {}) {
    ide::TScriptedCompile compile;
    compile.Success = false;
    compile.Messages = std::move(messages);
    FIde.Projects().Builder().SetScript(Path(project), ide::TBuildScript{{compile}});
  }
  bool RunToEnd() {
    // Pumping is what makes the run advance. The result says whether it ended, and callers assert
    // it because the states of an unfinished run would mean little.
    return FIde.PumpUntil([&] { return !FRun.Running(); });
  }
  Lines States() {
    Lines out;
    // Indexed by the numeric value of the status, so the names must stay in the order of the enum.
    // A value added there without a name here would give a wrong label or read past the array.
    const char* names[] = {"pending", "running", "succeeded", "failed", "cancelled"};
    for (auto& r : FRun.Results()) out.push_back(std::string(names[static_cast<int>(r.Status)]) + (r.Message.empty() ? "" : ": " + r.Message));
    return out;
  }
  TBuildRun FRun;
  Lines FEvents;
  int FCancelAt = -1;
  bool FThrowInHandlers = false;
};

TEST_F(Run, StepsRunOneAfterAnotherFromTheMessageQueue) {
  TBuildPlan plan("Release");
  TBuildStep versioned = Step("App/App.dproj", "Win64", "Release", bmBuild);
  versioned.Version.Apply = true;
  versioned.Version.Version = {3, 2, 1, 0};
  plan.AddStep(versioned);
  plan.AddStep(Step("App/App.dproj", "Win32", "Debug", bmClean));
  // The start handler throws for both steps while the run is set to stop on errors. Both steps
  // still succeed, so an exception in a handler is not taken for a failed step.
  FThrowInHandlers = true;
  FRun.Start(plan, true);
  EXPECT_TRUE(FRun.Running());
  EXPECT_EQ(FRun.Title(), "Release");
  // Read before any pumping: the run already counts as running, but no step has begun.
  EXPECT_EQ(States(), (Lines{"pending", "pending"})) << "nothing is built inside Start";
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(FEvents, (Lines{"started 0", "finished 0", "started 1", "finished 1", "done"}));
  EXPECT_EQ(States(), (Lines{"succeeded", "succeeded"}));
  const std::vector<TStepResult> r = FRun.Results();
  EXPECT_TRUE(r[0].HasVersion);
  EXPECT_EQ(r[0].Version, (TBuildVersion{3, 2, 1, 0})) << "read from the built file";
  EXPECT_EQ(r[0].Cell.TargetFile, Path("App/Win64/Release/App.exe"));
  EXPECT_TRUE(r[0].Counts.Known);
  EXPECT_FALSE(r[1].HasVersion) << "a clean step never reads a version";
  EXPECT_EQ(r[1].Step.Mode, bmClean);
}

TEST_F(Run, AFailedBuildReportsTheErrorsTheMessageWindowShows) {
  // The fatal line and the two error lines add up to the 3 in the message; the warning is counted
  // apart.
  Fail("App/App.dproj", {{ota::otamkFatal, "App.dpr", 8, 0, "F2063 Could not compile used unit 'Unit1.pas'"},
                         {ota::otamkError, "Unit1.pas", 12, 0, "E2003 Undeclared identifier: 'x'"},
                         {ota::otamkError, "Unit1.pas", 13, 0, "E2003 Undeclared identifier: 'y'"},
                         {ota::otamkWarn, "Unit1.pas", 2, 0, "W1000 Symbol is deprecated"}});
  // This build fails with a hint as its only message. With no error to count, the result falls
  // back to the general text instead of reporting 0 errors.
  Fail("Tool/Tool.dproj", {{ota::otamkHint, "Tool.dpr", 3, 0, "H2164 Variable 'i' is declared but never used"}});
  TBuildPlan plan("All");
  plan.AddStep(Step("App/App.dproj", "Win64", "Release"));
  plan.AddStep(Step("Tool/Tool.dproj", "Win32", "Release"));
  FRun.Start(plan, false);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(States(), (Lines{"failed: The compiler reported 3 error(s) - see the Messages window.",
                             "failed: The build failed - see the Messages window."}));
  const std::vector<TStepResult> r = FRun.Results();
  EXPECT_EQ(r[0].Counts.Warnings, 1);
  EXPECT_EQ(r[1].Counts.Hints, 1);
  EXPECT_EQ(r[1].Counts.Errors, 0);
}

TEST_F(Run, StopOnErrorLeavesTheRestUnbuilt) {
  // The same plan runs both ways on one run object. Only the App step fails, so the two Tool steps
  // show the setting: cancelled with the reason when the run stops, built when it goes on.
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    Fail("App/App.dproj");
    TBuildPlan plan("All");
    plan.AddStep(Step("App/App.dproj", "Win32", "Debug"));
    plan.AddStep(Step("Tool/Tool.dproj", "Win32", "Release"));
    plan.AddStep(Step("Tool/Tool.dproj", "Win32", "Debug"));
    FRun.Start(plan, stop);
    EXPECT_EQ(FRun.StopOnError(), stop);
    ASSERT_TRUE(RunToEnd());
    if (stop)
      EXPECT_EQ(States(), (Lines{"failed: The build failed - see the Messages window.",
                                 "cancelled: Not run - the run stopped after an error.",
                                 "cancelled: Not run - the run stopped after an error."}));
    else
      EXPECT_EQ(States(), (Lines{"failed: The build failed - see the Messages window.", "succeeded", "succeeded"}));
  }
}

// Four steps are planned and the cancel comes when step 1 starts. Steps 0 and 1 end as succeeded,
// and steps 2 and 3 are marked cancelled without being built.
TEST_F(Run, ACancelLetsTheBuildingStepFinish) {
  TBuildPlan plan("All");
  for (const char* config : {"Debug", "Release"})
    for (const char* platform : {"Win32", "Win64"}) plan.AddStep(Step("App/App.dproj", platform, config));
  FCancelAt = 1;
  FRun.Start(plan, false);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(States(), (Lines{"succeeded", "succeeded", "cancelled: Not run - the run was cancelled.",
                             "cancelled: Not run - the run was cancelled."}));
  // A cancelled run still reports its end, and does so once.
  EXPECT_EQ(std::count(FEvents.begin(), FEvents.end(), "done"), 1);
  FRun.Cancel();  // nothing runs: nothing happens
  EXPECT_FALSE(FRun.Running());
}

// A step holds the path of its project, and the project is looked up when the step's turn comes. A
// lookup or name error becomes the message of that step alone, so with stop-on-error off the steps
// after it still run.
TEST_F(Run, AClosedProjectFailsItsStepAndTheNextStillBuilds) {
  TBuildPlan plan("All");
  plan.AddStep(Step("Gone/Gone.dproj", "Win32", "Debug"));
  plan.AddStep(Step("Tool/Tool.dproj", "Win32", "Release"));
  plan.AddStep(Step("Tool/Tool.dproj", "Win32", "Gone"));
  FRun.Start(plan, false);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(States(), (Lines{"failed: Project Gone.dproj is no longer open.", "succeeded",
                             "failed: No configuration \"Gone\" in Tool.dproj. Available: Debug, Release"}));
}

TEST_F(Run, APlanThatCannotRunIsRefusedAndOneRunAtATime) {
  TBuildPlan empty("Empty");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { FRun.Start(empty, false); }),
            "The plan cannot start - the pre-check found problems or it has no steps.");
  TBuildPlan refused("Refused");
  // The step itself is good, so the added error alone makes the plan unable to run. The refused
  // Start must leave the run idle.
  refused.AddStep(Step("App/App.dproj", "Win32", "Debug"));
  refused.AddError("something is wrong");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { FRun.Start(refused, false); }),
            "The plan cannot start - the pre-check found problems or it has no steps.");
  EXPECT_FALSE(FRun.Running());
  TBuildPlan plan("One");
  plan.AddStep(Step("App/App.dproj", "Win32", "Debug"));
  FRun.Start(plan, false);
  // No message has been pumped yet, so the first run is still waiting for its first step. It
  // already blocks a second start.
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { FRun.Start(plan, false); }), "A build run is already in progress.");
  ASSERT_TRUE(RunToEnd());
  FRun.Start(plan, false);  // the same object runs again once idle
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(std::count(FEvents.begin(), FEvents.end(), "done"), 2);
}

TEST_F(Run, AStepWaitsWhileAModalDialogIsOpen) {
  // Time moves only when the test advances it, so the waiting can be checked without real delays.
  rtl::TManualClockScope clock;
  TBuildPlan plan("One");
  plan.AddStep(Step("App/App.dproj", "Win32", "Debug"));
  Lines during;
  auto* dialog = vcl::CreateForm<vcl::TForm>(vcl::Application);
  {
    // The callback runs while the dialog is open. The run is started there and then pumped for 4
    // times 250 ms, a full second in which the step must stay pending.
    vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
      FRun.Start(plan, false);
      for (int i = 0; i < 4; ++i) {
        rtl::MainLoop::AdvanceAndPump(250ms);
        during.push_back(States().front());
      }
      // Ends the dialog from inside the callback; otherwise ShowModal would not return.
      form.SetModalResult(vcl::mrOk);
    });
    dialog->ShowModal();
  }
  dialog->Free();
  EXPECT_EQ(during, (Lines{"pending", "pending", "pending", "pending"}));
  EXPECT_TRUE(FIde.MessageLines("Build").empty());
  // One more 250 ms after the dialog has closed is enough, so the waiting step tries again at
  // least that often and needs no new start.
  rtl::MainLoop::AdvanceAndPump(250ms);
  EXPECT_EQ(States(), (Lines{"succeeded"}));
  EXPECT_FALSE(FRun.Running());
}

// The run is destroyed at the end of the inner block, after its first step was queued and before
// any pumping. What is still in the queue must not reach the freed object, build the step or call
// the finish handler.
TEST_F(Run, AFreedRunEndsSilently) {
  TBuildPlan plan("One");
  plan.AddStep(Step("App/App.dproj", "Win32", "Debug"));
  {
    TBuildRun run;
    run.OnFinished = vcl::TNotifyEvent::Bind<&Run::Done>(this);
    run.Start(plan, false);
  }
  FIde.Pump();
  EXPECT_TRUE(FEvents.empty());
  EXPECT_TRUE(FIde.MessageLines("Build").empty());
}

TEST_F(Run, TheMessageWindowIsCountedOnlyWhenItCanBeReadWhole) {
  TBuildMessageReader reader;
  vcl::TTreeView* tree = FIde.Ide().MessageView()->TreeOf(0);
  ASSERT_NE(tree, nullptr);
  tree->Items()->Add(nullptr, "[dcc32 Error] Unit1.pas(1): E1");
  tree->Items()->Add(nullptr, "[dcc32 Warning] Unit1.pas(2): W1");
  TMessageCounts counts = reader.ReadCounts();
  EXPECT_TRUE(counts.Known);
  EXPECT_EQ(counts.Errors, 1);
  EXPECT_EQ(counts.Warnings, 1);
  // The reader finds the tree by its name. Under another name it reports unknown rather than zero
  // messages.
  tree->SetName("Elsewhere");
  EXPECT_FALSE(reader.ReadCounts().Known);
  tree->SetName("MessageTreeView0");
  tree->Items()->BeginUpdate();
  // Starts at 2 because the error and the warning are already in the tree, so the loop ends with
  // exactly kMaxMessageLines lines.
  for (size_t lines = 2; lines < kMaxMessageLines; ++lines) tree->Items()->Add(nullptr, "[dcc32 Hint] H1");
  tree->Items()->EndUpdate();
  EXPECT_TRUE(reader.ReadCounts().Known) << "exactly the most lines are still counted";
  tree->Items()->Add(nullptr, "one more");
  counts = reader.ReadCounts();
  EXPECT_FALSE(counts.Known);
  // One line over the limit makes the whole reading unknown and clears the counts, so a partial
  // count cannot be mistaken for a complete one.
  EXPECT_EQ(counts.Errors + counts.Warnings + counts.Hints, 0);
}

}  // namespace
}  // namespace forgeplantest
