// The Markdown renderer: lays out a document tree, paints it, and keeps what selection and link clicks need.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Zant.CompLib.Markdown.Renderer.h"
#include "Zant.CompLib.Markdown.Types.h"
#include "rtl/Method.h"
#include "vcl/Graphics.h"

namespace zant::complib {

// Rectangles are in pixels: x from the canvas's left edge, y from the top of the document (never scrolled).
struct TMdBlockRect {
  vcl::TRect Rect;
  TMdNode* Node = nullptr;
};

struct TMdLinkRect {
  vcl::TRect Rect;
  std::u16string URL;
  TMdNode* Node = nullptr;
};

struct TMdCharInfo {
  vcl::TRect Rect;
  // 1-based position of the character's last code unit in PlainText.
  int32_t CharIndex = 0;
};

struct TMdHitTestResult {
  TMdNode* Node = nullptr;
  std::u16string URL;
  bool IsLink = false;
};

// Returns the graphic for an image source, or nullptr; the renderer does not own it.
using TMdImageResolveEvent = rtl::TMethodPtr<vcl::TGraphic*(const std::u16string& aSrc)>;

// Defined with the renderer.
struct TMdMeasureCache;
struct TMdFlowTape;
struct TMdFontTables;
struct TMdFontMetrics;

class TMdRenderedLayout {
 public:
  int32_t TotalHeight() const { return FTotalHeight; }
  void SetTotalHeight(int32_t value) { FTotalHeight = value; }
  const std::vector<TMdLinkRect>& LinkRects() const { return FLinkRects; }
  const std::vector<TMdBlockRect>& BlockRects() const { return FBlockRects; }
  // The character map and plain text of the whole document as the last paint placed it; built when first
  // asked for after that paint.
  const std::vector<TMdCharInfo>& CharMap() const {
    BuildText();
    return FCharMap;
  }
  const std::u16string& PlainText() const {
    BuildText();
    return FPlainText;
  }

  void Clear();
  // False for a layout that LayoutTop measured only down to ExactBottom; TotalHeight is then an estimate.
  bool IsComplete() const { return FResumeIndex < 0; }
  int32_t ExactBottom() const { return FResumeY; }
  // Index into CharMap of the character at (or nearest to) a document point; -1 for an empty map.
  int32_t FindCharAtPos(int32_t aX, int32_t aY) const;
  // The PlainText between two map entries (either order, clamped), separators included.
  std::u16string GetSelectedText(int32_t aSelStart, int32_t aSelEnd) const;
  // Inverts the selected runs; painting the same selection twice removes it.
  void PaintSelection(vcl::TCanvas* aCanvas, int32_t aSelStart, int32_t aSelEnd, int32_t aScrollY) const;

 private:
  friend class TMdRenderer;
  void BuildText() const {
    if (!FBuildText) return;
    std::function<void()> build = std::move(FBuildText);
    FBuildText = nullptr;
    build();
  }

  int32_t FTotalHeight = 0;
  // Where an unfinished layout goes on: the next top-level block (-1 when complete) and its top.
  int32_t FResumeIndex = -1;
  int32_t FResumeY = 0;
  int32_t FWidth = 0;
  int32_t FDPI = 96;
  std::vector<TMdLinkRect> FLinkRects;
  std::vector<TMdBlockRect> FBlockRects;
  // Filled by FBuildText, which the last paint left when it had a geometry of its own.
  mutable std::vector<TMdCharInfo> FCharMap;
  mutable std::u16string FPlainText;
  mutable std::function<void()> FBuildText;
  // The paint geometry the character map belongs to.
  std::string FTextKey;
  // What the layout pass learnt: for each container block the top and the bottom of each of its children, so
  // a paint of the same geometry passes over what it does not show.
  std::string FGeometryKey;
  std::unordered_map<const TMdNode*, std::vector<std::pair<int, int>>> FSpans;
  // Measurements that do not depend on the width, handed on to a later layout of the same document.
  std::shared_ptr<TMdMeasureCache> FMeasures;
};

class TMdRenderer {
 public:
  // The style is not owned and must outlive the renderer.
  explicit TMdRenderer(TMdRenderStyle* aStyle);

  // Measures the document at aWidth: TotalHeight and BlockRects; the other lists stay empty. The canvas is
  // only measured with; its font is left as the base font. The caller owns the result.
  // aPrevious, when given, is an earlier layout by this renderer of the same document, unchanged since, on the
  // same canvas: what it measured that does not depend on the width is taken over (from aPrevious).
  TMdRenderedLayout* Layout(vcl::TCanvas* aCanvas, TMdNode* aDocument, int32_t aWidth, int32_t aDPI,
                            TMdRenderedLayout* aPrevious = nullptr);
  // As Layout, but lays out exactly only the top-level blocks that start at or above aExactTo (document y)
  // and estimates the height of the rest; BlockRects then hold the exact blocks only. Complete finishes it.
  TMdRenderedLayout* LayoutTop(vcl::TCanvas* aCanvas, TMdNode* aDocument, int32_t aWidth, int32_t aDPI,
                               int32_t aExactTo, TMdRenderedLayout* aPrevious = nullptr);
  // Lays out the rest of an unfinished layout, on the canvas it was begun on: it then equals what Layout
  // gives. With aBlocks, only that many more top-level blocks (the estimate of the rest is renewed). The
  // renderer's DPI stays as it is.
  void Complete(vcl::TCanvas* aCanvas, TMdRenderedLayout* aLayout, TMdNode* aDocument, int32_t aBlocks = INT32_MAX);
  // Draws the document shifted up by aScrollY, drawing only blocks that meet aClipRect, and refills the
  // layout's LinkRects. Its CharMap and PlainText then cover the whole document as this paint places it; they
  // are built when first asked for, on this canvas, which must live until then (or until the next paint).
  // Of an unfinished layout only the exact part is drawn. Uses the DPI of the last Layout.
  void Paint(vcl::TCanvas* aCanvas, TMdRenderedLayout* aLayout, TMdNode* aDocument, int32_t aScrollY,
             const vcl::TRect& aClipRect, int32_t aWidth);
  // Document coordinates; the first recorded link area holding the point wins.
  TMdHitTestResult HitTest(const TMdRenderedLayout* aLayout, int32_t aX, int32_t aY) const;

  int32_t DPI() const { return FDPI; }
  TMdRenderStyle* Style() const { return FStyle; }
  TMdImageResolveEvent OnResolveImage;

 private:
  struct TFlow {
    int X = 0;
    int Y = 0;
    int Left = 0;
    int Width = 0;
    int Scroll = 0;
    bool Draw = false;
    TMdRenderedLayout* Layout = nullptr;
    // A measuring flow notes here what it measured, for flows of the block at other widths.
    TMdFlowTape* Tape = nullptr;
  };
  struct TGrid {
    int Columns = 0;
    std::vector<int> Widths;
  };

  int S(int v) const;
  int Spacing() const { return S(FStyle->ParagraphSpacing()); }
  void SetBaseFont(vcl::TCanvas* c) const;
  void SetCodeFont(vcl::TCanvas* c) const;
  void SetHeadingFont(vcl::TCanvas* c, int level) const;
  void SetFootnoteFont(vcl::TCanvas* c) const;
  // Measures in the current canvas font, from the tables of the call's canvas when there are any.
  int LineHeight(vcl::TCanvas* c);
  int WordWidth(vcl::TCanvas* c, std::u16string_view s);
  int WordWidthIn(TMdFontMetrics& m, vcl::TCanvas* c, std::u16string_view s);
  int CharWidth(vcl::TCanvas* c, std::u16string_view ch);

  // Inline flow.
  void FlowChildren(vcl::TCanvas* c, const TMdNode* parent, TFlow& f);
  void FlowNode(vcl::TCanvas* c, const TMdNode* node, TFlow& f);
  void FlowWords(vcl::TCanvas* c, std::u16string_view text, TFlow& f);
  void FlowCode(vcl::TCanvas* c, const TMdNode* node, TFlow& f);
  void FlowImage(vcl::TCanvas* c, const TMdNode* node, TFlow& f);
  void FlowCheckbox(vcl::TCanvas* c, const TMdNode* node, TFlow& f);
  void Record(TFlow& f, std::u16string_view ch, int cx, int cw, int lh);
  void RecordRun(vcl::TCanvas* c, TFlow& f, std::u16string_view text, int cx, int lh);
  // The flow of node at width w from the layout's tape, when it can tell; otherwise prepares f to record.
  bool ReplayFlow(const TMdNode* node, int w, TFlow& f);
  void EndTape(TFlow& f);
  int MeasuredHeight(vcl::TCanvas* c, const TMdNode* node, int w);
  int NaturalWidth(vcl::TCanvas* c, const TMdNode* node);
  int WrappedTextHeight(vcl::TCanvas* c, const std::u16string& s, int w);
  // The wrapped text height of a footnote definition's text, from the layout's measures when it has them.
  int FootnoteHeight(vcl::TCanvas* c, const TMdNode* node, int w);

  // Blocks.
  // Lays out top-level blocks from where r stopped, while they start at or above aExactTo, aBlocks at most.
  void LayoutRoot(vcl::TCanvas* c, TMdNode* aDocument, TMdRenderedLayout* r, int aExactTo, int aBlocks);
  void LayoutBlock(vcl::TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r);
  void LayoutChildren(vcl::TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r);
  void PaintBlock(vcl::TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r);
  void PaintChildren(vcl::TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r);
  void PaintCodeLines(vcl::TCanvas* c, const TMdNode* node, int x, int y, int pad, int lh, bool highlight);
  void PaintTable(vcl::TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r);
  TGrid TableGrid(vcl::TCanvas* c, const TMdNode* table, int w);
  int RowHeight(vcl::TCanvas* c, const TMdNode* row, const TGrid& g);
  bool Visible(int top, int bottom) const;
  // What the painted geometry depends on besides the layout: document, kind of canvas, width, resolution
  // and style.
  std::string GeometryKey(const vcl::TCanvas* c, const TMdNode* document, int width) const;
  // What measurements that do not depend on the width depend on.
  std::string MeasureKey(const vcl::TCanvas* c, const TMdNode* document) const;
  // Records the spans of node's children for later paints; nullptr unless laying out.
  std::vector<std::pair<int, int>>* SpansToFill(const TMdNode* node, TMdRenderedLayout* r);
  // Runs paint(child, index) for each child block of node that the clip may show, keeping y where a full
  // paint would have it.
  template <class F>
  void EachShownChild(TMdNode* node, int& y, F&& paint);
  // Fills the layout's CharMap and PlainText as a paint on aCanvas at aWidth and aDPI places them.
  void RecordText(vcl::TCanvas* aCanvas, TMdRenderedLayout* aLayout, TMdNode* aDocument, int aWidth, int aDPI);

  TMdRenderStyle* FStyle;
  int32_t FDPI = 96;
  // Paint pass only.
  int FScrollY = 0;
  vcl::TRect FClip;
  // Recording the character map and plain text: nothing is visible, nothing drawn.
  bool FRecordText = false;
  // The spans of the layout being painted when they hold for the paint's geometry, else nullptr.
  const std::unordered_map<const TMdNode*, std::vector<std::pair<int, int>>>* FShownSpans = nullptr;
  // The tapes of the layout being made (nullptr outside Layout) and the font tables of the call's canvas.
  const TMdNode* FPartialRoot = nullptr;
  TMdFlowTape* FTapes = nullptr;
  TMdMeasureCache* FMeasuring = nullptr;
  TMdFontTables* FFonts = nullptr;
  // An image resolver ran since the layout last set the base font (it may have used the canvas).
  bool FResolverRan = false;
  // While the children of a block quote are painted, base-font text takes the quote colour.
  int FQuoteDepth = 0;
};

// Helpers shared by the viewer and the hint.
// The number of lines of a code block: pieces between CR LF pairs.
int CodeLineCount(std::u16string_view text);
std::vector<std::u16string_view> MdSplitCodeLines(std::u16string_view text);
std::u16string MdPlainText(const TMdNode* node);
// Rounds halves to the even neighbour.
int MdRoundHalfEven(double v);
// (299 R + 587 G + 114 B) div 1000 of an RGB value.
int MdLuminance(vcl::TColor rgb);

}  // namespace zant::complib
