// The Markdown renderer: lays out a document tree, paints it, and keeps what selection and link clicks need.
#pragma once

#include <cstdint>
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

class TMdRenderedLayout {
 public:
  int32_t TotalHeight() const { return FTotalHeight; }
  void SetTotalHeight(int32_t value) { FTotalHeight = value; }
  const std::vector<TMdLinkRect>& LinkRects() const { return FLinkRects; }
  const std::vector<TMdBlockRect>& BlockRects() const { return FBlockRects; }
  const std::vector<TMdCharInfo>& CharMap() const { return FCharMap; }
  const std::u16string& PlainText() const { return FPlainText; }

  void Clear();
  // Index into CharMap of the character at (or nearest to) a document point; -1 for an empty map.
  int32_t FindCharAtPos(int32_t aX, int32_t aY) const;
  // The PlainText between two map entries (either order, clamped), separators included.
  std::u16string GetSelectedText(int32_t aSelStart, int32_t aSelEnd) const;
  // Inverts the selected runs; painting the same selection twice removes it.
  void PaintSelection(vcl::TCanvas* aCanvas, int32_t aSelStart, int32_t aSelEnd, int32_t aScrollY) const;

 private:
  friend class TMdRenderer;
  int32_t FTotalHeight = 0;
  std::vector<TMdLinkRect> FLinkRects;
  std::vector<TMdBlockRect> FBlockRects;
  std::vector<TMdCharInfo> FCharMap;
  std::u16string FPlainText;
  // What the first paint learnt that does not depend on scrolling: for each container block, the top and the
  // bottom of each of its children, so later paints of the same geometry pass over what they do not show.
  // CharMap and PlainText are then kept as they are.
  struct TPaintCache {
    bool Valid = false;
    std::string Key;
    std::unordered_map<const TMdNode*, std::vector<std::pair<int, int>>> Spans;
  } FPaintCache;
};

class TMdRenderer {
 public:
  // The style is not owned and must outlive the renderer.
  explicit TMdRenderer(TMdRenderStyle* aStyle);

  // Measures the document at aWidth: TotalHeight and BlockRects; the other lists stay empty. The canvas is
  // only measured with; its font is left as the base font. The caller owns the result.
  TMdRenderedLayout* Layout(vcl::TCanvas* aCanvas, TMdNode* aDocument, int32_t aWidth, int32_t aDPI);
  // Draws the document shifted up by aScrollY, drawing only blocks that meet aClipRect, and refills the
  // layout's CharMap, PlainText and LinkRects for the whole document. Uses the DPI of the last Layout.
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
  static int LineHeight(vcl::TCanvas* c);
  static int TextWidth(vcl::TCanvas* c, const std::string& s);

  // Inline flow.
  void FlowChildren(vcl::TCanvas* c, const TMdNode* parent, TFlow& f);
  void FlowNode(vcl::TCanvas* c, const TMdNode* node, TFlow& f);
  void FlowWords(vcl::TCanvas* c, std::u16string_view text, TFlow& f);
  void FlowCode(vcl::TCanvas* c, const TMdNode* node, TFlow& f);
  void FlowImage(vcl::TCanvas* c, const TMdNode* node, TFlow& f);
  void FlowCheckbox(vcl::TCanvas* c, const TMdNode* node, TFlow& f);
  void Record(TFlow& f, std::u16string_view ch, int cx, int cw, int lh);
  void RecordRun(vcl::TCanvas* c, TFlow& f, std::u16string_view text, int cx, int lh);
  int MeasuredHeight(vcl::TCanvas* c, const TMdNode* node, int w);
  int NaturalWidth(vcl::TCanvas* c, const TMdNode* node);
  int WrappedTextHeight(vcl::TCanvas* c, const std::u16string& s, int w);

  // Blocks.
  void LayoutBlock(vcl::TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r);
  void LayoutChildren(vcl::TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r);
  void PaintBlock(vcl::TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r);
  void PaintChildren(vcl::TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r);
  void PaintCodeLines(vcl::TCanvas* c, const TMdNode* node, int x, int y, int pad, int lh, bool highlight);
  void PaintTable(vcl::TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r);
  TGrid TableGrid(vcl::TCanvas* c, const TMdNode* table, int w);
  int RowHeight(vcl::TCanvas* c, const TMdNode* row, const TGrid& g);
  bool Visible(int top, int bottom) const;
  // What the painted geometry depends on besides the layout: document, canvas, width, resolution and style.
  std::string PaintKey(const vcl::TCanvas* c, const TMdNode* document, int width) const;
  // The child spans of node from the paint cache while painting from it; nullptr when painting in full.
  const std::vector<std::pair<int, int>>* CachedSpans(const TMdNode* node) const;
  // The index of the first span that reaches the clip, in spans that run down the page.
  // Runs paint(child, index) for each child block of node that the clip may show, keeping y where a full
  // paint would have it; a full paint records the children's spans for the next one.
  template <class F>
  void EachShownChild(TMdNode* node, int& y, F&& paint);

  TMdRenderStyle* FStyle;
  int32_t FDPI = 96;
  // Paint pass only.
  int FScrollY = 0;
  vcl::TRect FClip;
  // Painting from the layout's paint cache: text is not recorded again and hidden children are passed over.
  bool FFromCache = false;
  // The cache of the layout being painted, and where a full paint records child spans (nullptr when painting
  // from the cache).
  const TMdRenderedLayout::TPaintCache* FCache = nullptr;
  TMdRenderedLayout::TPaintCache* FFilling = nullptr;
  // While the children of a block quote are painted, base-font text takes the quote colour.
  int FQuoteDepth = 0;
};

// Helpers shared by the viewer and the hint.
std::vector<std::u16string_view> MdSplitCodeLines(std::u16string_view text);
std::u16string MdPlainText(const TMdNode* node);
// Rounds halves to the even neighbour.
int MdRoundHalfEven(double v);
// (299 R + 587 G + 114 B) div 1000 of an RGB value.
int MdLuminance(vcl::TColor rgb);

}  // namespace zant::complib
