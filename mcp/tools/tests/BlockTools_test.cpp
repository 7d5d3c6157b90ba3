// The content-anchored block tools on buffers made for each case: where line breaks go, the ends of the file,
// byte-order marks, LF buffers, the order of the line-break conversion, and the line tools' answers.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ToolFixture.h"
#include "ide/Editors.h"

namespace zant::mcp::test {
namespace {

using BlockTools = TToolFixture;

const std::string kBom = "\xEF\xBB\xBF";

// Args holds the tool's arguments without "file", which the loop adds, so a row states just what
// is special about it.
struct TEditCase {
  const char* Name;
  std::string Buffer;
  std::string Tool;
  rtl::TJson Args;
  std::string Expected;
};

TEST_F(BlockTools, EditsLeaveTheBufferAsExpected) {
  // Blocks are whole lines, so a deleted line takes one break with it. For "a\r\nb" without a
  // final break, deleting "b" must take the break before it, or "a\r\n" would remain instead of
  // "a". In replacements one trailing break of newText belongs to the last line: "B\n" gives the
  // same as "B" would, while "B\n\n" adds an empty line. An insert at the end keeps the missing
  // final break: "a\r\n" plus "b" is "a\r\nb", but an empty buffer becomes "b\r\n".
  const std::vector<TEditCase> cases = {
      {"delete the last line without a final break", "a\r\nb", "editor_delete_block", {{"oldText", "b"}}, "a"},
      {"delete the only line", "a", "editor_delete_block", {{"oldText", "a"}}, ""},
      {"delete adjacent blocks, the last without a break", "a\r\na", "editor_delete_block",
       {{"oldText", "a"}, {"occurrence", "all"}}, ""},
      {"empty newText on adjacent blocks, the last without a break", "a\r\na", "editor_replace_block",
       {{"oldText", "a"}, {"newText", ""}, {"occurrence", "all"}}, ""},
      {"delete keeps LF breaks", "a\nb\nc\n", "editor_delete_block", {{"oldText", "b"}}, "a\nc\n"},
      {"newText with one break", "a\r\nb\r\nc\r\n", "editor_replace_block", {{"oldText", "b"}, {"newText", "B\n"}},
       "a\r\nB\r\nc\r\n"},
      {"newText with two breaks", "a\r\nb\r\nc\r\n", "editor_replace_block", {{"oldText", "b"}, {"newText", "B\n\n"}},
       "a\r\nB\r\n\r\nc\r\n"},
      {"newText a single break", "a\r\nb\r\nc\r\n", "editor_replace_block", {{"oldText", "b"}, {"newText", "\n"}},
       "a\r\n\r\nc\r\n"},
      {"empty newText deletes", "a\r\nb\r\nc\r\n", "editor_replace_block", {{"oldText", "b"}, {"newText", ""}},
       "a\r\nc\r\n"},
      {"LF oldText on a CR LF buffer", "a\r\nb\r\nc\r\n", "editor_replace_block",
       {{"oldText", "a\nb\n\n"}, {"newText", "x"}}, "x\r\nc\r\n"},
      {"ignore-indent adds the found indent", "begin\r\n  x;\r\nend\r\n", "editor_replace_block",
       {{"oldText", "x;"}, {"newText", "y;\n  z;"}, {"matchMode", "ignore-indent"}}, "begin\r\n  y;\r\n    z;\r\nend\r\n"},
      {"whole file behind the mark", kBom + "a\r\nb\r\n", "editor_replace_block",
       {{"wholeFile", "TRUE"}, {"newText", "x\ny\n"}}, kBom + "x\r\ny\r\n"},
      {"after the last line without a break", "a\r\nb", "editor_insert_block", {{"afterText", "b"}, {"text", "c"}},
       "a\r\nb\r\nc\r\n"},
      {"before a block", "a\r\nb\r\n", "editor_insert_block", {{"beforeText", "b"}, {"text", "x\n\n"}},
       "a\r\nx\r\nb\r\n"},
      {"at the start behind the mark", kBom + "a\r\n", "editor_insert_block", {{"atStart", "true"}, {"text", "x"}},
       kBom + "x\r\na\r\n"},
      {"at the end without a final break", "a", "editor_insert_block", {{"atEnd", "true"}, {"text", "b\n"}}, "a\r\nb"},
      {"at the end behind a final break", "a\r\n", "editor_insert_block", {{"atEnd", "true"}, {"text", "b"}},
       "a\r\nb"},
      {"at the end of an empty buffer", "", "editor_insert_block", {{"atEnd", "true"}, {"text", "b"}}, "b\r\n"},
      {"insert into LF breaks converts them", "a\nb\n", "editor_insert_block", {{"afterText", "a"}, {"text", "x"}},
       "a\r\nx\r\nb\r\n"},
  };
  auto editor = Open("Helpers.pas");
  for (const TEditCase& c : cases) {
    // Setting the whole content makes each row independent of the edit before it, although one
    // editor serves them all.
    editor.As<ota::IOTAEditorContent>()->SetContent(c.Buffer);
    // An edit is refused when the buffer has changed since the session last read it, and
    // SetContent has just changed it. This read brings the session up to date; without it the edit
    // below would not be carried out.
    ASSERT_FALSE(Call("editor_get_lines_range", {{"file", "Helpers.pas"}}).IsError) << c.Name;
    rtl::TJson args = c.Args;
    args["file"] = "Helpers.pas";
    const TMcpToolResult r = Call(c.Tool, args);
    EXPECT_FALSE(r.IsError) << c.Name << ": " << r.Text;
    // The comparison covers the raw buffer, so a wrong kind of break or a lost mark fails as well
    // as wrong text.
    EXPECT_EQ(Text(editor), c.Expected) << c.Name;
  }
}

// Matched line numbers refer to the buffer before the edit and new line numbers to the buffer
// after it, so a caller can find each block without reading again.
TEST_F(BlockTools, ReplacingEveryMatchReportsEachBlockShiftedByTheOnesAbove) {
  auto editor = Open("Helpers.pas");
  editor.As<ota::IOTAEditorContent>()->SetContent("k\r\nx\r\nk\r\n");
  Call("editor_get_lines_range", {{"file", "Helpers.pas"}});
  const rtl::TJson j =
      Json(Call("editor_replace_block", {{"file", "Helpers.pas"}, {"oldText", "k"}, {"newText", "k1\nk2"},
                                         {"occurrence", "all"}}));
  EXPECT_EQ(j["replaced"], 2);
  // Each of the two matches grows from one line to two, which makes 2 * (2 - 1) = 2 lines more.
  EXPECT_EQ(j["lineDelta"], 2);
  EXPECT_EQ(j["replacements"], rtl::JsonParse(R"([{"matchedStartLine":1,"matchedEndLine":1,"newStartLine":1,"newEndLine":2},
    {"matchedStartLine":3,"matchedEndLine":3,"newStartLine":4,"newEndLine":5}])"));
  EXPECT_FALSE(j.contains("warning"));
  EXPECT_EQ(Text(editor), "k1\r\nk2\r\nx\r\nk1\r\nk2\r\n");
}

// The LF breaks become CR LF before the edit is written: the edit stays one undo step of its own, and a refused
// edit leaves the LF buffer untouched.
TEST_F(BlockTools, LineBreaksAreConvertedBeforeTheEditIsWritten) {
  auto editor = Open("Helpers.pas");
  editor.As<ota::IOTAEditorContent>()->SetContent("a\nb\nb\n");
  Call("editor_get_lines_range", {{"file", "Helpers.pas"}});
  TMcpToolResult r = Call("editor_replace_block", {{"file", "Helpers.pas"}, {"oldText", "b"}, {"newText", "B"}});
  EXPECT_TRUE(r.IsError);
  // Still LF: the match is settled before the conversion starts, so a refusal changes no break.
  EXPECT_EQ(Text(editor), "a\nb\nb\n");
  r = Call("editor_replace_block", {{"file", "Helpers.pas"}, {"oldText", "a"}, {"newText", "A"}});
  const rtl::TJson j = Json(r);
  // The buffer has three LF breaks, and each one is converted, not just those near the edited
  // line.
  EXPECT_EQ(j["lineEndingsConverted"], 3);
  EXPECT_EQ(j["undoHistoryCleared"], true);
  EXPECT_EQ(Text(editor), "A\r\nb\r\nb\r\n");
  // Undo is called on the headless IDE's own editor class, so the interface pointer has to be cast
  // to it first.
  auto* source = dynamic_cast<ide::TSourceEditor*>(editor.get());
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->Undo());
  // One undo takes back "A" but leaves CR LF in place. The conversion cleared the undo history and
  // cannot be undone itself; the edit came after it and is the one step left.
  EXPECT_EQ(Text(editor), "a\r\nb\r\nb\r\n");
  // The undo changed the buffer behind the session's last read.
  r = Call("editor_delete_block", {{"file", "Helpers.pas"}, {"oldText", "b"}, {"occurrence", "1"}});
  // Only a part of the message is compared. The refusal shows that a change made past the tools,
  // here the undo, also makes the session's last read out of date.
  EXPECT_NE(Json(r)["error"].get<std::string>().find("changed since this session last read it"), std::string::npos);
}

// The rows cover missing or contradictory arguments, anchors that are not found and a file of the
// wrong kind. Each must answer with its exact message, leave the text as it was and give the lock
// back.
TEST_F(BlockTools, RefusalsBeforeTheBufferIsTouched) {
  Open("Helpers.pas");
  Call("editor_get_lines_range", {{"file", "Helpers.pas"}});
  struct TCase {
    std::string Tool;
    rtl::TJson Args;
    std::string Error;
  };
  // The range-based for keeps this temporary vector alive until the loop ends, so the reference c
  // stays valid in the body.
  for (const TCase& c : std::vector<TCase>{
           {"editor_replace_block", {{"file", " "}, {"newText", "x"}}, "Error: file is required"},
           {"editor_replace_block", {{"file", "Helpers.pas"}, {"newText", "x"}, {"wholeFile", "yes"}},
            "Error: wholeFile must be \"true\" or \"false\", got \"yes\""},
           {"editor_replace_block", {{"file", "Helpers.pas"}, {"newText", "x"}},
            "Error: oldText is required (or pass wholeFile=true to replace the entire file)"},
           {"editor_replace_block", {{"file", "Helpers.pas"}, {"oldText", "x"}, {"newText", "x"}, {"occurrence", "0"}},
            "Error: occurrence must be \"all\" or a positive number, got \"0\""},
           {"editor_insert_block", {{"file", "Helpers.pas"}, {"text", ""}, {"atEnd", "true"}}, "Error: text is required"},
           {"editor_insert_block", {{"file", "Helpers.pas"}, {"text", "x"}, {"atEnd", "true"}, {"atStart", "true"}},
            "Error: afterText, beforeText, atEnd and atStart are mutually exclusive - give exactly one"},
           {"editor_insert_block", {{"file", "Helpers.pas"}, {"text", "x"}, {"afterText", "end."}, {"occurrence", "all"}},
            "Error: occurrence=\"all\" is not supported for insert - name the anchor occurrence explicitly"},
           {"editor_insert_block", {{"file", "Helpers.pas"}, {"text", "x"}, {"beforeText", "nothing here"}},
            "Error: beforeText not found in the file. Its first line (\"nothing here\") occurs nowhere in the file, not "
            "even inside a line - check the file, or re-read the current content."},
           {"editor_delete_block", {{"file", "Helpers.pas"}, {"oldText", "nothing here"}, {"occurrence", "all"}},
            "Error: oldText not found in the file. Nothing was deleted."},
           {"editor_delete_block", {{"file", "Helpers.pas"}, {"oldText", "Result"}},
            "Error: oldText not found in the file. Its first line (\"Result\") is not a complete line of the file, but "
            "it does occur INSIDE line(s) 11. oldText is matched line by line and must consist of complete lines - "
            "pass the whole line."},
           {"editor_delete_block", {{"file", "Main.dfm"}, {"oldText", "x"}},
            "Error: Main.dfm is a form file - the editor_* tools work on source text and would act on the unit "
            "(.pas) instead. Use designer_* for components, properties and events, and designer_get_dfm_text to "
            "read the form text."},
       }) {
    // Taken anew for every row, so a row that did change the buffer is the one that fails, not
    // those after it.
    const std::string before = Text(Source("Helpers.pas"));
    const TMcpToolResult r = Call(c.Tool, c.Args);
    EXPECT_TRUE(r.IsError) << c.Error;
    EXPECT_EQ(Json(r)["error"], c.Error);
    EXPECT_EQ(Text(Source("Helpers.pas")), before);
  }
  // A refusal that kept the lock would make later tools answer that the IDE is busy.
  EXPECT_FALSE(GetIdeLockState().Held);
}

TEST_F(BlockTools, EditsTakeTheIdeLockAndABusyIdeRefusesThem) {
  Open("Helpers.pas");
  Call("editor_get_lines_range", {{"file", "Helpers.pas"}});
  // The first promise tells the test that the lock is held, the second tells the holder to let go.
  // Together they fix the order without any sleeping.
  std::promise<void> taken, release;
  std::thread holder([&] {
    // The name given here is the one that the refused caller reads in its "IDE is busy" message.
    AcquireIdeLock("project_compile");
    taken.set_value();
    release.get_future().wait();
    ReleaseIdeLock();
  });
  // Without this wait the delete below could run before the holder has the lock, and would then
  // succeed.
  taken.get_future().wait();
  // The lock is released only after this call has returned, so the tool has to answer while the
  // lock is held; waiting for it to become free would hang the test.
  const TMcpToolResult r = Call("editor_delete_block", {{"file", "Helpers.pas"}, {"oldText", "end."}});
  // Must come before join, because the holder does not end until it is released. The expectations
  // follow the join, so no failed check can leave the thread joinable.
  release.set_value();
  holder.join();
  EXPECT_TRUE(r.IsError);
  EXPECT_NE(r.Text.find("IDE is busy: tool \"project_compile\""), std::string::npos) << r.Text;
}

TEST_F(BlockTools, LinesRangeSplitsEveryKindOfBreakAndSkipsTheMark) {
  auto editor = Open("Helpers.pas");
  // Three lines ended by CR, LF and CR LF in turn, behind a mark that must not show up in the text
  // of a line.
  editor.As<ota::IOTAEditorContent>()->SetContent(kBom + "a\rb\nc\r\n");
  rtl::TJson j = Json(Call("editor_get_lines_range", {{"file", "Helpers"}, {"startLine", 2}}));
  EXPECT_EQ(j, rtl::JsonParse(R"({"file":")" + Path("Helpers.pas") +
                              R"(","startLine":2,"totalLines":3,"lines":["b","c"],"endLine":3})"));
  // One more than totalLines for the same buffer: it ends with a break, and this tool also counts
  // the empty line behind it.
  EXPECT_EQ(Call("editor_get_line_count", {{"file", "Helpers"}}).Text, "4");
}

}  // namespace
}  // namespace zant::mcp::test
