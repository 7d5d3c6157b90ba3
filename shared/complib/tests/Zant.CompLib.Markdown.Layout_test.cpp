// Tests of the Markdown layout, inline flow, painting, hit testing and selection on the recording canvas.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Zant.CompLib.Markdown.Layout.h"
#include "Zant.CompLib.Markdown.Parser.h"
#include "rtl/Strings.h"

namespace zant::complib {
namespace {

using namespace vcl;

// The recording canvas: a 10-point base font is 13 px high, so glyphs are 7 px wide and lines 16 px high.
constexpr int kGlyph = 7, kLine = 16;

struct TDoc {
  TMdParser Parser;
  std::unique_ptr<TMdNode> Root;
  TMdRenderStyle Style;
  TMdRenderer Renderer{&Style};
  TRecordingCanvas Canvas;
  std::unique_ptr<TMdRenderedLayout> Result;

  explicit TDoc(const std::u16string& md) : Root(Parser.Parse(md)) {}
  TMdRenderedLayout& Layout(int width = 400, int dpi = 96) {
    Result.reset(Renderer.Layout(&Canvas, Root.get(), width, dpi));
    return *Result;
  }
  TMdRenderedLayout& Paint(int width = 400, int scroll = 0, TRect clip = {0, 0, 400, 10000}) {
    Renderer.Paint(&Canvas, Result.get(), Root.get(), scroll, clip, width);
    return *Result;
  }
  std::string Plain() const { return rtl::Utf16ToUtf8(Result->PlainText()); }
};

TEST(TMdRenderer, LayoutBlockBoxesAt96Dpi) {
  struct TCase {
    const char* Name;
    std::u16string Md;
    TRect Box;  // the first box
    int Total;
  };
  const int h1 = 27 + 27 / 4;  // 20 pt
  const TCase cases[] = {
      {"paragraph", u"word", {8, 8, 392, 8 + kLine}, 8 + kLine + 8},
      {"heading starts half a spacing lower", u"# Title", {8, 12, 392, 12 + h1}, 12 + h1 + 8},
      {"code block of three lines", u"```\r\na\r\nb\r\nc\r\n```", {8, 8, 392, 8 + 3 * kLine + 16}, 8 + 64 + 8},
      {"rule", u"---", {8, 16, 392, 18}, 8 + 8 + 2 + 8},
      {"quote indents its paragraph", u"> quoted", {28, 8, 392, 8 + kLine}, 8 + kLine + 8},
      {"list items are indented", u"- item", {32, 8, 392, 8 + kLine}, 8 + kLine + 8},
      {"wrapped paragraph", u"aaaa bbbb cccc", {8, 8, 68, 8 + 3 * kLine}, 8 + 3 * kLine + 8},
  };
  for (const TCase& c : cases) {
    TDoc d(c.Md);
    int width = std::string_view(c.Name) == "wrapped paragraph" ? 76 : 400;
    TMdRenderedLayout& l = d.Layout(width);
    ASSERT_FALSE(l.BlockRects().empty()) << c.Name;
    EXPECT_EQ(l.BlockRects()[0].Rect, c.Box) << c.Name;
    EXPECT_EQ(l.TotalHeight(), c.Total) << c.Name;
    EXPECT_TRUE(l.CharMap().empty() && l.LinkRects().empty() && l.PlainText().empty()) << c.Name;
  }
}

TEST(TMdRenderer, CodeLinesSplitOnlyAtCrLf) {
  TMdNode doc(ntDocument, nullptr);
  doc.AddChild(ntCodeBlock)->SetText(u"a\nb\nc");
  doc.AddChild(ntCodeBlock)->SetText(u"a\r\n\r\nb");
  TMdRenderStyle style;
  TMdRenderer r(&style);
  TRecordingCanvas c;
  std::unique_ptr<TMdRenderedLayout> l(r.Layout(&c, &doc, 400, 96));
  ASSERT_EQ(l->BlockRects().size(), 2u);
  EXPECT_EQ(l->BlockRects()[0].Rect.Height(), kLine + 16);
  EXPECT_EQ(l->BlockRects()[1].Rect.Height(), 3 * kLine + 16);
}

TEST(TMdRenderer, EmptyDocumentAndBaseFontLeftOnCanvas) {
  TDoc d(u"");
  TMdRenderedLayout& l = d.Layout();
  EXPECT_EQ(l.TotalHeight(), 8);
  EXPECT_TRUE(l.BlockRects().empty());
  TDoc h(u"# big");
  h.Layout();
  EXPECT_EQ(h.Canvas.Font()->Size(), 10);
  EXPECT_TRUE(h.Canvas.Font()->Style().Empty());
}

TEST(TMdRenderer, LayoutAt144DpiScalesMarginsButNotFonts) {
  TDoc d(u"word\r\n\r\n---");
  TMdRenderedLayout& l = d.Layout(400, 144);
  ASSERT_EQ(l.BlockRects().size(), 2u);
  EXPECT_EQ(l.BlockRects()[0].Rect, (TRect{12, 12, 388, 12 + kLine}));
  // Rule: y += 12, a 2-pixel box, y += 12 + 2.
  int ruleTop = 12 + kLine + 12 + 12;
  EXPECT_EQ(l.BlockRects()[1].Rect, (TRect{12, ruleTop, 388, ruleTop + 2}));
  EXPECT_EQ(l.TotalHeight(), ruleTop + 2 + 12);
  TDoc q(u"> quoted");
  EXPECT_EQ(q.Layout(400, 144).BlockRects()[0].Rect.Left, 12 + 30);
}

TEST(TMdRenderer, FootnoteDefinitionUsesEightyFivePercentFont) {
  TDoc d(u"text[^1]\r\n\r\n[^1]: note");
  TMdRenderedLayout& l = d.Layout();
  ASSERT_EQ(l.BlockRects().size(), 2u);
  // 8.5 points round to 8: 11 px high glyphs, 13 px lines.
  const TRect& r = l.BlockRects()[1].Rect;
  EXPECT_EQ(r.Height(), 11 + 11 / 4);
  EXPECT_EQ(l.TotalHeight(), r.Bottom + 4);
}

struct TFixedImage : TBitmap {
  TFixedImage(int w, int h) : TBitmap(w, h) {}
};

struct TImageResolver {
  TGraphic* Graphic = nullptr;
  int Calls = 0;
  TGraphic* Resolve(const std::u16string&) {
    ++Calls;
    return Graphic;
  }
};

TEST(TMdRenderer, ImagesStartALineAndAreClampedToTheLine) {
  TFixedImage tall(50, 100), wide(800, 600);
  TImageResolver res;
  {
    TDoc d(u"![alt](pic.png)");
    res.Graphic = &tall;
    d.Renderer.OnResolveImage = TMdImageResolveEvent::Bind<&TImageResolver::Resolve>(&res);
    EXPECT_EQ(d.Layout().BlockRects()[0].Rect.Height(), 100 + 4 + kLine);
    EXPECT_EQ(res.Calls, 1);
    d.Paint();
    EXPECT_EQ(res.Calls, 3);  // measured and drawn
  }
  {
    // 800 x 600 in a 400-pixel line after some text: a new line, drawn 400 x 300.
    TDoc d(u"ab ![alt](big.png)");
    res.Graphic = &wide;
    d.Renderer.OnResolveImage = TMdImageResolveEvent::Bind<&TImageResolver::Resolve>(&res);
    TMdRenderedLayout& l = d.Layout(416);
    EXPECT_EQ(l.BlockRects()[0].Rect.Height(), kLine + 300 + 4 + kLine);
    d.Paint(416);
    bool drawn = false;
    for (const TCanvasOp& op : d.Canvas.Ops())
      if (op.Kind == TCanvasOpKind::Graphic) {
        EXPECT_EQ(op.Rect, (TRect{8, 8 + kLine, 408, 8 + kLine + 300}));
        drawn = true;
      }
    EXPECT_TRUE(drawn);
  }
  {
    TDoc d(u"![cat](missing.png)");
    d.Layout();
    d.Paint();
    EXPECT_EQ(d.Plain(), "[image: cat]\r\n");
    bool grey = false;
    for (const TCanvasOp& op : d.Canvas.Ops())
      if (op.Kind == TCanvasOpKind::Text && op.Text == "[image: ")
        grey = op.FontColor == 0x808080 && op.FontStyle.Contains(fsItalic);
    EXPECT_TRUE(grey);
  }
}

TEST(TMdRenderer, TablesStretchOrShrinkToTheWidth) {
  // Natural widths: "a" = 7 + 12, below the minimum of 40, so both columns start at 40.
  TDoc narrow(u"| a | b |\r\n|---|---|\r\n| c | d |");
  TMdRenderedLayout& l = narrow.Layout();
  ASSERT_EQ(l.BlockRects().size(), 1u);
  // Two rows of one line plus 2 x 6 padding.
  EXPECT_EQ(l.BlockRects()[0].Rect, (TRect{8, 8, 392, 8 + 2 * (kLine + 12)}));
  narrow.Paint();
  EXPECT_EQ(narrow.Plain(), "a\tb\r\nc\td\r\n");
  // Column edges 8, 200, 392: the second cell's text starts at 200 + 6.
  EXPECT_EQ(l.CharMap()[1].Rect.Left, 200 + 6);

  // Natural widths 40 * 7 + 12 = 292 and 7 + 12 -> 40: together 332 > 184, scaled by 184 / 332.
  std::u16string longCell(40, u'x');
  TDoc wide(u"| " + longCell + u" | b |\r\n|---|---|\r\n| c | d |");
  wide.Layout(200);
  wide.Paint(200);
  int second = MulDiv(292, 184, 332);
  EXPECT_EQ(wide.Result->CharMap()[40].Rect.Left, 8 + second + 6);
}

TEST(TMdRenderer, InlineFlowWrapsWordsAndBreaksLongOnes) {
  // A 16-pixel font: 8-pixel glyphs and 20-pixel lines; "abcd " is 40 wide in a 100-pixel line.
  auto doc = [](const std::u16string& md, int lineWidth) {
    auto d = std::make_unique<TDoc>(md);
    d->Style.BaseFont()->SetHeight(-16);
    d->Layout(lineWidth + 16);
    d->Paint(lineWidth + 16);
    return d;
  };
  {
    auto d = doc(u"abcd abcd abcd", 100);
    const auto& m = d->Result->CharMap();
    EXPECT_EQ(m[5].Rect, (TRect{48, 8, 56, 28}));
    EXPECT_EQ(m[10].Rect, (TRect{8, 28, 16, 48})) << "the third word starts a new line";
  }
  {
    // 19 glyphs = 152 px in a 100-pixel line: broken where the 13th character would overflow.
    auto d = doc(u"abcdefghijklmnopqrs", 100);
    const auto& m = d->Result->CharMap();
    EXPECT_EQ(m[11].Rect.Top, 8);
    EXPECT_EQ(m[12].Rect, (TRect{8, 28, 16, 48}));
  }
  {
    // A single character wider than the line still takes a line of its own.
    auto d = doc(u"ab", 5);
    const auto& m = d->Result->CharMap();
    EXPECT_EQ(m[0].Rect.Top, 8);
    EXPECT_EQ(m[1].Rect, (TRect{8, 28, 16, 48}));
  }
  {
    // a, two spaces, b: three words, the lone space among them.
    auto d = doc(u"a  b", 100);
    EXPECT_EQ(d->Plain(), "a  b\r\n");
    std::vector<std::string> texts = d->Canvas.Texts();
    EXPECT_EQ(texts, (std::vector<std::string>{"a ", " ", "b"}));
  }
}

TEST(TMdRenderer, CodeSpansGetBoxesAndBreakIntoPieces) {
  TDoc d(u"x `abcdefghijklmnopqrstuvwxyz` y");
  d.Layout(116);  // 100-pixel line, 7-pixel glyphs, pad 3
  d.Paint(116);
  std::vector<TRect> boxes;
  for (const TCanvasOp& op : d.Canvas.Ops())
    if (op.Kind == TCanvasOpKind::RoundRect) boxes.push_back(op.Rect);
  // 26 glyphs = 182 + 6 > 100: it moves to a new line and splits; a piece holds 13 glyphs (3 + 91 + 3 <= 100).
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (TRect{8, 8 + kLine - 1, 8 + 3 + 13 * 7 + 3, 8 + 2 * kLine + 1}));
  EXPECT_EQ(boxes[1].Top, 8 + 2 * kLine - 1);
  // Characters are recorded from the padding.
  EXPECT_EQ(d.Result->CharMap()[2].Rect, (TRect{11, 8 + kLine, 18, 8 + 2 * kLine}));
}

TEST(TMdRenderer, PaintFillsCharMapPlainTextAndLinks) {
  TDoc d(u"hello\r\n\r\n| a | b |\r\n|---|---|\r\n\r\n```\r\ncode\r\n```\r\n\r\n- [x] done");
  d.Layout();
  d.Paint();
  EXPECT_EQ(d.Plain(), "hello\r\na\tb\r\n\r\ndone\r\n");
  const auto& m = d.Result->CharMap();
  ASSERT_EQ(m.size(), 5u + 2u + 4u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m[i].CharIndex, i + 1);
  EXPECT_EQ(m[0].Rect, (TRect{8, 8, 8 + kGlyph, 8 + kLine}));

  // A link wrapping over three lines: the tail of the first, a whole middle line, the head of the last.
  TDoc l(u"go [aaaa bbbb cccc dddd](http://x.test) end");
  l.Layout(86);  // 70-pixel lines hold two 5-glyph words
  l.Paint(86);
  const auto& links = l.Result->LinkRects();
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].Rect, (TRect{8 + 3 * kGlyph, 8, 8 + 70, 8 + kLine}));
  EXPECT_EQ(links[1].Rect, (TRect{8, 8 + kLine, 78, 8 + 2 * kLine}));
  EXPECT_EQ(links[2].Rect.Top, 8 + 2 * kLine);
  EXPECT_EQ(rtl::Utf16ToUtf8(links[0].URL), "http://x.test");
  TMdHitTestResult hit = l.Renderer.HitTest(l.Result.get(), 10, 8 + kLine + 2);
  EXPECT_TRUE(hit.IsLink);
  EXPECT_EQ(hit.Node, links[1].Node);
  TMdHitTestResult miss = l.Renderer.HitTest(l.Result.get(), 1, 1);
  EXPECT_FALSE(miss.IsLink);
  EXPECT_TRUE(miss.URL.empty());
}

TEST(TMdRenderer, ScrolledOutBlocksAreRecordedButNotDrawn) {
  TDoc d(u"see [link](http://a.test)\r\n\r\nmore");
  d.Layout();
  d.Paint(400, 5000, {0, 0, 400, 300});
  EXPECT_EQ(d.Plain(), "see link\r\nmore\r\n");
  EXPECT_EQ(d.Result->CharMap().size(), 12u);
  EXPECT_TRUE(d.Result->LinkRects().empty());
  EXPECT_TRUE(d.Canvas.Texts().empty());
  // Drawn shifted up by the scroll offset, recorded in document coordinates.
  d.Canvas.Clear();
  d.Paint(400, 4, {0, 0, 400, 300});
  EXPECT_EQ(d.Result->CharMap()[0].Rect.Top, 8);
  EXPECT_EQ(d.Canvas.Ops().front().Rect.Top, 4);
}

// Every recorded operation as text with the tools it draws with, so two paints can be compared whole. A canvas
// keeps its tools from paint to paint; those an operation does not use (a pen for text, a clear brush's
// colour) are left out.
std::vector<std::string> OpTexts(const TRecordingCanvas& c) {
  std::vector<std::string> out;
  for (const TCanvasOp& op : c.Ops()) {
    using K = TCanvasOpKind;
    const bool text = op.Kind == K::Text;
    const bool pen = op.Kind == K::Rectangle || op.Kind == K::RoundRect || op.Kind == K::Ellipse ||
                     op.Kind == K::Polygon || op.Kind == K::Polyline || op.Kind == K::Line;
    std::string t = std::to_string(static_cast<int>(op.Kind)) + " " + std::to_string(op.Rect.Left) + "," +
                    std::to_string(op.Rect.Top) + "," + std::to_string(op.Rect.Right) + "," +
                    std::to_string(op.Rect.Bottom) + " " + op.Text;
    if (op.Kind != K::Line && op.Kind != K::Polyline) {
      t += " brush " + std::to_string(static_cast<int>(op.BrushStyle));
      if (op.BrushStyle == bsSolid) t += " " + std::to_string(op.BrushColor);
    }
    if (pen) t += " pen " + std::to_string(op.PenColor) + " " + std::to_string(op.PenWidth);
    if (text)
      t += " font " + op.FontName + " " + std::to_string(op.FontHeight) + " " + std::to_string(op.FontColor) +
           (op.FontStyle.Contains(fsBold) ? " b" : "") + (op.FontStyle.Contains(fsItalic) ? " i" : "") +
           (op.FontStyle.Contains(fsUnderline) ? " u" : "") + (op.FontStyle.Contains(fsStrikeOut) ? " s" : "");
    for (const TPoint& p : op.Points) t += " " + std::to_string(p.X) + ":" + std::to_string(p.Y);
    out.push_back(std::move(t));
  }
  return out;
}

TEST(TMdRenderer, ScrolledPaintsDrawAndRecordWhatAFirstPaintDoes) {
  std::u16string md;
  for (int n = 0; n < 12; ++n) {
    std::u16string k = rtl::Utf8ToUtf16(std::to_string(n));
    md += u"# Head " + k + u"\r\n\r\nText with **bold**, `code`, a [link " + k + u"](u" + k +
          u") and a note[^f" + k + u"] that wraps over more than one line of the page.\r\n\r\n" +
          u"> quoted *" + k + u"*\r\n> - in a list\r\n\r\n```pascal\r\nbegin\r\nend;\r\n```\r\n\r\n" +
          u"3. one\r\n4. [two](v" + k + u")\r\n   - [x] nested\r\n\r\n| a | b |\r\n|---|--:|\r\n| " + k +
          u" | [c](w) |\r\n| d | e |\r\n\r\n---\r\n\r\n[^f" + k + u"]: Foot " + k + u".\r\n\r\n";
  }
  TDoc scrolled(md);
  const int total = scrolled.Layout().TotalHeight();
  const TRect page{0, 0, 400, 300};
  scrolled.Paint(400, 0, page);
  for (int scroll : {0, 1, 45, 300, 611, 1234, total / 2, total - 300, total - 1, total + 50}) {
    scrolled.Canvas.Clear();
    scrolled.Paint(400, scroll, page);
    TDoc fresh(md);
    fresh.Layout();
    fresh.Paint(400, scroll, page);
    ASSERT_EQ(OpTexts(scrolled.Canvas), OpTexts(fresh.Canvas)) << scroll;
    EXPECT_EQ(scrolled.Result->PlainText(), fresh.Result->PlainText()) << scroll;
    const auto& a = scrolled.Result->CharMap();
    const auto& b = fresh.Result->CharMap();
    ASSERT_EQ(a.size(), b.size()) << scroll;
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].Rect, b[i].Rect) << scroll << " " << i;
      ASSERT_EQ(a[i].CharIndex, b[i].CharIndex) << scroll << " " << i;
    }
    ASSERT_EQ(scrolled.Result->LinkRects().size(), fresh.Result->LinkRects().size()) << scroll;
    for (size_t i = 0; i < scrolled.Result->LinkRects().size(); ++i) {
      EXPECT_EQ(scrolled.Result->LinkRects()[i].Rect, fresh.Result->LinkRects()[i].Rect) << scroll;
      EXPECT_EQ(scrolled.Result->LinkRects()[i].URL, fresh.Result->LinkRects()[i].URL) << scroll;
    }
  }
  // Another width paints in full again.
  scrolled.Canvas.Clear();
  scrolled.Paint(300, 0, page);
  TDoc narrow(md);
  narrow.Layout();
  narrow.Paint(300, 0, page);
  EXPECT_EQ(OpTexts(scrolled.Canvas), OpTexts(narrow.Canvas));
  EXPECT_EQ(scrolled.Result->CharMap().size(), narrow.Result->CharMap().size());
}

// A layout handed the one before it (as the viewer does on a resize) reuses what that one measured: at every
// width it must give what a layout of its own gives, also where words and code spans no longer fit a line, and
// a paint of it must give the character map, plain text and link areas of a paint of a fresh layout.
TEST(TMdRenderer, LayoutsThatReuseTheLastOneMatchFreshOnes) {
  std::u16string md;
  for (int n = 0; n < 20; ++n) {
    std::u16string k = rtl::Utf8ToUtf16(std::to_string(n));
    md += u"## Part " + k + u"\r\n\r\nWords of **bold " + k + u"** and `a code span of some length " + k +
          u"` with a [link that wraps " + k + u"](u" + k + u") and a note[^f" + k + u"], then a " +
          u"Loooooooooooooooooooooooooooooooongword" + k + u" and a  double space.  \r\nAfter a hard break.\r\n\r\n" +
          u"> - [x] done " + k + u"\r\n> - [ ] open\r\n\r\n| h1 | h2 |\r\n|:--|--:|\r\n| cell " + k +
          u" text | x |\r\n\r\n[^f" + k + u"]: Foot " + k + u".\r\n\r\n";
  }
  for (int n = 0; n < 20; ++n) md += u"- item " + rtl::Utf8ToUtf16(std::to_string(n)) + u"\r\n";
  TDoc reused(md);
  std::unique_ptr<TMdRenderedLayout> previous;
  for (int width : {400, 390, 300, 200, 120, 60, 30, 200, 400}) {
    reused.Result.reset(reused.Renderer.Layout(&reused.Canvas, reused.Root.get(), width, 96, previous.get()));
    TDoc fresh(md);
    fresh.Layout(width);
    ASSERT_EQ(reused.Result->TotalHeight(), fresh.Result->TotalHeight()) << width;
    ASSERT_EQ(reused.Result->BlockRects().size(), fresh.Result->BlockRects().size()) << width;
    for (size_t i = 0; i < fresh.Result->BlockRects().size(); ++i)
      ASSERT_EQ(reused.Result->BlockRects()[i].Rect, fresh.Result->BlockRects()[i].Rect) << width << " " << i;
    const TRect page{0, 0, width, 300};
    const int scroll = fresh.Result->TotalHeight() / 2;
    reused.Canvas.Clear();
    reused.Paint(width, scroll, page);
    fresh.Paint(width, scroll, page);
    EXPECT_EQ(OpTexts(reused.Canvas), OpTexts(fresh.Canvas)) << width;
    ASSERT_EQ(reused.Result->LinkRects().size(), fresh.Result->LinkRects().size()) << width;
    for (size_t i = 0; i < fresh.Result->LinkRects().size(); ++i)
      EXPECT_EQ(reused.Result->LinkRects()[i].Rect, fresh.Result->LinkRects()[i].Rect) << width;
    EXPECT_EQ(reused.Result->PlainText(), fresh.Result->PlainText()) << width;
    const auto& a = reused.Result->CharMap();
    const auto& b = fresh.Result->CharMap();
    ASSERT_EQ(a.size(), b.size()) << width;
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].Rect, b[i].Rect) << width << " " << i;
      ASSERT_EQ(a[i].CharIndex, b[i].CharIndex) << width << " " << i;
    }
    previous = std::move(reused.Result);
  }
}

// A layout of the top of a document only: exact down to the given point, with an estimated height below it
// that is never less than the exact part; a paint of that part draws what a paint of the full layout draws,
// and once completed it is the full layout.
TEST(TMdRenderer, LayoutOfTheTopDrawsLikeTheFullOneAndCompletesToIt) {
  std::u16string md;
  for (int n = 0; n < 40; ++n) {
    std::u16string k = rtl::Utf8ToUtf16(std::to_string(n));
    md += u"# Head " + k + u"\r\n\r\nText with a [link " + k + u"](u" + k + u") and `code`[^f" + k +
          u"] that wraps over more than one line of the page.\r\n\r\n> - quoted item\r\n\r\n| a | b |\r\n|---|--:|\r\n| " +
          k + u" | c |\r\n\r\n[^f" + k + u"]: Foot " + k + u".\r\n\r\n";
  }
  TDoc full(md);
  const TMdRenderedLayout& whole = full.Layout();
  const TRect page{0, 0, 400, 300};
  full.Paint(400, 0, page);
  for (int exactTo : {0, 300, 600, whole.TotalHeight() / 2, whole.TotalHeight() + 10}) {
    TDoc top(md);
    top.Result.reset(top.Renderer.LayoutTop(&top.Canvas, top.Root.get(), 400, 96, exactTo));
    const TMdRenderedLayout& l = *top.Result;
    EXPECT_EQ(l.IsComplete(), exactTo > whole.TotalHeight()) << exactTo;
    EXPECT_TRUE(l.ExactBottom() > exactTo || l.IsComplete()) << exactTo;
    EXPECT_GE(l.TotalHeight(), l.ExactBottom()) << exactTo;
    ASSERT_LE(l.BlockRects().size(), whole.BlockRects().size());
    for (size_t i = 0; i < l.BlockRects().size(); ++i) ASSERT_EQ(l.BlockRects()[i].Rect, whole.BlockRects()[i].Rect);
    if (exactTo >= 300) {
      top.Paint(400, 0, page);
      EXPECT_EQ(OpTexts(top.Canvas), OpTexts(full.Canvas)) << exactTo;
      EXPECT_EQ(top.Result->LinkRects().size(), full.Result->LinkRects().size()) << exactTo;
      EXPECT_EQ(top.Result->PlainText(), full.Result->PlainText()) << exactTo;
    }
    // A layout at another width handed the unfinished one, as on a resize before the rest was laid out.
    TDoc other(md);
    std::unique_ptr<TMdRenderedLayout> partial(other.Renderer.LayoutTop(&other.Canvas, other.Root.get(), 300, 96, exactTo));
    other.Result.reset(other.Renderer.Layout(&other.Canvas, other.Root.get(), 400, 96, partial.get()));
    EXPECT_EQ(other.Result->TotalHeight(), whole.TotalHeight()) << exactTo;
    EXPECT_EQ(other.Result->BlockRects().size(), whole.BlockRects().size()) << exactTo;
    // In two steps, the first of three blocks.
    top.Renderer.Complete(&top.Canvas, top.Result.get(), top.Root.get(), 3);
    EXPECT_EQ(l.BlockRects().size() < whole.BlockRects().size(), !l.IsComplete()) << exactTo;
    top.Renderer.Complete(&top.Canvas, top.Result.get(), top.Root.get());
    EXPECT_TRUE(l.IsComplete());
    EXPECT_EQ(l.TotalHeight(), whole.TotalHeight()) << exactTo;
    ASSERT_EQ(l.BlockRects().size(), whole.BlockRects().size()) << exactTo;
    for (size_t i = 0; i < l.BlockRects().size(); ++i) ASSERT_EQ(l.BlockRects()[i].Rect, whole.BlockRects()[i].Rect);
    top.Canvas.Clear();
    full.Canvas.Clear();
    top.Paint(400, whole.TotalHeight() - 300, page);
    full.Paint(400, whole.TotalHeight() - 300, page);
    EXPECT_EQ(OpTexts(top.Canvas), OpTexts(full.Canvas)) << exactTo;
    full.Canvas.Clear();
    full.Paint(400, 0, page);
  }
}

TEST(TMdRenderer, BlockDecorations) {
  TDoc d(u"# One\r\n\r\n### Three\r\n\r\n3. a\r\n4. b\r\n\r\n> q [l](u)");
  d.Layout();
  d.Paint();
  int lines = 0;
  for (const TCanvasOp& op : d.Canvas.Ops())
    if (op.Kind == TCanvasOpKind::Line && op.PenColor == d.Style.HRColor()) ++lines;
  EXPECT_EQ(lines, 1) << "only levels 1 and 2 are underlined";
  std::vector<TCanvasOp> markers;
  TColor quoteText = 0, linkText = 0;
  for (const TCanvasOp& op : d.Canvas.Ops()) {
    if (op.Kind != TCanvasOpKind::Text) continue;
    if (op.Text == "3." || op.Text == "4.") markers.push_back(op);
    if (op.Text == "q ") quoteText = op.FontColor;
    if (op.Text == "l") linkText = op.FontColor;
  }
  ASSERT_EQ(markers.size(), 2u);
  // Right-aligned 4 pixels before the item text at 8 + 24.
  EXPECT_EQ(markers[0].Rect.Right, 32 - 4);
  EXPECT_EQ(quoteText, d.Style.BlockquoteTextColor());
  EXPECT_EQ(linkText, d.Style.LinkColor());
}

TEST(TMdRenderer, OrderedListsNumberOnPastTheLargestStart) {
  TDoc d(u"2147483647. a\r\n1. b\r\n1. c");
  d.Layout();
  d.Paint();
  std::vector<std::string> markers;
  for (const TCanvasOp& op : d.Canvas.Ops())
    if (op.Kind == TCanvasOpKind::Text && op.Text.back() == '.') markers.push_back(op.Text);
  EXPECT_EQ(markers, (std::vector<std::string>{"2147483647.", "2147483648.", "2147483649."}));
}

TEST(TMdRenderer, HighlightedCodeUsesTokenColours) {
  TDoc d(u"```pascal\r\nbegin // c\r\n```");
  d.Layout();
  d.Paint();
  bool keyword = false, comment = false;
  for (const TCanvasOp& op : d.Canvas.Ops()) {
    if (op.Kind != TCanvasOpKind::Text) continue;
    if (op.Text == "begin") keyword = op.FontColor == 0x800000 && op.FontStyle.Contains(fsBold);
    if (op.Text == "// c") comment = op.FontColor == 0x008000 && op.FontStyle.Contains(fsItalic);
  }
  EXPECT_TRUE(keyword);
  EXPECT_TRUE(comment);
  d.Style.SetCodeBgColor(0x202020);
  d.Canvas.Clear();
  d.Paint();
  for (const TCanvasOp& op : d.Canvas.Ops()) {
    if (op.Kind == TCanvasOpKind::Text && op.Text == "begin") {
      EXPECT_EQ(op.FontColor, 0xFF9966);
    }
  }
}

TEST(TMdRenderedLayout, FindCharSelectedTextAndSelectionPainting) {
  TDoc d(u"abc def\r\n\r\nxyz");
  d.Layout();
  d.Paint();
  const TMdRenderedLayout& l = *d.Result;
  EXPECT_EQ(l.FindCharAtPos(8 + kGlyph + 1, 10), 1);
  EXPECT_EQ(l.FindCharAtPos(300, 10), 6) << "right of a line: its last character";
  // Between the lines (8..24 and 32..48) at y = 29, the second line's centre (40) is nearer than 16.
  EXPECT_EQ(l.FindCharAtPos(300, 29), 7) << "the first character of the nearest line";
  EXPECT_EQ(l.FindCharAtPos(0, 5000), 7);
  EXPECT_EQ(rtl::Utf16ToUtf8(l.GetSelectedText(5, 2)), "c de");
  EXPECT_EQ(l.GetSelectedText(2, 5), l.GetSelectedText(5, 2));
  EXPECT_EQ(rtl::Utf16ToUtf8(l.GetSelectedText(-4, 99)), "abc def\r\nxyz");
  TRecordingCanvas c;
  l.PaintSelection(&c, 5, 8, 3);
  ASSERT_EQ(c.Ops().size(), 2u);
  EXPECT_EQ(c.Ops()[0].Rect, (TRect{8 + 5 * kGlyph, 5, 8 + 7 * kGlyph, 5 + kLine}));
  EXPECT_EQ(c.Ops()[1].Rect, (TRect{8, 32 - 3, 8 + 2 * kGlyph, 32 - 3 + kLine}));
  TMdRenderedLayout empty;
  EXPECT_EQ(empty.FindCharAtPos(1, 1), -1);
  EXPECT_TRUE(empty.GetSelectedText(0, 3).empty());
}

TEST(TMdRenderer, HugeWordIsBrokenWithoutBlowingUp) {
  const size_t n = 1 << 20;
  TDoc d(std::u16string(n, u'a'));
  TMdRenderedLayout& l = d.Layout();
  // 54 glyphs of 7 pixels fit a 384-pixel line.
  const int lines = static_cast<int>((n + 53) / 54);
  EXPECT_EQ(l.BlockRects()[0].Rect.Height(), lines * kLine);
  d.Paint(400, l.TotalHeight(), {0, 0, 400, 300});
  EXPECT_EQ(d.Result->CharMap().size(), n);
  EXPECT_EQ(d.Result->CharMap().back().Rect.Top, 8 + (lines - 1) * kLine);
}

}  // namespace
}  // namespace zant::complib
