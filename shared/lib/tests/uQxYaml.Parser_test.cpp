// Tests of the YAML reader: scalar kinds, quoting, block scalars, layout, anchors and merge keys, errors and bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "ZantTest.h"
#include "uQxYaml.h"

namespace zant::yaml {
namespace {

using zant::test::MessageOf;

// A node as "<class> <text>", so that kind and value are compared at once.
std::string Describe(const TqxYamlRec& ARec) {
  if (!ARec.Exists()) return "<none>";
  const TqxYamlBase* node = ARec.GetNode();
  // NaN and the infinities get fixed words here and do not reach ToString, so the table can spell
  // them nan, inf and -inf. A finite float falls through to the last line: 1e3 becomes
  // "TqxYamlFloat 1000".
  if (const auto* f = dynamic_cast<const TqxYamlFloat*>(node)) {
    if (std::isnan(f->Value())) return "TqxYamlFloat nan";
    if (std::isinf(f->Value())) return f->Value() > 0 ? "TqxYamlFloat inf" : "TqxYamlFloat -inf";
  }
  // The class name is needed because the text alone is ambiguous: 42 and '42' both print as 42,
  // but the first is a TqxYamlInt and the second a TqxYamlStr.
  return std::string(node->ClassName()) + " " + node->ToString();
}

// Text is put behind "v: " and read as the value of a mapping entry. Expected is the string that
// Describe must return for it, class name first.
struct TScalarCase {
  const char* Text;
  const char* Expected;
};

// A text that just misses a number form becomes a string and raises nothing: 0o18 has a digit
// outside octal, 1e has no exponent. Decimal integers that leave the signed 64-bit range turn into
// floats, so 9223372036854775807 is an integer and one more is 9.22337203685478E18. Hexadecimal is
// read as a 64-bit pattern instead: sixteen F digits give -1, while seventeen digits no longer fit
// and stay a string.
const TScalarCase kScalars[] = {
    // null
    {"null", "TqxYamlNull null"},
    {"~", "TqxYamlNull null"},
    {"Null", "TqxYamlStr Null"},
    // Booleans, exact spellings only
    {"true", "TqxYamlBool true"},
    {"True", "TqxYamlBool true"},
    {"TRUE", "TqxYamlBool true"},
    {"yes", "TqxYamlBool true"},
    {"Yes", "TqxYamlBool true"},
    {"YES", "TqxYamlBool true"},
    {"on", "TqxYamlBool true"},
    {"On", "TqxYamlBool true"},
    {"ON", "TqxYamlBool true"},
    {"false", "TqxYamlBool false"},
    {"False", "TqxYamlBool false"},
    {"FALSE", "TqxYamlBool false"},
    {"no", "TqxYamlBool false"},
    {"No", "TqxYamlBool false"},
    {"NO", "TqxYamlBool false"},
    {"off", "TqxYamlBool false"},
    {"Off", "TqxYamlBool false"},
    {"OFF", "TqxYamlBool false"},
    {"tRUE", "TqxYamlStr tRUE"},
    {"y", "TqxYamlStr y"},
    // integers
    {"42", "TqxYamlInt 42"},
    {"-17", "TqxYamlInt -17"},
    {"+5", "TqxYamlInt 5"},
    {"007", "TqxYamlInt 7"},
    {"9223372036854775807", "TqxYamlInt 9223372036854775807"},
    {"-9223372036854775808", "TqxYamlInt -9223372036854775808"},
    {"9223372036854775808", "TqxYamlFloat 9.22337203685478E18"},
    // hexadecimal
    {"0x1F", "TqxYamlInt 31"},
    {"0X1f", "TqxYamlInt 31"},
    {"x1F", "TqxYamlInt 31"},
    {"X1F", "TqxYamlInt 31"},
    {"$1F", "TqxYamlInt 31"},
    {"-0x10", "TqxYamlInt -16"},
    {"0xFFFFFFFFFFFFFFFF", "TqxYamlInt -1"},
    {"0x8000000000000000", "TqxYamlInt -9223372036854775808"},
    {"0x1FFFFFFFFFFFFFFFF", "TqxYamlStr 0x1FFFFFFFFFFFFFFFF"},
    {"0xZZ", "TqxYamlStr 0xZZ"},
    {"0x", "TqxYamlStr 0x"},
    {"x", "TqxYamlStr x"},
    // octal
    {"0o17", "TqxYamlInt 15"},
    {"0O17", "TqxYamlInt 15"},
    {"0o18", "TqxYamlStr 0o18"},
    {"0o", "TqxYamlStr 0o"},
    // floats
    {"1e3", "TqxYamlFloat 1000"},
    {"1.5", "TqxYamlFloat 1.5"},
    {"-2.5E-3", "TqxYamlFloat -0.0025"},
    {"+.5", "TqxYamlFloat 0.5"},
    {"1.", "TqxYamlFloat 1"},
    {"1.2.3", "TqxYamlStr 1.2.3"},
    {"1e", "TqxYamlStr 1e"},
    {".", "TqxYamlStr ."},
    {"1,5", "TqxYamlStr 1,5"},
    // the float words of the number syntax, any case
    {"NAN", "TqxYamlFloat nan"},
    {"nan", "TqxYamlFloat nan"},
    {"NaN", "TqxYamlFloat nan"},
    {"INF", "TqxYamlFloat inf"},
    {"inf", "TqxYamlFloat inf"},
    {"+INF", "TqxYamlFloat inf"},
    {"-Inf", "TqxYamlFloat -inf"},
    // YAML's own special floats, in three spellings each
    {".inf", "TqxYamlFloat inf"},
    {".Inf", "TqxYamlFloat inf"},
    {".INF", "TqxYamlFloat inf"},
    {"-.inf", "TqxYamlFloat -inf"},
    {"-.Inf", "TqxYamlFloat -inf"},
    {"-.INF", "TqxYamlFloat -inf"},
    {".nan", "TqxYamlFloat nan"},
    {".NaN", "TqxYamlFloat nan"},
    {".NAN", "TqxYamlFloat nan"},
    {".nAn", "TqxYamlStr .nAn"},
    {"+.inf", "TqxYamlStr +.inf"},
    // strings
    {"hello world", "TqxYamlStr hello world"},
    {"2024-01-31", "TqxYamlStr 2024-01-31"},
    {"a#b", "TqxYamlStr a#b"},
    {"value # comment", "TqxYamlStr value"},
    {"http://x.org/a:b", "TqxYamlStr http://x.org/a:b"},
    {"*undefined", "TqxYamlStr *undefined"},
    // quoted texts are always strings
    {"'42'", "TqxYamlStr 42"},
    {"\"007\"", "TqxYamlStr 007"},
    {"'true'", "TqxYamlStr true"},
    {"'null'", "TqxYamlStr null"},
    {"'.inf'", "TqxYamlStr .inf"},
    {"''", "TqxYamlStr "},
};

// Each text goes through the whole reader, not just the kind detection, so quotes and trailing
// comments are handled too: "value # comment" must arrive as value, but a#b keeps its # because no
// space stands before it.
TEST(TqxYamlParseHelper, ScalarKindsOfPlainAndQuotedValues) {
  for (const TScalarCase& c : kScalars) {
    // The trace adds the current text to a failure message; without it a failing row of the table
    // could not be told from the others.
    SCOPED_TRACE(c.Text);
    TqxYamlMap map("v: " + std::string(c.Text));
    EXPECT_EQ(Describe(map["v"]), c.Expected);
  }
}

// The detection is called directly here, on a bare text with no key or quotes around it. Empty
// text counts as null, in contrast to the quoted '' of the table above, which is an empty string.
TEST(TqxYamlParseHelper, DetectScalarTypeOfAnEmptyTextIsNull) {
  EXPECT_STREQ(TqxYamlParseHelper::DetectScalarType("")->ClassName(), "TqxYamlNull");
  EXPECT_EQ(Describe(TqxYamlParseHelper::DetectScalarType(" 12")->AsRec()), "TqxYamlInt 12");  // the syntax skips
                                                                                            // leading spaces
}

// Yaml holds the value with its quotes, Expected the decoded UTF-8 bytes. The kind is not compared
// here, just the text.
struct TQuotedCase {
  const char* Yaml;
  const char* Expected;
};

TEST(TqxYamlParseHelper, QuotedStringsAndEscapes) {
  const TQuotedCase cases[] = {
      {R"('it''s')", "it's"},
      {R"('a\tb')", "a\\tb"},
      {R"("a\tb")", "a\tb"},
      {R"("a\qb")", "a\\qb"},
      {R"("\"q\"")", "\"q\""},
      {R"("\\ \/")", "\\ /"},
      {R"("\b\f\n\r")", "\b\f\n\r"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D!")", "\xEF\xBF\xBD!"},
      {R"("\x41\xE9")", "A\xC3\xA9"},
      {"'line one\nline two'", "line one line two"},  // quoted scalars fold across lines
      {"\"a\\\n  b\"", "ab"},
      {"\"\\e\\N\\U0001F600\"", "\x1B\xC2\x85\xF0\x9F\x98\x80"},
      {"\"unterminated", "unterminated"},
      {R"('a "b" c')", "a \"b\" c"},
      {R"("a 'b' c")", "a 'b' c"},
      {"\"\xC3\xA4\"", "\xC3\xA4"},
  };
  for (const TQuotedCase& c : cases) {
    SCOPED_TRACE(c.Yaml);
    TqxYamlMap map("v: " + std::string(c.Yaml));
    EXPECT_EQ(map["v"].AsString(), c.Expected);
  }
}

// Two kinds of exception come out of bad escapes: a parse error when the text ends right after the
// backslash, and a conversion error when the digits are not hexadecimal.
TEST(TqxYamlParseHelper, BadEscapesRaise) {
  // The text has seven characters, the backslash being the last, so the error points at column 8,
  // one past the end, and the excerpt is empty.
  EXPECT_EQ(MessageOf<EqxYamlParseException>([] { TqxYamlMap("v: \"ab\\"); }),
            "Parse error: expected <escape sequence> at line 1 col 8 pos 8 (''...).");
  EXPECT_EQ(MessageOf<rtl::EConvertError>([] { TqxYamlMap("v: \"\\u12G4\""); }), "'$12G4' is not a valid integer value");
  EXPECT_THROW(TqxYamlMap("v: \"\\xZ1\""), rtl::EConvertError);
  EXPECT_EQ(TqxYamlMap("v: \"\\u41").GetChild("v").AsString(), "A");  // fewer than four digits at the end
}

// The first text line sets the indentation that is removed, so a deeper line keeps its surplus:
// four spaces under two leave two. Literal style keeps line breaks; folded style turns a single
// break into a space and a blank line into one break. With no sign after the indicator one final
// break is kept, with - none, with + all of them.
TEST(TqxYamlParseHelper, BlockScalarsLiteralAndFolded) {
  struct TCase {
    const char* Yaml;
    const char* Expected;
  };
  const TCase cases[] = {
      {"v: |\n  one\n\n  two\nnext: 1", "one\n\ntwo\n"},
      {"v: >\n  one\n\n  two\nnext: 1", "one\ntwo\n"},
      {"v: |\n  one\n  two\nnext: 1", "one\ntwo\n"},
      {"v: >\n  one\n  two\nnext: 1", "one two\n"},
      {"v: |\n  keep\n    deeper\n  back\n", "keep\n  deeper\nback\n"},
      {"v: |-  # a comment after the indicator\n  x\n", "x"},
      {"v: |\n\n  after a blank line\n", "\nafter a blank line\n"},
      {"v: |\n  text\n\n\nnext: 1", "text\n"},  // clipped: one final line break
      {"v: |+\n  text\n\n\nnext: 1", "text\n\n\n"},
      {"v: >-\n  text\n\n\nnext: 1", "text"},
      {"v: |\r\n  one\r\n  two\r\nnext: 1", "one\ntwo\n"},
      {"v: |\n  text", "text"},  // no line break at the end of the text, none in the value
      {"v: |\nno indented line\nruns: to the end", ""},  // an empty scalar; the next line is no key
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Yaml);
    TqxYamlMap map(c.Yaml);
    EXPECT_EQ(map["v"].AsString(), c.Expected);
  }
  // The loop above looks at v alone. Here the scalar must also stop at the first line that is not
  // indented, so that next is read as a second key and not swallowed as text.
  TqxYamlMap map("v: |\n  one\n\n  two\nnext: 1");
  EXPECT_EQ(map["next"].AsInt64(), 1);
  EXPECT_EQ(map.ChildCount(), 2);
}

// The class that is constructed decides the outermost node. A sequence given a mapping text takes
// the whole mapping as its one item, which is why the error tests further down can pass mapping
// texts to TqxYamlSeq.
TEST(TqxYamlParseHelper, OneMappingTextReadIntoEitherCollection) {
  TqxYamlMap map("key: value");
  ASSERT_EQ(map.ChildCount(), 1);
  EXPECT_EQ(map["key"].AsString(), "value");
  TqxYamlSeq seq("key: value");
  ASSERT_EQ(seq.ChildCount(), 1);
  EXPECT_EQ(seq.GetItem(0).YamlType(), ytMap);
}

// The parsed tree is written back in flow style, so one string compares structure, order and
// scalars together. Several rows show where reading stops without an error: at a second --- or
// ..., at a line that is no mapping entry, and at an entry whose column fits no open mapping, as
// with c in "a:\n  b: 1\n c: 2". Flow collections left open at the end of the text are closed
// silently.
TEST(TqxYamlParseHelper, LayoutOfBlockCollections) {
  struct TCase {
    const char* Yaml;
    const char* Flow;
  };
  const TCase cases[] = {
      {"a: 1\nb:\n  c: 2\n  d:\n    - x\n    - y\ne: 3", "{a: 1, b: {c: 2, d: [x, y]}, e: 3}"},
      {"list:\n  - name: a\n    v: 1\n  - name: b\n    v: 2", "{list: [{name: a, v: 1}, {name: b, v: 2}]}"},
      {"- - a\n  - b\n- c", "[[a, b], c]"},  // a sequence opened on a dash's line ends with its column
      {"# comment\n\na: 1   # trailing\n\n# more\nb: 2\n", "{a: 1, b: 2}"},
      {"---\na: 1\n---\nb: 2", "{a: 1}"},
      {"a: 1\n...\nb: 2", "{a: 1}"},
      {"key:\nnext: 1", "{key: null, next: 1}"},
      {"key:", "{key: null}"},
      {"key:   # only a comment\n  sub: 1", "{key: {sub: 1}}"},
      {"a: 1\nnot a mapping line\nb: 2", "{a: 1}"},
      {"a:\n  b: 1\n c: 2", "{a: {b: 1}}"},
      {"'quoted key': 1\n\"other\": 2", "{quoted key: 1, other: 2}"},
      {"a: [1, [2, 3], {b: c}]\nd: {e: [f]}", "{a: [1, [2, 3], {b: c}], d: {e: [f]}}"},
      {"a: {x: 1,\n  y: 2}\nb: [1,\n 2]", "{a: {x: 1, y: 2}, b: [1, 2]}"},
      {"a: [1, 2", "{a: [1, 2]}"},
      {"a: {x: 1", "{a: {x: 1}}"},
      {"a: [1,]", "{a: [1]}"},
      {"a: [1,,2]", "{a: [1, null, 2]}"},
      {"a: {x: }", "{a: {x: null}}"},
      {"a: [*x, &y z]", "{a: ['*x', z]}"},
      {"- it's one\n- that's: two", "['it''s one', {that's: two}]"},  // a quote inside a plain text is a character
      {"a: b: c", "{a: {b: c}}"},
      {"seq:\n- a\n- b\nnext: 1", "{seq: [a, b], next: 1}"},  // a sequence may stand at its key's column
      {"a: 1\r\nb:\r\n  c: 'x'\r\n  d:\r\n    - 2\r\n", "{a: 1, b: {c: x, d: [2]}}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Yaml);
    // The helper is used directly so that the text itself decides between a mapping and a sequence
    // at the root; the collection classes would fix that beforehand.
    TqxYamlParseHelper helper(c.Yaml);
    std::unique_ptr<TqxYamlBase> doc = helper.ParseNode(0);
    // ASSERT and not EXPECT, because the next line dereferences the pointer. A failure here leaves
    // the whole test, not just this row.
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->ToYamlFlow(), c.Flow);
  }
}

// Lookup by name finds the first entry, so the second value can be reached by index alone. Code
// that reads by name therefore sees 1, not the later 2.
TEST(TqxYamlParseHelper, DuplicateKeysInABlockMappingGiveTwoEntries) {
  TqxYamlMap map("a: 1\na: 2");
  ASSERT_EQ(map.ChildCount(), 2);
  EXPECT_EQ(map["a"].AsInt64(), 1);
  EXPECT_EQ(map.GetItem(1).AsInt64(), 2);
}

// A tag is stored with its exclamation marks, an anchor without its &. Both may stand before one
// value, and for c they belong to the sequence on the next line. The flow text shows the value
// without either of them.
TEST(TqxYamlParseHelper, TagsAndAnchorsAreKept) {
  TqxYamlMap map("a: !custom value\nb: &anchor 5\nc: !!seq &s\n  - 1");
  EXPECT_EQ(map["a"].GetNode()->Tag(), "!custom");
  EXPECT_EQ(map["a"].AsString(), "value");
  EXPECT_EQ(map["b"].GetNode()->Anchor(), "anchor");
  EXPECT_EQ(map["c"].GetNode()->Tag(), "!!seq");
  EXPECT_EQ(map["c"].GetNode()->Anchor(), "s");
  EXPECT_EQ(map["c"].GetNode()->ToYamlFlow(), "[1]");
}

// An alias is resolved while reading by copying the anchored node. The copy does not carry the
// anchor name, a tag in front of the alias lands on the copy, and an alias to an unknown name
// stays as plain text with its star.
TEST(TqxYamlParseHelper, AliasesGiveEqualButDistinctCopies) {
  TqxYamlMap map("base: &b {x: 1, y: [2]}\ncopy: *b\nmissing: *nothing\ntagged: !t *b");
  TqxYamlBase* base = map["base"].GetNode();
  TqxYamlBase* copy = map["copy"].GetNode();
  EXPECT_NE(base, copy);
  EXPECT_EQ(copy->ToYamlFlow(), base->ToYamlFlow());
  EXPECT_EQ(copy->Anchor(), "");
  EXPECT_EQ(map["missing"].AsString(), "*nothing");
  EXPECT_EQ(map["tagged"].GetNode()->Tag(), "!t");
  // Writing into the copy and then reading the original proves that the copy is deep: the x inside
  // base must still be 1.
  copy->GetByPath("x").GetNode()->SetAsRec(9);
  EXPECT_EQ(base->GetByPath("x").AsInt64(), 1);
}

// An anchor that ends its key's line names the collection that begins on the next line, whether
// that is a block sequence, a block mapping or a flow sequence. The value of use shows that the
// name covers the complete list, not its first item.
TEST(TqxYamlParseHelper, AnAnchoredCollectionOnTheFollowingLines) {
  TqxYamlMap map("list: &l\n  - a\n  - b\nmap: &m\n  k: v\nuse: *l\nflow: &f\n  [1, 2]");
  EXPECT_EQ(map.ToYamlFlow(), "{list: [a, b], map: {k: v}, use: [a, b], flow: [1, 2]}");
}

TEST(TqxYamlParseHelper, MergeKeysAddOnlyMissingKeys) {
  TqxYamlMap map(
      "base: &b\n  x: 1\n  y: 2\n"
      "item:\n  x: 0\n  <<: *b\n  y: 3\n");
  // x stays, y comes from the merge, and the later y is added as a second entry
  EXPECT_EQ(map["item"].GetNode()->ToYamlFlow(), "{x: 0, y: 2, y: 3}");
  // A merge value that is not a mapping has no keys to add. It is kept as an ordinary entry named
  // <<, and nothing is raised.
  TqxYamlMap notAMap("a: &s [1]\nb:\n  <<: *s");
  EXPECT_EQ(notAMap["b"].GetNode()->ToYamlFlow(), "{'<<': [1]}");
  TqxYamlMap quoted("a: &m {x: 1}\nb:\n  '<<': *m");  // only a plain "<<" merges
  EXPECT_EQ(quoted["b"].GetNode()->ToYamlFlow(), "{'<<': {x: 1}}");
}

TEST(TqxYamlParseHelper, AnAnchorInsideAMergedMappingStaysUsable) {
  // The merged mapping is dropped after the merge; its anchor must not point at freed memory.
  TqxYamlMap map("m:\n  <<: &inner {y: 2}\nn: *inner");
  // The mapping under << is gone as an entry, but n, read later, must still find its anchor and
  // copy {y: 2} from it.
  EXPECT_EQ(map.ToYamlFlow(), "{m: {y: 2}, n: {y: 2}}");
}

// Position is the offset in the whole text, counted from 1 in UTF-16 units, which the exception
// also carries as StringPosition.
struct TErrorCase {
  const char* Yaml;
  const char* Message;
  int32_t Position;
};

TEST(TqxYamlParseHelper, FlowErrorsNameLineColumnAndPosition) {
  const TErrorCase cases[] = {
      {"{a ] b}", "Parse error: in flow mapping expected <:> at line 1 col 4 pos 4 ('] b}'...).", 4},
      {"x: 1\ny:\n  {a: 1 ] b}", "Parse error: in flow mapping expected <,> at line 3 col 9 pos 17 ('] b}'...).", 17},
      {"{\xC3\xA4 ]}", "Parse error: in flow mapping expected <:> at line 1 col 4 pos 4 (']}'...).", 4},
      {"{\xF0\x9F\x98\x80 ]}", "Parse error: in flow mapping expected <:> at line 1 col 5 pos 5 (']}'...).", 5},
      {"{abc", "Parse error: in flow mapping expected <:> at line 1 col 5 pos 5 (''...).", 5},
      {"{a: 1 b: 2}", "Parse error: in flow mapping expected <,> at line 1 col 8 pos 8 (': 2}'...).", 8},
      {"[a}b]", "Parse error: in flow sequence expected <,> at line 1 col 3 pos 3 ('}b]'...).", 3},
      {"{a x:\n 1 ]", "Parse error: in flow mapping expected <,> at line 2 col 4 pos 10 (']'...).", 10},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Yaml);
    // MessageOf returns the message alone; the try block is written out because StringPosition and
    // ClassName of the same exception are checked as well.
    try {
      TqxYamlSeq seq(c.Yaml);
      ADD_FAILURE() << "no exception";
    } catch (const EqxYamlParseException& e) {
      EXPECT_EQ(e.Message(), c.Message);
      EXPECT_EQ(e.StringPosition, c.Position);
      EXPECT_STREQ(e.ClassName(), "EqxYamlParseException");
    }
  }
}

// The text from the bracket on is longer than the excerpt, which must be cut after fifteen
// characters, in the middle of the pair list.
TEST(TqxYamlParseHelper, TheExcerptOfAnErrorHoldsFifteenCharacters) {
  EXPECT_EQ(MessageOf<EqxYamlParseException>([] { TqxYamlSeq("{a ] b, c: 1, d: 2, e: 3}"); }),
            "Parse error: in flow mapping expected <:> at line 1 col 4 pos 4 ('] b, c: 1, d: 2'...).");
}

// IsAtEnd has to be asked before GetChar. Reading past the last character is an error, reported
// one place behind it, here column 3 of a two-character text.
TEST(TqxYamlParseHelper, GetCharRaisesAtTheEnd) {
  TqxYamlParseHelper helper("ab");
  EXPECT_EQ(helper.GetChar(), 'a');
  EXPECT_EQ(helper.GetChar(), 'b');
  EXPECT_TRUE(helper.IsAtEnd());
  EXPECT_EQ(MessageOf<EqxYamlParseException>([&] { helper.GetChar(); }),
            "Parse error: unexpected end expected <character> at line 1 col 3 pos 3 (''...).");
}

TEST(TqxYamlParseHelper, HelperPositionsCountLinesAndUtf16Columns) {
  TqxYamlParseHelper helper("a\n\xC3\xA4\xF0\x9F\x98\x80x");
  // GetChar moves by bytes: a and the line break take two calls, the two-byte letter two and the
  // emoji four, eight in all. Columns and positions count UTF-16 units instead, one for the letter
  // and two for the emoji, so x is at column 4 and position 6.
  for (int i = 0; i < 8; ++i) helper.GetChar();
  EXPECT_EQ(helper.PeekChar(), 'x');
  EXPECT_EQ(helper.CurrentLine(), 2);
  EXPECT_EQ(helper.CurrentCol(), 4);
  EXPECT_EQ(helper.Position(), 6);
  EXPECT_EQ(helper.PeekLine(), "x");
}

// ParseNew hands over a raw pointer that the caller must delete, and the node has no parent yet.
// Exactly one value is required: two values or an empty text give the general message, while a
// syntax error inside the value surfaces as a parse exception.
TEST(TqxYamlBase, ParseNewReadsExactlyOneFlowValue) {
  struct TCase {
    const char* Yaml;
    const char* Expected;
  };
  const TCase cases[] = {
      {"42", "TqxYamlInt 42"},
      {"'x y'", "TqxYamlStr x y"},
      {"{a: 1}", "TqxYamlMap {a: 1}"},
      {"[1, 2]", "TqxYamlSeq [1, 2]"},
      {"~", "TqxYamlNull null"},
      {"a: 1", "TqxYamlMap {a: 1}"},  // a single pair in brackets is a mapping
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Yaml);
    std::unique_ptr<TqxYamlBase> node(TqxYamlBase::ParseNew(c.Yaml));
    EXPECT_EQ(node->Parent(), nullptr);
    EXPECT_EQ(std::string(node->ClassName()) + " " + node->ToYamlFlow(), c.Expected);
  }
  for (const char* bad : {"1, 2", ""}) {
    SCOPED_TRACE(bad);
    // The delete matters if the expected exception does not come: the returned node is then freed,
    // so a failing check does not leak as well.
    EXPECT_EQ(MessageOf<EqxYamlException>([&] { delete TqxYamlBase::ParseNew(bad); }), "Invalid YAML value");
  }
  EXPECT_THROW(delete TqxYamlBase::ParseNew("{a ] b}"), EqxYamlParseException);
}

// Every level holds ten copies of the level below, so level 9 would need about eleven billion
// nodes. A copy of level 4 has 111111 nodes. Levels 1 to 4 have created 123440 copies, seven more
// of level 4 make 901217, and the eighth passes one million. Its line is 54: one line for l0,
// eleven for each of four levels, the key line of l5 and eight items.
TEST(TqxYamlParseHelper, BillionLaughsStopsAtTheNodeBound) {
  // Nulls are the cheapest nodes to copy, which keeps the test quick under the sanitizers.
  std::string yaml = "l0: &a0 [~, ~, ~, ~, ~, ~, ~, ~, ~, ~]\n";
  for (int level = 1; level <= 9; ++level) {
    yaml += "l" + std::to_string(level) + ": &a" + std::to_string(level) + "\n";
    for (int i = 0; i < 10; ++i) yaml += "  - *a" + std::to_string(level - 1) + "\n";
  }
  try {
    TqxYamlMap map(yaml);
    ADD_FAILURE() << "no exception";
  } catch (const EqxYamlParseException& e) {
    // The message is checked in pieces, so the test does not have to spell out the exact position
    // in the generated text.
    EXPECT_NE(e.Message().find("aliases and merge keys create more than 1000000 nodes at line "), std::string::npos)
        << e.Message();
    // The alias that crossed the bound is named: the eighth copy of level 4 on level 5.
    EXPECT_NE(e.Message().find("at line 54 col 5 pos "), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("('*a4\n"), std::string::npos) << e.Message();
  }
}

// The growth comes from << alone here, without plain aliases as values. Each level multiplies the
// copied lists by ten, so level 7 would hold ten million of them if merged nodes were not counted.
TEST(TqxYamlParseHelper, MergeKeysCountTowardsTheNodeBound) {
  std::string yaml = "m0: &m0 {a: [~, ~, ~, ~, ~, ~, ~, ~, ~, ~]}\n";
  for (int level = 1; level <= 7; ++level) {
    yaml += "m" + std::to_string(level) + ": &m" + std::to_string(level) + "\n";
    for (int i = 0; i < 10; ++i)
      yaml += "  k" + std::to_string(i) + ":\n    <<: *m" + std::to_string(level - 1) + "\n";
  }
  // The object needs a name: written as TqxYamlMap(yaml), the statement would declare a new empty
  // mapping called yaml and parse nothing.
  EXPECT_THROW(TqxYamlMap map(yaml), EqxYamlParseException);
}

// The bound must hold for each way of nesting, since each is tried on its own: flow brackets, flow
// braces, ParseNew, indented keys and dashes on one line. The error names the first bracket beyond
// 512 levels, hence column 513.
TEST(TqxYamlParseHelper, DeepNestingIsRefused) {
  const std::string brackets(100000, '[');
  try {
    TqxYamlSeq seq(brackets);
    ADD_FAILURE() << "no exception";
  } catch (const EqxYamlParseException& e) {
    EXPECT_EQ(e.Message(), "Parse error: nesting deeper than 512 levels at line 1 col 513 pos 513 ('[[[[[[[[[[[[[[['...).");
    EXPECT_EQ(e.StringPosition, 513);
  }
  EXPECT_THROW(TqxYamlSeq(std::string(100000, '{')), EqxYamlParseException);
  EXPECT_THROW(delete TqxYamlBase::ParseNew(std::string(100000, '[')), EqxYamlParseException);

  std::string block;
  // Each key stands one space deeper than the one before and so becomes its child, which gives 600
  // levels without a single bracket.
  for (int i = 0; i < 600; ++i) block += std::string(static_cast<size_t>(i), ' ') + "k:\n";
  EXPECT_THROW(TqxYamlMap map(block), EqxYamlParseException);
  std::string dashes;
  for (int i = 0; i < 600; ++i) dashes += "- ";
  EXPECT_THROW(TqxYamlSeq seq(dashes + "x"), EqxYamlParseException);

  // Just inside the bound is fine.
  const std::string inside = std::string(512, '[') + std::string(512, ']');
  TqxYamlSeq ok(inside);
  EXPECT_EQ(ok.ChildCount(), 1);
}

// No result is expected for these fragments, just that reading ends, either normally or with an
// EqxYamlException. An exception of another type leaves the loop and fails the test.
TEST(TqxYamlParseHelper, AdversarialInputEndsWithoutHanging) {
  const char* inputs[] = {"[", "{", "[:", "{:", "[,,,]", "{,}", "- ", "-", "&", "*", "!", "&a", "!t &a *a", "'",
                          "\"", "|", ">", "? x", ": x", "[}", "{]", "--- ", "...", "a: &a\nb: *a"};
  for (const char* text : inputs) {
    SCOPED_TRACE(text);
    try {
      TqxYamlMap map(text);
      TqxYamlSeq seq(text);
    } catch (const EqxYamlException&) {
    }
  }
}

}  // namespace
}  // namespace zant::yaml
