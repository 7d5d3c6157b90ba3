// Helpers of the console programs' tests.
#include "CliTestSupport.h"

#include <stdexcept>

#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "win/CommandLine.h"
#include "win/Process.h"

namespace clitest {

// Runs a program to its end and captures what it printed, and reads and writes the small text
// files the tests work with. A program that cannot start or runs past the limit raises, so a
// returned TRun holds the output of a finished process. Standard error is kept apart from standard
// output, so tests can check each.
TRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                const TEnvironment& set, const std::vector<std::string>& removed) {
  win::TCaptureOptions options;
  options.WorkingDirectory = dir;
  options.MergeErrorOutput = false;
  options.SetVariables = set;
  options.RemovedVariables = removed;
  win::TProcessCapture capture = win::RunProcessCapture(win::BuildCommandLine(program, args), 60000, options);
  if (!capture.Started) throw std::runtime_error("cannot start " + program + ": " + capture.ErrorMessage);
  if (capture.TimedOut) throw std::runtime_error(program + " did not end within a minute");
  return {capture.Output, capture.ErrorOutput, int(capture.ExitCode)};
}

std::string Expand(std::string text, const std::string& dir) {
  return rtl::StringReplace(text, "{dir}", dir, rtl::rfReplaceAll);
}

std::string WriteText(const std::string& path, const std::string& text) {
  rtl::WriteFileAtomic(path, text);
  return path;
}

// A missing file reads as empty, so a call record that was never written gives no lines.
std::string ReadText(const std::string& path) { return rtl::FileExists(path) ? rtl::ReadFileBytes(path) : ""; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Empty lines in the middle are kept: "a\n\nb" gives three entries.
    start = end + 1;
  }
  return lines;
}

}  // namespace clitest
