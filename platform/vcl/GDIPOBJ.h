// GDI+ (the Winapi.GDIPAPI and Winapi.GDIPOBJ units): startup, paths with lines and Bezier curves, matrices,
// solid and linear-gradient brushes, pens, 32-bit bitmaps and a graphics object that fills, outlines and
// scales them anti-aliased, drawn with cairo. A recording scope lets tests read the drawing calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Graphics.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

using REAL = float;
using ARGB = uint32_t;

// Results of every GDI+ call; an object keeps the last one that was not Ok.
enum class TStatus {
  Ok, GenericError, InvalidParameter, OutOfMemory, ObjectBusy, InsufficientBuffer, NotImplemented, Win32Error,
  WrongState, Aborted, FileNotFound, ValueOverflow, AccessDenied, UnknownImageFormat, FontFamilyNotFound,
  FontStyleNotFound, NotTrueTypeFont, UnsupportedGdiplusVersion, GdiplusNotInitialized
};

inline constexpr ARGB MakeColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (ARGB{a} << 24) | (ARGB{r} << 16) | (ARGB{g} << 8) | ARGB{b};
}
inline constexpr ARGB MakeColor(uint8_t r, uint8_t g, uint8_t b) { return MakeColor(255, r, g, b); }
inline constexpr uint8_t GetAlpha(ARGB c) { return static_cast<uint8_t>(c >> 24); }
inline constexpr uint8_t GetRed(ARGB c) { return static_cast<uint8_t>(c >> 16); }
inline constexpr uint8_t GetGreen(ARGB c) { return static_cast<uint8_t>(c >> 8); }
inline constexpr uint8_t GetBlue(ARGB c) { return static_cast<uint8_t>(c); }
// An opaque ARGB of a VCL colour (system colours resolved through the active style).
ARGB ColorRefToARGB(TColor c);

// ---- startup -----------------------------------------------------------------------------------------------

struct TGdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
};

// A bitmap or graphics object made, or a drawing call made, while no startup token is live fails with
// GdiplusNotInitialized and draws nothing, as GDI+ would fail (paths, matrices, brushes and pens are plain data).
// UnsupportedGdiplusVersion for a version other than 1, InvalidParameter for a null token.
TStatus GdiplusStartup(uintptr_t* token, const TGdiplusStartupInput* input, void* output);
// Ends that token; an unknown token is ignored.
void GdiplusShutdown(uintptr_t token);
// Tokens started and not shut down (for tests).
int GdiplusActiveTokens();

// ---- geometry ----------------------------------------------------------------------------------------------

struct TGPPointF {
  REAL X = 0;
  REAL Y = 0;
  bool operator==(const TGPPointF&) const = default;
};

struct TGPRectF {
  REAL X = 0;
  REAL Y = 0;
  REAL Width = 0;
  REAL Height = 0;
};

enum class TMatrixOrder { MatrixOrderPrepend, MatrixOrderAppend };
using enum TMatrixOrder;

// An affine transform: a point (x, y) goes to (m11 x + m21 y + dx, m12 x + m22 y + dy).
class TGPMatrix {
 public:
  TGPMatrix() = default;
  TGPMatrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
  TStatus SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
  // m11, m12, m21, m22, dx, dy.
  TStatus GetElements(REAL* elements) const;
  // Prepend: the translation happens before this transform; Append: after it.
  TStatus Translate(REAL dx, REAL dy, TMatrixOrder order = MatrixOrderPrepend);
  TStatus TransformPoints(TGPPointF* points, int count) const;
  TGPPointF Apply(TGPPointF p) const;

 private:
  double FM[6] = {1, 0, 0, 1, 0, 0};
};

// ---- paths -------------------------------------------------------------------------------------------------

enum class TFillMode { FillModeAlternate, FillModeWinding };
using enum TFillMode;

inline constexpr uint8_t PathPointTypeStart = 0, PathPointTypeLine = 1, PathPointTypeBezier = 3,
                         PathPointTypePathTypeMask = 0x07, PathPointTypeCloseSubpath = 0x80;

// Figures of points as GDI+ keeps them: each figure starts with a Start point, Line points draw straight to
// them, three Bezier points make one cubic segment, and the last point of a closed figure carries
// PathPointTypeCloseSubpath. Adding to an open figure connects to its last point with a line; after
// StartFigure or CloseFigure the next addition starts a new figure.
class TGPGraphicsPath {
 public:
  explicit TGPGraphicsPath(TFillMode fillMode = FillModeAlternate);
  // A copy the caller owns.
  std::unique_ptr<TGPGraphicsPath> Clone() const;
  TStatus Reset();
  TFillMode GetFillMode() const { return FFillMode; }
  TStatus SetFillMode(TFillMode mode);
  TStatus StartFigure();
  TStatus CloseFigure();
  TStatus AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
  TStatus AddLine(const TGPPointF& p1, const TGPPointF& p2) { return AddLine(p1.X, p1.Y, p2.X, p2.Y); }
  // InvalidParameter for fewer than 2 points.
  TStatus AddLines(const TGPPointF* points, int count);
  TStatus AddBezier(const TGPPointF& p1, const TGPPointF& p2, const TGPPointF& p3, const TGPPointF& p4);
  // A new closed figure; InvalidParameter for fewer than 3 points.
  TStatus AddPolygon(const TGPPointF* points, int count);
  // Appends the other path's figures; with connect the first joins this path's open figure.
  TStatus AddPath(const TGPGraphicsPath* path, bool connect);
  TStatus Transform(const TGPMatrix* matrix);
  // The smallest rectangle holding the path as drawn without a pen (curves by their extremes, not their
  // control points), after matrix when one is given; all zero for an empty path.
  TStatus GetBounds(TGPRectF* bounds, const TGPMatrix* matrix = nullptr) const;
  int GetPointCount() const { return static_cast<int>(FPoints.size()); }
  const std::vector<TGPPointF>& Points() const { return FPoints; }
  const std::vector<uint8_t>& Types() const { return FTypes; }
  TStatus GetLastStatus();

 private:
  TStatus Fail(TStatus s);
  void Begin(const TGPPointF& p);
  std::vector<TGPPointF> FPoints;
  std::vector<uint8_t> FTypes;
  TFillMode FFillMode;
  bool FNewFigure = true;
  TStatus FLastStatus = TStatus::Ok;
};

// ---- brushes and pens --------------------------------------------------------------------------------------

class TGPBrush {
 public:
  virtual ~TGPBrush();
  TStatus GetLastStatus();

 protected:
  TStatus FLastStatus = TStatus::Ok;
};

class TGPSolidBrush : public TGPBrush {
 public:
  explicit TGPSolidBrush(ARGB color);
  ARGB GetColor() const { return FColor; }
  TStatus SetColor(ARGB color);

 private:
  ARGB FColor;
};

enum class TWrapMode { WrapModeTile, WrapModeTileFlipX, WrapModeTileFlipY, WrapModeTileFlipXY, WrapModeClamp };
using enum TWrapMode;

// Colours blend from color1 at point1 to color2 at point2 along the line between them; beyond the ends the
// gradient repeats (WrapModeTile, the default) or mirrors (the flip modes). The brush transform maps the
// gradient's coordinates into the coordinates it fills.
class TGPLinearGradientBrush : public TGPBrush {
 public:
  TGPLinearGradientBrush(const TGPPointF& point1, const TGPPointF& point2, ARGB color1, ARGB color2);
  TStatus GetLinearColors(ARGB* colors) const;
  TWrapMode GetWrapMode() const { return FWrapMode; }
  // InvalidParameter for WrapModeClamp, which GDI+ refuses for linear gradients.
  TStatus SetWrapMode(TWrapMode mode);
  TStatus SetTransform(const TGPMatrix* matrix);
  const TGPMatrix& Transform() const { return FTransform; }
  TGPPointF Point1() const { return FPoint1; }
  TGPPointF Point2() const { return FPoint2; }

 private:
  TGPPointF FPoint1, FPoint2;
  ARGB FColor1, FColor2;
  TWrapMode FWrapMode = WrapModeTile;
  TGPMatrix FTransform;
};

enum class TLineJoin { LineJoinMiter, LineJoinBevel, LineJoinRound, LineJoinMiterClipped };
using enum TLineJoin;

class TGPPen {
 public:
  explicit TGPPen(ARGB color, REAL width = 1);
  ARGB GetColor() const { return FColor; }
  REAL GetWidth() const { return FWidth; }
  TLineJoin GetLineJoin() const { return FLineJoin; }
  TStatus SetLineJoin(TLineJoin join);
  TStatus GetLastStatus();

 private:
  ARGB FColor;
  REAL FWidth;
  TLineJoin FLineJoin = LineJoinMiter;
  TStatus FLastStatus = TStatus::Ok;
};

// ---- images ------------------------------------------------------------------------------------------------

inline constexpr int PixelFormat32bppARGB = 0x26200A;
inline constexpr int PixelFormat32bppPARGB = 0xE200B;

class TGPImage {
 public:
  virtual ~TGPImage();
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  TStatus GetLastStatus();

 protected:
  TStatus FLastStatus = TStatus::Ok;
};

// A bitmap of its own pixels, transparent black when made.
class TGPBitmap : public TGPImage {
 public:
  // InvalidParameter (and an empty bitmap) for a size below 1 or a format other than the two 32-bit ones.
  TGPBitmap(int width, int height, int format = PixelFormat32bppARGB);
  ~TGPBitmap() override;
  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  // The pixel with straight alpha; InvalidParameter outside the bitmap.
  TStatus GetPixel(int x, int y, ARGB* color) const;
  // Premultiplied B, G, R, A bytes, top down, 4 per pixel.
  const uint8_t* Bits() const { return FData.data(); }
  uint8_t* Bits() { return FData.data(); }

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint8_t> FData;
};

// ---- graphics ----------------------------------------------------------------------------------------------

enum class TSmoothingMode {
  SmoothingModeInvalid = -1, SmoothingModeDefault, SmoothingModeHighSpeed, SmoothingModeHighQuality,
  SmoothingModeNone, SmoothingModeAntiAlias
};
using enum TSmoothingMode;
enum class TInterpolationMode {
  InterpolationModeInvalid = -1, InterpolationModeDefault, InterpolationModeLowQuality,
  InterpolationModeHighQuality, InterpolationModeBilinear, InterpolationModeBicubic,
  InterpolationModeNearestNeighbor, InterpolationModeHighQualityBilinear, InterpolationModeHighQualityBicubic
};
using enum TInterpolationMode;
enum class TPixelOffsetMode {
  PixelOffsetModeInvalid = -1, PixelOffsetModeDefault, PixelOffsetModeHighSpeed, PixelOffsetModeHighQuality,
  PixelOffsetModeNone, PixelOffsetModeHalf
};
using enum TPixelOffsetMode;

struct TGPDrawOp;

// Draws on a TGPBitmap, or on a VCL bitmap's pixels as a graphics object on its device context would (a
// bitmap with alpha is drawn premultiplied, others opaque). Coordinates are the target's pixels; without a
// half-pixel offset mode a whole coordinate is a pixel's centre, as in GDI+. The target must outlive it.
class TGPGraphics {
 public:
  explicit TGPGraphics(TGPBitmap* image);
  explicit TGPGraphics(TBitmap* target);
  ~TGPGraphics();
  TGPGraphics(const TGPGraphics&) = delete;
  TGPGraphics& operator=(const TGPGraphics&) = delete;

  TSmoothingMode GetSmoothingMode() const { return FSmoothing; }
  TStatus SetSmoothingMode(TSmoothingMode mode);
  TInterpolationMode GetInterpolationMode() const { return FInterpolation; }
  TStatus SetInterpolationMode(TInterpolationMode mode);
  TPixelOffsetMode GetPixelOffsetMode() const { return FPixelOffset; }
  TStatus SetPixelOffsetMode(TPixelOffsetMode mode);

  // Every pixel becomes color (alpha included).
  TStatus Clear(ARGB color);
  TStatus FillPath(const TGPBrush* brush, const TGPGraphicsPath* path);
  TStatus DrawPath(const TGPPen* pen, const TGPGraphicsPath* path);
  // The whole image scaled into the rectangle, blended over what is there.
  TStatus DrawImage(const TGPBitmap* image, REAL x, REAL y, REAL width, REAL height);
  TStatus GetLastStatus();

 private:
  struct TImpl;
  TStatus Fail(TStatus s);
  TStatus Ready() const;
  static void Record(const TGPDrawOp& op);
  std::unique_ptr<TImpl> FImpl;
  TSmoothingMode FSmoothing = SmoothingModeDefault;
  TInterpolationMode FInterpolation = InterpolationModeDefault;
  TPixelOffsetMode FPixelOffset = PixelOffsetModeDefault;
  TStatus FLastStatus = TStatus::Ok;
};

// ---- recording ---------------------------------------------------------------------------------------------

enum class TGPDrawOpKind { Clear, FillPath, DrawPath, DrawImage };

// One drawing call as it reached a graphics object.
struct TGPDrawOp {
  TGPDrawOpKind Kind = TGPDrawOpKind::Clear;
  ARGB Color = 0;         // Clear's colour, a solid brush's, a gradient's first, a pen's
  bool Gradient = false;  // a linear-gradient brush
  REAL PenWidth = 0;
  TFillMode FillMode = FillModeAlternate;
  int PointCount = 0;
  TGPRectF Bounds;   // the path's bounds; DrawImage: the destination rectangle
  int ImageWidth = 0;  // DrawImage: the source image's size
  int ImageHeight = 0;
  int TargetWidth = 0;  // the size of what was drawn on
  int TargetHeight = 0;
};

// While one lives, the drawing calls of every graphics object on this thread are appended to it (the
// innermost scope when they nest). Calls that fail are not recorded.
class TGPRecordingScope {
 public:
  TGPRecordingScope();
  ~TGPRecordingScope();
  TGPRecordingScope(const TGPRecordingScope&) = delete;
  TGPRecordingScope& operator=(const TGPRecordingScope&) = delete;
  const std::vector<TGPDrawOp>& Ops() const { return FOps; }
  void Clear() { FOps.clear(); }

 private:
  friend class TGPGraphics;
  std::vector<TGPDrawOp> FOps;
  TGPRecordingScope* FOuter;
};

}  // namespace vcl
ZANT_PLATFORM_END
