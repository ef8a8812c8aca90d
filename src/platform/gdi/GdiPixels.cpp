// Conversions between stored bitmap rows and working pixels.
#include "platform/gdi/GdiPixels.h"

#include <bit>
#include <climits>
#include <cstring>

namespace qb::gdi::pixels {

// Converts spans of bitmap rows to and from 0xAARRGGBB working pixels for depths of 1, 4, 8, 16,
// 24 and 32 bits. Reader's constructor prepares a colour table and channel masks, the two mono
// setters may then alter that state, and Read applies it. Writer packs through the same kind of
// masks, or searches its copy of the colour table through a small cache. Both hold a reference to
// the bitmap, which must outlive them, and the caller keeps spans inside the row.
MaskChannel MaskChannel::Of(uint32_t mask) {
  MaskChannel c;
  // Max stays 0, so Extract8 answers 0 instead of dividing by it.
  if (mask == 0) return c;
  c.Mask = mask;
  c.Shift = std::countr_zero(mask);
  // For 0x03E0, Shift is 5 and Max 31, so a stored 16 extracts as (16 * 255 + 15) / 31 = 132.
  c.Max = mask >> c.Shift;
  return c;
}

namespace {

// The masks a 16- or 32-bit bitmap's pixels are read with.
void DefaultMasks(const Bitmap& b, MaskChannel& r, MaskChannel& g, MaskChannel& bl) {
  if (b.Compression == BI_BITFIELDS) {
    r = MaskChannel::Of(b.Masks[0]);
    g = MaskChannel::Of(b.Masks[1]);
    bl = MaskChannel::Of(b.Masks[2]);
  } else if (b.BitsPerPixel == 16) {
    r = MaskChannel::Of(0x7C00);
    g = MaskChannel::Of(0x03E0);
    bl = MaskChannel::Of(0x001F);
  } else {
    r = MaskChannel::Of(0xFF0000);
    g = MaskChannel::Of(0x00FF00);
    bl = MaskChannel::Of(0x0000FF);
  }
}

}  // namespace

Reader::Reader(const Bitmap& bmp) : FBmp(bmp) {
  // Entries past the end of a short table stay 0, so such an index reads as black.
  for (size_t i = 0; i < bmp.Colors.size() && i < FLut.size(); ++i) FLut[i] = FromQuad(bmp.Colors[i]);
  if (bmp.BitsPerPixel == 1 && bmp.Colors.empty()) FLut[1] = 0xFFFFFF;
  DefaultMasks(bmp, FR, FG, FB);
}

// Must come before SetMonoConversion, which compares these colours and replaces them with black or
// white.
void Reader::SetMonoColors(Px zero, Px one) {
  FLut[0] = zero;
  FLut[1] = one;
}

// Sends bk through a 1x1 bitmap of the same format: with 5-5-5 pixels 0x808080 packs to 16 per
// channel and reads back as 0x848484. If Allocate returns false, bk is compared as passed.
void Reader::SetMonoConversion(Px bk) {
  // The background as this source would store it (nearest table entry,
  // channels quantised to the masks), read back.
  Bitmap one;
  one.Compression = FBmp.Compression;
  std::memcpy(one.Masks, FBmp.Masks, sizeof one.Masks);
  one.Colors = FBmp.Colors;
  if (one.Allocate(1, 1, FBmp.BitsPerPixel, 4, true)) {
    Writer(one).Write(0, 0, 1, &bk);
    Reader(one).Read(0, 0, 1, &bk);
  }
  FToMono = true;
  FMonoBk = bk & 0xFFFFFF;
  // Converting the table once spares indexed pixels a comparison each, but the source colours are
  // lost, so this is a one-time step per Reader.
  for (Px& p : FLut) p = (p & 0xFFFFFF) == FMonoBk ? 0xFFFFFF : 0;
}

int Reader::InPlaceBytes() const {
  if (FToMono) return 0;
  if (FBmp.BitsPerPixel == 24) return 3;
  if (FBmp.BitsPerPixel == 32 && FBmp.Compression != BI_BITFIELDS) return 4;
  return 0;
}

void Reader::Read(int y, int x0, int n, Px* out) const {
  const uint8_t* row = FBmp.Row(y);
  switch (FBmp.BitsPerPixel) {
    case 1:
      for (int i = 0; i < n; ++i) {
        int x = x0 + i;
        // The leftmost pixel is the top bit: x = 10 takes byte 1 and shifts it right by 5.
        out[i] = FLut[(row[x >> 3] >> (7 - (x & 7))) & 1];
      }
      return;  // the table already holds converted colours
    case 4:
      for (int i = 0; i < n; ++i) {
        int x = x0 + i;
        uint8_t b = row[x >> 1];
        out[i] = FLut[(x & 1) ? (b & 0x0F) : (b >> 4)];
      }
      return;
    case 8:
      for (int i = 0; i < n; ++i) out[i] = FLut[row[x0 + i]];
      return;
    case 16: {
      const uint8_t* p = row + x0 * 2;
      for (int i = 0; i < n; ++i, p += 2) {
        // Joining single bytes reads the low byte first on any host and needs no alignment.
        uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8);
        out[i] = (FR.Extract8(v) << 16) | (FG.Extract8(v) << 8) | FB.Extract8(v);
      }
      break;
    }
    case 24: {
      const uint8_t* p = row + x0 * 3;
      for (int i = 0; i < n; ++i, p += 3) out[i] = Px{p[0]} | (Px{p[1]} << 8) | (Px{p[2]} << 16);
      break;
    }
    case 32:
      if (FBmp.Compression == BI_BITFIELDS) {
        const uint8_t* p = row + x0 * 4;
        for (int i = 0; i < n; ++i, p += 4) {
          uint32_t v;
          std::memcpy(&v, p, 4);
          out[i] = (FR.Extract8(v) << 16) | (FG.Extract8(v) << 8) | FB.Extract8(v);
        }
      } else {
        std::memcpy(out, row + x0 * 4, static_cast<size_t>(n) * 4);
      }
      break;
    default: return;
  }
  // Only 16, 24 and 32 bits get here; the alpha byte takes no part in the comparison.
  if (FToMono)
    for (int i = 0; i < n; ++i) out[i] = (out[i] & 0xFFFFFF) == FMonoBk ? 0xFFFFFF : 0;
}

Writer::Writer(Bitmap& bmp) : FBmp(bmp) {
  if (bmp.BitsPerPixel <= 8) {
    for (const RGBQUAD& q : bmp.Colors) FTable.push_back(FromQuad(q));
    if (FTable.empty() && bmp.BitsPerPixel == 1) FTable = {0, 0xFFFFFF};
    // Lookups use 24-bit keys, so this value never matches; a zero key would make an unused slot
    // answer for black.
    FCacheKey.fill(UINT32_MAX);
  }
  DefaultMasks(bmp, FR, FG, FB);
}

uint8_t Writer::NearestIndex(Px p) {
  p &= 0xFFFFFF;
  if (FTable.size() == 2) {  // monochrome: exact entries first
    if (p == FTable[0]) return 0;
    if (p == FTable[1]) return 1;
  }
  // The product wraps at 32 bits and its top 10 bits pick one of 1024 slots; a colliding colour
  // replaces the older one.
  size_t slot = ((p * 2654435761u) >> 22) & (FCacheKey.size() - 1);
  if (FCacheKey[slot] == p) return FCacheIdx[slot];
  int best = 0;
  int bestDist = INT_MAX;
  int r = static_cast<int>(p >> 16) & 255, g = static_cast<int>(p >> 8) & 255, b = static_cast<int>(p) & 255;
  for (size_t i = 0; i < FTable.size(); ++i) {
    Px q = FTable[i];
    int dr = r - static_cast<int>((q >> 16) & 255), dg = g - static_cast<int>((q >> 8) & 255),
        db = b - static_cast<int>(q & 255);
    // The largest distance, 255 * 255 * 100 = 6502500, fits an int. Against black and white,
    // 0x808080 scores 1638400 and 1612900, so white wins.
    int d = dr * dr * 30 + dg * dg * 59 + db * db * 11;
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  FCacheKey[slot] = p;
  FCacheIdx[slot] = static_cast<uint8_t>(best);
  return static_cast<uint8_t>(best);
}

void Writer::Write(int y, int x0, int n, const Px* in) {
  uint8_t* row = FBmp.Row(y);
  switch (FBmp.BitsPerPixel) {
    case 1:
      for (int i = 0; i < n; ++i) {
        int x = x0 + i;
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (NearestIndex(in[i]) & 1)
          row[x >> 3] |= bit;
        else
          row[x >> 3] &= static_cast<uint8_t>(~bit);
      }
      break;
    case 4:
      for (int i = 0; i < n; ++i) {
        int x = x0 + i;
        uint8_t idx = NearestIndex(in[i]) & 0x0F;
        uint8_t& b = row[x >> 1];
        // A byte holds two pixels, so the neighbour's half is kept.
        b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | idx) : static_cast<uint8_t>((b & 0x0F) | (idx << 4));
      }
      break;
    case 8:
      for (int i = 0; i < n; ++i) row[x0 + i] = NearestIndex(in[i]);
      break;
    case 16: {
      uint8_t* p = row + x0 * 2;
      for (int i = 0; i < n; ++i, p += 2) {
        Px c = in[i];
        uint32_t v = FR.Pack8((c >> 16) & 255) | FG.Pack8((c >> 8) & 255) | FB.Pack8(c & 255);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    }
    case 24: {
      uint8_t* p = row + x0 * 3;
      for (int i = 0; i < n; ++i, p += 3) {
        Px c = in[i];
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c >> 16);
      }
      break;
    }
    case 32:
      if (FBmp.Compression == BI_BITFIELDS) {
        uint8_t* p = row + x0 * 4;
        for (int i = 0; i < n; ++i, p += 4) {
          Px c = in[i];
          uint32_t v = FR.Pack8((c >> 16) & 255) | FG.Pack8((c >> 8) & 255) | FB.Pack8(c & 255);
          std::memcpy(p, &v, 4);
        }
      } else {
        std::memcpy(row + x0 * 4, in, static_cast<size_t>(n) * 4);
      }
      break;
    default: break;
  }
}

}  // namespace qb::gdi::pixels
