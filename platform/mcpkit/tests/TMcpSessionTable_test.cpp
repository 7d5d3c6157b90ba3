// The session table: eviction past the limit, events kept for a session until its stream opens, framing.
#include <gtest/gtest.h>

#include "mcpkit/Sessions.h"

namespace mcpkit {
namespace {

// Keeps each pushed frame in order and remembers Close, so a test can compare what the table sent.
// Push reports success each time, so no test here covers a stream that refuses a frame.
class TRecordingStream : public TMcpEventStream {
 public:
  bool Push(const std::string& frame) override {
    Frames.push_back(frame);
    return true;
  }
  void Close() override { Closed = true; }
  std::vector<std::string> Frames;
  bool Closed = false;
};

TEST(TMcpSessionTable, PastTheLimitTheLeastRecentlyUsedIdleSessionGoes) {
  // With a limit of 3, a, b and c fill the table, so creating d has to push one of them out.
  TMcpSessionTable table(3);
  std::string a = table.Create(), b = table.Create(), c = table.Create();
  auto stream = std::make_shared<TRecordingStream>();
  ASSERT_TRUE(table.AttachStream(a, stream));  // a is the oldest but has a stream
  table.Touch(b);                              // c is now the least recently used idle one
  std::string d = table.Create();
  EXPECT_TRUE(table.Exists(a));
  EXPECT_TRUE(table.Exists(b));
  EXPECT_FALSE(table.Exists(c));
  EXPECT_TRUE(table.Exists(d));
  EXPECT_EQ(table.Count(), 3u);
  EXPECT_NE(a, b);
}

TEST(TMcpSessionTable, WhenEverySessionStreamsTheOldestGoesAndItsStreamCloses) {
  TMcpSessionTable table(1);
  std::string a = table.Create();
  auto stream = std::make_shared<TRecordingStream>();
  table.AttachStream(a, stream);
  table.Create();
  EXPECT_FALSE(table.Exists(a));
  EXPECT_TRUE(stream->Closed);
}

TEST(TMcpSessionTable, EventsWaitForAStreamBoundedOldestFirst) {
  // The second argument bounds the waiting events: of "1", "2" and "3" only the newest two are
  // kept, and they arrive in the order sent.
  TMcpSessionTable table(10, 2);
  std::string s = table.Create();
  table.Broadcast("1");
  table.Broadcast("2");
  table.Broadcast("3");
  auto stream = std::make_shared<TRecordingStream>();
  table.AttachStream(s, stream);
  EXPECT_EQ(stream->Frames, (std::vector<std::string>{"2", "3"}));
  table.Broadcast("4");
  EXPECT_EQ(stream->Frames.back(), "4");
  // A stream that went away leaves the session waiting again.
  stream.reset();
  // The reset dropped the test's only pointer. If the table owned the stream too, "5" would go to
  // the old one and never reach the next.
  table.Broadcast("5");
  auto next = std::make_shared<TRecordingStream>();
  table.AttachStream(s, next);
  // Only "5" arrives: frames already delivered to the first stream are not replayed.
  EXPECT_EQ(next->Frames, std::vector<std::string>{"5"});
}

TEST(TMcpSessionTable, RemovingASessionClosesItsStreamsAndForgetsItsState) {
  TMcpSessionTable table;
  std::string s = table.Create();
  table.SetProtocol(s, "2025-06-18");
  table.Subscribe(s, "x://a");
  EXPECT_TRUE(table.IsSubscribed(s, "x://a"));
  auto stream = std::make_shared<TRecordingStream>();
  table.AttachStream(s, stream);
  EXPECT_TRUE(table.Remove(s));
  EXPECT_TRUE(stream->Closed);
  // A removed session reads as an empty protocol instead of throwing.
  EXPECT_EQ(table.Protocol(s), "");
  EXPECT_FALSE(table.Remove(s));
  EXPECT_FALSE(table.Send(s, "x"));
}

TEST(TMcpSessionTable, SseFramingPutsEachLineInItsOwnDataField) {
  EXPECT_EQ(FormatSseEvent(R"({"a":1})"), "event: message\ndata: {\"a\":1}\n\n");
  // Both CRLF and a bare LF end a line, and no stray CR is left in the data.
  EXPECT_EQ(FormatSseEvent("one\r\ntwo\nthree"), "event: message\ndata: one\ndata: two\ndata: three\n\n");
  // An empty payload still produces one data field.
  EXPECT_EQ(FormatSseEvent(""), "event: message\ndata: \n\n");
}

}  // namespace
}  // namespace mcpkit
