// Gradients and patterns painted through the GDI+ canvas onto a 32-bit DIB,
// with the pixels they must give spelled out (premultiplied 0xAARRGGBB, 0 is
// transparent). Hard stops (two stops at one offset) make every expected
// pixel a plain colour, so the cases read as pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "render/qbSVGGDIPCanvas.h"
#include "svg/document/qbSVGBase.h"

namespace qb {
namespace {

// Both colours are opaque, so their premultiplied and plain values are the same; only the
// half-transparent case further down has to spell out a premultiplied value.
constexpr uint32_t Red = 0xFFFF0000, Blue = 0xFF0000FF, None = 0;

// The pixels of the document painted onto a transparent W x H bitmap, row by row.
std::vector<uint32_t> Paint(const std::string& body, int w, int h) {
  TBitmap bitmap(w, h);
  // The loop below reads each scan line as uint32_t, which is only right with four bytes per
  // pixel.
  bitmap.SetPixelFormat(pf32bit);
  TSVGRootObj root(&TSVGGDIPCanvasClass::Instance());
  root.SetExternalBounds({0, 0, static_cast<float>(w), static_cast<float>(h)});
  // The document has the size of the bitmap, so one user unit is one pixel and the numbers in a
  // test body are pixel coordinates.
  root.LoadFromText("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" +
                    std::to_string(w) + "' height='" + std::to_string(h) + "'>" + body + "</svg>");
  root.PaintTo(bitmap.Canvas().Handle());
  std::vector<uint32_t> pixels;
  // Rows are fetched one by one through ScanLine, so the result runs from top to bottom however
  // the DIB stores them. ExpectPixels relies on this order when it computes y * w + x.
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(bitmap.ScanLine(y));
    pixels.insert(pixels.end(), row, row + w);
  }
  return pixels;
}

// Every channel within 2 of the expected one (anti-aliasing and rounding).
bool IsNear(uint32_t a, uint32_t b) {
  // The bytes are widened to int before subtracting, because an unsigned difference would wrap.
  // Alpha is compared like the colour bytes, so 0x7F7F0000 passes for 0x80800000, while an opaque
  // pixel never passes for a transparent one.
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 2) return false;
  return true;
}

struct TPixel {
  int X, Y;
  uint32_t Color;
};

// Body is a borrowed pointer. Many cases pass c_str() of a temporary string, which lives until the
// end of the full ExpectPixels statement, so a case list built that way must not be stored in a
// variable first.
struct TCase {
  const char* Behaviour;
  const char* Body;
  std::vector<TPixel> Pixels;
  int W = 10, H = 10;
};

// Paints each case once and looks up all its pixels in that one result. A mismatch does not stop
// the loop, so a failing run reports every wrong pixel of every case.
void ExpectPixels(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    const std::vector<uint32_t> pixels = Paint(c.Body, c.W, c.H);
    for (const TPixel& p : c.Pixels) {
      // The index is not checked, so X must stay below W and Y below H. std::hex comes after the
      // coordinates in the message, which keeps those decimal and prints both colours in hex.
      const uint32_t at = pixels[static_cast<size_t>(p.Y * c.W + p.X)];
      EXPECT_TRUE(IsNear(at, p.Color)) << c.Behaviour << ": pixel (" << p.X << ", " << p.Y << ") is " << std::hex
                                       << at << ", not " << p.Color;
    }
  }
}

// Red up to the middle of the gradient, blue after it.
constexpr const char* HardStops =
    "<stop offset='0' stop-color='red'/><stop offset='.5' stop-color='red'/>"
    "<stop offset='.5' stop-color='blue'/><stop offset='1' stop-color='blue'/>";

// The id is always g, which the shapes refer to as url(#g). With no attributes the vector crosses
// the box from left to right, so on a 10 pixel square the colour changes at x = 5.
std::string Linear(const std::string& attributes, const char* stops = HardStops) {
  return "<linearGradient id='g' " + attributes + ">" + stops + "</linearGradient>";
}

// The expected pixels keep clear of the colour change. For x1 = 0 and x2 = 4 in user space it lies
// at 2, so pixel 1 is red, 3 is blue, and 9, beyond the vector, keeps the last colour. The
// rotation about (.5, .5) turns the default vector into one from (1, 0) to (1, 1), hence red above
// blue. In the case with decreasing offsets, the blue stop at .2 is raised to .5 and makes a hard
// change there.
TEST(GradientPixels, LinearGradientsFollowTheirVector) {
  const std::string square = "<rect width='10' height='10' fill='url(#g)'/>";
  ExpectPixels({
      {"horizontal by default", (Linear("") + square).c_str(), {{2, 5, Red}, {7, 5, Blue}}},
      {"vertical when x1 equals x2", (Linear("x1='50%' x2='50%' y2='1'") + square).c_str(),
       {{5, 2, Red}, {5, 7, Blue}, {0, 1, Red}, {9, 8, Blue}}},
      {"reversed", (Linear("x1='1' x2='0'") + square).c_str(), {{2, 5, Blue}, {7, 5, Red}}},
      {"a zero-length vector paints the last stop", (Linear("x1='.3' x2='.3'") + square).c_str(),
       {{1, 1, Blue}, {8, 8, Blue}}},
      {"user-space coordinates", (Linear("gradientUnits='userSpaceOnUse' x1='0' x2='4'") + square).c_str(),
       {{1, 5, Red}, {3, 5, Blue}, {9, 5, Blue}}},
      {"gradientTransform applies in the box", (Linear("gradientTransform='rotate(90 .5 .5)'") + square).c_str(),
       {{5, 2, Red}, {5, 7, Blue}}},
      {"without stops nothing is painted", (Linear("", "") + square).c_str(), {{5, 5, None}}},
      {"one stop paints its colour", (Linear("", "<stop offset='.7' stop-color='blue'/>") + square).c_str(),
       {{1, 5, Blue}, {8, 5, Blue}}},
      {"stops only from stop elements, offsets never decreasing",
       (Linear("", "<stop offset='.5' stop-color='red'/><rect/><stop offset='.2' stop-color='blue'/>") + square).c_str(),
       {{2, 5, Red}, {7, 5, Blue}}},
      {"a zero-size box paints nothing", (Linear("") + "<rect width='10' height='0' fill='url(#g)' stroke='url(#g)'/>").c_str(),
       {{5, 0, None}}},
  });
}

// Pixel (12, 1) is the one that tells the two constructions apart. Its centre is (.625, .15) in
// box fractions, which gives (.625 + .15) / 2 = .39, red. Projected in user space onto the vector
// (20, 10) it would give (12.5 * 20 + 1.5 * 10) / 500 = .53, blue.
TEST(GradientPixels, BoundingBoxGradientsAreBuiltInTheBox) {
  // On a 20 x 10 box the diagonal gradient's middle runs along the box's
  // other diagonal, from (20, 0) to (0, 10); perpendicular to the vector in
  // user space it would pass (12, 1) on the blue side.
  ExpectPixels({
      {"diagonal across a wide box",
       (Linear("x2='1' y2='1'") + "<rect width='20' height='10' fill='url(#g)'/>").c_str(),
       {{12, 1, Red}, {2, 2, Red}, {8, 8, Blue}, {18, 8, Blue}},
       20, 10},
  });
}

// The vector covers x from 0 to 5 and changes colour at 2.5. Pixel 6 has its centre at 6.5, which
// is .3 into the second run: red when repeated, but mirrored to .7 and so blue when reflected.
// Pixel 8 is at .7 and gives the opposite pair.
TEST(GradientPixels, SpreadMethodsContinueTheGradient) {
  const std::string square = "<rect width='10' height='10' fill='url(#g)'/>";
  ExpectPixels({
      {"pad keeps the end colours", (Linear("x2='.5'") + square).c_str(),
       {{1, 5, Red}, {3, 5, Blue}, {6, 5, Blue}, {8, 5, Blue}}},
      {"repeat starts again", (Linear("x2='.5' spreadMethod='repeat'") + square).c_str(),
       {{1, 5, Red}, {3, 5, Blue}, {6, 5, Red}, {8, 5, Blue}}},
      {"reflect mirrors", (Linear("x2='.5' spreadMethod='reflect'") + square).c_str(),
       {{1, 5, Red}, {3, 5, Blue}, {6, 5, Blue}, {8, 5, Red}}},
  });
}

// By default the radius is half the box, so the colour changes 2.5 pixels from the centre (5, 5).
// Pixel (5, 1) is about 3.5 away and blue. For the focal point outside the circle only corners
// beyond the circle are checked, where the last colour continues.
TEST(GradientPixels, RadialGradients) {
  const std::string square = "<rect width='10' height='10' fill='url(#g)'/>";
  const auto radial = [](const std::string& attributes) {
    return "<radialGradient id='g' " + attributes + ">" + HardStops + "</radialGradient>";
  };
  ExpectPixels({
      {"circle in the box", (radial("") + square).c_str(), {{5, 5, Red}, {4, 4, Red}, {5, 1, Blue}, {0, 0, Blue}}},
      {"user-space centre and radius", (radial("gradientUnits='userSpaceOnUse' cx='2' cy='2' r='4'") + square).c_str(),
       {{2, 2, Red}, {6, 6, Blue}, {9, 1, Blue}}},
      {"a focal point outside the circle is moved onto it", (radial("fx='-2' fy='.5'") + square).c_str(),
       {{9, 9, Blue}, {0, 0, Blue}}},
  });
}

// The tile is red in its upper left 2 x 2 pixels and empty elsewhere, so a pixel is red when both
// (x - offset) mod 4 and (y - offset) mod 4 are below 2. Offsets of -3 and -7 are both 1 modulo 4,
// which is why they give the picture of x = 1, y = 1. At half opacity, alpha and premultiplied red
// are both 0x80.
TEST(PatternPixels, TilesRepeatUprightFromTheirOffset) {
  const std::string tile =
      "<pattern id='p' patternUnits='userSpaceOnUse' width='4' height='4' %s>"
      "<rect width='2' height='2' fill='red'/></pattern><rect width='10' height='10' fill='url(#p)'/>";
  // Works on a copy, so each case starts from the unfilled tile. The placeholder is replaced as
  // plain text, not by printf, and must be present: replace throws when find returns npos.
  const auto with = [&tile](const std::string& attributes) {
    std::string s = tile;
    s.replace(s.find("%s"), 2, attributes);
    return s;
  };
  ExpectPixels({
      {"tiles from the origin", with("").c_str(),
       {{0, 0, Red}, {1, 1, Red}, {2, 2, None}, {3, 0, None}, {4, 4, Red}, {5, 9, Red}, {6, 6, None}}},
      {"x and y move the tiles", with("x='1' y='1'").c_str(), {{0, 0, None}, {1, 1, Red}, {2, 2, Red}, {3, 3, None}}},
      {"negative x and y too", with("x='-3' y='-7'").c_str(), {{0, 0, None}, {1, 1, Red}, {5, 5, Red}, {3, 3, None}}},
      {"patternTransform", with("patternTransform='translate(2 0)'").c_str(), {{0, 0, None}, {2, 0, Red}, {3, 1, Red}}},
      {"fill-opacity reaches the tile",
       "<pattern id='p' patternUnits='userSpaceOnUse' width='4' height='4'><rect width='2' height='2' fill='red'/>"
       "</pattern><rect width='10' height='10' fill='url(#p)' fill-opacity='.5'/>",
       {{0, 0, 0x80800000}, {2, 2, None}}},
      {"a tile arrives upright",
       "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'><rect width='10' height='3' "
       "fill='blue'/></pattern><rect width='10' height='10' fill='url(#p)'/>",
       {{5, 1, Blue}, {5, 8, None}}},
  });
}

// Tile size and content have separate units. In the first case .5 means 5 pixels while the 5 x 5
// content stays in user units and fills the tile, so everything is red. In the second the content
// scales too: .3 of the box is 3 pixels, so pixel 1 is blue and pixel 6 empty.
TEST(PatternPixels, BoundingBoxUnitsAndContentUnits) {
  ExpectPixels({
      {"a tile of half the box",
       "<pattern id='p' width='.5' height='.5'><rect width='5' height='5' fill='red'/></pattern>"
       "<rect width='10' height='10' fill='url(#p)'/>",
       {{1, 1, Red}, {6, 6, Red}, {6, 1, Red}}},
      {"content in box fractions",
       "<pattern id='p' width='1' height='1' patternContentUnits='objectBoundingBox'>"
       "<rect width='.3' height='1' fill='blue'/></pattern><rect width='10' height='10' fill='url(#p)'/>",
       {{1, 5, Blue}, {6, 5, None}}},
  });
}

// Only the shape that closes the cycle goes unpainted; the rest of the tile must still arrive.
// With a and b, the rectangle in b that refers back to a is empty, and the blue half of b shows
// through a.
TEST(PatternPixels, PatternsReferringToThemselvesPaintNothingThere) {
  ExpectPixels({
      {"a pattern whose content is filled with itself",
       "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'>"
       "<rect width='5' height='10' fill='url(#p)'/><rect x='5' width='5' height='10' fill='red'/></pattern>"
       "<rect width='10' height='10' fill='url(#p)'/>",
       {{2, 5, None}, {7, 5, Red}}},
      {"two patterns filled with each other",
       "<pattern id='a' patternUnits='userSpaceOnUse' width='10' height='10'>"
       "<rect width='10' height='10' fill='url(#b)'/></pattern>"
       "<pattern id='b' patternUnits='userSpaceOnUse' width='10' height='10'>"
       "<rect width='5' height='10' fill='url(#a)'/><rect x='5' width='5' height='10' fill='blue'/></pattern>"
       "<rect width='10' height='10' fill='url(#a)'/>",
       {{2, 5, None}, {7, 5, Blue}}},
      {"a tile of zero size paints nothing",
       "<pattern id='p' width='0' height='10'><rect width='10' height='10' fill='red'/></pattern>"
       "<rect width='10' height='10' fill='url(#p)'/>",
       {{5, 5, None}}},
  });
}

}  // namespace
}  // namespace qb
