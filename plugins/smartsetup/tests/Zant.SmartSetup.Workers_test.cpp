// The action runner and the catalogue refresher with their worker threads, against the fake tms.exe.
#include <thread>

#include "SmartSetupTest.h"
#include "Zant.SmartSetup.Actions.h"
#include "Zant.SmartSetup.Refresh.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;

// Waits (without pumping) until the condition holds; a hang guard, not a timing device.
bool WaitFor(const std::function<bool()>& ACondition) {
  // 30000 rounds of 2 ms give up after at least 60 seconds.
  for (int i = 0; i < 30000; ++i) {
    if (ACondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class SmartSetupActions : public TSmartSetupTest {
 protected:
  // Waits for the worker only. The finished run is still there afterwards, for TakeLines and
  // TakeFinished to collect.
  bool RunToEnd() { return WaitFor([&] { return !FActions->IsBusy(); }); }
  // Declared before FActions and so destroyed after it: the runner goes while the fake program
  // still exists.
  TFakeTms FTms{FDir / "Smart Setup"};
  rtl::IntfPtr<ISmartSetupActions> FActions = CreateSmartSetupActions();
};

TEST_F(SmartSetupActions, AFailingStepEndsTheRunWithItsOutputAndTheFailure) {
  FTms.Answer("self-update", "already current\r\n");
  // The leading blank line of this output is dropped. The empty entry expected below stands before
  // the step header and separates the two steps.
  FTms.Answer("update", "\ncannot reach server\n", 2);
  // The last argument asks for an SBOM step after the update, which the failure has to prevent.
  ASSERT_TRUE(FActions->Start(akUpdateAll, FTms.Folder(), {}, true));
  EXPECT_EQ(FActions->CurrentStep(), "tms self-update");
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(FActions->TakeLines(), (Lines{"> tms self-update", "already current", "", "> tms update",
                                          "cannot reach server", "tms update failed (exit code 2)."}));
  EXPECT_EQ(FActions->Outcome(), roFailed);
  EXPECT_EQ(FActions->CurrentStep(), "");
  EXPECT_EQ(FTms.Runs().size(), 2u) << "the SBOM step never ran";
  // The log differs from the window's lines: it has no separator, but adds a line for the finished
  // step, a warning and the restart notice, which comes even though the run failed.
  const Lines log = Log();
  const Lines expected = {
      "[SmartSetup] [Info] > tms self-update", "[SmartSetup] [Info] already current",
      "[SmartSetup] [Info] tms self-update finished.", "[SmartSetup] [Info] > tms update",
      "[SmartSetup] [Info] cannot reach server", "[SmartSetup] [Error] tms update failed (exit code 2).",
      "[SmartSetup] [Warning] The run did not finish completely - see the messages above.",
      "[SmartSetup] [Info] The IDE should be restarted so it picks up the changed packages - until then it keeps "
      "working with the ones loaded at startup."};
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(FActions->TakeFinished());
  EXPECT_FALSE(FActions->TakeFinished()) << "once per run";
}

TEST_F(SmartSetupActions, AProgramThatDidNotStartReportsWhy) {
  // With the program gone the step cannot start; that is reported as exit code -1 behind the
  // reason.
  rtl::DeleteFile(FTms.Exe());
  ASSERT_TRUE(FActions->Start(akDoctor, FTms.Folder(), {}, false));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(FActions->TakeLines(), (Lines{"> tms doctor", "tms.exe not found: " + FTms.Exe(),
                                          "tms doctor failed (exit code -1)."}));
  EXPECT_TRUE(Logged("[SmartSetup] [Error] tms.exe not found: " + FTms.Exe()));
  // doctor does not lead to a restart notice, unlike the update run above.
  EXPECT_FALSE(Logged("[SmartSetup] [Info] The IDE should be restarted so it picks up the changed packages - until "
                      "then it keeps working with the ones loaded at startup."));
}

TEST_F(SmartSetupActions, OnlyTheNewest500LinesWaitForTheMainThread) {
  std::string script;
  for (int i = 1; i <= 1200; ++i) script += "out line\\s" + std::to_string(i) + "\\n\n";
  FTms.Script("build", script);
  ASSERT_TRUE(FActions->Start(akBuild, FTms.Folder(), {}, false));
  ASSERT_TRUE(RunToEnd());
  const Lines lines = FActions->TakeLines();
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front(), "line 701") << "the step header was dropped with the oldest lines";
  EXPECT_EQ(lines.back(), "line 1200");
  EXPECT_EQ(FActions->Outcome(), roSucceeded);
  EXPECT_TRUE(Logged("[SmartSetup] [Info] line 1") && Logged("[SmartSetup] [Info] The run finished."))
      << "the log has every line";
}

TEST_F(SmartSetupActions, CancelStopsTheRunningStepAndNoFurtherStepStarts) {
  // The file waited for is never created, so the step runs until it is stopped from outside.
  FTms.Script("install", "out installing\\n\nwait-file " + (FDir / "never") + "\n");
  ASSERT_TRUE(FActions->Start(akInstall, FTms.Folder(), {"tms.vcl.a"}, true));
  // Cancelling before the program runs would test something else, so the test first waits until
  // the fake has recorded its start.
  ASSERT_TRUE(WaitFor([&] { return FTms.Runs().size() == 1; }));
  FActions->Cancel();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(FActions->Outcome(), roCancelled);
  const Lines lines = FActions->TakeLines();
  EXPECT_EQ(lines.back(), "tms install tms.vcl.a was cancelled.");
  EXPECT_EQ(FTms.Runs().size(), 1u) << "the SBOM step did not start";
}

TEST_F(SmartSetupActions, StartRefusesMissingItemsEmptyStepListsAndAWorkerNotTakenYet) {
  // Four refusals, each logged in this order. One blank item is enough to refuse the uninstall,
  // even beside a good one, and a snapshot with two file names yields no step at all.
  EXPECT_FALSE(FActions->Start(akInstall, FTms.Folder(), {}, false));
  EXPECT_FALSE(FActions->Start(akUninstall, FTms.Folder(), {" ", "b"}, false));
  EXPECT_FALSE(FActions->Start(akRestoreLatestRegister, FTms.Folder(), {}, false));
  EXPECT_FALSE(FActions->Start(akSnapshot, FTms.Folder(), {"a.yaml", "b.yaml"}, false));
  EXPECT_EQ(Log(), (Lines{"[SmartSetup] [Warning] No product selected.", "[SmartSetup] [Warning] No product selected.",
                          "[SmartSetup] [Warning] No file name given.",
                          "[SmartSetup] [Warning] Nothing to run for this action."}));
  ASSERT_TRUE(FActions->Start(akDoctor, FTms.Folder(), {}, false));
  ASSERT_TRUE(RunToEnd());
  // Not busy is not the same as free: the next Start is refused until TakeFinished has taken the
  // ended run.
  EXPECT_FALSE(FActions->IsBusy());
  EXPECT_FALSE(FActions->Start(akDoctor, FTms.Folder(), {}, false)) << "the finished worker was not taken";
  EXPECT_TRUE(FActions->TakeFinished());
  EXPECT_TRUE(FActions->Start(akDoctor, FTms.Folder(), {}, false));
  ASSERT_TRUE(RunToEnd());
}

// ---- refresher ----

const char* kInstalled = R"({"tms.a": {"version": "1.0"}})";
// Against the installed list, tms.a has a newer version here and tms.b is not installed. That
// gives two products, one installed and one with an update.
const char* kRemote = R"({"tms.a": {"version": "1.1", "server": "tms"}, "tms.b": {"version": "2.0"}})";

class SmartSetupRefresher : public TSmartSetupTest {
 protected:
  SmartSetupRefresher() {
    // The handler writes into FSeen of this fixture.
    FRefresher->Subscribe(this, [this](const TCatalogSnapshot& s) { FSeen.push_back(s); });
  }
  // FSeen is declared last and so destroyed first. Releasing the refresher here keeps its
  // subscribed handler from reaching a vector that is already gone.
  ~SmartSetupRefresher() override { FRefresher = nullptr; }
  // Refreshes and pumps until the worker was reaped.
  TCatalogSnapshot RefreshNow() {
    FRefresher->Start(FTms.Folder());
    // The worker counts as running until the main thread has reaped it, which happens only while
    // messages are pumped.
    EXPECT_TRUE(PumpUntil([&] { return !FRefresher->IsRunning(); }));
    return FRefresher->GetSnapshot();
  }
  TFakeTms FTms{FDir / "Smart Setup"};
  rtl::IntfPtr<ISmartSetupRefresher> FRefresher = CreateSmartSetupRefresher();
  std::vector<TCatalogSnapshot> FSeen;
};

TEST_F(SmartSetupRefresher, AGoodRefreshThenAFailingOneKeepsTheGoodCatalogue) {
  FTms.Answer("list", kInstalled);
  FTms.Answer("list-remote", kRemote);
  EXPECT_EQ(FRefresher->GetSnapshot().State, csNever);
  const TCatalogSnapshot good = RefreshNow();
  EXPECT_EQ(good.State, csReady);
  ASSERT_TRUE(good.HasCatalog());
  EXPECT_EQ(good.Counts, (TCatalogCounts{2, 1, 1, 0}));
  EXPECT_GT(good.FetchedAt, 0);
  EXPECT_EQ(good.InstalledJson, kInstalled);
  // The installed list is asked for first and the remote one second, each in a run of its own.
  EXPECT_EQ(FTms.Runs(), (std::vector<Lines>{{"list", "-json", "-detailed"}, {"list-remote", "-json"}}));
  ASSERT_FALSE(FSeen.empty());
  EXPECT_EQ(FSeen.back().State, csReady);

  // Only the remote listing fails now; its output, trimmed, becomes the error text.
  FTms.Answer("list-remote", "  Error: server unreachable\r\n", 1);
  const TCatalogSnapshot failed = RefreshNow();
  EXPECT_EQ(failed.State, csFailed);
  EXPECT_EQ(failed.ErrorText, "Error: server unreachable");
  ASSERT_TRUE(failed.HasCatalog());
  // The same object, not an equal copy: a failed refresh goes on sharing the last good catalogue
  // with its figures and time.
  EXPECT_EQ(failed.Catalog.get(), good.Catalog.get());
  EXPECT_EQ(failed.Counts, good.Counts);
  EXPECT_EQ(failed.FetchedAt, good.FetchedAt);

  FTms.Answer("list-remote", kRemote);
  // This answer comes with no failing exit code, so it is the JSON check that rejects it, and the
  // text printed by tms is passed on in the error.
  FTms.Answer("list", "Please log in first");
  EXPECT_EQ(RefreshNow().ErrorText, "EProductCatalogError: list output is not valid JSON: Please log in first");
}

TEST_F(SmartSetupRefresher, PublicationsBeforeTheMainThreadLooksBecomeOneNotification) {
  FTms.Answer("list", kInstalled);
  FTms.Answer("list-remote", kRemote);
  FRefresher->Start(FTms.Folder());
  EXPECT_TRUE(FRefresher->IsRunning());
  FRefresher->Start(FTms.Folder());  // ignored while a worker exists
  // WaitFor does not pump, so the worker publishes up to the ready state while no subscriber is
  // called. GetSnapshot shows the new state even so.
  ASSERT_TRUE(WaitFor([&] { return FRefresher->GetSnapshot().State == csReady; }));
  ASSERT_TRUE(PumpUntil([&] { return !FRefresher->IsRunning(); }));
  // What piled up is delivered as one call, and it carries the latest snapshot.
  ASSERT_EQ(FSeen.size(), 1u);
  EXPECT_EQ(FSeen[0].State, csReady);
  // Two runs belong to one refresh, so the second Start launched nothing.
  EXPECT_EQ(FTms.Runs().size(), 2u);
}

TEST_F(SmartSetupRefresher, CancelDuringTheRemoteListingStopsTmsAndStands) {
  FTms.Answer("list", kInstalled);
  FTms.Script("list-remote", "wait-file " + (FDir / "never") + "\n");
  FRefresher->Start(FTms.Folder());
  // The second run is the remote listing, which now hangs on its file, so the cancel hits tms at
  // work.
  ASSERT_TRUE(WaitFor([&] { return FTms.Runs().size() == 2; }));
  FRefresher->Cancel();
  // Checked without pumping in between: the worker is already gone when Cancel returns.
  EXPECT_FALSE(FRefresher->IsRunning());
  // Gives notifications still queued by the worker the chance to arrive; they must not replace the
  // cancelled state.
  for (int i = 0; i < 5; ++i) FIde.Pump();
  const TCatalogSnapshot s = FRefresher->GetSnapshot();
  EXPECT_EQ(s.State, csFailed);
  EXPECT_EQ(s.ErrorText, "The refresh was cancelled.");
  EXPECT_EQ(FSeen.back().ErrorText, "The refresh was cancelled.");
}

TEST_F(SmartSetupRefresher, SubscribersAreOnePerOwnerAndOnesUnsubscribedMeanwhileAreSkipped) {
  // third counts calls that must not happen, from the handler of b and from the one without an
  // owner.
  int other = 0, third = 0;
  int a = 0, b = 0;
  FRefresher->Subscribe(&a, [&](const TCatalogSnapshot&) { other = -1; });
  // The same owner again, so this handler takes the place of the one before it.
  FRefresher->Subscribe(&a, [&](const TCatalogSnapshot&) {
    ++other;
    // Runs in the middle of a notification, when b has not had its turn yet; b must be skipped in
    // this very round.
    FRefresher->Unsubscribe(&b);
  });
  FRefresher->Subscribe(&b, [&](const TCatalogSnapshot&) { ++third; });
  // A subscription without an owner is ignored.
  FRefresher->Subscribe(nullptr, [&](const TCatalogSnapshot&) { ++third; });
  FTms.Answer("list", kInstalled);
  FTms.Answer("list-remote", kRemote);
  RefreshNow();
  // At least one, since the number of notifications depends on how many publications the pumping
  // thread finds merged.
  EXPECT_GE(other, 1) << "the newer handler replaced the first";
  EXPECT_EQ(third, 0);
}

}  // namespace
}  // namespace smartsetuptest
