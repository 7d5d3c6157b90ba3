// Sessions: one per exact id, touched by GetOrCreate, purged after a day without calls.
#include <gtest/gtest.h>

#include <chrono>

#include "Zant.MCP.SessionContext.h"
#include "rtl/Clock.h"

namespace zant::mcp {
namespace {

// Checks how long sessions and the data attached to them live. A flag object placed in a session's
// data sets a bool when it is destroyed, which shows that removing the session frees its data.
// Sessions leave the list either by age, while another one is being fetched, or because a callback
// says they are closed.
struct TFlag : TSessionObject {
  explicit TFlag(bool* AFreed) : Freed(AFreed) {}
  ~TFlag() override { *Freed = true; }
  const char* ClassName() const override { return "TFlag"; }
  bool* Freed;
};

TEST(TMCPSessionList, OnePerExactIdTouchedAndPurgedWithItsData) {
  rtl::TManualClockScope clock;
  TMCPSessionList list;
  TMCPSession* a = list.GetOrCreate("abc");
  const rtl::TDateTime created = a->Created();
  rtl::Clock::Advance(std::chrono::hours(2));
  EXPECT_EQ(list.GetOrCreate("abc"), a);
  EXPECT_EQ(a->Created(), created);
  EXPECT_GT(a->LastActivity(), created);
  // Ids are case-sensitive, so "ABC" is a second session.
  list.GetOrCreate("ABC");
  EXPECT_EQ(list.Count(), 2);

  bool freed = false;
  a->Data["x"] = std::make_shared<TFlag>(&freed);
  // "abc" was last touched at 2 h, so it is idle 23 h now and 25 h after the next step.
  rtl::Clock::Advance(std::chrono::hours(23));
  list.GetOrCreate("ABC");  // "abc" idle 23 h: kept
  EXPECT_EQ(list.Count(), 2);
  rtl::Clock::Advance(std::chrono::hours(2));
  list.GetOrCreate("ABC");  // "abc" idle 25 h: gone with its data
  TMCPSession* found = nullptr;
  // Looked up by id, because the pointer from the start of the test is no longer valid after the
  // purge.
  EXPECT_FALSE(list.TryGet("abc", found));
  EXPECT_TRUE(freed);
  EXPECT_EQ(list.GetSessionIds(), (std::vector<std::string>{"ABC"}));
}

TEST(TMCPSessionList, SessionsTheTransportClosedGoWithTheirData) {
  TMCPSessionList list;
  bool freed = false;
  list.GetOrCreate("open");
  list.GetOrCreate("deleted")->Data["x"] = std::make_shared<TFlag>(&freed);
  list.GetOrCreate("expired");
  std::vector<std::string> asked;
  // The callback answers whether a session is still open; the result is the number removed.
  EXPECT_EQ(list.RemoveClosed([&](const std::string& AId) {
    asked.push_back(AId);
    return AId == "open";
  }), 2);
  // Sessions are asked about in the order of their ids, not of their creation.
  EXPECT_EQ(asked, (std::vector<std::string>{"deleted", "expired", "open"}));
  EXPECT_EQ(list.GetSessionIds(), std::vector<std::string>{"open"});
  EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace zant::mcp
