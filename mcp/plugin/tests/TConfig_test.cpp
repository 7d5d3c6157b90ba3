// The settings file: normalisation, problem texts, what is never rewritten; the file log and its rotation.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TestLog.h"
#include "Zant.MCP.Config.h"
#include "ZantTest.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

// One settings file with what must become of it. Port and Endpoint are the values in force, which
// can differ from the file: 70000 stays in the file while 8080 applies. At least one of File and
// Expected must be given.
struct TConfigCase {
  const char* Name;
  const char* File;      // nullptr: no file
  const char* Expected;  // the file afterwards (LF shown, CR LF on disk); nullptr: left as it was
  std::vector<std::string> Problems;
  int32_t Port;
  const char* Endpoint;
};

// The expected texts are written with LF for reading; the settings file is compared byte for byte
// and has CR LF.
std::string OnDisk(const std::string& AText) { return rtl::StringReplace(AText, "\n", "\r\n", rtl::rfReplaceAll); }

TEST(TConfig, NormalisesTheFileAndReportsProblems) {
  // Missing members are appended with their defaults and unknown ones are kept. A value of the
  // right type that cannot be used stays in the file and is only reported, whereas a port of the
  // wrong type is replaced. A file with nothing to add or replace is not even reformatted.
  const std::vector<TConfigCase> cases = {
      {"no file", nullptr,
       "{\n  \"port\": 8080,\n  \"endpoint\": \"/mcp\",\n  \"autoStart\": true,\n  \"claudePushEnabled\": false\n}\n",
       {}, 8080, "/mcp"},
      {"port 0 and an extra member", R"({"port": 0, "extra": 1})",
       "{\n  \"port\": 0,\n  \"extra\": 1,\n  \"endpoint\": \"/mcp\",\n  \"autoStart\": true,\n"
       "  \"claudePushEnabled\": false\n}\n",
       {"port 0 is outside 1..65535 - 8080 applies"}, 8080, "/mcp"},
      {"port 70000 stays in the file", R"({"port": 70000, "endpoint": "/mcp", "autoStart": false, "claudePushEnabled": true})",
       nullptr, {"port 70000 is outside 1..65535 - 8080 applies"}, 8080, "/mcp"},
      {"endpoint without slash", R"({"port": 9000, "endpoint": "api", "autoStart": true, "claudePushEnabled": false})",
       nullptr, {"endpoint \"api\" does not start with \"/\" - /mcp applies"}, 9000, "/mcp"},
      {"a duplicate member goes, the key moves to the end",
       R"({"port": 9001, "port": 9001, "endpoint": "/x", "autoStart": true, "claudePushEnabled": false})",
       "{\n  \"endpoint\": \"/x\",\n  \"autoStart\": true,\n  \"claudePushEnabled\": false,\n  \"port\": 9001\n}\n",
       {}, 9001, "/x"},
      {"a port of the wrong type gets the default",
       R"({"port": "8081", "endpoint": "/mcp", "autoStart": true, "claudePushEnabled": false})",
       "{\n  \"endpoint\": \"/mcp\",\n  \"autoStart\": true,\n  \"claudePushEnabled\": false,\n  \"port\": 8080\n}\n",
       {}, 8080, "/mcp"},
      {"a JSON array is left as it is", "[1, 2]", nullptr,
       {"not a JSON object - the defaults apply, the file is left as it is"}, 8080, "/mcp"},
  };
  for (const TConfigCase& c : cases) {
    SCOPED_TRACE(c.Name);
    zant::test::TTempDir dir("mcpconfig");
    const std::string path = dir / "mcp-config.json";
    if (c.File) rtl::WriteFileAtomic(path, c.File);
    // The constructor does all the work: it reads the file, settles the values and writes the
    // result back where needed. The folder is passed with its closing slash.
    TConfig config(dir.Path() + "/");
    EXPECT_EQ(config.FilePath(), path);
    EXPECT_EQ(config.Problems(), c.Problems);
    EXPECT_EQ(config.Port(), c.Port);
    EXPECT_EQ(config.Endpoint(), c.Endpoint);
    // Without an expected text, the original bytes must still be there, including their missing
    // line breaks.
    const std::string expected = c.Expected ? OnDisk(c.Expected) : std::string(c.File);
    EXPECT_EQ(rtl::ReadFileBytes(path), expected);
  }
}

TEST(TConfig, UnreadableFileIsReportedAndNeverRewritten) {
  zant::test::TTempDir dir("mcpconfig");
  const std::string path = dir / "mcp-config.json";
  // Cut off in the middle of a member, so the parser fails and no part of it is used, not even the
  // 80.
  rtl::WriteFileAtomic(path, "{\"port\": 80");
  TConfig config(dir.Path() + "/");
  ASSERT_EQ(config.Problems().size(), 1u);
  // The parser's own message stands between the brackets; only the fixed words around it are
  // compared.
  EXPECT_EQ(config.Problems()[0].rfind("cannot be read (", 0), 0u) << config.Problems()[0];
  EXPECT_NE(config.Problems()[0].find(") - the defaults apply, the file is left as it is"), std::string::npos);
  EXPECT_EQ(rtl::ReadFileBytes(path), "{\"port\": 80");
  EXPECT_EQ(config.Port(), 8080);
  EXPECT_TRUE(config.AutoStart());
}

// The options page's OK on a file that was not read: the values apply while the IDE runs, the file keeps the
// user's port and every member the plug-in does not know, and the log says why nothing was saved.
TEST(TConfig, SettersNeverWriteAFileThatWasNotRead) {
  struct TCase {
    const char* Name;
    const char* File;
    const char* Why;
  };
  // Both files hold a port that differs from the default and from the one set below, so an
  // overwrite or a partial read would show.
  const std::vector<TCase> cases = {
      {"a trailing comma", "{\"port\": 9123, \"extra\": {\"keep\": true},}", "the file could not be read ("},
      {"a JSON array", "[{\"port\": 9123}]", "the file is not a JSON object and is left as it is"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    zant::test::TTempDir dir("mcpconfig");
    const std::string path = dir / "mcp-config.json";
    rtl::WriteFileAtomic(path, c.File);
    test::TLogCapture log;
    TConfig config(dir.Path() + "/");
    EXPECT_FALSE(config.Writable());
    // Each of the four setters changes the value in memory and logs one warning in place of
    // saving.
    config.SetPort(8081);
    config.SetEndpoint("/agents");
    config.SetAutoStart(false);
    config.SetClaudePushEnabled(true);
    EXPECT_FALSE(config.SaveConfig());
    EXPECT_EQ(rtl::ReadFileBytes(path), c.File);
    EXPECT_EQ(config.Port(), 8081);
    EXPECT_EQ(config.Endpoint(), "/agents");
    EXPECT_FALSE(config.AutoStart());
    EXPECT_TRUE(config.ClaudePushEnabled());
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("warning: " + path + ": \"port\" is changed until the IDE closes but not saved - ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(c.Why), std::string::npos) << lines[0];
    EXPECT_NE(lines[3].find("\"claudePushEnabled\""), std::string::npos) << lines[3];
  }
}

TEST(TConfig, SettersReplaceTheMemberAtTheEndAndSave) {
  zant::test::TTempDir dir("mcpconfig");
  TConfig config(dir.Path() + "/");
  // The constructor has already written a complete file with "port" in front. Setting it removes
  // the member and adds it again, so it ends up last.
  config.SetPort(8081);
  EXPECT_EQ(rtl::ReadFileBytes(dir / "mcp-config.json"),
            OnDisk("{\n  \"endpoint\": \"/mcp\",\n  \"autoStart\": true,\n  \"claudePushEnabled\": false,\n"
                   "  \"port\": 8081\n}\n"));
  // A second object reads the file afresh and shows that the value was stored and not just
  // remembered.
  TConfig again(dir.Path() + "/");
  EXPECT_EQ(again.Port(), 8081);
  EXPECT_TRUE(again.Problems().empty());
}

TEST(FileLog, OneLinePerCallWithTimeThreadAndLevel) {
  zant::test::TTempDir dir("mcplog");
  // The folder "sub" does not exist yet; the log has to create it.
  const std::string path = dir / "sub/mcp.log";
  // Each line break becomes a single blank, CR LF included, so the entry reads "first line second
  // third".
  FileLogWriteTo(path, "warning", "first line\r\nsecond\nthird");
  // The file is read only after a flush, since a write call alone does not promise that the line
  // is on disk.
  FileLogFlush();
  const std::string text = rtl::ReadFileBytes(path);
  // Protects the fixed positions read below, the highest of which is 24.
  ASSERT_GE(text.size(), 26u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one call, one line";
  EXPECT_NE(text.find("] [warning] first line second third\r\n"), std::string::npos) << text;
  // The time stamp has fixed columns: a ten-character date, a blank and eight characters of time
  // put the dot at 19. Three digits of milliseconds follow, then the blank at 23 and the bracket
  // at 24.
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[19], '.');
  EXPECT_EQ(text[23], ' ');
  EXPECT_EQ(text[24], '[');
}

TEST(FileLog, RotatesPastTwoMegabytesKeepingTwoOlderFiles) {
  zant::test::TTempDir dir("mcplog");
  const std::string path = dir / "mcp.log";
  rtl::WriteFileAtomic(path + ".1", "older");
  rtl::WriteFileAtomic(path + ".2", "oldest");
  // Exactly 2 MiB is not yet too large.
  rtl::WriteFileAtomic(path, std::string(2097152, 'x'));
  // The size is tested before the line is added and must exceed 2097152 to rotate. This line
  // therefore still goes into the old file and pushes it past the limit.
  FileLogWriteTo(path, "info", "still here");
  FileLogFlush();
  EXPECT_GT(rtl::FileSize(path), 2097152);
  EXPECT_EQ(rtl::ReadFileBytes(path + ".1"), "older");

  // Now the file is too large: ".1" becomes ".2", the log becomes ".1", and the text "oldest" is
  // lost.
  FileLogWriteTo(path, "info", "fresh");
  FileLogFlush();
  const std::string fresh = rtl::ReadFileBytes(path);
  EXPECT_NE(fresh.find("[info] fresh"), std::string::npos);
  EXPECT_LT(fresh.size(), 200u);
  // The rotated file holds the 2097152 filler bytes and the "still here" line. That line is built
  // like the fresh one but its text has 10 characters and not 5, hence the added 5.
  EXPECT_EQ(rtl::FileSize(path + ".1"), 2097152 + static_cast<int64_t>(fresh.size()) + 5);
  EXPECT_EQ(rtl::ReadFileBytes(path + ".2"), "older");
}

TEST(FileLog, LinesOfManyThreadsArriveWholeAndInTheOrderEachLoggedThem) {
  zant::test::TTempDir dir("mcplog");
  const std::string path = dir / "mcp.log";
  constexpr int kThreads = 4, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Gives texts such as "t2 #17", from which the reader below gets the thread and its running
      // number.
      for (int i = 0; i < kLines; ++i) FileLogWriteTo(path, "info", "t" + std::to_string(t) + " #" + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  FileLogFlush();
  // Holds the number expected next from each thread. Lines of different threads may mix freely;
  // only the order within one thread is fixed.
  std::vector<int> next(kThreads, 0);
  int lines = 0;
  for (const std::string& line : rtl::SplitString(rtl::ReadFileBytes(path), "\r\n")) {
    // The last line ends in CR LF too, so splitting leaves an empty piece at the end.
    if (line.empty()) continue;
    ++lines;
    const size_t at = line.find("] [info] t");
    ASSERT_NE(at, std::string::npos) << line;
    // The searched text is 10 characters long and ends in "t", so the digit stands at at + 10 and
    // the rest from at + 11. This works for one-digit thread numbers, so kThreads must not exceed
    // 10.
    const int t = line[at + 10] - '0';
    // The counter moves on with each line, so a lost, repeated or swapped line fails here.
    EXPECT_EQ(line.substr(at + 11), " #" + std::to_string(next[static_cast<size_t>(t)]++)) << line;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

TEST(FileLog, AFileMovedOrDeletedUnderTheOpenLogIsStartedAgain) {
  zant::test::TTempDir dir("mcplog");
  const std::string path = dir / "mcp.log";
  FileLogWriteTo(path, "info", "before the move");
  FileLogFlush();
  // The log has just been written to, and renaming it must still succeed.
  ASSERT_TRUE(rtl::RenameFile(path, path + ".moved"));
  FileLogWriteTo(path, "info", "after the move");
  FileLogFlush();
  EXPECT_NE(rtl::ReadFileBytes(path).find("after the move"), std::string::npos);
  // Had the log gone on writing to the file it had open, the line would have landed in the moved
  // one.
  EXPECT_EQ(rtl::ReadFileBytes(path + ".moved").find("after the move"), std::string::npos);
  ASSERT_TRUE(rtl::DeleteFile(path));
  FileLogWriteTo(path, "info", "after the delete");
  FileLogFlush();
  EXPECT_NE(rtl::ReadFileBytes(path).find("after the delete"), std::string::npos);
}

}  // namespace
}  // namespace zant::mcp
