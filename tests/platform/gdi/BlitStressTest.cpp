// Randomised blits: every format, stretch mode, raster operation, clip and
// origin, checked by the sanitizers; and nearest-pixel copies compared with a
// pixel-by-pixel model of the Win32 mapping.
#include "GdiTestUtil.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace qb::gdi::test {
namespace {

// Gives one random entry for each value a pixel can hold, 16 for 4 bits, so that random pixel
// bytes can't index past the table. Deeper formats get an empty table and draw nothing from the
// generator.
std::vector<RGBQUAD> TableFor(int bpp, std::mt19937& rng) {
  if (bpp > 8) return {};
  std::vector<RGBQUAD> t(static_cast<size_t>(1) << bpp);
  for (RGBQUAD& q : t) q = RGBQUAD{static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), 0};
  return t;
}

TEST(GdiBlitStress, RandomOperationsStayInsideTheirBitmaps) {
  std::mt19937 rng(12345);
  // The moduli 6, 10 and 4 used below are the lengths of these three arrays. An added entry is not
  // picked until its modulus grows, and a removed one would let the index run past the end.
  const int depths[] = {1, 4, 8, 16, 24, 32};
  const DWORD rops[] = {SRCCOPY, NOTSRCCOPY, SRCAND, SRCINVERT, SRCPAINT, MERGEPAINT, PATCOPY, PATINVERT, DSTINVERT, 0x00B8074A};
  const int modes[] = {BLACKONWHITE, WHITEONBLACK, COLORONCOLOR, HALFTONE};
  // Gives -12 to 27, while the bitmaps are at most 13 x 9, so rectangles start before, inside and
  // beyond them. As an extent, a negative value mirrors and 0 leaves the rectangle empty.
  auto coord = [&rng] { return static_cast<int>(rng() % 40) - 12; };
  for (int round = 0; round < 300; ++round) {
    int sb = depths[rng() % 6], db = depths[rng() % 6];
    int sw = 1 + static_cast<int>(rng() % 13), sh = 1 + static_cast<int>(rng() % 9);
    int dw = 1 + static_cast<int>(rng() % 13), dh = 1 + static_cast<int>(rng() % 9);
    // The sign of the height picks the row order: positive is bottom-up, negative top-down.
    Dib src(sw, (rng() & 1) ? sh : -sh, sb, TableFor(sb, rng));
    Dib dst(dw, (rng() & 1) ? dh : -dh, db, TableFor(db, rng));
    for (int y = 0; y < sh; ++y)
      for (int i = 0; i < src.Stride(); ++i) src.Row(y)[i] = static_cast<uint8_t>(rng());
    // The clip is set while the viewport origin is still 0,0. GDI holds it in device units, so
    // moving the origin afterwards shifts the drawing but not the clip.
    if (rng() % 3 == 0) IntersectClipRect(dst.DC(), coord(), coord(), coord(), coord());
    if (rng() % 4 == 0) SetViewportOrgEx(dst.DC(), coord(), coord(), nullptr);
    if (rng() % 4 == 0) SetWindowOrgEx(src.DC(), coord(), coord(), nullptr);
    SetStretchBltMode(dst.DC(), modes[rng() % 4]);
    HBRUSH brush = CreateSolidBrush(rng() & 0xFFFFFF);
    HGDIOBJ old = SelectObject(dst.DC(), brush);
    for (int k = 0; k < 8; ++k) {
      DWORD rop = rops[rng() % 10];
      // Results are ignored, since an empty or odd rectangle may be refused. C++ leaves the order
      // of the coord() calls within one argument list open, so the same seed can give other
      // rectangles under another compiler.
      StretchBlt(dst.DC(), coord(), coord(), coord(), coord(), src.DC(), coord(), coord(), coord(), coord(), rop);
      BitBlt(dst.DC(), coord(), coord(), coord(), coord(), src.DC(), coord(), coord(), rop);
      // The last field is 0 or AC_SRC_ALPHA. The random source pixels are not premultiplied, so a
      // colour channel may exceed its alpha and the blend has to cope with sums above 255.
      BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(rng()), static_cast<BYTE>(rng() & 1)};
      AlphaBlend(dst.DC(), coord(), coord(), coord(), coord(), src.DC(), coord(), coord(), coord(), coord(), bf);
      RECT r{coord(), coord(), coord(), coord()};
      FillRect(dst.DC(), &r, brush);
      PatBlt(dst.DC(), coord(), coord(), coord(), coord(), PATINVERT);
    }
    // The brush leaves the DC before it is deleted; deleting it while selected would only defer
    // the release.
    SelectObject(dst.DC(), old);
    DeleteObject(brush);
  }
}

TEST(GdiBlitStress, NearestCopiesMatchThePixelModel) {
  std::mt19937 rng(777);
  // Gives -span/2 up to 2 * span - 1 - span/2: for a span of 10, -5 to 14. Extents drawn with it
  // can therefore be negative or 0.
  auto coord = [&rng](int span) { return static_cast<int>(rng() % static_cast<unsigned>(2 * span)) - span / 2; };
  for (int round = 0; round < 400; ++round) {
    int sw = 1 + static_cast<int>(rng() % 11), sh = 1 + static_cast<int>(rng() % 7);
    int dw = 1 + static_cast<int>(rng() % 11), dh = 1 + static_cast<int>(rng() % 7);
    Dib src(sw, (rng() & 1) ? sh : -sh, 24), dst(dw, (rng() & 1) ? dh : -dh, 24);
    // A pixel's colour names its place: column + 1, row + 1, then the round, so (2, 1) in round 5
    // is 0x030205. No source pixel is 0, which the model keeps for "not drawn".
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) src.Set24(x, y, 0x010000u * (x + 1) + 0x100u * (y + 1) + static_cast<uint32_t>(round & 0xFF));
    // Left can exceed right: with dw = 4, left is -2 to 5 and right 2 to 9. The call below gets
    // the corners as drawn, and they are put in order afterwards for the model alone.
    RECT clip{coord(dw), coord(dh), coord(dw) + dw, coord(dh) + dh};
    bool clipped = rng() & 1;
    if (clipped) IntersectClipRect(dst.DC(), clip.left, clip.top, clip.right, clip.bottom);
    // Rectangle regions order their corners, as Win32's do.
    if (clip.left > clip.right) std::swap(clip.left, clip.right);
    if (clip.top > clip.bottom) std::swap(clip.top, clip.bottom);
    SetStretchBltMode(dst.DC(), COLORONCOLOR);
    int xd = coord(dw), yd = coord(dh), wd = coord(2 * dw), hd = coord(2 * dh);
    int xs = coord(sw), ys = coord(sh), ws = coord(2 * sw), hs = coord(2 * sh);
    if (rng() % 3 == 0) {  // plain copies take the byte path
      // Equal extents of at least 1 rule out scaling, mirroring and empty rectangles in these
      // rounds; the positions stay random, so the copy may still hang over an edge.
      wd = ws = std::abs(ws) + 1;
      hd = hs = std::abs(hs) + 1;
    }
    ASSERT_TRUE(StretchBlt(dst.DC(), xd, yd, wd, hd, src.DC(), xs, ys, ws, hs, SRCCOPY));
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        uint32_t expected = 0;
        // Spans are half-open for both signs: start 3 with extent -3 covers 0, 1 and 2, not 3.
        auto inSpan = [](int v, int start, int extent) {
          return extent >= 0 ? v >= start && v < start + extent : v >= start + extent && v < start;
        };
        // A zero extent on either side, source or destination, draws nothing, yet the call above
        // must still answer TRUE.
        bool inside = wd != 0 && hd != 0 && ws != 0 && hs != 0 && inSpan(x, xd, wd) && inSpan(y, yd, hd);
        if (clipped) inside = inside && x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        if (inside) {
          int i = x - std::min(xd, xd + wd), j = y - std::min(yd, yd + hd);
          int adw = std::abs(wd), adh = std::abs(hd), asw = std::abs(ws), ash = std::abs(hs);
          // Mirroring depends on the signs differing. Two negative extents cancel out, and i stays
          // counted from the left edge.
          if ((wd < 0) != (ws < 0)) i = adw - 1 - i;
          if ((hd < 0) != (hs < 0)) j = adh - 1 - j;
          // Samples at the centre of the destination pixel, (i + 1/2) * asw / adw, in whole
          // numbers. For 4 -> 2 columns, i = 0 gives 1 * 4 / 4 = 1 and i = 1 gives 3 * 4 / 4 = 3.
          int sx = std::min(xs, xs + ws) + (2 * i + 1) * asw / (2 * adw);
          int sy = std::min(ys, ys + hs) + (2 * j + 1) * ash / (2 * adh);
          // A sample that falls outside the source leaves the destination as it was; it is not
          // moved to the nearest edge pixel.
          if (sx >= 0 && sx < sw && sy >= 0 && sy < sh) expected = src.Get24(sx, sy);
        }
        ASSERT_EQ(dst.Get24(x, y), expected)
            << "round " << round << " at " << x << "," << y << " dst " << xd << "," << yd << " " << wd << "x" << hd
            << " src " << xs << "," << ys << " " << ws << "x" << hs << " clip " << clipped << " " << clip.left << ","
            << clip.top << "," << clip.right << "," << clip.bottom << " sizes " << sw << "x" << sh << " " << dw << "x" << dh;
      }
  }
}

// Checks that `got` (destination pixel (x, y) as 0xAARRGGBB) is the area
// average of `pixel` (source pixel as 0xAARRGGBB) over a sw x sh source drawn
// onto dw x dh, within one level, for the lowest `channels` bytes.
template <typename Source, typename Got>
void ExpectAreaAverage(int sw, int sh, int dw, int dh, bool mirror, int channels, Source pixel, Got got,
                       const std::string& what) {
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      // Mirroring applies to columns only; rows are always compared in the same direction.
      int i = mirror ? dw - 1 - x : x;
      // Destination pixel (i, y) covers [i, i+1) * sw/dw by [y, y+1) * sh/dh of the source.
      double x0 = double(i) * sw / dw, x1 = double(i + 1) * sw / dw, y0 = double(y) * sh / dh, y1 = double(y + 1) * sh / dh;
      double sum[4] = {0, 0, 0, 0}, area = 0;
      // The bounds reach up to one pixel further than the covered range, as a margin for rounding
      // in the doubles; the weight test below drops pixels that are not touched.
      for (int sy = std::max(0, int(y0) - 1); sy < std::min(sh, int(y1) + 1); ++sy)
        for (int sx = std::max(0, int(x0) - 1); sx < std::min(sw, int(x1) + 1); ++sx) {
          // The weight is overlap width times overlap height. For 3 -> 2 columns, destination 0
          // covers 0 to 1.5, so source column 1 counts with 1.5 - 1 = 0.5.
          double w = std::max(0.0, std::min(x1, sx + 1.0) - std::max(x0, double(sx))) *
                     std::max(0.0, std::min(y1, sy + 1.0) - std::max(y0, double(sy)));
          if (w <= 0) continue;
          uint32_t v = pixel(sx, sy);
          for (int c = 0; c < channels; ++c) sum[c] += w * ((v >> (8 * c)) & 255);
          area += w;
        }
      uint32_t g = got(x, y);
      // A failed ASSERT returns from this helper only; the calling test carries on with its next
      // case.
      for (int c = 0; c < channels; ++c)
        ASSERT_NEAR(double((g >> (8 * c)) & 255), sum[c] / area, 1.0)
            << what << " at " << x << "," << y << " channel " << c << " " << sw << "x" << sh << " -> " << dw << "x" << dh;
    }
}

TEST(GdiBlitStress, HalftoneMatchesAnAreaAverageModel) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    int sw = 1 + static_cast<int>(rng() % 12), sh = 1 + static_cast<int>(rng() % 8);
    int dw = 1 + static_cast<int>(rng() % 12), dh = 1 + static_cast<int>(rng() % 8);
    // The source is top-down and the destination bottom-up, so a mix-up of row order would show as
    // well. Starting at dw with width -dw, the mirrored call covers the same columns 0 to dw - 1.
    Dib src(sw, -sh, 24), dst(dw, dh, 24);
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) src.Set24(x, y, rng() & 0xFFFFFF);
    SetStretchBltMode(dst.DC(), HALFTONE);
    bool mirror = rng() & 1;
    // The whole source onto the whole destination, mirrored or not.
    ASSERT_TRUE(StretchBlt(dst.DC(), mirror ? dw : 0, 0, mirror ? -dw : dw, dh, src.DC(), 0, 0, sw, sh, SRCCOPY));
    ExpectAreaAverage(sw, sh, dw, dh, mirror, 3, [&](int x, int y) { return src.Get24(x, y); },
                      [&](int x, int y) { return dst.Get24(x, y); }, "round " + std::to_string(round));
  }
}

TEST(GdiBlitStress, HalftoneOfLargeReductionsAndEnlargementsMatchesTheModelInEveryFormat) {
  // Sizes on both sides of 64 source pixels per destination pixel (where the
  // averaging switches from fixed-point to exact weights), odd ratios and
  // enlargements; sources of 8 (a colour table), 16, 24 and 32 bits (the
  // fourth byte averaged too), into 24- and 32-bit destinations.
  struct Case {
    int Sw, Sh, Dw, Dh;
  };
  // 256x3 -> 4x3 is exactly 64 source pixels per destination pixel and 97x61 -> 13x7 is 5917 / 91,
  // just above 65. The last two cases enlarge.
  const Case cases[] = {{256, 3, 4, 3}, {130, 70, 2, 1}, {200, 9, 3, 2}, {97, 61, 13, 7}, {7, 5, 23, 17}, {40, 3, 61, 5}};
  std::mt19937 rng(99);
  for (const Case& k : cases)
    for (int sbpp : {8, 16, 24, 32})
      for (int dbpp : {24, 32}) {
        Dib src(k.Sw, k.Sh, sbpp, TableFor(sbpp, rng)), dst(k.Dw, -k.Dh, dbpp);
        for (int y = 0; y < k.Sh; ++y)
          for (int i = 0; i < src.Stride(); ++i) src.Row(y)[i] = static_cast<uint8_t>(rng());
        // What each source pixel reads as, taken from a 32-bit copy.
        Dib plain(k.Sw, -k.Sh, 32);
        // The model must average colours, not stored bytes: the mean of two 8-bit table indices
        // says nothing about the mean of their colours.
        ASSERT_TRUE(BitBlt(plain.DC(), 0, 0, k.Sw, k.Sh, src.DC(), 0, 0, SRCCOPY));
        SetStretchBltMode(dst.DC(), HALFTONE);
        ASSERT_TRUE(StretchBlt(dst.DC(), 0, 0, k.Dw, k.Dh, src.DC(), 0, 0, k.Sw, k.Sh, SRCCOPY));
        // The fourth byte is compared only when both bitmaps store one.
        const int channels = sbpp == 32 && dbpp == 32 ? 4 : 3;
        ExpectAreaAverage(k.Sw, k.Sh, k.Dw, k.Dh, false, channels, [&](int x, int y) { return plain.Get32(x, y); },
                          [&](int x, int y) { return dbpp == 32 ? dst.Get32(x, y) : dst.Get24(x, y); },
                          std::to_string(sbpp) + " -> " + std::to_string(dbpp) + " bits");
      }
}

TEST(GdiBlitStress, LargeBlitsDrawTheRowsTheyDrawOneStripAtATime) {
  // Large blits run in bands of rows side by side; every row must come out as
  // when the blit is drawn through a clip of a few rows (one band) at a time.
  std::mt19937 rng(2024);
  Dib src(1500, -900, 24), alpha(1500, 900, 32);
  for (int y = 0; y < 900; ++y) {
    for (int i = 0; i < src.Stride(); ++i) src.Row(y)[i] = static_cast<uint8_t>(rng());
    for (int x = 0; x < 1500; ++x) {
      // For alpha 128 a channel of 200 becomes 200 * 128 / 255 = 100, rounded down, so it can't
      // exceed the alpha.
      const uint32_t a = rng() & 255, c = rng();
      // Premultiplied: no channel above the alpha.
      alpha.Set32(x, y, (a << 24) | ((c & 255) * a / 255) | (((c >> 8 & 255) * a / 255) << 8) | (((c >> 16 & 255) * a / 255) << 16));
    }
  }
  HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
  struct Op {
    const char* Name;
    std::function<void(HDC)> Draw;
  };
  const Op ops[] = {
      {"halftone reduction",
       [&](HDC dc) {
         SetStretchBltMode(dc, HALFTONE);
         StretchBlt(dc, 3, 5, 1100, 700, src.DC(), 0, 0, 1500, 900, SRCINVERT);
       }},
      {"halftone enlargement",
       [&](HDC dc) {
         SetStretchBltMode(dc, HALFTONE);
         StretchBlt(dc, -7, 0, 1300, 850, src.DC(), 100, 50, 1000, 600, SRCCOPY);
       }},
      {"nearest enlargement",
       [&](HDC dc) { StretchBlt(dc, 0, 0, 1200, 800, src.DC(), 0, 0, 1000, 700, SRCCOPY); }},
      {"blend",
       [&](HDC dc) {
         SetStretchBltMode(dc, HALFTONE);
         AlphaBlend(dc, 0, 0, 1200, 800, alpha.DC(), 0, 0, 1500, 900, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
       }},
      {"pattern",
       [&](HDC dc) {
         // The brush is shared by both bitmaps' DCs in turn and deleted at the end, so it must not
         // stay selected here.
         HGDIOBJ old = SelectObject(dc, brush);
         PatBlt(dc, 2, 2, 1190, 790, PATINVERT);
         SelectObject(dc, old);
       }},
  };
  for (const Op& op : ops) {
    // Fresh bitmaps for each operation keep a stretch mode set by one from reaching the next; the
    // nearest enlargement sets none and relies on the DC's default.
    Dib whole(1200, -800, 32), strips(1200, -800, 32);
    for (int y = 0; y < 800; ++y)
      for (int x = 0; x < 1200; ++x) whole.Set32(x, y, rng());
    // One copy of all rows works because both bitmaps are top-down, which puts Row(0) at the
    // lowest address.
    std::memcpy(strips.Row(0), whole.Row(0), static_cast<size_t>(whole.Stride()) * 800);
    op.Draw(whole.DC());
    for (int top = 0; top < 800; top += 40) {
      // IntersectClipRect can only narrow the clip. Without the restore, the second strip would
      // meet the first in an empty region and nothing more would be drawn. Strips must not overlap
      // either, as SRCINVERT and PATINVERT applied twice undo themselves.
      const int saved = SaveDC(strips.DC());
      IntersectClipRect(strips.DC(), 0, top, 1200, top + 40);
      op.Draw(strips.DC());
      RestoreDC(strips.DC(), saved);
    }
    for (int y = 0; y < 800; ++y)
      ASSERT_EQ(std::memcmp(whole.Row(y), strips.Row(y), static_cast<size_t>(whole.Stride())), 0) << op.Name << " row " << y;
  }
  DeleteObject(brush);
}

}  // namespace
}  // namespace qb::gdi::test
