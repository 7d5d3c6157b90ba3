// The PDF library: the recorded document, the repeated parts and the footer hook, the written file as PDF tools
// read it, wrapping and cutting of text, and the errors that must leave no broken file.
#include "pdf/PDFLib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace {

namespace fs = std::filesystem;

// Drives the library through its public calls and examines the result from two sides: the
// operations that a TPDFRecorder copied, and the written file as qpdf and the Poppler command-line
// tools report it. Each test works in its own TTempDir, declared first so that its folder is
// removed after the other locals are gone. Footer hooks are objects bound by address, so they are
// declared before the library that calls them. Those tools have to be installed where the tests
// run, because their output and exit status decide several results.
class TTempDir {
 public:
  TTempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "zant-pdf-XXXXXX").string();
    FPath = ::mkdtemp(pattern.data());
  }
  ~TTempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

// Output of a command line with standard error folded in, and its exit status.
struct TRun {
  int Status = -1;
  std::string Output;
};

// Runs the command through the shell and reads until the pipe closes. If the pipe cannot be
// opened, Status stays -1, which no test takes for success.
TRun RunCommand(const std::string& command) {
  TRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, n);
  // This is the raw wait status, not the exit code: on Linux an exit code of 1 arrives as 256.
  // Comparing with 0 is still a correct test for success.
  run.Status = ::pclose(pipe);
  return run;
}

// Single quotes keep spaces and shell characters in the path literal; the path itself must not
// contain a single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// An unset or empty variable selects the system's temporary folder. Unlike the contents of a
// TTempDir, what is written here remains after the test.
std::string OutputFolder() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  std::string folder = dir && *dir ? dir : fs::temp_directory_path().string();
  fs::create_directories(folder);
  return folder;
}

// A footer hook that notes the arguments of each call, draws a rule 4 points above the footer's
// rectangle and, on request, suppresses the footer text of the second page.
struct TFooterSeen {
  std::vector<int> Pages;
  std::vector<pdf::TRectF> Rects;
  std::vector<std::string> Footers;
  bool SuppressOnSecond = false;

  void BeforeDrawFooter(pdf::TTMSFNCPDFLib*, int APageIndex, const std::string& AFooter, const pdf::TRectF& ARect,
                        pdf::TPDFGraphics& AGraphics, bool& ADefaultDraw) {
    Pages.push_back(APageIndex);
    Rects.push_back(ARect);
    Footers.push_back(AFooter);
    AGraphics.Stroke = {0xFFCCCCCC, 0.5};
    AGraphics.DrawLine({ARect.Left, ARect.Top - 4}, {ARect.Right, ARect.Top - 4});
    if (SuppressOnSecond && APageIndex == 1) ADefaultDraw = false;
  }
};

// The event keeps the address of seen, which therefore has to live until EndDocument has made its
// last call to the hook.
void SetUpRepeated(pdf::TTMSFNCPDFLib& lib, TFooterSeen& seen) {
  lib.Header = "Report header";
  lib.HeaderFont.Size = 7;
  lib.Footer = "Report footer";
  lib.FooterFont.Size = 7;
  lib.PageNumberFont.Size = 7;
  lib.OnBeforeDrawFooter =
      pdf::TTMSFNCPDFLib::TBeforeDrawFooterEvent::Bind<&TFooterSeen::BeforeDrawFooter>(&seen);
}

TEST(TTMSFNCPDFLib, RecordsEveryPageWithHeaderHookFooterAndPageNumberInThatOrder) {
  TTempDir dir;
  // The recorder has to exist before EndDocument, as that is when it receives its copy of the
  // document.
  pdf::TPDFRecorder recorder;
  TFooterSeen seen;
  seen.SuppressOnSecond = true;
  pdf::TTMSFNCPDFLib lib;
  SetUpRepeated(lib, seen);
  // The default is true, so finding false in the recorded document shows that the setting was
  // carried over.
  lib.EmbedFonts = false;
  lib.BeginDocument(dir / "doc.pdf");
  for (int i = 0; i < 3; ++i) {
    lib.NewPage();
    pdf::TPDFGraphics& g = lib.Graphics();
    g.Font = {"Arial", 12, pdf::fsBold, 0xFF333333};
    g.Alignment = pdf::gtaCenter;
    g.DrawText("Page body " + std::to_string(i + 1), {50, 50, 545, 70});
    g.Stroke = {0xFF3366CC, 0.2};
    g.DrawLine({50, 80}, {110, 80});
  }
  EXPECT_EQ(lib.PageCount(), 3);
  lib.EndDocument();

  const pdf::TPDFDocument& doc = recorder.Last();
  EXPECT_EQ(doc.FileName, dir / "doc.pdf");
  EXPECT_NEAR(doc.PageWidth, 595.28, 0.01);
  EXPECT_NEAR(doc.PageHeight, 841.89, 0.01);
  EXPECT_FALSE(doc.EmbedFonts);
  ASSERT_EQ(doc.Pages.size(), 3u);
  // The hook ran once for each page, in page order and with indexes from 0, although all pages
  // were already complete when EndDocument began.
  EXPECT_EQ(seen.Pages, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(seen.Footers, std::vector<std::string>(3, "Report footer"));
  const pdf::TRectF footer = lib.FooterRect();
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const pdf::TPDFPage& page = doc.Pages[i];
    EXPECT_EQ(seen.Rects[i], footer);
    auto body = page.Texts();
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0]->Text, "Page body " + std::to_string(i + 1));
    EXPECT_EQ(body[0]->Font, (pdf::TPDFFont{"Arial", 12, pdf::fsBold, 0xFF333333}));
    EXPECT_EQ(body[0]->Alignment, pdf::gtaCenter);
    ASSERT_EQ(page.Lines().size(), 1u);
    EXPECT_EQ(page.Lines()[0]->Stroke, (pdf::TPDFStroke{0xFF3366CC, 0.2}));

    // Content first, then header, the hook's rule, the footer text, the page number.
    ASSERT_EQ(page.Ops.size(), i == 1 ? 5u : 6u);
    auto header = page.Texts(pdf::ppHeader);
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0]->Text, "Report header");
    EXPECT_EQ(header[0]->Alignment, pdf::gtaCenter);
    EXPECT_LT(header[0]->Rect.Bottom, 50) << "the header stays above the content";
    // Index 3 follows the body text, the body line and the header, at 0 to 2.
    const auto* rule = std::get_if<pdf::TPDFLineOp>(&page.Ops[3]);
    ASSERT_NE(rule, nullptr);
    // What the hook draws is recorded as part of the footer, so it does not show up among the
    // page's own lines.
    EXPECT_EQ(rule->Part, pdf::ppFooter);
    EXPECT_EQ(rule->From, (pdf::TPointF{footer.Left, footer.Top - 4}));
    EXPECT_EQ(page.Texts(pdf::ppFooter).size(), i == 1 ? 0u : 1u) << "the hook cleared ADefaultDraw on page 2";
    auto number = page.Texts(pdf::ppPageNumber);
    ASSERT_EQ(number.size(), 1u);
    EXPECT_EQ(number[0]->Text, "Page " + std::to_string(i + 1) + " of 3");
    EXPECT_EQ(number[0]->Alignment, pdf::gtaTrailing);
    // The limit is the A4 height less a margin of 50 points: 841.89 - 50 = 791.89.
    EXPECT_GT(number[0]->Rect.Top, 791.89) << "below the content's end";
    EXPECT_TRUE(std::holds_alternative<pdf::TPDFTextOp>(page.Ops.back()));
  }
}

// Bold, italic and regular text are all drawn, so that each needs a font face of its own in the
// file; the umlaut and sharp s check that text outside ASCII can be extracted again.
TEST(TTMSFNCPDFLib, WritesAnA4FileThatPdfToolsAcceptWithArialServedByLiberationSans) {
  TTempDir dir;
  TFooterSeen seen;
  pdf::TTMSFNCPDFLib lib;
  SetUpRepeated(lib, seen);
  const std::string file = dir / "tools.pdf";
  lib.BeginDocument(file);
  for (int i = 0; i < 2; ++i) {
    lib.NewPage();
    pdf::TPDFGraphics& g = lib.Graphics();
    g.Font = {"Arial", 18, pdf::fsBold, 0xFF333333};
    g.DrawText("Title Größe " + std::to_string(i + 1), {50, 50, 545, 74});
    g.Font = {"Arial", 7, pdf::fsItalic, 0xFF444444};
    g.DrawText("italic words", {50, 80, 545, 94});
    g.Font = {"Arial", 7, 0, 0xFF444444};
    g.Alignment = pdf::gtaTrailing;
    g.DrawText("right", {50, 100, 545, 114});
    g.Stroke = {0xFF999999, 0.3};
    g.DrawLine({50, 120}, {545, 120});
  }
  lib.EndDocument();

  TRun check = RunCommand("qpdf --check " + Quoted(file));
  EXPECT_EQ(check.Status, 0) << check.Output;
  TRun info = RunCommand("pdfinfo " + Quoted(file));
  // The run of spaces is pdfinfo's column padding and has to match exactly.
  EXPECT_NE(info.Output.find("Pages:           2"), std::string::npos) << info.Output;
  EXPECT_NE(info.Output.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info.Output;
  TRun fonts = RunCommand("pdffonts " + Quoted(file));
  // The space after the last name matters: without it, the bold and italic faces would also
  // satisfy the search for the regular one.
  for (const char* face : {"LiberationSans-Bold", "LiberationSans-Italic", "LiberationSans "})
    EXPECT_NE(fonts.Output.find(face), std::string::npos) << face << "\n" << fonts.Output;
  TRun text = RunCommand("pdftotext -layout " + Quoted(file) + " -");
  ASSERT_EQ(text.Status, 0) << text.Output;
  for (const char* part : {"Title Größe 1", "Title Größe 2", "italic words", "right", "Report header",
                           "Report footer", "Page 1 of 2", "Page 2 of 2"})
    EXPECT_NE(text.Output.find(part), std::string::npos) << part << "\n" << text.Output;
}

// Measures the drawn words with pdftotext, which reports a box for each word in points from the
// page's top-left corner, the same system the rectangles use.
TEST(TTMSFNCPDFLib, TextWrapsAtTheRectangleAndWhatDoesNotFitEndsInAnEllipsis) {
  TTempDir dir;
  pdf::TTMSFNCPDFLib lib;
  const std::string file = dir / "wrap.pdf";
  lib.BeginDocument(file);
  lib.NewPage();
  pdf::TPDFGraphics& g = lib.Graphics();
  g.Font.Size = 10;
  // Room for two lines of 10 points in a column 100 points wide.
  g.DrawText("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima", {100, 100, 200, 126});
  g.DrawText("first\nsecond", {300, 100, 500, 140});
  // Broken UTF-8 is drawn with a replacement character instead of losing the text.
  g.DrawText(std::string("broken \xC3 text"), {300, 200, 500, 220});
  lib.EndDocument();

  TRun text = RunCommand("pdftotext -bbox " + Quoted(file) + " -");
  ASSERT_EQ(text.Status, 0) << text.Output;
  struct TWord {
    double XMin, YMin, XMax, YMax;
    std::string Text;
  };
  std::vector<TWord> words;
  // Each search begins one character past the previous match, so the loop advances to the next
  // word and ends when none is left.
  for (size_t at = text.Output.find("<word "); at != std::string::npos; at = text.Output.find("<word ", at + 1)) {
    size_t close = text.Output.find('>', at), end = text.Output.find("</word>", at);
    std::string tag = text.Output.substr(at, close - at);
    auto value = [&](const char* name) {
      // Skips the attribute's name, the equals sign and the opening quote, hence the length plus
      // 2; stod then stops at the closing quote.
      return std::stod(tag.substr(tag.find(std::string(name) + "=\"") + std::strlen(name) + 2));
    };
    words.push_back({value("xMin"), value("yMin"), value("xMax"), value("yMax"),
                     text.Output.substr(close + 1, end - close - 1)});
  }
  std::vector<double> lineTops;
  std::string column;
  for (const auto& w : words) {
    // Keeps the words of the narrow column from 100 to 200, with 1 point of tolerance. The other
    // two texts start at 300, and the page number stands further down the page.
    if (w.XMin < 99 || w.XMax > 201 || w.YMin > 300) continue;
    EXPECT_LE(w.YMax, 126.5) << w.Text << ": drawn below the rectangle";
    // Words whose tops differ by at most 1 point count as one line, so small differences between
    // boxes do not add lines.
    if (lineTops.empty() || std::abs(lineTops.back() - w.YMin) > 1) lineTops.push_back(w.YMin);
    column += w.Text + " ";
  }
  ASSERT_EQ(lineTops.size(), 2u) << "two lines fit; the third is left out\n" << text.Output;
  EXPECT_NEAR(lineTops[0], 100, 1);
  // The shortened line ends in an ellipsis glyph whose text, for search and copy, is the part left out.
  EXPECT_EQ(column, "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima ");
  const TWord* cut = nullptr;
  for (const auto& w : words)
    if (rtl::Pos("lima", w.Text) > 0) cut = &w;
  ASSERT_NE(cut, nullptr);
  EXPECT_NE(cut->Text, "lima") << "lima is not a word of its own line";
  // Gives the top of the first word with exactly this text, or -1 if there is none, so a
  // comparison with 0 checks that the word was drawn.
  auto lineOf = [&](const std::string& word) {
    for (const auto& w : words)
      if (w.Text == word) return w.YMin;
    return -1.0;
  };
  EXPECT_GT(lineOf("second"), lineOf("first") + 8) << "\\n starts a new line";
  EXPECT_GT(lineOf("broken"), 0);
  EXPECT_GT(lineOf("text"), 0);
}

// One library object goes through all the refused calls, which also shows that a refusal leaves
// the open document usable: the last EndDocument still writes a.pdf.
TEST(TTMSFNCPDFLib, CallsOutOfOrderAndBadValuesRaise) {
  TTempDir dir;
  pdf::TTMSFNCPDFLib lib;
  EXPECT_THROW(lib.NewPage(), rtl::EInvalidOperation);
  EXPECT_THROW(lib.EndDocument(), rtl::EInvalidOperation);
  EXPECT_THROW(lib.BeginDocument(""), rtl::EArgumentException);
  lib.BeginDocument(dir / "a.pdf");
  EXPECT_THROW(lib.BeginDocument(dir / "b.pdf"), rtl::EInvalidOperation);
  EXPECT_THROW(lib.Graphics(), rtl::EInvalidOperation) << "no page yet";
  lib.NewPage();
  pdf::TPDFGraphics& g = lib.Graphics();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The second member is Top, so a single coordinate that is not a number is enough for the
  // refusal.
  EXPECT_THROW(g.DrawText("x", {0, nan, 10, 10}), rtl::EArgumentException);
  EXPECT_THROW(g.DrawLine({0, 0}, {std::numeric_limits<double>::infinity(), 0}), rtl::EArgumentException);
  // The stroke is only a field, so the bad width is accepted here and refused by the drawing call
  // that uses it.
  g.Stroke.Width = -1;
  EXPECT_THROW(g.DrawLine({0, 0}, {1, 1}), rtl::EArgumentException);
  g.Font.Size = 0;
  EXPECT_THROW(g.DrawText("x", {0, 0, 10, 10}), rtl::EArgumentException);
  lib.EndDocument();
  EXPECT_TRUE(rtl::FileExists(dir / "a.pdf"));
}

struct TRaisingFooter {
  void BeforeDrawFooter(pdf::TTMSFNCPDFLib*, int, const std::string&, const pdf::TRectF&, pdf::TPDFGraphics&, bool&) {
    throw rtl::EInOutError("footer broke");
  }
};

// Fails once in the hook and once in writing. Each later BeginDocument would raise if the failed
// end before it had left its document open.
TEST(TTMSFNCPDFLib, AFailedEndLeavesTheOldFileWholeAndTheLibraryReusable) {
  TTempDir dir;
  const std::string file = dir / "keep.pdf";
  rtl::WriteFileAtomic(file, "old content");
  TRaisingFooter raising;
  pdf::TTMSFNCPDFLib lib;
  lib.OnBeforeDrawFooter = pdf::TTMSFNCPDFLib::TBeforeDrawFooterEvent::Bind<&TRaisingFooter::BeforeDrawFooter>(&raising);
  lib.BeginDocument(file);
  lib.NewPage();
  EXPECT_THROW(lib.EndDocument(), rtl::EInOutError);
  EXPECT_EQ(rtl::ReadFileText(file), "old content");

  // With the hook still bound, the next EndDocument could raise the same exception class from the
  // hook and hide whether the missing folder was noticed.
  lib.OnBeforeDrawFooter = nullptr;
  // Beginning does not need the folder to exist; the error comes when EndDocument writes.
  lib.BeginDocument(dir / "missing/x.pdf");
  EXPECT_THROW(lib.EndDocument(), rtl::EInOutError) << "the folder does not exist";
  EXPECT_FALSE(rtl::FileExists(dir / "missing/x.pdf"));

  // Without any page the file still holds one, so readers accept it.
  lib.BeginDocument(file);
  lib.EndDocument();
  EXPECT_EQ(RunCommand("qpdf --check " + Quoted(file)).Status, 0);
}

// Checks only that a picture was produced; judging fonts, colours, alignment and line widths is
// left to whoever opens it.
TEST(TTMSFNCPDFLib, RendersAPageThatAPersonCanLookAt) {
  TTempDir dir;
  TFooterSeen seen;
  pdf::TTMSFNCPDFLib lib;
  SetUpRepeated(lib, seen);
  const std::string file = dir / "look.pdf";
  lib.BeginDocument(file);
  lib.NewPage();
  pdf::TPDFGraphics& g = lib.Graphics();
  g.Font = {"Arial", 18, pdf::fsBold, 0xFF333333};
  g.DrawText("Arial 18 bold, dark", {50, 50, 545, 74});
  g.Font = {"Arial", 10, 0, 0xFF999999};
  g.DrawText("Arial 10, muted", {50, 76, 545, 90});
  g.Stroke = {0xFF3366CC, 2};
  g.DrawLine({50, 100}, {110, 100});
  g.Font = {"Arial", 7, pdf::fsItalic, 0xFF444444};
  g.DrawText("Italic text that wraps inside a narrow rectangle of one hundred and twenty points width",
             {50, 110, 170, 150});
  const pdf::TPDFTextAlign aligns[] = {pdf::gtaLeading, pdf::gtaCenter, pdf::gtaTrailing};
  for (int i = 0; i < 3; ++i) {
    g.Alignment = aligns[i];
    // The three texts share one column and step down by 14 points, with tops at 110, 124 and 138,
    // so their alignments can be compared directly.
    g.DrawText(i == 0 ? "leading" : i == 1 ? "center" : "trailing", {200, 110.0 + 14 * i, 545, 124.0 + 14 * i});
  }
  g.Alignment = pdf::gtaLeading;
  for (int i = 0; i < 4; ++i) {
    g.Stroke = {0xFF333333, 0.2 + 0.3 * i};
    g.DrawLine({50, 170.0 + 8 * i}, {545, 170.0 + 8 * i});
  }
  lib.EndDocument();
  const std::string out = OutputFolder() + "/pdf-library-page1";
  // With -singlefile, pdftoppm adds only .png to the given name and no page number, which is why
  // the exact name can be checked below.
  TRun render = RunCommand("pdftoppm -png -r 110 -f 1 -l 1 -singlefile " + Quoted(file) + " " + Quoted(out));
  EXPECT_EQ(render.Status, 0) << render.Output;
  EXPECT_TRUE(rtl::FileExists(out + ".png"));
}

}  // namespace
