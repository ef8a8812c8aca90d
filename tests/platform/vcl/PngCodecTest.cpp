// PNG files built chunk by chunk: palette images whose indices run past
// their PLTE chunk, as real encoders sometimes write them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/vcl/PngImage.h"

namespace qb::test {
namespace {

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  const size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Put32(png, static_cast<uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt))));
}

// A palette PNG of `bitDepth` whose rows (filter byte included) are given.
std::vector<uint8_t> PalettePng(int width, int height, int bitDepth, const std::vector<uint8_t>& plte,
                                const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(width));
  Put32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(bitDepth), 3, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "PLTE", plte);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> idat(size);
  compress(idat.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
  idat.resize(size);
  Chunk(png, "IDAT", idat);
  Chunk(png, "IEND", {});
  return png;
}

uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Number of entries of the PLTE chunk of a PNG file (0 when it has none).
int PlteEntries(TMemoryStream& png) {
  const uint8_t* p = png.Memory();
  for (size_t at = 8; at + 8 <= static_cast<size_t>(png.Size());) {
    const uint32_t length = Get32(p + at);
    if (std::string(reinterpret_cast<const char*>(p + at + 4), 4) == "PLTE") return static_cast<int>(length / 3);
    at += 12 + length;
  }
  return 0;
}

std::vector<uint32_t> PixelsOf(const TPngImage& image) {
  std::vector<uint32_t> out;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) out.push_back(image.PixelARGB(x, y));
  return out;
}

TEST(PngPalette, IndicesBeyondThePaletteLoadSaveAndReloadWithTheSamePixels) {
  // Two palette entries (red, green); the pixels use indices 0, 1 and
  // others past the palette. What is saved is a valid PNG: its palette
  // covers every index (the extra entries black, as the pixels showed).
  struct Case {
    const char* what;
    int width, bitDepth;
    std::vector<uint8_t> row;  // filter byte 0, then the packed indices
    int highestIndex;
  };
  const Case cases[] = {
      {"8-bit", 4, 8, {0, 0, 1, 2, 3}, 3},
      {"2-bit", 4, 2, {0, 0x1B}, 3},
      {"4-bit", 3, 4, {0, 0x01, 0x50}, 5},
  };
  const std::vector<uint8_t> plte = {255, 0, 0, 0, 255, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = PalettePng(c.width, 1, c.bitDepth, plte, c.row);
    TMemoryStream in;
    in.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    in.SetPosition(0);
    TPngImage image;
    image.LoadFromStream(in);
    const std::vector<uint32_t> loaded = PixelsOf(image);
    ASSERT_EQ(loaded.size(), static_cast<size_t>(c.width));
    EXPECT_EQ(loaded[0], 0xFFFF0000u);
    EXPECT_EQ(loaded[1], 0xFF00FF00u);
    EXPECT_EQ(loaded[2], 0xFF000000u);  // past the palette: black, as libpng shows it

    TMemoryStream saved;
    ASSERT_NO_THROW(image.SaveToStream(saved));
    EXPECT_GE(PlteEntries(saved), c.highestIndex + 1);
    saved.SetPosition(0);
    TPngImage again;
    again.LoadFromStream(saved);
    EXPECT_EQ(PixelsOf(again), loaded);
  }
}

}  // namespace
}  // namespace qb::test
