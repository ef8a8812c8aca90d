// PNG streams on libpng: decoding into the row layout TPngImage keeps, and
// encoding back. Colour types 0, 2, 3, 4, 6 at every legal bit depth, PLTE,
// tRNS and gAMA (kept, never applied), Adam7 interlacing on input.
//
// libpng reports errors by longjmp. All libpng calls run in small functions
// that own no C++ objects (PngCodec.cpp), so the jump never skips a
// destructor; the error text is copied out and raised as EPNGError afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/DibImage.h"

namespace qb {

// Every PNG decoding or encoding failure; the message names what is wrong
// ("Invalid PNG image: IDAT: CRC error").
QB_DECLARE_EXCEPTION(EPNGError, EInvalidGraphic);

// PNG colour types.
enum : uint8_t {
  COLOR_GRAYSCALE = 0,
  COLOR_RGB = 2,
  COLOR_PALETTE = 3,
  COLOR_GRAYSCALEALPHA = 4,
  COLOR_RGBALPHA = 6,
};

struct TPngHeader {
  int Width = 0;
  int Height = 0;
  int BitDepth = 8;
  int ColorType = COLOR_RGB;
  int InterlaceMethod = 0;  // 0 none, 1 Adam7 (images are always written without)
};

// A decoded PNG in the layout of TPngImage:
// - Image holds the colour rows as a DIB: palette indices for colour type 3
//   (1, 4 or 8 bits; 2-bit images widened to 4-bit indices), grey levels as
//   indices into a grey palette for types 0 and 4 (same widths; 16-bit samples
//   keep their high byte), and B,G,R bytes for types 2 and 6.
// - Alpha holds one byte per pixel for types 4 and 6 (Width bytes per row,
//   top-down); empty otherwise.
// - Extra holds the low bytes of 16-bit samples, in PNG sample order per row
//   (Width * channels bytes per row), so that 16-bit images save unchanged.
struct TPngData {
  TPngHeader Header;
  std::vector<TPaletteEntry> Palette;  // PLTE entries (colour type 3)
  std::vector<uint8_t> Transparency;   // tRNS chunk bytes as stored; empty when absent
  std::optional<uint32_t> Gamma;       // gAMA value times 100000
  TDibImage Image;
  std::vector<uint8_t> Alpha;
  std::vector<uint8_t> Extra;
  // Encoding only: zlib's level (0 to 9; -1 libpng's default). Fast levels
  // also use a single filter instead of libpng's per-row search.
  int CompressionLevel = -1;
};

// True when `size` bytes at `data` start with the PNG signature.
bool IsPngSignature(const uint8_t* data, size_t size) noexcept;

// Decodes a PNG stream; `consumed` receives the offset just past IEND.
TPngData DecodePng(const uint8_t* data, size_t size, size_t* consumed = nullptr);

// Encodes `png` (non-interlaced, at its CompressionLevel). Safe to call from
// several threads at once on different data.
void EncodePng(const TPngData& png, TStream& stream);

// The DIB layout of the colour rows for a header: bits per pixel and whether
// a grey palette is used.
int PngDibBitCount(int colorType, int bitDepth) noexcept;
// Fills the grey palette of colour types 0 and 4 for `bitDepth`.
std::vector<TPaletteEntry> PngGreyPalette(int bitDepth);

}  // namespace qb
