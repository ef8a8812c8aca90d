// Text along a guide: guide geometry (lengths per figure, positions,
// chords around corners), glyph placement with the baseline on the guide,
// rotation along curves, and the ends of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/rtl/SysUtils.h"
#include "render/qbGDIPKerning.h"
#include "render/qbGDIPPathText.h"
#include "render/qbSVGCanvas.h"

namespace qb {
namespace {

// Declares the family in the caller's own scope, so the rest of the test can use it by the name
// passed in. GTEST_SKIP returns from the enclosing function, so the macro belongs directly in a
// test body, ahead of anything that needs the font, and not as the body of an unbraced if.
#define QB_REQUIRE_SANS(family)                      \
  TGPFontFamily family(u"Liberation Sans");          \
  if (!family.IsAvailable()) GTEST_SKIP() << "Liberation Sans is not installed"

// Opens the protected guide helpers to the tests.
class TProbe : public TGPPathText {
public:
  using TGPPathText::TGPPathText;
  using TGPPathText::FindRightPosition;
  using TGPPathText::GetPathPoint;
  using TGPPathText::GetPathPointLength;
  using TGPPathText::GetPathPosition;
};

// AddLines continues the figure that is open, joining it to the new points with a line, so a
// caller that wants a separate figure calls StartFigure first. CloseFigure adds no point of its
// own; it only marks the last one, and the closing segment is implied from there back to the
// start.
void AddPolyline(TGPGraphicsPath& p, std::initializer_list<TGPPointF> points, bool closed = false) {
  std::vector<TGPPointF> v(points);
  p.AddLines(v.data(), static_cast<int>(v.size()));
  if (closed) p.CloseFigure();
}

TGPRectF BoundsOf(const TGPGraphicsPath& p) {
  TGPRectF r{};
  p.GetBounds(r);
  return r;
}

// The kerned width of a run in pixels, which is also the unit of the guide coordinates. The tests
// compare it with what AddPathText returns and derive guide lengths and indents from it.
float Advance(const TGPFontFamily& family, std::u32string_view text, float size) {
  const TGPFont font(&family, size, 0, UnitPixel);
  return TGPKerningText().MeasureText(text, &font, 1, 1);
}

// The refusal comes from the constructor itself, so FAIL is reached only if construction succeeds.
TEST(PathTextGuide, ANullGuideIsRefused) {
  try {
    TGPPathText text(nullptr);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Path is invalid");
  }
}

// The two figures count 50 + 50 = 100; the jump from (50, 0) to (0, 100), about 112 long, is left
// out. The rectangle lists three sides, 100 + 50 + 100, and its closing side brings the last 50.
TEST(PathTextGuide, LengthsCountEachFigureAndItsClosingSegmentButNotTheJumps) {
  TGPGraphicsPath twoFigures;
  AddPolyline(twoFigures, {{0, 0}, {50, 0}});
  twoFigures.StartFigure();
  const TGPPointF second[] = {{0, 100}, {50, 100}};
  twoFigures.AddLines(second, 2);
  TGPGraphicsPath circle;
  circle.AddEllipse(0.0f, 0.0f, 100.0f, 100.0f);
  TGPGraphicsPath empty;
  struct Case {
    const char* what;
    // Held by reference, so the paths must be declared before the table and outlive it.
    const TGPGraphicsPath& path;
    float length, tolerance;
  };
  TGPGraphicsPath rectangle;
  AddPolyline(rectangle, {{0, 0}, {100, 0}, {100, 50}, {0, 50}}, true);
  TGPGraphicsPath withZeroStep;
  // The repeated point (30, 0) makes a segment of length zero, which must add nothing: 30 + 0 + 40
  // = 70.
  AddPolyline(withZeroStep, {{0, 0}, {30, 0}, {30, 0}, {30, 40}});
  const Case cases[] = {
      {"two figures", twoFigures, 100, 1e-4f},
      {"closed rectangle", rectangle, 300, 1e-4f},
      {"zero-length step", withZeroStep, 70, 1e-4f},
      {"circle of radius 50", circle, 100 * std::numbers::pi_v<float>, 0.5f},
      {"no points", empty, 0, 0},
  };
  // The static function and a constructed guide have to report the same length for the same path,
  // the empty one included.
  for (const Case& c : cases) {
    EXPECT_NEAR(TGPPathText::GetPathLength(&c.path), c.length, c.tolerance) << c.what;
    EXPECT_FLOAT_EQ(TGPPathText(&c.path).Length(), TGPPathText::GetPathLength(&c.path)) << c.what;
  }
  EXPECT_EQ(TGPPathText::GetPathLength(nullptr), 0);
}

TEST(PathTextGuide, PositionsAndPointsAlongTheSegments) {
  TGPGraphicsPath corner;
  AddPolyline(corner, {{0, 0}, {100, 0}, {100, 100}});
  TProbe g(&corner);
  struct Case {
    // L is a distance along the guide. In index the whole part is the number of the segment and
    // the fraction is the share of that segment covered: L = 150 uses up the first 100, then 50 of
    // the next 100, giving 1.5 and the point (100, 50).
    double L, index;
    TGPPointF point;
  };
  const Case cases[] = {{0, 0, {0, 0}}, {25, 0.25, {25, 0}}, {150, 1.5, {100, 50}}, {199, 1.99, {100, 99}}};
  for (const Case& c : cases) {
    EXPECT_NEAR(g.GetPathPosition(c.L), c.index, 1e-9) << c.L;
    EXPECT_NEAR(g.GetPathPoint(c.index).X, c.point.X, 1e-4) << c.L;
    EXPECT_NEAR(g.GetPathPoint(c.index).Y, c.point.Y, 1e-4) << c.L;
    EXPECT_NEAR(g.GetPathPointLength(c.index), c.L, 1e-9) << c.L;
  }
  // The guide is 200 long and its end does not count as a position: 200 gives -1 just as 250 does,
  // while 199 is still found.
  for (double outside : {-1.0, 200.0, 250.0}) EXPECT_EQ(g.GetPathPosition(outside), -1) << outside;
  // Indices off the guide, below 0 or past its two segments, answer with zero rather than with -1.
  EXPECT_EQ(g.GetPathPoint(-0.5).X, 0);
  EXPECT_EQ(g.GetPathPointLength(7), 0);
}

TEST(PathTextGuide, AChordAcrossACornerEndsOnTheNextSegment) {
  TGPGraphicsPath corner;
  AddPolyline(corner, {{0, 0}, {100, 0}, {100, 100}});
  TProbe g(&corner);
  // From (95, 0) a chord of 10 ends at (100, sqrt(75)).
  const double x2 = g.FindRightPosition(10, 0.95);
  // An index above 1 lies on the second segment. The chord covers 5 in x up to the corner, so it
  // goes down sqrt(10² - 5²), about 8.66, to index 1.087 or so. The lines below look that index
  // up, hence the assertion.
  ASSERT_GT(x2, 1);
  EXPECT_NEAR(g.GetPathPoint(x2).X, 100, 1e-4);
  EXPECT_NEAR(g.GetPathPoint(x2).Y, std::sqrt(75.0), 1e-4);
  // Within the segment: straight on.
  EXPECT_NEAR(g.FindRightPosition(3, 0.5), 0.53, 1e-9);
  // Past the end of the guide: none.
  EXPECT_EQ(g.FindRightPosition(500, 0.5), -1);
  // A chord never reaches over to another figure.
  TGPGraphicsPath two;
  // Index 0.5 is the point (5, 0), with only 5 left on its figure. The second figure does have a
  // point 8 away, near (11.2, 5), so the -1 shows that the search stops at the end of the figure
  // and not for want of a match.
  AddPolyline(two, {{0, 0}, {10, 0}});
  two.StartFigure();
  const TGPPointF far[] = {{0, 5}, {100, 5}};
  two.AddLines(far, 2);
  TProbe t(&two);
  EXPECT_EQ(t.FindRightPosition(8, 0.5), -1);
}

TEST(PathText, GlyphsSitWithTheirBaselineOnAStraightGuide) {
  QB_REQUIRE_SANS(family);
  TGPGraphicsPath line;
  AddPolyline(line, {{0, 50}, {300, 50}});
  TGPPathText text(&line);
  const float size = 20;
  TGPGraphicsPath out;
  const float used = text.AddPathText(&out, U"HH", 10, &family, 0, size, &GlyphFormat(), 1, 1);
  // The indent of 10 is not part of the returned length.
  EXPECT_NEAR(used, Advance(family, U"HH", size), 1e-3) << "the sum of the advances";
  EXPECT_EQ(out.GetFillMode(), FillModeWinding);
  // The same glyphs laid out as horizontal text with the cell top one
  // ascent above the guide.
  const float ascent = size * family.GetCellAscent(0) / family.GetEmHeight(0);
  TGPGraphicsPath expected;
  TGPKerningText k;
  TTextOrigin origin{{10}, {50 - ascent}, {0}, {0}};
  k.AddToPath(&expected, nullptr, nullptr, nullptr, U"HH", &family, 0, size, origin, 1, 1);
  const TGPRectF a = BoundsOf(out), b = BoundsOf(expected);
  EXPECT_NEAR(a.X, b.X, 1e-3);
  EXPECT_NEAR(a.Y, b.Y, 1e-3);
  EXPECT_NEAR(a.Width, b.Width, 1e-3);
  EXPECT_NEAR(a.Height, b.Height, 1e-3);
  EXPECT_NEAR(a.Y + a.Height, 50, 0.05) << "H stands on its baseline";
}

TEST(PathText, GlyphsTurnWithTheGuide) {
  QB_REQUIRE_SANS(family);
  const float size = 20;
  // Down a vertical guide the glyph tops point to +x.
  TGPGraphicsPath down;
  // The guide runs towards +y, so each glyph is turned by 90 degrees: its feet stand on x = 50 and
  // its height shows up as the width of the bounds.
  AddPolyline(down, {{50, 0}, {50, 300}});
  TGPGraphicsPath out;
  TGPPathText(&down).AddPathText(&out, U"HHH", 0, &family, 0, size, &GlyphFormat(), 1, 1);
  const TGPRectF r = BoundsOf(out);
  EXPECT_NEAR(r.X, 50, 0.05);
  EXPECT_GT(r.Width, size * 0.6f);
  EXPECT_LT(r.Width, size);
  // The bounds end at the ink of the last H, which stops short of its advance by the side bearing;
  // the tolerance leaves room for that.
  EXPECT_NEAR(r.Y + r.Height, Advance(family, U"HHH", size), 2.5);

  // Around a circle every glyph point stays near the circle, at most an
  // ascent inside or a descent outside it.
  TGPGraphicsPath circle;
  circle.AddEllipse(0.0f, 0.0f, 200.0f, 200.0f);
  TGPGraphicsPath ring;
  const float used = TGPPathText(&circle).AddPathText(&ring, U"Text along a circle", 0, &family, 0, size, &GlyphFormat(), 1, 1);
  EXPECT_NEAR(used, Advance(family, U"Text along a circle", size), 1.0);
  const int n = ring.GetPointCount();
  ASSERT_GT(n, 0);
  std::vector<TGPPointF> pts(n);
  ring.GetPathPoints(pts.data(), n);
  // The ellipse runs clockwise on screen: glyph tops point outwards.
  for (const TGPPointF& p : pts) {
    // Distance from the centre (100, 100) of a circle of radius 100. With size 20 the limits are
    // 94 and 122: a little room inside for what hangs below the baseline, and about a full glyph
    // height outside.
    const double d = std::hypot(p.X - 100.0, p.Y - 100.0);
    EXPECT_GT(d, 100 - size * 0.3) << p.X << "," << p.Y;
    EXPECT_LT(d, 100 + size * 1.1) << p.X << "," << p.Y;
  }
}

TEST(PathText, AGlyphAcrossACornerLiesOnItsChord) {
  QB_REQUIRE_SANS(family);
  const float size = 20;
  const float w = Advance(family, U"H", size);
  // The corner is half a glyph after the indent.
  TGPGraphicsPath corner;
  AddPolyline(corner, {{0, 0}, {100, 0}, {100, 100}});
  TGPGraphicsPath out;
  // The indent puts the start of the H half an advance before the corner, so its chord has to end
  // on the second segment.
  TGPPathText(&corner).AddPathText(&out, U"H", 100 - w / 2, &family, 0, size, &GlyphFormat(), 1, 1);
  // The chord from (100 - w/2, 0) to (100, h) with (w/2)^2 + h^2 = w^2.
  const double h = std::sqrt(w * w - w * w / 4.0), angle = std::atan2(h, w / 2.0);
  TGPGraphicsPath expected;
  const TGlyphString g(U'H');
  const float ascent = size * family.GetCellAscent(0) / family.GetEmHeight(0);
  // Drawn one ascent above the origin, the glyph has the start of its baseline at (0, 0), the
  // point the rotation turns about.
  expected.AddString(g.Units, -1, &family, 0, size, MakePoint(0.0f, -ascent), &GlyphFormat());
  TGPMatrix m;
  // Appended in this order, the glyph is turned first and moved afterwards. The other way round,
  // the rotation would swing the offset along the guide as well.
  m.Rotate(static_cast<REAL>(angle * 180 / std::numbers::pi), MatrixOrderAppend);
  m.Translate(100 - w / 2, 0, MatrixOrderAppend);
  expected.Transform(&m);
  const TGPRectF a = BoundsOf(out), b = BoundsOf(expected);
  EXPECT_NEAR(a.X, b.X, 0.02);
  EXPECT_NEAR(a.Y, b.Y, 0.02);
  EXPECT_NEAR(a.Width, b.Width, 0.02);
  EXPECT_NEAR(a.Height, b.Height, 0.02);
}

TEST(PathText, RunsEndWhereTheGuideEndsAndStartNowhereOutsideIt) {
  QB_REQUIRE_SANS(family);
  const float size = 20;
  TGPGraphicsPath line;
  AddPolyline(line, {{0, 0}, {100, 0}});
  TGPPathText text(&line);
  struct Case {
    const char* what;
    float indent, size;
    bool placesSomething;
  };
  // The guide is 100 long. An indent of exactly 100 already lies outside, matching
  // GetPathPosition, which finds no position at the full length.
  const Case cases[] = {
      {"indent beyond the guide", 150, size, false},
      {"indent at the very end (100%)", 100, size, false},
      {"negative indent", -5, size, false},
      {"font size 0", 0, 0, false},
      {"negative font size", 0, -3, false},
      {"inside", 0, size, true},
  };
  for (const Case& c : cases) {
    TGPGraphicsPath out;
    const float used = text.AddPathText(&out, U"Guide", c.indent, &family, 0, c.size, &GlyphFormat(), 1, 1);
    // The outline and the returned length must agree: where no glyph is placed, the length used is
    // not positive either.
    EXPECT_EQ(out.GetPointCount() > 0, c.placesSomething) << c.what;
    EXPECT_EQ(used > 0, c.placesSomething) << c.what;
  }
  // A long text keeps the glyphs that fit and drops the rest.
  TGPGraphicsPath out;
  const float used = text.AddPathText(&out, U"A much longer text than fits", 0, &family, 0, size, &GlyphFormat(), 1, 1);
  EXPECT_GT(used, 60);
  EXPECT_LE(used, 100);
  // The extra 1 allows the ink of the last glyph to reach slightly past its advance.
  EXPECT_LE(BoundsOf(out).X + BoundsOf(out).Width, 101);
}

TEST(PathText, TextGoesOnFromOneFigureToTheNext) {
  QB_REQUIRE_SANS(family);
  const float size = 20;
  const float w = Advance(family, U"H", size);
  TGPGraphicsPath guide;
  // After one H this figure has half an advance left, too little for another, and a chord may not
  // reach over to the next figure. The second H therefore starts afresh on the second figure,
  // whose length of 3w holds both remaining glyphs.
  AddPolyline(guide, {{0, 0}, {w * 1.5f, 0}});
  guide.StartFigure();
  const TGPPointF second[] = {{0, 100}, {w * 3, 100}};
  guide.AddLines(second, 2);
  TGPGraphicsPath out;
  TGPPathText text(&guide);
  EXPECT_NEAR(text.Length(), w * 4.5f, 1e-3);
  text.AddPathText(&out, U"HHH", 0, &family, 0, size, &GlyphFormat(), 1, 1);
  // One H on the first figure, two on the second one.
  const TGPRectF r = BoundsOf(out);
  // A top above y = 0 shows a glyph standing on the first figure; the bottom at 100 shows one on
  // the second.
  EXPECT_LT(r.Y, 0);
  EXPECT_NEAR(r.Y + r.Height, 100, 0.05);
  TGPGraphicsPath firstOnly, oneH;
  TGPPathText(&guide).AddPathText(&oneH, U"H", 0, &family, 0, size, &GlyphFormat(), 1, 1);
  // Three times the points of a single H means that none was dropped at the gap.
  EXPECT_EQ(out.GetPointCount(), 3 * oneH.GetPointCount());
}

TEST(PathText, CharactersWithoutAnAdvanceAreSkippedAndTheRunGoesOn) {
  QB_REQUIRE_SANS(family);
  const float size = 20;
  TGPKerningText& k = KerningText();
  k.Prepare(&family, 0, size, nullptr);
  // GetCellWidth answers only between Prepare and Unprepare. A positive width here would remove
  // the premise of the test, so it is skipped in that case.
  const float mark = k.GetCellWidth(U'\u0301', U'e', 1, 1);
  k.Unprepare();
  if (mark > 0) GTEST_SKIP() << "the combining acute of this Liberation Sans has an advance";
  TGPGraphicsPath line;
  AddPolyline(line, {{0, 0}, {300, 0}});
  TGPGraphicsPath withMark, without;
  const float a = TGPPathText(&line).AddPathText(&withMark, U"e\u0301e", 0, &family, 0, size, &GlyphFormat(), 1, 1);
  const float b = TGPPathText(&line).AddPathText(&without, U"ee", 0, &family, 0, size, &GlyphFormat(), 1, 1);
  EXPECT_NEAR(a, b, 1e-3);
  EXPECT_EQ(withMark.GetPointCount(), without.GetPointCount()) << "the mark is skipped, the second e placed";
}

TEST(PathText, AnAdditionalMatrixShapesEachGlyphBeforeItIsPlaced) {
  QB_REQUIRE_SANS(family);
  TGPGraphicsPath line;
  AddPolyline(line, {{0, 50}, {300, 50}});
  TGPPathText text(&line);
  TGPGraphicsPath plain, scaled;
  text.AddPathText(&plain, U"H", 0, &family, 0, 20, &GlyphFormat(), 1, 1);
  const TGPMatrix twice(2, 0, 0, 2, 0, 0);
  // The matrix stays in force for later calls on the same object until it is replaced; passing
  // null below brings back the plain glyphs.
  text.SetAdditionalMatrix(&twice);
  text.AddPathText(&scaled, U"H", 0, &family, 0, 20, &GlyphFormat(), 1, 1);
  EXPECT_NEAR(BoundsOf(scaled).Height, 2 * BoundsOf(plain).Height, 1e-3);
  text.SetAdditionalMatrix(nullptr);
  TGPGraphicsPath again;
  text.AddPathText(&again, U"H", 0, &family, 0, 20, &GlyphFormat(), 1, 1);
  EXPECT_NEAR(BoundsOf(again).Height, BoundsOf(plain).Height, 1e-4);
}

}  // namespace
}  // namespace qb
