// Shared body of the graphic-class fuzz targets (bmp_load, png_load,
// jpeg_load, ico_load): load the bytes into a graphic of class T, and when
// that succeeds save it and draw it, so that every path a decoded picture
// takes is exercised. Only EInvalidGraphic (and the classes derived from it)
// is a documented failure of loading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/DibImage.h"

template <typename T>
int FuzzGraphicLoad(const uint8_t* data, size_t size) {
  // Keep single inputs small enough for fast runs; the limit itself is what
  // is being tested.
  static const bool limited = (qb::SetMaxPixelBytes(uint64_t{64} << 20), true);
  (void)limited;
  T graphic;
  qb::TReadOnlyMemoryStream stream(data, static_cast<int64_t>(size));
  try {
    graphic.LoadFromStream(stream);
  } catch (const qb::EInvalidGraphic&) {
    return 0;
  }
  qb::TMemoryStream saved;
  graphic.SaveToStream(saved);
  qb::TBitmap target(16, 16);
  target.Canvas().StretchDraw(qb::Rect(0, 0, 16, 16), graphic);
  return 0;
}
