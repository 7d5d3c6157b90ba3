// Fonts and colours, the recording canvas's documented metrics and DrawText rules, the raster canvas's
// pixels, and PNG/JPEG/GIF images.
#include "vcl/Graphics.h"

#include <stdio.h>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Files.h"
#include "vcl/Styles.h"

using namespace vcl;

namespace {

// An unset and an empty variable both fall back to a folder under the temp directory. The fallback
// has no slash at its end, so callers add one before a file name.
std::string OutputDir() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/vcl-test-output";
  rtl::ForceDirectories(d);
  return d;
}

// Channels within tolerance (antialiasing and rounding).
::testing::AssertionResult Near(TColor got, TColor want, int tol = 2) {
  if (std::abs(GetRValue(got) - GetRValue(want)) <= tol && std::abs(GetGValue(got) - GetGValue(want)) <= tol &&
      std::abs(GetBValue(got) - GetBValue(want)) <= tol)
    return ::testing::AssertionSuccess();
  char buf[64];
  std::snprintf(buf, sizeof buf, "got #%02X%02X%02X want #%02X%02X%02X", GetRValue(got), GetGValue(got), GetBValue(got),
                GetRValue(want), GetGValue(want), GetBValue(want));
  return ::testing::AssertionFailure() << buf;
}

TBitmap* WhiteBitmap(int w, int h) {
  auto* b = new TBitmap(w, h);
  b->Canvas()->Brush()->SetColor(clWhite);
  b->Canvas()->FillRect({0, 0, w, h});
  return b;
}

}  // namespace

TEST(TFont, SizeAndHeightAreTwoViewsOfOneValue) {
  struct TCase {
    int Size, Ppi, Height;
  };
  // Height is -Size * Ppi / 72, rounded to the nearest: 9 * 96 / 72 = 12, while 8 * 96 / 72 =
  // 10.67 gives -11. Going back, 11 * 72 / 96 = 8.25 reads as 8.
  const TCase cases[] = {{9, 96, -12}, {8, 96, -11}, {10, 144, -20}, {12, 120, -20}};
  for (const TCase& c : cases) {
    TFont f;
    f.SetPixelsPerInch(c.Ppi);
    f.SetSize(c.Size);
    EXPECT_EQ(f.Height(), c.Height) << c.Size << "pt at " << c.Ppi;
    EXPECT_EQ(f.Size(), c.Size);
  }
  TFont f;
  EXPECT_EQ(f.Name(), "Segoe UI");
  EXPECT_EQ(f.Size(), 9);
  int changes = 0;
  f.OnChange = TNotifyEvent([](void* n, TObject*) { ++*static_cast<int*>(n); }, &changes);
  f.SetSize(9);  // no change, no event
  f.SetColor(clRed);
  f.SetStyle({fsBold});
  EXPECT_EQ(changes, 2);
}

TEST(TColor, SystemColoursResolveThroughTheActiveStyle) {
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
  EXPECT_EQ(ColorToRGB(clWindow), RGB(255, 255, 255));
  EXPECT_EQ(ColorToRGB(clHighlight), RGB(0, 120, 215));
  EXPECT_EQ(ColorToRGB(clInfoBk), RGB(255, 255, 225));
  EXPECT_EQ(ColorToRGB(clNone), clBlack);
  // The active style is shared state that ColorToRGB reads, so the switch back to Windows below
  // matters to other tests that compare system colours.
  TStyleManager::SetStyle("Dark");
  EXPECT_EQ(ColorToRGB(clWindow), RGB(0x1E, 0x1E, 0x1E));
  EXPECT_EQ(StyleServices()->GetSystemColor(clWindowText), RGB(0xF1, 0xF1, 0xF1));
  EXPECT_EQ(StyleServices()->GetSystemColor(clRed), clRed);
  TStyleManager::SetStyle("Windows");
  EXPECT_EQ(ColorToRGB(clWindow), RGB(255, 255, 255));
  EXPECT_THROW(TStyleManager::SetStyle("Nope"), rtl::EInvalidOperation);
}

TEST(TRecordingCanvas, DocumentedMetrics) {
  struct TCase {
    int Height;
    std::string Text;
    int Width, LineHeight;
  };
  const TCase cases[] = {{-12, "Hello", 30, 15}, {-12, "", 0, 15},   {-11, "ab", 12, 13},
                         {-16, "a b", 24, 20},    {-12, "äöü", 18, 15}, {-1, "x", 1, 1}};
  TRecordingCanvas c;
  for (const TCase& t : cases) {
    c.Font()->SetHeight(t.Height);
    EXPECT_EQ(c.TextExtent(t.Text), (TSize{t.Width, t.LineHeight})) << t.Height << " '" << t.Text << "'";
  }
}

TEST(TRecordingCanvas, DrawTextRules) {
  struct TCase {
    const char* Name;
    std::string Text;
    TRect Rect;
    uint32_t Format;
    TRect Calc;                      // the rectangle DT_CALCRECT gives
    std::vector<std::string> Drawn;  // lines drawn without DT_CALCRECT
  };
  // The default font gives 6 per character and 15 per line. Width 50 holds 8 characters, so "aaa
  // bbb" (42) stays together and "ccc" wraps; width 40 holds 6, three letters and three dots (36).
  // The widest line sets the resulting width, 30 for "three", and one long word can push it past
  // the rectangle. Empty text shrinks the rectangle to its corner.
  const TCase cases[] = {
      {"wraps at spaces", "aaa bbb ccc", {0, 0, 50, 0}, DT_WORDBREAK, {0, 0, 42, 30}, {"aaa bbb", "ccc"}},
      {"long word stays whole", "abcdefghij", {0, 0, 30, 0}, DT_WORDBREAK, {0, 0, 60, 15}, {"abcdefghij"}},
      {"line breaks", "one\r\ntwo\nthree", {0, 0, 100, 0}, 0, {0, 0, 30, 45}, {"one", "two", "three"}},
      {"single line ignores breaks", "a\r\nb", {0, 0, 100, 0}, DT_SINGLELINE, {0, 0, 12, 15}, {"ab"}},
      {"prefix", "&Save && go", {0, 0, 200, 0}, DT_SINGLELINE, {0, 0, 54, 15}, {"Save & go"}},
      {"no prefix", "&Save", {0, 0, 200, 0}, DT_SINGLELINE | DT_NOPREFIX, {0, 0, 30, 15}, {"&Save"}},
      {"end ellipsis", "abcdefghij", {0, 0, 40, 0}, DT_SINGLELINE | DT_END_ELLIPSIS, {0, 0, 36, 15}, {"abc..."}},
      {"empty", "", {5, 5, 50, 50}, DT_WORDBREAK, {5, 5, 5, 5}, {}},
  };
  for (const TCase& t : cases) {
    TRecordingCanvas c;
    // DT_CALCRECT writes its result into the rectangle, so the drawing call further down starts
    // from a fresh copy with the original width.
    TRect r = t.Rect;
    int h = c.DrawText(t.Text, r, t.Format | DT_CALCRECT);
    EXPECT_EQ(r, t.Calc) << t.Name;
    EXPECT_EQ(h, t.Calc.Height()) << t.Name;
    EXPECT_TRUE(c.Ops().empty()) << t.Name;
    TRect d = t.Rect;
    c.DrawText(t.Text, d, t.Format);
    EXPECT_EQ(c.Texts(), t.Drawn) << t.Name;
  }
}

TEST(TRecordingCanvas, PlacesCentredTextAndRecordsViewportAndClip) {
  TRecordingCanvas c;
  TRect r{0, 0, 100, 41};
  c.SetViewportOrg({10, 20});
  c.DrawText("abcd", r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ASSERT_EQ(c.Ops().size(), 1u);
  const TCanvasOp& op = c.Ops()[0];
  // (100 - 24) / 2 = 38, (41 - 15) / 2 = 13, plus the viewport origin.
  EXPECT_EQ(op.Rect, (TRect{48, 33, 72, 48}));
  ASSERT_TRUE(op.Clip.has_value());
  EXPECT_EQ(*op.Clip, (TRect{10, 20, 110, 61}));
  // DrawText leaves the clip as it found it.
  c.FillRect({0, 0, 5, 5});
  EXPECT_FALSE(c.Ops().back().Clip.has_value());
  EXPECT_EQ(c.Ops().back().Rect, (TRect{10, 20, 15, 25}));
  // DrawText leaves the pen alone, while TextOut moves it behind the text: 1 + 2 * 6 = 13. The pen
  // counts in logical units, without the viewport's 10 and 20.
  EXPECT_EQ(c.PenPos(), (TPoint{0, 0}));
  c.TextOut(1, 2, "xy");
  EXPECT_EQ(c.PenPos(), (TPoint{13, 2}));
}

TEST(TRasterCanvas, ShapesHitTheRightPixels) {
  std::unique_ptr<TBitmap> b(WhiteBitmap(40, 30));
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clRed);
  c->FillRect({2, 2, 6, 6});
  EXPECT_EQ(b->PixelColor(2, 2), clRed);
  EXPECT_EQ(b->PixelColor(5, 5), clRed);
  EXPECT_EQ(b->PixelColor(6, 6), clWhite);  // right and bottom edges are outside
  c->Brush()->SetColor(clLime);
  c->Pen()->SetColor(clBlue);
  // The pen's border lies inside the rectangle, so its last column is 19 and its last row 11, and
  // (20, 12) stays white. The brush fills what the border encloses.
  c->Rectangle(10, 2, 20, 12);
  EXPECT_EQ(b->PixelColor(10, 2), clBlue);
  EXPECT_EQ(b->PixelColor(19, 11), clBlue);
  EXPECT_EQ(b->PixelColor(15, 7), clLime);
  EXPECT_EQ(b->PixelColor(20, 12), clWhite);
  c->Brush()->SetColor(clBlack);
  // FrameRect takes its colour from the brush: the pen is still blue, yet the edge turns out
  // black, and the inside keeps its white.
  c->FrameRect({22, 2, 30, 10});
  EXPECT_EQ(b->PixelColor(22, 2), clBlack);
  EXPECT_EQ(b->PixelColor(25, 5), clWhite);
  c->InvertRect({22, 2, 30, 10});
  EXPECT_EQ(b->PixelColor(22, 2), clWhite);
  EXPECT_EQ(b->PixelColor(25, 5), clBlack);
  // The viewport moves everything.
  c->SetViewportOrg({30, 20});
  c->Brush()->SetColor(clRed);
  c->FillRect({0, 0, 2, 2});
  EXPECT_EQ(b->PixelColor(30, 20), clRed);
}

TEST(TRasterCanvas, ClipRegionsLimitDrawing) {
  std::unique_ptr<TBitmap> b(WhiteBitmap(60, 40));
  TCanvas* c = b->Canvas();
  TRegion rgn = TRegion::FromRoundRect({0, 0, 40, 30}, 16, 16);
  // At y = 12 the triangle reaches 5.4 to each side of x = 50, at y = 2 just 0.9, so (50, 12) is
  // inside and (42, 2) is not. The rounded rectangle ends at x = 40 and does not cover that point
  // either.
  rgn.Union(TRegion::FromPolygon({{50, 0}, {59, 20}, {41, 20}}));
  c->SelectClipRgn(&rgn);
  c->Brush()->SetColor(clBlue);
  c->FillRect({0, 0, 60, 40});
  EXPECT_EQ(b->PixelColor(20, 15), clBlue);   // inside the rounded rectangle
  EXPECT_EQ(b->PixelColor(0, 0), clWhite);    // cut-off corner
  EXPECT_EQ(b->PixelColor(50, 12), clBlue);   // inside the triangle
  EXPECT_EQ(b->PixelColor(42, 2), clWhite);   // between the shapes
  EXPECT_EQ(b->PixelColor(20, 35), clWhite);  // below both
  c->SelectClipRgn(nullptr);
  c->FillRect({0, 35, 60, 40});
  EXPECT_EQ(b->PixelColor(20, 35), clBlue);
  // FillRgn paints the same shapes without clipping.
  std::unique_ptr<TBitmap> f(WhiteBitmap(60, 40));
  TBrush red;
  red.SetColor(clRed);
  f->Canvas()->FillRgn(rgn, red);
  EXPECT_EQ(f->PixelColor(20, 15), clRed);
  EXPECT_EQ(f->PixelColor(0, 0), clWhite);
  EXPECT_TRUE(rgn.Contains({50, 12}));
  EXPECT_FALSE(rgn.Contains({0, 0}));
}

TEST(TRasterCanvas, DrawsTextInTheFontColourInsideItsExtent) {
  std::unique_ptr<TBitmap> b(WhiteBitmap(120, 40));
  TCanvas* c = b->Canvas();
  c->Font()->SetColor(clBlack);
  c->Font()->SetHeight(-16);
  c->Brush()->SetStyle(bsClear);
  TSize e = c->TextExtent("WWW");
  EXPECT_GT(e.cx, 20);
  EXPECT_GE(e.cy, 16);
  EXPECT_LT(e.cy, 30);
  c->TextOut(10, 5, "WWW");
  int dark = 0, outside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      bool in = x >= 10 && x < 10 + e.cx && y >= 5 && y < 5 + e.cy;
      // The limit of 100 leaves out the pale pixels of antialiased edges, so a faint rim beyond
      // the measured extent does not count as ink outside.
      bool isDark = GetRValue(b->PixelColor(x, y)) < 100;
      if (isDark && in) ++dark;
      if (isDark && !in) ++outside;
    }
  EXPECT_GT(dark, 30);
  EXPECT_EQ(outside, 0);
  // An opaque brush fills the text's background.
  c->Brush()->SetColor(clYellow);
  c->Font()->SetColor(clBlue);
  c->TextOut(80, 5, "i");
  // The brush was bsClear until SetColor, and no call has set a style since, so giving it a colour
  // made it solid again.
  EXPECT_EQ(b->PixelColor(80, 5), clYellow);
  EXPECT_EQ(TRasterCanvas::MapFontFamily("Arial"), "Liberation Sans");
  EXPECT_EQ(TRasterCanvas::MapFontFamily("Consolas"), "DejaVu Sans Mono");
  EXPECT_EQ(TRasterCanvas::MapFontFamily("Segoe UI"), "DejaVu Sans");
}

TEST(TRasterCanvas, SemiboldFamilyNamesDrawHeavier) {
  auto ink = [](const std::string& name) {
    std::unique_ptr<TBitmap> b(WhiteBitmap(200, 40));
    TCanvas* c = b->Canvas();
    c->Font()->SetName(name);
    c->Font()->SetHeight(-20);
    c->Font()->SetColor(clBlack);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(4, 4, "Zant Tools");
    int sum = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x) sum += 255 - GetRValue(b->PixelColor(x, y));
    return sum;
  };
  // Multiplied before dividing, as these are integers: 10000 of regular ink asks for more than
  // 11000. The margin of a tenth keeps a few stray pixels from passing for a heavier face.
  EXPECT_GT(ink("Segoe UI Semibold"), ink("Segoe UI") * 11 / 10);
}

// Text is measured from per-font tables of character advances and pair kerning where shaping allows it, and
// shaped whole otherwise: every text must measure as a layout of its own measures it.
TEST(TRasterCanvas, MeasuresEveryTextAsALayoutOfItsOwnDoes) {
  struct Font {
    const char* Name;
    int Height;
    TFontStyles Style;
  };
  const Font fonts[] = {
      {"Segoe UI", -13, {}},       {"Segoe UI", -13, {fsBold}},           {"Segoe UI", -13, {fsItalic}},
      {"Segoe UI", -13, {fsBold, fsItalic}}, {"Segoe UI", -13, {fsUnderline}}, {"Segoe UI", -13, {fsStrikeOut}},
      {"Segoe UI", -27, {fsBold}}, {"Segoe UI", -9, {}},                  {"Segoe UI", -11, {}},
      {"Arial", -13, {}},          {"Arial", -13, {fsBold}},              {"Arial", -16, {fsItalic}},
      {"Times New Roman", -13, {}}, {"Times New Roman", -17, {fsBold}},   {"Courier New", -13, {}},
      {"Cascadia Code", -13, {}},  {"Cascadia Code", -13, {fsBold}},
  };
  std::vector<std::string> texts = {
      "", " ", "  ", "a", "word ", "a b", "a  b", "Xg",
      "AV", "AVAVA", "To", "Ty.", "Wa", "LT", "P.", "r,", "y.",                  // kerning
      "1", "11", "111", "1111", "11:11", "(1)", "2024-11-01", "a111", "x1,", "1a", // script-neutral runs
      "fi", "fl", "ff", "ffi", "ffl", "office", "affluent", "fjord", "Tiff",    // ligatures
      "ij", "Tij", "Ai", "bij", "\xc4\xb2",                                           // contextual substitution
      "K\xc3\xa4se", "\xc3\x86r\xc3\xb8", "\xe1\xba\x9e", "\xe1\xbb\x86\xe1\xba\xa0", "a\xc2\xa0" "b",
      "\xe2\x80\x9cquoted\xe2\x80\x9d", "\xe2\x80\x93", "\xe2\x80\xa6", "\xe2\x82\xac 5", "\xe2\x80\xa2",
      // texts only a layout measures as it draws them
      "a\tb", "a\nb", "e\xcc\x81", "\xce\xb1\xce\xb2\xce\xb3", "\xd0\x96\xd1\x83\xd0\xba",
      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xe6\xbc\xa2\xe5\xad\x97",
      "\xf0\x9f\x98\x80", "a\xe2\x80\x8d" "b", "co\xc2\xad" "op", "ab\xce\xb3", "\xff\xfe", "x\xc3", "\xc0\xaf",
  };
  // And a seeded corpus of words as documents hold them.
  const std::string pieces[] = {"a", "e", "i", "o", "f", "l", "t", "T", "V", "W", "A", "1", "0", "7", ".", ",",
                                "-", "(", ")", " ", "'", "\xc3\xa4", "\xc3\xa9", "\xc3\x9f", "\xe2\x80\x93", "y"};
  // The fixed seed gives the same texts in each run, so a failure can be repeated. The generator
  // relies on overflow wrapping, which unsigned arithmetic guarantees.
  unsigned seed = 12345;
  for (int i = 0; i < 300; ++i) {
    std::string t;
    seed = seed * 1103515245u + 12345u;
    // Takes 1 to 12 pieces. The upper bits are used because the low bits of a generator of this
    // kind repeat after short cycles.
    for (unsigned n = 1 + (seed >> 16) % 12; n > 0; --n) {
      seed = seed * 1103515245u + 12345u;
      // Each piece is a whole UTF-8 sequence, so the corpus stays valid text; broken sequences
      // come from the list above.
      t += pieces[(seed >> 16) % std::size(pieces)];
    }
    texts.push_back(t);
  }
  TBitmap fastTarget(40, 20), layoutTarget(40, 20);
  TRasterCanvas fast(&fastTarget), byLayout(&layoutTarget);
  byLayout.SetShapeEveryText(true);
  fast.SetViewportOrg({7, 3});  // measuring does not depend on where the canvas draws
  for (const Font& f : fonts) {
    for (TRasterCanvas* c : {&fast, &byLayout}) {
      c->Font()->SetName(f.Name);
      c->Font()->SetHeight(f.Height);
      c->Font()->SetStyle(f.Style);
    }
    for (const std::string& t : texts)
      EXPECT_EQ(fast.TextExtent(t), byLayout.TextExtent(t)) << f.Name << " " << f.Height << " '" << t << "'";
  }
}

// The tables belong to the thread that made them: a canvas used on another thread, or after its tables were
// dropped for room, must find fresh ones instead of reading freed or foreign ones.
TEST(TRasterCanvas, MeasuringSurvivesThreadsAndDroppedTables) {
  TBitmap target(10, 10), other(10, 10), reference(10, 10);
  TRasterCanvas c(&target), filler(&other), byLayout(&reference);
  byLayout.SetShapeEveryText(true);
  const std::string text = "Wavy office text, 1111";
  const TSize want = byLayout.TextExtent(text);
  EXPECT_EQ(c.TextExtent(text), want);
  // Each round starts a new thread after c has already measured on another one. The second round
  // also follows the end of a thread that measured with c.
  for (int round = 0; round < 2; ++round) {
    TSize got;
    std::thread worker([&] { got = c.TextExtent(text); });
    // got and c are shared with the worker without a lock; the join keeps the two threads from
    // using them at the same time.
    worker.join();
    EXPECT_EQ(got, want) << "round " << round;
  }
  EXPECT_EQ(c.TextExtent(text), want);
  // Enough fonts to make the thread's registry drop every table, c's among them.
  for (int h = 8; h < 100; ++h) {
    // A new height is a new font, so the loop asks for 92 of them on the thread that c measures
    // on. c itself is not touched and gets no call that could tell it its tables went.
    filler.Font()->SetHeight(-h);
    filler.TextExtent("x");
  }
  EXPECT_EQ(c.TextExtent(text), want);
}

// Drawing keeps a layout per font: text must come out as a canvas made for that one text draws it, after other
// fonts and with the viewport moved.
TEST(TRasterCanvas, DrawsTextAlikeWhateverCameBefore) {
  struct Op {
    TPoint Viewport;
    int X, Y;
    TFontStyles Style;
    int Height;
    TBrushStyle Brush;
    std::string Text;
  };
  // The first and third op draw the same text in the same font, with a bold one between them and
  // another viewport, so a layout kept from the first must not bring an old font or position
  // along.
  const Op ops[] = {{{0, 0}, 4, 2, {}, -13, bsClear, "Hello, office"},
                    {{0, 0}, 4, 20, {fsBold}, -13, bsClear, "Bold AV"},
                    {{30, 9}, 4, 20, {}, -13, bsClear, "Hello, office"},
                    {{0, 0}, 4, 50, {fsItalic, fsUnderline}, -17, bsSolid, "Link text"},
                    {{11, 0}, 60, 2, {}, -13, bsSolid, "again"}};
  // reused goes through the ops with one canvas; fresh gets a new canvas for each op but keeps its
  // pixels, so both collect the same picture.
  std::unique_ptr<TBitmap> reused(WhiteBitmap(160, 80)), fresh(WhiteBitmap(160, 80));
  for (const Op& op : ops) {
    TRasterCanvas once(fresh.get());
    for (TCanvas* c : {reused->Canvas(), static_cast<TCanvas*>(&once)}) {
      c->SetViewportOrg(op.Viewport);
      c->Font()->SetStyle(op.Style);
      c->Font()->SetHeight(op.Height);
      c->Font()->SetColor(clNavy);
      c->Brush()->SetStyle(op.Brush);
      c->Brush()->SetColor(clYellow);
      c->TextOut(op.X, op.Y, op.Text);
    }
  }
  int differing = 0, inked = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 160; ++x) {
      differing += reused->PixelColor(x, y) != fresh->PixelColor(x, y);
      inked += fresh->PixelColor(x, y) != clWhite;
    }
  EXPECT_EQ(differing, 0);
  // Two blank bitmaps would be equal too, so the ink is counted as well.
  EXPECT_GT(inked, 300);
}

TEST(TRasterCanvas, DrawsBitmapsWithTheirAlpha) {
  TBitmap src;
  src.SetPixelFormat(pf32bit);
  src.SetSize(4, 4);
  // Columns 0 and 1 are opaque, 2 and 3 have alpha 128, which premultiplying turns into a stored
  // red of 255 * 128 / 255 = 128.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.SetPixelColor(x, y, clRed, x < 2 ? 255 : 128);
  src.SetAlphaFormat(afDefined);  // premultiplies, as the VCL does
  EXPECT_EQ(src.PixelColor(3, 0), RGB(128, 0, 0));

  std::unique_ptr<TBitmap> dst(WhiteBitmap(10, 10));
  dst->Canvas()->Draw(2, 2, &src);
  EXPECT_EQ(dst->PixelColor(2, 2), clRed);
  // Column 5 of the target shows column 3 of src: the stored red 128 plus white's 255 * 127 / 255
  // = 127 makes 255, while green and blue keep just the 127.
  EXPECT_TRUE(Near(dst->PixelColor(5, 2), RGB(255, 127, 127)));
  EXPECT_EQ(dst->PixelColor(6, 6), clWhite);
  // The same bitmap without alpha is opaque; StretchDraw scales it.
  dst->Canvas()->Draw(2, 6, &src, 255);
  std::unique_ptr<TBitmap> dst2(WhiteBitmap(10, 10));
  // 4 pixels stretch to 8, so (1, 1) shows the opaque red of source pixel (0, 0); the 127 comes
  // from the constant alpha of 128 and not from the bitmap's own.
  dst2->Canvas()->StretchDraw({0, 0, 8, 8}, &src, 128);
  EXPECT_TRUE(Near(dst2->PixelColor(1, 1), RGB(255, 127, 127)));
  // Ignoring alpha does not undo the premultiplication: the stored 128 is copied as an opaque dark
  // red.
  src.SetAlphaFormat(afIgnored);
  std::unique_ptr<TBitmap> dst3(WhiteBitmap(10, 10));
  dst3->Canvas()->Draw(0, 0, &src);
  EXPECT_EQ(dst3->PixelColor(3, 0), RGB(128, 0, 0));
}

TEST(TPicture, PngRoundTripKeepsPixelsAndAlpha) {
  std::string path = OutputDir() + "/roundtrip.png";
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(3, 2);
  b.SetPixelColor(0, 0, clRed, 255);
  b.SetPixelColor(1, 0, clLime, 128);
  b.SetPixelColor(2, 1, clBlue, 0);
  // Premultiplies, so lime at alpha 128 becomes (0, 128, 0) and has to come back like that. The
  // pixel with alpha 0 loses its colour, which is why just its alpha is compared.
  b.SetAlphaFormat(afDefined);
  b.SaveToFile(path);

  TPicture pic;
  pic.LoadFromFile(path);
  ASSERT_NE(dynamic_cast<TPngImage*>(pic.Graphic()), nullptr);
  const TBitmap* p = pic.Graphic()->Pixels();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Width(), 3);
  EXPECT_EQ(p->Height(), 2);
  EXPECT_EQ(p->PixelColor(0, 0), clRed);
  EXPECT_EQ(p->PixelAlpha(1, 0), 128);
  EXPECT_TRUE(Near(p->PixelColor(1, 0), RGB(0, 128, 0), 1));
  EXPECT_EQ(p->PixelAlpha(2, 1), 0);
  rtl::DeleteFile(path);
}

TEST(TPicture, BadFilesGiveClearErrorsAndLoseNothing) {
  std::string dir = OutputDir();
  // Starts with the genuine PNG signature, so the decoder has to find the fault in what follows
  // it.
  rtl::WriteFileAtomic(dir + "/bad.png", "\x89PNG\r\n\x1a\n garbage");
  rtl::WriteFileAtomic(dir + "/picture.xyz", "hello");
  TPicture pic;
  TBitmap keep(2, 2);
  pic.SetGraphic(&keep);
  EXPECT_THROW(pic.LoadFromFile(dir + "/bad.png"), EInvalidGraphic);
  // The failed load must leave the 2 by 2 bitmap in place, so the old graphic may not be given up
  // before decoding has succeeded.
  EXPECT_EQ(pic.Width(), 2);
  try {
    pic.LoadFromFile(dir + "/picture.xyz");
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Unknown picture file extension (.xyz)");
  }
  EXPECT_THROW(pic.LoadFromFile(dir + "/missing.png"), rtl::EInOutError);
  TGIFImage gif;
  EXPECT_THROW(gif.LoadFromBytes({'G', 'I', 'F', '8', '9', 'a', 1}), EInvalidGraphic);
  rtl::DeleteFile(dir + "/bad.png");
  rtl::DeleteFile(dir + "/picture.xyz");
}

TEST(TPicture, DecodesGifAndJpeg) {
  // A 1 x 1 GIF whose only pixel is palette entry 0, red.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                        35);
  TGIFImage g;
  g.LoadFromBytes(std::vector<uint8_t>(gif.begin(), gif.end()));
  ASSERT_EQ(g.Width(), 1);
  EXPECT_EQ(g.Pixels()->PixelColor(0, 0), clRed);
  EXPECT_EQ(g.Pixels()->PixelAlpha(0, 0), 255);

  // An 8 x 8 JPEG of one colour, encoded here with libjpeg.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  // The error manager has to be set before jpeg_create_compress, which may already report through
  // it, and must live as long as ci.
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  // With mem null and size 0 libjpeg allocates the buffer and enlarges it as needed, so both
  // values are final after jpeg_finish_compress and not before.
  jpeg_mem_dest(&ci, &mem, &size);
  ci.image_width = 8;
  ci.image_height = 8;
  ci.input_components = 3;
  ci.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
  // jpeg_set_quality comes after.
  jpeg_set_defaults(&ci);
  jpeg_set_quality(&ci, 95, TRUE);
  jpeg_start_compress(&ci, TRUE);
  unsigned char row[24];
  for (int i = 0; i < 8; ++i) {
    row[i * 3] = 40;
    row[i * 3 + 1] = 120;
    row[i * 3 + 2] = 200;
  }
  while (ci.next_scanline < 8) {
    JSAMPROW r[1] = {row};
    jpeg_write_scanlines(&ci, r, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  // Copied before the buffer is freed. jpeg_destroy_compress leaves the memory of jpeg_mem_dest to
  // the caller, hence the free.
  std::vector<uint8_t> bytes(mem, mem + size);
  free(mem);
  TJPEGImage j;
  j.LoadFromBytes(bytes);
  ASSERT_EQ(j.Width(), 8);
  EXPECT_TRUE(Near(j.Pixels()->PixelColor(4, 4), RGB(40, 120, 200), 4));
  // 20 bytes hold the start marker (2) and the JFIF header (18), so the file begins properly but
  // has no image in it.
  bytes.resize(20);
  TJPEGImage broken;
  EXPECT_THROW(broken.LoadFromBytes(bytes), EInvalidGraphic);
  EXPECT_EQ(broken.Width(), 0);
}

TEST(TBitmap, ReleasedHandleOwnsThePixelsUntilDeletedOnce) {
  const size_t before = LiveBitmapHandles();
  TBitmap bmp(3, 2);
  bmp.SetPixelFormat(pf32bit);
  bmp.SetPixelColor(2, 1, clRed, 200);
  HBITMAP handle = bmp.ReleaseHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(bmp.Empty()) << "the bitmap gave its pixels away";
  EXPECT_EQ(LiveBitmapHandles(), before + 1);

  // The handle still owns held, so it is not deleted here and must not be used after DeleteObject.
  const TBitmap* held = BitmapFromHandle(handle);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Width(), 3);
  EXPECT_EQ(held->Height(), 2);
  EXPECT_EQ(held->PixelFormat(), pf32bit);
  EXPECT_EQ(held->PixelColor(2, 1), clRed);
  EXPECT_EQ(held->PixelAlpha(2, 1), 200);

  EXPECT_TRUE(DeleteObject(handle));
  EXPECT_EQ(BitmapFromHandle(handle), nullptr);
  // The object behind the handle is already gone, so the handle has to be recognised as unknown by
  // its value, without reading through it.
  EXPECT_FALSE(DeleteObject(handle)) << "a second delete must not free again";
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_EQ(LiveBitmapHandles(), before);
  EXPECT_EQ(TBitmap().ReleaseHandle(), nullptr) << "an empty bitmap has no handle to give";
}
