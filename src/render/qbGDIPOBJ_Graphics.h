// The GDI+ drawing surface: a graphics on a device context, a window or an
// image, with its quality settings, world transform, page units, clipping,
// and the drawing, filling, text and image operations.
#pragma once

#include "platform/gdiplus/GdiPlusFlat.h"
#include "render/qbGDIPOBJ_Base.h"

namespace qb {

// Draws lines, shapes, text and images through one native GDI+ graphics, which the constructors
// bind to a device context, a window or an image and which nativeGraphics holds. Quality modes,
// transform, page units and clip are state of that surface, so they must be set before the drawing
// they should affect; pens, brushes, fonts and images are passed to the drawing calls. Save and
// Restore, or a container, bracket temporary changes of that state. Drawing operations report a
// Status, while simple getters return the value itself. Shapes given by coordinates come in REAL
// and int forms.
class TGPGraphics : public TGdiplusBase {
public:
  // On a DC: draws on the DC's selected bitmap (a screen DC measures only).
  explicit TGPGraphics(gdiplus::HDC hdc);
  // The device handle has no default, so a lone DC selects the constructor above.
  TGPGraphics(gdiplus::HDC hdc, gdiplus::HANDLE hdevice);
  // Explicit although it has two parameters: the default for `icm` would otherwise let a bare
  // window handle convert silently to a graphics.
  explicit TGPGraphics(gdiplus::HWND hwnd, bool icm = false);
  // On the pixels of an image (a bitmap).
  explicit TGPGraphics(TGPImage* image);
  ~TGPGraphics() override;

  // The factories take the same arguments as the constructors and hand ownership to the caller
  // through the unique_ptr.
  static std::unique_ptr<TGPGraphics> FromHDC(gdiplus::HDC hdc);
  static std::unique_ptr<TGPGraphics> FromHDC(gdiplus::HDC hdc, gdiplus::HANDLE hdevice);
  static std::unique_ptr<TGPGraphics> FromHWND(gdiplus::HWND hwnd, bool icm = false);
  // The image must stay alive as long as the graphics, which draws straight into its pixels.
  static std::unique_ptr<TGPGraphics> FromImage(TGPImage* image);

  // Lends the handle: nativeGraphics keeps its value, so the caller must not delete what it gets.
  gdiplus::GpGraphics* GetNativeGraphics() const { return nativeGraphics; }
  static gdiplus::GpPen* GetNativePen(const TGPPen* pen);

  // The default intention starts pending drawing without waiting for it; the Sync intention of
  // GDI+ also waits until it is done.
  Status Flush(FlushIntention intention = FlushIntentionFlush);
  // The DC with the drawing so far; balance with ReleaseHDC.
  gdiplus::HDC GetHDC();
  // Takes the handle that GetHDC returned. GDI+ treats the graphics as busy between the two calls,
  // so do no other work on it until the DC is back.
  Status ReleaseHDC(gdiplus::HDC hdc);

  // ---------------------------------------------------------- settings
  Status SetRenderingOrigin(int x, int y);
  // The origin matters for dithering and hatch patterns; it does not move the coordinates of
  // drawing calls.
  Status GetRenderingOrigin(int& x, int& y) const;
  // SourceOver blends by alpha, SourceCopy overwrites the pixel, alpha included. Drawing
  // 0x80FF0000 on opaque blue gives about 0xFF80007F with SourceOver and leaves 0x80FF0000 with
  // SourceCopy.
  Status SetCompositingMode(CompositingMode compositingMode);
  // Returns the mode and not a Status, so the return value alone does not reveal a failed call.
  CompositingMode GetCompositingMode() const;
  Status SetCompositingQuality(CompositingQuality compositingQuality);
  CompositingQuality GetCompositingQuality() const;
  // Text antialiasing is governed here and not by SetSmoothingMode.
  Status SetTextRenderingHint(TextRenderingHint newMode);
  TextRenderingHint GetTextRenderingHint() const;
  Status SetTextContrast(unsigned contrast);
  unsigned GetTextContrast() const;
  InterpolationMode GetInterpolationMode() const;
  // Chooses how DrawImage computes pixels when the image is scaled or rotated.
  Status SetInterpolationMode(InterpolationMode interpolationMode);
  SmoothingMode GetSmoothingMode() const;
  // Affects the edges of lines, curves and filled shapes.
  Status SetSmoothingMode(SmoothingMode smoothingMode);
  PixelOffsetMode GetPixelOffsetMode() const;
  // Decides whether pixel centres lie on whole or on half coordinates, which shifts antialiased
  // edges and scaled images by half a pixel.
  Status SetPixelOffsetMode(PixelOffsetMode pixelOffsetMode);

  // ---------------------------------------------------------- coordinates
  QB_GDIP_TRANSFORM_OPERATIONS
  Status SetPageUnit(Unit unit);
  // Multiplies with the page unit on the way to the device: with UnitInch, scale 0.5 and 96 dpi, a
  // page x of 2 lands on pixel 2 * 0.5 * 96 = 96.
  Status SetPageScale(REAL scale);
  Unit GetPageUnit() const;
  REAL GetPageScale() const;
  REAL GetDpiX() const;
  REAL GetDpiY() const;
  // Converts the points in place, so keep a copy if the originals are still needed. With a world
  // translation of 10, UnitPixel and page scale 2, world (5, 0) becomes page (15, 0) and device
  // (30, 0).
  Status TransformPoints(CoordinateSpace destSpace, CoordinateSpace srcSpace, TGPPointF* pts, int count) const;
  // Whole-number points cannot hold fractions, so a rotation or fractional scale loses precision
  // here; converting there and back may not return the same point.
  Status TransformPoints(CoordinateSpace destSpace, CoordinateSpace srcSpace, TGPPoint* pts, int count) const;
  // In and out parameter: the colour passed in is replaced by the nearest one the surface can
  // show.
  Status GetNearestColor(ARGB& color) const;

  // ---------------------------------------------------------- outlines
  Status DrawLine(const TGPPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
  Status DrawLine(const TGPPen* pen, const TGPPointF& pt1, const TGPPointF& pt2);
  // Arguments should be all int or all REAL. A call that mixes them, or passes double literals
  // such as 1.5, matches neither overload better and does not compile.
  Status DrawLine(const TGPPen* pen, int x1, int y1, int x2, int y2);
  Status DrawLine(const TGPPen* pen, const TGPPoint& pt1, const TGPPoint& pt2);
  // Joins consecutive points without closing the figure: 4 points give 3 segments.
  Status DrawLines(const TGPPen* pen, const TGPPointF* points, int count);
  Status DrawLines(const TGPPen* pen, const TGPPoint* points, int count);
  // The rectangle bounds the whole ellipse, and angles are degrees, clockwise from the x axis. In
  // the rectangle (0, 0, 100, 100), start 0 and sweep 90 run from (100, 50) to (50, 100).
  Status DrawArc(const TGPPen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status DrawArc(const TGPPen* pen, const TGPRectF& rect, REAL startAngle, REAL sweepAngle);
  Status DrawArc(const TGPPen* pen, int x, int y, int width, int height, REAL startAngle, REAL sweepAngle);
  Status DrawArc(const TGPPen* pen, const TGPRect& rect, REAL startAngle, REAL sweepAngle);
  Status DrawBezier(const TGPPen* pen, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
  Status DrawBezier(const TGPPen* pen, const TGPPointF& pt1, const TGPPointF& pt2, const TGPPointF& pt3,
                    const TGPPointF& pt4);
  Status DrawBezier(const TGPPen* pen, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  Status DrawBezier(const TGPPen* pen, const TGPPoint& pt1, const TGPPoint& pt2, const TGPPoint& pt3,
                    const TGPPoint& pt4);
  // After the first 4 points each further curve takes 3 more, starting at the previous end point,
  // so `count` is 4, 7, 10 and so on; 7 points give two curves that share points[3].
  Status DrawBeziers(const TGPPen* pen, const TGPPointF* points, int count);
  Status DrawBeziers(const TGPPen* pen, const TGPPoint* points, int count);
  // The pen is centred on the edge, so the outline extends past the area FillRectangle covers:
  // with a 1 pixel pen, width 10 touches 11 pixel columns.
  Status DrawRectangle(const TGPPen* pen, const TGPRectF& rect);
  Status DrawRectangle(const TGPPen* pen, REAL x, REAL y, REAL width, REAL height);
  Status DrawRectangle(const TGPPen* pen, const TGPRect& rect);
  Status DrawRectangle(const TGPPen* pen, int x, int y, int width, int height);
  Status DrawRectangles(const TGPPen* pen, const TGPRectF* rects, int count);
  Status DrawRectangles(const TGPPen* pen, const TGPRect* rects, int count);
  Status DrawEllipse(const TGPPen* pen, const TGPRectF& rect);
  Status DrawEllipse(const TGPPen* pen, REAL x, REAL y, REAL width, REAL height);
  Status DrawEllipse(const TGPPen* pen, const TGPRect& rect);
  Status DrawEllipse(const TGPPen* pen, int x, int y, int width, int height);
  // Unlike DrawArc, also draws the two radii from the ellipse's centre to the ends of the arc.
  Status DrawPie(const TGPPen* pen, const TGPRectF& rect, REAL startAngle, REAL sweepAngle);
  Status DrawPie(const TGPPen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status DrawPie(const TGPPen* pen, const TGPRect& rect, REAL startAngle, REAL sweepAngle);
  Status DrawPie(const TGPPen* pen, int x, int y, int width, int height, REAL startAngle, REAL sweepAngle);
  // Closes the figure from the last point to the first: 3 points give 3 sides, where DrawLines
  // gives 2.
  Status DrawPolygon(const TGPPen* pen, const TGPPointF* points, int count);
  Status DrawPolygon(const TGPPen* pen, const TGPPoint* points, int count);
  Status DrawPath(const TGPPen* pen, const TGPGraphicsPath* path);
  // A cardinal spline through the given points, with the default tension of GDI+, 0.5.
  Status DrawCurve(const TGPPen* pen, const TGPPointF* points, int count);
  // Tension 0 gives straight segments and larger values rounder bends. A fourth argument is the
  // tension even when written as an int, since the offset form needs at least five.
  Status DrawCurve(const TGPPen* pen, const TGPPointF* points, int count, REAL tension);
  // Draws part of the spline, while points outside that part still shape its ends. With 6 points,
  // offset 1 and 3 segments it runs from points[1] to points[4]; offset + numberOfSegments must
  // not exceed count - 1.
  Status DrawCurve(const TGPPen* pen, const TGPPointF* points, int count, int offset, int numberOfSegments,
                   REAL tension = 0.5f);
  Status DrawCurve(const TGPPen* pen, const TGPPoint* points, int count);
  Status DrawCurve(const TGPPen* pen, const TGPPoint* points, int count, REAL tension);
  Status DrawCurve(const TGPPen* pen, const TGPPoint* points, int count, int offset, int numberOfSegments,
                   REAL tension = 0.5f);
  // Adds a segment from the last point back to the first, so the ends join smoothly.
  Status DrawClosedCurve(const TGPPen* pen, const TGPPointF* points, int count);
  Status DrawClosedCurve(const TGPPen* pen, const TGPPointF* points, int count, REAL tension);
  Status DrawClosedCurve(const TGPPen* pen, const TGPPoint* points, int count);
  Status DrawClosedCurve(const TGPPen* pen, const TGPPoint* points, int count, REAL tension);

  // ---------------------------------------------------------- areas
  Status Clear(ARGB color);
  Status FillRectangle(const TGPBrush* brush, const TGPRectF& rect);
  Status FillRectangle(const TGPBrush* brush, REAL x, REAL y, REAL width, REAL height);
  Status FillRectangle(const TGPBrush* brush, const TGPRect& rect);
  Status FillRectangle(const TGPBrush* brush, int x, int y, int width, int height);
  Status FillRectangles(const TGPBrush* brush, const TGPRectF* rects, int count);
  Status FillRectangles(const TGPBrush* brush, const TGPRect* rects, int count);
  // Without a fill mode GDI+ uses Alternate.
  Status FillPolygon(const TGPBrush* brush, const TGPPointF* points, int count);
  // The mode matters when edges cross: a five-pointed star drawn in one stroke keeps a hole in its
  // middle with Alternate and is solid with Winding.
  Status FillPolygon(const TGPBrush* brush, const TGPPointF* points, int count, FillMode fillMode);
  Status FillPolygon(const TGPBrush* brush, const TGPPoint* points, int count);
  Status FillPolygon(const TGPBrush* brush, const TGPPoint* points, int count, FillMode fillMode);
  Status FillEllipse(const TGPBrush* brush, const TGPRectF& rect);
  Status FillEllipse(const TGPBrush* brush, REAL x, REAL y, REAL width, REAL height);
  Status FillEllipse(const TGPBrush* brush, const TGPRect& rect);
  Status FillEllipse(const TGPBrush* brush, int x, int y, int width, int height);
  Status FillPie(const TGPBrush* brush, const TGPRectF& rect, REAL startAngle, REAL sweepAngle);
  Status FillPie(const TGPBrush* brush, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status FillPie(const TGPBrush* brush, const TGPRect& rect, REAL startAngle, REAL sweepAngle);
  Status FillPie(const TGPBrush* brush, int x, int y, int width, int height, REAL startAngle, REAL sweepAngle);
  // The fill mode comes from the path itself, and open figures are filled as if closed.
  Status FillPath(const TGPBrush* brush, const TGPGraphicsPath* path);
  Status FillClosedCurve(const TGPBrush* brush, const TGPPointF* points, int count);
  // Tension follows the fill mode, so a caller who wants another tension must name the mode too.
  Status FillClosedCurve(const TGPBrush* brush, const TGPPointF* points, int count, FillMode fillMode,
                         REAL tension = 0.5f);
  Status FillClosedCurve(const TGPBrush* brush, const TGPPoint* points, int count);
  Status FillClosedCurve(const TGPBrush* brush, const TGPPoint* points, int count, FillMode fillMode,
                         REAL tension = 0.5f);
  // The region's shape is taken in world coordinates, so the current transform applies to it.
  Status FillRegion(const TGPBrush* brush, const TGPRegion* region);

  // ---------------------------------------------------------- text
  // `length` UTF-16 units of `string`, or up to its terminating 0 when -1.
  // A layout rectangle of width or height 0 does not limit that direction.
  Status DrawString(const char16_t* string, int length, const TGPFont* font, const TGPRectF& layoutRect,
                    const TGPStringFormat* stringFormat, const TGPBrush* brush);
  // Has a starting point but no layout rectangle, so there is no width at which lines would wrap.
  Status DrawString(const char16_t* string, int length, const TGPFont* font, const TGPPointF& origin,
                    const TGPBrush* brush);
  Status DrawString(const char16_t* string, int length, const TGPFont* font, const TGPPointF& origin,
                    const TGPStringFormat* stringFormat, const TGPBrush* brush);
  // Draws nothing. Either count pointer may stay null; pass them to learn how much of the text
  // fits when the layout rectangle is too small.
  Status MeasureString(const char16_t* string, int length, const TGPFont* font, const TGPRectF& layoutRect,
                       const TGPStringFormat* stringFormat, TGPRectF& boundingBox, int* codepointsFitted = nullptr,
                       int* linesFilled = nullptr) const;
  // Takes and returns only sizes, for callers that have not chosen a position yet.
  Status MeasureString(const char16_t* string, int length, const TGPFont* font, const TGPSizeF& layoutRectSize,
                       const TGPStringFormat* stringFormat, TGPSizeF& size, int* codepointsFitted = nullptr,
                       int* linesFilled = nullptr) const;
  Status MeasureString(const char16_t* string, int length, const TGPFont* font, const TGPPointF& origin,
                       const TGPStringFormat* stringFormat, TGPRectF& boundingBox) const;
  Status MeasureString(const char16_t* string, int length, const TGPFont* font, const TGPRectF& layoutRect,
                       TGPRectF& boundingBox) const;
  Status MeasureString(const char16_t* string, int length, const TGPFont* font, const TGPPointF& origin,
                       TGPRectF& boundingBox) const;
  // One region per measurable character range of the format (`regionCount`
  // must equal their number); each receives the boxes of its range.
  Status MeasureCharacterRanges(const char16_t* string, int length, const TGPFont* font, const TGPRectF& layoutRect,
                                const TGPStringFormat* stringFormat, int regionCount, TGPRegion* const* regions) const;

  // ---------------------------------------------------------- images
  Status DrawImage(TGPImage* image, const TGPPointF& point);
  // Without a target size, the image's resolution counts: an image 200 pixels wide at 192 dpi
  // covers 200 * 96 / 192 = 100 pixels on a 96 dpi surface. Pass width and height for a size
  // independent of resolution.
  Status DrawImage(TGPImage* image, REAL x, REAL y);
  Status DrawImage(TGPImage* image, const TGPRectF& rect);
  // Stretches the whole image to the rectangle; the proportions change if those of the rectangle
  // differ.
  Status DrawImage(TGPImage* image, REAL x, REAL y, REAL width, REAL height);
  Status DrawImage(TGPImage* image, const TGPPoint& point);
  Status DrawImage(TGPImage* image, int x, int y);
  Status DrawImage(TGPImage* image, const TGPRect& rect);
  Status DrawImage(TGPImage* image, int x, int y, int width, int height);
  // Three destination points: the source's upper-left, upper-right and
  // lower-left corners.
  Status DrawImage(TGPImage* image, const TGPPointF* destPoints, int count);
  // The fourth corner follows from the three: (0, 0), (100, 0) and (20, 50) put the lower right at
  // (120, 50), a sheared image.
  Status DrawImage(TGPImage* image, const TGPPoint* destPoints, int count);
  // Draws a part of the image at a point; `srcUnit` is the unit of the four source values, not of
  // x and y.
  Status DrawImage(TGPImage* image, REAL x, REAL y, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight, Unit srcUnit);
  Status DrawImage(TGPImage* image, int x, int y, int srcx, int srcy, int srcwidth, int srcheight, Unit srcUnit);
  // Null `imageAttributes` draws without colour adjustment. The callback can stop a long drawing
  // by returning a true value and receives `callbackData` unchanged.
  Status DrawImage(TGPImage* image, const TGPRectF& destRect, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight,
                   Unit srcUnit, const TGPImageAttributes* imageAttributes = nullptr, DrawImageAbort callback = nullptr,
                   void* callbackData = nullptr);
  Status DrawImage(TGPImage* image, const TGPRect& destRect, int srcx, int srcy, int srcwidth, int srcheight,
                   Unit srcUnit, const TGPImageAttributes* imageAttributes = nullptr, DrawImageAbort callback = nullptr,
                   void* callbackData = nullptr);
  Status DrawImage(TGPImage* image, const TGPPointF* destPoints, int count, REAL srcx, REAL srcy, REAL srcwidth,
                   REAL srcheight, Unit srcUnit, const TGPImageAttributes* imageAttributes = nullptr,
                   DrawImageAbort callback = nullptr, void* callbackData = nullptr);
  Status DrawImage(TGPImage* image, const TGPPoint* destPoints, int count, int srcx, int srcy, int srcwidth,
                   int srcheight, Unit srcUnit, const TGPImageAttributes* imageAttributes = nullptr,
                   DrawImageAbort callback = nullptr, void* callbackData = nullptr);

  // ---------------------------------------------------------- clipping
  // Clip shapes are given in world coordinates and fixed in device space
  // when set. Paths and rectangles combine by Replace and Intersect only.
  Status SetClip(const TGPGraphics* g, CombineMode combineMode = CombineModeReplace);
  // With the default mode the former clip is lost; use Save first if it is needed again.
  Status SetClip(const TGPRectF& rect, CombineMode combineMode = CombineModeReplace);
  Status SetClip(const TGPRect& rect, CombineMode combineMode = CombineModeReplace);
  Status SetClip(const TGPGraphicsPath* path, CombineMode combineMode = CombineModeReplace);
  Status SetClip(const TGPRegion* region, CombineMode combineMode = CombineModeReplace);
  // Can only shrink the clip, which suits nested drawing that must stay inside its parent's area.
  Status IntersectClip(const TGPRectF& rect);
  Status IntersectClip(const TGPRect& rect);
  Status IntersectClip(const TGPRegion* region);
  Status ExcludeClip(const TGPRectF& rect);
  Status ExcludeClip(const TGPRect& rect);
  Status ExcludeClip(const TGPRegion* region);
  // Makes the clip infinite, which also drops a clip set by calling code.
  Status ResetClip();
  Status TranslateClip(REAL dx, REAL dy);
  Status TranslateClip(int dx, int dy);
  // Fills a region the caller has already created; it does not make one.
  Status GetClip(TGPRegion* region) const;
  // The bounds are in world coordinates, so they change with the transform although the clip stays
  // fixed on the device.
  Status GetClipBounds(TGPRectF& rect) const;
  Status GetClipBounds(TGPRect& rect) const;
  bool IsClipEmpty() const;
  // The clip cut by the surface's own visible area, so it stays finite even when no clip is set.
  Status GetVisibleClipBounds(TGPRectF& rect) const;
  Status GetVisibleClipBounds(TGPRect& rect) const;
  bool IsVisibleClipEmpty() const;
  // Tests against the visible clip; useful to skip costly drawing that would not show.
  bool IsVisible(int x, int y) const;
  bool IsVisible(const TGPPoint& point) const;
  bool IsVisible(int x, int y, int width, int height) const;
  bool IsVisible(const TGPRect& rect) const;
  bool IsVisible(REAL x, REAL y) const;
  bool IsVisible(const TGPPointF& point) const;
  bool IsVisible(REAL x, REAL y, REAL width, REAL height) const;
  bool IsVisible(const TGPRectF& rect) const;

  // ---------------------------------------------------------- state
  // Save/Restore and containers keep transform, page settings, clip and
  // quality modes.
  GraphicsState Save() const;
  // Takes a value from Save. Restoring an outer state also drops those saved after it: after a =
  // Save(), b = Save(), Restore(a), b is no longer usable.
  Status Restore(GraphicsState gstate);
  // Adds a transform that maps `srcrect` to `dstrect`: from (0, 0, 100, 100) to (0, 0, 200, 100)
  // doubles x and leaves y alone until EndContainer.
  GraphicsContainer BeginContainer(const TGPRectF& dstrect, const TGPRectF& srcrect, Unit unit);
  GraphicsContainer BeginContainer(const TGPRect& dstrect, const TGPRect& srcrect, Unit unit);
  GraphicsContainer BeginContainer();
  // Pairs with the value BeginContainer returned; nested containers must end from the inside out.
  Status EndContainer(GraphicsContainer state);

protected:
  friend struct GdipAccess;
  // Adopts an existing handle together with the status of the call that made it.
  TGPGraphics(gdiplus::GpGraphics* native, Status status);
  // Replaces the pointer without deleting the old handle, so a handle still held would leak.
  void SetNativeGraphics(gdiplus::GpGraphics* native) { nativeGraphics = native; }

  gdiplus::GpGraphics* nativeGraphics = nullptr;
};

}  // namespace qb
