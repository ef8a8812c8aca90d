// Rectangle-list set operations behind regions and clipping.
#include "platform/gdi/GdiRegionOps.h"

#include <algorithm>

namespace qb::gdi::region {

namespace {

// Computes unions, intersections and differences of areas held as lists of rectangles whose right
// and bottom edges are exclusive. SubtractOne cuts one rectangle by another and Remainder repeats
// that over a list; Normalized, Union, Subtract and Xor append only such leftovers, which keeps
// their results free of overlaps. Intersect, Union, Subtract and Xor rely on inputs that are
// already disjoint and not inverted, so raw rectangles go through Normalized first.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Appends r minus cut (up to four pieces) to out.
void SubtractOne(const RECT& r, const RECT& cut, std::vector<RECT>& out) {
  RECT i{std::max(r.left, cut.left), std::max(r.top, cut.top), std::min(r.right, cut.right),
         std::min(r.bottom, cut.bottom)};
  if (Empty(i)) {
    out.push_back(r);
    return;
  }
  // The top and bottom bands take the full width and the side pieces only the height of the cut,
  // so none overlap. Cutting (4,4,6,6) from (0,0,10,10) leaves (0,0,10,4), (0,6,10,10), (0,4,4,6)
  // and (6,4,10,6).
  if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
  if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
  if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
  if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
}

// Pieces of r not covered by any rectangle of cuts.
std::vector<RECT> Remainder(const RECT& r, const std::vector<RECT>& cuts) {
  std::vector<RECT> pieces{r};
  for (const RECT& c : cuts) {
    std::vector<RECT> next;
    for (const RECT& p : pieces) SubtractOne(p, c, next);
    pieces.swap(next);
    if (pieces.empty()) break;
  }
  return pieces;
}

}  // namespace

std::vector<RECT> Normalized(const std::vector<RECT>& rects) {
  std::vector<RECT> out;
  for (RECT r : rects) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (Empty(r)) continue;
    // Earlier rectangles stay whole and later ones are cut around them, so input order decides how
    // the area is split.
    for (const RECT& p : Remainder(r, out)) out.push_back(p);
  }
  return out;
}

std::vector<RECT> Intersect(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> out;
  for (const RECT& x : a)
    for (const RECT& y : b) {
      RECT i{std::max(x.left, y.left), std::max(x.top, y.top), std::min(x.right, y.right),
             std::min(x.bottom, y.bottom)};
      if (!Empty(i)) out.push_back(i);
    }
  return out;
}

std::vector<RECT> Union(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> out = a;
  // Cutting against a alone is enough, because the rectangles of b do not overlap each other.
  for (const RECT& y : b)
    for (const RECT& p : Remainder(y, a)) out.push_back(p);
  return out;
}

std::vector<RECT> Subtract(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> out;
  for (const RECT& x : a)
    for (const RECT& p : Remainder(x, b)) out.push_back(p);
  return out;
}

std::vector<RECT> Xor(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> out = Subtract(a, b);
  for (const RECT& p : Subtract(b, a)) out.push_back(p);
  return out;
}

RECT Bounds(const std::vector<RECT>& rects) {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  // Starting from a real rectangle keeps the origin out of the bounds when nothing touches it.
  RECT b = rects.front();
  for (const RECT& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

void Offset(std::vector<RECT>& rects, int dx, int dy) {
  for (RECT& r : rects) {
    r.left = AddClamped(r.left, dx);
    r.right = AddClamped(r.right, dx);
    r.top = AddClamped(r.top, dy);
    r.bottom = AddClamped(r.bottom, dy);
  }
  rects = Normalized(rects);
}

}  // namespace qb::gdi::region
