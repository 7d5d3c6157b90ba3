// Tests for the file system monitor on real temporary folders, delivered through the main loop.
#include "ZantLib.FileSystemMonitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "rtl/Clock.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"
#include "rtl/Threads.h"

using namespace zant::lib;

namespace {

// Runs the monitor on real temporary folders: a test registers handlers of a TRecorder, changes
// files, and pumps the main loop until the expected calls have arrived. Nothing is delivered while
// the loop is not pumped, so a test can prepare its recorders between a change and the pumping.
// THeldReads stops the worker's reads so that several changes are read as one batch, and Sentinel
// sends a marker through the same monitor to prove that nothing else came before it. The hooks and
// the log procedure are process-wide, so TearDown clears them, after the monitor has gone.
const char* TypeName(TFileChangeType type) {
  switch (type) {
    case fcAdded: return "fcAdded";
    case fcRemoved: return "fcRemoved";
    case fcModified: return "fcModified";
    case fcRenamedOld: return "fcRenamedOld";
    case fcRenamedNew: return "fcRenamedNew";
  }
  return "?";
}

struct TCall {
  std::string Path;
  TFileChangeType Type;
  bool operator==(const TCall&) const = default;
  bool operator<(const TCall& o) const { return std::tie(Path, Type) < std::tie(o.Path, o.Type); }
};

// GoogleTest finds this function through the namespace of TCall, so it has to stay beside the
// type; failed comparisons then show paths and change names instead of raw bytes.
void PrintTo(const TCall& call, std::ostream* os) { *os << "{" << call.Path << ", " << TypeName(call.Type) << "}"; }

using TCalls = std::vector<TCall>;

// A handler's object: records every call and may act inside it.
class TRecorder {
 public:
  // Each call returns a handler equal to the one before, since code and object are the same, so a
  // fresh one can be passed to Unwatch. The recorder must stay at its address while registered.
  TMonitorChangeHandler Handler() { return TMonitorChangeHandler::Bind<&TRecorder::OnChange>(this); }

  // Records first and calls OnCall last, so a call still counts when OnCall raises or releases the
  // monitor. The three vectors run in parallel by index until a test clears Calls alone.
  void OnChange(IFileSystemMonitor* Sender, const std::string& Path, TFileChangeType ChangeType) {
    Calls.push_back({Path, ChangeType});
    Senders.push_back(Sender);
    Threads.push_back(rtl::TThread::CurrentThreadId());
    if (OnCall) OnCall(Path, ChangeType);
  }

  bool Saw(const std::string& path, TFileChangeType type) const {
    return std::find(Calls.begin(), Calls.end(), TCall{path, type}) != Calls.end();
  }
  size_t Count(const std::string& path, TFileChangeType type) const {
    return std::count(Calls.begin(), Calls.end(), TCall{path, type});
  }

  TCalls Calls;
  std::vector<IFileSystemMonitor*> Senders;
  std::vector<rtl::TThreadID> Threads;
  std::function<void(const std::string&, TFileChangeType)> OnCall;
};

// Holds every monitor's reads back, so that a test's changes are read and queued as one batch (and the
// kernel queue can overflow).
std::mutex gHoldLock;
std::condition_variable gHoldChanged;
// Guarded by gHoldLock; true while the workers are to wait in HoldHook.
bool gHeld = false;

// Runs on the worker thread. With gHeld false it returns at once, so it may stay installed after a
// hold; the predicate also sends the worker back to sleep after a spurious wake-up.
void HoldHook() {
  std::unique_lock<std::mutex> lock(gHoldLock);
  gHoldChanged.wait(lock, [] { return !gHeld; });
}

// Holds the reads for the length of a scope. There is one flag and no counter, so overlapping
// holds do not nest: the first one released lets all monitors read again. The hook itself stays
// installed until TearDown.
class THeldReads {
 public:
  THeldReads() {
    SetMonitorReadHookForTests(&HoldHook);
    std::lock_guard<std::mutex> lock(gHoldLock);
    gHeld = true;
  }
  // Releases even when a failed ASSERT leaves the scope early; otherwise the worker would stay
  // blocked in HoldHook and the monitor could not end it.
  ~THeldReads() { Release(); }
  void Release() {
    {
      // The flag changes under the lock, so a worker cannot test it, find it still set and then
      // miss the notification before it starts waiting.
      std::lock_guard<std::mutex> lock(gHoldLock);
      gHeld = false;
    }
    gHoldChanged.notify_all();
  }
};

// Folder names are left out, so a new sub-folder is not reported under this filter. kNames below
// has them but leaves out writes, so a new file with content gives a single fcAdded there.
constexpr TFileNotifyFilter kNamesAndWrites{fnFileName, fnLastWrite};
constexpr TFileNotifyFilter kNames{fnFileName, fnDirName};

// The members are public because the cases of the filter test are lambdas that call the helpers
// through a FileSystemMonitor reference, which protected members would not allow.
class FileSystemMonitor : public ::testing::Test {
 public:
  void SetUp() override {
    FRoot = rtl::CreateTempDir("fsmonitor_test_");
    FMonitor = CreateFileSystemMonitor();
  }
  void TearDown() override {
    // Released before the loop is pumped below: the recorders of the test body are already
    // destroyed, and the release drops the undelivered changes that would otherwise call into
    // them.
    FMonitor = nullptr;
    SetMonitorReadHookForTests(nullptr);
    SetMonitorWatchHookForTests(nullptr);
    SetFileSystemMonitorLog(nullptr);
    // Empties the main loop, so that no message left by this test runs in the next one.
    rtl::MainLoop::ProcessMessages();
    rtl::RemoveDirTree(FRoot);
  }

  // Reports carry full paths, so expectations are built with this too: P() is the root itself and
  // P("a/b") is FRoot/a/b.
  std::string P(const std::string& rel = {}) const { return rel.empty() ? FRoot : FRoot + "/" + rel; }
  // An ASSERT in a helper ends only that helper. The failure is recorded, but the test body goes
  // on.
  void MakeDir(const std::string& rel) { ASSERT_EQ(::mkdir(P(rel).c_str(), 0755), 0) << rel; }
  // Plain writes, not atomic rewrites: the tests need the in-place modification events.
  void Write(const std::string& rel, const std::string& text, int flags = O_TRUNC) {
    // O_CREAT lets one call serve for new and existing files. The flags parameter replaces
    // O_TRUNC, so Append, passing O_APPEND, keeps the old content.
    int fd = ::open(P(rel).c_str(), O_WRONLY | O_CREAT | flags, 0644);
    ASSERT_GE(fd, 0) << rel;
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
  }
  void Append(const std::string& rel, const std::string& text) { Write(rel, text, O_APPEND); }
  void Move(const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename(P(from).c_str(), P(to).c_str()), 0) << from << " -> " << to;
  }
  // The C function remove takes files and empty folders, and for a symbolic link it removes the
  // link and not its target, which the link case further down needs.
  void Remove(const std::string& rel) { ASSERT_EQ(::remove(P(rel).c_str()), 0) << rel; }

  // Pumps the main loop until the condition holds; the guard only stops a hang.
  static bool PumpUntil(const std::function<bool()>& condition) {
    return rtl::MainLoop::PumpUntil(condition, std::chrono::seconds(30));
  }
  // A change in a folder of the same monitor that is reported after everything queued before it, so
  // that "nothing else was delivered" can be seen without waiting.
  void Sentinel() {
    // Counts across all tests of the process, so each call makes a file name not used before and
    // cannot be satisfied by the report of an earlier sentinel.
    static int n = 0;
    if (!FSentinelWatched) {
      // Lies inside FRoot, so a root watch that includes folder names reports it as well. An exact
      // comparison of calls after a Sentinel needs a watch that leaves this folder out.
      MakeDir("sentinel");
      ASSERT_TRUE(FMonitor->WatchDirectory(P("sentinel"), false, FSentinel.Handler(), {fnFileName}));
      FSentinelWatched = true;
    }
    std::string name = "sentinel/s" + std::to_string(++n);
    Write(name, "");
    ASSERT_TRUE(PumpUntil([&] { return FSentinel.Saw(P(name), fcAdded); })) << name;
  }

  std::string FRoot;
  rtl::IntfPtr<IFileSystemMonitor> FMonitor;
  TRecorder FSentinel;
  bool FSentinelWatched = false;
};

TEST_F(FileSystemMonitor, ReportsAddModifyRenameRemoveOnTheMainThread) {
  TRecorder rec;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, rec.Handler(), kNamesAndWrites));
  {
    // With the reads held, all three operations are in the queue before the worker sees any of
    // them, so the write's events are neighbours and both halves of the rename arrive together.
    THeldReads hold;
    Write("a.txt", "one");
    Move("a.txt", "b.txt");
    Remove("b.txt");
  }
  // Two reports come from the write, two from the rename and one from the removal. Waiting for at
  // least five lets a surplus report fail the comparison below instead of being waited out.
  ASSERT_TRUE(PumpUntil([&] { return rec.Calls.size() >= 5; }));
  // The write's modify and close events collapse into one report.
  EXPECT_EQ(rec.Calls, (TCalls{{P("a.txt"), fcAdded},
                               {P("a.txt"), fcModified},
                               {P("a.txt"), fcRenamedOld},
                               {P("b.txt"), fcRenamedNew},
                               {P("b.txt"), fcRemoved}}));
  for (size_t i = 0; i < rec.Calls.size(); ++i) {
    EXPECT_EQ(rec.Threads[i], rtl::MainLoop::MainThreadId());
    EXPECT_EQ(rec.Senders[i], FMonitor.get());
  }
}

TEST_F(FileSystemMonitor, FilterChoosesTheReportedKinds) {
  struct Case {
    const char* name;
    TFileNotifyFilter filter;
    std::function<void(FileSystemMonitor&)> act;
    std::string path;  // relative to the watched folder
    TCalls expected;   // paths relative to the watched folder
  };
  // Each case sets a single kind. The same act appears under a kind that reports it and under one
  // that does not, such as a new folder with fnDirName and with fnFileName. A chmod counts as a
  // change of attributes and of security alike.
  const std::vector<Case> cases = {
      {"file name: new file", {fnFileName}, [](auto& t) { t.Write("w/new.txt", ""); }, "new.txt",
       {{"new.txt", fcAdded}}},
      {"file name: new folder ignored", {fnFileName}, [](auto& t) { t.MakeDir("w/newdir"); }, "newdir", {}},
      {"file name: write ignored", {fnFileName}, [](auto& t) { t.Append("w/old.txt", "x"); }, "old.txt", {}},
      {"dir name: new folder", {fnDirName}, [](auto& t) { t.MakeDir("w/newdir"); }, "newdir",
       {{"newdir", fcAdded}}},
      {"dir name: new file ignored", {fnDirName}, [](auto& t) { t.Write("w/new.txt", ""); }, "new.txt", {}},
      {"last write: write", {fnLastWrite}, [](auto& t) { t.Append("w/old.txt", "x"); }, "old.txt",
       {{"old.txt", fcModified}}},
      {"size: write", {fnSize}, [](auto& t) { t.Append("w/old.txt", "x"); }, "old.txt", {{"old.txt", fcModified}}},
      {"attributes: chmod", {fnAttributes}, [](auto& t) { ::chmod(t.P("w/old.txt").c_str(), 0600); }, "old.txt",
       {{"old.txt", fcModified}}},
      {"security: chmod", {fnSecurity}, [](auto& t) { ::chmod(t.P("w/old.txt").c_str(), 0600); }, "old.txt",
       {{"old.txt", fcModified}}},
      {"last access: read",
       {fnLastAccess},
       [](auto& t) {
         char c;
         int fd = ::open(t.P("w/old.txt").c_str(), O_RDONLY);
         // The byte has to be read for real: opening the file alone is not an access the system
         // reports.
         ASSERT_EQ(::read(fd, &c, 1), 1);
         ::close(fd);
       },
       "old.txt",
       {{"old.txt", fcModified}}},
      {"size: read ignored",
       {fnSize},
       [](auto& t) {
         char c;
         int fd = ::open(t.P("w/old.txt").c_str(), O_RDONLY);
         ASSERT_EQ(::read(fd, &c, 1), 1);
         ::close(fd);
       },
       "old.txt",
       {}},
      {"file name: removal", {fnFileName}, [](auto& t) { t.Remove("w/old.txt"); }, "old.txt",
       {{"old.txt", fcRemoved}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string w = "w";
    // From the second case on, the folder is rebuilt, since the acts need old.txt to exist and
    // new.txt and newdir to be absent.
    if (n++) {
      rtl::RemoveDirTree(P("w"));
    }
    MakeDir(w);
    Write("w/old.txt", "content");
    TRecorder rec;
    // Registered after old.txt was written, so the preparation itself is not among the reports.
    ASSERT_TRUE(FMonitor->WatchDirectory(P(w), false, rec.Handler(), c.filter));
    {
      THeldReads hold;  // one batch, so that a write's modify and close events collapse
      c.act(*this);
    }
    Sentinel();
    TCalls got;
    for (const TCall& call : rec.Calls)
      if (call.Path == P(w + "/" + c.path)) got.push_back(call);
    TCalls expected;
    for (const TCall& call : c.expected) expected.push_back({P(w + "/" + call.Path), call.Type});
    EXPECT_EQ(got, expected);
    // Must come before the end of the pass: rec is destroyed there, and the next pass deletes this
    // folder while the monitor lives on.
    EXPECT_TRUE(FMonitor->UnwatchDirectory(P(w), rec.Handler()));
  }
}

TEST_F(FileSystemMonitor, SpellingsOfOneFolderShareOneMonitor) {
  // The spelling with dot segments passes through this folder, so it has to exist.
  MakeDir("sub");
  std::string relative = std::filesystem::relative(P(), std::filesystem::current_path()).string();
  const std::vector<std::pair<const char*, std::string>> spellings = {
      {"trailing delimiter", P() + "/"},
      {"doubled delimiters", FRoot + "//"},
      {"dot segments", P("sub/..") + "/."},
      {"relative", relative},
  };
  for (size_t i = 0; i < spellings.size(); ++i) {
    const auto& [name, spelling] = spellings[i];
    SCOPED_TRACE(name);
    TRecorder plain, spelled;
    ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, plain.Handler(), {fnFileName}));
    ASSERT_TRUE(FMonitor->WatchDirectory(spelling, false, spelled.Handler(), {fnFileName}));
    std::string file = "f" + std::to_string(i);
    Write(file, "");
    ASSERT_TRUE(PumpUntil([&] { return plain.Saw(P(file), fcAdded) && spelled.Saw(P(file), fcAdded); }));
    // The path in a report is built from the clean folder name, not from the spelling given: a
    // watch of FRoot// reports FRoot/f1, with a single delimiter.
    EXPECT_EQ(spelled.Calls, (TCalls{{P(file), fcAdded}}));
    // Each spelling unwatches the other's registration: they name the same monitor.
    EXPECT_TRUE(FMonitor->UnwatchDirectory(spelling, plain.Handler()));
    EXPECT_TRUE(FMonitor->UnwatchDirectory(P(), spelled.Handler()));
  }
}

TEST_F(FileSystemMonitor, RefusesWatchesThatCannotWork) {
  MakeDir("lower");
  Write("file.txt", "");
  TRecorder rec;
  // The code pointer is not null and the object is set, yet the monitor has to take this handler
  // as unassigned.
  TMonitorChangeHandler unassigned(reinterpret_cast<TMonitorChangeHandler::Thunk>(uintptr_t(0xFFFF)), &rec);
  struct Case {
    const char* name;
    std::function<bool()> watch;
  };
  const std::vector<Case> cases = {
      {"missing folder", [&] { return FMonitor->WatchDirectory(P("missing"), false, rec.Handler(), kNames); }},
      {"other letter case", [&] { return FMonitor->WatchDirectory(P("LOWER"), false, rec.Handler(), kNames); }},
      {"a file, not a folder", [&] { return FMonitor->WatchDirectory(P("file.txt"), true, rec.Handler(), kNames); }},
      {"empty name", [&] { return FMonitor->WatchDirectory("", false, rec.Handler(), kNames); }},
      {"handler without code", [&] { return FMonitor->WatchDirectory(P("lower"), false, unassigned, kNames); }},
      {"file in a missing folder", [&] { return FMonitor->WatchFile(P("missing/a.txt"), rec.Handler(), kNames); }},
      {"file with handler without code", [&] { return FMonitor->WatchFile(P("file.txt"), unassigned, kNames); }},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.watch()) << c.name;
  EXPECT_FALSE(FMonitor->IsRunning()) << "a refused watch starts no worker";

  // Two real registrations, so that the refusals below come from the wrong folder, handler or kind
  // and not from an empty monitor. WatchFile makes the monitor watch the root, yet no folder
  // handler is registered there.
  ASSERT_TRUE(FMonitor->WatchDirectory(P("lower"), false, rec.Handler(), kNames));
  ASSERT_TRUE(FMonitor->WatchFile(P("file.txt"), rec.Handler(), kNames));
  TRecorder other;
  // Uses the same struct again; its watch member holds an unwatch call here.
  const std::vector<Case> unwatches = {
      {"unknown folder", [&] { return FMonitor->UnwatchDirectory(P("missing"), rec.Handler()); }},
      {"handler not registered", [&] { return FMonitor->UnwatchDirectory(P("lower"), other.Handler()); }},
      {"file handler is no folder handler", [&] { return FMonitor->UnwatchDirectory(P(), rec.Handler()); }},
      {"folder handler is no file handler", [&] { return FMonitor->UnwatchFile(P("lower/x"), rec.Handler()); }},
      {"other file of a watched folder", [&] { return FMonitor->UnwatchFile(P("other.txt"), rec.Handler()); }},
  };
  for (const Case& c : unwatches) EXPECT_FALSE(c.watch()) << c.name;
}

TEST_F(FileSystemMonitor, WorkerStartsWithTheFirstWatchUnderItsName) {
  // Looks through the threads of this process by name. "File System Mon" is exactly 15 characters,
  // so the comparison is with the shortened name and not the full one.
  auto workerNamed = [] {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name == "File System Mon") return true;  // the system keeps 15 bytes of a thread name
    }
    return false;
  };
  EXPECT_FALSE(FMonitor->IsRunning());
  TRecorder rec;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, rec.Handler(), kNames));
  EXPECT_TRUE(FMonitor->IsRunning());
  EXPECT_TRUE(workerNamed());
  FMonitor = nullptr;
  // The release has to end the worker before it returns; a thread merely told to stop could still
  // be listed here.
  EXPECT_FALSE(workerNamed());
}

TEST_F(FileSystemMonitor, SameHandlerTwiceIsCalledTwiceAndUnwatchedFromTheLatest) {
  MakeDir("sub");
  TRecorder rec;
  // The subtree registration comes first on purpose: if Unwatch took the earliest one instead of
  // the latest, the report for sub/b below would never come.
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), true, rec.Handler(), kNames));
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, rec.Handler(), kNames));
  Write("a", "");
  ASSERT_TRUE(PumpUntil([&] { return rec.Count(P("a"), fcAdded) == 2; }));

  // The later registration (without subtree) goes; the subtree one still sees the sub-folder.
  ASSERT_TRUE(FMonitor->UnwatchDirectory(P(), rec.Handler()));
  Write("sub/b", "");
  ASSERT_TRUE(PumpUntil([&] { return rec.Saw(P("sub/b"), fcAdded); }));
  Write("c", "");
  Sentinel();
  EXPECT_EQ(rec.Count(P("c"), fcAdded), 1u);

  ASSERT_TRUE(FMonitor->UnwatchDirectory(P(), rec.Handler()));
  // Two registrations were made and two removed, so a third removal finds nothing.
  EXPECT_FALSE(FMonitor->UnwatchDirectory(P(), rec.Handler()));
  Write("d", "");
  Sentinel();
  EXPECT_FALSE(rec.Saw(P("d"), fcAdded));
}

TEST_F(FileSystemMonitor, SubtreeChangesReachOnlySubtreeHandlers) {
  MakeDir("sub");
  TRecorder plain, tree;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, plain.Handler(), kNames));
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), true, tree.Handler(), kNames));
  Write("sub/x", "");
  Write("y", "");
  // y was written after sub/x, so once y has arrived, a report of sub/x to the plain handler would
  // have arrived too.
  ASSERT_TRUE(PumpUntil([&] { return plain.Saw(P("y"), fcAdded) && tree.Saw(P("y"), fcAdded); }));
  EXPECT_EQ(tree.Calls, (TCalls{{P("sub/x"), fcAdded}, {P("y"), fcAdded}}));
  EXPECT_EQ(plain.Calls, (TCalls{{P("y"), fcAdded}}));

  // Without a subtree handler the sub-folder is no longer watched; with one again it is.
  ASSERT_TRUE(FMonitor->UnwatchDirectory(P(), tree.Handler()));
  Write("sub/z", "");
  Sentinel();
  EXPECT_FALSE(tree.Saw(P("sub/z"), fcAdded));
  EXPECT_FALSE(plain.Saw(P("sub/z"), fcAdded));
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), true, tree.Handler(), kNames));
  Write("sub/w", "");
  ASSERT_TRUE(PumpUntil([&] { return tree.Saw(P("sub/w"), fcAdded); }));
  EXPECT_FALSE(plain.Saw(P("sub/w"), fcAdded));
}

TEST_F(FileSystemMonitor, FoldersCreatedAfterTheWatchAreWatched) {
  TRecorder rec;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), true, rec.Handler(), kNames));
  MakeDir("a");
  // May exist before the worker has put a watch on a. The monitor then has to find it by listing
  // the new folder, as no event tells of it.
  MakeDir("a/b");
  Write("a/b/f", "");
  // A deep tree made at once: its inner folders exist before their parents' watches do.
  std::filesystem::create_directories(P("c/d/e"));
  Write("c/d/e/g", "");
  const std::vector<std::string> expected = {"a", "a/b", "a/b/f", "c", "c/d", "c/d/e", "c/d/e/g"};
  ASSERT_TRUE(PumpUntil([&] {
    return std::all_of(expected.begin(), expected.end(), [&](const std::string& p) { return rec.Saw(P(p), fcAdded); });
  }));
  Write("c/d/e/later", "");
  ASSERT_TRUE(PumpUntil([&] { return rec.Saw(P("c/d/e/later"), fcAdded); }));
  // A folder's content can turn up twice, in the listing and as an event of the new watch; each
  // path must still be reported once.
  for (const std::string& p : expected) EXPECT_EQ(rec.Count(P(p), fcAdded), 1u) << p;
}

TEST_F(FileSystemMonitor, MovedFoldersKeepOrLoseTheirWatch) {
  MakeDir("tree");
  MakeDir("tree/s");
  MakeDir("tree/p");
  MakeDir("tree/q");
  MakeDir("outside");
  Write("tree/p/f", "");
  TRecorder rec;
  ASSERT_TRUE(FMonitor->WatchDirectory(P("tree"), true, rec.Handler(), kNames));
  {
    THeldReads hold;
    Move("tree/s", "tree/t");          // renamed in place
    Move("tree/p/f", "tree/q/f");      // file between folders
    Move("tree/t", "tree/q/t");        // folder between folders
    Move("tree/p", "outside/p");       // folder out of the tree
  }
  ASSERT_TRUE(PumpUntil([&] { return rec.Saw(P("tree/p"), fcRemoved); }));
  // A move within one folder is a rename pair, while a move between two watched folders is a
  // removal followed by an addition. A move out of the tree is a removal alone.
  EXPECT_EQ(rec.Calls, (TCalls{{P("tree/s"), fcRenamedOld},
                               {P("tree/t"), fcRenamedNew},
                               {P("tree/p/f"), fcRemoved},
                               {P("tree/q/f"), fcAdded},
                               {P("tree/t"), fcRemoved},
                               {P("tree/q/t"), fcAdded},
                               {P("tree/p"), fcRemoved}}));
  rec.Calls.clear();
  // A system watch follows the folder itself and not its path, so unless it was ended with the
  // move, this file would still be reported, under a path that no longer exists.
  Write("outside/p/gone", "");
  // The watch of this folder was kept through two moves, from s to t to q/t, so the report has to
  // carry the latest path.
  Write("tree/q/t/inner", "");
  ASSERT_TRUE(PumpUntil([&] { return rec.Saw(P("tree/q/t/inner"), fcAdded); }));
  Sentinel();
  EXPECT_EQ(rec.Calls, (TCalls{{P("tree/q/t/inner"), fcAdded}}));
}

TEST_F(FileSystemMonitor, FileWatchSeesOnlyItsOwnFile) {
  Write("a.txt", "");
  Write("A.TXT", "");
  Write("b.txt", "");
  TRecorder file, dir;
  ASSERT_TRUE(FMonitor->WatchFile(P("a.txt"), file.Handler(), kNamesAndWrites));
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, dir.Handler(), kNamesAndWrites));
  {
    THeldReads hold;
    Append("b.txt", "x");
    Append("A.TXT", "x");
    // The watched file is written last, so when its report arrives, the changes of the other two
    // have been through the monitor as well.
    Append("a.txt", "x");
  }
  ASSERT_TRUE(PumpUntil([&] { return file.Saw(P("a.txt"), fcModified); }));
  Sentinel();
  EXPECT_EQ(file.Calls, (TCalls{{P("a.txt"), fcModified}}));
  EXPECT_TRUE(dir.Saw(P("b.txt"), fcModified));
  EXPECT_TRUE(dir.Saw(P("A.TXT"), fcModified));
  EXPECT_TRUE(dir.Saw(P("a.txt"), fcModified));

  // The folder's watch ends with its last handler.
  ASSERT_TRUE(FMonitor->UnwatchDirectory(P(), dir.Handler()));
  // The folder handler is gone already, so this removes the last registration of the root, and the
  // append below has nobody to reach.
  ASSERT_TRUE(FMonitor->UnwatchFile(P("a.txt"), file.Handler()));
  EXPECT_FALSE(FMonitor->UnwatchFile(P("a.txt"), file.Handler()));
  Append("a.txt", "y");
  Sentinel();
  EXPECT_EQ(file.Calls.size(), 1u);
}

TEST_F(FileSystemMonitor, OnlyConsecutiveIdenticalChangesCollapse) {
  Write("a", "");
  Write("b", "");
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    TCalls expected;
  };
  // Two appends to one file give several events in a row with the same path and type, which become
  // one report. With b in between, the second a is no longer next to the first, so three reports
  // remain.
  const std::vector<Case> cases = {
      {"same file twice", {"a", "a"}, {{"a", fcModified}}},
      {"a, b, a", {"a", "b", "a"}, {{"a", fcModified}, {"b", fcModified}, {"a", fcModified}}},
  };
  TRecorder rec;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, rec.Handler(), {fnLastWrite}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder serves both cases, so the calls of the one before must go first.
    rec.Calls.clear();
    {
      THeldReads hold;
      for (const std::string& w : c.writes) Append(w, "x");
    }
    Sentinel();
    TCalls expected;
    for (const TCall& call : c.expected) expected.push_back({P(call.Path), call.Type});
    EXPECT_EQ(rec.Calls, expected);
  }
}

TEST_F(FileSystemMonitor, HandlersRemovedBeforeTheirTurnAreNotCalled) {
  TRecorder first, second;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, first.Handler(), kNames));
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, second.Handler(), kNames));
  bool unwatched = false;
  first.OnCall = [&](const std::string&, TFileChangeType) {
    // The handler runs for x and again for y. The second registration is gone after x, so another
    // attempt would return false and fail the expectation.
    if (!unwatched) {
      EXPECT_TRUE(FMonitor->UnwatchDirectory(P(), second.Handler()));
    }
    unwatched = true;
  };
  {
    // Both changes are in one batch, so the second handler is removed while its calls for x and y
    // are already due.
    THeldReads hold;
    Write("x", "");
    Write("y", "");
  }
  ASSERT_TRUE(PumpUntil([&] { return first.Saw(P("y"), fcAdded); }));
  first.OnCall = nullptr;
  Sentinel();
  EXPECT_TRUE(second.Calls.empty());
}

TEST_F(FileSystemMonitor, HandlerExceptionsAreSwallowed) {
  TRecorder raising, next;
  raising.OnCall = [](const std::string&, TFileChangeType) { throw rtl::EInvalidOperation("handler failed"); };
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, raising.Handler(), kNames));
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, next.Handler(), kNames));
  Write("x", "");
  Write("y", "");
  ASSERT_TRUE(PumpUntil([&] { return next.Saw(P("y"), fcAdded); }));
  // Both files appear here, so an exception neither removes the raising handler nor ends the
  // batch, and the next handler got its turn as well.
  EXPECT_EQ(raising.Calls, (TCalls{{P("x"), fcAdded}, {P("y"), fcAdded}}));
}

TEST_F(FileSystemMonitor, DeletedFolderIsReportedWhileOthersKeepChanging) {
  MakeDir("doomed");
  MakeDir("busy");
  Write("doomed/f.txt", "");
  TRecorder dir, file, busy;
  ASSERT_TRUE(FMonitor->WatchDirectory(P("doomed"), true, dir.Handler(), kNames));
  ASSERT_TRUE(FMonitor->WatchFile(P("doomed/f.txt"), file.Handler(), kNames));
  ASSERT_TRUE(FMonitor->WatchDirectory(P("busy"), false, busy.Handler(), kNamesAndWrites));

  std::atomic<bool> stop{false};
  std::string busyFile = P("busy/ticker");
  std::thread writer([&] {
    // Keeps changes coming while doomed is deleted, so the removal has to be reported without
    // waiting for a quiet moment. The count bounds the thread even if stop is never set.
    for (int i = 0; i < 1000000 && !stop.load(); ++i) {
      std::ofstream out(busyFile, std::ios::app);
      out << i;
    }
  });
  ASSERT_TRUE(PumpUntil([&] { return busy.Saw(busyFile, fcModified); }));
  rtl::RemoveDirTree(P("doomed"));
  // Kept in a variable and asserted only after the join: returning from the test with the thread
  // still joinable would end the whole process.
  bool reported = PumpUntil([&] { return dir.Saw(P("doomed"), fcRemoved) && file.Saw(P("doomed/f.txt"), fcRemoved); });
  stop = true;
  writer.join();
  ASSERT_TRUE(reported);

  // A folder made again under the name is a new watch.
  MakeDir("doomed");
  TRecorder again;
  ASSERT_TRUE(FMonitor->WatchDirectory(P("doomed"), false, again.Handler(), kNames));
  Write("doomed/new", "");
  ASSERT_TRUE(PumpUntil([&] { return again.Saw(P("doomed/new"), fcAdded); }));
  // The old registration ended with the old folder; a new folder of the same name does not bring
  // it back.
  EXPECT_FALSE(dir.Saw(P("doomed/new"), fcAdded));
}

TEST_F(FileSystemMonitor, FolderWhosePathLeadsElsewhereIsReportedAtTheNextCheck) {
  rtl::TManualClockScope manual;
  // Replaces the monitor of SetUp by one made while the manual clock is in force, so that Advance
  // below moves the time it sees.
  FMonitor = CreateFileSystemMonitor();
  MakeDir("parent");
  MakeDir("parent/watched");
  MakeDir("real");
  ASSERT_EQ(::symlink(P("real").c_str(), P("link").c_str()), 0);
  struct Case {
    const char* name;
    std::string watched;
    std::function<void()> act;
  };
  // In both cases the watched folder itself is untouched and gives no event: only the path to it
  // changes. The monitor can notice that solely by checking the path again.
  const std::vector<Case> cases = {
      {"parent renamed", P("parent/watched"), [&] { Move("parent", "moved"); }},
      {"link removed", P("link"), [&] { Remove("link"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecorder rec;
    ASSERT_TRUE(FMonitor->WatchDirectory(c.watched, false, rec.Handler(), kNames));
    c.act();
    rtl::Clock::Advance(std::chrono::seconds(5));
    ASSERT_TRUE(PumpUntil([&] { return rec.Saw(c.watched, fcRemoved); }));
    EXPECT_FALSE(FMonitor->UnwatchDirectory(c.watched, rec.Handler())) << "the monitor was given up";
  }
  // Released here and not in TearDown, because the manual clock ends with this scope and the
  // monitor should not outlive it.
  FMonitor = nullptr;
}

TEST_F(FileSystemMonitor, WideningTheFilterReportsTheNewKinds) {
  Write("f", "");
  TRecorder names, writes;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, names.Handler(), {fnFileName}));
  Append("f", "x");
  // Shows that the append was left out by the narrow filter and is not merely late.
  Sentinel();
  EXPECT_TRUE(names.Calls.empty());
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, writes.Handler(), {fnLastWrite}));
  Append("f", "y");
  Write("g", "");
  ASSERT_TRUE(PumpUntil([&] { return writes.Saw(P("f"), fcModified) && names.Saw(P("g"), fcAdded); }));
  // The filter belongs to the folder's watch, so every handler of the folder sees the wider set.
  EXPECT_TRUE(names.Saw(P("f"), fcModified));
}

TEST_F(FileSystemMonitor, QueueOverflowIsRepairedByARescan) {
  int limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  // The limit stays 0 where the file cannot be read. A very large limit would need too many files
  // to overflow the queue, so the test is skipped in both cases.
  if (limit <= 0 || limit > 200000) GTEST_SKIP() << "kernel queue limit " << limit;
  MakeDir("sub");
  Write("keep.txt", "");
  Write("gone.txt", "");
  Write("sub/old.txt", "");
  TRecorder rec;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), true, rec.Handler(), {fnFileName, fnDirName, fnLastWrite}));
  // Each new file gives at least one event, so more files than the queue has places must overflow
  // it: a limit of 16384 makes 16484 files.
  const int count = limit + 100;
  {
    THeldReads hold;
    for (int i = 0; i < count; ++i) Write("n" + std::to_string(i), "");
    // By now the queue is full and this event is lost, as are those of newdir; only a comparison
    // of the folder with what was known before can reveal them.
    Remove("gone.txt");
    MakeDir("newdir");
    Write("newdir/inner.txt", "");
  }
  std::set<std::string> added;
  // Set after the hold has ended, yet no call is missed, as handlers run only while the loop is
  // pumped. The set gives the number of distinct paths without searching the long list of calls.
  rec.OnCall = [&](const std::string& path, TFileChangeType type) {
    if (type == fcAdded) added.insert(path);
  };
  ASSERT_TRUE(PumpUntil([&] {
    // The two extra additions are newdir and newdir/inner.txt. keep.txt was not touched: after
    // lost events its content may have changed, so the rescan reports it as modified. The cheap
    // size test comes first and spares the searches through the calls until it holds.
    return int(added.size()) >= count + 2 && rec.Saw(P("gone.txt"), fcRemoved) && rec.Saw(P("keep.txt"), fcModified);
  })) << added.size() << " of " << count + 2 << " additions, gone.txt removed " << rec.Saw(P("gone.txt"), fcRemoved)
       << ", keep.txt modified " << rec.Saw(P("keep.txt"), fcModified);
  for (int i = 0; i < count; ++i) ASSERT_TRUE(added.count(P("n" + std::to_string(i)))) << i;
  EXPECT_TRUE(added.count(P("newdir/inner.txt")));
  EXPECT_FALSE(rec.Saw(P("sub/old.txt"), fcRemoved));

  // The folder found by the rescan is watched from then on.
  Write("newdir/later.txt", "");
  ASSERT_TRUE(PumpUntil([&] { return rec.Saw(P("newdir/later.txt"), fcAdded); }));
}

// What the monitors told of folders they could not watch, from any thread.
std::mutex gLogLock;
std::vector<std::string> gLogLines;
// Called on the main thread or the worker, hence the lock; LoggedLines returns a copy so that no
// reader touches the vector without it.
void RecordLog(const std::string& line) {
  std::lock_guard<std::mutex> lock(gLogLock);
  gLogLines.push_back(line);
}
std::vector<std::string> LoggedLines() {
  std::lock_guard<std::mutex> lock(gLogLock);
  return gLogLines;
}
// Refuses the watches of sub-folders named "full" as the system does beyond its limit, and of ones named
// "locked" as for a folder without access.
int RefuseSomeWatches(const std::string& path) {
  // For a path without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole text is
  // the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  return name == "full" ? ENOSPC : name == "locked" ? EACCES : 0;
}

TEST_F(FileSystemMonitor, ASubFolderThatCannotBeWatchedIsLoggedOnceWithTheReason) {
  SetFileSystemMonitorLog(&RecordLog);
  SetMonitorWatchHookForTests(&RefuseSomeWatches);
  {
    std::lock_guard<std::mutex> lock(gLogLock);
    // The lines are global and would otherwise carry over when the test is repeated in one
    // process.
    gLogLines.clear();
  }
  MakeDir("locked");
  MakeDir("open");
  TRecorder rec;
  // The watch succeeds although locked is refused: one sub-folder that cannot be watched does not
  // fail the whole tree. The line is written during this call, so it can be checked below without
  // pumping.
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), true, rec.Handler(), kNames));
  const std::string locked = "File system monitor: the sub-folder " + P("locked") +
                             " cannot be watched (Permission denied); changes in it are not reported.";
  EXPECT_EQ(LoggedLines(), (std::vector<std::string>{locked})) << "told by the watch that met it";

  MakeDir("open/full");  // appears later: met by the worker
  ASSERT_TRUE(PumpUntil([&] { return rec.Saw(P("open/full"), fcAdded); }));
  Write("open/full/lost", "");
  Write("open/seen", "");
  // open/seen was written after the lost file, so its arrival shows that the lost one is not just
  // late.
  ASSERT_TRUE(PumpUntil([&] { return rec.Saw(P("open/seen"), fcAdded); }));
  EXPECT_FALSE(rec.Saw(P("open/full/lost"), fcAdded));
  EXPECT_EQ(LoggedLines(),
            (std::vector<std::string>{locked, "File system monitor: the sub-folder " + P("open/full") +
                                                  " cannot be watched (the limit of watches per user is reached "
                                                  "(fs.inotify.max_user_watches)); changes in it are not reported."}));
  SetMonitorWatchHookForTests(nullptr);
  SetFileSystemMonitorLog(nullptr);
}

TEST_F(FileSystemMonitor, DestroyedWithDeliveriesPendingCallsNobody) {
  TRecorder rec;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), true, rec.Handler(), kNamesAndWrites));
  for (int i = 0; i < 200; ++i) Write("f" + std::to_string(i), "x");
  // The loop was not pumped since the writes, so any report the worker has queued is still waiting
  // when the monitor goes.
  FMonitor = nullptr;
  // Runs until the loop has nothing left, so a delivery that survived the release would show in
  // Calls.
  while (rtl::MainLoop::ProcessMessages()) {
  }
  EXPECT_TRUE(rec.Calls.empty());
}

TEST_F(FileSystemMonitor, HandlerMayReleaseTheLastReference) {
  TRecorder first, second;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, first.Handler(), kNames));
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, second.Handler(), kNames));
  // Runs for x and again for y; the second assignment finds the reference empty already and
  // changes nothing.
  first.OnCall = [&](const std::string&, TFileChangeType) { FMonitor = nullptr; };
  {
    THeldReads hold;
    Write("x", "");
    Write("y", "");
  }
  ASSERT_TRUE(PumpUntil([&] { return !FMonitor; }));
  while (rtl::MainLoop::ProcessMessages()) {
  }
  // The rest of the batch still ran against the living monitor; nothing came after its end.
  EXPECT_EQ(first.Calls, (TCalls{{P("x"), fcAdded}, {P("y"), fcAdded}}));
  EXPECT_EQ(second.Calls, first.Calls);
}

TEST_F(FileSystemMonitor, BufferSizeIsStoredUncheckedAndReadsStillWork) {
  EXPECT_EQ(FMonitor->GetBufferSize(), 65536);
  TRecorder rec;
  ASSERT_TRUE(FMonitor->WatchDirectory(P(), false, rec.Handler(), kNames));
  // A negative size, one too small for a single change record, and 1 GiB. GetBufferSize has to
  // return each as given, while the read must keep to a size that works.
  for (int32_t size : {-1, 1, 1 << 30}) {
    FMonitor->SetBufferSize(size);
    EXPECT_EQ(FMonitor->GetBufferSize(), size);
    std::string name = "f" + std::to_string(size);
    {
      THeldReads hold;
      // Two files in one batch, so the reading has to carry on past the first record even with the
      // smallest buffer.
      Write(name + "_a", "");
      Write(name + "_b", "");
    }
    ASSERT_TRUE(PumpUntil([&] { return rec.Saw(P(name + "_b"), fcAdded); })) << size;
    EXPECT_TRUE(rec.Saw(P(name + "_a"), fcAdded));
  }
}

TEST(FileNotifyFilter, MapsToTheChangeNotificationFlags) {
  EXPECT_EQ(TFileNotifyFilter({fnFileName, fnLastWrite}).Bits(), 17);
  EXPECT_EQ(TFileNotifyFilter::FromByte(17), TFileNotifyFilter({fnFileName, fnLastWrite}));
  // A full byte shows both parts of the mapping: the low seven bits stay as 0x7F and 0x80 moves up
  // to 0x100, which gives 0x17F and leaves 0x80 itself unused.
  const std::vector<std::pair<TFileNotifyFilter, uint32_t>> cases = {
      {{fnFileName}, 0x1},       {{fnDirName}, 0x2},      {{fnAttributes}, 0x4},
      {{fnSize}, 0x8},           {{fnLastWrite}, 0x10},   {{fnLastAccess}, 0x20},
      {{fnCreation}, 0x40},      {{fnSecurity}, 0x100},   {TFileNotifyFilter::FromByte(0xFF), 0x17F},
      {TFileNotifyFilter(), 0x0},
  };
  // Bits is printed as int because a stream would write a uint8_t as a character.
  for (const auto& [filter, flags] : cases) EXPECT_EQ(NotifyFilterToFlags(filter), flags) << int(filter.Bits());
}

}  // namespace
