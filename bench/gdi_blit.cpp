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
  Surface(int w, int h, int bpp = 32) : W(w), H(h) {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
    RGBQUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    std::vector<uint8_t> buf(sizeof(BITMAPINFOHEADER) + sizeof bw);
    std::memcpy(buf.data(), &info, sizeof(BITMAPINFOHEADER));
    std::memcpy(buf.data() + sizeof(BITMAPINFOHEADER), bw, sizeof bw);
    void* p = nullptr;
    Bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(buf.data()), DIB_RGB_COLORS, &p, nullptr, 0);
    Bits = static_cast<uint8_t*>(p);
    Stride = (w * bpp + 31) / 32 * 4;
    DC = CreateCompatibleDC(nullptr);
    Old = SelectObject(DC, Bmp);
    std::mt19937 rng(7);
    for (size_t i = 0; i < static_cast<size_t>(Stride) * h; ++i) Bits[i] = static_cast<uint8_t>(rng());
    if (bpp == 32)  // premultiplied: colour bytes never above alpha
      for (size_t i = 0; i + 3 < static_cast<size_t>(Stride) * h; i += 4)
        for (int c = 0; c < 3; ++c) Bits[i + c] = std::min(Bits[i + c], Bits[i + 3]);
    Cairo = cairo_image_surface_create_for_data(Bits, CAIRO_FORMAT_ARGB32, w, h, Stride);
  }
  ~Surface() {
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
  cairo_scale(cr, static_cast<double>(dst.W) / src.W, static_cast<double>(dst.H) / src.H);
  cairo_set_source_surface(cr, src.Cairo, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_set_operator(cr, op);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(dst.Cairo);
}

constexpr int kBig = 2048;

void BM_Gdi_BitBltCopy(benchmark::State& state) {
  Surface src(kBig, kBig), dst(kBig, kBig);
  for (auto _ : state) BitBlt(dst.DC, 0, 0, kBig, kBig, src.DC, 0, 0, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}
void BM_Cairo_SourceCopy(benchmark::State& state) {
  Surface src(kBig, kBig), dst(kBig, kBig);
  for (auto _ : state) CairoDraw(dst, src, CAIRO_FILTER_NEAREST, CAIRO_OPERATOR_SOURCE);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}

void BM_Gdi_StretchHalftoneQuarter(benchmark::State& state) {
  Surface src(kBig, kBig), dst(kBig / 4, kBig / 4);
  SetStretchBltMode(dst.DC, HALFTONE);
  for (auto _ : state) StretchBlt(dst.DC, 0, 0, kBig / 4, kBig / 4, src.DC, 0, 0, kBig, kBig, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}
void BM_Cairo_ScaleGoodQuarter(benchmark::State& state) {
  Surface src(kBig, kBig), dst(kBig / 4, kBig / 4);
  for (auto _ : state) CairoDraw(dst, src, CAIRO_FILTER_GOOD, CAIRO_OPERATOR_SOURCE);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}

void BM_Gdi_StretchHalftoneEnlarge(benchmark::State& state) {
  Surface src(kBig / 4, kBig / 4), dst(kBig, kBig);
  SetStretchBltMode(dst.DC, HALFTONE);
  for (auto _ : state) StretchBlt(dst.DC, 0, 0, kBig, kBig, src.DC, 0, 0, kBig / 4, kBig / 4, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}
void BM_Cairo_ScaleGoodEnlarge(benchmark::State& state) {
  Surface src(kBig / 4, kBig / 4), dst(kBig, kBig);
  for (auto _ : state) CairoDraw(dst, src, CAIRO_FILTER_GOOD, CAIRO_OPERATOR_SOURCE);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}

void BM_Gdi_StretchNearestEnlarge(benchmark::State& state) {
  Surface src(kBig / 4, kBig / 4), dst(kBig, kBig);
  SetStretchBltMode(dst.DC, COLORONCOLOR);
  for (auto _ : state) StretchBlt(dst.DC, 0, 0, kBig, kBig, src.DC, 0, 0, kBig / 4, kBig / 4, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}
void BM_Cairo_ScaleNearestEnlarge(benchmark::State& state) {
  Surface src(kBig / 4, kBig / 4), dst(kBig, kBig);
  for (auto _ : state) CairoDraw(dst, src, CAIRO_FILTER_NEAREST, CAIRO_OPERATOR_SOURCE);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}

void BM_Gdi_AlphaBlend(benchmark::State& state) {
  Surface src(kBig, kBig), dst(kBig, kBig);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  for (auto _ : state) AlphaBlend(dst.DC, 0, 0, kBig, kBig, src.DC, 0, 0, kBig, kBig, bf);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}
void BM_Cairo_Over(benchmark::State& state) {
  Surface src(kBig, kBig), dst(kBig, kBig);
  for (auto _ : state) CairoDraw(dst, src, CAIRO_FILTER_NEAREST, CAIRO_OPERATOR_OVER);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}

void BM_Gdi_ColourToMono(benchmark::State& state) {
  Surface src(kBig, kBig), mask(kBig, kBig, 1);
  for (auto _ : state) BitBlt(mask.DC, 0, 0, kBig, kBig, src.DC, 0, 0, SRCCOPY);
  state.SetItemsProcessed(state.iterations() * kBig * kBig);
}

BENCHMARK(BM_Gdi_BitBltCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_SourceCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gdi_StretchHalftoneQuarter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_ScaleGoodQuarter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gdi_StretchHalftoneEnlarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_ScaleGoodEnlarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gdi_StretchNearestEnlarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_ScaleNearestEnlarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gdi_AlphaBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_Over)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gdi_ColourToMono)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
