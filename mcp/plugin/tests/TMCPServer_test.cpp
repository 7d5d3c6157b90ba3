// The transport binding and server control against a fake transport table, and against the real Portavel.dll
// for a restart that must leave nothing behind.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "TestLog.h"
#include "Zant.MCP.Config.h"
#include "Zant.MCP.Server.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"

namespace zant::mcp {
namespace {

// The settings of this program live in a folder of its own, before anything reads them.
[[maybe_unused]] const bool gOwnAppData = [] {
  // Must be a writable array, because mkdtemp replaces the X characters in place. setenv copies
  // the text, so the array may end with this function.
  char dir[] = "/tmp/mcp-core-tests-XXXXXX";
  ::setenv("APPDATA", ::mkdtemp(dir), 1);
  // Reads the path back from the environment, since a handler for atexit cannot capture the local
  // array.
  std::atexit([] { rtl::RemoveDirTree(std::getenv("APPDATA")); });
  return true;
}();

// ---- a fake Portavel: its exports are these functions, its state these variables -------------------------

struct TFake {
  bool InitAnswer = true;
  bool StartAnswer = true;
  // Atomic because test threads and the server's polling use these while another thread changes
  // them.
  std::atomic<bool> Running{false};
  std::atomic<int> ActiveCalls{0};
  bool AdvanceClockPerPoll = false;
  int Loads = 0, Frees = 0, Clears = 0, Shutdowns = 0;
  std::atomic<bool> Freed{false};
  std::atomic<int> CallsAfterFree{0};
  // Guards Broadcasts, which a broadcasting thread fills while the test thread may read it.
  std::mutex Lock;
  std::vector<std::string> Broadcasts;
  // Names of exports that the fake library pretends not to have.
  std::set<std::string> Missing;

  // Does not take the lock, so call it only while no thread is broadcasting.
  void Reset() {
    InitAnswer = true, StartAnswer = true, Running = false, ActiveCalls = 0, AdvanceClockPerPoll = false;
    Loads = Frees = Clears = Shutdowns = 0;
    Freed = false, CallsAfterFree = 0;
    Broadcasts.clear(), Missing.clear();
  }
  std::vector<std::string> BroadcastList() {
    std::lock_guard guard(Lock);
    return Broadcasts;
  }
};
TFake gFake;

// Accepts contract version 10 only, so each successful start also proves that the binding passes
// that number.
bool FakeInit(const TMcpLogSinks&, int32_t v) { return gFake.InitAnswer && v == 10; }
void FakeAddTool(const TMcpToolDef&) {}
void FakeAddResource(const TMcpResourceDef&) {}
bool FakeRemoveResource(const std::string&) { return true; }
// The assignment is intended: the answer becomes the running state and is returned as well.
bool FakeStart(int32_t, const std::string&) { return gFake.Running = gFake.StartAnswer; }
void FakeStop() { gFake.Running = false; }
bool FakeIsRunning() { return gFake.Running; }
void FakeBroadcast(const std::string& m, const std::string& p) {
  // Counts calls that arrive after the library was released, which in a real library would run
  // unmapped code.
  if (gFake.Freed) ++gFake.CallsAfterFree;
  std::lock_guard guard(gFake.Lock);
  // The cap keeps the list small when a thread broadcasts in a tight loop.
  if (gFake.Broadcasts.size() < 100) gFake.Broadcasts.push_back(m + " " + p);
}
void FakeClear() { ++gFake.Clears; }
int32_t FakeActiveCalls() {
  // A call that never ends: each look at it lets 100 ms pass.
  if (gFake.AdvanceClockPerPoll) rtl::Clock::Advance(std::chrono::milliseconds(100));
  return gFake.ActiveCalls;
}
void FakeShutdown() { ++gFake.Shutdowns; }

TTransportLoader FakeLoader(bool AFound) {
  // Starting from the default loader keeps every entry that is not replaced below usable.
  TTransportLoader l = DefaultTransportLoader();
  l.OwnFolder = [] { return std::string("/nonexistent/"); };
  l.FileExists = [](const std::string&) { return false; };
  l.LoadLibrary = [AFound](const std::string&) -> void* {
    if (!AFound) return nullptr;
    ++gFake.Loads;
    // A new load makes calls legitimate again; without this, broadcasts after a restart would be
    // counted as calls after the free.
    gFake.Freed = false;
    // The binding needs some non-null handle; the fake's own functions ignore its value.
    return &gFake;
  };
  l.LastErrorText = [] { return std::string("no such file"); };
  l.FreeLibrary = [](void*) {
    ++gFake.Frees;
    gFake.Freed = true;
  };
  l.GetProcAddress = [](void*, const char* name) -> void* {
    // McpSessionProtocol is left out of the table, and the server must still start, so the binding
    // has to treat that export as optional.
    static const std::map<std::string, void*> table = {
        {"McpInit", reinterpret_cast<void*>(&FakeInit)},
        {"McpAddTool", reinterpret_cast<void*>(&FakeAddTool)},
        {"McpAddResource", reinterpret_cast<void*>(&FakeAddResource)},
        {"McpRemoveResource", reinterpret_cast<void*>(&FakeRemoveResource)},
        {"McpStartServer", reinterpret_cast<void*>(&FakeStart)},
        {"McpStopServer", reinterpret_cast<void*>(&FakeStop)},
        {"McpIsRunning", reinterpret_cast<void*>(&FakeIsRunning)},
        {"McpBroadcast", reinterpret_cast<void*>(&FakeBroadcast)},
        {"McpClear", reinterpret_cast<void*>(&FakeClear)},
        {"McpActiveCalls", reinterpret_cast<void*>(&FakeActiveCalls)},
        {"McpShutdown", reinterpret_cast<void*>(&FakeShutdown)},
    };
    // Checked before the table, so a case can hide an export that the fake does have.
    if (gFake.Missing.count(name)) return nullptr;
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
  };
  return l;
}

class TMCPServerTest : public ::testing::Test {
 protected:
  void SetUp() override { gFake.Reset(); }
  // The loader is global, so the old one is put back for the next test. This runs after the test
  // body, when its local server has already been destroyed.
  void TearDown() override { SetTransportLoader(FOld); }
  void UseFake(bool AFound = true) { FOld = SetTransportLoader(FakeLoader(AFound)); }
  test::TLogCapture FLog;
  // The default covers a test that never replaces the loader, so TearDown has something valid to
  // restore.
  TTransportLoader FOld = DefaultTransportLoader();
};

TEST_F(TMCPServerTest, MissingLibraryIsLoggedOnceAndNotTriedAgain) {
  UseFake(false);
  TMCPServer server;
  server.Start();
  EXPECT_EQ(FLog.Lines(), (std::vector<std::string>{
                              "error: Could not load Portavel.dll (no such file)",
                              "error: Start aborted - Portavel.dll not available or incompatible"}));
  FLog.Clear();
  // The failed load is remembered: the second start reports only that it was aborted, without the
  // reason for the load failure again.
  server.Start();
  EXPECT_EQ(FLog.Lines(),
            std::vector<std::string>{"error: Start aborted - Portavel.dll not available or incompatible"});
  EXPECT_FALSE(server.Running());
  // Without a bound library the count is -1, which keeps "unknown" apart from 0, no calls running.
  EXPECT_EQ(server.ActiveCalls(), -1);
}

TEST_F(TMCPServerTest, RefusedLibrariesAreReportedOnce) {
  struct TCase {
    const char* Name;
    std::set<std::string> Missing;
    bool InitAnswer;
    const char* Line;
  };
  const std::vector<TCase> cases = {
      {"required export missing", {"McpBroadcast"}, true,
       "error: Portavel.dll init error: Portavel.dll: export \"McpBroadcast\" not found"},
      {"contract refused", {}, false,
       "error: Portavel.dll ABI mismatch (contract v10 expected) - server disabled. Rebuild the DLL and the BPL "
       "together with the same RAD Studio version."},
  };
  UseFake();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    gFake.Reset();
    // Has to follow Reset, which clears the missing names and sets the init answer back to true.
    gFake.Missing = c.Missing;
    gFake.InitAnswer = c.InitAnswer;
    FLog.Clear();
    {
      TMCPServer server;
      server.Start();
      // Two starts must give the reason once but "Start aborted" twice.
      server.Start();
      EXPECT_EQ(FLog.Count(c.Line), 1u);
      EXPECT_EQ(FLog.Count("Start aborted"), 2u);
      EXPECT_FALSE(server.Running());
    }
    // The attempt is remembered for the module's life; a test starts over by forgetting it.
    SetTransportLoader(FakeLoader(true));
  }
}

TEST_F(TMCPServerTest, StartPushStopUnloadAndStartAgain) {
  UseFake();
  TMCPServer server;
  server.Start();
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(FLog.Count("info: Portavel.dll loaded (contract v10)"), 1u);
  EXPECT_EQ(FLog.Count("info: Server started on http://localhost:"), 1u);
  EXPECT_EQ(server.SessionProtocolVersion("s1"), "") << "the library has no McpSessionProtocol";

  // The unique_ptr hands the params over to the server, which sends them as compact JSON text.
  server.BroadcastNotification("notifications/message", std::make_unique<rtl::TJson>(rtl::TJson{{"a", 1}}));
  EXPECT_EQ(gFake.BroadcastList(), std::vector<std::string>{"notifications/message {\"a\":1}"});

  server.Stop("test");
  EXPECT_FALSE(server.Running());
  EXPECT_FALSE(TransportBound());
  // Stopping also unloads: the library is shut down once and freed once, and the binding is gone.
  EXPECT_EQ(gFake.Frees, 1);
  EXPECT_EQ(gFake.Shutdowns, 1);
  EXPECT_EQ(FLog.Count("info: Stopping server (test)"), 1u);
  EXPECT_EQ(FLog.Count("info: Portavel.dll unloaded (FreeLibrary)"), 1u);
  EXPECT_EQ(GetLastStopReason().Text, "test");

  // Stopped: a broadcast frees its params and sends nothing.
  server.BroadcastNotification("x", std::make_unique<rtl::TJson>(rtl::TJson::object()));
  // Still the one entry from before the stop.
  EXPECT_EQ(gFake.BroadcastList().size(), 1u);

  server.Start();
  EXPECT_TRUE(server.Running());
  // Stop released the library, so the second start has to load it again instead of reusing the old
  // binding.
  EXPECT_EQ(gFake.Loads, 2);
}

TEST_F(TMCPServerTest, AStartTheLibraryRefusesAsksWhetherThePortIsTaken) {
  UseFake();
  // The library loads and passes init here; only the start itself is refused, which leads to a
  // different message from a failed load.
  gFake.StartAnswer = false;
  TMCPServer server;
  server.Start();
  EXPECT_FALSE(server.Running());
  EXPECT_EQ(FLog.Count("error: McpStartServer -> False (Port " + std::to_string(server.Port()) + " belegt?)"), 1u)
      << ::testing::PrintToString(FLog.Lines());
  server.Stop("test");
}

TEST_F(TMCPServerTest, CallStillRunningAfterTheWaitKeepsTheLibraryLoaded) {
  // The wait for running calls is measured on this clock. With each poll moving it 100 ms, the
  // 10000 ms limit is reached after about 100 polls.
  rtl::TManualClockScope clock;
  UseFake();
  TMCPServer server;
  server.Start();
  ASSERT_TRUE(server.Running());
  gFake.ActiveCalls = 1;
  gFake.AdvanceClockPerPoll = true;
  server.Stop("");
  // An empty reason still logs the stop.
  EXPECT_EQ(FLog.Count("info: Stopping server"), 1u);
  EXPECT_EQ(FLog.Count("warning: Portavel.dll NOT unloaded: after 10000 ms there were still 1 tool calls running "
                       "inside the DLL. FreeLibrary would have crashed (A0221)."),
            1u);
  // Code of the running call is still inside the library, so freeing it would pull that code away.
  EXPECT_EQ(gFake.Frees, 0);
  EXPECT_EQ(gFake.Shutdowns, 0) << "the host must stay for the call that returns into it";
  // The binding is dropped even though the library stays in memory, so no new call goes through
  // it.
  EXPECT_FALSE(TransportBound());

  // Lets the call end before the restart, which must work although the library was never freed.
  gFake.ActiveCalls = 0;
  gFake.AdvanceClockPerPoll = false;
  server.Start();
  EXPECT_TRUE(server.Running());
}

TEST_F(TMCPServerTest, UnloadWaitServesTheMainThread) {
  UseFake();
  TMCPServer server;
  server.Start();
  ASSERT_TRUE(server.Running());
  // A call inside the library that needs the main thread before it can end.
  gFake.ActiveCalls = 1;
  std::atomic<bool> ran{false};
  std::thread call([&] {
    // Send returns only after the main thread has run the function, and Stop is occupying that
    // thread. If Stop merely slept while waiting, the call count would stay 1 until the limit and
    // the library would remain loaded.
    rtl::MainLoop::Send([&] { ran = true; });
    gFake.ActiveCalls = 0;
  });
  server.Stop("plugin shutdown");
  // Joined before the checks, so that the thread no longer touches the local flag.
  call.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(gFake.Frees, 1);
  EXPECT_EQ(FLog.Count("NOT unloaded"), 0u);
}

TEST_F(TMCPServerTest, BroadcastsFromOtherThreadsNeverOutliveTheBinding) {
  UseFake();
  TMCPServer server;
  server.Start();
  ASSERT_TRUE(server.Running());
  std::atomic<bool> stop{false};
  // Runs without pause so that broadcasts hit the stops at changing moments, including just before
  // the library is freed.
  std::thread broadcaster([&] {
    while (!stop) server.BroadcastNotification("notifications/resources/updated");
  });
  // The fake counts the frees; each stop must find no broadcast inside the library any more.
  for (int i = 0; i < 20; ++i) {
    server.Stop("");
    server.Start();
  }
  stop = true;
  broadcaster.join();
  // One free for each of the 20 stops shows that no stop gave up waiting and kept the library.
  EXPECT_EQ(gFake.Frees, 20);
  EXPECT_EQ(gFake.CallsAfterFree.load(), 0);
}

// ---- the real library ------------------------------------------------------------------------------------

using test::FreePort;

TEST_F(TMCPServerTest, RealLibraryRestartsAndIsReleasedEachTime) {
  TTransportLoader l = DefaultTransportLoader();
  // Points the search at the folder of the library that was built for the tests.
  l.OwnFolder = [] { return rtl::ExtractFilePath(PORTAVEL_DLL); };
  FOld = SetTransportLoader(l);
  // A free port keeps the test from failing because another program uses the configured one.
  McpConfig().SetPort(FreePort());
  TMCPServer server;
  // The second round shows that the first one left neither the port nor the library occupied.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    server.Start();
    ASSERT_TRUE(server.Running()) << ::testing::PrintToString(FLog.Lines());
    EXPECT_EQ(server.ActiveCalls(), 0);
    server.Stop("restart");
    EXPECT_FALSE(server.Running());
    // RTLD_NOLOAD loads nothing: it returns a handle only if the library is still in the process,
    // so null proves the release.
    void* still = dlopen(PORTAVEL_DLL, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "Portavel.dll stayed loaded";
    // Even this lookup adds a reference, which has to be given back.
    if (still) dlclose(still);
  }
}

}  // namespace
}  // namespace zant::mcp
