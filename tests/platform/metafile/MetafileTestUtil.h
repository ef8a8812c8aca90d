// Helpers of the metafile tests: playing a metafile into a white 32-bit
// bitmap, reading and writing the pixels as PNG, and the corpus comparison
// (box downscaling, share of pixels that differ beyond a tolerance).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/metafile/EnhMetaFile.h"

namespace qb::test {

// 0xAARRGGBB pixels, top row first.
struct Pixels {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Argb;
  uint32_t At(int x, int y) const { return Argb[static_cast<size_t>(y) * Width + x]; }
};

// A white (or `background`) bitmap of the size with the metafile played
// into (0, 0, width, height); `stats` receives the playback counts. The
// bitmap stores its rows top-down, or from the bottom with `bottomUp`.
Pixels PlayToPixels(gdi::HENHMETAFILE emf, int width, int height, metafile::PlaybackStats* stats = nullptr,
                    uint32_t background = 0xFFFFFFFF, bool bottomUp = false);
// The metafile of `emf` (its bytes) with every EMF+ comment made a plain
// comment: what a reader without EMF+ draws, from the GDI records alone.
gdi::HENHMETAFILE WithoutEmfPlus(std::vector<uint8_t> emf);
// DifferingShare (tolerance 40, at full size) of `expected` and the
// metafile drawn from its GDI records alone, which is also written to `png`;
// 1 when the metafile cannot be played.
double FallbackDifference(const std::vector<uint8_t>& emf, const Pixels& expected, const std::filesystem::path& png);
void WritePng(const Pixels& p, const std::filesystem::path& path);
Pixels ReadPng(const std::filesystem::path& path);
// Share (0..1) of pixels whose largest channel difference exceeds
// `tolerance`, after box-downscaling both to about `target` pixels on the
// longer side; both must have the same size.
double DifferingShare(const Pixels& a, const Pixels& b, int tolerance, int target = 100);
// Pillow's image similarity: the absolute differences of the red, green and
// blue channels summed over all pixels, divided by the pixel count; both
// must have the same size (infinity otherwise).
double AverageDifference(const Pixels& a, const Pixels& b);
// The red, green and blue of a pixel as 0xRRGGBB.
inline uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

}  // namespace qb::test
