// Feeds arbitrary bytes to TGif.LoadFromStream. A model that loads is saved
// and loaded again, and must come back with the same pixels. (Models of more
// than a million pixels, which a few bytes may declare, only load: coding them
// under the sanitizers takes seconds and finds nothing that small ones miss.)
#include <cstdint>
#include <cstdlib>

#include "gif/qbGif1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::TReadOnlyMemoryStream input(data, static_cast<int64_t>(size));
  qb::TGif gif;
  try {
    gif.LoadFromStream(input);
  } catch (const qb::EInvalidGraphicOperation&) {
    return 0;
  }
  int64_t pixels = 0;
  for (int i = 0; i < gif.GetImageCount(); ++i) pixels += gif.GetImageDescriptor(i)->rPixelCount;
  if (pixels > 1'000'000) return 0;
  qb::TMemoryStream saved;
  gif.SaveToStream(saved);
  saved.SetPosition(0);
  qb::TGif again;
  again.LoadFromStream(saved);
  if (again.GetImageCount() != gif.GetImageCount()) std::abort();
  for (int i = 0; i < gif.GetImageCount(); ++i)
    if (again.GetImageDescriptor(i)->rPixelList != gif.GetImageDescriptor(i)->rPixelList) std::abort();
  return 0;
}
