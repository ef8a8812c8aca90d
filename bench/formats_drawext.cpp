// DrawExt of large pictures (a 4000 x 3000 JPEG and a 4000 x 3000 PNG with
// alpha) through the format registry, reduced by halftone stretching and
// enlarged, blended on a memory device and masked on the printer-like device
// without blending; beside the same drawing through cairo directly (the
// decoded pixels as an image surface painted scaled with the GOOD filter) and
// ImageMagick's `convert -resize` run as a whole process (decoding and
// encoding included, as a user runs it).
//
// Compare the Time column (wall clock): large blits of the GDI stand-in run
// in bands on up to eight threads, so the CPU column counts only the calling
// thread. For one-core figures run under `taskset -c N`.
//
// Run: build/bench/bench_formats_drawext [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "formats/qbJPEGGraphics.h"
#include "formats/qbPNGGraphics.h"
#include "library/qbLibrary.h"
#include "platform/rtl/Classes.h"

namespace {

using namespace qb;
namespace fs = std::filesystem;

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kDownW = 1000, kDownH = 750;   // reduced by 4
constexpr int kUpW = 6000, kUpH = 4500;      // enlarged by 1.5

// The test pictures, made once: smooth colour with noise (so JPEG has work
// to do) and, for the PNG, an alpha ramp with a clear hole.
struct TPictures {
  TLibraryScope Library;
  std::unique_ptr<TJPEGImage> Jpeg;
  std::unique_ptr<TPNGObject> Png;
  fs::path Dir;

  TPictures() {
    Dir = fs::temp_directory_path() / "qbgraphics-bench-formats";
    fs::create_directories(Dir);
    Png = std::make_unique<TPNGObject>();
    Png->CreateBlank(COLOR_RGBALPHA, 8, kWidth, kHeight);
    std::mt19937 rng(12);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* c = Png->Scanline(y);
      uint8_t* a = Png->AlphaScanline(y);
      for (int x = 0; x < kWidth; ++x) {
        const int n = static_cast<int>(rng() & 31);
        c[3 * x] = static_cast<uint8_t>(x * 255 / kWidth / 2 + n);
        c[3 * x + 1] = static_cast<uint8_t>(y * 255 / kHeight / 2 + n);
        c[3 * x + 2] = static_cast<uint8_t>((x + y) * 255 / (kWidth + kHeight) / 2 + n);
        const int dx = x - kWidth / 2, dy = y - kHeight / 2;
        a[x] = dx * dx + dy * dy < 500 * 500 ? 0 : static_cast<uint8_t>(128 + x * 127 / kWidth);
      }
    }
    Png->SaveToFile((Dir / "alpha.png").string());
    TBitmap opaque;
    opaque.Assign(*Png);
    opaque.SetPixelFormat(pf24bit);
    Jpeg = std::make_unique<TJPEGImage>();
    Jpeg->SetCompressionQuality(90);
    Jpeg->Assign(opaque);
    Jpeg->SaveToFile((Dir / "photo.jpg").string());
    Jpeg->DIBNeeded();
  }
};

TPictures& Pictures() {
  static TPictures p;
  return p;
}

std::unique_ptr<TBitmap> Target(int w, int h) {
  auto t = std::make_unique<TBitmap>();
  t->SetPixelFormat(pf24bit);
  t->SetSize(w, h);
  return t;
}

void DrawExtOnMemory(benchmark::State& state, TGraphic& g, int w, int h, TkqGraphicDrawProps props,
                     TkqGraphicQuality q) {
  auto target = Target(w, h);
  for (auto _ : state) {
    GetGraphicFormats().DrawExt(TkqDrawGraphicExt{props, clNone, q}, target->Canvas(), g, Rect(0, 0, w, h), 1, 1);
    benchmark::DoNotOptimize(target->ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void DrawExtOnPrinter(benchmark::State& state, TGraphic& g, int w, int h, TkqGraphicDrawProps props) {
  gdi::HDC dc = gdi::CreateTestPrinterDC(w, h, 300, gdi::SB_NONE, 24);
  TCanvas canvas;
  canvas.SetHandle(dc);
  for (auto _ : state) GetGraphicFormats().DrawExt(TkqDrawGraphicExt{props, clNone, gqPrint}, canvas, g, Rect(0, 0, w, h), 1, 1);
  canvas.SetHandle(nullptr);
  gdi::DeleteDC(dc);
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

const TkqGraphicDrawProps kStretch{fgdStretch};
const TkqGraphicDrawProps kBlend{fgdStretch, fgdTransparent};

void BM_DrawExt_Jpeg_DownHalftone(benchmark::State& s) {
  DrawExtOnMemory(s, *Pictures().Jpeg, kDownW, kDownH, kStretch, gqHiQuality);
}
void BM_DrawExt_Jpeg_Up(benchmark::State& s) { DrawExtOnMemory(s, *Pictures().Jpeg, kUpW, kUpH, kStretch, gqHiQuality); }
void BM_DrawExt_PngAlpha_DownBlended(benchmark::State& s) {
  DrawExtOnMemory(s, *Pictures().Png, kDownW, kDownH, kBlend, gqHiQuality);
}
void BM_DrawExt_PngAlpha_UpBlended(benchmark::State& s) {
  DrawExtOnMemory(s, *Pictures().Png, kUpW, kUpH, kBlend, gqHiQuality);
}
void BM_DrawExt_PngAlpha_DownMaskedOnPrinter(benchmark::State& s) {
  DrawExtOnPrinter(s, *Pictures().Png, kDownW, kDownH, kBlend);
}

// cairo: the decoded pixels as an ARGB32 (premultiplied) or RGB24 surface,
// painted scaled onto an RGB24 target.
void CairoScaled(benchmark::State& state, bool alpha, int w, int h) {
  TPictures& p = Pictures();
  TBitmap decoded;
  if (alpha)
    decoded.Assign(*p.Png);  // 32-bit premultiplied
  else
    decoded.Assign(p.Jpeg->Bitmap());
  decoded.SetPixelFormat(pf32bit);
  const TDibImage dib = decoded.ToDib();
  cairo_surface_t* src = cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(dib.Bits.data()), alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, kWidth, kHeight,
      static_cast<int>(dib.Stride()));
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(dst);
    cairo_scale(cr, static_cast<double>(w) / kWidth, static_cast<double>(h) / kHeight);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(dst));
  }
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_Cairo_Jpeg_Down(benchmark::State& s) { CairoScaled(s, false, kDownW, kDownH); }
void BM_Cairo_Jpeg_Up(benchmark::State& s) { CairoScaled(s, false, kUpW, kUpH); }
void BM_Cairo_PngAlpha_Down(benchmark::State& s) { CairoScaled(s, true, kDownW, kDownH); }
void BM_Cairo_PngAlpha_Up(benchmark::State& s) { CairoScaled(s, true, kUpW, kUpH); }

// ImageMagick as a process: decode, resize, encode (to an uncompressed BMP,
// the cheapest encoding it has).
void Convert(benchmark::State& state, const char* input, int w, int h) {
  TPictures& p = Pictures();
  const std::string command = "convert '" + (p.Dir / input).string() + "' -resize " + std::to_string(w) + "x" +
                              std::to_string(h) + "! '" + (p.Dir / "out.bmp").string() + "' 2>/dev/null";
  if (std::system("command -v convert >/dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("convert failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_ImageMagick_Jpeg_Down(benchmark::State& s) { Convert(s, "photo.jpg", kDownW, kDownH); }
void BM_ImageMagick_Jpeg_Up(benchmark::State& s) { Convert(s, "photo.jpg", kUpW, kUpH); }
void BM_ImageMagick_PngAlpha_Down(benchmark::State& s) { Convert(s, "alpha.png", kDownW, kDownH); }

}  // namespace

BENCHMARK(BM_DrawExt_Jpeg_DownHalftone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_Jpeg_Down)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagick_Jpeg_Down)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DrawExt_Jpeg_Up)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_Jpeg_Up)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagick_Jpeg_Up)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DrawExt_PngAlpha_DownBlended)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawExt_PngAlpha_DownMaskedOnPrinter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_PngAlpha_Down)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagick_PngAlpha_Down)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DrawExt_PngAlpha_UpBlended)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_PngAlpha_Up)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
