// The file and text tools' own rules: file-name masks, line splitting, and text_search's context at the ends of
// a file and over UTF-16 and marked files.
#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "Zant.MCP.Files.Helper.h"

namespace zant::mcp::test {
namespace {

TEST(MatchesMask, WildcardsOfADirectoryListing) {
  struct TCase {
    const char* Name;
    const char* Mask;
    bool Match;
  };
  for (const TCase& c : {TCase{"Main.pas", "*.pas", true}, TCase{"Main.PAS", "*.pas", true},
                         TCase{"Main.pas.bak", "*.pas", false}, TCase{"Test1.pas", "Test?.pas", true},
                         TCase{"Test12.pas", "Test?.pas", false}, TCase{"\xC3\xA4.pas", "?.pas", true},
                         TCase{"a", "*", true}, TCase{"", "*", true}, TCase{"abc", "a*b*c", true},
                         TCase{"abcb", "a*b", true}, TCase{"abcd", "a*b", false}, TCase{"x.dfm", "*.pas", false}})
    EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Match) << c.Name << " ~ " << c.Mask;
}

TEST(SplitTextLines, AsAStringListSplitsThem) {
  EXPECT_EQ(SplitTextLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitTextLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitTextLines(""), std::vector<std::string>{});
}

using TextTools = TToolFixture;

TEST_F(TextTools, SearchContextIsClippedToTheFileAndMarkedFilesAreRead) {
  rtl::WriteTextFileAtomic(Path("Ctx.txt"), "hit one\r\ntwo\r\nthree\r\nhit four", rtl::TTextEncoding::Utf16LE);
  rtl::TJson j = Json(Call("text_search", {{"pattern", "HIT"}, {"path", Path("Ctx.txt")}, {"contextLines", "2"}}));
  EXPECT_EQ(j["matches"], rtl::JsonParse(R"([{"file":"Ctx.txt","line":1,"text":"hit one",
    "context":["1: hit one","2: two","3: three"]},{"file":"Ctx.txt","line":4,"text":"hit four",
    "context":["2: two","3: three","4: hit four"]}])"));
  // A pattern of blanks is searched as it is; non-ASCII letters compare without case too.
  rtl::WriteTextFileAtomic(Path("Wide.pas"), "x  y\r\n\xC3\x9C" "ber\r\n", true);
  j = Json(Call("text_search", {{"pattern", "  "}, {"path", Path("Wide.pas")}}));
  EXPECT_EQ(j["count"], 1);
  j = Json(Call("text_search", {{"pattern", "\xC3\xBC" "BER"}, {"path", Path("Wide.pas")}}));
  EXPECT_EQ(j["count"], 1);
  j = Json(Call("text_search", {{"pattern", "\xC3\xBC" "BER"}, {"path", Path("Wide.pas")}, {"caseSensitive", "true"}}));
  EXPECT_EQ(j["count"], 0);
}

}  // namespace
}  // namespace zant::mcp::test
