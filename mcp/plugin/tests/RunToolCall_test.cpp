// The call path: unknown parameters, exceptions as error results, the log line, the session's first call.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "TestLog.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.SessionContext.h"
#include "Zant.MCP.ToolCall.h"
#include "Zant.MCP.ToolRegistry.h"
#include "rtl/Exception.h"
#include "rtl/Json.h"

namespace zant::mcp {
namespace {

// A null AFunc is accepted here and serves the tests whose call must be refused before the
// function is reached. Parameters are added by the caller afterwards, and their order shows up
// again in the refusal texts.
TMCPToolDef MakeDef(const std::string& AName, TMcpReturnType AType, TMcpToolFunc AFunc) {
  TMCPToolDef def;
  def.Name = AName;
  def.ReturnType = AType;
  def.Func = std::move(AFunc);
  return def;
}

TEST(RunToolCall, UnknownParametersAreRefusedBeforeTheToolRuns) {
  test::TLogCapture log;
  bool ran = false;
  TMCPToolDef def = MakeDef("editor_demo", mrtString, [&](const std::string&, const std::string&) {
    ran = true;
    return TMcpToolResult("ok");
  });
  def.AddParam("line", "", mptInteger, true);
  def.AddParam("name", "", mptString, false);
  // Parameter names are matched with case: "Name" is unknown although "name" is declared. Both
  // unknown names are reported in one answer, in the order the caller sent them.
  TMcpToolResult r = RunToolCall(def, R"({"line": 3, "Name": "x", "extra": 1})", "");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(r.IsError);
  const std::string text =
      "Error: editor_demo does not know the parameter(s) Name, extra. Nothing was executed - an unknown parameter "
      "would be ignored and the call would silently run with defaults. Valid parameters: line, name.";
  EXPECT_EQ(r.Text, text);
  ASSERT_EQ(log.Lines().size(), 1u);
  // The elapsed milliseconds differ from run to run, so the line is checked as a fixed start and a
  // fixed tail around them.
  EXPECT_EQ(log.Lines()[0].rfind("error: editor_demo (", 0), 0u);
  EXPECT_NE(log.Lines()[0].find("ms) - " + text), std::string::npos);

  // With no function to call, this passes only if the refusal comes first. A JSON tool gets its
  // refusal as an object, with the names repeated as arrays beside the message.
  TMCPToolDef none = MakeDef("no_params", mrtJson, nullptr);
  r = RunToolCall(none, R"({"a": 1})", "");
  rtl::TJson j = rtl::JsonParse(r.Text);
  EXPECT_TRUE(j["error"].get<std::string>().ends_with(" Valid parameters: (none).")) << j["error"];
  EXPECT_EQ(j["unknownParameters"], rtl::TJson::array({"a"}));
  EXPECT_EQ(j["validParameters"], rtl::TJson::array());
  EXPECT_EQ(j.begin().key(), "error");
}

// A required member left out or null is refused before the tool runs; an empty value is the caller's to give.
TEST(RunToolCall, RequiredParametersLeftOutAreRefusedBeforeTheToolRuns) {
  int ran = 0;
  TMCPToolDef def = MakeDef("text_demo", mrtString, [&](const std::string&, const std::string&) {
    ++ran;
    return TMcpToolResult("ok");
  });
  def.AddParam("file", "", mptString, true);
  def.AddParam("mode", "", mptString, false);
  def.AddParam("text", "", mptString, true);
  // Missing lists the names in the order they were declared and leaves out the optional "mode".
  // Empty text and a JSON array both count as a call without arguments, so "file" and "text" are
  // both missing there.
  const struct {
    const char* Args;
    const char* Missing;
  } cases[] = {
      {R"({"file": "a.pas"})", "text"},
      {R"({"file": "a.pas", "text": null})", "text"},
      {R"({"mode": "x"})", "file, text"},
      {"", "file, text"},
      {"[1]", "file, text"},
  };
  for (const auto& c : cases) {
    const TMcpToolResult r = RunToolCall(def, c.Args, "");
    EXPECT_TRUE(r.IsError) << c.Args;
    EXPECT_EQ(r.Text, std::string("Error: text_demo needs the parameter(s) ") + c.Missing +
                          ". Nothing was executed - a required parameter that is left out is not taken as empty "
                          "(pass \"\" where an empty value is meant). Required parameters: file, text.")
        << c.Args;
  }
  EXPECT_EQ(ran, 0);
  // Only presence is checked at this point: "" passes, and so does the number 0 for a string
  // parameter.
  for (const char* given : {R"({"file": "a.pas", "text": ""})", R"({"file": "", "text": 0})"}) {
    const TMcpToolResult r = RunToolCall(def, given, "");
    EXPECT_FALSE(r.IsError) << given;
  }
  // The five refused calls left the counter at 0, so 2 stands for exactly the two accepted ones.
  EXPECT_EQ(ran, 2);

  // Unknown names come first: a misspelt member is reported as what it is.
  EXPECT_NE(RunToolCall(def, R"({"file": "a", "Text": "x"})", "").Text.find("does not know the parameter(s) Text"),
            std::string::npos);
  TMCPToolDef json = MakeDef("json_demo", mrtJson, nullptr);
  json.AddParam("id", "", mptString, true);
  const rtl::TJson j = rtl::JsonParse(RunToolCall(json, "{}", "").Text);
  EXPECT_EQ(j["missingParameters"], rtl::TJson::array({"id"}));
  EXPECT_EQ(j["requiredParameters"], rtl::TJson::array({"id"}));
  EXPECT_EQ(j.begin().key(), "error");
}

TEST(RunToolCall, ExceptionsBecomeErrorResultsAndArgumentsDoNotLeak) {
  test::TLogCapture log;
  TMCPToolDef jsonTool = MakeDef("json_tool", mrtJson, [](const std::string&, const std::string&) -> TMcpToolResult {
    throw rtl::Exception("it broke");
  });
  TMcpToolResult r = RunToolCall(jsonTool, R"({})", "");
  EXPECT_TRUE(r.IsError);
  // The exception's message gets the "Error: " prefix and is wrapped in an object, because the
  // tool is declared to answer in JSON.
  EXPECT_EQ(r.Text, R"({"error":"Error: it broke"})");

  TMCPToolDef textTool = MakeDef("text_tool", mrtString, [](const std::string&, const std::string&) -> TMcpToolResult {
    // The tool reads its arguments through the call's context, not through its function
    // parameters. Empty argument text must still give a usable context in which the default is
    // returned.
    EXPECT_EQ(GetParamStr("name", "none"), "none");
    return TMcpToolResult("fine");
  });
  r = RunToolCall(textTool, "", "");
  EXPECT_FALSE(r.IsError);
  EXPECT_EQ(r.Text, "fine");
  // Asked outside of a tool: the context must end with the call, or code running later would read
  // the arguments of an earlier one.
  EXPECT_FALSE(HasCallArgs());
  EXPECT_EQ(log.Count("info: text_tool ("), 1u);
}

TEST(RunToolCall, AToolsOwnErrorIsLoggedWithItsFirstLine) {
  test::TLogCapture log;
  TMCPToolDef def = MakeDef("own_error", mrtJson, [](const std::string&, const std::string&) {
    // In the raw string, \n is a JSON escape and not a line break. The log can find the first line
    // only after parsing the answer and taking its "error" member.
    TMcpToolResult r(R"({"error": "first line\nsecond line"})");
    r.IsError = true;
    return r;
  });
  RunToolCall(def, "{}", "");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Lines()[0].ends_with("ms) - first line")) << log.Lines()[0];
}

TEST(RunToolCall, BusyRefusalKeepsTheHolderInTheJsonAnswer) {
  test::TLogCapture log;
  TMCPToolDef def = MakeDef("busy_tool", mrtJson, [](const std::string&, const std::string&) -> TMcpToolResult {
    throw EIdeBusy("project_compile", 1500, false);
  });
  TMcpToolResult r = RunToolCall(def, "{}", "");
  EXPECT_TRUE(r.IsError);
  rtl::TJson j = rtl::JsonParse(r.Text);
  // The message comes first even though the object carries further members about the holder.
  EXPECT_EQ(j.begin().key(), "error");
  EXPECT_EQ(j["busy"], true);
  EXPECT_EQ(j["runningTool"], "project_compile");
  EXPECT_EQ(j["elapsedMs"], 1500);
  // The member is expected to be absent here, not present with the value false.
  EXPECT_FALSE(j.contains("continuesAfterCall"));
}

TEST(RunToolCall, CallsWithASessionIdCreateTheSessionOnce) {
  TMCPToolDef def = MakeDef("s", mrtString, [](const std::string&, const std::string&) { return TMcpToolResult("x"); });
  // The session list is shared by the whole process, so the test measures the difference and
  // assumes no starting count.
  const int before = SessionList().Count();
  RunToolCall(def, "{}", "session-A");
  RunToolCall(def, "{}", "session-A");
  RunToolCall(def, "{}", "");
  // Two calls with the same id add one session, and the call with an empty id adds none.
  EXPECT_EQ(SessionList().Count(), before + 1);
  // The list outlives this test, so the entry is taken out again.
  SessionList().Remove("session-A");
}

// Calls that wait on outside servers and calls that read or walk files on disk each have their share of the
// transport's workers: one more of a kind is refused at once, the other kind and every other tool still run.
TEST(RunToolCall, CallsThatMayTakeLongNeverTakeMoreThanTheirShareOfTheWorkers) {
  // OpenWorld and DiskHeavy decide which share a call is counted against. The limits 8 and 4 are
  // spelled out in the refusal texts, so a change to either constant needs its text changed too.
  struct TCase {
    const char* Name;
    bool OpenWorld, DiskHeavy;
    int Limit;
    const char* Refusal;
  };
  const TCase cases[] = {
      {"http_demo", true, false, kMaxOutsideCalls,
       "Error: http_demo did not run - 8 calls that wait on servers outside the IDE are running, as many as may run "
       "at once so that the server stays free for other requests. Nothing was sent; retry once one has ended."},
      {"file_demo", false, true, kMaxDiskCalls,
       "Error: file_demo did not run - 4 calls that read or walk files on disk are running, as many as may run at "
       "once so that the server stays free for other requests. Nothing was read or changed; retry once one has "
       "ended."},
  };
  for (const TCase& c : cases) {
    test::TLogCapture log;
    std::mutex lock;
    std::condition_variable changed;
    // Counts the calls that entered the tool and is not lowered when they leave. Together with
    // open it is guarded by lock while threads run.
    int waiting = 0;
    bool open = false;
    // Each call reports that it has arrived and then holds its place until open is set. Once open
    // is true, later calls pass straight through, which the check after release() needs.
    TMCPToolDef slow = MakeDef(c.Name, mrtJson, [&](const std::string&, const std::string&) {
      std::unique_lock g(lock);
      ++waiting;
      changed.notify_all();
      changed.wait(g, [&] { return open; });
      return TMcpToolResult("{}");
    });
    slow.OpenWorld = c.OpenWorld;
    slow.DiskHeavy = c.DiskHeavy;
    // A tool of the other kind, which ends at once.
    TMCPToolDef other = MakeDef("other_demo", mrtJson, [](const std::string&, const std::string&) {
      return TMcpToolResult("{}");
    });
    // Both flags are the reverse of the slow tool's, so this call draws on the other share while
    // the first one is full.
    other.OpenWorld = !c.OpenWorld;
    other.DiskHeavy = !c.DiskHeavy;
    // Neither flag is set, so this tool belongs to no limited kind.
    TMCPToolDef inside = MakeDef("editor_demo", mrtString, [](const std::string&, const std::string&) {
      return TMcpToolResult("ran");
    });
    std::promise<TMcpToolResult> extra;  // outlives the calls, which the end of the case joins
    std::vector<std::thread> calls;
    // Runs twice on the normal path, once by hand and once from atEnd. Clearing the vector makes
    // the second run harmless, since joining a thread a second time would throw.
    const auto release = [&] {
      {
        // The lock must be given up before the joins: the waiting calls need it to wake up, and
        // would otherwise block the join for good.
        std::lock_guard g(lock);
        open = true;
      }
      changed.notify_all();
      for (auto& t : calls) t.join();
      calls.clear();
    };
    // A failing ASSERT returns from the test at once. Destroying threads that are still joinable
    // would end the process, so this destructor opens the gate and joins them. It is declared
    // after the state the threads use and is therefore destroyed before it.
    struct TAtEnd {
      std::function<void()> Run;
      ~TAtEnd() { Run(); }
    } atEnd{release};
    const auto call = [&] { calls.emplace_back([&] { EXPECT_FALSE(RunToolCall(slow, "{}", "").IsError); }); };
    for (int i = 0; i < c.Limit; ++i) call();
    {
      // Waits until every place is really taken; without this the extra call could slip in before
      // the last slow one. The 60 seconds are only an upper bound.
      std::unique_lock g(lock);
      ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(60), [&] { return waiting == c.Limit; })) << c.Name;
    }
    // One more is refused at once: it never starts to wait.
    std::future<TMcpToolResult> refused = extra.get_future();
    // The call gets a thread of its own so that one which waits shows up as a timeout and does not
    // hang the test.
    calls.emplace_back([&] { extra.set_value(RunToolCall(slow, "{}", "")); });
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.Name << ": the call waits";
    const TMcpToolResult r = refused.get();
    EXPECT_TRUE(r.IsError) << c.Name;
    EXPECT_EQ(rtl::JsonParse(r.Text)["error"], c.Refusal);
    EXPECT_EQ(RunToolCall(inside, "{}", "").Text, "ran") << c.Name << ": other tools are not held back";
    EXPECT_FALSE(RunToolCall(other, "{}", "").IsError) << c.Name << ": the other kind has places of its own";
    release();
    // release() has joined every earlier call, so their places must be free by now.
    EXPECT_FALSE(RunToolCall(slow, "{}", "").IsError) << c.Name << ": the ended calls gave their places back";
    // Shows that the refused call did not enter the tool: for http_demo 8 held calls and 1 after
    // the release make 9. All threads are joined, so reading without the lock is fine.
    EXPECT_EQ(waiting, c.Limit + 1) << c.Name;
  }
}

TEST(SummarizeToolError, FirstLineAtMost300Characters) {
  EXPECT_EQ(SummarizeToolError("Error: a\r\nb"), "Error: a");
  EXPECT_EQ(SummarizeToolError(R"({"error": "x\ny"})"), "x");
  // An "error" member that is not a string is not taken as the message; the whole text is used.
  EXPECT_EQ(SummarizeToolError(R"({"error": 5})"), R"({"error": 5})");
  // The limit applies to the text before the dots: 301 characters become 300 plus "...", while
  // exactly 300 stay as they are.
  EXPECT_EQ(SummarizeToolError(std::string(301, 'a')), std::string(300, 'a') + "...");
  EXPECT_EQ(SummarizeToolError(std::string(300, 'a')), std::string(300, 'a'));
}

}  // namespace
}  // namespace zant::mcp
