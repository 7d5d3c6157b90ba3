// TMcpHost: initialisation, the request gate, the client probe and tool and resource calls over real HTTP.
#include <gtest/gtest.h>

#include <condition_variable>
#include <chrono>
#include <future>
#include <thread>
#include <mutex>

#include "HttpTestClient.h"
#include "Portavel.McpHost.h"

namespace zant::mcp {
namespace {

using mcpkit::TJson;
using mcpkit::testing::THttpReply;
using mcpkit::testing::THttpTestClient;

// Tests TMcpHost in two ways: by direct calls to Init, the request gate, the client probe and the
// registration methods, and by JSON-RPC requests over HTTP to a host started on a free port.
// TLogCapture supplies the log sinks and keeps what they receive, so many checks compare exact log
// text. ServedHost registers its tools and resources, starts the server and opens a session with
// initialize, whose id goes along with later calls. Its mutex, condition variable, counter and
// flag hold one tool inside a call, so that tests can look at the host while a call runs.
struct TLogLine {
  std::string Level;
  std::string Text;
};

// Has to outlive the host that logs to it, because each sink captures this. The tests declare it
// before the host, so the host is destroyed first.
class TLogCapture {
 public:
  TMcpLogSinks Sinks() {
    TMcpLogSinks s;
    s.Debug = [this](const std::string& t) { Add("Debug", t); };
    s.Info = [this](const std::string& t) { Add("Info", t); };
    s.Warning = [this](const std::string& t) { Add("Warning", t); };
    s.Error = [this](const std::string& t) { Add("Error", t); };
    return s;
  }
  std::vector<TLogLine> Lines() {
    // The copy is made under the lock, so a caller can walk the result while server threads keep
    // logging.
    std::lock_guard g(FLock);
    return FLines;
  }
  // Lines that begin with prefix, as "Level: text".
  std::vector<std::string> Matching(const std::string& prefix) {
    std::vector<std::string> out;
    // Lines has released the lock before the loop starts. The prefix is compared with the text
    // alone and the level is put in front afterwards: prefix "Tool " finds the text "Tool raises
    // failed: boom" and returns "Error: Tool raises failed: boom".
    for (auto& l : Lines())
      if (l.Text.rfind(prefix, 0) == 0) out.push_back(l.Level + ": " + l.Text);
    return out;
  }
  void Clear() {
    std::lock_guard g(FLock);
    FLines.clear();
  }

 private:
  void Add(const char* level, const std::string& text) {
    std::lock_guard g(FLock);
    FLines.push_back({level, text});
  }
  std::mutex FLock;
  std::vector<TLogLine> FLines;
};

// Builds the gate's input without a socket, so a test can claim any peer address. An empty session
// leaves the header out altogether instead of sending it with an empty value.
mcpkit::TMcpHttpRequest RequestFrom(const std::string& address, const std::string& session = {}) {
  mcpkit::TMcpHttpRequest r;
  r.Method = "POST";
  r.Target = "/mcp";
  r.RemoteAddress = address;
  if (!session.empty()) r.Headers.emplace_back("Mcp-Session-Id", session);
  return r;
}

TEST(TMcpHost, InitAcceptsOnlyContractVersion10) {
  for (int version : {9, 11}) {
    TLogCapture log;
    TMcpHost host;
    EXPECT_FALSE(host.Init(log.Sinks(), version));
    // A refused Init leaves no server behind, while the accepted one below does.
    EXPECT_EQ(host.Server(), nullptr);
    auto lines = log.Matching("Contract version");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error: Contract version mismatch: host=10 caller=" + std::to_string(version) +
                            " - DLL unusable");
  }
  TLogCapture log;
  TMcpHost host;
  EXPECT_TRUE(host.Init(log.Sinks(), 10));
  ASSERT_NE(host.Server(), nullptr);
  EXPECT_EQ(log.Matching("Portavel.dll initialized"),
            std::vector<std::string>{"Info: Portavel.dll initialized (contract v10)"});
  EXPECT_EQ(host.Server()->ServerName, "DelphiIDE-MCP");
  EXPECT_EQ(host.Server()->ProtocolVersion, "2026-07-28");
  EXPECT_EQ(host.Server()->PageSize, 200u);
}

TEST(TMcpHost, GateAdmitsOnlyLoopbackPeers) {
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},   {"127.10.20.30", true}, {"::1", true},          {"[::1]", true},
      {"0:0:0:0:0:0:0:1", true}, {"::ffff:127.0.0.1", true}, {"::1%1", true}, {" ::1 ", true},
      {"fe80::1%3", false},  {"10.0.0.5", false},    {"127.0.0", false},     {"127.0.0.256", false},
      {"128.0.0.1", false},  {"0.0.0.0", false},     {"::", false},          {"", false},
      {"127.0.0.1.5", false}, {"127.a.0.1", false},  {"::ffff:10.0.0.1", false},
  };
  // A new log and host for each case keep the counts simple: one init line, plus one warning when
  // the peer is refused.
  for (auto& c : cases) {
    TLogCapture log;
    TMcpHost host;
    host.Init(log.Sinks(), 10);
    // Starts as true, so a refused case passes only if the gate itself sets it to false.
    bool allow = true;
    std::string error;
    host.CheckLocalRequest(RequestFrom(c.address), allow, error);
    EXPECT_EQ(allow, c.allowed) << "'" << c.address << "'";
    auto denied = log.Matching("Access denied");
    if (c.allowed) {
      EXPECT_TRUE(denied.empty()) << c.address;
      EXPECT_TRUE(log.Lines().size() == 1u) << c.address;  // only the init line: admitting logs nothing
    } else {
      EXPECT_EQ(error, "Forbidden");
      std::string shown = std::string(c.address) == "0.0.0.0" || std::string(c.address) == "::" ||
                                  std::string(c.address).empty()
                              ? "<unknown>"
                              : c.address;
      EXPECT_EQ(denied, std::vector<std::string>{"Warning: Access denied (not local): " + shown + " /mcp"});
    }
  }
}

TEST(TMcpHost, GateHandsTheSessionIdToTheThreadAndClearsItWhenAbsent) {
  // Init is not called: the gate does its work on a host that has no server yet.
  TMcpHost host;
  bool allow = true;
  std::string error;
  host.CheckLocalRequest(RequestFrom("127.0.0.1", "abc"), allow, error);
  EXPECT_EQ(CurrentSessionId(), "abc");
  // The same thread now handles a request without the header. If the gate left the old value
  // alone, "abc" would pass to a request that does not belong to that session.
  host.CheckLocalRequest(RequestFrom("127.0.0.1"), allow, error);
  EXPECT_EQ(CurrentSessionId(), "");
  EXPECT_TRUE(allow);
}

// Feeds the probe directly, without HTTP, so the session id and the message text are whatever the
// test passes.
class ProbeFixture : public ::testing::Test {
 protected:
  void SetUp() override { Host.Init(Log.Sinks(), 10); }
  std::vector<std::string> ProbeLines() { return Log.Matching("client probe"); }
  TLogCapture Log;
  TMcpHost Host;
};

// The line belongs to the session, not to the message, so the second initialize adds nothing. The
// client is shown as name/version, here c/1.
TEST_F(ProbeFixture, InitializeLogsOneFirstMessageLinePerSession) {
  std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"c","version":"1"}}})";
  Host.ProbeClientMessage("s1", init);
  Host.ProbeClientMessage("s1", init);
  EXPECT_EQ(ProbeLines(),
            std::vector<std::string>{"Info: client probe [s1] first message: method=initialize protocol=2025-06-18 "
                                     "client=c/1 extensions=none meta=none"});
}

// Fixes the probe's fallbacks: "-" for a missing method, protocol or client, "?" for the missing
// half of a client, "none" for an empty list. TOOLS/CALL shows that the method is matched without
// regard to case but logged as written. Protocol, client and extensions may also come from the
// message's _meta, and a batch or text that does not parse logs nothing.
TEST_F(ProbeFixture, LinesForEachMessageShape) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> lines;
  } cases[] = {
      {"first message a tools/call",
       R"({"jsonrpc":"2.0","id":1,"method":"TOOLS/CALL","params":{"name":"echo","task":{},"_meta":{"progressToken":5}}})",
       {"Info: client probe [%] first message: method=TOOLS/CALL protocol=- client=- extensions=none "
        "meta=progressToken",
        "Info: client probe [%] tools/call: tool=echo progressToken=present task=present meta=progressToken"}},
      {"extensions and partial client",
       R"({"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"name":"x"},"capabilities":{"extensions":{"a":{},"b":1}}}})",
       {"Info: client probe [%] first message: method=initialize protocol=2025-11-25 client=x/? extensions=a,b "
        "meta=none"}},
      {"values from the message meta",
       R"({"method":"ping","_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientInfo":{"version":"3"},"io.modelcontextprotocol/clientCapabilities":{"extensions":{"e":{}}}}})",
       {"Info: client probe [%] first message: method=ping protocol=2026-07-28 client=?/3 extensions=e "
        "meta=io.modelcontextprotocol/protocolVersion,io.modelcontextprotocol/clientInfo,"
        "io.modelcontextprotocol/clientCapabilities"}},
      {"no method", R"({"id":1,"result":{}})",
       {"Info: client probe [%] first message: method=- protocol=- client=- extensions=none meta=none"}},
      {"a batch", R"([{"method":"initialize"}])", {}},
      {"not JSON", "{oops", {}},
  };
  int n = 0;
  for (auto& c : cases) {
    Log.Clear();
    // Each case gets a session of its own, case1, case2 and so on, so that its message counts as
    // the first of that session.
    std::string session = "case" + std::to_string(++n);
    Host.ProbeClientMessage(session, c.message);
    std::vector<std::string> expected;
    // Puts the session id in place of the %, so "[%]" becomes "[case1]" in the first case. The
    // loop variable is a copy, which leaves the table as written. Each expected line needs a %,
    // because replace throws when find returns npos.
    for (auto line : c.lines) expected.push_back(line.replace(line.find('%'), 1, session));
    EXPECT_EQ(ProbeLines(), expected) << c.name;
  }
}

// The session's first message is not a tools/call, so that line comes with the first such call
// later on. The call of tool b adds nothing, as the line is given once per session and not once
// per tool.
TEST_F(ProbeFixture, LaterToolsCallStillLogsItsLineOnce) {
  Host.ProbeClientMessage("s", R"({"method":"initialize","params":{}})");
  Host.ProbeClientMessage("s", R"({"method":"tools/call","params":{"name":"a"}})");
  Host.ProbeClientMessage("s", R"({"method":"tools/call","params":{"name":"b"}})");
  auto lines = ProbeLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Info: client probe [s] tools/call: tool=a progressToken=absent task=absent meta=none");
}

// An empty id is shown as "stateless" and tracked as one entry, so the initialize after the ping
// is no longer a first message.
TEST_F(ProbeFixture, MessagesWithoutSessionShareTheStatelessEntry) {
  Host.ProbeClientMessage("", R"({"method":"ping"})");
  Host.ProbeClientMessage("", R"({"method":"initialize"})");
  EXPECT_EQ(ProbeLines(), std::vector<std::string>{"Info: client probe [stateless] first message: method=ping "
                                                   "protocol=- client=- extensions=none meta=none"});
}

TEST_F(ProbeFixture, OldestSessionIsForgottenAfter1024Others) {
  const std::string msg = R"({"method":"ping"})";
  Host.ProbeClientMessage("oldest", msg);
  // Together with "oldest" this makes 1 + 1023 = 1024 tracked sessions, which is the full
  // capacity.
  for (int i = 0; i < 1023; ++i) Host.ProbeClientMessage("s" + std::to_string(i), msg);
  Log.Clear();
  // This message does not renew the entry's place: the next new session still pushes "oldest" out,
  // so sessions leave in the order they first appeared and not by last use.
  Host.ProbeClientMessage("oldest", msg);  // still tracked: 1024 sessions fit
  EXPECT_TRUE(ProbeLines().empty());
  Host.ProbeClientMessage("one-more", msg);  // pushes "oldest" out
  Log.Clear();
  // A forgotten session counts as new, so its first-message line is logged again.
  Host.ProbeClientMessage("oldest", msg);
  EXPECT_EQ(ProbeLines().size(), 1u);
}

// The names keep the order in which they were added, b before a. An empty object, a value that is
// not an object and a null pointer all give the caller's default text.
TEST(TMcpHost, JsonKeyListJoinsMemberNames) {
  TJson obj = {{"b", 1}, {"a", 2}};
  TJson empty = TJson::object();
  TJson arr = TJson::array({1});
  EXPECT_EQ(TMcpHost::JsonKeyList(&obj, "none"), "b,a");
  EXPECT_EQ(TMcpHost::JsonKeyList(&empty, "none"), "none");
  EXPECT_EQ(TMcpHost::JsonKeyList(&arr, "none"), "none");
  EXPECT_EQ(TMcpHost::JsonKeyList(nullptr, "dflt"), "dflt");
}

// A started host with tools of both return types and a few resources, reached over HTTP.
class ServedHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Host.Init(Log.Sinks(), 10));
    // Returns the arguments as received, so a test can compare the JSON text that reached the
    // tool.
    AddTool("text", mrtString, [](const std::string& args, const std::string&) { return TMcpToolResult(args); });
    AddTool("session", mrtString, [](const std::string&, const std::string& sid) { return TMcpToolResult(sid); });
    // Reports failure in its result, in contrast to the next tool, which throws; the host treats
    // the two differently in its log.
    AddTool("fails", mrtString, [](const std::string&, const std::string&) {
      TMcpToolResult r("Error: not today");
      r.IsError = true;
      return r;
    });
    AddTool("raises", mrtString, [](const std::string&, const std::string&) -> TMcpToolResult {
      throw rtl::EInvalidOperation("boom");
    });
    AddTool("object", mrtJson, [](const std::string&, const std::string&) { return TMcpToolResult(R"({"a":1})"); });
    // A JSON result that is an array of content blocks becomes the reply's content as it stands,
    // whereas the object from the tool above is sent as the text of a single block.
    AddTool("content", mrtJson, [](const std::string&, const std::string&) {
      return TMcpToolResult(R"([{"type":"text","text":"x"},{"type":"text","text":"y"}])");
    });
    AddTool("unparsable", mrtJson, [](const std::string&, const std::string&) { return TMcpToolResult("{nope"); });
    // Stays inside the call until Released is set. Blocked tells the test that the call has
    // arrived, and the wait gives up Lock, so the test can take it to read Blocked or set
    // Released.
    AddTool("blocks", mrtString, [this](const std::string&, const std::string&) {
      std::unique_lock g(Lock);
      ++Blocked;
      Changed.notify_all();
      Changed.wait(g, [&] { return Released; });
      return TMcpToolResult("released");
    });
    TMcpResourceDef text;
    text.Name = "readme";
    text.URI = "zant://readme";
    text.MimeType = "text/markdown";
    text.Title = "Read me";
    text.Size = 5;
    text.Loader = [](const std::string&) { return TMcpResourceResult("hello"); };
    Host.AddResource(text);
    // Copied from the readme, so the title "Read me" and the size 5 apply to the logo as well.
    TMcpResourceDef blob = text;
    blob.Name = "logo";
    blob.URI = "zant://logo";
    blob.MimeType = "image/png";
    // The data is already Base64. Kind is what makes the reply carry it as blob instead of text.
    blob.Loader = [](const std::string&) {
      TMcpResourceResult r("iVBORw0KGgo=");
      r.Kind = mrkBlob;
      return r;
    };
    Host.AddResource(blob);
    TMcpResourceDef missing;
    missing.Name = "missing";
    missing.URITemplate = "zant://todo/{id}";
    missing.MimeType = "application/json";
    // The loader gets the concrete URI, not the id, and decides what exists: 7 has a value,
    // anything else becomes an error with a code and a message.
    missing.Loader = [](const std::string& uri) {
      if (uri == "zant://todo/7") return TMcpResourceResult(R"({"id":7})");
      return TMcpResourceResult::FromError(-32002, "Todo not found: " + uri);
    };
    Host.AddResource(missing);
    ASSERT_TRUE(Host.StartServer(0, "/mcp"));
    // Port 0 asks for any free port, so the number to connect to is known only after the start.
    Port = Host.Transport()->BoundPort();
  }
  void TearDown() override {
    {
      // The flag changes under Lock, so a tool that has just tested it and is about to wait cannot
      // miss the notification. Releasing comes before StopServer, which would otherwise find a
      // tool still blocked when a test ended early.
      std::lock_guard g(Lock);
      Released = true;
    }
    Changed.notify_all();
    Host.StopServer();
  }
  void AddTool(const std::string& name, TMcpReturnType type, TMcpToolFunc func) {
    TMcpToolDef d;
    d.Name = name;
    d.Description = "test tool " + name;
    d.ReturnType = type;
    d.Func = std::move(func);
    Host.AddTool(d);
  }
  // A session opened with an initialize, as a client does; again after a restart ended the last one.
  std::string Session() {
    // SessionProtocol gives an empty text for a session the host does not know, which tells a
    // stale cached id from a live one.
    if (FSession.empty() || Host.SessionProtocol(FSession).empty()) {
      THttpTestClient c(Port);
      THttpReply init = c.Send("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
      EXPECT_EQ(init.Status, 200) << init.Body;
      FSession = init.Headers["mcp-session-id"];
    }
    return FSession;
  }
  // Returns the whole reply, with either result or error in it. An empty session means the
  // fixture's own session and not a request without one; a test that wants the latter has to call
  // Send itself.
  TJson Rpc(const std::string& method, const TJson& params, const std::string& session = {}) {
    THttpTestClient c(Port);
    TJson m = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    std::vector<std::pair<std::string, std::string>> headers;
    headers.emplace_back("Mcp-Session-Id", session.empty() ? Session() : session);
    THttpReply r = c.Send("POST", "/mcp", m.dump(), headers);
    EXPECT_EQ(r.Status, 200) << r.Body;
    return r.Body.empty() ? TJson() : TJson::parse(r.Body);
  }
  TJson CallTool(const std::string& name, const TJson& args = TJson::object(), const std::string& session = {}) {
    return Rpc("tools/call", {{"name", name}, {"arguments", args}}, session)["result"];
  }

  TLogCapture Log;
  TMcpHost Host;
  // The port of the current start. A test that restarts the server has to read it again.
  uint16_t Port = 0;
  // Guards Blocked and Released, which the "blocks" tool and the test threads share.
  std::mutex Lock;
  std::condition_variable Changed;
  // Counts the calls that have entered the "blocks" tool and is never lowered when they leave.
  int Blocked = 0;
  // Stays true once set, so later calls of the tool return at once.
  bool Released = false;
  std::string FSession;
};

TEST_F(ServedHost, ToolResultsOfBothReturnTypes) {
  struct Case {
    const char* tool;
    TJson content;
    bool isError;
  } cases[] = {
      {"text", TJson::array({{{"type", "text"}, {"text", R"({"q":"v"})"}}}), false},
      {"fails", TJson::array({{{"type", "text"}, {"text", "Error: not today"}}}), true},
      {"raises", TJson::array({{{"type", "text"}, {"text", "Error executing tool raises: boom"}}}), true},
      {"object", TJson::array({{{"type", "text"}, {"text", R"({"a":1})"}}}), false},
      {"content", TJson::array({{{"type", "text"}, {"text", "x"}}, {{"type", "text"}, {"text", "y"}}}), false},
      {"unparsable",
       TJson::array({{{"type", "text"}, {"text", R"({"error":"tool unparsable returned a non-JSON payload"})"}}}),
       false},
  };
  for (auto& c : cases) {
    // All tools get the same argument, but only "text" echoes it. In the table isError is true for
    // the tool that flags its own result and for the one that throws; a payload that does not
    // parse is replaced by an error object and still counts as a success.
    TJson r = CallTool(c.tool, {{"q", "v"}});
    EXPECT_EQ(r["content"], c.content) << c.tool;
    EXPECT_EQ(r["isError"], c.isError) << c.tool;
  }
  // The "fails" tool returned its error in the normal way and leaves no line here; the exception
  // and the unparsable payload do.
  EXPECT_EQ(Log.Matching("Tool "), (std::vector<std::string>{
                                       "Error: Tool raises failed: boom",
                                       "Error: Tool unparsable returned an unparsable JSON payload",
                                   }));
  // The throwing tool is among the calls made, so an exception must not leave its call counted.
  EXPECT_EQ(ActiveCalls(), 0);
}

TEST_F(ServedHost, ToolSeesTheRequestsSessionId) {
  THttpTestClient c(Port);
  THttpReply init = c.Send("POST", "/mcp",
                           R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
  std::string sid = init.Headers["mcp-session-id"];
  ASSERT_FALSE(sid.empty());
  EXPECT_EQ(Host.SessionProtocol(sid), "2024-11-05");
  // The id is passed explicitly, so the fixture does not open a session of its own and the tool
  // must report this one.
  EXPECT_EQ(CallTool("session", TJson::object(), sid)["content"][0]["text"], sid);
  // Without a session the call is refused before any tool runs.
  THttpReply bare =
      c.Send("POST", "/mcp", R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"session"}})");
  EXPECT_EQ(bare.Status, 400);
  EXPECT_EQ(TJson::parse(bare.Body)["error"]["code"], mcpkit::kJsonRpcInvalidRequest);
}

TEST_F(ServedHost, ResourcesReadTextBlobTemplateAndErrors) {
  TJson text = Rpc("resources/read", {{"uri", "zant://readme"}});
  EXPECT_EQ(text["result"]["contents"], TJson::parse(R"([{"uri":"zant://readme","mimeType":"text/markdown","text":"hello"}])"));
  TJson blob = Rpc("resources/read", {{"uri", "zant://logo"}});
  EXPECT_EQ(blob["result"]["contents"][0]["blob"], "iVBORw0KGgo=");
  TJson item = Rpc("resources/read", {{"uri", "zant://todo/7"}});
  EXPECT_EQ(item["result"]["contents"][0]["text"], R"({"id":7})");
  TJson missing = Rpc("resources/read", {{"uri", "zant://todo/8"}});
  // The loader's code and message reach the client unchanged as a JSON-RPC error.
  EXPECT_EQ(missing["error"]["code"], -32002);
  EXPECT_EQ(missing["error"]["message"], "Todo not found: zant://todo/8");

  TJson list = Rpc("resources/list", TJson::object())["result"]["resources"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["title"], "Read me");
  EXPECT_EQ(list[0]["size"], 5);
  TJson templates = Rpc("resources/templates/list", TJson::object())["result"]["resourceTemplates"];
  ASSERT_EQ(templates.size(), 1u);
  // An empty Title is left out of the listing instead of being sent as an empty text.
  EXPECT_FALSE(templates[0].contains("title"));

  EXPECT_TRUE(Host.RemoveResource("zant://readme"));
  // The second removal finds nothing and logs nothing, which is why a single debug line is
  // expected below.
  EXPECT_FALSE(Host.RemoveResource("zant://readme"));
  EXPECT_EQ(Log.Matching("Removed resource"), std::vector<std::string>{"Debug: Removed resource: zant://readme"});
  EXPECT_EQ(Rpc("resources/read", {{"uri", "zant://readme"}})["error"]["code"], -32002);
}

TEST_F(ServedHost, ActiveCallsCountsRunningCalls) {
  EXPECT_EQ(ActiveCalls(), 0);
  // CallTool waits for the reply, so the blocked call needs a thread of its own.
  auto call = std::async(std::launch::async, [&] { return CallTool("blocks"); });
  {
    std::unique_lock g(Lock);
    // Goes on once the tool is really inside the call. The 20 seconds just keep a failure from
    // hanging the test.
    ASSERT_TRUE(Changed.wait_for(g, std::chrono::seconds(20), [&] { return Blocked == 1; }));
  }
  EXPECT_EQ(ActiveCalls(), 1);
  {
    std::lock_guard g(Lock);
    Released = true;
  }
  Changed.notify_all();
  EXPECT_EQ(call.get()["content"][0]["text"], "released");
  // Read right after the reply has arrived, so the host has to count the call out before the reply
  // goes to the client.
  EXPECT_EQ(ActiveCalls(), 0);
}

TEST_F(ServedHost, AHostWhoseCallOutlivedTheStopIsKeptUntilTheCallReturns) {
  Host.StopServer();
  // Set while the server is stopped, and it has to hold after the restart: with 20 ms the next
  // StopServer gives up on the blocked tool instead of waiting for it to return.
  Host.Transport()->StopTimeout = std::chrono::milliseconds(20);
  ASSERT_TRUE(Host.StartServer(0, "/mcp"));
  Port = Host.Transport()->BoundPort();
  // Opened before the async part starts, so that the other thread sends just the one request that
  // blocks.
  const std::string sid = Session();
  // Does not use CallTool, which expects status 200; here the stop closes the connection before a
  // reply can come.
  auto call = std::async(std::launch::async, [&] {
    THttpTestClient c(Port);
    return c.Send("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"blocks"}})",
                  {{"Mcp-Session-Id", sid}});
  });
  {
    std::unique_lock g(Lock);
    ASSERT_TRUE(Changed.wait_for(g, std::chrono::seconds(20), [&] { return Blocked == 1; }));
  }
  // Returns while the tool is still blocked, since Released is set further down.
  Host.StopServer();
  EXPECT_TRUE(Host.CallsOutlivedStop());
  EXPECT_EQ(ActiveCalls(), 1);
  {
    std::lock_guard g(Lock);
    Released = true;
  }
  Changed.notify_all();
  EXPECT_TRUE(call.get().Closed);  // the connection went with the stop; the call returned safely
  // The client returns as soon as its connection closes, which can be before the tool has
  // finished, so the end of the call is polled for.
  auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);  // hang guard only
  while (Host.CallsOutlivedStop() && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
  EXPECT_FALSE(Host.CallsOutlivedStop());
  EXPECT_EQ(ActiveCalls(), 0);
}

TEST_F(ServedHost, BroadcastKeepsOnlyObjectParamsAndSendsNothingWhileStopped) {
  THttpTestClient c(Port);
  THttpReply init = c.Send("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  std::string sid = init.Headers["mcp-session-id"];
  // Params that are not a JSON object are dropped, but the notification still goes out: the array
  // here and the unparsable text below both arrive without params.
  Host.Broadcast("notifications/resources/updated", "[1,2]");
  Host.Broadcast("notifications/resources/updated", R"({"uri":"zant://readme"})");
  Host.Broadcast("notifications/message", "not json");
  // The stream opens after the three broadcasts, so they have to be kept for the session and
  // delivered in the order they were sent.
  THttpTestClient stream(Port);
  stream.SendRawNoRead("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) + "\r\nMcp-Session-Id: " +
                       sid + "\r\n\r\n");
  stream.ReadStreamHead();
  EXPECT_EQ(stream.ReadEvent(), "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/resources/updated\"}\n\n");
  EXPECT_EQ(stream.ReadEvent(),
            "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/resources/updated\",\"params\":{\"uri\":\"zant://readme\"}}\n\n");
  EXPECT_EQ(stream.ReadEvent(), "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n\n");
  Host.StopServer();
  EXPECT_FALSE(Host.IsRunning());
  Host.Broadcast("notifications/resources/updated", "");  // nothing to send to, nothing raised
}

TEST_F(ServedHost, ClearStopsAndEmptiesAndARestartServesAgain) {
  // Called while the server runs, so it has to stop it as well as drop the definitions. The server
  // object stays and is merely empty.
  Host.Clear();
  EXPECT_FALSE(Host.IsRunning());
  EXPECT_EQ(Host.Server()->ToolCount(), 0u);
  EXPECT_EQ(Host.Server()->ResourceCount(), 0u);
  AddTool("again", mrtString, [](const std::string&, const std::string&) { return TMcpToolResult("yes"); });
  ASSERT_TRUE(Host.StartServer(0, "/mcp"));
  // The restart picks a free port again, so the earlier number cannot be used.
  Port = Host.Transport()->BoundPort();
  EXPECT_EQ(CallTool("again")["content"][0]["text"], "yes");
}

// A definition with nothing but a name and no Func, enough for tests that register a tool and
// never call it.
TMcpToolDef Named(const std::string& name) {
  TMcpToolDef d;
  d.Name = name;
  return d;
}

TEST(TMcpHost, InstructionsDefaultUntilANonEmptyTextIsSet) {
  TMcpHost host;
  // An empty text counts as not set, so the default remains. Init has not run, yet Server() exists
  // below: these calls build it on demand.
  host.SetInstructions("");
  host.AddTool(Named("t"));
  EXPECT_EQ(host.Server()->Instructions(), kDefaultInstructions);
  EXPECT_NE(std::string(kDefaultInstructions).find(".\r\n\r\nCritical rules:"), std::string::npos);
  // Takes effect on the server that already exists, not just on one built later.
  host.SetInstructions("Use the tools.");
  EXPECT_EQ(host.Server()->Instructions(), "Use the tools.");
}

TEST(TMcpHost, StartOnABusyPortFailsWithItsLogLine) {
  TLogCapture log;
  TMcpHost first, second;
  first.Init(log.Sinks(), 10);
  ASSERT_TRUE(first.StartServer(0, "/mcp"));
  // The first host stays started until the end of the test and so keeps this port occupied for the
  // second.
  int port = first.Transport()->BoundPort();
  second.Init(log.Sinks(), 10);
  EXPECT_FALSE(second.StartServer(port, "/mcp"));
  auto failed = log.Matching("Start failed: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find("Cannot listen on 127.0.0.1 port " + std::to_string(port)), std::string::npos);
  EXPECT_TRUE(log.Matching("client probe is not wired").empty());
}

TEST(TMcpHost, RefusedDefinitionsRaise) {
  TMcpHost host;
  host.AddTool(Named("dup"));
  EXPECT_THROW(host.AddTool(Named("dup")), mcpkit::EMcpError);
  TMcpResourceDef bad;
  bad.Name = "bad";
  // The brace is never closed, so this is not a valid template.
  bad.URITemplate = "zant://x/{";
  EXPECT_THROW(host.AddResource(bad), mcpkit::EMcpError);
}

}  // namespace
}  // namespace zant::mcp
