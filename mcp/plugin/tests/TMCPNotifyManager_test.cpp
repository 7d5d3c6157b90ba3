// Polling clients' queues: the item limit, the client limit with eviction, the idle drop, on a manual clock.
#include <gtest/gtest.h>

#include "Zant.MCP.NotifyQueue.h"
#include "rtl/Clock.h"

namespace zant::mcp {
namespace {

// Checks how notifications wait for clients that poll: a broadcast puts an item into the queue of
// each subscribed client, and a fetch takes the items out and marks the client as seen. The seen
// time decides who is evicted when the client limit is reached and who is dropped for being idle.
// The manual clock moves only when a test advances it, so ages are exact and no test waits.
TEST(TMCPNotifyManager, QueueKeepsTheNewest500OldestFirst) {
  rtl::TManualClockScope clock;
  TMCPNotifyManager manager;
  std::string evicted;
  manager.Subscribe("agent", evicted);
  EXPECT_EQ(evicted, "");
  // 501 items against a limit of 500 push out m1. Even numbers carry params, so m2 in front has
  // them and m501 at the end has none.
  for (int i = 1; i <= 501; ++i) manager.Broadcast("m" + std::to_string(i), i % 2 ? "" : "{\"n\":1}");
  std::vector<TMCPNotifyItem> items;
  ASSERT_TRUE(manager.FetchClient("agent", items));
  ASSERT_EQ(items.size(), 500u);
  EXPECT_EQ(items.front().Method, "m2");
  EXPECT_EQ(items.front().Params, "{\"n\":1}");
  EXPECT_EQ(items.back().Method, "m501");
  EXPECT_EQ(items.back().Params, "");
  // The vector still holds 500 items, so this shows both that the first fetch emptied the queue
  // and that a fetch replaces old contents.
  ASSERT_TRUE(manager.FetchClient("agent", items));
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(manager.FetchClient("never-subscribed", items));
}

TEST(TMCPNotifyManager, The33rdClientEvictsTheLeastRecentlySeen) {
  rtl::TManualClockScope clock;
  TMCPNotifyManager manager;
  std::string evicted;
  for (int i = 0; i < 32; ++i) {
    manager.Subscribe("c" + std::to_string(i), evicted);
    // Without this step all clients would share one seen time and the oldest would be undefined.
    // c0 is seen at 0 s, c1 at 1 s, c31 at 31 s.
    rtl::Clock::Advance(std::chrono::seconds(1));
  }
  manager.Broadcast("waiting", "");
  std::vector<TMCPNotifyItem> items;
  ASSERT_TRUE(manager.FetchClient("c0", items));  // c0 is seen again: c1 is now the oldest
  manager.Subscribe("c32", evicted);
  EXPECT_EQ(evicted, "c1");
  EXPECT_EQ(manager.ClientCount(), 32);

  // Subscribing again keeps what waits; the evicted client starts empty.
  manager.Subscribe("c2", evicted);
  EXPECT_EQ(evicted, "");
  ASSERT_TRUE(manager.FetchClient("c2", items));
  EXPECT_EQ(items.size(), 1u);
  // c1 had "waiting" in its queue when it was evicted; the empty fetch below shows that the queue
  // went with it.
  manager.Subscribe("c1", evicted);
  ASSERT_TRUE(manager.FetchClient("c1", items));
  EXPECT_TRUE(items.empty());
}

TEST(TMCPNotifyManager, ClientUnseenFor24HoursIsDroppedAtTheNextBroadcast) {
  rtl::TManualClockScope clock;
  TMCPNotifyManager manager;
  std::string evicted;
  manager.Subscribe("idle", evicted);
  manager.Subscribe("busy", evicted);
  rtl::Clock::Advance(std::chrono::hours(23));
  std::vector<TMCPNotifyItem> items;
  ASSERT_TRUE(manager.FetchClient("busy", items));
  // "idle" is now unseen for 24 h and 1 s, "busy" for only 1 h and 1 s because of its fetch.
  rtl::Clock::Advance(std::chrono::hours(1) + std::chrono::seconds(1));
  manager.Broadcast("x", "");
  EXPECT_EQ(manager.GetClientIds(), std::vector<std::string>{"busy"});
  EXPECT_FALSE(manager.FetchClient("idle", items));
  manager.Unsubscribe("busy");
  EXPECT_EQ(manager.ClientCount(), 0);
}

TEST(TMCPNotifyList, AddsOnlyWhileEnabled) {
  TMCPNotifyList list;
  list.MaxItems = 2;
  list.Add("a", "");
  list.Enabled = false;
  list.Add("b", "");
  list.Enabled = true;
  list.Add("c", "");
  list.Add("d", "");
  // "b" was ignored while disabled. "a", "c" and "d" exceed the limit of 2, so the oldest, "a", is
  // gone.
  std::vector<TMCPNotifyItem> items = list.Fetch();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Method, "c");
  EXPECT_EQ(items[1].Method, "d");
}

}  // namespace
}  // namespace zant::mcp
