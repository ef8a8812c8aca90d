// GDI+ drawing benchmark: fills and strokes of thousands of Bézier paths with
// solid, linear-gradient, path-gradient and texture brushes, dashed pens,
// clipping and text outlines, drawn three ways in one run: through our flat
// API, directly with cairo (the floor we build on), and through libgdiplus
// (a separate binary, started after ours; see bench/gdiplus_draw.cmake).
// Every variant's renders are written to out/bench/gdiplus_draw/.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gdiplus_draw_scenes/Geometry.h"
#include "platform/gdiplus/GdiPlusFlat.h"

namespace ours {
using namespace qb::gdiplus;
#include "gdiplus_draw_scenes/Scenes.inc"
}  // namespace ours

namespace direct {

using gdiplus_bench::Blob;

// Adds the blob as one closed figure. Starting a new path matters because anything left in the
// context's current path would be drawn along with it.
void BlobPath(cairo_t* cr, const Blob& b) {
  cairo_new_path(cr);
  cairo_move_to(cr, b.pts[0].x, b.pts[0].y);
  // i takes 1, 4, 7 and 10; each step uses two control points and an end point, so the last one
  // ends at index 12, the final point.
  for (int i = 1; i + 2 < 13; i += 3)
    cairo_curve_to(cr, b.pts[i].x, b.pts[i].y, b.pts[i + 1].x, b.pts[i + 1].y, b.pts[i + 2].x, b.pts[i + 2].y);
  cairo_close_path(cr);
}

// Splits 0xAARRGGBB into the 0 to 1 components cairo takes, not premultiplied. 0xff202020 gives
// alpha 1 and 32 / 255, about 0.125, for each colour.
void Rgba(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0, (c >> 24) / 255.0);
}

void Stop(cairo_pattern_t* p, double at, uint32_t c) {
  cairo_pattern_add_color_stop_rgba(p, at, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                                    (c >> 24) / 255.0);
}

void Solid(cairo_t* cr, const gdiplus_bench::Scenes& s) {
  cairo_set_line_width(cr, 1.5);
  for (const Blob& b : s.solid) {
    BlobPath(cr, b);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    Rgba(cr, b.colour);
    // Keeps the path, so that the stroke below can outline the same shape; the stroke then clears
    // it.
    cairo_fill_preserve(cr);
    Rgba(cr, 0xff202020);
    cairo_stroke(cr);
  }
}

void Linear(cairo_t* cr, const gdiplus_bench::Scenes& s) {
  for (const Blob& b : s.linear) {
    BlobPath(cr, b);
    // Points 0 and 6 are opposite anchors of the blob, so the gradient axis runs across it.
    cairo_pattern_t* p = cairo_pattern_create_linear(b.pts[0].x, b.pts[0].y, b.pts[6].x, b.pts[6].y);
    Stop(p, 0, 0xffff0000);
    // Full red with the blob's own green and blue: a colour of 0x80123456 gives 0xffff3456.
    Stop(p, 0.45, 0xffff0000 | (b.colour & 0xffff));
    Stop(p, 0.55, 0xff0000ff);
    Stop(p, 1, 0xff0000ff);
    // The curves can reach past both ends of the axis; reflecting defines the colour there.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // The context holds its own reference to the source pattern, so this one can be dropped for
    // each blob.
    cairo_pattern_destroy(p);
  }
}

void PathGradient(cairo_t* cr, const gdiplus_bench::Scenes& s) {
  for (const Blob& b : s.ellipses) {
    // Only coordinates and a radius are taken from the blob, not its outline. The radius runs from
    // 10 to 41.
    const double cx = b.pts[0].x, cy = b.pts[3].y, r = 10 + (b.colour & 31);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 6.283185307179586);
    // The focus lies up and to the left of the centre but inside the circle. With r = 30 it is
    // offset by 10 each way, about 14 in distance, which keeps the gradient defined over the whole
    // disc.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r / 3, cy - r / 3, 0, cx, cy, r);
    Stop(p, 0, 0xffffffff);
    Stop(p, 0.4, 0xff4080ff);
    Stop(p, 1, 0xff000080);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
}

void Texture(cairo_t* cr, const gdiplus_bench::Scenes& s) {
  // The surface reads the tile in place, with a stride of 16 * 4 = 64 bytes, so the scenes must
  // outlive it. The cast only satisfies cairo's signature, since the tile is used as a source. Its
  // pixels are opaque and therefore already valid as premultiplied.
  cairo_surface_t* tile = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(s.tile.data())), CAIRO_FORMAT_ARGB32, 16, 16, 64);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  int i = 0;
  for (const Blob& b : s.texture) {
    BlobPath(cr, b);
    cairo_matrix_t m;
    // The angle is the blob's index in degrees, starting over at 90: blob 95 is turned by 5
    // degrees.
    cairo_matrix_init_rotate(&m, (i++ % 90) * 3.14159265358979 / 180);
    cairo_matrix_scale(&m, 1.5, 1.5);
    // cairo's pattern matrix maps from user space to the pattern, the reverse of placing a tile.
    // Without the inversion the tile would shrink by 1.5 and turn the other way.
    cairo_matrix_invert(&m);
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr, p);
    cairo_fill(cr);
  }
  cairo_pattern_destroy(p);
  cairo_surface_destroy(tile);
}

void Dashed(cairo_t* cr, const gdiplus_bench::Scenes& s) {
  // Lengths are in user units, here 3 and 1 times the line width. Round caps add 1.5 at each end
  // of a dash, so neighbouring caps meet in the middle of a 3-unit gap.
  const double dashes[2] = {9, 3};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_set_line_width(cr, 3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const Blob& b : s.dashed) {
    // Like BlobPath but without closing the figure, so the outline keeps two ends even though its
    // last point equals its first.
    cairo_new_path(cr);
    cairo_move_to(cr, b.pts[0].x, b.pts[0].y);
    for (int i = 1; i + 2 < 13; i += 3)
      cairo_curve_to(cr, b.pts[i].x, b.pts[i].y, b.pts[i + 1].x, b.pts[i + 1].y, b.pts[i + 2].x, b.pts[i + 2].y);
    // Blob colours carry an alpha of 0x80; the strokes are made opaque.
    Rgba(cr, b.colour | 0xff000000);
    cairo_stroke(cr);
  }
  cairo_set_dash(cr, nullptr, 0, 0);
}

void Clipped(cairo_t* cr, const gdiplus_bench::Scenes& s) {
  // A clip can only shrink, so restoring the saved state is the way back to the full area. It also
  // brings back the antialias setting.
  cairo_save(cr);
  // Applies to the clip shapes only, giving them hard edges; smoothing is turned on again before
  // the blobs are filled.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_new_path(cr);
  cairo_arc(cr, 256, 256, 216, 0, 6.283185307179586);
  cairo_clip(cr);
  cairo_rectangle(cr, 0, 100, 512, 312);
  // Intersects with the circle above: what remains is the part of the disc between rows 100 and
  // 412.
  cairo_clip(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  for (const Blob& b : s.clipped) {
    BlobPath(cr, b);
    Rgba(cr, b.colour);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void Text(cairo_t* cr, const gdiplus_bench::Scenes&) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, o);
  // The context took a copy of the options, so they can be released here.
  cairo_font_options_destroy(o);
  Rgba(cr, 0xff101010);
  for (int row = 0; row < gdiplus_bench::kTextRows; ++row) {
    const std::u16string line = gdiplus_bench::kTextLines[row % 4];
    // Narrows each UTF-16 unit to one byte, so a non-ASCII character added to kTextLines would
    // come out wrong.
    const std::string utf8(line.begin(), line.end());  // ASCII text
    cairo_new_path(cr);
    // Baselines are 17 apart. The last of the 30 rows lands at 29 * 17 + 13 = 506, still within
    // the 512-pixel height.
    cairo_move_to(cr, 4, row * 17 + 13);
    cairo_text_path(cr, utf8.c_str());
    cairo_fill(cr);
  }
}

struct SceneEntry {
  const char* name;
  void (*draw)(cairo_t*, const gdiplus_bench::Scenes&);
};
// The names become part of both the benchmark names and the PNG file names. Registered benchmarks
// keep pointers to these entries, so the table needs static storage.
const SceneEntry kScenes[] = {
    {"SolidBeziers", Solid}, {"LinearGradient", Linear}, {"PathGradient", PathGradient}, {"Texture", Texture},
    {"DashedPens", Dashed},  {"Clipping", Clipped},      {"TextOutlines", Text},
};

// Uses a new context for each frame, so pens, fonts and fill rules set by one scene never reach
// the next. The white paint removes the previous frame.
void DrawFrame(cairo_surface_t* target, const SceneEntry& scene, const gdiplus_bench::Scenes& s) {
  cairo_t* cr = cairo_create(target);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  scene.draw(cr, s);
  cairo_destroy(cr);
}

}  // namespace direct

namespace {

// Built on the first call and shared by all benchmarks and renders in this process.
const gdiplus_bench::Scenes& Data() {
  static const gdiplus_bench::Scenes s;
  return s;
}

// One bitmap serves all iterations; creating and disposing of it stays outside the timed loop.
void BM_Ours(benchmark::State& state, const ours::SceneEntry* scene) {
  qb::gdiplus::GpBitmap* target = nullptr;
  qb::gdiplus::GdipCreateBitmapFromScan0(gdiplus_bench::kWidth, gdiplus_bench::kHeight, 0,
                                         qb::gdiplus::PixelFormat32bppARGB, nullptr, &target);
  for (auto _ : state) ours::DrawFrame(target, *scene, Data());
  qb::gdiplus::GdipDisposeImage(target);
}

void BM_Cairo(benchmark::State& state, const direct::SceneEntry* scene) {
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gdiplus_bench::kWidth, gdiplus_bench::kHeight);
  for (auto _ : state) direct::DrawFrame(target, *scene, Data());
  cairo_surface_destroy(target);
}

std::filesystem::path OutDir() {
  const std::filesystem::path out = std::filesystem::path(QB_SOURCE_DIR) / "out" / "bench" / "gdiplus_draw";
  std::filesystem::create_directories(out);
  return out;
}

// Draws each scene once more for the files, independently of any benchmark filter.
void WriteRenders() {
  const std::filesystem::path out = OutDir();
  for (const ours::SceneEntry& scene : ours::kScenes) {
    qb::gdiplus::GpBitmap* target = nullptr;
    qb::gdiplus::GdipCreateBitmapFromScan0(gdiplus_bench::kWidth, gdiplus_bench::kHeight, 0,
                                           qb::gdiplus::PixelFormat32bppARGB, nullptr, &target);
    ours::DrawFrame(target, scene, Data());
    const std::string file = (out / (std::string(scene.name) + "_ours.png")).string();
    // Widens byte by byte, which is correct for ASCII paths.
    const std::u16string wide(file.begin(), file.end());
    qb::gdiplus::GdipSaveImageToFile(target, wide.c_str(), &qb::gdiplus::EncoderClsidPNG, nullptr);
    qb::gdiplus::GdipDisposeImage(target);
  }
  for (const direct::SceneEntry& scene : direct::kScenes) {
    cairo_surface_t* target =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gdiplus_bench::kWidth, gdiplus_bench::kHeight);
    direct::DrawFrame(target, scene, Data());
    cairo_surface_write_to_png(target, (out / (std::string(scene.name) + "_cairo.png")).c_str());
    cairo_surface_destroy(target);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string passOn;
  // Collected before benchmark::Initialize, which removes the flags it recognises from argv. Each
  // argument is put in single quotes for the shell.
  for (int i = 1; i < argc; ++i) passOn += std::string(" '") + argv[i] + "'";
  // The loop variable is a reference, so &scene is the address of the table entry and stays valid
  // until the benchmarks run.
  for (const ours::SceneEntry& scene : ours::kScenes)
    benchmark::RegisterBenchmark((std::string("ours/") + scene.name).c_str(), BM_Ours, &scene)
        ->Unit(benchmark::kMillisecond);
  for (const direct::SceneEntry& scene : direct::kScenes)
    benchmark::RegisterBenchmark((std::string("cairo/") + scene.name).c_str(), BM_Cairo, &scene)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Comes after the runs, so writing files does not disturb the timings.
  WriteRenders();
#ifdef QB_LIBGDIPLUS_BENCH
  // The peer runs in its own process: it exports the same Gdip* names.
  std::fflush(stdout);
  // Hands the peer the same arguments, so a filter applies to both programs. A non-zero status
  // from it makes this program return 1.
  return std::system((std::string("'") + QB_LIBGDIPLUS_BENCH + "'" + passOn).c_str()) == 0 ? 0 : 1;
#else
  return 0;
#endif
}
