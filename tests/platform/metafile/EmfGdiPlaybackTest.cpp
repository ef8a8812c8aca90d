// Playback of EMF GDI records from small handmade metafiles: stock
// objects, extreme world transforms, raster operations of pens, brushes
// and blits, region records and clip modes, POLYDRAW, and text output
// (opaque rectangles, the text records, alignment, justification, mapping
// modes, the Symbol character set).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/FontCatalog.h"
#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/gdiplus/GdipFontFace.h"
#include "platform/metafile/MetafileTestUtil.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Unicode.h"
#include "platform/vcl/PngCodec.h"

namespace qb::test {
namespace {

using namespace qb::gdiplus;

constexpr int kSize = 40;  // pictures are kSize x kSize pixels, 1 logical unit = 1 pixel

// A metafile assembled record by record (32-bit words).
class EmfBytes {
public:
  EmfBytes() {
    // EMR_HEADER for a 1000 x 1000 pixel, 250 x 250 mm device (4 px/mm):
    // a frame of 25 hundredths of a millimetre per pixel.
    Add(1, {0, 0, kSize - 1, kSize - 1, 0, 0, kSize * 25 - 1, kSize * 25 - 1, 0x464D4520, 0x10000, 0, 0, 16, 0, 0, 0, 0,
            1000, 1000, 250, 250});
  }
  EmfBytes& Add(uint32_t type, std::vector<int32_t> words) {
    Put(type), Put(static_cast<uint32_t>(8 + words.size() * 4));
    for (int32_t w : words) Put(static_cast<uint32_t>(w));
    ++FRecords;
    return *this;
  }
  // A record whose body is raw bytes (padded to whole words).
  EmfBytes& AddBytes(uint32_t type, std::vector<uint8_t> body) {
    while (body.size() % 4) body.push_back(0);
    Put(type), Put(static_cast<uint32_t>(8 + body.size()));
    FBytes.insert(FBytes.end(), body.begin(), body.end());
    ++FRecords;
    return *this;
  }
  // Played into a white 32-bit bitmap stored top-down (or from the bottom).
  Pixels Play(metafile::PlaybackStats* stats = nullptr, bool bottomUp = false) {
    gdi::HENHMETAFILE h = Handle();
    if (!h) return {};
    Pixels p = PlayToPixels(h, kSize, kSize, stats, 0xFFFFFFFF, bottomUp);
    gdi::DeleteEnhMetaFile(h);
    return p;
  }

private:
  gdi::HENHMETAFILE Handle() const {
    std::vector<uint8_t> b = FBytes;
    const uint32_t eof[5] = {14, 20, 0, 16, 20};
    for (uint32_t w : eof)
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(w >> (8 * k)));
    const uint32_t size = static_cast<uint32_t>(b.size()), records = FRecords + 1;
    std::memcpy(b.data() + 48, &size, 4);
    std::memcpy(b.data() + 52, &records, 4);
    gdi::HENHMETAFILE h = gdi::SetEnhMetaFileBits(size, b.data());
    EXPECT_TRUE(h);
    return h;
  }
  void Put(uint32_t v) {
    for (int k = 0; k < 4; ++k) FBytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  std::vector<uint8_t> FBytes;
  uint32_t FRecords = 0;
};

// Record types and constants used below.
enum : uint32_t {
  kSetWindowExt = 9, kSetViewportExt = 11, kSetMapMode = 17, kSetBkMode = 18, kSetRop2 = 20, kSetTextAlign = 22,
  kSetTextColor = 24, kSetBkColor = 25, kMoveTo = 27, kSetWorld = 35, kSelect = 37, kCreatePen = 38,
  kCreateBrush = 39, kRectangle = 43, kPolyDraw = 56, kFillRgn = 71, kFrameRgn = 72, kInvertRgn = 73,
  kPaintRgn = 74, kExtSelectClipRgn = 75, kBitBlt = 76, kMaskBlt = 78, kPlgBlt = 79, kExtCreateFont = 82,
  kExtTextOutW = 84, kCreateMonoBrush = 93, kPolyTextOutW = 97, kSmallTextOut = 108, kSetTextJustification = 120,
};
constexpr int32_t kStock = static_cast<int32_t>(0x80000000u);
constexpr int32_t kBlackBrush = kStock | 4, kNullPen = kStock | 8, kWhiteBrush = kStock;

int32_t Float(float f) {
  int32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
// A solid brush of `color` (COLORREF 0x00BBGGRR) created as object `index` and selected, with the null pen.
void SolidBrush(EmfBytes& e, int32_t index, uint32_t color) {
  e.Add(kCreateBrush, {index, 0, static_cast<int32_t>(color), 0}).Add(kSelect, {index}).Add(kSelect, {kNullPen});
}
// RGNDATA of rectangles.
std::vector<int32_t> Region(std::vector<std::vector<int32_t>> rects) {
  std::vector<int32_t> out = {32, 1, static_cast<int32_t>(rects.size()), static_cast<int32_t>(rects.size() * 16), 0, 0,
                              kSize, kSize};
  for (const auto& r : rects) out.insert(out.end(), r.begin(), r.end());
  return out;
}
// A BI_RGB 32-bit DIB (header then pixels) of `w` x `h` pixels of one colour, or of a per-pixel function.
template <typename F>
std::vector<int32_t> Dib(int w, int h, F colorAt) {
  std::vector<int32_t> out = {40, w, -h, 1 | (32 << 16), 0, w * h * 4, 0, 0, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(static_cast<int32_t>(colorAt(x, y)));
  return out;
}
// EMR_BITBLT of a kSize square DIB (`dib` words) at (0, 0) under `rop`.
void BitBlt(EmfBytes& e, uint32_t rop, const std::vector<int32_t>& dib) {
  std::vector<int32_t> w = {0, 0, kSize, kSize, 0, 0, kSize, kSize, static_cast<int32_t>(rop), 0, 0};
  const int32_t one = Float(1);
  w.insert(w.end(), {one, 0, 0, one, 0, 0, 0, 0});  // xform, BkColorSrc, iUsageSrc
  const int32_t offBmi = 8 + 4 * (static_cast<int32_t>(w.size()) + 4);
  w.insert(w.end(), {offBmi, 40, offBmi + 40, static_cast<int32_t>(dib.size() * 4 - 40)});
  w.insert(w.end(), dib.begin(), dib.end());
  e.Add(kBitBlt, w);
}
uint32_t At(const Pixels& p, int x, int y) { return Rgb(p.At(x, y)); }

TEST(EmfGdiPlayback, StockObjectsAreTheOnesSelected) {
  EmfBytes e;
  e.Add(kSelect, {kBlackBrush}).Add(kSelect, {kNullPen}).Add(kRectangle, {5, 5, 20, 20});
  e.Add(kSelect, {kStock | 2}).Add(kRectangle, {20, 5, 35, 20});  // GRAY_BRUSH
  const Pixels p = e.Play();
  EXPECT_EQ(At(p, 10, 10), 0x000000u);
  EXPECT_EQ(At(p, 27, 10), 0x808080u);
  EXPECT_EQ(At(p, 10, 30), 0xFFFFFFu);
}

TEST(EmfGdiPlayback, WorldTransformsOfExtremeScaleAreKept) {
  // 1e-7 times coordinates of 1e8: the rectangle covers (10,10)-(30,30).
  EmfBytes e;
  e.Add(kSetWorld, {Float(1e-7f), 0, 0, Float(1e-7f), 0, 0});
  SolidBrush(e, 1, 0x0000FF);
  e.Add(kRectangle, {100000000, 100000000, 300000000, 300000000});
  const Pixels p = e.Play();
  EXPECT_EQ(At(p, 20, 20), 0xFF0000u);
  EXPECT_EQ(At(p, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(At(p, 35, 35), 0xFFFFFFu);
}

TEST(EmfGdiPlayback, BinaryRasterOperationsCombinePenAndBrushWithThePixels) {
  // A red square (0,0)-(40,20) under a rectangle (10,0)-(30,40) in the brush colour.
  struct Case {
    const char* name;
    int32_t rop2;
    uint32_t brush;     // COLORREF
    uint32_t overRed;   // 0xRRGGBB where the rectangle covers red
    uint32_t overWhite; // ... and white
  };
  const Case cases[] = {
      {"R2_NOT", 6, 0x000000, 0x00FFFF, 0x000000},      {"R2_XORPEN", 7, 0xFF0000, 0xFF00FF, 0xFFFF00},
      {"R2_MASKPEN", 9, 0x00FFFF, 0xFF0000, 0xFFFF00},  {"R2_MERGEPEN", 15, 0xFF0000, 0xFF00FF, 0xFFFFFF},
      {"R2_NOP", 11, 0x000000, 0xFF0000, 0xFFFFFF},     {"R2_NOTCOPYPEN", 4, 0xFFFF00, 0xFF0000, 0xFF0000},
      {"R2_BLACK", 1, 0xFFFFFF, 0x000000, 0x000000},    {"R2_MERGENOTPEN", 12, 0xFFFFFF, 0xFF0000, 0xFFFFFF},
      {"R2_COPYPEN", 13, 0x00FF00, 0x00FF00, 0x00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBytes e;
    SolidBrush(e, 1, 0x0000FF);
    e.Add(kRectangle, {0, 0, 40, 20});
    SolidBrush(e, 2, c.brush);
    e.Add(kSetRop2, {c.rop2}).Add(kRectangle, {10, 0, 30, 40});
    const Pixels p = e.Play();
    EXPECT_EQ(At(p, 20, 10), c.overRed);
    EXPECT_EQ(At(p, 20, 30), c.overWhite);
    EXPECT_EQ(At(p, 5, 10), 0xFF0000u);   // outside: untouched
    EXPECT_EQ(At(p, 5, 30), 0xFFFFFFu);
  }
}

TEST(EmfGdiPlayback, TernaryRasterOperationsOfBlits) {
  // The left half of the picture is red before the blit; the brush is blue;
  // the source is green (0x00FF00).
  struct Case {
    const char* name;
    uint32_t rop;
    bool source;
    uint32_t overRed, overWhite;
  };
  const Case cases[] = {
      {"DSTINVERT", 0x00550009, false, 0x00FFFF, 0x000000},  {"BLACKNESS", 0x00000042, false, 0x000000, 0x000000},
      {"WHITENESS", 0x00FF0062, false, 0xFFFFFF, 0xFFFFFF},  {"PATINVERT", 0x005A0049, false, 0xFF00FF, 0xFFFF00},
      {"SRCAND", 0x008800C6, true, 0x000000, 0x00FF00},      {"SRCPAINT", 0x00EE0086, true, 0xFFFF00, 0xFFFFFF},
      {"SRCINVERT", 0x00660046, true, 0xFFFF00, 0xFF00FF},   {"NOTSRCCOPY", 0x00330008, true, 0xFF00FF, 0xFF00FF},
      {"MERGECOPY", 0x00C000CA, true, 0x000000, 0x000000},   {"SRCERASE", 0x00440328, true, 0x00FF00, 0x000000},
      {"MERGEPAINT", 0x00BB0226, true, 0xFF00FF, 0xFFFFFF},  {"SRCCOPY", 0x00CC0020, true, 0x00FF00, 0x00FF00},
  };
  const std::vector<int32_t> green = Dib(kSize, kSize, [](int, int) { return 0x0000FF00u; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBytes e;
    SolidBrush(e, 1, 0x0000FF);
    e.Add(kRectangle, {0, 0, 20, 40});
    SolidBrush(e, 2, 0xFF0000);
    if (c.source)
      BitBlt(e, c.rop, green);
    else
      e.Add(kBitBlt, {0, 0, kSize, kSize, 0, 0, kSize, kSize, static_cast<int32_t>(c.rop), 0, 0, Float(1), 0, 0,
                      Float(1), 0, 0, 0, 0, 0, 0, 0, 0});
    const Pixels p = e.Play();
    EXPECT_EQ(At(p, 10, 20), c.overRed);
    EXPECT_EQ(At(p, 30, 20), c.overWhite);
  }
}

TEST(EmfGdiPlayback, MonochromeBrushesPaintInTheTextAndBackgroundColoursOfTheirDrawing) {
  // A 2 x 2 checkerboard of 1-bit pixels whose own colour table (grey, grey)
  // is not what paints: clear bits take the text colour, set bits the
  // background colour current when each rectangle is drawn.
  EmfBytes e;
  const std::vector<int32_t> dib = {40, 2, 2, 1 | (1 << 16), 0, 8, 0, 0, 2, 0, 0x808080, 0x808080,
                                    static_cast<int32_t>(0x80), static_cast<int32_t>(0x40)};
  std::vector<int32_t> w = {1, 0, 32, 48, 80, 8};
  w.insert(w.end(), dib.begin(), dib.end());
  e.Add(kCreateMonoBrush, w).Add(kSelect, {1}).Add(kSelect, {kNullPen});
  e.Add(kSetTextColor, {0x0000FF}).Add(kSetBkColor, {0xFF0000}).Add(kRectangle, {0, 0, 20, kSize});
  e.Add(kSetTextColor, {0x00FF00}).Add(kRectangle, {20, 0, kSize, kSize});
  const Pixels p = e.Play();
  int texts[2] = {0, 0}, backs[2] = {0, 0};
  for (int y = 4; y < 36; ++y)
    for (int x = 2; x < 38; ++x) {
      if (x >= 19 && x <= 22) continue;  // the rectangles' shared, anti-aliased edge
      const int half = x < 20 ? 0 : 1;
      const uint32_t text = half ? 0x00FF00u : 0xFF0000u, c = At(p, x, y);
      ASSERT_TRUE(c == text || c == 0x0000FFu) << x << "," << y << ": " << std::hex << c;
      ++(c == text ? texts : backs)[half];
    }
  // A checkerboard: as many pixels of each colour, give or take the
  // columns and rows the picture's scale repeats.
  for (int half = 0; half < 2; ++half) {
    EXPECT_GT(texts[half], backs[half] * 3 / 4) << half;
    EXPECT_GT(backs[half], texts[half] * 3 / 4) << half;
  }
}

TEST(EmfGdiPlayback, MaskBltPicksTheRasterOperationByTheMask) {
  // Source green; the mask is white on its left half: there the source is
  // copied (foreground SRCCOPY), elsewhere the destination stays (background D).
  const std::vector<int32_t> green = Dib(kSize, kSize, [](int, int) { return 0x0000FF00u; });
  const std::vector<int32_t> mask = Dib(kSize, kSize, [](int x, int) { return x < 20 ? 0x00FFFFFFu : 0u; });
  std::vector<int32_t> w = {0, 0, kSize, kSize, 0, 0, kSize, kSize, static_cast<int32_t>(0xAACC0020u), 0, 0};
  w.insert(w.end(), {Float(1), 0, 0, Float(1), 0, 0, 0, 0});
  const int32_t header = 8 + 4 * (static_cast<int32_t>(w.size()) + 11);
  const int32_t srcBits = static_cast<int32_t>(green.size() * 4 - 40);
  w.insert(w.end(), {header, 40, header + 40, srcBits, 0, 0, 0, header + 40 + srcBits, 40, header + 80 + srcBits,
                     static_cast<int32_t>(mask.size() * 4 - 40)});
  w.insert(w.end(), green.begin(), green.end());
  w.insert(w.end(), mask.begin(), mask.end());
  EmfBytes e;
  SolidBrush(e, 1, 0x0000FF);
  e.Add(kRectangle, {0, 0, 40, 40});
  e.Add(kMaskBlt, w);
  const Pixels p = e.Play();
  EXPECT_EQ(At(p, 10, 20), 0x00FF00u);
  EXPECT_EQ(At(p, 30, 20), 0xFF0000u);
}

TEST(EmfGdiPlayback, DibsHoldingPngFilesAreDrawn) {
  // EMR_STRETCHDIBITS of a 2 x 2 red PNG (BI_PNG) stretched over (10,10)-(30,30).
  TPngData png;
  png.Header.Width = png.Header.Height = 2, png.Header.ColorType = COLOR_RGB;
  png.Image.Allocate(2, 2, 24, "test image");
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) png.Image.Row(y)[3 * x + 2] = 0xFF;  // B, G, R
  TMemoryStream stream;
  EncodePng(png, stream);
  std::vector<uint8_t> bits(stream.Memory(), stream.Memory() + stream.Size());
  while (bits.size() % 4) bits.push_back(0);
  const int32_t size = static_cast<int32_t>(stream.Size());
  std::vector<int32_t> w = {0, 0, kSize, kSize, 10, 10, 0, 0, 2, 2, 80, 40, 120, size, 0, 0x00CC0020, 20, 20};
  w.insert(w.end(), {40, 2, -2, 1, 5 /* BI_PNG */, size, 0, 0, 0, 0});
  for (size_t i = 0; i < bits.size(); i += 4) {
    int32_t v;
    std::memcpy(&v, bits.data() + i, 4);
    w.push_back(v);
  }
  EmfBytes e;
  e.Add(81, w);
  metafile::PlaybackStats stats;
  const Pixels p = e.Play(&stats);
  EXPECT_EQ(stats.Skipped, 0);
  EXPECT_EQ(At(p, 20, 20), 0xFF0000u);
  EXPECT_EQ(At(p, 5, 5), 0xFFFFFFu);
}

TEST(EmfGdiPlayback, PlgBltDrawsIntoTheParallelogram) {
  const std::vector<int32_t> green = Dib(4, 4, [](int, int) { return 0x0000FF00u; });
  // Destination: the triangle-free parallelogram (10,10) (30,10) (0,30).
  std::vector<int32_t> w = {0, 0, kSize, kSize, 10, 10, 30, 10, 0, 30, 0, 0, 4, 4};
  w.insert(w.end(), {Float(1), 0, 0, Float(1), 0, 0, 0, 0});
  const int32_t header = 8 + 4 * (static_cast<int32_t>(w.size()) + 11);
  w.insert(w.end(), {header, 40, header + 40, 64, 0, 0, 0, 0, 0, 0, 0});
  w.insert(w.end(), green.begin(), green.end());
  EmfBytes e;
  e.Add(kPlgBlt, w);
  const Pixels p = e.Play();
  EXPECT_EQ(At(p, 15, 20), 0x00FF00u);  // inside
  EXPECT_EQ(At(p, 28, 28), 0xFFFFFFu);  // right of the slanted edge
  EXPECT_EQ(At(p, 15, 5), 0xFFFFFFu);
}

TEST(EmfGdiPlayback, RegionRecordsFillFrameInvertAndPaint) {
  EmfBytes e;
  // Object 1: a blue brush for FILLRGN and FRAMERGN; the selected brush (red) paints.
  e.Add(kCreateBrush, {1, 0, 0xFF0000, 0});
  SolidBrush(e, 2, 0x0000FF);
  std::vector<int32_t> fill = {0, 0, 10, 10, 48, 1};
  const std::vector<int32_t> a = Region({{0, 0, 10, 10}});
  fill.insert(fill.end(), a.begin(), a.end());
  e.Add(kFillRgn, fill);
  std::vector<int32_t> frame = {20, 0, 40, 20, 48, 1, 3, 3};
  const std::vector<int32_t> b = Region({{20, 0, 40, 20}});
  frame.insert(frame.end(), b.begin(), b.end());
  e.Add(kFrameRgn, frame);
  std::vector<int32_t> paint = {0, 20, 20, 40, 48};
  const std::vector<int32_t> c = Region({{0, 20, 20, 40}});
  paint.insert(paint.end(), c.begin(), c.end());
  e.Add(kPaintRgn, paint);
  std::vector<int32_t> invert = {10, 30, 30, 40, 48};
  const std::vector<int32_t> d = Region({{10, 30, 30, 40}});
  invert.insert(invert.end(), d.begin(), d.end());
  e.Add(kInvertRgn, invert);
  for (const Pixels& p : {e.Play(), e.Play(nullptr, true)}) {
  EXPECT_EQ(At(p, 5, 5), 0x0000FFu);    // filled with object 1
  EXPECT_EQ(At(p, 21, 10), 0x0000FFu);  // frame
  EXPECT_EQ(At(p, 30, 10), 0xFFFFFFu);  // inside the frame
  EXPECT_EQ(At(p, 5, 25), 0xFF0000u);   // painted with the selected brush
  EXPECT_EQ(At(p, 15, 35), 0x00FFFFu);  // painted red, then inverted
  EXPECT_EQ(At(p, 25, 35), 0x000000u);  // white inverted
  EXPECT_EQ(At(p, 5, 15), 0xFFFFFFu);
  }
}

TEST(EmfGdiPlayback, ClipRegionsCombineInEveryMode) {
  // Clip A = (0,0)-(20,40) by RGN_COPY, then B = (10,0)-(30,40) in the mode;
  // a black fill of the whole picture shows the result.
  struct Case {
    const char* name;
    int32_t mode;
    bool onlyA, both, onlyB, neither;
  };
  const Case cases[] = {
      {"RGN_AND", 1, false, true, false, false}, {"RGN_OR", 2, true, true, true, false},
      {"RGN_XOR", 3, true, false, true, false},  {"RGN_DIFF", 4, true, false, false, false},
      {"RGN_COPY", 5, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBytes e;
    std::vector<int32_t> first = {0, 5};
    const std::vector<int32_t> a = Region({{0, 0, 20, 40}});
    first[0] = static_cast<int32_t>(a.size() * 4);
    first.insert(first.end(), a.begin(), a.end());
    e.Add(kExtSelectClipRgn, first);
    std::vector<int32_t> second = {0, c.mode};
    const std::vector<int32_t> b = Region({{10, 0, 30, 40}});
    second[0] = static_cast<int32_t>(b.size() * 4);
    second.insert(second.end(), b.begin(), b.end());
    e.Add(kExtSelectClipRgn, second);
    e.Add(kSelect, {kBlackBrush}).Add(kSelect, {kNullPen}).Add(kRectangle, {0, 0, 41, 41});
    const Pixels p = e.Play();
    EXPECT_EQ(At(p, 5, 20) == 0, c.onlyA);
    EXPECT_EQ(At(p, 15, 20) == 0, c.both);
    EXPECT_EQ(At(p, 25, 20) == 0, c.onlyB);
    EXPECT_EQ(At(p, 35, 20) == 0, c.neither);
  }
  // A null region with RGN_COPY removes the clip.
  EmfBytes e;
  const std::vector<int32_t> a = Region({{0, 0, 20, 40}});
  std::vector<int32_t> first = {static_cast<int32_t>(a.size() * 4), 5};
  first.insert(first.end(), a.begin(), a.end());
  e.Add(kExtSelectClipRgn, first).Add(kExtSelectClipRgn, {0, 5});
  e.Add(kSelect, {kBlackBrush}).Add(kSelect, {kNullPen}).Add(kRectangle, {0, 0, 41, 41});
  EXPECT_EQ(At(e.Play(), 35, 20), 0u);
}

TEST(EmfGdiPlayback, PolyDrawMovesDrawsAndClosesFigures) {
  // A triangle (5,5) (35,5) (5,35) closed back to its start, from POINTL points and types.
  std::vector<int32_t> w = {0, 0, kSize, kSize, 3, 5, 5, 35, 5, 5, 35};
  w.push_back(0x06 | (0x02 << 8) | ((0x02 | 0x01) << 16));
  EmfBytes e;
  e.Add(kPolyDraw, w);
  const Pixels p = e.Play();
  EXPECT_NE(At(p, 20, 5), 0xFFFFFFu);  // top edge
  EXPECT_NE(At(p, 5, 20), 0xFFFFFFu);  // closing edge
  EXPECT_NE(At(p, 20, 20), 0xFFFFFFu); // the slanted edge
  EXPECT_EQ(At(p, 12, 12), 0xFFFFFFu); // inside: not filled
}

// ---- text
// An EXTCREATEFONTINDIRECTW of `face` (`height` logical units, charset) as object 3, selected.
void Font(EmfBytes& e, const std::u16string& face, int32_t height, int32_t charset = 0, int32_t width = 0) {
  std::vector<int32_t> w = {3, height, width, 0, 0, 400, static_cast<int32_t>(static_cast<uint32_t>(charset) << 24), 0};
  std::vector<char16_t> name(32, 0);
  for (size_t i = 0; i < face.size() && i < 31; ++i) name[i] = face[i];
  for (size_t i = 0; i < 32; i += 2) w.push_back(static_cast<int32_t>(name[i] | (uint32_t{name[i + 1]} << 16)));
  w.resize((332 - 8) / 4, 0);  // the full LOGFONT_PANOSE a writer leaves
  e.Add(kExtCreateFont, w).Add(kSelect, {3});
}
// EMR_EXTTEXTOUTW of `text` at (x, y) with ETO options and optional advances.
void TextOut(EmfBytes& e, int32_t x, int32_t y, const std::u16string& text, int32_t options = 0,
             std::vector<int32_t> rect = {0, 0, 0, 0}, const std::vector<int32_t>& dx = {}) {
  const int32_t n = static_cast<int32_t>(text.size());
  const int32_t offString = 76, offDx = dx.empty() ? 0 : 76 + ((n * 2 + 3) / 4) * 4;
  std::vector<int32_t> w = {0, 0, -1, -1, 1, Float(1), Float(1), x, y, n, offString, options};
  w.insert(w.end(), rect.begin(), rect.end());
  w.push_back(offDx);
  for (int32_t i = 0; i < n; i += 2)
    w.push_back(static_cast<int32_t>(text[i] | (i + 1 < n ? uint32_t{text[i + 1]} << 16 : 0)));
  w.insert(w.end(), dx.begin(), dx.end());
  e.Add(kExtTextOutW, w);
}
// The bounding box of non-white pixels: {left, top, right, bottom}, or all -1.
std::vector<int> Ink(const Pixels& p) {
  std::vector<int> b = {-1, -1, -1, -1};
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      if ((Rgb(p.At(x, y)) & 0xF0F0F0) != 0xF0F0F0) {
        if (b[0] < 0 || x < b[0]) b[0] = x;
        if (b[1] < 0 || y < b[1]) b[1] = y;
        b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
      }
  return b;
}

TEST(EmfGdiPlayback, OpaqueTextRectanglesAreFilledEvenWithoutCharacters) {
  EmfBytes e;
  e.Add(kSetBkColor, {0x000000});
  TextOut(e, 0, 0, u"", 2 /* ETO_OPAQUE */, {5, 5, 30, 30});
  const Pixels p = e.Play();
  EXPECT_EQ(At(p, 10, 10), 0u);
  EXPECT_EQ(At(p, 35, 35), 0xFFFFFFu);
}

TEST(EmfGdiPlayback, TextRecordsDrawTheirStrings) {
  // The same "H" through EXTTEXTOUTW and A, SMALLTEXTOUT (8- and 16-bit) and POLYTEXTOUTW.
  auto start = [](EmfBytes& e) {
    Font(e, u"Sans", -20);
    e.Add(kSetBkMode, {1}).Add(kSetTextAlign, {0});
  };
  EmfBytes ext;
  start(ext);
  TextOut(ext, 10, 10, u"H");
  const std::vector<int> want = Ink(ext.Play());
  if (want[0] < 0) GTEST_SKIP() << "no font draws an H on this machine";
  EmfBytes small8, small16, poly;
  start(small8);
  small8.Add(kSmallTextOut, {10, 10, 1, 0x100 | 0x200, 1, Float(1), Float(1), 'H'});
  start(small16);
  small16.Add(kSmallTextOut, {10, 10, 1, 0x100, 1, Float(1), Float(1), 'H'});
  start(poly);
  // One EMRTEXT with a rectangle, the string after it.
  poly.Add(kPolyTextOutW, {0, 0, -1, -1, 1, Float(1), Float(1), 1, 10, 10, 1, 80, 0, 0, 0, 0, 0, 0, 'H'});
  // EXTTEXTOUTA without an advance array (offDx 0), as some writers leave it.
  EmfBytes ansi;
  start(ansi);
  ansi.Add(83, {0, 0, -1, -1, 1, Float(1), Float(1), 10, 10, 1, 76, 0, 0, 0, 0, 0, 0, 'H'});
  EXPECT_EQ(Ink(ansi.Play()), want);
  EXPECT_EQ(Ink(small8.Play()), want);
  EXPECT_EQ(Ink(small16.Play()), want);
  EXPECT_EQ(Ink(poly.Play()), want);
}

TEST(EmfGdiPlayback, TextAlignmentJustificationAndCurrentPosition) {
  auto base = [](EmfBytes& e, int32_t align) {
    Font(e, u"Sans", -12);
    e.Add(kSetBkMode, {1}).Add(kSetTextAlign, {align});
  };
  EmfBytes plain, justified, right, cp;
  base(plain, 0);
  TextOut(plain, 2, 10, u"i i", 0);
  base(justified, 0);
  justified.Add(kSetTextJustification, {10, 1});
  TextOut(justified, 2, 10, u"i i", 0);
  const std::vector<int> a = Ink(plain.Play()), b = Ink(justified.Play());
  if (a[0] < 0) GTEST_SKIP() << "no font draws an i on this machine";
  EXPECT_EQ(b[0], a[0]);
  EXPECT_NEAR(b[2] - a[2], 10, 1);  // the break got the extra 10 units
  // TA_RIGHT ends the string at the reference point.
  base(right, 2 /* TA_RIGHT */);
  TextOut(right, 30, 10, u"i i", 0);
  const std::vector<int> r = Ink(right.Play());
  EXPECT_LE(r[2], 30);
  EXPECT_NEAR(r[2] - r[0], a[2] - a[0], 1);
  // TA_UPDATECP: the second string starts where the first ended.
  EmfBytes one;
  base(one, 1 /* TA_UPDATECP */);
  one.Add(kMoveTo, {2, 10});
  TextOut(one, 0, 0, u"i", 0, {0, 0, 0, 0}, {10});
  base(cp, 1);
  cp.Add(kMoveTo, {2, 10});
  TextOut(cp, 0, 0, u"i", 0, {0, 0, 0, 0}, {10});
  TextOut(cp, 0, 0, u"i", 0, {0, 0, 0, 0}, {10});
  const std::vector<int> single = Ink(one.Play()), c = Ink(cp.Play());
  EXPECT_EQ(c[0], single[0]);
  EXPECT_NEAR(c[2] - single[2], 10, 1);
  EXPECT_GE(c[1], 10);
}

TEST(EmfGdiPlayback, FontHeightsFollowTheMappingMode) {
  // 20 pixels in MM_TEXT against 20 pixels made of MM_ANISOTROPIC units
  // (window 400, viewport 40: 10 units per pixel).
  EmfBytes text, aniso;
  Font(text, u"Sans", -20);
  text.Add(kSetBkMode, {1});
  TextOut(text, 5, 5, u"H", 0);
  aniso.Add(kSetMapMode, {8}).Add(kSetWindowExt, {400, 400}).Add(kSetViewportExt, {40, 40});
  Font(aniso, u"Sans", -200);
  aniso.Add(kSetBkMode, {1});
  TextOut(aniso, 50, 50, u"H", 0);
  const std::vector<int> a = Ink(text.Play()), b = Ink(aniso.Play());
  if (a[0] < 0) GTEST_SKIP() << "no font draws an H on this machine";
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1) << i;
  // lfWidth doubles the glyphs' width when it asks for twice the average.
  EmfBytes narrow, wide;
  Font(narrow, u"Sans", -20, 0, 5);
  narrow.Add(kSetBkMode, {1});
  TextOut(narrow, 5, 5, u"H", 0);
  Font(wide, u"Sans", -20, 0, 10);
  wide.Add(kSetBkMode, {1});
  TextOut(wide, 5, 5, u"H", 0);
  const std::vector<int> n = Ink(narrow.Play()), w = Ink(wide.Play());
  EXPECT_NEAR((w[2] - w[0] + 1) / double(n[2] - n[0] + 1), 2.0, 0.35);
  EXPECT_NEAR(w[3] - w[1], n[3] - n[1], 1);
}

TEST(EmfGdiPlayback, SymbolCharsetTextDrawsTheSymbolGlyphs) {
  // 'a' in the Symbol face with SYMBOL_CHARSET is an alpha: it draws as
  // U+03B1 in that face (whatever face fontconfig gives for "Symbol").
  EmfBytes symbol, alpha;
  Font(symbol, u"Symbol", -24, 2);
  symbol.Add(kSetBkMode, {1});
  TextOut(symbol, 5, 5, u"a", 0);
  Font(alpha, u"Symbol", -24, 0);
  alpha.Add(kSetBkMode, {1});
  TextOut(alpha, 5, 5, u"\u03B1", 0);
  const Pixels s = symbol.Play(), a = alpha.Play();
  EXPECT_EQ(s.Argb, a.Argb);
}

TEST(EmfGdiPlayback, FacesTheMachineLacksAreStoodInForByTheirDesign) {
  // A well-known serif face, and unknown faces by their pitch-and-family
  // bits, draw as the generic serif, monospace or sans face does.
  auto genericName = [](Status (*get)(GpFontFamily**)) {
    GpFontFamily* f = nullptr;
    get(&f);
    WCHAR name[LF_FACESIZE] = {};
    if (f) GdipGetFamilyName(f, name, 0);
    return std::u16string(reinterpret_cast<const char16_t*>(name));
  };
  const std::u16string serif = genericName(GdipGetGenericFontFamilySerif),
                       mono = genericName(GdipGetGenericFontFamilyMonospace),
                       sans = genericName(GdipGetGenericFontFamilySansSerif);
  if (serif.empty() || mono.empty() || sans.empty()) GTEST_SKIP() << "no generic faces on this machine";
  struct Case {
    const char16_t* face;
    int32_t pitchAndFamily;
    const std::u16string& like;
  };
  const Case cases[] = {
      {u"Garamond", 0, serif},          {u"Garamond Italic", 0x22, serif},   {u"Courier", 0, mono},
      {u"Qb No Such Face", 0x12, serif}, {u"Qb No Such Face", 0x31, mono},   {u"Qb No Such Face", 0x22, sans},
  };
  auto draw = [](const std::u16string& face, int32_t pitchAndFamily) {
    EmfBytes e;
    std::vector<int32_t> w = {3, -24, 0, 0, 0, 400, 0, pitchAndFamily << 24};
    std::vector<char16_t> name(32, 0);
    for (size_t i = 0; i < face.size() && i < 31; ++i) name[i] = face[i];
    for (size_t i = 0; i < 32; i += 2) w.push_back(static_cast<int32_t>(name[i] | (uint32_t{name[i + 1]} << 16)));
    w.resize((332 - 8) / 4, 0);
    e.Add(kExtCreateFont, w).Add(kSelect, {3}).Add(kSetBkMode, {1});
    TextOut(e, 2, 5, u"Wg");
    return e.Play().Argb;
  };
  for (const Case& c : cases) {
    const std::string name(c.face, c.face + std::char_traits<char16_t>::length(c.face));
    SCOPED_TRACE(name);
    if (!gdi::FontCatalog::Instance().ResolveFamily(name).empty()) continue;  // installed here: drawn as itself
    EXPECT_EQ(draw(c.face, c.pitchAndFamily), draw(c.like, 0));
  }
}

TEST(EmfGdiPlayback, CharactersTheFaceLacksAreDrawnInAFaceThatHasThem) {
  // A character the generic sans face has no glyph for, drawn on the
  // baseline in that face, looks as it does in the face fontconfig offers.
  GpFontFamily* sans = nullptr;
  GdipGetGenericFontFamilySansSerif(&sans);
  if (!sans || !sans->faces[0] || !sans->faces[0]->face) GTEST_SKIP() << "no sans face on this machine";
  char32_t pick = 0;
  std::string other;
  for (char32_t c : {U'\u2708', U'\u2701', U'\u273F', U'\u0E01', U'\u05D0', U'\u4E00', U'\u0915'}) {
    if (FT_Get_Char_Index(sans->faces[0]->face, c) != 0) continue;
    other = gdi::FontCatalog::Instance().FamilyForChar(c);
    if (!other.empty()) {
      pick = c;
      break;
    }
  }
  if (!pick) GTEST_SKIP() << "no installed face covers a character the sans face lacks";
  auto draw = [&](const std::u16string& face) {
    EmfBytes e;
    Font(e, face, -24);
    e.Add(kSetBkMode, {1}).Add(kSetTextAlign, {24 /* TA_BASELINE */});
    TextOut(e, 4, 30, std::u16string(1, static_cast<char16_t>(pick)));
    return e.Play().Argb;
  };
  const std::vector<uint32_t> fallback = draw(u"Qb No Such Face"), direct = draw(Utf8ToUtf16(other));
  EXPECT_EQ(fallback, direct) << other;
  EXPECT_NE(Ink(Pixels{kSize, kSize, fallback})[0], -1);
}

TEST(EmfGdiPlayback, OpaqueBackgroundModeFillsTheTextCell) {
  EmfBytes e;
  Font(e, u"Sans", -20);
  e.Add(kSetBkMode, {2}).Add(kSetBkColor, {0x0000FF}).Add(kSetTextColor, {0x000000});
  TextOut(e, 5, 5, u"ii", 0);
  const Pixels p = e.Play();
  const std::vector<int> ink = Ink(p);
  ASSERT_GE(ink[0], 0);  // the background is drawn even without a font
  EXPECT_EQ(ink[1], 5);  // the cell starts at the top of the line
  bool red = false;
  for (int x = ink[0]; x <= ink[2]; ++x) red |= At(p, x, 6) == 0xFF0000u;
  EXPECT_TRUE(red);
}

}  // namespace
}  // namespace qb::test
