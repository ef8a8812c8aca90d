/*
 * Turns BMP files and icon-resource DIBs held in memory into TDibImage values, and writes such
 * images back to a stream. Both decoders parse the info header into a TDibHeader first, work out
 * where the pixels start from it, and pass both to DecodeDib, which picks a path by compression
 * and bit count. Input is checked as it is read, and bad data ends in an EInvalidGraphic thrown by
 * Fail. Decoded rows are stored top-down, so bottom-up sources are flipped while copying, and the
 * encoders flip them again when writing.
 */
#include "platform/vcl/BmpCodec.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/rtl/SysUtils.h"

namespace qb {

namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5,
                   BI_ALPHABITFIELDS = 6;

// Being noreturn, it can end a switch branch or guard a read without a return after it; the code
// below each call relies on the check having held.
[[noreturn]] void Fail(std::string_view what) { throw EInvalidGraphic(Format("Invalid bitmap: %s", what)); }

// Builds the value byte by byte, so it needs neither an aligned pointer nor a little-endian host.
// The caller must have checked that the bytes exist.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened to unsigned before shifting; a plain int would overflow when a top byte
  // of 0x80 or more is shifted by 24.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// What the info header says, whatever its version.
struct TDibHeader {
  uint32_t HeaderSize = 0;
  int64_t Width = 0;
  int64_t Height = 0;  // as stored: negative means top-down
  int BitCount = 0;
  uint32_t Compression = BI_RGB;
  // Zero means a full table of 2^BitCount entries, as ReadPalette and PaletteBytes read it.
  uint32_t ClrUsed = 0;
  uint32_t Masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  // While false, DecodeDib falls back to the standard channel layout for the bit count.
  bool HasMasks = false;
  bool HasAlphaMask = false;
  bool Core = false;  // 12-byte header: 3-byte palette entries
  // Grows by 12 or 16 bytes when the bit-field masks follow the header instead of lying in it.
  size_t PaletteOffset = 0;  // from the start of the info header
};

// Reads the info header at `p` (n bytes available from it, palette and pixels
// included).
TDibHeader ReadHeader(const uint8_t* p, size_t n) {
  TDibHeader h;
  if (n < 4) Fail("the info header is truncated");
  h.HeaderSize = Get32(p);
  // Only these sizes are accepted, so the size tests below are enough to tell which fields exist.
  switch (h.HeaderSize) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: break;
    default: Fail(Format("unknown info header size %u", h.HeaderSize));
  }
  if (n < h.HeaderSize) Fail("the info header is truncated");
  if (h.HeaderSize == 12) {
    h.Core = true;
    // The 12-byte header has unsigned 16-bit sizes, so it can never describe a top-down bitmap.
    h.Width = Get16(p + 4);
    h.Height = Get16(p + 6);
    h.BitCount = Get16(p + 10);
  } else {
    h.Width = static_cast<int32_t>(Get32(p + 4));
    h.Height = static_cast<int32_t>(Get32(p + 8));
    h.BitCount = Get16(p + 14);
    // The 16-byte header ends before this field, which then keeps its default, BI_RGB. ClrUsed
    // below is guarded the same way.
    if (h.HeaderSize >= 20) h.Compression = Get32(p + 16);
    if (h.HeaderSize >= 36) h.ClrUsed = Get32(p + 32);
  }
  // In OS/2 headers the codes 3 and 4 mean other compressions than BI_BITFIELDS and BI_JPEG, so
  // they must be rejected before the code is interpreted below.
  const bool os2v2 = h.HeaderSize == 16 || h.HeaderSize == 64;
  if (os2v2 && h.Compression == 3) Fail("OS/2 Huffman compression is not supported");
  if (os2v2 && h.Compression == 4) Fail("OS/2 RLE24 compression is not supported");
  h.PaletteOffset = h.HeaderSize;
  if (h.Compression == BI_BITFIELDS || h.Compression == BI_ALPHABITFIELDS) {
    const int count = h.Compression == BI_ALPHABITFIELDS ? 4 : 3;
    if (h.HeaderSize >= 52) {
      // The masks sit at offset 40 inside larger headers. A 52-byte header has room for three (40
      // + 12 = 52), so the loop stops there and the alpha mask stays 0.
      for (int i = 0; i < 4 && 40 + 4 * i + 4 <= static_cast<int>(h.HeaderSize); ++i)
        h.Masks[i] = Get32(p + 40 + 4 * i);
    } else {
      if (n < h.HeaderSize + 4u * count) Fail("the bit-field masks are truncated");
      for (int i = 0; i < count; ++i) h.Masks[i] = Get32(p + h.HeaderSize + 4 * i);
      h.PaletteOffset += 4u * count;
    }
    h.HasMasks = true;
    h.HasAlphaMask = h.Masks[3] != 0 && (h.HeaderSize >= 56 || count == 4);
    if (!h.HasAlphaMask) h.Masks[3] = 0;
  }
  if (h.Width <= 0) Fail(Format("invalid width %d", h.Width));
  // INT32_MIN is refused along with 0 because its negation does not fit the int that row counts
  // are narrowed to.
  if (h.Height == 0 || h.Height == INT32_MIN) Fail("invalid height 0");
  switch (h.BitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    case 0:
      if (h.Compression == BI_JPEG || h.Compression == BI_PNG)
        Fail("embedded JPEG or PNG pixel data is not supported");
      [[fallthrough]];
    default: Fail(Format("unsupported bit count %d", h.BitCount));
  }
  switch (h.Compression) {
    case BI_RGB: break;
    case BI_RLE8:
      if (h.BitCount != 8) Fail("RLE8 compression needs 8 bits per pixel");
      break;
    case BI_RLE4:
      if (h.BitCount != 4) Fail("RLE4 compression needs 4 bits per pixel");
      break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
      if (h.BitCount != 16 && h.BitCount != 32) Fail("bit-field masks need 16 or 32 bits per pixel");
      break;
    case BI_JPEG:
    case BI_PNG: Fail("embedded JPEG or PNG pixel data is not supported");
    default: Fail(Format("unknown compression %u", h.Compression));
  }
  if ((h.Compression == BI_RLE8 || h.Compression == BI_RLE4) && h.Height < 0)
    Fail("RLE compressed bitmaps cannot be top-down");
  return h;
}

// One channel of a bit-field layout.
struct TChannel {
  // Get isolates the channel with Mask, moves it down by Shift and scales it from 0..Max to
  // 0..255. A channel without bits yields the caller's `empty` value instead, which also avoids
  // dividing by zero.
  uint32_t Mask = 0;
  int Shift = 0;
  uint64_t Max = 0;  // 2^bits - 1, 0 for an empty mask
  uint8_t Get(uint32_t pixel, uint8_t empty) const {
    if (Max == 0) return empty;
    const uint64_t v = (pixel & Mask) >> Shift;
    // For a 5-bit channel (Max 31) and v = 16: (8160 + 31) / 62 = 132. The 64-bit type keeps v *
    // 510 from overflowing for masks up to 32 bits wide.
    return static_cast<uint8_t>((v * 510 + Max) / (2 * Max));  // round(v * 255 / Max)
  }
};

TChannel MakeChannel(uint32_t mask, int bitCount) {
  TChannel c;
  if (bitCount == 16 && (mask & 0xFFFF0000u)) Fail("a bit-field mask lies outside the pixel");
  c.Mask = mask;
  if (mask == 0) return c;
  c.Shift = std::countr_zero(mask);
  const uint32_t m = mask >> c.Shift;
  // A contiguous mask shifted down is all ones, so adding 1 clears every bit: 0x7E0 gives 0x3F,
  // and 0x3F & 0x40 is 0. A mask of 5 gives 5 & 6 = 4 and is refused.
  if ((m & (m + 1)) != 0) Fail("a bit-field mask is not contiguous");
  c.Max = m;
  return c;
}

// Fills out.Palette with 2^BitCount entries whatever the file holds, so each index a pixel can
// contain has an entry. `n` must be at least h.PaletteOffset, which ReadHeader ensures; otherwise
// the subtractions below would wrap.
void ReadPalette(const uint8_t* p, size_t n, const TDibHeader& h, size_t pixelOffset, TDibImage& out) {
  const size_t entrySize = h.Core ? 3 : 4;
  const size_t full = size_t{1} << h.BitCount;
  size_t count = h.ClrUsed ? h.ClrUsed : full;
  // With a 12-byte header and pixels at offset 60, the gap is 48 bytes, hence 16 entries of 3
  // bytes.
  if (h.Core && pixelOffset > h.PaletteOffset)  // OS/2 v1: the gap before the pixels says how many
    count = std::min(full, (pixelOffset - h.PaletteOffset) / entrySize);
  if (h.ClrUsed > full) {
    // More entries than indices: only the first 2^bits can be used, but the
    // whole table must be in the file.
    if (h.ClrUsed > (n - h.PaletteOffset) / entrySize) Fail("the palette is larger than the file");
    count = full;
  }
  if (count > (n - h.PaletteOffset) / entrySize) Fail("the palette is truncated");
  out.Palette.assign(full, 0);  // indices past a short palette show black
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = p + h.PaletteOffset + i * entrySize;
    // Entries are stored blue, green, red; they are packed as 0x00RRGGBB and a fourth byte is
    // ignored.
    out.Palette[i] = (static_cast<uint32_t>(e[2]) << 16) | (e[1] << 8) | e[0];
  }
}

// Gives the room the colour table takes in the data, used to find where the pixels start. Unlike
// ReadPalette it does not look at the pixel offset, so a 12-byte header counts as having a full
// table.
size_t PaletteBytes(const TDibHeader& h) {
  if (h.BitCount <= 8) {
    const size_t full = size_t{1} << h.BitCount;
    if (h.Core) return full * 3;
    return (h.ClrUsed && h.ClrUsed < full ? h.ClrUsed : full) * 4;
  }
  // Above 8 bits a table may still be present although pixels do not index it; its bytes have to
  // be skipped, and the count is capped at 65536 entries.
  return h.Core ? 0 : static_cast<size_t>(std::min<uint32_t>(h.ClrUsed, 1u << 16)) * 4;
}

// Run-length decoding into `out` (indices, rows top-down; the stream is
// bottom-up). Undefined pixels keep index 0. Pixels past the end of a row are
// dropped (writers pad each row's runs, ImageMagick to 4 pixels); writing
// below the last row is an error; running out of data ends the picture.
void DecodeRle(const uint8_t* s, size_t n, bool rle4, TDibImage& out) {
  size_t i = 0;
  int64_t x = 0, y = 0;  // y counts from the bottom row
  const int64_t w = out.Width, hgt = out.Height;
  // Writes one index at the current position and moves right. The row check comes first, so even a
  // pixel that would be dropped at the row's end raises an error once y is past the top row.
  auto put = [&](int index) {
    if (y >= hgt) Fail("RLE data writes outside the bitmap");
    if (x >= w) return;
    uint8_t* row = out.Row(static_cast<int>(hgt - 1 - y));
    if (rle4) {
      // Two pixels share a byte, the even x in the high half; the other half is kept.
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (index & 0x0F))
                  : static_cast<uint8_t>((b & 0x0F) | (index << 4));
    } else {
      row[x] = static_cast<uint8_t>(index);
    }
    ++x;
  };
  // Codes come in byte pairs, so a lone last byte is ignored.
  while (i + 1 < n) {
    const unsigned count = s[i], value = s[i + 1];
    i += 2;
    if (count > 0) {
      // In RLE4 the two halves of the value alternate: count 5 with value 0x12 gives 1, 2, 1, 2,
      // 1.
      for (unsigned k = 0; k < count; ++k)
        put(rle4 ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      if (i + 1 >= n) return;
      x += s[i];
      y += s[i + 1];
      i += 2;
      // Landing exactly on x == w or y == hgt is allowed, since nothing is written by the move
      // itself; put handles any pixel that follows.
      if (x > w || y > hgt) Fail("an RLE delta moves outside the bitmap");
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const size_t bytes = rle4 ? (value + 1) / 2 : value;
      if (bytes > n - i) Fail("an RLE absolute run is truncated");
      for (unsigned k = 0; k < value; ++k)
        put(rle4 ? ((k & 1) ? (s[i + k / 2] & 0x0F) : (s[i + k / 2] >> 4)) : s[i + k]);
      // Five RLE4 pixels take 3 bytes, so the stream advances by 4. If the padding byte is absent,
      // i ends one past n and the loop condition stops there.
      i += (bytes + 1) & ~size_t{1};
    }
  }
}

// Converts bit-field pixels (16 or 32 bits) into 24-bit or straight 32-bit.
void DecodeBitFields(const uint8_t* src, size_t srcStride, bool topDown, const TDibHeader& h,
                     TDibImage& out) {
  // MakeChannel also rejects masks with gaps, or with bits above a 16-bit pixel. An absent alpha
  // mask gives a channel whose Max is 0, which selects 24-bit output below.
  const TChannel r = MakeChannel(h.Masks[0], h.BitCount), g = MakeChannel(h.Masks[1], h.BitCount),
                 b = MakeChannel(h.Masks[2], h.BitCount), a = MakeChannel(h.Masks[3], h.BitCount);
  if ((r.Mask & g.Mask) | (r.Mask & b.Mask) | (g.Mask & b.Mask) | ((r.Mask | g.Mask | b.Mask) & a.Mask))
    Fail("bit-field masks overlap");
  const int outBits = a.Max ? 32 : 24;
  const int w = out.Width, hgt = out.Height;
  out.Allocate(w, hgt, outBits, "Invalid bitmap");
  out.AlphaFormat = a.Max ? afDefined : afIgnored;
  const int step = outBits / 8;
  for (int y = 0; y < hgt; ++y) {
    // Output rows run from the top, so a bottom-up source is read from its last stored row
    // backwards.
    const uint8_t* s = src + static_cast<size_t>(topDown ? y : hgt - 1 - y) * srcStride;
    uint8_t* d = out.Row(y);
    for (int x = 0; x < w; ++x, d += step) {
      const uint32_t px = h.BitCount == 16 ? Get16(s + 2 * x) : Get32(s + 4 * x);
      d[0] = b.Get(px, 0);
      d[1] = g.Get(px, 0);
      d[2] = r.Get(px, 0);
      if (outBits == 32) d[3] = a.Get(px, 255);
    }
  }
}

// Decodes a DIB whose info header starts at `p`; `pixelOffset` is where the
// pixel rows start (from `p`), `height` the number of colour rows.
TDibImage DecodeDib(const uint8_t* p, size_t n, const TDibHeader& h, size_t pixelOffset, int64_t height,
                    size_t* pixelEnd) {
  const bool topDown = h.Height < 0;
  // Runs on the 64-bit sizes, before they are narrowed to int. Two-bit pixels are counted as 4
  // because they are widened on output.
  CheckPixelMemory(h.Width, height, h.BitCount == 2 ? 4 : h.BitCount, "Invalid bitmap");
  const int w = static_cast<int>(h.Width), hgt = static_cast<int>(height);
  TDibImage out;
  out.Width = w;
  out.Height = hgt;
  // Must precede the subtraction below, which would wrap to a huge size.
  if (pixelOffset > n) Fail("the pixel data is missing");
  const uint8_t* src = p + pixelOffset;
  const size_t avail = n - pixelOffset;

  if (h.Compression == BI_RLE8 || h.Compression == BI_RLE4) {
    TDibImage indexed;
    indexed.Allocate(w, hgt, h.BitCount, "Invalid bitmap");
    ReadPalette(p, n, h, pixelOffset, indexed);
    DecodeRle(src, avail, h.Compression == BI_RLE4, indexed);
    // The run-length decoder does not report where it stopped, so all of the input counts as
    // consumed.
    if (pixelEnd) *pixelEnd = n;
    return indexed;
  }

  // DIB rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored in 16.
  const size_t stride = static_cast<size_t>(DibStride(static_cast<uint64_t>(w), h.BitCount));
  const uint64_t need = static_cast<uint64_t>(stride) * static_cast<uint64_t>(hgt);
  if (need > avail) Fail("the pixel data is truncated");
  if (pixelEnd) *pixelEnd = pixelOffset + static_cast<size_t>(need);
  auto srcRow = [&](int y) { return src + static_cast<size_t>(topDown ? y : hgt - 1 - y) * stride; };

  if (h.BitCount == 16 || h.BitCount == 32) {
    // Channel layouts used when the header carries no masks: 5-5-5 for 16 bits and 8-8-8 for 32
    // bits.
    uint32_t def[3] = {h.BitCount == 16 ? 0x7C00u : 0xFF0000u, h.BitCount == 16 ? 0x3E0u : 0xFF00u,
                       h.BitCount == 16 ? 0x1Fu : 0xFFu};
    const bool masked = h.HasMasks;
    const uint32_t* m = masked ? h.Masks : def;
    const uint32_t alpha = masked ? h.Masks[3] : 0;
    // These three layouts can be held by TDibImage as they are, so their rows are copied
    // unchanged. Any other mask set is converted pixel by pixel in DecodeBitFields.
    const bool plain555 = h.BitCount == 16 && m[0] == 0x7C00 && m[1] == 0x3E0 && m[2] == 0x1F && !alpha;
    const bool plain565 = h.BitCount == 16 && m[0] == 0xF800 && m[1] == 0x7E0 && m[2] == 0x1F && !alpha;
    const bool plain32 = h.BitCount == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF &&
                         (alpha == 0 || alpha == 0xFF000000u);
    if (!(plain555 || plain565 || plain32)) {
      DecodeBitFields(src, stride, topDown, h, out);
      return out;
    }
    out.Allocate(w, hgt, h.BitCount, "Invalid bitmap");
    out.Is565 = plain565;
    // Alpha counts only if a mask declares it. The fourth byte of a plain BI_RGB pixel is copied
    // but marked ignored; DecodeIconDib inspects it later.
    out.AlphaFormat = plain32 && alpha ? afDefined : afIgnored;
    for (int y = 0; y < hgt; ++y) std::memcpy(out.Row(y), srcRow(y), stride);
    return out;
  }

  if (h.BitCount == 2) {  // Windows CE: widened to 4-bit indices
    out.Allocate(w, hgt, 4, "Invalid bitmap");
    TDibHeader h2 = h;
    ReadPalette(p, n, h2, pixelOffset, out);
    // ReadPalette made 4 entries for the 2-bit source; the 4-bit result needs 16, the rest black.
    out.Palette.resize(16, 0);
    for (int y = 0; y < hgt; ++y) {
      const uint8_t* s = srcRow(y);
      uint8_t* d = out.Row(y);
      for (int x = 0; x < w; ++x) {
        // The leftmost pixel is in the top bits: 0x1B holds 0, 1, 2, 3 and becomes the bytes 0x01,
        // 0x23. The OR below relies on new rows being zeroed.
        const int v = (s[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        d[x >> 1] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
      }
    }
    return out;
  }

  out.Allocate(w, hgt, h.BitCount, "Invalid bitmap");
  if (h.BitCount <= 8) ReadPalette(p, n, h, pixelOffset, out);
  // Source and output share the same depth and row padding, so whole rows are copied, padding
  // included.
  for (int y = 0; y < hgt; ++y) std::memcpy(out.Row(y), srcRow(y), stride);
  return out;
}

void Put16(TStream& s, uint16_t v) { s.WriteWord(v); }
void Put32(TStream& s, uint32_t v) { s.WriteDWord(v); }

// Writes the 40-byte header. A positive height declares bottom-up rows, so callers must write the
// last row first. The zeros are the resolution and important-colour fields.
void WriteInfoHeader(TStream& s, int width, int height, int bitCount, uint32_t compression,
                     uint32_t sizeImage, uint32_t clrUsed) {
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(width));
  Put32(s, static_cast<uint32_t>(height));
  Put16(s, 1);
  Put16(s, static_cast<uint16_t>(bitCount));
  Put32(s, compression);
  Put32(s, sizeImage);
  Put32(s, 0);
  Put32(s, 0);
  Put32(s, clrUsed);
  Put32(s, 0);
}

}  // namespace

// Checks the 14-byte file header, chooses the pixel offset and leaves the rest to DecodeDib.
// Offsets inside the file count from its start, while the DIB functions count from the info
// header, hence the 14 taken off and added back.
TDibImage DecodeBmp(const uint8_t* data, size_t size, size_t* consumed) {
  if (size < 14 + 4 || data[0] != 'B' || data[1] != 'M') Fail("not a bitmap file");
  const uint32_t offBits = Get32(data + 10);
  const uint8_t* p = data + 14;
  const size_t n = size - 14;
  const TDibHeader h = ReadHeader(p, n);
  const size_t paletteEnd = h.PaletteOffset + PaletteBytes(h);
  // The pixels lie after the headers and masks and inside the file. The file
  // header's offset wins when it points past the palette; an offset inside
  // the palette is a writer's miscount of the palette and reads as its end.
  if (offBits < 14 + h.PaletteOffset || offBits >= size) Fail("the pixel offset lies outside the pixel data");
  size_t pixelOffset = paletteEnd;
  // For an 8-bit file with a 40-byte header and full palette, paletteEnd is 1064, so an offset of
  // 1078 or more is used as given and a smaller one reads as 1064. A 12-byte header keeps the
  // file's offset because ReadPalette derives the entry count from it.
  if (offBits >= 14 + paletteEnd || h.Core) pixelOffset = offBits - 14;
  const int64_t height = h.Height < 0 ? -h.Height : h.Height;
  size_t end = 0;
  TDibImage image = DecodeDib(p, n, h, pixelOffset, height, &end);
  if (consumed) *consumed = 14 + end;
  return image;
}

// Decodes the colour rows and then takes alpha from the pixels themselves or from the 1-bit mask
// stored after them. The result is 32-bit with straight alpha.
TDibImage DecodeIconDib(const uint8_t* data, size_t size) {
  const TDibHeader h = ReadHeader(data, size);
  if (h.Height < 0) Fail("an icon bitmap cannot be top-down");
  // The stored height covers colour and mask rows together, so a 32-row icon says 64. A height of
  // 1 halves to 0 and is refused.
  const int64_t height = h.Height / 2;
  if (height <= 0) Fail("invalid icon height");
  // There is no file header to give an offset, so the pixels must follow the palette directly.
  const size_t pixelOffset = h.PaletteOffset + PaletteBytes(h);
  size_t end = 0;
  TDibImage colour = DecodeDib(data, size, h, pixelOffset, height, &end);
  bool ownAlpha = false;
  // A 32-bit BI_RGB header cannot say whether the fourth byte is alpha. One non-zero byte is taken
  // as proof that it is; if all are zero the mask decides, as otherwise the icon would be wholly
  // invisible.
  if (colour.BitCount == 32 && h.Compression == BI_RGB) {
    for (int y = 0; y < colour.Height && !ownAlpha; ++y)
      for (int x = 0; x < colour.Width; ++x)
        if (colour.Row(y)[4 * x + 3] != 0) {
          ownAlpha = true;
          break;
        }
  }
  if (ownAlpha) colour.AlphaFormat = afDefined;
  TDibImage out = ToBGRA32(colour);
  out.AlphaFormat = afDefined;
  const int w = out.Width, hgt = out.Height;
  if (ownAlpha) return out;
  const size_t maskStride = static_cast<size_t>(DibStride(static_cast<uint64_t>(w), 1));
  // `end <= size` is tested first so that the subtraction cannot wrap. If the mask is missing or
  // cut short, every pixel becomes opaque.
  const bool haveMask = end <= size && maskStride * static_cast<size_t>(hgt) <= size - end;
  for (int y = 0; y < hgt; ++y) {
    const uint8_t* m = haveMask ? data + end + static_cast<size_t>(hgt - 1 - y) * maskStride : nullptr;
    uint8_t* d = out.Row(y);
    // A set mask bit means transparent, and the leftmost pixel is the highest bit of its byte.
    for (int x = 0; x < w; ++x) d[4 * x + 3] = (m && ((m[x >> 3] >> (7 - (x & 7))) & 1)) ? 0 : 255;
  }
  return out;
}

// Writes file header, info header, masks, palette and rows in that order. No alpha mask is
// written, so 32-bit pixels keep their fourth byte but DecodeBmp reads them back as afIgnored.
void EncodeBmp(const TDibImage& image, TStream& stream) {
  if (image.Empty()) throw EInvalidGraphic("Invalid bitmap: cannot save an empty bitmap");
  const size_t stride = image.Stride();
  const uint32_t paletteCount = image.BitCount <= 8 ? (1u << image.BitCount) : 0;
  const uint32_t masks = image.BitCount == 16 && image.Is565 ? 12 : 0;
  // An 8-bit image gives 14 + 40 + 1024 = 1078; a 5-6-5 image gives 14 + 40 + 12 = 66.
  const uint64_t offBits = 14 + 40 + masks + 4ull * paletteCount;
  const uint64_t imageBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(image.Height);
  stream.WriteBuffer("BM", 2);
  Put32(stream, static_cast<uint32_t>(std::min<uint64_t>(offBits + imageBytes, UINT32_MAX)));
  Put32(stream, 0);
  Put32(stream, static_cast<uint32_t>(offBits));
  WriteInfoHeader(stream, image.Width, image.Height, image.BitCount, masks ? BI_BITFIELDS : BI_RGB,
                  static_cast<uint32_t>(std::min<uint64_t>(imageBytes, UINT32_MAX)), paletteCount);
  if (masks) {
    Put32(stream, 0xF800);
    Put32(stream, 0x07E0);
    Put32(stream, 0x001F);
  }
  for (uint32_t i = 0; i < paletteCount; ++i) {
    // A short palette is filled up with black, because the header and offBits already promise the
    // full count.
    const uint32_t c = i < image.Palette.size() ? image.Palette[i] : 0;
    const uint8_t q[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 0};
    stream.WriteBuffer(q, 4);
  }
  for (int y = image.Height - 1; y >= 0; --y) stream.WriteBuffer(image.Row(y), static_cast<int64_t>(stride));
}

// Expects 32-bit B, G, R, A rows, since alpha is read at every fourth byte. Writes a DIB without a
// file header, colour rows first and mask rows after, the layout DecodeIconDib reads.
void EncodeIconDib(const TDibImage& bgra, TStream& stream) {
  const size_t stride = bgra.Stride();
  const size_t maskStride = static_cast<size_t>(DibStride(static_cast<uint64_t>(bgra.Width), 1));
  // The height is doubled to count the mask rows too.
  WriteInfoHeader(stream, bgra.Width, bgra.Height * 2, 32, BI_RGB,
                  static_cast<uint32_t>((stride + maskStride) * static_cast<size_t>(bgra.Height)), 0);
  for (int y = bgra.Height - 1; y >= 0; --y) stream.WriteBuffer(bgra.Row(y), static_cast<int64_t>(stride));
  std::string mask(maskStride, '\0');
  for (int y = bgra.Height - 1; y >= 0; --y) {
    // The buffer is reused for each row, so bits of the previous row must be cleared.
    std::fill(mask.begin(), mask.end(), '\0');
    const uint8_t* s = bgra.Row(y);
    // Only fully transparent pixels set a mask bit; for x = 10 that is 0x20 in byte 1. Partly
    // transparent ones stay 0 and rely on their alpha byte.
    for (int x = 0; x < bgra.Width; ++x)
      if (s[4 * x + 3] == 0) mask[x >> 3] = static_cast<char>(mask[x >> 3] | (0x80 >> (x & 7)));
    stream.WriteBuffer(mask.data(), static_cast<int64_t>(maskStride));
  }
}

}  // namespace qb
