// Graphics objects of the flat API: their state (transforms, page units,
// quality modes, clip, saved states), filling and stroking the shapes, and
// drawing images. Text drawing is in GdipText.cpp, the binding to device
// contexts in GdipDevice.cpp.
#include <algorithm>
#include <cmath>

#include "platform/gdiplus/GdipInternal.h"

namespace qb::gdiplus {

namespace {

// Gives the overlap of two rectangles. Rectangles that only touch count as disjoint: spans 0 to 10
// and 10 to 20 give x0 = x1 = 10, so the answer has zero width and height. Callers test the size
// for emptiness, never the position.
RectF Intersect(const RectF& a, const RectF& b) {
  const REAL x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
  const REAL x1 = std::min(a.X + a.Width, b.X + b.Width), y1 = std::min(a.Y + a.Height, b.Y + b.Height);
  if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Builds a shape's path; a builder that answers a status passes its
// failure (bad coordinates) on.
template <typename Build>
Status BuildShape(GpPath& path, Build build) {
  // The choice is made at compile time from the builder's return type. A builder that returns
  // nothing runs for its effect on the path, and the comma expression then answers Ok.
  if constexpr (std::is_same_v<decltype(build(path)), Status>)
    return build(path);
  else
    return build(path), Ok;
}

// A pen stroke or brush fill of a path built on the spot.
template <typename Build>
Status DrawShape(GpGraphics* g, GpPen* pen, Build build) {
  // Checked before the builder runs, so no path is built for a null graphics or pen. The path
  // lives only for this call, and its coordinates are still in world units when StrokePath
  // receives it.
  GDIP_CHECK(g && pen);
  GpPath path;
  if (Status s = BuildShape(path, build); s != Ok) return s;
  return StrokePath(g, pen, path);
}

// The fill counterpart of DrawShape. The fill mode is stored on the temporary path, where
// FillPathWith later reads it to choose cairo's fill rule.
template <typename Build>
Status FillShape(GpGraphics* g, GpBrush* brush, FillMode mode, Build build) {
  // A brush without an implementation is refused here, before any geometry is built; FillPathWith
  // makes the same test for callers that arrive with a finished path.
  GDIP_CHECK(g && brush && Impl(brush));
  GpPath path;
  path.fillMode = mode;
  if (Status s = BuildShape(path, build); s != Ok) return s;
  return FillPathWith(g, brush, path);
}

}  // namespace

// ------------------------------------------------------------ state helpers
double UnitToPixels(Unit unit, double dpi) {
  // Device pixels per unit. At 96 dpi a point is 96 / 72 = 1.333 pixels, a document unit 0.32 and
  // a millimetre about 3.78. Units in the default case ignore the resolution.
  switch (unit) {
    case UnitPoint: return dpi / 72.0;
    case UnitInch: return dpi;
    case UnitDocument: return dpi / 300.0;
    case UnitMillimeter: return dpi / 25.4;
    default: return 1.0;  // world, display and pixel
  }
}

// Pixels per page unit, worked out on each call from the current unit and scale. With inches at 96
// dpi and a page scale of 0.5, one page unit is 48 pixels. The axes are kept apart because their
// resolutions may differ.
double GpGraphics::PageFactorX() const { return UnitToPixels(s.pageUnit, dpiX) * s.pageScale; }
double GpGraphics::PageFactorY() const { return UnitToPixels(s.pageUnit, dpiY) * s.pageScale; }

// Composes the full path from world coordinates to surface pixels. cairo_matrix_multiply applies
// its first operand first, so the order is world, page scaling, pixel offset, then `base`. With a
// world shift of 10 and inches at 96 dpi, x = 1 becomes 11 * 96 = 1056, then 1056.5 with the
// default offset, and `base` places that on the surface.
cairo_matrix_t GpGraphics::DeviceMatrix() const {
  cairo_matrix_t m = s.world, page;
  cairo_matrix_init_scale(&page, PageFactorX(), PageFactorY());
  cairo_matrix_multiply(&m, &m, &page);
  // By default GDI+ puts pixel centres on integer coordinates: pixel (0, 0)
  // covers -0.5 to 0.5. Half and HighQuality offset modes use pixel corners.
  if (s.pixelOffset != PixelOffsetModeHalf && s.pixelOffset != PixelOffsetModeHighQuality) {
    // The half pixel is added after page scaling, so it is half a device pixel whatever the page
    // unit, and before `base`, so the final placement acts on the shifted position too.
    cairo_matrix_t half;
    cairo_matrix_init_translate(&half, 0.5, 0.5);
    cairo_matrix_multiply(&m, &m, &half);
  }
  // `base` comes last: it belongs to the surface the graphics is bound to, and neither world nor
  // page settings alter it.
  cairo_matrix_multiply(&m, &m, &base);
  return m;
}

// The clip lives in cairo's base state (drawing runs between cairo_save and
// cairo_restore, which keep it). GDI+ clips are pixel regions: aliased.
void GpGraphics::ApplyClip() {
  // Rebuilds the whole clip from the stored settings. Cairo can only narrow a clip, so every
  // change to the clip fields of `s` must be followed by this call, which resets and starts over.
  // A graphics without a cairo context keeps its clip in `s` alone.
  if (!cr) return;
  cairo_reset_clip(cr);
  cairo_new_path(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Clip paths are stored in surface pixels, so they must be appended under the identity matrix
  // and not under DeviceMatrix, which would transform them twice.
  cairo_identity_matrix(cr);
  if (baseClipSet) {
    // All rectangles go into one path under the winding rule, so together they admit their union.
    // If the list is empty while baseClipSet holds, the empty path clips everything away.
    for (const RectF& r : baseClip) cairo_rectangle(cr, r.X, r.Y, r.Width, r.Height);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }
  cairo_identity_matrix(cr);
  // An empty clip is made with a zero-sized rectangle, because having no clip path at all would
  // mean no limit.
  if (s.clipEmpty) {
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
  }
  // Each cairo_clip intersects with what is already in force and consumes the path, so the loop
  // yields the intersection of all clip paths, each read with its own fill rule.
  for (const auto& p : s.clip) {
    AppendPath(cr, *p);
    cairo_set_fill_rule(cr, FillRule(p->fillMode));
    cairo_clip(cr);
  }
  cairo_new_path(cr);
  // The old mask is dropped even when the new clip needs none. BeginDraw and EndDraw take a
  // non-null clipMask as the sign that drawing must go through a group.
  if (clipMask) cairo_surface_destroy(clipMask);
  clipMask = nullptr;
  if (s.complexClip && width > 0 && height > 0) {
    // The mask covers only the region's bounds (widened by a pixel against
    // curve flattening), so each draw composites that box, not the surface.
    const RectF b = RegionBounds(*s.complexClip, {0, 0, static_cast<REAL>(width), static_cast<REAL>(height)});
    // Limits the box to the surface before the conversion to int. Region bounds from 10.3 to 15.5
    // give a box starting at 10 - 1 = 9 and ending at 16 + 1 = 17, so clipBox holds position 9 and
    // width 8.
    const auto clamp = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi))); };
    clipBox[0] = clamp(std::floor(b.X) - 1, width);
    clipBox[1] = clamp(std::floor(b.Y) - 1, height);
    clipBox[2] = clamp(std::ceil(b.X + b.Width) + 1, width) - clipBox[0];
    clipBox[3] = clamp(std::ceil(b.Y + b.Height) + 1, height) - clipBox[1];
    // Without this, the widening would turn an empty region into a box two pixels wide: bounds at
    // 10 with no width would span 9 to 11.
    if (b.Width <= 0 || b.Height <= 0) clipBox[2] = clipBox[3] = 0;
    clipMask = cairo_image_surface_create(CAIRO_FORMAT_A8, clipBox[2], clipBox[3]);
    // The device offset keeps the mask in surface pixels, for drawing it
    // and for compositing through it.
    cairo_surface_set_device_offset(clipMask, -clipBox[0], -clipBox[1]);
    // A new A8 surface starts fully transparent, so only pixels that MaskRegion covers let drawing
    // through. Antialiasing is off here as for path clips, which keeps region edges on whole
    // pixels.
    cairo_t* m = cairo_create(clipMask);
    cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
    MaskRegion(m, *s.complexClip);
    cairo_destroy(m);
  }
}

// Composites the target's current source through the region mask. The caller must have set the
// source and the identity matrix, since clipBox is in surface pixels, and must hold a cairo_save,
// because the clip set here stays on the target until it is restored. clipMask must not be null.
void GpGraphics::MaskByClip(cairo_t* target) const {
  cairo_rectangle(target, clipBox[0], clipBox[1], clipBox[2], clipBox[3]);
  cairo_clip(target);
  cairo_mask_surface(target, clipMask, 0, 0);
}

// Opens a drawing bracket: on true, cairo's state is saved, the device matrix and quality settings
// are in force, and EndDraw must follow. On false nothing was saved and EndDraw must not be
// called. `ink` is in device pixels and may be null when the extent is unknown.
bool BeginDraw(GpGraphics* g, const RectF* ink) {
  if (!g->cr || g->s.clipEmpty) return false;
  // A complex clip: draw into a group, masked into place by EndDraw. The
  // group covers the mask's box, narrowed to the ink's pixels (widened by
  // one against antialiasing) when the caller knows them.
  int box[4] = {g->clipBox[0], g->clipBox[1], g->clipBox[0] + g->clipBox[2], g->clipBox[1] + g->clipBox[3]};
  // Only the group needs narrowing; without a mask, cairo clips directly and the ink bounds are
  // not used.
  if (g->clipMask && ink) {
    // For a mask box from 0 to 100 and ink from 20.4 to 30.4, x0 is 19 and x1 is 32, so the group
    // shrinks to 13 pixels in width.
    const double x0 = std::floor(ink->X) - 1, y0 = std::floor(ink->Y) - 1;
    const double x1 = std::ceil(ink->X + ink->Width) + 1, y1 = std::ceil(ink->Y + ink->Height) + 1;
    // NaN or infinite bounds keep the whole box.
    if (x0 > box[0] && x0 < box[2]) box[0] = static_cast<int>(x0);
    // A side moves only when the ink edge falls strictly inside the box, so narrowing can never
    // enlarge it. Comparisons with NaN are false, which leaves that side alone, and the conversion
    // to int happens only for values already known to be in range.
    if (y0 > box[1] && y0 < box[3]) box[1] = static_cast<int>(y0);
    if (x1 > box[0] && x1 < box[2]) box[2] = static_cast<int>(x1);
    if (y1 > box[1] && y1 < box[3]) box[3] = static_cast<int>(y1);
    // Ink wholly beside the box moved no far side above, so it is caught here. With a box of 0 to
    // 100 and ink starting at x0 = 150, x0 >= box[2] holds and the draw is skipped before
    // cairo_save.
    if (x1 <= box[0] || y1 <= box[1] || x0 >= box[2] || y0 >= box[3]) return false;  // misses the mask
  }
  // Saved before the box clip, so that the restore in EndDraw brings back the clip that ApplyClip
  // installed.
  cairo_save(g->cr);
  if (g->clipMask) {
    cairo_identity_matrix(g->cr);
    // Clipping before cairo_push_group limits the size of the group's temporary surface to the
    // box, which keeps small draws under a complex clip cheap.
    cairo_rectangle(g->cr, box[0], box[1], box[2] - box[0], box[3] - box[1]);
    cairo_clip(g->cr);
    cairo_push_group(g->cr);
  }
  // Set after the group is pushed, so the drawing inside uses device coordinates shared with the
  // surface; cairo keeps the group's pixels aligned with its parent.
  const cairo_matrix_t m = g->DeviceMatrix();
  cairo_set_matrix(g->cr, &m);
  // Antialiasing is on only for the modes named here. Default, HighSpeed and None all draw hard
  // edges.
  const bool aa = g->s.smoothing == SmoothingModeAntiAlias || g->s.smoothing == SmoothingModeAntiAlias8x8 ||
                  g->s.smoothing == SmoothingModeHighQuality;
  cairo_set_antialias(g->cr, aa ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  // Curves are flattened within GDI+'s default flatness of a quarter pixel.
  cairo_set_tolerance(g->cr, FlatnessDefault);
  cairo_set_operator(g->cr,
                     g->s.compositingMode == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  return true;
}

// Closes what a true BeginDraw opened. It must run on every way out after that, including when
// nothing was painted, or the saved state and the pushed group stay on the context.
void EndDraw(GpGraphics* g) {
  // The current path is not part of cairo's saved state, so leftovers would survive the restore
  // and join the next shape.
  cairo_new_path(g->cr);
  if (g->clipMask) {
    // Popping restores the state from before the push and makes the drawn group the source. The
    // matrix then has to be the identity, because MaskByClip works in surface pixels.
    cairo_pop_group_to_source(g->cr);
    cairo_identity_matrix(g->cr);
    g->MaskByClip(g->cr);
  }
  cairo_restore(g->cr);
}

// The common end of all brush fills of paths. Drawing goes to the recorder when there is one,
// otherwise to cairo. An empty path or an empty clip is a success that draws nothing, while a
// brush without an implementation is an error.
Status FillPathWith(GpGraphics* g, const GpBrush* brush, const GpPath& path) {
  const BrushImpl* b = Impl(brush);
  GDIP_CHECK(b);
  if (g->recorder && !path.points.empty()) return g->s.clipEmpty ? Ok : g->recorder->Fill(*g, *brush, path);
  if (path.points.empty()) return Ok;
  // The bounds are taken in device space because BeginDraw compares them with the mask box, which
  // is in surface pixels.
  const cairo_matrix_t device = g->DeviceMatrix();
  const RectF ink = PointBounds(path.points, &device);  // Béziers lie within their points
  if (!BeginDraw(g, &ink)) return Ok;
  AppendVisiblePath(g->cr, path, 0);
  cairo_set_fill_rule(g->cr, FillRule(path.fillMode));
  // A brush that cannot set a source paints nothing and the call still succeeds; EndDraw runs
  // either way to keep the bracket balanced.
  if (b->SetSource(g->cr, g)) cairo_fill(g->cr);
  EndDraw(g);
  return Ok;
}

// FlushDC comes first, while the surface still exists. The count lowered at the end balances the
// increment in GdipGetImageGraphicsContext.
GpGraphics::~GpGraphics() {
  FlushDC(this);
  if (clipMask) cairo_surface_destroy(clipMask);
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
  if (image) --image->graphicsCount;
}

// ------------------------------------------------------------ creation
Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  // Makes a graphics that draws straight into the bitmap's own surface. Refused for indexed
  // formats and while the bitmap is locked.
  GpBitmapImpl* bmp = BitmapOf(image);
  GDIP_CHECK(bmp && graphics);
  // As in GDI+, indexed images cannot be drawn on.
  if (IsIndexedPixelFormat(bmp->format)) return OutOfMemory;
  if (bmp->locked) return WrongState;
  auto g = std::make_unique<GpGraphics>();
  // Takes a reference of its own, which the destructor gives back, so the bitmap's reference is
  // left as it was.
  g->surface = cairo_surface_reference(bmp->surface);
  g->cr = cairo_create(g->surface);
  g->width = bmp->Width();
  g->height = bmp->Height();
  g->dpiX = bmp->dpiX;
  g->dpiY = bmp->dpiY;
  g->image = bmp;
  ++bmp->graphicsCount;
  // Run once the size is set, because a clip mask is sized from width and height. Ownership passes
  // to the caller only after this, so an earlier failure would free the object.
  g->ApplyClip();
  *graphics = g.release();
  return Ok;
}

// The surface and its placement come from BindDC. If that fails, the unique_ptr destroys the
// half-made graphics and `graphics` is not written.
Status GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
  GDIP_CHECK(hdc && graphics);
  auto g = std::make_unique<GpGraphics>();
  if (Status s = BindDC(g.get(), hdc); s != Ok) return s;
  g->ApplyClip();
  *graphics = g.release();
  return Ok;
}

// The device handle is ignored; only the HDC decides what is drawn on.
Status GdipCreateFromHDC2(HDC hdc, HANDLE, GpGraphics** graphics) { return GdipCreateFromHDC(hdc, graphics); }

// The result is bound to no image and no device context. BeginDraw answers false without a cairo
// context, so fills on it return Ok and leave no pixels, while transforms and other state work as
// usual.
Status GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics) {
  GDIP_CHECK(graphics);
  // There are no windows: only the screen (a null window) can be measured on.
  if (hwnd) return InvalidParameter;
  auto g = std::make_unique<GpGraphics>();
  *graphics = g.release();
  return Ok;
}

Status GdipCreateFromHWNDICM(HWND hwnd, GpGraphics** graphics) { return GdipCreateFromHWND(hwnd, graphics); }

Status GdipDeleteGraphics(GpGraphics* graphics) { return DeleteObject(graphics); }

// Cairo's pending work is completed on the surface before FlushDC runs. Both intentions do the
// same.
Status GdipFlush(GpGraphics* graphics, GpFlushIntention intention) {
  GDIP_CHECK(graphics && (intention == FlushIntentionFlush || intention == FlushIntentionSync));
  if (graphics->surface) cairo_surface_flush(graphics->surface);
  FlushDC(graphics);
  return Ok;
}

Status GdipGetDC(GpGraphics* graphics, HDC* hdc) {
  GDIP_CHECK(graphics && hdc);
  // Only a graphics created on a device context has one to hand out; for bitmaps and the screen
  // the call is not implemented.
  if (!graphics->dc) return NotImplemented;
  // GDI may write to the same pixels once the handle is out, so everything cairo has drawn so far
  // has to reach them first.
  GdipFlush(graphics, FlushIntentionSync);
  *hdc = graphics->dc;
  return Ok;
}

Status GdipReleaseDC(GpGraphics* graphics, HDC hdc) {
  // The handle must be the graphics' own, the one that GdipGetDC gave out.
  GDIP_CHECK(graphics && hdc && hdc == graphics->dc);
  // GDI may have drawn on the pixels meanwhile; cairo must read them again.
  if (graphics->surface) cairo_surface_mark_dirty(graphics->surface);
  return Ok;
}

// ------------------------------------------------------------ quality settings
#define GDIP_GRAPHICS_SETTING(Name, Type, field, valid)                 \
  Status GdipSet##Name(GpGraphics* graphics, Type value) {             \
    GDIP_CHECK(graphics && (valid));                                   \
    graphics->s.field = value;                                         \
    return Ok;                                                         \
  }                                                                    \
  Status GdipGet##Name(GpGraphics* graphics, Type* value) {            \
    GDIP_CHECK(graphics && value);                                     \
    *value = graphics->s.field;                                        \
    return Ok;                                                         \
  }

// Each line makes a setter and a getter for one field of the settings; the check is written in
// terms of the setter's parameter `value`, and a refused value leaves the field unchanged. Setters
// only store. BeginDraw reads the smoothing and compositing modes and DeviceMatrix the pixel
// offset on each draw, so a change takes effect with the next one. The clip is already in device
// space and does not move when the offset mode changes.
GDIP_GRAPHICS_SETTING(CompositingMode, CompositingMode, compositingMode,
                      value == CompositingModeSourceOver || value == CompositingModeSourceCopy)
GDIP_GRAPHICS_SETTING(CompositingQuality, CompositingQuality, compositingQuality,
                      value >= CompositingQualityDefault && value <= CompositingQualityAssumeLinear)
GDIP_GRAPHICS_SETTING(TextRenderingHint, TextRenderingHint, textHint,
                      value >= TextRenderingHintSystemDefault && value <= TextRenderingHintClearTypeGridFit)
GDIP_GRAPHICS_SETTING(TextContrast, UINT, textContrast, value <= 12)
GDIP_GRAPHICS_SETTING(SmoothingMode, SmoothingMode, smoothing,
                      value >= SmoothingModeDefault && value <= SmoothingModeAntiAlias8x8)
GDIP_GRAPHICS_SETTING(PixelOffsetMode, PixelOffsetMode, pixelOffset,
                      value >= PixelOffsetModeDefault && value <= PixelOffsetModeHalf)

Status GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode interpolationMode) {
  GDIP_CHECK(graphics && interpolationMode >= InterpolationModeDefault &&
             interpolationMode <= InterpolationModeHighQualityBicubic);
  // Default and low quality read back as bilinear, high quality as bicubic.
  if (interpolationMode == InterpolationModeDefault || interpolationMode == InterpolationModeLowQuality)
    interpolationMode = InterpolationModeBilinear;
  // After this mapping only Bilinear, Bicubic, NearestNeighbor and the two HighQuality variants
  // are ever stored. GdipDrawImagePointsRect relies on that when it picks a cairo filter.
  if (interpolationMode == InterpolationModeHighQuality) interpolationMode = InterpolationModeHighQualityBicubic;
  graphics->s.interpolation = interpolationMode;
  return Ok;
}

Status GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* interpolationMode) {
  return Answer(graphics, interpolationMode, [](const auto& o) { return o.s.interpolation; });
}

// The origin is kept in the settings, so GdipSaveGraphics and GdipRestoreGraphics carry it along
// with the transform and clip.
Status GdipSetRenderingOrigin(GpGraphics* graphics, INT x, INT y) {
  GDIP_CHECK(graphics);
  graphics->s.originX = x, graphics->s.originY = y;
  return Ok;
}

Status GdipGetRenderingOrigin(GpGraphics* graphics, INT* x, INT* y) {
  GDIP_CHECK(graphics && x && y);
  *x = graphics->s.originX, *y = graphics->s.originY;
  return Ok;
}

// ------------------------------------------------------------ transforms
static cairo_matrix_t* TransformOf(GpGraphics* graphics) { return graphics ? &graphics->s.world : nullptr; }
// Nothing to refresh: DeviceMatrix reads the world transform afresh for each draw, and clips stay
// where they were in device space.
static void TransformChanged(GpGraphics*) {}

// The shared transform operations act on the matrix that TransformOf returns, which is null for a
// null graphics.
GDIP_TRANSFORM_OPERATIONS(World, GpGraphics)

Status GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix) { return SetTransformOf(graphics, matrix); }

Status GdipSetPageUnit(GpGraphics* graphics, GpUnit unit) {
  // UnitWorld is refused as a page unit, though it is accepted as a source unit when images are
  // drawn. Display and pixel both give one pixel per unit before the page scale.
  GDIP_CHECK(graphics && unit > UnitWorld && unit <= UnitMillimeter);
  graphics->s.pageUnit = unit;
  return Ok;
}

Status GdipGetPageUnit(GpGraphics* graphics, GpUnit* unit) {
  return Answer(graphics, unit, [](const auto& o) { return o.s.pageUnit; });
}

Status GdipSetPageScale(GpGraphics* graphics, REAL scale) {
  // A scale above zero keeps the page matrix invertible, which the conversions back from device
  // space need; the finite test and upper limit keep the factors usable.
  GDIP_CHECK(graphics && IsFinite(scale) && scale > 0 && scale <= 1e9f);
  graphics->s.pageScale = scale;
  return Ok;
}

Status GdipGetPageScale(GpGraphics* graphics, REAL* scale) {
  return Answer(graphics, scale, [](const auto& o) { return o.s.pageScale; });
}

Status GdipGetDpiX(GpGraphics* graphics, REAL* dpi) {
  return Answer(graphics, dpi, [](const auto& o) { return o.dpiX; });
}

Status GdipGetDpiY(GpGraphics* graphics, REAL* dpi) {
  return Answer(graphics, dpi, [](const auto& o) { return o.dpiY; });
}

namespace {

// World to page is the world transform; page to device the page scaling.
cairo_matrix_t SpaceMatrix(const GpGraphics& g, CoordinateSpace space) {
  // The matrix from the named space to device space, the identity for device space itself. Unlike
  // DeviceMatrix it leaves out the pixel offset and `base`, so converted points carry no
  // half-pixel shift and no surface placement.
  cairo_matrix_t m = IdentityMatrix();
  if (space == CoordinateSpaceWorld) {
    cairo_matrix_t page;
    cairo_matrix_init_scale(&page, g.PageFactorX(), g.PageFactorY());
    cairo_matrix_multiply(&m, &g.s.world, &page);
  } else if (space == CoordinateSpacePage) {
    cairo_matrix_init_scale(&m, g.PageFactorX(), g.PageFactorY());
  }
  return m;  // to device space
}

// The range check that lets SpaceMatrix treat everything other than world and page as device
// space.
bool ValidSpace(CoordinateSpace s) { return s >= CoordinateSpaceWorld && s <= CoordinateSpaceDevice; }

}  // namespace

Status GdipTransformPoints(GpGraphics* graphics, GpCoordinateSpace destSpace, GpCoordinateSpace srcSpace,
                           GpPointF* points, INT count) {
  GDIP_CHECK(graphics && points && count > 0 && ValidSpace(destSpace) && ValidSpace(srcSpace));
  // Points go from the source space to device space, then through the inverse of the destination's
  // matrix. With a page scale of 2 in pixels and a world shift of 10, world x = 5 is device 30 and
  // page 15.
  cairo_matrix_t toDevice = SpaceMatrix(*graphics, srcSpace), fromDevice = SpaceMatrix(*graphics, destSpace);
  // Only the destination is inverted, so a singular world transform fails when world is the
  // destination but not when it is the source.
  if (!IsInvertible(fromDevice)) return InvalidParameter;
  cairo_matrix_invert(&fromDevice);
  cairo_matrix_t m;
  cairo_matrix_multiply(&m, &toDevice, &fromDevice);
  // The work is done on a copy and written back at the end, over the caller's own array.
  std::vector<PointF> p(points, points + count);
  TransformPoints(m, p);
  std::copy(p.begin(), p.end(), points);
  return Ok;
}

Status GdipTransformPointsI(GpGraphics* graphics, GpCoordinateSpace destSpace, GpCoordinateSpace srcSpace,
                            GpPoint* points, INT count) {
  // Points and count are checked here because the conversion below reads the array before the REAL
  // version can check anything. The graphics and the spaces are left to that version.
  GDIP_CHECK(points && count > 0);
  std::vector<PointF> f = ToF(points, count);
  const Status s = GdipTransformPoints(graphics, destSpace, srcSpace, f.data(), count);
  if (s != Ok) return s;
  // Results round to the nearest integer with halves away from zero: 2.5 becomes 3 and -2.5
  // becomes -3. The caller's points are written only after success.
  for (INT i = 0; i < count; ++i)
    points[i] = {static_cast<INT>(std::lround(f[static_cast<size_t>(i)].X)),
                 static_cast<INT>(std::lround(f[static_cast<size_t>(i)].Y))};
  return Ok;
}

Status GdipGetNearestColor(GpGraphics* graphics, ARGB* argb) {
  // The colour is left as the caller passed it.
  GDIP_CHECK(graphics && argb);
  return Ok;  // 32-bit surfaces show every colour
}

// ------------------------------------------------------------ drawing
Status GdipGraphicsClear(GpGraphics* graphics, ARGB color) {
  // Replaces every pixel inside the clip, alpha included, so clearing to a transparent colour
  // really erases. The world transform and the compositing mode have no say, which is why this
  // does not use BeginDraw.
  GDIP_CHECK(graphics);
  if (graphics->recorder && !graphics->s.clipEmpty) return graphics->recorder->Clear(*graphics, color);
  if (!graphics->cr || graphics->s.clipEmpty) return Ok;
  cairo_t* cr = graphics->cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // With the SOURCE operator the colour overwrites; the default OVER would blend a translucent
  // colour with the old pixels.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSourceArgb(cr, color);
  // Path clips already limit cairo_paint. A complex clip exists only as the mask, so the colour
  // has to go through MaskByClip, whose extra clip the restore below removes.
  if (graphics->clipMask)
    graphics->MaskByClip(cr);
  else
    cairo_paint(cr);
  cairo_restore(cr);
  return Ok;
}

// Strokes the caller's path as it is, without the temporary path that the shape functions build.
Status GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path) {
  GDIP_CHECK(graphics && pen && path);
  return StrokePath(graphics, pen, *path);
}

Status GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) {
  GDIP_CHECK(graphics && brush && path);
  return FillPathWith(graphics, brush, *path);
}

// The pattern of the shape calls that follow: a lambda adds the figure to a temporary path, and
// DrawShape checks graphics and pen, builds and strokes. Errors from building the path are
// returned before anything is drawn.
Status GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  return DrawShape(graphics, pen, [&](GpPath& p) { return GdipAddPathLine(&p, x1, y1, x2, y2); });
}

// Integer variants convert to REAL and share the code of the REAL version. A float holds whole
// numbers exactly only up to 16777216, so larger coordinates may be rounded.
Status GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2) {
  return GdipDrawLine(graphics, pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2),
                      static_cast<REAL>(y2));
}

// Points are checked before DrawShape, so a null array or a single point fails whatever the state
// of graphics and pen.
Status GdipDrawLines(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count) {
  GDIP_CHECK(points && count >= 2);
  return DrawShape(graphics, pen, [&](GpPath& p) { return GdipAddPathLine2(&p, points, count); });
}

// The array is converted once and handed to the REAL version, which applies its own limit on the
// count.
Status GdipDrawLinesI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipDrawLines(graphics, pen, f, count); });
}

Status GdipDrawArc(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                   REAL sweepAngle) {
  // Arcs and pies need a positive box, since their angles are measured on the ellipse inside it.
  // Rectangles and ellipses have no such check here and leave the answer to the path builder.
  GDIP_CHECK(width > 0 && height > 0);
  return DrawShape(graphics, pen,
                   [&](GpPath& p) { return GdipAddPathArc(&p, x, y, width, height, startAngle, sweepAngle); });
}

Status GdipDrawArcI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height, REAL startAngle,
                    REAL sweepAngle) {
  return GdipDrawArc(graphics, pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                     static_cast<REAL>(height), startAngle, sweepAngle);
}

Status GdipDrawBezier(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4,
                      REAL y4) {
  return DrawShape(graphics, pen, [&](GpPath& p) { return GdipAddPathBezier(&p, x1, y1, x2, y2, x3, y3, x4, y4); });
}

Status GdipDrawBezierI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2, INT x3, INT y3, INT x4,
                       INT y4) {
  auto f = [](INT v) { return static_cast<REAL>(v); };
  return GdipDrawBezier(graphics, pen, f(x1), f(y1), f(x2), f(y2), f(x3), f(y3), f(x4), f(y4));
}

Status GdipDrawBeziers(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count) {
  // The first curve takes four points and each further one three, because it starts where the last
  // one ended. So 4, 7 and 10 points are valid: 7 gives (7 - 1) / 3 = 2 curves, while 5 or 6 are
  // refused.
  GDIP_CHECK(points && count >= 4 && (count - 1) % 3 == 0);
  return DrawShape(graphics, pen, [&](GpPath& p) { return GdipAddPathBeziers(&p, points, count); });
}

Status GdipDrawBeziersI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipDrawBeziers(graphics, pen, f, count); });
}

Status GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height) {
  return DrawShape(graphics, pen, [&](GpPath& p) { return GdipAddPathRectangle(&p, x, y, width, height); });
}

Status GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height) {
  return GdipDrawRectangle(graphics, pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                           static_cast<REAL>(height));
}

// All rectangles become figures of one path and are stroked by a single StrokePath call.
Status GdipDrawRectangles(GpGraphics* graphics, GpPen* pen, const GpRectF* rects, INT count) {
  GDIP_CHECK(rects && count > 0);
  return DrawShape(graphics, pen, [&](GpPath& p) { return GdipAddPathRectangles(&p, rects, count); });
}

// Uses the integer path builder directly, so the array needs no conversion here.
Status GdipDrawRectanglesI(GpGraphics* graphics, GpPen* pen, const GpRect* rects, INT count) {
  GDIP_CHECK(rects && count > 0);
  return DrawShape(graphics, pen, [&](GpPath& p) { return GdipAddPathRectanglesI(&p, rects, count); });
}

Status GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height) {
  return DrawShape(graphics, pen, [&](GpPath& p) { return GdipAddPathEllipse(&p, x, y, width, height); });
}

Status GdipDrawEllipseI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height) {
  return GdipDrawEllipse(graphics, pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                         static_cast<REAL>(height));
}

// Takes the same box and angles as GdipDrawArc, with the figure built by GdipAddPathPie.
Status GdipDrawPie(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                   REAL sweepAngle) {
  GDIP_CHECK(width > 0 && height > 0);
  return DrawShape(graphics, pen,
                   [&](GpPath& p) { return GdipAddPathPie(&p, x, y, width, height, startAngle, sweepAngle); });
}

Status GdipDrawPieI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height, REAL startAngle,
                    REAL sweepAngle) {
  return GdipDrawPie(graphics, pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                     static_cast<REAL>(height), startAngle, sweepAngle);
}

Status GdipDrawPolygon(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count) {
  GDIP_CHECK(points && count >= 2);
  return DrawShape(graphics, pen, [&](GpPath& p) {
    GdipAddPathLine2(&p, points, count);
    // Closing the figure adds the edge from the last point back to the first, so callers need not
    // repeat the first point. It also makes the stroke join there instead of ending in two caps.
    p.CloseFigure();
  });
}

Status GdipDrawPolygonI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipDrawPolygon(graphics, pen, f, count); });
}

// Strokes part of a curve through the points: `offset` is the index of the first point drawn, and
// each segment leads to the next point. With 5 points and offset 1, three segments end at point 4,
// the last valid index; a fourth would need point 5, so offset + numberOfSegments must stay below
// count.
Status GdipDrawCurve3(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count, INT offset,
                      INT numberOfSegments, REAL tension) {
  GDIP_CHECK(points && count >= 2 && offset >= 0 && numberOfSegments >= 1 && offset + numberOfSegments < count);
  return DrawShape(graphics, pen,
                   [&](GpPath& p) { return GdipAddPathCurve3(&p, points, count, offset, numberOfSegments, tension); });
}

// The whole curve: n points have n - 1 segments. A count of 1 gives zero segments, which
// GdipDrawCurve3 refuses.
Status GdipDrawCurve2(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count, REAL tension) {
  return GdipDrawCurve3(graphics, pen, points, count, 0, count - 1, tension);
}

// The variants without a tension argument use 0.5, here and for the closed curves.
Status GdipDrawCurve(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count) {
  return GdipDrawCurve2(graphics, pen, points, count, 0.5f);
}

Status GdipDrawCurveI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipDrawCurve(graphics, pen, f, count); });
}

Status GdipDrawCurve2I(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count, REAL tension) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipDrawCurve2(graphics, pen, f, count, tension); });
}

// Offset and segment count are indices, not coordinates, so they pass through unchanged.
Status GdipDrawCurve3I(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count, INT offset,
                       INT numberOfSegments, REAL tension) {
  return WithPointsF(points, count, [&](const PointF* f) {
    return GdipDrawCurve3(graphics, pen, f, count, offset, numberOfSegments, tension);
  });
}

Status GdipDrawClosedCurve2(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count, REAL tension) {
  // A closed curve needs at least three points, one more than an open one.
  GDIP_CHECK(points && count >= 3);
  return DrawShape(graphics, pen, [&](GpPath& p) { return GdipAddPathClosedCurve2(&p, points, count, tension); });
}

Status GdipDrawClosedCurve(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count) {
  return GdipDrawClosedCurve2(graphics, pen, points, count, 0.5f);
}

Status GdipDrawClosedCurveI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipDrawClosedCurve(graphics, pen, f, count); });
}

Status GdipDrawClosedCurve2I(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count, REAL tension) {
  return WithPointsF(points, count,
                     [&](const PointF* f) { return GdipDrawClosedCurve2(graphics, pen, f, count, tension); });
}

// The fill mode makes no difference to a single rectangle; FillShape simply needs one.
Status GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height) {
  return FillShape(graphics, brush, FillModeAlternate,
                   [&](GpPath& p) { return GdipAddPathRectangle(&p, x, y, width, height); });
}

Status GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height) {
  return GdipFillRectangle(graphics, brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                           static_cast<REAL>(height));
}

Status GdipFillRectangles(GpGraphics* graphics, GpBrush* brush, const GpRectF* rects, INT count) {
  GDIP_CHECK(rects && count > 0);
  // Overlapping rectangles each paint (winding keeps their union solid).
  return FillShape(graphics, brush, FillModeWinding,
                   [&](GpPath& p) { return GdipAddPathRectangles(&p, rects, count); });
}

Status GdipFillRectanglesI(GpGraphics* graphics, GpBrush* brush, const GpRect* rects, INT count) {
  GDIP_CHECK(rects && count > 0);
  // Winding for the same reason as in GdipFillRectangles: overlaps must stay filled.
  return FillShape(graphics, brush, FillModeWinding,
                   [&](GpPath& p) { return GdipAddPathRectanglesI(&p, rects, count); });
}

Status GdipFillPolygon(GpGraphics* graphics, GpBrush* brush, const GpPointF* points, INT count, GpFillMode fillMode) {
  // The fill mode comes from the caller and FillShape stores it unchecked, so it is validated
  // here. Only the two defined modes have a matching rule.
  GDIP_CHECK(points && count > 0 && (fillMode == FillModeAlternate || fillMode == FillModeWinding));
  return FillShape(graphics, brush, fillMode, [&](GpPath& p) {
    GdipAddPathLine2(&p, points, count);
    p.CloseFigure();
  });
}

Status GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, INT count, GpFillMode fillMode) {
  return WithPointsF(points, count,
                     [&](const PointF* f) { return GdipFillPolygon(graphics, brush, f, count, fillMode); });
}

// The variants without a fill mode use the alternate rule, under which a self-crossing outline
// such as a five-pointed star keeps an unfilled centre.
Status GdipFillPolygon2(GpGraphics* graphics, GpBrush* brush, const GpPointF* points, INT count) {
  return GdipFillPolygon(graphics, brush, points, count, FillModeAlternate);
}

Status GdipFillPolygon2I(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, INT count) {
  return GdipFillPolygonI(graphics, brush, points, count, FillModeAlternate);
}

Status GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height) {
  return FillShape(graphics, brush, FillModeAlternate,
                   [&](GpPath& p) { return GdipAddPathEllipse(&p, x, y, width, height); });
}

Status GdipFillEllipseI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height) {
  return GdipFillEllipse(graphics, brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                         static_cast<REAL>(height));
}

Status GdipFillPie(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                   REAL sweepAngle) {
  // The same limit as for GdipDrawPie, so a box is accepted or refused alike for outline and fill.
  GDIP_CHECK(width > 0 && height > 0);
  return FillShape(graphics, brush, FillModeAlternate,
                   [&](GpPath& p) { return GdipAddPathPie(&p, x, y, width, height, startAngle, sweepAngle); });
}

Status GdipFillPieI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height, REAL startAngle,
                    REAL sweepAngle) {
  return GdipFillPie(graphics, brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                     static_cast<REAL>(height), startAngle, sweepAngle);
}

// The most general closed-curve fill; the shorter forms below supply a tension of 0.5 and the
// alternate rule.
Status GdipFillClosedCurve2(GpGraphics* graphics, GpBrush* brush, const GpPointF* points, INT count, REAL tension,
                            GpFillMode fillMode) {
  GDIP_CHECK(points && count >= 3 && (fillMode == FillModeAlternate || fillMode == FillModeWinding));
  return FillShape(graphics, brush, fillMode,
                   [&](GpPath& p) { return GdipAddPathClosedCurve2(&p, points, count, tension); });
}

Status GdipFillClosedCurve(GpGraphics* graphics, GpBrush* brush, const GpPointF* points, INT count) {
  return GdipFillClosedCurve2(graphics, brush, points, count, 0.5f, FillModeAlternate);
}

Status GdipFillClosedCurveI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, INT count) {
  return WithPointsF(points, count, [&](const PointF* f) { return GdipFillClosedCurve(graphics, brush, f, count); });
}

Status GdipFillClosedCurve2I(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, INT count, REAL tension,
                             GpFillMode fillMode) {
  return WithPointsF(points, count, [&](const PointF* f) {
    return GdipFillClosedCurve2(graphics, brush, f, count, tension, fillMode);
  });
}

// Fills a region by painting the brush through a coverage mask. A region can combine its parts in
// ways that no single path and fill rule express, so its shape is first drawn into an alpha-only
// group.
Status GdipFillRegion(GpGraphics* graphics, GpBrush* brush, GpRegion* region) {
  GDIP_CHECK(graphics && brush && Impl(brush) && region);
  if (!BeginDraw(graphics)) return Ok;
  cairo_t* cr = graphics->cr;
  cairo_matrix_t world;
  // Kept so that the mask is drawn and later applied under the same matrix, whatever MaskRegion
  // and the brush do to the context in between.
  cairo_get_matrix(cr, &world);
  cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
  MaskRegion(cr, *region);
  // Popping the group restores the state from before the push, and the pattern returned is owned
  // here. It must be destroyed even when the brush sets no source.
  cairo_pattern_t* mask = cairo_pop_group(cr);
  cairo_set_matrix(cr, &world);
  // The source is set after the mask is finished, because the group has its own drawing state and
  // a source chosen inside it would be lost on popping.
  if (Impl(brush)->SetSource(cr, graphics)) {
    // The mask is laid out for the matrix it was made under (which holds
    // the flip of a bottom-up surface).
    cairo_set_matrix(cr, &world);
    cairo_mask(cr, mask);
  }
  cairo_pattern_destroy(mask);
  EndDraw(graphics);
  return Ok;
}

// ------------------------------------------------------------ images
Status GdipDrawImagePointsRect(GpGraphics* graphics, GpImage* image, const GpPointF* points, INT count, REAL srcx,
                               REAL srcy, REAL srcwidth, REAL srcheight, GpUnit srcUnit,
                               const GpImageAttributes* imageAttributes, DrawImageAbort callback,
                               void* callbackData) {
  // The function that the other image calls end in. Three destination points place the top-left,
  // top-right and bottom-left corners of the source rectangle, which allows scaling, mirroring,
  // rotation and shear. Negative source sizes are accepted and zero ones refused, as the sizes are
  // divisors below.
  GpBitmapImpl* bmp = BitmapOf(image);
  GDIP_CHECK(graphics && bmp && points && count == 3 && srcwidth != 0 && srcheight != 0);
  GDIP_CHECK(srcUnit >= UnitWorld && srcUnit <= UnitMillimeter);
  if (bmp->locked) return WrongState;
  // The callback is asked once, before any drawing; a true answer leaves the target untouched.
  if (callback && callback(callbackData)) return Aborted;
  // Source rectangles in physical units are converted with the image's resolution.
  const double kx = srcUnit == UnitPixel || srcUnit == UnitWorld ? 1 : UnitToPixels(srcUnit, bmp->dpiX);
  // In inches, with an image at 300 dpi, the factor is 300, so a source width of 0.5 means 150
  // image pixels. From here on the source rectangle is in image pixels, for the recorder too.
  const double ky = srcUnit == UnitPixel || srcUnit == UnitWorld ? 1 : UnitToPixels(srcUnit, bmp->dpiY);
  const double sx = srcx * kx, sy = srcy * ky, sw = srcwidth * kx, sh = srcheight * ky;
  if (graphics->recorder)
    return graphics->s.clipEmpty ? Ok : graphics->recorder->Image(*graphics, *bmp, points, sx, sy, sw, sh, imageAttributes);
  if (!BeginDraw(graphics)) return Ok;
  cairo_t* cr = graphics->cr;
  // Source pixels to world: (sx, sy) lands on points[0], the right edge on
  // points[1], the bottom edge on points[2].
  const PointF p0 = points[0], p1 = points[1], p2 = points[2];
  cairo_matrix_t toDest;
  // The columns are the images of one source pixel step right and one step down. A source of 100
  // by 50 drawn to (10, 20), (210, 20), (10, 120) gives xx = 200 / 100 = 2 and yy = 100 / 50 = 2,
  // with no shear.
  cairo_matrix_init(&toDest, (p1.X - p0.X) / sw, (p1.Y - p0.Y) / sw, (p2.X - p0.X) / sh, (p2.Y - p0.Y) / sh, 0, 0);
  // The translation is solved last so that (sx, sy) lands on p0. With a scale of 2, sx = 5 and
  // p0.X = 10, x0 is 10 - 2 * 5 = 0, and source x = 5 maps to 10 as required.
  toDest.x0 = p0.X - (toDest.xx * sx + toDest.xy * sy);
  toDest.y0 = p0.Y - (toDest.yx * sx + toDest.yy * sy);
  // Destination points on one line cover no area, and cairo would enter an error state on a
  // singular matrix. Nothing is drawn, but the bracket opened by BeginDraw still has to be closed.
  if (!IsInvertible(toDest)) {
    EndDraw(graphics);
    return Ok;
  }
  cairo_matrix_t device;
  // Read back from the context, where BeginDraw has just put the device matrix.
  cairo_get_matrix(cr, &device);
  cairo_matrix_t full;
  cairo_matrix_multiply(&full, &toDest, &device);
  // Unscaled, unrotated images land on whole pixels, copied exactly.
  const bool exact = SnapTranslation(full);
  // The exact case installs the complete matrix that SnapTranslation worked on; the other adds the
  // image placement in front of the device matrix. Either way, user space is now measured in
  // source pixels.
  if (exact)
    cairo_set_matrix(cr, &full);
  else
    cairo_transform(cr, &toDest);
  double alpha = 1;
  // May answer a surface adjusted by the image attributes, and reports through `alpha` an opacity
  // that is applied when painting.
  cairo_surface_t* src = AdjustedSurface(*bmp, imageAttributes, &alpha);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(src);
  // The pattern holds its own reference, so this one can be given up at once.
  cairo_surface_destroy(src);
  cairo_filter_t filter = CAIRO_FILTER_GOOD;
  // Exact copies use nearest sampling so that no pixel is blended with its neighbours, whatever
  // the interpolation mode. Modes not named here keep the GOOD filter.
  if (exact || graphics->s.interpolation == InterpolationModeNearestNeighbor) filter = CAIRO_FILTER_NEAREST;
  else if (graphics->s.interpolation == InterpolationModeHighQualityBicubic ||
           graphics->s.interpolation == InterpolationModeBicubic)
    filter = CAIRO_FILTER_BEST;
  cairo_pattern_set_filter(pattern, filter);
  const WrapMode wrap = imageAttributes ? imageAttributes->wrap : WrapModeClamp;
  // Decides what is sampled outside the image. Padding repeats the edge pixels, so a smoothed
  // image does not fade to transparent at its borders; the flipping wrap modes all become a
  // mirrored repeat.
  cairo_pattern_set_extend(pattern, wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT
                                    : wrap == WrapModeClamp ? CAIRO_EXTEND_PAD
                                                            : CAIRO_EXTEND_REFLECT);
  // Must follow the matrix change: cairo ties a source pattern to the matrix in force when it is
  // set, and that is what places image pixel (0, 0) correctly.
  cairo_set_source(cr, pattern);
  cairo_rectangle(cr, sx, sy, sw, sh);
  // A fill has no opacity of its own, so a translucent image is painted through a clip of the same
  // rectangle. EndDraw's restore removes that clip, and a negative opacity counts as zero.
  if (alpha >= 1) {
    cairo_fill(cr);
  } else {
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, std::max(alpha, 0.0));
  }
  cairo_pattern_destroy(pattern);
  EndDraw(graphics);
  return Ok;
}

Status GdipDrawImagePointsRectI(GpGraphics* graphics, GpImage* image, const GpPoint* points, INT count, INT srcx,
                                INT srcy, INT srcwidth, INT srcheight, GpUnit srcUnit,
                                const GpImageAttributes* imageAttributes, DrawImageAbort callback,
                                void* callbackData) {
  // Checked before the conversion reads the points; the remaining arguments are checked by the
  // REAL version.
  GDIP_CHECK(points && count == 3);
  const std::vector<PointF> f = ToF(points, count);
  return GdipDrawImagePointsRect(graphics, image, f.data(), count, static_cast<REAL>(srcx), static_cast<REAL>(srcy),
                                 static_cast<REAL>(srcwidth), static_cast<REAL>(srcheight), srcUnit, imageAttributes,
                                 callback, callbackData);
}

Status GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstx, REAL dsty, REAL dstwidth,
                             REAL dstheight, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight, GpUnit srcUnit,
                             const GpImageAttributes* imageAttributes, DrawImageAbort callback, void* callbackData) {
  // An upright rectangle given as three corners. A negative width puts the second point left of
  // the first and so mirrors the image; a negative height flips it.
  const PointF pts[3] = {{dstx, dsty}, {dstx + dstwidth, dsty}, {dstx, dsty + dstheight}};
  return GdipDrawImagePointsRect(graphics, image, pts, 3, srcx, srcy, srcwidth, srcheight, srcUnit, imageAttributes,
                                 callback, callbackData);
}

Status GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty, INT dstwidth, INT dstheight,
                              INT srcx, INT srcy, INT srcwidth, INT srcheight, GpUnit srcUnit,
                              const GpImageAttributes* imageAttributes, DrawImageAbort callback, void* callbackData) {
  auto f = [](INT v) { return static_cast<REAL>(v); };
  return GdipDrawImageRectRect(graphics, image, f(dstx), f(dsty), f(dstwidth), f(dstheight), f(srcx), f(srcy),
                               f(srcwidth), f(srcheight), srcUnit, imageAttributes, callback, callbackData);
}

// Stretches the whole image to the rectangle. The bitmap is checked here because its size is
// needed for the source rectangle; the graphics is left to the final call.
Status GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height) {
  GpBitmapImpl* bmp = BitmapOf(image);
  GDIP_CHECK(bmp);
  return GdipDrawImageRectRect(graphics, image, x, y, width, height, 0, 0, static_cast<REAL>(bmp->Width()),
                               static_cast<REAL>(bmp->Height()), UnitPixel, nullptr, nullptr, nullptr);
}

Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
  return GdipDrawImageRect(graphics, image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                           static_cast<REAL>(height));
}

namespace {

// The image's physical size in the graphics' world units (before the world
// transform): pixels scaled by the resolutions, then divided by the page
// scaling.
SizeF PhysicalSize(const GpGraphics& g, const GpBitmapImpl& bmp, REAL w, REAL h) {
  // A 300-pixel width at 300 dpi on a 96 dpi graphics gives 300 * 96 / 300 = 96 pixels. With
  // pixels as page unit that is 96 units, and with inches it is divided by 96 to give 1.
  return {static_cast<REAL>(w * g.dpiX / bmp.dpiX / g.PageFactorX()),
          static_cast<REAL>(h * g.dpiY / bmp.dpiY / g.PageFactorY())};
}

}  // namespace

// Draws part of an image at its physical size, so images of different resolution keep their
// proportions on the target.
Status GdipDrawImagePointRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL srcx, REAL srcy,
                              REAL srcwidth, REAL srcheight, GpUnit srcUnit) {
  GpBitmapImpl* bmp = BitmapOf(image);
  GDIP_CHECK(graphics && bmp);
  const SizeF size = PhysicalSize(*graphics, *bmp, srcwidth, srcheight);
  return GdipDrawImageRectRect(graphics, image, x, y, size.Width, size.Height, srcx, srcy, srcwidth, srcheight,
                               srcUnit, nullptr, nullptr, nullptr);
}

Status GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT srcx, INT srcy, INT srcwidth,
                               INT srcheight, GpUnit srcUnit) {
  auto f = [](INT v) { return static_cast<REAL>(v); };
  return GdipDrawImagePointRect(graphics, image, f(x), f(y), f(srcx), f(srcy), f(srcwidth), f(srcheight), srcUnit);
}

// Without a target size the image is not drawn pixel for pixel but at its physical size; the two
// agree when the resolutions match and the page factor is 1.
Status GdipDrawImage(GpGraphics* graphics, GpImage* image, REAL x, REAL y) {
  GpBitmapImpl* bmp = BitmapOf(image);
  GDIP_CHECK(graphics && bmp);
  return GdipDrawImagePointRect(graphics, image, x, y, 0, 0, static_cast<REAL>(bmp->Width()),
                                static_cast<REAL>(bmp->Height()), UnitPixel);
}

Status GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y) {
  return GdipDrawImage(graphics, image, static_cast<REAL>(x), static_cast<REAL>(y));
}

// The count is not checked here; GdipDrawImagePointsRect requires exactly three points.
Status GdipDrawImagePoints(GpGraphics* graphics, GpImage* image, const GpPointF* dstpoints, INT count) {
  GpBitmapImpl* bmp = BitmapOf(image);
  GDIP_CHECK(bmp);
  return GdipDrawImagePointsRect(graphics, image, dstpoints, count, 0, 0, static_cast<REAL>(bmp->Width()),
                                 static_cast<REAL>(bmp->Height()), UnitPixel, nullptr, nullptr, nullptr);
}

Status GdipDrawImagePointsI(GpGraphics* graphics, GpImage* image, const GpPoint* dstpoints, INT count) {
  GDIP_CHECK(count == 3);
  return WithPointsF(dstpoints, count, [&](const PointF* f) { return GdipDrawImagePoints(graphics, image, f, count); });
}

// ------------------------------------------------------------ clipping
namespace {

// The current clip as a device-space region (without the DC's own clip).
std::shared_ptr<GpRegion> ClipAsRegion(const GraphicsSettings& s) {
  // A copy, because callers add steps to the result or transform it, while saved states may still
  // share the original.
  if (s.complexClip) return std::make_shared<GpRegion>(*s.complexClip);
  auto r = std::make_shared<GpRegion>();
  // With no paths and a clip that is not empty, this gives the whole plane, which is what an unset
  // clip means. Paths then narrow it one by one.
  r->startInfinite = !s.clipEmpty;
  for (const auto& p : s.clip) r->steps.push_back({CombineModeIntersect, p, nullptr});
  return r;
}

// Combines a device-space step into the clip. Replace and intersect keep the
// clip a list of paths that cairo clips by; the other modes turn it into a
// region drawn through a mask.
Status CombineDeviceClip(GpGraphics* g, RegionStep step) {
  // Keeps one form of the clip at a time: either a list of paths to intersect, or a complexClip
  // with an empty list. ApplyClip renders either form, so it is called once at the end for all
  // branches.
  GraphicsSettings& s = g->s;
  GDIP_CHECK(step.mode >= CombineModeReplace && step.mode <= CombineModeComplement);
  if (step.mode == CombineModeReplace && step.path) {
    // The shared path is stored without copying. Clip paths are not changed in place once stored,
    // which lets saved states and other graphics hold the same ones.
    s.clip.assign(1, step.path);
    s.clipEmpty = false;
    s.complexClip.reset();
  } else if (step.mode == CombineModeIntersect && step.path && !s.complexClip) {
    // clipEmpty is left alone on purpose: narrowing an empty clip leaves it empty.
    s.clip.push_back(step.path);
  } else {
    std::shared_ptr<GpRegion> r = step.mode == CombineModeReplace ? std::make_shared<GpRegion>() : ClipAsRegion(s);
    if (step.mode == CombineModeReplace) {
      // Replacing by a region is the same as adding it to an empty one, so the step becomes a
      // union. The other modes start from the present clip.
      r->startInfinite = false;
      step.mode = CombineModeUnion;
    }
    r->steps.push_back(std::move(step));
    // The paths are now steps of the region, and an empty clip is recorded by its startInfinite
    // flag. Keeping either field as well would apply the old clip a second time.
    s.clip.clear();
    s.clipEmpty = false;
    s.complexClip = std::move(r);
  }
  g->ApplyClip();
  return Ok;
}

// Collects the paths whose intersection the region is, when it is one: the
// plane or a first path, then only intersections with paths or with regions
// that are themselves such intersections (the clips that GDI's
// IntersectClipRect builds). Cairo then clips by the paths, without a mask.
bool IntersectionPaths(const GpRegion& r, std::vector<std::shared_ptr<const GpPath>>& out, int depth = 0) {
  // An empty start with no steps is the empty region, which a list of paths cannot express, since
  // an empty list means no limit. An infinite region without steps does succeed and adds no paths.
  // The depth limit stops the search in deep nesting; the region then goes through a mask instead.
  if (depth > 16 || (!r.startInfinite && r.steps.empty())) return false;
  for (size_t i = 0; i < r.steps.size(); ++i) {
    const RegionStep& step = r.steps[i];
    // The first step on an empty start may be a union, because nothing united with a path is just
    // that path.
    const bool first = i == 0 && !r.startInfinite;
    if (step.mode != CombineModeIntersect && !(first && step.mode == CombineModeUnion)) return false;
    if (step.region) {
      // Nested regions append to the same list. On a false answer the list may already hold some
      // paths, so callers must discard it.
      if (!IntersectionPaths(*step.region, out, depth + 1)) return false;
    } else if (step.path) {
      out.push_back(step.path);
    }
  }
  return true;
}

// Stores the clip in device space, using the transform in force now. Later changes to the world
// transform or page unit therefore do not move a clip already set. The caller's path is copied and
// left as it was.
Status CombineClip(GpGraphics* g, const GpPath& worldPath, CombineMode mode) {
  GDIP_CHECK(mode >= CombineModeReplace && mode <= CombineModeComplement);
  auto device = std::make_shared<GpPath>(worldPath);
  const cairo_matrix_t m = g->DeviceMatrix();
  TransformPoints(m, device->points);
  return CombineDeviceClip(g, {mode, std::move(device), nullptr});
}

// Bounds of the clip in surface pixels, limited to the surface.
RectF DeviceClipBounds(const GpGraphics& g) {
  // Starts from the whole surface and narrows it by the region or paths, then by the device
  // context's clip. The steps work on bounding boxes, so the result encloses the clip but may be
  // larger: two triangles on opposite sides of a square's diagonal each have the full square as
  // bounds.
  RectF r{0, 0, static_cast<REAL>(g.width), static_cast<REAL>(g.height)};
  if (g.s.clipEmpty) return {0, 0, 0, 0};
  if (g.s.complexClip) r = Intersect(r, RegionBounds(*g.s.complexClip, r));
  for (const auto& p : g.s.clip) {
    // Flattened first, because the control points of a curve can lie well outside it and would
    // make the bounds too large.
    const GpPath flat = FlattenedPath(*p, nullptr, 0.25f);
    r = Intersect(r, PointBounds(flat.points, nullptr));
  }
  if (g.baseClipSet) {
    // The base rectangles form a union, so their common bounding box is gathered first and
    // intersected once; intersecting with each in turn would leave only their overlap. A base clip
    // without rectangles admits nothing.
    RectF u{};
    bool any = false;
    for (const RectF& b : g.baseClip) {
      if (!any) {
        u = b, any = true;
        continue;
      }
      const REAL x0 = std::min(u.X, b.X), y0 = std::min(u.Y, b.Y);
      const REAL x1 = std::max(u.X + u.Width, b.X + b.Width), y1 = std::max(u.Y + u.Height, b.Y + b.Height);
      u = {x0, y0, x1 - x0, y1 - y0};
    }
    r = any ? Intersect(r, u) : RectF{0, 0, 0, 0};
  }
  return r;
}

RectF WorldBoundsOf(const GpGraphics& g, const RectF& device) {
  // Back through the device placement, pixel offset, page and world transforms.
  cairo_matrix_t m = g.DeviceMatrix();
  // A singular transform has no way back to world space, and the answer is an empty rectangle.
  if (!IsInvertible(m)) return {};
  cairo_matrix_invert(&m);
  // All four corners are mapped because under rotation any of them can be the extreme one. The
  // result is the upright box around them, so it can be larger than the device rectangle's true
  // shape.
  std::vector<PointF> corners = {{device.X, device.Y},
                                 {device.X + device.Width, device.Y},
                                 {device.X, device.Y + device.Height},
                                 {device.X + device.Width, device.Y + device.Height}};
  return PointBounds(corners, &m);
}

}  // namespace

// The rectangle becomes a path and goes the common way, so under a rotated transform it clips as
// the rotated shape and not as its bounding box.
Status GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, CombineMode combineMode) {
  GDIP_CHECK(graphics && IsFinite(x) && IsFinite(y) && IsFinite(width) && IsFinite(height));
  GpPath p;
  AddRectangleFigure(p, x, y, width, height);
  return CombineClip(graphics, p, combineMode);
}

Status GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height, CombineMode combineMode) {
  return GdipSetClipRect(graphics, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                         static_cast<REAL>(height), combineMode);
}

Status GdipSetClipPath(GpGraphics* graphics, GpPath* path, CombineMode combineMode) {
  GDIP_CHECK(graphics && path);
  return CombineClip(graphics, *path, combineMode);
}

Status GdipSetClipGraphics(GpGraphics* graphics, GpGraphics* srcgraphics, CombineMode combineMode) {
  GDIP_CHECK(graphics && srcgraphics);
  GDIP_CHECK(combineMode >= CombineModeReplace && combineMode <= CombineModeComplement);
  // Replacing takes over the source's clip in device pixels, whatever the two world transforms
  // are. Paths and region are shared, not copied, which works because changes to a clip build new
  // objects.
  if (combineMode == CombineModeReplace) {
    graphics->s.clip = srcgraphics->s.clip;
    graphics->s.clipEmpty = srcgraphics->s.clipEmpty;
    graphics->s.complexClip = srcgraphics->s.complexClip;
    graphics->ApplyClip();
    return Ok;
  }
  // The source clip is passed as a region so that it combines as one unit, even when it consists
  // of several paths.
  return CombineDeviceClip(graphics, {combineMode, nullptr, ClipAsRegion(srcgraphics->s)});
}

Status GdipSetClipRegion(GpGraphics* graphics, GpRegion* region, CombineMode combineMode) {
  GDIP_CHECK(graphics && region);
  // Copied before the transform, so the caller's region keeps its world coordinates and can be
  // used again.
  auto device = std::make_shared<GpRegion>(*region);
  TransformRegion(*device, graphics->DeviceMatrix());
  // A region of one path clips by that path; others through a mask.
  if (!device->startInfinite && device->steps.size() == 1 && device->steps[0].path &&
      device->steps[0].mode == CombineModeUnion)
    return CombineDeviceClip(graphics, {combineMode, device->steps[0].path, nullptr});
  // An intersection of paths replaces or narrows a path clip as paths.
  std::vector<std::shared_ptr<const GpPath>> paths;
  GraphicsSettings& s = graphics->s;
  // Paths can be appended only while the clip is itself a list of paths. Once a complexClip
  // exists, an intersection has to become a step of that region.
  if ((combineMode == CombineModeReplace || (combineMode == CombineModeIntersect && !s.complexClip)) &&
      IntersectionPaths(*device, paths)) {
    if (combineMode == CombineModeReplace) {
      s.clip.clear();
      s.clipEmpty = false;
      s.complexClip.reset();
    }
    // Cairo intersects successive clips, so appending the paths narrows the present clip. A region
    // covering the whole plane adds none and leaves it as it is.
    s.clip.insert(s.clip.end(), paths.begin(), paths.end());
    graphics->ApplyClip();
    return Ok;
  }
  return CombineDeviceClip(graphics, {combineMode, nullptr, std::move(device)});
}

// Removes only the clip set through this API. The device context's own clip stays, as ApplyClip
// installs it again, and saved states keep theirs.
Status GdipResetClip(GpGraphics* graphics) {
  GDIP_CHECK(graphics);
  graphics->s.clip.clear();
  graphics->s.clipEmpty = false;
  graphics->s.complexClip.reset();
  graphics->ApplyClip();
  return Ok;
}

Status GdipTranslateClip(GpGraphics* graphics, REAL dx, REAL dy) {
  GDIP_CHECK(graphics && IsFinite(dx) && IsFinite(dy));
  const cairo_matrix_t m = graphics->DeviceMatrix();
  double ddx = dx, ddy = dy;
  // The offset is in world units while clips are in pixels. A distance takes the scale and
  // rotation but not the translation: with a page scale of 2 in pixels, dx = 5 moves the clip 10
  // pixels.
  cairo_matrix_transform_distance(&m, &ddx, &ddy);
  for (auto& p : graphics->s.clip) {
    // A new path is made instead of moving the old one, because saved states may share it and
    // would otherwise restore a shifted clip. The region below is copied for the same reason.
    auto moved = std::make_shared<GpPath>(*p);
    for (PointF& pt : moved->points) pt.X += static_cast<REAL>(ddx), pt.Y += static_cast<REAL>(ddy);
    p = std::move(moved);
  }
  if (graphics->s.complexClip) {
    auto moved = std::make_shared<GpRegion>(*graphics->s.complexClip);
    cairo_matrix_t t;
    cairo_matrix_init_translate(&t, ddx, ddy);
    TransformRegion(*moved, t);
    graphics->s.complexClip = std::move(moved);
  }
  graphics->ApplyClip();
  return Ok;
}

Status GdipTranslateClipI(GpGraphics* graphics, INT dx, INT dy) {
  return GdipTranslateClip(graphics, static_cast<REAL>(dx), static_cast<REAL>(dy));
}

// The inverse of GdipSetClipRegion: the device-space clip is brought back to world units with the
// current transform. The device context's own clip is not included, though GdipGetClipBounds does
// take it into account.
Status GdipGetClip(GpGraphics* graphics, GpRegion* region) {
  GDIP_CHECK(graphics && region);
  cairo_matrix_t toWorld = graphics->DeviceMatrix();
  // Tested before the region is written, so the caller's region is unchanged on failure.
  if (!IsInvertible(toWorld)) return InvalidParameter;
  cairo_matrix_invert(&toWorld);
  *region = *ClipAsRegion(graphics->s);
  TransformRegion(*region, toWorld);
  return Ok;
}

// Answers in world units, so the numbers follow the current transform even when the clip itself
// has not changed.
Status GdipGetClipBounds(GpGraphics* graphics, GpRectF* rect) {
  GDIP_CHECK(graphics && rect);
  *rect = WorldBoundsOf(*graphics, DeviceClipBounds(*graphics));
  return Ok;
}

Status GdipGetClipBoundsI(GpGraphics* graphics, GpRect* rect) {
  GDIP_CHECK(rect);
  RectF r;
  const Status s = GdipGetClipBounds(graphics, &r);
  // The rectangle is widened to whole numbers only after success; a failure is passed on.
  return s == Ok ? EnclosingRect(r, rect) : s;
}

// The plain clip bounds are already limited to the surface and to the device context's clip, so
// the visible bounds are the same.
Status GdipGetVisibleClipBounds(GpGraphics* graphics, GpRectF* rect) { return GdipGetClipBounds(graphics, rect); }

Status GdipGetVisibleClipBoundsI(GpGraphics* graphics, GpRect* rect) { return GdipGetClipBoundsI(graphics, rect); }

// Judged by the bounding box from DeviceClipBounds, so it also answers TRUE when the clip lies
// wholly outside the surface.
Status GdipIsClipEmpty(GpGraphics* graphics, BOOL* result) {
  GDIP_CHECK(graphics && result);
  const RectF r = DeviceClipBounds(*graphics);
  *result = r.Width <= 0 || r.Height <= 0 ? TRUE : FALSE;
  return Ok;
}

Status GdipIsVisibleClipEmpty(GpGraphics* graphics, BOOL* result) { return GdipIsClipEmpty(graphics, result); }

Status GdipIsVisiblePoint(GpGraphics* graphics, REAL x, REAL y, BOOL* result) {
  GDIP_CHECK(graphics && result);
  // The point takes the same path as drawn shapes, pixel offset included. With default settings on
  // a 100-pixel surface and no `base` placement, x = 99 becomes 99.5 and is visible, while 100
  // becomes 100.5 and is not.
  const cairo_matrix_t m = graphics->DeviceMatrix();
  double dx = x, dy = y;
  cairo_matrix_transform_point(&m, &dx, &dy);
  bool in = !graphics->s.clipEmpty;
  // The point has to pass every path, as the clip is their intersection, and then the region when
  // there is one.
  for (const auto& p : graphics->s.clip)
    in = in && PathContains(*p, {static_cast<REAL>(dx), static_cast<REAL>(dy)});
  if (graphics->s.complexClip)
    in = in && RegionContains(*graphics->s.complexClip, {static_cast<REAL>(dx), static_cast<REAL>(dy)});
  if (graphics->baseClipSet)
    in = in && std::any_of(graphics->baseClip.begin(), graphics->baseClip.end(), [&](const RectF& r) {
           // The rectangles are half-open: left and top edges belong to them, right and bottom
           // edges do not, so a point on a shared edge lies in just one of two neighbours. One
           // containing rectangle is enough.
           return dx >= r.X && dy >= r.Y && dx < r.X + r.Width && dy < r.Y + r.Height;
         });
  in = in && dx >= 0 && dy >= 0 && dx < graphics->width && dy < graphics->height;
  *result = in ? TRUE : FALSE;
  return Ok;
}

Status GdipIsVisiblePointI(GpGraphics* graphics, INT x, INT y, BOOL* result) {
  return GdipIsVisiblePoint(graphics, static_cast<REAL>(x), static_cast<REAL>(y), result);
}

// Compares the rectangle with the clip's bounds in world units, so it can report a rectangle
// visible that meets only the box around the clip. One that merely touches the box is not visible.
Status GdipIsVisibleRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, BOOL* result) {
  GDIP_CHECK(graphics && result);
  RectF clip;
  GdipGetClipBounds(graphics, &clip);
  const RectF r = Intersect(clip, {x, y, width, height});
  *result = r.Width > 0 && r.Height > 0 ? TRUE : FALSE;
  return Ok;
}

Status GdipIsVisibleRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height, BOOL* result) {
  return GdipIsVisibleRect(graphics, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                           static_cast<REAL>(height), result);
}

// ------------------------------------------------------------ saved states
Status GdipSaveGraphics(GpGraphics* graphics, GraphicsState* state) {
  // Numbers are handed out in rising order and not reused after a restore, so an old number cannot
  // come to mean a newer state.
  GDIP_CHECK(graphics && state);
  *state = graphics->nextState++;
  // Copies all settings, with clip paths and region shared by pointer. This is why code that
  // changes a clip must make new objects instead of editing the stored ones.
  graphics->saved.emplace_back(*state, graphics->s);
  return Ok;
}

Status GdipRestoreGraphics(GpGraphics* graphics, GraphicsState state) {
  // Returns to the named state and forgets it together with all states saved after it. With states
  // 1, 2 and 3 saved, restoring 2 leaves only 1, and a later restore of 3 or 2 does nothing.
  GDIP_CHECK(graphics);
  auto it = std::find_if(graphics->saved.begin(), graphics->saved.end(),
                         [&](const auto& entry) { return entry.first == state; });
  // An unknown state is ignored, as by GDI+.
  if (it == graphics->saved.end()) return Ok;
  // Copied out before the erase, which destroys the entry that the iterator points to.
  graphics->s = it->second;
  graphics->saved.erase(it, graphics->saved.end());
  // Cairo's clip is not part of the settings just copied and would otherwise still be that of the
  // abandoned state.
  graphics->ApplyClip();
  return Ok;
}

// A container is a saved state, so its numbers come from the same sequence as those of
// GdipSaveGraphics.
Status GdipBeginContainer2(GpGraphics* graphics, GraphicsContainer* state) { return GdipSaveGraphics(graphics, state); }

Status GdipBeginContainer(GpGraphics* graphics, const GpRectF* dstrect, const GpRectF* srcrect, GpUnit unit,
                          GraphicsContainer* state) {
  // Source sizes are divisors below and must not be zero.
  GDIP_CHECK(graphics && dstrect && srcrect && state && srcrect->Width != 0 && srcrect->Height != 0);
  GDIP_CHECK(unit >= UnitWorld && unit <= UnitMillimeter);
  // Saved before the transform changes, so that ending the container also undoes the mapping.
  const Status s = GdipSaveGraphics(graphics, state);
  if (s != Ok) return s;
  // Source rectangle to destination rectangle, in front of the transform.
  cairo_matrix_t m;
  // Scale and shift for each axis. A source of (0, 0, 100, 100) shown in (50, 50, 200, 200) gives
  // a scale of 2 and a shift of 50, so x = 10 inside the container lands at 70 outside.
  cairo_matrix_init(&m, dstrect->Width / srcrect->Width, 0, 0, dstrect->Height / srcrect->Height, 0, 0);
  m.x0 = dstrect->X - srcrect->X * m.xx;
  m.y0 = dstrect->Y - srcrect->Y * m.yy;
  // Prepended, so container coordinates first become outer world coordinates and then pass through
  // the transform that was already there.
  CombineMatrix(graphics->s.world, m, MatrixOrderPrepend);
  return Ok;
}

Status GdipBeginContainerI(GpGraphics* graphics, const GpRect* dstrect, const GpRect* srcrect, GpUnit unit,
                           GraphicsContainer* state) {
  // Checked here because both rectangles are read for the conversion before the REAL version can
  // test them.
  GDIP_CHECK(dstrect && srcrect);
  const RectF d = ToF(*dstrect), s = ToF(*srcrect);
  return GdipBeginContainer(graphics, &d, &s, unit, state);
}

// Ends containers nested inside this one as well, since their states were saved later and are
// dropped with it.
Status GdipEndContainer(GpGraphics* graphics, GraphicsContainer state) { return GdipRestoreGraphics(graphics, state); }

}  // namespace qb::gdiplus
