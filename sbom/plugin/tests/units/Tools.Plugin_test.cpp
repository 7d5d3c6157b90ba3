// The plug-in's additions to the engine units: specVersion and licence edits of SBOM documents, category names,
// the grid helpers, the new-file step that opens the file in the IDE, and the shell commands.
#include "DLLInfo.Plugin.h"
#include "SbomPluginTest.h"
#include "Tools.GridHelpers.h"
#include "Tools.NewFile.Plugin.h"
#include "Tools.global.Plugin.h"
#include "rtl/Json.h"
#include "vcl/ShellApi.h"

namespace {

using namespace sbomplugintest;
using zant::sbom::EnsureSpecVersion;
using zant::sbom::SetDeclaredLicense;

// The first tests run small JSON documents through EnsureSpecVersion and SetDeclaredLicense and
// compare the dumped results, with cases that must stay as they are next to cases that must
// change. The grid helpers are then tried on a real string grid with a header row. The last two
// tests need the IDE fixture: saving a new SBOM file opens it as a module through a global hook,
// and shell commands are checked in a recorded list of calls. Failures there show up as lines in
// the host's log.
TEST(EnsureSpecVersion, RaisesMissingMalformedAndOlderVersionsOnly) {
  struct TCase {
    const char* Doc;
    bool Raised;
    const char* Old;
    const char* After;
  } cases[] = {
      {R"({"bomFormat":"CycloneDX","specVersion":"1.7","version":1})", false, "", R"({"bomFormat":"CycloneDX","specVersion":"1.7","version":1})"},
      {R"({"specVersion":"1.10"})", false, "", R"({"specVersion":"1.10"})"},
      {R"({"specVersion":"2.0"})", false, "", R"({"specVersion":"2.0"})"},
      {R"({"bomFormat":"CycloneDX","specVersion":"1.5","version":1})", true, "1.5", R"({"bomFormat":"CycloneDX","specVersion":"1.7","version":1})"},
      {R"({"specVersion":"1.7.0"})", true, "1.7.0", R"({"specVersion":"1.7"})"},
      {R"({"specVersion":"one.seven"})", true, "one.seven", R"({"specVersion":"1.7"})"},
      {R"({"bomFormat":"CycloneDX","version":1})", true, "", R"({"bomFormat":"CycloneDX","version":1,"specVersion":"1.7"})"},
      {R"({"SpecVersion":"1.7"})", true, "", R"({"SpecVersion":"1.7","specVersion":"1.7"})"},
  };
  // Versions are compared as numbers, part by part, so 1.10 is newer than 1.7 although it sorts
  // before it as text. "1.7.0" does not count as well formed and is replaced. The member name is
  // case-sensitive: a document with "SpecVersion" keeps it and gains a proper "specVersion".
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Doc);
    rtl::TJson doc = rtl::JsonParse(c.Doc);
    // The marker shows that the old version is written only when the document is raised. A raised
    // document that had no version must set it to "", not leave the marker.
    std::string old = "untouched";
    EXPECT_EQ(EnsureSpecVersion(doc, old), c.Raised);
    EXPECT_EQ(old, c.Raised ? c.Old : "untouched");
    EXPECT_EQ(doc.dump(), rtl::JsonParse(c.After).dump());
  }
}

// The new text is trimmed and compared with what the component already states, be it an expression
// or an id; on a match the entry keeps its form. Otherwise the licenses array is replaced by a
// single named entry marked as declared, so even a text such as MPL-2.0 goes under "name" and not
// "id". A blank text removes the array altogether.
TEST(SetDeclaredLicense, RewritesLicencesOnlyWhenTheTextChanged) {
  const std::string expression = R"({"name":"x","licenses":[{"expression":"MIT OR Apache-2.0"}],"version":"1"})";
  struct TCase {
    std::string Component;
    const char* License;
    std::string After;
  } cases[] = {
      // The same text (trimmed) keeps whatever form the licence had.
      {expression, " MIT OR Apache-2.0 ", expression},
      {R"({"name":"x","licenses":[{"license":{"id":"MIT"}}]})", "MIT", R"({"name":"x","licenses":[{"license":{"id":"MIT"}}]})"},
      {expression, " MPL-2.0 ",
       R"({"name":"x","version":"1","licenses":[{"license":{"name":"MPL-2.0","acknowledgement":"declared"}}]})"},
      {expression, "  ", R"({"name":"x","version":"1"})"},
      {R"({"name":"x"})", "", R"({"name":"x"})"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Component + " <- '" + c.License + "'");
    rtl::TJson component = rtl::JsonParse(c.Component);
    SetDeclaredLicense(component, c.License);
    EXPECT_EQ(component.dump(), rtl::JsonParse(c.After).dump());
  }
}

// Numbers 1 to 5 have names; 0, 6, -1 and 255 check that numbers outside that range give an empty
// text instead of reading past a table.
TEST(ModuleCategoryName, NamesTheFiveCategoriesAndNothingElse) {
  const Lines expected = {"", "Windows", "Delphi", "Project", "ThirdParty", "ExternalModule", ""};
  for (int category = 0; category <= 6; ++category)
    EXPECT_EQ(zant::sbom::ModuleCategoryName(category), expected[static_cast<size_t>(category)]) << category;
  EXPECT_EQ(zant::sbom::ModuleCategoryName(-1), "");
  EXPECT_EQ(zant::sbom::ModuleCategoryName(255), "");
}

class GridHelpers : public TSbomPluginTest {};

TEST_F(GridHelpers, AddAppendsAnEmptyCurrentRowAndDeleteKeepsOneDataRow) {
  auto* form = vcl::CreateForm<vcl::TForm>(vcl::Application);
  auto* grid = new vcl::TStringGrid(form);
  grid->SetParent(form);
  grid->SetFixedCols(0);
  grid->SetColCount(2);
  // Two rows with one of them fixed leave a single data row, the fewest the delete helper keeps.
  grid->SetRowCount(2);
  grid->SetFixedRows(1);
  grid->SetCells(0, 1, "one");
  // A leftover cell of an earlier, longer grid does not come back.
  grid->SetCells(0, 2, "stale");
  // The result is the index of the new row, which equals the row count before the call: 2 here.
  EXPECT_EQ(zant::sbom::GridAddRow(grid), 2);
  EXPECT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(grid->Cols(0), (Lines{"", "one", ""}));
  // A second call brings the grid to four rows: the header and data rows 1 to 3.
  zant::sbom::GridAddRow(grid);
  grid->SetCells(0, 2, "two");
  grid->SetCells(0, 3, "three");
  // Three data rows, the second current: the third moves up.
  grid->SetRow(2);
  zant::sbom::GridDeleteSelectedRow(grid);
  EXPECT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(grid->Cols(0), (Lines{"", "one", "three"}));
  // Deleting the first of two data rows moves "three" from row 2 to row 1.
  grid->SetRow(1);
  zant::sbom::GridDeleteSelectedRow(grid);
  EXPECT_EQ(grid->Cols(0), (Lines{"", "three"}));
  // The last data row is emptied, not removed, and the header stays.
  grid->SetCells(0, 0, "Name");
  // The second column is filled as well, so that the check below covers the whole row and not just
  // its first cell.
  grid->SetCells(1, 1, "mail");
  zant::sbom::GridDeleteSelectedRow(grid);
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->Rows(0)[0], "Name");
  EXPECT_EQ(grid->Rows(1), (Lines{"", ""}));
  // The form owns the grid, so freeing it frees both.
  form->Free();
}

class NewFileInIde : public TSbomPluginTest {};

TEST_F(NewFileInIde, SavedFileOpensInTheIdeAndAFailedWriteOpensNothing) {
  // Save hands a written file on through this global hook; with OpenSavedFileInIde in it, the file
  // becomes a module of the IDE.
  zant::sbom::NewFileSavedHook = &zant::sbom::OpenSavedFileInIde;
  zant::sbom::TSBOMNewFile file(FDir / "Packages/Grid");
  file.SetComponentName("Grid");
  file.Save();
  const std::string written = FDir / "Packages/Grid/Grid.cdx.json";
  ASSERT_TRUE(rtl::FileExists(written));
  rtl::IntfPtr<ota::IOTAModuleServices> modules = zant::plugin::IDEService<ota::IOTAModuleServices>();
  ASSERT_TRUE(modules);
  EXPECT_TRUE(modules->FindModule(written));
  EXPECT_TRUE(Logged("NewFile: SBOM created: " + written));

  // A folder where the file should be: the write fails and nothing is opened.
  rtl::ForceDirectories(FDir / "Blocked/Blocked.cdx.json");
  // No component name is set, so the file name comes from the folder: Blocked/Blocked.cdx.json,
  // exactly where the directory stands in the way.
  zant::sbom::TSBOMNewFile blocked(FDir / "Blocked");
  blocked.Save();
  EXPECT_FALSE(modules->FindModule(FDir / "Blocked/Blocked.cdx.json"));
  EXPECT_TRUE(LoggedPart("NewFile: Error writing file: "));
  // The hook outlives the test, so it is emptied to keep later saves from opening files in the
  // IDE.
  zant::sbom::NewFileSavedHook = nullptr;
}

class ShellCommands : public TSbomPluginTest {};

TEST_F(ShellCommands, ExplorerSelectsAFileAndOpensAFolderOrItsParent) {
  rtl::ForceDirectories(FDir / "Out");
  rtl::WriteFileAtomic(FDir / "Out/App.cdx.json", "{}");
  // The list of shell calls is shared by the whole process, so it starts empty here.
  vcl::ClearShellExecuteLog();
  zant::sbom::ShowInExplorer(FDir / "Out/App.cdx.json");
  zant::sbom::ShowInExplorer(FDir / "Out");
  zant::sbom::ShowInExplorer(FDir / "Out/Gone.cdx.json");
  zant::sbom::ShowInExplorer(FDir / "Nowhere/Gone.cdx.json");
  zant::sbom::OpenWithDefaultApp(FDir / "Out/App.cdx.json");
  zant::sbom::OpenWithDefaultApp(FDir / "Out/App.pdf");
  const auto calls = vcl::ShellExecuteLog();
  // Six commands lead to four shell calls. The missing file in an existing folder falls back to
  // that folder; the one whose folder is missing too, and the missing PDF, only leave a log line.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].File, "explorer.exe");
  // The path is quoted so that blanks in it do not split the argument. In the expression "/" binds
  // tighter than "+", so the path is complete before the quotes are added.
  EXPECT_EQ(calls[0].Parameters, "/select,\"" + FDir / "Out/App.cdx.json" + "\"");
  EXPECT_EQ(calls[1].File, FDir / "Out");
  EXPECT_EQ(calls[2].File, FDir / "Out");
  EXPECT_EQ(calls[3].File, FDir / "Out/App.cdx.json");
  EXPECT_TRUE(Logged("[ShowInExplorer] Failed to open: " + FDir / "Nowhere/Gone.cdx.json"));
  EXPECT_TRUE(Logged("[OpenWithDefaultApp] File not found: " + FDir / "Out/App.pdf"));
}

}  // namespace
