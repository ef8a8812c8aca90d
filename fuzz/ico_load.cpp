// Fuzz target: arbitrary bytes loaded as a TIcon.
#include "bmp_load.h"
#include "platform/vcl/Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzGraphicLoad<qb::TIcon>(data, size);
}
