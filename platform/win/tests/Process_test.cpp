// Child processes: start, environment, pipes without dead-locks, time limits, group termination, fakeprog.
#include "win/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "TestSupport.h"
#include "rtl/Clock.h"
#include "rtl/Json.h"
#include "win/CommandLine.h"

namespace {

// Starts real child processes and checks what reaches them and what comes back. Most tests write a
// script for fakeprog, start it through RunProcessCapture or TChildProcess, and then compare its
// output, its exit code and the JSON record it leaves. The script and record paths travel in the
// child's environment. The record also tells a test that the child is running, and under which
// process id, so tests wait for that file before they stop anything.
const std::string kFakeProg = ZANT_FAKEPROG;

// Waits for a condition another process brings about; the limit only guards against a hang.
template <class TCondition>
bool Eventually(TCondition condition) {
  // Uses the steady clock directly, because a test may hold rtl::Clock still and the limit would
  // then never pass.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Gone, or a zombie nobody reaps: either way it runs no more.
bool ProcessEnded(long long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The second field is the program name in brackets and may itself contain a bracket, so the last
  // one counts. In "42 (a) b) Z 1" the state letter stands two places after it.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Gives each test its own folder, so scripts and the record never mix with those of another test.
// Script numbers its files, which lets one test use several, and Options ties one of them to the
// record file.
class FakeProgram : public ::testing::Test {
 protected:
  std::string Script(const std::string& text) {
    std::string path = FDir / ("script" + std::to_string(++FScripts));
    rtl::WriteFileAtomic(path, text);
    return path;
  }
  // Options that run fakeprog with a script and a record file of this test.
  win::TCaptureOptions Options(const std::string& script) {
    win::TCaptureOptions options;
    // Set for the child alone; this process's own environment stays as it is.
    options.SetVariables = {{"ZANT_FAKEPROG_SCRIPT", script}, {"ZANT_FAKEPROG_RECORD", Record()}};
    return options;
  }
  std::string Record() const { return FDir / "record.json"; }
  // The record is an array with one entry per run, so it can be read only once a run has written
  // it.
  rtl::TJson Runs() const { return rtl::JsonParse(rtl::ReadFileBytes(Record())); }
  std::string Command(const std::vector<std::string>& args = {}) const { return win::BuildCommandLine(kFakeProg, args); }

  wintest::TTempDir FDir{"win-process"};
  int FScripts = 0;
};

TEST_F(FakeProgram, RecordsArgumentsEnvironmentAndFolder) {
  wintest::TEnvironmentScope env;
  // Put into this process first, so that its absence in the child proves a removal.
  env.Set("ZANT_REMOVE_ME", "secret");
  env.Set("ZANT_KEEP_ME", "kept");
  // Arguments that break under careless quoting: a blank with a closing backslash, inner quotes,
  // an empty one and doubled backslashes. In "C:\\out dir\\" the final backslash would otherwise
  // swallow the closing quote.
  const std::vector<std::string> args = {"sign", "/fd", "sha256", "C:\\out dir\\", "say \"hi\"", "", "a\\\\b"};
  auto options = Options(Script("out done\n"));
  options.WorkingDirectory = FDir.Path();
  // Written in small letters on purpose: removal follows the Windows rule that case doesn't
  // matter.
  options.RemovedVariables = {"zant_remove_me"};
  options.SetVariables.emplace_back("Zant_Added", "new value");
  auto result = win::RunProcessCapture(Command(args), 60000, options);
  ASSERT_TRUE(result.Started) << result.ErrorMessage;
  EXPECT_EQ(result.ExitCode, 0u);
  EXPECT_EQ(result.Output, "done");

  rtl::TJson runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  const rtl::TJson& run = runs[0];
  EXPECT_EQ(run["arguments"].get<std::vector<std::string>>(), args);
  EXPECT_EQ(run["workingDirectory"], FDir.Path());
  EXPECT_FALSE(run["environment"].contains("ZANT_REMOVE_ME"));
  EXPECT_EQ(run["environment"]["ZANT_KEEP_ME"], "kept");
  EXPECT_EQ(run["environment"]["Zant_Added"], "new value");
}

TEST_F(FakeProgram, ReplaysBytesOnBothStreamsExactly) {
  // The doubled backslashes reach the script as escapes for fakeprog to turn into bytes, while the
  // single \n ends a script line. So "out" adds no line break of its own, and "exit 3" keeps the
  // last line from running.
  std::string script = Script(
      "out first line\\r\\n\n"
      "err warning\\n\n"
      "out \\xff\\xfe not UTF-8\n"
      "out no final break\n"
      "exit 3\n"
      "out never written\n");
  auto options = Options(script);
  options.MergeErrorOutput = false;
  auto separate = win::RunProcessCapture(Command(), 60000, options);
  ASSERT_TRUE(separate.Started);
  EXPECT_EQ(separate.Output, "first line\r\n\xff\xfe not UTF-8no final break");
  EXPECT_EQ(separate.ErrorOutput, "warning\n");
  EXPECT_EQ(separate.ExitCode, 3u);
  EXPECT_FALSE(separate.TimedOut);

  auto merged = win::RunProcessCapture(Command(), 60000, Options(script));
  // Merged output keeps the order of writing: the warning stands between the two lines it was
  // written between.
  EXPECT_EQ(merged.Output, "first line\r\nwarning\n\xff\xfe not UTF-8no final break");
  EXPECT_EQ(merged.ErrorOutput, "");
}

TEST_F(FakeProgram, ACopyReadsTheScriptBesideIt) {
  std::string tms = FDir / "tms.exe";
  // Copying the bytes doesn't make the file executable; the mode set next does.
  rtl::WriteFileAtomic(tms, rtl::ReadFileBytes(kFakeProg));
  ::chmod(tms.c_str(), 0755);
  rtl::WriteFileAtomic(tms + ".script", "out tms 1.0\\n\nexit 0\n");
  win::TCaptureOptions options;
  // Either variable could be set around the test run and lead the copy away from the script beside
  // it.
  options.RemovedVariables = {"ZANT_FAKEPROG_SCRIPT", "ZANT_FAKEPROG_RECORD"};
  auto result = win::RunProcessCapture(win::BuildCommandLine(tms, {"info"}), 60000, options);
  ASSERT_TRUE(result.Started) << result.ErrorMessage;
  EXPECT_EQ(result.Output, "tms 1.0\n");
  rtl::TJson runs = rtl::JsonParse(rtl::ReadFileBytes(tms + ".record.json"));
  EXPECT_EQ(runs[0]["arguments"], rtl::TJson::array({"info"}));
}

TEST_F(FakeProgram, MegabytesOnBothStreamsDoNotDeadlock) {
  // One MiB is far more than a Linux pipe holds by default, so the child stalls on a full stream
  // unless both are drained together.
  auto options = Options(Script("out-repeat 1048576 o\nerr-repeat 1048576 e\nout-repeat 3 end\n"));
  options.MergeErrorOutput = false;
  auto result = win::RunProcessCapture(Command(), 120000, options);
  ASSERT_FALSE(result.TimedOut);
  // The 9 extra bytes are "end" written three times, so the first byte that isn't an o stands at
  // index 1048576.
  EXPECT_EQ(result.Output.size(), 1048576u + 9u);
  EXPECT_EQ(result.Output.find_first_not_of('o'), 1048576u);
  EXPECT_EQ(result.ErrorOutput, std::string(1048576, 'e'));
  EXPECT_EQ(result.ExitCode, 0u);
}

TEST_F(FakeProgram, TimeLimitKillsASleepingChild) {
  // Must be in place before the runner starts, so that its 5000 ms limit is measured on the clock
  // moved below.
  rtl::TManualClockScope clock;
  auto options = Options(Script("out started\\n\nsleep 600000\nout too late\n"));
  // Written by the runner thread, so it may be read only after the join.
  win::TProcessCapture result;
  std::thread runner([&] { result = win::RunProcessCapture(Command(), 5000, options); });
  ASSERT_TRUE(Eventually([&] { return Exists(Record()); }));
  // Stops one millisecond short of the limit; the next step brings the total to 5001 and passes
  // it.
  rtl::Clock::Advance(std::chrono::milliseconds(4999));
  rtl::Clock::Advance(std::chrono::milliseconds(2));
  runner.join();
  EXPECT_TRUE(result.TimedOut);
  // A run that is cut off has no exit code of its own and reports all bits set.
  EXPECT_EQ(result.ExitCode, 0xFFFFFFFFu);
  EXPECT_EQ(result.Output.find("too late"), std::string::npos);
  EXPECT_TRUE(ProcessEnded(Runs()[0]["pid"].get<long long>()));
}

TEST_F(FakeProgram, ReadsWithoutBlockingAndWakesOnOutput) {
  // The child waits for this file between its two outputs, which gives the test a moment when it
  // is alive but silent.
  std::string gate = FDir / "gate";
  win::TProcessStartInfo info;
  info.CommandLine = Command();
  info.SetVariables = {{"ZANT_FAKEPROG_SCRIPT", Script("out a\nwait-file " + gate + "\nout b\nexit 4\n")},
                       {"ZANT_FAKEPROG_RECORD", Record()}};
  win::TChildProcess child;
  ASSERT_TRUE(child.Start(info));
  EXPECT_EQ(child.ExitCode(), win::STILL_ACTIVE);
  // The second argument lets output end the wait. The later wait leaves it out and returns only on
  // exit.
  EXPECT_EQ(child.WaitFor(win::INFINITE_WAIT, true), win::TWaitResult::OutputReady);
  std::string out;
  // Read appends to out and returns the number of bytes added, which is why "a" is still there
  // when "b" arrives.
  EXPECT_EQ(child.Read(win::TOutputStream::StdOutput, out), 1u);
  EXPECT_EQ(out, "a");
  // Nothing waits now: reading returns at once, the stream is not at its end.
  EXPECT_EQ(child.BytesAvailable(win::TOutputStream::StdOutput), 0u);
  EXPECT_EQ(child.Read(win::TOutputStream::StdOutput, out), 0u);
  EXPECT_FALSE(child.AtEnd(win::TOutputStream::StdOutput));
  EXPECT_TRUE(child.Running());

  rtl::WriteFileAtomic(gate, "");
  EXPECT_EQ(child.WaitFor(win::INFINITE_WAIT), win::TWaitResult::Exited);
  child.Read(win::TOutputStream::StdOutput, out);
  // One read can collect the "b" and the next one meet the end of the stream, which AtEnd then
  // reports.
  child.Read(win::TOutputStream::StdOutput, out);
  EXPECT_EQ(out, "ab");
  EXPECT_TRUE(child.AtEnd(win::TOutputStream::StdOutput));
  EXPECT_EQ(child.ExitCode(), 4u);
}

TEST_F(FakeProgram, TerminateEndsTheWholeGroup) {
  // A shell that starts fakeprog in the background: terminating the shell must take the grandchild along.
  win::TProcessStartInfo info;
  // With -c, the shell takes the first argument after the command text as $0, here the path of
  // fakeprog. The wait keeps the shell alive as the parent.
  info.CommandLine = win::BuildCommandLine("/bin/sh", {"-c", "\"$0\" & wait", kFakeProg});
  info.SetVariables = {{"ZANT_FAKEPROG_SCRIPT", Script("sleep 600000\n")}, {"ZANT_FAKEPROG_RECORD", Record()}};
  win::TChildProcess child;
  ASSERT_TRUE(child.Start(info));
  ASSERT_TRUE(Eventually([&] { return Exists(Record()); }));
  long long grandchild = Runs()[0]["pid"].get<long long>();
  EXPECT_FALSE(ProcessEnded(grandchild));
  EXPECT_TRUE(child.Terminate(1));
  EXPECT_EQ(child.ExitCode(), 1u);
  EXPECT_FALSE(child.Running());
  // Terminate doesn't promise that the grandchild is gone the moment it returns, so the check is
  // repeated.
  EXPECT_TRUE(Eventually([&] { return ProcessEnded(grandchild); }));
  EXPECT_TRUE(child.Terminate(5));  // already ended: nothing to do, the code stays
  EXPECT_EQ(child.ExitCode(), 1u);
}

TEST_F(FakeProgram, StartFailuresAreReportedWithWindowsCodes) {
  std::string plain = FDir / "plain.txt";
  rtl::WriteFileAtomic(plain, "not a program");
  ::chmod(plain.c_str(), 0644);
  // Command line, working folder and expected code. A file without the execute bit and a folder
  // are both refused access, a missing working folder has a code of its own, and a line of blanks
  // names no program.
  const std::tuple<std::string, std::string, win::DWORD> cases[] = {
      {win::BuildCommandLine(FDir / "missing.exe", {}), "", win::ERROR_FILE_NOT_FOUND},
      {"zant-no-such-program-anywhere arg", "", win::ERROR_FILE_NOT_FOUND},
      {win::BuildCommandLine(plain, {}), "", win::ERROR_ACCESS_DENIED},
      {win::BuildCommandLine(FDir.Path(), {}), "", win::ERROR_ACCESS_DENIED},
      {Command(), FDir / "no-such-folder", win::ERROR_DIRECTORY},
      {"   ", "", win::ERROR_INVALID_PARAMETER},
  };
  for (const auto& [line, folder, code] : cases) {
    win::TProcessStartInfo info;
    info.CommandLine = line;
    info.WorkingDirectory = folder;
    win::TChildProcess child;
    EXPECT_FALSE(child.Start(info)) << line;
    // Read before Started and Terminate are called, as either could change the code.
    EXPECT_EQ(win::GetLastError(), code) << line;
    EXPECT_FALSE(child.Started());
    // False for a child that never started, unlike one that has already ended, where Terminate
    // succeeds.
    EXPECT_FALSE(child.Terminate(1));
  }
  auto result = win::RunProcessCapture(win::BuildCommandLine(FDir / "missing.exe", {}), 1000);
  EXPECT_FALSE(result.Started);
  // The capture carries the code and the text in its result, so callers needn't ask GetLastError.
  EXPECT_EQ(result.ErrorCode, win::ERROR_FILE_NOT_FOUND);
  EXPECT_NE(result.ErrorMessage.find("missing.exe"), std::string::npos);
}

}  // namespace
