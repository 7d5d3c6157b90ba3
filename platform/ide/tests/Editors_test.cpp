// The editor buffer's lines, positions and undo history, and the file encodings it reads and writes.
#include "ide/Editors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ide::TFileEncoding;
using ide::TSourceBuffer;

// SetText also empties the undo history, so a test starts with no step to undo.
TSourceBuffer BufferOf(const std::string& text) {
  TSourceBuffer b;
  b.SetText(text);
  return b;
}

// Each line of the buffer as [start, end) byte offsets.
std::vector<std::pair<size_t, size_t>> Lines(const TSourceBuffer& b) {
  // Line numbers start at 1. An end leaves out the break, so the gap up to the next start is the
  // length of the break: "ab\r\n" gives {0, 2} and {4, 4}.
  std::vector<std::pair<size_t, size_t>> lines;
  for (int i = 1; i <= b.LineCount(); ++i) lines.emplace_back(b.LineStart(i), b.LineEnd(i));
  return lines;
}

TEST(TSourceBuffer, LinesEndAtEveryKindOfBreakAndStartBehindTheMark) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::pair<size_t, size_t>> Lines;
  };
  const std::vector<TCase> cases = {
      {"empty", "", {{0, 0}}},
      {"one line", "abc", {{0, 3}}},
      {"final CR LF leaves an empty last line", "ab\r\n", {{0, 2}, {4, 4}}},
      {"LF and lone CR", "a\nb\rc", {{0, 1}, {2, 3}, {4, 5}}},
      {"LF then CR is two breaks", "\n\r", {{0, 0}, {1, 1}, {2, 2}}},
      {"CR CR LF", "\r\r\n", {{0, 0}, {1, 1}, {3, 3}}},
      {"mark", "\xEF\xBB\xBFx\r\ny", {{3, 4}, {6, 7}}},
      {"only the mark", "\xEF\xBB\xBF", {{3, 3}}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Lines(BufferOf(c.Text)), c.Lines) << c.Name;
}

TEST(TSourceBuffer, CharacterPositionsCountCodePointsAndStopAtTheLineEnd) {
  // "äb" is 3 bytes, "€" is 3 bytes.
  const TSourceBuffer b = BufferOf("\xEF\xBB\xBF\xC3\xA4" "b\r\n\xE2\x82\xAC" "x");
  // The bytes: mark 0-2, "ä" 3-4, "b" 5, CR LF 6-7, "€" 8-10, "x" 11, end 12. Lines count from 1
  // and characters from 0.
  EXPECT_EQ(b.PosOf(1, 0), 3u);
  EXPECT_EQ(b.PosOf(1, 1), 5u);
  EXPECT_EQ(b.PosOf(1, 2), 6u);
  EXPECT_EQ(b.PosOf(1, 99), 6u);
  EXPECT_EQ(b.PosOf(2, 1), 11u);
  EXPECT_EQ(b.PosOf(7, 0), 8u);  // past the last line: the last line
  struct TCase {
    size_t Pos;
    int Line, Char;
  };
  for (const TCase& c : std::vector<TCase>{{0, 1, 0}, {3, 1, 0}, {5, 1, 1}, {6, 1, 2}, {8, 2, 0}, {11, 2, 1}, {99, 2, 2}}) {
    ota::TOTACharPos p = b.CharPosOf(c.Pos);
    EXPECT_EQ(p.Line, c.Line) << c.Pos;
    EXPECT_EQ(p.CharIndex, c.Char) << c.Pos;
  }
}

TEST(TSourceBuffer, ChangesUndoAndRedoInOrderAndSetTextDropsTheHistory) {
  TSourceBuffer b = BufferOf("one\r\ntwo");
  EXPECT_TRUE(b.Change(3, 2, "\n"));
  EXPECT_TRUE(b.Change(0, 0, ">"));
  // The text behind the ">" already reads "one". Were this kept as a step, the first Undo below
  // would change nothing.
  EXPECT_FALSE(b.Change(1, 3, "one"));  // no change, no step
  EXPECT_EQ(b.Text(), ">one\ntwo");
  EXPECT_EQ(b.LineCount(), 2);
  EXPECT_TRUE(b.Undo());
  EXPECT_EQ(b.Text(), "one\ntwo");
  EXPECT_TRUE(b.Undo());
  EXPECT_EQ(b.Text(), "one\r\ntwo");
  EXPECT_FALSE(b.Undo());
  EXPECT_TRUE(b.Redo());
  EXPECT_EQ(b.Text(), "one\ntwo");
  // The text is 7 bytes long here, so offset 100 becomes 7 and the count 0: the "!" is appended.
  EXPECT_TRUE(b.Change(100, 5, "!"));  // kept within the text
  EXPECT_EQ(b.Text(), "one\ntwo!");
  EXPECT_FALSE(b.Redo());  // a new change ends the redo history
  b.SetText("new");
  EXPECT_EQ(b.UndoCount(), 0u);
  EXPECT_FALSE(b.Undo());
}

TEST(FileEncoding, FilesRoundTripInTheEncodingTheyWereReadIn) {
  struct TCase {
    const char* Name;
    std::string File;
    TFileEncoding Encoding;
    std::string Buffer;
  };
  // The UTF-16 files hold zero bytes, hence the explicit length of 6; their mark becomes the UTF-8
  // one in the buffer. In the ANSI row 0xE4 would open a three-byte UTF-8 sequence that does not
  // follow.
  const std::vector<TCase> cases = {
      {"UTF-8", "a\xC3\xA4\r\n", TFileEncoding::feUtf8, "a\xC3\xA4\r\n"},
      {"UTF-8 with mark", "\xEF\xBB\xBF" "a", TFileEncoding::feUtf8Bom, "\xEF\xBB\xBF" "a"},
      {"UTF-16 LE", std::string("\xFF\xFE" "a\0\xE4\0", 6), TFileEncoding::feUtf16LE, "\xEF\xBB\xBF" "a\xC3\xA4"},
      {"UTF-16 BE", std::string("\xFE\xFF\0a\0\xE4", 6), TFileEncoding::feUtf16BE, "\xEF\xBB\xBF" "a\xC3\xA4"},
      {"ANSI", "a\xE4\x80", TFileEncoding::feAnsi, "a\xC3\xA4\xE2\x82\xAC"},
      {"empty", "", TFileEncoding::feUtf8, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ide::TBufferText text = ide::DecodeFile(c.File);
    EXPECT_EQ(text.Encoding, c.Encoding);
    EXPECT_EQ(text.Bytes, c.Buffer);
    // EncodeFile takes the encoding by reference and may change it, so it gets a copy, which has
    // to come back unchanged.
    TFileEncoding encoding = text.Encoding;
    EXPECT_EQ(ide::EncodeFile(text.Bytes, encoding), c.File);
    EXPECT_EQ(encoding, c.Encoding);
  }
}

TEST(FileEncoding, AnAnsiFileThatGainsCharactersBeyondItsCodePageIsWrittenAsUtf8) {
  TFileEncoding encoding = TFileEncoding::feAnsi;
  // The arrow U+2192 does not fit the ANSI code page, so the mark is written and the caller's
  // variable tells of the switch.
  EXPECT_EQ(ide::EncodeFile("a\xE2\x86\x92", encoding), "\xEF\xBB\xBF" "a\xE2\x86\x92");
  EXPECT_EQ(encoding, TFileEncoding::feUtf8Bom);
}

}  // namespace
