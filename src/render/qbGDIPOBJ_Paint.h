// GDI+ wrappers of paints: the brush family and the pen.
#pragma once

#include "platform/gdiplus/GdiPlusFlat.h"
#include "render/qbGDIPOBJ_Base.h"

namespace qb {

class TGPBrush : public TGdiplusBase {
public:
  // A brush of no kind: records NotImplemented and keeps a null handle.
  TGPBrush();
  ~TGPBrush() override;

  // A copy of the brush, wrapped in the class of this brush.
  virtual std::unique_ptr<TGPBrush> Clone() const;
  BrushType GetType() const;

protected:
  friend struct GdipAccess;
  TGPBrush(gdiplus::GpBrush* native, Status status);
  void SetNativeBrush(gdiplus::GpBrush* native) { nativeBrush = native; }
  // The cloned handle (and the clone's status) for Clone of every subclass.
  gdiplus::GpBrush* CloneNative(Status& status) const;

  gdiplus::GpBrush* nativeBrush = nullptr;
};

class TGPSolidBrush : public TGPBrush {
public:
  explicit TGPSolidBrush(ARGB color);

  std::unique_ptr<TGPBrush> Clone() const override;
  Status GetColor(ARGB& color) const;
  Status SetColor(ARGB color);

protected:
  friend struct GdipAccess;
  using TGPBrush::TGPBrush;
  gdiplus::GpSolidFill* Native() const { return static_cast<gdiplus::GpSolidFill*>(nativeBrush); }
};

class TGPHatchBrush : public TGPBrush {
public:
  TGPHatchBrush(HatchStyle hatchStyle, ARGB foreColor, ARGB backColor = 0xFF000000);

  std::unique_ptr<TGPBrush> Clone() const override;
  HatchStyle GetHatchStyle() const;
  Status GetForegroundColor(ARGB& color) const;
  Status GetBackgroundColor(ARGB& color) const;

protected:
  friend struct GdipAccess;
  using TGPBrush::TGPBrush;
  gdiplus::GpHatch* Native() const { return static_cast<gdiplus::GpHatch*>(nativeBrush); }
};

// Paints with an image; the brush keeps its own copy of the image (or of the
// part of it that the rectangle names, in pixels).
class TGPTextureBrush : public TGPBrush {
public:
  explicit TGPTextureBrush(const TGPImage* image, WrapMode wrapMode = WrapModeTile);
  TGPTextureBrush(const TGPImage* image, WrapMode wrapMode, const TGPRectF& dstRect);
  TGPTextureBrush(const TGPImage* image, WrapMode wrapMode, const TGPRect& dstRect);
  TGPTextureBrush(const TGPImage* image, WrapMode wrapMode, REAL dstX, REAL dstY, REAL dstWidth, REAL dstHeight);
  TGPTextureBrush(const TGPImage* image, WrapMode wrapMode, int dstX, int dstY, int dstWidth, int dstHeight);
  TGPTextureBrush(const TGPImage* image, const TGPRectF& dstRect, const TGPImageAttributes* imageAttributes = nullptr);
  TGPTextureBrush(const TGPImage* image, const TGPRect& dstRect, const TGPImageAttributes* imageAttributes = nullptr);

  std::unique_ptr<TGPBrush> Clone() const override;
  QB_GDIP_TRANSFORM_OPERATIONS
  Status SetWrapMode(WrapMode wrapMode);
  WrapMode GetWrapMode() const;
  // A new copy of the brush's image.
  std::unique_ptr<TGPImage> GetImage() const;

protected:
  friend struct GdipAccess;
  using TGPBrush::TGPBrush;
  gdiplus::GpTexture* Native() const { return static_cast<gdiplus::GpTexture*>(nativeBrush); }
};

// The blend and colour operations that linear and path gradients share.
// Blend factors run from 0 (first colour) to 1 (second colour) at positions
// from 0 to 1; interpolation colours replace the two colours by a list of
// colours at positions (first 0, last 1). Bell and triangular shapes put the
// peak at `focus` with the height `scale`.
#define QB_GDIP_GRADIENT_OPERATIONS                                                               \
  Status SetGammaCorrection(bool useGammaCorrection);                                             \
  bool GetGammaCorrection() const;                                                                \
  int GetBlendCount() const;                                                                      \
  Status SetBlend(const REAL* blendFactors, const REAL* blendPositions, int count);               \
  Status GetBlend(REAL* blendFactors, REAL* blendPositions, int count) const;                     \
  int GetInterpolationColorCount() const;                                                         \
  Status SetInterpolationColors(const ARGB* presetColors, const REAL* blendPositions, int count); \
  Status GetInterpolationColors(ARGB* presetColors, REAL* blendPositions, int count) const;       \
  Status SetBlendBellShape(REAL focus, REAL scale = 1.0f);                                        \
  Status SetBlendTriangularShape(REAL focus, REAL scale = 1.0f);                                  \
  Status GetRectangle(TGPRectF& rect) const;                                                      \
  Status GetRectangle(TGPRect& rect) const;                                                       \
  Status SetWrapMode(WrapMode wrapMode);                                                          \
  WrapMode GetWrapMode() const;                                                                   \
  QB_GDIP_TRANSFORM_OPERATIONS

// Colours along a line, repeating (Tile) or mirrored (TileFlip*) beyond its
// ends.
class TGPLinearGradientBrush : public TGPBrush {
public:
  TGPLinearGradientBrush(const TGPPointF& point1, const TGPPointF& point2, ARGB color1, ARGB color2);
  TGPLinearGradientBrush(const TGPPoint& point1, const TGPPoint& point2, ARGB color1, ARGB color2);
  TGPLinearGradientBrush(const TGPRectF& rect, ARGB color1, ARGB color2, LinearGradientMode mode);
  TGPLinearGradientBrush(const TGPRect& rect, ARGB color1, ARGB color2, LinearGradientMode mode);
  TGPLinearGradientBrush(const TGPRectF& rect, ARGB color1, ARGB color2, REAL angle, bool isAngleScalable = false);
  TGPLinearGradientBrush(const TGPRect& rect, ARGB color1, ARGB color2, REAL angle, bool isAngleScalable = false);

  std::unique_ptr<TGPBrush> Clone() const override;
  Status SetLinearColors(ARGB color1, ARGB color2);
  Status GetLinearColors(ARGB colors[2]) const;
  QB_GDIP_GRADIENT_OPERATIONS

protected:
  friend struct GdipAccess;
  using TGPBrush::TGPBrush;
  gdiplus::GpLineGradient* Native() const { return static_cast<gdiplus::GpLineGradient*>(nativeBrush); }
};

// Colours from a boundary (surround colours, blend position 0) to a centre
// point (centre colour, position 1); paints inside the boundary only.
class TGPPathGradientBrush : public TGPBrush {
public:
  TGPPathGradientBrush(const TGPPointF* points, int count, WrapMode wrapMode = WrapModeClamp);
  TGPPathGradientBrush(const TGPPoint* points, int count, WrapMode wrapMode = WrapModeClamp);
  explicit TGPPathGradientBrush(const TGPGraphicsPath* path);

  std::unique_ptr<TGPBrush> Clone() const override;
  Status GetCenterColor(ARGB& color) const;
  Status SetCenterColor(ARGB color);
  int GetPointCount() const;
  int GetSurroundColorCount() const;
  // `count` is the room in `colors`; it receives how many were given.
  Status GetSurroundColors(ARGB* colors, int& count) const;
  Status SetSurroundColors(const ARGB* colors, int& count);
  Status GetGraphicsPath(TGPGraphicsPath* path) const;
  Status SetGraphicsPath(const TGPGraphicsPath* path);
  Status GetCenterPoint(TGPPointF& point) const;
  Status GetCenterPoint(TGPPoint& point) const;
  Status SetCenterPoint(const TGPPointF& point);
  Status SetCenterPoint(const TGPPoint& point);
  Status GetFocusScales(REAL& xScale, REAL& yScale) const;
  Status SetFocusScales(REAL xScale, REAL yScale);
  QB_GDIP_GRADIENT_OPERATIONS

protected:
  friend struct GdipAccess;
  using TGPBrush::TGPBrush;
  gdiplus::GpPathGradient* Native() const { return static_cast<gdiplus::GpPathGradient*>(nativeBrush); }
};

// Widths are in world units. Dash lengths, the dash offset and compound
// positions are in pen widths.
class TGPPen : public TGdiplusBase {
public:
  explicit TGPPen(ARGB color, REAL width = 1.0f);
  // The pen paints with its own copy of the brush.
  explicit TGPPen(const TGPBrush* brush, REAL width = 1.0f);
  ~TGPPen() override;

  std::unique_ptr<TGPPen> Clone() const;
  Status SetWidth(REAL width);
  REAL GetWidth() const;
  Status SetLineCap(LineCap startCap, LineCap endCap, DashCap dashCap);
  Status SetStartCap(LineCap startCap);
  Status SetEndCap(LineCap endCap);
  Status SetDashCap(DashCap dashCap);
  LineCap GetStartCap() const;
  LineCap GetEndCap() const;
  DashCap GetDashCap() const;
  Status SetLineJoin(LineJoin lineJoin);
  LineJoin GetLineJoin() const;
  Status SetMiterLimit(REAL miterLimit);
  REAL GetMiterLimit() const;
  Status SetAlignment(PenAlignment penAlignment);
  PenAlignment GetAlignment() const;
  QB_GDIP_TRANSFORM_OPERATIONS
  PenType GetPenType() const;
  Status SetColor(ARGB color);
  Status GetColor(ARGB& color) const;
  Status SetBrush(const TGPBrush* brush);
  // A new copy of the pen's brush, in the brush class of its kind.
  std::unique_ptr<TGPBrush> GetBrush() const;
  DashStyle GetDashStyle() const;
  Status SetDashStyle(DashStyle dashStyle);
  REAL GetDashOffset() const;
  Status SetDashOffset(REAL dashOffset);
  // Sets the dash style to DashStyleCustom.
  Status SetDashPattern(const REAL* dashArray, int count);
  int GetDashPatternCount() const;
  Status GetDashPattern(REAL* dashArray, int count) const;
  Status SetCompoundArray(const REAL* compoundArray, int count);
  int GetCompoundArrayCount() const;
  Status GetCompoundArray(REAL* compoundArray, int count) const;

protected:
  friend struct GdipAccess;
  TGPPen(gdiplus::GpPen* native, Status status);
  void SetNativePen(gdiplus::GpPen* native) { nativePen = native; }

  gdiplus::GpPen* nativePen = nullptr;
};

}  // namespace qb
