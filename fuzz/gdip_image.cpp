// Fuzz target of the GDI+ image loader: any bytes through
// GdipLoadImageFromStream (PNG, JPEG, BMP, GIF), then the decoded image is
// read back and drawn, so damaged images are exercised beyond decoding.
#include <cstdint>
#include <cstddef>

#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StreamAdapter.h"

using namespace qb::gdiplus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A lower pixel limit keeps every run small and fast.
  static const bool limited = (SetMaxBitmapPixels(uint64_t{4} << 20), true);
  (void)limited;
  qb::TReadOnlyMemoryStream stream(data, static_cast<int64_t>(size));
  qb::TStreamAdapter adapter(&stream);
  GpImage* image = nullptr;
  if (GdipLoadImageFromStream(&adapter, &image) != Ok) return 0;
  UINT w = 0, h = 0;
  GdipGetImageWidth(image, &w);
  GdipGetImageHeight(image, &h);
  auto* bitmap = static_cast<GpBitmap*>(image);
  BitmapData locked;
  const Rect corner{0, 0, static_cast<INT>(w < 8 ? w : 8), static_cast<INT>(h < 8 ? h : 8)};
  if (GdipBitmapLockBits(bitmap, &corner, ImageLockModeRead, PixelFormat24bppRGB, &locked) == Ok)
    GdipBitmapUnlockBits(bitmap, &locked);
  GpBitmap* target = nullptr;
  if (GdipCreateBitmapFromScan0(16, 16, 0, PixelFormat32bppPARGB, nullptr, &target) == Ok) {
    GpGraphics* g = nullptr;
    if (GdipGetImageGraphicsContext(target, &g) == Ok) {
      GdipDrawImageRectRectI(g, image, 0, 0, 16, 16, 0, 0, static_cast<INT>(w), static_cast<INT>(h), UnitPixel,
                             nullptr, nullptr, nullptr);
      GdipDeleteGraphics(g);
    }
    GdipDisposeImage(target);
  }
  GdipDisposeImage(image);
  return 0;
}
