// Pens of the flat API and stroking with them: widths, caps (flat, square,
// round, triangle and the anchors), dash caps, joins, miter limits, dash
// patterns in pen widths and pen transforms, drawn through cairo's stroker.
#include <algorithm>
#include <array>

#include "platform/gdiplus/GdipInternal.h"

namespace qb::gdiplus {

namespace {

// UnitDisplay lies inside the accepted range and is the one value there that a pen refuses.
bool ValidPenUnit(Unit u) { return u >= UnitWorld && u <= UnitMillimeter && u != UnitDisplay; }

// The caps form two separate ranges, plain shapes and anchors, with LineCapCustom on its own, so a
// number that falls in the gap between the ranges is refused.
bool ValidCap(LineCap c) {
  return (c >= LineCapFlat && c <= LineCapTriangle) || (c >= LineCapNoAnchor && c <= LineCapArrowAnchor) ||
         c == LineCapCustom;
}

bool ValidDashCap(DashCap c) { return c == DashCapFlat || c == DashCapRound || c == DashCapTriangle; }

// Lengths alternate drawn and skipped, counted in pen widths; StrokePath multiplies them by the
// width, so a DashStyleDash pen of width 2 draws 6 units and skips 2. Solid has no pattern and
// answers an empty list, which StrokePath takes as not dashed.
std::vector<REAL> StyleDashes(DashStyle style) {
  switch (style) {
    case DashStyleDash: return {3, 1};
    case DashStyleDot: return {1, 1};
    case DashStyleDashDot: return {3, 1, 1, 1};
    case DashStyleDashDotDot: return {3, 1, 1, 1, 1, 1};
    default: return {};
  }
}

// The caps that cairo's stroker can draw by itself. StrokePath relies on this to decide whether
// one cairo cap can serve both ends.
bool BasicCap(LineCap c) { return c == LineCapFlat || c == LineCapSquare || c == LineCapRound; }

// Any cap without a cairo counterpart becomes butt, so the stroke ends exactly at the point and
// AddCapShape can add the rest.
cairo_line_cap_t CairoCap(LineCap c) {
  switch (c) {
    case LineCapSquare: return CAIRO_LINE_CAP_SQUARE;
    case LineCapRound: return CAIRO_LINE_CAP_ROUND;
    default: return CAIRO_LINE_CAP_BUTT;
  }
}

cairo_line_join_t CairoJoin(LineJoin j) {
  switch (j) {
    case LineJoinBevel: return CAIRO_LINE_JOIN_BEVEL;
    case LineJoinRound: return CAIRO_LINE_JOIN_ROUND;
    default: return CAIRO_LINE_JOIN_MITER;  // miter beyond the limit is bevelled, as MiterClipped
  }
}

// The shape of a cap at `p`, the line leaving the figure in direction
// (dx, dy) (a unit vector pointing away from the line), for width w.
void AddCapShape(cairo_t* cr, LineCap cap, double px, double py, double dx, double dy, double w) {
  // The normal (nx, ny) is the direction turned by a quarter. The plain caps are built from the
  // half width h and match the line's breadth, while the anchors use the full w and come out twice
  // as broad as the line.
  const double h = w / 2, nx = -dy, ny = dx;
  // Each polygon starts with its own move and is closed, so several caps can gather in one cairo
  // path and be filled together by the caller.
  auto poly = [&](std::initializer_list<std::pair<double, double>> pts) {
    bool first = true;
    for (auto [x, y] : pts) {
      if (first)
        cairo_move_to(cr, x, y), first = false;
      else
        cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
  };
  switch (cap) {
    case LineCapSquare:
      poly({{px + nx * h, py + ny * h}, {px + nx * h + dx * h, py + ny * h + dy * h},
            {px - nx * h + dx * h, py - ny * h + dy * h}, {px - nx * h, py - ny * h}});
      break;
    case LineCapRound:
      // Without a new sub-path cairo_arc would draw a line from the current point, left by an
      // earlier cap, to the start of the circle.
      cairo_new_sub_path(cr);
      cairo_arc(cr, px, py, h, 0, 2 * 3.14159265358979323846);
      cairo_close_path(cr);
      break;
    case LineCapTriangle: poly({{px + nx * h, py + ny * h}, {px + dx * h, py + dy * h}, {px - nx * h, py - ny * h}}); break;
    case LineCapSquareAnchor:
      // A square of side 2w centred on the end point. Its corners lie w times the root of 2 away,
      // the farthest of all the shapes here, and PenReach allows for exactly that.
      poly({{px + (nx + dx) * w, py + (ny + dy) * w}, {px + (-nx + dx) * w, py + (-ny + dy) * w},
            {px + (-nx - dx) * w, py + (-ny - dy) * w}, {px + (nx - dx) * w, py + (ny - dy) * w}});
      break;
    case LineCapRoundAnchor:
      cairo_new_sub_path(cr);
      cairo_arc(cr, px, py, w, 0, 2 * 3.14159265358979323846);
      cairo_close_path(cr);
      break;
    case LineCapDiamondAnchor:
      poly({{px + dx * w, py + dy * w}, {px + nx * w, py + ny * w}, {px - dx * w, py - dy * w}, {px - nx * w, py - ny * w}});
      break;
    case LineCapArrowAnchor:
      // The tip lies w beyond the end point and the base w behind it, 2w broad, so the arrow
      // covers the last stretch of the line.
      poly({{px + dx * w, py + dy * w}, {px - dx * w + nx * w, py - dy * w + ny * w},
            {px - dx * w - nx * w, py - dy * w - ny * w}});
      break;
    // Flat, LineCapNoAnchor and LineCapCustom add no shape.
    default: break;
  }
}

// Adds the start and end cap shapes of every open figure, except those the
// stroke already drew (`applied`).
void AddFigureCaps(cairo_t* cr, const GpPath& path, const GpPen& pen, double w, LineCap applied) {
  // Flattening turns curves into short chords, so the direction at an end can be read from
  // neighbouring points whatever the segment type.
  const GpPath flat = FlattenedPath(path, nullptr, 0.1f);
  const size_t n = flat.points.size();
  size_t start = 0;
  while (start < n) {
    // Figures are the runs from one start point to the next; `end` is one past the figure's last
    // point.
    size_t end = start + 1;
    while (end < n && (flat.types[end] & PathPointTypePathTypeMask) != PathPointTypeStart) ++end;
    const bool closed = (flat.types[end - 1] & PathPointTypeCloseSubpath) != 0;
    // A closed figure has no ends, and a single point has no direction for a cap to face.
    if (!closed && end - start >= 2) {
      // Walks inward from an end point until it meets a point that differs from it, and answers
      // the unit vector from there to the end, which points away from the line. Repeated points
      // are stepped over. It answers false when the whole figure lies on one spot, and then no cap
      // is drawn. The limit is tested before each step, so the index never leaves the figure.
      auto direction = [&](size_t from, int step, double& dx, double& dy) {
        const PointF p = flat.points[from];
        for (size_t i = from;;) {
          if (step < 0 ? i == start : i + 1 == end) return false;
          i = step < 0 ? i - 1 : i + 1;
          dx = p.X - flat.points[i].X, dy = p.Y - flat.points[i].Y;
          const double len = std::hypot(dx, dy);
          if (len > 1e-9) {
            dx /= len, dy /= len;
            return true;
          }
        }
      };
      double dx, dy;
      // The start looks forward and the end looks backward, each into the figure. A cap equal to
      // `applied` is already part of the stroke.
      if (pen.startCap != applied && direction(start, +1, dx, dy))
        AddCapShape(cr, pen.startCap, flat.points[start].X, flat.points[start].Y, dx, dy, w);
      if (pen.endCap != applied && direction(end - 1, -1, dx, dy))
        AddCapShape(cr, pen.endCap, flat.points[end - 1].X, flat.points[end - 1].Y, dx, dy, w);
    }
    start = end;
  }
}

// LineJoinMiter cuts a miter longer than the limit at the limit (cairo, like
// LineJoinMiterClipped, bevels it). For each such corner this answers the
// piece between the bevel and the cut: the stroke's bevel plus the piece is
// GDI+'s clipped miter.
std::vector<std::array<PointF, 4>> ClippedMiters(const GpPath& path, const GpPen& pen, double w) {
  std::vector<std::array<PointF, 4>> out;
  // Corners only occur where segments meet: the tangents there are the
  // directions to the neighbouring points (control points of Béziers), so
  // the path's own points suffice, without flattening.
  const double h = w / 2, limit = std::max<double>(pen.miterLimit, 1);
  const size_t n = path.points.size();
  size_t start = 0;
  while (start < n) {
    size_t end = start + 1;
    while (end < n && (path.types[end] & PathPointTypePathTypeMask) != PathPointTypeStart) ++end;
    const bool closed = (path.types[end - 1] & PathPointTypeCloseSubpath) != 0;
    // The figure's distinct points, marking those that end a segment.
    std::vector<PointF> pts;
    // Runs parallel to `pts`: true for a point where a segment ends. Bézier control points stay in
    // the list, since they give the tangents, but are no corners themselves.
    std::vector<bool> anchor;
    int bezierRun = 0;
    for (size_t i = start; i < end; ++i) {
      const bool bezier = (path.types[i] & PathPointTypePathTypeMask) == PathPointTypeBezier;
      // Bézier points come in threes, two controls and then the end point, so every third one of a
      // run is an anchor. A point of another type resets the count.
      bezierRun = bezier ? bezierRun + 1 : 0;
      const bool isAnchor = !bezier || bezierRun % 3 == 0;
      const PointF q = path.points[i];
      // Coinciding points are merged, because a neighbour at distance zero would give a division
      // by zero below. The merged point stays an anchor if either one was, so a control point
      // lying on its end point doesn't hide the corner.
      if (!pts.empty() && std::hypot(q.X - pts.back().X, q.Y - pts.back().Y) <= 1e-6) {
        anchor.back() = anchor.back() || isAnchor;
        continue;
      }
      pts.push_back(q);
      anchor.push_back(isAnchor);
    }
    // A closed figure may repeat its first point at the end. Dropping the repeat lets the
    // wrap-around below find the true neighbour.
    if (closed && pts.size() > 2 && std::hypot(pts[0].X - pts.back().X, pts[0].Y - pts.back().Y) <= 1e-6) {
      pts.pop_back();
      anchor.pop_back();
    }
    const size_t m = pts.size();
    for (size_t i = 0; m >= 3 && i < m; ++i) {
      // The first and last points of an open figure have caps, not joins. In a closed figure they
      // are corners like the others, with neighbours taken modulo m.
      if (!anchor[i] || (!closed && (i == 0 || i == m - 1))) continue;
      const PointF p = pts[i], prev = pts[(i + m - 1) % m], next = pts[(i + 1) % m];
      double d0x = p.X - prev.X, d0y = p.Y - prev.Y, d1x = next.X - p.X, d1y = next.Y - p.Y;
      const double l0 = std::hypot(d0x, d0y), l1 = std::hypot(d1x, d1y);
      d0x /= l0, d0y /= l0, d1x /= l1, d1y /= l1;
      const double cross = d0x * d1y - d0y * d1x;
      // Segments that run straight on have no miter, and for those that turn right back the tip
      // would lie infinitely far away.
      if (std::fabs(cross) < 1e-9) continue;
      // The angle between the two segments as seen from inside the corner: near pi for an almost
      // straight line, near 0 for a spike. The clamp keeps rounding from pushing the cosine
      // outside what acos accepts.
      const double theta = std::acos(std::clamp(-(d0x * d1x + d0y * d1y), -1.0, 1.0));
      // Miter length over line width, the measure the limit is given in. A right angle gives 1 /
      // sin 45° = 1.41; a limit of 10 is passed once the angle falls below about 11.5 degrees.
      const double ratio = 1 / std::sin(theta / 2);
      // Up to the limit cairo draws the full miter itself and nothing has to be added.
      if (!(ratio > limit)) continue;
      // The sign of the turn selects the outer side of the corner, the one where the miter lies.
      const double side = cross > 0 ? -1 : 1;
      // (ax, ay) and (bx, by) are the outer edge's ends of the incoming and outgoing segment,
      // which makes the line between them cairo's bevel.
      const double ax = p.X - d0y * h * side, ay = p.Y + d0x * h * side;
      const double bx = p.X - d1y * h * side, by = p.Y + d1x * h * side;
      // The sum of both offsets points along the bisector, outward from the corner.
      double ux = ax + bx - 2 * p.X, uy = ay + by - 2 * p.Y;
      const double ul = std::hypot(ux, uy);
      if (ul < 1e-12) continue;
      ux /= ul, uy /= ul;
      // The uncut miter's tip, h * ratio from the corner along the bisector.
      const double tipX = p.X + ux * h * ratio, tipY = p.Y + uy * h * ratio;
      // The distance from the corner to the bevel, measured along the bisector.
      const double pa = (ax - p.X) * ux + (ay - p.Y) * uy;
      // The share of the way from the bevel to the tip at which the cut lies. With h = 1, limit 1
      // and a right angle, pa is 0.707 and the tip is at 1.414, so t = 0.293 / 0.707 = 0.41. As
      // the limit is at least 1 and below the ratio here, t stays between 0 and 1.
      const double t = (h * limit - pa) / (h * ratio - pa);
      auto at = [&](double x, double y) {
        return PointF{static_cast<REAL>(x + t * (tipX - x)), static_cast<REAL>(y + t * (tipY - y))};
      };
      // The corners go round the piece in order: bevel end, cut, cut, other bevel end. StrokePath
      // can therefore fill it as a plain polygon.
      out.push_back({PointF{static_cast<REAL>(ax), static_cast<REAL>(ay)}, at(ax, ay), at(bx, by),
                     PointF{static_cast<REAL>(bx), static_cast<REAL>(by)}});
    }
    start = end;
  }
  return out;
}

}  // namespace

// An upper bound for how far ink can lie from the path, in the pen's own units: half the width
// times the worst factor of join and caps. Widths below 1 count as 1, which also serves the
// hairline. A miter pen of width 4 with limit 10 answers 4 / 2 * 10 = 20, whether or not the path
// has such a corner.
REAL PenReach(const GpPen& pen) {
  double k = 1;
  if (pen.lineJoin == LineJoinMiter || pen.lineJoin == LineJoinMiterClipped) k = std::max<double>(k, pen.miterLimit);
  for (LineCap c : {pen.startCap, pen.endCap}) {
    if (c == LineCapSquare) k = std::max(k, std::sqrt(2.0));
    // An anchor corner lies w times the root of 2 out, which is twice that root in half widths.
    if (c & LineCapAnchorMask) k = std::max(k, 2 * std::sqrt(2.0));
  }
  return static_cast<REAL>(std::max<double>(pen.width, 1) / 2 * k);
}

// Draws in one of two ways. If cairo can make the whole stroke, the brush is the source and the
// path is stroked directly. If caps or miter pieces must be added, stroke and shapes are first
// united in an alpha group and the brush is then laid through it once; drawn one after another, a
// half-transparent brush would show darker overlaps.
Status StrokePath(GpGraphics* g, const GpPen* pen, const GpPath& path) {
  const BrushImpl* brush = Impl(pen->brush.get());
  if (!brush) return InvalidParameter;
  // With a recorder the call is handed on before any drawing starts, and an empty clip makes it a
  // successful no-op.
  if (g->recorder && !path.points.empty()) return g->s.clipEmpty ? Ok : g->recorder->Stroke(*g, *pen, path);
  if (path.points.empty()) return Ok;
  // The stroke's ink: the path's points widened by twice the pen's reach
  // (as the cap and miter group below), under the pen transform's stretch.
  const cairo_matrix_t device = g->DeviceMatrix();
  RectF ink = PointBounds(path.points, &device);
  {
    cairo_matrix_t m = device;
    if (pen->width > 0 && !IsIdentity(pen->transform)) cairo_matrix_multiply(&m, &pen->transform, &device);
    // The longer image of the two unit axes. Under shear the true stretch can exceed it by at most
    // the root of 2, which the doubling in the next step covers.
    const double stretch = pen->width > 0 ? std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy)) : 1;
    // For a miter pen of width 4 and limit 10 at a scale of 2 this is 20 * 2 * 2 + 2 = 82 pixels
    // on each side.
    const double r = PenReach(*pen) * stretch * 2 + 2;
    ink = {static_cast<REAL>(ink.X - r), static_cast<REAL>(ink.Y - r), static_cast<REAL>(ink.Width + 2 * r),
           static_cast<REAL>(ink.Height + 2 * r)};
  }
  // A false answer ends the call as a success with nothing drawn. Once it has answered true, each
  // way out below passes through EndDraw.
  if (!BeginDraw(g, &ink)) return Ok;
  cairo_t* cr = g->cr;
  cairo_matrix_t world;
  // Kept because the matrix is changed for the pen further down and has to return to this one for
  // the added shapes and the brush.
  cairo_get_matrix(cr, &world);
  // A pen of width 0 draws one device pixel wide whatever the transform.
  const bool hairline = pen->width <= 0;
  double w = hairline ? 1 : pen->width;
  // How far the stroke reaches from the path, in device pixels.
  cairo_matrix_t strokeMatrix = world;
  if (hairline)
    cairo_matrix_init_identity(&strokeMatrix);
  else if (!IsIdentity(pen->transform))
    cairo_matrix_multiply(&strokeMatrix, &pen->transform, &world);
  // The root of the sum of squares of all four coefficients is never less than the matrix's
  // largest stretch, so `reach` doesn't come out too small under rotation or shear.
  const double scale = std::hypot(std::hypot(strokeMatrix.xx, strokeMatrix.yx), std::hypot(strokeMatrix.xy, strokeMatrix.yy));
  const double reach = PenReach(*pen) * (hairline ? 1 : scale);

  // Appended while the world matrix is set. Cairo transforms points as they are added, so the pen
  // transform applied later bends only the pen's outline and not the path.
  AppendVisiblePath(cr, path, reach);
  const bool dashed = pen->dashStyle != DashStyleSolid && !pen->dashes.empty();
  // The cap cairo puts on every end it draws: the dash cap for dashed pens,
  // else the pen's cap when both ends share a kind cairo knows.
  LineCap applied = LineCapFlat;
  // A dashed pen gives its dash cap to every dash, the outer ends included, so start and end caps
  // of another kind must come as added shapes. For a solid pen with a round start and an arrow
  // end, `applied` stays flat and both caps are added.
  if (dashed)
    applied = pen->dashCap == DashCapRound ? LineCapRound : LineCapFlat;
  else if (pen->startCap == pen->endCap && BasicCap(pen->startCap))
    applied = pen->startCap;
  // Ends whose cap differs get their own shape, unioned with the stroke.
  auto extra = [&](LineCap c) { return c != applied && c != LineCapFlat && c != LineCapNoAnchor && c != LineCapCustom; };
  const bool needCaps = extra(pen->startCap) || extra(pen->endCap);
  // Over-long miters of LineJoinMiter pens are cut at the limit (solid pens
  // without a pen transform; dashed pens keep cairo's bevel).
  std::vector<std::array<PointF, 4>> miters;
  if (pen->lineJoin == LineJoinMiter && !dashed && !hairline && IsIdentity(pen->transform))
    miters = ClippedMiters(path, *pen, w);
  const bool extraShapes = needCaps || !miters.empty();
  cairo_pattern_t* mask = nullptr;
  if (extraShapes) {
    // The group only needs the stroke's extent.
    double x0, y0, x1, y1;
    GpPath probe = path;
    TransformPoints(world, probe.points);
    const RectF r = PointBounds(probe.points, nullptr);
    const double groupReach = (hairline ? 1 : PenReach(*pen) * std::max(std::hypot(world.xx, world.yx), std::hypot(world.xy, world.yy))) * 2 + 2;
    x0 = r.X - groupReach, y0 = r.Y - groupReach, x1 = r.X + r.Width + groupReach, y1 = r.Y + r.Height + groupReach;
    // Matched by the cairo_restore after the mask is drawn, which also removes the clip set here.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    // The current path is not part of the saved state; without this the path appended above would
    // join the clip rectangle.
    cairo_new_path(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    cairo_set_matrix(cr, &world);
    // cairo_clip has consumed the current path, so the path is appended a second time, again under
    // the world matrix.
    AppendVisiblePath(cr, path, reach);
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    // Only coverage counts in the group, so it is drawn opaque; the brush's colour and alpha come
    // in with the mask.
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  } else if (!brush->SetSource(cr, g)) {
    EndDraw(g);
    return Ok;
  }
  // Path and, when drawing directly, source are in place before the matrix changes. Line width and
  // dashes are read under the matrix in force at the stroke, so from here on the change affects
  // the pen alone: device pixels for a hairline, the pen transform for others.
  if (hairline)
    cairo_identity_matrix(cr);
  else if (!IsIdentity(pen->transform))
    cairo_transform(cr, &pen->transform);
  cairo_set_line_width(cr, w);
  cairo_set_line_join(cr, CairoJoin(pen->lineJoin));
  cairo_set_miter_limit(cr, std::max<double>(pen->miterLimit, 1));
  if (dashed) {
    std::vector<double> d(pen->dashes.size());
    // From pen widths to units of the line: {3, 1, 1, 1} at width 2 becomes {6, 2, 2, 2}. The
    // offset is scaled the same way.
    for (size_t i = 0; i < d.size(); ++i) d[i] = pen->dashes[i] * w;
    cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), pen->dashOffset * w);
  }
  cairo_set_line_cap(cr, CairoCap(applied));
  cairo_stroke(cr);
  if (extraShapes) {
    // Miter pieces and caps are computed in the path's coordinates, so the pen transform or the
    // hairline's identity must be undone first.
    cairo_set_matrix(cr, &world);
    cairo_set_dash(cr, nullptr, 0, 0);
    // Each piece is filled by itself, so pieces that overlap add up whatever way round their
    // corners run.
    for (const auto& q : miters) {
      cairo_move_to(cr, q[0].X, q[0].Y);
      for (int k = 1; k < 4; ++k) cairo_line_to(cr, q[k].X, q[k].Y);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    if (needCaps && hairline) {
      // Caps of a hairline are one device pixel wide: work in device space.
      GpPath device = path;
      TransformPoints(world, device.points);
      cairo_identity_matrix(cr);
      // The points are already in device space, hence the identity matrix and the width of 1.
      AddFigureCaps(cr, device, *pen, 1, applied);
    } else if (needCaps) {
      AddFigureCaps(cr, path, *pen, w, applied);
    }
    // Even-odd would cut a hole where two caps overlap; with the winding rule, caps running the
    // same way round unite.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    mask = cairo_pop_group(cr);
    // The group's pattern carries the matrix of the push (the world): it is
    // laid in device space, where it is masked with.
    const cairo_matrix_t device = IdentityMatrix();
    cairo_pattern_set_matrix(mask, &device);
    cairo_set_matrix(cr, &world);
    // The source is set under the world matrix and the mask applied under the identity, so the
    // brush keeps its place in the world. If the brush gives no source, nothing is painted, but
    // the mask is still freed and the state restored.
    if (brush->SetSource(cr, g)) {
      cairo_identity_matrix(cr);
      cairo_mask(cr, mask);
    }
    cairo_pattern_destroy(mask);
    cairo_restore(cr);
  }
  EndDraw(g);
  return Ok;
}

// ------------------------------------------------------------ creation
Status GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
  // A width of 0 is valid and means the hairline of StrokePath. The finite test keeps infinities
  // and NaN out of the later arithmetic.
  GDIP_CHECK(pen && IsFinite(width) && width >= 0 && ValidPenUnit(unit));
  auto p = std::make_unique<GpPen>();
  GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(color, &brush);
  p->brush.reset(brush);
  p->width = width;
  p->unit = unit;
  *pen = p.release();
  return Ok;
}

Status GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen) {
  GDIP_CHECK(brush && Impl(brush) && pen && IsFinite(width) && width >= 0 && ValidPenUnit(unit));
  auto p = std::make_unique<GpPen>();
  // The pen owns a clone, so the caller keeps its own brush and remains the one to delete it.
  p->brush.reset(Impl(brush)->Clone());
  p->width = width;
  p->unit = unit;
  *pen = p.release();
  return Ok;
}

Status GdipClonePen(GpPen* pen, GpPen** clonepen) {
  GDIP_CHECK(pen && clonepen);
  // Copied member by member, with the brush cloned so that the two pens can be recoloured and
  // deleted independently. A member added to GpPen has to be added here too, or clones silently
  // get its default.
  auto p = std::make_unique<GpPen>();
  p->width = pen->width;
  p->unit = pen->unit;
  p->startCap = pen->startCap;
  p->endCap = pen->endCap;
  p->dashCap = pen->dashCap;
  p->lineJoin = pen->lineJoin;
  p->miterLimit = pen->miterLimit;
  p->alignment = pen->alignment;
  p->dashStyle = pen->dashStyle;
  p->dashOffset = pen->dashOffset;
  p->dashes = pen->dashes;
  p->compound = pen->compound;
  p->transform = pen->transform;
  p->brush.reset(Impl(pen->brush.get())->Clone());
  *clonepen = p.release();
  return Ok;
}

Status GdipDeletePen(GpPen* pen) { return DeleteObject(pen); }

// ------------------------------------------------------------ properties
Status GdipSetPenWidth(GpPen* pen, REAL width) {
  GDIP_CHECK(pen && IsFinite(width) && width >= 0);
  pen->width = width;
  return Ok;
}

Status GdipGetPenWidth(GpPen* pen, REAL* width) {
  return Answer(pen, width, [](const auto& o) { return o.width; });
}

Status GdipSetPenUnit(GpPen* pen, GpUnit unit) {
  GDIP_CHECK(pen && ValidPenUnit(unit));
  pen->unit = unit;
  return Ok;
}

Status GdipGetPenUnit(GpPen* pen, GpUnit* unit) {
  return Answer(pen, unit, [](const auto& o) { return o.unit; });
}

Status GdipSetPenLineCap197819(GpPen* pen, GpLineCap startCap, GpLineCap endCap, GpDashCap dashCap) {
  // All three values are tested before the first is stored, so a bad one leaves the pen as it was.
  GDIP_CHECK(pen && ValidCap(startCap) && ValidCap(endCap) && ValidDashCap(dashCap));
  pen->startCap = startCap;
  pen->endCap = endCap;
  pen->dashCap = dashCap;
  return Ok;
}

Status GdipSetPenStartCap(GpPen* pen, GpLineCap startCap) {
  GDIP_CHECK(pen && ValidCap(startCap));
  pen->startCap = startCap;
  return Ok;
}

Status GdipSetPenEndCap(GpPen* pen, GpLineCap endCap) {
  GDIP_CHECK(pen && ValidCap(endCap));
  pen->endCap = endCap;
  return Ok;
}

Status GdipSetPenDashCap197819(GpPen* pen, GpDashCap dashCap) {
  GDIP_CHECK(pen && ValidDashCap(dashCap));
  pen->dashCap = dashCap;
  return Ok;
}

Status GdipGetPenStartCap(GpPen* pen, GpLineCap* startCap) {
  return Answer(pen, startCap, [](const auto& o) { return o.startCap; });
}

Status GdipGetPenEndCap(GpPen* pen, GpLineCap* endCap) {
  return Answer(pen, endCap, [](const auto& o) { return o.endCap; });
}

Status GdipGetPenDashCap197819(GpPen* pen, GpDashCap* dashCap) {
  return Answer(pen, dashCap, [](const auto& o) { return o.dashCap; });
}

Status GdipSetPenLineJoin(GpPen* pen, GpLineJoin lineJoin) {
  GDIP_CHECK(pen && lineJoin >= LineJoinMiter && lineJoin <= LineJoinMiterClipped);
  pen->lineJoin = lineJoin;
  return Ok;
}

Status GdipGetPenLineJoin(GpPen* pen, GpLineJoin* lineJoin) {
  return Answer(pen, lineJoin, [](const auto& o) { return o.lineJoin; });
}

// Custom caps are not provided: no flat function creates one.
Status GdipSetPenCustomStartCap(GpPen* pen, GpCustomLineCap* customCap) {
  GDIP_CHECK(pen && customCap);
  return NotImplemented;
}

Status GdipGetPenCustomStartCap(GpPen* pen, GpCustomLineCap** customCap) {
  GDIP_CHECK(pen && customCap);
  return NotImplemented;
}

Status GdipSetPenCustomEndCap(GpPen* pen, GpCustomLineCap* customCap) {
  GDIP_CHECK(pen && customCap);
  return NotImplemented;
}

Status GdipGetPenCustomEndCap(GpPen* pen, GpCustomLineCap** customCap) {
  GDIP_CHECK(pen && customCap);
  return NotImplemented;
}

Status GdipSetPenMiterLimit(GpPen* pen, REAL miterLimit) {
  GDIP_CHECK(pen && IsFinite(miterLimit));
  // Smaller limits are raised rather than refused: 0.5 is stored, and later answered, as 1.
  pen->miterLimit = std::max(miterLimit, 1.0f);
  return Ok;
}

Status GdipGetPenMiterLimit(GpPen* pen, REAL* miterLimit) {
  return Answer(pen, miterLimit, [](const auto& o) { return o.miterLimit; });
}

Status GdipSetPenMode(GpPen* pen, GpPenAlignment penMode) {
  GDIP_CHECK(pen && (penMode == PenAlignmentCenter || penMode == PenAlignmentInset));
  pen->alignment = penMode;
  return Ok;
}

Status GdipGetPenMode(GpPen* pen, GpPenAlignment* penMode) {
  return Answer(pen, penMode, [](const auto& o) { return o.alignment; });
}

static cairo_matrix_t* TransformOf(GpPen* pen) { return pen ? &pen->transform : nullptr; }
// Nothing to refresh: StrokePath reads the pen's transform anew at each stroke.
static void TransformChanged(GpPen*) {}

GDIP_TRANSFORM_OPERATIONS(Pen, GpPen)

Status GdipSetPenTransform(GpPen* pen, GpMatrix* matrix) { return SetTransformOf(pen, matrix); }

Status GdipSetPenColor(GpPen* pen, ARGB argb) {
  GDIP_CHECK(pen);
  // A solid brush is recoloured in place, which touches no other pen since each holds its own
  // brush. Any other kind is replaced by a new solid one.
  if (auto* solid = dynamic_cast<GpSolidFillImpl*>(pen->brush.get())) {
    solid->color = argb;
    return Ok;
  }
  GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(argb, &brush);
  pen->brush.reset(brush);
  return Ok;
}

Status GdipGetPenColor(GpPen* pen, ARGB* argb) {
  GDIP_CHECK(pen && argb);
  const auto* solid = dynamic_cast<const GpSolidFillImpl*>(pen->brush.get());
  // Only a solid brush has one colour to answer; for other kinds the call fails and `argb` is left
  // alone.
  GDIP_CHECK(solid);
  *argb = solid->color;
  return Ok;
}

Status GdipSetPenBrushFill(GpPen* pen, GpBrush* brush) {
  GDIP_CHECK(pen && brush && Impl(brush));
  pen->brush.reset(Impl(brush)->Clone());
  return Ok;
}

Status GdipGetPenBrushFill(GpPen* pen, GpBrush** brush) {
  GDIP_CHECK(pen && brush);
  // The caller gets a clone to delete itself, and changes to it don't reach the pen.
  return GdipCloneBrush(pen->brush.get(), brush);
}

// The cast works because GDI+ numbers its pen types like the brush types they stand for.
Status GdipGetPenFillType(GpPen* pen, GpPenType* type) {
  GDIP_CHECK(pen && type);
  *type = static_cast<PenType>(pen->brush->Type);
  return Ok;
}

Status GdipGetPenDashStyle(GpPen* pen, GpDashStyle* dashstyle) {
  return Answer(pen, dashstyle, [](const auto& o) { return o.dashStyle; });
}

Status GdipSetPenDashStyle(GpPen* pen, GpDashStyle dashstyle) {
  GDIP_CHECK(pen && dashstyle >= DashStyleSolid && dashstyle <= DashStyleCustom);
  pen->dashStyle = dashstyle;
  // A predefined style replaces the pattern, and solid empties it. Custom keeps the one in place,
  // so going from DashStyleDash to DashStyleCustom still leaves {3, 1}.
  if (dashstyle != DashStyleCustom) pen->dashes = StyleDashes(dashstyle);
  // An empty pattern would be stroked as a solid line, so a custom style set on a pen without one
  // starts with equal dashes and gaps.
  if (dashstyle == DashStyleCustom && pen->dashes.empty()) pen->dashes = {1, 1};
  return Ok;
}

Status GdipGetPenDashOffset(GpPen* pen, REAL* offset) {
  return Answer(pen, offset, [](const auto& o) { return o.dashOffset; });
}

Status GdipSetPenDashOffset(GpPen* pen, REAL offset) {
  GDIP_CHECK(pen && IsFinite(offset));
  pen->dashOffset = offset;
  return Ok;
}

Status GdipGetPenDashCount(GpPen* pen, INT* count) {
  GDIP_CHECK(pen && count);
  *count = static_cast<INT>(pen->dashes.size());
  return Ok;
}

Status GdipSetPenDashArray(GpPen* pen, const REAL* dash, INT count) {
  GDIP_CHECK(pen && dash && count > 0);
  double total = 0;
  for (INT i = 0; i < count; ++i) {
    // The pen is written only after the whole array has passed, so a bad entry halfway leaves the
    // old pattern intact.
    GDIP_CHECK(IsFinite(dash[i]) && dash[i] >= 0);
    total += dash[i];
  }
  // Single zeros are allowed, but cairo treats a pattern of nothing but zeros as an error that
  // stops all further drawing on the context.
  GDIP_CHECK(total > 0);
  pen->dashes.assign(dash, dash + count);
  // Storing an array also switches the style, so the caller needn't set DashStyleCustom as well.
  pen->dashStyle = DashStyleCustom;
  return Ok;
}

Status GdipGetPenDashArray(GpPen* pen, REAL* dash, INT count) {
  GDIP_CHECK(pen && dash && count > 0);
  // `count` is the room in the caller's array. A larger one is fine and the surplus entries stay
  // untouched; a DashStyleDashDot pen needs at least 4.
  if (static_cast<size_t>(count) < pen->dashes.size()) return InvalidParameter;
  std::copy(pen->dashes.begin(), pen->dashes.end(), dash);
  return Ok;
}

Status GdipGetPenCompoundCount(GpPen* pen, INT* count) {
  GDIP_CHECK(pen && count);
  *count = static_cast<INT>(pen->compound.size());
  return Ok;
}

Status GdipSetPenCompoundArray(GpPen* pen, const REAL* dash, INT count) {
  GDIP_CHECK(pen && dash && count >= 2 && count % 2 == 0);
  // Entries are fractions of the pen's width that may not decrease: {0, 0.3, 0.7, 1} passes, {0,
  // 0.7, 0.3, 1} fails. NaN fails the comparisons too.
  for (INT i = 0; i < count; ++i) GDIP_CHECK(dash[i] >= 0 && dash[i] <= 1 && (i == 0 || dash[i] >= dash[i - 1]));
  pen->compound.assign(dash, dash + count);
  return Ok;
}

Status GdipGetPenCompoundArray(GpPen* pen, REAL* dash, INT count) {
  GDIP_CHECK(pen && dash && count > 0);
  if (static_cast<size_t>(count) < pen->compound.size()) return InvalidParameter;
  std::copy(pen->compound.begin(), pen->compound.end(), dash);
  return Ok;
}

}  // namespace qb::gdiplus
