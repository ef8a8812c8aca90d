// The GDI+ back end of the SVG canvas: TSVGGDIPCanvas draws through the GDI+
// object layer (render/qbGDIPOBJ.h) onto a device context, TSVGGDIGraphicsPath
// keeps an outline as a GDI+ path and TSVGGDIPImage a decoded GDI+ image.
//
// SVG paints become GDI+ brushes here: solid colours become solid brushes,
// linear gradients linear-gradient brushes, radial gradients path-gradient
// brushes on an ellipse, patterns texture brushes on the rendered tile. The
// pen measures dashes in pen widths, so dash lengths and the dash offset are
// divided by the stroke width when the pen is made.
//
// Gradient data arrive as the paint servers fill them: coordinates in the
// painted element's user space (objectBoundingBox values already mapped onto
// the element's box), gradientTransform as written on the gradient. For
// objectBoundingBox units the canvas maps the coordinates back into the unit
// square and builds the brush there, with gradientTransform followed by the
// box mapping as the brush transform, so the gradient's normals follow the
// box as SVG asks (a gradient across a wide box stays perpendicular in box
// space, not in user space).
//
// Text is laid out by the kerning helper (render/qbGDIPKerning.h): runs are
// measured and outlined glyph by glyph with pair kerning, and text along a
// path goes through TSVGGDIPGraphicsPathText (render/qbGDIPPathText.h).
// Font families resolve from the CSS family list to an installed family
// (SuitableFont), "Arial" when nothing fits; a size of 0 or less gives no
// outline and measures 0.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "render/qbGDIPOBJ.h"
#include "render/qbSVGCanvas.h"

namespace qb {

class TBitmap;
class TGraphic;
class TMemoryStream;

// ---------------------------------------------------------------- outline

class TSVGGDIGraphicsPath : public TSVGCanvasPath {
public:
  TSVGGDIGraphicsPath();  // an empty GDI+ path filled with non-zero winding

  std::unique_ptr<TSVGCanvasPath> Clone() const override;
  void Transform(const TSVGTransform& Matrix) override;
  TSingleBounds Bounds() const override;
  void AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle) override;
  void AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) override;
  void AddCircle(float cx, float cy, float r) override;
  void AddEllipse(float cx, float cy, float rx, float ry) override;
  void AddLine(float x1, float y1, float x2, float y2) override;
  void AddPath(const TSVGCanvasPath& addingPath, bool connect) override;
  // Plain when rx or ry is exactly 0; otherwise four lines and four quarter
  // arcs through this outline's own operations, radii as given.
  void AddRectangle(float x, float y, float width, float height, float rx, float ry) override;
  void CloseFigure() override;
  void StartFigure() override;
  std::string Log() const override;

  using TSVGCanvasPath::AddBezier;
  using TSVGCanvasPath::AddLine;
  using TSVGCanvasPath::AddRectangle;

  TGPGraphicsPath& GPPath() noexcept { return *FGPGraphicsPath; }
  const TGPGraphicsPath& GPPath() const noexcept { return *FGPGraphicsPath; }

private:
  std::unique_ptr<TGPGraphicsPath> FGPGraphicsPath;
};

// ---------------------------------------------------------------- image

class TSVGGDIPImage : public TSVGCanvasImage {
public:
  // Decodes the stream from its position, without embedded colour
  // management. An undecodable stream gives an image of size 0 that draws
  // nothing.
  explicit TSVGGDIPImage(IStream& SA);
  uint32_t GetWidth() const override;
  uint32_t GetHeight() const override;

  // The image is not changed by drawing it; GDI+ just asks for a pointer.
  TGPImage* GPImage() const noexcept { return FGPImage.get(); }

private:
  std::unique_ptr<TGPImage> FGPImage;
};

// ---------------------------------------------------------------- canvas class

// ---------------------------------------------------------------- text on a path

class TGPPathText;

class TSVGGDIPGraphicsPathText : public TSVGCanvasPathText {
public:
  // Copies and flattens the outline's GDI+ path.
  explicit TSVGGDIPGraphicsPathText(const TSVGCanvasPath& Path);
  ~TSVGGDIPGraphicsPathText() override;
  // Both factors are 1 whatever the caller gives.
  float AddPathText(TSVGCanvasPath& Path, const std::string& Text, float Indent, const TSVGFontData& FontData,
                    float DistanceFactor, float KerningFactor) override;

  std::unique_ptr<TGPPathText> GPPathText;
};

// ---------------------------------------------------------------- canvas class

class TSVGGDIPCanvasClass : public TSVGCanvasClass {
public:
  static const TSVGGDIPCanvasClass& Instance();

  std::string_view ClassName() const override { return "TSVGGDIPCanvas"; }
  const TSVGCanvasClass* ClassParent() const override { return &TSVGCanvasClass::Base(); }
  std::unique_ptr<TSVGCanvas> Create(gdi::HDC hdc) const override;
  void AddStringToPath(const std::string& st, TSVGCanvasPath& Path, const TTextDecorations& Decorations,
                       const TTextOrigin& TextOrigin, const TSVGFontData& FontData) const override;
  std::unique_ptr<TSVGCanvasImage> CreateImage(TStreamAdapter& SA) const override;
  std::unique_ptr<TSVGCanvasPath> CreatePath() const override;
  std::unique_ptr<TSVGCanvasPathText> CreatePathText(const TSVGCanvasPath& Path) const override;
  float GetPathLength(const TSVGCanvasPath& Path) const override;
  std::unique_ptr<TFont> GetFont(const TSVGFontData& FontData) const override;
};

// ---------------------------------------------------------------- canvas

class TSVGGDIPCanvas : public TSVGCanvas {
public:
  // A graphics on the DC with anti-aliasing and pixel page units.
  explicit TSVGGDIPCanvas(gdi::HDC DC);
  ~TSVGGDIPCanvas() override;

  const TSVGCanvasClass& ClassType() const override { return TSVGGDIPCanvasClass::Instance(); }

  void SetTransform(const TSVGTransform& Matrix) override;
  void GetTransform(TSVGTransform& Matrix) override;
  void ResetTransform() override;
  void SetClip(const TSVGCanvasPath& Path) override;
  void IntersectClip(const TSVGCanvasPath& Path) override;
  void ResetClip() override;
  // No pen (nothing stroked) without a stroke paint or with a width that is
  // not above 0. A dash list with a negative entry or summing to 0 strokes
  // solid. Raises "Unknown SVGLineCap" / "Unknown SVGLineJoin".
  void SetStroke(const TSVGStrokeData& StrokeData) override;
  TSingleSize MeasureString(const std::string& st, const TSVGFontData& FontData, float& FontHeight) override;
  // The whole image into SVGRect (user units), its alpha times FillOpacity.
  void DrawImage(const TSVGCanvasImage& FImage, const TSingleBounds& SVGRect, float FillOpacity) override;

  // ------------------------------------------------------ helpers
  // The family FontName names as a whole, else the one SuitableFont picks
  // from the list, else "Arial" (never null).
  static std::unique_ptr<TGPFontFamily> GetFontFamily(const std::string& FontName);
  // Bold from weight 600, italic for italic and oblique, underline and
  // strike-out from the decorations.
  static int GDIPFontStyle(const TSVGFontData& FontData);
  // A font of FontData.Size pixels; FontHeight receives its ascent.
  static std::unique_ptr<TGPFont> GetGPFont(const TSVGFontData& FontData, float& FontHeight);
  // Width: the kerned width; height: the box GDI+ measures for the text.
  TSingleSize GetStringSize(const std::string& Text, const TGPFont& Font);
  static ARGB ConvertColor(const TSVGColor& C);
  static FillMode GDIPFillMode(TSVGSpecificWord Rule);
  static LineCap GDIPLineCap(TSVGSpecificWord Cap);
  static LineJoin GDIPLineJoin(TSVGSpecificWord Join);
  // A 32bppARGB GDI+ bitmap holding the 32-bit bitmap's pixels as
  // premultiplied ARGB, upright whatever the row order of the bitmap. With
  // Shift, destination pixel (x, y) is source ((x + Shift.X) mod width,
  // (y + Shift.Y) mod height).
  static std::unique_ptr<TGPBitmap> CreateGPBitmapFromBitmap(const TBitmap& Bitmap);
  static std::unique_ptr<TGPBitmap> CreateGPBitmapFromBitmap(const TBitmap& Bitmap, gdi::POINT Shift);
  // Saves the graphic into Stream (which the caller keeps alive as long as
  // the image) and decodes it from there.
  static std::unique_ptr<TGPImage> LoadGPImageFromGraphic(TGraphic& Graphic, std::unique_ptr<TMemoryStream>& Stream);
  static float Distance(TSinglePoint P1, TSinglePoint P2);
  static float Distance(float x1, float y1, float x2, float y2);
  // The foot of the perpendicular from P onto the line through P1 and P2.
  static TSinglePoint ProjectionOfPointToLine(TSinglePoint P1, TSinglePoint P2, TSinglePoint P);

  // The ramp a gradient brush receives: colours and positions.
  struct TGradientRamp {
    std::vector<ARGB> Colors;
    std::vector<float> Positions;
  };
  // Stop offsets clamped to 0..1 and made non-decreasing (each offset at
  // least the one before), as SVG orders stops.
  static TSVGGradientArray OrderedStops(const TSVGGradientArray& Stops);
  static TGradientRamp CalcGradientData(const TSVGGradientArray& Stops);
  // A pad ramp over the brush line S -> E: the stops keep their place
  // between tmin and tmax (parameters along S -> E where the gradient vector
  // is 0 -> 1, tmin <= 0, tmax >= 1); the line then grows ten times about its
  // middle, and the end colours run to positions 0 and 1.
  static TSVGGradientArray WidenTile(const TSVGGradientArray& Stops, float tmin, float tmax, TSinglePoint& S,
                                     TSinglePoint& E);
  // A path-gradient ramp for a circle of radius r about (cx, cy) that must
  // reach the distance D: Radius receives the brush ellipse's radius, the
  // result runs from the boundary (position 0) to the centre (1).
  static TSVGGradientArray WidenRadius(const TSVGGradientArray& Stops, float D, float r, float& Radius);
  // The same for repeat and reflect: whole periods of the stops out to D.
  static TSVGGradientArray RepeatRadius(const TSVGGradientArray& Stops, float D, float r, bool Reflect,
                                        float& Radius);

protected:
  void ChangeSolidColorFiller(TSVGDrawType DrawType) override;
  void ChangeLinearGradientFiller(TSVGDrawType DrawType) override;
  void ChangeRadialGradientFiller(TSVGDrawType DrawType) override;
  void ChangePatternFiller(TSVGDrawType DrawType) override;
  void StrokePath(TSVGCanvasPath& Path) override;
  void FillPath(TSVGCanvasPath& Path) override;

  void SetElementsGPMatrix(const TSVGTransform& M);
  void CombineClip(const TSVGCanvasPath& Path, CombineMode Mode);
  // The paint object of the slot's current filler type, or null.
  TGPBrush* CurrentBrush(TSVGDrawType DrawType) const;

  std::unique_ptr<TGPPen> FPen;
  std::unique_ptr<TGPMatrix> FGPMatrix;
  std::unique_ptr<TGPGraphics> FGraphics;
  // A gradient that degenerates to one colour (one stop, a zero-length
  // vector, a zero radius) is held as a solid brush in its gradient's slot.
  std::array<std::unique_ptr<TGPSolidBrush>, 2> FSolidColor;
  std::array<std::unique_ptr<TGPBrush>, 2> FLinearGradient;
  std::array<std::unique_ptr<TGPBrush>, 2> FRadialGradient;
  std::array<std::unique_ptr<TGPTextureBrush>, 2> FPattern;

private:
  // Where a gradient is built and how it reaches user space.
  struct TGradientSpace;
  bool GradientSpace(const TSVGGradientData& G, TSVGGradientArray& Stops, TGradientSpace& Space) const;
  void SetRamp(TGPBrush& Brush, const TSVGGradientArray& Stops);
};

}  // namespace qb
