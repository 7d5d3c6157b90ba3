// The raster canvas: GDI-style drawing on a TBitmap's pixels with cairo, text with Pango.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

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

  ~TImpl() { Release(); }
  void Release() {
    if (Measure) g_object_unref(Measure);
    Measure = nullptr;
    MeasureKey.clear();
    Extents.clear();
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
  pango_font_description_set_weight(desc, font.Style().Contains(fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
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

TSize TRasterCanvas::TextExtent(const std::string& text) {
  TImpl& im = Impl();
  const TFont& font = *Font();
  std::string key = font.Name() + '|' + std::to_string(font.Height()) + '|' +
                    (font.Style().Contains(fsBold) ? 'b' : '-') + (font.Style().Contains(fsItalic) ? 'i' : '-') +
                    (font.Style().Contains(fsUnderline) ? 'u' : '-') + (font.Style().Contains(fsStrikeOut) ? 's' : '-');
  constexpr size_t kMaxCachedText = 64, kMaxCachedExtents = 100000;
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
    if (im.Extents.size() >= kMaxCachedExtents) im.Extents.clear();
    im.Extents.emplace(std::move(cacheKey), extent);
  }
  return extent;
}

void TRasterCanvas::DoTextOut(int x, int y, const std::string& text) {
  if (text.empty()) return;
  cairo_t* cr = Impl().Cr;
  PangoLayout* layout = MakeLayout(cr, *Font(), text);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  if (Brush()->Style() != bsClear) {
    cairo_rectangle(cr, x, y, w, h);
    SetColor(cr, Brush()->Color());
    cairo_fill(cr);
  }
  SetColor(cr, Font()->Color());
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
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
