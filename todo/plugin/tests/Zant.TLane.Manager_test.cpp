// The service's life: change callbacks and the bus event, project tracking, the folder watch with its 200 ms
// debounce, the 30-second check, and calls from worker threads.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "TLaneTest.h"
#include "rtl/Threads.h"

namespace tlanetest {
namespace {

using namespace zant::tlane;
using namespace std::chrono_literals;

// Follows the service from its first project query through callbacks, bus events, folder watching
// and timed checks to calls from several threads. Timers run on a clock the tests move while
// pumping the main loop, so waits of 200 ms or 30 seconds cost no real time; real folder events
// are waited for by pumping. The class name hides the fixture's method of the same name, so the
// tests must write TTLaneTest::Service() to reach it. That first call also registers the counting
// callback, and it belongs after any setup the service should find.
class Service : public TTLaneTest {};

TEST_F(Service, CallbackHandlesCountUpAndAreNeverReused) {
  ITLaneService& s = TTLaneTest::Service();  // registers the fixture's callback as handle 1
  // An empty callback gets 0, the handle that stands for none, and uses up no number: the next one
  // is 2.
  EXPECT_EQ(s.RegisterCallback({}), 0);
  const TTodosChangedHandle second = s.RegisterCallback([] {});
  EXPECT_EQ(second, 2);
  s.UnregisterCallback(second);
  // Releasing 0 or an unknown handle is ignored, and the freed 2 is not given out again.
  s.UnregisterCallback(0);
  s.UnregisterCallback(77);
  EXPECT_EQ(s.RegisterCallback([] {}), 3);
}

TEST_F(Service, ARaisingCallbackIsLoggedAndTheOthersAndTheEventStillRun) {
  ITLaneService& s = TTLaneTest::Service();
  s.RegisterCallback([] { throw rtl::EInvalidOperation("boom"); });
  s.RegisterCallback([] { throw std::runtime_error("bang"); });
  int after = 0;
  // Registered after the two that throw, so it is reached only if each exception is caught
  // separately.
  s.RegisterCallback([&] { ++after; });
  Add("one");
  EXPECT_EQ(FNotified, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Errors(), (Lines{"[TLane] [Error] NotifyChanged: subscriber raised EInvalidOperation: boom",
                             "[TLane] [Error] NotifyChanged: subscriber raised runtime_error: bang"}));
  EXPECT_EQ(FListener.Dirs(), (Lines{FTodoDir}));
}

TEST_F(Service, WithoutAnyProjectTheEventCarriesAnEmptyFolder) {
  // Cleared before the service is first used, so there is no last project it could fall back on.
  FProjectFile.clear();
  TTLaneTest::Service().InvalidateProjectDir();
  EXPECT_EQ(FListener.Dirs(), (Lines{""}));
  EXPECT_EQ(FNotified, 1);
}

TEST_F(Service, FollowsTheActiveProjectAndKeepsTheLastOneUntilItChanges) {
  ITLaneService& s = TTLaneTest::Service();
  EXPECT_EQ(s.ProjectDir(), FDir / "App");
  EXPECT_EQ(s.ProjectName(), "App");
  EXPECT_EQ(s.TodoDir(), FDir / "App/.todo");
  Add("one");
  EXPECT_EQ(rtl::JsonParse(s.CheckModified())["baseline"], "created");
  EXPECT_EQ(rtl::JsonParse(s.CheckModified())["baseline"], "existing");

  FProjectFile.clear();  // the project was closed
  EXPECT_EQ(s.ProjectDir(), FDir / "App") << "the service keeps answering for the last project";
  EXPECT_EQ(rtl::JsonParse(s.GetTodo("A0001"))["title"], "one");

  rtl::ForceDirectories(FDir / "Other");
  // Folder and file are named differently here to show that the project name comes from the file,
  // "Tool", and not from the folder "Other".
  FProjectFile = FDir / "Other/Tool.dproj";
  const int before = FNotified;
  s.InvalidateProjectDir();
  EXPECT_EQ(FNotified, before + 1);
  EXPECT_EQ(FListener.Dirs().back(), FDir / "Other/.todo");
  EXPECT_EQ(s.ProjectName(), "Tool");
  EXPECT_EQ(rtl::JsonParse(s.CheckModified())["baseline"], "created") << "the previous baseline was forgotten";

  FProjectFile.clear();
  // Closing alone did not drop the project above; with the IDE reporting none, it takes this call
  // to make the service forget it.
  s.InvalidateProjectDir();
  EXPECT_EQ(s.ProjectDir(), "");
  EXPECT_EQ(ErrorOf(s.GetTodo("A0001")), "No active project");
}

TEST_F(Service, AFailingIdeQueryIsLoggedAndKeepsTheLastProject) {
  ITLaneService& s = TTLaneTest::Service();
  // Set after the service exists, because the answer "App" can only come from a query that
  // succeeded earlier.
  FProjectFails = true;
  EXPECT_EQ(s.ProjectDir(), FDir / "App");
  EXPECT_EQ(Errors().front(), "[TLane] [Error] EnsureProjectDir failed: The IDE is busy");
}

TEST_F(Service, AChangeInTheWatchedFolderNotifiesOnce200msLater) {
  // The folder must be there before the service starts, otherwise there is nothing to watch yet.
  rtl::ForceDirectories(FTodoDir);
  TTLaneTest::Service();
  ASSERT_EQ(Manager().WatchedTodoDir(), FTodoDir);
  // Written by rename: the one change the watch reports for the todo file. A write in place gives several
  // events, and a late one would restart the 200 ms while the clock is moved.
  WriteRaw("A0001.json", "{\"id\":\"A0001\"}");
  // The event arrives in real time through the operating system, so this waits for it; from here
  // on only the moved clock counts.
  ASSERT_TRUE(FIde.PumpUntil([&] { return Manager().DebouncePending(); }));
  rtl::MainLoop::AdvanceAndPump(199ms);
  EXPECT_EQ(FNotified, 0);
  rtl::MainLoop::AdvanceAndPump(1ms);
  EXPECT_EQ(FNotified, 1);
  EXPECT_FALSE(Manager().DebouncePending());
}

TEST_F(Service, ABurstOfChangesGivesOneNotificationAfterTheLast) {
  TTLaneTest::Service();
  const std::string dir = FTodoDir + "/";
  // None of these may start the delay: notes, board settings, names with a tilde, and an extension
  // in capitals, as the comparison is exact.
  for (const char* ignored : {"A0001.md", "_kanban.json", "A0001.json~", "A0002~.json", "A0001.JSON"}) {
    Manager().OnTodoDirChange(nullptr, dir + ignored, zant::lib::fcModified);
    EXPECT_FALSE(Manager().DebouncePending()) << ignored;
  }
  // The handler is called directly to fix the times: changes at 0, 50 and 100 ms. Each one
  // restarts the delay, so nothing happens at 299 ms and the notification comes at 300.
  Manager().OnTodoDirChange(nullptr, dir + "A0001.json", zant::lib::fcModified);
  rtl::MainLoop::AdvanceAndPump(50ms);
  Manager().OnTodoDirChange(nullptr, dir + "A0002.json", zant::lib::fcAdded);
  rtl::MainLoop::AdvanceAndPump(50ms);
  Manager().OnTodoDirChange(nullptr, dir + "A0003.json", zant::lib::fcRemoved);
  rtl::MainLoop::AdvanceAndPump(199ms);
  EXPECT_EQ(FNotified, 0);
  rtl::MainLoop::AdvanceAndPump(1ms);
  EXPECT_EQ(FNotified, 1);
  // A further second shows that the delay does not repeat, and it is still far from the 30-second
  // check.
  rtl::MainLoop::AdvanceAndPump(1s);
  EXPECT_EQ(FNotified, 1);
}

TEST_F(Service, TheThirtySecondCheckCatchesWhatTheWatchMisses) {
  TTLaneTest::Service();  // no todo folder yet, so nothing is watched
  EXPECT_EQ(Manager().WatchedTodoDir(), "");
  rtl::MainLoop::AdvanceAndPump(30s);
  EXPECT_EQ(FNotified, 1) << "the first check sees the project for the first time";

  WriteRaw("A0001.json", "{\"id\":\"A0001\"}");
  WriteRaw("_kanban.json", "{}");
  rtl::MainLoop::AdvanceAndPump(30s);
  EXPECT_EQ(FNotified, 2) << "new files";
  EXPECT_EQ(Manager().WatchedTodoDir(), FTodoDir) << "the folder made meanwhile is watched from this check on";

  rtl::WriteFileAtomic(FTodoDir + "/A0001.md", "notes");
  rtl::WriteFileAtomic(FTodoDir + "/_kanban.json", "{\"columns\":[]}");
  // Lets the watch deliver what it has seen of the two files, so that it too has its chance to
  // notify wrongly.
  FIde.Pump();
  rtl::MainLoop::AdvanceAndPump(30s);
  EXPECT_EQ(FNotified, 2) << "notes and board settings count for nothing";

  rtl::WriteFileAtomic(FDir / "elsewhere.json", "{}");
  // A time ten seconds ahead makes the file differ from the last check without changing its
  // content.
  std::filesystem::last_write_time(TodoPath("A0001"), std::filesystem::file_time_type::clock::now() + 10s);
  Manager().StopWatching();  // the change must come from the check alone
  Manager().RefreshTimerTick();
  EXPECT_EQ(FNotified, 3);
}

TEST_F(Service, WorkerThreadsAddTodosWithoutEverSharingAnId) {
  ITLaneService& s = TTLaneTest::Service();
  std::mutex lock;
  std::set<std::string> ids;
  std::set<std::thread::id> callbackThreads;
  s.RegisterCallback([&] {
    // The callback runs inside AddTodo and takes this lock, so a worker may take it only after
    // AddTodo has returned; holding it across the call would block the thread on itself.
    std::lock_guard<std::mutex> guard(lock);
    callbackThreads.insert(std::this_thread::get_id());
  });
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < 10; ++i) {
        const std::string id = rtl::JsonParse(s.AddTodo("w" + std::to_string(w), "", "", "", ""))["id"];
        std::lock_guard<std::mutex> guard(lock);
        ids.insert(id);
      }
      ++finished;
    });
  // The main thread has to pump before it joins: joining first would leave the workers waiting for
  // a query that only this thread can answer.
  EXPECT_TRUE(FIde.PumpUntil([&] { return finished == 4; })) << "workers wait for the main thread's project query";
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(ids.size(), 40u);
  EXPECT_EQ(ListTodoFiles(FTodoDir).size(), 40u);
  EXPECT_EQ(FNotified, 40);
  EXPECT_FALSE(FQueryOffMain) << "the IDE is asked on the main thread only";
  EXPECT_FALSE(callbackThreads.count(std::this_thread::get_id())) << "callbacks run on the changing thread";
  EXPECT_EQ(callbackThreads.size(), 4u);
}

}  // namespace
}  // namespace tlanetest
