// Helpers of the console programs' tests: temporary folders, program runs, the fake engine's script and calls.
#pragma once

#include "ZantTest.h"

#include <string>
#include <utility>
#include <vector>

namespace clitest {

using zant::test::TTempDir;

struct TRun {
  std::string Output;       // standard output
  std::string ErrorOutput;  // standard error
  int ExitCode = -1;
};

using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// Runs program with args in folder dir to its end (a minute at most) with these variables set and those removed.
TRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                const TEnvironment& set = {}, const std::vector<std::string>& removed = {});

// Every "{dir}" in text replaced by dir.
std::string Expand(std::string text, const std::string& dir);

std::string WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

// The lines of text (a last line without a line break counts; a text ending in "\n" has no empty last line).
std::vector<std::string> Lines(const std::string& text);

}  // namespace clitest
