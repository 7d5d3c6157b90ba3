// The Markdown balloon hint: hint texts parsed, laid out once per text, width and ppi, and painted rounded.
#include "Zant.CompLib.MarkdownBalloonHint.h"

#include "rtl/Strings.h"

namespace zant::complib {

using namespace vcl;

namespace {
constexpr std::string_view kBar = "|";
constexpr std::string_view kEncodedBar = "\xEE\x80\x80";  // U+E000 in UTF-8

// One pass from left to right: the text before each match is copied, then the replacement, and the
// search goes on behind the match, so inserted text is not searched again. from must not be empty,
// or start would stop advancing and the loop would not end.
std::string ReplaceAll(const std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t start = 0;
  for (;;) {
    size_t p = s.find(from, start);
    if (p == std::string::npos) {
      out.append(s, start, std::string::npos);
      return out;
    }
    out.append(s, start, p - start);
    out.append(to);
    start = p + from.size();
  }
}
}  // namespace

TZantMarkdownBalloonHint::TZantMarkdownBalloonHint(TComponent* aOwner)
    : TBalloonHint(aOwner), FParser(std::make_unique<TMdParser>()) {}

// The hint is hidden first, while its layout still exists. Then the layout goes before the
// document it was built from and the renderer that built it, the same order PrepareLayout uses.
TZantMarkdownBalloonHint::~TZantMarkdownBalloonHint() {
  HideHint();
  FLayout.reset();
  FDoc.reset();
  FRenderer.reset();
  FParser.reset();
}

// Each bar of one byte grows to the three bytes of U+E000, so "a|b" becomes five bytes long. A
// text without a bar, and so also one already encoded, comes back unchanged.
std::string TZantMarkdownBalloonHint::EncodeHint(const std::string& aMarkdown) {
  return ReplaceAll(aMarkdown, kBar, kEncodedBar);
}

std::string TZantMarkdownBalloonHint::DecodeHint(const std::string& aHint) {
  return ReplaceAll(aHint, kEncodedBar, kBar);
}

// The old style must drop its notification before the pointer changes. The new one is registered
// so that Notification can clear FHintStyle when that style is destroyed elsewhere.
void TZantMarkdownBalloonHint::SetHintStyle(TZantInfoHintStyle* value) {
  if (value == FHintStyle) return;
  if (FHintStyle) FHintStyle->RemoveFreeNotification(this);
  FHintStyle = value;
  if (value) value->FreeNotification(this);
}

void TZantMarkdownBalloonHint::Notification(TComponent* aComponent, TOperation aOperation) {
  TBalloonHint::Notification(aComponent, aOperation);
  if (aOperation != opRemove) return;
  if (aComponent == FHintStyle) FHintStyle = nullptr;
  if (aComponent == FOwnStyle) FOwnStyle = nullptr;
}

// An assigned style wins. Otherwise the default one is created on first need with this hint as
// owner, which frees it; Notification clears the pointer if it goes earlier.
TZantInfoHintStyle* TZantMarkdownBalloonHint::EffectiveStyle() {
  if (FHintStyle) return FHintStyle;
  if (!FOwnStyle) FOwnStyle = new TZantInfoHintStyle(this);
  return FOwnStyle;
}

TCanvas* TZantMarkdownBalloonHint::MeasureCanvas() {
  if (!FMeasure) FMeasure = std::make_unique<TBitmap>(1, 1);
  return FMeasure->Canvas();
}

// Style figures are meant for 96 ppi and scaled to the base font's ppi: at 144 the corner of 8
// becomes 12. A ppi below 1 counts as 96.
TZantMarkdownBalloonHint::TMeasures TZantMarkdownBalloonHint::Measures() {
  TZantInfoHintStyle* style = EffectiveStyle();
  TMeasures m;
  m.Ppi = style->MarkdownStyle()->BaseFont()->PixelsPerInch();
  if (m.Ppi < 1) m.Ppi = 96;
  m.Padding = MulDiv(style->Padding(), m.Ppi, 96);
  m.RenderWidth = MulDiv(style->MaxWidth(), m.Ppi, 96);
  m.Corner = MulDiv(8, m.Ppi, 96);
  m.Tail = Style() == bhsBalloon ? MulDiv(10, CurrentPPI(), 96) : 0;
  return m;
}

std::string TZantMarkdownBalloonHint::MarkdownOf(const TCustomHintWindow* aWindow) {
  std::string text = aWindow->Title();
  if (!aWindow->Description().empty()) text += "\r\n\r\n" + aWindow->Description();
  // Decoding the joined text restores the bars of title and description alike before the parser
  // sees them.
  return DecodeHint(text);
}

void TZantMarkdownBalloonHint::PrepareLayout(TCanvas* aCanvas, const std::string& aText, TZantInfoHintStyle* aStyle,
                                             int aPpi) {
  // This must stay the same formula as RenderWidth in Measures: the window is sized from that
  // value and the text is laid out with this one.
  const int width = MulDiv(aStyle->MaxWidth(), aPpi, 96);
  // At width 400 and 96 ppi the text "Hi" gives "400|96|Hi". The two numbers come first, so bars
  // inside the text cannot make two different keys equal.
  std::string key = std::to_string(width) + "|" + std::to_string(aPpi) + "|" + aText;
  // FLayout is tested too because it is empty after a failed build; the key is stored last, so an
  // exception from parsing or layout leads to a fresh attempt next time.
  if (FLayout && key == FCacheKey) return;
  FLayout.reset();
  FDoc.reset();
  FRenderer.reset();
  FDoc = FParser->Parse(rtl::Utf8ToUtf16(aText));
  FRenderer = std::make_unique<TMdRenderer>(aStyle->MarkdownStyle());
  FLayout.reset(FRenderer->Layout(aCanvas, FDoc.get(), width, aPpi));
  FRenderWidth = width;
  FCacheKey = std::move(key);
}

// The width follows from the style's maximum, the height from the text: a render width of 300,
// padding 8, layout height 40 and tail 10 give a window of 316 by 66.
void TZantMarkdownBalloonHint::SetHintSize(TCustomHintWindow* aWindow) {
  TZantInfoHintStyle* style = EffectiveStyle();
  TMeasures m = Measures();
  PrepareLayout(MeasureCanvas(), MarkdownOf(aWindow), style, m.Ppi);
  aWindow->SetBounds(aWindow->Left(), aWindow->Top(), m.RenderWidth + 2 * m.Padding,
                     FLayout->TotalHeight() + 2 * m.Padding + m.Tail);
}

void TZantMarkdownBalloonHint::PaintHint(TCustomHintWindow* aWindow) {
  TZantInfoHintStyle* style = EffectiveStyle();
  TMeasures m = Measures();
  TCanvas* c = aWindow->Canvas();
  const int w = aWindow->Width(), h = aWindow->Height();
  TRect body{0, 0, w, h};
  // The tail points at the control, so it takes its strip from the bottom when the hint pops above
  // and from the top otherwise.
  if (Style() == bhsBalloon) {
    if (aWindow->PopAbove())
      body.Bottom -= m.Tail;
    else
      body.Top += m.Tail;
  }
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(0x00FF00);
  // The whole window is filled first because the rounded region leaves its corners and the strip
  // beside the tail uncovered.
  c->FillRect(TRect{0, 0, w, h});
  TRegion region = TRegion::FromRoundRect(TRect{body.Left, body.Top, body.Right + 1, body.Bottom + 1}, m.Corner,
                                          m.Corner);
  if (Style() == bhsBalloon) {
    const int tail = m.Tail;
    // With width 200 and tail 10 the tip lies at 90 and the base runs from 80 to 100. The lower
    // bound of one tail keeps the base from starting left of 0 in a narrow window.
    int x = std::max(w / 2 - tail, tail);
    if (aWindow->PopAbove())
      region.Union(TRegion::FromPolygon({{x, h - 1}, {x - tail, h - tail}, {x + tail, h - tail}}));
    else
      region.Union(TRegion::FromPolygon({{x, 0}, {x - tail, tail}, {x + tail, tail}}));
  }
  TBrush back;
  back.SetColor(style->BackColor());
  c->FillRgn(region, back);
  TBrush border;
  border.SetColor(style->BorderColor());
  c->FrameRgn(region, border, 1, 1);
  // This reuses the layout from SetHintSize when nothing changed, and builds it when it is missing
  // or the text, width or ppi differ. The Paint call below relies on it.
  PrepareLayout(MeasureCanvas(), MarkdownOf(aWindow), style, m.Ppi);
  const int saved = c->SaveDC();
  try {
    TRegion clip = region;
    TPoint org = c->ViewportOrg();
    // The clip region is taken in device coordinates, while the region was built relative to the
    // viewport origin, so the copy is shifted by that origin.
    clip.Offset(org.X, org.Y);
    c->SelectClipRgn(&clip);
    // The renderer can then paint from 0, 0: with the tail on top at 10 and padding 8 the text
    // starts 18 below the window's top edge.
    c->SetViewportOrg({org.X + body.Left + m.Padding, org.Y + body.Top + m.Padding});
    FRenderer->Paint(c, FLayout.get(), FDoc.get(), 0, TRect{0, 0, FRenderWidth, FLayout->TotalHeight()},
                     FRenderWidth);
  } catch (...) {
    // Clip region and viewport origin are put back on this path too, so an exception does not
    // leave them on the window's canvas.
    c->RestoreDC(saved);
    throw;
  }
  c->RestoreDC(saved);
}

}  // namespace zant::complib
