// The GDI+ drawing benchmark's call sequences run on libgdiplus, the peer
// implementation; started by bench_gdiplus_draw, or on its own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "../gdiplus_draw_scenes/Geometry.h"
#include "LibgdiplusApi.h"

namespace lg {
#include "../gdiplus_draw_scenes/Scenes.inc"
}  // namespace lg

namespace {

// Built once from fixed seeds, so the shapes equal those of the other program although the two
// share no memory.
const gdiplus_bench::Scenes& Data() {
  static const gdiplus_bench::Scenes s;
  return s;
}

// The bitmap is reused by all iterations and made and released outside the timed loop.
void BM_Scene(benchmark::State& state, const lg::SceneEntry* scene) {
  lg::GpBitmap* target = nullptr;
  lg::GdipCreateBitmapFromScan0(gdiplus_bench::kWidth, gdiplus_bench::kHeight, 0, lg::PixelFormat32bppARGB, nullptr,
                                &target);
  for (auto _ : state) lg::DrawFrame(target, *scene, Data());
  lg::GdipDisposeImage(target);
}

}  // namespace

int main(int argc, char** argv) {
  lg::GdiplusStartupInput input;
  lg::ULONG_PTR token = 0;
  // Must come before any Gdip call, including those made inside the benchmarks.
  lg::GdiplusStartup(&token, &input, nullptr);
  // The prefix keeps these results apart from the ours/ and cairo/ ones. The pointers refer to the
  // static table, so they outlive the loop.
  for (const lg::SceneEntry& scene : lg::kScenes)
    benchmark::RegisterBenchmark((std::string("libgdiplus/") + scene.name).c_str(), BM_Scene, &scene)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The renders, beside ours, for looking at the differences.
  const std::filesystem::path out = std::filesystem::path(QB_SOURCE_DIR) / "out" / "bench" / "gdiplus_draw";
  std::filesystem::create_directories(out);
  // Every scene is rendered, whatever filter was given, into a fresh bitmap.
  for (const lg::SceneEntry& scene : lg::kScenes) {
    lg::GpBitmap* target = nullptr;
    lg::GdipCreateBitmapFromScan0(gdiplus_bench::kWidth, gdiplus_bench::kHeight, 0, lg::PixelFormat32bppARGB,
                                  nullptr, &target);
    lg::DrawFrame(target, scene, Data());
    const std::string file = (out / (std::string(scene.name) + "_libgdiplus.png")).string();
    // Byte-by-byte widening, correct for ASCII paths.
    const std::u16string wide(file.begin(), file.end());
    lg::GdipSaveImageToFile(target, wide.c_str(), &lg::EncoderClsidPNG, nullptr);
    lg::GdipDisposeImage(target);
  }
  benchmark::Shutdown();
  // Last, once all bitmaps have been disposed of, since no library object may be used afterwards.
  lg::GdiplusShutdown(token);
  return 0;
}
