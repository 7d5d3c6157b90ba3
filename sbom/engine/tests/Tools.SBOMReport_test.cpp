// The PDF report: a multi-page A4 file that PDF tools accept, the title block, the header and footer of every
// page, the rows in name order with their heights and page breaks, and the SBOMs it must refuse.
#include "Tools.SBOMReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "EngineTest.h"
#include "Project.h"
#include "SBOM.DLLExports.h"
#include "SbomTestSupport.h"
#include "pdf/PDFLib.h"
#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

constexpr pdf::TPDFColor kRuleColor = 0xFFCCCCCC;

struct TRun {
  // Stays at -1 when the pipe cannot be opened. Otherwise it is the raw value from pclose, where
  // an exit code of 1 is usually seen as 256 on Linux, so only the comparison with 0 is
  // meaningful.
  int Status = -1;
  std::string Output;
};

TRun RunCommand(const std::string& command) {
  TRun run;
  // Error output is joined to normal output so that a failing tool's message appears in the test's
  // failure text. The pipe is read to its end before pclose, or a command with much output could
  // be cut off.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, n);
  run.Status = ::pclose(pipe);
  return run;
}

// Keeps a path with blanks together as one shell argument. The path itself must not contain a
// single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string LargeFixture() { return std::string(SBOM_FIXTURES) + "/report/Large.cdx.json"; }

// One table row as the recorder saw it: its number cell, name cell and the rule that closes it.
struct TRow {
  // Counted from 0, as an index into the document's pages.
  int Page = 0;
  double Top = 0;
  double Height = 0;
  std::string Number;
  std::string Name;
};

// A cell is recognised by its exact left and right edges: 50 to 78 is the number column, 81 to 253
// the name, 81 to 545 the whole detail width. If the report's columns move, these numbers have to
// move too.
bool Is(const pdf::TPDFTextOp& t, double left, double right) { return t.Rect.Left == left && t.Rect.Right == right; }

// Rebuilds the table from the recorded drawing operations, page by page. A number cell opens a
// row, the name cell that follows fills it in, and the thin rules are then matched to the rows in
// order.
std::vector<TRow> RowsOf(const pdf::TPDFDocument& doc) {
  std::vector<TRow> rows;
  for (size_t p = 0; p < doc.Pages.size(); ++p) {
    std::vector<TRow> page;
    for (const auto* t : doc.Pages[p].Texts()) {
      if (t->Font.Style != 0 || t->Font.Size != 7) continue;  // column titles are bold
      if (Is(*t, 50, 78)) page.push_back({int(p), t->Rect.Top, 0, t->Text, ""});
      // The check for an empty page list guards back(), which must not be called when no number
      // cell has been seen yet.
      if (Is(*t, 81, 253) && !page.empty()) page.back().Name = t->Text;
    }
    size_t i = 0;
    // The rule of width 0.2 lies half a point above the row's end, so the height adds 0.5: a row
    // with its top at 66 and its rule at 79.5 is 14 high. The index check keeps a surplus rule
    // from writing past the rows.
    for (const auto* line : doc.Pages[p].Lines())
      if (line->Stroke.Width == 0.2 && i < page.size()) {
        page[i].Height = line->From.Y + 0.5 - page[i].Top;
        ++i;
      }
    // Fewer rules than rows would leave heights at 0 and make the later layout checks misleading,
    // so the mismatch is reported here with its page.
    EXPECT_EQ(i, page.size()) << "every row on page " << p + 1 << " ends in its rule";
    rows.insert(rows.end(), page.begin(), page.end());
  }
  return rows;
}

// The result includes the text last itself. When that text is not on the page, all of the page's
// texts come back and the comparison shows them.
std::vector<std::string> TextsBefore(const pdf::TPDFPage& page, const std::string& last) {
  std::vector<std::string> texts;
  for (const auto* t : page.Texts()) {
    texts.push_back(t->Text);
    if (t->Text == last) break;
  }
  return texts;
}

class SBOMReport : public sbomtest::TEngineTest {
 protected:
  std::string Write(const std::string& sbom, const std::string& pdfName) {
    std::string pdf = FDir / pdfName;
    WriteSBOMReportLogged(sbom, pdf);
    return pdf;
  }
  // Records the documents drawn during a test, so positions, fonts and strokes can be checked
  // exactly, which the finished file does not easily allow.
  pdf::TPDFRecorder FRecorder;
};

TEST_F(SBOMReport, ALargeSbomGivesAMultiPageA4ReportWithRowsInNameOrder) {
  // Holds the time still. The expected Generated line is built further down, well after the report
  // was written, and a change of minute in between would break the comparison.
  rtl::TManualClockScope clock;
  const std::string pdf = Write(LargeFixture(), "Large.cdx.pdf");
  EXPECT_EQ(TLogLines::Lines().back(), "SBOMReport: Created " + pdf);
  const pdf::TPDFDocument& doc = FRecorder.Last();
  // The lower limit for table rows: the page height less a margin of 50.
  const double bottom = doc.PageHeight - 50;
  ASSERT_GE(doc.Pages.size(), 3u);
  EXPECT_FALSE(doc.EmbedFonts);

  // The file as PDF tools read it.
  TRun check = RunCommand("qpdf --check " + Quoted(pdf));
  EXPECT_EQ(check.Status, 0) << check.Output;
  TRun info = RunCommand("pdfinfo " + Quoted(pdf));
  EXPECT_NE(info.Output.find("Pages:           " + std::to_string(doc.Pages.size())), std::string::npos)
      << info.Output;
  EXPECT_NE(info.Output.find("(A4)"), std::string::npos) << info.Output;
  // Raw mode keeps the text in the order in which it was drawn, which the search for the names in
  // row order relies on; the final dash sends it to standard output.
  TRun text = RunCommand("pdftotext -raw " + Quoted(pdf) + " -");
  ASSERT_EQ(text.Status, 0) << text.Output;
  // pdftotext ends each page with a form feed, so piece p is the text of page p, counted from 0.
  std::vector<std::string> pages = rtl::SplitString(text.Output, "\f");
  const std::string count = std::to_string(doc.Pages.size());
  for (size_t p = 0; p < doc.Pages.size(); ++p) {
    SCOPED_TRACE(p + 1);
    EXPECT_NE(pages[p].find("CycloneDX 1.7 SBOM - Fixture App v2.4.6.8"), std::string::npos) << pages[p];
    EXPECT_NE(pages[p].find("Raduro RAZE Ruvevidiv v by Valdrik Systems"), std::string::npos);
    EXPECT_NE(pages[p].find("Page " + std::to_string(p + 1) + " of " + count), std::string::npos);
    EXPECT_EQ(pages[p].find("Component Version License Publisher") != std::string::npos, true);
  }
  const std::string generated = "Generated " + rtl::FormatDateTime("yyyy-mm-dd hh:nn", rtl::Now());
  for (const char* part : {"Fixture App", "Software Bill of Materials", "Group Acme Tools",
                           "Contact Ann Admin <ann@acme.example> +49 30 1234", "Framework Delphi 37.0",
                           "Serial urn:uuid:0c8f3c52-7d7e-4b43-9a55-3f1d8a2b6e10",
                           "Tools ZANT SBOM Plugin 1.0.0.0 (Valdrik Systems)", "Components (59)"})
    EXPECT_NE(pages[0].find(part), std::string::npos) << part << "\n" << pages[0];
  EXPECT_NE(pages[0].find(generated), std::string::npos) << generated;

  // The title block, in its order, on page 1.
  const pdf::TPDFPage& first = doc.Pages[0];
  // Labels and values alternate. An empty string is the label cell of a further value under the
  // same label, as before the second URL, the contact Sales and the second tool.
  EXPECT_EQ(TextsBefore(first, "Components (59)"),
            (std::vector<std::string>{"Fixture App", "Software Bill of Materials  v2.4.6.8", generated,
                                      "Fixture application of the engine tests", "Group", "Acme Tools", "Publisher",
                                      "Acme Tools GmbH", "License", "MPL-2.0", "Copyright",
                                      "(c) 2025 Acme Tools GmbH", "Supplier", "Acme Tools GmbH", "URL",
                                      "https://acme.example", "", "https://acme.example/support", "Contact",
                                      "Ann Admin  <ann@acme.example>  +49 30 1234", "", "Sales", "Framework",
                                      "Delphi 37.0", "PURL", "pkg:delphi/Acme_Tools/Fixture_App@2.4.6.8", "Serial",
                                      "urn:uuid:0c8f3c52-7d7e-4b43-9a55-3f1d8a2b6e10", "Tools",
                                      "ZANT SBOM Plugin 1.0.0.0 (Valdrik Systems)", "",
                                      "Delphi 37.0 (Embarcadero Technologies)", "Components (59)"}));
  auto texts = first.Texts();
  EXPECT_EQ(texts[0]->Rect, (pdf::TRectF{50, 50, doc.PageWidth - 50, 74}));
  EXPECT_EQ(texts[0]->Font, (pdf::TPDFFont{"Arial", 18, pdf::fsBold, 0xFF333333}));
  const auto* accent = first.Lines()[0];
  EXPECT_EQ(accent->From, (pdf::TPointF{50, 108}));
  EXPECT_EQ(accent->To, (pdf::TPointF{110, 108}));
  EXPECT_EQ(accent->Stroke, (pdf::TPDFStroke{0xFF3366CC, 2}));

  // Rows: every component once, in name order ignoring case, numbered from 1.
  rtl::TJson sbom = rtl::JsonParse(rtl::ReadFileText(LargeFixture()));
  std::vector<std::string> names;
  for (const auto& c : sbom["components"]) names.push_back(c["name"]);
  // The expected order is worked out from the SBOM independently of the report. The sort is
  // stable, so names that differ only in case keep the order of the document.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return rtl::LowerCase(a) < rtl::LowerCase(b); });
  std::vector<TRow> rows = RowsOf(doc);
  ASSERT_EQ(rows.size(), names.size());
  size_t at = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].Name);
    EXPECT_EQ(rows[i].Name, names[i]);
    EXPECT_EQ(rows[i].Number, std::to_string(i + 1));
    // Each search starts at the previous hit, so a name that occurs only earlier in the text is
    // not found. After one failure the position is npos and the names after it fail as well.
    at = text.Output.find(names[i], at);
    EXPECT_NE(at, std::string::npos) << "in the text too, in this order";
  }
  // Returns a copy of the row. The name has to be among the rows, since the result of the search
  // is used without a check.
  auto rowNamed = [&](const std::string& name) { return *std::find_if(rows.begin(), rows.end(), [&](auto& r) {
    return r.Name == name;
  }); };
  EXPECT_EQ(rowNamed("alpha").Height, 14);
  EXPECT_EQ(rowNamed("Beta").Height, 82) << "purl, 200-character description, two references, copyright";
  EXPECT_EQ(rowNamed("gamma").Height, 36);

  // Rows follow each other; a row that would pass the page's end opens the next page under the column titles.
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    SCOPED_TRACE(rows[i + 1].Name);
    EXPECT_LE(rows[i].Top + rows[i].Height, bottom);
    // On the same page the next row begins exactly where this one ends. On a new page the two
    // heights together must pass the limit, which proves that the break was needed and not made
    // too early.
    if (rows[i + 1].Page == rows[i].Page) {
      EXPECT_DOUBLE_EQ(rows[i + 1].Top, rows[i].Top + rows[i].Height);
    } else {
      EXPECT_EQ(rows[i + 1].Page, rows[i].Page + 1);
      EXPECT_GT(rows[i].Top + rows[i].Height + rows[i + 1].Height, bottom) << "it did not fit";
      // The column titles are repeated at the top margin of 50 and take 16 points, which puts the
      // first row at 66.
      EXPECT_EQ(rows[i + 1].Top, 66);
      const pdf::TPDFPage& page = doc.Pages[size_t(rows[i + 1].Page)];
      EXPECT_EQ(TextsBefore(page, "Publisher"),
                (std::vector<std::string>{"#", "Component", "Version", "License", "Publisher"}));
      EXPECT_EQ(page.Texts()[0]->Rect.Top, 50);
      EXPECT_EQ(page.Texts()[0]->Font.Style, pdf::fsBold);
    }
  }
  // The closing rule under the last row.
  const auto* closing = doc.Pages.back().Lines().back();
  EXPECT_EQ(closing->From, (pdf::TPointF{50, rows.back().Top + rows.back().Height}));
  EXPECT_EQ(closing->Stroke, (pdf::TPDFStroke{0xFF333333, 0.8}));

  // The row whose reference line has no ": " draws it across the whole detail width.
  bool wide = false;
  // Both the text and the edges have to match: the same text drawn in a narrower cell would not
  // count.
  for (const auto& page : doc.Pages)
    for (const auto* t : page.Texts()) wide |= t->Text == "see the printed manual" && Is(*t, 81, 545);
  EXPECT_TRUE(wide);

  // Every page: the footer rule drawn by the hook, 4 points above the footer, and Arial everywhere.
  for (const auto& page : doc.Pages) {
    auto footerLines = page.Lines(pdf::ppFooter);
    ASSERT_EQ(footerLines.size(), 1u);
    EXPECT_EQ(footerLines[0]->Stroke, (pdf::TPDFStroke{kRuleColor, 0.5}));
    auto footer = page.Texts(pdf::ppFooter);
    ASSERT_EQ(footer.size(), 1u);
    EXPECT_EQ(footerLines[0]->From.Y, footer[0]->Rect.Top - 4);
    EXPECT_EQ(footer[0]->Font, (pdf::TPDFFont{"Arial", 7, 0, 0xFF999999}));
    // Goes through the raw operations, where texts stand among other drawing; get_if gives null
    // for those that are not texts, and they are passed over.
    for (const auto& op : page.Ops) {
      if (const auto* t = std::get_if<pdf::TPDFTextOp>(&op)) {
        EXPECT_EQ(t->Font.Name, "Arial");
      }
    }
  }

  // Page 1 as a picture, for a person to look at.
  const char* out = std::getenv("ZANT_TEST_OUTPUT");
  std::string folder = out && *out ? out : FDir.Path();
  std::filesystem::create_directories(folder);
  for (int page : {1, 2}) {
    std::string png = folder + "/sbom-report-page" + std::to_string(page);
    // First and last page are the same, so one page is drawn, and -singlefile keeps pdftoppm from
    // adding a page number to the name.
    TRun render = RunCommand("pdftoppm -png -r 110 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                             " -singlefile " + Quoted(pdf) + " " + Quoted(png));
    EXPECT_EQ(render.Status, 0) << render.Output;
  }
}

TEST_F(SBOMReport, AnSbomWithoutMetadataOrComponentsStillGetsTitleSerialAndAnEmptyTable) {
  // The content is an empty JSON object behind a UTF-8 byte order mark, so this also shows that
  // the mark does not make the report refuse the file.
  const std::string pdf = Write(sbomtest::WriteText(FDir / "Empty.cdx.json", "\xEF\xBB\xBF{}"), "Empty.pdf");
  const pdf::TPDFDocument& doc = FRecorder.Last();
  ASSERT_EQ(doc.Pages.size(), 1u);
  const pdf::TPDFPage& page = doc.Pages[0];
  std::vector<std::string> texts;
  for (const auto* t : page.Texts()) texts.push_back(t->Text);
  // Title, subtitle and the Generated line make three, Serial with its empty value two, the
  // component count one and the column titles five: eleven in all.
  ASSERT_EQ(texts.size(), 11u);
  EXPECT_EQ(texts[0], "");
  EXPECT_EQ(texts[1], "Software Bill of Materials");
  // Skips the first three texts: two are checked above, and the third holds the current time,
  // which is not held still in this test.
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 3, texts.end()),
            (std::vector<std::string>{"Serial", "", "Components (0)", "#", "Component", "Version", "License",
                                      "Publisher"}));
  const double titles = page.Texts().back()->Rect.Top;
  auto lines = page.Lines();
  ASSERT_EQ(lines.size(), 4u) << "accent, metadata rule, column-title rule, closing rule";
  EXPECT_EQ(lines[2]->From.Y, titles + 15);
  // The column titles take 16 points and no row follows, so the table ends just one point below
  // their own rule.
  EXPECT_EQ(lines[3]->From.Y, titles + 16) << "the closing rule right under the column titles";
  // The fields the SBOM does not have are left blank while the fixed words stay, which explains
  // the double blanks.
  EXPECT_EQ(page.Texts(pdf::ppHeader)[0]->Text, "CycloneDX  SBOM -  v");
  EXPECT_EQ(RunCommand("qpdf --check " + Quoted(pdf)).Status, 0);
}

TEST_F(SBOMReport, ATitleBlockLongerThanAPageContinuesOnTheNextInsteadOfRunningOffIt) {
  rtl::TJson sbom = rtl::JsonParse(rtl::ReadFileText(LargeFixture()));
  rtl::TJson& urls = sbom["metadata"]["component"]["supplier"]["url"];
  // Seventy more supplier addresses, each drawn as a text of its own, are enough to carry the
  // title block past the first page.
  for (int i = 0; i < 70; ++i) urls.push_back("https://mirror" + std::to_string(i) + ".acme.example");
  Write(sbomtest::WriteText(FDir / "Many.cdx.json", rtl::JsonToString(sbom)), "Many.pdf");
  const pdf::TPDFDocument& doc = FRecorder.Last();
  int mirrors = 0;
  for (const auto& page : doc.Pages) {
    for (const auto* t : page.Texts()) {
      EXPECT_LE(t->Rect.Bottom, doc.PageHeight - 50) << t->Text;
      // Adds 1 for each text that holds both parts. Pos counts from 1 and gives 0 when nothing is
      // found. The total below shows that no address was lost or drawn twice at the page break.
      mirrors += rtl::Pos(".acme.example", t->Text) > 0 && rtl::Pos("mirror", t->Text) > 0;
    }
  }
  EXPECT_EQ(mirrors, 70);
  EXPECT_EQ(doc.Pages[1].Texts()[0]->Rect.Top, 50);
}

TEST_F(SBOMReport, SbomsItCannotReadAreRefusedWithTheirLineAndLeaveNoPdf) {
  struct {
    const char* Name;
    const char* Content;  // nullptr: no such file
    // For the file that does not exist this is only the beginning of the line; its path is added
    // in the comparison. The array is valid JSON but no object, and it gets the same line as plain
    // text.
    const char* Line;
  } cases[] = {
      {"missing.cdx.json", nullptr, "SBOMReport: File not found: "},
      {"array.cdx.json", "[1, 2]", "SBOMReport: Invalid JSON"},
      {"text.cdx.json", "not json at all", "SBOMReport: Invalid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string sbom = FDir / c.Name;
    if (c.Content) sbomtest::WriteText(sbom, c.Content);
    TLogLines::Lines().clear();
    EXPECT_THROW(WriteSBOMReportLogged(sbom, FDir / "out.pdf"), ESBOMReportError);
    EXPECT_EQ(TLogLines::Lines(), std::vector<std::string>{c.Line + std::string(c.Content ? "" : sbom)});
    EXPECT_FALSE(rtl::FileExists(FDir / "out.pdf"));
  }
  // Nothing was even begun on the recorder, so the refusal comes before any drawing.
  EXPECT_TRUE(FRecorder.Documents().empty());
}

TEST_F(SBOMReport, AWriteFailureIsLoggedWithItsClassAndRaisedAndTheOldPdfStays) {
  const std::string sbom = LargeFixture();
  TLogLines::Lines().clear();
  try {
    // The SBOM is readable and the target folder does not exist, so the failure comes from writing
    // the PDF and not from reading the input.
    WriteSBOMReportLogged(sbom, FDir / "missing/out.pdf");
    ADD_FAILURE() << "no error";
  } catch (const rtl::EInOutError& e) {
    // A try block is used because the logged line is compared with the class name and message of
    // the very exception that was raised.
    ASSERT_EQ(TLogLines::Lines().size(), 1u);
    EXPECT_EQ(TLogLines::Lines()[0], "SBOMReport: " + sbom + " failed (" + e.ClassName() + ": " + e.Message() + ")");
  }
  const std::string old = sbomtest::WriteText(FDir / "old.pdf", "old report");
  sbomtest::WriteText(FDir / "broken.cdx.json", "{");
  // The input is refused before the output file is touched, so a report from an earlier run keeps
  // its content.
  EXPECT_THROW(WriteSBOMReportLogged(FDir / "broken.cdx.json", old), ESBOMReportError);
  EXPECT_EQ(sbomtest::ReadText(old), "old report");
}

TEST_F(SBOMReport, AGenerationWhoseSbomWasNotWrittenReportsTheReportAsFailed) {
  FEnv.Set("BDS", std::nullopt);
  std::string file = sbomtest::PrepareProject(FDir.Path(), "App", "App");
  TSBOMGenerationSettings settings = ReadProjectSettings(file);
  // The output folder does not exist, so the SBOM cannot be written, and the report that follows
  // finds no file to read.
  settings.OutputDir = FDir / "missing";
  SBOMReportHook = DefaultReportHook;
  TProject project(file, true);
  project.AfterCompile("Win32", "Release", settings);
  EXPECT_FALSE(project.SBOMWritten());
  EXPECT_TRUE(project.ReportFailed());
  const std::string sbom = FDir / "missing/App.cdx.json";
  // The last two lines belong to one error: the report writer logs it first and raises it, then
  // the generation logs it again as its own failure. Taking them needs a log of at least two
  // lines.
  std::vector<std::string> tail(TLogLines::Lines().end() - 2, TLogLines::Lines().end());
  EXPECT_EQ(tail, (std::vector<std::string>{"SBOMReport: File not found: " + sbom,
                                            "SBOM report failed: File not found: " + sbom}));
  EXPECT_TRUE(TLogLines::Contains("SBOM write failed: "));
}

TEST_F(SBOMReport, TheDefaultHookWritesBesideTheSbomWithPdfForItsLastExtension) {
  // The report is written beside its SBOM, so the fixture is copied first to keep the PDF out of
  // the fixture folder.
  sbomtest::CopyFile(LargeFixture(), FDir / "App.cdx.json");
  DefaultReportHook(FDir / "App.cdx.json");
  // Only .json is replaced: App.cdx.json becomes App.cdx.pdf and not App.pdf.
  EXPECT_TRUE(rtl::FileExists(FDir / "App.cdx.pdf"));
  EXPECT_EQ(FRecorder.Last().FileName, FDir / "App.cdx.pdf");
}

}  // namespace
