// The graphics wrapper: each operation forwards to one flat function; the
// overloads with a rectangle or point record pass its fields.
#include "render/qbGDIPOBJ_Graphics.h"

#include <vector>

#include "render/qbGDIPOBJ_Native.h"

namespace qb {

using namespace gdiplus;

// A constructor has no return value to carry a status, so CreateNative gets lastResult to report
// through. GDI+ draws through the caller's device context, so this object has to be destroyed
// before the HDC is released or deleted.
TGPGraphics::TGPGraphics(HDC hdc) { nativeGraphics = CreateNative<GpGraphics>(lastResult, GdipCreateFromHDC, hdc); }
// The extra device handle lets GDI+ take printer characteristics from the device itself, which
// matters when the HDC belongs to a printer.
TGPGraphics::TGPGraphics(HDC hdc, HANDLE hdevice) {
  nativeGraphics = CreateNative<GpGraphics>(lastResult, GdipCreateFromHDC2, hdc, hdevice);
}
// Both flat functions have the same signature, which is what allows the conditional expression to
// pick one as an argument. The icm flag can only be chosen here: it selects how the native object
// is created, and no method switches it afterwards.
TGPGraphics::TGPGraphics(HWND hwnd, bool icm) {
  nativeGraphics = CreateNative<GpGraphics>(lastResult, icm ? GdipCreateFromHWNDICM : GdipCreateFromHWND, hwnd);
}
// Drawing goes into the image's own pixels, so the image must outlive this object. GDI+ refuses
// this for some images, for example bitmaps with an indexed pixel format, so check the status
// before drawing.
TGPGraphics::TGPGraphics(TGPImage* image) {
  nativeGraphics = CreateNative<GpGraphics>(lastResult, GdipGetImageGraphicsContext, N(image));
}
// Takes over a handle that already exists, together with the status of the call that made it. The
// destructor deletes that handle, so the caller must not delete it or give it to a second wrapper.
TGPGraphics::TGPGraphics(GpGraphics* native, Status status) : TGdiplusBase(status), nativeGraphics(native) {}
// Ends the ownership that each constructor set up. The HDC, window or image behind the graphics is
// not touched here and stays the caller's to release, after this has run.
TGPGraphics::~TGPGraphics() { GdipDeleteGraphics(nativeGraphics); }

// The factories run the matching constructor and hand ownership to the caller. std::make_unique
// does not return null, so testing the pointer says nothing about whether GDI+ accepted the
// target; the object's status has to be examined.
std::unique_ptr<TGPGraphics> TGPGraphics::FromHDC(HDC hdc) { return std::make_unique<TGPGraphics>(hdc); }
std::unique_ptr<TGPGraphics> TGPGraphics::FromHDC(HDC hdc, HANDLE hdevice) {
  return std::make_unique<TGPGraphics>(hdc, hdevice);
}
std::unique_ptr<TGPGraphics> TGPGraphics::FromHWND(HWND hwnd, bool icm) {
  return std::make_unique<TGPGraphics>(hwnd, icm);
}
std::unique_ptr<TGPGraphics> TGPGraphics::FromImage(TGPImage* image) { return std::make_unique<TGPGraphics>(image); }

GpPen* TGPGraphics::GetNativePen(const TGPPen* pen) { return N(pen); }

// GDI+ may batch drawing operations. FlushIntentionFlush starts the pending work and returns
// without waiting for it, while FlushIntentionSync returns once it is finished, which is needed
// before other code reads or draws on the same surface.
Status TGPGraphics::Flush(FlushIntention intention) { return SetStatus(GdipFlush(nativeGraphics, intention)); }
// Must be paired with ReleaseHDC. Until then the graphics is locked and other calls on it fail
// with ObjectBusy, so do only plain GDI work between the two.
HDC TGPGraphics::GetHDC() { return GetValue<HDC>(*this, GdipGetDC, nativeGraphics); }
// Expects the handle that GetHDC returned, and unlocks the graphics for GDI+ calls again. It does
// not end the life of the HDC given to a constructor.
Status TGPGraphics::ReleaseHDC(HDC hdc) { return SetStatus(GdipReleaseDC(nativeGraphics, hdc)); }

// ------------------------------------------------------------ settings
Status TGPGraphics::SetRenderingOrigin(int x, int y) { return SetStatus(GdipSetRenderingOrigin(nativeGraphics, x, y)); }
// The origin comes back through the two references, as the return value is taken by the status. It
// is the point to which dithering and hatch patterns are aligned, not an offset added to
// coordinates.
Status TGPGraphics::GetRenderingOrigin(int& x, int& y) const {
  return SetStatus(GdipGetRenderingOrigin(nativeGraphics, &x, &y));
}
// CompositingModeSourceOver blends by alpha, while CompositingModeSourceCopy overwrites the
// destination, alpha included. Source copy does not work together with ClearType text, so switch
// back before drawing such text.
Status TGPGraphics::SetCompositingMode(CompositingMode compositingMode) {
  return SetStatus(GdipSetCompositingMode(nativeGraphics, compositingMode));
}
// The setting itself is the return value, so a failure cannot be seen in it; *this is passed along
// so that GetValue can reach the object's status. The other getters built on GetValue follow the
// same pattern.
CompositingMode TGPGraphics::GetCompositingMode() const {
  return GetValue<CompositingMode>(*this, GdipGetCompositingMode, nativeGraphics);
}
Status TGPGraphics::SetCompositingQuality(CompositingQuality compositingQuality) {
  return SetStatus(GdipSetCompositingQuality(nativeGraphics, compositingQuality));
}
CompositingQuality TGPGraphics::GetCompositingQuality() const {
  return GetValue<CompositingQuality>(*this, GdipGetCompositingQuality, nativeGraphics);
}
Status TGPGraphics::SetTextRenderingHint(TextRenderingHint newMode) {
  return SetStatus(GdipSetTextRenderingHint(nativeGraphics, newMode));
}
TextRenderingHint TGPGraphics::GetTextRenderingHint() const {
  return GetValue<TextRenderingHint>(*this, GdipGetTextRenderingHint, nativeGraphics);
}
// The contrast is a gamma correction that affects antialiased and ClearType text only. GDI+
// accepts a limited range and reports InvalidParameter beyond it, so the returned status matters
// here.
Status TGPGraphics::SetTextContrast(unsigned contrast) {
  return SetStatus(GdipSetTextContrast(nativeGraphics, contrast));
}
unsigned TGPGraphics::GetTextContrast() const { return GetValue<UINT>(*this, GdipGetTextContrast, nativeGraphics); }
InterpolationMode TGPGraphics::GetInterpolationMode() const {
  return GetValue<InterpolationMode>(*this, GdipGetInterpolationMode, nativeGraphics);
}
// Affects how images are scaled or rotated, not how lines and curves are smoothed; that is set by
// SetSmoothingMode. The mode stays in force for later DrawImage calls until it is changed or an
// earlier state is restored.
Status TGPGraphics::SetInterpolationMode(InterpolationMode interpolationMode) {
  return SetStatus(GdipSetInterpolationMode(nativeGraphics, interpolationMode));
}
SmoothingMode TGPGraphics::GetSmoothingMode() const {
  return GetValue<SmoothingMode>(*this, GdipGetSmoothingMode, nativeGraphics);
}
Status TGPGraphics::SetSmoothingMode(SmoothingMode smoothingMode) {
  return SetStatus(GdipSetSmoothingMode(nativeGraphics, smoothingMode));
}
PixelOffsetMode TGPGraphics::GetPixelOffsetMode() const {
  return GetValue<PixelOffsetMode>(*this, GdipGetPixelOffsetMode, nativeGraphics);
}
// Decides whether pixel centres lie on whole or on half coordinates. With a half-pixel offset,
// pixel 0 covers 0 to 1 instead of -0.5 to 0.5, so changing the mode shifts the edges of fills and
// scaled images.
Status TGPGraphics::SetPixelOffsetMode(PixelOffsetMode pixelOffsetMode) {
  return SetStatus(GdipSetPixelOffsetMode(nativeGraphics, pixelOffsetMode));
}

// ------------------------------------------------------------ coordinates
QB_GDIP_DEFINE_TRANSFORM_OPERATIONS(TGPGraphics, nativeGraphics, World)
Status TGPGraphics::SetPageUnit(Unit unit) { return SetStatus(GdipSetPageUnit(nativeGraphics, unit)); }
// The scale multiplies the page unit when page coordinates become device coordinates. With
// UnitInch, a scale of 0.5 and 96 dpi, a length of 2 becomes 2 * 0.5 * 96 = 96 pixels. The world
// transform is applied before this step.
Status TGPGraphics::SetPageScale(REAL scale) { return SetStatus(GdipSetPageScale(nativeGraphics, scale)); }
Unit TGPGraphics::GetPageUnit() const { return GetValue<Unit>(*this, GdipGetPageUnit, nativeGraphics); }
REAL TGPGraphics::GetPageScale() const { return GetValue<REAL>(*this, GdipGetPageScale, nativeGraphics); }
REAL TGPGraphics::GetDpiX() const { return GetValue<REAL>(*this, GdipGetDpiX, nativeGraphics); }
REAL TGPGraphics::GetDpiY() const { return GetValue<REAL>(*this, GdipGetDpiY, nativeGraphics); }
// Converts the array in place, so keep a copy if the original coordinates are still needed. With a
// world transform that only translates by (10, 20), going from world to page space turns (1, 2)
// into (11, 22).
Status TGPGraphics::TransformPoints(CoordinateSpace destSpace, CoordinateSpace srcSpace, TGPPointF* pts,
                                    int count) const {
  return SetStatus(GdipTransformPoints(nativeGraphics, destSpace, srcSpace, pts, count));
}
// The integer form also overwrites its input, and its results have to fit whole numbers.
// Converting there and back can therefore lose fractions, which the TGPPointF form keeps.
Status TGPGraphics::TransformPoints(CoordinateSpace destSpace, CoordinateSpace srcSpace, TGPPoint* pts,
                                    int count) const {
  return SetStatus(GdipTransformPointsI(nativeGraphics, destSpace, srcSpace, pts, count));
}
// The parameter is both input and output: set it to the wanted colour before the call, and it is
// replaced by the nearest one the device can show.
Status TGPGraphics::GetNearestColor(ARGB& color) const {
  return SetStatus(GdipGetNearestColor(nativeGraphics, &color));
}

// ------------------------------------------------------------ outlines and areas
// The operation groups whose overloads differ only in the flat function:
// Flat takes single-precision coordinates, Flat##I integer ones; T is the
// tool (pen or brush).
// A rectangle, as a record or as four numbers.
#define QB_GDIP_DEFINE_RECT_OPERATION(Name, T, Flat)                                                             \
  Status TGPGraphics::Name(const T* tool, const TGPRectF& r) { return Name(tool, r.X, r.Y, r.Width, r.Height); } \
  Status TGPGraphics::Name(const T* tool, REAL x, REAL y, REAL width, REAL height) {                             \
    return SetStatus(Flat(nativeGraphics, N(tool), x, y, width, height));                                        \
  }                                                                                                              \
  Status TGPGraphics::Name(const T* tool, const TGPRect& r) { return Name(tool, r.X, r.Y, r.Width, r.Height); }  \
  Status TGPGraphics::Name(const T* tool, int x, int y, int width, int height) {                                 \
    return SetStatus(Flat##I(nativeGraphics, N(tool), x, y, width, height));                                     \
  }
// A rectangle and the start and sweep angles of an arc in it.
#define QB_GDIP_DEFINE_ARC_OPERATION(Name, T, Flat)                                                                    \
  Status TGPGraphics::Name(const T* tool, const TGPRectF& r, REAL startAngle, REAL sweepAngle) {                       \
    return Name(tool, r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);                                            \
  }                                                                                                                    \
  Status TGPGraphics::Name(const T* tool, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) { \
    return SetStatus(Flat(nativeGraphics, N(tool), x, y, width, height, startAngle, sweepAngle));                      \
  }                                                                                                                    \
  Status TGPGraphics::Name(const T* tool, const TGPRect& r, REAL startAngle, REAL sweepAngle) {                        \
    return Name(tool, r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);                                            \
  }                                                                                                                    \
  Status TGPGraphics::Name(const T* tool, int x, int y, int width, int height, REAL startAngle, REAL sweepAngle) {     \
    return SetStatus(Flat##I(nativeGraphics, N(tool), x, y, width, height, startAngle, sweepAngle));                   \
  }
// A list of points or rectangles.
#define QB_GDIP_DEFINE_LIST_OPERATION(Name, T, ItemF, ItemI, Flat)         \
  Status TGPGraphics::Name(const T* tool, const ItemF* items, int count) { \
    return SetStatus(Flat(nativeGraphics, N(tool), items, count));         \
  }                                                                        \
  Status TGPGraphics::Name(const T* tool, const ItemI* items, int count) { \
    return SetStatus(Flat##I(nativeGraphics, N(tool), items, count));      \
  }
// The argument types choose the flat function: REAL coordinates go to Flat and int ones to
// Flat##I, and the record forms reach the right one through their field types. A call that mixes
// int and REAL coordinates is ambiguous. Angles are degrees, clockwise from the x axis, and REAL
// in both forms. DrawBeziers needs 3n + 1 points, since each curve starts at the previous end: 7
// points give 2 curves. Operations with an extra tension or fill mode are written out below
// because the list macro has no room for them.
QB_GDIP_DEFINE_RECT_OPERATION(DrawRectangle, TGPPen, GdipDrawRectangle)
QB_GDIP_DEFINE_RECT_OPERATION(DrawEllipse, TGPPen, GdipDrawEllipse)
QB_GDIP_DEFINE_RECT_OPERATION(FillRectangle, TGPBrush, GdipFillRectangle)
QB_GDIP_DEFINE_RECT_OPERATION(FillEllipse, TGPBrush, GdipFillEllipse)
QB_GDIP_DEFINE_ARC_OPERATION(DrawArc, TGPPen, GdipDrawArc)
QB_GDIP_DEFINE_ARC_OPERATION(DrawPie, TGPPen, GdipDrawPie)
QB_GDIP_DEFINE_ARC_OPERATION(FillPie, TGPBrush, GdipFillPie)
QB_GDIP_DEFINE_LIST_OPERATION(DrawLines, TGPPen, TGPPointF, TGPPoint, GdipDrawLines)
QB_GDIP_DEFINE_LIST_OPERATION(DrawBeziers, TGPPen, TGPPointF, TGPPoint, GdipDrawBeziers)
QB_GDIP_DEFINE_LIST_OPERATION(DrawPolygon, TGPPen, TGPPointF, TGPPoint, GdipDrawPolygon)
QB_GDIP_DEFINE_LIST_OPERATION(DrawCurve, TGPPen, TGPPointF, TGPPoint, GdipDrawCurve)
QB_GDIP_DEFINE_LIST_OPERATION(DrawClosedCurve, TGPPen, TGPPointF, TGPPoint, GdipDrawClosedCurve)
QB_GDIP_DEFINE_LIST_OPERATION(DrawRectangles, TGPPen, TGPRectF, TGPRect, GdipDrawRectangles)
QB_GDIP_DEFINE_LIST_OPERATION(FillClosedCurve, TGPBrush, TGPPointF, TGPPoint, GdipFillClosedCurve)
QB_GDIP_DEFINE_LIST_OPERATION(FillRectangles, TGPBrush, TGPRectF, TGPRect, GdipFillRectangles)
#undef QB_GDIP_DEFINE_RECT_OPERATION
#undef QB_GDIP_DEFINE_ARC_OPERATION
#undef QB_GDIP_DEFINE_LIST_OPERATION

Status TGPGraphics::DrawLine(const TGPPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  return SetStatus(GdipDrawLine(nativeGraphics, N(pen), x1, y1, x2, y2));
}
// The fields are REAL, so overload resolution picks the four-number REAL form and not the integer
// one. The status is set once, by the form that makes the flat call.
Status TGPGraphics::DrawLine(const TGPPen* pen, const TGPPointF& pt1, const TGPPointF& pt2) {
  return DrawLine(pen, pt1.X, pt1.Y, pt2.X, pt2.Y);
}
Status TGPGraphics::DrawLine(const TGPPen* pen, int x1, int y1, int x2, int y2) {
  return SetStatus(GdipDrawLineI(nativeGraphics, N(pen), x1, y1, x2, y2));
}
Status TGPGraphics::DrawLine(const TGPPen* pen, const TGPPoint& pt1, const TGPPoint& pt2) {
  return DrawLine(pen, pt1.X, pt1.Y, pt2.X, pt2.Y);
}
// The curve runs from the first point to the fourth; the second and third are control points that
// pull it and normally do not lie on it.
Status TGPGraphics::DrawBezier(const TGPPen* pen, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4,
                               REAL y4) {
  return SetStatus(GdipDrawBezier(nativeGraphics, N(pen), x1, y1, x2, y2, x3, y3, x4, y4));
}
Status TGPGraphics::DrawBezier(const TGPPen* pen, const TGPPointF& pt1, const TGPPointF& pt2, const TGPPointF& pt3,
                               const TGPPointF& pt4) {
  return DrawBezier(pen, pt1.X, pt1.Y, pt2.X, pt2.Y, pt3.X, pt3.Y, pt4.X, pt4.Y);
}
Status TGPGraphics::DrawBezier(const TGPPen* pen, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  return SetStatus(GdipDrawBezierI(nativeGraphics, N(pen), x1, y1, x2, y2, x3, y3, x4, y4));
}
Status TGPGraphics::DrawBezier(const TGPPen* pen, const TGPPoint& pt1, const TGPPoint& pt2, const TGPPoint& pt3,
                               const TGPPoint& pt4) {
  return DrawBezier(pen, pt1.X, pt1.Y, pt2.X, pt2.Y, pt3.X, pt3.Y, pt4.X, pt4.Y);
}
Status TGPGraphics::DrawPath(const TGPPen* pen, const TGPGraphicsPath* path) {
  return SetStatus(GdipDrawPath(nativeGraphics, N(pen), N(path)));
}
// The tension controls how tightly the spline bends through the points: 0 gives straight segments
// and larger values give rounder ones. The form without tension, from the list macro, leaves the
// choice to GDI+.
Status TGPGraphics::DrawCurve(const TGPPen* pen, const TGPPointF* points, int count, REAL tension) {
  return SetStatus(GdipDrawCurve2(nativeGraphics, N(pen), points, count, tension));
}
// Draws part of the spline, while the whole array still shapes it. With 5 points, offset 1 and 2
// segments, the curve runs from points[1] through points[2] to points[3], and points[0] and
// points[4] only influence its bend. The offset plus the segment count must stay below count, here
// 1 + 2 < 5.
Status TGPGraphics::DrawCurve(const TGPPen* pen, const TGPPointF* points, int count, int offset, int numberOfSegments,
                              REAL tension) {
  return SetStatus(GdipDrawCurve3(nativeGraphics, N(pen), points, count, offset, numberOfSegments, tension));
}
Status TGPGraphics::DrawCurve(const TGPPen* pen, const TGPPoint* points, int count, REAL tension) {
  return SetStatus(GdipDrawCurve2I(nativeGraphics, N(pen), points, count, tension));
}
Status TGPGraphics::DrawCurve(const TGPPen* pen, const TGPPoint* points, int count, int offset, int numberOfSegments,
                              REAL tension) {
  return SetStatus(GdipDrawCurve3I(nativeGraphics, N(pen), points, count, offset, numberOfSegments, tension));
}
// The spline is closed from the last point back to the first, so the first point does not have to
// be repeated at the end of the array.
Status TGPGraphics::DrawClosedCurve(const TGPPen* pen, const TGPPointF* points, int count, REAL tension) {
  return SetStatus(GdipDrawClosedCurve2(nativeGraphics, N(pen), points, count, tension));
}
Status TGPGraphics::DrawClosedCurve(const TGPPen* pen, const TGPPoint* points, int count, REAL tension) {
  return SetStatus(GdipDrawClosedCurve2I(nativeGraphics, N(pen), points, count, tension));
}

// Replaces pixels instead of blending over them, so a colour with zero alpha makes a bitmap that
// has an alpha channel transparent. The current clip still limits the area.
Status TGPGraphics::Clear(ARGB color) { return SetStatus(GdipGraphicsClear(nativeGraphics, color)); }
// Chooses FillModeAlternate for callers that give no mode. Where outlines overlap, the two modes
// differ: the centre of a five-pointed star drawn in one stroke is enclosed twice, so the
// alternate mode leaves it empty and FillModeWinding fills it.
Status TGPGraphics::FillPolygon(const TGPBrush* brush, const TGPPointF* points, int count) {
  return FillPolygon(brush, points, count, FillModeAlternate);
}
Status TGPGraphics::FillPolygon(const TGPBrush* brush, const TGPPointF* points, int count, FillMode fillMode) {
  return SetStatus(GdipFillPolygon(nativeGraphics, N(brush), points, count, fillMode));
}
Status TGPGraphics::FillPolygon(const TGPBrush* brush, const TGPPoint* points, int count) {
  return FillPolygon(brush, points, count, FillModeAlternate);
}
Status TGPGraphics::FillPolygon(const TGPBrush* brush, const TGPPoint* points, int count, FillMode fillMode) {
  return SetStatus(GdipFillPolygonI(nativeGraphics, N(brush), points, count, fillMode));
}
Status TGPGraphics::FillPath(const TGPBrush* brush, const TGPGraphicsPath* path) {
  return SetStatus(GdipFillPath(nativeGraphics, N(brush), N(path)));
}
// The last two arguments change places on the way: callers give the fill mode and then the
// tension, while the flat function takes the tension first. Keep this in mind when adding a
// similar overload.
Status TGPGraphics::FillClosedCurve(const TGPBrush* brush, const TGPPointF* points, int count, FillMode fillMode,
                                    REAL tension) {
  return SetStatus(GdipFillClosedCurve2(nativeGraphics, N(brush), points, count, tension, fillMode));
}
Status TGPGraphics::FillClosedCurve(const TGPBrush* brush, const TGPPoint* points, int count, FillMode fillMode,
                                    REAL tension) {
  return SetStatus(GdipFillClosedCurve2I(nativeGraphics, N(brush), points, count, tension, fillMode));
}
// A region is held independently of the page and world transforms once built, but it is read here
// in world coordinates, so the current transforms do apply to the filled area.
Status TGPGraphics::FillRegion(const TGPBrush* brush, const TGPRegion* region) {
  return SetStatus(GdipFillRegion(nativeGraphics, N(brush), N(region)));
}

// ------------------------------------------------------------ text
Status TGPGraphics::DrawString(const char16_t* string, int length, const TGPFont* font, const TGPRectF& layoutRect,
                               const TGPStringFormat* stringFormat, const TGPBrush* brush) {
  return SetStatus(GdipDrawString(nativeGraphics, string, length, N(font), &layoutRect, N(stringFormat), N(brush)));
}
Status TGPGraphics::DrawString(const char16_t* string, int length, const TGPFont* font, const TGPPointF& origin,
                               const TGPBrush* brush) {
  return DrawString(string, length, font, origin, nullptr, brush);
}
// A layout rectangle of zero width and height tells GDI+ that there is no box: the text is neither
// wrapped nor cut off, and origin becomes the reference point for the format's alignment. The
// temporary rectangle lives until the inner call returns, so passing its address on is valid.
Status TGPGraphics::DrawString(const char16_t* string, int length, const TGPFont* font, const TGPPointF& origin,
                               const TGPStringFormat* stringFormat, const TGPBrush* brush) {
  return DrawString(string, length, font, TGPRectF{origin.X, origin.Y, 0, 0}, stringFormat, brush);
}
// The full form that the other MeasureString overloads end up in. Calls with only six arguments
// can reach it because its two counter pointers have default values in the declaration. The result
// includes some padding around the glyphs, so adding up the widths of separately measured pieces
// gives more than the width of the whole.
Status TGPGraphics::MeasureString(const char16_t* string, int length, const TGPFont* font, const TGPRectF& layoutRect,
                                  const TGPStringFormat* stringFormat, TGPRectF& boundingBox, int* codepointsFitted,
                                  int* linesFilled) const {
  return SetStatus(GdipMeasureString(nativeGraphics, string, length, N(font), &layoutRect, N(stringFormat),
                                     &boundingBox, codepointsFitted, linesFilled));
}
Status TGPGraphics::MeasureString(const char16_t* string, int length, const TGPFont* font,
                                  const TGPSizeF& layoutRectSize, const TGPStringFormat* stringFormat, TGPSizeF& size,
                                  int* codepointsFitted, int* linesFilled) const {
  // The flat function reports a rectangle, but this overload promises only a size, so the result
  // goes into a local first. For a 200 by 50 layout measured as (0, 0, 120.5, 18), size becomes
  // 120.5 by 18 and the position is dropped.
  TGPRectF box;
  const Status s = MeasureString(string, length, font, TGPRectF{0, 0, layoutRectSize.Width, layoutRectSize.Height},
                                 stringFormat, box, codepointsFitted, linesFilled);
  // On failure the caller's size keeps its old value, so it must not be read as a measurement
  // unless the status is Ok.
  if (s == Ok) size = TGPSizeF{box.Width, box.Height};
  return s;
}
// Measures without a limiting box, through the same zero-sized rectangle that DrawString uses for
// an origin. Measuring and drawing at a point therefore agree on not wrapping.
Status TGPGraphics::MeasureString(const char16_t* string, int length, const TGPFont* font, const TGPPointF& origin,
                                  const TGPStringFormat* stringFormat, TGPRectF& boundingBox) const {
  return MeasureString(string, length, font, TGPRectF{origin.X, origin.Y, 0, 0}, stringFormat, boundingBox);
}
Status TGPGraphics::MeasureString(const char16_t* string, int length, const TGPFont* font, const TGPRectF& layoutRect,
                                  TGPRectF& boundingBox) const {
  return MeasureString(string, length, font, layoutRect, nullptr, boundingBox);
}
Status TGPGraphics::MeasureString(const char16_t* string, int length, const TGPFont* font, const TGPPointF& origin,
                                  TGPRectF& boundingBox) const {
  return MeasureString(string, length, font, origin, nullptr, boundingBox);
}
// Fills regions the caller has already created, one for each character range set on the string
// format beforehand. The caller keeps ownership of them, and regionCount must cover the number of
// ranges in the format.
Status TGPGraphics::MeasureCharacterRanges(const char16_t* string, int length, const TGPFont* font,
                                           const TGPRectF& layoutRect, const TGPStringFormat* stringFormat,
                                           int regionCount, TGPRegion* const* regions) const {
  // Has to come before the vector is built: a negative count would convert to a huge unsigned size
  // and make the allocation throw. An empty request is thus an InvalidParameter status, not a
  // silent success.
  if (regionCount <= 0 || !regions) return SetStatus(InvalidParameter);
  // The flat function wants a contiguous array of native handles, while the caller has an array of
  // wrapper pointers. Only the array is temporary; the measured areas are written to the regions
  // behind the handles. At least regionCount entries of regions are read.
  std::vector<GpRegion*> natives(regionCount);
  for (int i = 0; i < regionCount; ++i) natives[i] = N(regions[i]);
  // The layout rectangle is passed by reference here, unlike in DrawString and MeasureString,
  // whose flat functions take its address.
  return SetStatus(GdipMeasureCharacterRanges(nativeGraphics, string, length, N(font), layoutRect, N(stringFormat),
                                              regionCount, natives.data()));
}

// ------------------------------------------------------------ images
Status TGPGraphics::DrawImage(TGPImage* image, const TGPPointF& point) { return DrawImage(image, point.X, point.Y); }
// Without a target size, GDI+ uses the image's physical size, not its pixel count. An image 300
// pixels wide at 150 dpi is 2 inches wide and covers 192 pixels on a 96 dpi target. Use the form
// with width and height for a size that does not depend on resolution.
Status TGPGraphics::DrawImage(TGPImage* image, REAL x, REAL y) {
  return SetStatus(GdipDrawImage(nativeGraphics, N(image), x, y));
}
Status TGPGraphics::DrawImage(TGPImage* image, const TGPRectF& r) {
  return DrawImage(image, r.X, r.Y, r.Width, r.Height);
}
// Stretches the whole image to the given size, whatever its resolution, and does not preserve the
// aspect ratio.
Status TGPGraphics::DrawImage(TGPImage* image, REAL x, REAL y, REAL width, REAL height) {
  return SetStatus(GdipDrawImageRect(nativeGraphics, N(image), x, y, width, height));
}
Status TGPGraphics::DrawImage(TGPImage* image, const TGPPoint& point) { return DrawImage(image, point.X, point.Y); }
Status TGPGraphics::DrawImage(TGPImage* image, int x, int y) {
  return SetStatus(GdipDrawImageI(nativeGraphics, N(image), x, y));
}
Status TGPGraphics::DrawImage(TGPImage* image, const TGPRect& r) {
  return DrawImage(image, r.X, r.Y, r.Width, r.Height);
}
Status TGPGraphics::DrawImage(TGPImage* image, int x, int y, int width, int height) {
  return SetStatus(GdipDrawImageRectI(nativeGraphics, N(image), x, y, width, height));
}
// The points are the targets of the image's upper-left, upper-right and lower-left corners, and
// GDI+ derives the fourth. With (0, 0), (100, 0) and (20, 50), the lower-right corner lands at
// (120, 50), a sheared image. The count should therefore be 3.
Status TGPGraphics::DrawImage(TGPImage* image, const TGPPointF* destPoints, int count) {
  return SetStatus(GdipDrawImagePoints(nativeGraphics, N(image), destPoints, count));
}
Status TGPGraphics::DrawImage(TGPImage* image, const TGPPoint* destPoints, int count) {
  return SetStatus(GdipDrawImagePointsI(nativeGraphics, N(image), destPoints, count));
}
// Draws only a part of the image, at its natural size. The unit applies to the source rectangle,
// while x and y are world coordinates like those of other drawing calls.
Status TGPGraphics::DrawImage(TGPImage* image, REAL x, REAL y, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight,
                              Unit srcUnit) {
  return SetStatus(GdipDrawImagePointRect(nativeGraphics, N(image), x, y, srcx, srcy, srcwidth, srcheight, srcUnit));
}
Status TGPGraphics::DrawImage(TGPImage* image, int x, int y, int srcx, int srcy, int srcwidth, int srcheight,
                              Unit srcUnit) {
  return SetStatus(GdipDrawImagePointRectI(nativeGraphics, N(image), x, y, srcx, srcy, srcwidth, srcheight, srcUnit));
}
// Scales the source part to the destination rectangle, which is split into four numbers because
// the flat function takes no record for it. GDI+ calls the callback during the draw and stops
// early if it returns true, so callbackData has to stay valid until this method returns.
Status TGPGraphics::DrawImage(TGPImage* image, const TGPRectF& destRect, REAL srcx, REAL srcy, REAL srcwidth,
                              REAL srcheight, Unit srcUnit, const TGPImageAttributes* imageAttributes,
                              DrawImageAbort callback, void* callbackData) {
  return SetStatus(GdipDrawImageRectRect(nativeGraphics, N(image), destRect.X, destRect.Y, destRect.Width,
                                         destRect.Height, srcx, srcy, srcwidth, srcheight, srcUnit, N(imageAttributes),
                                         callback, callbackData));
}
// The source rectangle is integer here as well, so a crop that starts at a fraction of a pixel
// needs the TGPRectF form.
Status TGPGraphics::DrawImage(TGPImage* image, const TGPRect& destRect, int srcx, int srcy, int srcwidth, int srcheight,
                              Unit srcUnit, const TGPImageAttributes* imageAttributes, DrawImageAbort callback,
                              void* callbackData) {
  return SetStatus(GdipDrawImageRectRectI(nativeGraphics, N(image), destRect.X, destRect.Y, destRect.Width,
                                          destRect.Height, srcx, srcy, srcwidth, srcheight, srcUnit, N(imageAttributes),
                                          callback, callbackData));
}
// Combines the other forms: a part of the image is mapped onto the parallelogram given by
// destPoints, with optional colour adjustment and the abort callback. The count refers to the
// destination points only.
Status TGPGraphics::DrawImage(TGPImage* image, const TGPPointF* destPoints, int count, REAL srcx, REAL srcy,
                              REAL srcwidth, REAL srcheight, Unit srcUnit, const TGPImageAttributes* imageAttributes,
                              DrawImageAbort callback, void* callbackData) {
  return SetStatus(GdipDrawImagePointsRect(nativeGraphics, N(image), destPoints, count, srcx, srcy, srcwidth, srcheight,
                                           srcUnit, N(imageAttributes), callback, callbackData));
}
Status TGPGraphics::DrawImage(TGPImage* image, const TGPPoint* destPoints, int count, int srcx, int srcy, int srcwidth,
                              int srcheight, Unit srcUnit, const TGPImageAttributes* imageAttributes,
                              DrawImageAbort callback, void* callbackData) {
  return SetStatus(GdipDrawImagePointsRectI(nativeGraphics, N(image), destPoints, count, srcx, srcy, srcwidth,
                                            srcheight, srcUnit, N(imageAttributes), callback, callbackData));
}

// ------------------------------------------------------------ clipping
Status TGPGraphics::SetClip(const TGPGraphics* g, CombineMode combineMode) {
  return SetStatus(GdipSetClipGraphics(nativeGraphics, N(g), combineMode));
}
Status TGPGraphics::SetClip(const TGPRectF& r, CombineMode combineMode) {
  return SetStatus(GdipSetClipRect(nativeGraphics, r.X, r.Y, r.Width, r.Height, combineMode));
}
Status TGPGraphics::SetClip(const TGPRect& r, CombineMode combineMode) {
  return SetStatus(GdipSetClipRectI(nativeGraphics, r.X, r.Y, r.Width, r.Height, combineMode));
}
Status TGPGraphics::SetClip(const TGPGraphicsPath* path, CombineMode combineMode) {
  return SetStatus(GdipSetClipPath(nativeGraphics, N(path), combineMode));
}
Status TGPGraphics::SetClip(const TGPRegion* region, CombineMode combineMode) {
  return SetStatus(GdipSetClipRegion(nativeGraphics, N(region), combineMode));
}
// Can only shrink the clip. With a clip of (0, 0, 100, 100), intersecting with (50, 50, 100, 100)
// leaves (50, 50, 50, 50). To get the larger area back, call ResetClip or restore a saved state.
Status TGPGraphics::IntersectClip(const TGPRectF& rect) { return SetClip(rect, CombineModeIntersect); }
Status TGPGraphics::IntersectClip(const TGPRect& rect) { return SetClip(rect, CombineModeIntersect); }
Status TGPGraphics::IntersectClip(const TGPRegion* region) { return SetClip(region, CombineModeIntersect); }
// Cuts the area out of the clip, which need not remain a rectangle. Excluding (50, 50, 100, 100)
// from (0, 0, 100, 100) leaves an L shape whose bounds are still (0, 0, 100, 100), so
// GetClipBounds does not show the hole.
Status TGPGraphics::ExcludeClip(const TGPRectF& rect) { return SetClip(rect, CombineModeExclude); }
Status TGPGraphics::ExcludeClip(const TGPRect& rect) { return SetClip(rect, CombineModeExclude); }
Status TGPGraphics::ExcludeClip(const TGPRegion* region) { return SetClip(region, CombineModeExclude); }
// Makes the clip infinite, not empty, so drawing is again limited only by the target surface and
// any enclosing container.
Status TGPGraphics::ResetClip() { return SetStatus(GdipResetClip(nativeGraphics)); }
Status TGPGraphics::TranslateClip(REAL dx, REAL dy) { return SetStatus(GdipTranslateClip(nativeGraphics, dx, dy)); }
Status TGPGraphics::TranslateClip(int dx, int dy) { return SetStatus(GdipTranslateClipI(nativeGraphics, dx, dy)); }
// The caller supplies an existing region, whose former content is replaced by the current clip. It
// is a snapshot: later changes to the clip do not reach it.
Status TGPGraphics::GetClip(TGPRegion* region) const { return SetStatus(GdipGetClip(nativeGraphics, N(region))); }
Status TGPGraphics::GetClipBounds(TGPRectF& rect) const { return SetStatus(GdipGetClipBounds(nativeGraphics, &rect)); }
Status TGPGraphics::GetClipBounds(TGPRect& rect) const { return SetStatus(GdipGetClipBoundsI(nativeGraphics, &rect)); }
bool TGPGraphics::IsClipEmpty() const { return GetBool(*this, GdipIsClipEmpty, nativeGraphics); }
// Differs from GetClipBounds in that the clip is first intersected with the visible area of the
// surface. After ResetClip this still gives a finite rectangle, which suits skipping work that
// cannot be seen.
Status TGPGraphics::GetVisibleClipBounds(TGPRectF& rect) const {
  return SetStatus(GdipGetVisibleClipBounds(nativeGraphics, &rect));
}
Status TGPGraphics::GetVisibleClipBounds(TGPRect& rect) const {
  return SetStatus(GdipGetVisibleClipBoundsI(nativeGraphics, &rect));
}
bool TGPGraphics::IsVisibleClipEmpty() const { return GetBool(*this, GdipIsVisibleClipEmpty, nativeGraphics); }
bool TGPGraphics::IsVisible(int x, int y) const { return GetBool(*this, GdipIsVisiblePointI, nativeGraphics, x, y); }
bool TGPGraphics::IsVisible(const TGPPoint& point) const { return IsVisible(point.X, point.Y); }
// True as soon as some part of the rectangle lies in the visible clip; it need not be wholly
// inside. This makes it fit for skipping objects that are entirely out of view.
bool TGPGraphics::IsVisible(int x, int y, int width, int height) const {
  return GetBool(*this, GdipIsVisibleRectI, nativeGraphics, x, y, width, height);
}
bool TGPGraphics::IsVisible(const TGPRect& r) const { return IsVisible(r.X, r.Y, r.Width, r.Height); }
bool TGPGraphics::IsVisible(REAL x, REAL y) const { return GetBool(*this, GdipIsVisiblePoint, nativeGraphics, x, y); }
bool TGPGraphics::IsVisible(const TGPPointF& point) const { return IsVisible(point.X, point.Y); }
bool TGPGraphics::IsVisible(REAL x, REAL y, REAL width, REAL height) const {
  return GetBool(*this, GdipIsVisibleRect, nativeGraphics, x, y, width, height);
}
bool TGPGraphics::IsVisible(const TGPRectF& r) const { return IsVisible(r.X, r.Y, r.Width, r.Height); }

// ------------------------------------------------------------ state
GraphicsState TGPGraphics::Save() const { return GetValue<GraphicsState>(*this, GdipSaveGraphics, nativeGraphics); }
// States nest. After saving A and then B, restoring A also discards B, so B can no longer be
// restored; undo saves in reverse order.
Status TGPGraphics::Restore(GraphicsState gstate) { return SetStatus(GdipRestoreGraphics(nativeGraphics, gstate)); }
// Opens a nested coordinate system in which srcrect is mapped onto dstrect. With a source of (0,
// 0, 100, 100) and a destination of (10, 10, 200, 200), the point (50, 50) is drawn at 10 + 50 * 2
// = 110 on both axes. The returned value is needed to close the container.
GraphicsContainer TGPGraphics::BeginContainer(const TGPRectF& dstrect, const TGPRectF& srcrect, Unit unit) {
  return GetValue<GraphicsContainer>(*this, GdipBeginContainer, nativeGraphics, &dstrect, &srcrect, unit);
}
GraphicsContainer TGPGraphics::BeginContainer(const TGPRect& dstrect, const TGPRect& srcrect, Unit unit) {
  return GetValue<GraphicsContainer>(*this, GdipBeginContainerI, nativeGraphics, &dstrect, &srcrect, unit);
}
// Starts a container without an additional mapping. Transforms and clips set inside apply on top
// of the outer ones, so the contents cannot draw outside the clip that was in force at this call.
GraphicsContainer TGPGraphics::BeginContainer() {
  return GetValue<GraphicsContainer>(*this, GdipBeginContainer2, nativeGraphics);
}
// Brings back the settings from the matching BeginContainer. Containers close from the inside out;
// ending an outer one also ends those opened within it.
Status TGPGraphics::EndContainer(GraphicsContainer state) { return SetStatus(GdipEndContainer(nativeGraphics, state)); }

}  // namespace qb
