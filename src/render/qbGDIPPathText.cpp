// Text along a guide outline (see qbGDIPPathText.h).
#include "render/qbGDIPPathText.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/SysUtils.h"
#include "render/qbGDIPKerning.h"

namespace qb {

using namespace gdiplus;

namespace {

// Coordinates are widened to double before subtracting, so the difference is not rounded to float.
double Distance(TGPPointF a, TGPPointF b) { return std::hypot(double{b.X} - a.X, double{b.Y} - a.Y); }

TGPPointF Lerp(TGPPointF a, TGPPointF b, double t) {
  return MakePoint(static_cast<REAL>(a.X + t * (double{b.X} - a.X)), static_cast<REAL>(a.Y + t * (double{b.Y} - a.Y)));
}

}  // namespace

TGPPathText::TGPPathText(const TGPGraphicsPath* GuidePath) {
  if (!GuidePath) throw Exception("Path is invalid");
  // Flattening rewrites a path in place, so it is done on a copy and the caller's guide keeps its
  // curves.
  TGPGraphicsPath guide(GuidePath);
  guide.Flatten(nullptr, kFlatness);
  TPathData data;
  guide.GetPathData(data);
  int figure = -1;
  TGPPointF figureStart{}, last{};
  double length = 0;
  auto add = [&](TGPPointF a, TGPPointF b) {
    const double s = Distance(a, b);
    // The negated test also drops NaN. Every stored segment thus has a positive, finite length,
    // which the divisions by Length and by the squared length rely on.
    if (!(s > 0) || !std::isfinite(s)) return;  // a zero-length step has no direction
    FSegments.push_back(TSegment{a, b, length, s, figure});
    length += s;
  };
  for (int i = 0; i < data.Count; ++i) {
    const TGPPointF p = data.Points[i];
    const uint8_t type = data.Types[i];
    // The first point opens a figure whatever its type, so last and figureStart are set before any
    // segment uses them.
    if ((type & PathPointTypePathTypeMask) == PathPointTypeStart || figure < 0) {
      ++figure;
      figureStart = p;
    } else {
      add(last, p);
    }
    last = p;
    if (type & PathPointTypeCloseSubpath) {
      // If the figure already ends on its start point, this segment has length zero and add drops
      // it.
      add(last, figureStart);
      last = figureStart;
    }
  }
}

TGPPathText::~TGPPathText() = default;

void TGPPathText::SetAdditionalMatrix(const TGPMatrix* Matrix) {
  FAdditionalMatrix = Matrix ? Matrix->Clone() : nullptr;
}

float TGPPathText::GetPathLength(const TGPGraphicsPath* Path) {
  // Has to be tested here, as the constructor throws for a null path. Each call flattens the path
  // anew, so keep a TGPPathText and use Length for repeated queries.
  if (!Path) return 0;
  return TGPPathText(Path).Length();
}

double TGPPathText::GetPathPosition(double L) const {
  // Written as !(L >= 0) so that NaN is refused too. Since L is not negative and the first segment
  // starts at 0, the search below never yields the first element, and stepping back by one is
  // valid.
  if (FSegments.empty() || !(L >= 0) || L >= FSegments.back().End()) return -1;
  // The last segment starting at or before L.
  auto it = std::upper_bound(FSegments.begin(), FSegments.end(), L,
                             [](double l, const TSegment& s) { return l < s.Start; });
  const size_t i = static_cast<size_t>(it - FSegments.begin()) - 1;
  const TSegment& s = FSegments[i];
  // With segments of length 10 and 5, L = 12 falls in segment 1, at (12 - 10) / 5, giving 1.4.
  return static_cast<double>(i) + std::clamp((L - s.Start) / s.Length, 0.0, std::nextafter(1.0, 0.0));
}

TGPPointF TGPPathText::GetPathPoint(double x) const {
  if (!(x >= 0) || x >= static_cast<double>(FSegments.size())) return MakePoint(0.0f, 0.0f);
  const size_t i = static_cast<size_t>(x);
  return Lerp(FSegments[i].A, FSegments[i].B, x - static_cast<double>(i));
}

double TGPPathText::GetPathPointLength(double x) const {
  if (!(x >= 0) || x >= static_cast<double>(FSegments.size())) return 0;
  const size_t i = static_cast<size_t>(x);
  // The way back from GetPathPosition: for lengths 10 and 5, x = 1.4 gives 10 + 0.4 * 5 = 12.
  return FSegments[i].Start + (x - static_cast<double>(i)) * FSegments[i].Length;
}

double TGPPathText::FindRightPosition(double D, double x) const {
  if (!(x >= 0) || x >= static_cast<double>(FSegments.size())) return -1;
  const TGPPointF P = GetPathPoint(x);
  const size_t i = static_cast<size_t>(x);
  const TSegment& current = FSegments[i];
  const double d1 = Distance(P, current.B);
  // The target lies on the current segment. On a segment of length 10 with x = 0.3 and D = 2, d0 =
  // 3 and d1 = 7, so the result is 1 - 5 / 10 = 0.5.
  if (D < d1) {
    const double d0 = Distance(P, current.A);
    return static_cast<double>(i + 1) - (d1 - D) / (d1 + d0);
  }
  const double r2 = D * D;
  // Stops at the end of the figure, so a glyph never spans the gap to the next one.
  for (size_t k = i + 1; k < FSegments.size() && FSegments[k].Figure == current.Figure; ++k) {
    const TSegment& s = FSegments[k];
    const double cx = double{s.A.X} - P.X, cy = double{s.A.Y} - P.Y;
    const double ex = double{s.B.X} - P.X, ey = double{s.B.Y} - P.Y;
    const double dc = cx * cx + cy * cy, de = ex * ex + ey * ey;
    // Both ends inside the circle of radius D around P, or both outside: the walk has not reached
    // the crossing on this segment.
    if ((dc > r2 && de > r2) || (dc < r2 && de < r2)) continue;
    // |C + t (E - C) - P|^2 = r^2
    const double vx = double{s.B.X} - s.A.X, vy = double{s.B.Y} - s.A.Y;
    const double a = vx * vx + vy * vy, b = 2 * (cx * vx + cy * vy);
    // With P at (0, 0), D = 5 and a segment from (3, 0) to (3, 8), a = 64, b = 0 and disc = 4096,
    // so t1 = 0.5: the point (3, 4), at distance 5.
    const double disc = b * b - 4 * a * (dc - r2);
    if (disc < 0) continue;
    double t;
    if (disc == 0) {
      t = -b / (2 * a);
    } else {
      const double t1 = (-b + std::sqrt(disc)) / (2 * a), t2 = (-b - std::sqrt(disc)) / (2 * a);
      // a is positive, so t2 is the smaller root and is preferred when it lies ahead on the
      // segment.
      if (t1 >= 0 && t1 <= 1)
        t = t2 > 0 ? t2 : t1;
      else if (t2 >= 0 && t2 <= 1)
        t = t2;
      else
        continue;
    }
    if (t < 0 || t > 1) continue;
    return static_cast<double>(k) + std::min(t, std::nextafter(1.0, 0.0));
  }
  return -1;
}

double TGPPathText::AddCharacter(char32_t c, char32_t next, double x, TGPGraphicsPath* Path) {
  const double w = KerningText().CellWidth(c, next, FDistanceFactor, FKerningFactor).value_or(0.0f);
  if (!(w > 0)) return x;  // nothing to place: the next glyph starts here
  double x2 = FindRightPosition(w, x);
  // A glyph that does not fit on its figure starts the next figure that has room.
  for (size_t k = static_cast<size_t>(x) + 1; x2 < 0 && k < FSegments.size(); ++k) {
    // Only the first segment of a later figure is a candidate start; x moves there and the fit is
    // tried again.
    if (FSegments[k].Figure == FSegments[k - 1].Figure) continue;
    x = static_cast<double>(k);
    x2 = FindRightPosition(w, x);
  }
  if (x2 < 0) return -1;
  const TGPPointF P0 = GetPathPoint(x), P1 = GetPathPoint(x2);
  // The chord from P0 to P1 is w long, so dividing by w gives its direction: (6, 8) with w = 10
  // gives 0.6 and 0.8.
  const REAL cosA = static_cast<REAL>((double{P1.X} - P0.X) / w), sinA = static_cast<REAL>((double{P1.Y} - P0.Y) / w);

  const TGlyphString units(c);
  TGPGraphicsPath glyph(FillModeWinding);
  // GDI+ places the top of the text at the origin, so starting FAscent higher puts the baseline at
  // y = 0, the line the placement matrix lays on the chord. The length -1 means the text is
  // 0-terminated.
  glyph.AddString(units.Units, -1, FFamily, FStyle, FSize, MakePoint(0.0f, -FAscent), FFormat);
  if (FAdditionalMatrix) glyph.Transform(FAdditionalMatrix.get());
  // With FRotation 1 the second row is (-sinA, cosA), a plain rotation followed by the move to P0.
  // At 0 it would be (0, 1): the glyph's vertical axis would stay upright while its baseline
  // followed the chord.
  const TGPMatrix place(cosA, sinA, -FRotation * sinA, (cosA - 1) * FRotation + 1, P0.X, P0.Y);
  glyph.Transform(&place);
  Path->AddPath(&glyph, false);
  return x2;
}

float TGPPathText::AddPathText(TGPGraphicsPath* Path, std::u32string_view Text, float Indent,
                               const TGPFontFamily* Family, int Style, float Size, const TGPStringFormat* Format,
                               float DistanceFactor, float KerningFactor) {
  if (!Path) return 0;
  Path->SetFillMode(FillModeWinding);
  const double start = GetPathPosition(Indent);
  if (start < 0 || Text.empty() || !(Size > 0) || !Family || !Family->IsAvailable()) return 0;
  // These fields carry the run's settings to AddCharacter. Family and Format are borrowed, not
  // copied, so they must outlive the call.
  FFamily = Family;
  FStyle = Style;
  FSize = Size;
  const uint16_t em = Family->GetEmHeight(Style);
  // A cell ascent of 800 on an em of 1000 gives 16 for Size 20. Without an em height, the full
  // size stands in and the division by zero is avoided.
  FAscent = em > 0 ? Size * Family->GetCellAscent(Style) / em : Size;
  FFormat = Format;
  FDistanceFactor = DistanceFactor;
  FKerningFactor = KerningFactor;

  TGPKerningText& kerning = KerningText();
  // Must precede AddCharacter, which takes its widths from the kerning helper. Every way out from
  // here on calls Unprepare, also when a glyph throws; outlines added before that stay in Path.
  kerning.Prepare(Family, Style, Size, Format);
  double x = start, last = -1;
  try {
    for (size_t i = 0; i < Text.size() && x >= 0; ++i) {
      x = AddCharacter(Text[i], i + 1 < Text.size() ? Text[i + 1] : 0, x, Path);
      // Keeps the end of the last glyph that fitted, since x becomes -1 when the guide runs out.
      if (x >= 0) last = x;
    }
  } catch (...) {
    kerning.Unprepare();
    throw;
  }
  kerning.Unprepare();
  if (last < 0) return 0;
  // Measured along the guide, so when a glyph moved on to a later figure, the unused rest of the
  // earlier one is included.
  return static_cast<float>(GetPathPointLength(last) - GetPathPointLength(start));
}

}  // namespace qb
