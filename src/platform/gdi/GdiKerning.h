// Pair kerning read from a font's tables: GPOS pair positioning of the
// 'kern' feature (formats 1 and 2, also behind extension lookups), then the
// classic 'kern' table (format 0) for pairs GPOS does not cover. Amounts are
// in font units. Every offset is checked against the table size, so a
// damaged font gives fewer pairs, never a fault.
#pragma once

#include <cstdint>
#include <vector>

namespace qb::gdi::kerning {

struct GlyphPair {
  uint16_t First;
  uint16_t Second;
  int Amount;  // font units, added to the first glyph's advance
};

// The work budget of one ReadPairs: table-walk steps (see GdiKerning.cpp).
constexpr int64_t kDefaultSteps = int64_t{1} << 24;

// `glyphs` is the set of glyphs worth reporting (those the character map
// reaches), as a flag per glyph id. `gpos` and `kern` may be empty. Reading
// stops, keeping what it has, after `maxSteps` steps.
std::vector<GlyphPair> ReadPairs(const std::vector<uint8_t>& gpos, const std::vector<uint8_t>& kern,
                                 const std::vector<bool>& glyphs, int64_t maxSteps = kDefaultSteps);

}  // namespace qb::gdi::kerning
