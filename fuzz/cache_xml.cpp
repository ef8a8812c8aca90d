// Fuzz target: a picture cache reading its index from any XML. Whatever
// loads (or raises a conversion error and keeps the old state) must answer
// every index without crashing, and save an index that loads back to the
// same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "cache/qbPictureCache.h"
#include "corelib/qbXML.h"
#include "library/qbLibrary.h"
#include "platform/vcl/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qb::TLibraryScope library;  // the registry that decodes pictures
  qb::TqbValuedXMLDocument doc;
  try {
    doc.LoadFromXML(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qb::EqbXMLError&) {
    return 0;
  }
  qb::TIntfPtr<qb::TkqPictureCache> cache(new qb::TkqPictureCache);
  try {
    cache->LoadFromXML(doc.Root());
  } catch (const qb::EConvertError&) {
    if (cache->Count() != 0) __builtin_trap();  // a failed load changes nothing
    return 0;
  }
  qb::TkqInternalPictureCache& pictures = cache->Pictures();
  for (int i = 0; i <= pictures.Count() + 1; ++i) {
    (void)pictures.GetPicture(i);
    (void)cache->GetCachedBitmap(qb::cgThumbnail, i);
  }
  qb::TqbXMLItem saved;
  cache->SaveToXML(saved);
  qb::TIntfPtr<qb::TkqPictureCache> back(new qb::TkqPictureCache);
  back->LoadFromXML(saved);
  if (back->Count() != pictures.Count()) __builtin_trap();
  for (int i = 1; i <= pictures.Count(); ++i)
    if (back->Pictures().GetBytes(i) != pictures.GetBytes(i)) __builtin_trap();
  return 0;
}
