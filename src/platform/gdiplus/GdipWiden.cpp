// GdipWidenPath: replaces a path by the area a pen covers, as a set of
// positively wound pieces (one quadrilateral per segment, join and cap
// shapes) filled with the winding rule, so their union is the stroke.
#include <algorithm>

#include "platform/gdiplus/GdipInternal.h"

namespace qb::gdiplus {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
  double x, y;
};

// Adds one closed polygon with a fixed winding direction. Pieces overlap freely, and with mixed
// directions their winding numbers could cancel and leave holes in the stroke.
void AddPiece(GpPath& out, std::vector<Vec> pts) {
  if (pts.size() < 3) return;
  double area = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const Vec a = pts[i], b = pts[(i + 1) % pts.size()];
    // The shoelace sum, twice the signed area. Its sign gives the direction, and a value near zero
    // means a degenerate piece that covers nothing.
    area += a.x * b.y - b.x * a.y;
  }
  if (std::fabs(area) < 1e-12) return;
  if (area < 0) std::reverse(pts.begin(), pts.end());
  out.newFigure = true;
  out.StartAt({static_cast<REAL>(pts[0].x), static_cast<REAL>(pts[0].y)});
  for (size_t i = 1; i < pts.size(); ++i) {
    out.points.push_back({static_cast<REAL>(pts[i].x), static_cast<REAL>(pts[i].y)});
    out.types.push_back(PathPointTypeLine);
  }
  out.CloseFigure();
}

void AddDisc(GpPath& out, Vec c, double r) {
  std::vector<Vec> pts;
  // The number of sides follows the radius within limits: radius 3 gives 12, radius 10 gives 20,
  // and 32 or more gives 64.
  const int n = static_cast<int>(std::clamp(r * 2, 12.0, 64.0));
  for (int i = 0; i < n; ++i) pts.push_back({c.x + r * std::cos(2 * kPi * i / n), c.y + r * std::sin(2 * kPi * i / n)});
  AddPiece(out, std::move(pts));
}

// p is the end of the line, d the unit direction pointing away from it, and h half the pen width.
// A flat cap needs no piece, as the segment's quadrilateral already ends at p.
void AddCap(GpPath& out, LineCap cap, Vec p, Vec d, double h) {
  const Vec n{-d.y, d.x};
  switch (cap) {
    case LineCapSquare:
    case LineCapSquareAnchor:
      AddPiece(out, {{p.x + n.x * h, p.y + n.y * h},
                     {p.x + n.x * h + d.x * h, p.y + n.y * h + d.y * h},
                     {p.x - n.x * h + d.x * h, p.y - n.y * h + d.y * h},
                     {p.x - n.x * h, p.y - n.y * h}});
      break;
    case LineCapRound:
    case LineCapRoundAnchor: AddDisc(out, p, h); break;
    case LineCapTriangle:
    case LineCapArrowAnchor:
    case LineCapDiamondAnchor:
      AddPiece(out, {{p.x + n.x * h, p.y + n.y * h}, {p.x + d.x * h, p.y + d.y * h}, {p.x - n.x * h, p.y - n.y * h}});
      break;
    default: break;
  }
}

// Fills the wedge between two segment quadrilaterals, whose inner sides already overlap. d0 and d1
// are the unit directions into and out of p.
void AddJoin(GpPath& out, const GpPen& pen, Vec p, Vec d0, Vec d1, double h) {
  const double cross = d0.x * d1.y - d0.y * d1.x;
  if (std::fabs(cross) < 1e-9 && d0.x * d1.x + d0.y * d1.y > 0) return;  // straight on
  if (pen.lineJoin == LineJoinRound) {
    AddDisc(out, p, h);
    return;
  }
  // The outer side of the turn.
  const double s = cross > 0 ? -1 : 1;
  // The outer corners of the two segments at p. Turning from (1,0) to (0,1) at the origin with h =
  // 1 gives a = (0,-1) and b = (1,0).
  const Vec a{p.x - d0.y * h * s, p.y + d0.x * h * s}, b{p.x - d1.y * h * s, p.y + d1.x * h * s};
  const double cosTheta = std::clamp(-(d0.x * d1.x + d0.y * d1.y), -1.0, 1.0);
  // One over the sine of half the angle between the segments. A right angle gives 1.414, which
  // puts the tip of the example above at (1,-1). A line that doubles back gives infinity, which
  // the isfinite test sends to the bevel.
  const double miter = 1 / std::sin(std::acos(cosTheta) / 2);  // miter length in half widths
  if (pen.lineJoin != LineJoinBevel && std::isfinite(miter) && miter <= pen.miterLimit) {
    const Vec bis{a.x + b.x - 2 * p.x, a.y + b.y - 2 * p.y};
    const double len = std::hypot(bis.x, bis.y);
    if (len > 1e-12) {
      const Vec tip{p.x + bis.x / len * h * miter, p.y + bis.y / len * h * miter};
      AddPiece(out, {p, a, tip, b});
      return;
    }
  }
  // The bevel, also used when the miter is over the limit. For an exact reversal the three points
  // lie on one line and AddPiece drops them.
  AddPiece(out, {p, a, b});
}

// Splits a polyline by the pen's dash pattern (lengths in pen widths).
std::vector<std::vector<Vec>> Dashed(const std::vector<Vec>& line, const GpPen& pen, double width) {
  if (pen.dashStyle == DashStyleSolid || pen.dashes.empty()) return {line};
  std::vector<double> pattern;
  double total = 0;
  for (REAL d : pen.dashes) pattern.push_back(d * width), total += d * width;
  // The walks below move forward by pattern lengths, so a pattern with no length would never
  // finish.
  if (total <= 0) return {line};
  std::vector<std::vector<Vec>> out;
  size_t k = 0;
  double left = pattern[0];
  // Finds the state at the start of the line. Pattern {3, 1} with width 2 is {6, 2}; a dash offset
  // of 3.5 is 7, which uses up the dash and half the gap, so the line starts with 1 unit of gap.
  double offset = std::fmod(pen.dashOffset * width, total);
  // fmod keeps the sign, so a negative offset is moved up by one period.
  if (offset < 0) offset += total;
  while (offset > 0) {
    if (offset >= left) {
      offset -= left;
      k = (k + 1) % pattern.size();
      left = pattern[k];
    } else {
      left -= offset;
      offset = 0;
    }
  }
  bool on = k % 2 == 0;
  std::vector<Vec> current;
  if (on) current.push_back(line[0]);
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    Vec a = line[i];
    const Vec b = line[i + 1];
    double seg = std::hypot(b.x - a.x, b.y - a.y);
    // Crosses the pattern boundaries inside this segment. A straight line of 20 with pattern {6,
    // 2} yields dashes 0 to 6, 8 to 14 and 16 to 20.
    while (seg > left) {
      const double t = left / seg;
      a = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      seg -= left;
      if (on) {
        current.push_back(a);
        out.push_back(std::move(current));
        current.clear();
      } else {
        current = {a};
      }
      on = !on;
      k = (k + 1) % pattern.size();
      left = pattern[k];
    }
    left -= seg;
    // Corners inside a dash are kept, so WidenPolyline can give them a join. What is left of the
    // pattern entry carries over to the next segment.
    if (on) current.push_back(b);
  }
  if (on && current.size() >= 2) out.push_back(std::move(current));
  return out;
}

void WidenPolyline(GpPath& out, std::vector<Vec> pts, bool closed, const GpPen& pen, double width, LineCap startCap,
                   LineCap endCap) {
  // Drop repeated points.
  pts.erase(std::unique(pts.begin(), pts.end(),
                        [](Vec a, Vec b) { return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9; }),
            pts.end());
  const double h = width / 2;
  if (pts.size() < 2) {
    // A point without length has no direction, so only a round cap can show it, as a dot. Dashes
    // of zero length end up here too.
    if (pts.size() == 1 && startCap == LineCapRound) AddDisc(out, pts[0], h);
    return;
  }
  if (closed) pts.push_back(pts[0]);
  std::vector<Vec> dirs;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const double dx = pts[i + 1].x - pts[i].x, dy = pts[i + 1].y - pts[i].y, len = std::hypot(dx, dy);
    dirs.push_back({dx / len, dy / len});
  }
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const Vec a = pts[i], b = pts[i + 1], n{-dirs[i].y * h, dirs[i].x * h};
    AddPiece(out, {{a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}});
  }
  for (size_t i = 1; i < dirs.size(); ++i) AddJoin(out, pen, pts[i], dirs[i - 1], dirs[i], h);
  if (closed) {
    AddJoin(out, pen, pts[0], dirs.back(), dirs.front(), h);
  } else {
    // The start cap faces against the first segment, so its direction is reversed. Closed lines
    // have a join at this point instead.
    AddCap(out, startCap, pts.front(), {-dirs.front().x, -dirs.front().y}, h);
    AddCap(out, endCap, pts.back(), dirs.back(), h);
  }
}

}  // namespace

Status GdipWidenPath(GpPath* nativePath, GpPen* pen, GpMatrix* matrix, REAL flatness) {
  GDIP_CHECK(nativePath && pen && IsFinite(flatness));
  // The lower limit on the flatness keeps a zero or negative value from reaching the flattening.
  const GpPath flat = FlattenedPath(*nativePath, matrix ? &matrix->m : nullptr, std::max(flatness, 0.01f));
  // Pens of zero or tiny width still get an outline with some area.
  const double width = std::max<double>(pen->width, 1e-3);
  GpPath out;
  out.fillMode = FillModeWinding;
  const size_t n = flat.points.size();
  size_t start = 0;
  while (start < n) {
    size_t end = start + 1;
    while (end < n && (flat.types[end] & PathPointTypePathTypeMask) != PathPointTypeStart) ++end;
    std::vector<Vec> pts;
    for (size_t i = start; i < end; ++i) pts.push_back({flat.points[i].X, flat.points[i].Y});
    const bool closed = (flat.types[end - 1] & PathPointTypeCloseSubpath) != 0;
    if (pen->dashStyle != DashStyleSolid && !pen->dashes.empty()) {
      // Dashed treats its input as open, so the closing segment is added as a real one. The dashes
      // are then widened as open lines with caps at both ends.
      if (closed) pts.push_back(pts[0]);
      // Dashes end in the dash cap.
      const LineCap cap = pen->dashCap == DashCapRound      ? LineCapRound
                          : pen->dashCap == DashCapTriangle ? LineCapTriangle
                                                            : LineCapFlat;
      for (auto& dash : Dashed(pts, *pen, width)) WidenPolyline(out, std::move(dash), false, *pen, width, cap, cap);
    } else {
      WidenPolyline(out, std::move(pts), closed, *pen, width, pen->startCap, pen->endCap);
    }
    start = end;
  }
  *nativePath = std::move(out);
  return Ok;
}

}  // namespace qb::gdiplus
