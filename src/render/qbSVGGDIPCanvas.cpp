/*
 * Draws outlines, images, gradients and patterns through GDI+. The Change methods turn the
 * settings stored by the base canvas into one brush per paint kind and slot, and CurrentBrush
 * picks the brush of the kind in force; a null brush means that nothing is painted. Gradients
 * first pass through GradientSpace, which settles coordinates, covered box and brush transform,
 * then through a helper that widens or repeats the stops to cover that box. SetStroke builds the
 * pen from the current stroke brush, so it must follow the choice of stroke paint and precede
 * StrokePath.
 */
#include "render/qbSVGGDIPCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "corelib/qbCoreUtils.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StreamAdapter.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Graphics.h"

namespace qb {

namespace {

// SVG words of caps, joins and fill rules to their GDI+ values.
struct TCapRow {
  TSVGSpecificWord Word;
  LineCap Cap;
};
constexpr TCapRow kLineCaps[] = {
    {svg_butt, LineCapFlat},
    {svg_round, LineCapRound},
    {svg_square, LineCapSquare},
};
struct TJoinRow {
  TSVGSpecificWord Word;
  LineJoin Join;
};
// GDI+ has no arcs join, so svg_arcs is drawn as a mitre. The clipped variant falls back to a
// bevel once the mitre limit is exceeded.
constexpr TJoinRow kLineJoins[] = {
    {svg_miter, LineJoinMiterClipped},
    {svg_miter_clip, LineJoinMiterClipped},
    {svg_arcs, LineJoinMiterClipped},
    {svg_bevel, LineJoinBevel},
    {svg_round, LineJoinRound},
};

// Path gradients of more periods than this are not worth their stop lists.
constexpr int kMaxRadialPeriods = 256;
// Widening factor of pad ramps: the brush line grows this much about its
// middle, so that strokes beyond the element's box still get the end colours.
constexpr float kPadWidening = 10;

// Both sides use the same element order: a, b are the image of the x axis, c, d that of the y
// axis, and e, f the translation.
TGPMatrix ToGPMatrix(const TSVGTransform& M) { return TGPMatrix(M.a, M.b, M.c, M.d, M.e, M.f); }

const TGPGraphicsPath& GPPathOf(const TSVGCanvasPath& Path) {
  // The cast is unchecked, so each outline passed in must have been created by this back end.
  return static_cast<const TSVGGDIGraphicsPath&>(Path).GPPath();
}

bool IsFiniteTransform(const TSVGTransform& M) {
  return std::isfinite(M.a) && std::isfinite(M.b) && std::isfinite(M.c) && std::isfinite(M.d) &&
         std::isfinite(M.e) && std::isfinite(M.f);
}

TSinglePoint Apply(const TSVGTransform& M, TSinglePoint p) {
  // With M = (2, 0, 0, 3, 10, 20) the point (1, 1) goes to (12, 23).
  return {p.X * M.a + p.Y * M.c + M.e, p.X * M.b + p.Y * M.d + M.f};
}

// The inverse of M, or false when M is singular.
bool Invert(const TSVGTransform& M, TSVGTransform& Inverse) {
  const double det = double(M.a) * M.d - double(M.b) * M.c;
  // A uniform scale below about one millionth counts as singular, since its determinant falls
  // under 1e-12. The division below would otherwise give huge or infinite elements.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  const double a = M.d / det, b = -M.b / det, c = -M.c / det, d = M.a / det;
  // The translation is the old one sent through the inverted linear part and negated. For a scale
  // of 2 with e = 10, a is 0.5 and the new e is -5, so 14 goes back to 0.5 * 14 - 5 = 2.
  Inverse = {float(a), float(b), float(c), float(d), float(-(M.e * a + M.f * c)), float(-(M.e * b + M.f * d))};
  // Checked again because values that were finite as double can overflow when narrowed to float.
  return IsFiniteTransform(Inverse);
}

}  // namespace

// Where a gradient is built: its coordinates, the box it must cover (both in
// gradient space) and the brush transform from gradient space to user space.
struct TSVGGDIPCanvas::TGradientSpace {
  float Values[6] = {};  // x1, x2, y1, y2 or cx, cy, r, fx, fy, fr
  // The box corners taken back through the gradient's own transform. Under a rotation or skew they
  // no longer form an upright rectangle, so all four are kept rather than a bounding box.
  TSinglePoint Corners[4];
  // Applied to the finished brush; for box units it also contains the step from the unit square to
  // the element's box.
  TSVGTransform ToUser;
};

// ================================================================ outline

TSVGGDIGraphicsPath::TSVGGDIGraphicsPath() : FGPGraphicsPath(std::make_unique<TGPGraphicsPath>(FillModeWinding)) {}

std::unique_ptr<TSVGCanvasPath> TSVGGDIGraphicsPath::Clone() const {
  auto copy = std::make_unique<TSVGGDIGraphicsPath>();
  copy->FGPGraphicsPath = FGPGraphicsPath->Clone();
  copy->FMatrix = FMatrix;
  return copy;
}

void TSVGGDIGraphicsPath::Transform(const TSVGTransform& Matrix) {
  const TGPMatrix m = ToGPMatrix(Matrix);
  FGPGraphicsPath->Transform(&m);
}

TSingleBounds TSVGGDIGraphicsPath::Bounds() const {
  TGPRectF r{};
  if (FGPGraphicsPath->GetBounds(r) != Ok) return {};
  return {r.X, r.Y, r.Width, r.Height};
}

void TSVGGDIGraphicsPath::AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle) {
  FGPGraphicsPath->AddArc(x, y, width, height, startAngle, sweepAngle);
}

void TSVGGDIGraphicsPath::AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  FGPGraphicsPath->AddBezier(x1, y1, x2, y2, x3, y3, x4, y4);
}

void TSVGGDIGraphicsPath::AddCircle(float cx, float cy, float r) {
  FGPGraphicsPath->AddEllipse(cx - r, cy - r, 2 * r, 2 * r);
}

void TSVGGDIGraphicsPath::AddEllipse(float cx, float cy, float rx, float ry) {
  FGPGraphicsPath->AddEllipse(cx - rx, cy - ry, 2 * rx, 2 * ry);
}

void TSVGGDIGraphicsPath::AddLine(float x1, float y1, float x2, float y2) {
  FGPGraphicsPath->AddLine(x1, y1, x2, y2);
}

void TSVGGDIGraphicsPath::AddPath(const TSVGCanvasPath& addingPath, bool connect) {
  FGPGraphicsPath->AddPath(&GPPathOf(addingPath), connect);
}

void TSVGGDIGraphicsPath::AddRectangle(float x, float y, float width, float height, float rx, float ry) {
  // One zero radius is enough to make all corners square.
  if (rx == 0 || ry == 0) {
    FGPGraphicsPath->AddRectangle(TGPRectF{x, y, width, height});
    return;
  }
  // The outline runs clockwise from the top edge, and GDI+ joins each piece to the end of the
  // previous one. For a 100 by 50 rectangle at the origin with rx = 10 and ry = 5, this edge spans
  // x = 10 to 90 and the first arc is inscribed in a 20 by 10 box starting at x = 80. The radii
  // are not limited here: beyond half a side the straight edges would run backwards.
  AddLine(x + rx, y, x + width - rx, y);
  AddArc(x + width - 2 * rx, y, 2 * rx, 2 * ry, 270, 90);
  AddLine(x + width, y + ry, x + width, y + height - ry);
  AddArc(x + width - 2 * rx, y + height - 2 * ry, 2 * rx, 2 * ry, 0, 90);
  AddLine(x + width - rx, y + height, x + rx, y + height);
  AddArc(x, y + height - 2 * ry, 2 * rx, 2 * ry, 90, 90);
  AddLine(x, y + height - ry, x, y + ry);
  AddArc(x, y, 2 * rx, 2 * ry, 180, 90);
  CloseFigure();
}

void TSVGGDIGraphicsPath::CloseFigure() { FGPGraphicsPath->CloseFigure(); }

void TSVGGDIGraphicsPath::StartFigure() { FGPGraphicsPath->StartFigure(); }

std::string TSVGGDIGraphicsPath::Log() const {
  const int n = FGPGraphicsPath->GetPointCount();
  std::string s = std::to_string(n) + ": ";
  // An empty outline logs just its count, and a negative count must not reach the vector size
  // below.
  if (n <= 0) return s;
  std::vector<TGPPointF> points(static_cast<size_t>(n));
  FGPGraphicsPath->GetPathPoints(points.data(), n);
  for (const TGPPointF& p : points) s += "(" + qbFloatToStr(p.X) + " " + qbFloatToStr(p.Y) + ") ";
  return s;
}

// ================================================================ image

TSVGGDIPImage::TSVGGDIPImage(IStream& SA) : FGPImage(std::make_unique<TGPImage>(&SA, false)) {
  FGPImage->GetLastStatus();  // read once: an undecodable image just reports size 0
}

uint32_t TSVGGDIPImage::GetWidth() const { return FGPImage->GetWidth(); }

uint32_t TSVGGDIPImage::GetHeight() const { return FGPImage->GetHeight(); }

// ================================================================ canvas class

const TSVGGDIPCanvasClass& TSVGGDIPCanvasClass::Instance() {
  static const TSVGGDIPCanvasClass instance;
  return instance;
}

std::unique_ptr<TSVGCanvas> TSVGGDIPCanvasClass::Create(gdi::HDC hdc) const {
  return std::make_unique<TSVGGDIPCanvas>(hdc);
}

std::unique_ptr<TSVGCanvasImage> TSVGGDIPCanvasClass::CreateImage(TStreamAdapter& SA) const {
  return std::make_unique<TSVGGDIPImage>(SA);
}

std::unique_ptr<TSVGCanvasPath> TSVGGDIPCanvasClass::CreatePath() const {
  return std::make_unique<TSVGGDIGraphicsPath>();
}

// ================================================================ canvas

TSVGGDIPCanvas::TSVGGDIPCanvas(gdi::HDC DC)
    : FGPMatrix(std::make_unique<TGPMatrix>()), FGraphics(std::make_unique<TGPGraphics>(DC)) {
  FGraphics->SetSmoothingMode(SmoothingModeAntiAlias);
  // With pixels as the page unit, the world transform alone decides the scale from user units to
  // the device.
  FGraphics->SetPageUnit(UnitPixel);
  // Pixel centres at half coordinates, as SVG places them: with GDI+'s
  // default every edge on a whole coordinate would be smeared over two
  // pixels and every shape shifted by half a pixel.
  FGraphics->SetPixelOffsetMode(PixelOffsetModeHalf);
}

TSVGGDIPCanvas::~TSVGGDIPCanvas() = default;

// FGPMatrix is a scratch matrix shared by the world transform and the brush transforms. Load it
// immediately before use, since the next call overwrites it; GDI+ copies the elements when it
// takes a transform.
void TSVGGDIPCanvas::SetElementsGPMatrix(const TSVGTransform& M) { FGPMatrix->SetElements(M.a, M.b, M.c, M.d, M.e, M.f); }

void TSVGGDIPCanvas::SetTransform(const TSVGTransform& Matrix) {
  SetElementsGPMatrix(Matrix);
  FGraphics->SetTransform(FGPMatrix.get());
}

void TSVGGDIPCanvas::GetTransform(TSVGTransform& Matrix) {
  TGPMatrix m;
  FGraphics->GetTransform(&m);
  // Preset to the identity, so that a GetElements call that writes nothing still yields a usable
  // transform.
  REAL e[6] = {1, 0, 0, 1, 0, 0};
  m.GetElements(e);
  Matrix = {e[0], e[1], e[2], e[3], e[4], e[5]};
}

void TSVGGDIPCanvas::ResetTransform() { FGraphics->ResetTransform(); }

// The outline's fill rule decides which of its parts clip (clip-rule).
void TSVGGDIPCanvas::CombineClip(const TSVGCanvasPath& Path, CombineMode Mode) {
  // The fill mode is a property of the GDI+ path itself, so a const outline has to be modified to
  // clip with its own rule. FillPath sets the mode again before it fills.
  TGPGraphicsPath& path = const_cast<TSVGGDIGraphicsPath&>(static_cast<const TSVGGDIGraphicsPath&>(Path)).GPPath();
  path.SetFillMode(GDIPFillMode(Path.FFillRule));
  FGraphics->SetClip(&path, Mode);
}

void TSVGGDIPCanvas::SetClip(const TSVGCanvasPath& Path) { CombineClip(Path, CombineModeReplace); }

void TSVGGDIPCanvas::IntersectClip(const TSVGCanvasPath& Path) { CombineClip(Path, CombineModeIntersect); }

void TSVGGDIPCanvas::ResetClip() { FGraphics->ResetClip(); }

// ---------------------------------------------------------------- helpers

ARGB TSVGGDIPCanvas::ConvertColor(const TSVGColor& C) {
  // The finite test comes first because clamp lets NaN through, and converting NaN to an integer
  // is undefined. An unusable alpha becomes fully transparent.
  const float alpha = std::isfinite(C.Alpha) ? std::clamp(C.Alpha, 0.0f, 1.0f) : 0.0f;
  const auto a = static_cast<ARGB>(std::nearbyint(alpha * 255));
  // Opaque red at alpha 0.5 gives a = 128 (127.5 rounds to the even neighbour) and so the value
  // 0x80FF0000.
  return (a << 24) | (ARGB(C.R) << 16) | (ARGB(C.G) << 8) | ARGB(C.B);
}

FillMode TSVGGDIPCanvas::GDIPFillMode(TSVGSpecificWord Rule) {
  return Rule == svg_evenodd ? FillModeAlternate : FillModeWinding;
}

LineCap TSVGGDIPCanvas::GDIPLineCap(TSVGSpecificWord Cap) {
  for (const TCapRow& row : kLineCaps)
    if (row.Word == Cap) return row.Cap;
  // Reached for any word without a row in the table, so the cap must be resolved to one of the
  // listed words before SetStroke.
  throw Exception("Unknown SVGLineCap");
}

LineJoin TSVGGDIPCanvas::GDIPLineJoin(TSVGSpecificWord Join) {
  for (const TJoinRow& row : kLineJoins)
    if (row.Word == Join) return row.Join;
  throw Exception("Unknown SVGLineJoin");
}

std::unique_ptr<TGPBitmap> TSVGGDIPCanvas::CreateGPBitmapFromBitmap(const TBitmap& Bitmap) {
  return CreateGPBitmapFromBitmap(Bitmap, gdi::POINT{0, 0});
}

// Copies the pixels rotated by Shift with wrap-around: result pixel (x, y) comes from source pixel
// ((x + sx) mod w, (y + sy) mod h). An empty size, a format other than 32 bits or a failed lock
// returns the new bitmap without copied pixels.
std::unique_ptr<TGPBitmap> TSVGGDIPCanvas::CreateGPBitmapFromBitmap(const TBitmap& Bitmap, gdi::POINT Shift) {
  const int w = Bitmap.Width(), h = Bitmap.Height();
  auto result = std::make_unique<TGPBitmap>(w, h, PixelFormat32bppARGB);
  if (w <= 0 || h <= 0 || Bitmap.PixelFormat() != pf32bit) return result;
  BitmapData data;
  // The lock uses the premultiplied format although the bitmap holds straight alpha, so the source
  // rows are taken as premultiplied and GDI+ converts them when the bits are unlocked.
  if (result->LockBits(TGPRect{0, 0, w, h}, ImageLockModeWrite, PixelFormat32bppPARGB, data) != Ok) return result;
  // The second modulo brings negative shifts into 0..w-1. For w = 10 a shift of -3 gives -3 + 10 =
  // 7, and a shift of 23 gives 3.
  const int sx = static_cast<int>(((Shift.x % w) + w) % w);
  const int sy = static_cast<int>(((Shift.y % h) + h) % h);
  // Byte counts of the two row parts. With w = 10 and sx = 7 the row starts with source columns 7
  // to 9 (12 bytes), followed by columns 0 to 6 (28 bytes).
  const size_t left = static_cast<size_t>(w - sx) * 4, right = static_cast<size_t>(sx) * 4;
  for (int y = 0; y < h; ++y) {
    // ScanLine counts from the top whatever the bitmap's row order.
    const uint8_t* src = Bitmap.ScanLine((y + sy) % h);
    // Stride is signed and may be larger than the pixel data of a row, so the row address is
    // computed from it and not from w.
    uint8_t* dst = static_cast<uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
    std::memcpy(dst, src + right, left);
    std::memcpy(dst + left, src, right);
  }
  result->UnlockBits(data);
  return result;
}

std::unique_ptr<TGPImage> TSVGGDIPCanvas::LoadGPImageFromGraphic(TGraphic& Graphic,
                                                                 std::unique_ptr<TMemoryStream>& Stream) {
  // The stream goes back to the caller, who must keep it as long as the returned image, because
  // GDI+ may read from it again after construction.
  Stream = std::make_unique<TMemoryStream>();
  Graphic.SaveToStream(*Stream);
  // Saving leaves the position at the end, where a decoder would find no data.
  Stream->SetPosition(0);
  TStreamAdapter adapter(Stream.get());
  return std::make_unique<TGPImage>(&adapter, false);
}

float TSVGGDIPCanvas::Distance(TSinglePoint P1, TSinglePoint P2) { return Distance(P1.X, P1.Y, P2.X, P2.Y); }

float TSVGGDIPCanvas::Distance(float x1, float y1, float x2, float y2) {
  return static_cast<float>(std::hypot(double(x2) - x1, double(y2) - y1));
}

TSinglePoint TSVGGDIPCanvas::ProjectionOfPointToLine(TSinglePoint P1, TSinglePoint P2, TSinglePoint P) {
  const double dx = double(P2.X) - P1.X, dy = double(P2.Y) - P1.Y;
  const double len2 = dx * dx + dy * dy;
  // Coinciding points define no line, so P1 is the answer; the negated test also catches NaN.
  if (!(len2 > 0)) return P1;
  // For the line (0, 0) to (10, 0) and P = (3, 4), t is 30 / 100 = 0.3 and the result is (3, 0). t
  // is not clamped, so the projection may lie beyond either point.
  const double t = ((double(P.X) - P1.X) * dx + (double(P.Y) - P1.Y) * dy) / len2;
  return {static_cast<float>(P1.X + t * dx), static_cast<float>(P1.Y + t * dy)};
}

// ---------------------------------------------------------------- gradient ramps

TSVGGradientArray TSVGGDIPCanvas::OrderedStops(const TSVGGradientArray& Stops) {
  TSVGGradientArray out = Stops;
  float previous = 0;
  for (TSVGGradientStopData& s : out) {
    const float o = std::isfinite(s.Offset) ? std::clamp(s.Offset, 0.0f, 1.0f) : 0.0f;
    // An offset below its predecessor is raised to it: 0.5, 0.3, 1.2 become 0.5, 0.5, 1. The ramp
    // builders and GDI+ rely on this ascending order.
    s.Offset = std::max(o, previous);
    previous = s.Offset;
  }
  return out;
}

TSVGGDIPCanvas::TGradientRamp TSVGGDIPCanvas::CalcGradientData(const TSVGGradientArray& Stops) {
  TGradientRamp ramp;
  ramp.Colors.reserve(Stops.size());
  ramp.Positions.reserve(Stops.size());
  for (const TSVGGradientStopData& s : Stops) {
    ramp.Colors.push_back(ConvertColor(s.SVGColor));
    ramp.Positions.push_back(s.Offset);
  }
  return ramp;
}

TSVGGradientArray TSVGGDIPCanvas::WidenTile(const TSVGGradientArray& Stops, float tmin, float tmax, TSinglePoint& S,
                                            TSinglePoint& E) {
  // S -> E is the gradient vector (0 -> 1); the brush line runs over
  // [tmin, tmax] of it, then ten times that about its middle.
  const float mid = (tmin + tmax) / 2, half = (tmax - tmin) / 2 * kPadWidening;
  const float t0 = mid - half, t1 = mid + half;
  const TSinglePoint d{E.X - S.X, E.Y - S.Y};
  // Kept because S is overwritten before E is computed from the same origin.
  const TSinglePoint s0 = S;
  S = {s0.X + t0 * d.X, s0.Y + t0 * d.Y};
  E = {s0.X + t1 * d.X, s0.Y + t1 * d.Y};
  TSVGGradientArray out;
  out.reserve(Stops.size() + 2);
  // GDI+ requires a ramp to start at position 0 and end at 1, so the end colours are repeated
  // there; they also fill the widened parts. Stops must not be empty.
  out.push_back({Stops.front().SVGColor, 0});
  // With tmin = 0 and tmax = 1 the line runs from t0 = -4.5 to t1 = 5.5, so a stop at 0 moves to
  // 0.45 and a stop at 1 to 0.55. The colours therefore stay where they were in user space.
  for (const TSVGGradientStopData& s : Stops) out.push_back({s.SVGColor, (s.Offset - t0) / (t1 - t0)});
  out.push_back({Stops.back().SVGColor, 1});
  return out;
}

TSVGGradientArray TSVGGDIPCanvas::WidenRadius(const TSVGGradientArray& Stops, float D, float r, float& Radius) {
  float k = 1;
  // D is the distance from the centre to the farthest corner. A radius that already reaches it
  // needs no widening.
  if (r >= D) {
    Radius = r;
  } else if (r < 0.0001f) {
    // For a tiny radius D / r would explode, so the factor is fixed and the ellipse simply takes
    // the size D.
    k = 1000;
    Radius = D;
  } else {
    k = std::min(D / r, 1000.0f);
    Radius = r * k;
  }
  // Path gradients run from the boundary (0) to the centre (1).
  TSVGGradientArray out;
  out.reserve(Stops.size() + 2);
  out.push_back({Stops.back().SVGColor, 0});
  // For D = 30 and r = 10, k is 3: the stop at 1 lands on 1 - 1/3 = 0.667 and the stop at 0 on 1.
  // Positions 0 to 0.667, the area outside the original circle, keep the last colour.
  for (auto it = Stops.rbegin(); it != Stops.rend(); ++it) out.push_back({it->SVGColor, 1 - it->Offset / k});
  out.push_back({Stops.front().SVGColor, 1});
  return out;
}

TSVGGradientArray TSVGGDIPCanvas::RepeatRadius(const TSVGGradientArray& Stops, float D, float r, bool Reflect,
                                               float& Radius) {
  const double periods = std::ceil(std::max(1.0, double(D) / r));
  // The limit is applied while the value is still a double, because converting an oversized ratio
  // to int is undefined. r must be above zero, which the caller has checked.
  const int n = static_cast<int>(std::min<double>(periods, kMaxRadialPeriods));
  Radius = r * static_cast<float>(n);
  // Offsets along the radius first (0 at the centre), then turned round.
  TSVGGradientArray along;
  along.reserve(Stops.size() * static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    // Odd rings run backwards for reflect. Reading their stops from the end while turning the
    // offsets round keeps the list ascending.
    const bool mirrored = Reflect && (j % 2 == 1);
    for (size_t i = 0; i < Stops.size(); ++i) {
      const TSVGGradientStopData& s = mirrored ? Stops[Stops.size() - 1 - i] : Stops[i];
      const float o = mirrored ? 1 - s.Offset : s.Offset;
      // For D = 25 and r = 10 there are n = 3 rings. A stop at 0.25 in the mirrored second ring
      // has o = 0.75 and lands on (1 + 0.75) / 3 = 0.583 of the radius, which the reversal below
      // turns into 0.417.
      along.push_back({s.SVGColor, (static_cast<float>(j) + o) / static_cast<float>(n)});
    }
  }
  TSVGGradientArray out;
  out.reserve(along.size());
  for (auto it = along.rbegin(); it != along.rend(); ++it) out.push_back({it->SVGColor, 1 - it->Offset});
  // GDI+ rejects a ramp whose ends are not exactly 0 and 1, which rounding or stops that do not
  // span the full range would cause.
  out.front().Offset = 0;
  out.back().Offset = 1;
  return out;
}

void TSVGGDIPCanvas::SetRamp(TGPBrush& Brush, const TSVGGradientArray& Stops) {
  const TGradientRamp ramp = CalcGradientData(Stops);
  const int count = static_cast<int>(ramp.Colors.size());
  // The two gradient brushes have no common method for colour ramps, so the type is tested; any
  // other brush is left unchanged.
  if (auto* linear = dynamic_cast<TGPLinearGradientBrush*>(&Brush))
    linear->SetInterpolationColors(ramp.Colors.data(), ramp.Positions.data(), count);
  else if (auto* path = dynamic_cast<TGPPathGradientBrush*>(&Brush))
    path->SetInterpolationColors(ramp.Colors.data(), ramp.Positions.data(), count);
}

// Gradient space is user space for userSpaceOnUse and the unit square of the
// element's box for objectBoundingBox; false when there is nothing to paint
// (no stops, a box without area, an unusable matrix). Stops receives the
// ordered stops.
bool TSVGGDIPCanvas::GradientSpace(const TSVGGradientData& G, TSVGGradientArray& Stops, TGradientSpace& Space) const {
  Stops = OrderedStops(G.GradientArray);
  if (Stops.empty()) return false;
  const TSingleBounds& b = G.UserBounds;
  const bool linear = G.FillerType == ftLinearGradient;
  std::copy(std::begin(G.Values), std::end(G.Values), Space.Values);
  TSVGTransform own = G.gradientTransform;
  // An empty transform means that none is given; it is replaced before the finite test and the
  // inversion further down.
  if (IsSameTransform(own, EmptyTransform)) own = tmIdentity();
  if (!IsFiniteTransform(own)) return false;
  TSingleBounds box = b;
  Space.ToUser = own;
  if (G.gradientUnits != svg_userSpaceOnUse) {
    // Division by the box size follows, so both sides must be positive and finite; the negated
    // comparison rejects NaN as well.
    if (!(b.Width > 0) || !(b.Height > 0) || !std::isfinite(b.Width) || !std::isfinite(b.Height)) return false;
    float* v = Space.Values;
    // Maps user coordinates to fractions of the box: with X = 100 and Width = 200, x = 150 becomes
    // 0.25.
    auto ux = [&](float x) { return (x - b.X) / b.Width; };
    auto uy = [&](float y) { return (y - b.Y) / b.Height; };
    if (linear) {
      // The linear order is x1, x2, y1, y2, so the first two entries are horizontal and the next
      // two vertical.
      v[0] = ux(v[0]), v[1] = ux(v[1]), v[2] = uy(v[2]), v[3] = uy(v[3]);
    } else {
      // r and fr were resolved against the box's diagonal measure.
      const float diagonal = std::sqrt((b.Width * b.Width + b.Height * b.Height) / 2);
      v[0] = ux(v[0]), v[1] = uy(v[1]), v[3] = ux(v[3]), v[4] = uy(v[4]);
      // For a 200 by 200 box the measure is 200, so r = 100 becomes 0.5.
      v[2] /= diagonal, v[5] /= diagonal;
    }
    box = {0, 0, 1, 1};
    // The gradient's own transform acts first, inside the unit square, and the box mapping
    // follows. In the other order a rotation would not be stretched along with a box that is not
    // square.
    Space.ToUser = tmMultiply(own, {b.Width, 0, 0, b.Height, b.X, b.Y});
  }
  for (float v : Space.Values)
    if (!std::isfinite(v)) return false;
  TSVGTransform inverse;
  // The box lies on the far side of the gradient's own transform, so its corners go back through
  // the inverse. A singular transform leaves no gradient to paint.
  if (!Invert(own, inverse)) return false;
  const TSinglePoint corners[4] = {
      {box.X, box.Y}, {box.X + box.Width, box.Y}, {box.X, box.Y + box.Height}, {box.X + box.Width, box.Y + box.Height}};
  for (int i = 0; i < 4; ++i) Space.Corners[i] = Apply(inverse, corners[i]);
  return true;
}

// ---------------------------------------------------------------- paint objects

void TSVGGDIPCanvas::ChangeSolidColorFiller(TSVGDrawType DrawType) {
  const size_t i = Slot(DrawType);
  FSolidColor[i] = std::make_unique<TGPSolidBrush>(ConvertColor(FSolidColorData[i]));
}

void TSVGGDIPCanvas::ChangeLinearGradientFiller(TSVGDrawType DrawType) {
  const size_t i = Slot(DrawType);
  const TSVGGradientData& G = FGradientData[i];
  // Dropped first, so that an early return leaves the slot null and nothing is painted with a
  // brush of earlier settings.
  FLinearGradient[i].reset();
  TSVGGradientArray stops;
  TGradientSpace space;
  if (!GradientSpace(G, stops, space)) return;  // nothing to paint
  TSinglePoint S{space.Values[0], space.Values[2]}, E{space.Values[1], space.Values[3]};
  const double dx = double(E.X) - S.X, dy = double(E.Y) - S.Y, len2 = dx * dx + dy * dy;
  // A single stop or a vector without length has no direction to blend along; the area takes the
  // last stop's colour through a solid brush in the same slot.
  if (stops.size() == 1 || !(len2 > 1e-12)) {
    FLinearGradient[i] = std::make_unique<TGPSolidBrush>(ConvertColor(stops.back().SVGColor));
    return;
  }
  TSVGGradientArray ramp;
  WrapMode wrap = WrapModeTileFlipX;
  if (G.spreadMethod == svg_reflect || G.spreadMethod == svg_repeat) {
    // The brush line is the gradient vector; the wrap mode continues it.
    ramp = stops;
    // The tile must start at 0 and end at 1, so stops from 0.2 to 0.8 gain copies of their end
    // colours at both ends.
    if (stops.front().Offset > 0) ramp.insert(ramp.begin(), {stops.front().SVGColor, 0});
    if (stops.back().Offset < 1) ramp.push_back({stops.back().SVGColor, 1});
    if (G.spreadMethod == svg_repeat) wrap = WrapModeTile;
  } else {
    // Pad: the ramp covers the box's corners along the vector.
    float tmin = 0, tmax = 1;
    for (const TSinglePoint& c : space.Corners) {
      // Position of the corner along the vector, where 0 is S and 1 is E: for the vector (0, 0) to
      // (10, 0) a corner at x = 25 gives 2.5 and stretches tmax to it.
      const float t = static_cast<float>(((double(c.X) - S.X) * dx + (double(c.Y) - S.Y) * dy) / len2);
      tmin = std::min(tmin, t);
      tmax = std::max(tmax, t);
    }
    ramp = WidenTile(stops, tmin, tmax, S, E);
  }
  // The two colours are placeholders that SetRamp replaces.
  auto brush = std::make_unique<TGPLinearGradientBrush>(TGPPointF{S.X, S.Y}, TGPPointF{E.X, E.Y}, 0, 0);
  brush->SetWrapMode(wrap);
  SetElementsGPMatrix(space.ToUser);
  // Appending puts ToUser after the transform the brush already derives from its two points, which
  // SetTransform would discard.
  brush->MultiplyTransform(FGPMatrix.get(), MatrixOrderAppend);
  SetRamp(*brush, ramp);
  FLinearGradient[i] = std::move(brush);
}

void TSVGGDIPCanvas::ChangeRadialGradientFiller(TSVGDrawType DrawType) {
  const size_t i = Slot(DrawType);
  const TSVGGradientData& G = FGradientData[i];
  FRadialGradient[i].reset();
  TSVGGradientArray stops;
  TGradientSpace space;
  if (!GradientSpace(G, stops, space)) return;
  const TSinglePoint c{space.Values[0], space.Values[1]};
  const float r = space.Values[2];
  TSinglePoint f{space.Values[3], space.Values[4]};
  if (stops.size() == 1 || !(r > 0)) {
    FRadialGradient[i] = std::make_unique<TGPSolidBrush>(ConvertColor(stops.back().SVGColor));
    return;
  }
  // A focal point outside the circle is moved onto it (just inside, so the
  // cone stays well defined).
  const float fd = Distance(c, f);
  if (fd > r * 0.999f) {
    // For r = 10 centred at the origin and f = (20, 0), k is 9.99 / 20 and f moves to (9.99, 0),
    // keeping its direction from the centre.
    const float k = r * 0.999f / fd;
    f = {c.X + (f.X - c.X) * k, c.Y + (f.Y - c.Y) * k};
  }
  float D = 0;
  // The farthest corner decides how large the ellipse must become, because a path gradient colours
  // only the inside of its path.
  for (const TSinglePoint& corner : space.Corners) D = std::max(D, Distance(c, corner));
  float radius = r;
  const bool periodic = G.spreadMethod == svg_reflect || G.spreadMethod == svg_repeat;
  const TSVGGradientArray ramp =
      periodic ? RepeatRadius(stops, D, r, G.spreadMethod == svg_reflect, radius) : WidenRadius(stops, D, r, radius);
  TGPGraphicsPath ellipse;
  ellipse.AddEllipse(c.X - radius, c.Y - radius, 2 * radius, 2 * radius);
  auto brush = std::make_unique<TGPPathGradientBrush>(&ellipse);
  brush->SetWrapMode(WrapModeTileFlipX);
  SetRamp(*brush, ramp);
  SetElementsGPMatrix(space.ToUser);
  brush->MultiplyTransform(FGPMatrix.get(), MatrixOrderAppend);
  brush->SetCenterPoint(TGPPointF{f.X, f.Y});
  FRadialGradient[i] = std::move(brush);
}

void TSVGGDIPCanvas::ChangePatternFiller(TSVGDrawType DrawType) {
  const size_t i = Slot(DrawType);
  const TSVGPatternData& P = FPatternData[i];
  FPattern[i].reset();
  // Each rejected case leaves the slot null, so the pattern paints nothing. A factor of zero would
  // collapse the tile to a point.
  if (!P.Bitmap || !(P.Factor > 0) || !std::isfinite(P.Factor) || !IsFiniteTransform(P.Matrix)) return;
  const std::unique_ptr<TGPBitmap> tile = CreateGPBitmapFromBitmap(*P.Bitmap);
  auto brush = std::make_unique<TGPTextureBrush>(tile.get(), WrapModeTile);
  // Tile pixel p lands on Matrix(Offset + Factor * p).
  TSVGTransform m{P.Factor, 0, 0, P.Factor, P.Offset.X, P.Offset.Y};
  // With Factor 0.5 and Offset (10, 20), tile pixel (4, 4) lies at (12, 22) before P.Matrix moves
  // it on. The operand order matters: the first one is applied first.
  m = tmMultiply(m, IsSameTransform(P.Matrix, EmptyTransform) ? tmIdentity() : P.Matrix);
  if (!IsSameTransform(m, tmIdentity())) {
    SetElementsGPMatrix(m);
    brush->SetTransform(FGPMatrix.get());
  }
  FPattern[i] = std::move(brush);
}

// Each kind keeps its own brush per slot, so switching back to an earlier kind needs no rebuild.
// The result stays owned by the canvas and may be null.
TGPBrush* TSVGGDIPCanvas::CurrentBrush(TSVGDrawType DrawType) const {
  const size_t i = Slot(DrawType);
  switch (FFillerType[i]) {
    case ftSolidColor: return FSolidColor[i].get();
    case ftLinearGradient: return FLinearGradient[i].get();
    case ftRadialGradient: return FRadialGradient[i].get();
    case ftPattern: return FPattern[i].get();
  }
  return nullptr;
}

// ---------------------------------------------------------------- filling and stroking

void TSVGGDIPCanvas::FillPath(TSVGCanvasPath& Path) {
  TGPBrush* brush = CurrentBrush(dtFill);
  if (!brush || brush->GetLastStatus() != Ok) return;
  TGPGraphicsPath& path = static_cast<TSVGGDIGraphicsPath&>(Path).GPPath();
  // Set for each fill, since clipping with the same outline may have left another mode on the
  // path.
  path.SetFillMode(GDIPFillMode(Path.FFillRule));
  FGraphics->FillPath(brush, &path);
}

void TSVGGDIPCanvas::SetStroke(const TSVGStrokeData& StrokeData) {
  const TGPBrush* brush = CurrentBrush(dtStroke);
  const float width = StrokeData.Width;
  if (!brush || !(width > 0) || !std::isfinite(width)) {
    FPen.reset();  // no stroke paint, or a width that draws nothing
    return;
  }
  const LineCap cap = GDIPLineCap(StrokeData.LineCap);
  // The colour is a placeholder; the stroke brush set at the end supplies the paint.
  FPen = std::make_unique<TGPPen>(ARGB{0}, width);
  FPen->SetLineJoin(GDIPLineJoin(StrokeData.LineJoin));
  FPen->SetMiterLimit(StrokeData.Miterlimit);
  // GDI+ has no square dash cap, so with svg_square the dashes get flat ends and only the ends of
  // the line are square.
  FPen->SetLineCap(cap, cap, cap == LineCapRound ? DashCapRound : DashCapFlat);
  const TSingleDynArray& dashes = StrokeData.Dash.Arr;
  double total = 0;
  bool usable = !dashes.empty();
  for (float d : dashes) {
    // One negative or non-finite length discards the whole pattern and the stroke stays solid, as
    // it does when the lengths add up to zero.
    usable = usable && std::isfinite(d) && d >= 0;
    total += d;
  }
  if (usable && total > 0 && std::isfinite(total)) {
    // The pen measures dashes and their offset in pen widths.
    std::vector<REAL> pattern(dashes.size());
    // For a width of 4 the dashes 8 and 4 become 2 and 1, and an offset of 2 becomes 0.5.
    std::transform(dashes.begin(), dashes.end(), pattern.begin(), [&](float d) { return d / width; });
    FPen->SetDashPattern(pattern.data(), static_cast<int>(pattern.size()));
    FPen->SetDashStyle(DashStyleCustom);
    const float offset = StrokeData.Dash.Offset / width;
    FPen->SetDashOffset(std::isfinite(offset) ? offset : 0);
  }
  FPen->SetBrush(brush);
}

void TSVGGDIPCanvas::StrokePath(TSVGCanvasPath& Path) {
  // The pen is null when SetStroke found no paint or no usable width, and the outline then gets no
  // stroke.
  if (!FPen || FPen->GetLastStatus() != Ok) return;
  FGraphics->DrawPath(FPen.get(), &static_cast<TSVGGDIGraphicsPath&>(Path).GPPath());
}

// ---------------------------------------------------------------- images and text

void TSVGGDIPCanvas::DrawImage(const TSVGCanvasImage& FImage, const TSingleBounds& SVGRect, float FillOpacity) {
  TGPImage* image = static_cast<const TSVGGDIPImage&>(FImage).GPImage();
  const unsigned w = image->GetWidth(), h = image->GetHeight();
  if (w == 0 || h == 0) return;
  ColorMatrix m{};
  // The matrix is the identity except for the alpha entry, so the colours pass unchanged and an
  // alpha of 200 at opacity 0.5 becomes 100.
  m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[4][4] = 1;
  m.m[3][3] = FillOpacity;
  TGPImageAttributes attributes;
  attributes.SetColorMatrix(m, ColorMatrixFlagsDefault, ColorAdjustTypeDefault);
  // The source rectangle is given in pixels and spans the whole image, so a resolution stored in
  // the image does not affect the scaling.
  FGraphics->DrawImage(image, TGPRectF{SVGRect.X, SVGRect.Y, SVGRect.Width, SVGRect.Height}, 0, 0, REAL(w), REAL(h),
                       UnitPixel, &attributes);
}

}  // namespace qb
