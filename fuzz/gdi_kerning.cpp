// Fuzz target: the kerning-pair reader over GPOS and kern tables. The first
// two bytes (big-endian) give the length of the GPOS part; the rest of the
// input is the kern table. Every glyph below 256 counts as reachable; the
// work budget is smaller than the library's so that runs stay fast (the
// budget logic is the same).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/GdiKerning.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t split = (size_t{data[0]} << 8) | data[1];
  const uint8_t* rest = data + 2;
  size_t restSize = size - 2;
  if (split > restSize) split = restSize;
  std::vector<uint8_t> gpos(rest, rest + split), kern(rest + split, rest + restSize);
  std::vector<bool> glyphs(256, true);
  for (const auto& p : qb::gdi::kerning::ReadPairs(gpos, kern, glyphs, int64_t{1} << 18)) {
    if (p.Amount == 0 || p.First >= glyphs.size() || p.Second >= glyphs.size()) __builtin_trap();
  }
  return 0;
}
