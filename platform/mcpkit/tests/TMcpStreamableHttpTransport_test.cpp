// The streamable-HTTP transport over loopback: sessions, event streams, refusals and limits, stopping.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "HttpTestClient.h"
#include "mcpkit/Server.h"
#include "mcpkit/StreamableHttp.h"
#include "rtl/Clock.h"

namespace mcpkit {
namespace {

using testing::THttpReply;
using testing::THttpTestClient;

// A lone initialize request. Tests that use it expect the session to end up with the protocol
// version asked for here.
const std::string kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

// A gate the test opens and closes, for tools that must stay running.
struct TGate {
  // Guards Open and Waiting. Changed signals both ways: tools announce their arrival through it,
  // and Release wakes them with it.
  std::mutex Lock;
  std::condition_variable Changed;
  bool Open = false;
  // Counts arrivals and is never lowered, so a test that has seen one waiter asks for 2 to learn
  // of the next.
  int Waiting = 0;
  void WaitOpen() {
    std::unique_lock g(Lock);
    // Counted under the lock before blocking, so a test that sees the count knows the tool is
    // really running.
    ++Waiting;
    Changed.notify_all();
    // The predicate lets a call that arrives after Release pass straight through, and it absorbs
    // spurious wake-ups.
    Changed.wait(g, [&] { return Open; });
  }
  bool WaitForWaiters(int n) {
    std::unique_lock g(Lock);
    // Gives false after 20 seconds, so a tool that never starts fails the test's assertion here.
    return Changed.wait_for(g, std::chrono::seconds(20), [&] { return Waiting >= n; });
  }
  void Release() {
    std::lock_guard g(Lock);
    // Nothing sets this back to false, so TearDown may release a gate that the test has already
    // opened.
    Open = true;
    Changed.notify_all();
  }
};

// Waits, with a hang guard only, until the condition holds.
template <class F>
bool Eventually(F condition) {
  // Reads the standard clock directly, not rtl::Clock, so the guard still runs out in a test that
  // holds time still with a manual clock.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::yield();
  }
  return true;
}

class TransportFixture : public ::testing::Test {
 protected:
  // Sets up the server without starting it, so that each test can first change limits, timeouts or
  // hooks on Transport and then call Start.
  void SetUp() override {
    // Port 0 lets the system pick a free port, which keeps parallel test runs from colliding;
    // Start reads the real one back.
    Transport.Port = 0;
    Transport.BindAddresses = {"127.0.0.1"};
    Server.AttachTransport(&Transport);
    Server.ResourceSubscriptions = true;
    TMcpTool echo;
    echo.Name = "echo";
    echo.Execute = [](const TJson& args) { return TJson(rtl::JsonGetStr(args, "text")); };
    Server.AddTool(echo);
    TMcpTool wait;
    wait.Name = "wait";
    // Occupies its worker until the gate opens. It captures the fixture, so the call must have
    // left the gate before the fixture is destroyed.
    wait.Execute = [this](const TJson&) {
      Gate.WaitOpen();
      return TJson("done");
    };
    Server.AddTool(wait);
  }
  void TearDown() override {
    // The gate opens before the stop; otherwise a tool still waiting would hold Stop up until
    // StopTimeout ran out.
    Gate.Release();
    Server.Stop();
  }
  // May be called again after a stop: Port and Sid are then replaced, and values taken from the
  // earlier run no longer apply.
  void Start() {
    Server.Start();
    Port = Transport.BoundPort();
    // Requests other than initialize need a session; tests about something else get one without a request.
    Sid = Transport.Sessions().Create();
    // No initialize has negotiated a version for this session, so it is set by hand. The choice
    // matters: under 2025-06-18 batches are refused.
    Transport.Sessions().SetProtocol(Sid, "2025-06-18");
  }
  std::vector<std::pair<std::string, std::string>> InSession() const { return {{"Mcp-Session-Id", Sid}}; }
  // Returns the session id from the reply header. A wrong status is recorded as a failure but does
  // not end the calling test.
  std::string Initialize(THttpTestClient& c) {
    THttpReply r = c.Send("POST", "/mcp", kInit);
    EXPECT_EQ(r.Status, 200) << r.Body;
    return r.Headers["mcp-session-id"];
  }
  // The text is pasted into the JSON without escaping, so pass none that contains quotes,
  // backslashes or control characters.
  static std::string CallEcho(const std::string& text, int id = 2) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"echo","arguments":{"text":")" + text + R"("}}})";
  }

  TMcpServer Server;
  TMcpStreamableHttpTransport Transport;
  // Members are destroyed in reverse order, the gate before the transport and the server, so
  // TearDown has to end the calls that use it first.
  TGate Gate;
  uint16_t Port = 0;
  std::string Sid;
};

TEST_F(TransportFixture, InitializeIssuesASessionThatLaterRequestsUseAndDeleteEnds) {
  Start();
  THttpTestClient c(Port);
  std::string sid = Initialize(c);
  // Asserted, not just expected, because the requests below are meaningless without a valid id.
  ASSERT_EQ(sid.size(), 32u);
  EXPECT_EQ(Server.SessionProtocol(sid), "2025-06-18");

  THttpReply call = c.Send("POST", "/mcp", CallEcho("hi"), {{"Mcp-Session-Id", sid}});
  ASSERT_EQ(call.Status, 200);
  EXPECT_EQ(TJson::parse(call.Body)["result"]["content"][0]["text"], "hi");

  THttpReply note = c.Send("POST", "/mcp", R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                           {{"Mcp-Session-Id", sid}});
  // A notification has no id and so gets no JSON-RPC answer: the transport replies 202 with an
  // empty body.
  EXPECT_EQ(note.Status, 202);
  EXPECT_EQ(note.Body, "");

  EXPECT_EQ(c.Send("DELETE", "/mcp", "", {{"Mcp-Session-Id", sid}}).Status, 200);
  THttpReply gone = c.Send("POST", "/mcp", CallEcho("x"), {{"Mcp-Session-Id", sid}});
  // An ended session gives 404 with its own error code, while a missing session header gives 400.
  // A client can thus tell that it must initialize again.
  EXPECT_EQ(gone.Status, 404);
  EXPECT_EQ(TJson::parse(gone.Body)["error"]["code"], kMcpSessionNotFound);
  // Ending the session over HTTP also clears what the server knows of it.
  EXPECT_EQ(Server.SessionProtocol(sid), "");
}

TEST_F(TransportFixture, OnlyAnInitializeComesWithoutASessionAndBatchesNeedAProtocolThatHasThem) {
  Start();
  THttpTestClient c(Port);
  const std::string note = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
  // A request, a notification, a batch, and a batch holding an initialize. The last shows that
  // only an initialize sent on its own may open a session.
  for (const std::string& body : {CallEcho("plain"), note, "[" + CallEcho("plain") + "]", "[" + kInit + "]"}) {
    THttpReply r = c.Send("POST", "/mcp", body);
    EXPECT_EQ(r.Status, 400) << body;
    EXPECT_EQ(r.Headers.count("mcp-session-id"), 0u) << body;
    EXPECT_EQ(TJson::parse(r.Body)["error"]["code"], kJsonRpcInvalidRequest) << body;
  }
  // The one session is the one Start created, so none of the four refused bodies left another
  // behind.
  EXPECT_EQ(Transport.Sessions().Count(), 1u) << "no session was opened for them";

  // 2025-06-18 dropped batches; an older session still has them.
  const std::string batch = "[" + CallEcho("one", 2) + "," + CallEcho("two", 3) + "]";
  // The same batch is sent under two sessions, so the session's protocol version alone decides
  // between refusal and service.
  THttpReply refused = c.Send("POST", "/mcp", batch, InSession());
  EXPECT_EQ(refused.Status, 400);
  EXPECT_EQ(TJson::parse(refused.Body)["error"]["code"], kJsonRpcInvalidRequest);
  const std::string older = Transport.Sessions().Create();
  Transport.Sessions().SetProtocol(older, "2025-03-26");
  THttpReply served = c.Send("POST", "/mcp", batch, {{"Mcp-Session-Id", older}});
  ASSERT_EQ(served.Status, 200) << served.Body;
  // Index 1 is the second call's reply: the replies stand in the order of the calls.
  EXPECT_EQ(TJson::parse(served.Body)[1]["result"]["content"][0]["text"], "two");
}

TEST_F(TransportFixture, RefusalsAndErrorsTable) {
  // Small enough that the 2048-byte case at the end of the table exceeds it.
  Transport.MaxBodySize = 1024;
  Start();
  std::string host = "127.0.0.1:" + std::to_string(Port);
  // The rows also pin the order of the checks. A foreign Origin without a session gives 403, so
  // the origin is judged before the session; broken JSON without a session gives a parse error, so
  // the body is parsed before the missing session is reported. Reordering those checks changes the
  // expected statuses.
  struct Case {
    const char* name;
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    int rpcCode;  // 0: no JSON-RPC error expected
  } cases[] = {
      {"foreign origin", "POST", "/mcp", CallEcho("a"), {{"Origin", "http://evil.example"}}, 403, 0},
      {"origin with other scheme", "POST", "/mcp", CallEcho("a"), {{"Origin", "file://localhost"}}, 403, 0},
      {"null origin", "POST", "/mcp", CallEcho("a"), {{"Origin", "null"}}, 403, 0},
      {"rebinding host", "POST", "/mcp", CallEcho("a"), {{"Host", "attacker.example:" + std::to_string(Port)}}, 403, 0},
      {"host with other port", "POST", "/mcp", CallEcho("a"), {{"Host", "localhost:1"}}, 403, 0},
      {"local origin", "POST", "/mcp", CallEcho("a"), {{"Origin", "http://localhost:3000"}, {"Mcp-Session-Id", Sid}},
       200, 0},
      {"localhost host", "POST", "/mcp", CallEcho("a"),
       {{"Host", "localhost:" + std::to_string(Port)}, {"Mcp-Session-Id", Sid}}, 200, 0},
      {"no session", "POST", "/mcp", CallEcho("a"), {}, 400, kJsonRpcInvalidRequest},
      {"wrong path", "POST", "/other", CallEcho("a"), {}, 404, 0},
      {"garbage JSON", "POST", "/mcp", "{not json", {}, 400, kJsonRpcParseError},
      {"unknown session", "POST", "/mcp", CallEcho("a"), {{"Mcp-Session-Id", "nope"}}, 404, kMcpSessionNotFound},
      {"stream without session", "GET", "/mcp", "", {}, 400, kJsonRpcInvalidRequest},
      {"delete without session", "DELETE", "/mcp", "", {}, 400, kJsonRpcInvalidRequest},
      {"unsupported version header", "POST", "/mcp", CallEcho("a"), {{"MCP-Protocol-Version", "1999-01-01"}}, 400,
       kJsonRpcInvalidRequest},
      {"other method", "PUT", "/mcp", "{}", {}, 405, 0},
      {"oversized body", "POST", "/mcp", std::string(2048, ' '), {}, 413, 0},
  };
  for (auto& c : cases) {
    // Each case has its own connection, so one that the server closes after a refusal cannot spoil
    // the next case.
    THttpTestClient client(Port);
    THttpReply r = client.Send(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(r.Status, c.status) << c.name << ": " << r.Body;
    if (c.status == 403) {
      // Origin and Host refusals share one body, so the answer does not say which check failed.
      EXPECT_EQ(r.Body, R"({"error":"Forbidden"})") << c.name;
    }
    if (c.rpcCode != 0) {
      EXPECT_EQ(TJson::parse(r.Body)["error"]["code"], c.rpcCode) << c.name;
    }
  }
}

TEST_F(TransportFixture, OversizedBodyIsRefusedFromItsLengthAlone) {
  // MaxBodySize keeps its default, which must lie below the announced 17825792 bytes (17 x
  // 1048576).
  Start();
  THttpTestClient c(Port);
  // Only the head is sent: the answer must come without the 17 MiB ever arriving.
  THttpReply r = c.SendRaw("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: 17825792\r\n\r\n");
  EXPECT_EQ(r.Status, 413);
}

TEST_F(TransportFixture, BytesThatAreNotHttpGetBadRequestAndTheServerStaysUp) {
  Start();
  for (std::string junk : {std::string("\x16\x03\x01\x02\x00garbage\r\n\r\n"), std::string("GET\r\n\r\n"),
                           std::string("POST /mcp HTTP/1.1\r\nContent-Length: -5\r\n\r\n")}) {
    THttpTestClient c(Port);
    THttpReply r = c.SendRaw(junk);
    // Either outcome will do: the connection closes without an answer, or a 400 comes back.
    EXPECT_TRUE(r.Closed || r.Status == 400) << r.Status;
  }
  // A fresh connection and a normal call show that the listener and its workers still serve after
  // the bad input.
  THttpTestClient ok(Port);
  EXPECT_EQ(ok.Send("POST", "/mcp", CallEcho("still"), InSession()).Status, 200);
}

TEST_F(TransportFixture, PreflightIsAnsweredOnlyForLocalOrigins) {
  Start();
  THttpTestClient a(Port);
  // The preflight carries no session id and still succeeds, since the session rule does not apply
  // to it.
  THttpReply ok = a.Send("OPTIONS", "/mcp", "", {{"Origin", "http://127.0.0.1:5173"},
                                                  {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(ok.Status, 204);
  // The answer repeats the caller's exact origin, port included, and not a wildcard.
  EXPECT_EQ(ok.Headers["access-control-allow-origin"], "http://127.0.0.1:5173");
  THttpTestClient b(Port);
  THttpReply refused = b.Send("OPTIONS", "/mcp", "", {{"Origin", "https://example.com"}});
  EXPECT_EQ(refused.Status, 403);
  // Without this header a browser does not let the foreign page make the cross-origin call.
  EXPECT_EQ(refused.Headers.count("access-control-allow-origin"), 0u);
}

TEST_F(TransportFixture, RequestCheckRefusesWith403AndItsText) {
  std::string seenAddress;
  // Setting allow to false refuses the request, and the error text becomes the "error" field of
  // the body. The call below has no session, so getting 403 and not 400 shows that this check
  // comes first.
  Transport.OnRequestCheck = [&](const TMcpHttpRequest& req, bool& allow, std::string& error) {
    seenAddress = req.RemoteAddress;
    allow = false;
    error = "Forbidden";
  };
  Start();
  THttpTestClient c(Port);
  THttpReply r = c.Send("POST", "/mcp", CallEcho("a"));
  EXPECT_EQ(r.Status, 403);
  EXPECT_EQ(r.Body, R"({"error":"Forbidden"})");
  EXPECT_EQ(seenAddress, "127.0.0.1");
}

TEST_F(TransportFixture, EventStreamDeliversBroadcastsInOrderIncludingThoseSentBeforeItOpened) {
  Start();
  THttpTestClient c(Port);
  std::string sid = Initialize(c);
  // Sent while the session has no stream, so it has to wait and come out as the stream's first
  // event.
  Transport.Broadcast(R"({"n":1})");
  // The stream occupies its connection for as long as it is open, so it gets its own and leaves c
  // free for the DELETE.
  THttpTestClient stream(Port);
  std::string head = "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) +
                     "\r\nAccept: text/event-stream\r\nMcp-Session-Id: " + sid + "\r\n\r\n";
  // Sends without waiting for a whole reply, because an event stream has no end to wait for.
  stream.SendRawNoRead(head);
  std::string h = stream.ReadStreamHead();
  EXPECT_NE(h.find("200 OK"), std::string::npos);
  EXPECT_NE(h.find("text/event-stream"), std::string::npos);
  EXPECT_EQ(stream.ReadEvent(), "event: message\ndata: {\"n\":1}\n\n");
  Transport.Broadcast(R"({"n":2})");
  EXPECT_EQ(stream.ReadEvent(), "event: message\ndata: {\"n\":2}\n\n");
  // Ending the session closes its stream.
  EXPECT_EQ(c.Send("DELETE", "/mcp", "", {{"Mcp-Session-Id", sid}}).Status, 200);
  EXPECT_TRUE(stream.WaitForClose());
}

TEST_F(TransportFixture, AtTheConnectionLimitIdleConnectionsMakeRoomAndBusyOnesStay) {
  Transport.MaxConnections = 2;
  Start();
  const std::string waitCall = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait"}})";
  // One connection waits for its next request, one holds a running call: a new client takes the idle one's
  // place, and the call still gets its answer.
  THttpTestClient idle(Port);
  // Reading the full reply makes sure this connection is idle, with no request in progress, before
  // the others arrive.
  EXPECT_EQ(idle.Send("POST", "/mcp", CallEcho("a"), InSession()).Status, 200);
  auto busy =
      std::async(std::launch::async, [&] { return THttpTestClient(Port).Send("POST", "/mcp", waitCall, InSession()); });
  // The newcomer must not connect until the call is inside the tool; earlier, the busy connection
  // might still look idle.
  ASSERT_TRUE(Gate.WaitForWaiters(1));
  THttpTestClient newcomer(Port);
  EXPECT_EQ(newcomer.Send("POST", "/mcp", CallEcho("b"), InSession()).Status, 200);
  // With a limit of 2, the third connection could be served only because this idle one was closed.
  EXPECT_TRUE(idle.WaitForClose());
  // With every connection holding a call, a further one is closed.
  auto second = std::async(std::launch::async, [&] {
    THttpTestClient c(Port);
    return c.Send("POST", "/mcp", waitCall, InSession());
  });
  // Two arrivals in total: the first call is still waiting and the second has joined it.
  ASSERT_TRUE(Gate.WaitForWaiters(2));
  THttpTestClient refused(Port);
  EXPECT_TRUE(refused.WaitForClose());
  Gate.Release();
  // Neither running call was sacrificed for the refused client: both still get their answers.
  EXPECT_EQ(busy.get().Status, 200);
  EXPECT_EQ(second.get().Status, 200);
}

// A request a client began and did not finish: half a head, or a whole head and half its body.
class PartialRequest : public TransportFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // The test parameter: false stops inside the head, true stops inside the body.
  bool InBody() const { return GetParam(); }
  std::string Bytes() const {
    // The blank line that ends a head is left out, so the server keeps waiting for more headers.
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) + "\r\n";
    if (!InBody()) return head;
    // Content-Length announces the whole call but only its first 20 bytes follow, so the body
    // stays incomplete.
    return head + "Content-Type: application/json\r\nMcp-Session-Id: " + Sid + "\r\nContent-Length: " +
           std::to_string(CallEcho("x").size()) + "\r\n\r\n" + CallEcho("x").substr(0, 20);
  }
  // Reads the transport's own counter for the chosen half. Tests poll it because bytes sent by the
  // client are not necessarily read by the server yet.
  size_t UnderWay() const { return InBody() ? Transport.BodiesUnderWay() : Transport.HeadsUnderWay(); }
};

// Runs each PartialRequest test twice and gives the two runs readable names in place of numbers.
INSTANTIATE_TEST_SUITE_P(HeadOrBody, PartialRequest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HalfABody" : "HalfAHead"; });

TEST_P(PartialRequest, AtTheConnectionLimitOneThatIsSlowToComeMakesRoomFirst) {
  // Holds time still, so the partial request stays young however slow the machine is. It has to be
  // in place before Start, so that the transport's times all come from this clock.
  rtl::TManualClockScope manual;
  Transport.MaxConnections = 2;
  Start();
  // One connection waits for its next request, one has sent part of a request: a new client takes the idle
  // one's place while the request is young...
  THttpTestClient idle(Port);
  EXPECT_EQ(idle.Send("POST", "/mcp", CallEcho("a"), InSession()).Status, 200);
  THttpTestClient partial(Port);
  partial.SendRawNoRead(Bytes());
  // The request's age counts from when the transport sees it, so the newcomer must wait until it
  // is counted.
  ASSERT_TRUE(Eventually([&] { return UnderWay() == 1; }));
  THttpTestClient first(Port);
  EXPECT_EQ(first.Send("POST", "/mcp", CallEcho("b"), InSession()).Status, 200);
  EXPECT_TRUE(idle.WaitForClose());
  // ...and the partial request's, once it has been under way for SlowRequestTime; the idle connection stays.
  rtl::Clock::Advance(Transport.SlowRequestTime);
  THttpTestClient second(Port);
  EXPECT_EQ(second.Send("POST", "/mcp", CallEcho("c"), InSession()).Status, 200);
  EXPECT_TRUE(partial.WaitForClose());
  // Sent over the same connection, so it proves that the idle one was passed over in favour of the
  // slow request.
  EXPECT_EQ(first.Send("POST", "/mcp", CallEcho("d"), InSession()).Status, 200);
}

TEST_P(PartialRequest, AtTheConnectionLimitEvenAYoungOneMakesRoomWhenNothingElseCan) {
  // With room for one connection, the partial request is the only candidate, and its age no longer
  // protects it.
  Transport.MaxConnections = 1;
  Start();
  THttpTestClient partial(Port);
  partial.SendRawNoRead(Bytes());
  ASSERT_TRUE(Eventually([&] { return UnderWay() == 1; }));
  THttpTestClient newcomer(Port);
  EXPECT_EQ(newcomer.Send("POST", "/mcp", CallEcho("a"), InSession()).Status, 200);
  EXPECT_TRUE(partial.WaitForClose());
}

TEST_P(PartialRequest, OneThatDoesNotCompleteInTimeGets408LongBeforeTheIdleTimeOut) {
  // Set far beyond the test's length, so a 408 can only come from the header or request time-out
  // shortened below.
  Transport.IdleTimeout = std::chrono::hours(1);
  (InBody() ? Transport.RequestTimeout : Transport.HeaderTimeout) = std::chrono::milliseconds(50);
  Start();
  THttpTestClient c(Port);
  // The client sends nothing further; the 408 is the server's own move once the 50 ms are over.
  EXPECT_EQ(c.SendRaw(Bytes()).Status, 408);
  THttpTestClient ok(Port);
  EXPECT_EQ(ok.Send("POST", "/mcp", CallEcho("after"), InSession()).Status, 200);
}

TEST_F(TransportFixture, IdleConnectionsAreClosedAfterTheirTimeOut) {
  Transport.IdleTimeout = std::chrono::milliseconds(50);
  Start();
  THttpTestClient c(Port);
  // The first request must succeed, so that the close below is that of a connection idle between
  // requests.
  EXPECT_EQ(c.Send("POST", "/mcp", CallEcho("a"), InSession()).Status, 200);
  EXPECT_TRUE(c.WaitForClose());
}

TEST_F(TransportFixture, ToolsRunOffTheIoThreadsSoOthersAreServedMeanwhile) {
  // If tools ran on the single I/O thread, the blocked call would keep the second request from
  // even being read.
  Transport.IoThreads = 1;
  Transport.WorkerThreads = 2;  // one blocked, one for everything else
  Start();
  auto blocked = std::async(std::launch::async, [&] {
    THttpTestClient c(Port);
    return c.Send("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait"}})",
                  InSession());
  });
  // Makes sure that one worker is really blocked before the other request is sent.
  ASSERT_TRUE(Gate.WaitForWaiters(1));
  THttpTestClient other(Port);
  EXPECT_EQ(other.Send("POST", "/mcp", CallEcho("meanwhile"), InSession()).Status, 200);
  Gate.Release();
  EXPECT_EQ(blocked.get().Status, 200);
}

TEST_F(TransportFixture, StopWaitsForRunningCallsAndSaysWhenItGaveUp) {
  // Shorter than the call, which cannot end until the gate opens, so the stop has to give up.
  Transport.StopTimeout = std::chrono::milliseconds(50);
  Start();
  auto blocked = std::async(std::launch::async, [&] {
    THttpTestClient c(Port);
    return c.Send("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait"}})",
                  InSession());
  });
  ASSERT_TRUE(Gate.WaitForWaiters(1));
  // False means that a call was still running when the time ran out; the transport counts as
  // stopped all the same.
  EXPECT_FALSE(Server.Stop());
  EXPECT_FALSE(Transport.Running());
  // The call returns after the stop into a core that is still alive.
  Gate.Release();
  // The client sees its connection closed and gets no late answer, although the tool did finish.
  EXPECT_TRUE(blocked.get().Closed);
  // A new start works, and a stop with nothing running drains at once.
  Transport.StopTimeout = std::chrono::seconds(10);
  // Refreshes Port and Sid, which the new client and InSession below depend on.
  Start();
  THttpTestClient c(Port);
  EXPECT_EQ(c.Send("POST", "/mcp", CallEcho("again"), InSession()).Status, 200);
  EXPECT_TRUE(Server.Stop());
}

TEST(TMcpStreamableHttpTransport, SecondListenerOnABusyPortFailsToStart) {
  TMcpStreamableHttpTransport first;
  first.Port = 0;
  first.BindAddresses = {"127.0.0.1"};
  first.Start();
  TMcpStreamableHttpTransport second;
  // Takes the port the first listener was given, so the conflict is certain without a fixed port
  // number.
  second.Port = first.BoundPort();
  second.BindAddresses = {"127.0.0.1"};
  EXPECT_THROW(second.Start(), EMcpError);
  // A failed start must leave the transport stopped, not half running.
  EXPECT_FALSE(second.Running());
}

TEST(TMcpStreamableHttpTransport, LocalOriginAndHostRules) {
  struct Case {
    const char* origin;
    bool local;
  } origins[] = {
      {"http://localhost", true},      {"http://localhost:3000", true},  {"https://127.0.0.1:8443", true},
      {"http://[::1]:80", true},       {"HTTP://LOCALHOST", true},       {"http://localhost.evil.com", false},
      {"http://127.0.0.2", false},     {"http://evil.com", false},       {"null", false},
      {"", false},                     {"file://", false},               {"http://localhost:3000/x", false},
      {"http://user@localhost", false}, {"ws://localhost", false},       {"http://localhost:99999", false},
  };
  for (auto& c : origins) EXPECT_EQ(IsLocalOrigin(c.origin), c.local) << c.origin;
  struct HostCase {
    const char* host;
    uint16_t port;
    bool local;
  } hosts[] = {
      {"127.0.0.1:8080", 8080, true}, {"localhost:8080", 8080, true}, {"[::1]:8080", 8080, true},
      {"localhost", 80, true},        {"localhost", 8080, false},     {"127.0.0.1:8081", 8080, false},
      {"evil.com:8080", 8080, false}, {"", 8080, false},              {"::1:8080", 8080, false},
  };
  // A header without a port stands for port 80, so "localhost" matches 80 but not 8080. An IPv6
  // address needs its brackets: "::1:8080" is refused.
  for (auto& c : hosts) EXPECT_EQ(IsLocalHostHeader(c.host, c.port), c.local) << c.host;
}

}  // namespace
}  // namespace mcpkit
