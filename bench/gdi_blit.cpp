// The GDI stand-in's raster engine against cairo (pixman) on the same
// pixels: plain copies, nearest-pixel and area-averaging stretches, alpha
// blending, and a colour-to-mono conversion that cairo has no counterpart for.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstring>
#include <random>

#include "platform/gdi/Gdi.h"

namespace {

using namespace qb::gdi;

// A 32-bit top-down DIB in its own memory DC, filled with noise.
struct Surface {
  // Builds the pixels once and exposes them two ways, through the GDI DC and through the cairo
  // surface, so both engines work on the same memory. The negative height in the header makes row
  // 0 the first row in memory, which is the order cairo expects.
  Surface(int w, int h, int bpp = 32) : W(w), H(h) {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
    // BITMAPINFO has room for one palette entry only, so the header and both colours are laid out
    // in a byte buffer: 40 + 8 = 48 bytes. At 1 bit per pixel, index 0 is black and index 1 white.
    RGBQUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    std::vector<uint8_t> buf(sizeof(BITMAPINFOHEADER) + sizeof bw);
    std::memcpy(buf.data(), &info, sizeof(BITMAPINFOHEADER));
    std::memcpy(buf.data() + sizeof(BITMAPINFOHEADER), bw, sizeof bw);
    void* p = nullptr;
    Bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(buf.data()), DIB_RGB_COLORS, &p, nullptr, 0);
    Bits = static_cast<uint8_t*>(p);
    // Rows are padded to whole 32-bit words. At a width of 2048 this gives 8192 bytes for 32 bits
    // per pixel and 256 bytes for 1 bit.
    Stride = (w * bpp + 31) / 32 * 4;
    DC = CreateCompatibleDC(nullptr);
    Old = SelectObject(DC, Bmp);
    // The fixed seed gives the GDI and cairo cases of one size identical pixels in every run.
    std::mt19937 rng(7);
    for (size_t i = 0; i < static_cast<size_t>(Stride) * h; ++i) Bits[i] = static_cast<uint8_t>(rng());
    // For example, a colour byte of 200 beside an alpha of 100 becomes 100. AC_SRC_ALPHA and
    // CAIRO_FORMAT_ARGB32 both expect such pixels.
    if (bpp == 32)  // premultiplied: colour bytes never above alpha
      for (size_t i = 0; i + 3 < static_cast<size_t>(Stride) * h; i += 4)
        for (int c = 0; c < 3; ++c) Bits[i + c] = std::min(Bits[i + c], Bits[i + 3]);
    Cairo = cairo_image_surface_create_for_data(Bits, CAIRO_FORMAT_ARGB32, w, h, Stride);
  }
  ~Surface() {
    // The cairo surface borrows Bits, so it goes before the bitmap that owns them. The bitmap must
    // also be out of the DC before DeleteObject can free it.
    cairo_surface_destroy(Cairo);
    SelectObject(DC, Old);
    DeleteObject(Bmp);
    DeleteDC(DC);
  }
  int W, H, Stride;
  HBITMAP Bmp;
  uint8_t* Bits;
  HDC DC;
  HGDIOBJ Old;
  cairo_surface_t* Cairo;
};

void CairoDraw(Surface& dst, Surface& src, cairo_filter_t filter, cairo_operator_t op) {
  cairo_t* cr = cairo_create(dst.Cairo);
  // The scale has to be set before the source, because cairo fixes the pattern to the matrix in
  // force at that moment. Going from 2048 to 512 scales by 0.25.
  cairo_scale(cr, static_cast<double>(dst.W) / src.W, static_cast<double>(dst.H) / src.H);
  cairo_set_source_surface(cr, src.Cairo, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_set_operator(cr, op);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(dst.Cairo);
}

// The larger side of each pair. Items are counted as kBig * kBig for reductions and enlargements
// alike, so their rates share one base.
constexpr int kBig = 2048;

// StretchBlt (or BitBlt when the sizes agree) from a srcSize square to a dstSize square.
void GdiStretch(benchmark::State& state, int srcSize, int dstSize, int mode) {
  Surface src(srcSize, srcSize), dst(dstSize, dstSize);
  // StretchBlt takes its mode from the destination DC, not from the source.
  SetStretchBltMode(dst.DC, mode);
  for (auto _ : state) StretchBlt(dst.DC, 0, 0, dstSize, dstSize, src.DC, 0, 0, srcSize, srcSize, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}

void CairoScale(benchmark::State& state, int srcSize, int dstSize, cairo_filter_t filter, cairo_operator_t op) {
  Surface src(srcSize, srcSize), dst(dstSize, dstSize);
  for (auto _ : state) CairoDraw(dst, src, filter, op);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}

void GdiAlphaBlend(benchmark::State& state) {
  Surface src(kBig, kBig), dst(kBig, kBig);
  // A constant alpha of 255 adds no fading, leaving the alpha of each pixel alone to decide the
  // blend.
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  for (auto _ : state) AlphaBlend(dst.DC, 0, 0, kBig, kBig, src.DC, 0, 0, kBig, kBig, bf);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}

void GdiColourToMono(benchmark::State& state) {
  // The 1-bit target is what turns the plain BitBlt below into a colour conversion.
  Surface src(kBig, kBig), mask(kBig, kBig, 1);
  for (auto _ : state) BitBlt(mask.DC, 0, 0, kBig, kBig, src.DC, 0, 0, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}

BENCHMARK_CAPTURE(GdiStretch, Copy, kBig, kBig, COLORONCOLOR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CairoScale, Copy, kBig, kBig, CAIRO_FILTER_NEAREST, CAIRO_OPERATOR_SOURCE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GdiStretch, HalftoneQuarter, kBig, kBig / 4, HALFTONE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CairoScale, GoodQuarter, kBig, kBig / 4, CAIRO_FILTER_GOOD, CAIRO_OPERATOR_SOURCE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GdiStretch, HalftoneEnlarge, kBig / 4, kBig, HALFTONE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CairoScale, GoodEnlarge, kBig / 4, kBig, CAIRO_FILTER_GOOD, CAIRO_OPERATOR_SOURCE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GdiStretch, NearestEnlarge, kBig / 4, kBig, COLORONCOLOR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CairoScale, NearestEnlarge, kBig / 4, kBig, CAIRO_FILTER_NEAREST, CAIRO_OPERATOR_SOURCE)->Unit(benchmark::kMillisecond);
BENCHMARK(GdiAlphaBlend)->Unit(benchmark::kMillisecond);
// The counterpart of GdiAlphaBlend: equal sizes make the scale 1, so only the OVER blend is
// measured.
BENCHMARK_CAPTURE(CairoScale, Over, kBig, kBig, CAIRO_FILTER_NEAREST, CAIRO_OPERATOR_OVER)->Unit(benchmark::kMillisecond);
BENCHMARK(GdiColourToMono)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
