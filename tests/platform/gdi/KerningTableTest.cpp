// The kerning-table reader on a small hand-made GPOS + kern pair (the fuzz
// seed): one pair-list lookup, one class-based lookup, and a kern table
// whose pair for the same glyphs as GPOS is overridden by GPOS.
#include "platform/gdi/GdiKerning.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace qb::gdi::kerning {
namespace {

struct Tables {
  std::vector<uint8_t> Gpos, Kern;
};

Tables SeedTables() {
  std::vector<uint8_t> d = qb::test::ReadFileBytes(std::filesystem::path(QB_SOURCE_DIR) / "fuzz/seeds/gdi_kerning/gpos_and_kern.bin");
  size_t n = d.size() >= 2 ? (size_t{d[0]} << 8 | d[1]) : 0;
  Tables t;
  if (d.size() < 2 + n) return t;
  t.Gpos.assign(d.begin() + 2, d.begin() + 2 + static_cast<ptrdiff_t>(n));
  t.Kern.assign(d.begin() + 2 + static_cast<ptrdiff_t>(n), d.end());
  return t;
}

std::map<std::pair<int, int>, int> AsMap(const std::vector<GlyphPair>& pairs) {
  std::map<std::pair<int, int>, int> m;
  for (const GlyphPair& p : pairs) m[{p.First, p.Second}] = p.Amount;
  return m;
}

TEST(GdiKerningTables, ReadsPairListsClassPairsAndTheKernTable) {
  Tables t = SeedTables();
  ASSERT_FALSE(t.Gpos.empty());
  std::vector<bool> all(64, true);
  auto m = AsMap(ReadPairs(t.Gpos, t.Kern, all));
  const std::map<std::pair<int, int>, int> expected = {
      {{5, 7}, -80},   // GPOS pair list; the kern table's +99 for the same pair loses
      {{5, 9}, -40},   // kern table only
      {{10, 12}, -30}, // class-based: glyphs 10 and 11 of class 1 before class 1 (glyph 12)
      {{11, 12}, -30},
      {{20, 21}, 15},
  };
  EXPECT_EQ(m, expected);
}

TEST(GdiKerningTables, UnreachableGlyphsAreLeftOut) {
  Tables t = SeedTables();
  std::vector<bool> some(64, true);
  some[12] = false;
  some[20] = false;
  auto m = AsMap(ReadPairs(t.Gpos, t.Kern, some));
  EXPECT_FALSE(m.count({10, 12}));
  EXPECT_FALSE(m.count({20, 21}));
  EXPECT_TRUE(m.count({5, 7}));
}

TEST(GdiKerningTables, TruncatedTablesGiveFewerPairsNeverAFault) {
  Tables t = SeedTables();
  std::vector<bool> all(64, true);
  size_t full = ReadPairs(t.Gpos, t.Kern, all).size();
  for (size_t len = 0; len <= t.Gpos.size(); ++len) {
    std::vector<uint8_t> cut(t.Gpos.begin(), t.Gpos.begin() + static_cast<ptrdiff_t>(len));
    EXPECT_LE(ReadPairs(cut, {}, all).size(), full);
  }
  for (size_t len = 0; len <= t.Kern.size(); ++len) {
    std::vector<uint8_t> cut(t.Kern.begin(), t.Kern.begin() + static_cast<ptrdiff_t>(len));
    EXPECT_LE(ReadPairs({}, cut, all).size(), full);
  }
}

}  // namespace
}  // namespace qb::gdi::kerning
