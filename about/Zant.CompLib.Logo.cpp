// The animated logo control and its SVG path reader.
#include "Zant.CompLib.Logo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zant::about {

using namespace vcl;

namespace {

// Reads SVG path strings and a polygon into GDI+ paths and draws them as a slab turning about a
// vertical axis. BuildGeometry makes the paths once per control and keeps them with their size and
// pivot; Projection derives scale, centre and layer count from these, the settings and an angle;
// Render paints shadow, far face, layers and near face onto a double-size bitmap and shrinks it
// into the target. The timer advances FAngle and invalidates, and Paint renders that angle through
// FBuffer. Setters that affect the picture invalidate it, so a change shows at the next paint.
constexpr double kPi = 3.14159265358979323846;

double Rad(double deg) { return deg * kPi / 180; }

// ---- SVG path data -----------------------------------------------------------------------------------------

class TSvgReader {
 public:
  explicit TSvgReader(std::string_view text) : FText(text) {}

  // Moves past separators before testing, so after a false result Peek and Skip stand on a real
  // character; neither checks the bounds itself.
  bool AtEnd() {
    SkipSeparators();
    return FPos >= FText.size();
  }
  char Peek() const { return FText[FPos]; }
  void Skip() { ++FPos; }
  bool AtNumber() {
    SkipSeparators();
    if (FPos >= FText.size()) return false;
    const char c = FText[FPos];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  // An optional sign, digits with an optional fraction (or a fraction alone), an optional exponent; "." is
  // the decimal separator whatever the locale.
  bool ReadNumber(double& AValue) {
    SkipSeparators();
    const size_t n = FText.size();
    // The scan runs on i and FPos moves at success alone, so a failed read leaves the reader at
    // the start of the bad number.
    size_t i = FPos;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars accepts no leading plus.
    if (i < n && (FText[i] == '+' || FText[i] == '-')) negative = FText[i++] == '-';
    const size_t begin = i;
    size_t digits = 0;
    while (i < n && IsDigit(FText[i])) ++i, ++digits;
    // A second dot ends the number, so "1.5.5" reads as 1.5 and then .5. "5." and ".5" are
    // numbers, a dot alone is not.
    if (i < n && FText[i] == '.') {
      size_t k = i + 1, fraction = 0;
      while (k < n && IsDigit(FText[k])) ++k, ++fraction;
      if (digits + fraction > 0) i = k, digits += fraction;
    }
    if (digits == 0) return false;
    // An e without digits behind it stays unread: "3e" gives 3, and the e is met next as a letter.
    if (i < n && (FText[i] == 'e' || FText[i] == 'E')) {
      size_t k = i + 1, exponent = 0;
      if (k < n && (FText[k] == '+' || FText[k] == '-')) ++k;
      while (k < n && IsDigit(FText[k])) ++k, ++exponent;
      if (exponent > 0) i = k;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(FText.data() + begin, FText.data() + i, value);
    if (error != std::errc() || end != FText.data() + i) return false;
    AValue = negative ? -value : value;
    FPos = i;
    return true;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  void SkipSeparators() {
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ',') break;
      ++FPos;
    }
  }
  std::string_view FText;
  size_t FPos = 0;
};

// The size of one parameter group by upper-case command; the largest, 7 for A, sets the size of
// the array in ParseSvgPath. Zero must not reach the group loop there, since no number would be
// consumed and the reading would not advance, so Z and unknown letters are turned away before.
int ParameterCount(char ACommand) {
  switch (ACommand) {
    case 'H': case 'V': return 1;
    case 'M': case 'L': case 'T': return 2;
    case 'S': case 'Q': return 4;
    case 'C': return 6;
    case 'A': return 7;
    default: return 0;
  }
}

TGPPointF P(double x, double y) { return {static_cast<REAL>(x), static_cast<REAL>(y)}; }

// The elliptical arc from AFrom to ATo by the SVG endpoint rules, one cubic per quarter turn or part of one.
void AddArc(TGPGraphicsPath& APath, TGPPointF AFrom, double rx, double ry, double APhiDeg, bool ALarge, bool ASweep,
            TGPPointF ATo) {
  // Equal end points draw nothing, so a full circle needs two arcs, as the accent dot has.
  if (AFrom == ATo) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    APath.AddLine(AFrom, ATo);
    return;
  }
  const double phi = Rad(std::fmod(APhiDeg, 360.0)), cs = std::cos(phi), sn = std::sin(phi);
  const double x1 = AFrom.X, y1 = AFrom.Y, x2 = ATo.X, y2 = ATo.Y;
  const double dx2 = (x1 - x2) / 2, dy2 = (y1 - y2) / 2;
  // The chord's midpoint becomes the origin and the ellipse's axes the coordinate axes; the arc
  // then runs from (x1p, y1p) to (-x1p, -y1p).
  const double x1p = cs * dx2 + sn * dy2, y1p = -sn * dx2 + cs * dy2;
  // Radii too small to reach the end point grow just enough.
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double den = rx2 * y1p * y1p + ry2 * x1p * x1p;
  // Rounding after the radii have grown can push the difference just below zero; the max keeps the
  // root from becoming NaN. For the badge's corner from (72, -100) to (100, -72) with radius 28,
  // coef is 1 and the centre comes out at (72, -72).
  double coef = den > 0 ? std::sqrt(std::max(0.0, (rx2 * ry2 - den) / den)) : 0;
  if (ALarge == ASweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = cs * cxp - sn * cyp + (x1 + x2) / 2, cy = sn * cxp + cs * cyp + (y1 + y2) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) { return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy); };
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry, vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double theta1 = angle(1, 0, ux, uy);
  double dtheta = angle(ux, uy, vx, vy);
  // atan2 gives the short way round, within half a turn. The sweep flag sets the direction: -90
  // degrees with sweep becomes 270, and 90 without it becomes -270.
  if (!ASweep && dtheta > 0) dtheta -= 2 * kPi;
  else if (ASweep && dtheta < 0) dtheta += 2 * kPi;
  // The 1e-9 keeps a quarter turn with a rounding error from splitting in two; the minimum of 1
  // avoids a division by zero below. A half circle gives 2 segments.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(dtheta) / (kPi / 2) - 1e-9)));
  const double step = dtheta / segments, k = 4.0 / 3.0 * std::tan(step / 4);
  auto map = [&](double px, double py) { return P(cx + rx * cs * px - ry * sn * py, cy + rx * sn * px + ry * cs * py); };
  TGPPointF from = AFrom;
  for (int i = 0; i < segments; ++i) {
    const double t1 = theta1 + i * step, t2 = t1 + step;
    const double c1 = std::cos(t1), s1 = std::sin(t1), c2 = std::cos(t2), s2 = std::sin(t2);
    // The last piece ends on ATo itself, so rounding leaves no gap before the next command.
    const TGPPointF to = i + 1 == segments ? ATo : map(c2, s2);
    APath.AddBezier(from, map(c1 - k * s1, s1 + k * c1), map(c2 + k * s2, s2 - k * c2), to);
    from = to;
  }
}

}  // namespace

void ParseSvgPath(std::string_view AData, TGPGraphicsPath& APath) {
  TSvgReader r(AData);
  char command = 0;   // as written: case says absolute or relative
  char previous = 0;  // the last command carried out, upper case
  bool skipping = false;
  // lastCubic and lastQuad hold the last control point for S and T; they are read only when
  // previous says that the command before set them.
  TGPPointF cur, start, lastCubic, lastQuad;
  while (!r.AtEnd()) {
    const char c = r.Peek();
    if (std::isalpha(static_cast<unsigned char>(c))) {
      r.Skip();
      const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      skipping = !std::strchr("MLHVCSQTAZ", upper);
      command = c;
      // Z takes no numbers and acts at once. The current point goes back to the figure's start,
      // from which a relative command behind it is measured.
      if (upper == 'Z') {
        APath.CloseFigure();
        cur = start;
        previous = 'Z';
      }
      continue;
    }
    if (!r.AtNumber() || command == 0) break;
    if (skipping) {
      double ignored;
      if (!r.ReadNumber(ignored)) break;
      continue;
    }
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    if (upper == 'Z') break;
    double a[7];
    const int count = ParameterCount(upper);
    bool complete = true;
    for (int i = 0; i < count && complete; ++i) complete = r.ReadNumber(a[i]);
    if (!complete) break;
    const bool relative = command != upper;
    // Every point of a relative group counts from the point where the group began: at (10, 10), "c
    // 1 1 2 2 3 3" gives (11, 11), (12, 12) and (13, 13).
    const double ox = relative ? cur.X : 0, oy = relative ? cur.Y : 0;
    auto at = [&](int i) { return P(ox + a[i], oy + a[i + 1]); };
    // Mirrors a control point through the current point so that the next curve leaves in the same
    // direction: (8, 6) about (10, 10) gives (12, 14).
    auto reflect = [&](TGPPointF q) { return P(2.0 * cur.X - q.X, 2.0 * cur.Y - q.Y); };
    switch (upper) {
      case 'M':
        APath.StartFigure();
        cur = start = at(0);
        command = relative ? 'l' : 'L';
        break;
      case 'L': {
        const TGPPointF p = at(0);
        APath.AddLine(cur, p);
        cur = p;
        break;
      }
      case 'H': {
        const TGPPointF p = P(ox + a[0], cur.Y);
        APath.AddLine(cur, p);
        cur = p;
        break;
      }
      case 'V': {
        const TGPPointF p = P(cur.X, oy + a[0]);
        APath.AddLine(cur, p);
        cur = p;
        break;
      }
      case 'C': case 'S': {
        TGPPointF c1, c2, p;
        if (upper == 'C') {
          c1 = at(0), c2 = at(2), p = at(4);
        } else {
          c1 = previous == 'C' || previous == 'S' ? reflect(lastCubic) : cur;
          c2 = at(0), p = at(2);
        }
        APath.AddBezier(cur, c1, c2, p);
        lastCubic = c2;
        cur = p;
        break;
      }
      case 'Q': case 'T': {
        TGPPointF q, p;
        if (upper == 'Q') {
          q = at(0), p = at(2);
        } else {
          q = previous == 'Q' || previous == 'T' ? reflect(lastQuad) : cur;
          p = at(0);
        }
        // The quadratic as a cubic: control points two thirds of the way towards the quadratic one.
        APath.AddBezier(cur, P(cur.X + 2.0 / 3 * (q.X - cur.X), cur.Y + 2.0 / 3 * (q.Y - cur.Y)),
                        P(p.X + 2.0 / 3 * (q.X - p.X), p.Y + 2.0 / 3 * (q.Y - p.Y)), p);
        // Keeps the quadratic control point, not the cubic ones derived from it, as a following T
        // mirrors this one.
        lastQuad = q;
        cur = p;
        break;
      }
      case 'A': {
        const TGPPointF p = at(5);
        AddArc(APath, cur, a[0], a[1], a[2], a[3] != 0, a[4] != 0, p);
        cur = p;
        break;
      }
      default: break;
    }
    previous = upper;
  }
}

// ---- the figures -------------------------------------------------------------------------------------------

namespace {

// The mark: a rounded badge, the letter Z and an accent dot. Polygons are given in the figure's own
// coordinates; the SVG outlines are drawn around the origin and moved by kSvgOffset into them.
struct TLogoFigure {
  const char* Svg;                 // nullptr: a polygon
  std::vector<TGPPointF> Polygon;  // when Svg is nullptr
  ARGB FillFrom, FillTo;           // a linear gradient between two points of the figure's coordinates
  TGPPointF GradientFrom, GradientTo;
  // In pixels of the double-size bitmap, whatever the scale: 3 shows as about 1.5 in the target.
  REAL PenWidth;
};

constexpr TGPPointF kSvgOffset{100, 100};

const std::vector<TLogoFigure>& LogoFigures() {
  // Figures are painted in this order, so the letter and the dot go on top of the badge. Gradient
  // points are given after the move by kSvgOffset: the dot's outline spans 57 to 79 across, its
  // gradient 157 to 179.
  static const std::vector<TLogoFigure> figures = {
      {"M-72 -100 H72 A28 28 0 0 1 100 -72 V72 A28 28 0 0 1 72 100 H-72 A28 28 0 0 1 -100 72 V-72 "
       "A28 28 0 0 1 -72 -100 Z",
       {},
       MakeColor(58, 110, 190),
       MakeColor(22, 44, 104),
       {0, 0},
       {200, 200},
       3},
      {nullptr,
       {{45, 40}, {155, 40}, {155, 66}, {83, 134}, {155, 134}, {155, 160}, {45, 160}, {45, 134}, {117, 66}, {45, 66}},
       MakeColor(255, 255, 255),
       MakeColor(196, 208, 226),
       {45, 40},
       {155, 160},
       2},
      {"M57 -68 a11 11 0 1 0 22 0 a11 11 0 1 0 -22 0 Z", {}, MakeColor(255, 184, 64), MakeColor(232, 106, 24),
       {157, 21}, {179, 43}, 2},
  };
  return figures;
}

constexpr ARGB kBackFace = MakeColor(48, 48, 48);
constexpr ARGB kSide = MakeColor(38, 38, 38);
constexpr ARGB kOutline = MakeColor(29, 29, 27);

// GDI+ is started by the first rendering and stays up until the library goes.
struct TGdiplusSession {
  uintptr_t Token = 0;
  bool Started = false;
  ~TGdiplusSession() {
    if (Started) GdiplusShutdown(Token);
  }
  void Ensure() {
    if (Started) return;
    TGdiplusStartupInput input;
    Started = GdiplusStartup(&Token, &input, nullptr) == TStatus::Ok;
  }
} GGdiplus;

}  // namespace

// ---- the control -------------------------------------------------------------------------------------------

TZantLogo::TZantLogo(TComponent* AOwner) : TCustomControl(AOwner), FBuffer(std::make_unique<TBitmap>()) {
  // Render fills the whole area with Color, so the background need not be erased first, which
  // would flicker.
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque});
  SetDoubleBuffered(true);
  SetParentColor(true);
  SetBounds(Left(), Top(), 180, 160);
  FBuffer->SetPixelFormat(pf32bit);
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetOnTimer(TNotifyEvent::Bind<&TZantLogo::TimerTick>(this));
  UpdateTimer();
}

TZantLogo::~TZantLogo() = default;

void TZantLogo::UpdateTimer() {
  if (!FTimer) return;
  FTimer->SetInterval(static_cast<uint32_t>(std::max(10, FFrameIntervalMs)));
  FTimer->SetEnabled(FSpinning && !ComponentState().Contains(csDesigning));
}

void TZantLogo::Loaded() {
  TCustomControl::Loaded();
  UpdateTimer();
}

void TZantLogo::TimerTick(TObject*) {
  // Design state may have been set after the timer started.
  if (ComponentState().Contains(csDesigning)) {
    UpdateTimer();
    return;
  }
  // A period of 0 stands still and would divide by zero below. With the defaults a tick adds 33 *
  // 360 / 9000 = 1.32 degrees, about 273 ticks a turn.
  if (FRotationPeriodMs < 1) return;
  // The nominal interval, not the time that really passed: a late tick does not jump.
  FAngle += FFrameIntervalMs * 360.0 / FRotationPeriodMs;
  while (FAngle >= 360) FAngle -= 360;
  Invalidate();
}

// Stopping keeps FAngle, so a later start goes on from the same position.
void TZantLogo::SetSpinning(bool AValue) {
  if (AValue == FSpinning) return;
  FSpinning = AValue;
  UpdateTimer();
  Invalidate();
}

// Needs no repaint or timer change: TimerTick reads the period at each tick.
void TZantLogo::SetRotationPeriodMs(int AValue) { FRotationPeriodMs = std::max(0, AValue); }

void TZantLogo::SetFrameIntervalMs(int AValue) {
  AValue = std::max(10, AValue);
  if (AValue == FFrameIntervalMs) return;
  FFrameIntervalMs = AValue;
  UpdateTimer();
}

namespace {
// Stores a value and tells whether it differed, so a setter given the value it already has causes
// no repaint.
template <class T>
bool Store(T& AField, T AValue) {
  if (AField == AValue) return false;
  AField = AValue;
  return true;
}
}  // namespace

void TZantLogo::SetShadow(bool AValue) {
  if (Store(FShadow, AValue)) Invalidate();
}
void TZantLogo::SetShadowColor(TColor AValue) {
  if (Store(FShadowColor, AValue)) Invalidate();
}
void TZantLogo::SetShadowOffset(int AValue) {
  if (Store(FShadowOffset, AValue)) Invalidate();
}
void TZantLogo::SetShadowBlur(int AValue) {
  if (Store(FShadowBlur, std::max(0, AValue))) Invalidate();
}
void TZantLogo::SetShadowOpacity(uint8_t AValue) {
  if (Store(FShadowOpacity, AValue)) Invalidate();
}
void TZantLogo::SetPadding(int AValue) {
  if (Store(FPadding, std::max(0, AValue))) Invalidate();
}
void TZantLogo::SetCameraElevationDeg(int AValue) {
  if (Store(FCameraElevationDeg, std::clamp(AValue, 0, 90))) Invalidate();
}
void TZantLogo::SetDepth(int AValue) {
  if (Store(FDepth, std::max(0, AValue))) Invalidate();
}
void TZantLogo::SetHoverHeight(int AValue) {
  if (Store(FHoverHeight, std::max(0, AValue))) Invalidate();
}
void TZantLogo::SetNeverShowBack(bool AValue) {
  if (Store(FNeverShowBack, AValue)) Invalidate();
}
void TZantLogo::SetLightAzimuthDeg(int AValue) {
  if (Store(FLightAzimuthDeg, std::clamp(AValue, 0, 89))) Invalidate();
}
// Below about 8.5 degrees Render's lower limit for the tangent takes over, so 5 and 8 cast the
// same shadow.
void TZantLogo::SetLightElevationDeg(int AValue) {
  if (Store(FLightElevationDeg, std::clamp(AValue, 5, 89))) Invalidate();
}
void TZantLogo::SetAngle(double AValue) {
  if (Store(FAngle, AValue)) Invalidate();
}

void TZantLogo::BuildGeometry() {
  // The figures are constants and no setting enters here, so one run serves every later frame.
  if (FGeomBuilt) return;
  FGeomPaths.clear();
  FGeomCombined = std::make_unique<TGPGraphicsPath>(FillModeWinding);
  const TGPMatrix offset(1, 0, 0, 1, kSvgOffset.X, kSvgOffset.Y);
  for (const TLogoFigure& figure : LogoFigures()) {
    auto path = std::make_unique<TGPGraphicsPath>(FillModeWinding);
    if (figure.Svg) {
      ParseSvgPath(figure.Svg, *path);
      path->Transform(&offset);
    } else {
      path->AddPolygon(figure.Polygon.data(), static_cast<int>(figure.Polygon.size()));
    }
    FGeomCombined->AddPath(path.get(), false);
    // Same order as LogoFigures(), since Render pairs the two lists by index.
    FGeomPaths.push_back(std::move(path));
  }
  TGPRectF bounds;
  FGeomCombined->GetBounds(&bounds);
  FGeomPivotX = bounds.X + bounds.Width / 2.0;
  FGeomPivotY = bounds.Y + bounds.Height / 2.0;
  FGeomW = bounds.Width;
  FGeomH = bounds.Height;
  FGeomBuilt = true;
}

TLogoProjection TZantLogo::Projection(int AWidth, int AHeight, double AAngleDeg) {
  BuildGeometry();
  TLogoProjection pr;
  const double w2 = 2.0 * AWidth, h2 = 2.0 * AHeight;
  const double pad = 2.0 * FPadding, hover = 2.0 * FHoverHeight, offset = 2.0 * FShadowOffset,
               blur = 2.0 * FShadowBlur;
  double yaw = AAngleDeg;
  // Folds the angle into -90 up to but not including 90, so the cosine does not turn negative and
  // the front stays in view: 100 becomes -80, 270 becomes -90. The jump falls where the slab is
  // edge-on.
  if (FNeverShowBack) yaw = yaw + 90 - 180 * std::floor((yaw + 90) / 180) - 90;
  pr.Yaw = yaw;
  pr.Cy = std::cos(Rad(yaw));
  pr.Sy = std::sin(Rad(yaw));
  pr.Se = std::sin(Rad(FCameraElevationDeg));
  pr.Ce = std::cos(Rad(FCameraElevationDeg));
  const double aw = std::max(1.0, w2 - 2 * pad), ah = std::max(1.0, h2 - 2 * pad);
  const double fh = std::max(1.0, ah - (hover + offset + 2 * blur));
  // Upper limits for the whole turn: yaw does not enter, so the scale stays the same from frame to
  // frame. With the defaults at 180 x 160, the width allows 328 / 244 and the height 236 / 266.9,
  // so the scale is about 0.88.
  const double wide = FGeomW + 2.0 * FDepth, tall = FGeomW * pr.Se + FGeomH * pr.Ce + FDepth;
  pr.Scale = std::min(wide > 0 ? aw / wide : 1.0, tall > 0 ? fh / tall : 1.0);
  pr.CentreX = w2 / 2;
  pr.CentreY = h2 / 2 - (hover + offset) / 2;
  const double layers =
      std::ceil(std::fabs(pr.Scale * FDepth * pr.Sy) + std::fabs(pr.Scale * FDepth * pr.Cy * pr.Se));
  // Layers follow the distance in pixels between the faces, so neighbours lie about a pixel apart
  // or less until the limit of 48. The same defaults give 6 at yaw 0 and 20 edge-on.
  pr.Layers = static_cast<int>(std::clamp(layers, 2.0, 48.0));
  return pr;
}

void TZantLogo::Render(TBitmap& ATarget, double AAngleDeg) {
  const int w = ATarget.Width(), h = ATarget.Height();
  if (w < 1 || h < 1) return;
  // Comes before Projection, whose first call creates GDI+ paths.
  GGdiplus.Ensure();
  const TLogoProjection pr = Projection(w, h, AAngleDeg);
  const double k = pr.Scale, px = FGeomPivotX, py = FGeomPivotY;
  // The figure never collapses to a line: the cosine keeps a magnitude of at least 0.05.
  const double c = pr.Cy >= 0 ? std::max(pr.Cy, 0.05) : std::min(pr.Cy, -0.05);
  // The matrix that puts the plane at depth z on the screen, centred on the pivot; negative z is
  // the front. At yaw 0 a raised camera puts the front lower on the screen than the back.
  auto face = [&](double z) {
    return TGPMatrix(static_cast<REAL>(k * c), static_cast<REAL>(-k * pr.Sy * pr.Se), 0, static_cast<REAL>(k * pr.Ce),
                     static_cast<REAL>(pr.CentreX - k * c * px - k * z * pr.Sy),
                     static_cast<REAL>(pr.CentreY + k * pr.Sy * pr.Se * px - k * pr.Ce * py - k * z * c * pr.Se));
  };

  TGPBitmap work(2 * w, 2 * h);
  TGPGraphics g(&work);
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
  g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  g.Clear(ColorRefToARGB(Color()));

  auto fillSilhouette = [&](const TGPMatrix& m, ARGB color) {
    // Transform changes a path in place, so each use works on a clone and the cached path stays
    // for later frames.
    std::unique_ptr<TGPGraphicsPath> path = FGeomCombined->Clone();
    path->Transform(&m);
    TGPSolidBrush brush(color);
    g.FillPath(&brush, path.get());
  };

  if (FShadow && FShadowOpacity > 0) {
    // A low light would stretch the shadow without end; 0.15 limits it to about 6.7 times the
    // height.
    const double t = std::max(0.15, std::tan(Rad(FLightElevationDeg)));
    const double a = Rad(FLightAzimuthDeg);
    // The shift on the floor per unit of height. The default light gives about -0.68 sideways and
    // 0.98 away from the viewer, so the shadow falls to the left and behind.
    const double lx = -std::sin(a) / t, ly = std::cos(a) / t;
    const double fy = py + FGeomH / 2, base = pr.CentreY + FGeomH / 2 * pr.Ce * k;
    const TGPMatrix floor(static_cast<REAL>(k * pr.Cy), static_cast<REAL>(-k * pr.Se * pr.Sy),
                          static_cast<REAL>(-k * lx), static_cast<REAL>(k * pr.Se * ly),
                          static_cast<REAL>(pr.CentreX - k * pr.Cy * px + k * lx * fy),
                          static_cast<REAL>(base + k * pr.Se * pr.Sy * px - k * pr.Se * ly * fy));
    const double blur = 2.0 * FShadowBlur;
    const double s = blur > 1 ? blur / 2 : 1;
    const TColor rgb = ColorToRGB(FShadowColor);
    // Nine copies share the opacity and build a soft edge where fewer of them overlap. An opacity
    // of 140 gives 15 per copy, together about 42 percent where all nine meet; below 9 the minimum
    // of 1 keeps a trace.
    const ARGB color = MakeColor(static_cast<uint8_t>(std::max(1, FShadowOpacity / 9)),
                                 static_cast<uint8_t>(GetRValue(rgb)), static_cast<uint8_t>(GetGValue(rgb)),
                                 static_cast<uint8_t>(GetBValue(rgb)));
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j) {
        TGPMatrix shifted = floor;
        shifted.Translate(static_cast<REAL>(i * s), static_cast<REAL>(j * s), MatrixOrderAppend);
        fillSilhouette(shifted, color);
      }
  }

  const int n = pr.Layers;
  const double front = -FDepth / 2.0, back = FDepth / 2.0;
  auto layer = [&](int j) { fillSilhouette(face(FDepth * static_cast<double>(j) / n - FDepth / 2.0), kSide); };
  // Nothing but the order of painting hides the far parts, so each side is painted from far to
  // near.
  if (pr.Cy >= 0) {
    fillSilhouette(face(back), kBackFace);
    for (int j = n - 1; j >= 1; --j) layer(j);
    const TGPMatrix m = face(front);
    const auto& figures = LogoFigures();
    for (size_t i = 0; i < FGeomPaths.size(); ++i) {
      const TLogoFigure& figure = figures[i];
      std::unique_ptr<TGPGraphicsPath> path = FGeomPaths[i]->Clone();
      path->Transform(&m);
      TGPLinearGradientBrush brush(figure.GradientFrom, figure.GradientTo, figure.FillFrom, figure.FillTo);
      brush.SetWrapMode(WrapModeTileFlipXY);
      // The gradient is given in figure coordinates and gets the face's matrix, so the colours
      // turn with the slab; the flipped tiling avoids a hard seam at its ends.
      brush.SetTransform(&m);
      g.FillPath(&brush, path.get());
      TGPPen pen(kOutline, figure.PenWidth);
      pen.SetLineJoin(LineJoinRound);
      g.DrawPath(&pen, path.get());
    }
  } else {
    // Reached with NeverShowBack off. The far front gets the side colour, as its figures cannot be
    // seen from here.
    fillSilhouette(face(front), kSide);
    for (int j = 1; j <= n - 1; ++j) layer(j);
    fillSilhouette(face(back), kBackFace);
  }

  TGPGraphics out(&ATarget);
  out.SetInterpolationMode(InterpolationModeHighQualityBicubic);
  out.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  out.DrawImage(&work, 0, 0, static_cast<REAL>(w), static_cast<REAL>(h));
}

void TZantLogo::PaintTo(TBitmap* ABitmap, double AAngleDeg) {
  if (!ABitmap) return;
  if (ABitmap->Empty()) ABitmap->SetSize(Width(), Height());
  Render(*ABitmap, AAngleDeg);
}

void TZantLogo::Paint() {
  if (Width() < 1 || Height() < 1) return;
  // Resized when the control's size changes; other frames reuse the same bitmap.
  if (FBuffer->Width() != Width() || FBuffer->Height() != Height()) FBuffer->SetSize(Width(), Height());
  Render(*FBuffer, FAngle);
  Canvas()->Draw(0, 0, FBuffer.get());
}

// ---- published properties ----------------------------------------------------------------------------------

namespace {

using L = TZantLogo;

const TPropertyTable& Table() {
  static TPropertyTable table(
      "TZantLogo", &WinControlPropertyTable, &IsInstanceOf<L>,
      {props::Boolean<L>("Spinning", &L::Spinning, &L::SetSpinning),
       props::Integer<L>("RotationPeriodMs", &L::RotationPeriodMs, &L::SetRotationPeriodMs),
       props::Integer<L>("FrameIntervalMs", &L::FrameIntervalMs, &L::SetFrameIntervalMs),
       props::Boolean<L>("Shadow", &L::Shadow, &L::SetShadow),
       props::Integer<L>("ShadowColor", &L::ShadowColor, &L::SetShadowColor, "TColor"),
       props::Integer<L>("ShadowOffset", &L::ShadowOffset, &L::SetShadowOffset),
       props::Integer<L>("ShadowBlur", &L::ShadowBlur, &L::SetShadowBlur),
       props::Integer<L>("ShadowOpacity", &L::ShadowOpacity, &L::SetShadowOpacity, "Byte"),
       props::Integer<L>("Padding", &L::Padding, &L::SetPadding),
       props::Integer<L>("CameraElevationDeg", &L::CameraElevationDeg, &L::SetCameraElevationDeg),
       props::Integer<L>("Depth", &L::Depth, &L::SetDepth),
       props::Integer<L>("HoverHeight", &L::HoverHeight, &L::SetHoverHeight),
       props::Boolean<L>("NeverShowBack", &L::NeverShowBack, &L::SetNeverShowBack),
       props::Integer<L>("LightAzimuthDeg", &L::LightAzimuthDeg, &L::SetLightAzimuthDeg),
       props::Integer<L>("LightElevationDeg", &L::LightElevationDeg, &L::SetLightElevationDeg)});
  return table;
}

// Builds the table when the library is loaded instead of at the first request.
const bool kLogoTable = (Table(), true);

}  // namespace

const TPropertyTable& LogoPropertyTable() { return Table(); }

}  // namespace zant::about
