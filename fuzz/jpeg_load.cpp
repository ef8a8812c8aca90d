// Fuzz target: arbitrary bytes loaded as a TJPEGImage.
#include "bmp_load.h"
#include "platform/vcl/JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzGraphicLoad<qb::TJPEGImage>(data, size);
}
