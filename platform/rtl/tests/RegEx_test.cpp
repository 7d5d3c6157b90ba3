// Tests for the PCRE2-based TRegEx: options, groups, positions, replacement forms, split, errors, cache, threads.
#include "rtl/RegEx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace rtl;

// Several rows come in pairs where one option flips the result for the same input and pattern. In
// "abc", x* can match nothing but the empty string, so roNotEmpty leaves no match at all.
TEST(RegEx, OptionsChangeWhatMatches) {
  struct Case {
    const char* input;
    const char* pattern;
    TRegExOptions options;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"Hello", "hello", roNone, false},
      {"Hello", "hello", roIgnoreCase, true},
      {"\xC3\x84pfel", "\xC3\xA4pfel", roIgnoreCase, true},  // case folding beyond ASCII
      {"a\r\nb", "^b$", roNone, false},
      {"a\r\nb", "^b$", roMultiLine, true},
      {"a\r\nb\r\n", "^a$", roMultiLine, true},  // $ before CR LF
      {"a\nb", "a.b", roNone, false},
      {"a\nb", "a.b", roSingleLine, true},
      {"ab", "a b # comment", roIgnorePatternSpace, true},
      {"ab", "a b", roNone, false},
      {"\xC3\xA9", "^\\w$", roNone, false},  // \w is ASCII unless asked
      {"\xC3\xA9", "^\\w$", roUnicodeProperties, true},
      {"\xC3\xA9", "^.$", roNone, true},  // UTF mode: one character
      {"abc", "x*", roNone, true},
      {"abc", "x*", roNotEmpty, false},
      {"bad \xFF utf8 ok", "ok", roNone, true},  // invalid UTF-8 in the input does not raise
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TRegEx::IsMatch(c.input, c.pattern, c.options), c.matches) << c.pattern << " on " << c.input;
  }
}

// Index is one-based and ByteOffset zero-based: the five bytes of "key: " put the match at offset
// 5 and index 6. Group 3 is the "2" at byte 17, hence index 18.
TEST(RegEx, MatchGivesGroupsByNumberAndName) {
  TMatch m = TRegEx::Match("key: version = 1.2.3;", R"((?<name>\w+)\s*=\s*(\d+)\.(\d+)(x)?)");
  ASSERT_TRUE(m.Success());
  EXPECT_EQ(m.Value(), "version = 1.2");
  EXPECT_EQ(m.Index(), 6u);
  EXPECT_EQ(m.Length(), 13u);
  EXPECT_EQ(m.ByteOffset(), 5u);
  const TGroupCollection& g = m.Groups();
  // Group 0 is the whole match, so four groups in the pattern make a Count of 5. The optional (x)?
  // keeps its slot without taking part and answers an unsuccessful group, while index 5 raises.
  ASSERT_EQ(g.Count(), 5u);
  EXPECT_EQ(g[0].Value(), m.Value());
  EXPECT_EQ(g[1].Value(), "version");
  EXPECT_EQ(g["name"].Value(), "version");
  EXPECT_EQ(g[2].Value(), "1");
  EXPECT_EQ(g[3].Value(), "2");
  EXPECT_EQ(g[3].Index(), 18u);
  EXPECT_FALSE(g[4].Success());
  EXPECT_EQ(g[4].Value(), "");
  EXPECT_THROW(g[5], ERegularExpressionError);
  EXPECT_THROW(g["nope"], ERegularExpressionError);
  TGroup named;
  EXPECT_TRUE(g.TryGetNamedGroup("name", named));
  EXPECT_FALSE(g.TryGetNamedGroup("nope", named));

  TMatch none = TRegEx::Match("abc", "\\d");
  EXPECT_FALSE(none.Success());
  EXPECT_EQ(none.Value(), "");
  // NextMatch on a failed match answers another failed match, so a loop can test Success alone.
  EXPECT_FALSE(none.NextMatch().Success());
}

TEST(RegEx, ExplicitCaptureKeepsOnlyNamedGroups) {
  TMatch m = TRegEx::Match("ab", "(a)(?<second>b)", roExplicitCapture);
  ASSERT_TRUE(m.Success());
  // The plain (a) must still match but loses its number, which leaves group 0 and second.
  EXPECT_EQ(m.Groups().Count(), 2u);
  EXPECT_EQ(m.Groups()["second"].Value(), "b");
}

TEST(RegEx, IndexCountsUtf16UnitsAndByteOffsetBytes) {
  // "ä" is 2 bytes / 1 unit, the emoji 4 bytes / 2 units.
  const std::string input = "\xC3\xA4\xF0\x9F\x98\x80x\xF0\x9F\x98\x80y";
  TMatchCollection all = TRegEx::Matches(input, "[xy]|\\x{1F600}");
  ASSERT_EQ(all.size(), 4u);
  struct Expect {
    size_t index, length, byteOffset;
  };
  // The first emoji starts after 2 bytes or 1 unit, giving offset 2 and index 2; x follows after 6
  // bytes or 3 units, giving offset 6 and index 4.
  const std::vector<Expect> expected = {{2, 2, 2}, {4, 1, 6}, {5, 2, 7}, {7, 1, 11}};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].Index(), expected[i].index) << i;
    EXPECT_EQ(all[i].Length(), expected[i].length) << i;
    EXPECT_EQ(all[i].ByteOffset(), expected[i].byteOffset) << i;
  }
}

TEST(RegEx, MatchesAndNextMatchStepOverEmptyMatches) {
  std::vector<size_t> starts;
  // x* matches empty before each letter and once more at the end, index 4 being one past the last
  // character.
  for (const TMatch& m : TRegEx::Matches("abc", "x*")) starts.push_back(m.Index());
  EXPECT_EQ(starts, (std::vector<size_t>{1, 2, 3, 4}));

  // An empty match does not swallow the non-empty one at the same place, and CR LF counts as one step.
  std::vector<std::string> values;
  // The values come from a, CR, b and the end of the input; a stop between CR and LF would add a
  // fifth.
  for (const TMatch& m : TRegEx::Matches("a\r\nb", "b*")) values.push_back(m.Value());
  EXPECT_EQ(values, (std::vector<std::string>{"", "", "b", ""}));

  TMatch m = TRegEx::Match("1 22 333", "\\d+");
  std::vector<std::string> nums;
  for (; m.Success(); m = m.NextMatch()) nums.push_back(m.Value());
  EXPECT_EQ(nums, (std::vector<std::string>{"1", "22", "333"}));
}

TEST(RegEx, ReplacementForms) {
  struct Case {
    const char* input;
    const char* pattern;
    const char* replacement;
    const char* result;
  };
  // With eleven groups $11 is group 11, but with a single group $10 reads as $1 and a literal 0.
  // In the last row x* matches empty at four places in "aaa", so four dashes go in.
  const std::vector<Case> cases = {
      {"John Smith", "(\\w+) (\\w+)", "$2, $1", "Smith, John"},
      {"John Smith", "(?<first>\\w+) (?<last>\\w+)", "${last} ${first}", "Smith John"},
      {"abc", "b", "[$0]", "a[b]c"},
      {"abc", "b", "[$&]", "a[b]c"},
      {"price 5", "\\d", "$$$0", "price $5"},
      {"ab", "(a)(x)?", "<$2>", "<>b"},                  // group that did not take part
      {"ab", "(a)", "$7", "$7b"},                        // group the pattern lacks stays literal
      {"ab", "(a)", "${nope}", "${nope}b"},
      {"abcdefghijk", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "$11$10$1", "kja"},
      {"ab", "(a)", "$10", "a0b"},                       // $1 then "0" when there is no group 10
      {"ab", "(a)", "${1}0", "a0b"},
      {"ab", "(a)", "cost $", "cost $b"},
      {"a.b.c", "\\.", "/", "a/b/c"},
      {"aaa", "x*", "-", "-a-a-a-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TRegEx::Replace(c.input, c.pattern, c.replacement), c.result) << c.pattern << " -> " << c.replacement;
  }
  EXPECT_EQ(TRegEx("a").Replace("aaaa", "b", 2), "bbaa");
}

TEST(RegEx, ReplaceWithEvaluator) {
  std::string out = TRegEx::Replace("1 2 30", "\\d+", [](const TMatch& m) {
    return std::to_string(std::stoi(m.Value()) * 2);
  });
  EXPECT_EQ(out, "2 4 60");
}

TEST(RegEx, SplitKeepsEmptyPartsAndHonoursCount) {
  struct Case {
    const char* input;
    const char* pattern;
    int count;
    std::vector<std::string> parts;
  };
  // A count of 0 sets no limit; 2 gives at most two parts, the last holding the unsplit rest. The
  // empty pattern cuts between letters without empty parts at either end. Empty input gives one
  // empty part, where rtl::SplitString gives none.
  const std::vector<Case> cases = {
      {"a,b,,c", ",", 0, {"a", "b", "", "c"}},
      {",a,", ",", 0, {"", "a", ""}},
      {"a1b22c", "\\d+", 0, {"a", "b", "c"}},
      {"a;b;c;d", ";", 2, {"a", "b;c;d"}},
      {"", ",", 0, {""}},
      {"abc", "", 0, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TRegEx(c.pattern).Split(c.input, c.count), c.parts) << c.input << " / " << c.pattern;
  }
  EXPECT_EQ(TRegEx::Split("x  y", "\\s+"), (std::vector<std::string>{"x", "y"}));
}

TEST(RegEx, BadPatternRaisesWithOffsetAndMessage) {
  try {
    // The constructor already compiles the pattern. Offset 4 is the end of "ab(c", where the
    // closing parenthesis was still awaited.
    TRegEx re("ab(c");
    FAIL() << "no exception";
  } catch (const ERegularExpressionError& e) {
    EXPECT_EQ(e.Message(), "Error in regular expression at offset 4: missing closing parenthesis");
    EXPECT_STREQ(e.ClassName(), "ERegularExpressionError");
  }
  EXPECT_THROW(TRegEx::IsMatch("x", "[z-a]"), ERegularExpressionError);
  EXPECT_THROW(TRegEx::IsMatch("x", "(?<n>a)(?<n>b)"), ERegularExpressionError);
  // The pattern must be valid UTF-8, although the same byte is tolerated in the input.
  EXPECT_THROW(TRegEx::IsMatch("x", "\xFF"), ERegularExpressionError);
}

TEST(RegEx, EscapedTextMatchesLiterally) {
  const std::string nasty = "C:\\Program Files (x86)\\a+b.[c]{1}^$|?*#-\t\r\n";
  std::string pattern = "^" + TRegEx::Escape(nasty) + "$";
  EXPECT_TRUE(TRegEx::IsMatch(nasty, pattern));
  // With this option bare blanks would be dropped and # would start a comment, so Escape has to
  // cover them too.
  EXPECT_TRUE(TRegEx::IsMatch(nasty, pattern, roIgnorePatternSpace));
  // Here "a+b" became "aab", which an unescaped plus would accept.
  EXPECT_FALSE(TRegEx::IsMatch("C:\\Program Files (x86)\\aab.[c]{1}^$|?*#-\t\r\n", pattern));
}

TEST(RegEx, CacheIsBoundedAndSharedAcrossThreads) {
  for (int i = 0; i < static_cast<int>(TRegEx::kCacheCapacity) + 50; ++i) TRegEx::IsMatch("x", "p" + std::to_string(i));
  EXPECT_LE(TRegEx::CacheSize(), TRegEx::kCacheCapacity);

  TRegEx shared("(\\d+)-(\\d+)");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is shared by reference
    // among eight threads, which is why the counter is atomic and the joins come before it is
    // read.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string a = std::to_string(t), b = std::to_string(i);
        TMatch m = shared.Match("id " + a + "-" + b);
        if (!m.Success() || m.Groups()[1].Value() != a || m.Groups()[2].Value() != b) ++wrong;
        if (!TRegEx::IsMatch(b, "^" + std::to_string(i % 300) + "$")) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(RegEx, CatastrophicBacktrackingRaisesInsteadOfHanging) {
  std::string input(40, 'a');
  input += '!';
  // The final ! keeps $ from matching, so the engine would have to try a huge number of ways to
  // share 40 letters among the groups. Giving up must show as an exception, not as a plain false.
  EXPECT_THROW(TRegEx::IsMatch(input, "^(a|aa)*(a|aa)*(a|aa)*(a|aa)*$"), ERegularExpressionError);
}
