// Drawing semantics of the flat API, checked on pixels that tell the GDI+
// behaviour apart from plausible wrong ones.
#include <cmath>

#include "GdiplusTestSupport.h"

namespace qb::gdiplus::test {
namespace {

TEST(GdiplusFill, AntiAliasedEdgesFollowThePixelOffsetMode) {
  // Default offset: pixel centres sit on integer coordinates, so a rectangle
  // from 0 to 10 half covers the pixels at 0 and 10.
  {
    Canvas c(20, 20);
    BrushPtr black = Solid(0xff000000);
    ASSERT_EQ(GdipFillRectangle(c.g, black.get(), 0, 0, 10, 10), Ok);
    EXPECT_NEAR(c.Alpha(0, 5), 128, 8);
    EXPECT_EQ(c.Alpha(5, 5), 255);
    EXPECT_NEAR(c.Alpha(10, 5), 128, 8);
    EXPECT_EQ(c.Alpha(11, 5), 0);
  }
  // Half offset: pixels span 0..1, the edges are crisp.
  {
    Canvas c(20, 20);
    GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
    BrushPtr black = Solid(0xff000000);
    GdipFillRectangle(c.g, black.get(), 0, 0, 10, 10);
    EXPECT_EQ(c.Alpha(0, 5), 255);
    EXPECT_EQ(c.Alpha(9, 5), 255);
    EXPECT_EQ(c.Alpha(10, 5), 0);
  }
  // A fractional edge gives partial coverage only with anti-aliasing.
  for (SmoothingMode mode : {SmoothingModeAntiAlias, SmoothingModeNone}) {
    Canvas c(20, 20, mode);
    GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
    BrushPtr black = Solid(0xff000000);
    GdipFillRectangle(c.g, black.get(), 0, 0, 10.25f, 10);
    const int a = c.Alpha(10, 5);
    if (mode == SmoothingModeAntiAlias)
      EXPECT_NEAR(a, 64, 8);
    else
      EXPECT_TRUE(a == 0 || a == 255) << a;
  }
}

TEST(GdiplusFill, WindingFillsTheCentreOfAStarAlternateLeavesItEmpty) {
  PointF star[5];
  for (int i = 0; i < 5; ++i) {
    const double a = -3.14159265358979 / 2 + i * 4 * 3.14159265358979 / 5;
    star[i] = {static_cast<REAL>(50 + 45 * std::cos(a)), static_cast<REAL>(50 + 45 * std::sin(a))};
  }
  for (FillMode mode : {FillModeWinding, FillModeAlternate}) {
    Canvas c(100, 100);
    BrushPtr black = Solid(0xff000000);
    PathPtr p = MakePath(mode);
    ASSERT_EQ(GdipAddPathPolygon(p.get(), star, 5), Ok);
    ASSERT_EQ(GdipFillPath(c.g, black.get(), p.get()), Ok);
    EXPECT_EQ(c.Alpha(50, 50), mode == FillModeWinding ? 255 : 0);
    EXPECT_EQ(c.Alpha(50, 12), 255);  // a point of the star is filled either way
  }
}

TEST(GdiplusStroke, CapsReachBeyondTheEndOnlyWhenTheyShould) {
  struct Case {
    LineCap cap;
    bool alongAxis;  // pixel 2 units beyond the end, on the line's axis
    bool offAxis;    // 2 beyond the end and 2 to the side
  };
  const Case cases[] = {
      {LineCapFlat, false, false},
      {LineCapSquare, true, true},
      {LineCapRound, true, true},  // 2.83 from the end point, inside radius 3
      {LineCapTriangle, true, false},
  };
  for (const Case& k : cases) {
    Canvas c(60, 30);
    GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
    PenPtr pen = MakePen(0xff000000, 6);
    ASSERT_EQ(GdipSetPenLineCap197819(pen.get(), k.cap, k.cap, DashCapFlat), Ok);
    ASSERT_EQ(GdipDrawLine(c.g, pen.get(), 20.5f, 15.5f, 40.5f, 15.5f), Ok);
    SCOPED_TRACE(k.cap);
    EXPECT_EQ(c.Alpha(30, 15), 255);
    EXPECT_EQ(c.Alpha(42, 15) > 128, k.alongAxis);
    EXPECT_EQ(c.Alpha(18, 15) > 128, k.alongAxis);
    EXPECT_EQ(c.Alpha(42, 17) > 128, k.offAxis);
    EXPECT_EQ(c.Alpha(45, 15), 0);
  }
}

TEST(GdiplusStroke, JoinsShapeTheOuterCorner) {
  // A right angle at (30, 30) with width 10: the miter fills the corner
  // square, bevel cuts it diagonally, round rounds it.
  struct Case {
    LineJoin join;
    bool farCorner;  // (34, 26): inside the miter square, outside bevel and round
    bool nearBevel;  // (31, 27): inside every join
  };
  for (const Case& k : {Case{LineJoinMiter, true, true}, Case{LineJoinMiterClipped, true, true},
                        Case{LineJoinBevel, false, true}, Case{LineJoinRound, false, true}}) {
    Canvas c(60, 60);
    GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
    PenPtr pen = MakePen(0xff000000, 10);
    GdipSetPenLineJoin(pen.get(), k.join);
    const PointF pts[3] = {{10, 30}, {30, 30}, {30, 50}};
    ASSERT_EQ(GdipDrawLines(c.g, pen.get(), pts, 3), Ok);
    SCOPED_TRACE(k.join);
    EXPECT_EQ(c.Alpha(34, 26) > 128, k.farCorner);
    EXPECT_EQ(c.Alpha(31, 27) > 128, k.nearBevel);
  }
}

TEST(GdiplusStroke, MiterCutsAtTheLimitWhereMiterClippedBevels) {
  // A sharp corner at (60, 40): miter ratio 5.1, tip at x 85.5, bevel at 61.
  struct Case {
    LineJoin join;
    REAL limit;
    bool betweenBevelAndCut;  // (65, 40)
    bool beyondCut;           // (75, 40): the cut of limit 2 lies at x 70
  };
  for (const Case& k : {Case{LineJoinMiter, 2, true, false}, Case{LineJoinMiterClipped, 2, false, false},
                        Case{LineJoinMiter, 10, true, true}, Case{LineJoinMiterClipped, 10, true, true}}) {
    Canvas c(100, 80);
    GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
    PenPtr pen = MakePen(0xff000000, 10);
    GdipSetPenLineJoin(pen.get(), k.join);
    GdipSetPenMiterLimit(pen.get(), k.limit);
    const PointF pts[3] = {{10, 30}, {60, 40}, {10, 50}};
    GdipDrawLines(c.g, pen.get(), pts, 3);
    SCOPED_TRACE(k.join);
    SCOPED_TRACE(k.limit);
    EXPECT_EQ(c.Alpha(65, 40) > 128, k.betweenBevelAndCut);
    EXPECT_EQ(c.Alpha(75, 40) > 128, k.beyondCut);
    EXPECT_EQ(c.Alpha(20, 40), 0);  // inside the V
  }
}

TEST(GdiplusStroke, PenAndBrushTransformsRefuseToBecomeSingular) {
  // cairo cannot draw through a singular transform: the change is refused,
  // the old transform stays and drawing goes on.
  Canvas c(20, 20);
  PenPtr pen = MakePen(0xff000000, 4);
  EXPECT_EQ(GdipScalePenTransform(pen.get(), 0, 0, MatrixOrderAppend), InvalidParameter);
  GdipDrawLine(c.g, pen.get(), 0, 10, 20, 10);
  GpLineGradient* lg = nullptr;
  const PointF a{0, 0}, b{20, 0};
  ASSERT_EQ(GdipCreateLineBrush(&a, &b, 0xff00ff00, 0xff00ff00, WrapModeTile, &lg), Ok);
  BrushPtr gradient(lg);
  EXPECT_EQ(GdipScaleLineTransform(lg, 0, 1, MatrixOrderAppend), InvalidParameter);
  GpMatrix* singular = nullptr;
  GdipCreateMatrix2(1, 2, 2, 4, 0, 0, &singular);
  MatrixPtr owner(singular);
  EXPECT_EQ(GdipMultiplyLineTransform(lg, singular, MatrixOrderAppend), InvalidParameter);
  EXPECT_EQ(GdipMultiplyWorldTransform(c.g, singular, MatrixOrderAppend), InvalidParameter);
  GdipFillRectangle(c.g, gradient.get(), 0, 0, 20, 5);
  BrushPtr red = Solid(0xffff0000);
  GdipFillRectangle(c.g, red.get(), 0, 15, 20, 5);
  EXPECT_EQ(c.Pixel(10, 10), 0xff000000u);
  EXPECT_EQ(c.Pixel(10, 2), 0xff00ff00u);
  EXPECT_EQ(c.Pixel(10, 17), 0xffff0000u);
}

TEST(GdiplusStroke, DashLengthsAreInPenWidths) {
  Canvas c(80, 20, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  PenPtr pen = MakePen(0xff000000, 3);
  const REAL dashes[2] = {2, 1};
  ASSERT_EQ(GdipSetPenDashArray(pen.get(), dashes, 2), Ok);
  DashStyle style;
  GdipGetPenDashStyle(pen.get(), &style);
  EXPECT_EQ(style, DashStyleCustom);
  ASSERT_EQ(GdipDrawLine(c.g, pen.get(), 0, 10.5f, 80, 10.5f), Ok);
  // Dash 2 x 3 = 6 pixels, gap 1 x 3 = 3 pixels, repeating every 9.
  std::string row;
  for (int x = 0; x < 27; ++x) row += c.Alpha(x, 10) > 128 ? '#' : '.';
  EXPECT_EQ(row, "######...######...######...");
}

TEST(GdiplusStroke, DashOffsetIsInPenWidthsToo) {
  Canvas c(40, 20, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  PenPtr pen = MakePen(0xff000000, 2);
  const REAL dashes[2] = {2, 2};
  GdipSetPenDashArray(pen.get(), dashes, 2);
  GdipSetPenDashOffset(pen.get(), 1);  // 2 pixels
  GdipDrawLine(c.g, pen.get(), 0, 10, 40, 10);
  std::string row;
  for (int x = 0; x < 12; ++x) row += c.Alpha(x, 10) > 128 ? '#' : '.';
  EXPECT_EQ(row, "##....####..");
}

TEST(GdiplusBrush, LinearGradientTileFlipXMirrorsTheRamp) {
  for (WrapMode wrap : {WrapModeTile, WrapModeTileFlipX}) {
    Canvas c(40, 4);
    GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
    GpLineGradient* lg = nullptr;
    const PointF a{0, 0}, b{10, 0};
    ASSERT_EQ(GdipCreateLineBrush(&a, &b, 0xffff0000, 0xff0000ff, wrap, &lg), Ok);
    BrushPtr brush(lg);
    GdipFillRectangle(c.g, brush.get(), 0, 0, 40, 4);
    SCOPED_TRACE(wrap);
    // Inside the first tile: red fades to blue.
    EXPECT_GT(c.Red(1, 2), 200);
    EXPECT_GT(c.Blue(9, 2), 200);
    if (wrap == WrapModeTileFlipX) {
      // The second tile runs back from blue to red.
      EXPECT_GT(c.Blue(11, 2), 200);
      EXPECT_GT(c.Red(19, 2), 200);
      EXPECT_LE(ChannelDiff(c.Pixel(3, 2), c.Pixel(16, 2)), 6);
    } else {
      EXPECT_GT(c.Red(11, 2), 200);
      EXPECT_LE(ChannelDiff(c.Pixel(3, 2), c.Pixel(13, 2)), 6);
    }
  }
  // Clamp is refused for linear gradients, as by GDI+.
  GpLineGradient* lg = nullptr;
  const PointF a{0, 0}, b{10, 0};
  EXPECT_EQ(GdipCreateLineBrush(&a, &b, 0, 0, WrapModeClamp, &lg), InvalidParameter);
}

TEST(GdiplusBrush, PresetBlendPlacesInterpolationColours) {
  Canvas c(100, 4);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  GpLineGradient* lg = nullptr;
  const PointF a{0, 0}, b{100, 0};
  GdipCreateLineBrush(&a, &b, 0, 0, WrapModeTileFlipX, &lg);
  BrushPtr brush(lg);
  const ARGB colours[4] = {0xffff0000, 0xffff0000, 0xff00ff00, 0xff00ff00};
  const REAL positions[4] = {0, 0.45f, 0.55f, 1};
  ASSERT_EQ(GdipSetLinePresetBlend(lg, colours, positions, 4), Ok);
  GdipFillRectangle(c.g, brush.get(), 0, 0, 100, 4);
  EXPECT_EQ(c.Pixel(20, 2), 0xffff0000u);
  EXPECT_EQ(c.Pixel(80, 2), 0xff00ff00u);
  EXPECT_NEAR(c.Red(50, 2), 128, 20);
}

// A path gradient over the 100 x 100 ellipse (the fast radial route) or
// square (the mesh route): white at the centre, black on the boundary.
BrushPtr WhiteToBlackPathGradient(bool ellipse) {
  PathPtr p = MakePath();
  if (ellipse)
    GdipAddPathEllipse(p.get(), 0, 0, 100, 100);
  else
    GdipAddPathRectangle(p.get(), 0, 0, 100, 100);
  GpPathGradient* pg = nullptr;
  EXPECT_EQ(GdipCreatePathGradientFromPath(p.get(), &pg), Ok);
  BrushPtr brush(pg);
  GdipSetPathGradientCenterColor(pg, 0xffffffff);
  ARGB surround = 0xff000000;
  INT count = 1;
  EXPECT_EQ(GdipSetPathGradientSurroundColorsWithCount(pg, &surround, &count), Ok);
  return brush;
}

GpPathGradient* AsPathGradient(const BrushPtr& brush) { return static_cast<GpPathGradient*>(brush.get()); }

TEST(GdiplusBrush, PathGradientRunsFromTheBoundaryToAMovedCentre) {
  for (bool ellipse : {true, false}) {
    Canvas c(100, 100);
    GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
    BrushPtr brush = WhiteToBlackPathGradient(ellipse);
    GpPathGradient* pg = AsPathGradient(brush);
    const PointF centre{25, 50};
    ASSERT_EQ(GdipSetPathGradientCenterPoint(pg, &centre), Ok);
    GdipFillRectangle(c.g, brush.get(), 0, 0, 100, 100);
    SCOPED_TRACE(ellipse);
    EXPECT_GT(c.Red(25, 50), 240);  // centre colour at the moved centre
    // Halfway from the centre to the boundary on either side: grey, though
    // the distances differ (12.5 to the left, 37.5 to the right).
    EXPECT_NEAR(c.Red(12, 50), 128, 20);
    EXPECT_NEAR(c.Red(62, 50), 128, 20);
    EXPECT_LT(c.Red(97, 50), 30);
    if (ellipse) {
      EXPECT_EQ(c.Alpha(2, 2), 0);  // outside the boundary nothing is painted
    }
  }
}

TEST(GdiplusBrush, PathGradientPresetBlendGoesFromBoundaryToCentre) {
  Canvas c(100, 100);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  PathPtr p = MakePath();
  GdipAddPathEllipse(p.get(), 0, 0, 100, 100);
  GpPathGradient* pg = nullptr;
  GdipCreatePathGradientFromPath(p.get(), &pg);
  BrushPtr brush(pg);
  const ARGB colours[3] = {0xff0000ff, 0xff0000ff, 0xffff0000};
  const REAL positions[3] = {0, 0.5f, 1};
  ASSERT_EQ(GdipSetPathGradientPresetBlend(pg, colours, positions, 3), Ok);
  GdipFillEllipse(c.g, brush.get(), 0, 0, 100, 100);
  EXPECT_GT(c.Red(50, 50), 240);   // position 1: the centre
  EXPECT_GT(c.Blue(50, 20), 240);  // 30 from the centre: beyond position 0.5, boundary colour
  EXPECT_GT(c.Blue(50, 3), 240);
}

TEST(GdiplusBrush, PathGradientFollowsItsTransform) {
  for (bool ellipse : {true, false}) {
    Canvas c(120, 100);
    GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
    BrushPtr brush = WhiteToBlackPathGradient(ellipse);
    GpPathGradient* pg = AsPathGradient(brush);
    // Scaled to half size about the origin, then moved right by 20.
    GdipScalePathGradientTransform(pg, 0.5f, 0.5f, MatrixOrderAppend);
    GdipTranslatePathGradientTransform(pg, 20, 0, MatrixOrderAppend);
    GdipFillRectangle(c.g, brush.get(), 0, 0, 120, 100);
    SCOPED_TRACE(ellipse);
    EXPECT_GT(c.Red(45, 25), 240);         // the centre (50, 50) lands on (45, 25)
    EXPECT_NEAR(c.Red(57, 25), 128, 25);  // halfway to the boundary at 70
    EXPECT_EQ(c.Alpha(100, 80), 0);       // outside the moved boundary
  }
}

TEST(GdiplusBrush, TextureBrushFollowsItsTransform) {
  GpBitmap* tile = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat32bppARGB, nullptr, &tile), Ok);
  ImagePtr tileOwner(tile);
  GdipBitmapSetPixel(tile, 0, 0, 0xffff0000);
  GdipBitmapSetPixel(tile, 1, 0, 0xff00ff00);
  GdipBitmapSetPixel(tile, 0, 1, 0xff0000ff);
  GdipBitmapSetPixel(tile, 1, 1, 0xffffffff);
  GpTexture* tex = nullptr;
  ASSERT_EQ(GdipCreateTexture(tile, WrapModeTile, &tex), Ok);
  BrushPtr brush(tex);
  ASSERT_EQ(GdipScaleTextureTransform(tex, 10, 10, MatrixOrderPrepend), Ok);
  ASSERT_EQ(GdipTranslateTextureTransform(tex, 5, 0, MatrixOrderAppend), Ok);
  Canvas c(60, 40, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  GdipSetInterpolationMode(c.g, InterpolationModeNearestNeighbor);
  GdipFillRectangle(c.g, brush.get(), 0, 0, 60, 40);
  EXPECT_EQ(c.Pixel(10, 5), 0xffff0000u);   // tile x 0..10 moved to 5..15
  EXPECT_EQ(c.Pixel(20, 5), 0xff00ff00u);
  EXPECT_EQ(c.Pixel(10, 15), 0xff0000ffu);
  EXPECT_EQ(c.Pixel(2, 5), 0xff00ff00u);    // the previous tile's right half
  EXPECT_EQ(c.Pixel(30, 25), 0xffff0000u);  // repeated
}

TEST(GdiplusBrush, TextureTileFlipXMirrorsEveryOtherTile) {
  GpBitmap* tile = nullptr;
  GdipCreateBitmapFromScan0(2, 1, 0, PixelFormat32bppARGB, nullptr, &tile);
  ImagePtr tileOwner(tile);
  GdipBitmapSetPixel(tile, 0, 0, 0xffff0000);
  GdipBitmapSetPixel(tile, 1, 0, 0xff0000ff);
  GpTexture* tex = nullptr;
  GdipCreateTexture(tile, WrapModeTileFlipX, &tex);
  BrushPtr brush(tex);
  Canvas c(8, 2, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  GdipSetInterpolationMode(c.g, InterpolationModeNearestNeighbor);
  GdipFillRectangle(c.g, brush.get(), 0, 0, 8, 2);
  const ARGB R = 0xffff0000, B = 0xff0000ff;
  const ARGB expected[8] = {R, B, B, R, R, B, B, R};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(c.Pixel(x, 0), expected[x]) << x;
  EXPECT_EQ(c.Pixel(0, 1), R);  // not flipped vertically
}

TEST(GdiplusBrush, HatchesAreAlignedToDevicePixels) {
  for (HatchStyle style : {HatchStyleHorizontal, HatchStyleVertical, HatchStyleCross}) {
    GpHatch* hatch = nullptr;
    ASSERT_EQ(GdipCreateHatchBrush(style, 0xff000000, 0xffffffff, &hatch), Ok);
    BrushPtr brush(hatch);
    Canvas c(16, 16, SmoothingModeNone);
    GdipScaleWorldTransform(c.g, 3, 3, MatrixOrderPrepend);  // hatches ignore the transform
    GdipFillRectangle(c.g, brush.get(), 0, 0, 16, 16);
    SCOPED_TRACE(style);
    const bool rows = style != HatchStyleVertical, cols = style != HatchStyleHorizontal;
    EXPECT_EQ(c.Pixel(3, 8) == 0xff000000u, rows);
    EXPECT_EQ(c.Pixel(8, 3) == 0xff000000u, cols);
    EXPECT_EQ(c.Pixel(3, 3), 0xffffffffu);
    EXPECT_EQ(c.Pixel(3, 9), 0xffffffffu);
  }
}

TEST(GdiplusClip, ReplaceAndIntersectAreFixedInDeviceSpace) {
  Canvas c(60, 60, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  BrushPtr black = Solid(0xff000000);
  // Under a translation of (10, 10): the clip is device 10..30.
  GdipTranslateWorldTransform(c.g, 10, 10, MatrixOrderPrepend);
  ASSERT_EQ(GdipSetClipRect(c.g, 0, 0, 20, 20, CombineModeReplace), Ok);
  // A scaled path intersected: device 20..50 x 20..50 after scale 2.
  GdipResetWorldTransform(c.g);
  GdipScaleWorldTransform(c.g, 2, 2, MatrixOrderPrepend);
  PathPtr p = MakePath();
  GdipAddPathRectangle(p.get(), 10, 10, 15, 15);
  ASSERT_EQ(GdipSetClipPath(c.g, p.get(), CombineModeIntersect), Ok);
  // The transform changes again before drawing; the clip stays.
  GdipResetWorldTransform(c.g);
  GdipFillRectangle(c.g, black.get(), 0, 0, 60, 60);
  EXPECT_EQ(c.Alpha(25, 25), 255);
  EXPECT_EQ(c.Alpha(15, 15), 0);  // in the first clip only
  EXPECT_EQ(c.Alpha(35, 35), 0);  // in the second clip only
  RectF bounds;
  GdipGetClipBounds(c.g, &bounds);
  EXPECT_NEAR(bounds.X, 20, 0.01);
  EXPECT_NEAR(bounds.Width, 10, 0.01);
  // Replace drops the earlier clips.
  GdipSetClipRect(c.g, 40, 40, 10, 10, CombineModeReplace);
  GdipFillRectangle(c.g, black.get(), 0, 0, 60, 60);
  EXPECT_EQ(c.Alpha(45, 45), 255);
  EXPECT_EQ(c.Alpha(35, 35), 0);
  GdipResetClip(c.g);
  GdipFillRectangle(c.g, black.get(), 0, 0, 60, 60);
  EXPECT_EQ(c.Alpha(5, 5), 255);
}

TEST(GdiplusClip, RotatedClipPathUnderTheWorldTransform) {
  Canvas c(100, 100, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  GdipTranslateWorldTransform(c.g, 50, 50, MatrixOrderPrepend);
  GdipRotateWorldTransform(c.g, 45, MatrixOrderPrepend);
  GdipSetClipRect(c.g, -20, -20, 40, 40, CombineModeReplace);  // a diamond
  GdipResetWorldTransform(c.g);
  BrushPtr black = Solid(0xff000000);
  GdipFillRectangle(c.g, black.get(), 0, 0, 100, 100);
  EXPECT_EQ(c.Alpha(50, 50), 255);
  EXPECT_EQ(c.Alpha(50, 22), 255);  // the diamond reaches 28 up
  EXPECT_EQ(c.Alpha(30, 30), 0);    // a corner of the unrotated square
}

TEST(GdiplusClip, ExcludeUnionAndXorWorkThroughTheMask) {
  Canvas c(60, 20, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  BrushPtr black = Solid(0xff000000);
  // Everything but 10..20, plus 40..50 back in, with 45..55 flipped by xor.
  ASSERT_EQ(GdipSetClipRect(c.g, 10, 0, 10, 20, CombineModeExclude), Ok);
  GdipSetClipRect(c.g, 0, 0, 30, 20, CombineModeIntersect);
  ASSERT_EQ(GdipSetClipRect(c.g, 40, 0, 10, 20, CombineModeUnion), Ok);
  ASSERT_EQ(GdipSetClipRect(c.g, 45, 0, 10, 20, CombineModeXor), Ok);
  GdipFillRectangle(c.g, black.get(), 0, 0, 60, 20);
  std::string row;
  for (int x = 0; x < 60; x += 5) row += c.Alpha(x + 2, 10) ? '#' : '.';
  EXPECT_EQ(row, "##..##..#.#.");  // 0-10, 20-30, 40-45, 50-55
  BOOL visible = TRUE;
  GdipIsVisiblePoint(c.g, 15, 10, &visible);
  EXPECT_FALSE(visible);
  GdipIsVisiblePoint(c.g, 52, 10, &visible);
  EXPECT_TRUE(visible);
  RectF bounds;
  GdipGetClipBounds(c.g, &bounds);
  EXPECT_NEAR(bounds.X, 0, 0.01);
  EXPECT_NEAR(bounds.X + bounds.Width, 55, 0.01);
  // Clear obeys the clip too.
  GdipGraphicsClear(c.g, 0xffff0000);
  EXPECT_EQ(c.Pixel(2, 10), 0xffff0000u);
  EXPECT_EQ(c.Alpha(15, 10), 0);
  // Replace brings back a plain clip.
  GdipSetClipRect(c.g, 10, 0, 10, 20, CombineModeReplace);
  GdipFillRectangle(c.g, black.get(), 0, 0, 60, 20);
  EXPECT_EQ(c.Pixel(15, 10), 0xff000000u);
}

// A region clip away from the surface's origin is masked only over its own
// bounds: the mask, a region nested in it, a fill and a clear must all land
// on the region's pixels, and nothing outside it may change.
TEST(GdiplusClip, RegionClipAwayFromTheOriginKeepsItsPixels) {
  Canvas c(80, 40, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  // 30..40 and 50..60, xor a nested region 35..55: 30-35, 40-50, 55-60.
  const RectF a{30, 10, 10, 20}, b{50, 10, 10, 20}, mid{35, 10, 20, 20};
  GpRegion* r = nullptr;
  ASSERT_EQ(GdipCreateRegionRect(&a, &r), Ok);
  RegionPtr region(r);
  GdipCombineRegionRect(r, &b, CombineModeUnion);
  GpRegion* m = nullptr;
  ASSERT_EQ(GdipCreateRegionRect(&mid, &m), Ok);
  RegionPtr nested(m);
  ASSERT_EQ(GdipCombineRegionRegion(r, m, CombineModeXor), Ok);
  ASSERT_EQ(GdipSetClipRegion(c.g, r, CombineModeReplace), Ok);
  BrushPtr black = Solid(0xff000000);
  GdipFillRectangle(c.g, black.get(), 0, 0, 80, 40);
  auto row = [&](int y) {
    std::string s;
    for (int x = 0; x < 80; x += 5) s += c.Alpha(x + 2, y) ? '#' : '.';
    return s;
  };
  EXPECT_EQ(row(20), "......#.##.#....");
  EXPECT_EQ(row(5), "................");
  EXPECT_EQ(row(35), "................");
  GdipGraphicsClear(c.g, 0xffff0000);
  EXPECT_EQ(c.Pixel(42, 20), 0xffff0000u);
  EXPECT_EQ(c.Alpha(37, 20), 0);
  EXPECT_EQ(c.Alpha(2, 20), 0);
  // An intersection of rectangles clips as paths: the same pixels as GDI's
  // IntersectClipRect twice.
  GpRegion* q = nullptr;
  ASSERT_EQ(GdipCreateRegion(&q), Ok);
  RegionPtr narrow(q);
  const RectF left{0, 0, 45, 40}, low{0, 20, 80, 20};
  GdipCombineRegionRect(q, &left, CombineModeIntersect);
  GdipCombineRegionRect(q, &low, CombineModeIntersect);
  ASSERT_EQ(GdipSetClipRegion(c.g, q, CombineModeReplace), Ok);
  BrushPtr blue = Solid(0xff0000ff);
  GdipFillRectangle(c.g, blue.get(), 0, 0, 80, 40);
  EXPECT_EQ(c.Pixel(10, 30), 0xff0000ffu);
  EXPECT_EQ(c.Pixel(42, 22), 0xff0000ffu);
  EXPECT_EQ(c.Pixel(42, 18), 0xffff0000u);  // above the low band: the red clear stays
  EXPECT_EQ(c.Alpha(50, 30), 0);            // right of the left band
}

TEST(GdiplusWorld, TransformsComposeInGdiplusOrder) {
  Canvas c(100, 100, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  // Prepend: the scale acts first on the shape, then the translation.
  GdipTranslateWorldTransform(c.g, 50, 0, MatrixOrderPrepend);
  GdipScaleWorldTransform(c.g, 2, 2, MatrixOrderPrepend);
  BrushPtr black = Solid(0xff000000);
  GdipFillRectangle(c.g, black.get(), 0, 0, 10, 10);  // device 50..70
  EXPECT_EQ(c.Alpha(65, 15), 255);
  EXPECT_EQ(c.Alpha(45, 5), 0);
  GpMatrix* m = nullptr;
  GdipCreateMatrix(&m);
  MatrixPtr owner(m);
  GdipGetWorldTransform(c.g, m);
  REAL e[6];
  GdipGetMatrixElements(m, e);
  EXPECT_FLOAT_EQ(e[0], 2);
  EXPECT_FLOAT_EQ(e[4], 50);
  // Page units: points at 96 dpi scale by 4/3.
  GdipResetWorldTransform(c.g);
  GdipSetPageUnit(c.g, UnitPoint);
  Canvas d(100, 100, SmoothingModeNone);
  GdipSetPixelOffsetMode(d.g, PixelOffsetModeHalf);
  GdipSetPageUnit(d.g, UnitPoint);
  GdipFillRectangle(d.g, black.get(), 0, 0, 30, 30);  // 40 pixels
  EXPECT_EQ(d.Alpha(39, 39), 255);
  EXPECT_EQ(d.Alpha(41, 41), 0);
}

TEST(GdiplusWorld, SaveAndRestoreBringBackTransformAndClip) {
  Canvas c(40, 40, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  GraphicsState state = 0;
  ASSERT_EQ(GdipSaveGraphics(c.g, &state), Ok);
  GdipTranslateWorldTransform(c.g, 20, 0, MatrixOrderPrepend);
  GdipSetClipRect(c.g, 0, 0, 5, 5, CombineModeReplace);
  ASSERT_EQ(GdipRestoreGraphics(c.g, state), Ok);
  BrushPtr black = Solid(0xff000000);
  GdipFillRectangle(c.g, black.get(), 0, 0, 10, 10);
  EXPECT_EQ(c.Alpha(8, 8), 255);   // neither moved nor clipped
  EXPECT_EQ(c.Alpha(25, 2), 0);
}

TEST(GdiplusImage, UnscaledImagesAndTilesCopyTheirPixelsExactly) {
  // Default pixel offset and bilinear filtering: a 1:1 draw must not blur.
  GpBitmap* checker = nullptr;
  GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, &checker);
  ImagePtr owner(checker);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) GdipBitmapSetPixel(checker, x, y, (x + y) % 2 ? 0xff000000 : 0xffffffff);
  Canvas c(20, 20);
  ASSERT_EQ(GdipDrawImageRectRect(c.g, checker, 3, 5, 4, 4, 0, 0, 4, 4, UnitPixel, nullptr, nullptr, nullptr), Ok);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(c.Pixel(3 + x, 5 + y), (x + y) % 2 ? 0xff000000u : 0xffffffffu) << x << "," << y;
  EXPECT_EQ(c.Alpha(2, 5), 0);
  EXPECT_EQ(c.Alpha(7, 5), 0);
  GpTexture* tex = nullptr;
  GdipCreateTexture(checker, WrapModeTile, &tex);
  BrushPtr brush(tex);
  Canvas d(12, 12);
  GdipFillRectangle(d.g, brush.get(), 0, 0, 12, 12);
  for (int x = 2; x < 10; ++x) EXPECT_EQ(d.Pixel(x, 6), (x + 6) % 2 ? 0xff000000u : 0xffffffffu) << x;
}

TEST(GdiplusImage, DrawImageWithAColourMatrix) {
  GpBitmap* red = nullptr;
  GdipCreateBitmapFromScan0(10, 10, 0, PixelFormat32bppARGB, nullptr, &red);
  ImagePtr owner(red);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) GdipBitmapSetPixel(red, x, y, 0xffff0000);
  ColorMatrix alpha{};
  for (int i = 0; i < 5; ++i) alpha.m[i][i] = 1;
  alpha.m[3][3] = 0.5f;
  ColorMatrix swap{};
  swap.m[0][2] = 1, swap.m[1][1] = 1, swap.m[2][0] = 1, swap.m[3][3] = 1, swap.m[4][4] = 1;
  struct Case {
    const ColorMatrix* matrix;
    ARGB expected;
  };
  for (const Case& k : {Case{&alpha, 0xffff8080u}, Case{&swap, 0xff0000ffu}}) {
    Canvas c(40, 40);
    GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
    GdipGraphicsClear(c.g, 0xffffffff);
    GpImageAttributes* ia = nullptr;
    GdipCreateImageAttributes(&ia);
    AttributesPtr iaOwner(ia);
    ASSERT_EQ(GdipSetImageAttributesColorMatrix(ia, ColorAdjustTypeDefault, TRUE, k.matrix, nullptr,
                                                ColorMatrixFlagsDefault),
              Ok);
    ASSERT_EQ(GdipDrawImageRectRect(c.g, red, 5, 5, 30, 30, 0, 0, 10, 10, UnitPixel, ia, nullptr, nullptr), Ok);
    EXPECT_LE(ChannelDiff(c.Pixel(20, 20), k.expected), 2) << std::hex << c.Pixel(20, 20);
    EXPECT_EQ(c.Pixel(2, 2), 0xffffffffu);  // outside the destination
  }
}

}  // namespace
}  // namespace qb::gdiplus::test
