// Anchored block matching: lines of a buffer, anchors, picking one match, the messages of a failed match, the
// matching arguments, the guarded start of an edit and the CR LF conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolFixture.h"
#include "Zant.MCP.Editor.Anchor.h"
#include "Zant.MCP.Editor.ReadGuard.h"

namespace zant::mcp {
namespace {

// Checks anchored editing from the bottom up: splitting text into lines, finding an anchor in
// them, choosing one match, reading the arguments, then guarded edits on open files. The early
// tests work on plain strings, two tables drive the picking and argument cases, and the
// GuardedEdits tests use files opened through the fixture. Starts writes each match as
// first-last@offset to make lists easy to compare. Line numbers and TextStart count from 1, while
// match positions count from 0. Tests that call SetCallArgs clear the arguments again before they
// end.
std::vector<std::string> Starts(const std::vector<TAnchorMatch>& AMatches) {
  std::vector<std::string> r;
  for (const auto& m : AMatches)
    r.push_back(std::to_string(m.StartLine) + "-" + std::to_string(m.EndLine) + "@" + std::to_string(m.StartPos));
  return r;
}

TEST(SplitLines, BreaksOfEveryKindAndTheByteOrderMark) {
  const std::string text = "ab\r\ncd\nef\rgh\n\rij";
  const std::vector<TBufferLine> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 6u);  // LF then CR is two breaks: the CR ends an empty line
  // Each row holds TextStart, TextLen and BreakLen, and their sum is the next row's start: 1 + 2 +
  // 2 = 5, and 14 + 0 + 1 = 15. The last BreakLen is 0 because the text ends without a break.
  const int expected[6][3] = {{1, 2, 2}, {5, 2, 1}, {8, 2, 1}, {11, 2, 1}, {14, 0, 1}, {15, 2, 0}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(lines[i].TextStart, expected[i][0]) << i;
    EXPECT_EQ(lines[i].TextLen, expected[i][1]) << i;
    EXPECT_EQ(lines[i].BreakLen, expected[i][2]) << i;
  }
  EXPECT_EQ(LineCount("a\r\n"), 1);  // no empty line after a final break
  EXPECT_EQ(LineCount(""), 0);
  // A byte order mark alone is not a line.
  EXPECT_EQ(LineCount("\xEF\xBB\xBF"), 0);
  // The mark takes three bytes, so the text starts at 1 + 3 = 4.
  EXPECT_EQ(SplitLines("\xEF\xBB\xBFx")[0].TextStart, 4);
  EXPECT_EQ(LengthWithoutFinalBreak("ab\r\n"), 2);
  // Only one break is taken off: 4 bytes become 3. The CR LF above counts as a single break, so 4
  // becomes 2.
  EXPECT_EQ(LengthWithoutFinalBreak("ab\n\n"), 3);
  EXPECT_EQ(BufferLinesAsText("x\r\ny"), (std::vector<std::string>{"x", "y"}));
}

TEST(AnchorText, BreaksUnifiedTrailingOnesDropped) {
  EXPECT_EQ(SplitAnchorText("a\nb\r\n\r\n"), (std::vector<std::string>{"a", "b"}));
  // Only trailing breaks are dropped. The leading one leaves an empty first line, and two CRs in a
  // row enclose another.
  EXPECT_EQ(SplitAnchorText("\na\r\rb"), (std::vector<std::string>{"", "a", "", "b"}));
  EXPECT_TRUE(SplitAnchorText("\r\n\n").empty());
  EXPECT_EQ(AnchorTextLineCount("x\n\ny\n"), 3);
  // Breaks become CR LF and the final one stays, but the blank line gets no indent, so no trailing
  // blanks are created.
  EXPECT_EQ(ApplyIndent("a\n\nb\n", "  "), "  a\r\n\r\n  b\r\n");
  EXPECT_EQ(ApplyIndent("a", ""), "a");
}

TEST(FindMatches, WholeLinesWithoutOverlapInBothModes) {
  EXPECT_EQ(Starts(FindMatches("x\r\nx\r\nx\r\n", "x\r\nx", ammExact)), (std::vector<std::string>{"1-2@0"}));
  EXPECT_EQ(FindMatches("a\r\nb\r\n", "a\r\nb\r\n\r\n", ammExact).size(), 1u);  // trailing breaks ignored
  // An anchor made only of breaks has no lines left, so it matches nothing rather than everywhere.
  EXPECT_TRUE(FindMatches("a\r\n", "\r\n", ammExact).empty());
  EXPECT_TRUE(FindMatches("a  \r\n", "a", ammExact).empty());  // trailing blanks count
  // Ignoring the indent loosens the leading blanks only; trailing ones still prevent a match.
  EXPECT_TRUE(FindMatches("a  \r\n", "a", ammIgnoreIndent).empty());
  const std::vector<TAnchorMatch> indented = FindMatches("begin\r\n\tx := 1;\r\nend", "    x := 1;", ammIgnoreIndent);
  ASSERT_EQ(indented.size(), 1u);
  // The indent comes from the buffer, a tab, and not from the anchor's four spaces.
  EXPECT_EQ(indented[0].Indent, "\t");
  // Offsets in the buffer: begin fills 0-4, its break 5-6, the tab is at 7 and the statement fills
  // 8-14. So the match starts at 7 with its indent, ends before 15, and ends at 17 with its break.
  EXPECT_EQ(indented[0].StartPos, 7);
  EXPECT_EQ(indented[0].EndPos, 15);
  EXPECT_EQ(indented[0].EndPosWithBreak, 17);
  EXPECT_EQ(indented[0].PrevBreakPos, 5);
  EXPECT_TRUE(FindMatches("A\r\n", "a", ammExact).empty());  // letter case counts
  const std::vector<TAnchorMatch> bom = FindMatches("\xEF\xBB\xBFunit X;\r\n", "unit X;", ammExact);
  ASSERT_EQ(bom.size(), 1u);
  // The match starts behind the three-byte mark, and -1 says that no line break comes before it.
  EXPECT_EQ(bom[0].StartPos, 3);
  EXPECT_EQ(bom[0].PrevBreakPos, -1);
}

// Builds ALines numbered lines ending in CR LF. Those listed in AMarks, counted from 1, become an
// indented DoIt; and the others read line1, line2 and so on, so only marked lines can match.
std::string Buffer(int ALines, const std::vector<int>& AMarks) {
  std::string b;
  for (int i = 1; i <= ALines; ++i) {
    const bool marked = std::find(AMarks.begin(), AMarks.end(), i) != AMarks.end();
    b += marked ? "  DoIt;\r\n" : "line" + std::to_string(i) + "\r\n";
  }
  return b;
}

// One row of the picking table: where the matches are, what the caller asked for and the expected
// outcome. Occurrence counts matches from 1, and 0 in Occurrence or NearLine means it was not
// given.
struct TPickCase {
  std::vector<int> Marks;
  int32_t Occurrence;
  int32_t NearLine;
  int32_t PickedLine;  // 0: refused
  const char* Error;
};

class PickMatchCases : public ::testing::TestWithParam<TPickCase> {};

// On success only the picked line is compared; the error text is checked for refused rows only.
TEST_P(PickMatchCases, PicksOrExplains) {
  const TPickCase& c = GetParam();
  const std::string buffer = Buffer(25, c.Marks);
  const auto matches = FindMatches(buffer, "  DoIt;", ammExact);
  TAnchorMatch m;
  std::string error;
  const bool ok = PickMatch(buffer, "  DoIt;", "oldText", matches, c.Occurrence, c.NearLine, m, error);
  if (c.PickedLine) {
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(m.StartLine, c.PickedLine);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.Error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PickMatchCases,
    ::testing::Values(
        TPickCase{{7}, 0, 20, 7, ""},
        TPickCase{{10, 20}, 2, 0, 20, ""},
        TPickCase{{10, 20}, 0, 16, 20, ""},
        TPickCase{{10, 20}, 0, 15, 0,
                  "oldText occurs 2 times and two of them are equally close to nearLine 15: #1 at line 10 "
                  "(\"DoIt;\"); #2 at line 20 (\"DoIt;\"). Pass occurrence to pick one, or extend oldText with "
                  "context."},
        TPickCase{{10, 20}, 0, 0, 0,
                  "oldText is ambiguous - it occurs 2 times: #1 at line 10 (\"DoIt;\"); #2 at line 20 (\"DoIt;\"). "
                  "Nothing was changed. Extend oldText with surrounding context, or pass occurrence / nearLine to "
                  "pick one."},
        TPickCase{{10, 20}, 3, 0, 0,
                  "occurrence 3 requested, but oldText occurs only 2 time(s): #1 at line 10 (\"DoIt;\"); #2 at line "
                  "20 (\"DoIt;\")"},
        TPickCase{{}, 0, 0, 0,
                  "oldText not found in the file. Its first line (\"DoIt;\") occurs nowhere in the file, not even "
                  "inside a line - check the file, or re-read the current content."}));

TEST(PickMatch, ListsAtMostTwelveAndDiagnosesFailedBlocks) {
  std::vector<int> marks;
  for (int i = 1; i <= 14; ++i) marks.push_back(i);
  const std::string buffer = Buffer(14, marks);
  const std::string list = DescribeMatches(buffer, FindMatches(buffer, "  DoIt;", ammExact));
  // Fourteen matches give twelve entries and a count of the remaining two; the text is cut at #12
  // to compare just that end.
  EXPECT_EQ(list.substr(list.rfind("#12")), "#12 at line 12 (\"DoIt;\"); ... (2 more)");

  const std::string code = "begin\r\n  DoIt;\r\n  Other;\r\n  Call(DoIt);\r\nend\r\n";
  EXPECT_EQ(NotFoundHint(code, "DoIt;\r\n  Missing;", "oldText"),
            "Its first line (\"DoIt;\") occurs as a complete line at line(s) 2 - so the mismatch is further down in "
            "the block (indentation, trailing whitespace or a changed line). Re-read that region.");
  EXPECT_EQ(NotFoundHint(code, "Call(", "oldText"),
            "Its first line (\"Call(\") is not a complete line of the file, but it does occur INSIDE line(s) 4. "
            "oldText is matched line by line and must consist of complete lines - pass the whole line.");
  // With a blank first line there is nothing to look for, so the hint is empty.
  EXPECT_EQ(NotFoundHint(code, "\r\n  \r\n", "oldText"), "");
  std::string many;
  for (int i = 0; i < 7; ++i) many += "x := 1; // " + std::to_string(i) + "\r\n";
  // All seven lines contain the text, but the hint names five and then puts dots.
  EXPECT_NE(NotFoundHint(many, "x := 1;", "oldText").find("INSIDE line(s) 1, 2, 3, 4, 5, ..."), std::string::npos);
  const std::string longLine(100, 'a');
  // The quoted line is cut to 80 characters plus dots.
  EXPECT_NE(NotFoundHint("b", longLine, "t").find("(\"" + std::string(80, 'a') + "...\")"), std::string::npos);
}

// One row of the argument table: the JSON of the call, the expected error, or an empty string for
// success, and the values expected on success.
struct TArgsCase {
  const char* Args;
  const char* Error;
  TAnchorMatchMode Mode;
  int32_t Occurrence;
  bool All;
  int32_t NearLine;
};

class ReadMatchArgsCases : public ::testing::TestWithParam<TArgsCase> {};

TEST_P(ReadMatchArgsCases, ValuesOrFirstError) {
  const TArgsCase& c = GetParam();
  SetCallArgs(c.Args);
  TAnchorArgs a;
  const std::string error = ReadMatchArgs(a);
  ClearCallArgs();
  EXPECT_EQ(error, c.Error);
  // In refused rows the remaining fields are fillers and are not compared.
  if (*c.Error) return;
  EXPECT_EQ(a.Mode, c.Mode);
  EXPECT_EQ(a.Occurrence, c.Occurrence);
  EXPECT_EQ(a.All, c.All);
  EXPECT_EQ(a.NearLine, c.NearLine);
}

// Words are accepted in any letter case and with blanks around them. The word all sets All and
// leaves Occurrence at 0. In the last row both arguments are bad and the error names matchMode, so
// that one is checked first.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadMatchArgsCases,
    ::testing::Values(
        TArgsCase{"{}", "", ammExact, 0, false, 0},
        TArgsCase{R"({"matchMode": " Ignore-Indent ", "occurrence": " ALL ", "nearLine": 12})", "", ammIgnoreIndent, 0,
                  true, 12},
        TArgsCase{R"({"matchMode": "EXACT", "occurrence": 3})", "", ammExact, 3, false, 0},
        TArgsCase{R"({"matchMode": "fuzzy"})", "Error: matchMode must be \"exact\" or \"ignore-indent\", got \"fuzzy\"",
                  ammExact, 0, false, 0},
        TArgsCase{R"({"occurrence": "0"})", "Error: occurrence must be \"all\" or a positive number, got \"0\"",
                  ammExact, 0, false, 0},
        TArgsCase{R"({"occurrence": -2})", "Error: occurrence must be \"all\" or a positive number, got \"-2\"",
                  ammExact, 0, false, 0},
        TArgsCase{R"({"occurrence": "two", "matchMode": "bad"})",
                  "Error: matchMode must be \"exact\" or \"ignore-indent\", got \"bad\"", ammExact, 0, false, 0}));

// An unknown mode or occurrence comes back as a returned string, but a nearLine below 0 raises an
// exception from the argument reader.
TEST(ReadMatchArgs, NearLineOutOfRangeRaisesTheReadersMessage) {
  SetCallArgs(R"({"nearLine": -1})");
  TAnchorArgs a;
  EXPECT_EQ(zant::test::MessageOf<rtl::EArgumentException>([&] { ReadMatchArgs(a); }),
            "Invalid value for \"nearLine\": -1 - must be at least 0.");
  ClearCallArgs();
}

using GuardedEdits = test::TToolFixture;

TEST_F(GuardedEdits, AnEditIsRefusedAfterTheUserTyped) {
  auto helpers = Open("Helpers.pas");
  // Records the text this session has seen; ApplyEdit compares the buffer with that record.
  MarkRead("agent", helpers->GetFileName(), ReadEditorText(helpers));
  rtl::IntfPtr<ota::IOTAModule> module;
  rtl::IntfPtr<ota::IOTASourceEditor> editor;
  std::string buffer;
  // The path differs from the opened name in letter case and still finds the same file.
  EXPECT_EQ(ApplyEdit(Path("HELPERS.PAS"), "agent", module, editor, buffer), "");
  EXPECT_EQ(buffer, Text(helpers));
  // Changes the buffer without a new record, which makes the next edit fail.
  Type(helpers, 0, "x");
  EXPECT_EQ(ApplyEdit("Helpers.pas", "agent", module, editor, buffer),
            "Error: Helpers.pas changed since this session last read it (edited elsewhere, reloaded from disk, or "
            "changed by another tool). Nothing was changed. Re-read it with editor_get_lines_range and build oldText "
            "from the current content - what you have may no longer exist.");
  // A finished edit records the new text: the next edit needs no new read.
  EXPECT_EQ(FinishEdit("agent", helpers, 1), helpers->GetLinesInBuffer());
  EXPECT_EQ(ApplyEdit("Helpers.pas", "agent", module, editor, buffer), "");
  // Read records belong to one session, so the read by agent does not help other-agent.
  EXPECT_NE(ApplyEdit("Helpers.pas", "other-agent", module, editor, buffer).find("has not been read"),
            std::string::npos);
  // Form files are refused; rfind at position 0 tests only the start of the message.
  EXPECT_EQ(ApplyEdit("Main.dfm", "agent", module, editor, buffer).rfind("Error: Main.dfm is a form file", 0), 0u);
}

TEST_F(GuardedEdits, EnsureCrLfConvertsOnlyLoneBreaks) {
  rtl::WriteFileAtomic(Path("Mixed.pas"), "a\nb\r\nc\rd\r");
  auto mixed = Open("Mixed.pas");
  mixed->GetEditView(0)->SetCursorPos({1, 3});
  // Three lone breaks are converted: the LF after a and the CRs after c and d. The existing CR LF
  // is neither counted nor doubled.
  EXPECT_EQ(EnsureCRLF(mixed), 3);
  EXPECT_EQ(Text(mixed), "a\r\nb\r\nc\r\nd\r\n");
  EXPECT_EQ(mixed->GetEditView(0)->GetCursorPos().Line, 3);  // the cursor stays
  EXPECT_TRUE(mixed->GetModified());
  // A second run finds nothing left to convert, and a null editor also counts as 0.
  EXPECT_EQ(EnsureCRLF(mixed), 0);
  EXPECT_EQ(EnsureCRLF(nullptr), 0);
}

// A source editor that reads like the real one but offers no IOTAEditorContent.
class TContentlessEditor : public rtl::TInterfacedObject<ota::IOTASourceEditor> {
 public:
  // Keeps the wrapped editor for the forwarding methods below. They pass every call on unchanged,
  // so the conversion still sees the real text and its lone breaks.
  explicit TContentlessEditor(rtl::IntfPtr<ota::IOTASourceEditor> AInner) : FInner(std::move(AInner)) {}
  std::string GetFileName() override { return FInner->GetFileName(); }
  bool GetModified() override { return FInner->GetModified(); }
  bool MarkModified() override { return FInner->MarkModified(); }
  void Show() override { FInner->Show(); }
  rtl::IntfPtr<ota::IOTAModule> GetModule() override { return FInner->GetModule(); }
  rtl::IntfPtr<ota::IOTAEditReader> CreateReader() override { return FInner->CreateReader(); }
  rtl::IntfPtr<ota::IOTAEditWriter> CreateUndoableWriter() override { return FInner->CreateUndoableWriter(); }
  int GetEditViewCount() override { return FInner->GetEditViewCount(); }
  rtl::IntfPtr<ota::IOTAEditView> GetEditView(int index) override { return FInner->GetEditView(index); }
  int GetLinesInBuffer() override { return FInner->GetLinesInBuffer(); }
  int GetSubViewCount() override { return FInner->GetSubViewCount(); }
  std::string GetSubViewIdentifier(int index) override { return FInner->GetSubViewIdentifier(index); }
  int GetSubViewIndex() override { return FInner->GetSubViewIndex(); }
  void SwitchToView(const std::string& identifier) override { FInner->SwitchToView(identifier); }

 private:
  rtl::IntfPtr<ota::IOTASourceEditor> FInner;
};

TEST_F(GuardedEdits, AWriteWhoseConversionFailsStillSaysItWasWritten) {
  rtl::WriteFileAtomic(Path("Lf.pas"), "a\nb\n");
  auto lf = Open("Lf.pas");
  rtl::IntfPtr<ota::IOTASourceEditor> contentless(new TContentlessEditor(lf));
  // The lone breaks are found through the forwarded reader, and only then does the missing
  // interface stop the conversion.
  EXPECT_EQ(zant::test::MessageOf<rtl::EInvalidOperation>([&] { EnsureCRLF(contentless); }),
            "The file has LF or CR line endings, and this editor does not offer IOTAEditorContent to convert them to "
            "CRLF.");
  // The insertion is taken as done by this point, so the answer keeps its text inside the error
  // and tells the caller not to write again.
  const TMcpToolResult r = AnswerAfterCrlfConversion("Inserted 4 characters", contentless);
  EXPECT_TRUE(r.IsError);
  EXPECT_EQ(r.Text,
            "Error: Inserted 4 characters - the text IS in the buffer (do not write it again), but the file's line "
            "breaks could not be made CRLF: The file has LF or CR line endings, and this editor does not offer "
            "IOTAEditorContent to convert them to CRLF.");
  // The wrapped editor does offer the interface, and its two LF breaks are still there, which
  // shows that the failed attempt changed nothing.
  EXPECT_EQ(AnswerAfterCrlfConversion("Inserted 1 characters", lf).Text,
            "Inserted 1 characters - 2 line break(s) of the file converted to CRLF (IDE undo history of the file "
            "cleared)");
}

}  // namespace
}  // namespace zant::mcp
