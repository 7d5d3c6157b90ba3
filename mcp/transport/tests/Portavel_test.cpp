// Portavel.dll as the plug-in sees it: loaded with dlopen, bound by name, used before and after McpInit.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <mutex>

#include "Zant.MCP.HostContract.h"

namespace zant::mcp {
namespace {

// Loads the module with dlopen and drives its exports by name, from queries before McpInit through
// refused versions to a full start, stop and shutdown. SetUp gives each test its own handle, Bind
// turns an export name into a typed function pointer, and Sinks feeds the module's log lines into
// a locked list that the tests compare. TearDown calls McpShutdown before dlclose, so the module's
// code is still mapped while it shuts down.
class PortavelModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_LOCAL and a fresh load per test: each test starts without a host, as after a new load.
    FHandle = dlopen(PORTAVEL_DLL, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(FHandle, nullptr) << dlerror();
  }
  void TearDown() override {
    // This also runs after a test that never called McpInit or has already shut down, so the
    // export has to accept both.
    if (auto shutdown = Bind<TMcpShutdownProc>("McpShutdown")) shutdown();
    dlclose(FHandle);
  }
  template <class T>
  T Bind(const char* name) {
    // The cast is unchecked: T must be the contract's alias for exactly this name. A name that is
    // not found gives null, which TearDown tests before it calls.
    return reinterpret_cast<T>(dlsym(FHandle, name));
  }
  TMcpLogSinks Sinks() {
    // Debug stays an empty std::function, so no debug text can turn up in the exact lists that the
    // tests compare.
    TMcpLogSinks s;
    s.Error = [this](const std::string& t) { Add("Error: " + t); };
    s.Info = [this](const std::string& t) { Add("Info: " + t); };
    s.Warning = [this](const std::string& t) { Add("Warning: " + t); };
    return s;
  }
  void Add(const std::string& line) {
    std::lock_guard g(FLock);
    FLines.push_back(line);
  }
  std::vector<std::string> Lines() {
    // Returns a copy, so a sink on another thread may add lines while the test compares.
    std::lock_guard g(FLock);
    return FLines;
  }

  void* FHandle = nullptr;
  std::mutex FLock;
  std::vector<std::string> FLines;
};

TEST_F(PortavelModule, ExportsAllThirteenNames) {
  for (const char* name : {"McpInit", "McpAddTool", "McpAddResource", "McpRemoveResource", "McpStartServer",
                           "McpStopServer", "McpIsRunning", "McpBroadcast", "McpClear", "McpSetInstructions",
                           "McpActiveCalls", "McpShutdown", "McpSessionProtocol"})
    EXPECT_NE(dlsym(FHandle, name), nullptr) << name;
}

TEST_F(PortavelModule, QueriesBeforeInitGiveNothingAndCreateNoHost) {
  EXPECT_FALSE(Bind<TMcpRemoveResourceProc>("McpRemoveResource")("zant://x"));
  EXPECT_FALSE(Bind<TMcpIsRunningProc>("McpIsRunning")());
  EXPECT_EQ(Bind<TMcpSessionProtocolProc>("McpSessionProtocol")("abc"), "");
  EXPECT_EQ(Bind<TMcpActiveCallsProc>("McpActiveCalls")(), 0);
  Bind<TMcpStopServerProc>("McpStopServer")();
  Bind<TMcpClearProc>("McpClear")();
  Bind<TMcpBroadcastProc>("McpBroadcast")("notifications/message", "{}");
  // No host was made: a later McpInit is the first to build the server and says so.
  EXPECT_TRUE(Bind<TMcpInitProc>("McpInit")(Sinks(), McpContractVersion));
  EXPECT_EQ(Lines(), std::vector<std::string>{"Info: Portavel.dll initialized (contract v10)"});
  EXPECT_EQ(Bind<TMcpSessionProtocolProc>("McpSessionProtocol")(""), "");
}

TEST_F(PortavelModule, VersionMismatchIsRefusedAndLogged) {
  auto init = Bind<TMcpInitProc>("McpInit");
  // One below and one above 10 are both refused, so the check is for equality, not for a minimum.
  // The error arrives through the sinks handed over in the refused call itself.
  EXPECT_FALSE(init(Sinks(), 9));
  EXPECT_FALSE(init(Sinks(), 11));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Error: Contract version mismatch: host=10 caller=9 - DLL unusable",
                                               "Error: Contract version mismatch: host=10 caller=11 - DLL unusable"}));
}

TEST_F(PortavelModule, PlugInCallingOrderStartsServesAndStops) {
  ASSERT_TRUE(Bind<TMcpInitProc>("McpInit")(Sinks(), McpContractVersion));
  Bind<TMcpClearProc>("McpClear")();
  TMcpToolDef tool;
  tool.Name = "ping_ide";
  tool.Func = [](const std::string&, const std::string&) { return TMcpToolResult("pong"); };
  Bind<TMcpAddToolProc>("McpAddTool")(tool);
  // The name was taken by the call before, and the exception crosses the module boundary to the
  // caller.
  EXPECT_THROW(Bind<TMcpAddToolProc>("McpAddTool")(tool), std::exception);  // a refused definition raises
  Bind<TMcpSetInstructionsProc>("McpSetInstructions")("Be brief.");
  // Port 0 listens on a free port; the plug-in always passes its configured one.
  ASSERT_TRUE(Bind<TMcpStartServerProc>("McpStartServer")(0, "/mcp"));
  EXPECT_TRUE(Bind<TMcpIsRunningProc>("McpIsRunning")());
  Bind<TMcpBroadcastProc>("McpBroadcast")("notifications/resources/updated", R"({"uri":"x"})");
  Bind<TMcpStopServerProc>("McpStopServer")();
  EXPECT_FALSE(Bind<TMcpIsRunningProc>("McpIsRunning")());
  Bind<TMcpClearProc>("McpClear")();
  Bind<TMcpShutdownProc>("McpShutdown")();
  // After the shutdown the queries answer as they do before McpInit: not running, no calls.
  EXPECT_FALSE(Bind<TMcpIsRunningProc>("McpIsRunning")());
  EXPECT_EQ(Bind<TMcpActiveCallsProc>("McpActiveCalls")(), 0);
  auto lines = Lines();
  // The line shows the requested port 0, not the one that was bound.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Info: Server started on port 0/mcp"), lines.end());
}

}  // namespace
}  // namespace zant::mcp
