// The animated logo: SVG path data, property limits and repaints, the timer on the manual clock, the projection,
// and what a frame draws (shadow fills, extrusion layers, faces, sizes).
#include "Zant.CompLib.Logo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"

namespace {

using namespace vcl;
using zant::about::ParseSvgPath;
using zant::about::TZantLogo;

// Short names for the GDI+ point types, so that a row below reads one entry per point. Closing is
// a flag added to the last point's type, not a point of its own: a closed figure ends in L | C.
constexpr uint8_t S = PathPointTypeStart, L = PathPointTypeLine, B = PathPointTypeBezier,
                  C = PathPointTypeCloseSubpath;

// ---- SVG path data -----------------------------------------------------------------------------------------

TEST(ParseSvgPath, ReadsEveryCommandAbsoluteAndRelative) {
  // The distance of a Bezier control point from its end on a quarter circle is 4/3 * tan(90/4
  // degrees) * radius, about 5.523 here. The arc from (10, 0) to (0, 10) therefore has its control
  // points at (10, k) and (k, 10).
  const double k = 4.0 / 3.0 * std::tan(M_PI / 8) * 10;  // a quarter circle of radius 10
  // points and types run in parallel: entry i of both describes the same point of the path, so a
  // new row needs both lists at the same length.
  struct Case {
    std::string data;
    std::vector<TGPPointF> points;
    std::vector<uint8_t> types;
  };
  // Quadratic curves are stored as cubic ones, with control points two thirds of the way from each
  // end to the quadratic one. Q30 30 60 0 from the origin gives (20, 20) and (40, 20). T mirrors
  // (30, 30) at (60, 0) to (90, -30), which gives (80, -20) and (100, -20). S mirrors the last
  // cubic control point alike: (10, 10) at (10, 0) becomes (10, -10). In a relative c, the three
  // points of a group count from the point where that group starts, so the second group 2 2 lands
  // on (7, 8).
  const std::vector<Case> cases = {
      {"M10 20 L30 40 H50 V60 Z", {{10, 20}, {30, 40}, {50, 40}, {50, 60}}, {S, L, L, uint8_t(L | C)}},
      {"m10 20 l10 0 h5 v5 z", {{10, 20}, {20, 20}, {25, 20}, {25, 25}}, {S, L, L, uint8_t(L | C)}},
      {"M0,0 10,0 10,10", {{0, 0}, {10, 0}, {10, 10}}, {S, L, L}},  // groups after M are lines
      {"m1 1 2 0 0 2", {{1, 1}, {3, 1}, {3, 3}}, {S, L, L}},
      {"M0 0 L10 0 Z l5 5", {{0, 0}, {10, 0}, {0, 0}, {5, 5}}, {S, uint8_t(L | C), S, L}},  // Z returns to the start
      {"M0 0 C0 10 10 10 10 0 S20 -10 20 0",
       {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {10, -10}, {20, -10}, {20, 0}}, {S, B, B, B, B, B, B}},
      {"M0 0 S10 10 20 0", {{0, 0}, {0, 0}, {10, 10}, {20, 0}}, {S, B, B, B}},  // no cubic before: the current point
      {"M0 0 L5 0 S10 10 20 0", {{0, 0}, {5, 0}, {5, 0}, {10, 10}, {20, 0}}, {S, L, B, B, B}},
      {"M0 0 Q30 30 60 0 T120 0",
       {{0, 0}, {20, 20}, {40, 20}, {60, 0}, {80, -20}, {100, -20}, {120, 0}}, {S, B, B, B, B, B, B}},
      {"M0 0 q30 30 60 0 t60 0", {{0, 0}, {20, 20}, {40, 20}, {60, 0}, {80, -20}, {100, -20}, {120, 0}},
       {S, B, B, B, B, B, B}},
      {"M0 0 T10 0", {{0, 0}, {0, 0}, {10.0f / 3, 0}, {10, 0}}, {S, B, B, B}},  // no quadratic before: the point
      {"M0 0 c1 2 3 4 5 6 2 2 2 2 2 2", {{0, 0}, {1, 2}, {3, 4}, {5, 6}, {7, 8}, {7, 8}, {7, 8}}, {S, B, B, B, B, B, B}},
      {"M10 0 A10 10 0 0 1 0 10", {{10, 0}, {10, float(k)}, {float(k), 10}, {0, 10}}, {S, B, B, B}},
      {"M10 0 a10 10 0 0 1 -10 10", {{10, 0}, {10, float(k)}, {float(k), 10}, {0, 10}}, {S, B, B, B}},
      {"M0 0 A0 5 0 0 1 10 0", {{0, 0}, {10, 0}}, {S, L}},  // a zero radius is a line
      {"M0 0 A5 5 0 0 1 0 0 L1 1", {{0, 0}, {1, 1}}, {S, L}},  // an arc to its own start draws nothing
      {"M1e1-2.5E0L.5.5", {{10, -2.5f}, {0.5f, 0.5f}}, {S, L}},
      {"M+1-2 l-0.5e+1 1e-1", {{1, -2}, {-4, -1.9f}}, {S, L}},
      {"10 20 M0 0 L1 1", {}, {}},  // a number before any command ends the data
      {"M0 0 X5 5 L1 1", {{0, 0}, {1, 1}}, {S, L}},  // an unknown letter goes with its numbers
      {"M0 0 L1 1 L2", {{0, 0}, {1, 1}}, {S, L}},  // an incomplete group ends the data
      {"M0 0 L1 1 Z 5 5 L9 9", {{0, 0}, {1, 1}}, {S, uint8_t(L | C)}},  // numbers after Z end it too
      {"M0 0 L1 1 # L5 5", {{0, 0}, {1, 1}}, {S, L}},
      {"M0\t0\r\nL3\n4", {{0, 0}, {3, 4}}, {S, L}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    TGPGraphicsPath path;
    ParseSvgPath(c.data, path);
    // Has to stop the test on a mismatch: the loop below indexes the path's points by the expected
    // count, and a shorter path would be read past its end.
    ASSERT_EQ(path.Types(), c.types);
    for (size_t i = 0; i < c.points.size(); ++i) {
      // The points are single precision and values such as 10/3 and k are not exact, hence a
      // tolerance instead of equality.
      EXPECT_NEAR(path.Points()[i].X, c.points[i].X, 1e-3) << "point " << i;
      EXPECT_NEAR(path.Points()[i].Y, c.points[i].Y, 1e-3) << "point " << i;
    }
  }
}

// An arc becomes cubic segments of at most a quarter turn, so the point count shows how far it
// sweeps and the bounds show on which side it runs. Together they tell the four arcs apart that
// the two flags allow between the same ends.
TEST(ParseSvgPath, ArcsFollowTheEndpointRules) {
  struct Case {
    std::string data;
    int segments;
    TGPRectF bounds;
  };
  // In the third row the ends are 10 apart and radius 1 cannot span them, so both radii are scaled
  // by 5 and the result equals the first row. In the last row the turn by 90 degrees puts the
  // radius of 10 upright and the one of 5 across, giving a box 5 wide and 20 high.
  const std::vector<Case> cases = {
      {"M0 0 A5 5 0 0 1 10 0", 2, {0, -5, 10, 5}},     // half a circle, clockwise on screen: above
      {"M0 0 A5 5 0 0 0 10 0", 2, {0, 0, 10, 5}},      // the other sweep: below
      {"M0 0 A1 1 0 0 1 10 0", 2, {0, -5, 10, 5}},     // radii too small grow to reach the end
      {"M10 0 A10 10 0 1 0 0 10", 3, {-10, -10, 20, 20}},  // the large arc: three quarters
      {"M0 0 A10 5 90 0 1 0 20", 2, {0, 0, 5, 20}},    // rotated by 90 degrees: a tall half ellipse
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    TGPGraphicsPath path;
    ParseSvgPath(c.data, path);
    // One start point, then two control points and an end for a segment: half a circle has 7
    // points, three quarters have 10.
    EXPECT_EQ(path.GetPointCount(), 1 + 3 * c.segments);
    TGPRectF r;
    path.GetBounds(&r);
    EXPECT_NEAR(r.X, c.bounds.X, 1e-2);
    EXPECT_NEAR(r.Y, c.bounds.Y, 1e-2);
    EXPECT_NEAR(r.Width, c.bounds.Width, 1e-2);
    EXPECT_NEAR(r.Height, c.bounds.Height, 1e-2);
  }
}

// ---- the control -------------------------------------------------------------------------------------------

class Logo : public ::testing::Test {
 protected:
  // The members are set up before this body runs, so the logo already exists when the fixture
  // starts GDI+. The token taken here belongs to the tests' own bitmaps and is given back
  // separately.
  Logo() {
    TGdiplusStartupInput input;
    GdiplusStartup(&FToken, &input, nullptr);  // for the pictures the tests make themselves
  }
  // The logo has no owner, so it is freed here, while the manual clock its timer runs on is still
  // in place and before the fixture's GDI+ token is returned.
  ~Logo() override {
    FLogo->Free();
    GdiplusShutdown(FToken);
  }
  // Moves the manual clock and runs the timer ticks that fall due, also several in one call: 297
  // ms at an interval of 33 ms give nine ticks.
  static void Advance(int ms) { rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(ms)); }
  // One frame at the control's size, with the drawing calls it made.
  std::vector<TGPDrawOp> Frame(double angle, int w = 180, int h = 160) {
    TBitmap bitmap(w, h);
    // Recording starts after the bitmap is made and covers just the one PaintTo, so the first
    // operation in the list is the frame's own Clear.
    TGPRecordingScope rec;
    FLogo->PaintTo(&bitmap, angle);
    return rec.Ops();
  }
  // Compares the whole colour including alpha, which separates a shadow fill from an opaque fill
  // of the same grey. Gradient fills are left out, as a single colour does not describe them.
  static std::vector<TGPDrawOp> Fills(const std::vector<TGPDrawOp>& ops, ARGB color) {
    std::vector<TGPDrawOp> out;
    for (const TGPDrawOp& op : ops)
      if (op.Kind == TGPDrawOpKind::FillPath && !op.Gradient && op.Color == color) out.push_back(op);
    return out;
  }
  // Must stay declared above FLogo. Members are built in this order and destroyed in reverse, so
  // the logo's timer finds the manual clock from the start.
  rtl::TManualClockScope FClock;
  uintptr_t FToken = 0;
  TZantLogo* FLogo = new TZantLogo(nullptr);
};

// Reads the properties by name through the published type information, as a form's stream would,
// so a property that is renamed or no longer published fails here too. Booleans read as 1.
TEST_F(Logo, StartsWithItsDefaults) {
  EXPECT_EQ(FLogo->Width(), 180);
  EXPECT_EQ(FLogo->Height(), 160);
  EXPECT_TRUE(FLogo->ParentColor());
  EXPECT_TRUE(FLogo->DoubleBuffered());
  EXPECT_TRUE(FLogo->ControlStyle().Contains(csOpaque));
  const std::vector<std::pair<std::string, int64_t>> defaults = {
      {"Spinning", 1},       {"RotationPeriodMs", 9000}, {"FrameIntervalMs", 33},   {"Shadow", 1},
      {"ShadowColor", RGB(40, 40, 40)}, {"ShadowOffset", 6}, {"ShadowBlur", 6},     {"ShadowOpacity", 140},
      {"Padding", 8},        {"CameraElevationDeg", 15}, {"Depth", 22},             {"HoverHeight", 8},
      {"NeverShowBack", 1},  {"LightAzimuthDeg", 35},    {"LightElevationDeg", 40},
  };
  for (const auto& [name, value] : defaults) EXPECT_EQ(GetOrdProp(FLogo, name), value) << name;
  EXPECT_TRUE(IsPublishedProp(FLogo, "Align"));
  EXPECT_TRUE(IsPublishedProp(FLogo, "Color"));
}

TEST_F(Logo, SettersKeepTheirLimitsAndRepaintOnlyOnChange) {
  struct Case {
    std::string name;
    int64_t set;
    int64_t stored;
    bool repaints;
  };
  // The rows run in order on one control, so a row starts from what the one before it stored; a
  // repaint is expected only where the stored value changes. The period and the interval affect
  // timing alone and ask for no repaint.
  const std::vector<Case> cases = {
      {"RotationPeriodMs", -1, 0, false},     {"RotationPeriodMs", 500, 500, false},
      {"FrameIntervalMs", 5, 10, false},      {"FrameIntervalMs", 40, 40, false},
      {"ShadowBlur", -3, 0, true},            {"Padding", -1, 0, true},
      {"CameraElevationDeg", 95, 90, true},   {"CameraElevationDeg", -5, 0, true},
      {"Depth", -10, 0, true},                {"HoverHeight", -2, 0, true},
      {"LightAzimuthDeg", 90, 89, true},      {"LightAzimuthDeg", -1, 0, true},
      {"LightElevationDeg", 2, 5, true},      {"LightElevationDeg", 120, 89, true},
      {"ShadowOpacity", 0, 0, true},          {"ShadowOffset", 12, 12, true},
      {"ShadowColor", RGB(1, 2, 3), RGB(1, 2, 3), true}, {"Shadow", 0, 0, true},
      {"NeverShowBack", 0, 0, true},          {"Spinning", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " = " + std::to_string(c.set));
    int before = FLogo->PaintRequests();
    SetOrdProp(FLogo, c.name, c.set);
    EXPECT_EQ(GetOrdProp(FLogo, c.name), c.stored);
    EXPECT_EQ(FLogo->PaintRequests() - before, c.repaints ? 1 : 0);
    before = FLogo->PaintRequests();
    // Sends the raw value again, not the stored one. Setting 95 twice must be limited to 90 before
    // it is compared with the current 90; comparing first would repaint again.
    SetOrdProp(FLogo, c.name, c.set);
    EXPECT_EQ(FLogo->PaintRequests(), before) << "the same value again repaints nothing";
  }
  const int before = FLogo->PaintRequests();
  FLogo->SetAngle(12.5);
  EXPECT_EQ(FLogo->PaintRequests(), before + 1);
}

TEST_F(Logo, TurnsByTheNominalStepOnEachTick) {
  // 360 degrees in 3600 ms, so a tick of 33 ms turns by 3.3 degrees and nine more end at 33.
  FLogo->SetRotationPeriodMs(3600);  // 0.1 degree per millisecond
  Advance(33);
  EXPECT_NEAR(FLogo->Angle(), 3.3, 1e-9);
  const int painted = FLogo->PaintRequests();
  Advance(33 * 9);
  EXPECT_NEAR(FLogo->Angle(), 33.0, 1e-9);
  EXPECT_EQ(FLogo->PaintRequests(), painted + 9);

  // 358 + 3.3 = 361.3, which wraps to 1.3.
  FLogo->SetAngle(358);
  Advance(33);
  EXPECT_NEAR(FLogo->Angle(), 1.3, 1e-9) << "brought back below 360";

  // A tick now adds 360 * 33 / 10 = 1188 degrees. Taking off a single 360 would leave the angle
  // far above the limit, so the wrap has to be a real remainder.
  FLogo->SetRotationPeriodMs(10);  // more than a turn per tick still ends below 360
  Advance(33);
  EXPECT_GE(FLogo->Angle(), 0);
  EXPECT_LT(FLogo->Angle(), 360);
}

TEST_F(Logo, TheTimerFollowsSpinningTheIntervalAndDesignMode) {
  struct Case {
    std::string name;
    void (*setup)(TZantLogo&);
    int advanceMs;
    double angle;
  };
  // With the default period of 9000 ms a tick of 33 ms turns by 360 * 33 / 9000 = 1.32 degrees,
  // and one of 10 ms by 0.4. The first row keeps Spinning on and checks that a period stored as 0
  // is not divided by. The designer row calls StartSpin after SetDesigning, so an explicit start
  // must not turn the logo there either.
  const std::vector<Case> cases = {
      {"a period below 1 stands still while spinning", [](TZantLogo& l) { l.SetRotationPeriodMs(-1); }, 330, 0},
      {"stopped", [](TZantLogo& l) { l.StopSpin(); }, 330, 0},
      {"started again", [](TZantLogo& l) { l.StopSpin(); l.StartSpin(); }, 33, 1.32},
      {"5 ms becomes 10", [](TZantLogo& l) { l.SetFrameIntervalMs(5); }, 10, 0.4},
      {"in the designer", [](TZantLogo& l) { l.SetDesigning(true); l.StopSpin(); l.StartSpin(); }, 330, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh control for a row, because the setups leave the timer and the design state changed.
    // The checks after it do not abort the test, so Free is reached.
    TZantLogo* logo = new TZantLogo(nullptr);
    c.setup(*logo);
    Advance(c.advanceMs);
    EXPECT_NEAR(logo->Angle(), c.angle, 1e-9);
    logo->Free();
  }
}

TEST_F(Logo, NeverShowBackFoldsTheYawIntoTheFrontHalf) {
  // The yaw is the angle modulo 180, brought into the range from -90 up to but not including 90.
  // So 100 gives -80, 450 goes by way of 90 to -90, and 359 gives -1.
  const std::vector<std::pair<double, double>> folds = {{0, 0},     {45, 45},   {89, 89},   {90, -90},
                                                       {100, -80}, {180, 0},   {270, -90}, {-90, -90},
                                                       {-100, 80}, {450, -90}, {359, -1}};
  for (const auto& [angle, yaw] : folds) EXPECT_NEAR(FLogo->Projection(180, 160, angle).Yaw, yaw, 1e-9) << angle;
  FLogo->SetNeverShowBack(false);
  EXPECT_NEAR(FLogo->Projection(180, 160, 100).Yaw, 100, 1e-9);
}

TEST_F(Logo, FoldedAnglesRenderAlike) {
  auto render = [&](double angle) {
    TBitmap b(120, 100);
    FLogo->PaintTo(&b, angle);
    return b.SaveToBytes();
  };
  // 100 and -80 differ by half a turn and fold to the same yaw, so the two pictures must match
  // byte for byte. Without the fold one shows the back and the other the front.
  EXPECT_EQ(render(100), render(-80)) << "the front stays visible and flips instead of turning away";
  FLogo->SetNeverShowBack(false);
  EXPECT_NE(render(100), render(-80));
}

TEST_F(Logo, ShadowIsNineFillsOfAnEqualShare) {
  struct Case {
    bool shadow;
    uint8_t opacity;
    size_t fills;
    uint8_t alpha;
  };
  // The alpha of one fill is the opacity divided by nine, rounded down, but at least 1 while there
  // is any opacity: 140 / 9 gives 15, and 5 / 9 would give 0 and is raised to 1. Opacity 0 draws
  // no shadow at all instead of nine invisible fills.
  const std::vector<Case> cases = {{true, 140, 9, 15}, {true, 5, 9, 1}, {true, 9, 9, 1}, {true, 0, 0, 0}, {false, 140, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.opacity) + (c.shadow ? "" : ", shadow off"));
    FLogo->SetShadow(c.shadow);
    FLogo->SetShadowOpacity(c.opacity);
    const std::vector<TGPDrawOp> shadow = Fills(Frame(20), MakeColor(c.alpha, 40, 40, 40));
    EXPECT_EQ(c.alpha ? shadow.size() : 0u, c.fills);
    // Counts translucent fills of whatever colour. This finds shadow fills with a wrong alpha,
    // which the exact match above misses, and it is the check that counts in the rows without a
    // shadow. It relies on the mark itself being filled opaquely.
    size_t translucent = 0;
    for (const TGPDrawOp& op : Frame(20))
      if (op.Kind == TGPDrawOpKind::FillPath && GetAlpha(op.Color) < 255) ++translucent;
    EXPECT_EQ(translucent, c.fills);
  }
}

TEST_F(Logo, FramesDrawBackLayersAndFrontInDepthOrder) {
  const ARGB back = MakeColor(48, 48, 48), side = MakeColor(38, 38, 38);
  // Without the shadow's nine fills, the operations between the first and the last are those of
  // the mark alone, and their positions can be worked out from the layer count.
  FLogo->SetShadow(false);
  struct Case {
    std::string name;
    int depth;
    bool neverShowBack;
    double angle;
    bool frontVisible;
  };
  // The third row needs NeverShowBack off: with it on, 180 folds to 0 and the front would show.
  // Depths 0 and 100000 reach the two ends of the layer count, 2 and 48.
  const std::vector<Case> cases = {{"front, default depth", 22, true, 30, true},
                                   {"depth 0 still has two layers", 0, true, 30, true},
                                   {"back towards the viewer", 22, false, 180, false},
                                   {"a very deep slab is cut at 48 layers", 100000, true, 60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FLogo->SetDepth(c.depth);
    FLogo->SetNeverShowBack(c.neverShowBack);
    // Has to ask for the same size and angle that Frame draws below, since the expected number of
    // operations is derived from this count.
    const int n = FLogo->Projection(180, 160, c.angle).Layers;
    EXPECT_GE(n, 2);
    EXPECT_LE(n, 48);
    if (c.depth == 0) {
      EXPECT_EQ(n, 2);
    }
    if (c.depth == 100000) {
      EXPECT_EQ(n, 48);
    }
    const std::vector<TGPDrawOp> ops = Frame(c.angle);
    // Guards the access to the first and last operation and the range cut out between them.
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops.front().Kind, TGPDrawOpKind::Clear);
    EXPECT_EQ(ops.front().Color, ColorRefToARGB(FLogo->Color()));
    EXPECT_EQ(ops.back().Kind, TGPDrawOpKind::DrawImage);
    // What remains without the Clear at the start and the DrawImage that copies the finished
    // picture to the target.
    std::vector<TGPDrawOp> body(ops.begin() + 1, ops.end() - 1);
    if (c.frontVisible) {
      // The back face, the n - 1 layers, then each figure filled with its gradient and outlined.
      ASSERT_EQ(body.size(), 1 + (n - 1) + 2 * 3u);
      EXPECT_EQ(body[0].Color, back);
      for (int j = 1; j < n; ++j) EXPECT_EQ(body[j].Color, side);
      // The front begins at index n, after the back face at 0 and the layers at 1 to n - 1. From
      // there a gradient fill and its outline alternate. With two layers the fills are at 2, 4 and
      // 6 and the outlines at 3, 5 and 7.
      for (size_t i = n; i < body.size(); i += 2) {
        EXPECT_TRUE(body[i].Gradient);
        EXPECT_EQ(body[i + 1].Kind, TGPDrawOpKind::DrawPath);
        EXPECT_EQ(body[i + 1].Color, MakeColor(29, 29, 27));
      }
      EXPECT_FLOAT_EQ(body[n + 1].PenWidth, 3) << "the badge has the wider pen";
      EXPECT_FLOAT_EQ(body[n + 3].PenWidth, 2);
    } else {
      // The front silhouette in the side colour, the layers, and the back face on top.
      ASSERT_EQ(body.size(), 1 + (n - 1) + 1u);
      // Painting runs from far to near, so with the back towards the viewer the back face must
      // come last or the layers would cover it.
      for (size_t i = 0; i + 1 < body.size(); ++i) EXPECT_EQ(body[i].Color, side);
      EXPECT_EQ(body.back().Color, back);
    }
  }
}

TEST_F(Logo, RendersAtTwiceTheSizeAndNothingWithoutSize) {
  // The bitmap's size decides here, not the control's 180 x 160: a 1 x 30 target is worked out as
  // 2 x 60 and scaled down when it is drawn.
  std::vector<TGPDrawOp> ops = Frame(0, 1, 30);
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back().Kind, TGPDrawOpKind::DrawImage);
  EXPECT_EQ(ops.back().ImageWidth, 2);
  EXPECT_EQ(ops.back().ImageHeight, 60);
  EXPECT_FLOAT_EQ(ops.back().Bounds.Width, 1);
  EXPECT_EQ(ops.front().TargetWidth, 2) << "the working bitmap";

  // Covers both calls that have nothing to draw on, the 0 x 50 bitmap and the null one. The check
  // on its list comes before the next PaintTo, which does draw.
  TGPRecordingScope rec;
  TBitmap none;
  FLogo->SetBounds(0, 0, 0, 50);
  FLogo->PaintTo(&none, 0);
  EXPECT_EQ(none.Width(), 0) << "an empty bitmap takes the control's size";
  EXPECT_EQ(none.Height(), 50);
  FLogo->PaintTo(nullptr, 0);
  EXPECT_TRUE(rec.Ops().empty()) << "0 wide renders nothing";

  FLogo->SetBounds(0, 0, 90, 70);
  TBitmap sized;
  FLogo->PaintTo(&sized, 0);
  EXPECT_EQ(sized.Width(), 90);
  EXPECT_EQ(sized.Height(), 70);
  // The fixture holds one token itself, so a second one must come from the logo.
  EXPECT_GE(GdiplusActiveTokens(), 2) << "the logo started GDI+ for itself";
}

TEST_F(Logo, FrameShowsTheMarkOnItsBackground) {
  // Sets a known background instead of one taken over from a parent, so the corner pixels can be
  // compared exactly.
  FLogo->SetColor(RGB(248, 248, 248));
  TBitmap b(180, 160);
  FLogo->PaintTo(&b, 0);
  EXPECT_EQ(b.PixelColor(2, 2), RGB(248, 248, 248)) << "the background in a corner";
  EXPECT_EQ(b.PixelColor(177, 2), RGB(248, 248, 248));
  // The centre of the mark is the light letter; beside it the blue badge.
  const TColor centre = b.PixelColor(90, 75);
  // Gradients and the scaling down change the exact values, so the mark is checked by thresholds:
  // a bright red channel for the light letter, and clearly more blue than red for the badge.
  EXPECT_GT(GetRValue(centre), 180);
  const TColor badge = b.PixelColor(62, 50);
  EXPECT_GT(GetBValue(badge), GetRValue(badge) + 40);
}

TEST_F(Logo, RendersTurningFramesToAPicture) {
  FLogo->SetColor(RGB(248, 248, 248));
  FLogo->SetDepth(50);
  FLogo->SetLightAzimuthDeg(30);
  FLogo->SetLightElevationDeg(50);
  // Includes the nearly edge-on view at 85 degrees. NeverShowBack is still on, so 120 and 200 are
  // drawn at a yaw of -60 and 20.
  const std::vector<double> angles = {0, 30, 60, 85, 120, 200};
  // The six frames side by side, 6 * 278 = 1668 pixels wide.
  TBitmap strip(278 * static_cast<int>(angles.size()), 300);
  for (size_t i = 0; i < angles.size(); ++i) {
    TBitmap frame(278, 300);
    FLogo->PaintTo(&frame, angles[i]);
    strip.Canvas()->Draw(278 * static_cast<int>(i), 0, &frame);
  }
  // An empty variable counts like one that is not set; both lead to the folder below the temporary
  // directory.
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  const std::string out = (dir && *dir ? std::string(dir) : rtl::GetTempDir() + "/about-test-output");
  rtl::ForceDirectories(out);
  strip.SaveToFile(out + "/about-logo-frames.png");
  EXPECT_TRUE(rtl::FileExists(out + "/about-logo-frames.png"));
}

}  // namespace
