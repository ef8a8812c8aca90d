/*
 * Keeps the process-wide pixel-memory limit, allocates device-independent images and reads their
 * pixels back as 0xAARRGGBB values. Allocate has CheckPixelMemory pass the size before it changes
 * a field, so a refused size leaves the image as it was. PixelARGB looks up indexed depths through
 * PixelIndex, and ToBGRA32 builds its copy from PixelARGB. The pixel readers do not check
 * coordinates, so callers must stay inside Width and Height.
 */
#include "platform/vcl/DibImage.h"

#include <algorithm>
#include <atomic>

#include "platform/rtl/SysUtils.h"

namespace qb {

namespace {
// Relaxed order is enough because the limit is a lone number and no other data is published
// through it.
std::atomic<uint64_t> gMaxPixelBytes{kDefaultMaxPixelBytes};
}

uint64_t MaxPixelBytes() noexcept { return gMaxPixelBytes.load(std::memory_order_relaxed); }

void SetMaxPixelBytes(uint64_t bytes) noexcept {
  gMaxPixelBytes.store(bytes ? bytes : kDefaultMaxPixelBytes, std::memory_order_relaxed);
}

void CheckPixelMemory(int64_t width, int64_t height, int bitCount, std::string_view what,
                      int extraBytesPerPixel) {
  if (width <= 0 || height <= 0)
    throw EInvalidGraphic(Format("%s: invalid image size %d x %d", what, width, height));
  // Both sides are at most 2^31, so the products below fit in 64 bits.
  const uint64_t bytes = DibStride(static_cast<uint64_t>(width), bitCount) * static_cast<uint64_t>(height) +
                         static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                             static_cast<uint64_t>(extraBytesPerPixel);
  // At 24 bits, 3 x 2 pixels need two rows of 12 bytes, 24 in all; one extra byte per pixel makes
  // it 30.
  if (width > INT32_MAX || height > INT32_MAX || bytes > MaxPixelBytes())
    throw EInvalidGraphic(
        Format("%s: %d x %d pixels exceed the pixel memory limit", what, width, height));
}

void TDibImage::Allocate(int width, int height, int bitCount, std::string_view what) {
  CheckPixelMemory(width, height, bitCount, what);
  Width = width;
  Height = height;
  BitCount = bitCount;
  // Stride() is computed from Width and BitCount, so both must be set before this line. Is565 and
  // AlphaFormat are not touched here and stay the caller's to set.
  Bits.assign(Stride() * static_cast<size_t>(height), 0);
  Palette.clear();
  if (bitCount <= 8) Palette.assign(size_t{1} << bitCount, 0);
}

int TDibImage::PixelIndex(int x, int y) const noexcept {
  const uint8_t* row = Row(y);
  switch (BitCount) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // Even pixels sit in the high half of the byte: x = 5 reads the low half of byte 2.
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    case 8: return row[x];
    default: return 0;
  }
}

namespace {
// Scales an n-bit channel value to 8 bits, round(v * 255 / (2^n - 1)).
constexpr uint8_t Scale5(unsigned v) { return static_cast<uint8_t>((v * 255 + 15) / 31); }
constexpr uint8_t Scale6(unsigned v) { return static_cast<uint8_t>((v * 255 + 31) / 63); }
}  // namespace

uint32_t TDibImage::PixelARGB(int x, int y) const noexcept {
  const uint8_t* row = Row(y);
  switch (BitCount) {
    case 1:
    case 4:
    case 8: {
      const size_t i = static_cast<size_t>(PixelIndex(x, y));
      // An index beyond the palette gives opaque black instead of a read past its end.
      return 0xFF000000u | (i < Palette.size() ? (Palette[i] & 0xFFFFFF) : 0);
    }
    case 16: {
      const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
      if (Is565)
        return 0xFF000000u | (Scale5(w >> 11) << 16) | (Scale6((w >> 5) & 63) << 8) | Scale5(w & 31);
      return 0xFF000000u | (Scale5((w >> 10) & 31) << 16) | (Scale5((w >> 5) & 31) << 8) | Scale5(w & 31);
    }
    case 24: {
      const uint8_t* p = row + 3 * x;
      return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    }
    case 32: {
      const uint8_t* p = row + 4 * x;
      unsigned b = p[0], g = p[1], r = p[2], a = p[3];
      if (AlphaFormat == afIgnored) return 0xFF000000u | (r << 16) | (g << 8) | b;
      if (AlphaFormat == afPremultiplied) {
        // With alpha 0 the colour cannot be recovered, so the pixel becomes transparent black.
        // Otherwise 64 at alpha 128 goes back to 128.
        if (a == 0) return 0;
        r = UnpremultiplyChannel(r, a);
        g = UnpremultiplyChannel(g, a);
        b = UnpremultiplyChannel(b, a);
      }
      return (a << 24) | (r << 16) | (g << 8) | b;
    }
    default: return 0;
  }
}

TDibImage ToBGRA32(const TDibImage& source) {
  TDibImage out;
  if (source.Empty()) return out;
  // The copy is checked against the limit at 32 bits, so a source of lower depth that passed can
  // still be refused here.
  out.Allocate(source.Width, source.Height, 32, "image");
  // PixelARGB has already undone any premultiplication, so the result is marked as straight alpha.
  out.AlphaFormat = source.BitCount == 32 && source.AlphaFormat != afIgnored ? afDefined : afIgnored;
  for (int y = 0; y < source.Height; ++y) {
    uint8_t* d = out.Row(y);
    for (int x = 0; x < source.Width; ++x, d += 4) {
      const uint32_t c = source.PixelARGB(x, y);
      d[0] = c & 0xFF;
      d[1] = (c >> 8) & 0xFF;
      d[2] = (c >> 16) & 0xFF;
      d[3] = c >> 24;
    }
  }
  return out;
}

}  // namespace qb
