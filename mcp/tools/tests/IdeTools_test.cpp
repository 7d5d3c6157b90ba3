// The IDE tools against the headless IDE: the notification tools on a manual clock, the tail slice of the
// message tools, and the main-thread answers that the end-to-end test does not reach.
#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Server.h"
#include "rtl/Clock.h"
#include "vcl/Forms.h"

namespace zant::mcp::test {
namespace {

// Registers a main object that carries only a server as the current main, which is where the tools
// look for it. Notify() reaches the notification manager of that same server, so a test can
// broadcast directly and then read the result through a tool call.
class IdeTools : public TToolFixture {
 protected:
  IdeTools() {
    FMain = new TServerOnlyMain();
    SetCurrentMain(FMain);
  }
  // The destructor body runs before FMain is released, so the current main is cleared while the
  // object still exists and no later test meets it.
  ~IdeTools() override { SetCurrentMain(nullptr); }
  TMCPNotifyManager& Notify() { return FMain->GetServer()->NotifyManager(); }
  rtl::IntfPtr<IMain> FMain;
};

TEST_F(IdeTools, NotificationsKeepTheNewest500AndExpireAfter24HoursUnseen) {
  rtl::TManualClockScope clock;
  EXPECT_EQ(Json(Call("notifications_subscribe", {{"clientId", "agent"}})),
            (rtl::TJson{{"subscribed", true}, {"clientId", "agent"}}));
  Notify().Broadcast("first", "");
  // With "first" this makes 501 broadcasts against a limit of 500, so the oldest is pushed out:
  // index 0 holds i=1 and index 499 holds the 500th. That last text does not parse as JSON and
  // must come back as a plain string.
  for (int i = 1; i <= 500; ++i) Notify().Broadcast("n", i == 500 ? "not json" : "{\"i\":" + std::to_string(i) + "}");
  rtl::TJson fetched = Json(Call("notifications_fetch", {{"clientId", "agent"}}));
  ASSERT_EQ(fetched["count"], 500);
  EXPECT_EQ(fetched["notifications"][0]["params"], (rtl::TJson{{"i", 1}}));
  EXPECT_EQ(fetched["notifications"][499]["params"], "not json");
  // A fetch hands the queue over and empties it, so the same client gets nothing the second time.
  EXPECT_EQ(Json(Call("notifications_fetch", {{"clientId", "agent"}})),
            (rtl::TJson{{"notifications", rtl::TJson::array()}, {"count", 0}}));
  Notify().Broadcast("bare", "");
  rtl::TJson bare = Json(Call("notifications_fetch", {{"clientId", "agent"}}))["notifications"][0];
  EXPECT_FALSE(bare.contains("params"));
  EXPECT_EQ(bare["method"], "bare");

  // A fetch keeps the client alive; a day without one drops it at the next call of any client.
  rtl::Clock::Advance(std::chrono::hours(23));
  EXPECT_FALSE(Call("notifications_fetch", {{"clientId", "agent"}}).IsError);
  // Counted from the fetch just made, the gap is one second over a day.
  rtl::Clock::Advance(std::chrono::hours(24) + std::chrono::seconds(1));
  Call("notifications_subscribe", {{"clientId", "other"}});
  const TMcpToolResult gone = Call("notifications_fetch", {{"clientId", "agent"}});
  EXPECT_TRUE(gone.IsError);
  EXPECT_NE(gone.Text.find("clientId not subscribed"), std::string::npos) << gone.Text;
  EXPECT_TRUE(Call("notifications_fetch", {{"clientId", "OTHER"}}).IsError) << "ids differ by case";
}

TEST_F(IdeTools, WithoutTheMainObjectTheNotificationToolsRefuse) {
  // Undoes what the fixture constructor set up.
  SetCurrentMain(nullptr);
  for (const char* tool : {"notifications_subscribe", "notifications_fetch"}) {
    const TMcpToolResult r = Call(tool, {{"clientId", "a"}});
    EXPECT_TRUE(r.IsError);
    EXPECT_EQ(r.Text, "{\"error\":\"Error: Main not available\"}") << tool;
  }
  const TMcpToolResult s = Call("server_status");
  EXPECT_EQ(s.Text, "{\"error\":\"Error: Main not initialized\"}");
}

TEST_F(IdeTools, ServerStatusKeepsEverySectionWhenAServiceIsMissing) {
  const rtl::TJson s = Json(Call("server_status", {{"frontmatter", "Values"}}));
  EXPECT_EQ(s["running"], false);
  EXPECT_EQ(s["activeCalls"], -1) << "no transport library loaded";
  // A server that is not running leaves the key out rather than reporting zero.
  EXPECT_FALSE(s.contains("uptimeSeconds"));
  EXPECT_EQ(s["contractVersion"], 10);
  EXPECT_EQ(s["ide"]["version"], "37.0");
  // No host in this test: the plug-in section says so, and the other sections still answer.
  EXPECT_EQ(s["zantPlugins"], (rtl::TJson{{"error", "Host BPL does not provide IZantPluginService"}}));
  EXPECT_EQ(s["inkseal"], (rtl::TJson{{"available", false}}));
  EXPECT_EQ(s["forgeplan"], (rtl::TJson{{"available", false}}));
}

TEST(TailSlice, CountsFromTheNewestEnd) {
  // End is Count minus Offset and Start is End minus Limit, both held at 0 or above: 500/200/100
  // gives End 400 and Start 200. A Limit of 0 means no limit, and an Offset beyond the oldest item
  // gives the empty slice 0..0. HasMore() tells whether older items remain before Start.
  struct TCase {
    int64_t Count, Limit, Offset, Start, End;
    bool More;
  } cases[] = {
      {500, 200, 100, 200, 400, true}, {500, 0, 0, 0, 500, false}, {5, 200, 0, 0, 5, false},
      {5, 2, 10, 0, 0, false},         {5, 2, 0, 3, 5, true},      {0, 200, 0, 0, 0, false},
  };
  for (const TCase& c : cases) {
    const TTailSlice s = TailSlice(c.Count, c.Limit, c.Offset);
    EXPECT_EQ(s.Start, c.Start) << c.Count << "/" << c.Limit << "/" << c.Offset;
    EXPECT_EQ(s.End, c.End) << c.Count << "/" << c.Limit << "/" << c.Offset;
    EXPECT_EQ(s.HasMore(), c.More) << c.Count << "/" << c.Limit << "/" << c.Offset;
  }
}

TEST_F(IdeTools, IntrospectionCutsAt50AndCountsEverything) {
  vcl::TForm* form = vcl::CreateForm<vcl::TForm>(vcl::Application);
  form->SetName("Crowded");
  // The form is passed as owner, so form->Free() takes the 120 components with it.
  for (int i = 0; i < 120; ++i) (new vcl::TComponent(form))->SetName("C" + std::to_string(i));
  // The target differs in letter case from both the keyword and the form name, and still has to
  // match.
  const rtl::TJson j = Json(Call("ide_introspect", {{"target", "COMPONENTS:crowded"}}));
  EXPECT_EQ(j["items"].size(), 50u);
  // count is the number of items returned after the cut, while totalComponents is the number
  // before it.
  EXPECT_EQ(j["count"], 50);
  EXPECT_EQ(j["totalComponents"], 120);
  EXPECT_EQ(j["form"], "Crowded (TForm)");
  form->Free();
}

}  // namespace
}  // namespace zant::mcp::test
