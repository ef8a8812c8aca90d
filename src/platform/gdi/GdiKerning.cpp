// Reading pair kerning from GPOS and kern tables (see GdiKerning.h).
#include "platform/gdi/GdiKerning.h"

#include <algorithm>
#include <bit>
#include <set>

namespace qb::gdi::kerning {

namespace {

// Big-endian reads that answer 0 past the end of the table.
class Table {
public:
  explicit Table(const std::vector<uint8_t>& data) : FData(data) {}
  size_t Size() const { return FData.size(); }
  bool Has(size_t off, size_t bytes) const { return off <= FData.size() && bytes <= FData.size() - off; }
  uint16_t U16(size_t off) const {
    return Has(off, 2) ? static_cast<uint16_t>((FData[off] << 8) | FData[off + 1]) : 0;
  }
  int16_t S16(size_t off) const { return static_cast<int16_t>(U16(off)); }
  uint32_t U32(size_t off) const { return (uint32_t{U16(off)} << 16) | U16(off + 2); }

private:
  const std::vector<uint8_t>& FData;
};

constexpr uint32_t Tag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

int ValueRecordSize(uint16_t format) { return 2 * std::popcount(static_cast<unsigned>(format & 0xFF)); }

// The horizontal effect of a value record: its XAdvance (first glyph) or
// XPlacement (second glyph).
int ValueField(const Table& t, size_t off, uint16_t format, uint16_t field) {
  if (!(format & field)) return 0;
  int index = std::popcount(static_cast<unsigned>(format & (field - 1)));
  return t.S16(off + static_cast<size_t>(index) * 2);
}

// Pairs as they are found: key (first glyph << 16 | second) and amount.
// Lists are sorted and merged rather than kept in hash maps: a large
// class-kerned face gives tens of thousands of pairs.
struct KeyedPair {
  uint32_t Key;
  int Amount;
};
using PairList = std::vector<KeyedPair>;

// Sorts by key; of the entries with one key only the first found stays.
void KeepFirstOfEachKey(PairList& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const KeyedPair& a, const KeyedPair& b) { return a.Key < b.Key; });
  pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const KeyedPair& a, const KeyedPair& b) { return a.Key == b.Key; }),
              pairs.end());
}

// Sorts by key and adds up the amounts of each key.
void SumEachKey(PairList& pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const KeyedPair& a, const KeyedPair& b) { return a.Key < b.Key; });
  size_t n = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (n > 0 && pairs[n - 1].Key == pairs[i].Key)
      pairs[n - 1].Amount += pairs[i].Amount;
    else
      pairs[n++] = pairs[i];
  }
  pairs.resize(n);
}

// Bounds the work a damaged or hostile table can cause: the steps of the
// table walks, and the pairs kept. Real fonts stay far below both (a large
// class-kerned face such as Noto Serif, ~50,000 pairs, reads the same with
// a budget four times larger).
struct Budget {
  int64_t Steps = kDefaultSteps;
  static constexpr size_t kMaxPairs = size_t{1} << 19;
  // Pairs gathered from all lookups before they are added up.
  static constexpr size_t kMaxGathered = kMaxPairs * 4;
  bool Spend(int64_t n) {
    Steps -= n;
    return Steps >= 0;
  }
};
// Calls f(glyph, coverageIndex) for every glyph below `glyphCount` of a
// coverage table, while the budget lasts.
template <typename F>
void ForCoverage(const Table& t, size_t off, size_t glyphCount, Budget& budget, F f) {
  uint16_t format = t.U16(off);
  if (format == 1) {
    uint16_t count = t.U16(off + 2);
    for (uint16_t i = 0; i < count && t.Has(off + 4 + i * 2u, 2) && budget.Spend(1); ++i) {
      uint16_t g = t.U16(off + 4 + i * 2u);
      if (g < glyphCount) f(g, i);
    }
  } else if (format == 2) {
    uint16_t count = t.U16(off + 2);
    for (uint16_t i = 0; i < count && t.Has(off + 4 + i * 6u, 6) && budget.Spend(1); ++i) {
      size_t r = off + 4 + i * 6u;
      uint32_t start = t.U16(r), end = std::min<uint32_t>(t.U16(r + 2), static_cast<uint32_t>(glyphCount) - 1);
      uint16_t base = t.U16(r + 4);
      if (glyphCount == 0 || end < start || !budget.Spend(end - start + 1)) continue;
      for (uint32_t g = start; g <= end; ++g) f(static_cast<uint16_t>(g), static_cast<uint16_t>(base + (g - start)));
    }
  }
}

// Class of every glyph below `glyphCount` in a class definition (0 when unlisted).
std::vector<uint16_t> ClassesOf(const Table& t, size_t off, size_t glyphCount, Budget& budget) {
  std::vector<uint16_t> classes(glyphCount, 0);
  uint16_t format = t.U16(off);
  if (format == 1) {
    uint16_t start = t.U16(off + 2), count = t.U16(off + 4);
    if (!budget.Spend(count)) return classes;
    for (uint16_t i = 0; i < count && t.Has(off + 6 + i * 2u, 2); ++i) {
      size_t g = size_t{start} + i;
      if (g < glyphCount) classes[g] = t.U16(off + 6 + i * 2u);
    }
  } else if (format == 2) {
    uint16_t count = t.U16(off + 2);
    for (uint16_t i = 0; i < count && t.Has(off + 4 + i * 6u, 6); ++i) {
      size_t r = off + 4 + i * 6u;
      uint32_t start = t.U16(r), end = std::min<uint32_t>(t.U16(r + 2), static_cast<uint32_t>(glyphCount));
      uint16_t cls = t.U16(r + 4);
      if (!budget.Spend(1 + (end >= start ? end - start : 0))) break;
      for (uint32_t g = start; g <= end && g < glyphCount; ++g) classes[g] = cls;
    }
  }
  return classes;
}

uint32_t Key(uint16_t a, uint16_t b) { return (uint32_t{a} << 16) | b; }

// One PairPos subtable; pairs already set by an earlier subtable of the same
// lookup are kept (the first subtable that applies wins). A class-based
// subtable applies to every pair of a first glyph it covers, so it closes
// that glyph (`closed`) for the lookup's later subtables.
// Pairs are appended in the order found (KeepFirstOfEachKey then keeps the
// earlier subtable's).
void ReadPairPos(const Table& t, size_t off, const std::vector<bool>& glyphs, const std::vector<uint16_t>& wanted,
                 PairList& lookupPairs, std::vector<bool>& closed, Budget& budget) {
  uint16_t format = t.U16(off);
  size_t coverage = off + t.U16(off + 2);
  uint16_t vf1 = t.U16(off + 4), vf2 = t.U16(off + 6);
  const size_t s1 = static_cast<size_t>(ValueRecordSize(vf1)), s2 = static_cast<size_t>(ValueRecordSize(vf2));
  auto amountAt = [&](size_t rec) {
    return ValueField(t, rec, vf1, 0x0004) + ValueField(t, rec + s1, vf2, 0x0001);
  };
  if (format == 1) {
    uint16_t setCount = t.U16(off + 8);
    ForCoverage(t, coverage, glyphs.size(), budget, [&](uint16_t g1, uint16_t idx) {
      if (!glyphs[g1] || closed[g1] || idx >= setCount) return;
      size_t set = off + t.U16(off + 10 + idx * 2u);
      uint16_t n = t.U16(set);
      size_t recSize = 2 + s1 + s2;
      if (!budget.Spend(n) || lookupPairs.size() >= Budget::kMaxPairs) return;
      for (uint16_t i = 0; i < n; ++i) {
        size_t rec = set + 2 + i * recSize;
        if (!t.Has(rec, recSize)) break;
        uint16_t g2 = t.U16(rec);
        if (g2 >= glyphs.size() || !glyphs[g2]) continue;
        lookupPairs.push_back({Key(g1, g2), amountAt(rec + 2)});
      }
    });
  } else if (format == 2) {
    size_t cd1 = off + t.U16(off + 8), cd2 = off + t.U16(off + 10);
    uint16_t c1Count = t.U16(off + 12), c2Count = t.U16(off + 14);
    size_t recSize = s1 + s2;
    size_t matrix = off + 16;
    if (c1Count == 0 || c2Count == 0 || !t.Has(matrix, size_t{c1Count} * c2Count * recSize)) return;
    if (!budget.Spend(static_cast<int64_t>(glyphs.size()) * 2 + c2Count)) return;
    std::vector<uint16_t> class1 = ClassesOf(t, cd1, glyphs.size(), budget);
    std::vector<uint16_t> class2 = ClassesOf(t, cd2, glyphs.size(), budget);
    ForCoverage(t, coverage, glyphs.size(), budget, [&](uint16_t g1, uint16_t) {
      if (!glyphs[g1] || closed[g1]) return;
      closed[g1] = true;
      if (!budget.Spend(static_cast<int64_t>(wanted.size()) + c2Count) || lookupPairs.size() >= Budget::kMaxPairs) return;
      uint16_t c1 = class1[g1];
      if (c1 >= c1Count) return;
      // One amount per second class, then one entry per non-zero pair.
      std::vector<int> byClass(c2Count);
      for (uint16_t c2 = 0; c2 < c2Count; ++c2) byClass[c2] = amountAt(matrix + (size_t{c1} * c2Count + c2) * recSize);
      for (uint16_t g2 : wanted) {
        uint16_t c2 = class2[g2];
        if (c2 >= c2Count || byClass[c2] == 0) continue;
        lookupPairs.push_back({Key(g1, g2), byClass[c2]});
      }
    });
  }
}

// The pairs of every 'kern' lookup, each key once with the sum over the
// lookups, sorted by key.
void ReadGpos(const Table& t, const std::vector<bool>& glyphs, const std::vector<uint16_t>& wanted, PairList& out,
              Budget& budget) {
  if (t.Size() < 10 || t.U16(0) != 1) return;
  size_t featureList = t.U16(6), lookupList = t.U16(8);
  std::set<uint16_t> lookups;
  uint16_t featureCount = t.U16(featureList);
  for (uint16_t i = 0; i < featureCount; ++i) {
    size_t rec = featureList + 2 + i * 6u;
    if (!t.Has(rec, 6)) break;
    if (t.U32(rec) != Tag('k', 'e', 'r', 'n')) continue;
    size_t feature = featureList + t.U16(rec + 4);
    uint16_t n = t.U16(feature + 2);
    for (uint16_t k = 0; k < n && t.Has(feature + 4 + k * 2u, 2); ++k) lookups.insert(t.U16(feature + 4 + k * 2u));
  }
  uint16_t lookupCount = t.U16(lookupList);
  for (uint16_t li : lookups) {
    if (li >= lookupCount) continue;
    size_t lookup = lookupList + t.U16(lookupList + 2 + li * 2u);
    uint16_t type = t.U16(lookup);
    uint16_t subCount = t.U16(lookup + 4);
    PairList lookupPairs;
    std::vector<bool> closed(glyphs.size(), false);
    for (uint16_t s = 0; s < subCount && t.Has(lookup + 6 + s * 2u, 2) && budget.Spend(1); ++s) {
      size_t sub = lookup + t.U16(lookup + 6 + s * 2u);
      uint16_t subType = type;
      if (type == 9) {  // extension: the real subtable is further away
        subType = t.U16(sub + 2);
        sub += t.U32(sub + 4);
      }
      if (subType == 2 && sub < t.Size()) ReadPairPos(t, sub, glyphs, wanted, lookupPairs, closed, budget);
    }
    KeepFirstOfEachKey(lookupPairs);
    if (out.size() + lookupPairs.size() > Budget::kMaxGathered) break;
    out.insert(out.end(), lookupPairs.begin(), lookupPairs.end());
  }
  SumEachKey(out);
  if (out.size() > Budget::kMaxPairs) out.resize(Budget::kMaxPairs);
}

// Adds the pairs of the kern table that `out` (sorted by key) lacks; of
// several subtables the first that has a pair gives it. `out` stays sorted.
void ReadKern(const Table& t, const std::vector<bool>& glyphs, PairList& out, Budget& budget) {
  if (t.Size() < 4 || t.U16(0) != 0) return;  // only the Microsoft layout
  uint16_t tables = t.U16(2);
  size_t off = 4;
  for (uint16_t i = 0; i < tables && t.Has(off, 6); ++i) {
    uint16_t length = t.U16(off + 2), coverage = t.U16(off + 4);
    bool horizontal = coverage & 1, minimum = coverage & 2, cross = coverage & 4;
    if ((coverage >> 8) == 0 && horizontal && !minimum && !cross) {
      uint16_t n = t.U16(off + 6);
      if (!budget.Spend(n)) break;
      PairList table;
      for (uint16_t k = 0; k < n; ++k) {
        size_t rec = off + 14 + k * 6u;
        if (!t.Has(rec, 6)) break;
        uint16_t a = t.U16(rec), b = t.U16(rec + 2);
        if (a >= glyphs.size() || b >= glyphs.size() || !glyphs[a] || !glyphs[b]) continue;
        table.push_back({Key(a, b), t.S16(rec + 4)});
      }
      SumEachKey(table);
      // GPOS and earlier subtables win.
      PairList merged;
      merged.reserve(out.size() + table.size());
      size_t i = 0, added = 0;
      const size_t room = out.size() < Budget::kMaxPairs ? Budget::kMaxPairs - out.size() : 0;
      for (const KeyedPair& p : table) {
        while (i < out.size() && out[i].Key < p.Key) merged.push_back(out[i++]);
        if (i < out.size() && out[i].Key == p.Key) continue;
        if (added < room) merged.push_back(p), ++added;
      }
      merged.insert(merged.end(), out.begin() + static_cast<std::ptrdiff_t>(i), out.end());
      out = std::move(merged);
    }
    if (length < 6) break;
    off += length;
  }
}

}  // namespace

std::vector<GlyphPair> ReadPairs(const std::vector<uint8_t>& gpos, const std::vector<uint8_t>& kern,
                                 const std::vector<bool>& glyphs, int64_t maxSteps) {
  std::vector<uint16_t> wanted;
  for (size_t g = 0; g < glyphs.size() && g <= 0xFFFF; ++g)
    if (glyphs[g]) wanted.push_back(static_cast<uint16_t>(g));
  PairList pairs;
  Budget budget;
  budget.Steps = maxSteps;
  ReadGpos(Table(gpos), glyphs, wanted, pairs, budget);
  ReadKern(Table(kern), glyphs, pairs, budget);
  // Sorted by key is sorted by first glyph, then second.
  std::vector<GlyphPair> out;
  out.reserve(pairs.size());
  for (const KeyedPair& p : pairs)
    if (p.Amount != 0) out.push_back(GlyphPair{static_cast<uint16_t>(p.Key >> 16), static_cast<uint16_t>(p.Key), p.Amount});
  return out;
}

}  // namespace qb::gdi::kerning
