// Row readers and writers between a bitmap's stored format and the working
// pixel of the blit engine: a 32-bit word 0xAARRGGBB (bytes B, G, R, A in
// memory). Formats without an alpha byte read with A = 0.
#pragma once

#include "platform/gdi/GdiObjects.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qb::gdi::pixels {

using Px = uint32_t;

constexpr Px FromColorRef(COLORREF c) {
  return (Px{GetRValue(c)} << 16) | (Px{GetGValue(c)} << 8) | Px{GetBValue(c)};
}
constexpr COLORREF ToColorRef(Px p) {
  return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}
constexpr Px FromQuad(RGBQUAD q) { return (Px{q.rgbRed} << 16) | (Px{q.rgbGreen} << 8) | Px{q.rgbBlue}; }

// One colour channel of a BI_BITFIELDS mask.
struct MaskChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;
  static MaskChannel Of(uint32_t mask);
  uint32_t Extract8(uint32_t v) const {
    return Max == 0 ? 0 : (((v & Mask) >> Shift) * 255 + Max / 2) / Max;
  }
  uint32_t Pack8(uint32_t c) const { return Max == 0 ? 0 : (((c * Max + 127) / 255) << Shift) & Mask; }
};

// Reads spans of a bitmap's rows as working pixels.
class Reader {
public:
  explicit Reader(const Bitmap& bmp);
  // Replaces the colours of a 1-bit source (Win32's mono-to-colour rule:
  // 0 -> text colour, 1 -> background colour).
  void SetMonoColors(Px zero, Px one);
  // Win32's colour-to-mono rule: pixels equal to `bk` read white, others
  // black, with `bk` taken as this source stores it (for an indexed source
  // its nearest table entry, for 16 bits its quantised channels).
  void SetMonoConversion(Px bk);
  void Read(int y, int x0, int n, Px* out) const;
  const Bitmap& Source() const { return FBmp; }
  // Bytes per pixel when the stored rows already hold working pixels' colour
  // bytes in order (B, G, R for 24 bits; B, G, R, A for plain 32 bits) and no
  // conversion is set, so that a row can be read in place; 0 otherwise.
  int InPlaceBytes() const;

private:
  const Bitmap& FBmp;
  std::array<Px, 256> FLut{};
  bool FToMono = false;
  Px FMonoBk = 0;
  MaskChannel FR, FG, FB;
};

// Writes working pixels into a bitmap's rows; indexed formats take the
// nearest colour of their table.
class Writer {
public:
  explicit Writer(Bitmap& bmp);
  void Write(int y, int x0, int n, const Px* in);
  uint8_t NearestIndex(Px p);

private:
  Bitmap& FBmp;
  std::vector<Px> FTable;
  std::array<uint32_t, 1024> FCacheKey{};
  std::array<uint8_t, 1024> FCacheIdx{};
  MaskChannel FR, FG, FB;
};

}  // namespace qb::gdi::pixels
