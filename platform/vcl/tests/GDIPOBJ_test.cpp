// GDI+: startup, figures and bounds of paths, matrices, fill modes, brushes, pens, the pixel model, scaled
// images, drawing on VCL bitmaps and the recording of drawing calls.
#include "vcl/GDIPOBJ.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace vcl;

namespace {

// GDI+ started for the test and shut down after it.
class GdiPlus : public ::testing::Test {
 protected:
  void SetUp() override {
    TGdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&FToken, &input, nullptr), TStatus::Ok);
  }
  void TearDown() override { GdiplusShutdown(FToken); }
  // Starts at 0 because gtest calls TearDown even after a failed SetUp, and the shutdown then gets
  // a defined value.
  uintptr_t FToken = 0;
};

::testing::AssertionResult NearArgb(ARGB got, ARGB want, int tol = 3) {
  for (int shift : {24, 16, 8, 0}) {
    const int g = (got >> shift) & 0xFF, w = (want >> shift) & 0xFF;
    if (std::abs(g - w) > tol) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "got #%08X want #%08X", got, want);
      return ::testing::AssertionFailure() << buf;
    }
  }
  return ::testing::AssertionSuccess();
}

// Uses EXPECT, since gtest's ASSERT macros do not compile in a function that returns a value. A
// failed read reports itself and yields 0, which is also the value of an untouched pixel.
ARGB Pixel(const TGPBitmap& b, int x, int y) {
  ARGB c = 0;
  EXPECT_EQ(b.GetPixel(x, y, &c), TStatus::Ok);
  return c;
}

// Given l < r and t < b, boxes run in the same direction, so the winding numbers of nested ones
// add up; the fill mode test relies on this. AddPolygon closes the figure and stores four points
// without repeating the first.
TGPGraphicsPath Box(REAL l, REAL t, REAL r, REAL b, TFillMode mode = FillModeAlternate) {
  TGPGraphicsPath p(mode);
  const TGPPointF pts[] = {{l, t}, {r, t}, {r, b}, {l, b}};
  p.AddPolygon(pts, 4);
  return p;
}

TEST(GdiplusStartup, ObjectsFailUntilATokenIsLiveAndAfterItsShutdown) {
  // Something else in the process may already hold a token, so the counts and statuses below are
  // taken relative to this number.
  const int before = GdiplusActiveTokens();
  {
    TGPBitmap early(4, 4);
    EXPECT_EQ(early.GetLastStatus(), before ? TStatus::Ok : TStatus::GdiplusNotInitialized);
  }
  TGdiplusStartupInput input;
  uintptr_t token = 0;
  EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), TStatus::InvalidParameter);
  input.GdiplusVersion = 2;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), TStatus::UnsupportedGdiplusVersion);
  input.GdiplusVersion = 1;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), TStatus::Ok);
  EXPECT_EQ(GdiplusActiveTokens(), before + 1);
  TGPBitmap bitmap(4, 4);
  EXPECT_EQ(bitmap.GetLastStatus(), TStatus::Ok);
  TGPGraphics g(&bitmap);
  EXPECT_EQ(g.Clear(MakeColor(255, 0, 0)), TStatus::Ok);
  GdiplusShutdown(token);
  GdiplusShutdown(token);  // an unknown token is ignored
  EXPECT_EQ(GdiplusActiveTokens(), before);
  // With another token still live the library would stay up and Clear would succeed, so the
  // refusal is checked just when this token was the last one.
  if (before == 0) {
    TGPRecordingScope rec;
    EXPECT_EQ(g.Clear(MakeColor(0, 255, 0)), TStatus::GdiplusNotInitialized);
    EXPECT_TRUE(rec.Ops().empty()) << "failed calls are not recorded";
    EXPECT_EQ(Pixel(bitmap, 1, 1), MakeColor(255, 0, 0)) << "nothing drawn";
  }
}

TEST(TGPGraphicsPath, FiguresFollowTheGdiPlusRules) {
  struct Case {
    std::string name;
    void (*build)(TGPGraphicsPath&);
    std::vector<TGPPointF> points;
    std::vector<uint8_t> types;
  };
  // C is a flag or-ed onto the type of a figure's last point, not a point of its own.
  constexpr uint8_t S = PathPointTypeStart, L = PathPointTypeLine, B = PathPointTypeBezier,
                    C = PathPointTypeCloseSubpath;
  const std::vector<Case> cases = {
      {"lines that meet join without a repeated point",
       [](TGPGraphicsPath& p) {
         p.AddLine(0, 0, 10, 0);
         p.AddLine(10, 0, 10, 10);
       },
       {{0, 0}, {10, 0}, {10, 10}}, {S, L, L}},
      {"a line elsewhere is connected by a line",
       [](TGPGraphicsPath& p) {
         // The gap is bridged by keeping (20, 5) with type L, which draws the segment from (10, 0)
         // to it.
         p.AddLine(0, 0, 10, 0);
         p.AddLine(20, 5, 30, 5);
       },
       {{0, 0}, {10, 0}, {20, 5}, {30, 5}}, {S, L, L, L}},
      {"CloseFigure marks the last point and the next line starts a figure",
       [](TGPGraphicsPath& p) {
         // Closing adds no point. (10, 0) is now stored twice, because the second one opens a new
         // figure and is not merged with the end of the old one.
         p.AddLine(0, 0, 10, 0);
         p.CloseFigure();
         p.AddLine(10, 0, 10, 10);
       },
       {{0, 0}, {10, 0}, {10, 0}, {10, 10}}, {S, uint8_t(L | C), S, L}},
      {"StartFigure starts one without closing",
       [](TGPGraphicsPath& p) {
         p.AddLine(0, 0, 10, 0);
         p.StartFigure();
         p.AddLine(10, 0, 10, 10);
       },
       {{0, 0}, {10, 0}, {10, 0}, {10, 10}}, {S, L, S, L}},
      {"a polygon is its own closed figure",
       [](TGPGraphicsPath& p) {
         const TGPPointF tri[] = {{0, 0}, {4, 0}, {0, 4}};
         p.AddPolygon(tri, 3);
         p.AddLine(0, 0, 1, 1);
       },
       {{0, 0}, {4, 0}, {0, 4}, {0, 0}, {1, 1}}, {S, L, uint8_t(L | C), S, L}},
      {"a Bezier adds three curve points",
       [](TGPGraphicsPath& p) { p.AddBezier({0, 0}, {1, 2}, {3, 2}, {4, 0}); },
       {{0, 0}, {1, 2}, {3, 2}, {4, 0}}, {S, B, B, B}},
      {"a connected path continues the open figure",
       [](TGPGraphicsPath& p) {
         p.AddLine(0, 0, 5, 0);
         // other is gone before the points are compared, so p must hold copies of its own.
         // Connecting turns the type of its first point, (5, 5), from S into L.
         TGPGraphicsPath other;
         other.AddLine(5, 5, 6, 6);
         p.AddPath(&other, true);
       },
       {{0, 0}, {5, 0}, {5, 5}, {6, 6}}, {S, L, L, L}},
      {"an unconnected path keeps its own figures",
       [](TGPGraphicsPath& p) {
         p.AddLine(0, 0, 5, 0);
         // The box keeps its S and its close flag. That closed end is also why the line added
         // after it opens a third figure without a StartFigure.
         TGPGraphicsPath other = Box(1, 1, 2, 2);
         p.AddPath(&other, false);
         p.AddLine(9, 9, 8, 8);
       },
       {{0, 0}, {5, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {9, 9}, {8, 8}}, {S, L, S, L, L, uint8_t(L | C), S, L}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGPGraphicsPath p;
    c.build(p);
    EXPECT_EQ(p.Points(), c.points);
    EXPECT_EQ(p.Types(), c.types);
  }
}

TEST(TGPGraphicsPath, RefusesTooFewPointsAndReportsItOnce) {
  TGPGraphicsPath p;
  const TGPPointF two[] = {{0, 0}, {1, 1}};
  EXPECT_EQ(p.AddPolygon(two, 2), TStatus::InvalidParameter);
  EXPECT_EQ(p.AddLines(two, 1), TStatus::InvalidParameter);
  EXPECT_EQ(p.GetPointCount(), 0);
  // Reading the status resets it. Two calls failed above, yet a single read clears the record, so
  // the order of these two lines matters.
  EXPECT_EQ(p.GetLastStatus(), TStatus::InvalidParameter);
  EXPECT_EQ(p.GetLastStatus(), TStatus::Ok);
}

TEST(TGPGraphicsPath, BoundsHoldTheCurveNotItsControlPoints) {
  TGPGraphicsPath p;
  // The ends lie at y = 0 and both controls at y = 10, so y(t) = 30t(1 - t), which peaks at t =
  // 0.5 with 7.5. Bounds taken from the control points would give 10.
  p.AddBezier({0, 0}, {0, 10}, {10, 10}, {10, 0});
  TGPRectF r;
  ASSERT_EQ(p.GetBounds(&r), TStatus::Ok);
  EXPECT_FLOAT_EQ(r.X, 0);
  EXPECT_FLOAT_EQ(r.Width, 10);
  EXPECT_NEAR(r.Height, 7.5, 1e-5) << "the curve's highest point, three quarters of the control height";

  // Maps x to 2x + 100 and y to y - 50, so x from 0 to 10 becomes 100 to 120, a width of 20.
  const TGPMatrix shift(2, 0, 0, 1, 100, -50);
  ASSERT_EQ(p.GetBounds(&r, &shift), TStatus::Ok);
  EXPECT_FLOAT_EQ(r.X, 100);
  EXPECT_FLOAT_EQ(r.Width, 20);
  EXPECT_FLOAT_EQ(r.Y, -50);

  TGPGraphicsPath empty;
  ASSERT_EQ(empty.GetBounds(&r), TStatus::Ok);
  EXPECT_EQ(r.Width, 0);
  EXPECT_EQ(r.Height, 0);
}

TEST(TGPMatrix, AppliesElementsAndTranslatesBeforeOrAfter) {
  TGPMatrix m(0, 1, -1, 0, 10, 20);  // a quarter turn, then a shift
  EXPECT_EQ(m.Apply({1, 0}), (TGPPointF{10, 21}));
  EXPECT_EQ(m.Apply({0, 1}), (TGPPointF{9, 20}));
  // Without an order argument the shift comes first: (0, 0) becomes (1, 0) and then (10, 21).
  // Appended, it comes last: (0, 0) goes to (10, 20) and then to (11, 20).
  TGPMatrix before = m, after = m;
  before.Translate(1, 0);                     // moves the point, then turns it
  after.Translate(1, 0, MatrixOrderAppend);  // turns it, then moves the result
  EXPECT_EQ(before.Apply({0, 0}), (TGPPointF{10, 21}));
  EXPECT_EQ(after.Apply({0, 0}), (TGPPointF{11, 20}));
  TGPPointF pts[] = {{1, 0}, {0, 1}};
  EXPECT_EQ(m.TransformPoints(pts, 2), TStatus::Ok);
  EXPECT_EQ(pts[1], (TGPPointF{9, 20}));
}

TEST_F(GdiPlus, WindingFillsNestedFiguresAlternateLeavesAHole) {
  for (TFillMode mode : {FillModeAlternate, FillModeWinding}) {
    TGPBitmap b(20, 20);
    TGPGraphics g(&b);
    g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    TGPGraphicsPath p = Box(0, 0, 20, 20, mode);
    TGPGraphicsPath inner = Box(5, 5, 15, 15);
    p.AddPath(&inner, false);
    TGPSolidBrush red(MakeColor(255, 0, 0));
    ASSERT_EQ(g.FillPath(&red, &p), TStatus::Ok);
    EXPECT_EQ(Pixel(b, 1, 1), MakeColor(255, 0, 0));
    // A ray from the centre crosses both boxes. Two crossings are even, so alternate leaves the
    // pixel at 0; the equal directions sum to a winding number of 2, which is not zero and gets
    // filled.
    EXPECT_EQ(Pixel(b, 10, 10), mode == FillModeWinding ? MakeColor(255, 0, 0) : 0u);
  }
}

TEST_F(GdiPlus, PixelOffsetDecidesWhereWholeCoordinatesLie) {
  TGPSolidBrush black(MakeColor(0, 0, 0));
  TGPGraphicsPath square = Box(0, 0, 2, 2);
  {
    TGPBitmap b(4, 4);
    TGPGraphics g(&b);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    g.FillPath(&black, &square);
    // In this mode pixel n spans n to n + 1, so the square from 0 to 2 covers pixels 0 and 1 fully
    // and ends where pixel 2 begins.
    EXPECT_EQ(GetAlpha(Pixel(b, 0, 0)), 255);
    EXPECT_EQ(GetAlpha(Pixel(b, 1, 1)), 255);
    EXPECT_EQ(GetAlpha(Pixel(b, 2, 2)), 0);
  }
  {
    // Whole coordinates are pixel centres: the square covers pixel 1 whole and its neighbours by halves.
    TGPBitmap b(4, 4);
    TGPGraphics g(&b);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.FillPath(&black, &square);
    EXPECT_EQ(GetAlpha(Pixel(b, 1, 1)), 255);
    // Pixel n now spans n - 0.5 to n + 0.5. A pixel on an edge is half covered, 0.5 * 255 = 127.5,
    // and one at a corner a quarter, 0.25 * 255 = 63.75.
    EXPECT_NEAR(GetAlpha(Pixel(b, 0, 1)), 128, 2);
    EXPECT_NEAR(GetAlpha(Pixel(b, 2, 2)), 64, 2);
  }
}

TEST_F(GdiPlus, SolidFillsBlendByTheirAlphaAndClearReplaces) {
  TGPBitmap b(4, 4);
  TGPGraphics g(&b);
  g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  ASSERT_EQ(g.Clear(MakeColor(255, 255, 255)), TStatus::Ok);
  // With four arguments MakeColor takes alpha first. Over white, red and green keep 255 * 127 /
  // 255 = 127 and blue stays 255.
  TGPSolidBrush half(MakeColor(128, 0, 0, 255));
  TGPGraphicsPath all = Box(0, 0, 4, 4);
  g.FillPath(&half, &all);
  EXPECT_TRUE(NearArgb(Pixel(b, 2, 2), MakeColor(255, 127, 127, 255)));
  // Blending a colour of alpha 0 would leave the opaque pixel as it was, so an alpha of 0
  // afterwards shows that it was replaced.
  g.Clear(MakeColor(0, 10, 20, 30));
  EXPECT_EQ(GetAlpha(Pixel(b, 2, 2)), 0) << "Clear writes alpha too";
}

TEST_F(GdiPlus, LinearGradientsBlendRepeatMirrorAndFollowTheirTransform) {
  struct Case {
    std::string name;
    TWrapMode wrap;
    REAL shift;
    int x;
    ARGB want;
  };
  const ARGB red = MakeColor(255, 0, 0), blue = MakeColor(0, 0, 255);
  const std::vector<Case> cases = {
      {"start", WrapModeTile, 0, 0, red},
      {"end", WrapModeTile, 0, 99, blue},
      {"middle", WrapModeTile, 0, 50, MakeColor(127, 0, 128)},
      {"repeats after the end", WrapModeTile, 0, 100, red},
      {"mirrors after the end", WrapModeTileFlipXY, 0, 100, blue},
      {"the transform moves the gradient", WrapModeTile, 50, 50, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGPBitmap b(200, 2);
    TGPGraphics g(&b);
    g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    TGPLinearGradientBrush brush({0, 0}, {100, 0}, red, blue);
    ASSERT_EQ(brush.SetWrapMode(c.wrap), TStatus::Ok);
    const TGPMatrix m(1, 0, 0, 1, c.shift, 0);
    brush.SetTransform(&m);
    TGPGraphicsPath all = Box(0, 0, 200, 2);
    ASSERT_EQ(g.FillPath(&brush, &all), TStatus::Ok);
    // Pixel centres lie at half coordinates: column 50 is 50.5 / 100 of the way, about red 126 and
    // blue 129, which the tolerance takes up. Column 100 lies at 100.5, which repeats to 0.5 (red)
    // or mirrors to 99.5 (blue).
    EXPECT_TRUE(NearArgb(Pixel(b, c.x, 1), c.want, 4));
  }
  TGPLinearGradientBrush brush({0, 0}, {1, 0}, red, blue);
  EXPECT_EQ(brush.SetWrapMode(WrapModeClamp), TStatus::InvalidParameter);
  // Equal end points leave no direction to blend along. A constructor cannot return a status, so
  // the failure is asked for afterwards.
  TGPLinearGradientBrush empty({3, 3}, {3, 3}, red, blue);
  EXPECT_EQ(empty.GetLastStatus(), TStatus::OutOfMemory);
}

TEST_F(GdiPlus, PensStrokeAlongThePathWithTheirWidth) {
  TGPBitmap b(10, 10);
  TGPGraphics g(&b);
  g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  // Width 2 spreads evenly about the path at y = 5 and covers y from 4 to 6: rows 4 and 5 are
  // blue, rows 3 and 6 stay empty.
  TGPPen pen(MakeColor(0, 0, 255), 2);
  pen.SetLineJoin(LineJoinRound);
  EXPECT_EQ(pen.GetLineJoin(), LineJoinRound);
  TGPGraphicsPath line;
  line.AddLine(0, 5, 10, 5);
  ASSERT_EQ(g.DrawPath(&pen, &line), TStatus::Ok);
  EXPECT_EQ(Pixel(b, 5, 4), MakeColor(0, 0, 255));
  EXPECT_EQ(Pixel(b, 5, 5), MakeColor(0, 0, 255));
  EXPECT_EQ(GetAlpha(Pixel(b, 5, 3)), 0);
  EXPECT_EQ(GetAlpha(Pixel(b, 5, 6)), 0);
}

TEST_F(GdiPlus, ScaledImagesKeepTheirColoursAndBorders) {
  TGPBitmap source(8, 8);
  {
    TGPGraphics g(&source);
    g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    g.Clear(MakeColor(255, 255, 255));
    TGPSolidBrush black(MakeColor(0, 0, 0));
    TGPGraphicsPath left = Box(0, 0, 4, 8);
    g.FillPath(&black, &left);
  }
  TGPBitmap target(4, 4);
  TGPGraphics g(&target);
  g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
  g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  // Halving the size moves the edge at x = 4 to x = 2, between target columns 1 and 2, so those
  // two must still differ in the right direction.
  ASSERT_EQ(g.DrawImage(&source, 0, 0, 4, 4), TStatus::Ok);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetAlpha(Pixel(target, x, y)), 255) << "the padded edge keeps borders opaque";
    // The bicubic filter mixes in neighbours, so the outer columns get a margin of 40 from pure
    // black and white. Red stands for all channels, the image being grey.
    EXPECT_LT(GetRed(Pixel(target, 0, y)), 40);
    EXPECT_GT(GetRed(Pixel(target, 3, y)), 215);
    EXPECT_LT(GetRed(Pixel(target, 1, y)), GetRed(Pixel(target, 2, y)));
  }
}

TEST_F(GdiPlus, DrawsOnVclBitmapsOpaqueOrPremultiplied) {
  TGPSolidBrush half(MakeColor(128, 0, 0, 255));
  TGPGraphicsPath all = Box(0, 0, 4, 4);
  {
    TBitmap rgb(4, 4);  // pf24bit: drawn opaque over its white pixels
    TGPGraphics g(&rgb);
    g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    ASSERT_EQ(g.FillPath(&half, &all), TStatus::Ok);
    const TColor c = rgb.PixelColor(1, 1);
    EXPECT_NEAR(GetRValue(c), 127, 2);
    EXPECT_NEAR(GetBValue(c), 255, 2);
  }
  {
    TBitmap argb;
    argb.SetPixelFormat(pf32bit);
    argb.SetAlphaFormat(afPremultiplied);
    argb.SetSize(4, 4);
    TGPGraphics g(&argb);
    g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    ASSERT_EQ(g.FillPath(&half, &all), TStatus::Ok);
    // Alpha 128 means the new pixels started out transparent; over an opaque background it would
    // be 255. Blue is stored as 255 * 128 / 255 = 128.
    EXPECT_NEAR(argb.PixelAlpha(1, 1), 128, 1);
    EXPECT_NEAR(GetBValue(argb.PixelColor(1, 1)), 128, 1) << "stored premultiplied";
  }
  TBitmap empty;
  // A bitmap without a size offers nothing to draw on. The failure sticks: reading the status does
  // not clear it, and Clear reports it again.
  TGPGraphics none(&empty);
  EXPECT_EQ(none.GetLastStatus(), TStatus::InvalidParameter);
  EXPECT_EQ(none.Clear(0), TStatus::InvalidParameter);
}

TEST_F(GdiPlus, RecordingScopesSeeTheCallsOfTheirThread) {
  TGPBitmap b(8, 6);
  TGPGraphics g(&b);
  TGPRecordingScope outer;
  g.Clear(MakeColor(1, 2, 3));
  {
    TGPRecordingScope inner;
    TGPLinearGradientBrush brush({0, 0}, {8, 0}, MakeColor(9, 9, 9), MakeColor(1, 1, 1));
    TGPGraphicsPath p = Box(1, 2, 5, 6, FillModeWinding);
    g.FillPath(&brush, &p);
    TGPPen pen(MakeColor(7, 7, 7), 3);
    g.DrawPath(&pen, &p);
    // 2 by 2 pixels drawn at 4 by 3, so that the op's image size and its bounds on the target can
    // be told apart.
    TGPBitmap small(2, 2);
    g.DrawImage(&small, 0, 0, 4, 3);
    ASSERT_EQ(inner.Ops().size(), 3u);
    const TGPDrawOp& fill = inner.Ops()[0];
    EXPECT_EQ(fill.Kind, TGPDrawOpKind::FillPath);
    EXPECT_TRUE(fill.Gradient);
    EXPECT_EQ(fill.Color, MakeColor(9, 9, 9));
    EXPECT_EQ(fill.FillMode, FillModeWinding);
    EXPECT_EQ(fill.PointCount, 4);
    EXPECT_FLOAT_EQ(fill.Bounds.X, 1);
    EXPECT_FLOAT_EQ(fill.Bounds.Height, 4);
    EXPECT_EQ(fill.TargetWidth, 8);
    EXPECT_EQ(inner.Ops()[1].Kind, TGPDrawOpKind::DrawPath);
    EXPECT_FLOAT_EQ(inner.Ops()[1].PenWidth, 3);
    EXPECT_EQ(inner.Ops()[2].Kind, TGPDrawOpKind::DrawImage);
    EXPECT_EQ(inner.Ops()[2].ImageWidth, 2);
    EXPECT_FLOAT_EQ(inner.Ops()[2].Bounds.Width, 4);
  }
  ASSERT_EQ(outer.Ops().size(), 1u) << "the inner scope took the calls made while it lived";
  EXPECT_EQ(outer.Ops()[0].Kind, TGPDrawOpKind::Clear);
  EXPECT_EQ(outer.Ops()[0].Color, MakeColor(1, 2, 3));
}

}  // namespace
