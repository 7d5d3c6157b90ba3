// The IDE's rewrites of a Delphi main source: the uses/contains clause, form creation, resource directives.
#include "ide/ProjectSource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ide::source;

// Runs small Delphi sources through functions that take the text and return a changed copy, then
// compares the result with the expected text. The functions that edit a clause return an optional,
// which is empty when the clause or the entry is not found; the others return the text unchanged
// when there is nothing to do. The program below is the common input, and ProgramWithClause
// derives expected results from it by exchanging its uses clause, so that a change outside the
// clause also fails the comparison. Its clause carries comments and a blank line on purpose, to
// show what a rewrite keeps.
const char* const kProgram =
    "program App;\r\n"
    "\r\n"
    "uses\r\n"
    "  Vcl.Forms, // the framework\r\n"
    "\r\n"
    "  { the main form }\r\n"
    "  Unit1 in 'Unit1.pas' {Form1},\r\n"
    "  Data.Module in '..\\shared\\Data.Module.pas' (* no form *);\r\n"
    "\r\n"
    "{$R *.res}\r\n"
    "\r\n"
    "begin\r\n"
    "  Application.Initialize;\r\n"
    "  Application.CreateForm(TForm1, Form1);\r\n"
    "  Application.Run;\r\n"
    "end.\r\n";

// The search for the end includes the blank line and the resource directive, so it finds the
// semicolon that closes the clause. Adding 1 puts that semicolon into the replaced part, so the
// given clause must bring its own.
std::string ProgramWithClause(const std::string& clause) {
  std::string text = kProgram;
  size_t start = text.find("uses"), end = text.find(";\r\n\r\n{$R") + 1;
  return text.substr(0, start) + clause + text.substr(end);
}

// The clause is written anew with one entry per line. The free comments, the blank line and the
// comment after Data.Module are dropped, while {Form1} stays because it names the form of its
// entry.
TEST(ProjectSource, AddingAnEntryWritesTheWholeClauseInTheIdeLayout) {
  std::optional<std::string> out = WithUsesEntry(kProgram, false, UsesEntry("Unit2", "Unit2.pas", "Form2"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, ProgramWithClause("uses\r\n"
                                    "  Vcl.Forms,\r\n"
                                    "  Unit1 in 'Unit1.pas' {Form1},\r\n"
                                    "  Data.Module in '..\\shared\\Data.Module.pas',\r\n"
                                    "  Unit2 in 'Unit2.pas' {Form2};"));
}

// Names compare without regard to letter case but in full: "unit1" removes Unit1 and leaves
// Unit10.
TEST(ProjectSource, RemovingAndRenamingMatchWholeNamesOnly) {
  const std::string text = ProgramWithClause("uses\r\n  Unit1 in 'Unit1.pas' {Form1},\r\n  Unit10,\r\n  Data.Module;");
  std::optional<std::string> removed = WithoutUsesEntry(text, false, "unit1");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, ProgramWithClause("uses\r\n  Unit10,\r\n  Data.Module;"));
  EXPECT_FALSE(WithoutUsesEntry(text, false, "Data"));  // a dotted name is one name
  std::optional<std::string> renamed = WithRenamedUsesEntry(text, false, "Unit1", UsesEntry("Main", "Main.pas", ""));
  ASSERT_TRUE(renamed);
  // The form comment goes with the entry when the new entry names none.
  EXPECT_EQ(*renamed, ProgramWithClause("uses\r\n  Main in 'Main.pas' {Form1},\r\n  Unit10,\r\n  Data.Module;"));
}

// In the first three cases there is no real clause, so the result is empty and no clause is
// created. In the last one, the semicolons inside the literal and the comment must not end the
// clause, or B would be lost and C would land in the middle of the entry for A.
TEST(ProjectSource, ClauseIsFoundOutsideCommentsAndLiteralsOnly) {
  struct TCase {
    const char* Name;
    std::string Text;
    bool Found;
  } cases[] = {
      {"keyword in a comment", "program P;\r\n// uses X;\r\n{ uses Y; }\r\nbegin end.\r\n", false},
      {"keyword in a literal", "program P;\r\nbegin Writeln('uses X;'); end.\r\n", false},
      {"keyword starting a longer name", "program P;\r\nvar usesX: Integer;\r\nbegin end.\r\n", false},
      {"semicolon in a comment and a literal", "program P;\r\nuses A in 'a;b.pas' {x;y}, B;\r\nbegin end.\r\n", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::optional<std::string> out = WithUsesEntry(c.Text, false, "C");
    EXPECT_EQ(out.has_value(), c.Found);
    if (c.Found) EXPECT_NE(out->find("  A in 'a;b.pas' {x;y},\r\n  B,\r\n  C;"), std::string::npos) << *out;
  }
}

TEST(ProjectSource, PackagesUseTheirContainsClause) {
  const std::string dpk = "package P;\r\n\r\nrequires\r\n  rtl;\r\n\r\ncontains\r\n  A in 'A.pas';\r\n\r\nend.\r\n";
  // The extension decides, in any letter case.
  EXPECT_TRUE(IsPackageSource("x\\P.DPK"));
  std::optional<std::string> out = WithUsesEntry(dpk, true, UsesEntry("B", "B.pas", ""));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "package P;\r\n\r\nrequires\r\n  rtl;\r\n\r\ncontains\r\n  A in 'A.pas',\r\n  B in 'B.pas';\r\n\r\nend.\r\n");
  // With false the function looks for a uses clause, which this package lacks; it does not fall
  // back to contains.
  EXPECT_FALSE(WithUsesEntry(dpk, false, "B"));
}

TEST(ProjectSource, FormCreationAndResourceDirectivesComeAndGo) {
  // The new line goes after the existing CreateForm. The order matters, since the VCL makes the
  // first form created this way the main form.
  std::string text = WithFormCreation(kProgram, "TForm2", "Form2");
  EXPECT_NE(text.find("  Application.CreateForm(TForm1, Form1);\r\n  Application.CreateForm(TForm2, Form2);\r\n"
                      "  Application.Run;"),
            std::string::npos);
  // The form is found by its variable name, ignoring letter case, and removal restores the source
  // exactly.
  EXPECT_EQ(WithoutFormCreation(text, "form2"), kProgram);
  // Without another CreateForm line the new one goes before Application.Run.
  std::string bare = WithoutFormCreation(kProgram, "Form1");
  EXPECT_NE(WithFormCreation(bare, "TForm2", "Form2").find("  Application.CreateForm(TForm2, Form2);\r\n  Application.Run;"),
            std::string::npos);
  // The directive follows the existing one and names both the compiled resource and its script;
  // removal below finds it by the script's name.
  std::string rc = WithResourceDirective(kProgram, "Strings.res", "Strings.rc");
  EXPECT_NE(rc.find("{$R *.res}\r\n{$R 'Strings.res' 'Strings.rc'}\r\n"), std::string::npos);
  EXPECT_EQ(WithoutResourceDirective(rc, "strings.RC"), kProgram);
}

// The declaration may start with object, inherited or inline, after a byte order mark and spaces,
// and an index such as [0] is not part of the class name. A binary form, or text that is no form,
// gives empty names and no error.
TEST(ProjectSource, FormDeclarationsAndUnitHeadings) {
  struct TCase {
    const char* Text;
    const char* Name;
    const char* Class;
  } cases[] = {
      {"object Form1: TForm1\r\n  Caption = 'x'\r\nend\r\n", "Form1", "TForm1"},
      {"\xEF\xBB\xBF  inherited Frame2: TFrame2\nend\n", "Frame2", "TFrame2"},
      {"inline Panel1: TPanelFrame [0]\nend\n", "Panel1", "TPanelFrame"},
      {"TPF0\x07TForm1\x05Form1", "", ""},
      {"unit Unit1;\r\n", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TFormDecl decl = ReadFormDecl(c.Text);
    EXPECT_EQ(decl.Name, c.Name);
    EXPECT_EQ(decl.ClassName, c.Class);
  }
  // The keyword keeps its spelling, while the space before the semicolon goes with the old name.
  EXPECT_EQ(WithUnitName("// header\r\nUNIT Unit1 ;\r\n\r\ninterface\r\n", "Main"), "// header\r\nUNIT Main;\r\n\r\ninterface\r\n");
  // A source without a unit heading comes back unchanged.
  EXPECT_EQ(WithUnitName("program P;\r\n", "Main"), "program P;\r\n");
}

}  // namespace
