// Small helpers for the GDI+ tests: a 32-bit bitmap with a graphics on it,
// pixel reading, and owning wrappers for flat-API objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/gdiplus/GdiPlusFlat.h"

namespace qb::gdiplus::test {

// Ties the lifetime of flat-API handles to C++ scope, so a test that leaves early through a failed
// ASSERT still releases them. The delete function is a template argument, so the deleter holds no
// state, and unique_ptr skips it for null. The factory functions take the raw handle from an out
// parameter and hand it straight to such a wrapper, while Canvas pairs a bitmap with its graphics
// and frees both itself.
template <typename T, Status (*Delete)(T*)>
struct Deleter {
  void operator()(T* p) const { Delete(p); }
};
using PathPtr = std::unique_ptr<GpPath, Deleter<GpPath, GdipDeletePath>>;
using PenPtr = std::unique_ptr<GpPen, Deleter<GpPen, GdipDeletePen>>;
using BrushPtr = std::unique_ptr<GpBrush, Deleter<GpBrush, GdipDeleteBrush>>;
using MatrixPtr = std::unique_ptr<GpMatrix, Deleter<GpMatrix, GdipDeleteMatrix>>;
using ImagePtr = std::unique_ptr<GpImage, Deleter<GpImage, GdipDisposeImage>>;
using FamilyPtr = std::unique_ptr<GpFontFamily, Deleter<GpFontFamily, GdipDeleteFontFamily>>;
using FontPtr = std::unique_ptr<GpFont, Deleter<GpFont, GdipDeleteFont>>;
using FormatPtr = std::unique_ptr<GpStringFormat, Deleter<GpStringFormat, GdipDeleteStringFormat>>;
using AttributesPtr = std::unique_ptr<GpImageAttributes, Deleter<GpImageAttributes, GdipDisposeImageAttributes>>;
using RegionPtr = std::unique_ptr<GpRegion, Deleter<GpRegion, GdipDeleteRegion>>;

// A transparent 32bppARGB bitmap with a graphics drawing on it.
struct Canvas {
  Canvas(int w, int h, SmoothingMode mode = SmoothingModeAntiAlias) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
    EXPECT_EQ(GdipGetImageGraphicsContext(bitmap, &g), Ok);
    GdipSetSmoothingMode(g, mode);
  }
  ~Canvas() {
    // The graphics goes first because it draws on the bitmap.
    GdipDeleteGraphics(g);
    GdipDisposeImage(bitmap);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  ARGB Pixel(int x, int y) const {
    ARGB c = 0;
    // Finishes pending drawing so that the read sees it.
    GdipFlush(g, FlushIntentionSync);
    EXPECT_EQ(GdipBitmapGetPixel(bitmap, x, y, &c), Ok);
    return c;
  }
  int Alpha(int x, int y) const { return static_cast<int>(Pixel(x, y) >> 24); }
  int Red(int x, int y) const { return static_cast<int>((Pixel(x, y) >> 16) & 0xff); }
  int Green(int x, int y) const { return static_cast<int>((Pixel(x, y) >> 8) & 0xff); }
  int Blue(int x, int y) const { return static_cast<int>(Pixel(x, y) & 0xff); }

  // Both handles belong to the canvas; tests may draw through them but must not delete them.
  GpBitmap* bitmap = nullptr;
  GpGraphics* g = nullptr;
};

inline BrushPtr Solid(ARGB c) {
  GpSolidFill* b = nullptr;
  GdipCreateSolidFill(c, &b);
  return BrushPtr(b);
}

inline PenPtr MakePen(ARGB c, REAL width) {
  GpPen* p = nullptr;
  // UnitWorld makes the width follow the world transform.
  GdipCreatePen1(c, width, UnitWorld, &p);
  return PenPtr(p);
}

inline PathPtr MakePath(FillMode mode = FillModeAlternate) {
  GpPath* p = nullptr;
  GdipCreatePath(mode, &p);
  return PathPtr(p);
}

// Returns the largest difference in one channel, not the sum: 0xff102030 against 0xff122b30 gives
// 11.
inline int ChannelDiff(ARGB a, ARGB b) {
  int d = 0;
  // The casts to int come before the subtraction, which could otherwise wrap round as unsigned.
  for (int s : {24, 16, 8, 0}) d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff)));
  return d;
}

}  // namespace qb::gdiplus::test
