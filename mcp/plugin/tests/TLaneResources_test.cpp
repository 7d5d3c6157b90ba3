// The todo resources over a todo service of the test's own, the change listener, and the project set-up.
#include <gtest/gtest.h>

#include "McpHostStub.h"
#include "TLaneServiceStub.h"
#include "Zant.MCP.Config.h"
#include "Zant.MCP.ProjectSetup.h"
#include "Zant.MCP.Resource.TLane.h"
#include "Zant.MCP.TLaneListener.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Json.h"

namespace zant::mcp {
namespace {

using tlane::ITLaneService;

class TFakeTLane : public test::TTLaneServiceStub {
 public:
  // Kept in call order, because one test picks an entry by its index.
  std::vector<std::string> Asked;  // every id or filter the service was given
  std::string GetTodo(const std::string& AId) override {
    Asked.push_back("todo:" + AId);
    if (AId == "A1") return R"({"id":"A1","notes":"# Notes\r\n"})";
    if (AId == "A2") return R"({"id":"A2"})";
    // The readers face two kinds of failure: this exception, and the JSON "error" member that an
    // unknown id gets below.
    if (AId == "boom") throw rtl::EInvalidOperation("disk gone");
    return R"({"error":"Todo not found: )" + AId + R"("})";
  }
  rtl::TJson ListTodos(const std::string& AStatus, const std::string&) override {
    Asked.push_back("list:" + AStatus);
    if (AStatus == "bogus") return rtl::TJson{{"error", "Invalid status: bogus"}};
    // A3 has no status on purpose, so that the count by status has to deal with a missing member.
    return rtl::JsonParse(R"({"items":[{"id":"A1","status":"open"},{"id":"A2","status":"open"},{"id":"A3"}]})");
  }
  std::string TodoDir() override { return "/p/.todo"; }
  rtl::TJson GetTimestamps() override { return rtl::TJson{{"newest", "2026-01-01"}}; }
  std::string ProjectName() override { return "App"; }
  std::string ProjectDir() override { return "/p"; }
};

class TLaneResources : public ::testing::Test {
 protected:
  // The body runs after all members are built, so FHost can be used although only FService is
  // initialised here. The fixture keeps its own typed pointer to read Asked later.
  TLaneResources() : FService(new TFakeTLane) { FHost.Add(static_cast<ITLaneService*>(FService.get())); }
  ide::TestIde FIde;
  test::THostStub FHost;
  rtl::IntfPtr<TFakeTLane> FService;
};

TEST_F(TLaneResources, ListsTodosNotesAndInfoFromTheService) {
  EXPECT_EQ(rtl::JsonParse(ReadTLaneList("tlane://current/list").Data)["items"].size(), 3u);
  // The answer is not looked at here; what counts is the filter this call leaves in Asked, checked
  // at the end of the test.
  ReadTLaneListByStatus("tlane://current/list/ALL");
  EXPECT_EQ(rtl::JsonParse(ReadTLaneListByStatus("tlane://current/list/bogus").Data)["error"], "Invalid status: bogus");
  EXPECT_EQ(rtl::JsonParse(ReadTLaneTodo("tlane://current/todos/A1").Data)["id"], "A1");
  EXPECT_EQ(rtl::JsonParse(ReadTLaneTodo("tlane://current/todos/X9").Data)["error"], "Todo not found: X9");
  EXPECT_EQ(ReadTLaneNotes("tlane://current/notes/A1").Data, "# Notes\r\n");
  EXPECT_EQ(ReadTLaneNotes("tlane://current/notes/A2").Data, "(This todo has no notes file.)");
  // The notes resource is text, not JSON, so a failure becomes a "# Error" heading, a blank line
  // and the message.
  EXPECT_EQ(ReadTLaneNotes("tlane://current/notes/X9").Data, "# Error\r\n\r\nTodo not found: X9");
  // An exception from the service does not leave the reader: its class name and message become the
  // error text.
  EXPECT_EQ(rtl::JsonParse(ReadTLaneTodo("tlane://current/todos/boom").Data)["error"], "EInvalidOperation: disk gone");
  EXPECT_EQ(ReadTLaneNotes("tlane://current/notes/boom").Data, "# Error\r\n\r\nEInvalidOperation: disk gone");
  const rtl::TJson info = rtl::JsonParse(ReadTLaneInfo("tlane://current/info").Data);
  EXPECT_EQ(info["project"], "App");
  EXPECT_EQ(info["todoDir"], "/p/.todo");
  EXPECT_EQ(info["timestamps"]["newest"], "2026-01-01");
  EXPECT_EQ(info["count"], 3);
  // Two items are "open" and A3 has no status, which gives open 2 and unknown 1, together the
  // count of 3.
  EXPECT_EQ(info["countByStatus"], rtl::JsonParse(R"({"open":2,"unknown":1})"));
  // Entry 0 comes from the plain list and entry 1 from the "ALL" read, so "ALL" reaches the
  // service as an empty filter.
  EXPECT_EQ(FService->Asked[1], "list:");
}

TEST_F(TLaneResources, IdsThatCouldLeaveTheTodoFolderNeverReachTheService) {
  // Covers parent folders, an encoded slash, a backslash and a drive colon. "..secret" names no
  // parent folder, yet its leading dots are enough for a refusal.
  for (const char* id : {"..", "..%2F..", "a\\b", "C:x", "..secret"}) {
    SCOPED_TRACE(id);
    const std::string text = ReadTLaneTodo(std::string("tlane://current/todos/") + id).Data;
    // The message repeats the id as it stood in the URI, so "..%2F.." comes back undecoded.
    EXPECT_EQ(rtl::JsonParse(text)["error"], std::string("Invalid todo id: \"") + id + "\"");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(ReadTLaneNotes(std::string("tlane://current/notes/") + id).Data.rfind("# Error\r\n\r\nInvalid todo id", 0), 0u);
  }
  // An error text alone could also have come from the service; the empty record proves that the
  // check runs before the call.
  EXPECT_TRUE(FService->Asked.empty());
  EXPECT_TRUE(IsSafeTodoId("A0001"));
}

TEST(TLaneResourcesWithoutThePlugin, AnswerTheNotLoadedTexts) {
  ide::TestIde ide;
  test::THostStub host;
  const rtl::TJson info = rtl::JsonParse(ReadTLaneInfo("tlane://current/info").Data);
  EXPECT_TRUE(info.contains("error") && info.contains("hint"));
  EXPECT_EQ(ReadTLaneNotes("tlane://current/notes/A1").Data, "# Error\r\n\r\nTLane plugin not loaded.");
  // A change event while no server runs: the log line and nothing else.
  TTLaneChangeListener listener;
  listener.OnTLaneChanged(nullptr);
  EXPECT_EQ(host.Main().Log().back(), "[MCP] [Info] EventBus: TLane changed ()");
}

class ProjectSetup : public ::testing::Test {
 protected:
  std::string Path(const std::string& ARel) { return FDir / ARel; }
  rtl::TJson Json(const std::string& ARel) { return rtl::JsonParse(rtl::ReadFileText(Path(ARel))); }
  zant::test::TTempDir FDir;
  ide::TestIde FIde;
  test::THostStub FHost;
};

TEST_F(ProjectSetup, MergesIntoExistingFilesAndKeepsEveryMember) {
  // The existing entry has an outdated url and type plus headers of its own, next to a foreign
  // server and a foreign top-level member, so each kind of merge is covered.
  rtl::WriteFileAtomic(Path(".mcp.json"),
                       R"({"mcpServers":{"other":{"command":"x"},"delphi-ide":{"url":"old","type":"sse","headers":{"a":"b"}}},"z":1})");
  rtl::ForceDirectories(Path(".claude"));
  rtl::WriteFileAtomic(Path(".claude/settings.json"),
                       R"({"model":"m","permissions":{"deny":["Bash"],"allow":["Read","mcp__delphi-ide__file_read","MCP__DELPHI-IDE__FILE_EXISTS"]}})");
  ASSERT_TRUE(SetupProject(FDir.Path()));
  const std::string text = rtl::ReadFileText(Path(".mcp.json"));
  // The file is written with CR LF line ends, an indent of two spaces and a final line break.
  EXPECT_TRUE(text.ends_with("}\r\n"));
  EXPECT_NE(text.find("\r\n  \"mcpServers\": {"), std::string::npos);
  const rtl::TJson mcp = Json(".mcp.json");
  EXPECT_EQ(mcp["z"], 1);
  EXPECT_EQ(mcp["mcpServers"]["other"]["command"], "x");
  // Type and url are replaced while headers stays. Comparing the whole entry as text also shows
  // that no other member was added.
  EXPECT_EQ(rtl::JsonToString(mcp["mcpServers"]["delphi-ide"]),
            R"({"headers":{"a":"b"},"type":"http","url":"http://localhost:)" + std::to_string(McpConfig().Port()) +
                McpConfig().Endpoint() + R"("})");
  const rtl::TJson settings = Json(".claude/settings.json");
  EXPECT_EQ(settings["model"], "m");
  EXPECT_EQ(settings["permissions"]["deny"][0], "Bash");
  const rtl::TJson& allow = settings["permissions"]["allow"];
  // A fresh file gets 13 entries (see the next test). Here 12 join the 3 existing ones, so one of
  // the 13 counted as already present.
  ASSERT_EQ(allow.size(), 3u + 12u);
  EXPECT_EQ(allow[0], "Read");
  // New entries go behind the old ones: indexes 0 to 2 are the user's, 3 to 14 are added.
  EXPECT_EQ(allow[3], "mcp__delphi-ide__editor_get_*");
  EXPECT_EQ(allow[14], "mcp__delphi-ide__server_status");

  // A second run adds nothing and says nothing about the settings file.
  FHost.Main().Clear();
  const std::string before = rtl::ReadFileText(Path(".claude/settings.json"));
  ASSERT_TRUE(SetupProject(FDir.Path()));
  // Comparing the whole text catches reordering and reformatting as well as duplicate entries.
  EXPECT_EQ(rtl::ReadFileText(Path(".claude/settings.json")), before);
  for (const std::string& l : FHost.Main().Log()) EXPECT_EQ(l.find("settings.json written"), std::string::npos) << l;
}

TEST_F(ProjectSetup, CreatesBothFilesAndRefusesContentItCannotMergeWithoutTouchingIt) {
  ASSERT_TRUE(SetupProject(FDir.Path()));
  EXPECT_EQ(Json(".mcp.json")["mcpServers"]["delphi-ide"]["type"], "http");
  EXPECT_EQ(Json(".claude/settings.json")["permissions"]["allow"].size(), 13u);
  // A missing folder is reported by the return value and a log line, whereas unusable content,
  // below, ends in an exception.
  EXPECT_FALSE(SetupProject(Path("missing")));
  EXPECT_EQ(FHost.Main().Log().back(), "[MCP] [Error] Project setup: directory not found - " + Path("missing"));

  struct TCase {
    const char* File;
    const char* Content;
    const char* Message;
  };
  for (const TCase& c : std::vector<TCase>{
           {".mcp.json", "{broken", "is not valid JSON"},
           {".mcp.json", "[1]", "does not hold a JSON object"},
           {".mcp.json", R"({"mcpServers":[]})", "the member \"mcpServers\" is not an object"},
           {".claude/settings.json", R"({"permissions":"all"})", "the member \"permissions\" is not an object"},
           {".claude/settings.json", R"({"permissions":{"allow":"Read"}})", "the member \"allow\" is not an array"}}) {
    SCOPED_TRACE(c.Content);
    // Each case gets a new folder, since a file left by an earlier case would spoil the check that
    // the other file is absent.
    zant::test::TTempDir dir;
    rtl::ForceDirectories(dir / ".claude");
    rtl::WriteFileAtomic(dir / c.File, c.Content);
    const std::string message = zant::test::MessageOf<rtl::Exception>([&] { SetupProject(dir.Path()); });
    EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    EXPECT_EQ(rtl::ReadFileText(dir / c.File), c.Content);
    // Neither file is written when one is refused.
    const std::string other = std::string(c.File) == ".mcp.json" ? ".claude/settings.json" : ".mcp.json";
    // Both files must therefore be checked before the first is written. With a bad settings file,
    // for example, .mcp.json must not appear although nothing stood in its way.
    EXPECT_FALSE(rtl::FileExists(dir / other));
  }
}

}  // namespace
}  // namespace zant::mcp
