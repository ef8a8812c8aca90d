// Deterministic geometry shared by every variant of the GDI+ drawing
// benchmark (our flat API, libgdiplus, direct cairo), so all three draw
// exactly the same shapes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace gdiplus_bench {

constexpr int kWidth = 512, kHeight = 512;

struct Pt {
  float x, y;
};

// A closed blob: 4 cubic segments around a centre (13 points, first = last).
struct Blob {
  Pt pts[13];
  uint32_t colour;  // ARGB
};

inline uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}
inline float Uniform(uint32_t& s, float lo, float hi) { return lo + (hi - lo) * (Next(s) & 0xffff) / 65535.0f; }

inline std::vector<Blob> MakeBlobs(int count, uint32_t seed, float minR, float maxR) {
  std::vector<Blob> out(static_cast<size_t>(count));
  for (Blob& b : out) {
    const float cx = Uniform(seed, 0, kWidth), cy = Uniform(seed, 0, kHeight);
    Pt anchor[4];
    for (int k = 0; k < 4; ++k) {
      const float a = k * 1.5707963f + Uniform(seed, -0.3f, 0.3f), r = Uniform(seed, minR, maxR);
      anchor[k] = {cx + r * std::cos(a), cy + r * std::sin(a)};
    }
    b.pts[0] = anchor[0];
    for (int k = 0; k < 4; ++k) {
      const Pt a = anchor[k], c = anchor[(k + 1) % 4];
      b.pts[3 * k + 1] = {a.x + Uniform(seed, -maxR, maxR) * 0.5f, a.y + Uniform(seed, -maxR, maxR) * 0.5f};
      b.pts[3 * k + 2] = {c.x + Uniform(seed, -maxR, maxR) * 0.5f, c.y + Uniform(seed, -maxR, maxR) * 0.5f};
      b.pts[3 * k + 3] = c;
    }
    b.colour = 0x80000000u | (Next(seed) & 0xffffff);
  }
  return out;
}

struct Scenes {
  std::vector<Blob> solid = MakeBlobs(2000, 1, 4, 30);
  std::vector<Blob> linear = MakeBlobs(1000, 2, 8, 40);
  std::vector<Blob> texture = MakeBlobs(1000, 3, 8, 40);
  std::vector<Blob> dashed = MakeBlobs(1500, 4, 10, 40);
  std::vector<Blob> clipped = MakeBlobs(2000, 5, 4, 30);
  std::vector<Blob> ellipses = MakeBlobs(300, 6, 10, 45);  // centres and radii of the path gradients
  std::vector<uint32_t> tile = [] {
    std::vector<uint32_t> t(16 * 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) t[static_cast<size_t>(y * 16 + x)] = ((x / 4 + y / 4) % 2) ? 0xff2060c0u : 0xfff0d020u;
    return t;
  }();
};

inline const char16_t* kTextLines[] = {
    u"The quick brown fox jumps over the lazy dog 0123456789",
    u"Sphinx of black quartz, judge my vow. Pack my box with",
    u"five dozen liquor jugs! How vexingly quick daft zebras",
    u"jump. The five boxing wizards jump quickly at dawn.",
};
constexpr int kTextRows = 30;

}  // namespace gdiplus_bench
