// Colours, fonts, brushes, pens, regions, the canvas base with DrawText, the recording canvas and TBitmap.
#include "vcl/Graphics.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>

#include "rtl/Files.h"
#include "vcl/Styles.h"

namespace vcl {

// ---- colours -------------------------------------------------------------------------------------------

TColor GetSysColor(int index) { return StyleServices()->SystemColor(index); }

// clNone and clDefault become black. Any other negative value is a system colour whose index sits
// in the low byte, so it is looked up through the active style. The rest are cut to their low 24
// bits.
TColor ColorToRGB(TColor c) {
  if (c == clNone || c == clDefault) return clBlack;
  if (c < 0) return GetSysColor(c & 0xFF);
  return c & 0xFFFFFF;
}

// ---- fonts, brushes, pens ------------------------------------------------------------------------------

void TGraphicsObject::Changed() {
  // Callers store the new value first, so a handler reading the object sees the state after the
  // change.
  if (OnChange) OnChange(this);
}

TFont::TFont() = default;

void TFont::Assign(const TPersistent* source) {
  if (auto f = dynamic_cast<const TFont*>(source)) {
    // Equals leaves PixelsPerInch out, so it is compared separately here. Two fonts with the same
    // four fields but different resolutions still notify.
    if (Equals(*f) && FPixelsPerInch == f->FPixelsPerInch) return;
    FName = f->FName;
    FHeight = f->FHeight;
    FStyle = f->FStyle;
    FColor = f->FColor;
    // The height is what the source shows; keep our own PixelsPerInch, so Size follows.
    Changed();
    return;
  }
  // dynamic_cast yields null for a null source as well as for another type, so both cases end up
  // in the base class.
  TPersistent::Assign(source);
}

bool TFont::Equals(const TFont& o) const {
  return FName == o.FName && FHeight == o.FHeight && FStyle == o.FStyle && FColor == o.FColor;
}

void TFont::SetName(const std::string& name) {
  // An empty name is ignored and the previous one stays, so assigning "" cannot clear a font's
  // name.
  if (name.empty() || name == FName) return;
  FName = name;
  Changed();
}

// Points come from the negated pixel height: -12 at 96 pixels per inch gives 12 * 72 / 96 = 9. A
// positive height therefore reads back as a negative size.
int TFont::Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }

// Stores the size as a negative height. 10 points at 96 pixels per inch is 13.33, kept as -13, and
// Size() turns that back into 9.75, rounded to 10.
void TFont::SetSize(int points) { SetHeight(-MulDiv(points, FPixelsPerInch, 72)); }

void TFont::SetHeight(int pixels) {
  if (pixels == FHeight) return;
  FHeight = pixels;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == FStyle) return;
  FStyle = style;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == FColor) return;
  FColor = color;
  Changed();
}

// Only the conversion factor changes: the pixel height stays and OnChange is not called. A height
// of -12 reads as 9 points at 96 and as 6 points at 144.
void TFont::SetPixelsPerInch(int ppi) {
  if (ppi <= 0 || ppi == FPixelsPerInch) return;
  FPixelsPerInch = ppi;
}

void TBrush::Assign(const TPersistent* source) {
  if (auto b = dynamic_cast<const TBrush*>(source)) {
    FColor = b->FColor;
    FStyle = b->FStyle;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TBrush::SetColor(TColor color) {
  // A clear brush must go on even when the colour is the same, because setting it also has to turn
  // the style solid.
  if (color == FColor && FStyle != bsClear) return;
  FColor = color;
  // Setting a colour on a clear brush makes it solid, as the VCL does.
  if (FStyle == bsClear) FStyle = bsSolid;
  Changed();
}

void TBrush::SetStyle(TBrushStyle style) {
  if (style == FStyle) return;
  FStyle = style;
  Changed();
}

void TPen::Assign(const TPersistent* source) {
  if (auto p = dynamic_cast<const TPen*>(source)) {
    // Unlike TFont::Assign there is no equality test, so assigning an identical pen still
    // notifies.
    FColor = p->FColor;
    FWidth = p->FWidth;
    FStyle = p->FStyle;
    FMode = p->FMode;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TPen::SetColor(TColor color) {
  if (color == FColor) return;
  FColor = color;
  Changed();
}

void TPen::SetWidth(int width) {
  // Clamping comes before the comparison, so a negative width on a pen already at 0 counts as no
  // change.
  if (width < 0) width = 0;
  if (width == FWidth) return;
  FWidth = width;
  Changed();
}

void TPen::SetStyle(TPenStyle style) {
  if (style == FStyle) return;
  FStyle = style;
  Changed();
}

void TPen::SetMode(TPenMode mode) {
  if (mode == FMode) return;
  FMode = mode;
  Changed();
}

// ---- regions -------------------------------------------------------------------------------------------

TRegion TRegion::FromRect(const TRect& r) {
  TRegion rgn;
  // An empty rectangle adds no shape, which leaves a region that contains no point.
  if (!r.IsEmpty()) rgn.FShapes.push_back({TShapeKind::Rect, r, 0, 0, {}});
  return rgn;
}

TRegion TRegion::FromRoundRect(const TRect& r, int w, int h) {
  TRegion rgn;
  if (!r.IsEmpty()) rgn.FShapes.push_back({TShapeKind::RoundRect, r, std::max(0, w), std::max(0, h), {}});
  return rgn;
}

TRegion TRegion::FromPolygon(const std::vector<TPoint>& points) {
  TRegion rgn;
  if (points.size() < 3) return rgn;
  TShape s{TShapeKind::Polygon, {}, 0, 0, points};
  // Inverted extremes make the first vertex replace all four sides. Right and Bottom end up as the
  // largest vertex coordinates themselves, not one past them.
  s.Bounds = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (TPoint p : points) {
    s.Bounds.Left = std::min(s.Bounds.Left, p.X);
    s.Bounds.Top = std::min(s.Bounds.Top, p.Y);
    s.Bounds.Right = std::max(s.Bounds.Right, p.X);
    s.Bounds.Bottom = std::max(s.Bounds.Bottom, p.Y);
  }
  rgn.FShapes.push_back(std::move(s));
  return rgn;
}

// The shapes are only appended, never merged, so they may overlap. Contains then accepts a point
// as soon as one of them holds it.
void TRegion::Union(const TRegion& other) { FShapes.insert(FShapes.end(), other.FShapes.begin(), other.FShapes.end()); }

void TRegion::Offset(int dx, int dy) {
  for (TShape& s : FShapes) {
    // The box has to move along with the vertices, because Contains rejects points by Bounds
    // before it looks at the shape itself.
    s.Bounds.Offset(dx, dy);
    for (TPoint& p : s.Points) {
      p.X += dx;
      p.Y += dy;
    }
  }
}

TRect TRegion::Bounds() const {
  TRect r;
  for (const TShape& s : FShapes) r = UnionRect(r, s.Bounds);
  return r;
}

bool TRegion::Contains(TPoint p) const {
  for (const TShape& s : FShapes) {
    if (!s.Bounds.Contains(p)) continue;
    if (s.Kind == TShapeKind::Rect) return true;
    if (s.Kind == TShapeKind::RoundRect) {
      // Inside unless in a corner square outside the corner's ellipse.
      double rx = s.EllipseWidth / 2.0, ry = s.EllipseHeight / 2.0;
      double px = p.X + 0.5, py = p.Y + 0.5;
      // (cx, cy) is the pixel centre clamped to the rectangle left after taking the corner radii
      // off each side. Only in a corner square do both coordinates move. With bounds 0..10 and a 6
      // by 6 ellipse, pixel (0,0) gives 0.694 + 0.694 = 1.39 and is outside, while pixel (1,0)
      // gives 0.25 + 0.694 = 0.94 and is inside.
      double cx = px < s.Bounds.Left + rx ? s.Bounds.Left + rx : px > s.Bounds.Right - rx ? s.Bounds.Right - rx : px;
      double cy = py < s.Bounds.Top + ry ? s.Bounds.Top + ry : py > s.Bounds.Bottom - ry ? s.Bounds.Bottom - ry : py;
      // An unmoved coordinate means the pixel is not in a corner square. The radius tests also
      // keep the divisions below from dividing by zero.
      if (cx == px || cy == py || rx <= 0 || ry <= 0) return true;
      double dx = (px - cx) / rx, dy = (py - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) return true;
      // Missing this shape decides nothing yet, as a later one may still hold the point.
      continue;
    }
    // Even-odd point in polygon at the pixel's centre.
    bool inside = false;
    double px = p.X + 0.5, py = p.Y + 0.5;
    // j starts at the last vertex, so the closing edge is tested too. FromPolygon guarantees at
    // least three points, so size() - 1 cannot wrap around.
    for (size_t i = 0, j = s.Points.size() - 1; i < s.Points.size(); j = i++) {
      const TPoint &a = s.Points[i], &b = s.Points[j];
      // Each edge that crosses the pixel's row to the right of its centre flips the result. The
      // first condition is false for horizontal edges, so the division never sees equal Y values.
      if ((a.Y > py) != (b.Y > py) && px < (b.X - a.X) * (py - a.Y) / double(b.Y - a.Y) + a.X) inside = !inside;
    }
    if (inside) return true;
  }
  return false;
}

// ---- canvas --------------------------------------------------------------------------------------------

namespace {
std::mutex gCanvasLock;
std::set<const TCanvas*>& LiveCanvases() {
  // Allocated once and never deleted, so a canvas destroyed during process exit can still remove
  // itself.
  static auto* set = new std::set<const TCanvas*>;
  return *set;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9 and counts as
// one.
size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Byte offsets of each code point start.
std::vector<size_t> CodePointStarts(const std::string& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// Removes the accelerator marks: "&File" becomes "File" and "Save && Exit" becomes "Save & Exit".
// A single '&' at the very end is dropped.
std::string StripPrefix(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += s[i];
  }
  return out;
}

// Consecutive spaces yield empty words, so joining with single spaces restores the run: "a  b"
// splits into "a", "" and "b". An empty string yields one empty word, which is how a blank
// paragraph still becomes a line.
std::vector<std::string> SplitWords(const std::string& s) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t sp = s.find(' ', start);
    words.push_back(s.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  return words;
}
}  // namespace

TCanvas::TCanvas() : FFont(std::make_unique<TFont>()), FBrush(std::make_unique<TBrush>()), FPen(std::make_unique<TPen>()) {
  std::lock_guard guard(gCanvasLock);
  LiveCanvases().insert(this);
}

TCanvas::~TCanvas() {
  std::lock_guard guard(gCanvasLock);
  LiveCanvases().erase(this);
}

// The handle is the canvas's own address. FromHandle turns it back only while the canvas is listed
// as live.
HDC TCanvas::Handle() const { return reinterpret_cast<HDC>(const_cast<TCanvas*>(this)); }

TCanvas* TCanvas::FromHandle(HDC dc) {
  std::lock_guard guard(gCanvasLock);
  // The address is only looked up, not dereferenced, so a stale handle gives null. The lock ends
  // with this call, so the caller must keep the canvas alive while using the result.
  auto* c = reinterpret_cast<const TCanvas*>(dc);
  return LiveCanvases().count(c) ? const_cast<TCanvas*>(c) : nullptr;
}

void TCanvas::LineTo(int x, int y) {
  DoLineTo(FPenPos, {x, y});
  FPenPos = {x, y};
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  DoTextOut(x, y, text);
  // DoTextOut does not move the pen. It is placed here after the text, at the same y, so a
  // following LineTo starts there.
  FPenPos = {x + TextWidth(text), y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  int saved = SaveDC();
  IntersectClipRect(r);
  DoTextOut(x, y, text);
  RestoreDC(saved);
}

// Strips prefixes, splits into paragraphs, wraps, shortens and then measures or draws, returning
// the height of all lines even where clipping hides some. With DT_CALCRECT nothing is drawn and
// only r.Right and r.Bottom change.
int TCanvas::DrawText(const std::string& text, TRect& r, uint32_t format) {
  std::string s = (format & DT_NOPREFIX) ? text : StripPrefix(text);
  if (format & DT_EXPANDTABS) {
    std::string t;
    // A tab becomes eight spaces wherever it stands; it does not align to the next tab stop.
    for (char c : s) t += c == '\t' ? std::string(8, ' ') : std::string(1, c);
    s = std::move(t);
  }
  std::vector<std::string> paragraphs;
  // Line breaks are removed without a space in their place, so "a\nb" is drawn as "ab".
  if (format & DT_SINGLELINE) {
    std::string t;
    for (char c : s)
      if (c != '\r' && c != '\n') t += c;
    paragraphs.push_back(std::move(t));
  } else {
    std::string cur;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\r' || s[i] == '\n') {
        // CR LF counts as one break. Text ending in a break leaves an empty last paragraph, so
        // "a\n" takes two lines.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        paragraphs.push_back(std::move(cur));
        cur.clear();
        continue;
      }
      cur += s[i];
    }
    paragraphs.push_back(std::move(cur));
  }
  // Tested after stripping, so a text of a lone '&' counts as empty too unless DT_NOPREFIX is
  // given.
  if (s.empty()) {
    if (format & DT_CALCRECT) {
      r.Right = r.Left;
      r.Bottom = r.Top;
    }
    return 0;
  }

  // Read before DT_CALCRECT overwrites r.Right: the caller's incoming width is the one that wraps
  // and shortens the lines.
  const int width = r.Width();
  std::vector<std::string> lines;
  for (const std::string& para : paragraphs) {
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
      lines.push_back(para);
      continue;
    }
    std::string line;
    bool started = false;
    for (const std::string& word : SplitWords(para)) {
      std::string candidate = started ? line + " " + word : word;
      // The first word is taken whatever its width, so a word wider than the rectangle overflows
      // on its own line instead of being split. A flag is needed because an empty line may already
      // hold an empty first word, as in " a", whose leading space must survive.
      if (!started || TextWidth(candidate) <= width) {
        line = std::move(candidate);
        started = true;
      } else {
        lines.push_back(line);
        line = word;
      }
    }
    lines.push_back(line);
  }

  // All three flags act alike here: the end of the line is cut and "..." added.
  if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
    for (std::string& line : lines) {
      if (TextWidth(line) <= width) continue;
      std::vector<size_t> starts = CodePointStarts(line);
      // starts[keep - 1] is where code point number keep begins, so keep - 1 characters remain and
      // a multi-byte one is never cut in half. With 8-pixel glyphs and width 32, "Hello" goes down
      // to keep = 2 and becomes "H...". If nothing fits, "..." alone is left, even when too wide.
      size_t keep = starts.size();
      while (keep > 0 && TextWidth(line.substr(0, starts[keep - 1]) + "...") > width) --keep;
      line = (keep == 0 ? std::string() : line.substr(0, starts[keep - 1])) + "...";
      if (keep == 0 && TextWidth(line) > width) line = "...";
    }
  }

  // TextExtent must report the line height for an empty string too, since each line's step down
  // depends on it.
  const int lineHeight = TextExtent("").cy;
  int maxWidth = 0;
  for (const std::string& line : lines) maxWidth = std::max(maxWidth, TextWidth(line));
  const int total = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    r.Right = r.Left + maxWidth;
    r.Bottom = r.Top + total;
    return total;
  }

  int y = r.Top;
  // Vertical alignment applies to single-line text only; several lines start at the top of the
  // rectangle.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = r.Top + (r.Height() - lineHeight) / 2;
    else if (format & DT_BOTTOM)
      y = r.Bottom - lineHeight;
  }
  // Saved even with DT_NOCLIP, so that the RestoreDC below always has its matching entry.
  int saved = SaveDC();
  if (!(format & DT_NOCLIP)) IntersectClipRect(r);
  for (const std::string& line : lines) {
    int w = TextWidth(line);
    int x = r.Left;
    if (format & DT_CENTER)
      x = r.Left + (r.Width() - w) / 2;
    else if (format & DT_RIGHT)
      x = r.Right - w;
    DoTextOut(x, y, line);
    y += lineHeight;
  }
  RestoreDC(saved);
  return total;
}

void TCanvas::Draw(int x, int y, const TGraphic* graphic, uint8_t opacity) {
  if (!graphic || graphic->Empty()) return;
  DoDrawGraphic(Bounds(x, y, graphic->Width(), graphic->Height()), *graphic, opacity);
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic* graphic, uint8_t opacity) {
  if (!graphic || graphic->Empty() || r.IsEmpty()) return;
  DoDrawGraphic(r, *graphic, opacity);
}

void TCanvas::IntersectClipRect(const TRect& r) {
  // The clip box is held in device coordinates, so moving the viewport later does not shift it.
  // Repeated calls can only narrow it, and an empty intersection remains set as a clip.
  TRect d = ToDevice(r);
  if (FClipBox) {
    d = IntersectRect(*FClipBox, d);
  }
  FClipBox = d;
  StateChanged();
}

void TCanvas::SelectClipRgn(const TRegion* rgn) {
  // Selecting a region also discards the box built up by IntersectClipRect. The region is copied,
  // and null removes all clipping.
  FClipBox.reset();
  if (rgn)
    FClipRegion = *rgn;
  else
    FClipRegion.reset();
  StateChanged();
}

// Works in device coordinates and shifts to logical ones at the end: a 100 by 50 device with its
// origin at (10, 5) and no clip gives (-10, -5, 90, 45). A region counts by its bounding box only.
// A canvas without a size uses a very large box instead.
TRect TCanvas::ClipRect() const {
  TSize size = DeviceSize();
  TRect r = size.cx > 0 && size.cy > 0 ? TRect{0, 0, size.cx, size.cy} : TRect{-1000000, -1000000, 1000000, 1000000};
  if (FClipBox) r = IntersectRect(r, *FClipBox);
  if (FClipRegion) r = IntersectRect(r, FClipRegion->Bounds());
  r.Offset(-FViewport.X, -FViewport.Y);
  return r;
}

TPoint TCanvas::SetViewportOrg(TPoint origin) {
  TPoint old = FViewport;
  FViewport = origin;
  StateChanged();
  return old;
}

int TCanvas::SaveDC() {
  // Only the viewport and the clipping are saved. Font, brush, pen and pen position keep their
  // later changes after RestoreDC.
  FSaved.push_back({FViewport, FClipRegion, FClipBox});
  return static_cast<int>(FSaved.size());
}

bool TCanvas::RestoreDC(int n) {
  // Positive numbers are the ones SaveDC returned; negative ones count back from the newest. With
  // three entries saved, -1 gives 3 - 1 + 1 = 3, the latest. Restoring entry 1 also drops entries
  // 2 and 3, and 0 is refused.
  int target = n < 0 ? static_cast<int>(FSaved.size()) + n + 1 : n;
  if (target < 1 || target > static_cast<int>(FSaved.size())) return false;
  // Copied out first, because the resize below removes this entry as well.
  TState s = FSaved[static_cast<size_t>(target - 1)];
  FSaved.resize(static_cast<size_t>(target - 1));
  FViewport = s.Viewport;
  FClipRegion = std::move(s.ClipRegion);
  FClipBox = s.ClipBox;
  StateChanged();
  return true;
}

// ---- recording canvas ----------------------------------------------------------------------------------

int TRecordingCanvas::GlyphWidth(const TFont& font) {
  // A fixed width for each character, half the font height rounded up, makes measurements
  // repeatable: height -13 gives 7. A height of 0 is treated as 1, so the width is never zero.
  int h = std::max(1, std::abs(font.Height()));
  return (h + 1) / 2;
}

int TRecordingCanvas::LineHeight(const TFont& font) {
  int h = std::max(1, std::abs(font.Height()));
  return h + h / 4;
}

std::vector<std::string> TRecordingCanvas::Texts() const {
  std::vector<std::string> texts;
  for (const TCanvasOp& op : FOps)
    if (op.Kind == TCanvasOpKind::Text) texts.push_back(op.Text);
  return texts;
}

// Captures the brush, pen, font and clip as they are now, so later changes do not alter the
// record. The returned reference points into FOps and holds only until the next Add, so callers
// fill in the rest at once.
TCanvasOp& TRecordingCanvas::Add(TCanvasOpKind kind, const TRect& deviceRect) {
  TCanvasOp op;
  op.Kind = kind;
  op.Rect = deviceRect;
  op.BrushColor = Brush()->Color();
  op.BrushStyle = Brush()->Style();
  op.PenColor = Pen()->Color();
  op.PenWidth = Pen()->Width();
  op.PenStyle = Pen()->Style();
  op.FontName = Font()->Name();
  op.FontHeight = Font()->Height();
  op.FontStyle = Font()->Style();
  op.FontColor = Font()->Color();
  if (ClipBox() || ClipRegion()) {
    TRect c = ClipRect();
    // ClipRect answers in logical coordinates; this shift brings it back to device ones, matching
    // op.Rect.
    c.Offset(ViewportOrg().X, ViewportOrg().Y);
    op.Clip = c;
  }
  FOps.push_back(std::move(op));
  return FOps.back();
}

void TRecordingCanvas::FillRect(const TRect& r) { Add(TCanvasOpKind::FillRect, ToDevice(r)); }
void TRecordingCanvas::FrameRect(const TRect& r) { Add(TCanvasOpKind::FrameRect, ToDevice(r)); }
void TRecordingCanvas::Rectangle(const TRect& r) { Add(TCanvasOpKind::Rectangle, ToDevice(r)); }
void TRecordingCanvas::RoundRect(const TRect& r, int w, int h) {
  TCanvasOp& op = Add(TCanvasOpKind::RoundRect, ToDevice(r));
  // The single point holds the corner ellipse's width and height, not a position, so it is not
  // mapped to the device.
  op.Points = {{w, h}};
}
void TRecordingCanvas::Ellipse(const TRect& r) { Add(TCanvasOpKind::Ellipse, ToDevice(r)); }

void TRecordingCanvas::Polygon(const std::vector<TPoint>& points) {
  std::vector<TPoint> dev;
  for (TPoint p : points) dev.push_back(ToDevice(p));
  // The bounds are taken before dev is moved away. Fewer than three points give an empty
  // rectangle, though the points are still recorded.
  TCanvasOp& op = Add(TCanvasOpKind::Polygon, TRegion::FromPolygon(dev).Bounds());
  op.Points = std::move(dev);
}

void TRecordingCanvas::Polyline(const std::vector<TPoint>& points) {
  std::vector<TPoint> dev;
  for (TPoint p : points) dev.push_back(ToDevice(p));
  TRect b;
  if (!dev.empty()) {
    // Computed here rather than through TRegion::FromPolygon, which gives no bounds for a line of
    // two points.
    b = {dev[0].X, dev[0].Y, dev[0].X, dev[0].Y};
    for (TPoint p : dev) b = {std::min(b.Left, p.X), std::min(b.Top, p.Y), std::max(b.Right, p.X), std::max(b.Bottom, p.Y)};
  }
  TCanvasOp& op = Add(TCanvasOpKind::Polyline, b);
  op.Points = std::move(dev);
}

void TRecordingCanvas::DoLineTo(TPoint from, TPoint to) {
  TPoint a = ToDevice(from), b = ToDevice(to);
  TCanvasOp& op = Add(TCanvasOpKind::Line, {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)});
  op.Points = {a, b};
}

void TRecordingCanvas::InvertRect(const TRect& r) { Add(TCanvasOpKind::InvertRect, ToDevice(r)); }

void TRecordingCanvas::FillRgn(const TRegion& rgn, const TBrush& brush) {
  // Regions are already in device coordinates, as for clipping, so the bounds skip ToDevice. The
  // brush passed in then replaces the canvas's own in the record.
  TCanvasOp& op = Add(TCanvasOpKind::FillRgn, rgn.Bounds());
  op.BrushColor = brush.Color();
  op.BrushStyle = brush.Style();
}

void TRecordingCanvas::FrameRgn(const TRegion& rgn, const TBrush& brush, int w, int h) {
  TCanvasOp& op = Add(TCanvasOpKind::FrameRgn, rgn.Bounds());
  op.BrushColor = brush.Color();
  op.BrushStyle = brush.Style();
  op.Points = {{w, h}};
}

TSize TRecordingCanvas::TextExtent(const std::string& text) {
  return {static_cast<int>(CodePoints(text)) * GlyphWidth(*Font()), LineHeight(*Font())};
}

void TRecordingCanvas::DoTextOut(int x, int y, const std::string& text) {
  TSize e = TextExtent(text);
  TCanvasOp& op = Add(TCanvasOpKind::Text, ToDevice(Bounds(x, y, e.cx, e.cy)));
  op.Text = text;
}

void TRecordingCanvas::DoDrawGraphic(const TRect& dest, const TGraphic& graphic, uint8_t opacity) {
  TCanvasOp& op = Add(TCanvasOpKind::Graphic, ToDevice(dest));
  // Only the address is kept, so the graphic must still exist when a reader follows it.
  op.Graphic = &graphic;
  op.Opacity = opacity;
}

TColor TRecordingCanvas::Pixel(int, int) { return clNone; }

void TRecordingCanvas::SetPixel(int x, int y, TColor color) {
  TCanvasOp& op = Add(TCanvasOpKind::SetPixel, ToDevice(Bounds(x, y, 1, 1)));
  op.BrushColor = color;
}

// ---- TGraphic, TBitmap ---------------------------------------------------------------------------------

void TGraphic::Changed() {
  if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const std::string& path) {
  std::string bytes = rtl::ReadFileBytes(path);
  LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void TGraphic::SaveToFile(const std::string& path) const {
  // Encoding finishes before the file is touched, so an exception from it leaves an existing file
  // as it was.
  std::vector<uint8_t> bytes = SaveToBytes();
  rtl::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) { SetSize(width, height); }

TBitmap::~TBitmap() = default;

void TBitmap::Assign(const TPersistent* source) {
  if (auto g = dynamic_cast<const TGraphic*>(source)) {
    const TBitmap* b = g->Pixels();
    // A graphic that offers no pixels leaves this bitmap empty rather than unchanged.
    if (!b) {
      SetSize(0, 0);
    } else {
      FWidth = b->FWidth;
      FHeight = b->FHeight;
      FPixelFormat = b->FPixelFormat;
      FAlphaFormat = b->FAlphaFormat;
      FData = b->FData;
    }
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == FWidth && height == FHeight) return;
  // The product is taken in 64 bits so it cannot overflow. The limit is 2^28 pixels, or 1 GiB of
  // data: 16384 by 16384 just passes. Throwing here leaves the old size and pixels intact.
  if (static_cast<int64_t>(width) * height > (int64_t{1} << 28))
    throw EOutOfResources("Not enough storage is available to process this command");
  std::vector<uint8_t> data(static_cast<size_t>(width) * height * 4, 0);
  // New area is transparent black in a 32-bit bitmap and opaque white in the other format.
  if (FPixelFormat != pf32bit)
    std::fill(data.begin(), data.end(), 0xFF);
  // Row by row, because the old and new strides differ. The overlap at the top left is kept and
  // the rest is cut off.
  for (int y = 0; y < std::min(height, FHeight); ++y)
    std::memcpy(&data[static_cast<size_t>(y) * width * 4], &FData[static_cast<size_t>(y) * FWidth * 4],
                static_cast<size_t>(std::min(width, FWidth)) * 4);
  FData = std::move(data);
  FWidth = width;
  FHeight = height;
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format != pf24bit && format != pf32bit) format = pf24bit;  // the stand-in keeps true-colour pixels only
  if (format == FPixelFormat) return;
  FPixelFormat = format;
  // The former alpha values are lost here: switching back to pf32bit leaves every pixel opaque.
  if (format == pf24bit)
    for (size_t i = 3; i < FData.size(); i += 4) FData[i] = 0xFF;
  Changed();
}

void TBitmap::SetAlphaFormat(TAlphaFormat format) {
  if (format == FAlphaFormat) return;
  // Only this one transition multiplies the colours. Going back to afIgnored does not divide them
  // out again, so a second round trip multiplies them twice.
  if (FAlphaFormat == afIgnored && format == afDefined) Premultiply();
  FAlphaFormat = format;
  Changed();
}

void TBitmap::Premultiply() {
  for (size_t i = 0; i + 3 < FData.size(); i += 4) {
    unsigned a = FData[i + 3];
    // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives (25600 + 127) / 255 =
    // 100. Alpha 0 clears the colour for good.
    for (int c = 0; c < 3; ++c) FData[i + c] = static_cast<uint8_t>((FData[i + c] * a + 127) / 255);
  }
}

int PaintedTextWidth(const TFont& font, const std::string& text, bool bold) {
  if (text.empty()) return 0;
  static TBitmap* measure = new TBitmap(1, 1);  // kept to the end: its font caches are the process's
  TCanvas* c = measure->Canvas();
  // Assign also resets the style, so bold added for an earlier call does not carry over, and the
  // caller's font is never modified.
  c->Font()->Assign(&font);
  if (bold) c->Font()->SetStyle(c->Font()->Style() + TFontStyles{fsBold});
  return c->TextWidth(text);
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TRasterCanvas>(this);
  return FCanvas.get();
}

uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  // The pointer leads into FData, so it stops being valid once the pixels are resized, assigned or
  // released.
  return &FData[static_cast<size_t>(row) * Stride()];
}

const uint8_t* TBitmap::ScanLine(int row) const { return const_cast<TBitmap*>(this)->ScanLine(row); }

TColor TBitmap::PixelColor(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return clNone;
  const uint8_t* p = &FData[(static_cast<size_t>(y) * FWidth + x) * 4];
  return RGB(p[2], p[1], p[0]);
}

uint8_t TBitmap::PixelAlpha(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  return FData[(static_cast<size_t>(y) * FWidth + x) * 4 + 3];
}

// Stores the colour as given, without multiplying it by alpha, and does not call OnChange. Points
// outside are ignored, and a bitmap that is not 32-bit always gets alpha 255.
void TBitmap::SetPixelColor(int x, int y, TColor color, uint8_t alpha) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  TColor c = ColorToRGB(color);
  uint8_t* p = &FData[(static_cast<size_t>(y) * FWidth + x) * 4];
  p[0] = static_cast<uint8_t>(GetBValue(c));
  p[1] = static_cast<uint8_t>(GetGValue(c));
  p[2] = static_cast<uint8_t>(GetRValue(c));
  p[3] = FPixelFormat == pf32bit ? alpha : 0xFF;
}

std::unique_ptr<TGraphic> TBitmap::Clone() const {
  auto b = std::make_unique<TBitmap>();
  b->Assign(this);
  return b;
}

namespace {
// Live handles: a handle is the address of the bitmap it holds, valid only while listed here.
struct THandleTable {
  std::mutex Lock;
  std::set<const TBitmap*> Live;
};
THandleTable& Handles() {
  static THandleTable* table = new THandleTable;  // outlives every static that may still delete a handle
  return *table;
}
}  // namespace

// Moves the pixels into a hidden bitmap that the handle stands for, leaving this one 0 by 0. The
// caller owns the handle until DeleteObject. An empty bitmap gives null.
HBITMAP TBitmap::ReleaseHandle() {
  if (Empty()) return nullptr;
  auto* held = new TBitmap;
  held->FWidth = FWidth;
  held->FHeight = FHeight;
  held->FPixelFormat = FPixelFormat;
  held->FAlphaFormat = FAlphaFormat;
  held->FData = std::move(FData);
  // A moved-from vector has no guaranteed content, so it is cleared to agree with the zero size.
  FData.clear();
  FWidth = FHeight = 0;
  {
    THandleTable& table = Handles();
    std::lock_guard guard(table.Lock);
    table.Live.insert(held);
  }
  // Called after the lock's block has ended, so a handler may itself use the handle functions
  // without deadlocking.
  Changed();
  return reinterpret_cast<HBITMAP>(held);
}

const TBitmap* BitmapFromHandle(HBITMAP handle) {
  auto* bitmap = reinterpret_cast<const TBitmap*>(handle);
  THandleTable& table = Handles();
  std::lock_guard guard(table.Lock);
  // The lock covers the lookup only; the returned bitmap lasts until DeleteObject is called on its
  // handle.
  return bitmap && table.Live.count(bitmap) ? bitmap : nullptr;
}

bool DeleteObject(HBITMAP handle) {
  auto* bitmap = reinterpret_cast<const TBitmap*>(handle);
  {
    THandleTable& table = Handles();
    std::lock_guard guard(table.Lock);
    // Erasing under the lock decides who deletes: a second call for the same handle finds nothing
    // and returns false.
    if (!bitmap || table.Live.erase(bitmap) == 0) return false;
  }
  delete bitmap;
  return true;
}

size_t LiveBitmapHandles() {
  THandleTable& table = Handles();
  std::lock_guard guard(table.Lock);
  return table.Live.size();
}

void TBitmap::LoadFromBytes(const std::vector<uint8_t>& data) {
  TPngImage png;
  // Decoded into a separate image first, so an exception leaves this bitmap's pixels alone.
  png.LoadFromBytes(data);
  Assign(&png);
}

std::vector<uint8_t> TBitmap::SaveToBytes() const { return EncodePng(*this); }

// ---- decoded images, TPicture --------------------------------------------------------------------------

void TDecodedImage::Assign(const TPersistent* source) {
  if (auto g = dynamic_cast<const TGraphic*>(source)) {
    FBitmap.Assign(g);
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

std::unique_ptr<TGraphic> TPngImage::Clone() const {
  auto p = std::make_unique<TPngImage>();
  p->Assign(this);
  return p;
}

std::vector<uint8_t> TPngImage::SaveToBytes() const { return EncodePng(FBitmap); }

std::unique_ptr<TGraphic> TJPEGImage::Clone() const {
  auto p = std::make_unique<TJPEGImage>();
  p->Assign(this);
  return p;
}

// Produces PNG data although the class is for JPEG. TPicture::LoadFromFile looks at the signature
// before the extension, so such a file opens as a TPngImage whatever its name.
std::vector<uint8_t> TJPEGImage::SaveToBytes() const { return EncodePng(FBitmap); }

std::unique_ptr<TGraphic> TGIFImage::Clone() const {
  auto p = std::make_unique<TGIFImage>();
  p->Assign(this);
  return p;
}

std::vector<uint8_t> TGIFImage::SaveToBytes() const { return EncodePng(FBitmap); }

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

void TPicture::Assign(const TPersistent* source) {
  if (!source) {
    SetGraphic(nullptr);
    return;
  }
  if (auto p = dynamic_cast<const TPicture*>(source)) {
    SetGraphic(p->Graphic());
    return;
  }
  if (auto g = dynamic_cast<const TGraphic*>(source)) {
    SetGraphic(g);
    return;
  }
  TPersistent::Assign(source);
}

void TPicture::SetGraphic(const TGraphic* graphic) {
  // The clone is made before the old graphic is released, so passing the picture's own graphic
  // works.
  FGraphic = graphic ? graphic->Clone() : nullptr;
  Changed();
}

TBitmap* TPicture::Bitmap() {
  // Any other kind of graphic, or none, is replaced by an empty bitmap; its pixels are not
  // converted.
  if (!dynamic_cast<TBitmap*>(FGraphic.get())) {
    FGraphic = std::make_unique<TBitmap>();
    Changed();
  }
  return static_cast<TBitmap*>(FGraphic.get());
}

void TPicture::LoadFromFile(const std::string& path) {
  std::string bytes = rtl::ReadFileBytes(path);
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  std::unique_ptr<TGraphic> g;
  auto starts = [&](const char* sig, size_t n) { return data.size() >= n && std::memcmp(data.data(), sig, n) == 0; };
  if (starts("\x89PNG", 4)) {
    g = std::make_unique<TPngImage>();
  } else if (starts("\xFF\xD8\xFF", 3)) {
    g = std::make_unique<TJPEGImage>();
  } else if (starts("GIF8", 4)) {
    g = std::make_unique<TGIFImage>();
  } else {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory, so "a.b/file" has no extension and ends
    // in the exception below.
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot + 1);
    std::string lower = ext;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower == "png")
      g = std::make_unique<TPngImage>();
    else if (lower == "jpg" || lower == "jpeg")
      g = std::make_unique<TJPEGImage>();
    else if (lower == "gif")
      g = std::make_unique<TGIFImage>();
    else
      throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  }
  // Loading goes into the local object, so a failure keeps the current picture and sends no
  // notification.
  g->LoadFromBytes(data);
  FGraphic = std::move(g);
  Changed();
}

void TPicture::SaveToFile(const std::string& path) const {
  if (FGraphic) FGraphic->SaveToFile(path);
}

}  // namespace vcl
