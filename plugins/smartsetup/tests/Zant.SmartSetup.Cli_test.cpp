// The tms.exe runner against the fake program: arguments, the command line log, streamed lines, decoding,
// failures to start, exit codes, cancel and the time limit.
#include <future>
#include <thread>

#include "SmartSetupTest.h"
#include "Zant.SmartSetup.Cli.h"
#include "Zant.SmartSetup.Servers.h"
#include "rtl/Clock.h"

namespace smartsetuptest {
namespace {

using namespace zant::smartsetup;

class TmsCli : public ::testing::Test {
 protected:
  ~TmsCli() override { SetTmsLogSink(nullptr); }
  zant::test::TTempDir FDir{"tmscli"};
  TFakeTms FTms{FDir / "Smart Setup"};
  rtl::IntfPtr<ITmsCli> FCli = CreateTmsCli("  " + FTms.Folder() + "/  ");
};

TEST_F(TmsCli, EveryValueReachesTmsAsExactlyOneArgument) {
  const TTmsArgs args = {"restore", "C:\\My Snapshots\\", "", "two words", "tab\there", "-latest"};
  const TTmsResult result = FCli->Run(args, 0, nullptr);
  EXPECT_TRUE(result.Succeeded()) << result.Output;
  ASSERT_EQ(FTms.Runs().size(), 1u);
  EXPECT_EQ(FTms.Runs()[0], args) << "a trailing backslash or an empty value neither merges nor drops arguments";
  EXPECT_EQ(FTms.LastWorkingDirectory(), FTms.Folder());
  EXPECT_EQ(FCli->GetFolder(), FTms.Folder()) << "trimmed, without the trailing delimiter";
}

TEST_F(TmsCli, AnnouncesTheDisplayLineWithTheCodeMaskedAndRefusesDoubleQuotes) {
  Lines announced;
  SetTmsLogSink([&](const std::string& line) { announced.push_back(line); });
  FCli->Run({"credentials", "-server:tms", "-email:a b@x.org", "-CODE:s3cret"}, 0, nullptr);
  const TTmsResult refused = FCli->Run({"server-add", "na\"me"}, 0, nullptr);
  EXPECT_EQ(announced, (Lines{"tms credentials -server:tms \"-email:a b@x.org\" -code:***", "tms server-add na\"me"}));
  EXPECT_EQ(refused.Output,
            "An argument contains a double quote and cannot be passed to tms.exe unchanged: tms server-add na\"me");
  EXPECT_EQ(refused.ExitCode, -1);
  ASSERT_EQ(FTms.Runs().size(), 1u) << "nothing was started for the refused run";
  EXPECT_EQ(FTms.Runs()[0].back(), "-CODE:s3cret") << "only the child's command line carries the code";
}

TEST_F(TmsCli, StreamsCompleteLinesWhileTheProgramRunsAndTheLastOneAfterIt) {
  const std::string go = FDir / "go";
  FTms.DefaultScript("out first\\s\\r\\n\nwait-file " + go + "\nout \\n\\nsecond\\r\nexit 3\n");
  Lines lines;
  const TTmsResult result = FCli->Run({"doctor"}, 0, [&](const std::string& line) {
    lines.push_back(line);
    // The program waits for this file: the first line must arrive while it still runs.
    if (lines.size() == 1) std::ofstream(go) << "";
  });
  EXPECT_EQ(lines, (Lines{"first", "", "", "second"}));
  EXPECT_EQ(result.Output, "first \r\n\n\nsecond\r");
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_FALSE(result.Succeeded());
}

TEST_F(TmsCli, InvalidUtf8BecomesReplacementCharactersAndIsFlagged) {
  FTms.DefaultScript("out caf\\xE9\\n\n");
  Lines lines;
  const TTmsResult result = FCli->Run({"list"}, 0, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(result.Output, "caf\xEF\xBF\xBD\n");
  EXPECT_EQ(lines, (Lines{"caf\xEF\xBF\xBD"}));
  EXPECT_TRUE(result.EncodingFlawed);
  EXPECT_TRUE(result.Succeeded()) << "the flag does not decide success";
}

TEST_F(TmsCli, AMissingProgramIsAResultNotAnError) {
  rtl::IntfPtr<ITmsCli> elsewhere = CreateTmsCli(FDir / "nowhere");
  const TTmsResult result = elsewhere->Run({"list"}, 0, nullptr);
  EXPECT_EQ(result.Output, "tms.exe not found: " + (FDir / "nowhere/tms.exe"));
  EXPECT_EQ(result.ExitCode, -1);

  rtl::IntfPtr<ITmsCli> bare = CreateTmsCli("");
  EXPECT_EQ(bare->ExePath(), "tms.exe");
  EXPECT_EQ(bare->Run({"list"}, 0, nullptr).Output, "tms.exe not found: tms.exe") << "looked for in the current folder";
}

TEST_F(TmsCli, CancelStopsTheRunAtItsNextIdlePollOrTheNextRunBeforeItStarts) {
  FTms.DefaultScript("out working\\n\nwait-file " + (FDir / "never") + "\n");
  const TTmsResult cancelled = FCli->Run({"build"}, 0, [&](const std::string&) { FCli->Cancel(); });
  EXPECT_TRUE(cancelled.Cancelled);
  EXPECT_EQ(cancelled.ExitCode, 1);
  EXPECT_EQ(cancelled.Output, "working\n");

  // A request made between two runs (the owner asked just before its next step) stops that step.
  FTms.DefaultScript("out done\n");
  FCli->Cancel();
  const TTmsResult early = FCli->Run({"build"}, 0, nullptr);
  EXPECT_TRUE(early.Cancelled);
  EXPECT_FALSE(early.Succeeded());
  EXPECT_EQ(FTms.Runs().size(), 1u) << "tms.exe was not started for it";

  const TTmsResult next = FCli->Run({"build"}, 0, nullptr);
  EXPECT_FALSE(next.Cancelled) << "a request counts once";
  EXPECT_TRUE(next.Succeeded());
}

// Runs AWork on a thread while the manual clock moves on in steps, until it returns.
template <class F>
auto WithManualClock(F AWork) {
  rtl::TManualClockScope clock;
  auto done = std::async(std::launch::async, AWork);
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    rtl::Clock::Advance(std::chrono::seconds(5));
  return done.get();
}

TEST_F(TmsCli, TheTimeLimitStopsAProgramThatDoesNotEnd) {
  FTms.DefaultScript("wait-file " + (FDir / "never") + "\n");
  const TTmsResult result = WithManualClock([&] { return FCli->Run({"server-list"}, 120000, nullptr); });
  EXPECT_TRUE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 1);
  std::string message;
  EXPECT_FALSE(WithManualClock([&] { return FCli->CheckFolder(message); }));
  EXPECT_EQ(message, "tms info did not finish within 30 seconds and was stopped.");
}

TEST_F(TmsCli, CheckFolderSaysWhatIsWrongOrWhatTmsInfoPrinted) {
  struct Case {
    std::string folder, script;
    bool ok;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "", false, "No TMS Smart Setup folder configured."},
      {FDir / "missing", "", false, "Folder does not exist: " + (FDir / "missing")},
      {FTms.Folder(), "out \\s\\sTMS\\sSmart\\sSetup\\s2.1\\r\\n\n", true, "TMS Smart Setup 2.1"},
      {FTms.Folder(), "exit 4\n", false, "tms info failed (exit code 4)."},
      {FTms.Folder(), "out broken\\sinstallation\nexit 2\n", false, "broken installation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.script);
    FTms.Script("info", c.script);
    std::string message;
    EXPECT_EQ(CreateTmsCli(c.folder)->CheckFolder(message), c.ok);
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
}  // namespace smartsetuptest
