// UTF-8 / UTF-16 conversion and the Delphi string routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Strings.h"

namespace {

TEST(Strings, Utf16ConversionReplacesIllFormedInput) {
  struct TRow {
    const char* Name;
    std::string Utf8;
    std::u16string Utf16;
  };
  // A sequence that starts well but breaks off gives one U+FFFD, as E2 82 before "z" does. In the
  // overlong, surrogate and too large forms no byte begins a valid sequence, so each gives its
  // own: ED A0 80 becomes three.
  const std::vector<TRow> rows = {
      {"ascii", "abc", u"abc"},
      {"umlaut", "\xC3\xA4", u"\u00E4"},
      {"euro", "\xE2\x82\xAC", u"\u20AC"},
      {"outside the BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated 3-byte", "\xE2\x82z", u"\uFFFDz"},
      {"truncated at end", "a\xF0\x9F\x98", u"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
  };
  for (const TRow& r : rows) {
    EXPECT_EQ(rtl::Utf8ToUtf16(r.Utf8), r.Utf16) << r.Name;
    // Utf16Length has to agree with the real conversion, replacements included; the emoji counts
    // as 2.
    EXPECT_EQ(rtl::Utf16Length(r.Utf8), r.Utf16.size()) << r.Name;
    // This works because no row holds a genuine U+FFFD, so finding one means that something was
    // replaced.
    EXPECT_EQ(rtl::IsValidUtf8(r.Utf8), r.Utf16.find(u'\uFFFD') == std::u16string::npos) << r.Name;
  }
  EXPECT_EQ(rtl::Utf16ToUtf8(u"a\u00E4\u20AC\U0001F600"), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  // The literal is split because "b" is a hex digit and would be read as part of \xBD.
  EXPECT_EQ(rtl::Utf16ToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  const char16_t reversed[] = {0xDC00, 0xD800, 0};
  EXPECT_EQ(rtl::Utf16ToUtf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Strings, AnsiCodePageRoundTripsEveryByteAndReportsWhatItCannotHold) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = rtl::AnsiToUtf8(all);
  EXPECT_TRUE(rtl::IsValidUtf8(utf8));
  bool lossless = false;
  // The flag starts as false, so the check after this shows that the call set it to true; the
  // lossy conversion below must set it back.
  EXPECT_EQ(rtl::Utf8ToAnsi(utf8, &lossless), all);
  EXPECT_TRUE(lossless);
  EXPECT_EQ(rtl::AnsiToUtf8("\x80\xE4\x9F"), "\xE2\x82\xAC\xC3\xA4\xC5\xB8");  // euro, a-umlaut, Y-diaeresis
  EXPECT_EQ(rtl::Utf8ToAnsi("a\xE2\x82\xAC\xE2\x86\x92\xFF", &lossless), "a\x80??");  // an arrow and a bad byte
  EXPECT_FALSE(lossless);
}

TEST(Strings, TrimRemovesControlCharactersAndSpaces) {
  // The length 5 is given because the text starts with a NUL, which would otherwise end it at
  // once. The DEL at the end stops the trimming, so the 0x1F and the space before it stay too.
  const std::string padded = std::string("\0\t \r\n", 5) + "a b" + "\x1F \x7F";
  EXPECT_EQ(rtl::Trim(padded), "a b\x1F \x7F");  // DEL is above the space and stays
  EXPECT_EQ(rtl::Trim("  \t a b \r\n"), "a b");
  EXPECT_EQ(rtl::TrimLeft("  a  "), "a  ");
  EXPECT_EQ(rtl::TrimRight("  a  "), "  a");
  EXPECT_EQ(rtl::Trim("   "), "");
  EXPECT_EQ(rtl::Trim(" \xC2\xA0x\xC2\xA0 "), "\xC2\xA0x\xC2\xA0");  // a no-break space is text
}

TEST(Strings, TextComparisonsFoldAsciiOnly) {
  struct TRow {
    const char* A;
    const char* B;
    int Text;  // sign of CompareText
    int Str;   // sign of CompareStr
  };
  // Without folding '_' (0x5F) comes before 'a' (0x61), so the two comparisons disagree on that
  // row.
  const TRow rows[] = {
      {"abc", "ABC", 0, 1},
      {"abc", "abd", -1, -1},
      {"ab", "abc", -1, -1},
      {"", "", 0, 0},
      {"_", "a", 1, -1},  // Delphi folds to upper case: '_' (0x5F) sorts after 'A' (0x41)
      {"\xC3\xA4", "\xC3\x84", 1, 1},  // ä and Ä are not folded
      {"Zant", "zANT", 0, -1},
  };
  // Reduces results to -1, 0 or 1, since the size of a comparison result is not part of what is
  // tested.
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (const TRow& r : rows) {
    EXPECT_EQ(sign(rtl::CompareText(r.A, r.B)), r.Text) << r.A << " / " << r.B;
    // Swapping the arguments must flip the sign; a comparison without this could not be used for
    // sorting.
    EXPECT_EQ(sign(rtl::CompareText(r.B, r.A)), -r.Text) << r.B << " / " << r.A;
    EXPECT_EQ(rtl::SameText(r.A, r.B), r.Text == 0) << r.A << " / " << r.B;
    EXPECT_EQ(sign(rtl::CompareStr(r.A, r.B)), r.Str) << r.A << " / " << r.B;
    EXPECT_EQ(rtl::SameStr(r.A, r.B), r.Str == 0) << r.A << " / " << r.B;
  }
  EXPECT_EQ(rtl::UpperCase("abc\xC3\xA4z"), "ABC\xC3\xA4Z");
  EXPECT_EQ(rtl::LowerCase("ABC\xC3\x84Z"), "abc\xC3\x84z");
}

TEST(Strings, AnsiCaseMapsUserVisibleLetters) {
  struct TRow {
    const char* Lower;
    const char* Upper;
  };
  // Each pair is tested in both directions, so it must map one to one.
  const TRow pairs[] = {
      {"\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\x84\xC3\x96\xC3\x9C"},  // äöü ÄÖÜ
      {"\xC3\xA9\xC3\xA8\xC3\xB1", "\xC3\x89\xC3\x88\xC3\x91"},  // éèñ
      {"\xC3\xBF", "\xC5\xB8"},                                  // ÿ Ÿ
      {"\xC4\x81\xC5\x82\xC5\xBE", "\xC4\x80\xC5\x81\xC5\xBD"},  // āłž Ā Ł Ž
      {"\xCE\xB1\xCF\x89", "\xCE\x91\xCE\xA9"},                  // αω
      {"\xD0\xB6\xD1\x91", "\xD0\x96\xD0\x81"},                  // жё
      {"abc", "ABC"},
  };
  for (const TRow& r : pairs) {
    EXPECT_EQ(rtl::AnsiUpperCase(r.Lower), r.Upper) << r.Lower;
    EXPECT_EQ(rtl::AnsiLowerCase(r.Upper), r.Lower) << r.Upper;
  }
  // The literals are split because "e" and "E" are hex digits and would extend \x9F.
  EXPECT_EQ(rtl::AnsiUpperCase("stra\xC3\x9F" "e"), "STRA\xC3\x9F" "E");  // ß has no one-letter capital
  EXPECT_EQ(rtl::AnsiUpperCase("\xC3\xB7\xC3\x97"), "\xC3\xB7\xC3\x97");   // ÷ and × are not letters
  EXPECT_EQ(rtl::AnsiUpperCase("a\xFFz"), "A\xFFZ");                        // bytes that are not UTF-8 stay
}

TEST(Strings, StartsEndsContainsTakeDelphisArgumentOrder) {
  // The part to look for comes first and the text to search second.
  EXPECT_TRUE(rtl::StartsText("ZANT", "zant tools"));
  EXPECT_FALSE(rtl::StartsStr("ZANT", "zant tools"));
  EXPECT_TRUE(rtl::StartsStr("zant", "zant tools"));
  EXPECT_TRUE(rtl::EndsText(".DPROJ", "a/Project1.dproj"));
  EXPECT_FALSE(rtl::EndsStr(".DPROJ", "a/Project1.dproj"));
  EXPECT_TRUE(rtl::ContainsText("Hello World", "o w"));
  EXPECT_FALSE(rtl::ContainsStr("Hello World", "o w"));
  EXPECT_TRUE(rtl::StartsText("", "x"));
  // A part longer than the text is simply not found.
  EXPECT_FALSE(rtl::StartsText("long text", "long"));
  EXPECT_FALSE(rtl::EndsText("long text", "text"));
}

TEST(Strings, PosIsOneBasedAndZeroWhenAbsent) {
  struct TRow {
    const char* Sub;
    const char* S;
    int Offset;
    int Want;
  };
  // Offset is one-based as well: a search from 3 in "abcb" finds the second "b" at 4. An empty
  // part, an offset of 0 and one past the end all give 0. Since "\xC3\xA4" takes two bytes, "=" is
  // at 3.
  const TRow rows[] = {
      {"b", "abcb", 1, 2}, {"b", "abcb", 3, 4}, {"b", "abcb", 5, 0}, {"x", "abc", 1, 0},
      {"", "abc", 1, 0},   {"a", "abc", 0, 0},  {"abc", "abc", 1, 1}, {"=", "\xC3\xA4=1", 1, 3},  // bytes
  };
  for (const TRow& r : rows) EXPECT_EQ(rtl::Pos(r.Sub, r.S, r.Offset), r.Want) << r.Sub << " in " << r.S;
}

TEST(Strings, StringReplaceFlags) {
  using rtl::rfIgnoreCase;
  using rtl::rfReplaceAll;
  // With no flags the first occurrence is replaced and case matters.
  EXPECT_EQ(rtl::StringReplace("a-b-c", "-", "+", 0), "a+b-c");
  EXPECT_EQ(rtl::StringReplace("a-b-c", "-", "+", rfReplaceAll), "a+b+c");
  EXPECT_EQ(rtl::StringReplace("aXbxc", "x", "_", rfReplaceAll), "aXb_c");
  EXPECT_EQ(rtl::StringReplace("aXbxc", "x", "_", rfReplaceAll | rfIgnoreCase), "a_b_c");
  EXPECT_EQ(rtl::StringReplace("aXbxc", "x", "_", rfIgnoreCase), "a_bxc");
  EXPECT_EQ(rtl::StringReplace("aaa", "a", "aa", rfReplaceAll), "aaaaaa");  // replaced text is not searched again
  // An empty search text matches nowhere, so the input comes back as it was.
  EXPECT_EQ(rtl::StringReplace("abc", "", "x", rfReplaceAll), "abc");
  EXPECT_EQ(rtl::StringReplace("%PATH%;%path%", "%path%", "/bin", rfReplaceAll | rfIgnoreCase), "/bin;/bin");
}

TEST(Strings, SplitStringKeepsEmptyParts) {
  using V = std::vector<std::string>;
  // The second argument is a set of single-character delimiters, not one longer separator.
  EXPECT_EQ(rtl::SplitString("a,b;c", ",;"), (V{"a", "b", "c"}));
  EXPECT_EQ(rtl::SplitString(",a,,b,", ","), (V{"", "a", "", "b", ""}));
  EXPECT_EQ(rtl::SplitString("", ","), V{});
  EXPECT_EQ(rtl::SplitString("abc", ","), V{"abc"});
  EXPECT_EQ(rtl::SplitString("a\xC2\xA7" "b|c", "\xC2\xA7|"), (V{"a", "b", "c"}));  // a two-byte delimiter
  // All three letters share the lead byte C3, so comparing single bytes would cut at each of them;
  // delimiters have to be compared as whole characters.
  EXPECT_EQ(rtl::SplitString("\xC3\xA4\xC3\xB6", "\xC3\xA5"), V{"\xC3\xA4\xC3\xB6"});  // never splits inside a character
}

TEST(Strings, QuotingRoundTrips) {
  EXPECT_EQ(rtl::QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(rtl::QuotedStr(""), "''");
  EXPECT_EQ(rtl::QuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
  struct TRow {
    const char* In;
    const char* Want;
  };
  // Text after the closing quote is dropped, so "'abc'def" gives "abc". Input without an opening
  // or a closing quote comes back unchanged, and so does "''x", where the quoted part is empty and
  // more text follows.
  const TRow rows[] = {
      {"'it''s'", "it's"}, {"'abc'def", "abc"}, {"''", ""},      {"abc", "abc"},
      {"'abc", "'abc"},    {"", ""},            {"''x", "''x"}, {"'a''b'", "a'b"},
  };
  for (const TRow& r : rows) EXPECT_EQ(rtl::DequotedStr(r.In, '\''), r.Want) << r.In;
}

TEST(Strings, PartsCountUtf16Units) {
  const std::string s = "a\xC3\xA4" "\xF0\x9F\x98\x80" "b";  // a ä 😀 b: 1 + 1 + 2 + 1 units
  EXPECT_EQ(rtl::Utf16Length(s), 5u);
  EXPECT_EQ(rtl::LeftStr(s, 2), "a\xC3\xA4");
  EXPECT_EQ(rtl::LeftStr(s, 3), "a\xC3\xA4");  // half of the pair is left out, not cut
  EXPECT_EQ(rtl::LeftStr(s, 4), "a\xC3\xA4\xF0\x9F\x98\x80");
  EXPECT_EQ(rtl::LeftStr(s, 99), s);
  EXPECT_EQ(rtl::LeftStr(s, 0), "");
  EXPECT_EQ(rtl::LeftStr(s, -1), "");
  EXPECT_EQ(rtl::RightStr(s, 1), "b");
  // Counted from the end, "b" is one unit and the emoji two. Asking for 2 would cut the pair, so
  // that gives just "b".
  EXPECT_EQ(rtl::RightStr(s, 3), "\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(rtl::RightStr(s, 2), "b");
  EXPECT_EQ(rtl::RightStr(s, 9), s);
  EXPECT_EQ(rtl::MidStr(s, 2, 1), "\xC3\xA4");
  // Start is one-based in units: the emoji begins at unit 3, and with "b" it fills the three units
  // asked for.
  EXPECT_EQ(rtl::MidStr(s, 3, 3), "\xF0\x9F\x98\x80" "b");
  // A start below 1 counts as 1, and one past the end gives "".
  EXPECT_EQ(rtl::MidStr(s, 0, 2), "a\xC3\xA4");
  EXPECT_EQ(rtl::MidStr(s, 6, 2), "");
  EXPECT_EQ(rtl::StringOfChar('-', 3), "---");
  EXPECT_EQ(rtl::StringOfChar('-', -3), "");
}

TEST(Strings, IsValidIdent) {
  struct TRow {
    const char* S;
    bool Plain, Dotted;
  };
  // With dots allowed, each part must be an identifier by itself, so empty parts and parts that
  // start with a digit fail. Letters outside ASCII are refused in both modes.
  const TRow rows[] = {
      {"TForm1", true, true},   {"_x", true, true},      {"1abc", false, false}, {"", false, false},
      {"a b", false, false},    {"a.b", false, true},    {"a..b", false, false}, {".a", false, false},
      {"a.", false, false},     {"Zant.Plugin.Base", false, true}, {"a.1b", false, false},
      {"\xC3\xA4", false, false},
  };
  for (const TRow& r : rows) {
    EXPECT_EQ(rtl::IsValidIdent(r.S), r.Plain) << r.S;
    EXPECT_EQ(rtl::IsValidIdent(r.S, true), r.Dotted) << r.S;
  }
}

}  // namespace
