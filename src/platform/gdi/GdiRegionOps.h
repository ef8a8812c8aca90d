// Set operations on regions kept as unions of non-overlapping rectangles.
// Every result is again non-overlapping and holds no empty rectangle.
#pragma once

#include "platform/gdi/WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qb::gdi::region {

// v + d saturated at the ends of the LONG range (rectangle arithmetic never wraps).
inline LONG AddClamped(LONG v, int64_t d) {
  return static_cast<LONG>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
}

// Drops empty rectangles and removes overlaps.
std::vector<RECT> Normalized(const std::vector<RECT>& rects);
std::vector<RECT> Intersect(const std::vector<RECT>& a, const std::vector<RECT>& b);
std::vector<RECT> Union(const std::vector<RECT>& a, const std::vector<RECT>& b);
std::vector<RECT> Subtract(const std::vector<RECT>& a, const std::vector<RECT>& b);
std::vector<RECT> Xor(const std::vector<RECT>& a, const std::vector<RECT>& b);
RECT Bounds(const std::vector<RECT>& rects);  // all zero when empty
// Moves every rectangle; coordinates saturate at the ends of the int range
// (a rectangle squeezed empty there is dropped).
void Offset(std::vector<RECT>& rects, int dx, int dy);

}  // namespace qb::gdi::region
