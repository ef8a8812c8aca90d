/*
 * Turns metafiles into plain pixel arrays and measures how far two such arrays differ. Playback
 * draws into a 32-bit DIB section whose memory is copied out before the GDI objects are freed, so
 * the returned pixels outlive them. The fallback check chains the pieces: it blanks the EMF+ marks
 * in the bytes, plays the result, writes it as PNG and compares it with the expected pixels. When
 * no bitmap can be made the pixels stay zero-sized, which both comparisons report as a difference
 * (1.0 or infinity), not as a match.
 */
#include "platform/metafile/MetafileTestUtil.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/PngCodec.h"
#include "support/TestSupport.h"

namespace qb::test {

Pixels PlayToPixels(gdi::HENHMETAFILE emf, int width, int height, metafile::PlaybackStats* stats, uint32_t background,
                    bool bottomUp) {
  Pixels out;
  gdi::BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so the first row in memory is the top one.
  bi.bmiHeader.biHeight = bottomUp ? height : -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  gdi::HBITMAP bmp = gdi::CreateDIBSection(nullptr, &bi, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) return out;
  auto* px = static_cast<uint32_t*>(bits);
  std::fill(px, px + static_cast<size_t>(width) * height, background);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, bmp);
  metafile::PlaybackStats local;
  metafile::PlayEnhMetaFileStats(dc, emf, gdi::RECT{0, 0, width, height}, stats ? *stats : local);
  // GDI may batch drawing calls, so they must be flushed before the bitmap's memory is read
  // directly.
  gdi::GdiFlush();
  out.Width = width, out.Height = height;
  out.Argb.assign(px, px + static_cast<size_t>(width) * height);
  if (bottomUp)
    for (int y = 0; y < height / 2; ++y)
      std::swap_ranges(out.Argb.begin() + static_cast<ptrdiff_t>(y) * width,
                       out.Argb.begin() + static_cast<ptrdiff_t>(y + 1) * width,
                       out.Argb.begin() + static_cast<ptrdiff_t>(height - 1 - y) * width);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  gdi::DeleteObject(bmp);
  return out;
}

gdi::HENHMETAFILE WithoutEmfPlus(std::vector<uint8_t> emf) {
  for (size_t off = 0; off + 16 <= emf.size();) {
    uint32_t type, size, ident;
    std::memcpy(&type, emf.data() + off, 4);
    std::memcpy(&size, emf.data() + off + 4, 4);
    std::memcpy(&ident, emf.data() + off + 12, 4);
    // Type 70 is a GDI comment and 0x2B464D45 is "EMF+" read as a little-endian word. Clearing it
    // in place leaves the record sizes and offsets valid.
    if (type == 70 && ident == 0x2B464D45) std::memset(emf.data() + off + 12, 0, 4);
    // The size counts the 8 bytes of type and size too; a size of 0 would keep the loop on the
    // same record forever.
    if (size < 8) break;
    off += size;
  }
  return gdi::SetEnhMetaFileBits(static_cast<gdi::UINT>(emf.size()), emf.data());
}

double FallbackDifference(const std::vector<uint8_t>& emf, const Pixels& expected, const std::filesystem::path& png) {
  gdi::HENHMETAFILE gdiOnly = WithoutEmfPlus(emf);
  if (!gdiOnly) return 1;
  const Pixels fallback = PlayToPixels(gdiOnly, expected.Width, expected.Height);
  gdi::DeleteEnhMetaFile(gdiOnly);
  WritePng(fallback, png);
  return DifferingShare(fallback, expected, 40, expected.Width);
}

void WritePng(const Pixels& p, const std::filesystem::path& path) {
  TPngData png;
  png.Header.Width = p.Width, png.Header.Height = p.Height, png.Header.ColorType = COLOR_RGB;
  png.Image.Allocate(p.Width, p.Height, 24, "test image");
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      const uint32_t c = p.At(x, y);
      uint8_t* d = png.Image.Row(y) + 3 * x;
      d[0] = static_cast<uint8_t>(c), d[1] = static_cast<uint8_t>(c >> 8), d[2] = static_cast<uint8_t>(c >> 16);
    }
  TMemoryStream s;
  EncodePng(png, s);
  s.SaveToFile(path.string());
}

Pixels ReadPng(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  TPngData png = DecodePng(bytes.data(), bytes.size());
  const TDibImage bgra = ToBGRA32(png.Image);
  Pixels out;
  out.Width = bgra.Width, out.Height = bgra.Height;
  for (int y = 0; y < bgra.Height; ++y)
    for (int x = 0; x < bgra.Width; ++x) {
      uint32_t c;
      std::memcpy(&c, bgra.Row(y) + 4 * x, 4);
      out.Argb.push_back(c | 0xFF000000u);
    }
  return out;
}

namespace {

// Averages red, green and blue per target cell, three doubles a cell. A source pixel falls into
// exactly one cell: from 200 to 100 columns, x = 199 lands in 199 * 100 / 200 = 99. A cell that
// got no pixel is divided by 1 and stays 0.
std::vector<double> BoxDown(const Pixels& p, int w, int h) {
  std::vector<double> out(static_cast<size_t>(w) * h * 3, 0), count(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < p.Height; ++y) {
    const int ty = std::min(h - 1, y * h / p.Height);
    for (int x = 0; x < p.Width; ++x) {
      const int tx = std::min(w - 1, x * w / p.Width);
      const uint32_t c = p.At(x, y);
      const size_t i = static_cast<size_t>(ty) * w + tx;
      out[3 * i] += (c >> 16) & 255, out[3 * i + 1] += (c >> 8) & 255, out[3 * i + 2] += c & 255;
      count[i] += 1;
    }
  }
  for (size_t i = 0; i < count.size(); ++i)
    for (int k = 0; k < 3; ++k) out[3 * i + k] /= std::max(1.0, count[i]);
  return out;
}

}  // namespace

double DifferingShare(const Pixels& a, const Pixels& b, int tolerance, int target) {
  if (a.Width != b.Width || a.Height != b.Height || a.Width == 0) return 1.0;
  const double f = std::min(1.0, double(target) / std::max(a.Width, a.Height));
  // 200 x 120 with target 100 gives f = 0.5 and 100 x 60 cells; a very thin picture keeps at least
  // one cell across.
  const int w = std::max(1, static_cast<int>(a.Width * f)), h = std::max(1, static_cast<int>(a.Height * f));
  const std::vector<double> da = BoxDown(a, w, h), db = BoxDown(b, w, h);
  size_t differ = 0;
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    double m = 0;
    for (int k = 0; k < 3; ++k) m = std::max(m, std::abs(da[3 * i + k] - db[3 * i + k]));
    if (m > tolerance) ++differ;
  }
  return double(differ) / (double(w) * h);
}

double AverageDifference(const Pixels& a, const Pixels& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Width == 0) return std::numeric_limits<double>::infinity();
  double sum = 0;
  // The channels become int before subtracting, since an unsigned difference would wrap below
  // zero.
  for (size_t i = 0; i < a.Argb.size(); ++i)
    for (int shift : {16, 8, 0}) sum += std::abs(int((a.Argb[i] >> shift) & 255) - int((b.Argb[i] >> shift) & 255));
  return sum / (double(a.Width) * a.Height);
}

}  // namespace qb::test
