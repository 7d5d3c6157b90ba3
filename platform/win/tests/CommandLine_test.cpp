// Windows command-line splitting and the quoting that must be its exact inverse.
#include "win/CommandLine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rtl/Exception.h"

namespace {

using Args = std::vector<std::string>;

// One row of the splitting table: a raw line and the arguments it must give, program name first.
// An empty Expected means that not even a program name comes out.
struct TSplitCase {
  const char* Line;
  Args Expected;
};

// After the program name, backslashes are special only before a quote: each pair gives one
// backslash, and an odd one left over makes the quote literal. Three before a quote therefore give
// a backslash and a quote, while four give two backslashes and a quote that opens a group, which
// keeps the blank in "b c" inside the argument.
TEST(CommandLine, SplitsByTheWindowsRules) {
  const TSplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {R"("C:\Program Files\tool.exe" a b)", {R"(C:\Program Files\tool.exe)", "a", "b"}},
      // The program name keeps its backslashes even before a quote.
      {R"(C:\dir\ "x y")", {R"(C:\dir\)", "x y"}},
      {"p  a\t\tb  ", {"p", "a", "b"}},
      {R"(p "a b" c)", {"p", "a b", "c"}},
      {R"(p a"b c"d)", {"p", "ab cd"}},
      {R"(p a\\b)", {"p", R"(a\\b)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p a\\\\"b c")", {"p", R"(a\\b c)"}},
      {R"(p "a\\" b)", {"p", R"(a\)", "b"}},
      {R"(p \"a\")", {"p", R"("a")"}},
      {R"(p "")", {"p", ""}},
      {R"(p "" "")", {"p", "", ""}},
      // Inside a group a doubled quote is one literal quote and ends the group.
      {R"(p "a""b c")", {"p", R"(a"b)", "c"}},
      {R"(p "unterminated arg)", {"p", "unterminated arg"}},
      {R"(p trailing\)", {"p", R"(trailing\)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(win::CommandLineToArgv(c.Line), c.Expected) << "line: " << c.Line;
}

// The second argument forces quotes even on sha256. A backslash at the end is doubled, or it would
// escape the closing quote; one in the middle, as in a\b, stays single.
TEST(CommandLine, QuotesAsTheSigningToolExpects) {
  const std::pair<const char*, const char*> cases[] = {
      {"sha256", R"("sha256")"},
      {"", R"("")"},
      {R"(C:\out dir\)", R"("C:\out dir\\")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\b)", R"("a\b")"},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(win::QuoteArgument(arg, true), quoted) << arg;
}

// Without quotes around it a trailing backslash needs no doubling. The empty argument must be
// quoted, or it would vanish from the line.
TEST(CommandLine, QuotesOnlyWhenNeededByDefault) {
  EXPECT_EQ(win::QuoteArgument("plain"), "plain");
  EXPECT_EQ(win::QuoteArgument(R"(C:\dir\)"), R"(C:\dir\)");
  EXPECT_EQ(win::QuoteArgument("two words"), R"("two words")");
  EXPECT_EQ(win::QuoteArgument(""), R"("")");
  EXPECT_EQ(win::QuoteArgument("tab\there"), "\"tab\there\"");
}

// Backslashes are literal in the program name, so a quote in it cannot be escaped and the call
// must throw. The program is quoted even without a blank, the arguments only when they need it.
TEST(CommandLine, BuildRefusesAProgramWithAQuote) {
  EXPECT_THROW(win::BuildCommandLine("bad\"name", {}), rtl::EArgumentException);
  EXPECT_EQ(win::BuildCommandLine("/bin/tool", {"a b", "c"}), R"("/bin/tool" "a b" c)");
}

// Any argument list survives quoting and splitting, in both quoting modes.
TEST(CommandLine, QuoteThenSplitGivesTheArgumentsBack) {
  // The fixed seed gives the same 3000 lists on each run, so a failure can be repeated.
  std::mt19937 random(20240611);
  const std::string alphabet = "ab \\\"\t'%^&x";
  for (int round = 0; round < 3000; ++round) {
    Args args;
    int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      std::string arg;
      // Lengths run from 0 to 8, so empty arguments come up too.
      int length = static_cast<int>(random() % 9);
      for (int j = 0; j < length; ++j) arg.push_back(alphabet[random() % alphabet.size()]);
      args.push_back(arg);
    }
    for (bool always : {false, true}) {
      // The program name is quoted by hand, as it follows other rules than the arguments.
      std::string line = "\"C:\\Program Files\\prog.exe\"";
      for (const auto& a : args) line += " " + win::QuoteArgument(a, always);
      Args split = win::CommandLineToArgv(line);
      ASSERT_FALSE(split.empty()) << line;
      EXPECT_EQ(split.front(), "C:\\Program Files\\prog.exe");
      EXPECT_EQ(Args(split.begin() + 1, split.end()), args) << "line: " << line;
    }
  }
}

}  // namespace
