// What another renderer (the GDI+ stand-in on cairo) needs to draw on a
// device context: the pixels it draws into, where it may draw, and how to
// hand its drawing to a recording device. This interface is kept stable.
//
// Pixel layout of a 32-bit surface: bytes B, G, R, A in memory (a
// little-endian 0xAARRGGBB word), premultiplied when the bitmap carries
// alpha — the layout of cairo's CAIRO_FORMAT_ARGB32. GDI's own operations
// write 0 into the A byte of pixels they fill or convert, as Win32 does.
#pragma once

#include "platform/gdi/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb::gdi {

enum class SurfaceKind {
  Memory,    // a memory DC: draws into its selected bitmap
  Screen,    // GetDC(nullptr): no pixels; drawing is discarded, used for measuring
  Printer,   // a raster printer: draws into its page bitmap
  Metafile,  // a recording DC: no pixels; drawing is handed over as records
};

struct SurfacePixels {
  uint8_t* Bits = nullptr;  // first byte of the stored first row (see TopDown)
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 0;  // 1, 4, 8, 16 (5-5-5, or masks), 24 or 32
  int Stride = 0;        // bytes from one stored row to the next (> 0)
  bool TopDown = true;   // false: the stored first row is the bottom row of the picture
  const RGBQUAD* Colors = nullptr;  // colour table of 1/4/8-bit surfaces
  int ColorCount = 0;

  // The row that shows at picture row y (0 = top).
  uint8_t* Row(int y) const {
    return Bits + static_cast<ptrdiff_t>(TopDown ? y : Height - 1 - y) * Stride;
  }
};

struct SurfaceInfo {
  SurfaceKind Kind = SurfaceKind::Screen;
  // Present for Memory and Printer kinds (Bits null otherwise).
  SurfacePixels Pixels;
  // Clip in device pixels, already limited to the surface: a union of
  // non-overlapping rectangles. HasClip false: the whole surface is open.
  // HasClip true with no rectangles: nothing may be drawn.
  bool HasClip = false;
  std::vector<RECT> ClipRects;
  // logical -> device: d = l - WindowOrg + ViewportOrg.
  POINT ViewportOrg{0, 0};
  POINT WindowOrg{0, 0};
  int DpiX = 96;
  int DpiY = 96;
  int Technology = DT_RASDISPLAY;  // GetDeviceCaps(TECHNOLOGY)
};

// Fills `info` for `dc`; false for a null or stale handle. The pixel pointer
// stays valid until another bitmap is selected into the DC or the bitmap is
// deleted; draw and return before calling other GDI functions on the DC.
bool GetSurfaceInfo(HDC dc, SurfaceInfo& info);

// Hands a block of records to a recording DC (for GDI+: its EMF+ records,
// which the metafile DC stores inside a GDI comment record, as Windows
// does). False for DCs that do not record; nothing is kept then.
bool AddSurfaceRecords(HDC dc, const void* data, size_t size);

}  // namespace qb::gdi
