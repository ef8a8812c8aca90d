// BMP files built byte by byte: run-length data that real writers pad past
// the row end, and pixel offsets that point outside the pixel data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/BmpCodec.h"

namespace qb::test {
namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

constexpr uint32_t kColors = 4, kPixelsAt = 14 + 40 + 4 * kColors;

// An 8-bit BMP with a 4-colour palette and a 40-byte header, whose pixel
// data follows the palette and whose file header points at `offBits`.
std::vector<uint8_t> Bmp8(int width, int height, uint32_t compression, const std::vector<uint8_t>& pixels,
                          uint32_t offBits = kPixelsAt) {
  std::vector<uint8_t> b = {'B', 'M'};
  Put32(b, kPixelsAt + static_cast<uint32_t>(pixels.size()));
  Put32(b, 0);
  Put32(b, offBits);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(width));
  Put32(b, static_cast<uint32_t>(height));
  Put16(b, 1);
  Put16(b, 8);
  Put32(b, compression);
  Put32(b, static_cast<uint32_t>(pixels.size()));
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, kColors);
  Put32(b, 0);
  for (uint32_t i = 0; i < kColors; ++i) Put32(b, i * 0x404040);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

std::string DecodeError(const std::vector<uint8_t>& file) {
  try {
    DecodeBmp(file.data(), file.size());
    return "";
  } catch (const EInvalidGraphic& e) {
    return e.Message();
  }
}

constexpr uint32_t kRle8 = 1;

TEST(BmpRle8, RunsPaddedPastTheRowEndDropThePixelsBeyondIt) {
  // Width 3, as ImageMagick writes it: every row's runs cover 4 pixels.
  const std::vector<uint8_t> rle = {
      4, 1, 0, 0,              // bottom row: a run of 4 x index 1, end of line
      0, 4, 2, 3, 2, 3, 0, 0,  // top row: an absolute run of 4, end of line
      0, 1};                   // end of bitmap
  const std::vector<uint8_t> file = Bmp8(3, 2, kRle8, rle);
  const TDibImage image = DecodeBmp(file.data(), file.size());
  ASSERT_EQ(image.Width, 3);
  ASSERT_EQ(image.Height, 2);
  const int expected[2][3] = {{2, 3, 2}, {1, 1, 1}};  // rows top down
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(image.Row(y)[x], expected[y][x]) << x << "," << y;
}

TEST(BmpRle8, ARunLeavingTheWholeBitmapEndsTheDecodeWithoutWritingOutsideIt) {
  const std::vector<uint8_t> cases[] = {
      {3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 1},  // a third row of a two-row bitmap
      {3, 1, 0, 0, 3, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1},  // the same as an absolute run
  };
  for (const auto& rle : cases) {
    const std::string error = DecodeError(Bmp8(3, 2, kRle8, rle));
    EXPECT_EQ(error, "Invalid bitmap: RLE data writes outside the bitmap");
  }
}

TEST(BmpPixelOffset, AnOffsetBeyondTheFileOrInsideTheHeadersIsRefused) {
  const std::vector<uint8_t> rows = {1, 2, 3, 0, 3, 2, 1, 0};  // 3 x 2, rows padded to 4 bytes
  struct Case {
    const char* what;
    uint32_t offBits;
    bool refused;
  };
  const Case cases[] = {
      {"zero", 0, true},
      {"inside the file header", 10, true},
      {"inside the info header", 30, true},
      {"at the end of the file", kPixelsAt + 8, true},
      {"beyond the file", 1000, true},
      {"just after the palette", kPixelsAt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = DecodeError(Bmp8(3, 2, 0, rows, c.offBits));
    if (c.refused)
      EXPECT_EQ(error, "Invalid bitmap: the pixel offset lies outside the pixel data");
    else
      EXPECT_EQ(error, "");
  }
}

TEST(BmpPixelOffset, AGapBeforeThePixelsIsSkipped) {
  std::vector<uint8_t> rows = {9, 9, 9, 9, 1, 2, 3, 0, 3, 2, 1, 0};  // 4 bytes of gap
  const std::vector<uint8_t> file = Bmp8(3, 2, 0, rows, kPixelsAt + 4);
  const TDibImage image = DecodeBmp(file.data(), file.size());
  EXPECT_EQ(image.Row(0)[0], 3);  // bottom-up: the last stored row is the top
  EXPECT_EQ(image.Row(1)[0], 1);
}

}  // namespace
}  // namespace qb::test
