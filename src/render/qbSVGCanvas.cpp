/*
 * Holds the part of the canvas that does not depend on a back end: paint selection with change
 * detection, the fill-then-stroke sequence and the empty defaults of the class-level operations. A
 * paint setter records the filler kind for the fill or the stroke slot, compares the new settings
 * with the ones kept there and, when they differ, stores them and has the back end rebuild its
 * paint object through a virtual Change method. PaintPath then passes the outline to the back
 * end's FillPath and StrokePath, which draw with the state set up before.
 */
#include "render/qbSVGCanvas.h"

#include "platform/rtl/StreamAdapter.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"

namespace qb {

TSVGGradientStopData ToSVGGradientStopData(const TSVGColor& SVGColor, float Offset) {
  return {SVGColor, Offset};
}

// ================================================================ outline

TSVGCanvasPath::TSVGCanvasPath() : FMatrix(tmIdentity()) {}

void TSVGCanvasPath::AddBezier(TSinglePoint p1, TSinglePoint p2, TSinglePoint p3, TSinglePoint p4) {
  AddBezier(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y, p4.X, p4.Y);
}

void TSVGCanvasPath::AddLine(TSinglePoint p1, TSinglePoint p2) { AddLine(p1.X, p1.Y, p2.X, p2.Y); }

void TSVGCanvasPath::AddRectangle(const TSingleBounds& Bounds, float rx, float ry) {
  AddRectangle(Bounds.X, Bounds.Y, Bounds.Width, Bounds.Height, rx, ry);
}

TSVGCanvasPathText::TSVGCanvasPathText() : FAdditionalMatrix(tmIdentity()) {}

// ================================================================ canvas class

const TSVGCanvasClass& TSVGCanvasClass::Base() {
  static const TSVGCanvasClass instance;
  return instance;
}

// Walks the ClassParent chain starting at this class, so a class inherits from itself. A null
// Class gives false, because the loop ends before c could be compared as null.
bool TSVGCanvasClass::InheritsFrom(const TSVGCanvasClass* Class) const noexcept {
  for (const TSVGCanvasClass* c = this; c; c = c->ClassParent())
    if (c == Class) return true;
  return false;
}

std::unique_ptr<TSVGCanvas> TSVGCanvasClass::Create(gdi::HDC) const {
  throw EAbstractError("Abstract Error");
}

void TSVGCanvasClass::AddStringToPath(const std::string&, TSVGCanvasPath&, const TTextDecorations&,
                                      const TTextOrigin&, const TSVGFontData&) const {}

std::unique_ptr<TSVGCanvasImage> TSVGCanvasClass::CreateImage(TStreamAdapter&) const { return nullptr; }

std::unique_ptr<TSVGCanvasPath> TSVGCanvasClass::CreatePath() const { return nullptr; }

std::unique_ptr<TSVGCanvasPathText> TSVGCanvasClass::CreatePathText(const TSVGCanvasPath&) const {
  return nullptr;
}

float TSVGCanvasClass::GetPathLength(const TSVGCanvasPath&) const { return 0; }

std::unique_ptr<TFont> TSVGCanvasClass::GetFont(const TSVGFontData&) const { return nullptr; }

// ================================================================ comparisons

bool IsSameColor(const TSVGColor& a, const TSVGColor& b) {
  return a.R == b.R && a.G == b.G && a.B == b.B && IsSameSingle(a.Alpha, b.Alpha);
}

bool IsSameGradient(const TSVGGradientData& a, const TSVGGradientData& b) {
  size_t numbers = 0;
  if (a.FillerType == ftLinearGradient && b.FillerType == ftLinearGradient)
    numbers = 4;
  else if (a.FillerType == ftRadialGradient && b.FillerType == ftRadialGradient)
    numbers = 6;
  else
    return false;
  // Only the numbers the variant uses are compared, so leftovers in the last two floats of a
  // linear gradient cannot force a rebuild.
  for (size_t i = 0; i < numbers; ++i)
    if (!IsSameSingle(a.Values[i], b.Values[i])) return false;
  if (a.gradientUnits != b.gradientUnits || a.spreadMethod != b.spreadMethod) return false;
  if (!IsSameBounds(a.UserBounds, b.UserBounds)) return false;
  if (!IsSameTransform(a.gradientTransform, b.gradientTransform)) return false;
  // The sizes must match before the loop, which indexes both arrays with one counter.
  if (a.GradientArray.size() != b.GradientArray.size()) return false;
  for (size_t i = 0; i < a.GradientArray.size(); ++i) {
    const TSVGGradientStopData& sa = a.GradientArray[i];
    const TSVGGradientStopData& sb = b.GradientArray[i];
    if (!IsSameColor(sa.SVGColor, sb.SVGColor) || !IsSameSingle(sa.Offset, sb.Offset)) return false;
  }
  return true;
}

// ================================================================ canvas

TSVGCanvas::TSVGCanvas() = default;
// Defined here, where TBitmap is a complete type; the header only forward-declares it, and
// unique_ptr needs the full type to delete the bitmaps.
TSVGCanvas::~TSVGCanvas() = default;

void TSVGCanvas::SetSolidColor(TSVGDrawType DrawType, const TSVGColor& SVGColor) {
  const size_t i = Slot(DrawType);
  // Stored before the equality test, because the slot may be returning from another kind: after
  // red, a gradient and red again only the kind changes, and the paint object built for red serves
  // again.
  FFillerType[i] = ftSolidColor;
  if (IsSameColor(SVGColor, FSolidColorData[i])) return;
  FSolidColorData[i] = SVGColor;
  ChangeSolidColorFiller(DrawType);
}

void TSVGCanvas::SetGradient(TSVGDrawType DrawType, const TSVGGradientData& GradientData) {
  const size_t i = Slot(DrawType);
  FFillerType[i] = GradientData.FillerType;
  if (IsSameGradient(GradientData, FGradientData[i])) return;
  FGradientData[i] = GradientData;  // a copy: the stop array is the canvas's own
  if (GradientData.FillerType == ftLinearGradient)
    ChangeLinearGradientFiller(DrawType);
  else if (GradientData.FillerType == ftRadialGradient)
    ChangeRadialGradientFiller(DrawType);
}

void TSVGCanvas::SetPattern(TSVGDrawType DrawType, const TSVGPatternData& PatternData) {
  const size_t i = Slot(DrawType);
  FFillerType[i] = ftPattern;
  const TSVGPatternData& held = FPatternData[i];
  const bool sameBitmap = PatternData.Bitmap == held.Bitmap;
  if (sameBitmap && IsSameSingle(PatternData.x, held.x) && IsSameSingle(PatternData.y, held.y) &&
      IsSameSingle(PatternData.Width, held.Width) && IsSameSingle(PatternData.Height, held.Height))
    return;
  // The held bitmap goes only when another one replaces it: handing the
  // same bitmap in again with a new rectangle must not free it.
  if (!sameBitmap) FPatternBitmap[i].reset(PatternData.Bitmap);
  // After a replacement the old record still points to the freed bitmap, so the new record has to
  // be in place before ChangePatternFiller reads it.
  FPatternData[i] = PatternData;
  ChangePatternFiller(DrawType);
}

void TSVGCanvas::PaintPath(TSVGCanvasPath* Path, TSVGSpecificWord FillRule) {
  if (!Path) return;
  // FillPath receives only the outline, so the rule travels inside it and stays there after the
  // call. Filling comes first, which leaves the inner half of the stroke visible on top of the
  // fill.
  Path->FFillRule = FillRule;
  FillPath(*Path);
  StrokePath(*Path);
}

}  // namespace qb
