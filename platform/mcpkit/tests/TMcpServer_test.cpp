// The MCP server component: JSON-RPC validation, negotiation, paging, tool results and resource reads.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "mcpkit/Server.h"

namespace mcpkit {
namespace {

// Drives a TMcpServer in-process: the tests hand JSON-RPC text to ProcessMessage and compare the
// parsed answers, with no network involved. ToolNamed and ResourceAt build the entries to
// register, Call parses a raw message's answer, and Request wraps a method and its params into a
// message for Call. Most tests are tables of cases run against one server, so they also show that
// one case leaves nothing behind for the next. The cancel test adds a second thread, and the
// list-change test attaches a transport that records broadcasts.
TMcpTool ToolNamed(const std::string& name, TMcpToolExecute execute = {}) {
  TMcpTool t;
  t.Name = name;
  t.Execute = std::move(execute);
  return t;
}

TMcpResource ResourceAt(const std::string& name, const std::string& uri, const std::string& mimeType = {},
                        TMcpResourceRead read = {}) {
  TMcpResource r;
  r.Name = name;
  r.Uri = uri;
  r.MimeType = mimeType;
  r.Read = std::move(read);
  return r;
}

// An empty answer, which is what a notification gets, comes back as a null TJson rather than as a
// parse error, so callers check the type before they look inside.
TJson Call(TMcpServer& server, const std::string& text, const std::string& session = {}) {
  std::string out = server.ProcessMessage(session, text);
  return out.empty() ? TJson() : TJson::parse(out);
}

// Uses the fixed id 1 and the empty session, which is enough where calls run one after another and
// no test looks at the id.
TJson Request(TMcpServer& server, const std::string& method, TJson params = TJson::object()) {
  TJson m = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
  return Call(server, m.dump());
}

TEST(TMcpServer, MalformedMessagesGetTheirJsonRpcErrors) {
  TMcpServer server;
  // The cases go from the outside in: text that does not parse, then a bad message shape, an
  // unknown method, bad params and at last a missing resource. Nesting of 2000 brackets counts as
  // a parse error although the brackets balance.
  struct Case {
    const char* name;
    std::string text;
    int code;
  } cases[] = {
      {"not JSON", "{\"jsonrpc\":", kJsonRpcParseError},
      {"too deep", std::string(2000, '[') + std::string(2000, ']'), kJsonRpcParseError},
      {"a number", "5", kJsonRpcInvalidRequest},
      {"empty batch", "[]", kJsonRpcInvalidRequest},
      {"no method", R"({"jsonrpc":"2.0","id":1})", kJsonRpcInvalidRequest},
      {"wrong version", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", kJsonRpcInvalidRequest},
      {"object id", R"({"jsonrpc":"2.0","id":{},"method":"ping"})", kJsonRpcInvalidRequest},
      {"method not a string", R"({"jsonrpc":"2.0","id":1,"method":7})", kJsonRpcInvalidRequest},
      {"unknown method", R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})", kJsonRpcMethodNotFound},
      {"params an array", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[]})", kJsonRpcInvalidParams},
      {"call without name", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})", kJsonRpcInvalidParams},
      {"unknown tool", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x"}})",
       kJsonRpcInvalidParams},
      {"bad cursor", R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"zz"}})",
       kJsonRpcInvalidParams},
      {"read without uri", R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{}})",
       kJsonRpcInvalidParams},
      {"unknown resource", R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"a://b"}})",
       kMcpResourceNotFound},
  };
  for (auto& c : cases) {
    TJson r = Call(server, c.text);
    // Also pins that an empty batch gets a single error object and not an array. The assertion
    // comes first because the lookups below need an object.
    ASSERT_TRUE(r.is_object()) << c.name;
    EXPECT_EQ(r["error"]["code"], c.code) << c.name;
  }
}

TEST(TMcpServer, NotificationsAndClientResponsesGetNoAnswer) {
  TMcpServer server;
  EXPECT_EQ(server.ProcessMessage("", R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "");
  EXPECT_EQ(server.ProcessMessage("", R"({"jsonrpc":"2.0","id":4,"result":{}})"), "");
  // A batch made only of notifications gives no text at all, not an empty array.
  EXPECT_EQ(server.ProcessMessage("", R"([{"jsonrpc":"2.0","method":"notifications/cancelled"}])"), "");
  // The first entry has no id, so even its unknown method stays unanswered; only the ping adds to
  // the answer, and its string id comes back as a string.
  TJson batch = Call(server, R"([{"jsonrpc":"2.0","method":"x"},{"jsonrpc":"2.0","id":"a","method":"ping"}])");
  ASSERT_TRUE(batch.is_array());
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0]["id"], "a");
}

// notifications/cancelled reaches the running call of that session and request id, and no other.
TEST(TMcpServer, ACancelReachesTheRunningCallItNames) {
  TMcpServer server;
  // The promises order the two threads: started tells the test that the tool can be cancelled,
  // stopped lets the tool go on once the cancel handler has run.
  std::promise<void> started, stopped;
  std::atomic<int> handled{0};
  server.AddTool(ToolNamed("wait", [&](const TJson&) {
    const auto cancel = rtl::CurrentCancellation();
    if (!cancel) return TJson("not cancellable");
    cancel->SetHandler([&] {
      // Counted before the promise is set, since setting it wakes the tool; a promise can be set
      // only once, so a second run of the handler would raise here.
      ++handled;
      stopped.set_value();
    });
    // Signalled only after the handler is in place; earlier, a cancel could arrive with nothing to
    // run.
    started.set_value();
    stopped.get_future().wait();
    // The handler refers to locals of the test, so it is taken off before the call ends.
    cancel->SetHandler(nullptr);
    return TJson("stopped");
  }));
  // Outside a tool call the thread has no cancellation to offer.
  EXPECT_EQ(rtl::CurrentCancellation(), nullptr);
  // Written by the call thread and read only after join, so it needs no lock.
  TJson answer;
  std::thread call([&] {
    answer = Call(server, R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"wait"}})", "s1");
  });
  started.get_future().wait();
  // The id is pasted in as raw JSON, so the caller picks its type: 7 is a number, "\"7\"" a
  // string.
  const auto cancel = [&](const std::string& session, const std::string& id) {
    return server.ProcessMessage(
        session, R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + id + "}}");
  };
  // The handler runs on the cancelling thread, so a cancel that reached the call has run it on return.
  for (const auto& [session, id] : std::vector<std::pair<std::string, std::string>>{{"s1", "8"}, {"s2", "7"}, {"s1", "\"7\""}})
    EXPECT_EQ(cancel(session, id), "");
  // None of the three may match the call s1/7: another id, another session, and the string "7",
  // which is not the number 7.
  EXPECT_EQ(handled.load(), 0);
  // The matching cancel is still a notification, so its answer is empty too; the effect shows in
  // the count and in the tool's result.
  EXPECT_EQ(cancel("s1", "7"), "");
  call.join();
  EXPECT_EQ(handled.load(), 1);
  EXPECT_EQ(answer["result"]["content"][0]["text"], "stopped");
  EXPECT_EQ(cancel("s1", "7"), "");  // the call has ended
}

TEST(TMcpServer, InitializeAnswersTheClientsVersionWhenKnownElseTheNewest) {
  // Five known versions are echoed. The unknown 2099-01-01 and the empty string both fall back to
  // 2026-07-28, so a later date is not taken as the client's wish to be followed.
  struct Case {
    const char* requested;
    const char* answered;
  } cases[] = {{"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
               {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2026-07-28"}, {"2099-01-01", "2026-07-28"},
               {"", "2026-07-28"}};
  TMcpServer server;
  server.ServerName = "DelphiIDE-MCP";
  server.SetInstructions("Read the skills.");
  for (auto& c : cases) {
    TJson r = Request(server, "initialize", {{"protocolVersion", c.requested}})["result"];
    EXPECT_EQ(r["protocolVersion"], c.answered) << c.requested;
    EXPECT_EQ(r["serverInfo"]["name"], "DelphiIDE-MCP");
    EXPECT_EQ(r["instructions"], "Read the skills.");
  }
}

TEST(TMcpServer, ListsArePagedWithCursors) {
  TMcpServer server;
  // With 450 tools this makes pages of 200, 200 and 50.
  server.PageSize = 200;
  for (int i = 0; i < 450; ++i) server.AddTool(ToolNamed("t" + std::to_string(i)));
  std::vector<size_t> pages;
  TJson params = TJson::object();
  std::string last;
  while (true) {
    TJson r = Request(server, "tools/list", params)["result"];
    pages.push_back(r["tools"].size());
    // Reads the last entry of the page, so each page must hold at least one tool; t449 at the end
    // shows that tools are listed in the order they were added.
    last = r["tools"].back()["name"];
    // The last page carries no nextCursor, which is the only end of this loop.
    if (!r.contains("nextCursor")) break;
    // The cursor goes back exactly as received, as a client must treat it.
    params["cursor"] = r["nextCursor"];
  }
  EXPECT_EQ(pages, (std::vector<size_t>{200, 200, 50}));
  EXPECT_EQ(last, "t449");
  // A cursor past the 450 tools is refused with an error instead of giving an empty page.
  EXPECT_EQ(Request(server, "tools/list", {{"cursor", "451"}})["error"]["code"], kJsonRpcInvalidParams);
}

TEST(TMcpServer, ToolSchemaCarriesTypesRequiredEnumsAndAnnotations) {
  TMcpTool t;
  t.Name = "open";
  t.Title = "Open file";
  t.ReadOnlyHint = true;
  // Each row gives name, description, type, whether it is required, and the allowed values.
  t.Properties = {{"file", "the file", TMcpPropertyType::String, true, {}},
                  {"mode", "", TMcpPropertyType::String, false, {"read", "write"}},
                  {"line", "", TMcpPropertyType::Integer, false, {}},
                  {"when", "", TMcpPropertyType::DateTime, false, {}},
                  {"tags", "", TMcpPropertyType::ArrayOfStrings, false, {"a"}},
                  {"raw", "", TMcpPropertyType::Json, false, {}}};
  TJson j = t.ToJson();
  EXPECT_EQ(j["title"], "Open file");
  EXPECT_EQ(j["annotations"]["readOnlyHint"], true);
  // Written out although the tool above does not set it.
  EXPECT_EQ(j["annotations"]["destructiveHint"], false);
  TJson props = j["inputSchema"]["properties"];
  // Comparing the whole object also proves that no empty enum is written.
  EXPECT_EQ(props["file"], TJson::parse(R"({"type":"string","description":"the file"})"));
  EXPECT_EQ(props["mode"]["enum"], TJson::parse(R"(["read","write"])"));
  EXPECT_EQ(props["line"]["type"], "integer");
  EXPECT_EQ(props["when"]["format"], "date-time");
  // For an array the allowed values belong to the items, not to the array, and an empty
  // description is left out.
  EXPECT_EQ(props["tags"], TJson::parse(R"({"type":"array","items":{"type":"string","enum":["a"]}})"));
  // A Json property accepts any value, so its schema is empty.
  EXPECT_EQ(props["raw"], TJson::object());
  EXPECT_EQ(j["inputSchema"]["required"], TJson::parse(R"(["file"])"));
}

TEST(TMcpServer, ToolResultsAndTheErrorFlag) {
  TMcpServer server;
  std::string seenArgs;
  // The hook gets a null pointer when the call has no arguments; "none" keeps that apart from an
  // empty object.
  server.OnBeforeExecute = [&](const std::string&, const TJson* a) { seenArgs = a ? a->dump() : "none"; };
  auto add = [&](const char* name, TMcpToolExecute f) { server.AddTool(ToolNamed(name, f)); };
  add("str", [](const TJson&) { return TJson("s"); });
  add("obj", [](const TJson&) { return TJson{{"k", 1}}; });
  // An array whose entries are already content items is passed through as the content, whereas the
  // plain array below is turned into one text item.
  add("items", [](const TJson&) { return TJson::parse(R"([{"type":"text","text":"a"}])"); });
  add("plainArray", [](const TJson&) { return TJson::parse(R"([1,2])"); });
  // The flag is set from inside the running tool and marks the result as an error while the
  // returned text is kept.
  add("flagged", [](const TJson&) {
    SetToolCallError();
    return TJson("bad");
  });
  // An exception from a tool ends up as a result with isError set and the message as its text, not
  // as a JSON-RPC error.
  add("raises", [](const TJson&) -> TJson { throw std::runtime_error("no"); });
  struct Case {
    const char* tool;
    const char* content;
    bool isError;
  } cases[] = {
      {"str", R"([{"type":"text","text":"s"}])", false},
      {"obj", R"([{"type":"text","text":"{\"k\":1}"}])", false},
      {"items", R"([{"type":"text","text":"a"}])", false},
      {"plainArray", R"([{"type":"text","text":"[1,2]"}])", false},
      {"flagged", R"([{"type":"text","text":"bad"}])", true},
      {"raises", R"([{"type":"text","text":"Error executing tool raises: no"}])", true},
      {"str", R"([{"type":"text","text":"s"}])", false},  // the flag does not stick to the thread
  };
  // "str" runs first and again after the two failing tools, which shows that isError starts out
  // false for each call on the same thread.
  for (auto& c : cases) {
    TJson r = Request(server, "tools/call", {{"name", c.tool}, {"arguments", {{"x", 1}}}})["result"];
    EXPECT_EQ(r["content"], TJson::parse(c.content)) << c.tool;
    EXPECT_EQ(r["isError"], c.isError) << c.tool;
  }
  EXPECT_EQ(seenArgs, R"({"x":1})");
  Request(server, "tools/call", {{"name", "str"}});
  EXPECT_EQ(seenArgs, "none");
  // Arguments that are not an object are a protocol error, so the answer has error and no result.
  EXPECT_EQ(Request(server, "tools/call", {{"name", "str"}, {"arguments", 5}})["error"]["code"], kJsonRpcInvalidParams);
}

TEST(TMcpServer, ResourceReadsAndTheirErrors) {
  TMcpServer server;
  // The content leaves its MIME type empty; the answer below shows text/plain, taken from the
  // resource's registration.
  server.AddResource(ResourceAt("a", "x://a", "text/plain", [](const std::string& u) {
    return std::vector<TMcpResourceContent>{{u, "", "text of a", false}};
  }));
  TMcpResourceTemplate items;
  items.Name = "t";
  items.UriTemplate = "x://item/{id}";
  items.MimeType = "m/j";
  items.Read = [](const std::string& u) -> std::vector<TMcpResourceContent> {
    if (u == "x://item/raise") throw std::runtime_error("broken");
    throw EMcpJsonRpcError(-32002, "No item " + u);
  };
  server.AddResourceTemplate(items);
  TJson a = Request(server, "resources/read", {{"uri", "x://a"}})["result"]["contents"];
  EXPECT_EQ(a, TJson::parse(R"([{"uri":"x://a","mimeType":"text/plain","text":"text of a"}])"));
  TJson e = Request(server, "resources/read", {{"uri", "x://item/9"}})["error"];
  // Code and message of an EMcpJsonRpcError reach the client unchanged, while the plain exception
  // further down is reported as an internal error.
  EXPECT_EQ(e["code"], -32002);
  EXPECT_EQ(e["message"], "No item x://item/9");
  EXPECT_EQ(Request(server, "resources/read", {{"uri", "x://item/raise"}})["error"]["code"], kJsonRpcInternalError);
  // {id} does not span a slash, so a/b matches no template and the read function is not reached.
  EXPECT_EQ(Request(server, "resources/read", {{"uri", "x://item/a/b"}})["error"]["code"], kMcpResourceNotFound);
  // The URI is what must be unique: a different name does not help.
  EXPECT_THROW(server.AddResource(ResourceAt("again", "x://a")), EMcpError);
  EXPECT_TRUE(server.RemoveResource("x://a"));
  // The result tells whether something was removed, so a second removal is harmless and gives
  // false.
  EXPECT_FALSE(server.RemoveResource("x://a"));
}

TEST(TMcpServer, UriTemplatesOfLevelOne) {
  // A variable needs at least one character and stops at "/" and "#" but takes in "?": 1?q fits
  // {x}, while 4/2 and 1#f do not. Literal text around it must match in full. A template with an
  // unclosed or unnamed variable matches nothing, not even its own text.
  struct Case {
    const char* tmpl;
    const char* uri;
    bool match;
  } cases[] = {
      {"tlane://current/todo/{id}", "tlane://current/todo/42", true},
      {"tlane://current/todo/{id}", "tlane://current/todo/", false},
      {"tlane://current/todo/{id}", "tlane://current/todo/4/2", false},
      {"harbel://skill/{name}/SKILL.md", "harbel://skill/git/SKILL.md", true},
      {"harbel://skill/{name}/SKILL.md", "harbel://skill/git/OTHER.md", false},
      {"a://{x}-{y}", "a://1-2", true},
      {"a://{x}", "a://1?q", true},
      {"a://{x}/b", "a://1?q/b", true},
      {"a://{x}", "a://1#f", false},
      {"a://{", "a://{", false},
      {"a://{}", "a://{}", false},
  };
  for (auto& c : cases) EXPECT_EQ(UriTemplateMatches(c.tmpl, c.uri), c.match) << c.tmpl << " " << c.uri;
}

// A transport that only records what the server broadcasts.
class TRecordingTransport : public TMcpTransport {
 public:
  void Start() override { FRunning = true; }
  bool Stop() override {
    FRunning = false;
    return true;
  }
  bool Running() const override { return FRunning; }
  // Replaces the event framing of the base class, so Sent holds the bare JSON texts in the order
  // of sending.
  void Broadcast(const std::string& message) override { Sent.push_back(message); }
  std::vector<std::string> Sent;

 private:
  bool FRunning = false;
};

TEST(TMcpServer, ListChangesAreAnnouncedOnlyWhileRunningAndEnabled) {
  // Declared before the server, which is given a pointer to it, so it is destroyed after the
  // server.
  TRecordingTransport transport;
  TMcpServer server;
  server.AttachTransport(&transport);
  server.ToolListChangedNotifications = true;
  server.ResourceNotifications = true;
  // Both switches are on, but the server has not started, so this leaves no trace in Sent.
  server.AddTool(ToolNamed("before"));
  server.Start();
  server.AddTool(ToolNamed("after"));
  server.AddResource(ResourceAt("r", "x://r"));
  server.RemoveResource("x://r");
  // Takes effect at once, without a restart: the tool added next is not announced.
  server.ToolListChangedNotifications = false;
  server.AddTool(ToolNamed("quiet"));
  // An owner that announces its resource changes itself: the capability stays, the server says nothing.
  server.AnnounceResourceListChanges = false;
  server.AddResource(ResourceAt("s", "x://s"));
  server.RemoveResource("x://s");
  const TJson init = TJson::parse(server.ProcessMessage("", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"));
  EXPECT_EQ(init["result"]["capabilities"]["resources"]["listChanged"], true);
  EXPECT_EQ(transport.Sent, (std::vector<std::string>{
                                R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})",
                                R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed"})",
                                R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed"})",
                            }));
}

}  // namespace
}  // namespace mcpkit
