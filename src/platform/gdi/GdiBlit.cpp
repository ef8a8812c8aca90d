// The raster engine of the GDI stand-in: blits with ternary raster
// operations, the four stretch modes, alpha blending and pattern fills, on
// the pixels of a DC's target bitmap, limited by the DC's clip.
//
// Every operation runs row by row over working pixels (GdiPixels.h): the
// source row is sampled once into a buffer, combined with the destination
// row, and written back. HALFTONE area averaging runs in fixed point on the
// stored bytes of 24- and 32-bit sources (AreaSampler); only reductions by
// more than 64 source pixels per destination pixel take exact weights.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiPixels.h"
#include "platform/gdi/GdiRegionOps.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace qb::gdi {

using pixels::Px;

namespace {

// ---------------------------------------------------------------- raster operations
BYTE RopCode(DWORD rop) { return static_cast<BYTE>(rop >> 16); }
bool RopUsesSource(BYTE c) { return ((c >> 2) & 0x33) != (c & 0x33); }
bool RopUsesDest(BYTE c) { return ((c >> 1) & 0x55) != (c & 0x55); }
bool RopUsesPattern(BYTE c) { return ((c >> 4) & 0x0F) != (c & 0x0F); }

// D := rop(P, S, D) over n pixels; bit m of the code is the result for the
// minterm m = P<<2 | S<<1 | D.
void ApplyRop(BYTE code, Px pat, const Px* s, Px* d, int n) {
  switch (code) {
    case 0xCC:
      if (s) std::memcpy(d, s, static_cast<size_t>(n) * sizeof(Px));
      return;
    case 0x33: for (int i = 0; i < n; ++i) d[i] = ~s[i]; return;
    case 0x88: for (int i = 0; i < n; ++i) d[i] &= s[i]; return;
    case 0x66: for (int i = 0; i < n; ++i) d[i] ^= s[i]; return;
    case 0xEE: for (int i = 0; i < n; ++i) d[i] |= s[i]; return;
    case 0xBB: for (int i = 0; i < n; ++i) d[i] |= ~s[i]; return;
    case 0xF0: for (int i = 0; i < n; ++i) d[i] = pat; return;
    case 0x00: for (int i = 0; i < n; ++i) d[i] = 0; return;
    case 0xFF: for (int i = 0; i < n; ++i) d[i] = ~Px{0}; return;
    case 0x55: for (int i = 0; i < n; ++i) d[i] = ~d[i]; return;
    case 0x5A: for (int i = 0; i < n; ++i) d[i] ^= pat; return;
    default: break;
  }
  for (int i = 0; i < n; ++i) {
    Px sv = s ? s[i] : 0, dv = d[i], r = 0;
    for (int m = 0; m < 8; ++m) {
      if (!((code >> m) & 1)) continue;
      r |= ((m & 4) ? pat : ~pat) & ((m & 2) ? sv : ~sv) & ((m & 1) ? dv : ~dv);
    }
    d[i] = r;
  }
}

// ---------------------------------------------------------------- geometry
struct Span {
  int Start;   // first pixel (normalised: extent positive)
  int Extent;  // > 0
  bool Negative;
};

// Extents beyond kMaxExtent come back as kMaxExtent + 1 (refused by the caller).
Span NormalizeSpan(int start, int extent) {
  constexpr int64_t kTooBig = int64_t{1} << 28;
  int64_t e = extent, st = start;
  bool negative = e < 0;
  if (negative) {
    st += e;
    e = -e;
  }
  if (e > kTooBig || st < -(int64_t{1} << 30) || st > (int64_t{1} << 30)) return Span{0, static_cast<int>(kTooBig) + 1, negative};
  return Span{static_cast<int>(st), static_cast<int>(e), negative};
}

// Pieces of the device rectangle `r` that the DC lets drawing reach on `t`.
std::vector<RECT> VisiblePieces(const DeviceContext& dc, const Bitmap& t, const RECT& r) {
  std::vector<RECT> area{RECT{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, t.Width),
                              std::min(r.bottom, t.Height)}};
  if (area[0].right <= area[0].left || area[0].bottom <= area[0].top) return {};
  if (dc.State().HasClip) area = region::Intersect(area, dc.State().Clip);
  return area;
}

// The area average in fixed point: the weights of one destination pixel sum
// to kFixedOne. With at most kMaxFixedCount contributors per pixel the
// rounding of the weights moves a result by well under one level; larger
// reductions take the exact (slower) path.
constexpr int kFixedShift = 15;
constexpr uint32_t kFixedOne = 1u << kFixedShift;
constexpr int kMaxFixedCount = 64;

// How destination pixels of one axis take their source pixels (indexes
// relative to the bitmap), for one stretch mode. Only destination pixels
// Base..Base+Size-1 (the ones that can show) are mapped.
struct AxisMap {
  enum Kind { Nearest, Average, Combine };
  Kind Mode = Nearest;
  int Base = 0;
  std::vector<int> First;    // Nearest: the source pixel; Average/Combine: first contributor
  std::vector<int> Count;    // Average/Combine: contributors
  std::vector<int> Weights;  // Average: weight of each contributor, flattened
  std::vector<int> Offset;   // Average: index into Weights
  std::vector<int> Total;    // Average: sum of the pixel's weights
  // Average: the weights in fixed point (kFixedOne per pixel, rounded so that
  // their running sums are exact), indexed like Weights, and the largest
  // number of contributors of one pixel.
  std::vector<uint16_t> Fixed;
  int MaxCount = 1;
  int ValidFrom = 0, ValidTo = 0;  // destination pixels with a source inside the bitmap
  bool Identity = false;           // destination pixel i takes source pixel s + i

  size_t At(int i) const { return static_cast<size_t>(i - Base); }

  // Source span [s, s + sExtent) of a bitmap `limit` pixels wide maps onto
  // dExtent pixels, of which [from, to) are mapped; `mirror` reverses the
  // direction. Extents are at most kMaxExtent.
  void Build(Kind mode, int s, int sExtent, int dExtent, bool mirror, int limit, int from, int to) {
    Mode = (mode == Nearest || sExtent == dExtent) ? Nearest : mode;
    if (Mode == Combine && sExtent < dExtent) Mode = Nearest;  // enlarging replicates in every mode
    Base = from;
    Identity = Mode == Nearest && sExtent == dExtent && !mirror;
    const size_t n = static_cast<size_t>(std::max(to - from, 0));
    First.assign(n, 0);
    if (Mode != Nearest) Count.assign(n, 0);
    if (Mode == Average) {
      Offset.assign(n, 0);
      Total.assign(n, 0);
    }
    ValidFrom = to;
    ValidTo = from;
    const int64_t se = sExtent, de = dExtent;
    for (int i = from; i < to; ++i) {
      const size_t idx = At(i);
      const int64_t j = mirror ? dExtent - 1 - i : i;
      bool valid = false;
      if (Mode == Nearest) {
        int64_t k = s + (2 * j + 1) * se / (2 * de);
        First[idx] = static_cast<int>(k);
        valid = k >= 0 && k < limit;
      } else if (Mode == Combine) {
        // Each source pixel belongs to exactly one destination pixel.
        int64_t a = s + (j * se + de - 1) / de, b = s + ((j + 1) * se + de - 1) / de;
        a = std::max<int64_t>(a, 0);
        b = std::min<int64_t>(b, limit);
        First[idx] = static_cast<int>(a);
        Count[idx] = static_cast<int>(std::max<int64_t>(b - a, 0));
        valid = b > a;
      } else {
        // Box filter: source pixel k covers [k*de, (k+1)*de), destination j covers [j*se, (j+1)*se).
        const int64_t lo = j * se, hi = (j + 1) * se;
        int64_t a = std::max<int64_t>(lo / de, -int64_t{s}), b = std::min<int64_t>((hi + de - 1) / de, int64_t{limit} - s);
        Offset[idx] = static_cast<int>(Weights.size());
        int first = -1, count = 0, total = 0;
        for (int64_t k = a; k < b; ++k) {
          int64_t w = std::min(hi, (k + 1) * de) - std::max(lo, k * de);
          if (w <= 0) continue;
          if (first < 0) first = static_cast<int>(s + k);
          Weights.push_back(static_cast<int>(w));
          total += static_cast<int>(w);
          ++count;
        }
        First[idx] = first;
        Count[idx] = count;
        Total[idx] = total;
        MaxCount = std::max(MaxCount, count);
        uint64_t sum = 0;
        uint32_t previous = 0;
        for (int k = 0; k < count; ++k) {
          sum += static_cast<uint64_t>(Weights[static_cast<size_t>(Offset[idx] + k)]);
          const uint32_t next = static_cast<uint32_t>((sum * kFixedOne + static_cast<uint64_t>(total) / 2) / static_cast<uint64_t>(total));
          Fixed.push_back(static_cast<uint16_t>(next - previous));
          previous = next;
        }
        valid = count > 0;
      }
      if (valid) {
        ValidFrom = std::min(ValidFrom, i);
        ValidTo = std::max(ValidTo, i + 1);
      }
    }
  }
};

// Largest extent (of either rectangle, in pixels) a blit accepts; keeps the
// mapping arithmetic inside 64 bits. Larger requests fail as invalid.
constexpr int kMaxExtent = 1 << 28;

// Largest extent the box filter handles with 32-bit weights; beyond it the
// nearest pixel is taken.
constexpr int kMaxAverageExtent = 1 << 20;

AxisMap::Kind KindOfMode(int stretchMode) {
  switch (stretchMode) {
    case HALFTONE: return AxisMap::Average;
    case BLACKONWHITE:
    case WHITEONBLACK: return AxisMap::Combine;
    default: return AxisMap::Nearest;
  }
}

// Produces source rows sampled onto destination columns [x0, x1).
class Sampler {
public:
  Sampler(const pixels::Reader& reader, const AxisMap& cols, const AxisMap& rows, bool orScans)
      : FReader(reader), FCols(cols), FRows(rows), FOr(orScans) {}

  void Begin(int x0, int x1) {
    FX0 = x0;
    FN = x1 - x0;
    int lo = INT32_MAX, hi = INT32_MIN;
    for (int i = x0; i < x1; ++i) {
      int f = FCols.First[FCols.At(i)];
      int c = FCols.Mode == AxisMap::Nearest ? 1 : FCols.Count[FCols.At(i)];
      if (c <= 0) continue;
      lo = std::min(lo, f);
      hi = std::max(hi, f + c);
    }
    FSrcX0 = lo;
    FSrcN = hi > lo ? hi - lo : 0;
    FRaw.assign(static_cast<size_t>(FSrcN), 0);
    FCache.clear();
    FLastRow = -1;
  }

  // The sampled source row for destination row `j` into out[0..n).
  void Row(int j, Px* out) {
    if (FRows.Mode == AxisMap::Nearest) {
      HorizontalInto(FRows.First[FRows.At(j)], out);
      return;
    }
    if (FRows.Mode == AxisMap::Combine) {
      int first = FRows.First[FRows.At(j)], count = FRows.Count[FRows.At(j)];
      FTmp.resize(static_cast<size_t>(FN));
      HorizontalInto(first, out);
      for (int r = 1; r < count; ++r) {
        HorizontalInto(first + r, FTmp.data());
        for (int i = 0; i < FN; ++i) out[i] = FOr ? (out[i] | FTmp[static_cast<size_t>(i)]) : (out[i] & FTmp[static_cast<size_t>(i)]);
      }
      return;
    }
    // Average: weighted sum of horizontally averaged rows (8.8 fixed point per channel).
    int off = FRows.Offset[FRows.At(j)], count = FRows.Count[FRows.At(j)];
    int first = FRows.First[FRows.At(j)];
    if (count == 1) {  // one source row: its averaged columns, rounded
      const std::vector<uint32_t>& h = AveragedRow(first);
      for (int i = 0; i < FN; ++i) {
        const uint32_t* c = &h[static_cast<size_t>(i) * 4];
        out[i] = ((c[0] + 128) >> 8) | (((c[1] + 128) >> 8) << 8) | (((c[2] + 128) >> 8) << 16) | (((c[3] + 128) >> 8) << 24);
      }
      return;
    }
    std::vector<uint64_t>& acc = FAcc;
    acc.assign(static_cast<size_t>(FN) * 4, 0);
    for (int r = 0; r < count; ++r) {
      const std::vector<uint32_t>& h = AveragedRow(first + r);
      uint64_t w = static_cast<uint64_t>(FRows.Weights[static_cast<size_t>(off + r)]);
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += w * h[i];
    }
    uint64_t total = static_cast<uint64_t>(FRows.Total[FRows.At(j)]) * 256;
    for (int i = 0; i < FN; ++i) {
      Px p = 0;
      for (int c = 0; c < 4; ++c) {
        uint64_t v = (acc[static_cast<size_t>(i) * 4 + static_cast<size_t>(c)] + total / 2) / total;
        p |= static_cast<Px>(std::min<uint64_t>(v, 255)) << (8 * c);
      }
      out[i] = p;
    }
  }

private:
  void ReadRaw(int srcRow) {
    if (srcRow == FLastRow) return;
    if (FSrcN > 0) FReader.Read(srcRow, FSrcX0, FSrcN, FRaw.data());
    FLastRow = srcRow;
  }

  // Nearest/Combine columns of one source row.
  void HorizontalInto(int srcRow, Px* out) {
    if (FCols.Identity) {
      FReader.Read(srcRow, FSrcX0, FN, out);
      return;
    }
    ReadRaw(srcRow);
    if (FCols.Mode == AxisMap::Nearest) {
      for (int i = 0; i < FN; ++i) out[i] = FRaw[static_cast<size_t>(FCols.First[FCols.At(FX0 + i)] - FSrcX0)];
      return;
    }
    if (FCols.Mode == AxisMap::Combine) {
      for (int i = 0; i < FN; ++i) {
        size_t a = static_cast<size_t>(FCols.First[FCols.At(FX0 + i)] - FSrcX0);
        int c = FCols.Count[FCols.At(FX0 + i)];
        Px v = FRaw[a];
        for (int k = 1; k < c; ++k) v = FOr ? (v | FRaw[a + static_cast<size_t>(k)]) : (v & FRaw[a + static_cast<size_t>(k)]);
        out[i] = v;
      }
      return;
    }
    // Averaged columns with nearest rows: round the 8.8 values.
    const std::vector<uint32_t>& h = AveragedRow(srcRow);
    for (int i = 0; i < FN; ++i) {
      Px p = 0;
      for (int c = 0; c < 4; ++c) p |= ((h[static_cast<size_t>(i) * 4 + static_cast<size_t>(c)] + 128) >> 8) << (8 * c);
      out[i] = p;
    }
  }

  // Channels of one source row averaged onto the destination columns, 8.8
  // fixed point, 4 per pixel. A few rows are kept: neighbouring destination
  // rows share source rows.
  const std::vector<uint32_t>& AveragedRow(int srcRow) {
    for (auto& e : FCache)
      if (e.first == srcRow) return e.second;
    ReadRaw(srcRow);
    std::vector<uint32_t> h(static_cast<size_t>(FN) * 4, 0);
    for (int i = 0; i < FN; ++i) {
      size_t col = FCols.At(FX0 + i);
      if (FCols.Mode != AxisMap::Average) {
        Px v = FRaw[static_cast<size_t>(FCols.First[col] - FSrcX0)];
        for (int c = 0; c < 4; ++c) h[static_cast<size_t>(i) * 4 + static_cast<size_t>(c)] = ((v >> (8 * c)) & 255) << 8;
        continue;
      }
      uint64_t sum[4] = {0, 0, 0, 0};
      int off = FCols.Offset[col], count = FCols.Count[col];
      size_t a = static_cast<size_t>(FCols.First[col] - FSrcX0);
      for (int k = 0; k < count; ++k) {
        Px v = FRaw[a + static_cast<size_t>(k)];
        uint64_t w = static_cast<uint64_t>(FCols.Weights[static_cast<size_t>(off + k)]);
        for (int c = 0; c < 4; ++c) sum[c] += w * ((v >> (8 * c)) & 255);
      }
      uint64_t total = static_cast<uint64_t>(FCols.Total[col]);
      for (int c = 0; c < 4; ++c)
        h[static_cast<size_t>(i) * 4 + static_cast<size_t>(c)] = static_cast<uint32_t>((sum[c] * 256 + total / 2) / total);
    }
    if (FCache.size() >= 4) FCache.erase(FCache.begin());
    FCache.emplace_back(srcRow, std::move(h));
    return FCache.back().second;
  }

  const pixels::Reader& FReader;
  const AxisMap& FCols;
  const AxisMap& FRows;
  bool FOr;
  int FX0 = 0, FN = 0, FSrcX0 = 0, FSrcN = 0, FLastRow = -1;
  std::vector<Px> FRaw, FTmp;
  std::vector<uint64_t> FAcc;
  std::vector<std::pair<int, std::vector<uint32_t>>> FCache;
};

// The area average (HALFTONE) in fixed point, for maps whose pixels have at
// most kMaxFixedCount contributors. The source rows of a destination row are
// first combined byte by byte (24- and 32-bit rows are read in place, other
// formats are converted to working pixels first), kept at 8.8 fixed point,
// and the combined row is then averaged across. An axis that is not averaged
// takes its nearest pixel.
class AreaSampler {
public:
  AreaSampler(const pixels::Reader& reader, const AxisMap& cols, const AxisMap& rows)
      : FReader(reader), FCols(cols), FRows(rows), FBytes(reader.InPlaceBytes()) {
    if (FBytes == 0) FBytes = 4;
  }

  static bool Handles(const AxisMap& cols, const AxisMap& rows) {
    if (cols.Mode == AxisMap::Combine || rows.Mode == AxisMap::Combine) return false;
    if (cols.Mode != AxisMap::Average && rows.Mode != AxisMap::Average) return false;
    return cols.MaxCount <= kMaxFixedCount && rows.MaxCount <= kMaxFixedCount;
  }

  void Begin(int x0, int x1) {
    FN = x1 - x0;
    int lo = INT32_MAX, hi = INT32_MIN;
    for (int i = x0; i < x1; ++i) {
      const size_t at = FCols.At(i);
      const int c = FCols.Mode == AxisMap::Average ? FCols.Count[at] : 1;
      if (c <= 0) continue;
      lo = std::min(lo, FCols.First[at]);
      hi = std::max(hi, FCols.First[at] + c);
    }
    FSrcX0 = lo;
    FSrcN = hi > lo ? hi - lo : 0;
    // Each destination column: where its contributors start in a combined
    // row, how many there are, and where their weights are.
    FColumns.resize(static_cast<size_t>(FN));
    for (int i = 0; i < FN; ++i) {
      const size_t at = FCols.At(x0 + i);
      const bool average = FCols.Mode == AxisMap::Average;
      const int c = average ? FCols.Count[at] : 1;
      FColumns[static_cast<size_t>(i)] = Column{
          c > 0 ? static_cast<uint32_t>(FCols.First[at] - FSrcX0) * static_cast<uint32_t>(FBytes) : 0u,
          static_cast<uint32_t>(std::max(c, 0)), average ? static_cast<uint32_t>(FCols.Offset[at]) : 0u};
    }
    const size_t bytes = static_cast<size_t>(FSrcN) * static_cast<size_t>(FBytes);
    FAcc.assign(bytes, 0);
    FMid.assign(bytes, 0);
    for (Converted& c : FConverted) {
      c.Row = -1;
      c.Pixels.assign(static_cast<size_t>(FSrcN), 0);
    }
  }

  // The sampled source row for destination row `j` into out[0..n).
  void Row(int j, Px* out) {
    if (FSrcN == 0) {
      std::fill_n(out, FN, Px{0});
      return;
    }
    const size_t at = FRows.At(j);
    const int first = FRows.First[at];
    if (FRows.Mode != AxisMap::Average || FRows.Count[at] == 1) {
      Across<uint8_t, 0>(SourceRow(first), out);
      return;
    }
    const int count = FRows.Count[at];
    const uint16_t* weights = &FRows.Fixed[static_cast<size_t>(FRows.Offset[at])];
    const size_t n = FAcc.size();
    uint32_t* acc = FAcc.data();
    std::fill_n(acc, n, 0u);
    for (int r = 0; r < count; ++r) {
      const uint8_t* s = SourceRow(first + r);
      const uint32_t w = weights[r];
      for (size_t i = 0; i < n; ++i) acc[i] += w * s[i];
    }
    uint16_t* mid = FMid.data();
    for (size_t i = 0; i < n; ++i) mid[i] = static_cast<uint16_t>((acc[i] + (1u << (kFixedShift - 9))) >> (kFixedShift - 8));
    Across<uint16_t, 8>(mid, out);
  }

private:
  // Bytes of source row y from column FSrcX0, FBytes per pixel.
  const uint8_t* SourceRow(int y) {
    if (FReader.InPlaceBytes() != 0)
      return FReader.Source().Row(y) + static_cast<size_t>(FSrcX0) * static_cast<size_t>(FBytes);
    for (Converted& c : FConverted)
      if (c.Row == y) return reinterpret_cast<const uint8_t*>(c.Pixels.data());
    Converted& slot = FConverted[FNextSlot];
    FNextSlot = (FNextSlot + 1) % FConverted.size();
    FReader.Read(y, FSrcX0, FSrcN, slot.Pixels.data());
    slot.Row = y;
    return reinterpret_cast<const uint8_t*>(slot.Pixels.data());
  }

  // Averages one combined row (channel values with `Frac` fraction bits)
  // onto the destination columns.
  template <typename T, int Frac>
  void Across(const T* row, Px* out) const {
    if (FBytes == 3)
      AcrossPixels<3, T, Frac>(row, out);
    else
      AcrossPixels<4, T, Frac>(row, out);
  }

  template <int Bytes, typename T, int Frac>
  void AcrossPixels(const T* __restrict row, Px* __restrict out) const {
    constexpr int shift = kFixedShift + Frac;
    constexpr uint32_t half = 1u << (shift - 1);
    constexpr uint32_t unitHalf = Frac ? 1u << (Frac - 1) : 0u;
    const uint16_t* __restrict weights = FCols.Fixed.data();
    const Column* __restrict columns = FColumns.data();
    const int n = FN;
    for (int i = 0; i < n; ++i) {
      const Column col = columns[i];
      const T* p = row + col.Start;
      uint32_t sum[Bytes];
      if (col.Count == 1) {
        if constexpr (Frac == 0 && Bytes == 4) {  // the stored pixel itself
          std::memcpy(&out[i], p, 4);
          continue;
        }
        for (int c = 0; c < Bytes; ++c) sum[c] = (uint32_t{p[c]} + unitHalf) >> Frac;
      } else if (col.Count == 2) {
        const uint32_t w0 = weights[col.Weights], w1 = weights[col.Weights + 1];
        for (int c = 0; c < Bytes; ++c) sum[c] = (half + w0 * p[c] + w1 * p[Bytes + c]) >> shift;
      } else {
        const uint16_t* w = weights + col.Weights;
        for (int c = 0; c < Bytes; ++c) sum[c] = half;
        for (uint32_t k = 0; k < col.Count; ++k, p += Bytes)
          for (int c = 0; c < Bytes; ++c) sum[c] += w[k] * uint32_t{p[c]};
        for (int c = 0; c < Bytes; ++c) sum[c] >>= shift;
      }
      Px v = sum[0] | (sum[1] << 8) | (sum[2] << 16);
      if constexpr (Bytes == 4) v |= sum[3] << 24;
      out[i] = v;
    }
  }

  struct Column {
    uint32_t Start;    // first contributor's first value in a combined row
    uint32_t Count;    // contributors
    uint32_t Weights;  // index of the first weight in FCols.Fixed
  };

  struct Converted {
    int Row = -1;
    std::vector<Px> Pixels;
  };

  const pixels::Reader& FReader;
  const AxisMap& FCols;
  const AxisMap& FRows;
  int FBytes;
  int FN = 0, FSrcX0 = 0, FSrcN = 0;
  std::vector<Column> FColumns;
  std::vector<uint32_t> FAcc;
  std::vector<uint16_t> FMid;
  std::array<Converted, 4> FConverted;
  size_t FNextSlot = 0;
};

// What a blit draws: a destination rectangle of a target, a source rectangle
// of a source bitmap (absent for pattern-only operations).
struct BlitJob {
  DeviceContext* Dst = nullptr;
  Bitmap* Target = nullptr;
  int Xd = 0, Yd = 0, Wd = 0, Hd = 0;  // device coordinates, extents may be negative
  const Bitmap* Src = nullptr;
  int Xs = 0, Ys = 0, Ws = 0, Hs = 0;
  int StretchMode = COLORONCOLOR;
  // Mono conversions (Win32 rules), chosen by the caller.
  bool MonoToColor = false;
  Px MonoZero = 0, MonoOne = 0xFFFFFF;
  bool ColorToMono = false;
  Px SourceBk = 0xFFFFFF;
  bool PlainCopy = false;  // SRCCOPY: the sampled source is the result (bytes when formats agree)
};

// Equal storage formats whose rows can be copied byte for byte.
bool SameBytes(const Bitmap& a, const Bitmap& b) {
  if (a.BitsPerPixel != b.BitsPerPixel || a.BitsPerPixel < 8 || a.Compression != b.Compression) return false;
  if (a.Compression == BI_BITFIELDS && std::memcmp(a.Masks, b.Masks, sizeof a.Masks) != 0) return false;
  if (a.BitsPerPixel > 8) return true;
  return a.Colors.size() == b.Colors.size() &&
         std::equal(a.Colors.begin(), a.Colors.end(), b.Colors.begin(), [](const RGBQUAD& x, const RGBQUAD& y) {
           return x.rgbRed == y.rgbRed && x.rgbGreen == y.rgbGreen && x.rgbBlue == y.rgbBlue;
         });
}

// Runs `combine(dstRowPixels, srcRowPixels, n)` for every visible row piece.
// A destination span limited to the target (pattern-only operations take any extent).
Span ClampedSpan(int start, int extent, int limit) {
  int64_t a = start, b = int64_t{start} + extent;
  if (a > b) std::swap(a, b);
  a = std::clamp<int64_t>(a, 0, limit);
  b = std::clamp<int64_t>(b, 0, limit);
  return Span{static_cast<int>(a), static_cast<int>(b - a), false};
}

// Large blits run in bands of rows on several threads. Every destination
// row is computed from the source alone (and its own destination row), so
// the pixels do not depend on the number of bands. A band is worth a thread
// from about kBandWork source pixel reads on.
constexpr int64_t kBandWork = int64_t{1} << 20;
constexpr int kMaxBands = 8;

int BandCount(int64_t work) {
  const int threads = static_cast<int>(std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), kMaxBands));
  return static_cast<int>(std::clamp<int64_t>(work / kBandWork, 1, threads));
}

// Runs body(band) for bands 0..count-1, the first on the calling thread; the
// first failure is raised again once every band has ended.
template <typename Body>
void RunBands(int count, Body body) {
  if (count <= 1) {
    body(0);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
  auto guarded = [&](int band) {
    try {
      body(band);
    } catch (...) {
      failures[static_cast<size_t>(band)] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<size_t>(count - 1));
    for (int band = 1; band < count; ++band) workers.emplace_back(guarded, band);
    guarded(0);
  }
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
}

template <typename Combine>
bool RunBlit(const BlitJob& job, bool needDest, Combine combine) {
  if (!job.Src) {
    Span px = ClampedSpan(job.Xd, job.Wd, job.Target->Width), py = ClampedSpan(job.Yd, job.Hd, job.Target->Height);
    if (px.Extent == 0 || py.Extent == 0) return true;
    const std::vector<RECT> pieces =
        VisiblePieces(*job.Dst, *job.Target, RECT{px.Start, py.Start, px.Start + px.Extent, py.Start + py.Extent});
    pixels::Reader reader(*job.Target);
    const int bands = BandCount(int64_t{px.Extent} * py.Extent);
    RunBands(bands, [&](int band) {
      const int top = py.Start + static_cast<int>(int64_t{py.Extent} * band / bands);
      const int bottom = py.Start + static_cast<int>(int64_t{py.Extent} * (band + 1) / bands);
      pixels::Writer writer(*job.Target);
      std::vector<Px> row;
      for (const RECT& p : pieces) {
        int n = p.right - p.left;
        row.resize(static_cast<size_t>(n));
        for (int y = std::max<int>(p.top, top); y < std::min<int>(p.bottom, bottom); ++y) {
          if (needDest) reader.Read(y, p.left, n, row.data());
          combine(row.data(), static_cast<const Px*>(nullptr), n);
          writer.Write(y, p.left, n, row.data());
        }
      }
    });
    return true;
  }
  Span dx = NormalizeSpan(job.Xd, job.Wd), dy = NormalizeSpan(job.Yd, job.Hd);
  if (dx.Extent == 0 || dy.Extent == 0) return true;
  if (dx.Extent > kMaxExtent || dy.Extent > kMaxExtent) return false;
  std::vector<RECT> pieces =
      VisiblePieces(*job.Dst, *job.Target, RECT{dx.Start, dy.Start, dx.Start + dx.Extent, dy.Start + dy.Extent});
  if (pieces.empty()) return true;

  Span sx = NormalizeSpan(job.Xs, job.Ws), sy = NormalizeSpan(job.Ys, job.Hs);
  if (sx.Extent == 0 || sy.Extent == 0) return true;
  if (sx.Extent > kMaxExtent || sy.Extent > kMaxExtent) return false;
  // Only the destination pixels some piece shows are mapped.
  RECT shown = region::Bounds(pieces);
  AxisMap::Kind kind = KindOfMode(job.StretchMode);
  if (kind == AxisMap::Average && (sx.Extent > kMaxAverageExtent || sy.Extent > kMaxAverageExtent ||
                                   dx.Extent > kMaxAverageExtent || dy.Extent > kMaxAverageExtent))
    kind = AxisMap::Nearest;
  AxisMap cols, rows;
  cols.Build(kind, sx.Start, sx.Extent, dx.Extent, dx.Negative != sx.Negative, job.Src->Width,
             shown.left - dx.Start, shown.right - dx.Start);
  rows.Build(kind, sy.Start, sy.Extent, dy.Extent, dy.Negative != sy.Negative, job.Src->Height,
             shown.top - dy.Start, shown.bottom - dy.Start);

  // Drawing a bitmap onto itself reads from a copy.
  std::unique_ptr<Bitmap> copy;
  const Bitmap* src = job.Src;
  if (src == job.Target) {
    copy = std::make_unique<Bitmap>();
    if (!copy->Allocate(src->Width, src->Height, src->BitsPerPixel, 4, src->TopDown)) return false;
    copy->Colors = src->Colors;
    copy->Compression = src->Compression;
    std::memcpy(copy->Masks, src->Masks, sizeof copy->Masks);
    for (int y = 0; y < src->Height; ++y)
      std::memcpy(copy->Row(y), src->Row(y), std::min<size_t>(static_cast<size_t>(src->Stride), static_cast<size_t>(copy->Stride)));
    src = copy.get();
  }
  if (job.PlainCopy && cols.Identity && rows.Identity && !job.MonoToColor && !job.ColorToMono &&
      SameBytes(*src, *job.Target)) {
    const size_t bpp = static_cast<size_t>(src->BitsPerPixel / 8);
    for (const RECT& p : pieces) {
      int x0 = std::max<int>(p.left, dx.Start + cols.ValidFrom), x1 = std::min<int>(p.right, dx.Start + cols.ValidTo);
      int y0 = std::max<int>(p.top, dy.Start + rows.ValidFrom), y1 = std::min<int>(p.bottom, dy.Start + rows.ValidTo);
      if (x0 >= x1 || y0 >= y1) continue;
      int srcX = cols.First[cols.At(x0 - dx.Start)];
      for (int y = y0; y < y1; ++y)
        std::memcpy(job.Target->Row(y) + static_cast<size_t>(x0) * bpp,
                    src->Row(rows.First[rows.At(y - dy.Start)]) + static_cast<size_t>(srcX) * bpp,
                    static_cast<size_t>(x1 - x0) * bpp);
    }
    return true;
  }
  pixels::Reader reader(*src);
  if (job.MonoToColor) reader.SetMonoColors(job.MonoZero, job.MonoOne);
  if (job.ColorToMono) reader.SetMonoConversion(job.SourceBk);
  pixels::Reader dstReader(*job.Target);
  // Rows [top, bottom) of every piece, with their own sampler, buffers and
  // writer (so that bands can run side by side).
  auto drawBand = [&](int top, int bottom) {
    pixels::Writer bandWriter(*job.Target);
    std::vector<Px> sampled, dest;
    auto run = [&](auto&& sampler) {
      for (const RECT& p : pieces) {
        int x0 = std::max<int>(p.left, dx.Start + cols.ValidFrom), x1 = std::min<int>(p.right, dx.Start + cols.ValidTo);
        int y0 = std::max<int>({p.top, dy.Start + rows.ValidFrom, top});
        int y1 = std::min<int>({p.bottom, dy.Start + rows.ValidTo, bottom});
        if (x0 >= x1 || y0 >= y1) continue;
        int n = x1 - x0;
        sampled.resize(static_cast<size_t>(n));
        dest.resize(static_cast<size_t>(n));
        sampler.Begin(x0 - dx.Start, x1 - dx.Start);
        int sampledRow = INT32_MIN;  // nearest rows repeat when enlarging: sample once
        for (int y = y0; y < y1; ++y) {
          int j = y - dy.Start;
          int key = rows.Mode == AxisMap::Nearest ? rows.First[rows.At(j)] : INT32_MIN;
          if (key == INT32_MIN || key != sampledRow) sampler.Row(j, sampled.data());
          sampledRow = key;
          if (job.PlainCopy) {
            bandWriter.Write(y, x0, n, sampled.data());
            continue;
          }
          if (needDest) dstReader.Read(y, x0, n, dest.data());
          combine(dest.data(), sampled.data(), n);
          bandWriter.Write(y, x0, n, dest.data());
        }
      }
    };
    if (AreaSampler::Handles(cols, rows))
      run(AreaSampler(reader, cols, rows));
    else
      run(Sampler(reader, cols, rows, job.StretchMode == WHITEONBLACK));
  };
  const int64_t shownPixels = int64_t{shown.right - shown.left} * (shown.bottom - shown.top);
  const int64_t perPixel = kind == AxisMap::Average ? int64_t{cols.MaxCount} * rows.MaxCount : 1;
  const int bands = BandCount(shownPixels * perPixel);
  const int height = shown.bottom - shown.top;
  RunBands(bands, [&](int band) {
    drawBand(shown.top + static_cast<int>(int64_t{height} * band / bands),
             shown.top + static_cast<int>(int64_t{height} * (band + 1) / bands));
  });
  return true;
}

Px PatternOf(const Brush* brush) { return brush && brush->Style == BS_SOLID ? pixels::FromColorRef(brush->Color) : 0; }

// Source and destination colour rules of Win32 for a blit between two bitmaps.
void SetMonoRules(BlitJob& job, const DeviceContext& dst, const DeviceContext* srcDC) {
  if (!job.Src || !srcDC) return;
  bool srcMono = job.Src->BitsPerPixel == 1, dstMono = job.Target->BitsPerPixel == 1;
  // Only a monochrome device-dependent bitmap takes the destination's text
  // and background colours; a 1-bit DIB section shows its own colour table.
  if (srcMono && !dstMono && !job.Src->IsDIBSection) {
    job.MonoToColor = true;
    job.MonoZero = pixels::FromColorRef(dst.State().TextColor);
    job.MonoOne = pixels::FromColorRef(dst.State().BkColor);
  } else if (!srcMono && dstMono) {
    job.ColorToMono = true;
    job.SourceBk = pixels::FromColorRef(srcDC->State().BkColor);
  }
}

// A job drawing into (x, y, w, h) of `dc`'s target (logical coordinates).
BlitJob JobOn(DeviceContext& dc, Bitmap* target, int x, int y, int w, int h) {
  BlitJob job;
  job.Dst = &dc;
  job.Target = target;
  POINT d = dc.ToDevice(x, y);
  job.Xd = d.x;
  job.Yd = d.y;
  job.Wd = w;
  job.Hd = h;
  job.StretchMode = dc.State().StretchMode;
  return job;
}

void SetSource(BlitJob& job, const Bitmap* src, int xs, int ys, int ws, int hs) {
  job.Src = src;
  job.Xs = xs;
  job.Ys = ys;
  job.Ws = ws;
  job.Hs = hs;
}

bool RopBlit(BlitJob& job, DWORD rop, const Brush* brush) {
  BYTE code = RopCode(rop);
  Px pat = PatternOf(brush);
  if (!RopUsesSource(code)) job.Src = nullptr;
  job.PlainCopy = code == 0xCC;
  return RunBlit(job, RopUsesDest(code), [code, pat](Px* d, const Px* s, int n) { ApplyRop(code, pat, s, d, n); });
}

// round(x / 255) for 0 <= x <= 255 * 255.
inline uint32_t Div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// Premultiplied source over destination with full constant alpha, two
// channels per 32-bit lane pair: c = min(s + round(d * (255 - sa) / 255), 255).
inline Px OverPremultiplied(Px s, Px d) {
  const uint32_t inv = 255 - (s >> 24);
  uint32_t rb = (d & 0x00FF00FF) * inv + 0x00800080;
  rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
  uint32_t ag = ((d >> 8) & 0x00FF00FF) * inv + 0x00800080;
  ag = ((ag + ((ag >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
  rb += s & 0x00FF00FF;
  ag += (s >> 8) & 0x00FF00FF;
  rb = (rb | (((rb >> 8) & 0x00010001) * 0xFF)) & 0x00FF00FF;  // saturate each lane
  ag = (ag | (((ag >> 8) & 0x00010001) * 0xFF)) & 0x00FF00FF;
  return rb | (ag << 8);
}

}  // namespace

// ================================================================ DeviceContext drawing
BOOL DeviceContext::StretchBlt(int xd, int yd, int wd, int hd, DeviceContext* src, int xs, int ys, int ws, int hs,
                               DWORD rop) {
  BYTE code = RopCode(rop);
  Bitmap* srcBits = nullptr;
  if (RopUsesSource(code)) {
    if (!src) return FALSE;
    srcBits = src->Target();
    if (!srcBits) return FALSE;  // the screen and recorders keep no pixels to read
  }
  Bitmap* t = Target();
  if (!t) return TRUE;
  BlitJob job = JobOn(*this, t, xd, yd, wd, hd);
  if (srcBits) {
    POINT s = src->ToDevice(xs, ys);
    SetSource(job, srcBits, s.x, s.y, ws, hs);
  }
  SetMonoRules(job, *this, src);
  return RopBlit(job, rop, State().SelBrush) ? TRUE : FALSE;
}

BOOL DeviceContext::BitBlt(int xd, int yd, int w, int h, DeviceContext* src, int xs, int ys, DWORD rop) {
  if (w <= 0 || h <= 0) return TRUE;
  return DeviceContext::StretchBlt(xd, yd, w, h, src, xs, ys, w, h, rop);
}

int DeviceContext::StretchDIBits(int xd, int yd, int wd, int hd, const Bitmap& srcBits, int xs, int ys, int ws,
                                 int hs, DWORD rop) {
  Bitmap* t = Target();
  if (!t) return srcBits.Height;
  BlitJob job = JobOn(*this, t, xd, yd, wd, hd);
  // DIB source coordinates count rows from the bottom of a bottom-up DIB
  // (far-off rows stay far off: the span check refuses them).
  const int64_t fromBottom = int64_t{srcBits.Height} - ys - hs;
  const int top = srcBits.TopDown ? ys : static_cast<int>(std::clamp<int64_t>(fromBottom, INT32_MIN, INT32_MAX));
  SetSource(job, &srcBits, xs, top, ws, hs);
  return RopBlit(job, rop, State().SelBrush) ? srcBits.Height : 0;
}

BOOL DeviceContext::AlphaBlend(int xd, int yd, int wd, int hd, DeviceContext* src, int xs, int ys, int ws, int hs,
                               BLENDFUNCTION bf) {
  if (bf.BlendOp != AC_SRC_OVER || bf.BlendFlags != 0 || (bf.AlphaFormat & ~AC_SRC_ALPHA) != 0) return FALSE;
  if (wd < 0 || hd < 0 || ws < 0 || hs < 0 || !src) return FALSE;
  const bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
  int need = perPixel ? SB_PIXEL_ALPHA : SB_CONST_ALPHA;
  if (Caps().Technology == DT_RASPRINTER && !(Caps().ShadeBlendCaps & need)) return FALSE;
  Bitmap* srcBits = src->Target();
  if (!srcBits) return FALSE;
  if (perPixel && srcBits->BitsPerPixel != 32) return FALSE;
  POINT s = src->ToDevice(xs, ys);
  if (s.x < 0 || s.y < 0 || int64_t{s.x} + ws > srcBits->Width || int64_t{s.y} + hs > srcBits->Height) return FALSE;
  Bitmap* t = Target();
  if (!t) return TRUE;
  BlitJob job = JobOn(*this, t, xd, yd, wd, hd);
  SetSource(job, srcBits, s.x, s.y, ws, hs);
  job.StretchMode = State().StretchMode == HALFTONE ? HALFTONE : COLORONCOLOR;
  const uint32_t sca = bf.SourceConstantAlpha;
  bool ok = RunBlit(job, true, [perPixel, sca](Px* dst, const Px* srcPx, int n) {
    if (perPixel && sca == 255) {
      for (int i = 0; i < n; ++i) dst[i] = OverPremultiplied(srcPx[i], dst[i]);
      return;
    }
    for (int i = 0; i < n; ++i) {
      Px sp = srcPx[i], dp = dst[i], out = 0;
      if (perPixel) {
        if (sca != 255) {
          Px scaled = 0;
          for (int c = 0; c < 4; ++c) scaled |= Div255(((sp >> (8 * c)) & 255) * sca) << (8 * c);
          sp = scaled;
        }
        uint32_t inv = 255 - (sp >> 24);
        for (int c = 0; c < 4; ++c) {
          uint32_t v = ((sp >> (8 * c)) & 255) + Div255(((dp >> (8 * c)) & 255) * inv);
          out |= std::min<uint32_t>(v, 255) << (8 * c);
        }
      } else {
        for (int c = 0; c < 4; ++c)
          out |= Div255(((sp >> (8 * c)) & 255) * sca + ((dp >> (8 * c)) & 255) * (255 - sca)) << (8 * c);
      }
      dst[i] = out;
    }
  });
  return ok ? TRUE : FALSE;
}

BOOL DeviceContext::PatBlt(int x, int y, int w, int h, DWORD rop, const Brush* brush) {
  BYTE code = RopCode(rop);
  if (RopUsesSource(code)) return FALSE;
  Bitmap* t = Target();
  if (!t) return TRUE;
  if (RopUsesPattern(code) && brush && brush->Style == BS_NULL) return TRUE;
  BlitJob job = JobOn(*this, t, x, y, w, h);
  return RopBlit(job, rop, brush) ? TRUE : FALSE;
}

BOOL DeviceContext::SetPixel(int x, int y, COLORREF c) {
  Bitmap* t = Target();
  if (!t) return FALSE;
  POINT d = ToDevice(x, y);
  if (VisiblePieces(*this, *t, RECT{d.x, d.y, d.x + 1, d.y + 1}).empty()) return FALSE;
  Px p = pixels::FromColorRef(c);
  pixels::Writer(*t).Write(d.y, d.x, 1, &p);
  return TRUE;
}

// ================================================================ free functions
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop) {
  DeviceContext* d = LookupDC(dst);
  if (!d) return FALSE;
  DeviceContext* s = src ? LookupDC(src) : nullptr;
  if (src && !s) return FALSE;
  return d->BitBlt(x, y, w, h, s, xs, ys, rop);
}

BOOL StretchBlt(HDC dst, int xd, int yd, int wd, int hd, HDC src, int xs, int ys, int ws, int hs, DWORD rop) {
  DeviceContext* d = LookupDC(dst);
  if (!d) return FALSE;
  DeviceContext* s = src ? LookupDC(src) : nullptr;
  if (src && !s) return FALSE;
  return d->StretchBlt(xd, yd, wd, hd, s, xs, ys, ws, hs, rop);
}

namespace {

std::vector<RGBQUAD> PaletteColors(const DeviceContext& dc) {
  std::vector<RGBQUAD> out;
  if (const Palette* p = dc.State().SelPalette)
    for (const PALETTEENTRY& e : p->Entries) out.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
  return out;
}

}  // namespace

int StretchDIBits(HDC dst, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  DeviceContext* d = LookupDC(dst);
  if (!d || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return 0;
  std::vector<RGBQUAD> pal = PaletteColors(*d);
  std::unique_ptr<Bitmap> view = Bitmap::ViewOfDIB(info, bits, usage, &pal);
  if (!view) return 0;
  return d->StretchDIBits(xd, yd, wd, hd, *view, xs, ys, ws, hs, rop);
}

int SetDIBitsToDevice(HDC dst, int xd, int yd, DWORD w, DWORD h, int xs, int ys, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  // Only whole-picture transfers (startScan 0, every line) are kept by the stand-in.
  if (!info || startScan != 0 || lines < static_cast<UINT>(std::abs(info->bmiHeader.biHeight))) return 0;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return 0;
  int r = StretchDIBits(dst, xd, yd, static_cast<int>(w), static_cast<int>(h), xs, ys, static_cast<int>(w),
                        static_cast<int>(h), bits, info, usage, SRCCOPY);
  return r;
}

BOOL AlphaBlend(HDC dst, int xd, int yd, int wd, int hd, HDC src, int xs, int ys, int ws, int hs,
                BLENDFUNCTION blend) {
  DeviceContext* d = LookupDC(dst);
  DeviceContext* s = LookupDC(src);
  if (!d || !s) return FALSE;
  return d->AlphaBlend(xd, yd, wd, hd, s, xs, ys, ws, hs, blend);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DeviceContext* d = LookupDC(dc);
  if (!d || !rect) return 0;
  const Brush* b = Lookup<Brush>(brush, OBJ_BRUSH);
  Brush sysBrush(BS_SOLID, 0);
  uintptr_t raw = reinterpret_cast<uintptr_t>(brush);
  if (!b && raw >= 1 && raw <= 31) {
    sysBrush.Color = GetSysColor(static_cast<int>(raw - 1));
    b = &sysBrush;
  }
  if (!b) return 0;
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  auto extent = [](LONG a, LONG b) { return static_cast<int>(std::min<int64_t>(int64_t{b} - a, INT32_MAX)); };
  return d->PatBlt(rect->left, rect->top, extent(rect->left, rect->right), extent(rect->top, rect->bottom), PATCOPY, b) ? 1 : 0;
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
  DeviceContext* d = LookupDC(dc);
  if (!d) return FALSE;
  return d->PatBlt(x, y, w, h, rop, d->State().SelBrush);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  DeviceContext* d = LookupDC(dc);
  if (!d) return CLR_INVALID;
  Bitmap* t = d->Target();
  if (!t) return CLR_INVALID;
  POINT p = d->ToDevice(x, y);
  if (VisiblePieces(*d, *t, RECT{p.x, p.y, p.x + 1, p.y + 1}).empty()) return CLR_INVALID;
  Px v;
  pixels::Reader(*t).Read(p.y, p.x, 1, &v);
  return pixels::ToColorRef(v);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  DeviceContext* d = LookupDC(dc);
  if (!d || !d->SetPixel(x, y, color)) return CLR_INVALID;
  return GetPixel(dc, x, y);
}

}  // namespace qb::gdi
