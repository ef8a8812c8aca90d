// GDI+ wrappers of geometry: affine matrices, paths and regions.
#pragma once

#include "platform/gdiplus/GdiPlusFlat.h"
#include "render/qbGDIPOBJ_Base.h"

namespace qb {

// An affine matrix (m11, m12, m21, m22, dx, dy) applied to row vectors:
// x' = x*m11 + y*m21 + dx, y' = x*m12 + y*m22 + dy.
class TGPMatrix : public TGdiplusBase {
public:
  TGPMatrix();  // identity
  TGPMatrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
  // Maps `rect` onto the parallelogram of three points (its upper-left,
  // upper-right and lower-left corners).
  TGPMatrix(const TGPRectF& rect, const TGPPointF* dstplg);
  TGPMatrix(const TGPRect& rect, const TGPPoint* dstplg);
  ~TGPMatrix() override;

  std::unique_ptr<TGPMatrix> Clone() const;
  Status GetElements(REAL m[6]) const;
  Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
  REAL OffsetX() const;
  REAL OffsetY() const;
  Status Reset();  // back to the identity
  Status Multiply(const TGPMatrix* matrix, MatrixOrder order = MatrixOrderPrepend);
  Status Translate(REAL offsetX, REAL offsetY, MatrixOrder order = MatrixOrderPrepend);
  Status Scale(REAL scaleX, REAL scaleY, MatrixOrder order = MatrixOrderPrepend);
  Status Rotate(REAL angle, MatrixOrder order = MatrixOrderPrepend);
  Status RotateAt(REAL angle, const TGPPointF& center, MatrixOrder order = MatrixOrderPrepend);
  Status Shear(REAL shearX, REAL shearY, MatrixOrder order = MatrixOrderPrepend);
  Status Invert();  // InvalidParameter for a singular matrix
  Status TransformPoints(TGPPointF* pts, int count = 1) const;
  Status TransformPoints(TGPPoint* pts, int count = 1) const;
  // Without the translation.
  Status TransformVectors(TGPPointF* pts, int count = 1) const;
  Status TransformVectors(TGPPoint* pts, int count = 1) const;
  bool IsInvertible() const;
  bool IsIdentity() const;
  bool Equals(const TGPMatrix* matrix) const;

protected:
  friend struct GdipAccess;
  TGPMatrix(gdiplus::GpMatrix* native, Status status);
  void SetNativeMatrix(gdiplus::GpMatrix* native) { nativeMatrix = native; }

  gdiplus::GpMatrix* nativeMatrix = nullptr;
};

// Figures of lines and Bézier curves with a fill mode. Angles of arcs, pies
// and ellipses are in degrees, clockwise from the x axis.
class TGPGraphicsPath : public TGdiplusBase {
public:
  explicit TGPGraphicsPath(FillMode fillMode = FillModeAlternate);
  // `types` are PathPointType values, one per point.
  TGPGraphicsPath(const TGPPointF* points, const uint8_t* types, int count, FillMode fillMode = FillModeAlternate);
  TGPGraphicsPath(const TGPPoint* points, const uint8_t* types, int count, FillMode fillMode = FillModeAlternate);
  // A copy of `path` (a null path gives a wrapper with a null handle).
  explicit TGPGraphicsPath(const TGPGraphicsPath* path);
  ~TGPGraphicsPath() override;

  std::unique_ptr<TGPGraphicsPath> Clone() const;
  Status Reset();
  FillMode GetFillMode() const;
  Status SetFillMode(FillMode fillMode);
  Status GetPathData(TPathData& pathData) const;
  Status StartFigure();
  Status CloseFigure();
  Status CloseAllFigures();
  Status SetMarker();
  Status ClearMarkers();
  Status Reverse();
  Status GetLastPoint(TGPPointF& lastPoint) const;

  Status AddLine(const TGPPointF& pt1, const TGPPointF& pt2);
  Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
  Status AddLine(const TGPPoint& pt1, const TGPPoint& pt2);
  Status AddLine(int x1, int y1, int x2, int y2);
  Status AddLines(const TGPPointF* points, int count);
  Status AddLines(const TGPPoint* points, int count);
  Status AddArc(const TGPRectF& rect, REAL startAngle, REAL sweepAngle);
  Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status AddArc(const TGPRect& rect, REAL startAngle, REAL sweepAngle);
  Status AddArc(int x, int y, int width, int height, REAL startAngle, REAL sweepAngle);
  Status AddBezier(const TGPPointF& pt1, const TGPPointF& pt2, const TGPPointF& pt3, const TGPPointF& pt4);
  Status AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
  Status AddBezier(const TGPPoint& pt1, const TGPPoint& pt2, const TGPPoint& pt3, const TGPPoint& pt4);
  Status AddBezier(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  Status AddBeziers(const TGPPointF* points, int count);
  Status AddBeziers(const TGPPoint* points, int count);
  // Cardinal splines through the points (tension 0.5 by default).
  Status AddCurve(const TGPPointF* points, int count);
  Status AddCurve(const TGPPointF* points, int count, REAL tension);
  Status AddCurve(const TGPPointF* points, int count, int offset, int numberOfSegments, REAL tension);
  Status AddCurve(const TGPPoint* points, int count);
  Status AddCurve(const TGPPoint* points, int count, REAL tension);
  Status AddCurve(const TGPPoint* points, int count, int offset, int numberOfSegments, REAL tension);
  Status AddClosedCurve(const TGPPointF* points, int count);
  Status AddClosedCurve(const TGPPointF* points, int count, REAL tension);
  Status AddClosedCurve(const TGPPoint* points, int count);
  Status AddClosedCurve(const TGPPoint* points, int count, REAL tension);
  Status AddRectangle(const TGPRectF& rect);
  Status AddRectangle(const TGPRect& rect);
  Status AddRectangles(const TGPRectF* rects, int count);
  Status AddRectangles(const TGPRect* rects, int count);
  Status AddEllipse(const TGPRectF& rect);
  Status AddEllipse(REAL x, REAL y, REAL width, REAL height);
  Status AddEllipse(const TGPRect& rect);
  Status AddEllipse(int x, int y, int width, int height);
  Status AddPie(const TGPRectF& rect, REAL startAngle, REAL sweepAngle);
  Status AddPie(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status AddPie(const TGPRect& rect, REAL startAngle, REAL sweepAngle);
  Status AddPie(int x, int y, int width, int height, REAL startAngle, REAL sweepAngle);
  Status AddPolygon(const TGPPointF* points, int count);
  Status AddPolygon(const TGPPoint* points, int count);
  // `connect` joins the first figure of `addingPath` to the open last figure.
  Status AddPath(const TGPGraphicsPath* addingPath, bool connect);
  // Glyph outlines of `length` UTF-16 units of `string` (-1: up to its
  // terminating 0). `emSize` is in world units; the origin or the layout
  // rectangle's top-left is the top of the first line's cell.
  Status AddString(const char16_t* string, int length, const TGPFontFamily* family, int style, REAL emSize,
                   const TGPPointF& origin, const TGPStringFormat* format);
  Status AddString(const char16_t* string, int length, const TGPFontFamily* family, int style, REAL emSize,
                   const TGPRectF& layoutRect, const TGPStringFormat* format);
  Status AddString(const char16_t* string, int length, const TGPFontFamily* family, int style, REAL emSize,
                   const TGPPoint& origin, const TGPStringFormat* format);
  Status AddString(const char16_t* string, int length, const TGPFontFamily* family, int style, REAL emSize,
                   const TGPRect& layoutRect, const TGPStringFormat* format);

  Status Transform(const TGPMatrix* matrix);
  // Bounds of the points after `matrix`, grown by the pen's reach.
  Status GetBounds(TGPRectF& bounds, const TGPMatrix* matrix = nullptr, const TGPPen* pen = nullptr) const;
  Status GetBounds(TGPRect& bounds, const TGPMatrix* matrix = nullptr, const TGPPen* pen = nullptr) const;
  // Curves become line segments within `flatness` (after `matrix`).
  Status Flatten(const TGPMatrix* matrix = nullptr, REAL flatness = FlatnessDefault);
  // The path becomes the area the pen covers.
  Status Widen(const TGPPen* pen, const TGPMatrix* matrix = nullptr, REAL flatness = FlatnessDefault);
  Status Outline(const TGPMatrix* matrix = nullptr, REAL flatness = FlatnessDefault);
  Status Warp(const TGPPointF* destPoints, int count, const TGPRectF& srcRect, const TGPMatrix* matrix = nullptr,
              WarpMode warpMode = WarpModePerspective, REAL flatness = FlatnessDefault);
  int GetPointCount() const;
  Status GetPathTypes(uint8_t* types, int count) const;
  Status GetPathPoints(TGPPointF* points, int count) const;
  Status GetPathPoints(TGPPoint* points, int count) const;
  // A null graphics tests in world units.
  bool IsVisible(const TGPPointF& point, const TGPGraphics* g = nullptr) const;
  bool IsVisible(REAL x, REAL y, const TGPGraphics* g = nullptr) const;
  bool IsVisible(const TGPPoint& point, const TGPGraphics* g = nullptr) const;
  bool IsVisible(int x, int y, const TGPGraphics* g = nullptr) const;
  bool IsOutlineVisible(const TGPPointF& point, const TGPPen* pen, const TGPGraphics* g = nullptr) const;
  bool IsOutlineVisible(REAL x, REAL y, const TGPPen* pen, const TGPGraphics* g = nullptr) const;
  bool IsOutlineVisible(const TGPPoint& point, const TGPPen* pen, const TGPGraphics* g = nullptr) const;
  bool IsOutlineVisible(int x, int y, const TGPPen* pen, const TGPGraphics* g = nullptr) const;

protected:
  friend struct GdipAccess;
  TGPGraphicsPath(gdiplus::GpPath* native, Status status);
  void SetNativePath(gdiplus::GpPath* native) { nativePath = native; }

  gdiplus::GpPath* nativePath = nullptr;
};

// An area built from rectangles and paths by combining steps.
class TGPRegion : public TGdiplusBase {
public:
  TGPRegion();  // infinite
  explicit TGPRegion(const TGPRectF& rect);
  explicit TGPRegion(const TGPRect& rect);
  explicit TGPRegion(const TGPGraphicsPath* path);
  ~TGPRegion() override;

  std::unique_ptr<TGPRegion> Clone() const;
  Status MakeInfinite();
  Status MakeEmpty();
  Status Intersect(const TGPRectF& rect);
  Status Intersect(const TGPRect& rect);
  Status Intersect(const TGPGraphicsPath* path);
  Status Intersect(const TGPRegion* region);
  Status Union(const TGPRectF& rect);
  Status Union(const TGPRect& rect);
  Status Union(const TGPGraphicsPath* path);
  Status Union(const TGPRegion* region);
  Status Xor_(const TGPRectF& rect);
  Status Xor_(const TGPRect& rect);
  Status Xor_(const TGPGraphicsPath* path);
  Status Xor_(const TGPRegion* region);
  Status Exclude(const TGPRectF& rect);
  Status Exclude(const TGPRect& rect);
  Status Exclude(const TGPGraphicsPath* path);
  Status Exclude(const TGPRegion* region);
  Status Complement(const TGPRectF& rect);
  Status Complement(const TGPRect& rect);
  Status Complement(const TGPGraphicsPath* path);
  Status Complement(const TGPRegion* region);
  Status Translate(REAL dx, REAL dy);
  Status Translate(int dx, int dy);
  Status Transform(const TGPMatrix* matrix);
  Status GetBounds(TGPRectF& rect, const TGPGraphics* g) const;
  Status GetBounds(TGPRect& rect, const TGPGraphics* g) const;
  bool IsEmpty(const TGPGraphics* g) const;
  bool IsInfinite(const TGPGraphics* g) const;
  bool IsVisible(const TGPPointF& point, const TGPGraphics* g = nullptr) const;
  bool IsVisible(REAL x, REAL y, const TGPGraphics* g = nullptr) const;
  bool IsVisible(const TGPPoint& point, const TGPGraphics* g = nullptr) const;
  bool IsVisible(int x, int y, const TGPGraphics* g = nullptr) const;

protected:
  friend struct GdipAccess;
  TGPRegion(gdiplus::GpRegion* native, Status status);
  void SetNativeRegion(gdiplus::GpRegion* native) { nativeRegion = native; }

  gdiplus::GpRegion* nativeRegion = nullptr;
};

}  // namespace qb
