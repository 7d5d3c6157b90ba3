// The raster canvas: GDI-style drawing on a TBitmap's pixels with cairo, text with Pango.
#include <cairo.h>
#include <hb-aat.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vcl/Graphics.h"

namespace vcl {

namespace {

void SetColor(cairo_t* cr, TColor c) {
  TColor rgb = ColorToRGB(c);
  cairo_set_source_rgb(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0);
}

// Paths are built clockwise on screen so that a non-zero fill of several shapes is their union.
void RoundRectPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  rx = std::min(rx, (r - l) / 2);
  ry = std::min(ry, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a1, double a2) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a1, a2);
    cairo_restore(cr);
  };
  corner(r - rx, t + ry, -M_PI / 2, 0);
  corner(r - rx, b - ry, 0, M_PI / 2);
  corner(l + rx, b - ry, M_PI / 2, M_PI);
  corner(l + rx, t + ry, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void PolygonPath(cairo_t* cr, std::vector<TPoint> pts, double offset) {
  if (pts.size() < 2) return;
  long long area = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const TPoint &a = pts[i], &b = pts[(i + 1) % pts.size()];
    area += static_cast<long long>(a.X) * b.Y - static_cast<long long>(b.X) * a.Y;
  }
  if (area < 0) std::reverse(pts.begin(), pts.end());
  cairo_new_sub_path(cr);
  cairo_move_to(cr, pts[0].X + offset, pts[0].Y + offset);
  for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].X + offset, pts[i].Y + offset);
  cairo_close_path(cr);
}

void RegionPath(cairo_t* cr, const TRegion& rgn) {
  for (const TRegion::TShape& s : rgn.Shapes()) {
    switch (s.Kind) {
      case TRegion::TShapeKind::Rect:
        cairo_rectangle(cr, s.Bounds.Left, s.Bounds.Top, s.Bounds.Width(), s.Bounds.Height());
        break;
      case TRegion::TShapeKind::RoundRect:
        RoundRectPath(cr, s.Bounds.Left, s.Bounds.Top, s.Bounds.Right, s.Bounds.Bottom, s.EllipseWidth / 2.0,
                      s.EllipseHeight / 2.0);
        break;
      case TRegion::TShapeKind::Polygon:
        PolygonPath(cr, s.Points, 0);
        break;
    }
  }
}

}  // namespace

// ---- measuring text by glyphs -------------------------------------------------------------------------------
//
// A Pango layout itemizes and shapes its text whole, which costs tens of microseconds, and text layout measures
// thousands of distinct words. Plain text (Latin or script-neutral characters that the font itself holds) shapes
// to the sum of its characters' advances plus the kerning of each neighbouring pair, as long as the lookups that
// shaping applies for the script do nothing else to those glyphs. So each character and each pair is shaped
// alone once, with the analysis Pango gives the font, and kept for the thread (Pango's font map is per thread).
// Text that a lookup may change as a whole (ligatures, contextual rules, kerning that also moves the second
// glyph) is shaped whole with that analysis; anything else (other scripts, marks, controls, invalid UTF-8,
// characters from fallback fonts) is measured with a layout, as a layout would draw it.

namespace {

PangoLayout* MakeLayout(cairo_t* cr, const TFont& font, const std::string& text);

constexpr int32_t kUnmeasured = INT32_MIN;
constexpr int32_t kShapeWhole = INT32_MIN + 1;  // shape the text whole with the font's analysis
constexpr int32_t kUseLayout = INT32_MIN + 2;   // only a layout measures the text as it is drawn
constexpr char32_t kAsciiFirst = 0x20, kAsciiLast = 0x7E;
constexpr size_t kAscii = kAsciiLast - kAsciiFirst + 1;
constexpr size_t kMaxCachedText = 64, kMaxEntries = 100000;
constexpr size_t kMaxFonts = 64;

bool IsAscii(char32_t c) { return c >= kAsciiFirst && c <= kAsciiLast; }

// Big-endian reads from an OpenType table; any read past its end marks the reader failed and yields 0.
class TOtTable {
 public:
  explicit TOtTable(hb_blob_t* blob) : FBlob(blob) {
    unsigned n = 0;
    FData = reinterpret_cast<const uint8_t*>(hb_blob_get_data(blob, &n));
    FSize = n;
  }
  ~TOtTable() { hb_blob_destroy(FBlob); }
  TOtTable(const TOtTable&) = delete;
  TOtTable& operator=(const TOtTable&) = delete;
  bool Failed() const { return FFailed; }
  uint32_t U16(uint64_t at) { return Read(at, 2); }
  uint32_t U32(uint64_t at) { return Read(at, 4); }

 private:
  uint32_t Read(uint64_t at, unsigned len) {
    if (!FData || at > FSize || FSize - at < len) {
      FFailed = true;
      return 0;
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < len; ++i) v = (v << 8) | FData[at + i];
    return v;
  }
  hb_blob_t* FBlob;
  const uint8_t* FData = nullptr;
  uint64_t FSize = 0;
  bool FFailed = false;
};

// The type of lookup `index` (extension lookups resolved), or 0 when the table cannot be read. For pair
// positioning, *movesSecond tells whether any subtable also adjusts the second glyph: HarfBuzz then skips that
// glyph as the start of the next pair, so kerning stops adding up pair by pair.
unsigned LookupType(TOtTable& t, bool gpos, unsigned index, bool* movesSecond) {
  const unsigned extension = gpos ? 9 : 7;
  uint64_t list = t.U16(8);
  if (index >= t.U16(list)) return 0;
  uint64_t lookup = list + t.U16(list + 2 + 2 * uint64_t{index});
  unsigned type = t.U16(lookup), subtables = t.U16(lookup + 4), resolved = type == extension ? 0 : type;
  for (unsigned k = 0; k < subtables && !t.Failed(); ++k) {
    uint64_t sub = lookup + t.U16(lookup + 6 + 2 * uint64_t{k});
    unsigned subType = type;
    if (type == extension) {
      if (t.U16(sub) != 1) return 0;
      subType = t.U16(sub + 2);
      sub += t.U32(sub + 4);
      if (resolved != 0 && subType != resolved) return 0;
      resolved = subType;
    }
    if (gpos && subType == 2 && t.U16(sub + 6) != 0) *movesSecond = true;
  }
  return t.Failed() ? 0 : resolved;
}

struct TGlyph {
  int32_t Advance = kUnmeasured;  // Pango units as the layout rounds them, or kShapeWhole / kUseLayout
  PangoGlyph Glyph = 0;
  // Unrounded position, to see whether a pair moved this glyph.
  int32_t Exact = 0, XOffset = 0, YOffset = 0;
};

// Advances and pair kerning under the shaping of one script: Latin and script-neutral text can kern apart.
struct TScriptGlyphs {
  PangoItem* Item = nullptr;  // the layout's item for a sample of the script: font, script, language
  bool PairsAddUp = false;
  hb_set_t* Contextual = nullptr;     // glyphs that a contextual, cursive or random lookup may change
  hb_set_t* LigatureParts = nullptr;  // glyphs that take part in ligatures
  std::array<TGlyph, kAscii> Ascii{};
  std::unordered_map<char32_t, TGlyph> Other;
  std::vector<int32_t> AsciiPairs;  // kAscii * kAscii adjustments, made at the first pair
  std::unordered_map<uint64_t, int32_t> OtherPairs;
  std::unordered_map<std::string, int32_t> Whole;  // short texts shaped whole: Pango units

  TScriptGlyphs() = default;
  TScriptGlyphs(const TScriptGlyphs&) = delete;
  TScriptGlyphs& operator=(const TScriptGlyphs&) = delete;
  ~TScriptGlyphs() {
    if (Item) pango_item_free(Item);
    hb_set_destroy(Contextual);
    hb_set_destroy(LigatureParts);
  }
};

enum class TCharKind : uint8_t { Unknown, Neutral, Latin, Layout };

class TFontGlyphs {
 public:
  // Tables for `font` as MakeLayout sets it up on cr, or nullptr when its texts must all use a layout.
  static std::unique_ptr<TFontGlyphs> Create(cairo_t* cr, const TFont& font);
  ~TFontGlyphs() {
    if (FFont) g_object_unref(FFont);
    pango_glyph_string_free(FGlyphs);
  }
  int Height() const { return FHeight; }
  // The width in pixels as a layout of `text` reports it, or -1 when only a layout can tell.
  int Width(std::string_view text);

 private:
  TFontGlyphs() : FGlyphs(pango_glyph_string_new()) {}
  int AsciiWidth(std::string_view text);
  bool TakeSample(PangoLayout* layout, const char* sample, PangoScript script, TScriptGlyphs& s);
  void Inspect(TScriptGlyphs& s);
  TCharKind Kind(char32_t c);
  TGlyph Glyph(TScriptGlyphs& s, char32_t c);
  int32_t Pair(TScriptGlyphs& s, char32_t a, const TGlyph& ga, char32_t b, const TGlyph& gb);
  int32_t ShapeWhole(TScriptGlyphs& s, std::string_view text);
  void Shape(TScriptGlyphs& s, std::string_view text, bool round);

  PangoFont* FFont = nullptr;
  int FHeight = 0;
  bool FRounds = true;
  TScriptGlyphs FLatin, FNeutral;
  std::array<TCharKind, kAscii> FAsciiKind{};
  std::unordered_map<char32_t, TCharKind> FOtherKind;
  PangoGlyphString* FGlyphs;
  std::vector<char32_t> FCodes;
};

std::unique_ptr<TFontGlyphs> TFontGlyphs::Create(cairo_t* cr, const TFont& font) {
  std::unique_ptr<TFontGlyphs> g(new TFontGlyphs);
  PangoLayout* layout = MakeLayout(cr, font, " ");
  int w = 0;
  pango_layout_get_pixel_size(layout, &w, &g->FHeight);
  PangoContext* context = pango_layout_get_context(layout);
  g->FRounds = pango_context_get_round_glyph_positions(context);
  g->FFont = pango_context_load_font(context, pango_layout_get_font_description(layout));
  bool ok = g->FFont && g->TakeSample(layout, "a", PANGO_SCRIPT_LATIN, g->FLatin) &&
            g->TakeSample(layout, "0", PANGO_SCRIPT_COMMON, g->FNeutral);
  g_object_unref(layout);
  if (!ok) return nullptr;
  g->Inspect(g->FLatin);
  g->Inspect(g->FNeutral);
  return g;
}

// Keeps the analysis of a one-character text, which must be one run in the font's first face.
bool TFontGlyphs::TakeSample(PangoLayout* layout, const char* sample, PangoScript script, TScriptGlyphs& s) {
  pango_layout_set_text(layout, sample, -1);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  if (!line || !line->runs || line->runs->next) return false;
  const PangoItem* item = static_cast<PangoGlyphItem*>(line->runs->data)->item;
  if (item->analysis.font != FFont || item->analysis.script != script || (item->analysis.level & 1)) return false;
  s.Item = pango_item_copy(const_cast<PangoItem*>(item));
  return true;
}

// Reads what the lookups that HarfBuzz applies for the script can do to plain text.
void TFontGlyphs::Inspect(TScriptGlyphs& s) {
  s.Contextual = hb_set_create();
  s.LigatureParts = hb_set_create();
  hb_font_t* font = pango_font_get_hb_font(FFont);
  hb_face_t* face = font ? hb_font_get_face(font) : nullptr;
  // Apple's layout tables and variable fonts are not read here: their texts are shaped whole.
  if (!face || hb_aat_layout_has_substitution(face) || hb_aat_layout_has_positioning(face) ||
      hb_aat_layout_has_tracking(face) || hb_ot_var_has_data(face))
    return;
  hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
  props.direction = HB_DIRECTION_LTR;
  props.script = s.Item->analysis.script == PANGO_SCRIPT_LATIN ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON;
  props.language = hb_language_from_string(pango_language_to_string(s.Item->analysis.language), -1);
  hb_feature_t features[32];
  guint featureCount = 0;
  pango_font_get_features(FFont, features, G_N_ELEMENTS(features), &featureCount);
  hb_shape_plan_t* plan = hb_shape_plan_create_cached(face, &props, features, featureCount, nullptr);
  bool addUp = true;
  for (hb_tag_t tag : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    const bool gpos = tag == HB_OT_TAG_GPOS;
    hb_set_t* lookups = hb_set_create();
    hb_ot_shape_plan_collect_lookups(plan, tag, lookups);
    TOtTable table(hb_face_reference_table(face, tag));
    hb_set_t* input = hb_set_create();
    for (hb_codepoint_t index = HB_SET_VALUE_INVALID; hb_set_next(lookups, &index);) {
      bool movesSecond = false;
      unsigned type = LookupType(table, gpos, index, &movesSecond);
      hb_set_t* into = nullptr;
      if (type == 0 || movesSecond) {
        addUp = false;
      } else if (!gpos) {
        // Single and multiple substitutions change a glyph wherever it stands, as it does alone.
        if (type == 4) into = s.LigatureParts;
        else if (type != 1 && type != 2) into = s.Contextual;
      } else if (type == 3 || type == 7 || type == 8) {
        into = s.Contextual;  // cursive and contextual positioning; mark attachment needs marks, kept out
      } else if (type != 1 && type != 2 && type != 4 && type != 5 && type != 6) {
        addUp = false;
      }
      if (!into) continue;
      hb_set_clear(input);
      hb_ot_layout_lookup_collect_glyphs(face, tag, index, nullptr, input, nullptr, nullptr);
      hb_set_union(into, input);
    }
    hb_set_destroy(input);
    hb_set_destroy(lookups);
  }
  hb_shape_plan_destroy(plan);
  s.PairsAddUp = addUp;
}

void TFontGlyphs::Shape(TScriptGlyphs& s, std::string_view text, bool round) {
  pango_shape_with_flags(text.data(), static_cast<int>(text.size()), text.data(), static_cast<int>(text.size()),
                         &s.Item->analysis, FGlyphs,
                         round && FRounds ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE);
}

void AppendUtf8(std::string& out, char32_t c) {
  char buf[6];
  out.append(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
}

// Plain characters are those a layout would put, alone or with others of their kind, into one left-to-right
// run of the font's first face: Latin, or script-neutral below U+2300 (no right-to-left or emoji ones), and
// neither a mark, a control, a format character nor a line or paragraph separator.
TCharKind TFontGlyphs::Kind(char32_t c) {
  TCharKind* slot;
  if (IsAscii(c)) {
    slot = &FAsciiKind[c - kAsciiFirst];
  } else {
    if (FOtherKind.size() >= kMaxEntries) FOtherKind.clear();
    slot = &FOtherKind[c];
  }
  if (*slot != TCharKind::Unknown) return *slot;
  TCharKind kind = TCharKind::Layout;
  const GUnicodeScript script = g_unichar_get_script(c);
  bool plain = false;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      break;
    default:
      plain = (script == G_UNICODE_SCRIPT_LATIN && c < 0x10000) ||
              (script == G_UNICODE_SCRIPT_COMMON && (c < 0x0590 || (c >= 0x2000 && c < 0x2300)));
  }
  if (plain && pango_font_has_char(FFont, c))
    kind = script == G_UNICODE_SCRIPT_LATIN ? TCharKind::Latin : TCharKind::Neutral;
  *slot = kind;
  return kind;
}

TGlyph TFontGlyphs::Glyph(TScriptGlyphs& s, char32_t c) {
  TGlyph* slot;
  if (IsAscii(c)) {
    slot = &s.Ascii[c - kAsciiFirst];
  } else {
    if (s.Other.size() >= kMaxEntries) s.Other.clear();
    slot = &s.Other[c];
  }
  if (slot->Advance != kUnmeasured) return *slot;
  std::string text;
  AppendUtf8(text, c);
  Shape(s, text, true);
  TGlyph g;
  if (FGlyphs->num_glyphs != 1) {
    g.Advance = kShapeWhole;
  } else if (FGlyphs->glyphs[0].glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
    g.Advance = kUseLayout;
  } else {
    g.Glyph = FGlyphs->glyphs[0].glyph;
    g.Advance = FGlyphs->glyphs[0].geometry.width;
    Shape(s, text, false);
    g.Exact = FGlyphs->glyphs[0].geometry.width;
    g.XOffset = FGlyphs->glyphs[0].geometry.x_offset;
    g.YOffset = FGlyphs->glyphs[0].geometry.y_offset;
    hb_face_t* face = hb_font_get_face(pango_font_get_hb_font(FFont));
    if (hb_set_has(s.Contextual, g.Glyph) ||
        hb_ot_layout_get_glyph_class(face, g.Glyph) == HB_OT_LAYOUT_GLYPH_CLASS_MARK)
      g.Advance = kShapeWhole;
  }
  *slot = g;
  return g;
}

// What the pair adds to the two advances, or kShapeWhole when shaping the pair does more than kern its first
// glyph: a ligature, a substitution, or kerning that also moves the second glyph (the 'kern' table splits it).
int32_t TFontGlyphs::Pair(TScriptGlyphs& s, char32_t a, const TGlyph& ga, char32_t b, const TGlyph& gb) {
  int32_t* slot;
  if (IsAscii(a) && IsAscii(b)) {
    if (s.AsciiPairs.empty()) s.AsciiPairs.assign(kAscii * kAscii, kUnmeasured);
    slot = &s.AsciiPairs[(a - kAsciiFirst) * kAscii + (b - kAsciiFirst)];
  } else {
    if (s.OtherPairs.size() >= kMaxEntries) s.OtherPairs.clear();
    slot = &s.OtherPairs.try_emplace((uint64_t{a} << 32) | b, kUnmeasured).first->second;
  }
  if (*slot != kUnmeasured) return *slot;
  int32_t adjust = kShapeWhole;
  if (!(hb_set_has(s.LigatureParts, ga.Glyph) && hb_set_has(s.LigatureParts, gb.Glyph))) {
    std::string text;
    AppendUtf8(text, a);
    AppendUtf8(text, b);
    Shape(s, text, true);
    const PangoGlyphInfo* gi = FGlyphs->glyphs;
    if (FGlyphs->num_glyphs == 2 && gi[0].glyph == ga.Glyph && gi[1].glyph == gb.Glyph) {
      int32_t width = gi[0].geometry.width + gi[1].geometry.width;
      Shape(s, text, false);
      gi = FGlyphs->glyphs;
      if (FGlyphs->num_glyphs == 2 && gi[1].geometry.width == gb.Exact && gi[1].geometry.x_offset == gb.XOffset &&
          gi[1].geometry.y_offset == gb.YOffset)
        adjust = width - ga.Advance - gb.Advance;
    }
  }
  *slot = adjust;
  return adjust;
}

int32_t TFontGlyphs::ShapeWhole(TScriptGlyphs& s, std::string_view text) {
  std::string key;
  if (text.size() <= kMaxCachedText) {
    key.assign(text);
    auto found = s.Whole.find(key);
    if (found != s.Whole.end()) return found->second;
  }
  Shape(s, text, true);
  int64_t units = 0;
  for (int i = 0; i < FGlyphs->num_glyphs; ++i) units += FGlyphs->glyphs[i].geometry.width;
  int32_t result = static_cast<int32_t>(std::clamp<int64_t>(units, INT32_MIN / 2, INT32_MAX));
  if (!key.empty()) {
    if (s.Whole.size() >= kMaxEntries) s.Whole.clear();
    s.Whole.emplace(std::move(key), result);
  }
  return result;
}

// Strict UTF-8: false for anything a layout would have to repair.
bool NextCodePoint(std::string_view s, size_t& i, char32_t& c) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = b(i);
  if (lead < 0x80) {
    c = lead;
    ++i;
    return true;
  }
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (n == 0 || lead > 0xF4 || s.size() - i < n) return false;
  c = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return false;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
    return false;
  i += n;
  return true;
}

int PixelsOf(int64_t units) {
  // As pango_layout_get_pixel_size: the far edge rounded up.
  return static_cast<int>(std::clamp<int64_t>((units + PANGO_SCALE - 1) / PANGO_SCALE, 0, INT_MAX));
}

int TFontGlyphs::AsciiWidth(std::string_view text) {
  bool latin = false;
  for (char ch : text) {
    TCharKind kind = FAsciiKind[static_cast<unsigned char>(ch) - kAsciiFirst];
    if (kind == TCharKind::Unknown) kind = Kind(static_cast<unsigned char>(ch));
    if (kind == TCharKind::Layout) return -1;
    latin = latin || kind == TCharKind::Latin;
  }
  TScriptGlyphs& s = latin ? FLatin : FNeutral;
  if (text.size() > 1 && !s.PairsAddUp) return PixelsOf(ShapeWhole(s, text));
  int64_t units = 0;
  size_t previous = kAscii;
  for (char ch : text) {
    const size_t i = static_cast<unsigned char>(ch) - kAsciiFirst;
    if (s.Ascii[i].Advance == kUnmeasured) Glyph(s, static_cast<unsigned char>(ch));
    const TGlyph& g = s.Ascii[i];
    if (g.Advance == kUseLayout) return -1;
    if (g.Advance == kShapeWhole) return PixelsOf(ShapeWhole(s, text));
    units += g.Advance;
    if (previous != kAscii) {
      if (s.AsciiPairs.empty()) s.AsciiPairs.assign(kAscii * kAscii, kUnmeasured);
      int32_t adjust = s.AsciiPairs[previous * kAscii + i];
      if (adjust == kUnmeasured)
        adjust = Pair(s, static_cast<char32_t>(previous + kAsciiFirst), s.Ascii[previous],
                      static_cast<unsigned char>(ch), g);
      if (adjust == kShapeWhole) return PixelsOf(ShapeWhole(s, text));
      units += adjust;
    }
    previous = i;
  }
  return PixelsOf(units);
}

int TFontGlyphs::Width(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char ch) { return IsAscii(static_cast<unsigned char>(ch)); }))
    return AsciiWidth(text);
  FCodes.clear();
  bool latin = false;
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!NextCodePoint(text, i, c)) return -1;
    TCharKind kind = Kind(c);
    if (kind == TCharKind::Layout) return -1;
    latin = latin || kind == TCharKind::Latin;
    FCodes.push_back(c);
  }
  TScriptGlyphs& s = latin ? FLatin : FNeutral;
  bool whole = FCodes.size() > 1 && !s.PairsAddUp;
  int64_t units = 0;
  TGlyph previous;
  for (size_t i = 0; i < FCodes.size() && !whole; ++i) {
    TGlyph g = Glyph(s, FCodes[i]);
    if (g.Advance == kUseLayout) return -1;
    if (g.Advance == kShapeWhole) {
      whole = true;
      break;
    }
    units += g.Advance;
    if (i > 0) {
      int32_t adjust = Pair(s, FCodes[i - 1], previous, FCodes[i], g);
      if (adjust == kShapeWhole) {
        whole = true;
        break;
      }
      units += adjust;
    }
    previous = g;
  }
  return PixelsOf(whole ? ShapeWhole(s, text) : units);
}

// The glyph tables of the fonts used on this thread.
struct TFontGlyphRegistry {
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* Cr = cairo_create(Surface);
  std::unordered_map<std::string, std::unique_ptr<TFontGlyphs>> Fonts;  // null: always use a layout
  // Unique in the process, and renewed when the tables are dropped, so that a canvas never takes tables of
  // another thread, of a registry that ended, or that were dropped.
  uint64_t Generation = NewGeneration();

  static uint64_t NewGeneration() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }

  ~TFontGlyphRegistry() {
    Fonts.clear();
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
  }
  static TFontGlyphRegistry& ForThread() {
    thread_local TFontGlyphRegistry registry;
    return registry;
  }
  TFontGlyphs* Find(const TFont& font) {
    std::string key = font.Name() + '\x01' + std::to_string(font.Height()) + '\x01' +
                      std::to_string(font.Style().Bits());
    auto found = Fonts.find(key);
    if (found != Fonts.end()) return found->second.get();
    if (Fonts.size() >= kMaxFonts) {
      Fonts.clear();
      Generation = NewGeneration();
    }
    return Fonts.emplace(std::move(key), TFontGlyphs::Create(Cr, font)).first->second.get();
  }
};

// The last fonts a canvas measured with, so that it finds their tables without building a key.
struct TCanvasFonts {
  struct TSlot {
    std::string Name;
    int Height = 0;
    uint64_t Style = 0;
    uint64_t Generation = 0;  // of the registry the tables belong to
    TFontGlyphs* Glyphs = nullptr;
  };
  std::array<TSlot, 8> Slots;
  size_t Last = 0, Next = 0;

  static bool Holds(const TSlot& s, const TFont& font, uint64_t generation) {
    return s.Generation == generation && s.Height == font.Height() && s.Style == font.Style().Bits() &&
           s.Name == font.Name();
  }
  TFontGlyphs* Find(const TFont& font) {
    TFontGlyphRegistry& registry = TFontGlyphRegistry::ForThread();
    const uint64_t generation = registry.Generation;
    if (Holds(Slots[Last], font, generation)) return Slots[Last].Glyphs;
    for (size_t i = 0; i < Slots.size(); ++i)
      if (Holds(Slots[i], font, generation)) {
        Last = i;
        return Slots[i].Glyphs;
      }
    Last = Next;
    Next = (Next + 1) % Slots.size();
    TSlot& s = Slots[Last];
    s = {font.Name(), font.Height(), font.Style().Bits(), 0, nullptr};
    s.Glyphs = registry.Find(font);
    s.Generation = registry.Generation;
    return s.Glyphs;
  }
};

}  // namespace

struct TRasterCanvas::TImpl {
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
  int Width = -1, Height = -1;
  cairo_format_t Format = CAIRO_FORMAT_RGB24;
  const uint8_t* Data = nullptr;

  // One layout for measuring, kept while the font stays the same: making a layout per call costs far more
  // than measuring with it.
  PangoLayout* Measure = nullptr;
  std::string MeasureKey;
  // Extents of short texts by font and text: text layout measures the same words again and again.
  std::unordered_map<std::string, TSize> Extents;
  TCanvasFonts GlyphFonts;
  bool ShapeEveryText = false;
  // Layouts to draw with, by font: setting up a layout costs more than drawing most words.
  std::unordered_map<std::string, PangoLayout*> Draw;

  ~TImpl() { Release(); }
  void Release() {
    if (Measure) g_object_unref(Measure);
    Measure = nullptr;
    MeasureKey.clear();
    Extents.clear();
    for (auto& [key, layout] : Draw) g_object_unref(layout);
    Draw.clear();
    if (Cr) cairo_destroy(Cr);
    if (Surface) cairo_surface_destroy(Surface);
    Cr = nullptr;
    Surface = nullptr;
  }
};

TRasterCanvas::TRasterCanvas(TBitmap* target) : FTarget(target), FImpl(std::make_unique<TImpl>()) {}

TRasterCanvas::~TRasterCanvas() = default;

std::string TRasterCanvas::MapFontFamily(const std::string& name) {
  std::string n;
  for (char c : name) n += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (n == "arial" || n == "helvetica" || n == "liberation sans") return "Liberation Sans";
  if (n == "times new roman" || n == "times" || n == "liberation serif") return "Liberation Serif";
  if (n == "courier new" || n == "courier" || n == "liberation mono") return "Liberation Mono";
  if (n == "consolas" || n == "cascadia code" || n == "cascadia mono" || n == "dejavu sans mono" || n == "lucida console")
    return "DejaVu Sans Mono";
  return "DejaVu Sans";
}

// The cairo context on the bitmap's current buffer, with a fresh state; rebuilt when the bitmap changed.
TRasterCanvas::TImpl& TRasterCanvas::Impl() {
  TImpl& im = *FImpl;
  cairo_format_t format = FTarget->HasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  const uint8_t* data = FTarget->FData.empty() ? nullptr : FTarget->FData.data();
  if (!im.Cr || im.Width != FTarget->Width() || im.Height != FTarget->Height() || im.Format != format || im.Data != data) {
    im.Release();
    if (data) {
      im.Surface = cairo_image_surface_create_for_data(FTarget->FData.data(), format, FTarget->Width(),
                                                       FTarget->Height(), FTarget->Stride());
    } else {
      im.Surface = cairo_image_surface_create(format, 1, 1);
    }
    im.Cr = cairo_create(im.Surface);
    im.Width = FTarget->Width();
    im.Height = FTarget->Height();
    im.Format = format;
    im.Data = data;
  }
  cairo_reset_clip(im.Cr);
  cairo_identity_matrix(im.Cr);
  cairo_new_path(im.Cr);
  cairo_set_operator(im.Cr, CAIRO_OPERATOR_OVER);
  cairo_set_antialias(im.Cr, CAIRO_ANTIALIAS_DEFAULT);
  if (ClipRegion()) {
    RegionPath(im.Cr, *ClipRegion());
    cairo_set_fill_rule(im.Cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(im.Cr);
  }
  if (ClipBox()) {
    const TRect& c = *ClipBox();
    cairo_rectangle(im.Cr, c.Left, c.Top, std::max(0, c.Width()), std::max(0, c.Height()));
    cairo_clip(im.Cr);
  }
  cairo_translate(im.Cr, ViewportOrg().X, ViewportOrg().Y);
  return im;
}

namespace {

void Finish(cairo_t* cr) { cairo_surface_flush(cairo_get_target(cr)); }

bool PenVisible(const TPen& pen) { return pen.Style() != psClear && pen.Width() > 0; }

void ApplyPen(cairo_t* cr, const TPen& pen) {
  SetColor(cr, pen.Color());
  cairo_set_line_width(cr, std::max(1, pen.Width()));
  double w = std::max(1, pen.Width());
  switch (pen.Style()) {
    case psDash: {
      double d[] = {6 * w, 2 * w};
      cairo_set_dash(cr, d, 2, 0);
      break;
    }
    case psDot: {
      double d[] = {1 * w, 1 * w};
      cairo_set_dash(cr, d, 2, 0);
      break;
    }
    case psDashDot: {
      double d[] = {6 * w, 2 * w, 1 * w, 2 * w};
      cairo_set_dash(cr, d, 4, 0);
      break;
    }
    case psDashDotDot: {
      double d[] = {6 * w, 2 * w, 1 * w, 2 * w, 1 * w, 2 * w};
      cairo_set_dash(cr, d, 6, 0);
      break;
    }
    default:
      cairo_set_dash(cr, nullptr, 0, 0);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

// Fills with the brush and strokes with the pen a path that build() draws for a given inset.
template <class Build>
void FillAndStroke(cairo_t* cr, const TBrush& brush, const TPen& pen, Build build) {
  if (brush.Style() != bsClear) {
    build(0.0);
    SetColor(cr, brush.Color());
    cairo_fill(cr);
  }
  if (PenVisible(pen)) {
    build(std::max(1, pen.Width()) / 2.0);
    ApplyPen(cr, pen);
    cairo_stroke(cr);
  }
  Finish(cr);
}

// Bold wins; otherwise a family name ending in "Semibold" (as "Segoe UI Semibold") names the weight.
PangoWeight WeightOf(const TFont& font) {
  if (font.Style().Contains(fsBold)) return PANGO_WEIGHT_BOLD;
  std::string n;
  for (char c : font.Name()) n += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  auto ends = [&](std::string_view tail) { return n.size() > tail.size() && n.ends_with(tail); };
  return ends(" semibold") ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_NORMAL;
}

PangoLayout* MakeLayout(cairo_t* cr, const TFont& font, const std::string& text) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), opts);
  cairo_font_options_destroy(opts);
  pango_layout_context_changed(layout);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, TRasterCanvas::MapFontFamily(font.Name()).c_str());
  pango_font_description_set_absolute_size(desc, std::max(1, std::abs(font.Height())) * PANGO_SCALE);
  pango_font_description_set_weight(desc, WeightOf(font));
  pango_font_description_set_style(desc, font.Style().Contains(fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  PangoAttrList* attrs = pango_attr_list_new();
  if (font.Style().Contains(fsUnderline)) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.Style().Contains(fsStrikeOut)) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

}  // namespace

void TRasterCanvas::FillRect(const TRect& r) {
  if (Brush()->Style() == bsClear || r.IsEmpty()) return;
  cairo_t* cr = Impl().Cr;
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  SetColor(cr, Brush()->Color());
  cairo_fill(cr);
  Finish(cr);
}

void TRasterCanvas::FrameRect(const TRect& r) {
  if (r.IsEmpty()) return;
  cairo_t* cr = Impl().Cr;
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_rectangle(cr, r.Left + 1, r.Top + 1, std::max(0, r.Width() - 2), std::max(0, r.Height() - 2));
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  SetColor(cr, Brush()->Color());
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  Finish(cr);
}

void TRasterCanvas::Rectangle(const TRect& r) {
  if (r.IsEmpty()) return;
  cairo_t* cr = Impl().Cr;
  FillAndStroke(cr, *Brush(), *Pen(), [&](double inset) {
    if (inset == 0)
      cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
    else
      cairo_rectangle(cr, r.Left + inset, r.Top + inset, r.Width() - 2 * inset, r.Height() - 2 * inset);
  });
}

void TRasterCanvas::RoundRect(const TRect& r, int w, int h) {
  if (r.IsEmpty()) return;
  cairo_t* cr = Impl().Cr;
  FillAndStroke(cr, *Brush(), *Pen(), [&](double inset) {
    RoundRectPath(cr, r.Left + inset, r.Top + inset, r.Right - inset, r.Bottom - inset, w / 2.0, h / 2.0);
  });
}

void TRasterCanvas::Ellipse(const TRect& r) {
  if (r.IsEmpty()) return;
  cairo_t* cr = Impl().Cr;
  FillAndStroke(cr, *Brush(), *Pen(), [&](double inset) {
    double rx = r.Width() / 2.0 - inset, ry = r.Height() / 2.0 - inset;
    if (rx <= 0 || ry <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, r.Left + r.Width() / 2.0, r.Top + r.Height() / 2.0);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
  });
}

void TRasterCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  cairo_t* cr = Impl().Cr;
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  FillAndStroke(cr, *Brush(), *Pen(), [&](double inset) { PolygonPath(cr, points, inset > 0 ? 0.5 : 0.0); });
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void TRasterCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.size() < 2 || !PenVisible(*Pen())) return;
  cairo_t* cr = Impl().Cr;
  cairo_move_to(cr, points[0].X + 0.5, points[0].Y + 0.5);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].X + 0.5, points[i].Y + 0.5);
  ApplyPen(cr, *Pen());
  cairo_stroke(cr);
  Finish(cr);
}

void TRasterCanvas::DoLineTo(TPoint from, TPoint to) {
  if (!PenVisible(*Pen()) || from == to) return;
  cairo_t* cr = Impl().Cr;
  // GDI leaves out the end point: stop half a pixel short along the line.
  double dx = to.X - from.X, dy = to.Y - from.Y, len = std::sqrt(dx * dx + dy * dy);
  cairo_move_to(cr, from.X + 0.5, from.Y + 0.5);
  cairo_line_to(cr, to.X + 0.5 - dx / len * 0.5, to.Y + 0.5 - dy / len * 0.5);
  ApplyPen(cr, *Pen());
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_stroke(cr);
  Finish(cr);
}

void TRasterCanvas::InvertRect(const TRect& r) {
  if (r.IsEmpty()) return;
  cairo_t* cr = Impl().Cr;
  cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_fill(cr);
  Finish(cr);
}

void TRasterCanvas::FillRgn(const TRegion& rgn, const TBrush& brush) {
  if (rgn.Empty() || brush.Style() == bsClear) return;
  cairo_t* cr = Impl().Cr;
  cairo_identity_matrix(cr);  // regions are device coordinates
  RegionPath(cr, rgn);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  SetColor(cr, brush.Color());
  cairo_fill(cr);
  Finish(cr);
}

void TRasterCanvas::FrameRgn(const TRegion& rgn, const TBrush& brush, int w, int h) {
  if (rgn.Empty() || w <= 0 || h <= 0) return;
  cairo_t* cr = Impl().Cr;
  cairo_identity_matrix(cr);
  // Keep the border inside the region: clip to it, then stroke its outline twice as wide.
  RegionPath(cr, rgn);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip_preserve(cr);
  cairo_set_line_width(cr, 2.0 * std::max(w, h));
  SetColor(cr, brush.Color());
  cairo_stroke(cr);
  Finish(cr);
}

void TRasterCanvas::SetShapeEveryText(bool on) { FImpl->ShapeEveryText = on; }

namespace {

std::string FontKey(const TFont& font) {
  return font.Name() + '|' + std::to_string(font.Height()) + '|' + (font.Style().Contains(fsBold) ? 'b' : '-') +
         (font.Style().Contains(fsItalic) ? 'i' : '-') + (font.Style().Contains(fsUnderline) ? 'u' : '-') +
         (font.Style().Contains(fsStrikeOut) ? 's' : '-');
}

}  // namespace

TSize TRasterCanvas::TextExtent(const std::string& text) {
  const TFont& font = *Font();
  if (!FImpl->ShapeEveryText) {
    if (TFontGlyphs* glyphs = FImpl->GlyphFonts.Find(font)) {
      int w = text.empty() ? 0 : glyphs->Width(text);
      if (w >= 0) return {w, glyphs->Height()};
    }
  }
  TImpl& im = Impl();
  std::string key = FontKey(font);
  std::string cacheKey;
  if (text.size() <= kMaxCachedText) {
    cacheKey = key + '\0' + text;
    auto found = im.Extents.find(cacheKey);
    if (found != im.Extents.end()) return found->second;
  }
  if (!im.Measure || im.MeasureKey != key) {
    if (im.Measure) g_object_unref(im.Measure);
    im.Measure = MakeLayout(im.Cr, font, " ");
    im.MeasureKey = std::move(key);
  }
  const std::string measured = text.empty() ? std::string(" ") : text;
  pango_layout_set_text(im.Measure, measured.c_str(), static_cast<int>(measured.size()));
  int w = 0, h = 0;
  pango_layout_get_pixel_size(im.Measure, &w, &h);
  TSize extent{text.empty() ? 0 : w, h};
  if (!cacheKey.empty()) {
    if (im.Extents.size() >= kMaxEntries) im.Extents.clear();
    im.Extents.emplace(std::move(cacheKey), extent);
  }
  return extent;
}

void TRasterCanvas::DoTextOut(int x, int y, const std::string& text) {
  if (text.empty()) return;
  TImpl& im = Impl();
  cairo_t* cr = im.Cr;
  std::string key = FontKey(*Font());
  auto found = im.Draw.find(key);
  PangoLayout* layout;
  if (found != im.Draw.end()) {
    layout = found->second;
    pango_cairo_update_layout(cr, layout);  // the viewport may have moved
  } else {
    if (im.Draw.size() >= 16) {
      for (auto& [k, l] : im.Draw) g_object_unref(l);
      im.Draw.clear();
    }
    layout = MakeLayout(cr, *Font(), " ");
    im.Draw.emplace(std::move(key), layout);
  }
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  if (Brush()->Style() != bsClear) {
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_rectangle(cr, x, y, w, h);
    SetColor(cr, Brush()->Color());
    cairo_fill(cr);
  }
  SetColor(cr, Font()->Color());
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  Finish(cr);
}

void TRasterCanvas::DoDrawGraphic(const TRect& dest, const TGraphic& graphic, uint8_t opacity) {
  const TBitmap* src = graphic.Pixels();
  if (!src || src == FTarget) return;
  cairo_t* cr = Impl().Cr;
  cairo_format_t format = src->HasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<uint8_t*>(src->ScanLine(0)), format,
                                                           src->Width(), src->Height(), src->Stride());
  cairo_save(cr);
  cairo_rectangle(cr, dest.Left, dest.Top, dest.Width(), dest.Height());
  cairo_clip(cr);
  cairo_translate(cr, dest.Left, dest.Top);
  cairo_scale(cr, dest.Width() / double(src->Width()), dest.Height() / double(src->Height()));
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), dest.Width() == src->Width() && dest.Height() == src->Height()
                                                     ? CAIRO_FILTER_NEAREST
                                                     : CAIRO_FILTER_BILINEAR);
  if (opacity == 255)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, opacity / 255.0);
  cairo_restore(cr);
  cairo_surface_destroy(s);
  Finish(cr);
}

TColor TRasterCanvas::Pixel(int x, int y) {
  TPoint d = ToDevice(TPoint{x, y});
  return FTarget->PixelColor(d.X, d.Y);
}

void TRasterCanvas::SetPixel(int x, int y, TColor color) {
  TPoint d = ToDevice(TPoint{x, y});
  FTarget->SetPixelColor(d.X, d.Y, color);
}

TSize TRasterCanvas::DeviceSize() const { return {FTarget->Width(), FTarget->Height()}; }

}  // namespace vcl
