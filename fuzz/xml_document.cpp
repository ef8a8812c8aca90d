// Fuzz target: the generic XML document reader on any bytes. What loads must
// also save, and saving is canonical: reading the saved text back and saving
// again gives the same text.
#include <cstdint>
#include <string>
#include <string_view>

#include "corelib/qbXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::TqbValuedXMLDocument doc;
  try {
    doc.LoadFromXML(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qb::EqbXMLError&) {
    return 0;
  }
  const std::string first = doc.SaveToXML();
  qb::TqbValuedXMLDocument back;
  back.LoadFromXML(first);
  if (back.SaveToXML() != first) __builtin_trap();
  return 0;
}
