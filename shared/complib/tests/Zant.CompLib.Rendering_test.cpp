// Renders a viewer with every block kind, a Markdown hint and a segment bar to PNG files with the raster canvas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Zant.CompLib.Markdown.Layout.h"
#include "Zant.CompLib.Markdown.Parser.h"
#include "Zant.CompLib.Markdown.Viewer.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.CompLib.SegmentBar.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"

namespace zant::complib {
namespace {

using namespace vcl;

// Draws the controls into bitmaps, saves them as PNG files for a person to look at, and makes
// checks that do not depend on exact glyph shapes, such as sizes, counts of inked pixels and one
// known colour. The files go to the folder named by ZANT_TEST_OUTPUT, or to the test temp folder
// when that is unset or empty, and the folder is created if needed. The second test draws the same
// long document twice, with two ways of measuring text, and compares the results.
std::string OutputPath(const std::string& name) {
  const char* env = std::getenv("ZANT_TEST_OUTPUT");
  std::filesystem::path dir = env && *env ? env : ::testing::TempDir();
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Counts the pixels that differ from the background, so an empty picture fails.
int InkPixels(const TBitmap& b, TColor background) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.PixelColor(x, y) != background) ++n;
  return n;
}

// Answers each image request with a new 120 by 60 bitmap, whatever the name, so no file is needed.
// Red runs from 40 to 159 and green from 90 to 149, which keeps the colours in range and clearly
// apart from the white page.
struct TPictureSource {
  void Request(TObject*, const std::string&, TGraphic*& graphic) {
    auto* b = new TBitmap(120, 60);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 120; ++x) b->SetPixelColor(x, y, RGB(40 + x, 90 + y, 200));
    graphic = b;
  }
};

// Shared by both tests, so a new block kind added here is drawn and also measured in both ways.
// The numbered list starts at 3 to cover a start other than 1.
const char* const kDocument =
    "# Zant Markdown viewer\r\n"
    "\r\n"
    "A paragraph with **bold**, *italic*, ~~struck~~ text, `inline code`, a [link](https://example.test) "
    "and a footnote[^1]. It is long enough to wrap onto a second line in the view.\r\n"
    "\r\n"
    "## Lists\r\n"
    "\r\n"
    "- first item\r\n"
    "- [x] a done task\r\n"
    "- [ ] an open task\r\n"
    "\r\n"
    "3. third\r\n"
    "4. fourth\r\n"
    "\r\n"
    "> A block quote with a [link](https://example.test/q) inside.\r\n"
    "\r\n"
    "```pascal\r\n"
    "procedure Hello; // greets\r\n"
    "begin\r\n"
    "  WriteLn('Hello', 42);\r\n"
    "end;\r\n"
    "```\r\n"
    "\r\n"
    "| State | Count | Share |\r\n"
    "|:------|:-----:|------:|\r\n"
    "| open | 3 | 30% |\r\n"
    "| done | 7 | 70% |\r\n"
    "\r\n"
    "---\r\n"
    "\r\n"
    "![a picture](gradient.png)\r\n"
    "\r\n"
    "<div>an HTML block</div>\r\n"
    "\r\n"
    "[^1]: The footnote text.\r\n";

TEST(Rendering, ViewerHintAndSegmentBarToPng) {
  TForm* form = CreateForm<TForm>(nullptr);
  form->SetBounds(0, 0, 700, 1100);
  auto* viewer = new TZantMarkdownViewer(form);
  viewer->SetParent(form);
  viewer->SetBounds(0, 0, 600, 1000);
  TPictureSource pictures;
  // Set before the text, so the picture is available at the first layout. The handler object lives
  // on the stack and outlasts the form, which is freed at the end of the test.
  viewer->OnImageRequest = TMdImageRequestEvent::Bind<&TPictureSource::Request>(&pictures);
  viewer->SetText(kDocument);
  form->Show();
  TBitmap page(viewer->Width(), viewer->Height());
  viewer->PaintTo(*page.Canvas(), 0, 0);
  page.SaveToFile(OutputPath("markdown_viewer.png"));
  EXPECT_LT(viewer->Layout()->TotalHeight(), 1000) << "the whole document shows";
  // The page has 600 * 1000 pixels, so 10000 that are not white rule out an empty picture without
  // fixing the exact drawing.
  EXPECT_GT(InkPixels(page, clWhite), 10000);

  // Selected text is shown inverted.
  input::KeyDown(viewer, 'A', {ssCtrl});
  // Only the top 200 rows are needed to show the inverted text.
  TBitmap selected(viewer->Width(), 200);
  viewer->PaintTo(*selected.Canvas(), 0, 0);
  selected.SaveToFile(OutputPath("markdown_viewer_selection.png"));

  TZantMdHint hint(nullptr);
  TCustomHintWindow window(&hint);
  // Encoded as a control would store it, so the table has to survive the way through the window
  // title.
  window.SetTitle(TZantMarkdownBalloonHint::EncodeHint(
      "### Connection\r\n\r\nOpens the **database** given by `name`.\r\n\r\n| key | value |\r\n|---|---|\r\n| port | 5432 |"));
  hint.SetHintSize(&window);
  TBitmap hintPicture(window.Width(), window.Height());
  window.PaintTo(*hintPicture.Canvas(), 0, 0);
  hintPicture.SaveToFile(OutputPath("markdown_hint.png"));
  EXPECT_EQ(window.Width(), 436);
  // clInfoBk names a system colour, so it is turned into a plain RGB value before it is compared
  // with pixels.
  EXPECT_GT(InkPixels(hintPicture, ColorToRGB(clInfoBk)), 1000);

  auto* bar = new TZantSegmentBar(form);
  bar->SetParent(form);
  bar->SetBounds(0, 1010, 600, 28);
  bar->SetCaptionMode(TZantSegmentCaption::scCaptionValue);
  bar->SetCornerRadius(4);
  bar->Segments()->AddSegment("open", 5);
  bar->Segments()->AddSegment("in progress", 3);
  bar->Segments()->AddSegment("testing", 2);
  bar->Segments()->AddSegment("done", 9);
  // The values add up to 19.2, so by its share of 600 pixels this segment gets about 6, too narrow
  // for a caption.
  bar->Segments()->AddSegment("x", 0.2);
  // Puts the pointer on the bar before it is drawn. By share, "done" begins near 312, so 400 lies
  // inside it.
  input::MouseMove(bar, 400, 10);
  TBitmap barPicture(bar->Width(), bar->Height());
  bar->PaintTo(*barPicture.Canvas(), 0, 0);
  barPicture.SaveToFile(OutputPath("segment_bar.png"));
  // By share "open" is about 156 pixels wide, so x = 50 at half height is well inside the first
  // segment.
  EXPECT_EQ(barPicture.PixelColor(50, 14), RGB(0x4C, 0x7B, 0xD0));
  form->Free();
}

// The raster canvas measures plain text from per-font glyph tables: laying out and painting must place every box,
// character and link exactly where measuring each text with a layout of its own places them, at two widths.
TEST(Rendering, RasterGeometryDoesNotDependOnHowTextIsMeasured) {
  // Adds text whose width may differ from the sum of its single characters: kerning pairs, letters
  // that can join, a combining accent, right-to-left script, and an emoji that takes two UTF-16
  // units. The long word forces a break inside a word.
  std::string doc = std::string(kDocument) +
                    "\r\nKerning WAVY To. office affluent fjord 1111 11:11 K\xc3\xa4se \xc3\x86r\xc3\xb8 "
                    "\xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x93 and other scripts: \xce\xb1\xce\xb2\xce\xb3 "
                    "\xd0\x96\xd1\x83\xd0\xba \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xe6\xbc\xa2\xe5\xad\x97 "
                    "e\xcc\x81 \xf0\x9f\x98\x80, `code WAVY 1111` and "
                    "Averyveryverylongwordthatcannotfitononelineandmustbebrokenbetweenitscharacters.\r\n";
  TMdParser parser;
  std::unique_ptr<TMdNode> root = parser.Parse(rtl::Utf8ToUtf16(doc));
  TMdRenderStyle style;
  TMdRenderer renderer(&style);
  // The narrow width wraps the text at other places, so more line breaks depend on the measured
  // widths.
  for (int width : {600, 260}) {
    TBitmap glyphTarget(width, 400), layoutTarget(width, 400);
    TRasterCanvas& byLayout = static_cast<TRasterCanvas&>(*layoutTarget.Canvas());
    // Only this canvas shapes every text; the other one keeps its glyph tables, and that is the
    // only difference between the two runs.
    byLayout.SetShapeEveryText(true);
    std::unique_ptr<TMdRenderedLayout> a(renderer.Layout(glyphTarget.Canvas(), root.get(), width, 96));
    renderer.Paint(glyphTarget.Canvas(), a.get(), root.get(), 0, TRect{0, 0, width, 400}, width);
    std::unique_ptr<TMdRenderedLayout> b(renderer.Layout(&byLayout, root.get(), width, 96));
    renderer.Paint(&byLayout, b.get(), root.get(), 0, TRect{0, 0, width, 400}, width);
    EXPECT_EQ(a->TotalHeight(), b->TotalHeight()) << width;
    ASSERT_EQ(a->BlockRects().size(), b->BlockRects().size()) << width;
    for (size_t i = 0; i < a->BlockRects().size(); ++i)
      EXPECT_EQ(a->BlockRects()[i].Rect, b->BlockRects()[i].Rect) << width << " block " << i;
    EXPECT_EQ(a->PlainText(), b->PlainText()) << width;
    // The sizes are asserted before each loop, because the loop uses one index for both lists.
    ASSERT_EQ(a->CharMap().size(), b->CharMap().size()) << width;
    for (size_t i = 0; i < a->CharMap().size(); ++i) {
      EXPECT_EQ(a->CharMap()[i].Rect, b->CharMap()[i].Rect) << width << " character " << i;
      EXPECT_EQ(a->CharMap()[i].CharIndex, b->CharMap()[i].CharIndex) << width << " character " << i;
    }
    ASSERT_EQ(a->LinkRects().size(), b->LinkRects().size()) << width;
    for (size_t i = 0; i < a->LinkRects().size(); ++i)
      EXPECT_EQ(a->LinkRects()[i].Rect, b->LinkRects()[i].Rect) << width << " link " << i;
    // Only the first 400 rows are painted and compared as pixels; the rectangles above cover the
    // rest of the document.
    int differing = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < width; ++x) differing += glyphTarget.PixelColor(x, y) != layoutTarget.PixelColor(x, y);
    EXPECT_EQ(differing, 0) << width;
  }
}

}  // namespace
}  // namespace zant::complib
