// Fuzz target: arbitrary bytes loaded as a TBitmap.
#include "bmp_load.h"
#include "platform/vcl/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzGraphicLoad<qb::TBitmap>(data, size);
}
