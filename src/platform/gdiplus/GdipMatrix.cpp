// Start-up, memory and the matrix functions of the flat API.
#include <atomic>
#include <cstdlib>
#include <limits>

#include "platform/gdiplus/GdipInternal.h"

namespace qb::gdiplus {

namespace {
// Builds affine transforms on cairo's matrix type. Entry points check their pointers and pass on
// to helpers that work on a bare cairo_matrix_t, so the header's templates can run the same
// arithmetic on pen, brush and world transforms. Translate, scale and rotate each build an
// elementary matrix and join it to the target through CombineMatrix, the one place where prepend
// and append are told apart. Those templates refuse a singular result, while a GpMatrix may become
// singular here and is tested only on inversion or on request. Elements stay double between calls
// and are narrowed to REAL when read out or compared.
std::atomic<ULONG_PTR> gStartups{0};
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
}  // namespace

// Tokens come from a counter that is raised before use, so the first is 1. Every check runs before
// the counter moves, so a refused call uses up no token and leaves the caller's untouched.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  GDIP_CHECK(token && input);
  if (input->GdiplusVersion < 1 || input->GdiplusVersion > 2) return UnsupportedGdiplusVersion;
  if (input->SuppressBackgroundThread) {
    GDIP_CHECK(output);
    *output = GdiplusStartupOutput{};
  }
  *token = ++gStartups;
  return Ok;
}

// Nothing is torn down and the token is not looked at, so objects still alive must be deleted by
// their owners.
void GdiplusShutdown(ULONG_PTR) {}

// malloc(0) may return null, which a caller would take for lack of memory, so an empty request
// gets one byte.
void* GdipAlloc(size_t size) { return std::malloc(size ? size : 1); }
void GdipFree(void* ptr) { std::free(ptr); }

// ------------------------------------------------------------ matrix helpers
cairo_matrix_t IdentityMatrix() {
  cairo_matrix_t m;
  cairo_matrix_init_identity(&m);
  return m;
}

// With a target that scales by 2 and a translation by 10, x = 1 goes to (1 + 10) * 2 = 22 on
// prepend and to 1 * 2 + 10 = 12 on append. Any value but prepend counts as append, so callers
// check the order first.
void CombineMatrix(cairo_matrix_t& target, const cairo_matrix_t& other, MatrixOrder order) {
  cairo_matrix_t r;
  // cairo_matrix_multiply(r, a, b) applies a first.
  if (order == MatrixOrderPrepend)
    cairo_matrix_multiply(&r, &other, &target);
  else
    cairo_matrix_multiply(&r, &target, &other);
  // Written only once the product is complete, so `other` may be the target itself.
  target = r;
}

bool IsIdentity(const cairo_matrix_t& m) {
  return m.xx == 1 && m.yx == 0 && m.xy == 0 && m.yy == 1 && m.x0 == 0 && m.y0 == 0;
}

bool SnapTranslation(cairo_matrix_t& m) {
  constexpr double kTiny = 1e-9;
  // Rounding left by earlier products is tolerated. A matrix that fails here is returned
  // unchanged.
  if (std::fabs(m.xx - 1) > kTiny || std::fabs(m.yy - 1) > kTiny || std::fabs(m.xy) > kTiny || std::fabs(m.yx) > kTiny)
    return false;
  m.xx = m.yy = 1;
  m.xy = m.yx = 0;
  // The small bias keeps a value just under a whole pixel from dropping one too far: 4.9999999
  // gives 5, while 4.7 gives 4 and -0.5 gives -1.
  m.x0 = std::floor(m.x0 + 1e-6);
  m.y0 = std::floor(m.y0 + 1e-6);
  return true;
}

bool IsInvertible(const cairo_matrix_t& m) {
  const double det = m.xx * m.yy - m.yx * m.xy;
  // The limit is absolute: a scale of 1e-7 on both axes has determinant 1e-14 and counts as
  // singular. NaN and infinity fail the finite test.
  return std::isfinite(det) && std::fabs(det) > 1e-12;
}

Status TranslateMatrixBy(cairo_matrix_t& m, REAL dx, REAL dy, MatrixOrder order) {
  GDIP_CHECK(ValidOrder(order) && IsFinite(dx) && IsFinite(dy));
  cairo_matrix_t t;
  cairo_matrix_init_translate(&t, dx, dy);
  CombineMatrix(m, t, order);
  return Ok;
}

Status ScaleMatrixBy(cairo_matrix_t& m, REAL sx, REAL sy, MatrixOrder order) {
  // A zero factor passes and makes the matrix singular; ChangeInvertible is what refuses it for
  // pens, brushes and graphics.
  GDIP_CHECK(ValidOrder(order) && IsFinite(sx) && IsFinite(sy));
  cairo_matrix_t t;
  cairo_matrix_init_scale(&t, sx, sy);
  CombineMatrix(m, t, order);
  return Ok;
}

Status RotateMatrixBy(cairo_matrix_t& m, REAL angle, MatrixOrder order) {
  GDIP_CHECK(ValidOrder(order) && IsFinite(angle));
  // Exact quarter turns keep exact zeros.
  const double a = std::fmod(static_cast<double>(angle), 360.0);
  double c = std::cos(a * kDegToRad), s = std::sin(a * kDegToRad);
  // fmod keeps the sign of the angle, so both signs are listed: 450 becomes 90 and -450 becomes
  // -90. Without the exact values cos(90°) would be about 6e-17, and four quarter turns would fail
  // IsIdentity.
  if (a == 0) c = 1, s = 0;
  else if (a == 90 || a == -270) c = 0, s = 1;
  else if (a == 180 || a == -180) c = -1, s = 0;
  else if (a == 270 || a == -90) c = 0, s = -1;
  cairo_matrix_t t;
  // The point (1, 0) goes to (c, s), so a positive angle turns +x towards +y, which is clockwise
  // where y points down.
  cairo_matrix_init(&t, c, s, -s, c, 0, 0);
  CombineMatrix(m, t, order);
  return Ok;
}

Status MultiplyMatrixBy(cairo_matrix_t& m, const GpMatrix* other, MatrixOrder order) {
  GDIP_CHECK(other && ValidOrder(order));
  CombineMatrix(m, other->m, order);
  return Ok;
}

Status GetMatrixInto(const cairo_matrix_t& m, GpMatrix* target) {
  GDIP_CHECK(target);
  target->m = m;
  return Ok;
}

Status EnclosingRect(const RectF& r, Rect* out) {
  const double x0 = std::floor(static_cast<double>(r.X)), y0 = std::floor(static_cast<double>(r.Y));
  // The sum is taken in double so that a large X does not swallow a small Width. X = 1.5 with
  // Width = 2.2 has edges 1 and 4, hence width 3.
  const double x1 = std::ceil(static_cast<double>(r.X) + r.Width), y1 = std::ceil(static_cast<double>(r.Y) + r.Height);
  constexpr double kMin = std::numeric_limits<INT>::min(), kMax = std::numeric_limits<INT>::max();
  const auto fits = [&](double v) { return v >= kMin && v <= kMax; };
  // The sizes need their own test: edges at -2e9 and 2e9 both fit, but their distance of 4e9 does
  // not. NaN fails both comparisons and so ends here too.
  if (!fits(x0) || !fits(y0) || !fits(x1) || !fits(y1) || !fits(x1 - x0) || !fits(y1 - y0)) return ValueOverflow;
  *out = {static_cast<INT>(x0), static_cast<INT>(y0), static_cast<INT>(x1 - x0), static_cast<INT>(y1 - y0)};
  return Ok;
}

// ------------------------------------------------------------ matrices
Status GdipCreateMatrix(GpMatrix** matrix) {
  GDIP_CHECK(matrix);
  *matrix = new GpMatrix{IdentityMatrix()};
  return Ok;
}

Status GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix) {
  GDIP_CHECK(matrix);
  GpMatrix* m = new GpMatrix;
  cairo_matrix_init(&m->m, m11, m12, m21, m22, dx, dy);
  *matrix = m;
  return Ok;
}

Status GdipCreateMatrix3(const GpRectF* rect, const GpPointF* dstplg, GpMatrix** matrix) {
  GDIP_CHECK(rect && dstplg && matrix);
  // Both sizes are divisors below. Negative ones are allowed and mirror the mapping.
  GDIP_CHECK(rect->Width != 0 && rect->Height != 0);
  // Unit square to the parallelogram, after the rectangle to the unit square.
  const PointF p0 = dstplg[0], p1 = dstplg[1], p2 = dstplg[2];
  cairo_matrix_t toUnit, toPlg;
  cairo_matrix_init(&toUnit, 1.0 / rect->Width, 0, 0, 1.0 / rect->Height, -rect->X / static_cast<double>(rect->Width),
                    -rect->Y / static_cast<double>(rect->Height));
  // The edges leaving p0 become the images of the unit axes. Rectangle (10, 20, 100, 50) onto
  // (0,0), (200,0), (0,50) takes (60, 45) to (0.5, 0.5) and then to (100, 25).
  cairo_matrix_init(&toPlg, p1.X - p0.X, p1.Y - p0.Y, p2.X - p0.X, p2.Y - p0.Y, p0.X, p0.Y);
  GpMatrix* m = new GpMatrix;
  cairo_matrix_multiply(&m->m, &toUnit, &toPlg);
  *matrix = m;
  return Ok;
}

Status GdipCreateMatrix3I(const GpRect* rect, const GpPoint* dstplg, GpMatrix** matrix) {
  // Needed here because ToF dereferences the rectangle before GdipCreateMatrix3 could check it.
  GDIP_CHECK(rect);
  const RectF r = ToF(*rect);
  return WithPointsF(dstplg, 3, [&](const PointF* p) { return GdipCreateMatrix3(&r, p, matrix); });
}

Status GdipCloneMatrix(GpMatrix* matrix, GpMatrix** cloneMatrix) { return CloneInto(matrix, cloneMatrix); }

Status GdipDeleteMatrix(GpMatrix* matrix) { return DeleteObject(matrix); }

Status GdipSetMatrixElements(GpMatrix* matrix, REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
  GDIP_CHECK(matrix);
  cairo_matrix_init(&matrix->m, m11, m12, m21, m22, dx, dy);
  return Ok;
}

// `out` must have room for six values.
Status GdipGetMatrixElements(const GpMatrix* matrix, REAL* out) {
  GDIP_CHECK(matrix && out);
  const cairo_matrix_t& m = matrix->m;
  out[0] = static_cast<REAL>(m.xx);
  out[1] = static_cast<REAL>(m.yx);
  out[2] = static_cast<REAL>(m.xy);
  out[3] = static_cast<REAL>(m.yy);
  out[4] = static_cast<REAL>(m.x0);
  out[5] = static_cast<REAL>(m.y0);
  return Ok;
}

Status GdipMultiplyMatrix(GpMatrix* matrix, GpMatrix* matrix2, GpMatrixOrder order) {
  GDIP_CHECK(matrix);
  return MultiplyMatrixBy(matrix->m, matrix2, order);
}

Status GdipTranslateMatrix(GpMatrix* matrix, REAL offsetX, REAL offsetY, GpMatrixOrder order) {
  GDIP_CHECK(matrix);
  return TranslateMatrixBy(matrix->m, offsetX, offsetY, order);
}

Status GdipScaleMatrix(GpMatrix* matrix, REAL scaleX, REAL scaleY, GpMatrixOrder order) {
  GDIP_CHECK(matrix);
  return ScaleMatrixBy(matrix->m, scaleX, scaleY, order);
}

Status GdipRotateMatrix(GpMatrix* matrix, REAL angle, GpMatrixOrder order) {
  GDIP_CHECK(matrix);
  return RotateMatrixBy(matrix->m, angle, order);
}

Status GdipShearMatrix(GpMatrix* matrix, REAL shearX, REAL shearY, GpMatrixOrder order) {
  GDIP_CHECK(matrix && ValidOrder(order));
  cairo_matrix_t t;
  // Gives x' = x + shearX * y and y' = y + shearY * x; with shearX = 0.5 and shearY = 0, (2, 3)
  // becomes (3.5, 3).
  cairo_matrix_init(&t, 1, shearY, shearX, 1, 0, 0);
  CombineMatrix(matrix->m, t, order);
  return Ok;
}

Status GdipInvertMatrix(GpMatrix* matrix) {
  // cairo refuses to invert a zero or non-finite determinant; this test rules both out, so its
  // status need not be read.
  GDIP_CHECK(matrix && IsInvertible(matrix->m));
  cairo_matrix_invert(&matrix->m);
  return Ok;
}

// Transforms the points in place. `Vector` leaves out the translation, as suits directions and
// sizes, and `P` decides whether results are rounded.
template <typename P, bool Vector>
static Status TransformArray(GpMatrix* matrix, P* pts, INT count) {
  GDIP_CHECK(matrix && pts && count > 0);
  for (INT i = 0; i < count; ++i) {
    // Both coordinates are copied first, since each result depends on the old x and y.
    double x = pts[i].X, y = pts[i].Y;
    if constexpr (Vector)
      cairo_matrix_transform_distance(&matrix->m, &x, &y);
    else
      cairo_matrix_transform_point(&matrix->m, &x, &y);
    if constexpr (std::is_same_v<P, GpPoint>) {
      // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
      pts[i].X = static_cast<INT>(std::lround(x));
      pts[i].Y = static_cast<INT>(std::lround(y));
    } else {
      pts[i].X = static_cast<REAL>(x);
      pts[i].Y = static_cast<REAL>(y);
    }
  }
  return Ok;
}

Status GdipTransformMatrixPoints(GpMatrix* matrix, GpPointF* pts, INT count) {
  return TransformArray<GpPointF, false>(matrix, pts, count);
}
Status GdipTransformMatrixPointsI(GpMatrix* matrix, GpPoint* pts, INT count) {
  return TransformArray<GpPoint, false>(matrix, pts, count);
}
Status GdipVectorTransformMatrixPoints(GpMatrix* matrix, GpPointF* pts, INT count) {
  return TransformArray<GpPointF, true>(matrix, pts, count);
}
Status GdipVectorTransformMatrixPointsI(GpMatrix* matrix, GpPoint* pts, INT count) {
  return TransformArray<GpPoint, true>(matrix, pts, count);
}

Status GdipIsMatrixInvertible(const GpMatrix* matrix, BOOL* result) {
  GDIP_CHECK(matrix && result);
  *result = IsInvertible(matrix->m) ? TRUE : FALSE;
  return Ok;
}

// The test is exact in double, unlike GdipIsMatrixEqual: an element of 1 + 1e-12 is not identity
// here, yet compares equal to 1 there.
Status GdipIsMatrixIdentity(const GpMatrix* matrix, BOOL* result) {
  GDIP_CHECK(matrix && result);
  *result = IsIdentity(matrix->m) ? TRUE : FALSE;
  return Ok;
}

// A matrix holding NaN is unequal even to itself.
Status GdipIsMatrixEqual(const GpMatrix* matrix, const GpMatrix* matrix2, BOOL* result) {
  GDIP_CHECK(matrix && matrix2 && result);
  const cairo_matrix_t &a = matrix->m, &b = matrix2->m;
  // Compared at single precision, as GDI+ stores its elements.
  auto same = [](double x, double y) { return static_cast<REAL>(x) == static_cast<REAL>(y); };
  *result = same(a.xx, b.xx) && same(a.yx, b.yx) && same(a.xy, b.xy) && same(a.yy, b.yy) && same(a.x0, b.x0) &&
                    same(a.y0, b.y0)
                ? TRUE
                : FALSE;
  return Ok;
}

}  // namespace qb::gdiplus
