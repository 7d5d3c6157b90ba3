// GDI+ of the stand-in: the object model kept as GDI+ keeps it, the drawing done by cairo.
#include "vcl/GDIPOBJ.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace vcl {

namespace {

std::mutex gTokenLock;
std::set<uintptr_t> gTokens;
uintptr_t gNextToken = 1;

bool Started() {
  std::lock_guard guard(gTokenLock);
  return !gTokens.empty();
}

thread_local TGPRecordingScope* tRecording = nullptr;

void SetSource(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, GetRed(c) / 255.0, GetGreen(c) / 255.0, GetBlue(c) / 255.0, GetAlpha(c) / 255.0);
}

// The path's figures as cairo sub-paths. Types other than the three GDI+ kinds count as lines.
void BuildCairoPath(cairo_t* cr, const TGPGraphicsPath& path) {
  cairo_new_path(cr);
  const auto& pts = path.Points();
  const auto& types = path.Types();
  for (size_t i = 0; i < pts.size(); ++i) {
    const uint8_t kind = types[i] & PathPointTypePathTypeMask;
    if (kind == PathPointTypeStart) {
      cairo_move_to(cr, pts[i].X, pts[i].Y);
    } else if (kind == PathPointTypeBezier && i + 2 < pts.size()) {
      cairo_curve_to(cr, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X, pts[i + 2].Y);
      i += 2;
    } else {
      cairo_line_to(cr, pts[i].X, pts[i].Y);
    }
    if (types[i] & PathPointTypeCloseSubpath) cairo_close_path(cr);
  }
  cairo_set_fill_rule(cr, path.GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

// The extremes of one coordinate of a cubic segment, endpoints included.
void CubicRange(double p0, double p1, double p2, double p3, double& lo, double& hi) {
  lo = std::min(lo, std::min(p0, p3));
  hi = std::max(hi, std::max(p0, p3));
  const double d0 = p1 - p0, d1 = p2 - p1, d2 = p3 - p2;
  const double a = d0 - 2 * d1 + d2, b = 2 * (d1 - d0), c = d0;
  auto at = [&](double t) {
    if (!(t > 0 && t < 1)) return;
    const double u = 1 - t;
    const double v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) at(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double root = std::sqrt(disc);
  at((-b + root) / (2 * a));
  at((-b - root) / (2 * a));
}

}  // namespace

ARGB ColorRefToARGB(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return MakeColor(static_cast<uint8_t>(GetRValue(rgb)), static_cast<uint8_t>(GetGValue(rgb)),
                   static_cast<uint8_t>(GetBValue(rgb)));
}

// ---- startup -----------------------------------------------------------------------------------------------

TStatus GdiplusStartup(uintptr_t* token, const TGdiplusStartupInput* input, void*) {
  if (!token || !input) return TStatus::InvalidParameter;
  if (input->GdiplusVersion != 1) return TStatus::UnsupportedGdiplusVersion;
  std::lock_guard guard(gTokenLock);
  *token = gNextToken++;
  gTokens.insert(*token);
  return TStatus::Ok;
}

void GdiplusShutdown(uintptr_t token) {
  std::lock_guard guard(gTokenLock);
  gTokens.erase(token);
}

int GdiplusActiveTokens() {
  std::lock_guard guard(gTokenLock);
  return static_cast<int>(gTokens.size());
}

// ---- matrix ------------------------------------------------------------------------------------------------

TGPMatrix::TGPMatrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) { SetElements(m11, m12, m21, m22, dx, dy); }

TStatus TGPMatrix::SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
  FM[0] = m11;
  FM[1] = m12;
  FM[2] = m21;
  FM[3] = m22;
  FM[4] = dx;
  FM[5] = dy;
  return TStatus::Ok;
}

TStatus TGPMatrix::GetElements(REAL* elements) const {
  if (!elements) return TStatus::InvalidParameter;
  for (int i = 0; i < 6; ++i) elements[i] = static_cast<REAL>(FM[i]);
  return TStatus::Ok;
}

TStatus TGPMatrix::Translate(REAL dx, REAL dy, TMatrixOrder order) {
  if (order == MatrixOrderAppend) {
    FM[4] += dx;
    FM[5] += dy;
  } else {
    FM[4] += FM[0] * dx + FM[2] * dy;
    FM[5] += FM[1] * dx + FM[3] * dy;
  }
  return TStatus::Ok;
}

TGPPointF TGPMatrix::Apply(TGPPointF p) const {
  return {static_cast<REAL>(FM[0] * p.X + FM[2] * p.Y + FM[4]), static_cast<REAL>(FM[1] * p.X + FM[3] * p.Y + FM[5])};
}

TStatus TGPMatrix::TransformPoints(TGPPointF* points, int count) const {
  if (!points || count < 0) return TStatus::InvalidParameter;
  for (int i = 0; i < count; ++i) points[i] = Apply(points[i]);
  return TStatus::Ok;
}

// ---- path --------------------------------------------------------------------------------------------------

TGPGraphicsPath::TGPGraphicsPath(TFillMode fillMode) : FFillMode(fillMode) {}

std::unique_ptr<TGPGraphicsPath> TGPGraphicsPath::Clone() const { return std::make_unique<TGPGraphicsPath>(*this); }

TStatus TGPGraphicsPath::Fail(TStatus s) {
  if (s != TStatus::Ok) FLastStatus = s;
  return s;
}

TStatus TGPGraphicsPath::GetLastStatus() {
  TStatus s = FLastStatus;
  FLastStatus = TStatus::Ok;
  return s;
}

TStatus TGPGraphicsPath::Reset() {
  FPoints.clear();
  FTypes.clear();
  FNewFigure = true;
  FFillMode = FillModeAlternate;
  return TStatus::Ok;
}

TStatus TGPGraphicsPath::SetFillMode(TFillMode mode) {
  FFillMode = mode;
  return TStatus::Ok;
}

TStatus TGPGraphicsPath::StartFigure() {
  FNewFigure = true;
  return TStatus::Ok;
}

TStatus TGPGraphicsPath::CloseFigure() {
  if (!FPoints.empty() && !FNewFigure) FTypes.back() |= PathPointTypeCloseSubpath;
  FNewFigure = true;
  return TStatus::Ok;
}

void TGPGraphicsPath::Begin(const TGPPointF& p) {
  if (FNewFigure || FPoints.empty()) {
    FPoints.push_back(p);
    FTypes.push_back(PathPointTypeStart);
    FNewFigure = false;
  } else if (!(FPoints.back() == p)) {
    FPoints.push_back(p);
    FTypes.push_back(PathPointTypeLine);
  }
}

TStatus TGPGraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
  Begin({x1, y1});
  FPoints.push_back({x2, y2});
  FTypes.push_back(PathPointTypeLine);
  return TStatus::Ok;
}

TStatus TGPGraphicsPath::AddLines(const TGPPointF* points, int count) {
  if (!points || count < 2) return Fail(TStatus::InvalidParameter);
  Begin(points[0]);
  for (int i = 1; i < count; ++i) {
    FPoints.push_back(points[i]);
    FTypes.push_back(PathPointTypeLine);
  }
  return TStatus::Ok;
}

TStatus TGPGraphicsPath::AddBezier(const TGPPointF& p1, const TGPPointF& p2, const TGPPointF& p3, const TGPPointF& p4) {
  Begin(p1);
  for (const TGPPointF& p : {p2, p3, p4}) {
    FPoints.push_back(p);
    FTypes.push_back(PathPointTypeBezier);
  }
  return TStatus::Ok;
}

TStatus TGPGraphicsPath::AddPolygon(const TGPPointF* points, int count) {
  if (!points || count < 3) return Fail(TStatus::InvalidParameter);
  FPoints.push_back(points[0]);
  FTypes.push_back(PathPointTypeStart);
  for (int i = 1; i < count; ++i) {
    FPoints.push_back(points[i]);
    FTypes.push_back(PathPointTypeLine);
  }
  FTypes.back() |= PathPointTypeCloseSubpath;
  FNewFigure = true;
  return TStatus::Ok;
}

TStatus TGPGraphicsPath::AddPath(const TGPGraphicsPath* path, bool connect) {
  if (!path) return Fail(TStatus::InvalidParameter);
  if (path == this) {
    const TGPGraphicsPath copy(*this);
    return AddPath(&copy, connect);
  }
  if (path->FPoints.empty()) return TStatus::Ok;
  size_t first = 0;
  if (connect && !FNewFigure && !FPoints.empty()) {
    // The other path's first point continues the open figure.
    if (!(FPoints.back() == path->FPoints[0])) {
      FPoints.push_back(path->FPoints[0]);
      FTypes.push_back(static_cast<uint8_t>(PathPointTypeLine | (path->FTypes[0] & PathPointTypeCloseSubpath)));
    } else if (path->FTypes[0] & PathPointTypeCloseSubpath) {
      FTypes.back() |= PathPointTypeCloseSubpath;
    }
    first = 1;
  }
  FPoints.insert(FPoints.end(), path->FPoints.begin() + static_cast<ptrdiff_t>(first), path->FPoints.end());
  FTypes.insert(FTypes.end(), path->FTypes.begin() + static_cast<ptrdiff_t>(first), path->FTypes.end());
  FNewFigure = path->FNewFigure || (FTypes.back() & PathPointTypeCloseSubpath);
  return TStatus::Ok;
}

TStatus TGPGraphicsPath::Transform(const TGPMatrix* matrix) {
  if (!matrix) return Fail(TStatus::InvalidParameter);
  for (TGPPointF& p : FPoints) p = matrix->Apply(p);
  return TStatus::Ok;
}

TStatus TGPGraphicsPath::GetBounds(TGPRectF* bounds, const TGPMatrix* matrix) const {
  if (!bounds) return TStatus::InvalidParameter;
  *bounds = {};
  if (FPoints.empty()) return TStatus::Ok;
  std::vector<TGPPointF> pts = FPoints;
  if (matrix) matrix->TransformPoints(pts.data(), static_cast<int>(pts.size()));
  double x0 = pts[0].X, x1 = pts[0].X, y0 = pts[0].Y, y1 = pts[0].Y;
  for (size_t i = 0; i < pts.size(); ++i) {
    const uint8_t kind = FTypes[i] & PathPointTypePathTypeMask;
    if (kind == PathPointTypeBezier && i > 0 && i + 2 < pts.size()) {
      const TGPPointF &a = pts[i - 1], &b = pts[i], &c = pts[i + 1], &d = pts[i + 2];
      CubicRange(a.X, b.X, c.X, d.X, x0, x1);
      CubicRange(a.Y, b.Y, c.Y, d.Y, y0, y1);
      i += 2;
      continue;
    }
    x0 = std::min<double>(x0, pts[i].X);
    x1 = std::max<double>(x1, pts[i].X);
    y0 = std::min<double>(y0, pts[i].Y);
    y1 = std::max<double>(y1, pts[i].Y);
  }
  *bounds = {static_cast<REAL>(x0), static_cast<REAL>(y0), static_cast<REAL>(x1 - x0), static_cast<REAL>(y1 - y0)};
  return TStatus::Ok;
}

// ---- brushes, pens, images ---------------------------------------------------------------------------------

TGPBrush::~TGPBrush() = default;

TStatus TGPBrush::GetLastStatus() {
  TStatus s = FLastStatus;
  FLastStatus = TStatus::Ok;
  return s;
}

TGPSolidBrush::TGPSolidBrush(ARGB color) : FColor(color) {}

TStatus TGPSolidBrush::SetColor(ARGB color) {
  FColor = color;
  return TStatus::Ok;
}

TGPLinearGradientBrush::TGPLinearGradientBrush(const TGPPointF& point1, const TGPPointF& point2, ARGB color1, ARGB color2)
    : FPoint1(point1), FPoint2(point2), FColor1(color1), FColor2(color2) {
  if (point1 == point2) FLastStatus = TStatus::OutOfMemory;  // what GDI+ answers for a gradient of no length
}

TStatus TGPLinearGradientBrush::GetLinearColors(ARGB* colors) const {
  if (!colors) return TStatus::InvalidParameter;
  colors[0] = FColor1;
  colors[1] = FColor2;
  return TStatus::Ok;
}

TStatus TGPLinearGradientBrush::SetWrapMode(TWrapMode mode) {
  if (mode == WrapModeClamp) return FLastStatus = TStatus::InvalidParameter;
  FWrapMode = mode;
  return TStatus::Ok;
}

TStatus TGPLinearGradientBrush::SetTransform(const TGPMatrix* matrix) {
  if (!matrix) return FLastStatus = TStatus::InvalidParameter;
  FTransform = *matrix;
  return TStatus::Ok;
}

TGPPen::TGPPen(ARGB color, REAL width) : FColor(color), FWidth(width) {}

TStatus TGPPen::SetLineJoin(TLineJoin join) {
  FLineJoin = join;
  return TStatus::Ok;
}

TStatus TGPPen::GetLastStatus() {
  TStatus s = FLastStatus;
  FLastStatus = TStatus::Ok;
  return s;
}

TGPImage::~TGPImage() = default;

TStatus TGPImage::GetLastStatus() {
  TStatus s = FLastStatus;
  FLastStatus = TStatus::Ok;
  return s;
}

TGPBitmap::TGPBitmap(int width, int height, int format) {
  if (!Started()) {
    FLastStatus = TStatus::GdiplusNotInitialized;
    return;
  }
  if (width < 1 || height < 1 || (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB) ||
      static_cast<int64_t>(width) * height > (int64_t{1} << 28)) {
    FLastStatus = TStatus::InvalidParameter;
    return;
  }
  FWidth = width;
  FHeight = height;
  FData.assign(static_cast<size_t>(width) * height * 4, 0);
}

TGPBitmap::~TGPBitmap() = default;

TStatus TGPBitmap::GetPixel(int x, int y, ARGB* color) const {
  if (!color || x < 0 || y < 0 || x >= FWidth || y >= FHeight) return TStatus::InvalidParameter;
  const uint8_t* p = &FData[(static_cast<size_t>(y) * FWidth + x) * 4];
  const unsigned a = p[3];
  auto straight = [a](unsigned v) { return static_cast<uint8_t>(a ? std::min(255u, (v * 255 + a / 2) / a) : 0); };
  *color = MakeColor(static_cast<uint8_t>(a), straight(p[2]), straight(p[1]), straight(p[0]));
  return TStatus::Ok;
}

// ---- graphics ----------------------------------------------------------------------------------------------

struct TGPGraphics::TImpl {
  TGPBitmap* Image = nullptr;
  TBitmap* Target = nullptr;
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;

  ~TImpl() { Release(); }
  void Release() {
    if (Cr) cairo_destroy(Cr);
    if (Surface) cairo_surface_destroy(Surface);
    Cr = nullptr;
    Surface = nullptr;
  }
  int Width() const { return Image ? Image->GetWidth() : Target->Width(); }
  int Height() const { return Image ? Image->GetHeight() : Target->Height(); }
  // A context on the target's pixels as they are now (a VCL bitmap may have been resized since the last call).
  bool Open() {
    if (Image) {
      if (!Cr) {
        Surface = cairo_image_surface_create_for_data(Image->Bits(), CAIRO_FORMAT_ARGB32, Image->GetWidth(),
                                                      Image->GetHeight(), Image->GetWidth() * 4);
        Cr = cairo_create(Surface);
      }
    } else {
      Release();
      if (Target->Empty()) return false;
      Surface = cairo_image_surface_create_for_data(Target->ScanLine(0),
                                                    Target->HasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                    Target->Width(), Target->Height(), Target->Stride());
      Cr = cairo_create(Surface);
    }
    return cairo_status(Cr) == CAIRO_STATUS_SUCCESS;
  }
};

TGPGraphics::TGPGraphics(TGPBitmap* image) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Image = image;
  if (!Started()) FLastStatus = TStatus::GdiplusNotInitialized;
  else if (!image || image->GetWidth() < 1) FLastStatus = TStatus::InvalidParameter;
}

TGPGraphics::TGPGraphics(TBitmap* target) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Target = target;
  if (!Started()) FLastStatus = TStatus::GdiplusNotInitialized;
  else if (!target || target->Empty()) FLastStatus = TStatus::InvalidParameter;
}

TGPGraphics::~TGPGraphics() = default;

TStatus TGPGraphics::Fail(TStatus s) {
  if (s != TStatus::Ok) FLastStatus = s;
  return s;
}

TStatus TGPGraphics::GetLastStatus() {
  TStatus s = FLastStatus;
  FLastStatus = TStatus::Ok;
  return s;
}

TStatus TGPGraphics::Ready() const {
  if (!Started()) return TStatus::GdiplusNotInitialized;
  if (!FImpl->Image && !FImpl->Target) return TStatus::InvalidParameter;
  if (FImpl->Image && FImpl->Image->GetWidth() < 1) return TStatus::InvalidParameter;
  if (FImpl->Target && FImpl->Target->Empty()) return TStatus::InvalidParameter;
  return TStatus::Ok;
}

TStatus TGPGraphics::SetSmoothingMode(TSmoothingMode mode) {
  if (mode == SmoothingModeInvalid) return Fail(TStatus::InvalidParameter);
  FSmoothing = mode;
  return TStatus::Ok;
}

TStatus TGPGraphics::SetInterpolationMode(TInterpolationMode mode) {
  if (mode == InterpolationModeInvalid) return Fail(TStatus::InvalidParameter);
  FInterpolation = mode;
  return TStatus::Ok;
}

TStatus TGPGraphics::SetPixelOffsetMode(TPixelOffsetMode mode) {
  if (mode == PixelOffsetModeInvalid) return Fail(TStatus::InvalidParameter);
  FPixelOffset = mode;
  return TStatus::Ok;
}

namespace {

// The context state every call starts from: GDI+'s pixel model and the smoothing mode.
void Prepare(cairo_t* cr, TPixelOffsetMode offset, TSmoothingMode smoothing) {
  cairo_identity_matrix(cr);
  cairo_reset_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (offset != PixelOffsetModeHighQuality && offset != PixelOffsetModeHalf) cairo_translate(cr, 0.5, 0.5);
  cairo_set_antialias(cr, smoothing == SmoothingModeAntiAlias || smoothing == SmoothingModeHighQuality
                              ? CAIRO_ANTIALIAS_GOOD
                              : CAIRO_ANTIALIAS_NONE);
}

cairo_filter_t FilterFor(TInterpolationMode mode) {
  switch (mode) {
    case InterpolationModeNearestNeighbor: return CAIRO_FILTER_NEAREST;
    case InterpolationModeHighQualityBicubic:
    case InterpolationModeBicubic:
    case InterpolationModeHighQuality: return CAIRO_FILTER_BEST;
    case InterpolationModeHighQualityBilinear: return CAIRO_FILTER_GOOD;
    default: return CAIRO_FILTER_BILINEAR;
  }
}

}  // namespace

void TGPGraphics::Record(const TGPDrawOp& op) {
  if (tRecording) tRecording->FOps.push_back(op);
}

TStatus TGPGraphics::Clear(ARGB color) {
  if (TStatus s = Ready(); s != TStatus::Ok) return Fail(s);
  if (!FImpl->Open()) return Fail(TStatus::GenericError);
  cairo_t* cr = FImpl->Cr;
  Prepare(cr, FPixelOffset, FSmoothing);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSource(cr, color);
  cairo_paint(cr);
  cairo_surface_flush(FImpl->Surface);
  TGPDrawOp op;
  op.Kind = TGPDrawOpKind::Clear;
  op.Color = color;
  op.TargetWidth = FImpl->Width();
  op.TargetHeight = FImpl->Height();
  Record(op);
  return TStatus::Ok;
}

TStatus TGPGraphics::FillPath(const TGPBrush* brush, const TGPGraphicsPath* path) {
  if (!brush || !path) return Fail(TStatus::InvalidParameter);
  if (TStatus s = Ready(); s != TStatus::Ok) return Fail(s);
  const auto* solid = dynamic_cast<const TGPSolidBrush*>(brush);
  const auto* linear = dynamic_cast<const TGPLinearGradientBrush*>(brush);
  if (!solid && !linear) return Fail(TStatus::NotImplemented);
  if (linear && linear->Point1() == linear->Point2()) return Fail(TStatus::InvalidParameter);
  if (!FImpl->Open()) return Fail(TStatus::GenericError);
  cairo_t* cr = FImpl->Cr;
  Prepare(cr, FPixelOffset, FSmoothing);
  TGPDrawOp op;
  op.Kind = TGPDrawOpKind::FillPath;
  cairo_pattern_t* pattern = nullptr;
  if (solid) {
    SetSource(cr, solid->GetColor());
    op.Color = solid->GetColor();
  } else {
    ARGB colors[2];
    linear->GetLinearColors(colors);
    pattern = cairo_pattern_create_linear(linear->Point1().X, linear->Point1().Y, linear->Point2().X, linear->Point2().Y);
    for (int i = 0; i < 2; ++i)
      cairo_pattern_add_color_stop_rgba(pattern, i, GetRed(colors[i]) / 255.0, GetGreen(colors[i]) / 255.0,
                                        GetBlue(colors[i]) / 255.0, GetAlpha(colors[i]) / 255.0);
    cairo_pattern_set_extend(pattern, linear->GetWrapMode() == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT);
    REAL m[6];
    linear->Transform().GetElements(m);
    cairo_matrix_t toUser;
    cairo_matrix_init(&toUser, m[0], m[1], m[2], m[3], m[4], m[5]);
    if (cairo_matrix_invert(&toUser) != CAIRO_STATUS_SUCCESS) {
      cairo_pattern_destroy(pattern);
      return Fail(TStatus::InvalidParameter);
    }
    cairo_pattern_set_matrix(pattern, &toUser);
    cairo_set_source(cr, pattern);
    op.Color = colors[0];
    op.Gradient = true;
  }
  BuildCairoPath(cr, *path);
  cairo_fill(cr);
  if (pattern) cairo_pattern_destroy(pattern);
  cairo_surface_flush(FImpl->Surface);
  op.FillMode = path->GetFillMode();
  op.PointCount = path->GetPointCount();
  path->GetBounds(&op.Bounds);
  op.TargetWidth = FImpl->Width();
  op.TargetHeight = FImpl->Height();
  Record(op);
  return TStatus::Ok;
}

TStatus TGPGraphics::DrawPath(const TGPPen* pen, const TGPGraphicsPath* path) {
  if (!pen || !path) return Fail(TStatus::InvalidParameter);
  if (TStatus s = Ready(); s != TStatus::Ok) return Fail(s);
  if (!FImpl->Open()) return Fail(TStatus::GenericError);
  cairo_t* cr = FImpl->Cr;
  Prepare(cr, FPixelOffset, FSmoothing);
  SetSource(cr, pen->GetColor());
  // A pen of width 0 draws one pixel wide, as in GDI+.
  cairo_set_line_width(cr, pen->GetWidth() > 0 ? pen->GetWidth() : 1.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  switch (pen->GetLineJoin()) {
    case LineJoinBevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    case LineJoinRound: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
    default: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
  }
  BuildCairoPath(cr, *path);
  cairo_stroke(cr);
  cairo_surface_flush(FImpl->Surface);
  TGPDrawOp op;
  op.Kind = TGPDrawOpKind::DrawPath;
  op.Color = pen->GetColor();
  op.PenWidth = pen->GetWidth();
  op.FillMode = path->GetFillMode();
  op.PointCount = path->GetPointCount();
  path->GetBounds(&op.Bounds);
  op.TargetWidth = FImpl->Width();
  op.TargetHeight = FImpl->Height();
  Record(op);
  return TStatus::Ok;
}

TStatus TGPGraphics::DrawImage(const TGPBitmap* image, REAL x, REAL y, REAL width, REAL height) {
  if (!image || image->GetWidth() < 1 || image->GetHeight() < 1) return Fail(TStatus::InvalidParameter);
  if (TStatus s = Ready(); s != TStatus::Ok) return Fail(s);
  if (width == 0 || height == 0) return TStatus::Ok;
  if (!FImpl->Open()) return Fail(TStatus::GenericError);
  cairo_t* cr = FImpl->Cr;
  Prepare(cr, FPixelOffset, FSmoothing);
  cairo_surface_t* src = cairo_image_surface_create_for_data(const_cast<uint8_t*>(image->Bits()), CAIRO_FORMAT_ARGB32,
                                                             image->GetWidth(), image->GetHeight(), image->GetWidth() * 4);
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, width / image->GetWidth(), height / image->GetHeight());
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), FilterFor(FInterpolation));
  // The edge pixels extend outwards, so a scaled image keeps whole borders.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_surface_destroy(src);
  cairo_surface_flush(FImpl->Surface);
  TGPDrawOp op;
  op.Kind = TGPDrawOpKind::DrawImage;
  op.Bounds = {x, y, width, height};
  op.ImageWidth = image->GetWidth();
  op.ImageHeight = image->GetHeight();
  op.TargetWidth = FImpl->Width();
  op.TargetHeight = FImpl->Height();
  Record(op);
  return TStatus::Ok;
}

// ---- recording ---------------------------------------------------------------------------------------------

TGPRecordingScope::TGPRecordingScope() : FOuter(tRecording) { tRecording = this; }

TGPRecordingScope::~TGPRecordingScope() { tRecording = FOuter; }

}  // namespace vcl
