// The Kanban loader through the real satellite with stand-ins of the board library beside it.
#include <gtest/gtest.h>

#include "TLanePackage.h"
#include "vcl/StdCtrls.h"

namespace tlanepackage {
namespace {

using namespace std::chrono_literals;

class KanbanLoader : public TTLanePackage {
 protected:
  std::string TodoDir() const { return FDir / "App/.todo"; }
};

TEST_F(KanbanLoader, WithoutTheLibraryTheMenuLogsWhereItLookedEachTime) {
  InstallSatellite();
  ASSERT_TRUE(Load());
  ClickZantMenu("Tasklane Kanban...");
  ClickZantMenu("Tasklane Kanban...");
  const std::string line = "[TLane] [Error] Kanban.Loader: " + PluginFile("Zant_TLaneKanban.dll") + " not found";
  EXPECT_EQ(Count(ZantLines(), line), 2u);
  EXPECT_TRUE(KanbanLog().empty());
}

// Follows one board through its life: open, a second click, a burst of changes, closing by the
// user, and a fresh load.
TEST_F(KanbanLoader, OpensOneBoardFeedsItChangesAndUnloadsWhenItCloses) {
  InstallSatellite(ZANT_FAKE_KANBAN);
  ASSERT_TRUE(Load());
  ASSERT_TRUE(ClickZantMenu("Tasklane Kanban..."));
  EXPECT_EQ(KanbanLog(), (Lines{"loaded", "InitDialog(owner, en)", "ShowData(App, " + TodoDir() + ")"}));
  ASSERT_TRUE(ClickZantMenu("Tasklane Kanban..."));
  EXPECT_TRUE(Logged("[TLane] [Info] Kanban.Loader: Kanban schon offen - ignoring"));
  EXPECT_EQ(KanbanLog().size(), 3u) << "the open board is neither raised nor refreshed";

  rtl::IntfPtr<zant::tlane::ITLaneService> service = Service();
  ASSERT_TRUE(service);
  // No pump runs between the ten adds, so they are all pending when the clock moves. The 100 ms
  // and 150 ms steps together reach 250 ms, and the count of 2 is the opening ShowData plus one
  // refresh.
  for (int i = 0; i < 10; ++i) service->AddTodo("card", "", "", "", "");
  rtl::MainLoop::AdvanceAndPump(100ms);
  rtl::MainLoop::AdvanceAndPump(150ms);
  EXPECT_EQ(Count(KanbanLog(), "ShowData("), 2u) << "ten changes, one refresh at the next tick";
  // A further second without changes must add no call, so the refresh depends on a change and not
  // on the tick alone.
  rtl::MainLoop::AdvanceAndPump(1s);
  EXPECT_EQ(Count(KanbanLog(), "ShowData("), 2u);

  ASSERT_TRUE(KanbanCall("FakeKanbanClose"));  // the user closes the board window
  // The close only sets a flag that CheckAktiv reports as 0; the loader notices it when its poll
  // runs, hence the clock step before the log is read.
  rtl::MainLoop::AdvanceAndPump(250ms);
  const Lines log = KanbanLog();
  EXPECT_EQ(Lines(log.end() - 2, log.end()), (Lines{"DoneDialog", "unloaded"}));
  EXPECT_FALSE(KanbanLoaded());
  EXPECT_TRUE(Logged("[TLane] [Debug] Kanban.Loader: poll-tick saw CheckAktiv=False, finalizing"));
  // The log size taken after the unload is the reference: a change callback still registered would
  // reach for a board that is gone.
  service->AddTodo("after closing", "", "", "", "");
  rtl::MainLoop::AdvanceAndPump(1s);
  EXPECT_EQ(KanbanLog().size(), log.size()) << "the change callback went with the board";
  service = nullptr;

  ASSERT_TRUE(ClickZantMenu("Tasklane Kanban..."));
  EXPECT_TRUE(KanbanLoaded()) << "the next click loads it again";
}

TEST_F(KanbanLoader, AGermanIdeTellsTheBoardItsLanguage) {
  FIde.SetLanguage("de");
  InstallSatellite(ZANT_FAKE_KANBAN);
  ASSERT_TRUE(Load());
  ClickZantMenu("Tasklane Kanban...");
  // Entry 0 is "loaded", written by the library's static constructor, so InitDialog is entry 1.
  EXPECT_EQ(KanbanLog().at(1), "InitDialog(owner, de)");
}

TEST_F(KanbanLoader, WithoutAProjectTheBoardOpensEmpty) {
  FIde.Projects().CloseAll(true);
  InstallSatellite(ZANT_FAKE_KANBAN);
  ASSERT_TRUE(Load());
  ClickZantMenu("Tasklane Kanban...");
  EXPECT_EQ(KanbanLog(), (Lines{"loaded", "InitDialog(owner, en)", "ShowData(, )"}));
}

// The missing export is found before InitDialog, yet DoneDialog still runs ahead of the unload.
TEST_F(KanbanLoader, ALibraryWithoutCheckAktivIsDoneAndFreed) {
  InstallSatellite(ZANT_FAKE_KANBAN_NO_CHECK);
  ASSERT_TRUE(Load());
  ClickZantMenu("Tasklane Kanban...");
  Lines errors;
  for (const auto& line : ZantLines())
    if (line.find("GetProcAddress") != std::string::npos) errors.push_back(line);
  EXPECT_EQ(errors, (Lines{"[TLane] [Error] Kanban.Loader: GetProcAddress(CheckAktiv) -> nil"}));
  EXPECT_EQ(KanbanLog(), (Lines{"loaded", "DoneDialog", "unloaded"}));
  EXPECT_FALSE(KanbanLoaded());
}

TEST_F(KanbanLoader, ABoardThatFailsToOpenIsLoggedDoneAndFreed) {
  FEnv.Set("ZANT_FAKE_KANBAN_RAISE", "init");
  InstallSatellite(ZANT_FAKE_KANBAN);
  ASSERT_TRUE(Load());
  ClickZantMenu("Tasklane Kanban...");
  EXPECT_TRUE(Logged("[TLane] [Error] Kanban.Loader: Show raised EInvalidOperation: The board cannot open"));
  EXPECT_EQ(KanbanLog(), (Lines{"loaded", "InitDialog(owner, en)", "DoneDialog", "unloaded"}));
}

TEST_F(KanbanLoader, TheBoardOpensTheEditorThroughItsCallback) {
  InstallSatellite(ZANT_FAKE_KANBAN);
  ASSERT_TRUE(Load());
  rtl::IntfPtr<zant::tlane::ITLaneService> service = Service();
  service->AddTodo("Card to edit", "", "", "", "");
  service = nullptr;
  ClickZantMenu("Tasklane Kanban...");
  std::string caption, title;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    caption = form.Caption();
    if (auto* edit = Find<vcl::TEdit>(&form, "edtTitle")) title = edit->Text();
    vcl::ClickButton(form, "Cancel");
  });
  ASSERT_TRUE(KanbanCall("FakeKanbanEdit", u"A0001"));
  EXPECT_EQ(caption, "Edit Project Todo");
  EXPECT_EQ(title, "Card to edit");
  // Emptied so that the caption of the first dialog cannot pass for a second one.
  caption.clear();
  ASSERT_TRUE(KanbanCall("FakeKanbanEdit", u""));
  EXPECT_EQ(caption, "") << "an empty id opens nothing";
}

TEST_F(KanbanLoader, ClosingTheIdeWithTheBoardOpenClosesAndUnloadsIt) {
  InstallSatellite(ZANT_FAKE_KANBAN);
  ASSERT_TRUE(Load());
  ClickZantMenu("Tasklane Kanban...");
  ASSERT_TRUE(KanbanLoaded());
  Unload();
  const Lines log = KanbanLog();
  EXPECT_EQ(Lines(log.end() - 2, log.end()), (Lines{"DoneDialog", "unloaded"}));
  EXPECT_FALSE(KanbanLoaded());
}

}  // namespace
}  // namespace tlanepackage
