// The GDI+ canvas drawn directly: small outlines painted onto a 32-bit DIB
// section and the pixels read back. Pixels are premultiplied 0xAARRGGBB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StreamAdapter.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/PngImage.h"
#include "render/qbSVGGDIPCanvas.h"

namespace qb {
namespace {

// A transparent top-down 32-bit DIB selected into a memory DC.
class TestSurface {
public:
  TestSurface(int w, int h) : width(w), height(h) {
    gdi::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down: row 0 of the image comes first in memory, which
    // At() relies on when it computes y * width + x. At 32 bits per pixel the rows need no padding
    // either.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = gdi::CreateCompatibleDC(nullptr);
    void* p = nullptr;
    dib = gdi::CreateDIBSection(dc, &info, gdi::DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    // The DC's original bitmap is kept because the destructor has to put it back before the DIB
    // can be deleted.
    old = gdi::SelectObject(dc, dib);
  }
  ~TestSurface() {
    // The order matters: GDI does not delete a bitmap that is still selected into a DC, so the DIB
    // is swapped out first, then deleted, and the DC goes last.
    gdi::SelectObject(dc, old);
    gdi::DeleteObject(dib);
    gdi::DeleteDC(dc);
  }
  // Draws with a fresh canvas (freed afterwards, so the drawing is complete).
  void Draw(const std::function<void(TSVGGDIPCanvas&)>& paint) {
    // Transform, clip, paints and stroke start afresh with each Draw call, while the pixels stay,
    // so a second call paints over the result of the first.
    TSVGGDIPCanvas canvas(dc);
    paint(canvas);
  }
  // There is no range check; x and y have to lie inside the surface.
  uint32_t At(int x, int y) const { return bits[static_cast<size_t>(y) * width + x]; }

  int width, height;
  gdi::HDC dc = nullptr;
  gdi::HBITMAP dib = nullptr;
  gdi::HGDIOBJ old = nullptr;
  // Points into memory that belongs to dib, so it is valid until the destructor deletes the
  // bitmap.
  uint32_t* bits = nullptr;
};

int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xff); }
int Alpha(uint32_t c) { return Channel(c, 24); }

// Largest channel difference.
int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  // Takes the maximum and not the sum, so a tolerance applies to each channel alone: 0xFF800000
  // against 0xFF7E0003 differs by 2 in red and 3 in blue, which gives 3.
  for (int shift : {24, 16, 8, 0}) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
  return d;
}

// Tests often pass the result as a temporary with .get(); the outline then lives until the end of
// that full statement, which is long enough for PaintPath to use it.
std::unique_ptr<TSVGCanvasPath> Rect(float x, float y, float w, float h, float rx = 0, float ry = 0) {
  auto p = TSVGGDIPCanvasClass::Instance().CreatePath();
  p->AddRectangle(x, y, w, h, rx, ry);
  return p;
}

constexpr TSVGColor kRed{255, 0, 0, 1};
constexpr TSVGColor kBlue{0, 0, 255, 1};
constexpr TSVGColor kGreen{0, 255, 0, 1};

// The defaults describe a solid line with butt caps: an empty dash array means no dashing. The
// width is passed through unchecked, so tests can also ask for 0 or a negative one.
TSVGStrokeData Stroke(float width, TSingleDynArray dashes = {}, float offset = 0,
                      TSVGSpecificWord cap = svg_butt) {
  TSVGStrokeData s;
  s.Width = width;
  s.Miterlimit = 4;
  s.LineCap = cap;
  s.LineJoin = svg_miter;
  s.Dash.Arr = std::move(dashes);
  s.Dash.Offset = offset;
  return s;
}

// ------------------------------------------------------------ fills

TEST(SVGGDIPCanvasFill, ASolidRectangleCoversItsPixelsOnly) {
  TestSurface s(10, 10);
  s.Draw([](TSVGGDIPCanvas& c) {
    c.SetSolidColor(dtFill, kRed);
    c.PaintPath(Rect(2, 2, 4, 4).get(), svg_nonzero);
  });
  // The square spans 2 to 6 on both axes, so pixel 5 is its last and pixel 6 is already outside.
  // Its edges lie on pixel borders, so no pixel is partly covered and exact comparison works.
  EXPECT_EQ(s.At(3, 3), 0xFFFF0000u);
  EXPECT_EQ(s.At(5, 5), 0xFFFF0000u);
  EXPECT_EQ(s.At(1, 3), 0u);
  EXPECT_EQ(s.At(6, 6), 0u);
}

// A point in the inner square lies within two outlines of the same direction. Even-odd counts 2
// and leaves a hole; nonzero has a winding of 2 and paints. The word kq_noMater has to act like
// nonzero.
TEST(SVGGDIPCanvasFill, FillRulesOfTwoNestedSquares) {
  for (TSVGSpecificWord rule : {svg_evenodd, svg_nonzero, kq_noMater}) {
    SCOPED_TRACE(static_cast<int>(rule));
    TestSurface s(10, 10);
    s.Draw([&](TSVGGDIPCanvas& c) {
      auto p = Rect(0, 0, 10, 10);
      p->AddRectangle(3, 3, 4, 4, 0, 0);  // same direction
      c.SetSolidColor(dtFill, kBlue);
      c.PaintPath(p.get(), rule);
    });
    EXPECT_EQ(s.At(1, 1), 0xFF0000FFu);
    EXPECT_EQ(s.At(5, 5), rule == svg_evenodd ? 0u : 0xFF0000FFu);
  }
}

TEST(SVGGDIPCanvasFill, HalfTransparentColourAndTheAlphaRounding) {
  EXPECT_EQ(TSVGGDIPCanvas::ConvertColor({1, 2, 3, 0.5f}), 0x80010203u);  // 127.5 rounds to even 128
  // 0.498 * 255 is 126.99, which rounds to 127 or 0x7F. The next line shows that an alpha above 1
  // is held at 255 instead of wrapping round.
  EXPECT_EQ(TSVGGDIPCanvas::ConvertColor({1, 2, 3, 0.498f}), 0x7F010203u);
  EXPECT_EQ(TSVGGDIPCanvas::ConvertColor({1, 2, 3, 2.0f}), 0xFF010203u);
  TestSurface s(4, 4);
  s.Draw([](TSVGGDIPCanvas& c) {
    c.SetSolidColor(dtFill, {255, 0, 0, 0.5f});
    c.PaintPath(Rect(0, 0, 4, 4).get(), svg_nonzero);
  });
  EXPECT_LE(Distance(s.At(2, 2), 0x80800000u), 1);  // premultiplied
}

TEST(SVGGDIPCanvasFill, NoOutlineOrNoPaintDrawsNothing) {
  TestSurface s(4, 4);
  s.Draw([](TSVGGDIPCanvas& c) {
    c.PaintPath(nullptr, svg_nonzero);
    c.SetStroke(Stroke(2));
    // A stroke width alone is not enough to leave a mark: the stroke also needs a paint, just as
    // the fill does.
    c.PaintPath(Rect(0, 0, 4, 4).get(), svg_nonzero);  // both slots still transparent black
  });
  EXPECT_EQ(s.At(2, 2), 0u);
}

// ------------------------------------------------------------ strokes

// A horizontal line along y = 5 from x = 0 to 20, stroked in red.
uint32_t StrokedLinePixel(const TSVGStrokeData& stroke, int x, int y = 5) {
  // The surface is 4 pixels wider than the line is long, which leaves room to see caps beyond x =
  // 20. A width-2 stroke around y = 5 covers rows 4 and 5, so the default row lies inside it.
  TestSurface s(24, 10);
  s.Draw([&](TSVGGDIPCanvas& c) {
    auto p = TSVGGDIPCanvasClass::Instance().CreatePath();
    p->AddLine(0, 5, 20, 5);
    c.SetSolidColor(dtStroke, kRed);
    c.SetStroke(stroke);
    c.PaintPath(p.get(), svg_nonzero);
  });
  return s.At(x, y);
}

// GDI+ measures dashes in pen widths, so lengths in user units have to be divided by the width
// first. With 4 2 at width 2 the line is painted over 0..4 and 6..10 with gaps at 4..6 and 10..12.
// Offset 2 starts that far into the pattern: painted 0..2, gap 2..4, painted 4..8. The two cases
// that fall back to a solid line probe pixels 4 and 5, where the dashes 4 2 would leave a gap.
TEST(SVGGDIPCanvasStroke, DashesAndOffsetsAreInUserUnits) {
  struct Case {
    const char* what;
    TSVGStrokeData stroke;
    std::vector<std::pair<int, bool>> pixels;  // x, painted
  };
  const Case cases[] = {
      {"solid", Stroke(2), {{1, true}, {5, true}, {9, true}}},
      {"dash 4 2 at width 2", Stroke(2, {4, 2}), {{1, true}, {3, true}, {4, false}, {5, false}, {7, true}, {10, false}}},
      {"offset 2", Stroke(2, {4, 2}, 2), {{1, true}, {2, false}, {3, false}, {5, true}, {7, true}, {8, false}}},
      {"dash 3 3 at width 4", Stroke(4, {3, 3}), {{1, true}, {4, false}, {7, true}}},
      {"negative entry strokes solid", Stroke(2, {4, -2}), {{4, true}, {5, true}}},
      {"zero sum strokes solid", Stroke(2, {0, 0}), {{4, true}, {5, true}}},
      {"width 0 draws nothing", Stroke(0), {{1, false}, {5, false}}},
      {"negative width draws nothing", Stroke(-3), {{1, false}, {5, false}}},
      {"width 0 with dashes draws nothing", Stroke(0, {4, 2}), {{1, false}, {5, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto [x, painted] : c.pixels) {
      SCOPED_TRACE(x);
      // Each probe repaints the line on a new surface, so the cases cannot affect one another.
      const uint32_t p = StrokedLinePixel(c.stroke, x);
      if (painted)
        EXPECT_EQ(p, 0xFFFF0000u);
      else
        EXPECT_EQ(Alpha(p), 0);
    }
  }
}

TEST(SVGGDIPCanvasStroke, CapsReachBeyondTheEnds) {
  // The line ends at x = 20; a width-4 square or round cap reaches to 22.
  EXPECT_EQ(Alpha(StrokedLinePixel(Stroke(4, {}, 0, svg_butt), 21)), 0);
  EXPECT_EQ(StrokedLinePixel(Stroke(4, {}, 0, svg_square), 21), 0xFFFF0000u);
  EXPECT_GT(Alpha(StrokedLinePixel(Stroke(4, {}, 0, svg_round), 21)), 100);
  // The centre of pixel (21, 3) is 1.5 right of and 1.5 above the line's end, a distance of about
  // 2.12. That is just outside the cap's radius of 2, so less than half of the pixel is covered,
  // while a square cap would fill it.
  EXPECT_LT(Alpha(StrokedLinePixel(Stroke(4, {}, 0, svg_round), 21, 3)), 128);  // round, not square
}

TEST(SVGGDIPCanvasStroke, UnknownCapsAndJoinsRaise) {
  TestSurface s(4, 4);
  s.Draw([](TSVGGDIPCanvas& c) {
    c.SetSolidColor(dtStroke, kRed);
    TSVGStrokeData bad = Stroke(1);
    // A valid word of the enumeration that names no cap. The failure has to come from SetStroke
    // itself, before an outline is painted.
    bad.LineCap = svg_evenodd;
    try {
      c.SetStroke(bad);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Unknown SVGLineCap");
    }
    // The data is built anew so that the join is the one wrong value and its own message can be
    // checked.
    bad = Stroke(1);
    bad.LineJoin = kq_noMater;
    try {
      c.SetStroke(bad);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Unknown SVGLineJoin");
    }
  });
}

// The stroke is centred on the outline: around the edge at x = 4 a width of 4 covers 2..6. Pixel 4
// belongs to both fill and stroke and comes out green, since the stroke is painted second; pixel 1
// stays empty.
TEST(SVGGDIPCanvasStroke, TheStrokePaintsWithTheStrokeSlotsBrush) {
  TestSurface s(20, 20);
  s.Draw([](TSVGGDIPCanvas& c) {
    c.SetSolidColor(dtFill, kBlue);
    c.SetSolidColor(dtStroke, kGreen);
    c.SetStroke(Stroke(4));
    c.PaintPath(Rect(4, 4, 12, 12).get(), svg_nonzero);
  });
  EXPECT_EQ(s.At(10, 10), 0xFF0000FFu);  // fill
  EXPECT_EQ(s.At(4, 10), 0xFF00FF00u);   // stroke over the fill's edge
  EXPECT_EQ(s.At(2, 10), 0xFF00FF00u);   // stroke outside
  EXPECT_EQ(s.At(1, 10), 0u);
}

// ------------------------------------------------------------ gradients

TSVGGradientData LinearData(TSingleBounds box, float x1, float y1, float x2, float y2,
                            TSVGSpecificWord units = svg_userSpaceOnUse, TSVGSpecificWord spread = svg_pad) {
  // The vector is in absolute units even with svg_objectBoundingBox: callers pass x = 50 in a
  // 100-wide box to mean 50%. The box has to be supplied in UserBounds, as the gradient is not
  // given the outline's size in another way.
  TSVGGradientData g;
  g.FillerType = ftLinearGradient;
  g.gradientUnits = units;
  g.spreadMethod = spread;
  g.UserBounds = box;
  g.gradientTransform = tmIdentity();
  g.x1 = x1, g.y1 = y1, g.x2 = x2, g.y2 = y2;
  g.GradientArray = {ToSVGGradientStopData(kRed, 0), ToSVGGradientStopData(kBlue, 1)};
  return g;
}

// Fills the box of the gradient with it on a surface of the box's size.
std::unique_ptr<TestSurface> FillWith(const TSVGGradientData& g, int w, int h) {
  // The caller has to keep g.UserBounds in step with w and h, because the outline filled here is
  // the whole surface and not the box stored in the gradient.
  auto s = std::make_unique<TestSurface>(w, h);
  s->Draw([&](TSVGGDIPCanvas& c) {
    c.SetGradient(dtFill, g);
    c.PaintPath(Rect(0, 0, float(w), float(h)).get(), svg_nonzero);
  });
  return s;
}

// Red to blue at fraction t.
uint32_t Mix(float t) {
  // Each channel is rounded on its own, with halves going up: Mix(0.5) turns 127.5 into 128 twice
  // and returns 0xFF800080. The result is opaque, so it needs no premultiplying before it is
  // compared with a pixel.
  const auto r = static_cast<uint32_t>(std::lround(255 * (1 - t))), b = static_cast<uint32_t>(std::lround(255 * t));
  return 0xFF000000u | (r << 16) | b;
}

// The vector runs from 25 to 75, so pixels 5 and 20 lie before it and 80 and 99 beyond it. Pixel
// 50 is sampled at its centre, 50.5, which is t = 0.51; the tolerance absorbs that hundredth.
TEST(SVGGDIPCanvasGradient, PadKeepsTheEndColoursBeyondTheVector) {
  auto s = FillWith(LinearData({0, 0, 100, 10}, 25, 0, 75, 0), 100, 10);
  EXPECT_LE(Distance(s->At(5, 5), Mix(0)), 3);
  EXPECT_LE(Distance(s->At(20, 5), Mix(0)), 3);
  EXPECT_LE(Distance(s->At(50, 5), Mix(0.5f)), 4);
  EXPECT_LE(Distance(s->At(80, 5), Mix(1)), 3);
  EXPECT_LE(Distance(s->At(99, 5), Mix(1)), 3);
}

TEST(SVGGDIPCanvasGradient, ReflectAndRepeatContinueTheVector) {
  // The vector covers x 0..25 of a 100-wide box.
  auto reflect = FillWith(LinearData({0, 0, 100, 10}, 0, 0, 25, 0, svg_userSpaceOnUse, svg_reflect), 100, 10);
  auto repeat = FillWith(LinearData({0, 0, 100, 10}, 0, 0, 25, 0, svg_userSpaceOnUse, svg_repeat), 100, 10);
  auto pad = FillWith(LinearData({0, 0, 100, 10}, 0, 0, 25, 0), 100, 10);
  // x + 0.5 = 5.5 is t = 0.22; reflected at 44.5 and repeated at 30.5.
  const uint32_t at = Mix(5.5f / 25);
  // All these pixels share t = 0.22. Reflect gives 50 - 44.5 = 5.5 and 55.5 - 50 = 5.5; repeat
  // gives 30.5 - 25 = 5.5 and 80.5 - 75 = 5.5. The pad check at the end uses pixel 44 again, which
  // now has to show the end colour.
  EXPECT_LE(Distance(reflect->At(5, 5), at), 4);
  EXPECT_LE(Distance(reflect->At(44, 5), at), 4);
  EXPECT_LE(Distance(reflect->At(55, 5), at), 4);   // third period runs forward again
  EXPECT_LE(Distance(repeat->At(30, 5), at), 4);
  EXPECT_LE(Distance(repeat->At(80, 5), at), 4);
  EXPECT_LE(Distance(pad->At(44, 5), Mix(1)), 3);
}

TEST(SVGGDIPCanvasGradient, BoundingBoxUnitsFollowTheBox) {
  // x1 = x2 = 50%: a vertical gradient, whatever the box's aspect.
  const TSingleBounds box{0, 0, 100, 20};
  auto vertical = FillWith(LinearData(box, 50, 0, 50, 20, svg_objectBoundingBox), 100, 20);
  // Columns near both sides and in the middle have to agree, since the colour may depend on y
  // alone: row 10 has its centre at 10.5, which is t = 10.5 / 20.
  for (int x : {2, 50, 97}) {
    SCOPED_TRACE(x);
    EXPECT_LE(Distance(vertical->At(x, 0), Mix(0.5f / 20)), 4);
    EXPECT_LE(Distance(vertical->At(x, 10), Mix(10.5f / 20)), 4);
    EXPECT_LE(Distance(vertical->At(x, 19), Mix(19.5f / 20)), 4);
  }
  // Reversed: from bottom to top.
  auto reversed = FillWith(LinearData(box, 0, 20, 0, 0, svg_objectBoundingBox), 100, 20);
  EXPECT_LE(Distance(reversed->At(50, 1), Mix(18.5f / 20)), 4);
  // Diagonal in box space: the colour lines run through the box's other
  // diagonal, so the top-right and bottom-left corners are at the middle.
  auto diagonal = FillWith(LinearData(box, 0, 0, 100, 20, svg_objectBoundingBox), 100, 20);
  // In box space the centre of pixel (99, 0) is (0.995, 0.025), so t = (0.995 + 0.025) / 2 = 0.51.
  // Projecting in plain user units would give about 0.96 there, because the box is five times as
  // wide as it is high.
  EXPECT_LE(Distance(diagonal->At(99, 0), Mix(0.5f)), 6);
  EXPECT_LE(Distance(diagonal->At(0, 19), Mix(0.5f)), 6);
  EXPECT_LE(Distance(diagonal->At(50, 10), Mix(0.5f)), 6);
  EXPECT_LE(Distance(diagonal->At(0, 0), Mix(0)), 12);
}

// Each change runs against a linear and a radial gradient, and both have to end in the same flat
// colour or in nothing. The colours are flat, so the centre pixel is compared exactly.
TEST(SVGGDIPCanvasGradient, DegenerateGradients) {
  struct Case {
    const char* what;
    std::function<void(TSVGGradientData&)> change;
    uint32_t expected;
  };
  const Case cases[] = {
      {"no stops paint nothing", [](TSVGGradientData& g) { g.GradientArray.clear(); }, 0},
      {"one stop paints its colour",
       [](TSVGGradientData& g) { g.GradientArray = {ToSVGGradientStopData(kGreen, 0.3f)}; }, 0xFF00FF00u},
      {"a zero-length vector paints the last stop", [](TSVGGradientData& g) { g.x2 = g.x1, g.y2 = g.y1; },
       0xFF0000FFu},
      {"a box without area paints nothing in box units",
       [](TSVGGradientData& g) {
         g.gradientUnits = svg_objectBoundingBox;
         g.UserBounds.Height = 0;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (TSVGFillerType kind : {ftLinearGradient, ftRadialGradient}) {
      TSVGGradientData g = LinearData({0, 0, 10, 10}, 2, 2, 8, 8);
      if (kind == ftRadialGradient) {
        g.FillerType = ftRadialGradient;
        g.cx = 5, g.cy = 5, g.r = 4, g.fx = 5, g.fy = 5, g.fr = 0;
        // The radial form of a zero-length vector is a zero radius. It is picked by the text of
        // the case's name, so renaming that case would quietly drop this step.
        if (std::string(c.what).find("zero-length") != std::string::npos) g.r = 0;
      }
      // Runs after the radial setup, so that a case can override what was set above, such as the
      // stops or the box.
      c.change(g);
      auto s = FillWith(g, 10, 10);
      EXPECT_EQ(s->At(5, 5), c.expected);
    }
  }
}

TEST(SVGGDIPCanvasGradient, StopOffsetsAreMadeNonDecreasing) {
  // Offsets are limited to 1 and lifted to at least the one before: 0.5 stays, 0.2 becomes 0.5 and
  // 1.5 becomes 1. The order and the colours of the stops are not sorted.
  const TSVGGradientArray stops = TSVGGDIPCanvas::OrderedStops(
      {ToSVGGradientStopData(kRed, 0.5f), ToSVGGradientStopData(kGreen, 0.2f), ToSVGGradientStopData(kBlue, 1.5f)});
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[0].Offset, 0.5f);
  EXPECT_EQ(stops[1].Offset, 0.5f);
  EXPECT_EQ(stops[2].Offset, 1.0f);
}

TEST(SVGGDIPCanvasGradient, PadWideningOfACornerToCornerVector) {
  TSinglePoint S{0, 0}, E{10, 10};
  // S and E are changed in place. The vector grows from 0..10 to -45..55 on each axis, ten times
  // its length, so the old ends now sit at 45 / 100 = 0.45 and 55 / 100 = 0.55. The stops added at
  // 0 and 1 carry the padding.
  const TSVGGradientArray ramp = TSVGGDIPCanvas::WidenTile(
      {ToSVGGradientStopData(kRed, 0), ToSVGGradientStopData(kBlue, 1)}, 0, 1, S, E);
  ASSERT_EQ(ramp.size(), 4u);
  const float expected[] = {0, 0.45f, 0.55f, 1};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(ramp[i].Offset, expected[i], 1e-6) << i;
  EXPECT_EQ(ramp[1].SVGColor, kRed);
  EXPECT_EQ(ramp[2].SVGColor, kBlue);
  EXPECT_NEAR(S.X, -45, 1e-4);
  EXPECT_NEAR(E.Y, 55, 1e-4);
}

TEST(SVGGDIPCanvasGradient, RadialWideningKeepsStopsWhenTheRadiusReachesTheCorners) {
  float radius = 0;
  const TSVGGradientArray stops = {ToSVGGradientStopData(kRed, 0), ToSVGGradientStopData(kBlue, 1)};
  // The ramp runs from the boundary inwards, so the last stop, blue, comes first. Its offset fits
  // 1 - 20 / 20 = 0: the gradient already fills the returned radius and no room is left for
  // padding.
  TSVGGradientArray ramp = TSVGGDIPCanvas::WidenRadius(stops, 10, 20, radius);
  EXPECT_EQ(radius, 20);
  ASSERT_EQ(ramp.size(), 4u);
  EXPECT_EQ(ramp[1].SVGColor, kBlue);  // reversed: the boundary first
  EXPECT_EQ(ramp[1].Offset, 0);
  EXPECT_EQ(ramp[2].Offset, 1);
  // A tiny radius is not taken literally: 0.00005 / 10 would put blue at 0.999995, but the
  // expected offset is 0.999, as if the ratio were 1 / 1000.
  ramp = TSVGGDIPCanvas::WidenRadius(stops, 10, 0.00005f, radius);
  EXPECT_EQ(radius, 10);
  EXPECT_NEAR(ramp[1].Offset, 1 - 1.0f / 1000, 1e-6);
}

TEST(SVGGDIPCanvasGradient, RadialPadRepeatAndReflect) {
  TSVGGradientData g = LinearData({0, 0, 40, 40}, 0, 0, 0, 0);
  // LinearData supplies the box, stops, units and spread; turning it into a radial gradient takes
  // the filler type and the circle's own fields.
  g.FillerType = ftRadialGradient;
  g.cx = 20, g.cy = 20, g.r = 5, g.fx = 20, g.fy = 20, g.fr = 0;
  auto pad = FillWith(g, 40, 40);
  // The centre of pixel (20, 20) is about 0.71 from the circle's centre, so t is 0.14 and not 0.
  // That, together with the steep ramp of a radius of 5, calls for the wider tolerance of 12.
  EXPECT_LE(Distance(pad->At(20, 20), Mix(0.1f)), 12);
  EXPECT_LE(Distance(pad->At(0, 0), Mix(1)), 3);
  EXPECT_LE(Distance(pad->At(33, 20), Mix(1)), 3);
  g.spreadMethod = svg_repeat;
  auto repeat = FillWith(g, 40, 40);
  // 13.5 from the centre is 2.7 radii: t = 0.7 in the third period.
  EXPECT_LE(Distance(repeat->At(33, 20), Mix(0.7f)), 12);
  g.spreadMethod = svg_reflect;
  auto reflect = FillWith(g, 40, 40);
  // Repeat and reflect agree here, because the third period runs forward in both. The pixel at 1.7
  // radii is the one that tells them apart: 2 - 1.7 = 0.3 when mirrored, 0.7 when repeated.
  EXPECT_LE(Distance(reflect->At(33, 20), Mix(0.7f)), 12);
  // 8.5 from the centre is 1.7 radii: mirrored in the second period.
  EXPECT_LE(Distance(reflect->At(28, 20), Mix(0.3f)), 12);
  EXPECT_LE(Distance(repeat->At(28, 20), Mix(0.7f)), 12);
}

TEST(SVGGDIPCanvasGradient, AFocalPointOutsideTheCircleIsMovedOntoIt) {
  TSVGGradientData g = LinearData({0, 0, 40, 40}, 0, 0, 0, 0);
  g.FillerType = ftRadialGradient;
  // The circle spans x 10..30 and the focus is given at x = 60. Moved onto the circle it lands at
  // x = 30, next to pixel 29. The tolerance of 40 settles which side is red and which is blue, not
  // the exact ramp.
  g.cx = 20, g.cy = 20, g.r = 10, g.fx = 60, g.fy = 20, g.fr = 0;
  auto s = FillWith(g, 40, 40);
  EXPECT_LE(Distance(s->At(29, 20), Mix(0)), 40);  // red near the focus on the right edge
  EXPECT_LE(Distance(s->At(11, 20), Mix(1)), 40);  // blue on the far side
}

// ------------------------------------------------------------ patterns

// A tile of 2 x 2 quadrants of n x n pixels: red, green on top; blue, white
// below.
std::unique_ptr<TBitmap> Tile(int n = 1) {
  auto bmp = std::make_unique<TBitmap>(2 * n, 2 * n);
  // The format has to be set before the rows are written, because the loop below stores one 32-bit
  // value per pixel.
  bmp->SetPixelFormat(pf32bit);
  const uint32_t quadrants[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
  for (int y = 0; y < 2 * n; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bmp->ScanLine(y));
    // Integer division picks the quadrant: with n = 4, pixels 0..3 give index 0 and 4..7 give
    // index 1.
    for (int x = 0; x < 2 * n; ++x) row[x] = quadrants[y / n][x / n];
  }
  return bmp;
}

TEST(SVGGDIPCanvasPattern, TilesArriveUprightAndRepeat) {
  TestSurface s(6, 6);
  s.Draw([](TSVGGDIPCanvas& c) {
    TSVGPatternData p;
    // release() hands the bitmap to the canvas, which frees the pattern bitmap it holds. Keeping
    // the unique_ptr as owner would free it twice.
    p.Bitmap = Tile().release();
    p.Width = p.Height = 2;
    p.Factor = 1;
    p.Matrix = tmIdentity();
    c.SetPattern(dtFill, p);
    c.PaintPath(Rect(0, 0, 6, 6).get(), svg_nonzero);
  });
  // The four colours differ, so a tile drawn upside down or mirrored would show at once. Pixels
  // (4, 2) and (3, 5) are taken modulo 2 and have to repeat (0, 0) and (1, 1).
  EXPECT_EQ(s.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(s.At(1, 0), 0xFF00FF00u);
  EXPECT_EQ(s.At(0, 1), 0xFF0000FFu);
  EXPECT_EQ(s.At(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(s.At(4, 2), 0xFFFF0000u);
  EXPECT_EQ(s.At(3, 5), 0xFFFFFFFFu);
}

// Paints a pattern of Tile() over a 16 x 16 surface.
std::unique_ptr<TestSurface> PatternFill(float factor, TSinglePoint offset, const TSVGTransform& matrix, int n = 1) {
  auto s = std::make_unique<TestSurface>(16, 16);
  s->Draw([&](TSVGGDIPCanvas& c) {
    TSVGPatternData p;
    p.Bitmap = Tile(n).release();
    // The rectangle stays at 2 even when n = 4 makes the bitmap 8 pixels wide. The sizes expected
    // below follow from the bitmap's pixels times the factor, and not from these two fields.
    p.Width = p.Height = 2;
    p.Factor = factor;
    p.Offset = offset;
    p.Matrix = matrix;
    c.SetPattern(dtFill, p);
    c.PaintPath(Rect(0, 0, 16, 16).get(), svg_nonzero);
  });
  return s;
}

TEST(SVGGDIPCanvasPattern, FactorOffsetAndMatrixPlaceTheTile) {
  // Offset (1, 0), then the matrix moves down by 2: the tile starts at (1, 2).
  auto moved = PatternFill(1, {1, 0}, {1, 0, 0, 1, 0, 2});
  EXPECT_EQ(moved->At(1, 2), 0xFFFF0000u);
  EXPECT_EQ(moved->At(2, 2), 0xFF00FF00u);
  EXPECT_EQ(moved->At(1, 3), 0xFF0000FFu);
  EXPECT_EQ(moved->At(0, 2), 0xFF00FF00u);  // the right column of the tile to the left
  // Factor 2 on quadrants of 4 x 4 pixels: each quadrant covers 8 x 8 units.
  auto scaled = PatternFill(2, {0, 0}, tmIdentity(), 4);
  // A quadrant is 4 pixels * factor 2 = 8 units, so the borders lie at 0, 8 and 16. The probes at
  // 3, 11 and 12 keep away from them, since enlarging a bitmap can blend neighbouring colours
  // there.
  EXPECT_EQ(scaled->At(3, 3), 0xFFFF0000u);
  EXPECT_EQ(scaled->At(11, 3), 0xFF00FF00u);
  EXPECT_EQ(scaled->At(3, 11), 0xFF0000FFu);
  EXPECT_EQ(scaled->At(12, 12), 0xFFFFFFFFu);
  // Factor 0.5 and a matrix scaling by 4: 8 x 8 units again.
  auto matrix = PatternFill(0.5f, {0, 0}, {4, 0, 0, 4, 0, 0}, 4);
  // The factor and the matrix multiply: 4 pixels * 0.5 * 4 = 8 units. Dropping either one would
  // put pixel 11 in another place of the tile.
  EXPECT_EQ(matrix->At(3, 3), 0xFFFF0000u);
  EXPECT_EQ(matrix->At(11, 3), 0xFF00FF00u);
}

TEST(SVGGDIPCanvasPattern, ShiftedCopiesWrapAround) {
  const std::unique_ptr<TBitmap> tile = Tile();
  // Each source pixel moves by the given point, modulo the size of 2: red goes from (0, 0) to (1,
  // 1), white from (1, 1) to (0, 0), and green from (1, 0) to (0, 1).
  const std::unique_ptr<TGPBitmap> shifted = TSVGGDIPCanvas::CreateGPBitmapFromBitmap(*tile, gdi::POINT{1, 1});
  ARGB c = 0;
  shifted->GetPixel(0, 0, c);
  EXPECT_EQ(c, 0xFFFFFFFFu);
  shifted->GetPixel(1, 1, c);
  EXPECT_EQ(c, 0xFFFF0000u);
  shifted->GetPixel(0, 1, c);
  EXPECT_EQ(c, 0xFF00FF00u);
}

// ------------------------------------------------------------ clip, matrices, outlines

TEST(SVGGDIPCanvasSurface, ClipStaysWhereItWasSet) {
  TestSurface s(10, 10);
  s.Draw([](TSVGGDIPCanvas& c) {
    c.SetTransform({1, 0, 0, 1, 2, 0});
    c.SetClip(*Rect(0, 0, 4, 10));  // x 2..6 on the device
    // The clip has to stay at device 2..6. If it were kept in user units, the reset would move it
    // to 0..4, painting pixel 1 and leaving pixel 5 empty.
    c.ResetTransform();
    c.SetSolidColor(dtFill, kRed);
    c.PaintPath(Rect(0, 0, 10, 10).get(), svg_nonzero);
  });
  EXPECT_EQ(s.At(1, 5), 0u);
  EXPECT_EQ(s.At(2, 5), 0xFFFF0000u);
  EXPECT_EQ(s.At(5, 5), 0xFFFF0000u);
  EXPECT_EQ(s.At(6, 5), 0u);
}

TEST(SVGGDIPCanvasSurface, IntersectedClipsAndReset) {
  TestSurface s(10, 10);
  s.Draw([](TSVGGDIPCanvas& c) {
    c.SetClip(*Rect(0, 0, 6, 10));
    // The clips cover 0..6 and 4..10, so 4..6 remains. Replacing the first clip instead of
    // intersecting it would leave pixel 6 painted.
    c.IntersectClip(*Rect(4, 0, 6, 10));
    c.SetSolidColor(dtFill, kRed);
    c.PaintPath(Rect(0, 0, 10, 5).get(), svg_nonzero);
    // The second fill takes rows 5 to 9, so the clipped and the unclipped result can be read from
    // the same surface. Blue at both x = 0 and x = 9 shows that neither clip is left.
    c.ResetClip();
    c.SetSolidColor(dtFill, kBlue);
    c.PaintPath(Rect(0, 5, 10, 5).get(), svg_nonzero);
  });
  EXPECT_EQ(s.At(3, 2), 0u);
  EXPECT_EQ(s.At(4, 2), 0xFFFF0000u);
  EXPECT_EQ(s.At(6, 2), 0u);
  EXPECT_EQ(s.At(0, 7), 0xFF0000FFu);
  EXPECT_EQ(s.At(9, 7), 0xFF0000FFu);
}

TEST(SVGGDIPCanvasSurface, ClipOutlinesKeepTheirFillRule) {
  for (TSVGSpecificWord rule : {svg_evenodd, svg_nonzero}) {
    SCOPED_TRACE(static_cast<int>(rule));
    TestSurface s(10, 10);
    s.Draw([&](TSVGGDIPCanvas& c) {
      auto clip = Rect(0, 0, 10, 10);
      clip->AddRectangle(3, 3, 4, 4, 0, 0);
      // The rule travels with the clip outline itself, as SetClip has no argument for it. The
      // svg_nonzero given to PaintPath below belongs to the painted rectangle and must not fill
      // the hole in the clip.
      clip->FFillRule = rule;
      c.SetClip(*clip);
      c.SetSolidColor(dtFill, kRed);
      c.PaintPath(Rect(0, 0, 10, 10).get(), svg_nonzero);
    });
    EXPECT_EQ(s.At(1, 1), 0xFFFF0000u);
    EXPECT_EQ(s.At(5, 5), rule == svg_evenodd ? 0u : 0xFFFF0000u);
  }
}

TEST(SVGGDIPCanvasSurface, TheWorldTransformMapsUserUnits) {
  TestSurface s(10, 10);
  s.Draw([](TSVGGDIPCanvas& c) {
    // Maps x to 2x + 1, so the rectangle 1..3 lands on 3..7. Moving first and scaling afterwards
    // would give 4..8 and leave pixel 3 empty.
    const TSVGTransform m{2, 0, 0, 2, 1, 1};
    c.SetTransform(m);
    TSVGTransform back;
    c.GetTransform(back);
    EXPECT_TRUE(IsSameTransform(back, m));
    c.SetSolidColor(dtFill, kRed);
    c.PaintPath(Rect(1, 1, 2, 2).get(), svg_nonzero);  // device 3..7
  });
  EXPECT_EQ(s.At(2, 4), 0u);
  EXPECT_EQ(s.At(3, 3), 0xFFFF0000u);
  EXPECT_EQ(s.At(6, 6), 0xFFFF0000u);
  EXPECT_EQ(s.At(7, 6), 0u);
}

TEST(SVGGDIPCanvasOutline, RoundedRectanglesLeaveTheirCornersOut) {
  TestSurface s(20, 20);
  s.Draw([](TSVGGDIPCanvas& c) {
    c.SetSolidColor(dtFill, kRed);
    c.PaintPath(Rect(0, 0, 20, 20, 8, 8).get(), svg_nonzero);
  });
  EXPECT_EQ(s.At(0, 0), 0u);
  // The corner's arc has its centre at (8, 8) and radius 8. Even the inner corner of this pixel,
  // (2, 2), is about 8.49 away, so no part of it is covered and exact zero can be expected.
  EXPECT_EQ(s.At(1, 1), 0u);
  EXPECT_EQ(s.At(10, 0), 0xFFFF0000u);
  EXPECT_EQ(s.At(0, 10), 0xFFFF0000u);
  EXPECT_EQ(s.At(10, 10), 0xFFFF0000u);
}

TEST(SVGGDIPCanvasOutline, BoundsTransformCloneAndLog) {
  auto p = TSVGGDIPCanvasClass::Instance().CreatePath();
  p->AddLine(1, 2, 5, 2);
  p->AddLine(5, 2, 5, 8);
  // The second line starts where the first ends, and the shared point is stored once, so the log
  // has three points where the recording path would list four.
  EXPECT_EQ(p->Log(), "3: (1 2) (5 2) (5 8) ");
  // Maps x to 2x + 10 and leaves y alone: 1..5 becomes 12..20, which gives the width of 8, and
  // 2..8 keeps its height of 6.
  p->Transform({2, 0, 0, 1, 10, 0});
  const TSingleBounds b = p->Bounds();
  EXPECT_EQ(b.X, 12);
  EXPECT_EQ(b.Y, 2);
  EXPECT_EQ(b.Width, 8);
  EXPECT_EQ(b.Height, 6);
  p->FMatrix = {1, 0, 0, 1, 3, 4};
  p->FFillRule = svg_evenodd;
  const std::unique_ptr<TSVGCanvasPath> copy = p->Clone();
  EXPECT_TRUE(IsSameTransform(copy->FMatrix, p->FMatrix));
  EXPECT_EQ(copy->FFillRule, kq_noMater);
  EXPECT_EQ(copy->Log(), p->Log());
  // Adding to the copy must not reach the original, which shows that the two do not share their
  // points.
  copy->AddLine(0, 0, 1, 1);
  EXPECT_NE(copy->Log(), p->Log());
  auto circle = TSVGGDIPCanvasClass::Instance().CreatePath();
  circle->AddCircle(10, 10, 5);
  const TSingleBounds cb = circle->Bounds();
  EXPECT_NEAR(cb.X, 5, 1e-4);
  EXPECT_NEAR(cb.Width, 10, 1e-4);
}

// ------------------------------------------------------------ images

TEST(SVGGDIPCanvasImage, ImagesAreScaledIntoTheirRectangleWithTheFillOpacity) {
  TBitmap red(2, 2);
  // At 24 bits a pixel takes three bytes in the order blue, green, red, so the 255 at offset 2
  // makes the bitmap red.
  red.SetPixelFormat(pf24bit);
  for (int y = 0; y < 2; ++y) {
    uint8_t* row = red.ScanLine(y);
    for (int x = 0; x < 2; ++x) row[3 * x] = 0, row[3 * x + 1] = 0, row[3 * x + 2] = 255;
  }
  TPngImage png;
  png.Assign(red);
  TMemoryStream stream;
  png.SaveToStream(stream);
  // Saving leaves the position at the end of the data; without going back to 0 the loader would
  // find nothing to read.
  stream.SetPosition(0);
  TStreamAdapter adapter(&stream);
  const std::unique_ptr<TSVGCanvasImage> image = TSVGGDIPCanvasClass::Instance().CreateImage(adapter);
  ASSERT_EQ(image->GetWidth(), 2u);
  ASSERT_EQ(image->GetHeight(), 2u);
  TestSurface s(10, 10);
  // The 2 x 2 image is stretched over 2..8 in both directions. Opaque red at opacity 0.5 gives
  // alpha and premultiplied red of about 0x80.
  s.Draw([&](TSVGGDIPCanvas& c) { c.DrawImage(*image, {2, 2, 6, 6}, 0.5f); });
  EXPECT_EQ(s.At(1, 5), 0u);
  EXPECT_LE(Distance(s.At(5, 5), 0x80800000u), 2);
  EXPECT_EQ(s.At(8, 5), 0u);

  TMemoryStream junk;
  junk.Write("not an image", 12);
  junk.SetPosition(0);
  TStreamAdapter junkAdapter(&junk);
  // Data that cannot be decoded still yields an image object, with width 0, so callers can test
  // its size instead of catching an exception.
  const std::unique_ptr<TSVGCanvasImage> broken = TSVGGDIPCanvasClass::Instance().CreateImage(junkAdapter);
  EXPECT_EQ(broken->GetWidth(), 0u);
  s.Draw([&](TSVGGDIPCanvas& c) { c.DrawImage(*broken, {0, 0, 10, 10}, 1); });
  // The surface still holds the first image, so the probe uses a pixel outside its rectangle. It
  // lies within the 10 x 10 target of the broken image and has to stay untouched.
  EXPECT_EQ(s.At(1, 5), 0u);
}

TEST(SVGGDIPCanvasClassObject, TheClassObjectMakesGDIPlusObjects) {
  const TSVGCanvasClass& k = TSVGGDIPCanvasClass::Instance();
  EXPECT_EQ(k.ClassName(), "TSVGGDIPCanvas");
  EXPECT_TRUE(k.InheritsFrom(&TSVGCanvasClass::Base()));
  // The temporary path lives until the whole expression is evaluated, so the pointer from
  // dynamic_cast is still valid while it is compared.
  EXPECT_NE(dynamic_cast<TSVGGDIGraphicsPath*>(k.CreatePath().get()), nullptr);
  TestSurface s(2, 2);
  // Declared after the surface, so the canvas is destroyed before the DC it draws on.
  const std::unique_ptr<TSVGCanvas> canvas = k.Create(s.dc);
  EXPECT_EQ(&canvas->ClassType(), &k);
}

}  // namespace
}  // namespace qb
