// Paths of the flat API: building figures (lines, arcs, Béziers, cardinal
// curves, rectangles, ellipses, pies, polygons), reading them back,
// flattening, bounds and hit tests. Widening lives in GdipWiden.cpp.
#include <algorithm>

#include "platform/gdiplus/GdipInternal.h"

namespace qb::gdiplus {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Control distance of a quarter-circle Bézier, as a fraction of the radius.
constexpr double kKappa = 0.5522847498307936;

// Exact comparison with no tolerance: LineTo uses it to drop a repeat of the current point, and
// two points that differ by one rounding step are kept as two.
bool SamePoint(PointF a, PointF b) { return a.X == b.X && a.Y == b.Y; }

// A count of zero or less returns true because the loop does not run, so callers test the count
// themselves.
bool FinitePoints(const PointF* p, INT count) {
  for (INT i = 0; i < count; ++i)
    if (!IsFinite(p[i].X) || !IsFinite(p[i].Y)) return false;
  // Only reached when no coordinate was NaN or infinite, which keeps such values out of the bounds
  // and flattening arithmetic.
  return true;
}

// The parametric angle of the point at geometric angle `deg` on an ellipse
// with radii rx, ry (GDI+ measures arc angles on the drawn ellipse).
double ParametricAngle(double deg, double rx, double ry) {
  // For rx = 2, ry = 1 and 45 degrees the result is about 63.4 degrees: (2·cos 63.4°, sin 63.4°)
  // is about (0.894, 0.894), which does lie on the 45 degree ray.
  const double a = deg * kPi / 180.0;
  // A flat ellipse would divide by zero below, so the angle is passed through in radians
  // unchanged.
  if (rx == 0 || ry == 0) return a;
  double t = std::atan2(std::sin(a) / ry, std::cos(a) / rx);
  // Keep the turn count of the input angle.
  const double turns = std::floor(a / (2 * kPi));
  // atan2 only answers within half a turn of zero, so whole turns are added back and the two tests
  // below settle the remainder. For 270 degrees on a circle atan2 gives -90; that is more than
  // half a turn below the input, so one turn is added and 270 comes out. Without this a sweep
  // across the atan2 seam would run the wrong way round.
  t += turns * 2 * kPi;
  if (t < a - kPi) t += 2 * kPi;
  if (t > a + kPi) t -= 2 * kPi;
  return t;
}

// Cardinal spline through `pts` as Bézier control points (GDI+ tension:
// control = point ± tension/3 · (next − previous)).
void CurveToBeziers(GpPath& path, const std::vector<PointF>& pts, int offset, int segments, REAL tension,
                    bool closed) {
  // Each pair of neighbouring points becomes one Bézier whose end tangents follow the chord
  // between the points on either side. With tension 0.5, t is 1/6: for (0,0), (6,0), (12,6) the
  // segment from (6,0) gets c1 = (6,0) + (12,6)/6 = (8,1), and c2 = (12,6) - (6,6)/6 = (11,5).
  const int n = static_cast<int>(pts.size());
  const double t = tension / 3.0;
  auto at = [&](int i) {
    // The second modulo handles negative indices, since % keeps the sign in C++: with n = 4, index
    // -1 becomes (-1 + 4) % 4 = 3, the last point.
    if (closed) return pts[static_cast<size_t>(((i % n) + n) % n)];
    // An open curve repeats its end points, so the missing neighbour at either end is the end
    // point itself and the tangent there follows the single adjoining chord.
    return pts[static_cast<size_t>(std::clamp(i, 0, n - 1))];
  };
  // A closed curve takes n segments, the last one running back to point 0, and ignores offset and
  // segments.
  const int count = closed ? n : segments;
  const int first = closed ? 0 : offset;
  if (closed)
    path.StartAt(at(0));
  else
    path.LineTo(at(first));
  // With an offset, points outside the drawn range still shape the tangents, because at() looks
  // into the whole array. GdipAddPathCurve3 guarantees offset + segments < count, so the end of
  // each open segment is a real point and not a clamped one.
  for (int i = first; i < first + count; ++i) {
    const PointF p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    const PointF c1{static_cast<REAL>(p1.X + t * (p2.X - p0.X)), static_cast<REAL>(p1.Y + t * (p2.Y - p0.Y))};
    const PointF c2{static_cast<REAL>(p2.X - t * (p3.X - p1.X)), static_cast<REAL>(p2.Y - t * (p3.Y - p1.Y))};
    path.BezierTo(c1, c2, p2);
  }
  // The last Bézier has already returned to point 0, so closing only sets the flag and the join
  // there; no visible edge is added.
  if (closed) path.CloseFigure();
}

// Appends the end points of n equal parameter steps to `out`. p0 is left out because the caller
// already has it, and the last step has t = 1, which yields p3.
void FlattenBezier(PointF p0, PointF p1, PointF p2, PointF p3, REAL flatness, std::vector<PointF>& out) {
  // The larger second difference of the control points bounds how sharply the curve bends, and
  // with it how far a chord can stray from the curve.
  const double ddx = std::max(std::fabs(p0.X - 2.0 * p1.X + p2.X), std::fabs(p1.X - 2.0 * p2.X + p3.X));
  const double ddy = std::max(std::fabs(p0.Y - 2.0 * p1.Y + p2.Y), std::fabs(p1.Y - 2.0 * p2.Y + p3.Y));
  const double d = std::hypot(ddx, ddy);
  // The floor keeps a zero or negative flatness from dividing by zero or taking the root of a
  // negative number below.
  const double tol = std::max(static_cast<double>(flatness), 1e-3);
  // NaN and huge spans take the most segments.
  const double wanted = std::ceil(std::sqrt(0.75 * d / tol));
  // The chord error is at most 0.75·d/n², which is solved here for n. For (0,0), (0,10), (10,10),
  // (10,0) d is about 14.14, so a flatness of 0.25 gives sqrt(42.4), about 6.5, hence 7 segments.
  // Evenly spaced points on a line give d = 0 and the clamp makes that one segment. NaN is tested
  // first because converting it to int is undefined.
  const int n = std::isnan(wanted) ? 1000 : static_cast<int>(std::clamp(wanted, 1.0, 1000.0));
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
    out.push_back({static_cast<REAL>(a * p0.X + b * p1.X + c * p2.X + e * p3.X),
                   static_cast<REAL>(a * p0.Y + b * p1.Y + c * p2.Y + e * p3.Y)});
  }
}

}  // namespace

// ------------------------------------------------------------ figure building
void GpPath::StartAt(PointF p) {
  // points and types are parallel arrays: whatever appends to one must append to the other, as
  // every reader indexes both with the same number.
  points.push_back(p);
  types.push_back(PathPointTypeStart);
  // From here on LineTo extends this figure instead of starting another.
  newFigure = false;
}

void GpPath::LineTo(PointF p) {
  // This is how shapes connect: with a figure open the point is joined by a line, otherwise it
  // becomes the start of a new figure.
  if (newFigure || points.empty()) {
    StartAt(p);
    return;
  }
  // A shape that begins where the last one ended would otherwise leave a zero-length line between
  // them. A point carrying the close flag is not treated as the current point, so the new one is
  // kept.
  if (SamePoint(points.back(), p) && (types.back() & PathPointTypeCloseSubpath) == 0) return;
  points.push_back(p);
  types.push_back(PathPointTypeLine);
}

// Adds no start point: the curve runs from whatever point is last, so callers put that point in
// place first with LineTo or StartAt.
void GpPath::BezierTo(PointF c1, PointF c2, PointF end) {
  for (PointF p : {c1, c2, end}) {
    points.push_back(p);
    types.push_back(PathPointTypeBezier);
  }
}

void GpPath::CloseFigure() {
  // The flag is merged into the last point's type, keeping its kind. With a new figure already
  // pending there is nothing open, so a second call leaves the finished figure alone.
  if (!newFigure && !types.empty()) types.back() |= PathPointTypeCloseSubpath;
  newFigure = true;
}

// Angles are in degrees. Both ends are converted to parametric angles, the span is cut into pieces
// of at most about a quarter turn, and each piece becomes one Bézier.
void GpPath::ArcTo(REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle) {
  const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
  // More than one full turn would only retrace the ellipse, so 720 becomes 360 and -400 becomes
  // -360.
  const double sweep = std::clamp(static_cast<double>(sweepAngle), -360.0, 360.0);
  const double a0 = ParametricAngle(startAngle, rx, ry);
  // A full turn is added directly, so the end is exactly one turn from the start whatever the
  // rounding in ParametricAngle.
  const double a1 = std::fabs(sweep) >= 360 ? a0 + (sweep > 0 ? 2 * kPi : -2 * kPi)
                                            : ParametricAngle(startAngle + sweep, rx, ry);
  auto pointAt = [&](double a) {
    return PointF{static_cast<REAL>(cx + rx * std::cos(a)), static_cast<REAL>(cy + ry * std::sin(a))};
  };
  // Joins the arc to an open figure with a straight line; GdipAddPathPie relies on this for its
  // first radius.
  LineTo(pointAt(a0));
  // On a circle 270 degrees gives 3 pieces and 100 degrees gives 2 of 50 each. The small
  // subtraction stops a quarter turn that rounds to just over 1 from being split in two, and the
  // minimum of 1 keeps the division below valid for a zero sweep.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(a1 - a0) / (kPi / 2) - 1e-9)));
  const double step = (a1 - a0) / segments;
  // The control distance for an arc of `step` radians. A quarter turn gives 4/3·tan(22.5°), about
  // 0.5523, the same as kKappa. A negative sweep makes k negative, which turns the control points
  // to the other side as needed.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = a0;
  for (int i = 0; i < segments; ++i) {
    const double b = a + step;
    // The start point moved k times along its tangent (-rx·sin a, ry·cos a); c2 is the end point
    // moved back along its own tangent in the same way.
    const PointF c1{static_cast<REAL>(cx + rx * (std::cos(a) - k * std::sin(a))),
                    static_cast<REAL>(cy + ry * (std::sin(a) + k * std::cos(a)))};
    const PointF c2{static_cast<REAL>(cx + rx * (std::cos(b) + k * std::sin(b))),
                    static_cast<REAL>(cy + ry * (std::sin(b) - k * std::cos(b)))};
    BezierTo(c1, c2, pointAt(b));
    a = b;
  }
}

// Makes exactly 13 points: the rightmost point, then four quarter Béziers of three points each in
// the direction of growing angle. IsEllipsePath compares against this layout point by point, so a
// change of start or direction here changes what it recognises.
void AddEllipseFigure(GpPath& path, REAL x, REAL y, REAL w, REAL h) {
  const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
  const double kx = rx * kKappa, ky = ry * kKappa;
  auto P = [](double px, double py) { return PointF{static_cast<REAL>(px), static_cast<REAL>(py)}; };
  path.newFigure = true;
  path.StartAt(P(cx + rx, cy));
  path.BezierTo(P(cx + rx, cy + ky), P(cx + kx, cy + ry), P(cx, cy + ry));
  path.BezierTo(P(cx - kx, cy + ry), P(cx - rx, cy + ky), P(cx - rx, cy));
  path.BezierTo(P(cx - rx, cy - ky), P(cx - kx, cy - ry), P(cx, cy - ry));
  path.BezierTo(P(cx + kx, cy - ry), P(cx + rx, cy - ky), P(cx + rx, cy));
  path.CloseFigure();
}

// Recognises a path by rebuilding the ellipse from its bounds and comparing. A rotated ellipse, or
// one that starts at another point or runs the other way, is not recognised. `bounds` may already
// be overwritten when the answer is false.
bool IsEllipsePath(const GpPath& path, RectF& bounds) {
  if (path.points.size() != 13 || path.types[0] != PathPointTypeStart) return false;
  for (size_t i = 1; i < 13; ++i)
    if ((path.types[i] & PathPointTypePathTypeMask) != PathPointTypeBezier) return false;
  if ((path.types[12] & PathPointTypeCloseSubpath) == 0) return false;
  // The outer control points of an ellipse lie on the edges of its box, so the bounds of the raw
  // points are the ellipse's own box.
  bounds = PointBounds(path.points, nullptr);
  GpPath probe;
  AddEllipseFigure(probe, bounds.X, bounds.Y, bounds.Width, bounds.Height);
  // The tolerance grows with the size to absorb float rounding: 0.001 for boxes up to 1 unit, 0.1
  // for a box 100 units wide.
  const double tol = 1e-3 * std::max<double>({1.0, bounds.Width, bounds.Height});
  for (size_t i = 0; i < 13; ++i)
    if (std::fabs(probe.points[i].X - path.points[i].X) > tol || std::fabs(probe.points[i].Y - path.points[i].Y) > tol)
      return false;
  return true;
}

// A negative width or height is accepted and puts the opposite corner on the other side of (x, y);
// if just one is negative, the figure runs in the opposite direction, which matters for winding
// fills.
void AddRectangleFigure(GpPath& path, REAL x, REAL y, REAL w, REAL h) {
  path.newFigure = true;
  path.StartAt({x, y});
  for (PointF p : {PointF{x + w, y}, PointF{x + w, y + h}, PointF{x, y + h}}) {
    // Pushed directly rather than through LineTo, which would drop a corner that rounds onto the
    // one before; the figure has four points in every case.
    path.points.push_back(p);
    path.types.push_back(PathPointTypeLine);
  }
  path.CloseFigure();
}

// ------------------------------------------------------------ shared helpers
cairo_fill_rule_t FillRule(FillMode mode) {
  return mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

namespace {

// Feeds points [begin, end) of the path to cairo.
void AppendPoints(cairo_t* cr, const GpPath& path, size_t begin, size_t end) {
  // The end is exclusive and should fall on a figure boundary, or a Bézier would be cut into
  // lines.
  const size_t n = end;
  for (size_t i = begin; i < n; ++i) {
    const PointF p = path.points[i];
    const BYTE t = path.types[i];
    // The mask strips the close and marker flags, which share the byte with the kind of point.
    switch (t & PathPointTypePathTypeMask) {
      case PathPointTypeStart: cairo_move_to(cr, p.X, p.Y); break;
      case PathPointTypeBezier:
        // A Bézier needs this point and the two after it. When fewer remain, as caller-supplied
        // types may leave it, the points are drawn as lines instead of being read past the end.
        if (i + 2 < n) {
          const PointF b = path.points[i + 1], c = path.points[i + 2];
          cairo_curve_to(cr, p.X, p.Y, b.X, b.Y, c.X, c.Y);
          i += 2;
        } else {
          cairo_line_to(cr, p.X, p.Y);
        }
        break;
      default: cairo_line_to(cr, p.X, p.Y); break;
    }
    // Reads the type at i after the Bézier case has moved i on, because the close flag sits on the
    // curve's last point, not on its first control point.
    if (path.types[i] & PathPointTypeCloseSubpath) cairo_close_path(cr);
  }
}

}  // namespace

// Adds to whatever path the context already holds; nothing is cleared first.
void AppendPath(cairo_t* cr, const GpPath& path) { AppendPoints(cr, path, 0, path.points.size()); }


// Works like AppendPath but leaves out whole figures that cannot show. `reach` is in device pixels
// and says how far the drawing may extend beyond the points, as a stroke does; a negative value
// counts as zero.
void AppendVisiblePath(cairo_t* cr, const GpPath& path, double reach) {
  // The clip (or the surface, when nothing clips) in device pixels.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double cx0, cy0, cx1, cy1;
  // cairo reports the clip in user coordinates, so the matrix is set to identity for the query to
  // get device pixels. The saved matrix must be back before any point is appended, since cairo
  // transforms points as they are added.
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  cairo_set_matrix(cr, &m);
  // Antialiasing and curve flattening reach a little past a figure's points.
  const double margin = std::max(reach, 0.0) + 1;
  // With reach 5 a clip from 0 to 100 is tested as -6 to 106.
  cx0 -= margin, cy0 -= margin, cx1 += margin, cy1 += margin;
  const size_t n = path.points.size();
  size_t start = 0;
  // Each pass handles one figure, from its start point up to the next start point.
  while (start < n) {
    size_t end = start + 1;
    while (end < n && (path.types[end] & PathPointTypePathTypeMask) != PathPointTypeStart) ++end;
    // A Bézier lies within the hull of its control points, so the bounds of
    // the points hold the whole figure. A figure whose bounds miss the clip
    // cannot cover, nor change the winding of, any pixel inside it.
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    // The test uses device positions, while the points handed to cairo below stay untransformed.
    for (size_t i = start; i < end; ++i) {
      double x = path.points[i].X, y = path.points[i].Y;
      cairo_matrix_transform_point(&m, &x, &y);
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    // Strict comparisons keep a figure that only touches the widened clip.
    const bool outside = x1 < cx0 || x0 > cx1 || y1 < cy0 || y0 > cy1;  // NaN bounds are kept
    if (!outside) AppendPoints(cr, path, start, end);
    start = end;
  }
}

// Only coordinates change, so the matching types stay valid. The arithmetic is done in double and
// narrowed once at the end.
void TransformPoints(const cairo_matrix_t& m, std::vector<PointF>& points) {
  for (PointF& p : points) {
    double x = p.X, y = p.Y;
    cairo_matrix_transform_point(&m, &x, &y);
    p = {static_cast<REAL>(x), static_cast<REAL>(y)};
  }
}

// Includes Bézier control points, so the box can be larger than the curve; FlattenedBounds gives
// the tighter one. Points are transformed before measuring: with a scale of 2, (1,2) and (4,6)
// give x 2, y 4, width 6, height 8.
RectF PointBounds(const std::vector<PointF>& points, const cairo_matrix_t* matrix) {
  // Without this the infinities below would come out as the bounds.
  if (points.empty()) return {};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (PointF p : points) {
    double x = p.X, y = p.Y;
    if (matrix) cairo_matrix_transform_point(matrix, &x, &y);
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  return {static_cast<REAL>(x0), static_cast<REAL>(y0), static_cast<REAL>(x1 - x0), static_cast<REAL>(y1 - y0)};
}

// Replaces each Bézier by line points and copies the rest. `source`, when given, receives one
// entry per output point: the index of the original point that ends the segment, and how far along
// the segment the output point lies. A Bézier at points 1 to 3 cut into four lines gives (3,
// 0.25), (3, 0.5), (3, 0.75), (3, 1).
GpPath FlattenedPath(const GpPath& path, const cairo_matrix_t* matrix, REAL flatness,
                     std::vector<std::pair<int, float>>* source) {
  GpPath out;
  out.fillMode = path.fillMode;
  std::vector<PointF> pts = path.points;
  // Transforming before flattening means that flatness is measured in the transformed units, so an
  // enlarged curve gets more segments.
  if (matrix) TransformPoints(*matrix, pts);
  const size_t n = pts.size();
  std::vector<PointF> curve;
  for (size_t i = 0; i < n; ++i) {
    const BYTE kind = path.types[i] & PathPointTypePathTypeMask;
    size_t last = i;
    // The first output point is a start whatever its type says, which also guarantees that
    // out.points.back() exists for the Bézier case.
    if (kind == PathPointTypeStart || out.points.empty()) {
      out.points.push_back(pts[i]);
      out.types.push_back(PathPointTypeStart);
      if (source) source->push_back({static_cast<int>(i), 1.0f});
    } else if (kind == PathPointTypeBezier && i + 2 < n) {
      curve.clear();
      // The last output point is the end of the previous segment and so the start of this curve.
      FlattenBezier(out.points.back(), pts[i], pts[i + 1], pts[i + 2], flatness, curve);
      for (size_t k = 0; k < curve.size(); ++k) {
        out.points.push_back(curve[k]);
        out.types.push_back(PathPointTypeLine);
        if (source)
          source->push_back({static_cast<int>(i + 2), static_cast<float>(k + 1) / static_cast<float>(curve.size())});
      }
      // Remembers the curve's end point, where the close flag is looked up after the switch of
      // cases; the loop index moves past the two points just used.
      last = i + 2;
      i += 2;
    } else {
      out.points.push_back(pts[i]);
      out.types.push_back(PathPointTypeLine);
      if (source) source->push_back({static_cast<int>(i), 1.0f});
    }
    // Only the close flag is carried over; path markers are not part of the result.
    if (path.types[last] & PathPointTypeCloseSubpath) out.types.back() |= PathPointTypeCloseSubpath;
  }
  // Keeps the pending state, so a shape added after flattening joins or starts a figure just as it
  // would have before.
  out.newFigure = path.newFigure;
  return out;
}

// Must follow the same rules as FlattenedPath for what counts as a curve and where it starts, or
// the two would disagree about the same path.
RectF FlattenedBounds(const GpPath& path, const cairo_matrix_t* matrix, REAL flatness) {
  // The points FlattenedPath would make, measured as they come: no copy of
  // a path that may hold millions of points.
  const size_t n = path.points.size();
  if (n == 0) return {};
  auto at = [&](size_t i) {
    PointF p = path.points[i];
    if (matrix) {
      double x = p.X, y = p.Y;
      cairo_matrix_transform_point(matrix, &x, &y);
      // Narrowed to REAL as TransformPoints does, so both routes flatten identical coordinates.
      p = {static_cast<REAL>(x), static_cast<REAL>(y)};
    }
    return p;
  };
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  // Takes the place of out.points.back() in FlattenedPath: the start of the next curve.
  PointF last{};
  auto add = [&](PointF p) {
    x0 = std::min<double>(x0, p.X), y0 = std::min<double>(y0, p.Y);
    x1 = std::max<double>(x1, p.X), y1 = std::max<double>(y1, p.Y);
    last = p;
  };
  std::vector<PointF> curve;
  for (size_t i = 0; i < n; ++i) {
    const BYTE kind = path.types[i] & PathPointTypePathTypeMask;
    // The i > 0 test mirrors the rule that the first point is always a start, so `last` is set
    // before a curve reads it.
    if (kind == PathPointTypeBezier && i > 0 && i + 2 < n) {
      curve.clear();
      // For (0,0), (0,10), (10,10), (10,0) at flatness 0.25 the seven segments reach y of about
      // 7.35, where the control points would have given 10.
      FlattenBezier(last, at(i), at(i + 1), at(i + 2), flatness, curve);
      for (PointF q : curve) add(q);
      i += 2;
    } else {
      add(at(i));
    }
  }
  return {static_cast<REAL>(x0), static_cast<REAL>(y0), static_cast<REAL>(x1 - x0), static_cast<REAL>(y1 - y0)};
}

// ------------------------------------------------------------ creation
Status GdipCreatePath(GpFillMode brushMode, GpPath** path) {
  GDIP_CHECK(path && (brushMode == FillModeAlternate || brushMode == FillModeWinding));
  // The new object belongs to the caller, who gives it back through GdipDeletePath.
  auto p = new GpPath;
  p->fillMode = brushMode;
  *path = p;
  return Ok;
}

Status GdipCreatePath2(const GpPointF* points, const BYTE* types, INT count, GpFillMode fillMode, GpPath** path) {
  // The count is tested before FinitePoints reads the array, and the order of the && terms ensures
  // that.
  GDIP_CHECK(points && types && path && count >= 0 && FinitePoints(points, count));
  GDIP_CHECK(fillMode == FillModeAlternate || fillMode == FillModeWinding);
  // Held by a unique_ptr until the end, so the path is freed if copying the arrays throws.
  auto p = std::make_unique<GpPath>();
  p->fillMode = fillMode;
  p->points.assign(points, points + count);
  p->types.assign(types, types + count);
  // A path always starts a figure at its first point.
  if (count > 0) p->types[0] = static_cast<BYTE>((p->types[0] & ~PathPointTypePathTypeMask) | PathPointTypeStart);
  // An open last figure can be continued by the next line or arc; a closed one, or an empty path,
  // makes the next shape start afresh.
  p->newFigure = count == 0 || (p->types.back() & PathPointTypeCloseSubpath) != 0;
  *path = p.release();
  return Ok;
}

Status GdipCreatePath2I(const GpPoint* points, const BYTE* types, INT count, GpFillMode fillMode, GpPath** path) {
  // Tested here as well because the conversion uses both values before GdipCreatePath2 can check
  // them.
  GDIP_CHECK(points && count >= 0);
  const std::vector<PointF> f = ToF(points, count);
  return GdipCreatePath2(f.data(), types, count, fillMode, path);
}

Status GdipClonePath(GpPath* path, GpPath** clonePath) { return CloneInto(path, clonePath); }

Status GdipDeletePath(GpPath* path) { return DeleteObject(path); }

Status GdipResetPath(GpPath* path) {
  GDIP_CHECK(path);
  path->points.clear();
  path->types.clear();
  path->newFigure = true;
  // The fill mode returns to alternate even for a path that was created with winding.
  path->fillMode = FillModeAlternate;
  return Ok;
}

// ------------------------------------------------------------ reading
Status GdipGetPointCount(GpPath* path, INT* count) {
  GDIP_CHECK(path && count);
  *count = static_cast<INT>(path->points.size());
  return Ok;
}

Status GdipGetPathTypes(GpPath* path, BYTE* types, INT count) {
  GDIP_CHECK(path && types && count > 0);
  // `count` is the capacity in entries. A larger buffer is fine: only as many entries as the path
  // has are written.
  if (static_cast<size_t>(count) < path->types.size()) return InsufficientBuffer;
  std::copy(path->types.begin(), path->types.end(), types);
  return Ok;
}

Status GdipGetPathPoints(GpPath* path, GpPointF* points, INT count) {
  GDIP_CHECK(path && points && count > 0);
  if (static_cast<size_t>(count) < path->points.size()) return InsufficientBuffer;
  std::copy(path->points.begin(), path->points.end(), points);
  return Ok;
}

Status GdipGetPathPointsI(GpPath* path, GpPoint* points, INT count) {
  GDIP_CHECK(path && points && count > 0);
  if (static_cast<size_t>(count) < path->points.size()) return InsufficientBuffer;
  // lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
  for (size_t i = 0; i < path->points.size(); ++i)
    points[i] = {static_cast<INT>(std::lround(path->points[i].X)), static_cast<INT>(std::lround(path->points[i].Y))};
  return Ok;
}

Status GdipGetPathFillMode(GpPath* path, GpFillMode* fillmode) {
  return Answer(path, fillmode, [](const auto& o) { return o.fillMode; });
}

Status GdipSetPathFillMode(GpPath* path, GpFillMode fillmode) {
  GDIP_CHECK(path && (fillmode == FillModeAlternate || fillmode == FillModeWinding));
  path->fillMode = fillmode;
  return Ok;
}

Status GdipGetPathData(GpPath* path, GpPathData* pathData) {
  GDIP_CHECK(path && pathData && pathData->Points && pathData->Types);
  // Count is the capacity on entry and the number of points on return. A negative value is raised
  // to 0 first, as the cast would otherwise turn it into a huge capacity. The status for a short
  // buffer differs from that of the separate getters.
  if (static_cast<size_t>(std::max(pathData->Count, 0)) < path->points.size()) return OutOfMemory;
  std::copy(path->points.begin(), path->points.end(), pathData->Points);
  std::copy(path->types.begin(), path->types.end(), pathData->Types);
  pathData->Count = static_cast<INT>(path->points.size());
  return Ok;
}

Status GdipGetPathLastPoint(GpPath* path, GpPointF* lastPoint) {
  // An empty path is refused, since back() on an empty vector is undefined.
  GDIP_CHECK(path && lastPoint && !path->points.empty());
  *lastPoint = path->points.back();
  return Ok;
}

// ------------------------------------------------------------ figures
Status GdipStartPathFigure(GpPath* path) {
  GDIP_CHECK(path);
  // Adds no point and leaves the previous figure open; repeated calls have no further effect.
  path->newFigure = true;
  return Ok;
}

Status GdipClosePathFigure(GpPath* path) {
  GDIP_CHECK(path);
  path->CloseFigure();
  return Ok;
}

Status GdipClosePathFigures(GpPath* path) {
  GDIP_CHECK(path);
  // Runs one past the last index so that the final figure is handled too: the point before each
  // start, and the very last point, gets the flag. For Start, Line, Line, Start, Line those are
  // points 2 and 4. An empty path skips the loop.
  for (size_t i = 1; i <= path->types.size(); ++i)
    if (i == path->types.size() || (path->types[i] & PathPointTypePathTypeMask) == PathPointTypeStart)
      path->types[i - 1] |= PathPointTypeCloseSubpath;
  path->newFigure = true;
  return Ok;
}

Status GdipSetPathMarker(GpPath* path) {
  GDIP_CHECK(path);
  // The marker is a flag on the last point present, so on an empty path there is nothing to mark.
  if (!path->types.empty()) path->types.back() |= PathPointTypePathMarker;
  return Ok;
}

Status GdipClearPathMarkers(GpPath* path) {
  GDIP_CHECK(path);
  for (BYTE& t : path->types) t &= static_cast<BYTE>(~PathPointTypePathMarker);
  return Ok;
}

Status GdipReversePath(GpPath* path) {
  GDIP_CHECK(path);
  // Each figure reverses in place; Bézier runs stay Bézier runs.
  const size_t n = path->points.size();
  size_t start = 0;
  // Built in separate arrays because each new entry reads an original one that an in-place swap
  // might already have replaced.
  std::vector<PointF> pts(n);
  std::vector<BYTE> types(n);
  while (start < n) {
    size_t end = start + 1;
    while (end < n && (path->types[end] & PathPointTypePathTypeMask) != PathPointTypeStart) ++end;
    const bool closed = (path->types[end - 1] & PathPointTypeCloseSubpath) != 0;
    for (size_t i = start; i < end; ++i) {
      // For Start A, Line B, Bézier c d E the new points are E d c B A with types Start, three
      // Bézier, Line: the curve from B to E now runs from E to B, and the line comes last.
      const size_t j = start + (end - 1 - i);
      pts[i] = path->points[j];
      // The point at i ends the segment that started at j in the original:
      // its kind is that of the original point j + 1.
      types[i] = i == start ? static_cast<BYTE>(PathPointTypeStart)
                            : static_cast<BYTE>(path->types[j + 1] & PathPointTypePathTypeMask);
    }
    // Moves the close flag to the new last point. The mask above removed all flags, so markers do
    // not survive a reversal.
    if (closed) types[end - 1] |= PathPointTypeCloseSubpath;
    start = end;
  }
  path->points = std::move(pts);
  path->types = std::move(types);
  return Ok;
}

// ------------------------------------------------------------ adding shapes
Status GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2) {
  GDIP_CHECK(path && IsFinite(x1) && IsFinite(y1) && IsFinite(x2) && IsFinite(y2));
  // The first point may merge with the current one, while the second is always added: on an open
  // figure ending at (5,5), the line (5,5)-(9,5) adds one point. A zero-length line in a new
  // figure still gets two.
  path->LineTo({x1, y1});
  path->points.push_back({x2, y2});
  path->types.push_back(PathPointTypeLine);
  return Ok;
}

Status GdipAddPathLineI(GpPath* path, INT x1, INT y1, INT x2, INT y2) {
  return GdipAddPathLine(path, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2),
                         static_cast<REAL>(y2));
}

Status GdipAddPathLine2(GpPath* path, const GpPointF* points, INT count) {
  // A single point is accepted and only moves or joins the figure to it.
  GDIP_CHECK(path && points && count > 0 && FinitePoints(points, count));
  path->LineTo(points[0]);
  for (INT i = 1; i < count; ++i) {
    path->points.push_back(points[i]);
    path->types.push_back(PathPointTypeLine);
  }
  return Ok;
}

Status GdipAddPathLine2I(GpPath* path, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipAddPathLine2(path, f, count); });
}

Status GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
  // A comparison with NaN is false, so a NaN size is already refused here; infinite sizes are
  // caught by the next check.
  GDIP_CHECK(path && width > 0 && height > 0 && IsFinite(startAngle) && IsFinite(sweepAngle));
  GDIP_CHECK(IsFinite(x) && IsFinite(y) && IsFinite(width) && IsFinite(height));
  path->ArcTo(x, y, width, height, startAngle, sweepAngle);
  return Ok;
}

Status GdipAddPathArcI(GpPath* path, INT x, INT y, INT width, INT height, REAL startAngle, REAL sweepAngle) {
  return GdipAddPathArc(path, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                        static_cast<REAL>(height), startAngle, sweepAngle);
}

Status GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
  const PointF all[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  GDIP_CHECK(path && FinitePoints(all, 4));
  path->LineTo({x1, y1});
  path->BezierTo({x2, y2}, {x3, y3}, {x4, y4});
  return Ok;
}

Status GdipAddPathBezierI(GpPath* path, INT x1, INT y1, INT x2, INT y2, INT x3, INT y3, INT x4, INT y4) {
  auto f = [](INT v) { return static_cast<REAL>(v); };
  return GdipAddPathBezier(path, f(x1), f(y1), f(x2), f(y2), f(x3), f(y3), f(x4), f(y4));
}

Status GdipAddPathBeziers(GpPath* path, const GpPointF* points, INT count) {
  // One start point plus three per curve, so valid counts are 4, 7, 10 and so on.
  GDIP_CHECK(path && points && count >= 4 && (count - 1) % 3 == 0 && FinitePoints(points, count));
  path->LineTo(points[0]);
  for (INT i = 1; i + 2 < count; i += 3) path->BezierTo(points[i], points[i + 1], points[i + 2]);
  return Ok;
}

Status GdipAddPathBeziersI(GpPath* path, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipAddPathBeziers(path, f, count); });
}

Status GdipAddPathCurve3(GpPath* path, const GpPointF* points, INT count, INT offset, INT numberOfSegments,
                         REAL tension) {
  GDIP_CHECK(path && points && count >= 2 && offset >= 0 && numberOfSegments >= 1);
  // The last segment ends at point offset + numberOfSegments, which must exist: with 5 points,
  // offset 1 allows at most 3 segments, ending at point 4.
  GDIP_CHECK(offset + numberOfSegments < count && IsFinite(tension) && FinitePoints(points, count));
  CurveToBeziers(*path, std::vector<PointF>(points, points + count), offset, numberOfSegments, tension, false);
  return Ok;
}

Status GdipAddPathCurve2(GpPath* path, const GpPointF* points, INT count, REAL tension) {
  // All checks are left to GdipAddPathCurve3; a count of 1 gives zero segments and is refused
  // there.
  return GdipAddPathCurve3(path, points, count, 0, count - 1, tension);
}

Status GdipAddPathCurve(GpPath* path, const GpPointF* points, INT count) {
  return GdipAddPathCurve2(path, points, count, 0.5f);
}

Status GdipAddPathCurveI(GpPath* path, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipAddPathCurve(path, f, count); });
}

Status GdipAddPathCurve2I(GpPath* path, const GpPoint* points, INT count, REAL tension) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipAddPathCurve2(path, f, count, tension); });
}

Status GdipAddPathCurve3I(GpPath* path, const GpPoint* points, INT count, INT offset, INT numberOfSegments,
                          REAL tension) {
  return WithPointsF(points, count, [&](const PointF* f) {
    return GdipAddPathCurve3(path, f, count, offset, numberOfSegments, tension);
  });
}

Status GdipAddPathClosedCurve2(GpPath* path, const GpPointF* points, INT count, REAL tension) {
  // A closed curve needs three points, where an open one does with two.
  GDIP_CHECK(path && points && count >= 3 && IsFinite(tension) && FinitePoints(points, count));
  path->newFigure = true;
  CurveToBeziers(*path, std::vector<PointF>(points, points + count), 0, count, tension, true);
  return Ok;
}

Status GdipAddPathClosedCurve(GpPath* path, const GpPointF* points, INT count) {
  return GdipAddPathClosedCurve2(path, points, count, 0.5f);
}

Status GdipAddPathClosedCurveI(GpPath* path, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipAddPathClosedCurve(path, f, count); });
}

Status GdipAddPathClosedCurve2I(GpPath* path, const GpPoint* points, INT count, REAL tension) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipAddPathClosedCurve2(path, f, count, tension); });
}

Status GdipAddPathRectangle(GpPath* path, REAL x, REAL y, REAL width, REAL height) {
  GDIP_CHECK(path && IsFinite(x) && IsFinite(y) && IsFinite(width) && IsFinite(height));
  // GDI+ adds nothing for an empty rectangle.
  if (width == 0 || height == 0) return Ok;
  // Negative sizes get this far, as only zero is filtered out above.
  AddRectangleFigure(*path, x, y, width, height);
  return Ok;
}

Status GdipAddPathRectangleI(GpPath* path, INT x, INT y, INT width, INT height) {
  return GdipAddPathRectangle(path, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                              static_cast<REAL>(height));
}

Status GdipAddPathRectangles(GpPath* path, const GpRectF* rects, INT count) {
  GDIP_CHECK(path && rects && count > 0);
  // Each rectangle is checked as it is added, so on a failure the ones before it remain in the
  // path.
  for (INT i = 0; i < count; ++i)
    if (Status s = GdipAddPathRectangle(path, rects[i].X, rects[i].Y, rects[i].Width, rects[i].Height); s != Ok)
      return s;
  return Ok;
}

Status GdipAddPathRectanglesI(GpPath* path, const GpRect* rects, INT count) {
  GDIP_CHECK(path && rects && count > 0);
  // As in the float version, rectangles added before a failing one stay.
  for (INT i = 0; i < count; ++i)
    if (Status s = GdipAddPathRectangleI(path, rects[i].X, rects[i].Y, rects[i].Width, rects[i].Height); s != Ok)
      return s;
  return Ok;
}

Status GdipAddPathEllipse(GpPath* path, REAL x, REAL y, REAL width, REAL height) {
  // Unlike rectangles, an ellipse of zero width or height is still added, as 13 points on a line
  // or in one spot.
  GDIP_CHECK(path && IsFinite(x) && IsFinite(y) && IsFinite(width) && IsFinite(height));
  AddEllipseFigure(*path, x, y, width, height);
  return Ok;
}

Status GdipAddPathEllipseI(GpPath* path, INT x, INT y, INT width, INT height) {
  return GdipAddPathEllipse(path, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                            static_cast<REAL>(height));
}

Status GdipAddPathPie(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
  GDIP_CHECK(path && width > 0 && height > 0 && IsFinite(startAngle) && IsFinite(sweepAngle));
  GDIP_CHECK(IsFinite(x) && IsFinite(y) && IsFinite(width) && IsFinite(height));
  path->newFigure = true;
  // The figure starts at the centre. ArcTo then draws the line out to the arc, and CloseFigure
  // supplies the line back, so no radius is added explicitly.
  path->StartAt({x + width / 2, y + height / 2});
  if (std::fabs(sweepAngle) >= 360) {
    // A full pie is the ellipse alone.
    path->points.pop_back();
    // Both arrays shrink together, and the pending figure makes ArcTo start at the arc itself;
    // otherwise a radius would be drawn into the full ellipse.
    path->types.pop_back();
    path->newFigure = true;
  }
  path->ArcTo(x, y, width, height, startAngle, sweepAngle);
  path->CloseFigure();
  return Ok;
}

Status GdipAddPathPieI(GpPath* path, INT x, INT y, INT width, INT height, REAL startAngle, REAL sweepAngle) {
  return GdipAddPathPie(path, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                        static_cast<REAL>(height), startAngle, sweepAngle);
}

Status GdipAddPathPolygon(GpPath* path, const GpPointF* points, INT count) {
  GDIP_CHECK(path && points && count >= 3 && FinitePoints(points, count));
  path->newFigure = true;
  path->StartAt(points[0]);
  for (INT i = 1; i < count; ++i) {
    // Every vertex is stored, even one equal to its neighbour, so the figure always has `count`
    // points.
    path->points.push_back(points[i]);
    path->types.push_back(PathPointTypeLine);
  }
  path->CloseFigure();
  return Ok;
}

Status GdipAddPathPolygonI(GpPath* path, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipAddPathPolygon(path, f, count); });
}

Status GdipAddPathPath(GpPath* path, const GpPath* addingPath, BOOL connect) {
  GDIP_CHECK(path && addingPath);
  if (addingPath->points.empty()) return Ok;
  const GpPath add = *addingPath;  // the path may be added to itself
  // Joining needs an open figure to continue; after a closed one, `connect` has no effect.
  const bool join = connect && !path->newFigure && !path->points.empty();
  // Taken before the insertion, so it is the index at which the added points begin.
  const size_t first = path->points.size();
  path->points.insert(path->points.end(), add.points.begin(), add.points.end());
  path->types.insert(path->types.end(), add.types.begin(), add.types.end());
  // Turning the added start into a line point creates the connecting line, while its flags are
  // kept. Only the first added figure is joined; later ones keep their own starts.
  if (join) path->types[first] = static_cast<BYTE>((path->types[first] & ~PathPointTypePathTypeMask) | PathPointTypeLine);
  // The end of the combined path is the end of the added one, so its state decides whether the
  // next shape continues the figure.
  path->newFigure = add.newFigure;
  return Ok;
}

// ------------------------------------------------------------ geometry
Status GdipTransformPath(GpPath* path, GpMatrix* matrix) {
  GDIP_CHECK(path);
  // A null matrix leaves the path as it is and still succeeds.
  if (matrix) TransformPoints(matrix->m, path->points);
  return Ok;
}

Status GdipFlattenPath(GpPath* path, GpMatrix* matrix, REAL flatness) {
  // A zero or negative flatness passes and is raised to the minimum in FlattenBezier.
  GDIP_CHECK(path && IsFinite(flatness));
  *path = FlattenedPath(*path, matrix ? &matrix->m : nullptr, flatness);
  return Ok;
}

Status GdipWindingModeOutline(GpPath* path, GpMatrix* matrix, REAL flatness) {
  GDIP_CHECK(path);
  const Status s = GdipFlattenPath(path, matrix, flatness);
  if (s == Ok) path->fillMode = FillModeWinding;
  return s;
}

Status GdipWarpPath(GpPath* path, GpMatrix*, const GpPointF* points, INT count, REAL, REAL, REAL, REAL, WarpMode,
                    REAL) {
  GDIP_CHECK(path && points && count > 0);
  return NotImplemented;
}

Status GdipGetPathWorldBounds(GpPath* path, GpRectF* bounds, const GpMatrix* matrix, const GpPen* pen) {
  GDIP_CHECK(path && bounds);
  // Measured on the flattened curve, so control points do not widen it.
  RectF r = FlattenedBounds(*path, matrix ? &matrix->m : nullptr, 0.25f);
  // An empty path keeps its zero rectangle; widening it would report an area where nothing is
  // drawn.
  if (pen && !path->points.empty()) {
    double reach = PenReach(*pen);
    if (matrix) {
      // The pen grows in world units: scale its reach by the matrix's larger stretch.
      const cairo_matrix_t& m = matrix->m;
      // The lengths of the matrix columns are the stretches along x and y. Scaling by 2 and 3
      // gives 3, so a reach of 1.5 becomes 4.5 and the box grows by 9 in each direction.
      reach *= std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
    }
    r = {static_cast<REAL>(r.X - reach), static_cast<REAL>(r.Y - reach), static_cast<REAL>(r.Width + 2 * reach),
         static_cast<REAL>(r.Height + 2 * reach)};
  }
  *bounds = r;
  return Ok;
}

Status GdipGetPathWorldBoundsI(GpPath* path, GpRect* bounds, const GpMatrix* matrix, const GpPen* pen) {
  GDIP_CHECK(bounds);
  RectF r;
  // Measured into a local, so `bounds` is untouched if the call fails.
  const Status s = GdipGetPathWorldBounds(path, &r, matrix, pen);
  if (s != Ok) return s;
  return EnclosingRect(r, bounds);
}

namespace {

// Winding number and crossing parity of `p` against the flattened figures
// (every figure counts as closed for filling).
bool InsideFlat(const GpPath& flat, PointF p) {
  // Casts a ray from `p` towards larger x and looks at each edge that crosses it: `crossings`
  // counts them, `winding` adds their directions.
  int winding = 0, crossings = 0;
  const size_t n = flat.points.size();
  size_t start = 0;
  while (start < n) {
    size_t end = start + 1;
    while (end < n && (flat.types[end] & PathPointTypePathTypeMask) != PathPointTypeStart) ++end;
    for (size_t i = start; i < end; ++i) {
      // The last point pairs with the figure's first, which supplies the closing edge for open
      // figures too.
      const PointF a = flat.points[i], b = flat.points[i + 1 < end ? i + 1 : start];
      // An end exactly on the ray counts as below it, so a vertex is not counted twice: at y = 5,
      // the edge from y 0 to 5 does not cross but the one from 5 to 10 does. Horizontal edges
      // never pass, so the division below cannot be by zero.
      if ((a.Y <= p.Y) != (b.Y <= p.Y)) {
        const double x = a.X + (p.Y - a.Y) * (static_cast<double>(b.X) - a.X) / (static_cast<double>(b.Y) - a.Y);
        // Strict, so in a box from 0 to 10 a point at x = 0 is inside and one at x = 10 is
        // outside, and boxes side by side do not both claim the shared edge.
        if (x > p.X) {
          ++crossings;
          winding += b.Y > a.Y ? 1 : -1;
        }
      }
    }
    start = end;
  }
  // Inside two nested squares drawn in the same direction, winding is 2 or -2 and crossings is 2:
  // filled in winding mode, a hole in alternate mode.
  return flat.fillMode == FillModeWinding ? winding != 0 : (crossings & 1) != 0;
}

double SegmentDistance(PointF p, PointF a, PointF b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y, len2 = dx * dx + dy * dy;
  // t is the position of the nearest point along the line, 0 at a and 1 at b. A zero-length
  // segment uses a itself and avoids dividing by zero.
  double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
  // Keeps the nearest point on the segment: for (0,0)-(10,0) and p = (13,4), t = 1.3 becomes 1 and
  // the distance is 5, not 4.
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

}  // namespace

// Flattens the whole path on each call, so many tests against one path repeat that work.
bool PathContains(const GpPath& path, PointF p) { return InsideFlat(FlattenedPath(path, nullptr, 0.25f), p); }

// The graphics argument is not used: the point is compared in the path's own coordinates.
Status GdipIsVisiblePathPoint(GpPath* path, REAL x, REAL y, GpGraphics*, BOOL* result) {
  GDIP_CHECK(path && result);
  *result = PathContains(*path, {x, y}) ? TRUE : FALSE;
  return Ok;
}

Status GdipIsVisiblePathPointI(GpPath* path, INT x, INT y, GpGraphics* graphics, BOOL* result) {
  return GdipIsVisiblePathPoint(path, static_cast<REAL>(x), static_cast<REAL>(y), graphics, result);
}

Status GdipIsOutlineVisiblePathPoint(GpPath* path, REAL x, REAL y, GpPen* pen, GpGraphics*, BOOL* result) {
  GDIP_CHECK(path && pen && result);
  const GpPath flat = FlattenedPath(*path, nullptr, 0.25f);
  // Pens thinner than one unit are tested as one unit wide, so a hairline is hit within 0.5 of it.
  // Only the distance counts; caps, joins and dashes have no say.
  const double half = std::max(pen->width, 1.0f) / 2.0;
  bool hit = false;
  const size_t n = flat.points.size();
  size_t figureStart = 0;
  for (size_t i = 0; i < n && !hit; ++i) {
    if ((flat.types[i] & PathPointTypePathTypeMask) == PathPointTypeStart) figureStart = i;
    // The last point of a figure has no following segment. It gets the closing edge only when
    // flagged closed, unlike InsideFlat, which closes every figure; a figure of a single open
    // point is tested as a dot.
    const bool last = i + 1 >= n || (flat.types[i + 1] & PathPointTypePathTypeMask) == PathPointTypeStart;
    if (!last)
      hit = SegmentDistance({x, y}, flat.points[i], flat.points[i + 1]) <= half;
    else if (flat.types[i] & PathPointTypeCloseSubpath)
      hit = SegmentDistance({x, y}, flat.points[i], flat.points[figureStart]) <= half;
    else if (i == figureStart)
      hit = SegmentDistance({x, y}, flat.points[i], flat.points[i]) <= half;
  }
  *result = hit ? TRUE : FALSE;
  return Ok;
}

Status GdipIsOutlineVisiblePathPointI(GpPath* path, INT x, INT y, GpPen* pen, GpGraphics* graphics, BOOL* result) {
  return GdipIsOutlineVisiblePathPoint(path, static_cast<REAL>(x), static_cast<REAL>(y), pen, graphics, result);
}

}  // namespace qb::gdiplus
