// The file and text tools' own rules: file-name masks, line splitting, text_search's context at the ends of a
// file and over UTF-16 and marked files, its answer's order over many files, and what one call may read.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ToolFixture.h"
#include "Zant.MCP.Files.Helper.h"
#include "rtl/Clock.h"
#include "rtl/RegEx.h"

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

// Files are read on several threads: the answer must still list files as the listing gives them and each file's
// matches in line order, with unreadable files in their place and the cut at maxResults where a search one file
// after the other makes it. More files than the workers run ahead, so the cut also falls beyond that window.
TEST_F(TextTools, SearchOverManyFilesAnswersInListingOrderAndCutsAtMaxResults) {
  const std::string root = Dir.Path() + "/Many";
  constexpr int kFolders = 30, kPerFolder = 20, kLines = 20;
  const auto hit = [](int AFile, int ALine) { return (AFile + ALine) % 7 == 0; };
  const auto unreadable = [](int AFile) { return AFile % 50 == 17; };
  std::map<std::string, int> numberOf;
  for (int f = 0; f < kFolders * kPerFolder; ++f) {
    const std::string name = "d" + std::to_string(f % kFolders) + "/U" + std::to_string(f) + ".pas";
    numberOf[name] = f;
    std::string text;
    for (int l = 1; l <= kLines; ++l)
      text += (hit(f, l) ? "  hit " : "line ") + std::to_string(f) + "." + std::to_string(l) + "\r\n";
    if (unreadable(f)) text += "Caf\xE9\r\n";
    rtl::ForceDirectories(root + "/d" + std::to_string(f % kFolders));
    rtl::WriteFileAtomic(root + "/" + name, text);
  }
  const std::vector<std::string> listed = ListFiles(root, "*.pas", true);
  ASSERT_EQ(listed.size(), static_cast<size_t>(kFolders * kPerFolder));

  struct TCase {
    int MaxResults;
    bool Regex;
  };
  for (const TCase& c : {TCase{1, false}, TCase{3, false}, TCase{100, false}, TCase{1000, false},
                         TCase{1000000, false}, TCase{1000, true}}) {
    rtl::TJson matches = rtl::TJson::array(), skipped = rtl::TJson::array();
    int count = 0;
    for (const std::string& file : listed) {
      if (count >= c.MaxResults) break;
      const std::string name = RelativeToFolder(root + "/", file);
      const int f = numberOf.at(name);
      if (unreadable(f)) {
        skipped.push_back(name + ": not valid UTF-8 and no byte-order mark (probably ANSI - file_encoding tells)");
        continue;
      }
      for (int l = 1; l <= kLines && count < c.MaxResults; ++l) {
        if (!hit(f, l)) continue;
        matches.push_back({{"file", name}, {"line", l}, {"text", "hit " + std::to_string(f) + "." + std::to_string(l)}});
        ++count;
      }
    }
    const rtl::TJson j = Json(Call("text_search", {{"pattern", c.Regex ? "^\\s*HIT \\d+\\.\\d+$" : "HIT "},
                                                   {"regex", c.Regex ? "true" : "false"},
                                                   {"path", root},
                                                   {"maxResults", std::to_string(c.MaxResults)}}));
    const std::string label = std::to_string(c.MaxResults) + (c.Regex ? " regex" : " literal");
    EXPECT_EQ(j["matches"], matches) << label;
    EXPECT_EQ(j["skipped"], skipped) << label;
    EXPECT_EQ(j["count"], count) << label;
    EXPECT_EQ(j["truncated"], count >= c.MaxResults) << label;
  }
}

// The matches are written as JSON text on the workers: byte for byte as the JSON writer writes the whole answer,
// with quotes, backslashes, control characters and non-ASCII text in lines and file names, and bad bytes in a name.
TEST_F(TextTools, SearchAnswerIsTheJsonWritersTextForAnyLineOrFileName) {
  const std::string root = Dir.Path() + "/Esc";
  rtl::ForceDirectories(root + "/sub \"q\"");
  const std::vector<std::string> lines = {
      "\t hit \"quoted\" back\\slash\ttab\x01\x08\x0C\x1F\x7F end ",
      "plain",
      "hit caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E",
      "  hit  ",
  };
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  for (const char* name : {"a.pas", "sub \"q\"/\xC3\xA9t\xC3\xA9.pas", "Caf\xE9.pas", "tab\tname.pas"})
    rtl::WriteFileAtomic(root + "/" + name, text);
  const std::vector<std::string> listed = ListFiles(root, "*.pas", true);
  ASSERT_EQ(listed.size(), 4u);
  struct TCase {
    int ContextLines;
    const char* Pattern;
    bool Regex;
  };
  for (const TCase& c : {TCase{0, "hit", false}, TCase{1, "HIT", false}, TCase{2, "h.t", true}}) {
    const std::vector<std::string> split = SplitTextLines(text);
    rtl::TJson matches = rtl::TJson::array();
    for (const std::string& file : listed)
      for (size_t i = 0; i < split.size(); ++i) {
        if (split[i].find("hit") == std::string::npos) continue;
        rtl::TJson m = {{"file", RelativeToFolder(root + "/", file)}, {"line", i + 1}, {"text", rtl::Trim(split[i])}};
        if (c.ContextLines > 0) {
          m["context"] = rtl::TJson::array();
          for (size_t k = i >= size_t(c.ContextLines) ? i - c.ContextLines : 0;
               k <= std::min(split.size() - 1, i + c.ContextLines); ++k)
            m["context"].push_back(std::to_string(k + 1) + ": " + split[k]);
        }
        matches.push_back(m);
      }
    rtl::TJson expected = {{"matches", matches}, {"skipped", rtl::TJson::array()}, {"path", root},
                           {"pattern", c.Pattern}, {"regex", c.Regex}, {"filePattern", "*.pas"},
                           {"count", matches.size()}, {"truncated", false}};
    const TMcpToolResult r = Call("text_search", {{"pattern", c.Pattern}, {"path", root},
                                                  {"regex", c.Regex ? "true" : "false"},
                                                  {"contextLines", std::to_string(c.ContextLines)}});
    EXPECT_EQ(r.Text, rtl::JsonToString(expected)) << c.Pattern;
    // The host sends a vouched answer without checking its form: the vouch holds for what the writer gives.
    EXPECT_TRUE(rtl::JsonTakeVouch(r.Text)) << c.Pattern;
  }
}

// The search looks through a file as a whole and counts lines only up to each hit: whatever the line breaks (CR LF,
// LF, lone CR, runs of them, none at the end), where the hits fall (first and last byte, across eight-byte words)
// and whatever the context, its answer is that of testing the file's lines one by one.
TEST_F(TextTools, SearchFindsWhatTestingEachLineFinds) {
  const std::string root = Dir.Path() + "/Lines";
  rtl::ForceDirectories(root);
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&](uint64_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % n;
  };
  static const char* const kPieces[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r", "needle", "NeEdLe", "x;y", "X;Y",
                                        "needl", "  ", "begin", "end;", "\t", "nEEdle\r\n", "a", "bcdefgh"};
  for (int f = 0; f < 40; ++f) {
    std::string text = f % 5 == 0 ? "needle" : "";
    for (uint64_t n = 3 + next(60); n > 0; --n) text += kPieces[next(sizeof kPieces / sizeof *kPieces)];
    if (f % 3 == 0) text += "NEEDLE";
    rtl::WriteFileAtomic(root + "/f" + std::to_string(f) + ".pas", text);
  }
  const std::vector<std::string> listed = ListFiles(root, "*.pas", true);
  struct TCase {
    const char* Pattern;
    bool Regex, CaseSensitive;
    int ContextLines;
  };
  const auto fold = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  for (const TCase& c : {TCase{"needle", false, false, 0}, TCase{"NeEdLe", false, true, 0},
                         TCase{"x;y", false, false, 1}, TCase{"eedl", false, false, 3}, TCase{"e", false, true, 0},
                         TCase{"ne+dle$", true, false, 2}, TCase{"^$", true, false, 0}}) {
    const std::optional<rtl::TRegEx> regex =
        c.Regex ? std::optional<rtl::TRegEx>(rtl::TRegEx(c.Pattern, c.CaseSensitive ? rtl::roNone : rtl::roIgnoreCase))
                : std::nullopt;
    rtl::TJson matches = rtl::TJson::array();
    for (const std::string& file : listed) {
      const std::vector<std::string> split = SplitTextLines(rtl::ReadFileText(file));
      for (size_t i = 0; i < split.size(); ++i) {
        const bool hit = regex ? regex->IsMatch(split[i])
                               : c.CaseSensitive ? split[i].find(c.Pattern) != std::string::npos
                                                 : fold(split[i]).find(fold(c.Pattern)) != std::string::npos;
        if (!hit) continue;
        rtl::TJson m = {{"file", RelativeToFolder(root + "/", file)}, {"line", i + 1}, {"text", rtl::Trim(split[i])}};
        if (c.ContextLines > 0) {
          m["context"] = rtl::TJson::array();
          for (size_t k = i >= size_t(c.ContextLines) ? i - c.ContextLines : 0;
               k <= std::min(split.size() - 1, i + c.ContextLines); ++k)
            m["context"].push_back(std::to_string(k + 1) + ": " + split[k]);
        }
        matches.push_back(m);
      }
    }
    const TMcpToolResult r = Call("text_search", {{"pattern", c.Pattern}, {"path", root},
                                                  {"regex", c.Regex ? "true" : "false"},
                                                  {"caseSensitive", c.CaseSensitive ? "true" : "false"},
                                                  {"contextLines", std::to_string(c.ContextLines)},
                                                  {"maxResults", "100000"}});
    const rtl::TJson j = Json(r);
    EXPECT_EQ(j["matches"], matches) << c.Pattern;
    EXPECT_GT(matches.size(), 0u) << c.Pattern;
  }
}

// A file past the size the search reads is named in "skipped" with its size, and the other files are searched; it
// is never read into memory (a sparse file, so the test writes nothing of that size).
TEST_F(TextTools, SearchSkipsAFileLargerThanItReadsAndSaysSo) {
  const std::string root = Dir.Path() + "/Huge";
  rtl::ForceDirectories(root);
  rtl::WriteFileAtomic(root + "/small.pas", "unit Small;\r\nneedle\r\n");
  const std::string huge = root + "/huge.pas";
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, kMaxWholeFileBytes + 1), 0);
  ::close(fd);
  const rtl::TJson j = Json(Call("text_search", {{"pattern", "needle"}, {"path", root}}));
  EXPECT_EQ(j["count"], 1);
  EXPECT_EQ(j["matches"][0]["file"], "small.pas");
  EXPECT_EQ(j["skipped"], rtl::TJson::array({"huge.pas: holds " + std::to_string(kMaxWholeFileBytes + 1) +
                                             " bytes, more than the 32 MiB text_search reads of one file"}));
}

// One call reads within its bytes and its time: a larger file is refused before a byte is read, a read that
// takes too long ends after the piece that passed the time (the manual clock moves only when a piece is read).
TEST(ReadFileInPieces, ACallReadsWithinItsBytesAndItsTime) {
  zant::test::TTempDir dir("pieces");
  const std::string file = dir / "Log.txt";
  rtl::WriteFileAtomic(file, std::string(200 * 1024, 'x'));
  const TReadBound bound{300 * 1024, "one demo call reads", "nothing was read."};
  int pieces = 0;
  const auto count = [&](std::string_view) { return ++pieces > 0; };
  TReadOutcome r = ReadFileInPieces(file, bound, count);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.BytesRead, 200 * 1024);
  pieces = 0;
  r = ReadFileInPieces(file, {100 * 1024, "one demo call reads", "nothing was read."}, count);
  EXPECT_EQ(r.Error, "Error: " + file +
                         " holds 204800 bytes, more than the 102400 bytes one demo call reads - nothing was read.");
  EXPECT_TRUE(r.Bounded);
  EXPECT_EQ(pieces, 0);
  {
    rtl::TManualClockScope clock;
    r = ReadFileInPieces(file, bound, [&](std::string_view) {
      rtl::Clock::Advance(kMaxReadTime);
      return true;
    });
  }
  EXPECT_EQ(r.Error, "Error: reading " + file + " took longer than the 30 s one call may read; it stopped after 65536 "
                     "bytes - nothing was read.");
  EXPECT_TRUE(r.Bounded);
  // A piece's consumer may end the read itself; that is no error.
  r = ReadFileInPieces(file, bound, [](std::string_view) { return false; });
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.BytesRead, 65536);
  // What is not a regular file is the reader's refusal, not a bound's.
  r = ReadFileInPieces("/dev/zero", bound, count);
  EXPECT_EQ(r.Error, "Cannot open file \"/dev/zero\". It is a character device, not a regular file.");
  EXPECT_FALSE(r.Bounded);
}

// The analysis reads a file in pieces of 64 KiB: a UTF-8 sequence, a CR LF pair or the last byte of a file cut by
// a piece's end count as in one piece.
TEST_F(TextTools, EncodingAnalysisInPiecesCountsWhatCrossesTheirEnds) {
  const std::string pad(65535, 'a');
  const char* const ansi = "ANSI (no BOM, not valid UTF-8 - probably cp1252/ISO-8859-1)";
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Encoding;
    const char* LineEnding;
    int CrLf, Lf, Cr;
  };
  const std::vector<TCase> cases = {
      {"UTF-8 sequence across the end", pad + "\xC3\xA4\n", "UTF-8 (no BOM)", "LF", 0, 1, 0},
      {"CR LF across the end", pad + "\r\nb", "ASCII/ANSI", "CRLF", 1, 0, 0},
      {"lone CR at the end of a piece", pad + "\rb\r", "ASCII/ANSI", "CR", 0, 0, 2},
      {"bad byte after the end", pad + "\xE9x", ansi, "none", 0, 0, 0},
      {"sequence cut by the end of the file", pad + "\xE2\x82", ansi, "none", 0, 0, 0},
      {"UTF-16LE with an odd last byte", std::string("\xFF\xFE" "a\0\r\0\n\0b", 9), "UTF-16LE", "CRLF", 1, 0, 0},
      {"UTF-16BE across the end", "\xFE\xFF" + std::string(65534, '\0') + std::string("\0\r\0\n", 4), "UTF-16BE",
       "CRLF", 1, 0, 0},
      {"mark alone", "\xEF\xBB\xBF", "UTF-8", "none", 0, 0, 0},
  };
  for (const TCase& c : cases) {
    rtl::WriteFileAtomic(Path("Enc.txt"), c.Bytes);
    const rtl::TJson j = Json(Call("file_encoding", {{"filePath", Path("Enc.txt")}}));
    EXPECT_EQ(j["encoding"], c.Encoding) << c.Name;
    EXPECT_EQ(j["lineEnding"], c.LineEnding) << c.Name;
    EXPECT_EQ(j["lineEndingCounts"], rtl::TJson({{"crlf", c.CrLf}, {"lf", c.Lf}, {"cr", c.Cr}})) << c.Name;
    EXPECT_EQ(j["lineCount"], c.CrLf + c.Lf + c.Cr + 1) << c.Name;
    EXPECT_EQ(j["sizeBytes"], c.Bytes.size()) << c.Name;
  }
}

// A folder is named as one; a file larger than a tool holds whole is refused before it is read or opened, and
// nothing changes. The large files are sparse: they take no disk.
TEST_F(TextTools, FileToolsNameAFolderAndRefuseFilesPastWhatTheyHoldWhole) {
  const std::string folder = Dir.Path() + "/Demo";
  EXPECT_EQ(Json(Call("file_read", {{"filePath", folder}}))["error"],
            "Error: " + folder + " is a folder, not a file - file_read reads files; file_search lists what a folder "
            "holds. Nothing was read.");
  EXPECT_EQ(Json(Call("text_replace", {{"filePath", folder}, {"oldText", "a"}, {"newText", "b"}}))["error"],
            "Error: " + folder + " is a folder, not a file - text_replace changes one file. Nothing was changed.");
  EXPECT_EQ(Json(Call("file_encoding", {{"filePath", folder}}))["error"],
            "Error: " + folder + " is a folder, not a file - file_encoding reads files. Nothing was read or changed.");
  EXPECT_EQ(Call("editor_open_file", {{"fileName", folder}}).Text,
            "Error: " + folder + " is a folder, not a file - editor_open_file opens files. Nothing was opened.");

  const std::string big = Path("Huge.pas");
  rtl::WriteFileAtomic(big, "unit Huge;\n");
  ASSERT_EQ(::truncate(big.c_str(), kMaxWholeFileBytes + 1), 0);
  const std::string holds =
      "Error: " + big + " holds " + std::to_string(kMaxWholeFileBytes + 1) + " bytes, more than the 32 MiB ";
  EXPECT_EQ(Json(Call("text_replace", {{"filePath", big}, {"oldText", "Huge"}, {"newText", "Small"}}))["error"],
            holds + "text_replace reads whole to change - Nothing was changed.");
  EXPECT_EQ(Json(Call("file_encoding", {{"filePath", big}, {"encoding", "utf-16le"}}))["error"],
            holds + "file_encoding rewrites (fix, encoding, bom) - it reads a file whole to rewrite it. Nothing was "
                    "changed.");
  EXPECT_EQ(Json(Call("file_encoding", {{"filePath", big}}))["sizeBytes"], kMaxWholeFileBytes + 1);
  EXPECT_EQ(Call("editor_open_file", {{"fileName", big}}).Text,
            holds + "the IDE opens in its editor. Nothing was opened. Read it in slices with file_read.");
  EXPECT_EQ(Module("Huge.pas"), nullptr);
  EXPECT_EQ(Call("editor_get_unit_source", {{"fileName", big}}).Text,
            holds + "editor_get_unit_source answers; read it in slices with file_read - nothing was read.");
  EXPECT_EQ(rtl::ReadFileHead(big, 12), std::string("unit Huge;\n") + '\0');
  EXPECT_EQ(rtl::FileSize(big), kMaxWholeFileBytes + 1);
  ASSERT_EQ(::truncate(big.c_str(), int64_t{5} << 30), 0);
  EXPECT_EQ(Json(Call("file_read", {{"filePath", big}, {"startLine", "2"}}))["error"],
            "Error: " + big +
                " holds 5368709120 bytes, more than the 256 MiB one file_read call reads (it counts every line of the "
                "file) - nothing was read.");
  // The IDE refuses such a unit itself, whoever asks it to open one.
  EXPECT_FALSE(Actions()->OpenFile(big));
  EXPECT_EQ(Module("Huge.pas"), nullptr);
}

}  // namespace
}  // namespace zant::mcp::test
