// The non-drawing side of the flat API: argument checks, matrices, path
// building and geometry, fonts and text layout, regions.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <functional>

#include "GdiplusTestSupport.h"

namespace qb::gdiplus::test {
namespace {

// Each entry pairs a label with a call that has one thing wrong, and the loop at the end expects
// the same status from all of them. The lambdas borrow the objects set up here by reference, so
// these must outlive the table.
TEST(GdiplusArguments, NullAndOutOfRangeArgumentsAnswerInvalidParameter) {
  Canvas c(4, 4);
  PenPtr pen = MakePen(0xff000000, 1);
  BrushPtr brush = Solid(0xff000000);
  PathPtr path = MakePath();
  GpMatrix* m = nullptr;
  GdipCreateMatrix(&m);
  MatrixPtr matrix(m);
  const PointF pts[2] = {{0, 0}, {1, 1}};
  const std::pair<const char*, std::function<Status()>> calls[] = {
      {"CreateFromHDC null", [] { GpGraphics* g; return GdipCreateFromHDC(nullptr, &g); }},
      {"CreateFromHDC null out", [] { return GdipCreateFromHDC(nullptr, nullptr); }},
      {"ImageGraphics null", [] { GpGraphics* g; return GdipGetImageGraphicsContext(nullptr, &g); }},
      {"DeleteGraphics null", [] { return GdipDeleteGraphics(nullptr); }},
      {"FillPath null brush", [&] { return GdipFillPath(c.g, nullptr, path.get()); }},
      {"FillPath null path", [&] { return GdipFillPath(c.g, brush.get(), nullptr); }},
      {"DrawPath null graphics", [&] { return GdipDrawPath(nullptr, pen.get(), path.get()); }},
      {"DrawLines one point", [&] { return GdipDrawLines(c.g, pen.get(), pts, 1); }},
      {"SetSmoothingMode out of range", [&] { return GdipSetSmoothingMode(c.g, static_cast<SmoothingMode>(99)); }},
      {"SetPageUnit world", [&] { return GdipSetPageUnit(c.g, UnitWorld); }},
      {"SetPageScale zero", [&] { return GdipSetPageScale(c.g, 0); }},
      {"SetClipPath null", [&] { return GdipSetClipPath(c.g, nullptr, CombineModeReplace); }},
      {"CreatePen negative width", [] { GpPen* p; return GdipCreatePen1(0, -1, UnitWorld, &p); }},
      {"CreatePen2 null brush", [] { GpPen* p; return GdipCreatePen2(nullptr, 1, UnitWorld, &p); }},
      {"SetPenDashArray empty", [&] { const REAL d = 1; return GdipSetPenDashArray(pen.get(), &d, 0); }},
      {"SetPenDashArray zeros", [&] { const REAL d[2] = {0, 0}; return GdipSetPenDashArray(pen.get(), d, 2); }},
      {"SetPenLineJoin bad", [&] { return GdipSetPenLineJoin(pen.get(), static_cast<LineJoin>(7)); }},
      {"CreateSolidFill null", [] { return GdipCreateSolidFill(0, nullptr); }},
      {"GetSolidFillColor wrong kind",
       [&] {
         // The brush is really a path gradient, passed under a solid fill's type, so the function
         // has to find out the kind of brush for itself.
         GpPathGradient* pg = nullptr;
         GdipCreatePathGradient(pts, 2, WrapModeClamp, &pg);
         // The owner frees the brush when the lambda returns, after the status has been worked
         // out.
         BrushPtr owner(pg);
         ARGB col;
         return GdipGetSolidFillColor(reinterpret_cast<GpSolidFill*>(static_cast<GpBrush*>(pg)), &col);
       }},
      {"LineBrush same points", [&] { GpLineGradient* b; return GdipCreateLineBrush(&pts[0], &pts[0], 0, 0, WrapModeTile, &b); }},
      {"PresetBlend bad ends",
       [&] {
         GpLineGradient* b = nullptr;
         GdipCreateLineBrush(&pts[0], &pts[1], 0, 0, WrapModeTile, &b);
         BrushPtr owner(b);
         const ARGB col[2] = {0, 0};
         // Blend positions must run from 0 to 1; these start at 0.1.
         const REAL pos[2] = {0.1f, 1};
         return GdipSetLinePresetBlend(b, col, pos, 2);
       }},
      {"InvertMatrix singular",
       [] {
         GpMatrix* s = nullptr;
         // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists.
         GdipCreateMatrix2(1, 2, 2, 4, 0, 0, &s);
         MatrixPtr owner(s);
         return GdipInvertMatrix(s);
       }},
      {"SetWorldTransform null", [&] { return GdipSetWorldTransform(c.g, nullptr); }},
      {"MultiplyLineTransform null",
       [&] {
         // The brush is built from two distinct points and is valid, which leaves the null matrix
         // as the only reason to refuse.
         GpLineGradient* b = nullptr;
         GdipCreateLineBrush(&pts[0], &pts[1], 0, 0, WrapModeTile, &b);
         BrushPtr owner(b);
         return GdipMultiplyLineTransform(b, nullptr, MatrixOrderAppend);
       }},
      {"MultiplyPathGradientTransform null",
       [&] {
         GpPathGradient* b = nullptr;
         GdipCreatePathGradient(pts, 2, WrapModeClamp, &b);
         BrushPtr owner(b);
         return GdipMultiplyPathGradientTransform(b, nullptr, MatrixOrderAppend);
       }},
      {"AddPathPolygon two points", [&] { return GdipAddPathPolygon(path.get(), pts, 2); }},
      {"AddPathBeziers five points",
       [&] {
         // A chain of Béziers takes one start point and three more for each curve, so 4 or 7
         // points would do but 5 do not.
         const PointF five[5] = {};
         return GdipAddPathBeziers(path.get(), five, 5);
       }},
      {"AddPathArc zero width", [&] { return GdipAddPathArc(path.get(), 0, 0, 0, 10, 0, 90); }},
      {"AddPathLine NaN", [&] { return GdipAddPathLine(path.get(), 0, std::nanf(""), 1, 1); }},
      {"FillRectangle NaN", [&] { return GdipFillRectangle(c.g, brush.get(), std::nanf(""), 0, 1, 1); }},
      {"AddPathArc infinite", [&] { return GdipAddPathArc(path.get(), INFINITY, 0, 10, 10, 0, 90); }},
      {"GetPathPoints null", [&] { return GdipGetPathPoints(path.get(), nullptr, 1); }},
      {"CreateFontFamily null", [] { GpFontFamily* f; return GdipCreateFontFamilyFromName(nullptr, nullptr, &f); }},
      {"CreateFont zero size",
       [] {
         GpFontFamily* f = nullptr;
         // A real family is fetched first, so the zero size is what gets refused.
         GdipGetGenericFontFamilySansSerif(&f);
         GpFont* font;
         return GdipCreateFont(f, 0, 0, UnitPixel, &font);
       }},
      {"CreateBitmap zero width", [] { GpBitmap* b; return GdipCreateBitmapFromScan0(0, 10, 0, PixelFormat32bppARGB, nullptr, &b); }},
      {"CreateBitmap bad format", [] { GpBitmap* b; return GdipCreateBitmapFromScan0(1, 1, 0, 12345, nullptr, &b); }},
      {"GetPixel outside", [&] { ARGB col; return GdipBitmapGetPixel(c.bitmap, 4, 0, &col); }},
      {"LockBits outside",
       [&] {
         BitmapData d;
         // The rectangle starts inside the 4 by 4 bitmap but ends at 6, so partial overlap is
         // refused too.
         const Rect r{2, 2, 4, 4};
         return GdipBitmapLockBits(c.bitmap, &r, ImageLockModeRead, PixelFormat32bppARGB, &d);
       }},
      {"LoadImageFromStream null", [] { GpImage* i; return GdipLoadImageFromStream(nullptr, &i); }},
      {"DrawImage null image", [&] { return GdipDrawImageRect(c.g, nullptr, 0, 0, 1, 1); }},
      {"ColorMatrix null while enabled",
       [] {
         // The attributes object is valid; the fault is turning the colour matrix on with TRUE
         // while giving none.
         GpImageAttributes* ia = nullptr;
         GdipCreateImageAttributes(&ia);
         AttributesPtr owner(ia);
         return GdipSetImageAttributesColorMatrix(ia, ColorAdjustTypeDefault, TRUE, nullptr, nullptr,
                                                  ColorMatrixFlagsDefault);
       }},
      {"StringFormatAlign bad", [] {
         GpStringFormat* f = nullptr;
         GdipCreateStringFormat(0, 0, &f);
         FormatPtr owner(f);
         return GdipSetStringFormatAlign(f, static_cast<StringAlignment>(5));
       }},
  };
  // The label is printed on failure, since the line number is the same for every entry.
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), InvalidParameter) << name;
}

// One matrix is built up step by step, and a point is traced after each step to pin down what
// prepend and append mean.
TEST(GdiplusMatrix, OperationsFollowGdiplusOrderAndLayout) {
  GpMatrix* m = nullptr;
  ASSERT_EQ(GdipCreateMatrix2(1, 0, 0, 1, 10, 20, &m), Ok);
  MatrixPtr owner(m);
  GdipScaleMatrix(m, 2, 3, MatrixOrderPrepend);  // scale first, then translate
  PointF p{1, 1};
  GdipTransformMatrixPoints(m, &p, 1);
  // (1, 1) is scaled to (2, 3) and then moved by (10, 20) to (12, 23). Had the scale been applied
  // last, the result would be (22, 63).
  EXPECT_FLOAT_EQ(p.X, 12);
  EXPECT_FLOAT_EQ(p.Y, 23);
  GdipRotateMatrix(m, 90, MatrixOrderAppend);  // then a quarter turn: (x, y) -> (-y, x)
  p = {1, 1};
  GdipTransformMatrixPoints(m, &p, 1);
  // The turn is applied after the rest, so it takes (12, 23) to (-23, 12).
  EXPECT_FLOAT_EQ(p.X, -23);
  EXPECT_FLOAT_EQ(p.Y, 12);
  GpMatrix* inv = nullptr;
  // The inverse is made on a clone because `m` is needed unchanged for the product and the vector
  // check below.
  GdipCloneMatrix(m, &inv);
  MatrixPtr invOwner(inv);
  ASSERT_EQ(GdipInvertMatrix(inv), Ok);
  GdipMultiplyMatrix(inv, m, MatrixOrderAppend);
  BOOL identity = FALSE;
  GdipIsMatrixIdentity(inv, &identity);
  EXPECT_TRUE(identity);
  PointF v{1, 0};
  GdipVectorTransformMatrixPoints(m, &v, 1);  // vectors ignore the translation
  // (1, 0) is scaled to (2, 0) and turned to (0, 2); with the translation it would have ended
  // elsewhere.
  EXPECT_NEAR(v.X, 0, 1e-6);
  EXPECT_NEAR(v.Y, 2, 1e-6);
  const RectF r{0, 0, 10, 10};
  // The three points are where the rectangle's top left, top right and bottom left corners go.
  // Width 10 becomes 20 and height stays 10, so x doubles, y keeps its scale and both move by 5:
  // (10, 10) lands on (25, 15).
  const PointF plg[3] = {{5, 5}, {25, 5}, {5, 15}};
  GpMatrix* m3 = nullptr;
  ASSERT_EQ(GdipCreateMatrix3(&r, plg, &m3), Ok);
  MatrixPtr m3Owner(m3);
  p = {10, 10};
  GdipTransformMatrixPoints(m3, &p, 1);
  EXPECT_FLOAT_EQ(p.X, 25);
  EXPECT_FLOAT_EQ(p.Y, 15);
}

TEST(GdiplusPath, FiguresConnectAsGdiplusBuildsThem) {
  PathPtr p = MakePath();
  GdipAddPathLine(p.get(), 0, 0, 10, 0);
  GdipAddPathLine(p.get(), 10, 0, 10, 10);  // continues the figure: no repeated point
  GdipAddPathArc(p.get(), 0, 0, 20, 20, 0, 90);
  INT count = 0;
  GdipGetPointCount(p.get(), &count);
  // The count has to be read first, as it sizes the buffer that receives the types.
  std::vector<BYTE> types(static_cast<size_t>(count));
  GdipGetPathTypes(p.get(), types.data(), count);
  EXPECT_EQ(types[0], PathPointTypeStart);
  EXPECT_EQ(types[1], PathPointTypeLine);
  EXPECT_EQ(types[2], PathPointTypeLine);
  EXPECT_EQ(types[3], PathPointTypeLine);  // the line to the arc's start (20, 10)
  // Four points come from the lines, (0, 0), (10, 0), (10, 10) and (20, 10), and a Bézier adds
  // three to the point it starts from.
  EXPECT_EQ(count, 7);                     // plus one quarter-arc Bézier
  GdipClosePathFigure(p.get());
  GdipAddPathEllipse(p.get(), 0, 0, 10, 10);
  GdipGetPointCount(p.get(), &count);
  // The ellipse is a figure of its own: one start point and four Béziers of three points each.
  EXPECT_EQ(count, 7 + 13);
  PointF last;
  GdipGetPathLastPoint(p.get(), &last);
  // The ellipse ends where it began, at angle 0, the middle of the right side.
  EXPECT_FLOAT_EQ(last.X, 10);
  EXPECT_FLOAT_EQ(last.Y, 5);
  // AddPath with connect joins an open figure; without it a new figure starts.
  for (BOOL connect : {TRUE, FALSE}) {
    PathPtr a = MakePath(), b = MakePath();
    GdipAddPathLine(a.get(), 0, 0, 5, 0);
    GdipAddPathLine(b.get(), 10, 0, 10, 5);
    GdipAddPathPath(a.get(), b.get(), connect);
    BYTE t[4];
    GdipGetPathTypes(a.get(), t, 4);
    // Each path has two points, so index 2 is the first point taken from `b`, the only one whose
    // type depends on `connect`.
    EXPECT_EQ(t[2], connect ? PathPointTypeLine : PathPointTypeStart);
  }
}

TEST(GdiplusPath, BoundsFlattenAndHitTests) {
  PathPtr p = MakePath();
  GdipAddPathEllipse(p.get(), 10, 20, 100, 50);
  RectF b;
  ASSERT_EQ(GdipGetPathWorldBounds(p.get(), &b, nullptr, nullptr), Ok);
  EXPECT_NEAR(b.X, 10, 0.01);
  EXPECT_NEAR(b.Y, 20, 0.01);
  EXPECT_NEAR(b.Width, 100, 0.01);
  EXPECT_NEAR(b.Height, 50, 0.01);
  PenPtr pen = MakePen(0, 4);
  // Round joins reach no further than half the pen width from the outline, so a pen of 4 moves the
  // left edge from 10 to 8.
  GdipSetPenLineJoin(pen.get(), LineJoinRound);
  GdipGetPathWorldBounds(p.get(), &b, nullptr, pen.get());
  EXPECT_NEAR(b.X, 8, 0.01);
  // A Bézier's control points do not widen its bounds.
  PathPtr curve = MakePath();
  GdipAddPathBezier(curve.get(), 0, 0, 0, 100, 100, 100, 100, 0);
  GdipGetPathWorldBounds(curve.get(), &b, nullptr, nullptr);
  // The curve peaks at its middle, where y is (3 * 100 + 3 * 100) / 8 = 75, well short of the
  // control points at 100.
  EXPECT_NEAR(b.Height, 75, 0.5);
  ASSERT_EQ(GdipFlattenPath(curve.get(), nullptr, 0.25f), Ok);
  INT count = 0;
  GdipGetPointCount(curve.get(), &count);
  EXPECT_GT(count, 8);
  BOOL inside = FALSE;
  GdipIsVisiblePathPoint(p.get(), 60, 45, nullptr, &inside);
  EXPECT_TRUE(inside);
  // (12, 22) lies inside the bounding box but outside the ellipse, so a test against the bounds
  // alone would get this wrong.
  GdipIsVisiblePathPoint(p.get(), 12, 22, nullptr, &inside);
  EXPECT_FALSE(inside);
  // The outline passes through (10, 45), half a unit away, and the pen reaches 2 units to either
  // side.
  GdipIsOutlineVisiblePathPoint(p.get(), 10.5f, 45, pen.get(), nullptr, &inside);
  EXPECT_TRUE(inside);
}

TEST(GdiplusPath, HugeCoordinatesStayBoundedAndIntegerBoundsOverflowClearly) {
  // A Bézier spanning most of the float range flattens into a bounded number
  // of points.
  PathPtr curve = MakePath();
  // The ends are 6e38 apart, more than a float can hold, so even a simple difference of these
  // coordinates overflows in single precision.
  GdipAddPathBezier(curve.get(), -3e38f, 0, 3e38f, 3e38f, -3e38f, -3e38f, 3e38f, 0);
  ASSERT_EQ(GdipFlattenPath(curve.get(), nullptr, 0.25f), Ok);
  INT count = 0;
  GdipGetPointCount(curve.get(), &count);
  EXPECT_GE(count, 2);
  // That is one start point and at most 1000 line segments.
  EXPECT_LE(count, 1001);
  // Integer bounds that do not fit 32 bits answer ValueOverflow.
  PathPtr wide = MakePath();
  GdipAddPathLine(wide.get(), -1e20f, 0, 1e20f, 10);
  Rect ib{};
  EXPECT_EQ(GdipGetPathWorldBoundsI(wide.get(), &ib, nullptr, nullptr), ValueOverflow);
  PathPtr span = MakePath();
  // Both ends fit a 32-bit integer here, but the width of 4e9 does not, so the size needs its own
  // check besides the corners.
  GdipAddPathLine(span.get(), -2e9f, 0, 2e9f, 10);
  EXPECT_EQ(GdipGetPathWorldBoundsI(span.get(), &ib, nullptr, nullptr), ValueOverflow);
  RegionPtr region;
  {
    GpRegion* r = nullptr;
    // The raw pointer lives only in this block and passes straight to `region`, which frees it at
    // the end of the test.
    ASSERT_EQ(GdipCreateRegionPath(wide.get(), &r), Ok);
    region.reset(r);
  }
  Canvas c(4, 4);
  EXPECT_EQ(GdipGetRegionBoundsI(region.get(), c.g, &ib), ValueOverflow);
  // Within range the integer bounds enclose the REAL ones.
  PathPtr small = MakePath();
  GdipAddPathLine(small.get(), 1.5f, 2.5f, 10.25f, 20.75f);
  ASSERT_EQ(GdipGetPathWorldBoundsI(small.get(), &ib, nullptr, nullptr), Ok);
  EXPECT_EQ(ib.X, 1);
  EXPECT_EQ(ib.Y, 2);
  // The left and top round down to 1 and 2, the right and bottom up to 11 and 21, so the size is
  // 10 by 19. Rounding the width of 8.75 by itself would give 9 and cut the shape off.
  EXPECT_EQ(ib.Width, 10);
  EXPECT_EQ(ib.Height, 19);
  // A pen far wider than any surface widens without a runaway piece count.
  PenPtr pen = MakePen(0, 1e30f);
  GdipSetPenLineCap197819(pen.get(), LineCapRound, LineCapRound, DashCapFlat);
  // Round caps on such a pen are the demanding part, since a piece count that grew with the radius
  // would never finish. Only the status is checked, not the shape.
  ASSERT_EQ(GdipWidenPath(small.get(), pen.get(), nullptr, 0.25f), Ok);
}

TEST(GdiplusPath, WidenCoversWhatTheStrokeCovers) {
  PathPtr p = MakePath();
  GdipAddPathLine(p.get(), 10, 10, 50, 10);
  PenPtr pen = MakePen(0, 6);
  GdipSetPenLineCap197819(pen.get(), LineCapSquare, LineCapFlat, DashCapFlat);
  // Widening replaces the line with the outline of its stroke, so the plain fill hit tests below
  // tell what the stroke covers: y from 7 to 13, and x from 7, three units before the start, to
  // 50.
  ASSERT_EQ(GdipWidenPath(p.get(), pen.get(), nullptr, 0.25f), Ok);
  BOOL in = FALSE;
  GdipIsVisiblePathPoint(p.get(), 30, 12.5f, nullptr, &in);
  EXPECT_TRUE(in);
  GdipIsVisiblePathPoint(p.get(), 8, 10, nullptr, &in);  // inside the square start cap
  EXPECT_TRUE(in);
  GdipIsVisiblePathPoint(p.get(), 52, 10, nullptr, &in);  // beyond the flat end
  EXPECT_FALSE(in);
  GdipIsVisiblePathPoint(p.get(), 30, 14, nullptr, &in);
  EXPECT_FALSE(in);
}

// Gives null when the family cannot be found. The tests that need it skip in that case, because
// the installed fonts differ between machines.
FamilyPtr Family(const char16_t* name) {
  GpFontFamily* f = nullptr;
  if (GdipCreateFontFamilyFromName(name, nullptr, &f) != Ok) return nullptr;
  return FamilyPtr(f);
}

TEST(GdiplusFont, FamiliesResolveThroughMetricAliases) {
  FamilyPtr arial = Family(u"Arial");
  if (!arial) GTEST_SKIP() << "no Arial or metric-compatible alias installed";
  WCHAR name[LF_FACESIZE];
  GdipGetFamilyName(arial.get(), name, 0);
  // The family keeps the name it was asked for, even when an alias supplies the actual face.
  EXPECT_EQ(std::u16string(name), u"Arial");
  // Liberation Sans carries Arial's published metrics.
  UINT16 em = 0, ascent = 0, descent = 0, spacing = 0;
  GdipGetEmHeight(arial.get(), FontStyleRegular, &em);
  GdipGetCellAscent(arial.get(), FontStyleRegular, &ascent);
  GdipGetCellDescent(arial.get(), FontStyleRegular, &descent);
  GdipGetLineSpacing(arial.get(), FontStyleRegular, &spacing);
  EXPECT_EQ(em, 2048);
  EXPECT_EQ(ascent, 1854);
  EXPECT_EQ(descent, 434);
  // Line spacing is more than ascent plus descent: 1854 + 434 is 2288, and the other 67 units are
  // the gap between lines.
  EXPECT_EQ(spacing, 2355);
  GpFontFamily* none = nullptr;
  EXPECT_EQ(GdipCreateFontFamilyFromName(u"No Such Family Anywhere", nullptr, &none), FontFamilyNotFound);
}

TEST(GdiplusText, GlyphOutlineMatchesTheFaceDesign) {
  FamilyPtr family = Family(u"Liberation Sans");
  if (!family) GTEST_SKIP() << "Liberation Sans is not installed";
  // The reference: the glyph's control box straight from FreeType.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0, &face), 0)
      << "Liberation Sans file not at the Debian path";
  // Without scaling the outline stays in font units, so the box can be scaled exactly by `k`
  // below.
  FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
  FT_BBox box;
  FT_Outline_Get_CBox(&face->glyph->outline, &box);
  // The em size is copied out here because the face is freed just below. The ascent is the same
  // figure the family test above checks.
  const double units = face->units_per_EM, ascent = 1854;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  GpStringFormat* typographic = nullptr;
  // This is the library's shared format object, so it is given no owner here and must not be
  // changed.
  GdipStringFormatGetGenericTypographic(&typographic);
  PathPtr p = MakePath();
  const RectF origin{100, 50, 0, 0};
  // The typographic format adds no padding at the sides, so the glyph's left edge is the origin
  // plus its own bearing.
  ASSERT_EQ(GdipAddPathString(p.get(), u"H", -1, family.get(), FontStyleRegular, 200, &origin, typographic), Ok);
  RectF b;
  GdipGetPathWorldBounds(p.get(), &b, nullptr, nullptr);
  // Pixels per font unit: with an em of 2048 this is about 0.098.
  const double k = 200 / units;
  // Origin is the top of the cell: the baseline lies ascent below it.
  EXPECT_NEAR(b.X, 100 + box.xMin * k, 0.05);
  EXPECT_NEAR(b.Width, (box.xMax - box.xMin) * k, 0.05);
  EXPECT_NEAR(b.Y, 50 + (ascent - box.yMax) * k, 0.05);
  EXPECT_NEAR(b.Height, (box.yMax - box.yMin) * k, 0.05);
  // Filled, the H's crossbar is ink and the space above it is not.
  Canvas c(400, 300);
  BrushPtr black = Solid(0xff000000);
  GdipFillPath(c.g, black.get(), p.get());
  // Halfway across an H lies between its two stems, so only the crossbar can put ink in this
  // column.
  const int midX = static_cast<int>(b.X + b.Width / 2);
  EXPECT_EQ(c.Alpha(midX, static_cast<int>(b.Y + b.Height * 0.5)), 255);
  EXPECT_EQ(c.Alpha(midX, static_cast<int>(b.Y + b.Height * 0.2)), 0);
}

TEST(GdiplusText, MeasureStringUsesLineSpacingAndPadding) {
  FamilyPtr family = Family(u"Arial");
  if (!family) GTEST_SKIP() << "no Arial or metric-compatible alias installed";
  GpFont* f = nullptr;
  ASSERT_EQ(GdipCreateFont(family.get(), 20, FontStyleRegular, UnitPixel, &f), Ok);
  FontPtr font(f);
  Canvas c(10, 10);
  // A layout of zero width and height sets no limit, so the text neither wraps nor gets cut.
  const RectF at{0, 0, 0, 0};
  RectF box, typoBox;
  INT fitted = 0, lines = 0;
  ASSERT_EQ(GdipMeasureString(c.g, u"Hello", -1, font.get(), &at, nullptr, &box, &fitted, &lines), Ok);
  EXPECT_EQ(fitted, 5);
  EXPECT_EQ(lines, 1);
  // The height is one line spacing, not the em: 20 * 2355 / 2048 is about 23.0.
  EXPECT_NEAR(box.Height, 20.0 * 2355 / 2048, 0.01);
  GpStringFormat* typographic = nullptr;
  GdipStringFormatGetGenericTypographic(&typographic);
  GdipMeasureString(c.g, u"Hello", -1, font.get(), &at, typographic, &typoBox, nullptr, nullptr);
  // With an em of 20 the default format adds 3.33 on each side, 6.67 in all, and the typographic
  // format adds nothing.
  EXPECT_NEAR(box.Width - typoBox.Width, 2 * 20.0 / 6, 0.01);  // a sixth of the em on each side
  // Trailing spaces count only when asked for.
  GpStringFormat* fmt = nullptr;
  // The flags are changed below, and a clone keeps that change away from the shared typographic
  // format.
  GdipCloneStringFormat(typographic, &fmt);
  FormatPtr fmtOwner(fmt);
  RectF spaced;
  GdipMeasureString(c.g, u"Hello  ", -1, font.get(), &at, fmt, &spaced, nullptr, nullptr);
  // By default the two trailing spaces add nothing to the width.
  EXPECT_FLOAT_EQ(spaced.Width, typoBox.Width);
  GdipSetStringFormatFlags(fmt, StringFormatFlagsMeasureTrailingSpaces);
  GdipMeasureString(c.g, u"Hello  ", -1, font.get(), &at, fmt, &spaced, nullptr, nullptr);
  EXPECT_GT(spaced.Width, typoBox.Width + 5);
  // Two lines.
  GdipMeasureString(c.g, u"a\nb", -1, font.get(), &at, fmt, &spaced, nullptr, &lines);
  EXPECT_EQ(lines, 2);
  LOGFONTW lf;
  ASSERT_EQ(GdipGetLogFontW(font.get(), c.g, &lf), Ok);
  // The height is negative because it names the em, 20 pixels, and not the cell.
  EXPECT_EQ(lf.lfHeight, -20);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
}

TEST(GdiplusText, DrawStringPaintsWithTheBrushInsideTheLayout) {
  FamilyPtr family = Family(u"Arial");
  if (!family) GTEST_SKIP() << "no Arial or metric-compatible alias installed";
  GpFont* f = nullptr;
  GdipCreateFont(family.get(), 40, FontStyleBold, UnitPixel, &f);
  FontPtr font(f);
  Canvas c(200, 60);
  BrushPtr red = Solid(0xffff0000);
  const RectF layout{0, 0, 200, 60};
  ASSERT_EQ(GdipDrawString(c.g, u"IIII", -1, font.get(), &layout, nullptr, red.get()), Ok);
  int inked = 0;
  // Scans one row through the middle of the letters. Only fully covered pixels are compared with
  // the brush colour, since smoothed edges are partly transparent.
  for (int x = 0; x < 200; ++x)
    if (c.Alpha(x, 30) == 255) {
      ++inked;
      EXPECT_EQ(c.Pixel(x, 30), 0xffff0000u);
    }
  // Guards against a pass without any text: with nothing drawn, the colour check in the loop would
  // never run.
  EXPECT_GT(inked, 8);
  EXPECT_EQ(c.Alpha(100, 2), 0);  // above the cap height
}

TEST(GdiplusRegion, CombinedRegionsTestAndFill) {
  GpRegion* r = nullptr;
  const RectF a{0, 0, 20, 20}, b{10, 10, 20, 20};
  ASSERT_EQ(GdipCreateRegionRect(&a, &r), Ok);
  RegionPtr region(r);
  // Changes the region in place, so `r` and its owner `region` still refer to the same object.
  // Exclusive-or keeps what lies in just one square and drops the overlap from 10 to 20.
  GdipCombineRegionRect(r, &b, CombineModeXor);
  BOOL in = FALSE;
  GdipIsVisibleRegionPoint(r, 5, 5, nullptr, &in);
  EXPECT_TRUE(in);
  GdipIsVisibleRegionPoint(r, 15, 15, nullptr, &in);
  EXPECT_FALSE(in);
  // Smoothing is off so that a pixel is either filled or left alone, which lets the alpha be
  // compared with exactly 255 and 0.
  Canvas c(40, 40, SmoothingModeNone);
  GdipSetPixelOffsetMode(c.g, PixelOffsetModeHalf);
  BrushPtr black = Solid(0xff000000);
  ASSERT_EQ(GdipFillRegion(c.g, black.get(), r), Ok);
  EXPECT_EQ(c.Alpha(5, 5), 255);
  EXPECT_EQ(c.Alpha(15, 15), 0);
  EXPECT_EQ(c.Alpha(25, 25), 255);
  RectF bounds;
  GdipGetRegionBounds(r, c.g, &bounds);
  // The bounds run from the first square's left edge at 0 to the second's right edge at 30; the
  // hole in the middle does not affect them.
  EXPECT_FLOAT_EQ(bounds.Width, 30);
}

}  // namespace
}  // namespace qb::gdiplus::test
