// Inside of the GDI+ flat API: what each opaque Gp* object holds, and the
// helpers the parts (Matrix, Path, Pen, Brush, Graphics, Text, Image, Codecs,
// Region) share. Not for users of the flat API.
#pragma once

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiPlusFlat.h"

namespace qb::gdiplus {

// ------------------------------------------------------------ argument checks
// Every entry point starts with these: a failed check answers
// InvalidParameter without touching anything.
#define GDIP_CHECK(cond) \
  do {                   \
    if (!(cond)) return InvalidParameter; \
  } while (0)

inline bool IsFinite(REAL v) { return std::isfinite(v); }
inline bool ValidOrder(MatrixOrder o) { return o == MatrixOrderPrepend || o == MatrixOrderAppend; }
inline bool ValidWrap(WrapMode w) { return w >= WrapModeTile && w <= WrapModeClamp; }

// The shapes every getter, clone and delete of the flat API share: check the
// object and the out pointer, then answer.
template <typename Obj, typename Out, typename Read>
Status Answer(const Obj* obj, Out* out, Read read) {
  GDIP_CHECK(obj && out);
  *out = read(*obj);
  return Ok;
}
template <typename Obj>
Status CloneInto(const Obj* obj, Obj** clone) {
  GDIP_CHECK(obj && clone);
  *clone = new Obj(*obj);
  return Ok;
}
template <typename Obj>
Status DeleteObject(Obj* obj) {
  GDIP_CHECK(obj);
  delete obj;
  return Ok;
}

// ------------------------------------------------------------ integer forms
// The *I functions convert their integer coordinates and call the REAL form.
inline PointF ToF(GpPoint p) { return {static_cast<REAL>(p.X), static_cast<REAL>(p.Y)}; }
inline RectF ToF(const GpRect& r) {
  return {static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width), static_cast<REAL>(r.Height)};
}
inline std::vector<PointF> ToF(const GpPoint* p, INT count) {
  std::vector<PointF> out(static_cast<size_t>(count));
  for (INT i = 0; i < count; ++i) out[static_cast<size_t>(i)] = ToF(p[i]);
  return out;
}
// The smallest integer rectangle that encloses `r`; ValueOverflow (and
// `out` untouched) when its edges or sizes do not fit INT.
Status EnclosingRect(const RectF& r, Rect* out);
// Calls `call` with the `count` points as REAL points (at least one).
template <typename Call>
Status WithPointsF(const GpPoint* points, INT count, Call call) {
  GDIP_CHECK(points && count > 0);
  const std::vector<PointF> f = ToF(points, count);
  return call(f.data());
}

// ------------------------------------------------------------ matrices
// cairo's matrix has the GDI+ layout: xx = m11, yx = m12, xy = m21, yy = m22,
// x0 = dx, y0 = dy.
struct GpMatrix {
  cairo_matrix_t m;
};

cairo_matrix_t IdentityMatrix();
// Combines `other` into `target` in GDI+ order: Prepend applies `other` first.
void CombineMatrix(cairo_matrix_t& target, const cairo_matrix_t& other, MatrixOrder order);
bool IsIdentity(const cairo_matrix_t& m);
// For a matrix that only translates: moves the translation to whole device
// pixels (the pixel the unscaled image's first texel covers) and answers
// true, so images and textures drawn 1:1 copy their pixels exactly.
bool SnapTranslation(cairo_matrix_t& m);
bool IsInvertible(const cairo_matrix_t& m);
// The transform operations shared by the world, pen and brush transforms.
Status TranslateMatrixBy(cairo_matrix_t& m, REAL dx, REAL dy, MatrixOrder order);
Status ScaleMatrixBy(cairo_matrix_t& m, REAL sx, REAL sy, MatrixOrder order);
Status RotateMatrixBy(cairo_matrix_t& m, REAL angle, MatrixOrder order);
Status MultiplyMatrixBy(cairo_matrix_t& m, const GpMatrix* other, MatrixOrder order);
Status GetMatrixInto(const cairo_matrix_t& m, GpMatrix* target);

// Pens, brushes and graphics keep a transform that cairo must be able to
// invert: a change whose result would be singular answers InvalidParameter
// and leaves the transform as it was.
template <typename Change>
Status ChangeInvertible(cairo_matrix_t& m, Change change) {
  cairo_matrix_t t = m;
  if (const Status s = change(t); s != Ok) return s;
  GDIP_CHECK(IsInvertible(t));
  m = t;
  return Ok;
}

// Defines Gdip{Get,Reset,Multiply,Translate,Scale,Rotate}<Kind>Transform on
// objects of `Type`, through two overloads the kind provides:
// `cairo_matrix_t* TransformOf(Type*)` (null for a null or wrong object) and
// `void TransformChanged(Type*)` (what a change must also do).
#define GDIP_TRANSFORM_OPERATIONS(Kind, Type)                                                                 \
  Status GdipGet##Kind##Transform(Type* object, GpMatrix* matrix) {                                           \
    cairo_matrix_t* m = TransformOf(object);                                                                  \
    GDIP_CHECK(m);                                                                                            \
    return GetMatrixInto(*m, matrix);                                                                         \
  }                                                                                                           \
  Status GdipReset##Kind##Transform(Type* object) { return SetTransformOf(object, IdentityMatrix()); }        \
  Status GdipMultiply##Kind##Transform(Type* object, const GpMatrix* matrix, GpMatrixOrder order) {           \
    return ChangeTransformOf(object, [&](cairo_matrix_t& t) { return MultiplyMatrixBy(t, matrix, order); });  \
  }                                                                                                           \
  Status GdipTranslate##Kind##Transform(Type* object, REAL dx, REAL dy, GpMatrixOrder order) {                \
    return ChangeTransformOf(object, [&](cairo_matrix_t& t) { return TranslateMatrixBy(t, dx, dy, order); }); \
  }                                                                                                           \
  Status GdipScale##Kind##Transform(Type* object, REAL sx, REAL sy, GpMatrixOrder order) {                    \
    return ChangeTransformOf(object, [&](cairo_matrix_t& t) { return ScaleMatrixBy(t, sx, sy, order); });     \
  }                                                                                                           \
  Status GdipRotate##Kind##Transform(Type* object, REAL angle, GpMatrixOrder order) {                         \
    return ChangeTransformOf(object, [&](cairo_matrix_t& t) { return RotateMatrixBy(t, angle, order); });     \
  }

// The object's transform changed by `change`, kept invertible; the
// object's TransformChanged hook runs after a change.
template <typename Object, typename Change>
Status ChangeTransformOf(Object* object, Change change) {
  cairo_matrix_t* m = TransformOf(object);
  GDIP_CHECK(m);
  const Status s = ChangeInvertible(*m, change);
  if (s == Ok) TransformChanged(object);
  return s;
}
// The object's transform replaced by `value` (which must be invertible).
template <typename Object>
Status SetTransformOf(Object* object, const cairo_matrix_t& value) {
  return ChangeTransformOf(object, [&](cairo_matrix_t& t) {
    t = value;
    return Ok;
  });
}
template <typename Object>
Status SetTransformOf(Object* object, const GpMatrix* matrix) {
  GDIP_CHECK(matrix);
  return SetTransformOf(object, matrix->m);
}

// ------------------------------------------------------------ paths
struct GpPath {
  std::vector<PointF> points;
  std::vector<BYTE> types;
  FillMode fillMode = FillModeAlternate;
  bool newFigure = true;  // the next point starts a figure

  // Adds `p` as the first point of a figure, or as a line to it when a
  // figure is open (skipped when it repeats the last point).
  void LineTo(PointF p);
  void StartAt(PointF p);
  // Adds three Bézier points after the current point.
  void BezierTo(PointF c1, PointF c2, PointF end);
  void CloseFigure();
  // Appends the arc of the ellipse in (x, y, w, h) as Béziers, connected to
  // the open figure like a line.
  void ArcTo(REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle);
  bool empty() const { return points.empty(); }
};

// Feeds the path to cairo (under cairo's current matrix).
void AppendPath(cairo_t* cr, const GpPath& path);
// AppendPath without the figures that lie wholly outside cairo's clip once
// widened by `reach` device pixels (a stroke's half width with its joins and
// caps; 0 for fills): painting stays the same and huge outlines mostly off
// the surface do not reach cairo's rasteriser.
void AppendVisiblePath(cairo_t* cr, const GpPath& path, double reach);
cairo_fill_rule_t FillRule(FillMode mode);
// The path with curves replaced by lines, after `matrix` (may be null).
// `source` (optional) receives, for each output point, the index of the
// input point that ends its segment and the fraction along that segment.
GpPath FlattenedPath(const GpPath& path, const cairo_matrix_t* matrix, REAL flatness,
                     std::vector<std::pair<int, float>>* source = nullptr);
void TransformPoints(const cairo_matrix_t& m, std::vector<PointF>& points);
// Bounds of the points (after matrix); empty rectangle for no points.
RectF PointBounds(const std::vector<PointF>& points, const cairo_matrix_t* matrix);
// PointBounds of FlattenedPath(path, matrix, flatness), without building it.
RectF FlattenedBounds(const GpPath& path, const cairo_matrix_t* matrix, REAL flatness);
// True when the path is exactly one closed ellipse figure as AddEllipse makes
// it; `bounds` receives the ellipse's rectangle.
bool IsEllipsePath(const GpPath& path, RectF& bounds);
// Fill test of a point against the path with its fill mode.
bool PathContains(const GpPath& path, PointF p);
void AddEllipseFigure(GpPath& path, REAL x, REAL y, REAL w, REAL h);
void AddRectangleFigure(GpPath& path, REAL x, REAL y, REAL w, REAL h);

// ------------------------------------------------------------ brushes
struct BrushImpl {
  virtual ~BrushImpl() = default;
  // Sets cairo's source for this brush under cairo's current matrix (the
  // world-to-device transform). False when nothing can be painted.
  virtual bool SetSource(cairo_t* cr, const GpGraphics* g) const = 0;
  virtual GpBrush* Clone() const = 0;
  // The colour a pen reports for this brush (solid brushes only).
  virtual ARGB Color() const { return 0; }
};
BrushImpl* Impl(GpBrush* b);
const BrushImpl* Impl(const GpBrush* b);

struct GpSolidFillImpl final : GpSolidFill, BrushImpl {
  GpSolidFillImpl() : GpSolidFill(BrushTypeSolidColor) {}
  ARGB color = 0xff000000;
  bool SetSource(cairo_t* cr, const GpGraphics* g) const override;
  GpBrush* Clone() const override;
  ARGB Color() const override { return color; }
};

void SetSourceArgb(cairo_t* cr, ARGB c);
// Straight ARGB to the premultiplied form cairo's ARGB32 surfaces hold.
inline uint32_t Premultiply(ARGB c) {
  const uint32_t a = c >> 24;
  if (a == 255) return c;
  if (a == 0) return 0;
  auto ch = [&](int s) { return (((c >> s) & 0xff) * a + 127) / 255; };
  return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}
ARGB LerpArgb(ARGB a, ARGB b, double t);

// ------------------------------------------------------------ pens
struct GpPen {
  REAL width = 1;
  Unit unit = UnitWorld;
  LineCap startCap = LineCapFlat;
  LineCap endCap = LineCapFlat;
  DashCap dashCap = DashCapFlat;
  LineJoin lineJoin = LineJoinMiter;
  REAL miterLimit = 10;
  PenAlignment alignment = PenAlignmentCenter;
  DashStyle dashStyle = DashStyleSolid;
  REAL dashOffset = 0;
  std::vector<REAL> dashes;    // in pen widths (custom or of the style)
  std::vector<REAL> compound;  // kept, not drawn
  cairo_matrix_t transform = IdentityMatrix();
  std::unique_ptr<GpBrush, Status (*)(GpBrush*)> brush{nullptr, GdipDeleteBrush};
};

// Strokes `path` with `pen` on `g` (the world transform is cairo's).
Status StrokePath(GpGraphics* g, const GpPen* pen, const GpPath& path);
// How far a stroke of `pen` reaches beyond the path, in world units.
REAL PenReach(const GpPen& pen);

// ------------------------------------------------------------ images
struct ImageAttributesSettings;

struct GpBitmapImpl final : GpBitmap {
  GpBitmapImpl() : GpBitmap(ImageTypeBitmap) {}
  ~GpBitmapImpl() override;
  // CAIRO_FORMAT_ARGB32 (premultiplied) or CAIRO_FORMAT_RGB24 (opaque).
  cairo_surface_t* surface = nullptr;
  PixelFormat format = PixelFormat32bppARGB;  // the format the image reports
  GUID rawFormat = ImageFormatMemoryBMP;
  REAL dpiX = 96, dpiY = 96;
  std::vector<ARGB> palette;  // for indexed formats
  // Lock state: one lock at a time.
  bool locked = false;
  Rect lockRect;
  UINT lockFlags = 0;
  PixelFormat lockFormat = 0;
  std::vector<BYTE> lockBuffer;
  int graphicsCount = 0;  // graphics drawing on this bitmap

  int Width() const { return cairo_image_surface_get_width(surface); }
  int Height() const { return cairo_image_surface_get_height(surface); }
};
GpBitmapImpl* BitmapOf(GpImage* image);
const GpBitmapImpl* BitmapOf(const GpImage* image);
// A new bitmap with a surface of the given cairo format, cleared; null when
// the size is invalid or above kMaxBitmapPixels.
std::unique_ptr<GpBitmapImpl> NewBitmap(int width, int height, cairo_format_t format, PixelFormat reported);
// Copy of the image's surface with the attributes' colour adjustments
// applied, or a new reference to the original when nothing applies. When
// `alpha` is given, a colour matrix that only scales alpha is answered there
// (to be painted with that opacity) instead of being applied to a copy.
cairo_surface_t* AdjustedSurface(const GpBitmapImpl& image, const GpImageAttributes* attributes,
                                 double* alpha = nullptr);

// Decodes an encoded image held in memory (PNG, JPEG, BMP, GIF first frame).
Status DecodeImage(const BYTE* data, size_t size, std::unique_ptr<GpBitmapImpl>& out);

// ------------------------------------------------------------ graphics
struct GraphicsSettings {
  cairo_matrix_t world = IdentityMatrix();
  Unit pageUnit = UnitDisplay;
  REAL pageScale = 1;
  SmoothingMode smoothing = SmoothingModeNone;
  PixelOffsetMode pixelOffset = PixelOffsetModeDefault;
  CompositingMode compositingMode = CompositingModeSourceOver;
  CompositingQuality compositingQuality = CompositingQualityDefault;
  InterpolationMode interpolation = InterpolationModeBilinear;
  TextRenderingHint textHint = TextRenderingHintSystemDefault;
  UINT textContrast = 4;
  INT originX = 0, originY = 0;
  // Clip as the intersection of paths in device space; empty: no clip
  // beyond the surface's own.
  std::vector<std::shared_ptr<const GpPath>> clip;
  bool clipEmpty = false;  // a clip that admits nothing
  // After a union, xor, exclude or complement the whole clip is this
  // region in device space (the path list is then empty), applied as a mask.
  std::shared_ptr<const GpRegion> complexClip;
};

// Drawing on a recording (metafile) DC goes to a recorder instead of
// pixels: the metafile subsystem writes it as EMF+ records with GDI
// fallback records. Points arrive in world units with the graphics' state
// (transform, clip) as it is at the call.
struct GpRecorder {
  virtual ~GpRecorder() = default;
  virtual Status Fill(GpGraphics& g, const GpBrush& brush, const GpPath& path) = 0;
  virtual Status Stroke(GpGraphics& g, const GpPen& pen, const GpPath& path) = 0;
  // The source rectangle (pixels) of `image` onto the parallelogram of
  // `points` (upper-left, upper-right, lower-left).
  virtual Status Image(GpGraphics& g, const GpBitmapImpl& image, const PointF* points, double sx, double sy,
                       double sw, double sh, const GpImageAttributes* attributes) = 0;
  virtual Status Clear(GpGraphics& g, ARGB color) = 0;
};
// The recorder of a metafile DC (defined by the metafile subsystem).
std::unique_ptr<GpRecorder> CreateRecorder(HDC dc);

struct GpGraphics {
  ~GpGraphics();
  cairo_surface_t* surface = nullptr;  // null: measuring only (screen DC)
  cairo_t* cr = nullptr;
  int width = 0, height = 0;  // of the surface, in pixels
  REAL dpiX = 96, dpiY = 96;
  // Device placement: picture pixels to surface pixels (a vertical flip for
  // bottom-up DIBs, the DC's origins) applied after everything else.
  cairo_matrix_t base = IdentityMatrix();
  std::vector<RectF> baseClip;  // DC clip rectangles, in surface pixels
  bool baseClipSet = false;
  GpBitmapImpl* image = nullptr;  // the bitmap drawn on (not owned)
  HDC dc = nullptr;
  // For DCs that are not 32-bit: the scratch surface is written back into
  // the DC's pixels by `writeBack`.
  std::vector<BYTE> scratch;
  void (*writeBack)(GpGraphics*) = nullptr;
  std::shared_ptr<void> dcPixels;  // internal to the DC binding
  GraphicsSettings s;
  std::unique_ptr<GpRecorder> recorder;  // metafile DCs
  std::vector<std::pair<UINT, GraphicsSettings>> saved;
  UINT nextState = 1;

  // World to device pixels: world, then page, then the pixel offset, then
  // the device placement.
  cairo_matrix_t DeviceMatrix() const;
  // Page units to device pixels (page scale included).
  double PageFactorX() const;
  double PageFactorY() const;
  // Puts the clip into cairo again after a change.
  void ApplyClip();
  // The rendered complex clip (A8, covering the surface box clipBox: x, y,
  // width, height in surface pixels; nothing is drawn outside it), or null.
  cairo_surface_t* clipMask = nullptr;
  int clipBox[4] = {0, 0, 0, 0};
  // Composites the current source through the clip mask (identity matrix).
  void MaskByClip(cairo_t* target) const;
};

// Prepares cairo for a fill or stroke: the world transform, antialiasing and
// the compositing operator. Answers false when nothing can be drawn.
// `ink`, when given, holds every device pixel the draw may paint.
bool BeginDraw(GpGraphics* g, const RectF* ink = nullptr);
void EndDraw(GpGraphics* g);
Status FillPathWith(GpGraphics* g, const GpBrush* brush, const GpPath& path);
Status BindDC(GpGraphics* g, HDC hdc);
void FlushDC(GpGraphics* g);
double UnitToPixels(Unit unit, double dpi);

// ------------------------------------------------------------ text
struct FontFace;
struct GpFontFamily {
  std::string name;  // the name the family answers
  bool generic = false;  // kept by the library: delete does nothing
  // Faces by style (regular, bold, italic, bold italic); shared, never null
  // after construction.
  std::array<std::shared_ptr<FontFace>, 4> faces;
};
struct GpFont {
  std::unique_ptr<GpFontFamily> family;
  REAL emSize = 12;
  INT style = FontStyleRegular;
  Unit unit = UnitPoint;
};
struct GpStringFormat {
  INT flags = 0;
  LANGID language = 0;
  StringAlignment align = StringAlignmentNear;
  StringAlignment lineAlign = StringAlignmentNear;
  StringTrimming trimming = StringTrimmingCharacter;
  INT hotkeyPrefix = HotkeyPrefixNone;
  REAL firstTab = 0;
  std::vector<REAL> tabs;
  LANGID digitLanguage = 0;
  StringDigitSubstitute digitSubstitute = StringDigitSubstituteUser;
  std::vector<CharacterRange> ranges;
  bool typographic = false;  // no leading and trailing padding
  bool generic = false;
};
struct GpFontCollection {
  bool installed = true;
  std::vector<std::string> families;  // private collections: their families
  std::vector<std::string> files;
};

// ------------------------------------------------------------ regions
struct GpRegion;
struct RegionStep {
  CombineMode mode;
  std::shared_ptr<const GpPath> path;      // null (and no region): the infinite plane
  std::shared_ptr<const GpRegion> region;  // combining with another region
};
struct GpRegion {
  bool startInfinite = true;  // the region before the first step
  std::vector<RegionStep> steps;
};
// Paints the region's coverage (world coordinates under cairo's matrix) as
// cairo's mask of `source`: used to fill and to clip by a region.
void MaskRegion(cairo_t* cr, const GpRegion& region);
RectF RegionBounds(const GpRegion& region, const RectF& infinite);
void TransformRegion(GpRegion& region, const cairo_matrix_t& m);
bool RegionContains(const GpRegion& region, PointF p);

// ------------------------------------------------------------ image attributes
struct ColorAdjust {
  bool noOp = false;
  bool matrixOn = false;
  ColorMatrix matrix{};
  ColorMatrixFlags matrixFlags = ColorMatrixFlagsDefault;
  bool thresholdOn = false;
  REAL threshold = 0;
  bool gammaOn = false;
  REAL gamma = 1;
  bool keyOn = false;
  ARGB keyLow = 0, keyHigh = 0;
  std::vector<ColorMap> remap;
  bool Any() const { return noOp || matrixOn || thresholdOn || gammaOn || keyOn || !remap.empty(); }
};
struct GpImageAttributes {
  std::array<ColorAdjust, ColorAdjustTypeCount> adjust;
  WrapMode wrap = WrapModeClamp;
  ARGB wrapColor = 0;
};

// UTF-16 (length -1: up to the terminating 0) to code points; surrogate
// pairs combine, lone surrogates become U+FFFD.
std::u32string DecodeUtf16(const WCHAR* text, INT length);
std::string Utf16ToUtf8(const WCHAR* text, INT length);

}  // namespace qb::gdiplus
