// Shared pieces of the picture-format tests: the library started once for
// the whole program (so the registry holds the standard descriptors), target
// devices (a memory bitmap and the printer-like DC without blend
// capabilities), and reading back what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/qbPictureGraphics.h"
#include "platform/gdi/Gdi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"

namespace qb::test {

// A drawing target: a canvas and the straight B, G, R, A pixels it ended up
// with (alpha 255 for devices without alpha).
class TTarget {
public:
  virtual ~TTarget() = default;
  virtual TCanvas& Canvas() = 0;
  virtual TDibImage Pixels() = 0;
  // Pixel (x, y) as 0x00RRGGBB.
  uint32_t RGB(int x, int y) { return Pixels().PixelARGB(x, y) & 0xFFFFFF; }
};

// A 24-bit memory bitmap filled with `background`.
std::unique_ptr<TTarget> MemoryTarget(int width, int height, TColor background);
// The printer-like device (raster printer, no shade blending, 24 bits per
// pixel) with a page of the given size filled with `background`.
std::unique_ptr<TTarget> PrinterTarget(int width, int height, TColor background);

// A bitmap of the given format and size filled with `colour` (through its
// canvas).
std::unique_ptr<TBitmap> FilledBitmap(int width, int height, TPixelFormat format, TColor colour);
// A 32-bit bitmap with the given alpha format whose every pixel has the bytes
// b, g, r, a.
std::unique_ptr<TBitmap> Bitmap32(int width, int height, TAlphaFormat format, uint8_t b, uint8_t g, uint8_t r,
                                  uint8_t a);

// |a - b| of every colour channel of two 0x00RRGGBB values, the largest.
int ChannelDistance(uint32_t a, uint32_t b);

}  // namespace qb::test
