// The drawing surface the SVG renderer paints through, and its companions:
// outlines (TSVGCanvasPath), raster images (TSVGCanvasImage) and the
// text-along-a-path builder (TSVGCanvasPathText), with the records in which
// paint, stroke, font and text positions are handed over.
//
// Two kinds of operation exist. Class-level operations need no surface: they
// build outlines, images and path-text objects, lay text into outlines,
// measure outline lengths and make fonts; elements call them while building
// their geometry, through the canvas class object (TSVGCanvasClass, one
// immutable singleton per back end). Instance operations act on one surface
// bound to one device context, which lives for one paint or one measurement.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/WinTypes.h"
#include "svg/document/qbSVGComponents.h"
#include "svg/document/qbSVGHelpers.h"
#include "svg/style/qbSVGColor.h"

namespace qb {

class TBitmap;
class TFont;
class TStreamAdapter;
class TSVGCanvas;

// ---------------------------------------------------------------- enumerations

enum class TSVGDrawType : uint8_t { dtFill, dtStroke };
using enum TSVGDrawType;
enum class TSVGFillerType : uint8_t { ftSolidColor, ftLinearGradient, ftRadialGradient, ftPattern };
using enum TSVGFillerType;
enum class TTextDecoration : uint8_t { tdUnderline, tdLineThrow, tdOwerline };
using enum TTextDecoration;

// ---------------------------------------------------------------- records

// Stroke dashing; lengths in user units. An empty Arr is a solid line.
struct TSVGDashData {
  float Offset = 0;
  TSingleDynArray Arr;
};

struct TSVGStrokeData {
  float Width = 0;
  float Miterlimit = 0;
  TSVGSpecificWord LineCap = kq_noMater;   // svg_butt, svg_round, svg_square
  TSVGSpecificWord LineJoin = kq_noMater;  // svg_miter, svg_miter_clip, svg_arcs, svg_bevel, svg_round
  TSVGDashData Dash;
};

// A resolved font request. Names is the CSS font-family list as written.
struct TSVGFontData {
  std::string Names;
  float Size = 0;                            // user units (pixels)
  TSVGSpecificWord Style = kq_noMater;       // svg_normal, svg_italic, svg_oblique
  int Weight = 0;                            // 400 normal, 700 bold
  TSVGSpecificWordSet Decoration;            // svg_underline, svg_line_through, svg_overline
};

struct TSVGGradientStopData {
  TSVGColor SVGColor;
  float Offset = 0;  // 0..1
};
// Stops in ascending offset order.
using TSVGGradientArray = std::vector<TSVGGradientStopData>;
TSVGGradientStopData ToSVGGradientStopData(const TSVGColor& SVGColor, float Offset);

// A gradient ready for painting. The linear and the radial variant share
// their storage: the linear one uses the first four numbers in the order
// x1, x2, y1, y2; the radial one all six as cx, cy, r, fx, fy, fr.
struct TSVGGradientData {
  TSVGSpecificWord gradientUnits = kq_noMater;
  TSVGSpecificWord spreadMethod = kq_noMater;
  TSingleBounds UserBounds;
  TSVGTransform gradientTransform;
  TSVGGradientArray GradientArray;
  TSVGFillerType FillerType = ftSolidColor;
  union {
    struct { float x1, x2, y1, y2; };
    struct { float cx, cy, r, fx, fy, fr; };
    float Values[6] = {};
  };
};

// A pattern tile ready for painting. Bitmap (32 bits per pixel) is handed
// over to the canvas by SetPattern, which owns it from then on.
struct TSVGPatternData {
  TBitmap* Bitmap = nullptr;
  float x = 0, y = 0, Width = 0, Height = 0;  // the tile in user units
  float Factor = 0;                           // tile pixels to user units
  TSinglePoint Offset;
  TSVGTransform Matrix;
};

// Per-character positions of a text run: entry i is for character i; a
// missing entry means the character has no such value.
struct TTextOrigin {
  TSingleDynArray X, Y, DX, DY;
};

class TSVGCanvasPath;
// The outlines that receive the decoration bars of a run (any may be absent;
// not owned by the array).
using TTextDecorations = std::array<TSVGCanvasPath*, 3>;

// ---------------------------------------------------------------- outline

// An outline in user units, built once per element and kept by it.
class TSVGCanvasPath {
public:
  TSVGCanvasPath();
  TSVGCanvasPath(const TSVGCanvasPath&) = delete;
  TSVGCanvasPath& operator=(const TSVGCanvasPath&) = delete;
  virtual ~TSVGCanvasPath() = default;

  // Same class, same figures and FMatrix; the copy's fill rule is kq_noMater.
  virtual std::unique_ptr<TSVGCanvasPath> Clone() const = 0;
  virtual void Transform(const TSVGTransform& Matrix) = 0;
  // Without any pen width.
  virtual TSingleBounds Bounds() const = 0;
  // An arc of the ellipse inscribed in the rectangle; degrees, clockwise from +x.
  virtual void AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle) = 0;
  virtual void AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) = 0;
  virtual void AddCircle(float cx, float cy, float r) = 0;
  virtual void AddEllipse(float cx, float cy, float rx, float ry) = 0;
  virtual void AddLine(float x1, float y1, float x2, float y2) = 0;
  // With connect the first added figure joins the current one.
  virtual void AddPath(const TSVGCanvasPath& addingPath, bool connect) = 0;
  virtual void AddRectangle(float x, float y, float width, float height, float rx, float ry) = 0;
  virtual void CloseFigure() = 0;
  virtual void StartFigure() = 0;
  // "<count>: (X Y) (X Y) ..." for diagnostics.
  virtual std::string Log() const = 0;

  void AddBezier(TSinglePoint p1, TSinglePoint p2, TSinglePoint p3, TSinglePoint p4);
  void AddLine(TSinglePoint p1, TSinglePoint p2);
  void AddRectangle(const TSingleBounds& Bounds, float rx, float ry);

  // Travels with the outline; the canvas never applies it (clip users set it
  // as the canvas transform before clipping).
  TSVGTransform FMatrix;
  // svg_evenodd: even-odd filling; any other value non-zero winding.
  TSVGSpecificWord FFillRule = kq_noMater;
};

// A decoded raster image kept by an image element.
class TSVGCanvasImage {
public:
  TSVGCanvasImage() = default;
  TSVGCanvasImage(const TSVGCanvasImage&) = delete;
  TSVGCanvasImage& operator=(const TSVGCanvasImage&) = delete;
  virtual ~TSVGCanvasImage() = default;
  virtual uint32_t GetWidth() const = 0;   // pixels
  virtual uint32_t GetHeight() const = 0;
};

// Lays a text out along a guide outline.
class TSVGCanvasPathText {
public:
  TSVGCanvasPathText();
  TSVGCanvasPathText(const TSVGCanvasPathText&) = delete;
  TSVGCanvasPathText& operator=(const TSVGCanvasPathText&) = delete;
  virtual ~TSVGCanvasPathText() = default;
  // Appends the glyph outlines of Text to Path from Indent along the guide;
  // answers the advance used.
  virtual float AddPathText(TSVGCanvasPath& Path, const std::string& Text, float Indent,
                            const TSVGFontData& FontData, float DistanceFactor, float KerningFactor) = 0;
  // Applied to each glyph before it is placed; set by the text-path element
  // before each run.
  void SetAdditionalMatrix(const TSVGTransform& Matrix) { FAdditionalMatrix = Matrix; }

protected:
  TSVGTransform FAdditionalMatrix;

};

// ---------------------------------------------------------------- canvas class

// The class object of a canvas back end: the constructor and the class-level
// operations. One immutable singleton per class; identity is pointer
// identity and ClassParent gives the derivation chain. The base's
// class-level operations do nothing and answer nothing.
class TSVGCanvasClass {
public:
  TSVGCanvasClass() = default;
  TSVGCanvasClass(const TSVGCanvasClass&) = delete;
  TSVGCanvasClass& operator=(const TSVGCanvasClass&) = delete;
  virtual ~TSVGCanvasClass() = default;

  // The class object of TSVGCanvas itself.
  static const TSVGCanvasClass& Base();

  virtual std::string_view ClassName() const { return "TSVGCanvas"; }
  virtual const TSVGCanvasClass* ClassParent() const { return nullptr; }
  bool InheritsFrom(const TSVGCanvasClass* Class) const noexcept;

  // A surface drawing on the device context; the abstract base raises
  // EAbstractError.
  virtual std::unique_ptr<TSVGCanvas> Create(gdi::HDC hdc) const;

  // Appends the glyph outlines of st to Path at the positions of TextOrigin
  // (kerned advances where it gives none) and the decoration bars of the run
  // to the entries of Decorations that are present. The vertical origin is
  // the top of the glyph cell.
  virtual void AddStringToPath(const std::string& st, TSVGCanvasPath& Path, const TTextDecorations& Decorations,
                               const TTextOrigin& TextOrigin, const TSVGFontData& FontData) const;
  // The stream behind SA must stay alive as long as the image.
  virtual std::unique_ptr<TSVGCanvasImage> CreateImage(TStreamAdapter& SA) const;
  virtual std::unique_ptr<TSVGCanvasPath> CreatePath() const;
  // The builder keeps its own copy of Path.
  virtual std::unique_ptr<TSVGCanvasPathText> CreatePathText(const TSVGCanvasPath& Path) const;
  virtual float GetPathLength(const TSVGCanvasPath& Path) const;
  virtual std::unique_ptr<TFont> GetFont(const TSVGFontData& FontData) const;
};

// ---------------------------------------------------------------- canvas

// One surface bound to one device context, for one paint. Each field is an
// array over TSVGDrawType: one entry for the fill, one for the stroke.
class TSVGCanvas {
public:
  TSVGCanvas();
  TSVGCanvas(const TSVGCanvas&) = delete;
  TSVGCanvas& operator=(const TSVGCanvas&) = delete;
  // Frees the pattern bitmaps of both slots.
  virtual ~TSVGCanvas();

  virtual const TSVGCanvasClass& ClassType() const { return TSVGCanvasClass::Base(); }

  // Replaces (does not multiply) the world transform: user units to device pixels.
  virtual void SetTransform(const TSVGTransform& Matrix) = 0;
  virtual void GetTransform(TSVGTransform& Matrix) = 0;
  virtual void ResetTransform() = 0;
  // The outline is taken under the world transform in force at the call.
  virtual void SetClip(const TSVGCanvasPath& Path) = 0;
  virtual void IntersectClip(const TSVGCanvasPath& Path) = 0;
  virtual void ResetClip() = 0;
  // Builds the pen from StrokeData and the paint chosen for dtStroke; without
  // a paint object there is no pen. Choose the stroke paint first.
  virtual void SetStroke(const TSVGStrokeData& StrokeData) = 0;
  // The run as AddStringToPath lays it with default positions; FontHeight
  // receives the ascent in user units.
  virtual TSingleSize MeasureString(const std::string& st, const TSVGFontData& FontData, float& FontHeight) = 0;
  // The whole image scaled into SVGRect, its alpha multiplied by FillOpacity.
  virtual void DrawImage(const TSVGCanvasImage& FImage, const TSingleBounds& SVGRect, float FillOpacity) = 0;

  // Paint selection with reuse: each slot keeps the last settings of every
  // paint kind and rebuilds a paint object only when they change.
  void SetSolidColor(TSVGDrawType DrawType, const TSVGColor& SVGColor);
  void SetGradient(TSVGDrawType DrawType, const TSVGGradientData& GradientData);
  // Takes over PatternData.Bitmap (unless it is the bitmap the slot holds).
  void SetPattern(TSVGDrawType DrawType, const TSVGPatternData& PatternData);
  // Stores FillRule in the outline, fills, then strokes. No outline: nothing.
  void PaintPath(TSVGCanvasPath* Path, TSVGSpecificWord FillRule);

  TSVGFillerType FillerType(TSVGDrawType DrawType) const { return FFillerType[Slot(DrawType)]; }

protected:
  virtual void ChangeSolidColorFiller(TSVGDrawType DrawType) = 0;
  virtual void ChangeLinearGradientFiller(TSVGDrawType DrawType) = 0;
  virtual void ChangeRadialGradientFiller(TSVGDrawType DrawType) = 0;
  virtual void ChangePatternFiller(TSVGDrawType DrawType) = 0;
  virtual void StrokePath(TSVGCanvasPath& Path) = 0;
  virtual void FillPath(TSVGCanvasPath& Path) = 0;

  static constexpr size_t Slot(TSVGDrawType t) noexcept { return static_cast<size_t>(t); }

  std::array<TSVGFillerType, 2> FFillerType{ftSolidColor, ftSolidColor};
  std::array<TSVGColor, 2> FSolidColorData{};
  std::array<TSVGGradientData, 2> FGradientData{};
  std::array<TSVGPatternData, 2> FPatternData{};

private:
  std::array<std::unique_ptr<TBitmap>, 2> FPatternBitmap;  // what FPatternData[i].Bitmap points to
};

// ---------------------------------------------------------------- comparisons

// Same R, G, B and Alpha equal under IsSameSingle.
bool IsSameColor(const TSVGColor& a, const TSVGColor& b);
// The gradient equality of the paint reuse; a filler type that is neither
// linear nor radial never equals anything.
bool IsSameGradient(const TSVGGradientData& a, const TSVGGradientData& b);

}  // namespace qb
