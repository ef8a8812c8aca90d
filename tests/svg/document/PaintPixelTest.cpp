// Small hand-written documents painted through the GDI+ canvas onto a
// 32-bit DIB, with the pixels they must give spelled out (premultiplied
// 0xAARRGGBB; 0 is transparent).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "render/qbSVGGDIPCanvas.h"
#include "svg/document/qbSVGBase.h"

namespace qb {
namespace {

// The document painted onto a transparent 32-bit W x H bitmap.
class TPainted {
public:
  // Everything happens in the constructor: the document is loaded, painted and destroyed here, and
  // just the bitmap outlives it for At to read.
  TPainted(const std::string& body, int w = 10, int h = 10) : FBitmap(w, h) {
    // The format is set before painting because the pixels are read back as 32-bit values with an
    // alpha byte.
    FBitmap.SetPixelFormat(pf32bit);
    TSVGRootObj root(&TSVGGDIPCanvasClass::Instance());
    // The target rectangle has the size that the root element declares below, so one user unit is
    // one pixel and the cases can name pixels by their SVG coordinates.
    root.SetExternalBounds({0, 0, static_cast<float>(w), static_cast<float>(h)});
    root.LoadFromText("<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) + "' height='" +
                      std::to_string(h) + "'>" + body + "</svg>");
    root.PaintTo(FBitmap.Canvas().Handle());
  }
  // ScanLine finds the row, so y counts from the top whichever way the rows are stored. Nothing
  // checks the range: x and y must lie inside the bitmap.
  uint32_t At(int x, int y) { return reinterpret_cast<const uint32_t*>(FBitmap.ScanLine(y))[x]; }

private:
  TBitmap FBitmap;
};

struct TPixel {
  int X, Y;
  uint32_t Color;
};

struct TCase {
  const char* Behaviour;
  const char* Body;
  // Pixels that are not listed here are not checked.
  std::vector<TPixel> Pixels;
};

TEST(SVGPaintPixels, SmallDocumentsGiveTheirPixels) {
  // In the bounding-box case a quarter of the 8-unit box is 2 wide, and the clip path's own
  // transform moves it to x 4 to 6, so pixel 5 is blue while 1 and 7 stay clear. Half-opaque white
  // has alpha 0x80, and premultiplying brings the colour channels down to the same value.
  const TCase cases[] = {
      {"a filled rectangle covers its pixels only",
       "<rect x='2' y='2' width='4' height='4' fill='red'/>",
       {{3, 3, 0xFFFF0000}, {5, 5, 0xFFFF0000}, {7, 7, 0}, {1, 1, 0}}},
      {"a clip path keeps the left half",
       "<clipPath id='c'><rect width='5' height='10'/></clipPath>"
       "<rect width='10' height='10' fill='blue' clip-path='url(#c)'/>",
       {{2, 5, 0xFF0000FF}, {7, 5, 0}}},
      {"a bounding-box clip path with its own transform",
       "<clipPath id='c' clipPathUnits='objectBoundingBox' transform='translate(4 0)'>"
       "<rect width='0.25' height='1'/></clipPath>"
       "<rect x='0' y='0' width='8' height='10' fill='blue' clip-path='url(#c)'/>",
       {{1, 5, 0}, {5, 5, 0xFF0000FF}, {7, 5, 0}}},
      {"a use paints its copy at x",
       "<defs><rect id='s' width='2' height='2' fill='lime'/></defs><use href='#s' x='6'/>",
       {{7, 1, 0xFF00FF00}, {1, 1, 0}}},
      {"a dash list with a negative entry draws solid",
       "<line x1='0' y1='5' x2='10' y2='5' stroke='black' stroke-width='2' stroke-dasharray='2 -1'/>",
       {{0, 4, 0xFF000000}, {3, 4, 0xFF000000}, {6, 5, 0xFF000000}, {9, 5, 0xFF000000}}},
      {"a stroke of width 0 draws nothing",
       "<rect x='1' y='1' width='8' height='8' fill='none' stroke='red' stroke-width='0'/>",
       {{1, 1, 0}, {1, 5, 0}, {8, 8, 0}, {5, 1, 0}}},
      {"a missing reference takes its fallback colour",
       "<rect width='10' height='10' fill='url(#missing) red'/>", {{5, 5, 0xFFFF0000}}},
      {"group opacity reaches the leaves",
       "<g opacity='0.5'><rect width='10' height='10' fill='white'/></g>", {{5, 5, 0x80808080}}},
      {"a switch paints one child", "<switch><rect width='10' height='10' fill='red'/><rect width='10' height='10' "
                                    "fill='blue'/></switch>",
       {{5, 5, 0xFFFF0000}}},
      {"a rect of width 0 paints nothing, not even its stroke",
       "<rect x='5' y='0' width='0' height='10' stroke='red' stroke-width='4'/>", {{5, 5, 0}}},
  };
  for (const TCase& c : cases) {
    TPainted painted(c.Body);
    for (const TPixel& p : c.Pixels) {
      const uint32_t got = painted.At(p.X, p.Y);
      // One step of rounding either way in each channel.
      bool close = true;
      // The channels are compared one at a time, since a difference between the whole words would
      // let a carry from one channel disturb the next. All four must be within one step.
      for (int shift : {0, 8, 16, 24})
        close = close && std::abs(int((got >> shift) & 0xFF) - int((p.Color >> shift) & 0xFF)) <= 1;
      // The coordinates are printed before std::hex takes effect, which then stays on for both
      // colours.
      EXPECT_TRUE(close) << c.Behaviour << ": pixel (" << p.X << ", " << p.Y << ") is " << std::hex << got
                         << ", not " << p.Color;
    }
  }
}

}  // namespace
}  // namespace qb
