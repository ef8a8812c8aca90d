// WMF records turned into EMF and played: text in the font's code page
// (with and without advances), pattern brushes from device-dependent
// bitmaps, regions, palettes, the object-table slot rule, relative window
// origins, unstretched blits and the size of a WMF without placeable header.
// Each fixture is a handful of records spelled out word by word.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/metafile/EnhMetaFile.h"
#include "platform/metafile/MetafileTestUtil.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/PngCodec.h"

namespace qb::test {
namespace {

// A WMF of 16-bit words: placeable header (box 0,0..100,100 at 96 units per
// inch: 100 x 100 pixels) unless `placeable` is false, META_HEADER, records.
class WmfBuilder {
public:
  explicit WmfBuilder(bool placeable = true) : FPlaceable(placeable) {}
  WmfBuilder& Rec(uint16_t fn, std::initializer_list<int> params) {
    std::vector<uint16_t> w;
    for (int p : params) w.push_back(static_cast<uint16_t>(p));
    return Rec(fn, w);
  }
  WmfBuilder& Rec(uint16_t fn, const std::vector<uint16_t>& params) {
    const uint32_t size = static_cast<uint32_t>(3 + params.size());
    FRecords.push_back(static_cast<uint16_t>(size));
    FRecords.push_back(static_cast<uint16_t>(size >> 16));
    FRecords.push_back(fn);
    FRecords.insert(FRecords.end(), params.begin(), params.end());
    return *this;
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint16_t> w;
    if (FPlaceable) w = {0xCDD7, 0x9AC6, 0, 0, 0, 100, 100, 96, 0, 0, 0};
    const size_t total = 9 + FRecords.size() + 3;
    w.insert(w.end(), {1, 9, 0x0300, static_cast<uint16_t>(total), static_cast<uint16_t>(total >> 16), 64, 0, 0, 0});
    w.insert(w.end(), FRecords.begin(), FRecords.end());
    w.insert(w.end(), {3, 0, 0});  // META_EOF
    std::vector<uint8_t> out(2 * w.size());
    for (size_t i = 0; i < w.size(); ++i) out[2 * i] = static_cast<uint8_t>(w[i]), out[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
    return out;
  }

private:
  bool FPlaceable;
  std::vector<uint16_t> FRecords;
};

// Bytes packed into words (little-endian, padded with 0).
std::vector<uint16_t> Words(const std::vector<uint8_t>& b) {
  std::vector<uint16_t> w((b.size() + 1) / 2, 0);
  for (size_t i = 0; i < b.size(); ++i) w[i / 2] |= static_cast<uint16_t>(b[i] << (8 * (i % 2)));
  return w;
}
std::vector<uint16_t> Cat(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Record functions used here.
constexpr uint16_t kCreateBrush = 0x02FC, kCreatePen = 0x02FA, kCreateFont = 0x02FB, kSelect = 0x012D,
                   kDelete = 0x01F0, kRectangle = 0x041B, kTextOut = 0x0521, kExtTextOut = 0x0a32,
                   kCreateRegion = 0x06FF, kFillRegion = 0x0228, kSelectClipRegion = 0x012C,
                   kCreatePalette = 0x00F7, kSelectPalette = 0x0234, kDibPatternBrush = 0x0142,
                   kOffsetWindowOrg = 0x020F, kDibBitBlt = 0x0940;

// LOGFONT16: height, width, escapement, orientation, weight, then the
// italic/underline/strike-out/charset/precision/quality/pitch bytes and the face.
std::vector<uint16_t> Font(int height, uint8_t charset, const std::string& face) {
  std::vector<uint8_t> b = {0, 0, 0, charset, 0, 0, 0, 0};
  b.insert(b.end(), face.begin(), face.end());
  b.push_back(0);
  return Cat({static_cast<uint16_t>(height), 0, 0, 0, 400}, Words(b));
}
// A null pen and a solid brush, selected.
void SolidBrush(WmfBuilder& b, uint32_t bgr) {
  b.Rec(kCreatePen, {5, 0, 0, 0, 0}).Rec(kSelect, {0});
  b.Rec(kCreateBrush, {0, static_cast<int>(bgr & 0xFFFF), static_cast<int>(bgr >> 16), 0}).Rec(kSelect, {1});
}

// The WMF converted as a picture of its own (its placeable header's box) and played.
Pixels Play(const std::vector<uint8_t>& wmf, int w = 100, int h = 100) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(metafile::WmfToEmf(wmf.data(), wmf.size(), bytes, error)) << error;
  gdi::HENHMETAFILE emf = gdi::SetEnhMetaFileBits(static_cast<gdi::UINT>(bytes.size()), bytes.data());
  EXPECT_TRUE(emf);
  Pixels p = PlayToPixels(emf, w, h);
  gdi::DeleteEnhMetaFile(emf);
  return p;
}

// The strings and advances of the EMR_EXTTEXTOUTW records of a conversion.
struct EmfText {
  std::u16string Text;
  std::vector<int32_t> Dx;
};
std::vector<EmfText> TextsOf(const std::vector<uint8_t>& wmf) {
  std::vector<uint8_t> emf;
  std::string error;
  EXPECT_TRUE(metafile::WmfToEmf(wmf.data(), wmf.size(), emf, error)) << error;
  std::vector<EmfText> out;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (at + 4 <= emf.size()) std::memcpy(&v, emf.data() + at, 4);
    return v;
  };
  for (size_t off = 0; off + 8 <= emf.size();) {
    const uint32_t type = u32(off), size = u32(off + 4);
    if (size < 8 || off + size > emf.size()) break;
    if (type == 84 /* EMR_EXTTEXTOUTW */) {
      EmfText t;
      const uint32_t n = u32(off + 44), offString = u32(off + 48), offDx = u32(off + 72);
      for (uint32_t i = 0; i < n; ++i)
        t.Text.push_back(static_cast<char16_t>(emf[off + offString + 2 * i] | (emf[off + offString + 2 * i + 1] << 8)));
      for (uint32_t i = 0; offDx && i < n; ++i) t.Dx.push_back(static_cast<int32_t>(u32(off + offDx + 4 * i)));
      out.push_back(t);
    }
    off += size;
  }
  return out;
}

// Text bytes are in the code page of the selected font's character set.
TEST(WmfConversion, TextIsDecodedInTheCodePageOfTheFontsCharacterSet) {
  struct Case {
    const char* what;
    uint8_t charset;
    const char* face;
    std::vector<uint8_t> bytes;
    std::u16string text;
  };
  const Case kCases[] = {
      {"ANSI is Windows-1252", 0, "Arial", {'A', 0x80, 0x93, 0xE9}, u"A\u20AC\u201C\u00E9"},
      {"the Symbol font's Greek and signs", 2, "Symbol", {'a', 'W', 0xA5, 0xB9}, u"\u03B1\u03A9\u221E\u2260"},
      {"the Symbol font named with the default set", 1, "Symbol", {'p', '='}, u"\u03C0="},
      {"other symbol fonts keep their glyph codes", 2, "Wingdings", {'J', 0xFC}, u"\uF04A\uF0FC"},
      {"Russian is Windows-1251", 204, "Arial", {0xC0, 0xFF}, u"\u0410\u044F"},
      {"Greek is Windows-1253", 161, "Arial", {0xE1, 0xD9}, u"\u03B1\u03A9"},
      {"Shift-JIS pairs bytes into characters", 128, "MS Gothic", {0x82, 0xA0, 'A', 0x8A, 0xBF}, u"\u3042A\u6F22"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WmfBuilder b;
    b.Rec(kCreateFont, Font(-20, c.charset, c.face)).Rec(kSelect, {0});
    const size_t n = c.bytes.size();
    b.Rec(kTextOut, Cat(Cat({static_cast<uint16_t>(n)}, Words(c.bytes)), {30, 10}));
    // EXTTEXTOUT with one advance per byte: 7, 8, 9, ...
    std::vector<uint16_t> dx;
    for (size_t i = 0; i < n; ++i) dx.push_back(static_cast<uint16_t>(7 + i));
    b.Rec(kExtTextOut, Cat(Cat({60, 10, static_cast<uint16_t>(n), 0}, Words(c.bytes)), dx));
    const std::vector<EmfText> texts = TextsOf(b.Bytes());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].Text, c.text);
    EXPECT_EQ(texts[1].Text, c.text);
    // A character made of two bytes advances by both bytes' advances.
    std::vector<int32_t> expected;
    size_t at = 0;
    for (char16_t ch : c.text) {
      const size_t bytes = c.charset == 128 && ch > 0x7F ? 2 : 1;
      int32_t sum = 0;
      for (size_t k = 0; k < bytes; ++k) sum += static_cast<int32_t>(7 + at + k);
      expected.push_back(sum);
      at += bytes;
    }
    EXPECT_EQ(texts[1].Dx, expected);
    // Without advances in the record they are the font's: all positive.
    ASSERT_EQ(texts[0].Dx.size(), c.text.size());
    for (int32_t d : texts[0].Dx) EXPECT_GT(d, 0);
  }
}

// Text without advances was lost (the EMF record needs them); a long string
// is drawn across the picture, not stacked on its first character.
TEST(WmfConversion, TextWithoutAdvancesIsDrawnAcrossItsWidth) {
  WmfBuilder b;
  b.Rec(kCreateFont, Font(-10, 0, "Sans")).Rec(kSelect, {0});
  const std::vector<uint8_t> text(90, 'W');  // longer than a string whose advances fit its own bytes
  b.Rec(kTextOut, Cat(Cat({90}, Words(text)), {40, 2}));
  const std::vector<EmfText> texts = TextsOf(b.Bytes());
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_EQ(texts[0].Dx.size(), 90u);
  const Pixels p = Play(b.Bytes(), 100, 100);
  int left = 100, right = -1;
  for (int y = 38; y < 56; ++y)
    for (int x = 0; x < 100; ++x)
      if ((Rgb(p.At(x, y)) & 0xFF) < 128) left = std::min(left, x), right = std::max(right, x);
  EXPECT_LT(left, 6);
  EXPECT_GT(right, 94);  // 90 W's at 10 pixels run past the right edge
}

// A BS_PATTERN brush carries a Bitmap16 (not a DIB); CREATEPATTERNBRUSH
// has the same bitmap after a header and 18 reserved bytes.
TEST(WmfConversion, PatternBrushesFromDeviceDependentBitmapsFill) {
  // 2 x 2 pixels, 1 bit: rows "10" and "01" (word-aligned rows).
  const std::vector<uint16_t> bitmap = {0, 2, 2, 2, 0x0101, 0x0080, 0x0040};
  for (const bool dibRecord : {true, false}) {
    SCOPED_TRACE(dibRecord ? "DIBCREATEPATTERNBRUSH" : "CREATEPATTERNBRUSH");
    WmfBuilder b;
    b.Rec(kCreatePen, {5, 0, 0, 0, 0}).Rec(kSelect, {0});
    if (dibRecord)
      b.Rec(kDibPatternBrush, Cat({3, 0}, bitmap));
    else
      b.Rec(0x01F9, Cat(Cat({0, 2, 2, 2, 0x0101, 0, 0}, std::vector<uint16_t>(9, 0)), {0x0080, 0x0040}));
    b.Rec(kSelect, {1}).Rec(kRectangle, {90, 90, 10, 10});
    const Pixels p = Play(b.Bytes());
    int black = 0, white = 0;
    for (int y = 20; y < 80; ++y)
      for (int x = 20; x < 80; ++x) (Rgb(p.At(x, y)) == 0 ? black : Rgb(p.At(x, y)) == 0xFFFFFF ? white : black) += 1;
    EXPECT_GT(black, 1000);
    EXPECT_GT(white, 1000);
  }
}

// A monochrome BS_PATTERN brush (here with a DIB, as writers also store
// it) paints its 0 bits in the text colour and its 1 bits in the
// background colour of the moment it draws.
TEST(WmfConversion, MonochromePatternsTakeTheTextAndBackgroundColoursTheyDrawWith) {
  // An 8 x 8 one-bit DIB (black and white table), rows alternating 0x00 and 0xFF.
  std::vector<uint8_t> dib = {40, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 1, 0};
  dib.resize(40, 0);
  dib.insert(dib.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  for (int row = 0; row < 8; ++row) dib.insert(dib.end(), {static_cast<uint8_t>(row % 2 ? 0xFF : 0), 0, 0, 0});
  WmfBuilder b;
  b.Rec(kCreatePen, {5, 0, 0, 0, 0}).Rec(kSelect, {0});
  b.Rec(kDibPatternBrush, Cat({3, 0}, Words(dib))).Rec(kSelect, {1});
  b.Rec(0x0209, {0x00FF, 0}).Rec(0x0201, {0, 0x00FF});  // text red, background blue, after the brush is made
  b.Rec(kRectangle, {90, 90, 10, 10});
  const Pixels p = Play(b.Bytes());
  int red = 0, blue = 0;
  for (int y = 20; y < 80; ++y)
    for (int x = 20; x < 80; ++x) red += Rgb(p.At(x, y)) == 0xFF0000u, blue += Rgb(p.At(x, y)) == 0x0000FFu;
  EXPECT_GT(red, 1000);
  EXPECT_GT(blue, 1000);
}

// META_CREATEREGION with one scan of two rectangles: FILLREGION paints
// them, SELECTCLIPREGION clips to them.
TEST(WmfConversion, RegionsAreFilledAndClipTheirScans) {
  // Header: next, type 6, object count (2 words), size, scan count 1,
  // max scan, bounds (10,20)-(90,60); scan: 4 x values, top 20, bottom 60,
  // 10..30 and 60..90, count again.
  const std::vector<uint16_t> region = {0, 6, 0, 0, 34, 1, 4, 10, 20, 90, 60, 4, 20, 60, 10, 30, 60, 90, 4};
  for (const bool clip : {false, true}) {
    SCOPED_TRACE(clip ? "clip" : "fill");
    WmfBuilder b;
    SolidBrush(b, 0x0000FF);  // red
    b.Rec(kCreateRegion, region);
    if (clip)
      b.Rec(kSelectClipRegion, {2}).Rec(kRectangle, {100, 100, 0, 0});
    else
      b.Rec(kFillRegion, {2, 1});
    const Pixels p = Play(b.Bytes());
    EXPECT_EQ(Rgb(p.At(20, 40)), 0xFF0000u);
    EXPECT_EQ(Rgb(p.At(75, 40)), 0xFF0000u);
    EXPECT_EQ(Rgb(p.At(45, 40)), 0xFFFFFFu);  // between the two rectangles
    EXPECT_EQ(Rgb(p.At(20, 80)), 0xFFFFFFu);  // below the scan
  }
}

// PALETTEINDEX colours name an entry of the selected palette.
TEST(WmfConversion, PaletteIndexColoursTakeTheSelectedPalettesEntry) {
  WmfBuilder b;
  // Version 0x300, 2 entries: red, then green (red, green, blue, flags).
  b.Rec(kCreatePalette, {0x0300, 2, 0x00FF, 0x0000, 0xFF00, 0x0000}).Rec(kSelectPalette, {0});
  b.Rec(kCreatePen, {5, 0, 0, 0, 0}).Rec(kSelect, {1});
  b.Rec(kCreateBrush, {0, 1, 0x0100, 0}).Rec(kSelect, {2});  // PALETTEINDEX(1)
  b.Rec(kRectangle, {90, 90, 10, 10});
  const Pixels p = Play(b.Bytes());
  EXPECT_EQ(Rgb(p.At(50, 50)), 0x00FF00u);
}

// A new object takes the lowest free slot, so deleting one and creating
// another reuses its number.
TEST(WmfConversion, NewObjectsTakeTheLowestFreeSlot) {
  WmfBuilder b;
  b.Rec(kCreateBrush, {0, 0x00FF, 0, 0});  // slot 0: red
  b.Rec(kCreateBrush, {0, 0xFF00, 0, 0});  // slot 1: green
  b.Rec(kDelete, {0});
  b.Rec(kCreateBrush, {0, 0, 0x00FF, 0});  // slot 0 again: blue
  b.Rec(kCreatePen, {5, 0, 0, 0, 0});      // slot 2
  b.Rec(kSelect, {2}).Rec(kSelect, {0}).Rec(kRectangle, {50, 50, 0, 0}).Rec(kSelect, {1}).Rec(kRectangle, {100, 100, 50, 50});
  const Pixels p = Play(b.Bytes());
  EXPECT_EQ(Rgb(p.At(25, 25)), 0x0000FFu);
  EXPECT_EQ(Rgb(p.At(75, 75)), 0x00FF00u);
}

// META_OFFSETWINDOWORG moves the window origin by its offset.
TEST(WmfConversion, OffsetWindowOrgIsRelativeToTheCurrentOrigin) {
  WmfBuilder b;
  SolidBrush(b, 0x000000);
  b.Rec(0x020B, {0, 0});                  // SETWINDOWORG 0, 0
  b.Rec(kOffsetWindowOrg, {-40, -40});    // y, x: the origin at (-40, -40)
  b.Rec(kRectangle, {20, 20, 0, 0});      // drawn at (40, 40)-(60, 60)
  const Pixels p = Play(b.Bytes());
  EXPECT_EQ(Rgb(p.At(50, 50)), 0u);
  EXPECT_EQ(Rgb(p.At(10, 10)), 0xFFFFFFu);
}

// The viewport the records first set is the picture's own mapping; later
// viewport records move and scale the drawing relative to it.
TEST(WmfConversion, ViewportRecordsMoveAndScaleRelativeToTheFirstViewport) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> records;
    int insideX, insideY, outsideX, outsideY;
  };
  const Case kCases[] = {
      {"OFFSETVIEWPORTORG", {{0x0211, {0, 40}}}, 50, 10, 10, 10},             // (40, 0)-(60, 20)
      {"SCALEVIEWPORTEXT", {{0x0412, {1, 2, 1, 2}}}, 35, 35, 45, 45},          // (0, 0)-(40, 40)
      {"SETVIEWPORTORG after the first", {{0x020D, {40, 0}}}, 10, 50, 10, 10},  // (0, 40)-(20, 60)
      {"SETVIEWPORTEXT after the first", {{0x020E, {50, 50}}}, 5, 5, 15, 15},           // (0, 0)-(10, 10)
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WmfBuilder b;
    SolidBrush(b, 0x000000);
    b.Rec(0x020D, {0, 0}).Rec(0x020E, {100, 100});  // the picture's own viewport
    for (const auto& [fn, params] : c.records) b.Rec(fn, params);
    b.Rec(kRectangle, {20, 20, 0, 0});
    const Pixels p = Play(b.Bytes());
    EXPECT_EQ(Rgb(p.At(c.insideX, c.insideY)), 0u);
    EXPECT_EQ(Rgb(p.At(c.outsideX, c.outsideY)), 0xFFFFFFu);
  }
}

// DIBBITBLT names the destination's extent in logical units and takes as
// many source pixels: a smaller bitmap is drawn into the whole destination.
TEST(WmfConversion, UnstretchedBlitsOfSmallerBitmapsFillTheDestination) {
  // A 2 x 2 24-bit DIB: blue, green / red, white (bottom-up rows).
  const std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 255, 255, 255, 255, 0, 0,
                                    255, 0, 0, 0, 255, 0, 0, 0};
  WmfBuilder b;
  // rop SRCCOPY, ySrc, xSrc, height, width, yDest, xDest, DIB.
  b.Rec(kDibBitBlt, Cat({0x0020, 0x00CC, 0, 0, 100, 100, 0, 0}, Words(dib)));
  const Pixels p = Play(b.Bytes());
  EXPECT_EQ(Rgb(p.At(25, 25)), 0x0000FFu);
  EXPECT_EQ(Rgb(p.At(75, 25)), 0x00FF00u);
  EXPECT_EQ(Rgb(p.At(25, 75)), 0xFF0000u);
  EXPECT_EQ(Rgb(p.At(75, 75)), 0xFFFFFFu);
}

// A one-pixel pen covers the pixels right of and below its coordinates,
// as GDI draws it: one crisp row or column, not two half-grey ones.
TEST(WmfConversion, OnePixelLinesCoverThePixelAtTheirCoordinate) {
  WmfBuilder b;
  b.Rec(kCreatePen, {0, 1, 0, 0, 0}).Rec(kSelect, {0});
  b.Rec(0x0214, {10, 5}).Rec(0x0213, {10, 95});  // MOVETO, LINETO (y, x): a row at y = 10
  b.Rec(0x0214, {5, 40}).Rec(0x0213, {95, 40});  // a column at x = 40
  const Pixels p = Play(b.Bytes());
  auto grey = [&](int x, int y) { return static_cast<int>(Rgb(p.At(x, y)) & 0xFF); };
  EXPECT_LT(grey(60, 10), 16);
  EXPECT_GT(grey(60, 9), 240);
  EXPECT_GT(grey(60, 11), 240);
  EXPECT_LT(grey(40, 60), 16);
  EXPECT_GT(grey(39, 60), 240);
  EXPECT_GT(grey(41, 60), 240);
}

// A DIB whose bits are a PNG file has no bit count and no colour table.
TEST(WmfConversion, StretchDibOfAPngIsDrawn) {
  TPngData png;
  png.Header.Width = png.Header.Height = 2;
  png.Image.Allocate(2, 2, 24, "test");
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) png.Image.Row(y)[3 * x + 2] = 255;  // B, G, R: red
  TMemoryStream stream;
  EncodePng(png, stream);
  const uint32_t n = static_cast<uint32_t>(stream.Size());
  std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0};  // BI_PNG
  dib.insert(dib.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16), 0});
  dib.resize(40, 0);
  dib.insert(dib.end(), stream.Memory(), stream.Memory() + n);
  WmfBuilder b;
  // rop SRCCOPY, usage, source height, width, y, x, destination height, width, y, x, DIB.
  b.Rec(0x0f43, Cat({0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0}, Words(dib)));
  const Pixels p = Play(b.Bytes());
  EXPECT_EQ(Rgb(p.At(50, 50)), 0xFF0000u);
}

// Without a placeable header or a window, a picture in MM_TEXT is as large
// as the box of the points its records draw at (one unit a pixel).
TEST(WmfConversion, PictureWithoutPlaceableHeaderOrWindowIsSizedByItsRecords) {
  WmfBuilder b(false);
  SolidBrush(b, 0x000000);
  b.Rec(kRectangle, {80, 170, 20, 10});  // (10, 20)-(170, 80)
  std::vector<uint8_t> emf;
  std::string error;
  const std::vector<uint8_t> wmf = b.Bytes();
  ASSERT_TRUE(metafile::WmfToEmf(wmf.data(), wmf.size(), emf, error)) << error;
  int32_t frame[4];
  std::memcpy(frame, emf.data() + 24, sizeof(frame));
  EXPECT_NEAR((frame[2] - frame[0] + 1) * 96.0 / 2540, 161, 1);
  EXPECT_NEAR((frame[3] - frame[1] + 1) * 96.0 / 2540, 61, 1);
  const Pixels p = Play(wmf, 161, 61);
  EXPECT_EQ(Rgb(p.At(80, 30)), 0u);
}

}  // namespace
}  // namespace qb::test
