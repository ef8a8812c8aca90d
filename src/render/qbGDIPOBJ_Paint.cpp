// Brushes and pens: each operation forwards to one flat function.
#include "render/qbGDIPOBJ_Paint.h"

#include "render/qbGDIPOBJ_Native.h"

namespace qb {

using namespace gdiplus;

// ------------------------------------------------------------ TGPBrush
TGPBrush::TGPBrush() : TGdiplusBase(NotImplemented) {}
// Takes ownership of `native`, which may be null when its creation failed. `status` becomes the
// state of the new wrapper, so the outcome of a clone can be read from the clone itself.
TGPBrush::TGPBrush(GpBrush* native, Status status) : TGdiplusBase(status), nativeBrush(native) {}
// The one place where a brush handle is released, for the subclasses too: they only fill in
// `nativeBrush` and have no destructor of their own. A null handle is passed on as it is, and the
// status of the deletion is dropped.
TGPBrush::~TGPBrush() { GdipDeleteBrush(nativeBrush); }

// Stores the outcome twice: in `status`, which the callers hand to the new wrapper, and in this
// brush. The caller owns the returned handle and must wrap it at once.
GpBrush* TGPBrush::CloneNative(Status& status) const {
  // The result starts as null inside CreateNative, so when the flat function stores nothing the
  // clone is null rather than undefined.
  GpBrush* clone = CreateNative<GpBrush>(status, GdipCloneBrush, nativeBrush);
  SetStatus(status);
  return clone;
}
// A failed clone still returns a wrapper, with the failing status and whatever handle came back.
// Callers must look at the status, not test the pointer for null.
std::unique_ptr<TGPBrush> TGPBrush::Clone() const {
  Status s = Ok;
  GpBrush* clone = CloneNative(s);
  return GdipAccess::Wrap<TGPBrush>(clone, s);
}
BrushType TGPBrush::GetType() const {
  // -1 (no type) for a brush without a handle, as GDI+ answers.
  BrushType type = static_cast<BrushType>(-1);
  // Written out instead of using GetValue, whose zero start value equals BrushTypeSolidColor: a
  // failed query would then look like a solid brush.
  SetStatus(GdipGetBrushType(nativeBrush, &type));
  return type;
}

// Clone of a brush subclass: the copy wrapped in the subclass.
#define QB_GDIP_DEFINE_BRUSH_CLONE(C)          \
  std::unique_ptr<TGPBrush> C::Clone() const { \
    Status s = Ok;                             \
    GpBrush* clone = CloneNative(s);           \
    return GdipAccess::Wrap<C>(clone, s);      \
  }
// Each subclass needs its own Clone, because the base version would wrap the copy in a plain
// TGPBrush and lose the operations of the kind. The unique_ptr to the subclass converts to one to
// the base, and the virtual destructor makes deletion through it correct. A new brush class needs
// a line here as well.
QB_GDIP_DEFINE_BRUSH_CLONE(TGPSolidBrush)
QB_GDIP_DEFINE_BRUSH_CLONE(TGPHatchBrush)
QB_GDIP_DEFINE_BRUSH_CLONE(TGPTextureBrush)
QB_GDIP_DEFINE_BRUSH_CLONE(TGPLinearGradientBrush)
QB_GDIP_DEFINE_BRUSH_CLONE(TGPPathGradientBrush)
#undef QB_GDIP_DEFINE_BRUSH_CLONE

// ------------------------------------------------------------ TGPSolidBrush
TGPSolidBrush::TGPSolidBrush(ARGB color) : TGPBrush(nullptr, Ok) {
  // The base starts with a null handle, and the creation status goes straight into `lastResult`.
  // The constructor does not throw when creation fails; the caller learns of it from the status.
  // The other brush constructors follow the same pattern.
  nativeBrush = CreateNative<GpSolidFill>(lastResult, GdipCreateSolidFill, color);
}
// Native() is an unchecked downcast. It holds because a handle enters this class only as a new
// solid fill, as the clone of one, or from TGPPen::GetBrush after its kind was asked.
Status TGPSolidBrush::GetColor(ARGB& color) const { return SetStatus(GdipGetSolidFillColor(Native(), &color)); }
Status TGPSolidBrush::SetColor(ARGB color) { return SetStatus(GdipSetSolidFillColor(Native(), color)); }

// ------------------------------------------------------------ TGPHatchBrush
TGPHatchBrush::TGPHatchBrush(HatchStyle hatchStyle, ARGB foreColor, ARGB backColor) : TGPBrush(nullptr, Ok) {
  // Foreground comes before background, two arguments of the same type that the compiler cannot
  // tell apart. A caller who leaves out the background gets 0xFF000000, opaque black.
  nativeBrush = CreateNative<GpHatch>(lastResult, GdipCreateHatchBrush, hatchStyle, foreColor, backColor);
}
// A failed query returns the zero value, which is also a real style (HatchStyleHorizontal), so
// only the recorded status tells the two apart.
HatchStyle TGPHatchBrush::GetHatchStyle() const { return GetValue<HatchStyle>(*this, GdipGetHatchStyle, Native()); }
// `color` is not preset here, so the caller should read it only after checking the returned
// status.
Status TGPHatchBrush::GetForegroundColor(ARGB& color) const {
  return SetStatus(GdipGetHatchForegroundColor(Native(), &color));
}
Status TGPHatchBrush::GetBackgroundColor(ARGB& color) const {
  return SetStatus(GdipGetHatchBackgroundColor(Native(), &color));
}

// ------------------------------------------------------------ TGPTextureBrush
TGPTextureBrush::TGPTextureBrush(const TGPImage* image, WrapMode wrapMode) : TGPBrush(nullptr, Ok) {
  // N turns an absent image into a null handle, which is left to the flat function to judge; no
  // check is made here.
  nativeBrush = CreateNative<GpTexture>(lastResult, GdipCreateTexture, N(image), wrapMode);
}
// The type of the rectangle's fields selects the target: REAL fields lead to the constructor over
// GdipCreateTexture2, the int fields of TGPRect to the one over GdipCreateTexture2I.
TGPTextureBrush::TGPTextureBrush(const TGPImage* image, WrapMode wrapMode, const TGPRectF& r)
    : TGPTextureBrush(image, wrapMode, r.X, r.Y, r.Width, r.Height) {}
TGPTextureBrush::TGPTextureBrush(const TGPImage* image, WrapMode wrapMode, const TGPRect& r)
    : TGPTextureBrush(image, wrapMode, r.X, r.Y, r.Width, r.Height) {}
// A call that mixes int and REAL coordinates fits this constructor and the int one equally well
// and does not compile; give all four in one type.
TGPTextureBrush::TGPTextureBrush(const TGPImage* image, WrapMode wrapMode, REAL dstX, REAL dstY, REAL dstWidth,
                                 REAL dstHeight)
    : TGPBrush(nullptr, Ok) {
  nativeBrush =
      CreateNative<GpTexture>(lastResult, GdipCreateTexture2, N(image), wrapMode, dstX, dstY, dstWidth, dstHeight);
}
TGPTextureBrush::TGPTextureBrush(const TGPImage* image, WrapMode wrapMode, int dstX, int dstY, int dstWidth,
                                 int dstHeight)
    : TGPBrush(nullptr, Ok) {
  nativeBrush =
      CreateNative<GpTexture>(lastResult, GdipCreateTexture2I, N(image), wrapMode, dstX, dstY, dstWidth, dstHeight);
}
// The flat function wants the attributes before the rectangle, the reverse of the parameter order
// here. Absent attributes, the default, go through N as a null handle. No wrap mode is taken;
// SetWrapMode can set one afterwards.
TGPTextureBrush::TGPTextureBrush(const TGPImage* image, const TGPRectF& r, const TGPImageAttributes* imageAttributes)
    : TGPBrush(nullptr, Ok) {
  nativeBrush = CreateNative<GpTexture>(lastResult, GdipCreateTextureIA, N(image), N(imageAttributes), r.X, r.Y,
                                        r.Width, r.Height);
}
TGPTextureBrush::TGPTextureBrush(const TGPImage* image, const TGPRect& r, const TGPImageAttributes* imageAttributes)
    : TGPBrush(nullptr, Ok) {
  nativeBrush = CreateNative<GpTexture>(lastResult, GdipCreateTextureIAI, N(image), N(imageAttributes), r.X, r.Y,
                                        r.Width, r.Height);
}
// Texture is pasted into the flat names, giving GdipSetTextureTransform, GdipRotateTexturePathless
// forms excluded.
QB_GDIP_DEFINE_TRANSFORM_OPERATIONS(TGPTextureBrush, Native(), Texture)
Status TGPTextureBrush::SetWrapMode(WrapMode wrapMode) { return SetStatus(GdipSetTextureWrapMode(Native(), wrapMode)); }
// Zero is WrapModeTile, so a failed query reads as tiling unless the status is checked.
WrapMode TGPTextureBrush::GetWrapMode() const { return GetValue<WrapMode>(*this, GdipGetTextureWrapMode, Native()); }
// The caller owns the result, which is a plain TGPImage whatever kind of image the texture was
// made from.
std::unique_ptr<TGPImage> TGPTextureBrush::GetImage() const {
  Status s = Ok;
  GpImage* image = CreateNative<GpImage>(s, GdipGetTextureImage, Native());
  // SetStatus runs before Wrap is entered, so the brush has recorded the outcome even if the
  // allocation of the wrapper throws. The same status goes to the new image.
  return GdipAccess::Wrap<TGPImage>(image, SetStatus(s));
}

// ------------------------------------------------------------ gradients
// The shared gradient operations of class C through the flat functions
// Gdip<Verb><K><Noun>; K is Line or PathGradient.
#define QB_GDIP_DEFINE_GRADIENT_OPERATIONS(C, K)                                                                     \
  Status C::SetGammaCorrection(bool useGammaCorrection) {                                                            \
    return SetStatus(GdipSet##K##GammaCorrection(Native(), ToBOOL(useGammaCorrection)));                             \
  }                                                                                                                  \
  bool C::GetGammaCorrection() const { return GetBool(*this, GdipGet##K##GammaCorrection, Native()); }               \
  int C::GetBlendCount() const { return GetValue<INT>(*this, GdipGet##K##BlendCount, Native()); }                    \
  Status C::SetBlend(const REAL* blendFactors, const REAL* blendPositions, int count) {                              \
    return SetStatus(GdipSet##K##Blend(Native(), blendFactors, blendPositions, count));                              \
  }                                                                                                                  \
  Status C::GetBlend(REAL* blendFactors, REAL* blendPositions, int count) const {                                    \
    return SetStatus(GdipGet##K##Blend(Native(), blendFactors, blendPositions, count));                              \
  }                                                                                                                  \
  int C::GetInterpolationColorCount() const { return GetValue<INT>(*this, GdipGet##K##PresetBlendCount, Native()); } \
  Status C::SetInterpolationColors(const ARGB* presetColors, const REAL* blendPositions, int count) {                \
    return SetStatus(GdipSet##K##PresetBlend(Native(), presetColors, blendPositions, count));                        \
  }                                                                                                                  \
  Status C::GetInterpolationColors(ARGB* presetColors, REAL* blendPositions, int count) const {                      \
    return SetStatus(GdipGet##K##PresetBlend(Native(), presetColors, blendPositions, count));                        \
  }                                                                                                                  \
  Status C::SetBlendBellShape(REAL focus, REAL scale) {                                                              \
    return SetStatus(GdipSet##K##SigmaBlend(Native(), focus, scale));                                                \
  }                                                                                                                  \
  Status C::SetBlendTriangularShape(REAL focus, REAL scale) {                                                        \
    return SetStatus(GdipSet##K##LinearBlend(Native(), focus, scale));                                               \
  }                                                                                                                  \
  Status C::GetRectangle(TGPRectF& rect) const { return SetStatus(GdipGet##K##Rect(Native(), &rect)); }              \
  Status C::GetRectangle(TGPRect& rect) const { return SetStatus(GdipGet##K##RectI(Native(), &rect)); }              \
  Status C::SetWrapMode(WrapMode wrapMode) { return SetStatus(GdipSet##K##WrapMode(Native(), wrapMode)); }           \
  WrapMode C::GetWrapMode() const { return GetValue<WrapMode>(*this, GdipGet##K##WrapMode, Native()); }              \
  QB_GDIP_DEFINE_TRANSFORM_OPERATIONS(C, Native(), K)

// ------------------------------------------------------------ TGPLinearGradientBrush
// Created tiling, as GDI+'s own object model does; SetWrapMode changes it.
TGPLinearGradientBrush::TGPLinearGradientBrush(const TGPPointF& point1, const TGPPointF& point2, ARGB color1,
                                               ARGB color2)
    : TGPBrush(nullptr, Ok) {
  nativeBrush =
      CreateNative<GpLineGradient>(lastResult, GdipCreateLineBrush, &point1, &point2, color1, color2, WrapModeTile);
}
TGPLinearGradientBrush::TGPLinearGradientBrush(const TGPPoint& point1, const TGPPoint& point2, ARGB color1, ARGB color2)
    : TGPBrush(nullptr, Ok) {
  nativeBrush =
      CreateNative<GpLineGradient>(lastResult, GdipCreateLineBrushI, &point1, &point2, color1, color2, WrapModeTile);
}
TGPLinearGradientBrush::TGPLinearGradientBrush(const TGPRectF& rect, ARGB color1, ARGB color2, LinearGradientMode mode)
    : TGPBrush(nullptr, Ok) {
  // An enum argument matches this constructor exactly and so wins over the one with an angle. Were
  // it to convert to REAL instead, LinearGradientModeVertical, whose value is 1, would mean an
  // angle of 1.
  nativeBrush =
      CreateNative<GpLineGradient>(lastResult, GdipCreateLineBrushFromRect, &rect, color1, color2, mode, WrapModeTile);
}
TGPLinearGradientBrush::TGPLinearGradientBrush(const TGPRect& rect, ARGB color1, ARGB color2, LinearGradientMode mode)
    : TGPBrush(nullptr, Ok) {
  nativeBrush =
      CreateNative<GpLineGradient>(lastResult, GdipCreateLineBrushFromRectI, &rect, color1, color2, mode, WrapModeTile);
}
TGPLinearGradientBrush::TGPLinearGradientBrush(const TGPRectF& rect, ARGB color1, ARGB color2, REAL angle,
                                               bool isAngleScalable)
    : TGPBrush(nullptr, Ok) {
  // An integer angle such as 45 lands here, since an int does not convert to LinearGradientMode by
  // itself.
  nativeBrush = CreateNative<GpLineGradient>(lastResult, GdipCreateLineBrushFromRectWithAngle, &rect, color1, color2,
                                             angle, ToBOOL(isAngleScalable), WrapModeTile);
}
TGPLinearGradientBrush::TGPLinearGradientBrush(const TGPRect& rect, ARGB color1, ARGB color2, REAL angle,
                                               bool isAngleScalable)
    : TGPBrush(nullptr, Ok) {
  nativeBrush = CreateNative<GpLineGradient>(lastResult, GdipCreateLineBrushFromRectWithAngleI, &rect, color1, color2,
                                             angle, ToBOOL(isAngleScalable), WrapModeTile);
}
Status TGPLinearGradientBrush::SetLinearColors(ARGB color1, ARGB color2) {
  return SetStatus(GdipSetLineColors(Native(), color1, color2));
}
// The array parameter is really a pointer, so the 2 is not enforced: the caller must provide room
// for two colours.
Status TGPLinearGradientBrush::GetLinearColors(ARGB colors[2]) const {
  return SetStatus(GdipGetLineColors(Native(), colors));
}
// Line is pasted into the names, as in GdipSetLineBlend. To read a blend, ask GetBlendCount first,
// then pass GetBlend that count and two arrays at least as long: a count of 3 needs 3 factors and
// 3 positions. The interpolation colours work the same way with their own count. The count getters
// return 0 and GetGammaCorrection returns false when a failed query stores nothing.
QB_GDIP_DEFINE_GRADIENT_OPERATIONS(TGPLinearGradientBrush, Line)

// ------------------------------------------------------------ TGPPathGradientBrush
TGPPathGradientBrush::TGPPathGradientBrush(const TGPPointF* points, int count, WrapMode wrapMode)
    : TGPBrush(nullptr, Ok) {
  // `points` must hold at least `count` elements; the pointer and the count are passed on
  // unchecked.
  nativeBrush = CreateNative<GpPathGradient>(lastResult, GdipCreatePathGradient, points, count, wrapMode);
}
TGPPathGradientBrush::TGPPathGradientBrush(const TGPPoint* points, int count, WrapMode wrapMode)
    : TGPBrush(nullptr, Ok) {
  nativeBrush = CreateNative<GpPathGradient>(lastResult, GdipCreatePathGradientI, points, count, wrapMode);
}
TGPPathGradientBrush::TGPPathGradientBrush(const TGPGraphicsPath* path) : TGPBrush(nullptr, Ok) {
  // Takes no wrap mode, unlike the constructors from points; SetWrapMode can set it later.
  nativeBrush = CreateNative<GpPathGradient>(lastResult, GdipCreatePathGradientFromPath, N(path));
}
Status TGPPathGradientBrush::GetCenterColor(ARGB& color) const {
  return SetStatus(GdipGetPathGradientCenterColor(Native(), &color));
}
Status TGPPathGradientBrush::SetCenterColor(ARGB color) {
  return SetStatus(GdipSetPathGradientCenterColor(Native(), color));
}
int TGPPathGradientBrush::GetPointCount() const {
  return GetValue<INT>(*this, GdipGetPathGradientPointCount, Native());
}
// Gives the size to use for the array and for `count` in GetSurroundColors.
int TGPPathGradientBrush::GetSurroundColorCount() const {
  return GetValue<INT>(*this, GdipGetPathGradientSurroundColorCount, Native());
}
// `count` works both ways, so set it to the room in `colors` before each call: after a call it may
// hold a smaller number than the array has room for.
Status TGPPathGradientBrush::GetSurroundColors(ARGB* colors, int& count) const {
  return SetStatus(GdipGetPathGradientSurroundColorsWithCount(Native(), colors, &count));
}
// `count` is a reference to a changeable int because the flat function gets its address. A literal
// does not compile, and a caller that reuses the variable should set it again.
Status TGPPathGradientBrush::SetSurroundColors(const ARGB* colors, int& count) {
  return SetStatus(GdipSetPathGradientSurroundColorsWithCount(Native(), colors, &count));
}
// Works on the handle of a path that the caller already has, unlike GetImage, which makes a new
// wrapper. N accepts a pointer to const but returns a changeable handle, so it serves for output
// arguments too.
Status TGPPathGradientBrush::GetGraphicsPath(TGPGraphicsPath* path) const {
  return SetStatus(GdipGetPathGradientPath(Native(), N(path)));
}
Status TGPPathGradientBrush::SetGraphicsPath(const TGPGraphicsPath* path) {
  return SetStatus(GdipSetPathGradientPath(Native(), N(path)));
}
Status TGPPathGradientBrush::GetCenterPoint(TGPPointF& point) const {
  return SetStatus(GdipGetPathGradientCenterPoint(Native(), &point));
}
Status TGPPathGradientBrush::GetCenterPoint(TGPPoint& point) const {
  return SetStatus(GdipGetPathGradientCenterPointI(Native(), &point));
}
Status TGPPathGradientBrush::SetCenterPoint(const TGPPointF& point) {
  return SetStatus(GdipSetPathGradientCenterPoint(Native(), &point));
}
Status TGPPathGradientBrush::SetCenterPoint(const TGPPoint& point) {
  return SetStatus(GdipSetPathGradientCenterPointI(Native(), &point));
}
// Both scales come from one call and share one status; neither is preset here.
Status TGPPathGradientBrush::GetFocusScales(REAL& xScale, REAL& yScale) const {
  return SetStatus(GdipGetPathGradientFocusScales(Native(), &xScale, &yScale));
}
Status TGPPathGradientBrush::SetFocusScales(REAL xScale, REAL yScale) {
  return SetStatus(GdipSetPathGradientFocusScales(Native(), xScale, yScale));
}
// The same set of operations with PathGradient pasted in, as in GdipSetPathGradientBlend. The name
// is also passed on to the transform macro, which yields GdipSetPathGradientTransform and its
// relatives, so every one of these flat functions must exist under that spelling.
QB_GDIP_DEFINE_GRADIENT_OPERATIONS(TGPPathGradientBrush, PathGradient)
#undef QB_GDIP_DEFINE_GRADIENT_OPERATIONS

// ------------------------------------------------------------ TGPPen
TGPPen::TGPPen(ARGB color, REAL width) {
  // UnitWorld makes the width a length in world units. As with the brushes, a failed creation
  // leaves its status in `lastResult` and does not throw.
  nativePen = CreateNative<GpPen>(lastResult, GdipCreatePen1, color, width, UnitWorld);
}
TGPPen::TGPPen(const TGPBrush* brush, REAL width) {
  // An absent brush becomes a null handle, and the outcome is whatever status GdipCreatePen2 gives
  // for it.
  nativePen = CreateNative<GpPen>(lastResult, GdipCreatePen2, N(brush), width, UnitWorld);
}
// Takes ownership of `native`; Clone reaches this constructor through GdipAccess::Wrap.
TGPPen::TGPPen(GpPen* native, Status status) : TGdiplusBase(status), nativePen(native) {}
TGPPen::~TGPPen() { GdipDeletePen(nativePen); }

std::unique_ptr<TGPPen> TGPPen::Clone() const {
  Status s = Ok;
  GpPen* clone = CreateNative<GpPen>(s, GdipClonePen, nativePen);
  // The outcome is recorded in this pen first and then given to the copy. As with brushes, a
  // failed clone is a wrapper with a failing status, not a null pointer.
  return GdipAccess::Wrap<TGPPen>(clone, SetStatus(s));
}
Status TGPPen::SetWidth(REAL width) { return SetStatus(GdipSetPenWidth(nativePen, width)); }
REAL TGPPen::GetWidth() const { return GetValue<REAL>(*this, GdipGetPenWidth, nativePen); }
// Sets the three caps in one call with one status, where the single setters below change one cap
// each.
Status TGPPen::SetLineCap(LineCap startCap, LineCap endCap, DashCap dashCap) {
  return SetStatus(GdipSetPenLineCap197819(nativePen, startCap, endCap, dashCap));
}
Status TGPPen::SetStartCap(LineCap startCap) { return SetStatus(GdipSetPenStartCap(nativePen, startCap)); }
Status TGPPen::SetEndCap(LineCap endCap) { return SetStatus(GdipSetPenEndCap(nativePen, endCap)); }
Status TGPPen::SetDashCap(DashCap dashCap) { return SetStatus(GdipSetPenDashCap197819(nativePen, dashCap)); }
// A failed query gives zero, which is LineCapFlat; the other enum getters of the pen that use
// GetValue also return their zero value then.
LineCap TGPPen::GetStartCap() const { return GetValue<LineCap>(*this, GdipGetPenStartCap, nativePen); }
LineCap TGPPen::GetEndCap() const { return GetValue<LineCap>(*this, GdipGetPenEndCap, nativePen); }
DashCap TGPPen::GetDashCap() const { return GetValue<DashCap>(*this, GdipGetPenDashCap197819, nativePen); }
Status TGPPen::SetLineJoin(LineJoin lineJoin) { return SetStatus(GdipSetPenLineJoin(nativePen, lineJoin)); }
LineJoin TGPPen::GetLineJoin() const { return GetValue<LineJoin>(*this, GdipGetPenLineJoin, nativePen); }
Status TGPPen::SetMiterLimit(REAL miterLimit) { return SetStatus(GdipSetPenMiterLimit(nativePen, miterLimit)); }
REAL TGPPen::GetMiterLimit() const { return GetValue<REAL>(*this, GdipGetPenMiterLimit, nativePen); }
// The flat API calls the alignment the pen's mode, hence the different name in the setter and the
// getter.
Status TGPPen::SetAlignment(PenAlignment penAlignment) { return SetStatus(GdipSetPenMode(nativePen, penAlignment)); }
PenAlignment TGPPen::GetAlignment() const { return GetValue<PenAlignment>(*this, GdipGetPenMode, nativePen); }
// Uses `nativePen` directly: the member already has the exact handle type, so the pen needs no
// casting Native() as the brush subclasses do.
QB_GDIP_DEFINE_TRANSFORM_OPERATIONS(TGPPen, nativePen, Pen)
PenType TGPPen::GetPenType() const {
  // Preset to the unknown type because zero, which GetValue would start from, is
  // PenTypeSolidColor.
  PenType type = PenTypeUnknown;
  SetStatus(GdipGetPenFillType(nativePen, &type));
  return type;
}
Status TGPPen::SetColor(ARGB color) { return SetStatus(GdipSetPenColor(nativePen, color)); }
Status TGPPen::GetColor(ARGB& color) const { return SetStatus(GdipGetPenColor(nativePen, &color)); }
Status TGPPen::SetBrush(const TGPBrush* brush) { return SetStatus(GdipSetPenBrushFill(nativePen, N(brush))); }
std::unique_ptr<TGPBrush> TGPPen::GetBrush() const {
  Status s = Ok;
  // From here until Wrap takes it, this function owns the handle, so a new early return or
  // throwing step in between would leak it.
  GpBrush* brush = CreateNative<GpBrush>(s, GdipGetPenBrushFill, nativePen);
  SetStatus(s);
  // The kind is asked through the flat API: the brush object is opaque to
  // the layer, as it is in gdiplus.dll.
  BrushType type = static_cast<BrushType>(-1);
  // With no brush there is nothing to ask, and the type stays -1. The status of this query is not
  // recorded, so the pen keeps the status of fetching the brush.
  if (brush) GdipGetBrushType(brush, &type);
  // The wrapper class must match the kind, because Native() of each subclass casts without a
  // check. For example, a pen with a hatch fill answers BrushTypeHatchFill and the caller gets a
  // TGPHatchBrush behind the base pointer.
  switch (type) {
    case BrushTypeSolidColor:
      return GdipAccess::Wrap<TGPSolidBrush>(brush, s);
    case BrushTypeHatchFill:
      return GdipAccess::Wrap<TGPHatchBrush>(brush, s);
    case BrushTypeTextureFill:
      return GdipAccess::Wrap<TGPTextureBrush>(brush, s);
    case BrushTypePathGradient:
      return GdipAccess::Wrap<TGPPathGradientBrush>(brush, s);
    case BrushTypeLinearGradient:
      return GdipAccess::Wrap<TGPLinearGradientBrush>(brush, s);
  }
  // Reached when there is no brush or its kind is none of the five. The plain base wrapper carries
  // the status and offers only the operations common to all brushes.
  return GdipAccess::Wrap<TGPBrush>(brush, s);
}
DashStyle TGPPen::GetDashStyle() const { return GetValue<DashStyle>(*this, GdipGetPenDashStyle, nativePen); }
Status TGPPen::SetDashStyle(DashStyle dashStyle) { return SetStatus(GdipSetPenDashStyle(nativePen, dashStyle)); }
REAL TGPPen::GetDashOffset() const { return GetValue<REAL>(*this, GdipGetPenDashOffset, nativePen); }
Status TGPPen::SetDashOffset(REAL dashOffset) { return SetStatus(GdipSetPenDashOffset(nativePen, dashOffset)); }
// Entries are multiples of the pen width: {3, 1} on a pen of width 2 gives dashes of 6 units and
// gaps of 2.
Status TGPPen::SetDashPattern(const REAL* dashArray, int count) {
  return SetStatus(GdipSetPenDashArray(nativePen, dashArray, count));
}
int TGPPen::GetDashPatternCount() const { return GetValue<INT>(*this, GdipGetPenDashCount, nativePen); }
// Call GetDashPatternCount first and provide at least that many elements; `count` is passed on
// without a check against the array.
Status TGPPen::GetDashPattern(REAL* dashArray, int count) const {
  return SetStatus(GdipGetPenDashArray(nativePen, dashArray, count));
}
// Positions run across the pen in pen widths: {0, 0.25, 0.75, 1} on a pen of width 8 gives two
// parallel lines, from 0 to 2 and from 6 to 8.
Status TGPPen::SetCompoundArray(const REAL* compoundArray, int count) {
  return SetStatus(GdipSetPenCompoundArray(nativePen, compoundArray, count));
}
int TGPPen::GetCompoundArrayCount() const { return GetValue<INT>(*this, GdipGetPenCompoundCount, nativePen); }
// Pairs with GetCompoundArrayCount as GetDashPattern does with its count.
Status TGPPen::GetCompoundArray(REAL* compoundArray, int count) const {
  return SetStatus(GdipGetPenCompoundArray(nativePen, compoundArray, count));
}

}  // namespace qb
