// Matrices, paths and regions: each operation forwards to one flat function.
#include "render/qbGDIPOBJ_Geometry.h"

#include "render/qbGDIPOBJ_Native.h"

namespace qb {

using namespace gdiplus;

// ------------------------------------------------------------ TGPMatrix
TGPMatrix::TGPMatrix() { nativeMatrix = CreateNative<GpMatrix>(lastResult, GdipCreateMatrix); }
// The flat call reports into lastResult, which the base constructor has already set to Ok, so a
// failed creation can be read through GetLastStatus.
TGPMatrix::TGPMatrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
  nativeMatrix = CreateNative<GpMatrix>(lastResult, GdipCreateMatrix2, m11, m12, m21, m22, dx, dy);
}
// `dstplg` must point to three points; no count is passed that could be checked. Mapping the
// rectangle (0, 0, 10, 10) onto (0, 0), (20, 0), (0, 10) doubles x and leaves y, which gives the
// elements 2, 0, 0, 1, 0, 0.
TGPMatrix::TGPMatrix(const TGPRectF& rect, const TGPPointF* dstplg) {
  nativeMatrix = CreateNative<GpMatrix>(lastResult, GdipCreateMatrix3, &rect, dstplg);
}
TGPMatrix::TGPMatrix(const TGPRect& rect, const TGPPoint* dstplg) {
  nativeMatrix = CreateNative<GpMatrix>(lastResult, GdipCreateMatrix3I, &rect, dstplg);
}
// Adopts an existing handle: the wrapper becomes its owner and the destructor deletes it, so the
// handle must not belong to another wrapper. `status` becomes the first recorded result.
TGPMatrix::TGPMatrix(GpMatrix* native, Status status) : TGdiplusBase(status), nativeMatrix(native) {}
// The handle may be null after a failed constructor. The status of the delete call is dropped, as
// no wrapper remains to hold it.
TGPMatrix::~TGPMatrix() { GdipDeleteMatrix(nativeMatrix); }

// The local status starts at Ok, so an earlier failure still recorded on this matrix does not pass
// into the copy. SetStatus records a cloning failure here and hands the same value on to the new
// wrapper.
std::unique_ptr<TGPMatrix> TGPMatrix::Clone() const {
  Status s = Ok;
  GpMatrix* clone = CreateNative<GpMatrix>(s, GdipCloneMatrix, nativeMatrix);
  return GdipAccess::Wrap<TGPMatrix>(clone, SetStatus(s));
}
// `m` needs room for six values, filled in the order m11, m12, m21, m22, dx, dy.
Status TGPMatrix::GetElements(REAL m[6]) const { return SetStatus(GdipGetMatrixElements(nativeMatrix, m)); }
Status TGPMatrix::SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
  return SetStatus(GdipSetMatrixElements(nativeMatrix, m11, m12, m21, m22, dx, dy));
}
// The array is zeroed first, so with a null handle the answer is 0. That looks like a real offset
// of 0; only the status recorded by GetElements tells the two apart.
REAL TGPMatrix::OffsetX() const {
  REAL m[6] = {};
  GetElements(m);
  return m[4];
}
REAL TGPMatrix::OffsetY() const {
  REAL m[6] = {};
  GetElements(m);
  return m[5];
}
// These elements give x' = x and y' = y. The native object is kept and only its values change.
Status TGPMatrix::Reset() { return SetElements(1, 0, 0, 1, 0, 0); }
// With prepend the result is matrix * this, so `matrix` acts on a point first; with append it is
// this * matrix and acts last.
Status TGPMatrix::Multiply(const TGPMatrix* matrix, MatrixOrder order) {
  return SetStatus(GdipMultiplyMatrix(nativeMatrix, N(matrix), order));
}
// The order matters as soon as the matrix scales or rotates. On a matrix that doubles x,
// Translate(5, 0) prepended maps x to (x + 5) * 2 = 2x + 10, while appended it maps x to 2x + 5.
Status TGPMatrix::Translate(REAL offsetX, REAL offsetY, MatrixOrder order) {
  return SetStatus(GdipTranslateMatrix(nativeMatrix, offsetX, offsetY, order));
}
Status TGPMatrix::Scale(REAL scaleX, REAL scaleY, MatrixOrder order) {
  return SetStatus(GdipScaleMatrix(nativeMatrix, scaleX, scaleY, order));
}
Status TGPMatrix::Rotate(REAL angle, MatrixOrder order) {
  return SetStatus(GdipRotateMatrix(nativeMatrix, angle, order));
}
// Takes no flat function of its own but chains Translate and Rotate, each of which records its own
// failure. A failing step ends the chain, and the steps already applied stay in the matrix.
Status TGPMatrix::RotateAt(REAL angle, const TGPPointF& center, MatrixOrder order) {
  // A rotation about `center`: move the centre to the origin, rotate, move
  // it back; prepending builds the three steps in the reverse order.
  const REAL sign = order == MatrixOrderPrepend ? 1.0f : -1.0f;
  // With centre (10, 0) and 90 degrees on an identity matrix, the point (11, 0) moves to (1, 0),
  // turns to (0, 1) and moves back to (10, 1). The sign flips for append because there the first
  // call is also the first step a point goes through; with prepend it is the last.
  Status s = Translate(sign * center.X, sign * center.Y, order);
  if (s == Ok) s = Rotate(angle, order);
  if (s == Ok) s = Translate(-sign * center.X, -sign * center.Y, order);
  return s;
}
// `shearX` moves x in proportion to y, and `shearY` moves y in proportion to x. Shear(1, 0) on an
// identity matrix takes the point (2, 3) to (5, 3).
Status TGPMatrix::Shear(REAL shearX, REAL shearY, MatrixOrder order) {
  return SetStatus(GdipShearMatrix(nativeMatrix, shearX, shearY, order));
}
// Replaces the matrix by its inverse in place; use Clone first when the original is still needed.
// IsInvertible can be asked beforehand.
Status TGPMatrix::Invert() { return SetStatus(GdipInvertMatrix(nativeMatrix)); }
// Overwrites the caller's array with the results; `count` must not exceed its length.
Status TGPMatrix::TransformPoints(TGPPointF* pts, int count) const {
  return SetStatus(GdipTransformMatrixPoints(nativeMatrix, pts, count));
}
// The results are stored back as integers, so fractions are lost and repeated transforms of the
// same array add up rounding errors.
Status TGPMatrix::TransformPoints(TGPPoint* pts, int count) const {
  return SetStatus(GdipTransformMatrixPointsI(nativeMatrix, pts, count));
}
// Suited to distances and directions. Under a pure translation by (10, 0) the vector (1, 0) stays
// (1, 0), where TransformPoints would give (11, 0).
Status TGPMatrix::TransformVectors(TGPPointF* pts, int count) const {
  return SetStatus(GdipVectorTransformMatrixPoints(nativeMatrix, pts, count));
}
Status TGPMatrix::TransformVectors(TGPPoint* pts, int count) const {
  return SetStatus(GdipVectorTransformMatrixPointsI(nativeMatrix, pts, count));
}
// A bool leaves no room for a Status, so the wrapper itself is passed to GetBool along with the
// flat function and its arguments. A failed query shows in GetLastStatus, not in the answer.
bool TGPMatrix::IsInvertible() const { return GetBool(*this, GdipIsMatrixInvertible, nativeMatrix); }
bool TGPMatrix::IsIdentity() const { return GetBool(*this, GdipIsMatrixIdentity, nativeMatrix); }
bool TGPMatrix::Equals(const TGPMatrix* matrix) const {
  return GetBool(*this, GdipIsMatrixEqual, nativeMatrix, N(matrix));
}

// ------------------------------------------------------------ TGPGraphicsPath
TGPGraphicsPath::TGPGraphicsPath(FillMode fillMode) {
  nativePath = CreateNative<GpPath>(lastResult, GdipCreatePath, fillMode);
}
// `points` and `types` are parallel arrays, and both must hold `count` entries.
TGPGraphicsPath::TGPGraphicsPath(const TGPPointF* points, const uint8_t* types, int count, FillMode fillMode) {
  nativePath = CreateNative<GpPath>(lastResult, GdipCreatePath2, points, types, count, fillMode);
}
TGPGraphicsPath::TGPGraphicsPath(const TGPPoint* points, const uint8_t* types, int count, FillMode fillMode) {
  nativePath = CreateNative<GpPath>(lastResult, GdipCreatePath2I, points, types, count, fillMode);
}
// Unlike Clone, a failure is recorded only on the new object; `path` keeps its status unchanged.
TGPGraphicsPath::TGPGraphicsPath(const TGPGraphicsPath* path) {
  nativePath = CreateNative<GpPath>(lastResult, GdipClonePath, N(path));
}
// Takes ownership of `native`, which the destructor deletes.
TGPGraphicsPath::TGPGraphicsPath(GpPath* native, Status status) : TGdiplusBase(status), nativePath(native) {}
TGPGraphicsPath::~TGPGraphicsPath() { GdipDeletePath(nativePath); }

// Follows the same steps as TGPMatrix::Clone: a fresh local status, recorded on this path and
// handed to the copy.
std::unique_ptr<TGPGraphicsPath> TGPGraphicsPath::Clone() const {
  Status s = Ok;
  GpPath* clone = CreateNative<GpPath>(s, GdipClonePath, nativePath);
  return GdipAccess::Wrap<TGPGraphicsPath>(clone, SetStatus(s));
}
Status TGPGraphicsPath::Reset() { return SetStatus(GdipResetPath(nativePath)); }
// Alternate is the answer when the call cannot write a mode, for example on a null handle; the
// recorded status shows that this was a failure.
FillMode TGPGraphicsPath::GetFillMode() const {
  FillMode mode = FillModeAlternate;
  SetStatus(GdipGetPathFillMode(nativePath, &mode));
  return mode;
}
Status TGPGraphicsPath::SetFillMode(FillMode fillMode) { return SetStatus(GdipSetPathFillMode(nativePath, fillMode)); }
// Works in two steps: ask for the point count, then let the flat function fill vectors of that
// size. The output is emptied first, so old contents never survive. On success Points and Types
// both hold Count entries, such as 4 for a path made of one rectangle; on failure Count is 0 and
// both vectors are empty.
Status TGPGraphicsPath::GetPathData(TPathData& pathData) const {
  pathData.Count = 0;
  pathData.Points.clear();
  pathData.Types.clear();
  INT count = 0;
  const Status counted = SetStatus(GdipGetPointCount(nativePath, &count));
  // An empty path leaves here with Ok and Count 0, without a second call on empty buffers. A
  // failed count leaves with its own status.
  if (counted != Ok || count <= 0) return counted;
  pathData.Points.resize(count);
  pathData.Types.resize(count);
  // GpPathData only borrows the vectors' storage, so neither vector may be resized between this
  // line and the end of the flat call.
  GpPathData data{count, pathData.Points.data(), pathData.Types.data()};
  const Status s = SetStatus(GdipGetPathData(nativePath, &data));
  if (s != Ok) {
    pathData.Points.clear();
    pathData.Types.clear();
    return s;
  }
  // Count is set only now, after the data has arrived, so it cannot announce points that were not
  // read.
  pathData.Count = count;
  return Ok;
}
// Later segments begin a new figure, and the previous one stays open. CloseFigure instead adds the
// line back to the figure's start before a new figure begins.
Status TGPGraphicsPath::StartFigure() { return SetStatus(GdipStartPathFigure(nativePath)); }
Status TGPGraphicsPath::CloseFigure() { return SetStatus(GdipClosePathFigure(nativePath)); }
Status TGPGraphicsPath::CloseAllFigures() { return SetStatus(GdipClosePathFigures(nativePath)); }
Status TGPGraphicsPath::SetMarker() { return SetStatus(GdipSetPathMarker(nativePath)); }
Status TGPGraphicsPath::ClearMarkers() { return SetStatus(GdipClearPathMarkers(nativePath)); }
Status TGPGraphicsPath::Reverse() { return SetStatus(GdipReversePath(nativePath)); }
Status TGPGraphicsPath::GetLastPoint(TGPPointF& lastPoint) const {
  return SetStatus(GdipGetPathLastPoint(nativePath, &lastPoint));
}

Status TGPGraphicsPath::AddLine(const TGPPointF& pt1, const TGPPointF& pt2) {
  return AddLine(pt1.X, pt1.Y, pt2.X, pt2.Y);
}
// When the current figure is open and already has points, a connecting line from its last point to
// (x1, y1) is added as well. Call StartFigure first to keep the pieces apart.
Status TGPGraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
  return SetStatus(GdipAddPathLine(nativePath, x1, y1, x2, y2));
}
// The integer members select the int overload below, so the call ends in the integer flat
// function.
Status TGPGraphicsPath::AddLine(const TGPPoint& pt1, const TGPPoint& pt2) {
  return AddLine(pt1.X, pt1.Y, pt2.X, pt2.Y);
}
// The REAL and int overloads differ only in the number type. A call that mixes the two, such as
// (1, 2.0f, 3, 4), or passes double values is ambiguous and does not compile.
Status TGPGraphicsPath::AddLine(int x1, int y1, int x2, int y2) {
  return SetStatus(GdipAddPathLineI(nativePath, x1, y1, x2, y2));
}
Status TGPGraphicsPath::AddLines(const TGPPointF* points, int count) {
  return SetStatus(GdipAddPathLine2(nativePath, points, count));
}
Status TGPGraphicsPath::AddLines(const TGPPoint* points, int count) {
  return SetStatus(GdipAddPathLine2I(nativePath, points, count));
}
Status TGPGraphicsPath::AddArc(const TGPRectF& r, REAL startAngle, REAL sweepAngle) {
  return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
}
// The rectangle bounds the whole ellipse, not just the arc. In (0, 0, 100, 100), a start of 0 and
// a sweep of 90 run from (100, 50) to (50, 100). An open figure is joined to the start of the arc
// by a line.
Status TGPGraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
  return SetStatus(GdipAddPathArc(nativePath, x, y, width, height, startAngle, sweepAngle));
}
Status TGPGraphicsPath::AddArc(const TGPRect& r, REAL startAngle, REAL sweepAngle) {
  return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
}
Status TGPGraphicsPath::AddArc(int x, int y, int width, int height, REAL startAngle, REAL sweepAngle) {
  return SetStatus(GdipAddPathArcI(nativePath, x, y, width, height, startAngle, sweepAngle));
}
Status TGPGraphicsPath::AddBezier(const TGPPointF& pt1, const TGPPointF& pt2, const TGPPointF& pt3,
                                  const TGPPointF& pt4) {
  return AddBezier(pt1.X, pt1.Y, pt2.X, pt2.Y, pt3.X, pt3.Y, pt4.X, pt4.Y);
}
// The first and last points are the ends of the curve; the two between are control points that it
// generally does not pass through.
Status TGPGraphicsPath::AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
  return SetStatus(GdipAddPathBezier(nativePath, x1, y1, x2, y2, x3, y3, x4, y4));
}
Status TGPGraphicsPath::AddBezier(const TGPPoint& pt1, const TGPPoint& pt2, const TGPPoint& pt3, const TGPPoint& pt4) {
  return AddBezier(pt1.X, pt1.Y, pt2.X, pt2.Y, pt3.X, pt3.Y, pt4.X, pt4.Y);
}
Status TGPGraphicsPath::AddBezier(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  return SetStatus(GdipAddPathBezierI(nativePath, x1, y1, x2, y2, x3, y3, x4, y4));
}
// Each curve after the first starts at the end of the one before, so `count` must be 3n + 1: 4
// points for one curve, 7 for two.
Status TGPGraphicsPath::AddBeziers(const TGPPointF* points, int count) {
  return SetStatus(GdipAddPathBeziers(nativePath, points, count));
}
Status TGPGraphicsPath::AddBeziers(const TGPPoint* points, int count) {
  return SetStatus(GdipAddPathBeziersI(nativePath, points, count));
}
Status TGPGraphicsPath::AddCurve(const TGPPointF* points, int count) {
  return SetStatus(GdipAddPathCurve(nativePath, points, count));
}
Status TGPGraphicsPath::AddCurve(const TGPPointF* points, int count, REAL tension) {
  return SetStatus(GdipAddPathCurve2(nativePath, points, count, tension));
}
// Adds only part of the spline: `offset` is the index of the starting point, and the sum of
// `offset` and `numberOfSegments` must stay below `count`. With 5 points, offset 1 and 2 segments,
// the curve runs from points[1] to points[3], while the neighbouring points still shape its
// tangents.
Status TGPGraphicsPath::AddCurve(const TGPPointF* points, int count, int offset, int numberOfSegments, REAL tension) {
  return SetStatus(GdipAddPathCurve3(nativePath, points, count, offset, numberOfSegments, tension));
}
Status TGPGraphicsPath::AddCurve(const TGPPoint* points, int count) {
  return SetStatus(GdipAddPathCurveI(nativePath, points, count));
}
Status TGPGraphicsPath::AddCurve(const TGPPoint* points, int count, REAL tension) {
  return SetStatus(GdipAddPathCurve2I(nativePath, points, count, tension));
}
Status TGPGraphicsPath::AddCurve(const TGPPoint* points, int count, int offset, int numberOfSegments, REAL tension) {
  return SetStatus(GdipAddPathCurve3I(nativePath, points, count, offset, numberOfSegments, tension));
}
// The spline continues from the last point back to the first, so the first need not be repeated at
// the end.
Status TGPGraphicsPath::AddClosedCurve(const TGPPointF* points, int count) {
  return SetStatus(GdipAddPathClosedCurve(nativePath, points, count));
}
Status TGPGraphicsPath::AddClosedCurve(const TGPPointF* points, int count, REAL tension) {
  return SetStatus(GdipAddPathClosedCurve2(nativePath, points, count, tension));
}
Status TGPGraphicsPath::AddClosedCurve(const TGPPoint* points, int count) {
  return SetStatus(GdipAddPathClosedCurveI(nativePath, points, count));
}
Status TGPGraphicsPath::AddClosedCurve(const TGPPoint* points, int count, REAL tension) {
  return SetStatus(GdipAddPathClosedCurve2I(nativePath, points, count, tension));
}
// The rectangle is a closed figure of its own and is not joined to an open figure before it.
Status TGPGraphicsPath::AddRectangle(const TGPRectF& r) {
  return SetStatus(GdipAddPathRectangle(nativePath, r.X, r.Y, r.Width, r.Height));
}
Status TGPGraphicsPath::AddRectangle(const TGPRect& r) {
  return SetStatus(GdipAddPathRectangleI(nativePath, r.X, r.Y, r.Width, r.Height));
}
Status TGPGraphicsPath::AddRectangles(const TGPRectF* rects, int count) {
  return SetStatus(GdipAddPathRectangles(nativePath, rects, count));
}
Status TGPGraphicsPath::AddRectangles(const TGPRect* rects, int count) {
  return SetStatus(GdipAddPathRectanglesI(nativePath, rects, count));
}
Status TGPGraphicsPath::AddEllipse(const TGPRectF& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
Status TGPGraphicsPath::AddEllipse(REAL x, REAL y, REAL width, REAL height) {
  return SetStatus(GdipAddPathEllipse(nativePath, x, y, width, height));
}
Status TGPGraphicsPath::AddEllipse(const TGPRect& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
Status TGPGraphicsPath::AddEllipse(int x, int y, int width, int height) {
  return SetStatus(GdipAddPathEllipseI(nativePath, x, y, width, height));
}
Status TGPGraphicsPath::AddPie(const TGPRectF& r, REAL startAngle, REAL sweepAngle) {
  return AddPie(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
}
// The angles work as in AddArc, but the two ends are also joined to the centre of the ellipse,
// which makes a closed figure.
Status TGPGraphicsPath::AddPie(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
  return SetStatus(GdipAddPathPie(nativePath, x, y, width, height, startAngle, sweepAngle));
}
Status TGPGraphicsPath::AddPie(const TGPRect& r, REAL startAngle, REAL sweepAngle) {
  return AddPie(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
}
Status TGPGraphicsPath::AddPie(int x, int y, int width, int height, REAL startAngle, REAL sweepAngle) {
  return SetStatus(GdipAddPathPieI(nativePath, x, y, width, height, startAngle, sweepAngle));
}
// The closing edge from the last point to the first is added, so the first need not be given
// twice.
Status TGPGraphicsPath::AddPolygon(const TGPPointF* points, int count) {
  return SetStatus(GdipAddPathPolygon(nativePath, points, count));
}
Status TGPGraphicsPath::AddPolygon(const TGPPoint* points, int count) {
  return SetStatus(GdipAddPathPolygonI(nativePath, points, count));
}
// `connect` has an effect only when both the last figure here and the first figure of `addingPath`
// are open; a closed figure is not joined.
Status TGPGraphicsPath::AddPath(const TGPGraphicsPath* addingPath, bool connect) {
  return SetStatus(GdipAddPathPath(nativePath, N(addingPath), ToBOOL(connect)));
}
// A layout rectangle of zero width and height sets no limits, so the text is neither wrapped nor
// cut and only the origin counts.
Status TGPGraphicsPath::AddString(const char16_t* string, int length, const TGPFontFamily* family, int style,
                                  REAL emSize, const TGPPointF& origin, const TGPStringFormat* format) {
  return AddString(string, length, family, style, emSize, TGPRectF{origin.X, origin.Y, 0, 0}, format);
}
// A null `format` is passed on as a null handle and means the default layout. The string needs its
// terminating 0 only when `length` is -1.
Status TGPGraphicsPath::AddString(const char16_t* string, int length, const TGPFontFamily* family, int style,
                                  REAL emSize, const TGPRectF& layoutRect, const TGPStringFormat* format) {
  return SetStatus(GdipAddPathString(nativePath, string, length, N(family), style, emSize, &layoutRect, N(format)));
}
// Building a TGPRect here, not a TGPRectF, is what leads to the integer overload.
Status TGPGraphicsPath::AddString(const char16_t* string, int length, const TGPFontFamily* family, int style,
                                  REAL emSize, const TGPPoint& origin, const TGPStringFormat* format) {
  return AddString(string, length, family, style, emSize, TGPRect{origin.X, origin.Y, 0, 0}, format);
}
Status TGPGraphicsPath::AddString(const char16_t* string, int length, const TGPFontFamily* family, int style,
                                  REAL emSize, const TGPRect& layoutRect, const TGPStringFormat* format) {
  return SetStatus(GdipAddPathStringI(nativePath, string, length, N(family), style, emSize, &layoutRect, N(format)));
}

// The check comes before any native call, so a null matrix gives Ok and records nothing, even on a
// path whose handle is null.
Status TGPGraphicsPath::Transform(const TGPMatrix* matrix) {
  // No matrix leaves the path as it is.
  if (!matrix) return Ok;
  return SetStatus(GdipTransformPath(nativePath, N(matrix)));
}
// The path itself is not changed; `matrix` and `pen` only affect the measured box. Control points
// count too, so the box of a curve can be larger than the visible shape.
Status TGPGraphicsPath::GetBounds(TGPRectF& bounds, const TGPMatrix* matrix, const TGPPen* pen) const {
  return SetStatus(GdipGetPathWorldBounds(nativePath, &bounds, N(matrix), N(pen)));
}
Status TGPGraphicsPath::GetBounds(TGPRect& bounds, const TGPMatrix* matrix, const TGPPen* pen) const {
  return SetStatus(GdipGetPathWorldBoundsI(nativePath, &bounds, N(matrix), N(pen)));
}
// Changes the path in place, and the curves cannot be recovered afterwards; work on a Clone to
// keep them. A smaller `flatness` follows the curves more closely and produces more points.
Status TGPGraphicsPath::Flatten(const TGPMatrix* matrix, REAL flatness) {
  return SetStatus(GdipFlattenPath(nativePath, N(matrix), flatness));
}
// Replaces the path's points in place, so calling it twice widens the already widened outline.
Status TGPGraphicsPath::Widen(const TGPPen* pen, const TGPMatrix* matrix, REAL flatness) {
  return SetStatus(GdipWidenPath(nativePath, N(pen), N(matrix), flatness));
}
Status TGPGraphicsPath::Outline(const TGPMatrix* matrix, REAL flatness) {
  return SetStatus(GdipWindingModeOutline(nativePath, N(matrix), flatness));
}
// `destPoints` holds 3 or 4 corners in the order upper-left, upper-right, lower-left, lower-right;
// with 3 the last corner is derived to complete a parallelogram. The flat function expects the
// matrix ahead of the points and the source rectangle as four numbers, so the arguments are
// reordered here.
Status TGPGraphicsPath::Warp(const TGPPointF* destPoints, int count, const TGPRectF& srcRect, const TGPMatrix* matrix,
                             WarpMode warpMode, REAL flatness) {
  return SetStatus(GdipWarpPath(nativePath, N(matrix), destPoints, count, srcRect.X, srcRect.Y, srcRect.Width,
                                srcRect.Height, warpMode, flatness));
}
// With a null handle the answer is 0, the same as for an empty path; the recorded status tells
// them apart.
int TGPGraphicsPath::GetPointCount() const {
  INT count = 0;
  SetStatus(GdipGetPointCount(nativePath, &count));
  return count;
}
// `count` is the size of the caller's array and should be at least GetPointCount(). Entry i
// belongs to point i from GetPathPoints.
Status TGPGraphicsPath::GetPathTypes(uint8_t* types, int count) const {
  return SetStatus(GdipGetPathTypes(nativePath, types, count));
}
Status TGPGraphicsPath::GetPathPoints(TGPPointF* points, int count) const {
  return SetStatus(GdipGetPathPoints(nativePath, points, count));
}
Status TGPGraphicsPath::GetPathPoints(TGPPoint* points, int count) const {
  return SetStatus(GdipGetPathPointsI(nativePath, points, count));
}
bool TGPGraphicsPath::IsVisible(const TGPPointF& point, const TGPGraphics* g) const {
  return IsVisible(point.X, point.Y, g);
}
// Tests the filled area, so for overlapping figures the answer depends on the fill mode.
bool TGPGraphicsPath::IsVisible(REAL x, REAL y, const TGPGraphics* g) const {
  return GetBool(*this, GdipIsVisiblePathPoint, nativePath, x, y, N(g));
}
bool TGPGraphicsPath::IsVisible(const TGPPoint& point, const TGPGraphics* g) const {
  return IsVisible(point.X, point.Y, g);
}
bool TGPGraphicsPath::IsVisible(int x, int y, const TGPGraphics* g) const {
  return GetBool(*this, GdipIsVisiblePathPointI, nativePath, x, y, N(g));
}
bool TGPGraphicsPath::IsOutlineVisible(const TGPPointF& point, const TGPPen* pen, const TGPGraphics* g) const {
  return IsOutlineVisible(point.X, point.Y, pen, g);
}
// Tests the line that `pen` would draw along the path. A point deep inside a filled shape is not
// on it, though IsVisible would accept it.
bool TGPGraphicsPath::IsOutlineVisible(REAL x, REAL y, const TGPPen* pen, const TGPGraphics* g) const {
  return GetBool(*this, GdipIsOutlineVisiblePathPoint, nativePath, x, y, N(pen), N(g));
}
bool TGPGraphicsPath::IsOutlineVisible(const TGPPoint& point, const TGPPen* pen, const TGPGraphics* g) const {
  return IsOutlineVisible(point.X, point.Y, pen, g);
}
bool TGPGraphicsPath::IsOutlineVisible(int x, int y, const TGPPen* pen, const TGPGraphics* g) const {
  return GetBool(*this, GdipIsOutlineVisiblePathPointI, nativePath, x, y, N(pen), N(g));
}

// ------------------------------------------------------------ TGPRegion
TGPRegion::TGPRegion() { nativeRegion = CreateNative<GpRegion>(lastResult, GdipCreateRegion); }
TGPRegion::TGPRegion(const TGPRectF& rect) {
  nativeRegion = CreateNative<GpRegion>(lastResult, GdipCreateRegionRect, &rect);
}
TGPRegion::TGPRegion(const TGPRect& rect) {
  nativeRegion = CreateNative<GpRegion>(lastResult, GdipCreateRegionRectI, &rect);
}
// The region covers the path's interior under its fill mode. It keeps its own copy of the shape,
// so `path` may be changed or destroyed afterwards.
TGPRegion::TGPRegion(const TGPGraphicsPath* path) {
  nativeRegion = CreateNative<GpRegion>(lastResult, GdipCreateRegionPath, N(path));
}
// Takes ownership of `native`, which the destructor deletes.
TGPRegion::TGPRegion(GpRegion* native, Status status) : TGdiplusBase(status), nativeRegion(native) {}
TGPRegion::~TGPRegion() { GdipDeleteRegion(nativeRegion); }

// The copy is independent: combining or moving it leaves this region as it was.
std::unique_ptr<TGPRegion> TGPRegion::Clone() const {
  Status s = Ok;
  GpRegion* clone = CreateNative<GpRegion>(s, GdipCloneRegion, nativeRegion);
  return GdipAccess::Wrap<TGPRegion>(clone, SetStatus(s));
}
// Replaces the area but keeps the native object. An infinite region is the start for cutting down
// with Intersect or Exclude, an empty one for building up with Union.
Status TGPRegion::MakeInfinite() { return SetStatus(GdipSetInfinite(nativeRegion)); }
Status TGPRegion::MakeEmpty() { return SetStatus(GdipSetEmpty(nativeRegion)); }

// The four combining operations of each mode: with a rectangle in single and
// integer coordinates, a path and another region.
#define QB_GDIP_DEFINE_REGION_COMBINE(Name, Mode)                                                                      \
  Status TGPRegion::Name(const TGPRectF& rect) { return SetStatus(GdipCombineRegionRect(nativeRegion, &rect, Mode)); } \
  Status TGPRegion::Name(const TGPRect& rect) { return SetStatus(GdipCombineRegionRectI(nativeRegion, &rect, Mode)); } \
  Status TGPRegion::Name(const TGPGraphicsPath* path) {                                                                \
    return SetStatus(GdipCombineRegionPath(nativeRegion, N(path), Mode));                                              \
  }                                                                                                                    \
  Status TGPRegion::Name(const TGPRegion* region) {                                                                    \
    return SetStatus(GdipCombineRegionRegion(nativeRegion, N(region), Mode));                                          \
  }
// Each line defines four overloads that change this region and leave the argument alone. Where the
// region spans x from 0 to 10 and the argument 5 to 15, Intersect leaves 5 to 10, Union 0 to 15,
// Xor_ 0 to 5 and 10 to 15, Exclude 0 to 5, and Complement 10 to 15, the part of the argument
// outside the region.
QB_GDIP_DEFINE_REGION_COMBINE(Intersect, CombineModeIntersect)
QB_GDIP_DEFINE_REGION_COMBINE(Union, CombineModeUnion)
QB_GDIP_DEFINE_REGION_COMBINE(Xor_, CombineModeXor)
QB_GDIP_DEFINE_REGION_COMBINE(Exclude, CombineModeExclude)
QB_GDIP_DEFINE_REGION_COMBINE(Complement, CombineModeComplement)
#undef QB_GDIP_DEFINE_REGION_COMBINE

Status TGPRegion::Translate(REAL dx, REAL dy) { return SetStatus(GdipTranslateRegion(nativeRegion, dx, dy)); }
// Both arguments must be int to land here; one int with one REAL is ambiguous between the two
// overloads.
Status TGPRegion::Translate(int dx, int dy) { return SetStatus(GdipTranslateRegionI(nativeRegion, dx, dy)); }
// A null matrix is passed on to the flat function here, unlike in TGPGraphicsPath::Transform,
// which answers Ok by itself.
Status TGPRegion::Transform(const TGPMatrix* matrix) { return SetStatus(GdipTransformRegion(nativeRegion, N(matrix))); }
// The flat function takes the graphics before the output rectangle, the reverse of this method's
// parameters.
Status TGPRegion::GetBounds(TGPRectF& rect, const TGPGraphics* g) const {
  return SetStatus(GdipGetRegionBounds(nativeRegion, N(g), &rect));
}
Status TGPRegion::GetBounds(TGPRect& rect, const TGPGraphics* g) const {
  return SetStatus(GdipGetRegionBoundsI(nativeRegion, N(g), &rect));
}
// Emptiness is judged for the given graphics, since its transform and resolution decide what the
// region covers there. The header therefore gives `g` no default, unlike in IsVisible.
bool TGPRegion::IsEmpty(const TGPGraphics* g) const { return GetBool(*this, GdipIsEmptyRegion, nativeRegion, N(g)); }
bool TGPRegion::IsInfinite(const TGPGraphics* g) const {
  return GetBool(*this, GdipIsInfiniteRegion, nativeRegion, N(g));
}
bool TGPRegion::IsVisible(const TGPPointF& point, const TGPGraphics* g) const { return IsVisible(point.X, point.Y, g); }
// A failed test is noticed only through GetLastStatus, as with the other bool queries.
bool TGPRegion::IsVisible(REAL x, REAL y, const TGPGraphics* g) const {
  return GetBool(*this, GdipIsVisibleRegionPoint, nativeRegion, x, y, N(g));
}
bool TGPRegion::IsVisible(const TGPPoint& point, const TGPGraphics* g) const { return IsVisible(point.X, point.Y, g); }
bool TGPRegion::IsVisible(int x, int y, const TGPGraphics* g) const {
  return GetBool(*this, GdipIsVisibleRegionPointI, nativeRegion, x, y, N(g));
}

}  // namespace qb
