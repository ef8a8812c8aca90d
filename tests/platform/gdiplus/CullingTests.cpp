// Huge outlines: figures that lie wholly outside the surface or clip are
// left out before painting (a path with figures inside, across the edge and
// far outside paints exactly what it paints without the outside figures), and
// bounds are measured without copying the path.
#include <functional>

#include "GdiplusTestSupport.h"

namespace qb::gdiplus::test {
namespace {

constexpr int kSize = 40;

// One figure: a closed polygon, or an open polyline (for strokes).
struct Figure {
  std::vector<GpPointF> points;
  bool outside;  // wholly off the surface once drawn (widened for strokes)
};

// Inside, straddling the edges, a frame around the whole surface (its
// winding matters inside), figures outside on every side, a Bézier whose
// control point reaches in, and a line just above the top whose wide stroke
// still reaches the surface.
std::vector<Figure> Figures() {
  return {
      {{{5, 5}, {20, 8}, {12, 22}}, false},
      {{{30, -10}, {50, 10}, {34, 30}}, false},
      {{{-20, -20}, {60, -20}, {60, 60}, {-20, 60}}, false},
      {{{-200, 5}, {-150, 5}, {-170, 30}}, true},
      {{{5, 400}, {30, 400}, {20, 450}}, true},
      {{{3000, 3000}, {3010, 3000}, {3000, 3010}}, true},
      {{{-300, -300}, {-250, -290}, {-260, -240}}, true},
      {{{8, -4}, {32, -4}}, false},
      {{{260, 60}, {280, 70}, {270, 90}}, true},
  };
}

void AddFigures(GpPath* path, bool withOutside, bool closed) {
  for (const Figure& f : Figures()) {
    if (f.outside && !withOutside) continue;
    GdipStartPathFigure(path);
    GdipAddPathLine2(path, f.points.data(), static_cast<INT>(f.points.size()));
    if (closed && f.points.size() > 2) GdipClosePathFigure(path);
  }
  // A curve from outside on the left whose control points cross the surface.
  GdipStartPathFigure(path);
  GdipAddPathBezier(path, -30, 10, 20, -30, 20, 70, -30, 30);
}

struct Case {
  const char* name;
  std::function<void(GpGraphics*)> setup;
  std::function<void(GpGraphics*, GpPath*)> paint;
  bool closed;
};

TEST(GdiplusCulling, OutsideFiguresLeaveThePixelsUnchanged) {
  auto fill = [](FillMode mode) {
    return [mode](GpGraphics* g, GpPath* p) {
      GdipSetPathFillMode(p, mode);
      GdipFillPath(g, Solid(0xc0336699).get(), p);
    };
  };
  auto stroke = [](REAL width, LineJoin join, DashStyle dash) {
    return [=](GpGraphics* g, GpPath* p) {
      PenPtr pen = MakePen(0xff993300, width);
      GdipSetPenLineJoin(pen.get(), join);
      GdipSetPenMiterLimit(pen.get(), 10);
      GdipSetPenDashStyle(pen.get(), dash);
      GdipSetPenLineCap197819(pen.get(), LineCapSquare, LineCapSquare, DashCapRound);
      GdipDrawPath(g, pen.get(), p);
    };
  };
  auto none = [](GpGraphics*) {};
  auto turned = [](GpGraphics* g) {
    GdipTranslateWorldTransform(g, 20, 20, MatrixOrderAppend);
    GdipRotateWorldTransform(g, 30, MatrixOrderPrepend);
    GdipScaleWorldTransform(g, 0.8f, 1.2f, MatrixOrderPrepend);
    GdipTranslateWorldTransform(g, -20, -20, MatrixOrderPrepend);
  };
  auto clipped = [](GpGraphics* g) { GdipSetClipRect(g, 10, 10, 15, 15, CombineModeReplace); };
  auto pageScaled = [](GpGraphics* g) {
    GdipSetPageUnit(g, UnitPixel);
    GdipSetPageScale(g, 0.5f);
  };
  const Case cases[] = {
      {"alternate fill", none, fill(FillModeAlternate), true},
      {"winding fill", none, fill(FillModeWinding), true},
      {"fill under a rotated, scaled world", turned, fill(FillModeWinding), true},
      {"fill inside a clip", clipped, fill(FillModeAlternate), true},
      {"fill at half page scale", pageScaled, fill(FillModeAlternate), true},
      {"wide mitred stroke", none, stroke(14, LineJoinMiterClipped, DashStyleSolid), false},
      {"wide dashed stroke", none, stroke(9, LineJoinRound, DashStyleDash), false},
      {"closed stroke under a rotated world", turned, stroke(7, LineJoinMiterClipped, DashStyleSolid), true},
      {"stroke inside a clip", clipped, stroke(10, LineJoinBevel, DashStyleDot), false},
      {"hairline", none, stroke(0, LineJoinRound, DashStyleSolid), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (SmoothingMode mode : {SmoothingModeAntiAlias, SmoothingModeNone}) {
      Canvas all(kSize, kSize, mode), visible(kSize, kSize, mode);
      PathPtr full = MakePath(), kept = MakePath();
      AddFigures(full.get(), true, c.closed);
      AddFigures(kept.get(), false, c.closed);
      c.setup(all.g);
      c.setup(visible.g);
      c.paint(all.g, full.get());
      c.paint(visible.g, kept.get());
      int painted = 0;
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
          ASSERT_EQ(all.Pixel(x, y), visible.Pixel(x, y)) << "at " << x << "," << y;
          painted += visible.Alpha(x, y) > 0;
        }
      }
      EXPECT_GT(painted, 0);
    }
  }
}

}  // namespace
}  // namespace qb::gdiplus::test

namespace qb::gdiplus::test {
namespace {

// World bounds are measured on the flattened curve without building it: the
// answer must be the bounds of the path that GdipFlattenPath makes.
TEST(GdiplusPath, WorldBoundsMatchTheFlattenedPath) {
  const GpPointF pts[] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}, {50, -40}, {-10, 20}, {30, 30}};
  struct Case {
    const char* name;
    std::vector<BYTE> types;
  };
  const Case cases[] = {
      {"Béziers after a line", {PathPointTypeStart, PathPointTypeBezier, PathPointTypeBezier, PathPointTypeBezier,
                                PathPointTypeLine, PathPointTypeStart, PathPointTypeLine}},
      {"a curve cut short at the end", {PathPointTypeStart, PathPointTypeLine, PathPointTypeLine, PathPointTypeLine,
                                        PathPointTypeLine, PathPointTypeBezier, PathPointTypeBezier}},
      {"figures of one point", {PathPointTypeStart, PathPointTypeStart, PathPointTypeStart, PathPointTypeStart,
                                PathPointTypeStart, PathPointTypeStart, PathPointTypeStart}},
  };
  MatrixPtr turn;
  {
    GpMatrix* m = nullptr;
    GdipCreateMatrix2(0.8f, 0.6f, -1.2f, 0.9f, 5, -7, &m);
    turn.reset(m);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (GpMatrix* m : {static_cast<GpMatrix*>(nullptr), turn.get()}) {
      GpPath* raw = nullptr;
      ASSERT_EQ(GdipCreatePath2(pts, c.types.data(), 7, FillModeAlternate, &raw), Ok);
      PathPtr path(raw), flat;
      GdipClonePath(path.get(), &raw);
      flat.reset(raw);
      ASSERT_EQ(GdipFlattenPath(flat.get(), m, 0.25f), Ok);
      RectF want, got;
      GdipGetPathWorldBounds(flat.get(), &want, nullptr, nullptr);
      GdipGetPathWorldBounds(path.get(), &got, m, nullptr);
      EXPECT_EQ(got.X, want.X);
      EXPECT_EQ(got.Y, want.Y);
      EXPECT_EQ(got.Width, want.Width);
      EXPECT_EQ(got.Height, want.Height);
    }
  }
}

}  // namespace
}  // namespace qb::gdiplus::test
