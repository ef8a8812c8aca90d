/*
 * Does set arithmetic on clip regions kept as lists of disjoint, half-open pixel boxes. Rectangles
 * enter through Snap, which rounds corners to pixel edges, and UnionOf, which cuts overlaps away;
 * Combine then merges two regions by intersecting pairs of boxes or by cutting one list with the
 * other through Minus. UnionOf and Combine build their result aside and give up with false past
 * the work or size bound, so the caller's region is replaced only on success.
 */
#include "platform/metafile/ClipBoxes.h"

#include <algorithm>
#include <cmath>

namespace qb::metafile {

namespace {

constexpr int32_t kReach = 1 << 22;  // cairo's 24.8 coordinates reach 2^23

// A pixel edge as cairo places an aliased fill's edge: the coordinate in
// 24.8 fixed point (nearest, ties to even), then the nearest whole pixel
// with halves rounded down.
int32_t Edge(double v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -double(kReach), double(kReach));
  const int64_t fixed = static_cast<int64_t>(std::nearbyint(v * 256));
  // Adding 127 rather than 128 sends halves down: 2.5 is 640 and 767 >> 8 is 2, while 641 gives
  // 768 >> 8 = 3.
  return static_cast<int32_t>((fixed + 127) >> 8);
}

ClipBox Intersect(const ClipBox& a, const ClipBox& b) {
  return {std::max(a.X0, b.X0), std::max(a.Y0, b.Y0), std::min(a.X1, b.X1), std::min(a.Y1, b.Y1)};
}

bool Overlap(const ClipBox& a, const ClipBox& b) { return !Intersect(a, b).Empty(); }

// The parts of `a` outside `b`: up to four boxes (above, below, left, right).
void Subtract(const ClipBox& a, const ClipBox& b, std::vector<ClipBox>& out) {
  if (!Overlap(a, b)) {
    out.push_back(a);
    return;
  }
  const ClipBox in = Intersect(a, b);
  // The upper and lower parts take the full width and the side parts only the rows of the overlap,
  // so the pieces stay disjoint. Taking [3,5)x[4,6) out of a 10 by 10 box leaves rows 0..4, rows
  // 6..10, and columns 0..3 and 5..10 of rows 4..6.
  const ClipBox parts[] = {{a.X0, a.Y0, a.X1, in.Y0},
                           {a.X0, in.Y1, a.X1, a.Y1},
                           {a.X0, in.Y0, in.X0, in.Y1},
                           {in.X1, in.Y0, a.X1, in.Y1}};
  for (const ClipBox& p : parts)
    if (!p.Empty()) out.push_back(p);
}

// from minus every box of `minus`, or false past the bounds. Boxes that
// miss the one taken away stay in place; the others are cut where they are.
bool Minus(std::vector<ClipBox> from, const std::vector<ClipBox>& minus, std::vector<ClipBox>& out) {
  size_t work = 0;
  std::vector<ClipBox> cut;
  for (const ClipBox& b : minus) {
    work += from.size();
    if (work > ClipBoxes::kMaxWork) return false;
    bool emptied = false;
    // The count is fixed before the loop because pieces appended below already lie outside b.
    const size_t n = from.size();
    for (size_t i = 0; i < n; ++i) {
      if (!Overlap(from[i], b)) continue;
      cut.clear();
      Subtract(from[i], b, cut);
      if (cut.empty()) {
        from[i] = {};
        emptied = true;
        continue;
      }
      from[i] = cut[0];
      from.insert(from.end(), cut.begin() + 1, cut.end());
    }
    if (emptied) std::erase_if(from, [](const ClipBox& x) { return x.Empty(); });
    if (from.size() > ClipBoxes::kMaxBoxes) return false;
  }
  out = std::move(from);
  return true;
}

}  // namespace

ClipBoxes ClipBoxes::Everything() {
  ClipBoxes c;
  c.FBoxes.push_back({-kReach, -kReach, kReach, kReach});
  return c;
}

ClipBox ClipBoxes::Snap(double x0, double y0, double x1, double y1) {
  if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return {};
  return {Edge(std::min(x0, x1)), Edge(std::min(y0, y1)), Edge(std::max(x0, x1)), Edge(std::max(y0, y1))};
}

bool ClipBoxes::UnionOf(const std::vector<ClipBox>& boxes, ClipBoxes& out) {
  ClipBoxes u;
  size_t work = 0;
  std::vector<ClipBox> piece, hits;
  for (const ClipBox& b : boxes) {
    if (b.Empty()) continue;
    // Only the boxes already there that meet the new one cut it.
    work += u.FBoxes.size();
    if (work > kMaxWork) return false;
    hits.clear();
    for (const ClipBox& e : u.FBoxes)
      if (Overlap(e, b)) hits.push_back(e);
    // The new box is cut by the old ones, so boxes already in the union stay as they are.
    if (!Minus({b}, hits, piece)) return false;
    u.FBoxes.insert(u.FBoxes.end(), piece.begin(), piece.end());
    if (u.FBoxes.size() > kMaxBoxes) return false;
  }
  out = std::move(u);
  return true;
}

bool ClipBoxes::Combine(const ClipBoxes& other, Op op) {
  const std::vector<ClipBox>& a = FBoxes;
  const std::vector<ClipBox>& b = other.FBoxes;
  std::vector<ClipBox> result;
  switch (op) {
    case Op::Copy: result = b; break;
    case Op::And:
      if (a.size() * b.size() > kMaxWork) return false;
      for (const ClipBox& p : a)
        for (const ClipBox& q : b)
          if (const ClipBox in = Intersect(p, q); !in.Empty()) result.push_back(in);
      if (result.size() > kMaxBoxes) return false;
      break;
    case Op::Diff:
      if (!Minus(a, b, result)) return false;
      break;
    case Op::Or: {
      std::vector<ClipBox> added;
      if (!Minus(b, a, added)) return false;
      result = a;
      result.insert(result.end(), added.begin(), added.end());
      break;
    }
    case Op::Xor: {
      std::vector<ClipBox> left, right;
      // Each difference lies outside the other operand, so the two lists can be joined without
      // overlap.
      if (!Minus(a, b, left) || !Minus(b, a, right)) return false;
      result = std::move(left);
      result.insert(result.end(), right.begin(), right.end());
      break;
    }
  }
  if (result.size() > kMaxBoxes) return false;
  FBoxes = std::move(result);
  return true;
}

void ClipBoxes::Offset(int32_t dx, int32_t dy) {
  auto move = [](int32_t v, int32_t d) {
    // The sum is made in 64 bits so that it cannot overflow; a box pushed wholly past the limit
    // collapses to zero width or height and is dropped.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, -kReach, kReach));
  };
  std::vector<ClipBox> moved;
  for (const ClipBox& b : FBoxes) {
    const ClipBox m{move(b.X0, dx), move(b.Y0, dy), move(b.X1, dx), move(b.Y1, dy)};
    if (!m.Empty()) moved.push_back(m);
  }
  FBoxes = std::move(moved);
}

}  // namespace qb::metafile
