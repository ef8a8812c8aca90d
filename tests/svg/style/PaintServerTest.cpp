// Paint servers: the stops a gradient gives (which children count, offsets,
// href chains), the geometry of linear and radial gradients for a user,
// and the tile of a pattern (resolution factor, size limits, offset).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "platform/vcl/Bitmap.h"
#include "render/RecordingCanvas.h"
#include "svg/document/SVGTreeTestSupport.h"
#include "svg/style/qbSVGPaint.h"

namespace qb {
namespace {

using test::ById;

// Loads onto a recording canvas, so these tests look at computed data and not at pixels. The tests
// hold the returned root in a local for as long as they use elements found in it.
std::unique_ptr<TSVGRootObj> LoadDrawn(const std::string& body) {
  auto root = std::make_unique<TSVGRootObj>(&test::TRecordingCanvasClass::Instance());
  root->LoadFromText("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                     "width='200' height='100'>" + body + "</svg>");
  return root;
}

// "R,G,B,alpha@offset" for each stop.
std::string Describe(const TSVGGradientArray& stops) {
  // An empty array gives an empty string, which the tables below use to mean no stops at all.
  std::ostringstream out;
  for (const TSVGGradientStopData& s : stops) {
    if (out.tellp() > 0) out << ' ';
    // The channels go through int because a byte type would be streamed as a character instead of
    // a number.
    out << int{s.SVGColor.R} << ',' << int{s.SVGColor.G} << ',' << int{s.SVGColor.B} << ',' << s.SVGColor.Alpha << '@'
        << s.Offset;
  }
  return out.str();
}

// The cast is unchecked, so the id must belong to a linear or radial gradient.
TSVGGradient& Gradient(TSVGRootObj& root, const char* id) { return static_cast<TSVGGradient&>(ById(root, id)); }

// When the first offset is above 0 its stop is repeated at 0, and when the last is below 1 its
// stop is repeated at 1. Offsets are clamped first, so -0.5 and 150% become 0 and 1 and nothing is
// added. An empty list stays empty. The opacity passed in multiplies the stop's own: .5 * .5 gives
// the .25 of the first case.
TEST(GradientStops, AreWidenedToRunFromZeroToOne) {
  const struct {
    const char* stops;
    float opacity;
    const char* expected;
  } cases[] = {
      {"<stop offset='.2' stop-color='red' stop-opacity='.5'/><stop offset='.8' stop-color='blue'/>", 0.5f,
       "255,0,0,0.25@0 255,0,0,0.25@0.2 0,0,255,0.5@0.8 0,0,255,0.5@1"},
      {"<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>", 1, "255,0,0,1@0 0,0,255,1@1"},
      {"<stop offset='-0.5' stop-color='red'/><stop offset='150%' stop-color='blue'/>", 1, "255,0,0,1@0 0,0,255,1@1"},
      // Offsets never decrease.
      {"<stop offset='.6' stop-color='red'/><stop offset='.3' stop-color='lime'/><stop offset='1' stop-color='blue'/>",
       1, "255,0,0,1@0 255,0,0,1@0.6 0,255,0,1@0.6 0,0,255,1@1"},
      // One stop paints its colour everywhere.
      {"<stop offset='.5' stop-color='#102030'/>", 1, "16,32,48,1@0 16,32,48,1@0.5 16,32,48,1@1"},
      // Only stop elements count.
      {"<g/><stop offset='0' stop-color='red'/><rect/><stop offset='1' stop-color='blue'/><text>x</text>", 1,
       "255,0,0,1@0 0,0,255,1@1"},
      {"<stop offset='0' style='stop-color: currentColor' color='lime'/>", 1, "0,255,0,1@0 0,255,0,1@1"},
      {"", 1, ""},
  };
  for (const auto& c : cases) {
    auto root = LoadDrawn(std::string("<linearGradient id='g'>") + c.stops + "</linearGradient>");
    EXPECT_EQ(Describe(Gradient(*root, "g").GetGradientArray(c.opacity)), c.expected) << c.stops;
  }
}

// The search goes on while a gradient has no stop children. The g element inside chain does not
// count as one, so chain leads through toRed to red. From c the search enters the loop between a
// and b, and it has to end there without a result.
TEST(GradientStops, ComeFromTheFirstGradientOfTheHrefChainThatHasStops) {
  auto root = LoadDrawn(
      "<linearGradient id='red'><stop stop-color='red'/></linearGradient>"
      "<linearGradient id='own' xlink:href='#red'><stop stop-color='blue'/></linearGradient>"
      "<linearGradient id='toRed' xlink:href='#red'/>"
      "<radialGradient id='chain' href='#toRed'><g/></radialGradient>"
      "<linearGradient id='self' href='#self'/>"
      "<linearGradient id='a' href='#b'/>"
      "<linearGradient id='b' href='#a'/>"
      "<linearGradient id='c' href='#a'/>"
      "<rect id='rect' width='1' height='1'/>"
      "<linearGradient id='toRect' href='#rect'><stop stop-color='lime'/></linearGradient>"
      "<linearGradient id='toNothing' href='#missing'><stop stop-color='lime'/></linearGradient>"
      "<linearGradient id='external' href='other.svg#red'><stop stop-color='lime'/></linearGradient>");
  // Each found gradient has a single stop without an offset, which counts as 0 and is repeated at
  // 1, so a successful search shows the same colour twice.
  const struct {
    const char* id;
    const char* expected;
  } cases[] = {
      {"own", "0,0,255,1@0 0,0,255,1@1"},      // own stops win over the reference
      {"toRed", "255,0,0,1@0 255,0,0,1@1"},    // none of its own: the referenced ones
      {"chain", "255,0,0,1@0 255,0,0,1@1"},    // two steps, across gradient kinds
      {"self", ""},                            // cycles give no stops
      {"a", ""},
      {"c", ""},
      {"toRect", "0,255,0,1@0 0,255,0,1@1"},   // no gradient there: the reference is ignored
      {"toNothing", "0,255,0,1@0 0,255,0,1@1"},
      {"external", "0,255,0,1@0 0,255,0,1@1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(Gradient(*root, c.id).GetGradientArray(1)), c.expected) << c.id;
}

// Gradient gN needs N steps to reach the only stop, in g0. Exactly MaxHrefChain steps must still
// succeed and one more must give nothing. The 200 links built here have to exceed MaxHrefChain, or
// the element beyond the limit would not exist.
TEST(GradientStops, HrefChainsAreBounded) {
  std::string body = "<linearGradient id='g0'><stop stop-color='red'/></linearGradient>";
  for (int i = 1; i <= 200; ++i)
    body += "<linearGradient id='g" + std::to_string(i) + "' href='#g" + std::to_string(i - 1) + "'/>";
  auto root = LoadDrawn(body);
  const std::string within = "g" + std::to_string(TSVGGradient::MaxHrefChain);
  EXPECT_EQ(Describe(Gradient(*root, within.c_str()).GetGradientArray(1)), "255,0,0,1@0 255,0,0,1@1");
  const std::string beyond = "g" + std::to_string(TSVGGradient::MaxHrefChain + 1);
  EXPECT_EQ(Describe(Gradient(*root, beyond.c_str()).GetGradientArray(1)), "");
}

// The numbers of the data as "x1 y1 x2 y2" or "cx cy r fx fy fr".
std::string Geometry(const TSVGGradientData& g) {
  // The stream's default six significant digits decide how the expected strings are written, as in
  // 39.5285. Any other filler type gives an empty string.
  std::ostringstream out;
  if (g.FillerType == ftLinearGradient) out << g.x1 << ' ' << g.y1 << ' ' << g.x2 << ' ' << g.y2;
  if (g.FillerType == ftRadialGradient) out << g.cx << ' ' << g.cy << ' ' << g.r << ' ' << g.fx << ' ' << g.fy << ' ' << g.fr;
  return out.str();
}

// The user's box starts at (10, 20) and measures 100 x 50. A fraction is scaled by the box and
// moved to its corner: cx = .25 gives 10 + 25 = 35. Radii use sqrt((100 * 100 + 50 * 50) / 2) =
// 79.0569, so the default r of .5 becomes 39.5285 and fr = .05 becomes 3.95285. A focal coordinate
// that is not given takes the centre's.
TEST(GradientGeometry, IsPlacedOnTheUsersBox) {
  const std::string stops = "<stop stop-color='red'/><stop offset='1' stop-color='blue'/>";
  const struct {
    const char* gradient;
    const char* expected;
  } cases[] = {
      {"<linearGradient id='g'>", "10 20 110 20"},
      {"<linearGradient id='g' x1='.5' x2='.5' y2='1'>", "60 20 60 70"},
      {"<linearGradient id='g' x1='1' x2='0'>", "110 20 10 20"},
      {"<linearGradient id='g' x1='25%' y1='10%' x2='1' y2='1'>", "35 25 110 70"},
      {"<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='5' y1='6' x2='50' y2='7'>", "5 6 50 7"},
      // A percentage refers to the user's box in either unit.
      {"<linearGradient id='g' gradientUnits='userSpaceOnUse' x2='50%'>", "10 20 60 20"},
      {"<radialGradient id='g'>", "60 45 39.5285 60 45 0"},
      {"<radialGradient id='g' cx='.25' cy='.5' r='.1' fx='0' fr='.05'>", "35 45 7.90569 10 45 3.95285"},
      {"<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='30' cy='40' r='5' fy='42'>", "30 40 5 30 42 0"},
  };
  for (const auto& c : cases) {
    // The table holds only opening tags, so the matching closing tag is chosen here; a wrong one
    // would leave the document malformed.
    const bool linear = std::string(c.gradient).find("linear") != std::string::npos;
    auto root = LoadDrawn(std::string(c.gradient) + stops + (linear ? "</linearGradient>" : "</radialGradient>") +
                          "<path id='user' d='M10 20 h100 v50 h-100 z'/>");
    TSVGGradientData data;
    Gradient(*root, "g").GetGradientData(1, ById(*root, "user"), data);
    EXPECT_EQ(Geometry(data), c.expected) << c.gradient;
    // The user's box is handed back with the data. There are exactly two stops because they
    // already run from 0 to 1.
    EXPECT_FLOAT_EQ(data.UserBounds.Width, 100);
    EXPECT_EQ(data.GradientArray.size(), 2u);
  }
}

// An href lends only its stops. Gradient g refers to base but keeps the default units and its own
// spread and transform, not userSpaceOnUse, repeat or scale(3). In css, the transform from the
// style wins over the gradientTransform attribute.
TEST(GradientGeometry, UnitsSpreadAndTransformAreTheGradientsOwn) {
  auto root = LoadDrawn(
      "<linearGradient id='base' gradientUnits='userSpaceOnUse' spreadMethod='repeat' gradientTransform='scale(3)'>"
      "<stop stop-color='red'/></linearGradient>"
      "<linearGradient id='g' href='#base' spreadMethod='reflect' gradientTransform='translate(5 6)'/>"
      "<linearGradient id='css' style='transform: scale(2)' gradientTransform='translate(5 6)'>"
      "<stop stop-color='red'/></linearGradient>"
      "<linearGradient id='empty'/>"
      "<path id='user' d='M0 0 h10 v10 h-10 z'/>");
  // The same data object serves all three calls, so the last checks also show that a gradient
  // without stops clears the filler type and the stops left by the earlier ones.
  TSVGGradientData data;
  Gradient(*root, "g").GetGradientData(0.5f, ById(*root, "user"), data);
  EXPECT_EQ(data.gradientUnits, svg_objectBoundingBox);
  EXPECT_EQ(data.spreadMethod, svg_reflect);
  EXPECT_TRUE(IsSameTransform(data.gradientTransform, tmTranslation(5, 6)));
  EXPECT_EQ(Describe(data.GradientArray), "255,0,0,0.5@0 255,0,0,0.5@1");
  // The gradient remembers the user it was last asked for. Comparing the addresses of the IDs
  // checks that it is the same element, not just one with an equal id.
  EXPECT_EQ(&Gradient(*root, "g").User()->ID(), &ById(*root, "user").ID());
  Gradient(*root, "css").GetGradientData(1, ById(*root, "user"), data);
  EXPECT_TRUE(IsSameTransform(data.gradientTransform, tmScaling(2))) << tmToStr(data.gradientTransform);
  // Without stops there is nothing to paint.
  Gradient(*root, "empty").GetGradientData(1, ById(*root, "user"), data);
  EXPECT_EQ(data.FillerType, ftSolidColor);
  EXPECT_TRUE(data.GradientArray.empty());
}

// ---------------------------------------------------------------- patterns

Tel_pattern& Pattern(TSVGRootObj& root, const char* id) { return static_cast<Tel_pattern&>(ById(root, id)); }

TEST(PatternTile, SizeFactorAndOffset) {
  const struct {
    const char* pattern;
    float factor;
    int pixelsX, pixelsY;
    float offsetX, offsetY;
  } cases[] = {
      {"patternUnits='userSpaceOnUse' width='10' height='10' x='25'", 7, 70, 70, 5, 0},
      {"patternUnits='userSpaceOnUse' width='10' height='10' x='-3' y='-25'", 7, 70, 70, 7, 5},
      {"patternUnits='userSpaceOnUse' width='7' height='7'", 10, 70, 70, 0, 0},
      {"patternUnits='userSpaceOnUse' width='100' height='49'", 1, 100, 49, 0, 0},
      // Bounding-box units: fractions of the user's box, placed on it.
      {"width='.8' height='.7' x='.75'", 1, 80, 70, 5, 20},
      {"width='.1' height='.1'", 7, 70, 70, 0, 0},
  };
  for (const auto& c : cases) {
    auto root = LoadDrawn(std::string("<pattern id='p' ") + c.pattern +
                          "/><path id='user' d='M10 20 h100 v100 h-100 z'/>");
    TSVGPatternData data;
    Pattern(*root, "p").GetPatternData(1, ById(*root, "user"), data);
    // The caller owns the bitmap that GetPatternData returns. Taking it over before the assertions
    // frees it even when one of them leaves the test.
    const std::unique_ptr<TBitmap> tile(data.Bitmap);
    ASSERT_NE(tile, nullptr) << c.pattern;
    // Factor in the data is the inverse of the table's: user units per pixel, so 1/7 where the
    // tile has 7 pixels to a unit.
    EXPECT_FLOAT_EQ(data.Factor, 1 / c.factor) << c.pattern;
    EXPECT_EQ(tile->Width(), c.pixelsX) << c.pattern;
    EXPECT_EQ(tile->Height(), c.pixelsY) << c.pattern;
    EXPECT_EQ(tile->PixelFormat(), pf32bit);
    EXPECT_NEAR(data.Offset.X, c.offsetX, 1e-4) << c.pattern;
    EXPECT_NEAR(data.Offset.Y, c.offsetY, 1e-4) << c.pattern;
  }
}

TEST(PatternTile, SizesThatCannotMakeATileGiveNone) {
  // Besides zero and negative sizes, this covers 1e39, which is beyond the single range of about
  // 3.4e38, a missing width, and a height that is not a number.
  for (const char* size : {"width='0' height='10'", "width='10' height='-1'", "width='1e39' height='10'",
                           "height='10'", "width='10' height='nan'"}) {
    auto root = LoadDrawn(std::string("<pattern id='p' patternUnits='userSpaceOnUse' ") + size +
                          "/><path id='user' d='M0 0 h10 v10 h-10 z'/>");
    TSVGPatternData data;
    Pattern(*root, "p").GetPatternData(1, ById(*root, "user"), data);
    EXPECT_EQ(data.Bitmap, nullptr) << size;
    // Does nothing when the expectation holds, since deleting a null pointer is allowed, and frees
    // the tile when it does not.
    delete data.Bitmap;
  }
}

// At one pixel per unit this tile would need 5,000,000,000 pixels, so the factor has to drop below
// one pixel per unit to stay within MaxTilePixels.
TEST(PatternTile, HugeTilesAreRenderedAtALowerResolution) {
  auto root = LoadDrawn(
      "<pattern id='p' patternUnits='userSpaceOnUse' width='100000' height='50000'/>"
      "<path id='user' d='M0 0 h10 v10 h-10 z'/>");
  TSVGPatternData data;
  Pattern(*root, "p").GetPatternData(1, ById(*root, "user"), data);
  const std::unique_ptr<TBitmap> tile(data.Bitmap);
  ASSERT_NE(tile, nullptr);
  // The product is taken in double because an int could overflow if the limit were not kept. The
  // extra 0.1 percent allows for sides rounded to whole pixels.
  EXPECT_LE(double(tile->Width()) * tile->Height(), Tel_pattern::MaxTilePixels * 1.001);
  EXPECT_GT(data.Factor, 1);  // a user unit is more than a pixel
  // Pixels times user units per pixel must give back the pattern's width, so the lower resolution
  // does not change the size at which the tile is painted.
  EXPECT_NEAR(tile->Width() * data.Factor, 100000, 100);
}

// The patternTransform attribute wins over a transform in the style, which counts only when the
// attribute is absent, as in q.
TEST(PatternTile, TransformPriorityIsTheOppositeOfGradients) {
  auto root = LoadDrawn(
      "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10' patternTransform='scale(2)' "
      "style='transform: translate(1 1)'/>"
      "<pattern id='q' patternUnits='userSpaceOnUse' width='10' height='10' style='transform: translate(1 1)'/>"
      "<path id='user' d='M0 0 h10 v10 h-10 z'/>");
  TSVGPatternData data;
  Pattern(*root, "p").GetPatternData(1, ById(*root, "user"), data);
  // The data object is used again below, and the next call puts another bitmap in it, so this one
  // has to be freed first.
  delete data.Bitmap;
  EXPECT_TRUE(IsSameTransform(data.Matrix, tmScaling(2)));
  Pattern(*root, "q").GetPatternData(1, ById(*root, "user"), data);
  delete data.Bitmap;
  EXPECT_TRUE(IsSameTransform(data.Matrix, tmTranslation(1, 1)));
}

// The sides are rounded to the nearest whole pixel, 3.4 and 2.6 both to 3, and count is the number
// of pixels, 9, not of bytes.
TEST(PatternTile, OpacityMultipliesEveryByte) {
  int firstRow = 0, count = 0;
  const std::unique_ptr<TBitmap> tile = Tel_pattern::CreateBitmap32(3.4f, 2.6f, firstRow, count);
  ASSERT_EQ(tile->Width(), 3);
  ASSERT_EQ(tile->Height(), 3);
  EXPECT_EQ(count, 9);
  for (int y = 0; y < 3; ++y) {
    uint8_t* row = tile->ScanLine(y);
    // Three pixels of four bytes make 12 per row. A new bitmap must start fully transparent; the
    // next loop then gives each row its own value, so that a skipped or repeated row would show.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(row[i], 0);
    for (int i = 0; i < 12; ++i) row[i] = static_cast<uint8_t>(200 + y);
  }
  // firstRow and count are passed on just as CreateBitmap32 set them. Alpha is scaled together
  // with the colours, which keeps premultiplied pixels consistent.
  Tel_pattern::SetOpacityBitmap32(*tile, firstRow, 0.5f, count);
  // In the default rounding mode nearbyint rounds halves to the even number: 201 * 0.5 = 100.5
  // becomes 100, where std::round would give 101. The three rows therefore hold 100, 100 and 101.
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 12; ++i) EXPECT_EQ(tile->ScanLine(y)[i], std::nearbyint((200 + y) * 0.5f));
}

}  // namespace
}  // namespace qb
