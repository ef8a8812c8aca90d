// Clip regions made of rectangles, in target device pixels, as GDI keeps
// them: a set of disjoint whole-pixel boxes. The players combine the
// rectangles of IntersectClipRect, ExcludeClipRect and region records into
// it directly, so a chain of such records costs the size of the region per
// record instead of replaying every earlier record (through a mask of the
// whole picture) at each one.
//
// A rectangle with fractional corners is first snapped to the pixels cairo
// covers when it fills that rectangle without antialiasing (corners in 24.8
// fixed point, rounded to the nearest pixel edge with halves down), so a box
// clip keeps exactly the pixels that a mask drawn from the same rectangles
// would keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb::metafile {

struct ClipBox {
  int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // [X0, X1) x [Y0, Y1)
  bool Empty() const { return X1 <= X0 || Y1 <= Y0; }
};

class ClipBoxes {
public:
  enum class Op { Copy, And, Or, Xor, Diff };

  // The plane as far as cairo's coordinates reach, or nothing.
  static ClipBoxes Everything();
  static ClipBoxes Nothing() { return {}; }
  // The pixels of an aliased fill of the rectangle between two corners.
  static ClipBox Snap(double x0, double y0, double x1, double y1);
  // The union of boxes that may overlap; false when there are more than
  // kMaxBoxes of them (or pieces).
  static bool UnionOf(const std::vector<ClipBox>& boxes, ClipBoxes& out);

  // this = this OP other. False (and this unchanged) when the result, or
  // the work to find it, would pass the bounds below: the caller then keeps
  // the clip another way.
  bool Combine(const ClipBoxes& other, Op op);
  void Offset(int32_t dx, int32_t dy);

  const std::vector<ClipBox>& Boxes() const { return FBoxes; }
  size_t Size() const { return FBoxes.size(); }

  static constexpr size_t kMaxBoxes = 1 << 16;
  static constexpr size_t kMaxWork = size_t{1} << 24;  // box pairs looked at per combine

private:
  std::vector<ClipBox> FBoxes;  // disjoint, none empty
};

}  // namespace qb::metafile
