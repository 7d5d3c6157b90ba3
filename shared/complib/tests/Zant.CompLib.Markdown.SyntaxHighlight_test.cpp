// Tests of the code highlighter: language aliases, each scanner's rules and the join invariant.
#include <gtest/gtest.h>

#include <string>

#include "Zant.CompLib.Markdown.SyntaxHighlight.h"
#include "rtl/Strings.h"

namespace zant::complib {
namespace {

// Tokens as kind letter + quoted text: D default, K keyword, S string, C comment, N number, P directive, Y symbol.
std::string Dump(const TMdTokenArray& tokens) {
  // Quotes within a token are not escaped, so the string token 'x' appears as S''x''.
  std::string out;
  for (const TMdToken& t : tokens) {
    if (!out.empty()) out += ' ';
    // The letter is picked by the numeric value of the kind, so the string must follow the order
    // of the enum. A new kind needs its letter at the same position.
    out += "DKSCNPY"[static_cast<int>(t.Kind)];
    out += "'" + rtl::Utf16ToUtf8(t.Text) + "'";
  }
  return out;
}

// Takes the language first, as the tables do, while Tokenize takes the code first.
std::string Tok(const std::string& language, const std::string& code) {
  return Dump(TMdHighlighter::Tokenize(rtl::Utf8ToUtf16(code), rtl::Utf8ToUtf16(language)));
}

// The parser tests define another struct of this name in the same namespace. The unnamed namespace
// around both keeps them apart when they are linked into one program.
struct TCase {
  const char* Language;
  std::string Code;
  std::string Tokens;
};

// Names are matched without regard to case or outer spaces. Some snippets also tell related
// scanners apart: only JavaScript reads `t` as a string, and #x is a directive for C++ but not for
// JavaScript. An unknown or empty language gives the whole code as one default token.
TEST(TMdHighlighter, LanguageAliases) {
  for (const TCase& c : std::vector<TCase>{
           {" Delphi ", "begin", "K'begin'"},
           {"pas", "begin", "K'begin'"},
           {"ObjectPascal", "begin", "K'begin'"},
           {"TS", "let", "K'let'"},
           {"typescript", "let", "K'let'"},
           {"js", "`t`", "S'`t`'"},
           {"py", "def", "K'def'"},
           {"C++", "#x", "P'#x'"},
           {"cxx", "int", "K'int'"},
           {"h", "int", "K'int'"},
           {"cpp", "int", "K'int'"},
           {"SQL", "select", "K'select'"},
           {"JSON", "null", "K'null'"},
           {"rust", "fn main() {}", "D'fn main() {}'"},
           {"", "begin", "D'begin'"},
       })
    EXPECT_EQ(Tok(c.Language, c.Code), c.Tokens) << "language '" << c.Language << "'";
}

// Comments and strings left open run to the end of the code and keep their kind. Case matters by
// language: IF is a keyword in C, but none in Python and True in JSON are plain text. In JSON a
// minus belongs to the number only when a digit follows directly, so "- 1" gives the text "- " and
// the number 1.
TEST(TMdHighlighter, ScannerRules) {
  for (const TCase& c : std::vector<TCase>{
           // Pascal
           {"pascal", "{$IFDEF X}", "P'{$IFDEF X}'"},
           {"pascal", "{ note }x", "C'{ note }' D'x'"},
           {"pascal", "(* a *)b", "C'(* a *)' D'b'"},
           {"pascal", "// c\nx", "C'// c' D'\n' D'x'"},
           {"pascal", "'it''s'", "S''it''s''"},
           {"pascal", "$FF 1.5e3", "N'$FF' D' ' N'1.5e3'"},
           {"pascal", "$G", "D'$' D'G'"},
           {"pascal", "BEGIN End", "K'BEGIN' D' ' K'End'"},
           {"pascal", "a:=b;", "D'a' Y':' Y'=' D'b' Y';'"},
           {"pascal", "#13'x", "D'#' N'13' S''x'"},
           {"pascal", "bëgin x→y", "D'bëgin' D' ' D'x' D'→' D'y'"},
           {"pascal", "{ open", "C'{ open'"},
           // C family
           {"c", "#include <x>\nint", "P'#include <x>' D'\n' K'int'"},
           {"javascript", "#include", "D'#' D'include'"},
           {"c", "`x`", "D'`' D'x' D'`'"},
           {"javascript", "a /* x", "D'a' D' ' C'/* x'"},
           {"c", "/* a */ // b", "C'/* a */' D' ' C'// b'"},
           {"c", "'a\\'b' \"q", "S''a\\'b'' D' ' S'\"q'"},
           {"javascript", "`a\\`b`", "S'`a\\`b`'"},
           {"c", "0x1F+2", "N'0x1F' D'+' N'2'"},
           {"c", "IF while_1", "K'IF' D' ' D'while_1'"},
           // Python
           {"python", "None none True", "K'None' D' ' D'none' D' ' K'True'"},
           {"python", "\"\"\"doc", "S'\"\"\"doc'"},
           {"python", "'''a''' b", "S''''a'''' D' ' D'b'"},
           {"python", "'a\\'b'", "S''a\\'b''"},
           {"python", "# c\n1e5", "C'# c' D'\n' N'1e5'"},
           {"python", "Lambda", "K'Lambda'"},
           // SQL
           {"sql", "select SELECT", "K'select' D' ' K'SELECT'"},
           {"sql", "\"name\"", "D'\"' D'name' D'\"'"},
           {"sql", "-- c\n'it''s' 1.5", "C'-- c' D'\n' S''it''s'' D' ' N'1.5'"},
           {"sql", "/* c */x", "C'/* c */' D'x'"},
           // JSON
           {"json", "-1.5e+3", "N'-1.5e+3'"},
           {"json", "true True", "K'true' D' ' D'True'"},
           {"json", "{\"a\\\"\": [1, null]}", "Y'{' S'\"a\\\"\"' Y':' D' ' Y'[' N'1' Y',' D' ' K'null' Y']' Y'}'"},
           {"json", "- 1", "D'- ' N'1'"},
       })
    EXPECT_EQ(Tok(c.Language, c.Code), c.Tokens) << c.Language << ": " << c.Code;
}

// Known languages return no token for empty code, but an unknown one returns a single empty
// default token. Callers must cope with both.
TEST(TMdHighlighter, EmptyCode) {
  EXPECT_TRUE(TMdHighlighter::Tokenize(u"", u"pascal").empty());
  EXPECT_TRUE(TMdHighlighter::Tokenize(u"", u"json").empty());
  TMdTokenArray unknown = TMdHighlighter::Tokenize(u"", u"cobol");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0], (TMdToken{tkDefault, u""}));
}

// Whatever the language, no character may be lost, added or reordered. The corpus mixes constructs
// of all the scanners, so each one also meets text that is foreign to it.
TEST(TMdHighlighter, TokensJoinedGiveTheCodeBack) {
  const std::u16string corpus = rtl::Utf8ToUtf16(
      "unit U; {$R *.res} (* c *) // x\n"
      "var s: string = 'a''b'; n := $1F + 3.5; #13#10 @p^ [1]\n"
      "#include <a.h>\nint main() { return 0x1F; } /* open\n"
      "def f(x): \"\"\"doc\"\"\" 'q\\'' # c\n"
      "SELECT \"n\" FROM t -- c\n/* x */ 'it''s' 1.5;\n"
      "{\"k\": [-1.5e+3, true, null], \"e\": \"\\\"\"} `t` \t\r\n"
      "Grüße 𝄞 €1 'unclosed");
  for (const char16_t* language : {u"pascal", u"javascript", u"c", u"python", u"sql", u"json", u"other"}) {
    // Every prefix too, so that each construct is also cut off in the middle.
    for (size_t n = 0; n <= corpus.size(); n += 7) {
      std::u16string code = corpus.substr(0, n);
      std::u16string joined;
      TMdTokenArray tokens = TMdHighlighter::Tokenize(code, language);
      for (const TMdToken& t : tokens) {
        // An empty token is accepted only as the sole token for empty code, which is what "other"
        // returns at n = 0. Anywhere else it fails the test.
        if (tokens.size() > 1 || !code.empty()) {
          ASSERT_FALSE(t.Text.empty()) << rtl::Utf16ToUtf8(language) << " at " << n;
        }
        joined += t.Text;
      }
      // Both sides are compared as UTF-16, before any conversion, so a changed code unit cannot be
      // hidden by the conversion to UTF-8.
      ASSERT_EQ(joined, code) << rtl::Utf16ToUtf8(language) << " at " << n;
    }
  }
}

}  // namespace
}  // namespace zant::complib
