// Fuzz target: arbitrary bytes loaded as a TPngImage.
#include "bmp_load.h"
#include "platform/vcl/PngImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzGraphicLoad<qb::TPngImage>(data, size);
}
