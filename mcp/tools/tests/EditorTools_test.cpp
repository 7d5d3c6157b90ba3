// The editor tools against the headless IDE with the Demo project: reading, opening, cursor and selection,
// inserting and replacing, saving and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "TestLog.h"
#include "ToolFixture.h"
#include "Zant.MCP.Editor.Anchor.h"
#include "Zant.MCP.Editor.ReadGuard.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"

namespace zant::mcp::test {
namespace {

using Tools = TToolFixture;

TEST_F(Tools, EveryToolIsRegisteredOnceInItsOrderWithItsHints) {
  RegisterAllTools(Registry);  // again: nothing added
  // The editor tools come first, in their order; the tool units registered after them are not counted here.
  std::vector<std::string> names;
  for (int i = 0; i < Registry.Count(); ++i) names.push_back(Registry.Items(i).Name);
  // Other tool units register after the editor tools.
  std::vector<std::string> sorted = names;
  // A copy is sorted because adjacent_find sees just neighbours; the unsorted list is still needed
  // for the order check.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a tool registered twice";
  // The min keeps a shorter list short; a plain resize to 10 would pad it with empty names.
  names.resize(std::min<size_t>(names.size(), 10));
  EXPECT_EQ(names, (std::vector<std::string>{"editor_get_unit_source", "editor_open_file", "editor_get_selection",
                                             "editor_get_cursor_position", "editor_set_cursor_position",
                                             "editor_insert_text", "editor_replace_selection",
                                             "editor_save_current_file", "editor_save_all", "editor_close_file"}));
  struct THints {
    const char* Name;
    bool ReadOnly, Idempotent, Refuse;
    TMcpReturnType Type;
  };
  // The two tools that change text are neither read-only nor idempotent, since repeating them
  // changes the buffer again. They and the two save tools are the four that refuse while a dialog
  // is open; closing a file does not.
  for (const THints& h : {THints{"editor_get_unit_source", true, false, false, mrtString},
                          THints{"editor_open_file", false, true, false, mrtString},
                          THints{"editor_get_selection", true, false, false, mrtJson},
                          THints{"editor_get_cursor_position", true, false, false, mrtJson},
                          THints{"editor_set_cursor_position", false, true, false, mrtString},
                          THints{"editor_insert_text", false, false, true, mrtString},
                          THints{"editor_replace_selection", false, false, true, mrtString},
                          THints{"editor_save_current_file", false, true, true, mrtString},
                          THints{"editor_save_all", false, true, true, mrtJson},
                          THints{"editor_close_file", false, true, false, mrtString}}) {
    const TMCPToolDef* d = Registry.Find(h.Name);
    // Stops the test before a missing tool is dereferenced below.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ReadOnly, h.ReadOnly) << h.Name;
    EXPECT_EQ(d->Idempotent, h.Idempotent) << h.Name;
    EXPECT_EQ(d->RefuseIfDialogOpen, h.Refuse) << h.Name;
    EXPECT_EQ(d->ReturnType, h.Type) << h.Name;
    EXPECT_FALSE(d->Destructive || d->OpenWorld) << h.Name;
    EXPECT_TRUE(d->Title.empty()) << h.Name;
    EXPECT_TRUE(d->Func) << h.Name;
  }
  // The parameter names are compared as an ordered list, so moving one fails here too.
  EXPECT_EQ(Registry.Find("editor_close_file")->ParamNames(),
            (std::vector<std::string>{"fileName", "forceSave", "closeProject"}));
}

TEST_F(Tools, UnitSourceFromTheBufferCountsAsReadFromDiskDoesNot) {
  auto helpers = Open("Helpers.pas");
  // Makes the buffer differ from the saved file, so the answer shows which of the two was read.
  Type(helpers, 0, "{ edited }\r\n");
  const TMcpToolResult fromBuffer = Call("editor_get_unit_source", {{"fileName", "Helpers"}});
  EXPECT_FALSE(fromBuffer.IsError);
  EXPECT_EQ(fromBuffer.Text, Text(helpers));
  rtl::IntfPtr<ota::IOTAModule> module;
  rtl::IntfPtr<ota::IOTASourceEditor> editor;
  std::string buffer;
  // An empty string means the edit may go ahead: the buffer read above counted as a read for
  // session-1.
  EXPECT_EQ(ApplyEdit("Helpers.pas", "session-1", module, editor, buffer), "");

  // Main.pas is not open: the disk text, and the read guard knows nothing of it.
  const TMcpToolResult fromDisk = Call("editor_get_unit_source", {{"fileName", "Main.pas"}});
  EXPECT_EQ(fromDisk.Text, rtl::ReadFileText(Path("Main.pas")));
  // Opened after the disk read, so the refusal below comes from the read guard and not from a file
  // that is not open.
  Open("Main.pas");
  EXPECT_EQ(ApplyEdit("Main.pas", "session-1", module, editor, buffer),
            "Error: Main.pas has not been read from the IDE buffer in this session. Nothing was changed. Read it "
            "with editor_get_lines_range, then retry - an edit must be based on content you have actually seen. A "
            "DISK read does not count: file_read, text_search, or editor_get_unit_source on a file that was not "
            "open all return the saved copy, which is not what the edit would be applied to. Opening a file "
            "(editor_open_file) does not count either - it returns no content.");
}

TEST_F(Tools, UnitSourceRefusals) {
  struct TCase {
    rtl::TJson Args;
    std::string Text;
  };
  // The rows cover a name of blanks, which counts as missing, a form file recognised by its
  // extension in upper case, and a unit that does not exist.
  for (const TCase& c : {
           TCase{{{"fileName", "  "}}, "Error: fileName parameter is required"},
           TCase{{{"fileName", "Main.DFM"}},
                 "Error: Main.DFM is a form file - the editor_* tools work on source text and would act on the unit "
                 "(.pas) instead. Use designer_* for components, properties and events, and designer_get_dfm_text to "
                 "read the form text. To read the form file from disk, use file_read."},
           TCase{{{"fileName", "Nowhere.pas"}}, "Error: File not found: Nowhere.pas"},
       }) {
    const TMcpToolResult r = Call("editor_get_unit_source", c.Args);
    EXPECT_TRUE(r.IsError) << c.Text;
    EXPECT_EQ(r.Text, c.Text);
  }
}

TEST_F(Tools, UnitSourceReadsUtf16FilesFromDisk) {
  // The text is handed over as UTF-8 and stored as UTF-16BE; the tool must give back the same
  // UTF-8 text, with no byte-order mark in front.
  rtl::WriteTextFileAtomic(Path("Wide.pas"), "unit Wide; // \xC3\xA4\r\n", rtl::TTextEncoding::Utf16BE);
  EXPECT_EQ(Call("editor_get_unit_source", {{"fileName", Path("Wide.pas")}}).Text, "unit Wide; // \xC3\xA4\r\n");
}

TEST_F(Tools, OpenFileResolvesAgainstTheProjectAndReadsNothing) {
  TMcpToolResult r = Call("editor_open_file", {{"fileName", "Helpers.pas"}});
  EXPECT_EQ(r.Text, "Opened: " + Path("Helpers.pas"));
  EXPECT_EQ(Modules()->CurrentModule(), Module("Helpers.pas"));
  // Puts another file in front, so the next call has to bring Helpers.pas back and cannot pass by
  // leaving things as they were.
  Open("Main.pas");
  r = Call("editor_open_file", {{"fileName", "Helpers.pas"}});  // again: to the front
  EXPECT_EQ(r.Text, "Opened: " + Path("Helpers.pas"));
  EXPECT_EQ(Modules()->CurrentModule(), Module("Helpers.pas"));
  r = Call("editor_open_file", {{"fileName", "sub/Missing.pas"}});
  EXPECT_TRUE(r.IsError);
  // For a relative name the error adds what was asked for, since the path it names was worked out;
  // the absolute path below is reported without that addition.
  EXPECT_EQ(r.Text, "Error: File not found: " + Path("sub/Missing.pas") + " (resolved from \"sub/Missing.pas\")");
  r = Call("editor_open_file", {{"fileName", Path("Missing.pas")}});
  EXPECT_EQ(r.Text, "Error: File not found: " + Path("Missing.pas"));
}

TEST_F(Tools, CursorAndSelection) {
  auto helpers = Open("Helpers.pas");
  Open("Main.pas");  // the tools address their file, not the editor in front
  rtl::TJson cursor = Json(Call("editor_get_cursor_position", {{"file", "Helpers.pas"}}));
  EXPECT_EQ(cursor, (rtl::TJson{{"line", 1}, {"col", 1}, {"fileName", Path("Helpers.pas")}}));

  // A column of 0 is accepted and becomes 1, while a line of 0 is refused below. A column left out
  // is an error and gets no default.
  TMcpToolResult r = Call("editor_set_cursor_position", {{"file", "Helpers.pas"}, {"line", 5}, {"col", 0}});
  EXPECT_EQ(r.Text, "Cursor set to line 5, col 1");
  EXPECT_EQ(Modules()->CurrentModule(), Module("Helpers.pas"));
  r = Call("editor_set_cursor_position", {{"file", "Helpers.pas"}, {"line", 0}, {"col", 1}});
  EXPECT_EQ(r.Text, "Error: Invalid value for \"line\": 0 - must be at least 1.");
  r = Call("editor_set_cursor_position", {{"file", "Helpers.pas"}, {"line", 3}});
  EXPECT_EQ(r.Text, "Error: Missing value for \"col\" - this parameter is required.");

  rtl::TJson empty = Json(Call("editor_get_selection", {{"file", "Helpers.pas"}}));
  // No selection is reported as zeros with empty text. Positions count from 1, so a 0 cannot be
  // mistaken for a real place.
  EXPECT_EQ(empty, (rtl::TJson{{"text", ""}, {"startLine", 0}, {"startCol", 0}, {"endLine", 0}, {"endCol", 0}}));
  rtl::IntfPtr<ota::IOTAEditView> view = helpers->GetEditView(0);
  // Positions are given as column, then line. "function " takes nine columns, so "Twice" starts at
  // column 10; the end column 15 lies just past its last letter.
  view->SetCursorPos({10, 5});
  view->GetBlock()->BeginBlock();
  view->SetCursorPos({15, 5});
  view->GetBlock()->EndBlock();
  rtl::TJson sel = Json(Call("editor_get_selection", {{"file", Path("Helpers.pas")}}));
  EXPECT_EQ(sel, (rtl::TJson{{"text", "Twice"}, {"startLine", 5}, {"startCol", 10}, {"endLine", 5}, {"endCol", 15}}));

  r = Call("editor_get_selection", {{"file", "Demo.dpr.bak"}});
  EXPECT_TRUE(r.IsError);
  // This tool returns JSON, so its error text comes inside an object under "error" and not as bare
  // text.
  EXPECT_EQ(Json(r), (rtl::TJson{{"error", "Error: file is not open in the IDE: Demo.dpr.bak - open it first "
                                           "(editor_open_file)"}}));
}

TEST_F(Tools, InsertWritesCrLfAndConvertsAnLfFile) {
  auto helpers = Open("Helpers.pas");
  helpers->GetEditView(0)->SetCursorPos({1, 3});
  // Three characters go in and four are counted, because the LF is written as CR LF before
  // counting.
  TMcpToolResult r = Call("editor_insert_text", {{"file", "Helpers"}, {"text", "a\nb"}});
  EXPECT_EQ(r.Text, "Inserted 4 characters");
  // The inserted text has no break at its end, so its "b" runs into the old third line, which
  // starts with "i". The 22 characters reach just that far.
  EXPECT_EQ(Text(helpers).substr(0, 22), "unit Helpers;\r\n\r\na\r\nbi");

  // Three breaks are a lone LF and the last is already CR LF, so the answer speaks of 3 converted
  // breaks, not 4.
  rtl::WriteFileAtomic(Path("Lf.pas"), "unit Lf;\n\ninterface\nend.\r\n");
  auto lf = Open("Lf.pas");
  r = Call("editor_insert_text", {{"file", "Lf.pas"}, {"text", "x"}});
  EXPECT_EQ(r.Text, "Inserted 1 characters - 3 line break(s) of the file converted to CRLF (IDE undo history of the "
                    "file cleared)");
  // The cursor of the freshly opened file is at its start, so "x" lands before "unit".
  EXPECT_EQ(Text(lf), "xunit Lf;\r\n\r\ninterface\r\nend.\r\n");
}

TEST_F(Tools, ReplaceSelectionNeedsASelection) {
  auto helpers = Open("Helpers.pas");
  const std::string before = Text(helpers);
  TMcpToolResult r = Call("editor_replace_selection", {{"file", "Helpers.pas"}, {"text", "Thrice"}});
  EXPECT_EQ(r.Text, "Error: No text selected");
  // A refused replacement must not fall back to inserting at the cursor.
  EXPECT_EQ(Text(helpers), before);
  rtl::IntfPtr<ota::IOTAEditView> view = helpers->GetEditView(0);
  view->SetCursorPos({10, 5});
  view->GetBlock()->BeginBlock();
  view->SetCursorPos({15, 5});
  view->GetBlock()->EndBlock();
  r = Call("editor_replace_selection", {{"file", "Helpers.pas"}, {"text", "Thrice"}});
  // The count is that of the new text, six letters, not of the five it replaced.
  EXPECT_EQ(r.Text, "Replaced selection with 6 characters");
  EXPECT_NE(Text(helpers).find("function Thrice(AValue"), std::string::npos);
}

TEST_F(Tools, WritingToolsAreBusyWhileAnotherToolHoldsTheIde) {
  auto helpers = Open("Helpers.pas");
  const std::string before = Text(helpers);
  {
    // The block bounds the time the lock is held under the name project_compile; the message below
    // has to quote that name.
    TLockHolder holder("project_compile");
    for (const char* tool : {"editor_insert_text", "editor_replace_selection"}) {
      const TMcpToolResult r = Call(tool, {{"file", "Helpers.pas"}, {"text", "x"}});
      EXPECT_TRUE(r.IsError);
      // Compared by its beginning alone, because the running time that follows varies.
      EXPECT_EQ(r.Text.rfind("IDE is busy: tool \"project_compile\" has been running for", 0), 0u) << r.Text;
    }
    EXPECT_TRUE(Call("editor_save_current_file", {{"file", "Helpers.pas"}}).IsError);
    EXPECT_FALSE(Call("editor_get_unit_source", {{"fileName", "Helpers.pas"}}).IsError);  // S: no lock
  }
  EXPECT_EQ(Text(helpers), before);
}

TEST_F(Tools, SaveCurrentFile) {
  auto helpers = Open("Helpers.pas");
  // Nothing has been typed yet, so the tool says the file is up to date and does not claim a save.
  EXPECT_EQ(Call("editor_save_current_file", {{"file", "Helpers.pas"}}).Text,
            "Already up to date: " + Path("Helpers.pas"));
  Type(helpers, 0, "// saved\r\n");
  EXPECT_EQ(Call("editor_save_current_file", {{"file", "Helpers.pas"}}).Text, "Saved: " + Path("Helpers.pas"));
  // The file on disk must match the buffer byte for byte, line breaks included.
  EXPECT_EQ(rtl::ReadFileBytes(Path("Helpers.pas")), Text(helpers));
}

TEST_F(Tools, FailedSaveIsAnErrorAndCloseKeepsTheBuffer) {
  auto helpers = Open("Helpers.pas");
  Type(helpers, 0, "// precious\r\n");
  // With this hook each atomic write fails. It is shared state, so both answers are collected
  // first and the hook is removed before any check can leave the test.
  rtl::SetAtomicWriteFailHookForTests([](const std::string&) { return false; });
  const TMcpToolResult save = Call("editor_save_current_file", {{"file", "Helpers.pas"}});
  // Closing saves first unless told otherwise, so it meets the same failure and must then keep the
  // file open; closing anyway would lose the typed line.
  const TMcpToolResult close = Call("editor_close_file", {{"fileName", "Helpers.pas"}});
  rtl::SetAtomicWriteFailHookForTests(nullptr);
  EXPECT_TRUE(save.IsError);
  EXPECT_EQ(save.Text.rfind("Error: ", 0), 0u) << save.Text;
  EXPECT_TRUE(close.IsError);
  EXPECT_EQ(close.Text.rfind("Error: ", 0), 0u) << close.Text;
  ASSERT_TRUE(Module("Helpers.pas"));  // still open, edits kept
  // The source is fetched afresh from the open module, so this checks what the IDE still holds.
  EXPECT_EQ(Text(Source("Helpers.pas")).rfind("// precious", 0), 0u);
}

TEST_F(Tools, SaveAllSavesPlainUnitsFirstAndReportsEachFile) {
  // Main.pas is opened and changed first, so Helpers.pas leading the answer cannot come from the
  // order of opening.
  auto main = Open("Main.pas");
  auto helpers = Open("Helpers.pas");
  Type(main, 0, "// m\r\n");
  Type(helpers, 0, "// h\r\n");
  // The form-bound unit fails to save; the plain one is saved anyway and first.
  static std::string failing;
  failing = Path("Main.pas");
  // The lambda needs no capture because the string is static. It fails the write of Main.pas and
  // lets others through.
  rtl::SetAtomicWriteFailHookForTests([](const std::string& p) { return p != failing; });
  const TMcpToolResult r = Call("editor_save_all");
  rtl::SetAtomicWriteFailHookForTests(nullptr);
  // One failed file makes the whole call an error, yet the answer still lists both files and the
  // save that worked stays on disk.
  EXPECT_TRUE(r.IsError);
  const rtl::TJson j = Json(r);
  ASSERT_EQ(j["files"].size(), 2u);
  EXPECT_EQ(j["files"][0]["file"], Path("Helpers.pas"));
  EXPECT_EQ(j["files"][0]["saved"], true);
  EXPECT_EQ(j["files"][1]["file"], Path("Main.pas"));
  EXPECT_EQ(j["files"][1]["saved"], false);
  EXPECT_TRUE(j["files"][1].contains("error"));
  EXPECT_EQ(j["savedCount"], 1);
  EXPECT_EQ(j["failedCount"], 1);
  EXPECT_EQ(rtl::ReadFileBytes(Path("Helpers.pas")).rfind("// h", 0), 0u);
}

TEST_F(Tools, SaveAllWithNothingModified) {
  const TMcpToolResult r = Call("editor_save_all");
  EXPECT_FALSE(r.IsError) << r.Text;
  const rtl::TJson j = Json(r);
  // With nothing to save the list is present and empty and the call succeeds, so a caller can read
  // the same keys in either case.
  EXPECT_EQ(j["files"], rtl::TJson::array());
  EXPECT_EQ(j["savedCount"], 0);
  EXPECT_EQ(j["failedCount"], 0);
}

TEST_F(Tools, CloseFileRefusesProjectsUnlessAskedAndDiscardsWhenTold) {
  TMcpToolResult r = Call("editor_close_file", {{"fileName", "Demo.dpr"}});
  EXPECT_TRUE(r.IsError);
  EXPECT_EQ(r.Text.rfind("Error: Demo.dpr belongs to the project ", 0), 0u) << r.Text;
  EXPECT_NE(r.Text.find("Nothing was closed. Pass closeProject=true if that is intended."), std::string::npos);
  // The refusal must come before anything is closed, so the project is still active.
  EXPECT_TRUE(Modules()->GetActiveProject());

  auto helpers = Open("Helpers.pas");
  const std::string disk = rtl::ReadFileBytes(Path("Helpers.pas"));
  Type(helpers, 0, "// thrown away\r\n");
  // With forceSave false the typed line is dropped without a question, and the file on disk keeps
  // its old bytes.
  r = Call("editor_close_file", {{"fileName", "Helpers.pas"}, {"forceSave", false}});
  EXPECT_EQ(r.Text, "Closed: " + Path("Helpers.pas"));
  EXPECT_FALSE(Module("Helpers.pas"));
  EXPECT_EQ(rtl::ReadFileBytes(Path("Helpers.pas")), disk);

  auto main = Open("Main.pas");
  Type(main, 0, "// kept\r\n");
  // With forceSave left out the change is written before the file closes, the opposite of the case
  // above.
  r = Call("editor_close_file", {{"fileName", "Main"}});
  EXPECT_EQ(r.Text, "Closed: " + Path("Main.pas"));
  EXPECT_EQ(rtl::ReadFileBytes(Path("Main.pas")).rfind("// kept", 0), 0u);

  // Naming the .dpr closes the whole project, and the answer names the .dproj. This comes last
  // because it leaves no active project.
  r = Call("editor_close_file", {{"fileName", "Demo.dpr"}, {"closeProject", true}, {"forceSave", false}});
  EXPECT_EQ(r.Text, "Closed project (with all its files): " + Path("Demo.dproj"));
  EXPECT_FALSE(Modules()->GetActiveProject());
}

}  // namespace
}  // namespace zant::mcp::test
