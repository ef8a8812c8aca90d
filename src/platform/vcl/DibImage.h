// A device-independent pixel image as the codecs hand it over: rows top-down,
// each padded to 4 bytes, in the byte layouts of a Windows DIB (indices for
// 1/4/8 bits, 5-5-5 or 5-6-5 words for 16 bits, B,G,R for 24 and B,G,R,A for
// 32). The BMP, PNG, JPEG and ICO codecs decode into it and TBitmap copies it
// into its DIB section; it is also the scratch format of conversions.
//
// The process-wide pixel-memory limit lives here too: every decoder checks the
// memory a picture would take against it before allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qb {

// Meaning of the fourth byte of a 32-bit pixel.
enum class TAlphaFormat { afIgnored, afDefined, afPremultiplied };
using enum TAlphaFormat;

// Largest pixel memory, in bytes, that one decoded picture may take (the
// colour rows, plus an alpha plane where the format keeps one). Decoders refuse
// larger pictures with EInvalidGraphic before they allocate. The default is
// 256 MiB (for example 8192 x 8192 at 32 bits per pixel).
inline constexpr uint64_t kDefaultMaxPixelBytes = uint64_t{256} << 20;
uint64_t MaxPixelBytes() noexcept;
// Changes the limit for the whole process (fuzz targets lower it); 0 restores
// the default.
void SetMaxPixelBytes(uint64_t bytes) noexcept;

// Row length in bytes of a DIB row: `width` pixels of `bitCount` bits padded
// to a multiple of 4 bytes.
constexpr uint64_t DibStride(uint64_t width, int bitCount) noexcept {
  return ((width * static_cast<uint64_t>(bitCount) + 31) / 32) * 4;
}

// Raises EInvalidGraphic "<what>: <w> x <h> pixels exceed the pixel memory
// limit" when `width` x `height` at `bitCount` bits (plus `extraBytesPerPixel`
// per pixel of side planes) is over MaxPixelBytes(), and "<what>: invalid
// image size <w> x <h>" when either side is not positive.
void CheckPixelMemory(int64_t width, int64_t height, int bitCount, std::string_view what,
                      int extraBytesPerPixel = 0);

// RGBQUAD-style palette entry packed as 0x00RRGGBB.
using TPaletteEntry = uint32_t;

// Swaps the red and blue bytes between a colour value (COLORREF, TColor:
// 0x00BBGGRR) and a pixel or palette entry (0x00RRGGBB); the top byte is dropped.
constexpr uint32_t SwapRedBlue(uint32_t c) noexcept { return ((c & 255) << 16) | (c & 0xFF00) | ((c >> 16) & 255); }

// A colour byte `v` of a pixel with alpha `a`, premultiplied: round(v * a / 255).
constexpr uint8_t PremultiplyChannel(unsigned v, unsigned a) noexcept {
  return static_cast<uint8_t>((v * a + 127) / 255);
}
// The reverse: round(v * 255 / a), at most 255; 0 when `a` is 0.
constexpr uint8_t UnpremultiplyChannel(unsigned v, unsigned a) noexcept {
  if (a == 0) return 0;
  const unsigned straight = (v * 255 + a / 2) / a;
  return static_cast<uint8_t>(straight < 255 ? straight : 255);
}

struct TDibImage {
  int Width = 0;
  int Height = 0;
  int BitCount = 0;       // 1, 4, 8, 16, 24 or 32
  bool Is565 = false;     // 16-bit words are 5-6-5 (otherwise x-5-5-5)
  TAlphaFormat AlphaFormat = afIgnored;  // for 32-bit images
  std::vector<TPaletteEntry> Palette;    // 1, 4 and 8 bits: 2^BitCount entries
  std::vector<uint8_t> Bits;             // Height rows of Stride() bytes, top row first

  // Allocates zeroed rows (checks the pixel-memory limit first) and, for
  // indexed depths, a black palette of 2^bitCount entries.
  void Allocate(int width, int height, int bitCount, std::string_view what);
  size_t Stride() const noexcept { return static_cast<size_t>(DibStride(Width, BitCount)); }
  uint8_t* Row(int y) noexcept { return Bits.data() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int y) const noexcept { return Bits.data() + static_cast<size_t>(y) * Stride(); }
  bool Empty() const noexcept { return Width <= 0 || Height <= 0; }

  // The colour of pixel (x, y) as 0xAARRGGBB; alpha is 255 unless the image is
  // 32-bit with a defined or premultiplied alpha (premultiplied values are
  // given back straight).
  uint32_t PixelARGB(int x, int y) const noexcept;
  // Palette index of pixel (x, y) of an indexed image.
  int PixelIndex(int x, int y) const noexcept;
};

// Straight B,G,R,A rows (32-bit, top-down) of any image: the common ground of
// conversions and comparisons.
TDibImage ToBGRA32(const TDibImage& source);

}  // namespace qb
