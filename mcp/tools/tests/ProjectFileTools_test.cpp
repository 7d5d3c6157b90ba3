// The project source repair on its own, and the tools that change a project's files and the open group: adding,
// removing and renaming files with the uses clause kept as it was, and opening, activating and removing projects.
#include <gtest/gtest.h>

#include <future>

#include "TestLog.h"
#include "ToolFixture.h"
#include "Zant.MCP.Project.SourceRepair.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::mcp::test {
namespace {

using namespace SourceRepair;
using rtl::IntfPtr;

// Sample project source with the details a rewrite of the uses clause can lose: a comment line, a
// blank line between entries, a form name in braces and a line comment behind the semicolon. Line
// breaks are CRLF, and the tests compare whole texts, so a single lost blank or break shows.
const std::string Dpr =
    "program P;\r\n\r\nuses\r\n  System.StartUpCopy,\r\n  // the main form\r\n  Main in 'Main.pas' {frmMain},\r\n\r\n"
    "  Tools in 'Shared\\Tools.pas'; // helpers\r\n\r\n{$R *.res}\r\n\r\nbegin\r\nend.\r\n";

TEST(SourceRepairText, OneEntryInsertedRemovedOrRenamedTheRestKept) {
  struct TCase {
    const char* Name;
    std::string Text;
    char Op;  // i insert, r remove, n rename
    // For an insert, Arg is the full text of the new entry; for a removal, just the unit name. A
    // rename takes the old unit name in Arg and the full new entry in Arg2.
    std::string Arg, Arg2;
    // False means the edit must be refused; Expected is then left empty and is not compared.
    bool Ok;
    std::string Expected;
  };
  // An insert goes before the semicolon and follows the layout it finds: a one-line clause gets ",
  // C", a clause over several lines gets a new indented line. A removal takes the entry's line but
  // leaves comment lines and blank lines around it. When the last entry goes, the comma of the one
  // before turns into the semicolon, even across a comment line: "A, // c B; // b" over three
  // lines becomes "A;" followed by "// c", and "// b" leaves with its entry.
  const TCase cases[] = {
      {"insert into a clause over several lines", Dpr, 'i', "Extra in 'Extra.pas' {frmExtra}", "", true,
       "program P;\r\n\r\nuses\r\n  System.StartUpCopy,\r\n  // the main form\r\n  Main in 'Main.pas' "
       "{frmMain},\r\n\r\n"
       "  Tools in 'Shared\\Tools.pas',\r\n  Extra in 'Extra.pas' {frmExtra}; // helpers\r\n\r\n{$R *.res}\r\n\r\n"
       "begin\r\nend.\r\n"},
      {"insert into a clause on one line", "program P; uses A, B; begin end.", 'i', "C", "", true,
       "program P; uses A, B, C; begin end."},
      {"remove an entry alone on its line", Dpr, 'r', "Main", "", true,
       "program P;\r\n\r\nuses\r\n  System.StartUpCopy,\r\n  // the main form\r\n\r\n"
       "  Tools in 'Shared\\Tools.pas'; // helpers\r\n\r\n{$R *.res}\r\n\r\nbegin\r\nend.\r\n"},
      {"remove the last entry: its comma becomes the semicolon", "uses\r\n  A,\r\n  B;\r\n", 'r', "B", "", true,
       "uses\r\n  A;\r\n"},
      {"a comment before the last entry survives", "uses\r\n  A,\r\n  // c\r\n  B; // b\r\nbegin", 'r', "B", "", true,
       "uses\r\n  A;\r\n  // c\r\nbegin"},
      {"a dotted name is matched whole", Dpr, 'r', "System.StartUpCopy", "", true,
       "program P;\r\n\r\nuses\r\n  // the main form\r\n  Main in 'Main.pas' {frmMain},\r\n\r\n"
       "  Tools in 'Shared\\Tools.pas'; // helpers\r\n\r\n{$R *.res}\r\n\r\nbegin\r\nend.\r\n"},
      {"a prefix of another entry is no match", Dpr, 'r', "Mai", "", false, ""},
      {"the only entry is not removed", "uses A;", 'r', "A", "", false, ""},
      {"no clause", "program P; begin end.", 'i', "A", "", false, ""},
      {"a keyword in a comment or literal is no clause", "{ uses X; } s := 'uses'; program P; begin end.", 'i', "A", "",
       false, ""},
      {"rename keeps the form comment when the new entry has none", Dpr, 'n', "Main", "Start in 'Start.pas'", true,
       "program P;\r\n\r\nuses\r\n  System.StartUpCopy,\r\n  // the main form\r\n  Start in 'Start.pas' "
       "{frmMain},\r\n\r\n"
       "  Tools in 'Shared\\Tools.pas'; // helpers\r\n\r\n{$R *.res}\r\n\r\nbegin\r\nend.\r\n"},
      {"rename a package's contains entry", "package K;\r\ncontains\r\n  A in 'A.pas',\r\n  B in 'B.pas';\r\nend.", 'n',
       "B", "C in 'C.pas'", true, "package K;\r\ncontains\r\n  A in 'A.pas',\r\n  C in 'C.pas';\r\nend."},
  };
  for (const TCase& c : cases) {
    // Selects the contains clause of a package instead of the uses clause. Searching the text for
    // the word is enough here because no program text in the table holds it.
    const bool package = c.Text.find("contains") != std::string::npos;
    std::string out;
    const bool ok = c.Op == 'i'   ? InsertClauseEntry(c.Text, package, c.Arg, out)
                    : c.Op == 'r' ? RemoveClauseEntry(c.Text, package, c.Arg, out)
                                  : RenameClauseEntry(c.Text, package, c.Arg, c.Arg2, out);
    EXPECT_EQ(ok, c.Ok) << c.Name;
    if (ok) EXPECT_EQ(out, c.Expected) << c.Name;
  }
  // Both positions are inclusive, hence the + 1 in the length. The end lies on the last character
  // of the line comment behind the semicolon, not on the semicolon itself, so "// helpers" belongs
  // to the clause and the line break after it does not.
  size_t s = 0, e = 0;
  ASSERT_TRUE(FindClause(Dpr, false, s, e));
  EXPECT_EQ(Dpr.substr(s, e - s + 1),
            "uses\r\n  System.StartUpCopy,\r\n  // the main form\r\n  Main in 'Main.pas' "
            "{frmMain},\r\n\r\n  Tools in 'Shared\\Tools.pas'; // helpers");
  // Reduces a clause to what matters for comparison: blanks and the brace comment go and letters
  // become upper case, so two clauses that differ only in layout, comments or case give the same
  // text.
  EXPECT_EQ(StripClause("uses A, { x } b in 'b.pas';"), "USESA,BIN'B.PAS';");
  // The IDE keeps a line comment that followed the clause behind its last entry: not part of the entry.
  EXPECT_EQ(FindEntryLine("  X in 'x//y.pas' {fX}; // helpers\r\n", "X"), "X in 'x//y.pas' {fX}");
  // MainX comes first and begins with the wanted name, so a search by prefix would return the
  // wrong line.
  EXPECT_EQ(FindEntryLine("uses\r\n  MainX,\r\n  Main in 'Main.pas' {frmMain};\r\n", "Main"),
            "Main in 'Main.pas' {frmMain}");
}

TEST(SourceRepairText, ARenamedScriptsResourceDirectiveNamesTheNewFile) {
  struct TCase {
    const char* Name;
    std::string Text, NewFile;
    bool Changed;
    std::string Expected;
  };
  const std::string head = "program P;\r\n{$R *.res}\r\n";
  const TCase cases[] = {
      {"script and resource", head + "{$R 'Extra.res' 'Extra.rc'}\r\nbegin\r\nend.\r\n", "/p/New.rc", true,
       head + "{$R 'New.res' 'New.rc'}\r\nbegin\r\nend.\r\n"},
      {"a script of that name in another folder is left alone", "{$r 'Extra.res' 'res\\EXTRA.rc'} x", "/p/New.rc",
       false, "{$r 'Extra.res' 'res\\EXTRA.rc'} x"},
      {"a resource of another name stays", "{$R 'Icons.res' 'Extra.rc'}", "/p/sub/New.rc", true,
       "{$R 'Icons.res' 'sub\\New.rc'}"},
      {"another script is left alone", "{$R 'Other.res' 'Other.rc'}", "/p/New.rc", false,
       "{$R 'Other.res' 'Other.rc'}"},
      {"a directive in a line comment or a literal is no directive",
       "// {$R 'Extra.res' 'Extra.rc'}\r\ns := '{$R ''Extra.res'' ''Extra.rc''}';", "/p/New.rc", false,
       "// {$R 'Extra.res' 'Extra.rc'}\r\ns := '{$R ''Extra.res'' ''Extra.rc''}';"},
  };
  // Script paths in a directive are taken relative to the project folder "/p", so 'Extra.rc' is
  // /p/Extra.rc while 'res\EXTRA.rc' is a different file. The .res name follows only if it matched
  // the old script name, which is why Icons.res stays. Unlike the clause edits, out is compared in
  // the unchanged cases too: it must then hold the input text.
  for (const TCase& c : cases) {
    std::string out;
    EXPECT_EQ(RenameResourceDirectives(c.Text, "/p", "/p/Extra.rc", c.NewFile, out), c.Changed) << c.Name;
    EXPECT_EQ(out, c.Expected) << c.Name;
  }
  std::string out;
  // The directive skipped in the table above is the right one once the old path lies in the res
  // folder. The match ignores letter case and the kind of slash, and the new name is written
  // relative to "/p" again, so the folder part disappears.
  EXPECT_TRUE(RenameResourceDirectives("{$R 'Extra.res' 'res\\EXTRA.rc'}", "/p", "/p/res/Extra.rc", "/p/New.rc", out));
  EXPECT_EQ(out, "{$R 'New.res' 'New.rc'}");
}

// Gives each test its own copy of the Rich project, opened beside the Demo project that is already
// in the group. Calls go through the tools, and the helpers read the result back from the project
// source as the IDE holds it.
class ProjectFileTools : public TToolFixture {
 protected:
  ProjectFileTools() {
    // The tests rename and save files, so they work on a copy in the temporary folder and leave
    // the fixture folder as it was.
    std::filesystem::copy(ZANT_MCP_TOOLS_FIXTURES "/Rich", Dir.Path() + "/Rich",
                          std::filesystem::copy_options::recursive);
    // The ASSERT macros return from the function they stand in, which a constructor does not
    // allow, so a failure here is only recorded.
    EXPECT_TRUE(Actions()->OpenProject(RichPath("Rich.dproj"), false));
  }
  std::string RichPath(const std::string& AName) const { return Dir.Path() + "/Rich/" + AName; }
  // Runs the tool on a second thread while this thread keeps pumping IDE messages. Waiting in
  // get() straight away would stop the message loop, and work the tool hands to the main thread
  // would not run. The lambda may hold its arguments by reference because get() waits for the
  // worker before this function returns.
  TMcpToolResult CallFromWorker(const std::string& ATool, const rtl::TJson& AArgs) {
    auto done = std::async(std::launch::async, [&] { return Call(ATool, AArgs); });
    // A wait of zero seconds only asks whether the result is there, so the pump is not held up
    // between messages.
    EXPECT_TRUE(Ide.PumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return done.get();
  }
  // Reads the editor's text, not the file on disk, because the tools change the source without
  // saving it. Without an editor the result is an empty string.
  std::string RichSource() {
    TSourceEditor e = FindProjectSourceEditor(FindProject("Rich.dproj"));
    return e ? Text(e) : std::string();
  }
  // Returns the clause from its keyword to the end of the line comment behind it, or an empty
  // string if the source has no uses clause.
  std::string Clause() {
    const std::string text = RichSource();
    size_t s = 0, e = 0;
    return FindClause(text, false, s, e) ? text.substr(s, e - s + 1) : std::string();
  }
};

TEST_F(ProjectFileTools, AddAndRemoveKeepTheClauseAndChangeOnlyTheOneEntry) {
  TMcpToolResult r = CallFromWorker("project_add_file", {{"path", "ExtraForm.pas"}, {"project", "Rich"}});
  ASSERT_FALSE(r.IsError) << r.Text;
  // rfind with position 0 tests only the start of the text, so the answer may go on after this
  // part. The same form is used for the other long answers below.
  EXPECT_EQ(
      r.Text.rfind("Added to project: ExtraForm.pas | NOTE: the IDE rewrote the uses clause of the project source "
                   "(comments and blank lines in it do not survive that); its previous text was written back "
                   "with the new entry inserted",
                   0),
      0u)
      << r.Text;
  // RichTools was the last entry: it gets a comma, ExtraForm takes over the semicolon, and "//
  // helpers" stays behind that semicolon. The main form's comment and the blank line are still
  // there.
  EXPECT_EQ(Clause(),
            "uses\r\n  System.StartUpCopy,\r\n  FMX.Forms,\r\n  // the main form\r\n  RichMain in "
            "'RichMain.pas' {frmRich},\r\n\r\n  RichTools in 'Shared\\RichTools.pas',\r\n  ExtraForm in "
            "'ExtraForm.pas' {frmExtra}; // helpers");
  EXPECT_NE(RichSource().find("Application.CreateForm(TfrmExtra, frmExtra);"), std::string::npos);  // the IDE's line

  // A relative path is resolved against the folder of the named project, and the error shows both
  // the result and the path as it was given.
  r = CallFromWorker("project_add_file", {{"path", "Missing.pas"}, {"project", "Rich"}});
  EXPECT_EQ(r.Text, "Error: File not found: " + RichPath("Missing.pas") +
                        " (resolved from \"Missing.pas\" against "
                        "project Rich.dproj)");
  // A resource script: the IDE rewrites the clause for its directive too; the clause comes back, the directive stays.
  const std::string clause = Clause();
  r = CallFromWorker("project_add_file", {{"path", "Extra.rc"}, {"project", "Rich"}});
  EXPECT_EQ(r.Text, "Added to project: Extra.rc | NOTE: the IDE rewrote the uses clause of the project source "
                    "(comments and blank lines in it do not survive that), although the file is no entry in it; its "
                    "previous text was written back unchanged - the rest of the file stays as the IDE left it, e.g. "
                    "the {$R} directive of a .rc");
  EXPECT_EQ(Clause(), clause);
  EXPECT_NE(RichSource().find("{$R 'Extra.res' 'Extra.rc'}"), std::string::npos) << RichSource();
  r = Call("project_remove_file", {{"path", RichPath("Extra.rc")}, {"project", "Rich"}});
  EXPECT_NE(r.Text.find("its previous text was written back unchanged"), std::string::npos) << r.Text;
  EXPECT_EQ(Clause(), clause);
  EXPECT_EQ(RichSource().find("Extra.rc"), std::string::npos);
  // A unit added as a binary is no entry of the clause either.
  r = CallFromWorker("project_add_file", {{"path", RichPath("Extra.pas")}, {"project", "Rich"}, {"isUnitOrForm", false}});
  EXPECT_EQ(r.Text, "Added to project: Extra.pas");

  // Removal does not resolve a relative name as adding does: the unit is in the project, yet the
  // bare file name is refused and the full path is needed.
  r = Call("project_remove_file", {{"path", "ExtraForm.pas"}, {"project", "Rich"}});
  EXPECT_EQ(r.Text,
            "Error: File not in project: ExtraForm.pas | NOTE: Use project_get_files for the exact "
            "fully-qualified path - it lists all project files, including non-module files like the project "
            ".res.");
  // The entry's letter case need not match.
  r = Call("project_remove_file", {{"path", Dir.Path() + "/Rich/EXTRAFORM.pas"}, {"project", "Rich"}});
  EXPECT_EQ(r.Text.rfind("Removed from project: EXTRAFORM.pas | NOTE", 0), 0u) << r.Text;
  EXPECT_EQ(Clause().find("ExtraForm"), std::string::npos);
  // The line that creates the form has to leave with the unit, since TfrmExtra would be unknown to
  // the project source without it.
  EXPECT_EQ(RichSource().find("CreateForm(TfrmExtra"), std::string::npos);
  // The path uses a forward slash where the clause has 'Shared\RichTools.pas'. With ExtraForm gone
  // this is the last entry again, so the comma after RichMain has to become the semicolon.
  r = Call("project_remove_file", {{"path", RichPath("Shared/RichTools.pas")}, {"project", "Rich"}});
  EXPECT_FALSE(r.IsError) << r.Text;
  EXPECT_NE(r.Text.find("written back with the entry removed"), std::string::npos) << r.Text;
  EXPECT_EQ(Clause().find("RichTools"), std::string::npos);
  EXPECT_NE(Clause().find("// the main form"), std::string::npos);
}

TEST_F(ProjectFileTools, LfLineBreaksAreConvertedFirstAndSaid) {
  // Opens the project source in an editor, so that its text can be replaced in memory below.
  ASSERT_TRUE(Actions()->OpenFile(RichPath("Rich.dpr")));
  TSourceEditor e = FindProjectSourceEditor(FindProject("Rich.dproj"));
  ASSERT_TRUE(e);
  // Turns the line breaks into bare LF in the editor only; the file on disk keeps its CRLF.
  e.As<ota::IOTAEditorContent>()->SetContent(rtl::StringReplace(Text(e), "\r\n", "\n", rtl::rfReplaceAll));
  const TMcpToolResult r = CallFromWorker("project_add_file", {{"path", "Extra.pas"}, {"project", "Rich"}});
  EXPECT_NE(r.Text.find("Added to project: Extra.pas | NOTE: the project source had 18 line break(s) that were not "
                        "CRLF - it was converted to CRLF before the IDE changed it"),
            std::string::npos)
      << r.Text;
  // In a CRLF text the first LF stands one place after the first CR: for "ab\r\n" that is 3 and 2.
  // With no CRLF at all, npos + 1 wraps round to 0, which does not match the position of a later
  // LF either.
  EXPECT_EQ(RichSource().find("\n", 0), RichSource().find("\r\n") + 1);
}

TEST_F(ProjectFileTools, RenameSwitchesEveryOpenProjectAndRestoresEachClause) {
  // The Demo project uses the same unit.
  ASSERT_FALSE(CallFromWorker("project_add_file", {{"path", RichPath("ExtraForm.pas")}, {"project", "Demo"}}).IsError);
  ASSERT_FALSE(CallFromWorker("project_add_file", {{"path", RichPath("ExtraForm.pas")}, {"project", "Rich"}}).IsError);
  // The two paths differ only in letter case and count as the same file. This call and the next
  // are refused before anything changes, so the third can still start from ExtraForm.pas.
  TMcpToolResult r =
      Call("project_rename_file", {{"oldPath", "ExtraForm.pas"}, {"newPath", "ExtraForm.PAS"}, {"project", "Rich"}});
  EXPECT_EQ(Json(r)["error"], "Error: oldPath and newPath name the same file (" + RichPath("ExtraForm.PAS") +
                                  "). A rename that only changes letter case is not supported - rename via an "
                                  "intermediate name.");
  r = Call("project_rename_file", {{"oldPath", "ExtraForm.pas"}, {"newPath", "nowhere/X.pas"}, {"project", "Rich"}});
  EXPECT_EQ(Json(r)["error"], "Error: the directory of newPath does not exist: " + RichPath("nowhere"));
  r = Call("project_rename_file", {{"oldPath", "ExtraForm.pas"}, {"newPath", "OtherForm.pas"}, {"project", "Rich"}});
  ASSERT_FALSE(r.IsError) << r.Text;
  const rtl::TJson j = Json(r);
  EXPECT_TRUE(j["success"]);
  EXPECT_EQ(j["formFile"], (rtl::TJson{{"from", RichPath("ExtraForm.dfm")}, {"to", RichPath("OtherForm.dfm")}}));
  EXPECT_EQ(j["unit"], "OtherForm");
  // Only Rich was named in the call, but Demo holds the same unit and has to switch with it, or
  // its entry would point to a file that no longer exists.
  EXPECT_EQ(j["projects"], (rtl::TJson{"Demo.dproj", "Rich.dproj"}));
  // Demo's clause had nothing the IDE's rewrite loses: nothing to restore there.
  EXPECT_EQ(j["usesClauseRestored"], (rtl::TJson{"Rich.dproj"}));
  // The form file already has its new name on disk, while the answer still reports the change as
  // not saved.
  EXPECT_FALSE(j["saved"]);
  EXPECT_TRUE(rtl::FileExists(RichPath("OtherForm.dfm")));
  EXPECT_NE(Clause().find("// the main form"), std::string::npos);
  // The form name in braces belongs to the form and not to the unit, so it stays frmExtra under
  // the new unit name.
  EXPECT_NE(Clause().find("OtherForm in 'OtherForm.pas' {frmExtra}; // helpers"), std::string::npos) << Clause();
}

TEST_F(ProjectFileTools, RenamingAResourceScriptTakesItsDirectiveAlong) {
  ASSERT_FALSE(CallFromWorker("project_add_file", {{"path", "Extra.rc"}, {"project", "Rich"}}).IsError);
  // Makes sure the old directive is really there; without this the search for its absence at the
  // end would prove nothing.
  ASSERT_NE(RichSource().find("{$R 'Extra.res' 'Extra.rc'}"), std::string::npos) << RichSource();
  const TMcpToolResult r =
      Call("project_rename_file", {{"oldPath", "Extra.rc"}, {"newPath", "Resources.rc"}, {"project", "Rich"}});
  ASSERT_FALSE(r.IsError) << r.Text;
  const rtl::TJson j = Json(r);
  EXPECT_TRUE(j["success"]);
  EXPECT_EQ(j["projects"], (rtl::TJson{"Rich.dproj"}));
  EXPECT_EQ(j["resourceDirectiveRenamed"], (rtl::TJson{"Rich.dproj"}));
  EXPECT_NE(RichSource().find("{$R 'Resources.res' 'Resources.rc'}"), std::string::npos) << RichSource();
  // "Extra.r" is the common start of Extra.rc and Extra.res, so one search covers both names in
  // the directive.
  EXPECT_EQ(RichSource().find("Extra.r"), std::string::npos) << RichSource();
  EXPECT_TRUE(rtl::FileExists(RichPath("Resources.rc")));
}

// Asks a question whenever the project changes, as the IDE does when an added unit needs something enabled.
struct TAsking : rtl::TInterfacedObject<ota::IOTAModuleNotifier> {
  bool Asked = false;
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {
    if (Asked) return;
    // Set before the dialog opens: MessageDlg runs its own message loop, and another change
    // reported during it would otherwise raise a second question.
    Asked = true;
    vcl::MessageDlg("The unit uses a framework this project does not. Enable it?", vcl::mtConfirmation, vcl::mbYesNo);
  }
  bool CheckOverwrite() override { return true; }
  void ModuleRenamed(const std::string&) override {}
};

TEST_F(ProjectFileTools, AnAddThatWaitsInAnIdeDialogAnswersWithItAndKeepsTheIdeUntilItEnds) {
  // The call returns while the IDE is still busy with the add, so its end shows only in the log.
  TLogCapture log;
  IntfPtr<ota::IOTAProject> project = FindProject("Rich");
  IntfPtr<TAsking> asking(new TAsking());
  const int index = project->AddNotifier(asking);
  // Declared ahead of the callbacks that refer to it and filled only when the call starts. The
  // timer runs on this thread's message loop, which starts turning in PumpUntil, so by then the
  // future is valid.
  std::future<TMcpToolResult> add;
  TIdeLockState whileAsking;
  vcl::TCustomForm* question = nullptr;
  rtl::UINT_PTR timer = 0;
  // The question stays up until the call has answered; then the user says yes.
  auto scope = Ide.AnswerDialogs([&](vcl::TCustomForm& form) {
    question = &form;
    // Ticks every 10 ms inside the dialog's own message loop. While the call has no result it does
    // nothing; once the result is there it records the lock, stops itself and answers Yes, which
    // ends MessageDlg and lets the add go on. Answering at once would let the add finish normally,
    // and the waiting answer would not come up.
    timer = rtl::SetTimer(nullptr, 0, 10, [&](rtl::HWND, rtl::UINT, rtl::UINT_PTR, uint32_t) {
      if (add.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
      whileAsking = GetIdeLockState();
      rtl::KillTimer(nullptr, timer);
      question->SetModalResult(vcl::mrYes);
    });
  });
  add = std::async(std::launch::async, [&] {
    return Call("project_add_file", {{"path", "Extra.pas"}, {"project", "Rich"}});
  });
  // Waits for the log line instead of the future, because the future is ready while the add is
  // still stuck in the dialog.
  EXPECT_TRUE(Ide.PumpUntil([&] { return log.Count("project_add_file finished after the call had returned") > 0; }));
  project->RemoveNotifier(index);
  const TMcpToolResult r = add.get();
  EXPECT_TRUE(r.IsError);
  // The text contains the handle of the dialog window, which differs from run to run, so the parts
  // around it are compared separately.
  EXPECT_EQ(
      r.Text.rfind("Error: project_add_file (Extra.pas) is waiting for an IDE dialog it raised: TMessageForm (", 0), 0u)
      << r.Text;
  EXPECT_NE(r.Text.find("Question: \"The unit uses a framework this project does not. Enable it?\". Buttons: Yes, No. "
                        "Answer it with ide_dialog_click(handle "),
            std::string::npos)
      << r.Text;
  EXPECT_TRUE(whileAsking.Held && whileAsking.ContinuesAfterCall);  // no other tool runs into the half-done add
  EXPECT_EQ(whileAsking.OwnerTool, "project_add_file");
  EXPECT_EQ(log.Count("info: project_add_file finished after the call had returned: Added to project: Extra.pas"), 1u);
  // The lock taken for the call outlives its answer but not the work: it is free again once the
  // add has finished.
  EXPECT_FALSE(GetIdeLockState().Held);
}

TEST_F(ProjectFileTools, FilesOpenActivateAndRemoveFromTheGroup) {
  const rtl::TJson files = Json(Call("project_get_files", {{"project", "Rich"}}));
  EXPECT_EQ(files["count"], files["files"].size());
  // A resource script is no unit, yet the list has to name it, since removing a file needs its
  // full path from there.
  bool rc = false;
  for (const auto& f : files["files"]) rc = rc || f.get<std::string>() == RichPath("RichRes.rc");
  EXPECT_TRUE(rc) << files.dump();

  EXPECT_EQ(Call("project_set_active", {{"project", "Rich"}}).Text, "Active project set to: Rich.dproj");
  // Activating the project that is already active gives the same answer and no error.
  EXPECT_EQ(Call("project_set_active", {{"project", "Rich"}}).Text, "Active project set to: Rich.dproj");
  // Already in the group: nothing is added, and the answer does not say it was.
  EXPECT_EQ(Call("project_open", {{"path", RichPath("Rich.dproj")}}).Text,
            "Project already open: Rich.dproj (it is in the current group already - nothing was added; "
            "project_set_active makes it the active project)");
  rtl::TJson removed = Json(CallFromWorker("project_remove_from_group", {{"project", "Rich"}}));
  EXPECT_EQ(removed["removed"], RichPath("Rich.dproj"));
  // Rich was made active above, so taking it out of the group forces a change to Demo.
  EXPECT_TRUE(removed["activeProjectChanged"]);
  EXPECT_EQ(removed["remainingProjects"], (rtl::TJson{"Demo.dproj"}));
  EXPECT_TRUE(removed["closed"]);
  // Demo is now the last project. The refusal leaves it in the group, which the check after the
  // new group is opened relies on.
  const std::string only = Json(CallFromWorker("project_remove_from_group", {{"project", "Demo"}}))["error"];
  EXPECT_EQ(only.rfind("Error: Demo.dproj is the only project in the group ", 0), 0u) << only;
  EXPECT_NE(only.find(" - a group without projects is not left behind. Use project_open with newGroup=true to start "
                      "another group instead. Nothing was removed."),
            std::string::npos);
  // A new group: refused while something is unsaved, else everything is closed and the project stands alone.
  Type(Open("Helpers.pas"), 0, "{ x }");
  EXPECT_EQ(Call("project_open", {{"path", RichPath("Rich.dproj")}, {"newGroup", true}}).Text,
            "Error: the IDE holds unsaved changes - starting a new project group would close them. Nothing was closed. "
            "Save them (editor_save_all) or discard them first.");
  EXPECT_FALSE(Call("editor_save_all").IsError);
  // The .dpr is accepted here in place of the .dproj used before.
  EXPECT_EQ(Call("project_open", {{"path", RichPath("Rich.dpr")}, {"newGroup", true}}).Text,
            "Opened project: Rich.dpr (new project group)");
  EXPECT_FALSE(FindProject("Demo"));
  // Rich is now the only project, and the relative path is resolved against its folder.
  EXPECT_EQ(Call("project_open", {{"path", "Nowhere.dproj"}}).Text,
            "Error: File not found: " + RichPath("Nowhere.dproj"));
}

// A package project as an older IDE version writes it: configurations not root first, the version in an old
// section of its own, deployment of another version, dcp references.
TEST_F(ProjectFileTools, AnOlderPackageProjectIsChangedWithoutLosingWhatTheToolsDoNotKnow) {
  std::filesystem::copy(ZANT_MCP_TOOLS_FIXTURES "/Legacy", Dir.Path() + "/Legacy", std::filesystem::copy_options::recursive);
  const std::string dproj = Dir.Path() + "/Legacy/LegacyPkg.dproj";
  ASSERT_EQ(Call("project_open", {{"path", dproj}}).Text, "Opened project: LegacyPkg.dproj (added to current group)");
  rtl::TJson s = Json(Call("project_get_config", {{"project", "LegacyPkg"}}));
  // Base is listed first even though the file does not store its configurations in that order.
  EXPECT_EQ(s["configurations"][0]["name"], "Base");
  EXPECT_EQ(s["platforms"], (rtl::TJson{"Win32"}));
  s = Json(Call("project_set_platforms", {{"project", "LegacyPkg"}, {"enable", "Win64"}}));
  EXPECT_EQ(s["platforms"], (rtl::TJson{"Win32", "Win64"}));
  s = Json(Call("project_set_options", {{"project", "LegacyPkg"}, {"option", "dcpOutputDir"}, {"value", ".\\$(Platform)\\Dcp"}}));
  EXPECT_EQ(s["target"]["value"], ".\\$(Platform)\\Dcp");
  // Sets the minor version to 4, which the file check at the end finds as VerInfo_MinorVer, while
  // MajorVer in the old section must stay as it was.
  s = Json(Call("project_set_options", {{"project", "LegacyPkg"}, {"option", "version"}, {"value", "1.4"}}));
  EXPECT_FALSE(s.contains("error")) << s.dump(2);
  EXPECT_EQ(Json(Call("project_get_options", {{"project", "LegacyPkg"}, {"config", "Release"}}))["bplOutputDir"],
            ".\\$(Platform)\\Bpl");

  TMcpToolResult r = CallFromWorker("project_add_file", {{"path", "LegacyTools.pas"}, {"project", "LegacyPkg"}});
  ASSERT_FALSE(r.IsError) << r.Text;
  TSourceEditor dpk = FindProjectSourceEditor(FindProject("LegacyPkg"));
  ASSERT_TRUE(dpk);
  // In a package the new unit goes into the contains clause. The brace comment survives, and the
  // requires clause checked next must not pick up the entry.
  EXPECT_NE(Text(dpk).find("contains\r\n  { registration }\r\n  LegacyReg in 'LegacyReg.pas',\r\n  LegacyTools in "
                           "'LegacyTools.pas';"),
            std::string::npos)
      << Text(dpk);
  EXPECT_NE(Text(dpk).find("requires\r\n  rtl,\r\n  designide;"), std::string::npos);
  // The check below reads the .dproj from disk, so the changes held by the IDE have to be written
  // first.
  EXPECT_FALSE(Call("editor_save_all").IsError);
  const std::string disk = rtl::ReadFileText(dproj);
  // Mixes two kinds of lines: those the old file brought along and must keep, and those from the
  // calls above, namely the Dcp output folder, the minor version 4 and the reference to
  // LegacyTools.pas.
  for (const char* kept :
       {"<VersionInfo Name=\"MajorVer\">1</VersionInfo>", "<Deployment Version=\"3\">", "<DCCReference Include=\"rtl.dcp\"/>",
        "$(MSBuildProjectName).deployproj", "<Manifest_File>None</Manifest_File>", "<DesignOnlyPackage>true</DesignOnlyPackage>",
        "<DCC_DcpOutput>.\\$(Platform)\\Dcp</DCC_DcpOutput>", "<VerInfo_MinorVer>4</VerInfo_MinorVer>",
        "<DCCReference Include=\"LegacyTools.pas\"/>"})
    EXPECT_NE(disk.find(kept), std::string::npos) << kept;
}

}  // namespace
}  // namespace zant::mcp::test
