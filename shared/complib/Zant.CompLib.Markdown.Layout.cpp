// Layout, inline flow, painting, hit testing and selection of a Markdown document.
#include "Zant.CompLib.Markdown.Layout.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <typeinfo>

#include "Zant.CompLib.Markdown.SyntaxHighlight.h"
#include "rtl/Strings.h"

namespace zant::complib {

using namespace vcl;

namespace {

std::string U8(std::u16string_view s) {
  // Characters are measured one by one: spare them the general conversion.
  if (s.size() == 1 && s[0] < 0x80) return std::string(1, static_cast<char>(s[0]));
  return rtl::Utf16ToUtf8(s);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length in code units of the code point starting at i.
size_t CodePointLen(std::u16string_view s, size_t i) {
  // The index must lie inside s. A surrogate without its partner counts as one unit, so loops that
  // step by this length move on even through malformed text.
  return IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1]) ? 2 : 1;
}

// Notes the canvas font on entry to an inline node and puts it back on exit.
class TFontKeeper {
 public:
  explicit TFontKeeper(TCanvas* c)
      : FCanvas(c), FName(c->Font()->Name()), FHeight(c->Font()->Height()), FStyle(c->Font()->Style()),
        FColor(c->Font()->Color()) {}
  ~TFontKeeper() {
    TFont* f = FCanvas->Font();
    f->SetName(FName);
    f->SetHeight(FHeight);
    f->SetStyle(FStyle);
    f->SetColor(FColor);
  }
  // A copy would put the font back a second time, at the end of its own scope.
  TFontKeeper(const TFontKeeper&) = delete;
  TFontKeeper& operator=(const TFontKeeper&) = delete;

 private:
  TCanvas* FCanvas;
  std::string FName;
  int FHeight;
  TFontStyles FStyle;
  TColor FColor;
};

TColor TokenColor(TMdTokenKind kind, bool dark, TColor codeText, TFontStyles& style) {
  // Reset first, so kinds without a style of their own come out plain whatever the caller passed
  // in.
  style = {};
  switch (kind) {
    case tkKeyword: style = {fsBold}; return dark ? 0xFF9966 : 0x800000;
    case tkString: return dark ? 0x6699FF : 0x000080;
    case tkComment: style = {fsItalic}; return dark ? 0x66CC66 : 0x008000;
    case tkNumber: return dark ? 0x99DDFF : 0xCC6600;
    case tkDirective: return dark ? 0x99CCCC : 0x808000;
    default: return codeText;
  }
}

}  // namespace

// Bounds on what one font keeps, so a long session does not grow without end.
constexpr size_t kMaxWords = 1 << 17, kMaxFonts = 64;

// Word widths by word: open addressing over one flat store of the words, as a layout looks up every word.
class TMdWordWidths {
 public:
  // Xors each 16-bit unit in and multiplies. The last step folds the high half into the low bits,
  // because Find and Add pick the slot from the low bits alone.
  static uint64_t Hash(std::u16string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (char16_t c : s) h = (h ^ c) * 1099511628211ull;
    return h ^ (h >> 32);
  }
  // -1 when the word has not been measured.
  int Find(std::u16string_view w, uint64_t h) const {
    // Without slots the mask below would wrap round to the largest size_t and the probe would read
    // past the vector.
    if (FSlots.empty()) return -1;
    const size_t mask = FSlots.size() - 1;
    // Linear probing. The slot count is 1024 times a power of two, so the mask works as a modulo,
    // and Add keeps at least half of the slots empty, so the loop meets an empty one and ends.
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const TSlot& slot = FSlots[i];
      if (slot.Width < 0) return -1;
      if (slot.Hash == h && slot.Length == w.size() &&
          std::u16string_view(FChars).substr(slot.Offset, slot.Length) == w)
        return slot.Width;
    }
  }
  // Does not look for the word first: the caller must have had a miss from Find with the same
  // hash. The width must not be negative, since a negative width marks an empty slot.
  void Add(std::u16string_view w, uint64_t h, int width) {
    if (FCount >= kMaxWords) Clear();
    // Keeps the table at most half full: 1024 slots take 512 words, and for the 513th (512 + 1) *
    // 2 = 1026 exceeds 1024, so the table doubles to 2048. After Clear there are no slots, and
    // this same test makes the first ones.
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    const size_t mask = FSlots.size() - 1;
    size_t i = h & mask;
    while (FSlots[i].Width >= 0) i = (i + 1) & mask;
    // The offset is the length of the store before the word is appended, so this line has to come
    // before the append. An offset, unlike a pointer, stays valid when the store reallocates.
    FSlots[i] = {h, static_cast<uint32_t>(FChars.size()), static_cast<uint32_t>(w.size()), width};
    FChars.append(w);
    ++FCount;
  }

 private:
  struct TSlot {
    uint64_t Hash = 0;
    uint32_t Offset = 0, Length = 0;
    int32_t Width = -1;  // -1: empty
  };
  void Clear() {
    FSlots.clear();
    FChars.clear();
    FCount = 0;
  }
  void Grow() {
    std::vector<TSlot> old = std::move(FSlots);
    FSlots.assign(std::max<size_t>(old.size() * 2, 1024), TSlot{});
    const size_t mask = FSlots.size() - 1;
    for (const TSlot& slot : old) {
      if (slot.Width < 0) continue;
      // The stored hash places the slot anew. The words themselves stay where they are, so the
      // offsets carry over unchanged.
      size_t i = slot.Hash & mask;
      while (FSlots[i].Width >= 0) i = (i + 1) & mask;
      FSlots[i] = slot;
    }
  }
  std::vector<TSlot> FSlots;
  std::u16string FChars;
  size_t FCount = 0;
};

// The measures of one canvas font, each taken once.
struct TMdFontMetrics {
  std::string Name;
  int Height = 0;
  uint64_t Style = 0;
  int LineHeight = -1;
  std::array<int32_t, 128> Ascii;  // -1 until measured
  std::unordered_map<char32_t, int32_t> Other;
  TMdWordWidths Words;
  TMdFontMetrics() { Ascii.fill(-1); }
  // Colour plays no part, as it does not change a width: text that is merely recoloured, such as
  // inline HTML, goes on using the same tables.
  bool Is(const TFont* f, uint64_t style) const {
    if (Height != f->Height() || Style != style) return false;
    // Short names, compared on every measure: no library call.
    const std::string& n = f->Name();
    if (n.size() != Name.size()) return false;
    for (size_t i = 0; i < n.size(); ++i)
      if (n[i] != Name[i]) return false;
    return true;
  }
};

// The measures taken on one canvas, by font.
struct TMdFontTables {
  std::vector<std::unique_ptr<TMdFontMetrics>> Fonts;
  // Points into Fonts without owning. Each entry is allocated on its own, so the pointer survives
  // growth of the vector.
  TMdFontMetrics* Last = nullptr;
  // Finds or creates the tables of the font now on the canvas, trying the one used last before
  // searching. The reference holds until a later call has to add a font while kMaxFonts are
  // already kept, which drops them all.
  TMdFontMetrics& Current(const TFont* f) {
    const uint64_t style = f->Style().Bits();
    if (Last && Last->Is(f, style)) return *Last;
    for (auto& m : Fonts)
      if (m->Is(f, style)) return *(Last = m.get());
    if (Fonts.size() >= kMaxFonts) Fonts.clear();
    auto m = std::make_unique<TMdFontMetrics>();
    m->Name = f->Name();
    m->Height = f->Height();
    m->Style = style;
    Last = m.get();
    Fonts.push_back(std::move(m));
    return *Last;
  }
};

// What the measuring flows of a layout met, block by block in the order of the flows, with the widths that do
// not depend on the line width; a later layout of the same document makes the same flows in the same order.
struct TMdFlowTape {
  // A word wraps, and breaks when wider than the line; a code span does the same but starts its
  // pieces on a fresh line. A break goes to the next line unconditionally, and an advance moves to
  // the right without wrapping.
  enum TKind : uint8_t { kWord, kCode, kBreak, kAdvance };
  struct TItem {
    int32_t Width;
    int16_t LineHeight;
    TKind Kind;
  };
  // One flow: the node whose children were flowed and its half-open range of Items.
  struct TEntry {
    const TMdNode* Node;
    uint32_t Begin, End;
    // Fully recorded and without images (an image asks its resolver at every flow, and its size may change).
    bool Replayable;
  };
  std::vector<TEntry> Entries;
  std::vector<TItem> Items;
  // The next measuring flow of the layout under way.
  size_t Next = 0;

  // An image met by the flow being recorded, or a line too high to note.
  bool SawImage = false;

  void Add(int width, int lineHeight, TKind kind) {
    // A height that does not fit 16 bits borrows the image flag: EndTape then marks the flow as
    // not replayable, so the cut-off value stored below is not used.
    if (lineHeight < 0 || lineHeight > INT16_MAX) SawImage = true;
    Items.push_back({width, static_cast<int16_t>(lineHeight), kind});
  }

  // Forgets the flows from the k-th on.
  void Truncate(size_t k) {
    if (k >= Entries.size()) return;
    // Flows append their items in order, so everything from the k-th flow's Begin on belongs to
    // the dropped ones. The items go first, while the entry still exists to tell where they begin.
    Items.resize(Entries[k].Begin);
    Entries.resize(k);
  }

  // The end of the flow at another line width, as the inline flow would reach it; false where only the real
  // flow can tell (a word or a code span wider than the line is broken between characters).
  bool Replay(const TEntry& e, int width, int& endX, int& endY) const {
    // With width 100 and words of 60, 30 and 50 at line height 20, x goes to 60 and 90; 90 + 50
    // exceeds 100, so the third word starts the next line and the end is x = 50, y = 20. The
    // wrapping rules must match FlowWords and FlowCode, or heights taken from the tape would
    // differ from those of a real flow.
    int x = 0, y = 0;
    for (uint32_t i = e.Begin; i < e.End; ++i) {
      const TItem& it = Items[i];
      switch (it.Kind) {
        case kWord:
          if (it.Width > width) return false;
          if (x > 0 && static_cast<int64_t>(x) + it.Width > width) {
            x = 0;
            y += it.LineHeight;
          }
          x += it.Width;
          break;
        case kCode:
          if (x > 0 && static_cast<int64_t>(x) + it.Width > width) {
            x = 0;
            y += it.LineHeight;
          }
          if (it.Width > width) return false;
          x += it.Width;
          break;
        case kBreak:
          x = 0;
          y += it.LineHeight;
          break;
        case kAdvance: x += it.Width; break;
      }
    }
    // Written on success alone; after a false return the caller's values are untouched.
    endX = x;
    endY = y;
    return true;
  }
};

// A footnote definition's text as the layout measures it, and the width from which it takes one line.
struct TMdNoteMeasure {
  const TMdNode* Node;
  std::u16string Text;
  // One line of OneLineHeight at every width from OneLineFrom on; INT_MAX when that is not known.
  int OneLineFrom;
  int OneLineHeight;
};

// What one layout can hand to the next when document, canvas, resolution and fonts are the same.
// The line width is left out of the key on purpose: the stored measures do not depend on it, so a
// resize can reuse them.
struct TMdMeasureCache {
  // Document, canvas, resolution and fonts the measures hold for.
  std::string Key;
  // The footnote definitions in the order the layout meets them.
  std::vector<TMdNoteMeasure> Notes;
  // Cursor into Notes. LayoutTop sets it to zero and Complete carries on from it, so it has to
  // advance once for every definition met.
  size_t NextNote = 0;
  // Boxes of the last layout, to make room for at once.
  size_t BlockCount = 0;
  // Kept apart from PaintFonts, as a layout may be measured on one canvas and painted on another
  // with other widths.
  TMdFontTables LayoutFonts;
  TMdFlowTape Tapes;
  // The canvas the layout was last painted on, and its measures.
  const TCanvas* PaintCanvas = nullptr;
  // Compared along with the address, because a canvas of another class may come to stand at the
  // address of a destroyed one.
  const std::type_info* PaintCanvasType = nullptr;
  TMdFontTables PaintFonts;
};

// ---- shared helpers ----------------------------------------------------------------------------------------

int CodeLineCount(std::u16string_view text) {
  // Must agree with MdSplitCodeLines, as the box height comes from here and the painted lines from
  // there. Empty text is one line, and a trailing CR LF adds an empty one. A lone LF does not end
  // a line.
  int n = 1;
  for (size_t p = text.find(u"\r\n"); p != std::u16string_view::npos; p = text.find(u"\r\n", p + 2)) ++n;
  return n;
}

// The pieces are views into the given text, which must outlive them.
std::vector<std::u16string_view> MdSplitCodeLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(u"\r\n", start);
    if (p == std::u16string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, p - start));
    start = p + 2;
  }
}

// Leaves give their own text, other nodes the joined text of their children. A line break has no
// children to add, so the text around it is joined directly.
std::u16string MdPlainText(const TMdNode* node) {
  switch (node->NodeType()) {
    case ntText: case ntInlineCode: case ntImage: case ntInlineHTML: return std::u16string(node->Text());
    default: {
      std::u16string s;
      for (const TMdNode* child : node->Children()) s += MdPlainText(child);
      return s;
    }
  }
}

// Exact halves go to the even neighbour: 8.5 gives 8 and 9.5 gives 10, while 8.6 gives 9.
int MdRoundHalfEven(double v) {
  double f = std::floor(v);
  double d = v - f;
  if (d > 0.5) return static_cast<int>(f) + 1;
  if (d < 0.5) return static_cast<int>(f);
  return static_cast<int64_t>(f) % 2 == 0 ? static_cast<int>(f) : static_cast<int>(f) + 1;
}

// The weights add up to 1000, so the result runs from 0 for black to 255 for white. It reads
// colour channels, so a system colour has to be resolved first, as PaintCodeLines does.
int MdLuminance(TColor rgb) { return (299 * GetRValue(rgb) + 587 * GetGValue(rgb) + 114 * GetBValue(rgb)) / 1000; }

// ---- layout record -----------------------------------------------------------------------------------------

void TMdRenderedLayout::Clear() {
  FTotalHeight = 0;
  FLinkRects.clear();
  FBlockRects.clear();
  FCharMap.clear();
  FPlainText.clear();
  // The callback holds raw pointers to the renderer, canvas and document of the last paint, so it
  // goes together with the text it would build.
  FBuildText = nullptr;
  FTextKey.clear();
  FGeometryKey.clear();
  FSpans.clear();
  FMeasures.reset();
  // The value LayoutRoot leaves when no block remains to be laid out.
  FResumeIndex = -1;
  FResumeY = 0;
}

int32_t TMdRenderedLayout::FindCharAtPos(int32_t aX, int32_t aY) const {
  // The map is built on demand by the callback that Paint installed, so this query may run a whole
  // RecordText pass.
  BuildText();
  if (FCharMap.empty()) return -1;
  int best = -1;
  int64_t bestDist = 0;
  for (size_t i = 0; i < FCharMap.size(); ++i) {
    const TRect& r = FCharMap[i].Rect;
    if (aY < r.Top || aY >= r.Bottom) continue;
    // Horizontal distance to the character's box, zero inside it: for a box from 10 to 20, an aX
    // of 25 gives 5. A click beside a line thus picks the nearest character on that line.
    int64_t d = aX < r.Left ? int64_t{r.Left} - aX : aX >= r.Right ? int64_t{aX} - r.Right : 0;
    if (d == 0) return static_cast<int32_t>(i);
    if (best < 0 || d < bestDist) {
      best = static_cast<int>(i);
      bestDist = d;
    }
  }
  if (best >= 0) return best;
  // No character box spans this height, so the nearest vertical centre decides: with lines at 0 to
  // 20 and 30 to 50, an aY of 24 is 14 from the first centre and 16 from the second. The strict
  // comparison keeps the earliest character of the chosen line.
  for (size_t i = 0; i < FCharMap.size(); ++i) {
    const TRect& r = FCharMap[i].Rect;
    int64_t d = std::abs(int64_t{(r.Top + r.Bottom) / 2} - aY);
    if (best < 0 || d < bestDist) {
      best = static_cast<int>(i);
      bestDist = d;
    }
  }
  return best;
}

std::u16string TMdRenderedLayout::GetSelectedText(int32_t aSelStart, int32_t aSelEnd) const {
  BuildText();
  if (FPlainText.empty() || FCharMap.empty()) return {};
  // Both ends are inclusive map indexes and may come in either order. They are clamped to the map;
  // two negative ends leave lo above hi and give an empty string.
  int64_t lo = std::min(aSelStart, aSelEnd), hi = std::max(aSelStart, aSelEnd);
  lo = std::max<int64_t>(lo, 0);
  hi = std::min<int64_t>(hi, static_cast<int64_t>(FCharMap.size()) - 1);
  if (lo > hi) return {};
  int64_t a = FCharMap[lo].CharIndex, b = FCharMap[hi].CharIndex;
  if (a < 1 || b > static_cast<int64_t>(FPlainText.size()) || a > b) return {};
  // A character outside the basic plane is recorded at its second unit; start at its first.
  if (a >= 2 && IsLowSurrogate(FPlainText[a - 1]) && IsHighSurrogate(FPlainText[a - 2])) --a;
  // CharIndex counts from 1 and names the last unit of a character, so 3 to 5 means three units
  // from offset 2. Line ends and tabs between the two characters come along, though they have no
  // entry in the map.
  return FPlainText.substr(a - 1, b - a + 1);
}

void TMdRenderedLayout::PaintSelection(TCanvas* aCanvas, int32_t aSelStart, int32_t aSelEnd,
                                       int32_t aScrollY) const {
  // Tested before BuildText, so that painting without a selection does not pay for building the
  // character map.
  if (aSelStart < 0 || aSelEnd < 0) return;
  BuildText();
  if (aSelStart < 0 || aSelEnd < 0 || FCharMap.empty()) return;
  int64_t lo = std::min(aSelStart, aSelEnd), hi = std::max(aSelStart, aSelEnd);
  hi = std::min<int64_t>(hi, static_cast<int64_t>(FCharMap.size()) - 1);
  if (lo > hi) return;
  int64_t i = lo;
  while (i <= hi) {
    const TRect& first = FCharMap[i].Rect;
    TRect run = first;
    int64_t j = i + 1;
    // Characters with the same top become one rectangle. Each stretch is inverted once: inverting
    // overlapping boxes one by one would turn the overlap back to its old colours.
    for (; j <= hi && FCharMap[j].Rect.Top == first.Top; ++j) run.Right = std::max(run.Right, FCharMap[j].Rect.Right);
    // The map is in document coordinates; the scroll offset is taken off just before drawing.
    run.Offset(0, -aScrollY);
    aCanvas->InvertRect(run);
    i = j;
  }
}

// ---- renderer: measures --------------------------------------------------------------------------------------

TMdRenderer::TMdRenderer(TMdRenderStyle* aStyle) : FStyle(aStyle) {}

// Scales a 96 DPI length to the current resolution: S(8) is 12 at 144 DPI.
int TMdRenderer::S(int v) const { return FDPI == 96 ? v : MulDiv(v, FDPI, 96); }

int TMdRenderer::LineHeight(TCanvas* c) {
  // Without font tables, which layout and paint set up for their own duration, the canvas is asked
  // each time.
  if (!FFonts) return c->TextHeight("Xg");
  TMdFontMetrics& m = FFonts->Current(c->Font());
  if (m.LineHeight < 0) m.LineHeight = c->TextHeight("Xg");
  return m.LineHeight;
}

int TMdRenderer::WordWidth(TCanvas* c, std::u16string_view s) {
  if (!FFonts) return c->TextWidth(U8(s));
  return WordWidthIn(FFonts->Current(c->Font()), c, s);
}

// The tables must be those of the font now on the canvas: m is trusted here, not looked up again.
// The hash is computed once and serves both the search and the insertion.
int TMdRenderer::WordWidthIn(TMdFontMetrics& m, TCanvas* c, std::u16string_view s) {
  const uint64_t h = TMdWordWidths::Hash(s);
  int w = m.Words.Find(s, h);
  if (w >= 0) return w;
  w = c->TextWidth(U8(s));
  // A negative width cannot be told from a missing one: such a text is measured every time.
  if (w >= 0) m.Words.Add(s, h, w);
  return w;
}

int TMdRenderer::CharWidth(TCanvas* c, std::u16string_view ch) {
  if (!FFonts) return c->TextWidth(U8(ch));
  TMdFontMetrics& m = FFonts->Current(c->Font());
  if (ch.size() == 1 && ch[0] < 128) {
    // A reference into the table, so a first measurement is stored as it is taken.
    int32_t& w = m.Ascii[ch[0]];
    if (w < 0) w = c->TextWidth(U8(ch));
    return w;
  }
  // A surrogate pair is packed into one key, high unit on top. Its upper half is not zero, so it
  // cannot collide with the key of a single unit.
  const char32_t key = ch.size() == 2 ? (char32_t{ch[0]} << 16 | ch[1]) : ch[0];
  auto it = m.Other.find(key);
  if (it != m.Other.end()) return it->second;
  const int w = c->TextWidth(U8(ch));
  if (m.Other.size() >= kMaxWords) m.Other.clear();
  m.Other.emplace(key, w);
  return w;
}

void TMdRenderer::SetBaseFont(TCanvas* c) const {
  c->Font()->Assign(FStyle->BaseFont());
  // Assign has just overwritten the colour, so the quote colour must come after it. The depth is
  // raised by PaintBlock inside a blockquote.
  if (FQuoteDepth > 0) c->Font()->SetColor(FStyle->BlockquoteTextColor());
}

void TMdRenderer::SetCodeFont(TCanvas* c) const {
  TFont* f = c->Font();
  f->Assign(FStyle->BaseFont());
  f->SetName(FStyle->MonoFontName());
  f->SetColor(FStyle->CodeTextColor());
  f->SetStyle({});
}

void TMdRenderer::SetHeadingFont(TCanvas* c, int level) const {
  c->Font()->Assign(FStyle->BaseFont());
  FStyle->GetHeading(level)->ApplyTo(c, FStyle->BaseFont()->Name());
}

void TMdRenderer::SetFootnoteFont(TCanvas* c) const {
  SetBaseFont(c);
  // 85 per cent of the base size, halves to even: a base size of 10 gives 8.5 and so 8.
  c->Font()->SetSize(MdRoundHalfEven(FStyle->BaseFont()->Size() * 0.85));
}

// Returns true when the end of the flow could be computed from the tape. On false the caller must
// flow the node for real and then call EndTape; if the flow is also to be recorded, f.Tape has
// been set.
bool TMdRenderer::ReplayFlow(const TMdNode* node, int w, TFlow& f) {
  TMdFlowTape* t = FTapes;
  if (!t) return false;
  // Counts every flow, replayable or not, because a flow is found again by its position in the
  // order.
  const size_t k = t->Next++;
  if (k < t->Entries.size() && t->Entries[k].Node == node) {
    // The flow is known but may still need real work, because of an image or an overlong word.
    // f.Tape then stays null, so the existing entry is kept and nothing is appended.
    const TMdFlowTape::TEntry& e = t->Entries[k];
    return e.Replayable && t->Replay(e, w, f.X, f.Y);
  }
  // New ground, or another node than last time: the rest of the tape describes a different
  // sequence, so it is dropped and recording starts here.
  t->Truncate(k);
  const auto at = static_cast<uint32_t>(t->Items.size());
  // Entered as not replayable. If an image resolver throws halfway, EndTape is not reached and the
  // unfinished entry cannot be replayed.
  t->Entries.push_back({node, at, at, false});
  f.Tape = t;
  return false;
}

void TMdRenderer::EndTape(TFlow& f) {
  if (!f.Tape) return;
  TMdFlowTape::TEntry& e = f.Tape->Entries.back();
  e.End = static_cast<uint32_t>(f.Tape->Items.size());
  e.Replayable = !f.Tape->SawImage;
  f.Tape->SawImage = false;
}

int TMdRenderer::MeasuredHeight(TCanvas* c, const TMdNode* node, int w) {
  TFlow f;
  f.Width = w;
  if (!ReplayFlow(node, w, f)) {
    // Starts from the origin without drawing or a layout record: this run serves for measuring,
    // and for recording the tape if one is set.
    f.X = f.Y = 0;
    FlowChildren(c, node, f);
    EndTape(f);
  }
  // The flow ends at the top of its last line, so one line height is added; a node without
  // children measures one line. The caller must have set the block's font, which also gives this
  // last line its height.
  return f.Y + LineHeight(c);
}

int TMdRenderer::NaturalWidth(TCanvas* c, const TMdNode* node) {
  TFlow f;
  // The largest width keeps the words from wrapping, so the end position tells how much room the
  // content would like.
  f.Width = INT_MAX;
  if (!ReplayFlow(node, INT_MAX, f)) {
    f.X = f.Y = 0;
    FlowChildren(c, node, f);
    EndTape(f);
  }
  return f.X;
}

int TMdRenderer::WrappedTextHeight(TCanvas* c, const std::u16string& s, int w) {
  if (s.empty()) return LineHeight(c);
  TRect r{0, 0, w, 0};
  // DT_CALCRECT measures without drawing, and DT_NOPREFIX keeps an ampersand as a character.
  // PaintBlock draws footnotes with the same breaking flags, so the measured height fits the drawn
  // text.
  return c->DrawText(U8(s), r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
}

int TMdRenderer::FootnoteHeight(TCanvas* c, const TMdNode* node, int w) {
  TMdMeasureCache* m = FMeasuring;
  if (!m) return WrappedTextHeight(c, u"[" + std::u16string(node->FootnoteId()) + u"] " + MdPlainText(node), w);
  const size_t k = m->NextNote++;
  // Same rule as for the tape: a different node at this position makes the later notes useless, so
  // they are dropped and built anew.
  if (k >= m->Notes.size() || m->Notes[k].Node != node) {
    m->Notes.resize(k);
    std::u16string s = u"[" + std::u16string(node->FootnoteId()) + u"] " + MdPlainText(node);
    // Word breaking puts words on a line while the line so far fits, so a text without line breaks is one
    // line, one text line high, wherever the whole of it fits.
    int from = INT_MAX, oneLine = 0;
    if (!s.empty() && s.find_first_of(u"\r\n") == std::u16string::npos) {
      // The whole text is measured as if it were one word. If it takes 200 pixels, a width of 240
      // is answered with OneLineHeight at once, while 150 goes to DrawText for real wrapping.
      from = WordWidth(c, s);
      oneLine = c->TextHeight("");
    }
    m->Notes.push_back({node, std::move(s), from, oneLine});
  }
  const TMdNoteMeasure& n = m->Notes[k];
  if (w >= n.OneLineFrom) return n.OneLineHeight;
  return WrappedTextHeight(c, n.Text, w);
}

bool TMdRenderer::Visible(int top, int bottom) const {
  // While text is recorded nothing counts as visible, so the same walk as a paint runs without
  // drawing.
  if (FRecordText) return false;
  // Top and bottom are in document coordinates, the clip in canvas coordinates. Touching edges
  // count: at scroll 100 a block from 80 to 100 ends at 0 and is still visible in a clip starting
  // at 0.
  return bottom - FScrollY >= FClip.Top && top - FScrollY <= FClip.Bottom;
}

// ---- inline flow -----------------------------------------------------------------------------------------

void TMdRenderer::FlowChildren(TCanvas* c, const TMdNode* parent, TFlow& f) {
  for (const TMdNode* child : parent->Children()) FlowNode(c, child, f);
}

void TMdRenderer::Record(TFlow& f, std::u16string_view ch, int cx, int cw, int lh) {
  if (!FRecordText || !f.Layout) return;
  TMdRenderedLayout* r = f.Layout;
  r->FPlainText.append(ch);
  // The size after appending is the 1-based position of the character's last unit, which is what
  // GetSelectedText expects.
  r->FCharMap.push_back({TRect{cx, f.Y, cx + cw, f.Y + lh}, static_cast<int32_t>(r->FPlainText.size())});
}

void TMdRenderer::RecordRun(TCanvas* c, TFlow& f, std::u16string_view text, int cx, int lh) {
  if (!f.Layout || !FRecordText) return;
  TMdRenderedLayout* r = f.Layout;
  // Gives each code point its own box, side by side. The callers advance by the measured width of
  // the whole run, so a difference between that and the sum of its characters does not carry over
  // to the next run.
  for (size_t i = 0; i < text.size();) {
    size_t n = CodePointLen(text, i);
    std::u16string_view ch = text.substr(i, n);
    r->FPlainText.append(ch);
    int cw = CharWidth(c, ch);
    r->FCharMap.push_back({TRect{cx, f.Y, cx + cw, f.Y + lh}, static_cast<int32_t>(r->FPlainText.size())});
    cx += cw;
    i += n;
  }
}

void TMdRenderer::FlowWords(TCanvas* c, std::u16string_view text, TFlow& f) {
  // The font stays the same over the words.
  TMdFontMetrics* metrics = FFonts ? &FFonts->Current(c->Font()) : nullptr;
  if (metrics && metrics->LineHeight < 0) metrics->LineHeight = c->TextHeight("Xg");
  const int lh = metrics ? metrics->LineHeight : LineHeight(c);
  size_t start = 0;
  for (;;) {
    size_t sp = text.find(u' ', start);
    // Each piece but the last keeps its one trailing space.
    std::u16string_view w = sp == std::u16string_view::npos ? text.substr(start) : text.substr(start, sp - start + 1);
    const int ww = metrics ? WordWidthIn(*metrics, c, w) : WordWidth(c, w);
    // Noted before the line width is looked at, as the tape has to hold for other widths too.
    if (f.Tape) f.Tape->Add(ww, lh, TMdFlowTape::kWord);
    if (ww > f.Width) {
      // Too wide for any line: broken between characters.
      for (size_t i = 0; i < w.size();) {
        size_t n = CodePointLen(w, i);
        std::u16string_view ch = w.substr(i, n);
        int cw = CharWidth(c, ch);
        // Wrapping needs f.X above zero, so each line takes at least one character even when the
        // line is narrower than it. The overlong word starts right after the previous text, not on
        // a new line.
        if (f.X > 0 && static_cast<int64_t>(f.X) + cw > f.Width) {
          f.X = 0;
          f.Y += lh;
        }
        if (f.Draw) c->TextOut(f.Left + f.X, f.Y - f.Scroll, U8(ch));
        Record(f, ch, f.Left + f.X, cw, lh);
        f.X += cw;
        i += n;
      }
    } else {
      if (f.X > 0 && static_cast<int64_t>(f.X) + ww > f.Width) {
        f.X = 0;
        f.Y += lh;
      }
      if (f.Draw && !w.empty()) c->TextOut(f.Left + f.X, f.Y - f.Scroll, U8(w));
      RecordRun(c, f, w, f.Left + f.X, lh);
      f.X += ww;
    }
    if (sp == std::u16string_view::npos) return;
    start = sp + 1;
  }
}

void TMdRenderer::FlowCode(TCanvas* c, const TMdNode* node, TFlow& f) {
  // Taken before the font changes: lines advance by the height of the surrounding text, while
  // codeLh sizes the recorded character boxes.
  const int lh = LineHeight(c);
  TFontKeeper keep(c);
  c->Font()->SetName(FStyle->MonoFontName());
  c->Font()->SetColor(FStyle->CodeTextColor());
  const int codeLh = LineHeight(c);
  const std::u16string_view t = node->Text();
  const int pad = S(3);
  // The span includes its padding on both sides: text of 50 pixels makes 56 at 96 DPI.
  const int bw = WordWidth(c, t) + 2 * pad;
  if (f.Tape) f.Tape->Add(bw, lh, TMdFlowTape::kCode);
  auto box = [&](int l, int r) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(FStyle->CodeBgColor());
    c->Pen()->SetColor(FStyle->CodeBgColor());
    c->Pen()->SetWidth(1);
    c->RoundRect(TRect{l, f.Y - f.Scroll - 1, r, f.Y - f.Scroll + lh + 1}, 3, 3);
    // Back to a clear brush, so that the text drawn next does not fill its own background.
    c->Brush()->SetStyle(bsClear);
  };
  if (f.X > 0 && static_cast<int64_t>(f.X) + bw > f.Width) {
    f.X = 0;
    f.Y += lh;
  }
  // A span that already had text before it has just been moved to a new line, so the pieces below
  // all start at the left edge.
  if (bw > f.Width) {
    size_t pieceStart = 0;
    int pw = pad;
    auto finish = [&](size_t end) {
      std::u16string_view piece = std::u16string_view(t).substr(pieceStart, end - pieceStart);
      if (f.Draw) {
        box(f.Left, f.Left + pw + pad);
        c->TextOut(f.Left + pad, f.Y - f.Scroll, U8(piece));
      }
      RecordRun(c, f, piece, f.Left + pad, codeLh);
    };
    for (size_t i = 0; i < t.size();) {
      size_t n = CodePointLen(t, i);
      int cw = CharWidth(c, t.substr(i, n));
      // Room for the right padding is kept on every piece. With width 60, padding 3 and characters
      // of 8, six fit: pw is then 51, and 51 + 8 + 3 = 62 is too much. The test on pieceStart lets
      // one character through even when it does not fit; otherwise the loop would not end.
      if (static_cast<int64_t>(pw) + cw + pad > f.Width && i > pieceStart) {
        finish(i);
        f.X = 0;
        f.Y += lh;
        pieceStart = i;
        pw = pad;
        continue;  // the character is measured again for the new piece
      }
      pw += cw;
      i += n;
    }
    finish(t.size());
    // Following text continues after the last piece and its right padding.
    f.X = pw + pad;
  } else {
    if (f.Draw) {
      box(f.Left + f.X, f.Left + f.X + bw);
      c->TextOut(f.Left + f.X + pad, f.Y - f.Scroll, U8(t));
    }
    RecordRun(c, f, t, f.Left + f.X + pad, codeLh);
    f.X += bw;
  }
}

void TMdRenderer::FlowImage(TCanvas* c, const TMdNode* node, TFlow& f) {
  const int lh = LineHeight(c);
  if (f.Tape) f.Tape->SawImage = true;
  // Set before the call, since the resolver is foreign code that may change the canvas font;
  // LayoutBlock looks at this flag before a paragraph.
  if (OnResolveImage) FResolverRan = true;
  TGraphic* g = OnResolveImage ? OnResolveImage(std::u16string(node->URL())) : nullptr;
  if (g && !g->Empty()) {
    if (f.X > 0) {
      f.X = 0;
      f.Y += lh;
    }
    int iw = g->Width(), ih = g->Height();
    // Images are shrunk to the line but not enlarged: 800 by 400 on a line of 600 becomes 600 by
    // 300. A negative line width counts as zero.
    if (iw > f.Width) {
      ih = MulDiv(ih, std::max(f.Width, 0), iw);
      iw = std::max(f.Width, 0);
    }
    if (f.Draw) c->StretchDraw(TRect{f.Left, f.Y - f.Scroll, f.Left + iw, f.Y - f.Scroll + ih}, g);
    // The image has its lines to itself: the flow goes on at the left edge below it, after a small
    // gap.
    f.Y += ih + S(4);
    f.X = 0;
    return;
  }
  TFontKeeper keep(c);
  c->Font()->SetStyle(c->Font()->Style() + TFontStyles{fsItalic});
  c->Font()->SetColor(0x808080);
  // With no resolver, no graphic or an empty one, the image's text stands in for it and wraps like
  // other words.
  FlowWords(c, u"[image: " + std::u16string(node->Text()) + u"]", f);
}

void TMdRenderer::FlowCheckbox(TCanvas* c, const TMdNode* node, TFlow& f) {
  const int b = S(14);
  if (f.Draw) {
    TRect r{f.Left + f.X, f.Y - f.Scroll + 1, f.Left + f.X + b, f.Y - f.Scroll + 1 + b};
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(FStyle->CodeBgColor());
    c->Pen()->SetColor(FStyle->CheckboxColor());
    c->Pen()->SetWidth(1);
    c->Rectangle(r);
    if (node->Checked()) {
      c->Pen()->SetColor(FStyle->LinkColor());
      c->Pen()->SetWidth(S(2));
      c->MoveTo(r.Left + S(3), r.Top + b / 2);
      c->LineTo(r.Left + b / 2 - 1, r.Bottom - S(3));
      c->LineTo(r.Right - S(3), r.Top + S(3));
      c->Pen()->SetWidth(1);
    }
    c->Brush()->SetStyle(bsClear);
  }
  // An advance does not wrap, so its line height is not needed and zero will do.
  if (f.Tape) f.Tape->Add(b + S(4), 0, TMdFlowTape::kAdvance);
  f.X += b + S(4);
}

void TMdRenderer::FlowNode(TCanvas* c, const TMdNode* node, TFlow& f) {
  switch (node->NodeType()) {
    case ntText: FlowWords(c, node->Text(), f); return;
    case ntBold: case ntItalic: case ntBoldItalic: case ntStrikethrough: {
      TFontKeeper keep(c);
      TFontStyles add = node->NodeType() == ntBold ? TFontStyles{fsBold}
                        : node->NodeType() == ntItalic ? TFontStyles{fsItalic}
                        : node->NodeType() == ntBoldItalic ? TFontStyles{fsBold, fsItalic}
                                                           : TFontStyles{fsStrikeOut};
      // Adds to the style in force instead of replacing it, so bold inside italic comes out as
      // both.
      c->Font()->SetStyle(c->Font()->Style() + add);
      FlowChildren(c, node, f);
      return;
    }
    case ntLink: {
      // The height of the surrounding font is taken before the link's own style is set, as the
      // lines below advance by it.
      const int lh = LineHeight(c);
      const int sx = f.X, sy = f.Y;
      {
        TFontKeeper keep(c);
        c->Font()->SetColor(FStyle->LinkColor());
        c->Font()->SetStyle(c->Font()->Style() + TFontStyles{fsUnderline});
        FlowChildren(c, node, f);
      }
      // Areas come from painting alone, and links on lines outside the view get none until they
      // are painted.
      if (f.Draw && f.Layout) {
        auto add = [&](TRect r) { f.Layout->FLinkRects.push_back({r, std::u16string(node->URL()), const_cast<TMdNode*>(node)}); };
        if (f.Y == sy) {
          add({f.Left + sx, sy, f.Left + f.X, sy + lh});
        } else {
          add({f.Left + sx, sy, f.Left + f.Width, sy + lh});
          // A link from x 80 on the line at 0 to x 30 on the line at 40, with width 200 and line
          // height 20, gives 80 to 200 on the first line, 0 to 200 on the second and 0 to 30 on
          // the third. A line height of zero would keep this loop from ending, hence the test.
          for (int ly = sy + lh; lh > 0 && ly < f.Y; ly += lh) add({f.Left, ly, f.Left + f.Width, ly + lh});
          add({f.Left, f.Y, f.Left + f.X, f.Y + lh});
        }
      }
      return;
    }
    case ntInlineCode: FlowCode(c, node, f); return;
    case ntImage: FlowImage(c, node, f); return;
    case ntLineBreak: {
      const int lh = LineHeight(c);
      if (f.Tape) f.Tape->Add(0, lh, TMdFlowTape::kBreak);
      f.X = 0;
      f.Y += lh;
      return;
    }
    case ntCheckbox: FlowCheckbox(c, node, f); return;
    case ntFootnoteRef: {
      TFontKeeper keep(c);
      c->Font()->SetSize(MdRoundHalfEven(FStyle->BaseFont()->Size() * 0.7));
      c->Font()->SetColor(FStyle->LinkColor());
      const std::u16string s = u"[" + std::u16string(node->FootnoteId()) + u"]";
      // Drawn a little above the line as a superscript. The reference is not recorded, so it does
      // not appear in selected text.
      if (f.Draw) c->TextOut(f.Left + f.X, f.Y - f.Scroll - S(4), U8(s));
      const int w = WordWidth(c, s);
      if (f.Tape) f.Tape->Add(w, 0, TMdFlowTape::kAdvance);
      f.X += w;
      return;
    }
    case ntInlineHTML: {
      TFontKeeper keep(c);
      c->Font()->SetColor(0x808080);
      FlowWords(c, node->Text(), f);
      return;
    }
    default: return;
  }
}

// ---- layout pass -----------------------------------------------------------------------------------------

namespace {

// Spans that run down the page in order; others (a negative spacing) are dropped, so paints walk everything.
void KeepSpansIfOrdered(std::unordered_map<const TMdNode*, std::vector<std::pair<int, int>>>& all, const TMdNode* node) {
  auto it = all.find(node);
  if (it == all.end()) return;
  const auto& spans = it->second;
  // Spans such as 8 to 40 followed by 30 to 60 overlap, and the binary search in EachShownChild
  // would not work on them.
  for (size_t i = 0; i < spans.size(); ++i)
    if (spans[i].second < spans[i].first || (i > 0 && spans[i].first < spans[i - 1].second)) {
      // Ends the life of the vector that spans refers to, so the function has to return at once.
      all.erase(it);
      return;
    }
}

}  // namespace

TMdRenderedLayout* TMdRenderer::Layout(TCanvas* aCanvas, TMdNode* aDocument, int32_t aWidth, int32_t aDPI,
                                       TMdRenderedLayout* aPrevious) {
  return LayoutTop(aCanvas, aDocument, aWidth, aDPI, INT_MAX, aPrevious);
}

// The caller owns the returned layout. Blocks are laid out one after another until one has ended
// below aExactTo; Complete can do the rest later, and the total height is an estimate until then.
TMdRenderedLayout* TMdRenderer::LayoutTop(TCanvas* aCanvas, TMdNode* aDocument, int32_t aWidth, int32_t aDPI,
                                          int32_t aExactTo, TMdRenderedLayout* aPrevious) {
  // Must come first, as both keys below read FDPI.
  FDPI = aDPI;
  auto result = std::make_unique<TMdRenderedLayout>();
  std::string key = MeasureKey(aCanvas, aDocument);
  if (aPrevious && aPrevious->FMeasures && aPrevious->FMeasures->Key == key) {
    // Moved, not shared: the previous layout loses its measures. Complete then returns at once for
    // it, and Paint gives it an empty cache.
    result->FMeasures = std::move(aPrevious->FMeasures);
  } else {
    result->FMeasures = std::make_shared<TMdMeasureCache>();
    result->FMeasures->Key = std::move(key);
  }
  result->FGeometryKey = GeometryKey(aCanvas, aDocument, aWidth);
  // Clears the working pointers on every way out, exceptions included. They point into the cache
  // owned by the layout, which may be gone by the next call.
  struct TEnd {
    TMdRenderer* R;
    ~TEnd() {
      R->FTapes = nullptr;
      R->FFonts = nullptr;
      R->FMeasuring = nullptr;
    }
  } end{this};
  FMeasuring = result->FMeasures.get();
  // The cursors go back to the start, so the flows and notes of this run are matched against those
  // of the previous one.
  FMeasuring->NextNote = 0;
  FTapes = &result->FMeasures->Tapes;
  FTapes->Next = 0;
  FTapes->SawImage = false;
  FFonts = &result->FMeasures->LayoutFonts;
  result->FBlockRects.reserve(result->FMeasures->BlockCount);
  result->FWidth = aWidth;
  result->FDPI = aDPI;
  result->FResumeIndex = 0;
  result->FResumeY = Spacing();
  LayoutRoot(aCanvas, aDocument, result.get(), aExactTo, INT_MAX);
  return result.release();
}

void TMdRenderer::Complete(TCanvas* aCanvas, TMdRenderedLayout* aLayout, TMdNode* aDocument, int32_t aBlocks) {
  // Without measures, taken over by a later layout or cleared, there is nothing to go on from.
  if (aLayout->IsComplete() || !aLayout->FMeasures) return;
  struct TEnd {
    TMdRenderer* R;
    int DPI;
    ~TEnd() {
      R->FTapes = nullptr;
      R->FFonts = nullptr;
      R->FMeasuring = nullptr;
      R->FDPI = DPI;
    }
  } end{this, FDPI};
  // The measures go on in the order the layout met the blocks.
  FDPI = aLayout->FDPI;
  FMeasuring = aLayout->FMeasures.get();
  FTapes = &aLayout->FMeasures->Tapes;
  FFonts = &aLayout->FMeasures->LayoutFonts;
  LayoutRoot(aCanvas, aDocument, aLayout, INT_MAX, aBlocks);
}

void TMdRenderer::LayoutRoot(TCanvas* c, TMdNode* aDocument, TMdRenderedLayout* r, int aExactTo, int aBlocks) {
  FQuoteDepth = 0;
  FResolverRan = false;
  SetBaseFont(c);
  // Position and index come from the layout, so the same code serves a first pass and each
  // continuation.
  int y = r->FResumeY;
  const int x = S(8), w = r->FWidth - S(16);
  const int n = aDocument ? aDocument->ChildCount() : 0;
  int k = r->FResumeIndex;
  if (n > 0) {
    // The reference stays valid while nested containers add their own entries, because an
    // unordered_map does not move its elements.
    std::vector<std::pair<int, int>>& spans = r->FSpans[aDocument];
    if (k == 0) {
      spans.clear();
      spans.reserve(n);
    }
    // An exception (from an image resolver) leaves the layout where this pass found it, to be resumed again.
    struct TUndo {
      // The resume fields are written after the loop, so on an exception only the boxes and spans
      // need cutting back.
      TMdRenderedLayout* R;
      std::vector<std::pair<int, int>>& Spans;
      size_t Boxes, SpanCount;
      bool Done = false;
      ~TUndo() {
        if (Done) return;
        R->FBlockRects.resize(Boxes);
        Spans.resize(SpanCount);
      }
    } undo{r, spans, r->FBlockRects.size(), spans.size()};
    TMdNode* const* children = aDocument->Children().begin();
    // At least one block per call, so repeated calls with zero still make progress; the 64-bit sum
    // allows INT_MAX for all blocks.
    const int last = static_cast<int>(std::min<int64_t>(n, int64_t{k} + std::max(aBlocks, 1)));
    for (; k < last && y <= aExactTo; ++k) {
      const int top = y;
      LayoutBlock(c, children[k], x, w, y, r);
      spans.emplace_back(top, y);
    }
    // From here on the destructor must leave Spans alone, as the next line may erase that vector.
    undo.Done = true;
    KeepSpansIfOrdered(r->FSpans, aDocument);
  }
  r->FResumeY = y;
  if (k < n) {
    // The rest is estimated at the mean height of the blocks laid out so far.
    r->FResumeIndex = k;
    // With a spacing of 8 and 10 of 100 blocks ending at 1008, the mean is 1000 / 10 = 100 and the
    // total 1008 + 90 * 100 = 10008. Before the first block, a line height plus spacing serves as
    // the mean.
    const int64_t laid = y - Spacing();
    const int64_t mean = k > 0 ? std::max<int64_t>(laid / k, 0) : LineHeight(c) + Spacing();
    r->FTotalHeight = static_cast<int32_t>(std::min<int64_t>(y + mean * (n - k), INT_MAX));
  } else {
    r->FResumeIndex = -1;
    r->FTotalHeight = y;
    r->FMeasures->BlockCount = r->FBlockRects.size();
  }
  SetBaseFont(c);
}

std::vector<std::pair<int, int>>* TMdRenderer::SpansToFill(const TMdNode* node, TMdRenderedLayout* r) {
  // A paint walks a shown container with few children whole.
  if (!r || (node->NodeType() != ntDocument && node->ChildCount() < 16)) return nullptr;
  std::vector<std::pair<int, int>>& spans = r->FSpans[node];
  // Emptied first, so spans left by an interrupted pass do not mix with the new ones.
  spans.clear();
  spans.reserve(node->ChildCount());
  return &spans;
}


void TMdRenderer::LayoutChildren(TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r) {
  std::vector<std::pair<int, int>>* spans = SpansToFill(node, r);
  for (TMdNode* child : node->Children()) {
    // The span runs from the block's start to where the next begins, so it includes the spacing
    // below.
    const int top = y;
    LayoutBlock(c, child, x, w, y, r);
    if (spans) spans->emplace_back(top, y);
  }
  if (spans) KeepSpansIfOrdered(r->FSpans, node);
}

TMdRenderer::TGrid TMdRenderer::TableGrid(TCanvas* c, const TMdNode* table, int w) {
  TGrid g;
  if (table->ChildCount() == 0 || table->GetChild(0)->ChildCount() == 0) return g;
  const int pad = S(6);
  // The first row sets the number of columns: cells beyond it in later rows are ignored, and
  // shorter rows leave columns empty.
  g.Columns = table->GetChild(0)->ChildCount();
  std::vector<int64_t> widths(g.Columns, S(40));
  const TFontStyles saved = c->Font()->Style();
  for (const TMdNode* row : table->Children()) {
    // Header cells are measured in bold, as they are painted; otherwise a header could need more
    // room than its column was given.
    c->Font()->SetStyle(row->IsHeader() ? TFontStyles{fsBold} : TFontStyles{});
    const int n = std::min(row->ChildCount(), g.Columns);
    for (int i = 0; i < n; ++i)
      widths[i] = std::max<int64_t>(widths[i], int64_t{NaturalWidth(c, row->GetChild(i))} + 2 * pad);
  }
  c->Font()->SetStyle(saved);
  int64_t sum = 0;
  for (int64_t v : widths) sum += v;
  g.Widths.resize(g.Columns);
  // Scales the columns so that together they take the table's width, apart from rounding: wishes
  // of 100 and 300 in a width of 200 become 50 and 150. Half the sum is added before dividing to
  // round to the nearest pixel, and taken off instead when the product is negative.
  for (int i = 0; i < g.Columns; ++i)
    g.Widths[i] = sum > 0 ? static_cast<int>((widths[i] * w + (widths[i] * w >= 0 ? sum / 2 : -sum / 2)) / sum)
                          : static_cast<int>(widths[i]);
  return g;
}

int TMdRenderer::RowHeight(TCanvas* c, const TMdNode* row, const TGrid& g) {
  const int pad = S(6);
  const TFontStyles saved = c->Font()->Style();
  c->Font()->SetStyle(row->IsHeader() ? TFontStyles{fsBold} : TFontStyles{});
  int h = LineHeight(c);
  const int n = std::min(row->ChildCount(), g.Columns);
  for (int i = 0; i < n; ++i) {
    // PaintTable computes the same text width. The two must stay equal, or the text would wrap
    // differently from the height reserved for it.
    int tw = std::max(g.Widths[i] - 2 * pad, S(8));
    h = std::max(h, MeasuredHeight(c, row->GetChild(i), tw));
  }
  c->Font()->SetStyle(saved);
  return h + 2 * pad;
}

// Moves y past the block, spacing included, and notes its box. PaintBlock repeats these steps on
// its own, so a change to a height or gap here has to be made there too, or the spans would no
// longer match what is drawn.
void TMdRenderer::LayoutBlock(TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r) {
  const int p = Spacing();
  auto box = [&](int top, int h) { r->FBlockRects.push_back({TRect{x, top, x + w, top + h}, node}); };
  switch (node->NodeType()) {
    case ntHeading: {
      SetHeadingFont(c, node->HeadingLevel());
      y += p / 2;
      int h = MeasuredHeight(c, node, w);
      box(y, h);
      y += h + p;
      SetBaseFont(c);
      return;
    }
    case ntParagraph: {
      // Every block leaves the base font on the canvas; only an image resolver could have changed it.
      if (FResolverRan) SetBaseFont(c);
      FResolverRan = false;
      int h = MeasuredHeight(c, node, w);
      box(y, h);
      y += h + p;
      return;
    }
    case ntBlockquote: {
      // The quote has no box of its own; its children add theirs, shifted and narrowed by the
      // indent.
      int q = S(FStyle->BlockquoteIndent());
      LayoutChildren(c, node, x + q, w - q, y, r);
      return;
    }
    case ntCodeBlock: case ntHTMLBlock: {
      SetCodeFont(c);
      // Code lines are not wrapped, so the height follows from their number: 3 lines of 16 pixels
      // with padding 8 make 64.
      int h = CodeLineCount(node->Text()) * LineHeight(c) + 2 * S(8);
      box(y, h);
      y += h + p;
      SetBaseFont(c);
      return;
    }
    case ntOrderedList: case ntUnorderedList: {
      int i = S(FStyle->ListIndent());
      std::vector<std::pair<int, int>>* spans = SpansToFill(node, r);
      for (TMdNode* item : node->Children()) {
        const int top = y;
        // Goes straight to the item's children, past LayoutBlock. Each item still gets a span in
        // the list, by which a long list can be painted in part.
        LayoutChildren(c, item, x + i, w - i, y, r);
        if (spans) spans->emplace_back(top, y);  // elements of the map stay where they are while it grows
      }
      if (spans) KeepSpansIfOrdered(r->FSpans, node);
      return;
    }
    case ntListItem: LayoutChildren(c, node, x, w, y, r); return;
    case ntTable: {
      SetBaseFont(c);
      TGrid g = TableGrid(c, node, w);
      if (g.Columns == 0) return;
      int top = y;
      std::vector<std::pair<int, int>>* spans = SpansToFill(node, r);
      for (const TMdNode* row : node->Children()) {
        const int rowTop = y;
        y += RowHeight(c, row, g);
        if (spans) spans->emplace_back(rowTop, y);
      }
      if (spans) KeepSpansIfOrdered(r->FSpans, node);
      // Added after the rows, when the bottom is known. It covers the whole table; rows get spans
      // but no boxes.
      r->FBlockRects.push_back({TRect{x, top, x + w, y}, node});
      y += p;
      SetBaseFont(c);
      return;
    }
    case ntHorizontalRule:
      y += p;
      box(y, 2);
      y += p + 2;
      return;
    case ntFootnoteDefinition: {
      SetFootnoteFont(c);
      int h = FootnoteHeight(c, node, w);
      box(y, h);
      y += h + p / 2;
      SetBaseFont(c);
      return;
    }
    default: return;
  }
}

// ---- paint pass ------------------------------------------------------------------------------------------

namespace {

// Lists the font properties the measures depend on. Colours are missing on purpose, so a change of
// colour alone keeps the measures.
std::string FontsKey(const TMdRenderStyle* style) {
  auto styles = [](TFontStyles st) { return std::to_string(st.Bits() & 0xF); };
  const TFont* base = style->BaseFont();
  std::string k = base->Name() + ' ' + std::to_string(base->Height()) + ' ' + std::to_string(base->Size()) + ' ' +
                  styles(base->Style()) + ' ' + style->MonoFontName();
  for (int level = 1; level <= 6; ++level) {
    const TMdHeadingFont* h = style->GetHeading(level);
    k += ' ' + h->FontName() + ' ' + std::to_string(h->FontSize()) + ' ' + styles(h->FontStyle());
  }
  return k;
}

}  // namespace

// The document enters by address, not by content, so measures are meant to be carried over only
// between layouts of an unchanged tree.
std::string TMdRenderer::MeasureKey(const TCanvas* c, const TMdNode* document) const {
  return std::to_string(reinterpret_cast<uintptr_t>(document)) + ' ' +
         std::to_string(reinterpret_cast<uintptr_t>(c)) + ' ' + typeid(*c).name() + ' ' + std::to_string(FDPI) +
         ' ' + FontsKey(FStyle);
}

std::string TMdRenderer::GeometryKey(const TCanvas* c, const TMdNode* document, int width) const {
  // Adds what MeasureKey leaves out because it shifts blocks: width, spacing and indents. The
  // canvas counts by type alone, so the spans also serve another canvas of the same class.
  return std::to_string(reinterpret_cast<uintptr_t>(document)) + ' ' + typeid(*c).name() + ' ' +
         std::to_string(width) + ' ' + std::to_string(FDPI) + ' ' + std::to_string(FStyle->ParagraphSpacing()) +
         ' ' + std::to_string(FStyle->ListIndent()) + ' ' + std::to_string(FStyle->BlockquoteIndent()) + ' ' +
         FontsKey(FStyle);
}

template <class F>
void TMdRenderer::EachShownChild(TMdNode* node, int& y, F&& paint) {
  const std::vector<std::pair<int, int>>* spans = nullptr;
  if (FShownSpans) {
    auto it = FShownSpans->find(node);
    // An unfinished layout has the spans of its first top-level blocks only: a paint shows no more.
    if (it != FShownSpans->end() &&
        (it->second.size() == static_cast<size_t>(node->ChildCount()) || node == FPartialRoot))
      spans = &it->second;
  }
  // Without usable spans each child is visited. The callback then decides for itself what to draw
  // and moves y on.
  if (!spans) {
    int k = 0;
    for (TMdNode* child : node->Children()) paint(child, k++);
    return;
  }
  if (spans->empty()) return;
  // The spans run down the page, so the children the clip shows are one run of them.
  auto shown = std::partition_point(spans->begin(), spans->end(), [&](const std::pair<int, int>& span) {
    // Finds the first child that does not end above the clip. For spans 8 to 40, 40 to 90 and 90
    // to 120, scroll 50 and a clip from 0 to 30, the ends are -10, 40 and 70, so the search starts
    // with the second; the third begins at 40, below the clip, and the loop stops.
    return span.second - FScrollY < FClip.Top;
  });
  TMdNode* const* children = node->Children().begin();
  for (; shown != spans->end() && shown->first - FScrollY <= FClip.Bottom; ++shown) {
    // Nothing of a child is drawn outside its span.
    if (!Visible(shown->first, shown->second)) continue;
    const size_t k = static_cast<size_t>(shown - spans->begin());
    // Skipped children did not move y, so it is set from the span.
    y = shown->first;
    paint(children[k], static_cast<int>(k));
  }
  // Leaves y at the container's end even when its last children were skipped, since quote bars and
  // the blocks that follow depend on it.
  y = spans->back().second;
}

void TMdRenderer::Paint(TCanvas* aCanvas, TMdRenderedLayout* aLayout, TMdNode* aDocument, int32_t aScrollY,
                        const TRect& aClipRect, int32_t aWidth) {
  if (!aLayout->FMeasures) aLayout->FMeasures = std::make_shared<TMdMeasureCache>();
  TMdMeasureCache& measures = *aLayout->FMeasures;
  // Widths taken on another canvas may be wrong here, so the tables start empty.
  if (measures.PaintCanvas != aCanvas || measures.PaintCanvasType != &typeid(*aCanvas)) {
    measures.PaintFonts = {};
    measures.PaintCanvas = aCanvas;
    measures.PaintCanvasType = &typeid(*aCanvas);
  }
  const std::string geometry = GeometryKey(aCanvas, aDocument, aWidth);
  // The character map does not depend on scrolling: it is built, when asked for, once per geometry.
  std::string textKey = geometry + ' ' + std::to_string(reinterpret_cast<uintptr_t>(aCanvas));
  // The canvas address is part of this key because the callback below draws its measures from that
  // very canvas.
  if (textKey != aLayout->FTextKey) {
    aLayout->FCharMap.clear();
    aLayout->FPlainText.clear();
    aLayout->FTextKey = std::move(textKey);
    // Captures raw pointers: renderer, canvas, layout and document must still exist when the text
    // is asked for. The resolution is copied, as the renderer may have moved on to another by
    // then.
    aLayout->FBuildText = [this, aCanvas, aLayout, aDocument, aWidth, dpi = FDPI] {
      RecordText(aCanvas, aLayout, aDocument, aWidth, dpi);
    };
  }
  // Refilled by the links this paint draws, so HitTest knows those and no others.
  aLayout->FLinkRects.clear();
  FScrollY = aScrollY;
  FClip = aClipRect;
  FQuoteDepth = 0;
  struct TEnd {
    TMdRenderer* R;
    ~TEnd() {
      R->FShownSpans = nullptr;
      R->FPartialRoot = nullptr;
      R->FFonts = nullptr;
    }
  } end{this};
  // Spans from a layout with another width, style or resolution would point to wrong places;
  // without them the paint walks the whole tree.
  FShownSpans = geometry == aLayout->FGeometryKey ? &aLayout->FSpans : nullptr;
  // Permits EachShownChild to use an incomplete span list for the document itself; for other
  // containers a short list is ignored.
  FPartialRoot = aLayout->IsComplete() ? nullptr : aDocument;
  FFonts = &measures.PaintFonts;
  SetBaseFont(aCanvas);
  aCanvas->Brush()->SetStyle(bsClear);
  int y = Spacing();
  if (aDocument) PaintChildren(aCanvas, aDocument, S(8), aWidth - S(16), y, aLayout);
  aCanvas->Brush()->SetStyle(bsSolid);
}

void TMdRenderer::RecordText(TCanvas* aCanvas, TMdRenderedLayout* aLayout, TMdNode* aDocument, int aWidth,
                             int aDPI) {
  // Asked for at any time: what a paint or a layout relies on is put back afterwards, the canvas's tools too.
  struct TKeep {
    // Kept by a destructor, so the renderer and canvas also recover when an image resolver throws
    // during the walk.
    TMdRenderer* R;
    TCanvas* C;
    int DPI, ScrollY, QuoteDepth;
    TRect Clip;
    const std::unordered_map<const TMdNode*, std::vector<std::pair<int, int>>>* Spans;
    TMdFlowTape* Tapes;
    TMdFontTables* Fonts;
    TFont Font;
    TBrushStyle BrushStyle;
    TColor BrushColor, PenColor;
    int PenWidth;
    TKeep(TMdRenderer* r, TCanvas* c)
        : R(r), C(c), DPI(r->FDPI), ScrollY(r->FScrollY), QuoteDepth(r->FQuoteDepth), Clip(r->FClip),
          Spans(r->FShownSpans), Tapes(r->FTapes), Fonts(r->FFonts), BrushStyle(c->Brush()->Style()),
          BrushColor(c->Brush()->Color()), PenColor(c->Pen()->Color()), PenWidth(c->Pen()->Width()) {
      Font.Assign(c->Font());
    }
    ~TKeep() {
      R->FRecordText = false;
      R->FDPI = DPI;
      R->FScrollY = ScrollY;
      R->FQuoteDepth = QuoteDepth;
      R->FClip = Clip;
      R->FShownSpans = Spans;
      R->FTapes = Tapes;
      R->FFonts = Fonts;
      C->Font()->Assign(&Font);
      C->Brush()->SetStyle(BrushStyle);
      C->Brush()->SetColor(BrushColor);
      C->Pen()->SetColor(PenColor);
      C->Pen()->SetWidth(PenWidth);
    }
  } keep(this, aCanvas);
  FDPI = aDPI;
  FRecordText = true;
  FQuoteDepth = 0;
  // No spans, so each block is visited and the text is complete, not just the visible part.
  FShownSpans = nullptr;
  // The flows of a paint come in another order than those of a layout and must not touch its tape.
  FTapes = nullptr;
  // The paint tables are used only when they belong to this canvas; otherwise each width is
  // measured directly.
  FFonts = aLayout->FMeasures && aLayout->FMeasures->PaintCanvas == aCanvas &&
                   aLayout->FMeasures->PaintCanvasType == &typeid(*aCanvas)
               ? &aLayout->FMeasures->PaintFonts
               : nullptr;
  aLayout->FCharMap.clear();
  aLayout->FPlainText.clear();
  SetBaseFont(aCanvas);
  int y = Spacing();
  if (aDocument) PaintChildren(aCanvas, aDocument, S(8), aWidth - S(16), y, aLayout);
}

void TMdRenderer::PaintChildren(TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r) {
  EachShownChild(node, y, [&](TMdNode* child, int) {
    PaintBlock(c, child, x, w, y, r);
    // Text blocks end with a line break in the recorded text. Lists and quotes get theirs from the
    // blocks inside them, and tables add one per row.
    if (!FRecordText) return;
    switch (child->NodeType()) {
      case ntHeading: case ntParagraph: case ntCodeBlock: case ntHorizontalRule: case ntHTMLBlock:
      case ntFootnoteDefinition: r->FPlainText += u"\r\n"; break;
      default: break;
    }
  });
}

void TMdRenderer::PaintCodeLines(TCanvas* c, const TMdNode* node, int x, int y, int pad, int lh, bool highlight) {
  // The code background decides between the two sets of token colours; the text colour is not
  // looked at.
  const bool dark = MdLuminance(FStyle->ResolveColor(FStyle->CodeBgColor())) < 128;
  int ly = y + pad - FScrollY;
  for (std::u16string_view line : MdSplitCodeLines(node->Text())) {
    if (!highlight) {
      c->TextOut(x + pad, ly, U8(line));
    } else {
      int tx = x + pad;
      const TFontStyles base = c->Font()->Style();
      const TColor baseColor = c->Font()->Color();
      for (const TMdToken& t : TMdHighlighter::Tokenize(line, node->Language())) {
        TFontStyles st;
        c->Font()->SetColor(TokenColor(t.Kind, dark, FStyle->CodeTextColor(), st));
        c->Font()->SetStyle(st);
        std::string s = U8(t.Text);
        // Tokens are set end to end, each advancing by its width in its own style, as bold
        // keywords may be wider than plain ones.
        c->TextOut(tx, ly, s);
        tx += c->TextWidth(s);
      }
      c->Font()->SetStyle(base);
      c->Font()->SetColor(baseColor);
    }
    ly += lh;
  }
}

void TMdRenderer::PaintTable(TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r) {
  SetBaseFont(c);
  const int pad = S(6);
  TGrid g = TableGrid(c, node, w);
  if (g.Columns == 0) return;
  std::vector<int> e(g.Columns + 1);
  e[0] = x;
  // Column edges as running sums: x = 8 with widths 50 and 150 gives 8, 58 and 208. There is one
  // edge more than there are columns.
  for (int i = 0; i < g.Columns; ++i) e[i + 1] = e[i] + g.Widths[i];
  SetBaseFont(c);
  const int top = y;
  EachShownChild(node, y, [&](const TMdNode* row, int) {
    // Computed for hidden rows too, as y has to move past them.
    const int rh = RowHeight(c, row, g);
    const bool visible = Visible(y, y + rh);
    if (visible && row->IsHeader()) {
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(FStyle->TableHeaderBgColor());
      c->FillRect(TRect{x, y - FScrollY, e[g.Columns], y + rh - FScrollY});
    }
    c->Brush()->SetStyle(bsClear);
    const int n = std::min(row->ChildCount(), g.Columns);
    for (int i = 0; i < n; ++i) {
      if (!visible && !FRecordText) break;
      const TMdNode* cell = row->GetChild(i);
      c->Font()->SetStyle(row->IsHeader() ? TFontStyles{fsBold} : TFontStyles{});
      const int cwid = g.Widths[i];
      const int tw = std::max(cwid - 2 * pad, S(8));
      int cx = e[i] + pad;
      if (cell->Align() != mdaLeft) {
        int nw = NaturalWidth(c, cell);
        // Cells whose text fits on one line are shifted; wrapped ones stay at the left. In a
        // column of 100 with padding 6, text of 40 starts at 30 when centred and at 100 - 6 - 40 =
        // 54 when right-aligned.
        if (nw < tw) cx = cell->Align() == mdaCenter ? e[i] + (cwid - nw) / 2 : e[i + 1] - pad - nw;
      }
      TFlow f;
      f.Y = y + pad;
      f.Left = cx;
      f.Width = tw;
      f.Scroll = FScrollY;
      f.Draw = visible;
      f.Layout = r;
      FlowChildren(c, cell, f);
      if (i < n - 1 && FRecordText) r->FPlainText += u'\t';
    }
    c->Font()->SetStyle({});
    if (FRecordText) r->FPlainText += u"\r\n";
    if (visible) {
      c->Pen()->SetColor(FStyle->TableBorderColor());
      c->Pen()->SetWidth(1);
      c->MoveTo(x, y + rh - FScrollY);
      c->LineTo(e[g.Columns], y + rh - FScrollY);
      // One line more than there are columns, to close the right side. Each row draws its sides
      // and bottom, and the table's top line follows once after the rows.
      for (int i = 0; i <= g.Columns; ++i) {
        c->MoveTo(e[i], y - FScrollY);
        c->LineTo(e[i], y + rh - FScrollY);
      }
    }
    y += rh;
  });
  if (Visible(top, y)) {
    c->Pen()->SetColor(FStyle->TableBorderColor());
    c->Pen()->SetWidth(1);
    c->MoveTo(x, top - FScrollY);
    c->LineTo(x + w, top - FScrollY);
  }
  y += Spacing();
  SetBaseFont(c);
}

void TMdRenderer::PaintBlock(TCanvas* c, TMdNode* node, int x, int w, int& y, TMdRenderedLayout* r) {
  const int p = Spacing();
  // Takes y by reference, so it must be called after y has reached the text and before it moves
  // past the block.
  auto flowInline = [&](bool visible) {
    // Out of view, a paint only needs the heights.
    if (!visible && !FRecordText) return;
    TFlow f;
    f.Y = y;
    f.Left = x;
    f.Width = w;
    f.Scroll = FScrollY;
    f.Draw = visible;
    f.Layout = r;
    FlowChildren(c, node, f);
  };
  switch (node->NodeType()) {
    case ntHeading: {
      SetHeadingFont(c, node->HeadingLevel());
      y += p / 2;
      int h = MeasuredHeight(c, node, w);
      bool visible = Visible(y, y + h);
      flowInline(visible);
      if (visible && node->HeadingLevel() < 3) {
        c->Pen()->SetColor(FStyle->HRColor());
        c->Pen()->SetWidth(1);
        c->MoveTo(x, y + h + 2 - FScrollY);
        c->LineTo(x + w, y + h + 2 - FScrollY);
      }
      y += h + p;
      SetBaseFont(c);
      return;
    }
    case ntParagraph: {
      SetBaseFont(c);
      int h = MeasuredHeight(c, node, w);
      bool visible = Visible(y, y + h);
      // Measuring may have run an image resolver, which could have changed the font.
      SetBaseFont(c);
      flowInline(visible);
      y += h + p;
      return;
    }
    case ntBlockquote: {
      const int q = S(FStyle->BlockquoteIndent());
      const int top = y;
      const TColor saved = c->Font()->Color();
      c->Font()->SetColor(FStyle->BlockquoteTextColor());
      // The depth makes each SetBaseFont among the children pick the quote colour; setting the
      // font's colour once would be undone by the first of them. A counter also copes with nested
      // quotes.
      ++FQuoteDepth;
      PaintChildren(c, node, x + q, w - q, y, r);
      --FQuoteDepth;
      c->Font()->SetColor(saved);
      if (Visible(top, y)) {
        c->Pen()->SetColor(FStyle->BlockquoteBorderColor());
        c->Pen()->SetWidth(S(3));
        c->MoveTo(x + S(4), top - FScrollY);
        // The bar stops one spacing earlier, to leave out the gap below the last block.
        c->LineTo(x + S(4), y - p - FScrollY);
        c->Pen()->SetWidth(1);
      }
      return;
    }
    case ntCodeBlock: case ntHTMLBlock: {
      SetCodeFont(c);
      if (node->NodeType() == ntHTMLBlock) c->Font()->SetColor(FStyle->BlockquoteTextColor());
      const int pad = S(8), lh = LineHeight(c);
      const int h = CodeLineCount(node->Text()) * lh + 2 * pad;
      if (Visible(y, y + h)) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(FStyle->CodeBgColor());
        c->Pen()->SetColor(FStyle->CodeBgColor());
        c->Pen()->SetWidth(1);
        c->RoundRect(TRect{x, y - FScrollY, x + w, y + h - FScrollY}, 4, 4);
        c->Brush()->SetStyle(bsClear);
        PaintCodeLines(c, node, x, y, pad, lh, node->NodeType() == ntCodeBlock && !node->Language().empty());
      }
      y += h + p;
      SetBaseFont(c);
      return;
    }
    case ntOrderedList: case ntUnorderedList: {
      const int i = S(FStyle->ListIndent());
      EachShownChild(node, y, [&](TMdNode* item, int k) {
        // A list may start at the largest number the parser takes; its later items count on past it.
        const int64_t number = int64_t{node->ListStart()} + k;
        const int top = y;
        PaintChildren(c, item, x + i, w - i, y, r);
        // The marker comes after the item's children, when y shows how far the item reaches. They
        // may have left another font, so the base font is set again.
        if (Visible(top, y)) {
          SetBaseFont(c);
          c->Brush()->SetStyle(bsClear);
          if (node->NodeType() == ntUnorderedList) {
            c->TextOut(x + S(4), top - FScrollY, "\u2022");
          } else {
            std::string s = std::to_string(number) + ".";
            // Right-aligned, so that numbers of different length end at the same place: with an
            // indent of 24 and a text of 16, it starts 24 - 16 - 4 = 4 pixels in.
            c->TextOut(x + i - c->TextWidth(s) - S(4), top - FScrollY, s);
          }
        }
      });
      return;
    }
    case ntListItem: PaintChildren(c, node, x, w, y, r); return;
    case ntTable: PaintTable(c, node, x, w, y, r); return;
    case ntHorizontalRule:
      y += p;
      if (Visible(y, y + 2)) {
        c->Pen()->SetColor(FStyle->HRColor());
        c->Pen()->SetWidth(1);
        c->MoveTo(x, y - FScrollY);
        c->LineTo(x + w, y - FScrollY);
      }
      y += p + 2;
      return;
    case ntFootnoteDefinition: {
      SetFootnoteFont(c);
      c->Font()->SetColor(0x808080);
      // Must be built exactly as in FootnoteHeight, since the layout's height was measured from
      // that text.
      std::u16string s = u"[" + std::u16string(node->FootnoteId()) + u"] " + MdPlainText(node);
      int h = WrappedTextHeight(c, s, w);
      if (Visible(y, y + h)) {
        TRect rr{x, y - FScrollY, x + w, y + h - FScrollY};
        c->DrawText(U8(s), rr, DT_WORDBREAK | DT_NOPREFIX);
      }
      y += h + p / 2;
      SetBaseFont(c);
      return;
    }
    default: return;
  }
}

TMdHitTestResult TMdRenderer::HitTest(const TMdRenderedLayout* aLayout, int32_t aX, int32_t aY) const {
  TMdHitTestResult result;
  if (!aLayout) return result;
  // Link areas are in document coordinates, so the caller has to add the scroll offset to a mouse
  // position. The first area that contains the point wins.
  for (const TMdLinkRect& l : aLayout->LinkRects())
    if (l.Rect.Contains({aX, aY})) {
      result.Node = l.Node;
      result.URL = l.URL;
      result.IsLink = true;
      break;
    }
  return result;
}

}  // namespace zant::complib
