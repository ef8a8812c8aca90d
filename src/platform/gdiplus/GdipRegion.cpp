// Regions of the flat API: a start (the infinite plane or nothing) and a
// list of combine steps with paths, rectangles or other regions. They are
// evaluated where needed: as coverage masks for filling, as boolean tests
// for hit testing, as rectangles for bounds.
#include <algorithm>

#include "platform/gdiplus/GdipInternal.h"

namespace qb::gdiplus {

namespace {

// A power of two (2 to the 22nd), so this value and its double are exact as floats and
// GdipIsInfiniteRegion can compare with ==.
constexpr REAL kInfinite = 4194304.0f;  // GDI+'s bounds of the infinite region
const RectF kInfiniteRect{-kInfinite, -kInfinite, 2 * kInfinite, 2 * kInfinite};

bool ValidCombine(CombineMode m) { return m >= CombineModeReplace && m <= CombineModeComplement; }

// A region that is one path: the path itself, else null.
const GpPath* SinglePath(const GpRegion& r) {
  if (r.startInfinite || r.steps.size() != 1) return nullptr;
  const RegionStep& s = r.steps[0];
  // A replace step counts as well, since Combine stores it as a union. A step with neither path
  // nor region answers null here.
  return s.mode == CombineModeUnion && !s.region ? s.path.get() : nullptr;
}

// Lays one step's shape over the mask built so far; the operator decides how the two combine. A
// step is a nested region, a path or, with neither, the whole plane, and StepBounds and
// StepContains read it in the same order.
void FillStep(cairo_t* cr, const RegionStep& step, cairo_operator_t op) {
  cairo_set_operator(cr, op);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  // A nested region of one path (as each combine with a path region
  // makes) is filled as that path: the same coverage without a group as
  // large as the target.
  const GpPath* single = step.region && cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE ? SinglePath(*step.region) : nullptr;
  if (single) {
    AppendPath(cr, *single);
    cairo_set_fill_rule(cr, FillRule(single->fillMode));
    cairo_fill(cr);
  } else if (step.region) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    // The nested region is evaluated by itself in an empty group, since its own steps must not act
    // on the outer mask. This recurses through MaskRegion for regions nested deeper.
    MaskRegion(cr, *step.region);
    cairo_pattern_t* sub = cairo_pop_group(cr);
    cairo_set_operator(cr, op);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // The sub-region's mask is laid out for the matrix it was made under.
    cairo_set_matrix(cr, &m);
    cairo_mask(cr, sub);
    cairo_set_matrix(cr, &m);
    cairo_pattern_destroy(sub);
  } else if (step.path) {
    AppendPath(cr, *step.path);
    cairo_set_fill_rule(cr, FillRule(step.path->fillMode));
    cairo_fill(cr);
  } else {
    cairo_paint(cr);
  }
}

RectF Union(const RectF& a, const RectF& b) {
  // An empty rectangle adds nothing. Without this test, uniting {0, 0, 0, 0} with {10, 10, 5, 5}
  // would stretch the result to the origin and give {0, 0, 15, 15}.
  if (a.Width <= 0 || a.Height <= 0) return b;
  if (b.Width <= 0 || b.Height <= 0) return a;
  const REAL x0 = std::min(a.X, b.X), y0 = std::min(a.Y, b.Y);
  return {x0, y0, std::max(a.X + a.Width, b.X + b.Width) - x0, std::max(a.Y + a.Height, b.Y + b.Height) - y0};
}

RectF Intersection(const RectF& a, const RectF& b) {
  const REAL x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
  const REAL x1 = std::min(a.X + a.Width, b.X + b.Width), y1 = std::min(a.Y + a.Height, b.Y + b.Height);
  // Rectangles that merely touch have no common area and answer the empty rectangle.
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

RectF StepBounds(const RegionStep& step, const RectF& infinite) {
  if (step.region) return RegionBounds(*step.region, infinite);
  if (step.path) return FlattenedBounds(*step.path, nullptr, 0.25f);
  return infinite;
}

bool StepContains(const RegionStep& step, PointF p) {
  if (step.region) return RegionContains(*step.region, p);
  if (step.path) return PathContains(*step.path, p);
  return true;
}

Status Combine(GpRegion* region, RegionStep step) {
  GDIP_CHECK(region && ValidCombine(step.mode));
  // Replace drops the history and becomes a union with nothing, which gives just the new shape and
  // keeps the list from growing.
  if (step.mode == CombineModeReplace) {
    region->steps.clear();
    region->startInfinite = false;
    step.mode = CombineModeUnion;
  }
  region->steps.push_back(std::move(step));
  return Ok;
}

std::shared_ptr<GpPath> RectPath(const RectF& r) {
  auto p = std::make_shared<GpPath>();
  // A rectangle without area gives a path without figures, not a null path: a step with neither
  // path nor region would mean the whole plane.
  if (r.Width > 0 && r.Height > 0) AddRectangleFigure(*p, r.X, r.Y, r.Width, r.Height);
  return p;
}

}  // namespace

// Paths and nested regions are held by shared pointers that copies of the region may hold too.
// Each is therefore copied, transformed and swapped in, never changed in place, so the other
// copies stay where they are. The start needs no change, as the plane and nothing look the same
// under a transform.
void TransformRegion(GpRegion& r, const cairo_matrix_t& m) {
  for (RegionStep& step : r.steps) {
    if (step.path) {
      auto p = std::make_shared<GpPath>(*step.path);
      TransformPoints(m, p->points);
      step.path = std::move(p);
    }
    if (step.region) {
      auto sub = std::make_shared<GpRegion>(*step.region);
      TransformRegion(*sub, m);
      step.region = std::move(sub);
    }
  }
}

// Builds the region's coverage in the current target, which must be empty at the start for a
// region that begins with nothing. Steps run in list order, and the order matters: adding A and
// then excluding B differs from the reverse.
void MaskRegion(cairo_t* cr, const GpRegion& region) {
  if (region.startInfinite) {
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
  }
  for (const RegionStep& step : region.steps) {
    switch (step.mode) {
      // Cairo's DEST_IN also clears what lies outside the drawn shape, which is just what an
      // intersection needs.
      case CombineModeIntersect: FillStep(cr, step, CAIRO_OPERATOR_DEST_IN); break;
      case CombineModeXor: FillStep(cr, step, CAIRO_OPERATOR_XOR); break;
      case CombineModeExclude: FillStep(cr, step, CAIRO_OPERATOR_DEST_OUT); break;
      case CombineModeComplement:
        // The step minus the region so far: the exclusive-or, then kept
        // inside the step.
        FillStep(cr, step, CAIRO_OPERATOR_XOR);
        // A point in both is cleared by the exclusive-or; a point only in the old region survives
        // that but is cleared here; a point only in the step stays.
        FillStep(cr, step, CAIRO_OPERATOR_DEST_IN);
        break;
      default: FillStep(cr, step, CAIRO_OPERATOR_OVER); break;
    }
  }
  // Leaves the context with cairo's default operator instead of that of the last step.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Works on rectangles alone, so the answer encloses the region but may be larger. Excluding {5, 0,
// 5, 10} from {0, 0, 10, 10} still answers {0, 0, 10, 10}. `infinite` is the rectangle that stands
// for the whole plane.
RectF RegionBounds(const GpRegion& region, const RectF& infinite) {
  RectF r = region.startInfinite ? infinite : RectF{};
  for (const RegionStep& step : region.steps) {
    const RectF b = StepBounds(step, infinite);
    switch (step.mode) {
      case CombineModeIntersect: r = Intersection(r, b); break;
      case CombineModeExclude: break;
      // The result lies inside the step whatever the region was before.
      case CombineModeComplement: r = b; break;
      default: r = Union(r, b); break;  // union, xor
    }
  }
  return r;
}

// Replays for one point what MaskRegion does for pixels; a change to a mode's meaning has to be
// made in both, and in RegionBounds.
bool RegionContains(const GpRegion& region, PointF p) {
  bool in = region.startInfinite;
  for (const RegionStep& step : region.steps) {
    const bool s = StepContains(step, p);
    switch (step.mode) {
      case CombineModeIntersect: in = in && s; break;
      case CombineModeXor: in = in != s; break;
      case CombineModeExclude: in = in && !s; break;
      case CombineModeComplement: in = s && !in; break;
      default: in = in || s; break;
    }
  }
  return in;
}

Status GdipCreateRegion(GpRegion** region) {
  GDIP_CHECK(region);
  *region = new GpRegion;
  return Ok;
}

Status GdipCreateRegionRect(const GpRectF* rect, GpRegion** region) {
  GDIP_CHECK(rect && region);
  auto r = new GpRegion;
  // Starting from nothing, the single union step is the whole region, the form SinglePath
  // recognises.
  r->startInfinite = false;
  r->steps.push_back({CombineModeUnion, RectPath(*rect), nullptr});
  *region = r;
  return Ok;
}

Status GdipCreateRegionRectI(const GpRect* rect, GpRegion** region) {
  // Only `rect` is tested here, because it is read before the call that tests the rest.
  GDIP_CHECK(rect);
  const RectF r = ToF(*rect);
  return GdipCreateRegionRect(&r, region);
}

Status GdipCreateRegionPath(GpPath* path, GpRegion** region) {
  GDIP_CHECK(path && region);
  auto r = new GpRegion;
  r->startInfinite = false;
  // The region keeps its own copy, so the caller may change or delete the path afterwards.
  r->steps.push_back({CombineModeUnion, std::make_shared<GpPath>(*path), nullptr});
  *region = r;
  return Ok;
}

Status GdipCloneRegion(GpRegion* region, GpRegion** cloneRegion) { return CloneInto(region, cloneRegion); }

Status GdipDeleteRegion(GpRegion* region) { return DeleteObject(region); }

Status GdipSetInfinite(GpRegion* region) {
  GDIP_CHECK(region);
  region->startInfinite = true;
  region->steps.clear();
  return Ok;
}

Status GdipSetEmpty(GpRegion* region) {
  GDIP_CHECK(region);
  region->startInfinite = false;
  region->steps.clear();
  return Ok;
}

Status GdipCombineRegionRect(GpRegion* region, const GpRectF* rect, CombineMode combineMode) {
  GDIP_CHECK(rect);
  return Combine(region, {combineMode, RectPath(*rect), nullptr});
}

Status GdipCombineRegionRectI(GpRegion* region, const GpRect* rect, CombineMode combineMode) {
  GDIP_CHECK(rect);
  const RectF r = ToF(*rect);
  return GdipCombineRegionRect(region, &r, combineMode);
}

Status GdipCombineRegionPath(GpRegion* region, GpPath* path, CombineMode combineMode) {
  GDIP_CHECK(path);
  return Combine(region, {combineMode, std::make_shared<GpPath>(*path), nullptr});
}

Status GdipCombineRegionRegion(GpRegion* region, GpRegion* region2, CombineMode combineMode) {
  GDIP_CHECK(region2);
  // The copy is made before Combine touches the list, so a region can be combined with itself,
  // even with CombineModeReplace.
  return Combine(region, {combineMode, nullptr, std::make_shared<GpRegion>(*region2)});
}

Status GdipTranslateRegion(GpRegion* region, REAL dx, REAL dy) {
  GDIP_CHECK(region && IsFinite(dx) && IsFinite(dy));
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, dx, dy);
  TransformRegion(*region, m);
  return Ok;
}

Status GdipTranslateRegionI(GpRegion* region, INT dx, INT dy) {
  return GdipTranslateRegion(region, static_cast<REAL>(dx), static_cast<REAL>(dy));
}

Status GdipTransformRegion(GpRegion* region, GpMatrix* matrix) {
  GDIP_CHECK(region && matrix);
  TransformRegion(*region, matrix->m);
  return Ok;
}

Status GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, GpRectF* rect) {
  GDIP_CHECK(region && graphics && rect);
  *rect = RegionBounds(*region, kInfiniteRect);
  return Ok;
}

Status GdipGetRegionBoundsI(GpRegion* region, GpGraphics* graphics, GpRect* rect) {
  GDIP_CHECK(rect);
  RectF r;
  const Status s = GdipGetRegionBounds(region, graphics, &r);
  return s == Ok ? EnclosingRect(r, rect) : s;
}

Status GdipIsEmptyRegion(GpRegion* region, GpGraphics* graphics, BOOL* result) {
  GDIP_CHECK(region && graphics && result);
  const RectF r = RegionBounds(*region, kInfiniteRect);
  *result = r.Width <= 0 || r.Height <= 0 ? TRUE : FALSE;
  return Ok;
}

Status GdipIsInfiniteRegion(GpRegion* region, GpGraphics* graphics, BOOL* result) {
  GDIP_CHECK(region && graphics && result);
  // Bounds alone don't settle it, as they ignore excluded parts: the plane without {-5, -5, 10,
  // 10} still has infinite bounds, but the origin is no longer inside and the answer is FALSE.
  const RectF r = RegionBounds(*region, kInfiniteRect);
  *result = r.X == kInfiniteRect.X && r.Y == kInfiniteRect.Y && r.Width == kInfiniteRect.Width &&
                    r.Height == kInfiniteRect.Height && RegionContains(*region, {0, 0})
                ? TRUE
                : FALSE;
  return Ok;
}

Status GdipIsVisibleRegionPoint(GpRegion* region, REAL x, REAL y, GpGraphics*, BOOL* result) {
  GDIP_CHECK(region && result);
  *result = RegionContains(*region, {x, y}) ? TRUE : FALSE;
  return Ok;
}

Status GdipIsVisibleRegionPointI(GpRegion* region, INT x, INT y, GpGraphics* graphics, BOOL* result) {
  return GdipIsVisibleRegionPoint(region, static_cast<REAL>(x), static_cast<REAL>(y), graphics, result);
}

}  // namespace qb::gdiplus
