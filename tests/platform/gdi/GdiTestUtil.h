// Small bitmaps for the GDI tests: a DIB section selected into its own
// memory DC, with direct access to its pixels.
#pragma once

#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qb::gdi::test {

// Owns one DIB section and the memory DC it is selected into. The pixel accessors take picture
// coordinates with y = 0 at the top, whatever the storage order, and do not check their ranges.
class Dib {
public:
  // `height` > 0: bottom-up storage; < 0: top-down (as BITMAPINFOHEADER).
  Dib(int width, int height, int bpp, std::vector<RGBQUAD> colors = {}) : FWidth(width), FHeight(height < 0 ? -height : height), FBpp(bpp) {
    // BITMAPINFO declares a single colour entry, so the block is sized by hand for the header and
    // up to 256 colours, the most a palette bitmap can index. `colors` must not be longer.
    std::vector<uint8_t> buf(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(buf.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(bpp);
    info->bmiHeader.biClrUsed = static_cast<DWORD>(colors.size());
    if (!colors.empty()) std::memcpy(info->bmiColors, colors.data(), colors.size() * sizeof(RGBQUAD));
    void* bits = nullptr;
    FBitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The pixels belong to the DIB section, so FBits is valid only until the bitmap is deleted.
    FBits = static_cast<uint8_t*>(bits);
    FDC = CreateCompatibleDC(nullptr);
    FOld = SelectObject(FDC, FBitmap);
    FTopDown = height < 0;
    // Rows are padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, which round up to 3
    // words, or 12 bytes.
    FStride = ((width * bpp + 31) / 32) * 4;
  }
  ~Dib() {
    SelectObject(FDC, FOld);
    DeleteObject(FBitmap);
    DeleteDC(FDC);
  }
  // A copy would free the same handles a second time.
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  HDC DC() const { return FDC; }
  HBITMAP Bitmap() const { return FBitmap; }
  uint8_t* Bits() const { return FBits; }
  int Stride() const { return FStride; }
  // Row y of the picture (0 = top).
  uint8_t* Row(int y) const { return FBits + (FTopDown ? y : FHeight - 1 - y) * FStride; }

  // 32-bit pixels as 0xAARRGGBB.
  uint32_t Get32(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, Row(y) + x * 4, 4);
    return v;
  }
  void Set32(int x, int y, uint32_t v) { std::memcpy(Row(y) + x * 4, &v, 4); }
  // 24-bit pixels as 0xRRGGBB.
  uint32_t Get24(int x, int y) const {
    // Blue is stored first, so the lowest byte of the value is blue and the highest is red.
    const uint8_t* p = Row(y) + x * 3;
    return p[0] | (p[1] << 8) | (p[2] << 16);
  }
  void Set24(int x, int y, uint32_t v) {
    uint8_t* p = Row(y) + x * 3;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
  // 1-bit pixels.
  int Bit(int x, int y) const { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  void SetBit(int x, int y, int v) {
    // The leftmost pixel is the top bit of its byte: x = 10 is in byte 1 with mask 0x20.
    uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    if (v)
      Row(y)[x >> 3] |= m;
    else
      Row(y)[x >> 3] &= static_cast<uint8_t>(~m);
  }
  void Fill32(uint32_t v) {
    for (int y = 0; y < FHeight; ++y)
      for (int x = 0; x < FWidth; ++x) Set32(x, y, v);
  }

private:
  int FWidth, FHeight, FBpp, FStride = 0;
  bool FTopDown = false;
  HBITMAP FBitmap = nullptr;
  uint8_t* FBits = nullptr;
  HDC FDC = nullptr;
  HGDIOBJ FOld = nullptr;
};

// Index 0 is black and index 1 white, so a set bit in a 1-bit Dib with these colours shows white.
inline const std::vector<RGBQUAD> kBlackWhite = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};

}  // namespace qb::gdi::test
