// A canvas back end for tests: outlines keep their figures as point lists,
// and the canvas records every call that reaches the back end as one line of
// text, so tests can check what the element tree and the paint selection ask
// of a surface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/qbSVGCanvas.h"

namespace qb::test {

class TRecordingPath : public TSVGCanvasPath {
public:
  // One point list per figure. Curves keep their control points unflattened, so Bounds() and
  // GetPathLength() work on these points rather than on the drawn curve.
  std::vector<std::vector<TSinglePoint>> Figures;

  std::unique_ptr<TSVGCanvasPath> Clone() const override;
  void Transform(const TSVGTransform& Matrix) override;
  TSingleBounds Bounds() const override;
  // The last two arguments are ignored: an arc is stored as the full ellipse in its box, so (0, 0,
  // 4, 2) gives centre (2, 1) and radii 2 and 1.
  void AddArc(float x, float y, float width, float height, float, float) override;
  void AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) override;
  void AddCircle(float cx, float cy, float r) override { AddEllipse(cx, cy, r, r); }
  void AddEllipse(float cx, float cy, float rx, float ry) override;
  void AddLine(float x1, float y1, float x2, float y2) override;
  void AddPath(const TSVGCanvasPath& addingPath, bool connect) override;
  void AddRectangle(float x, float y, float width, float height, float rx, float ry) override;
  // Adds no edge back to the start; it just makes the next segment begin a new figure, as
  // StartFigure() does.
  void CloseFigure() override { FOpen = false; }
  void StartFigure() override { FOpen = false; }
  std::string Log() const override;

  using TSVGCanvasPath::AddBezier;
  using TSVGCanvasPath::AddLine;
  using TSVGCanvasPath::AddRectangle;

private:
  std::vector<TSinglePoint>& Current();
  // True while the next segment may continue the last figure; Current() sets it.
  bool FOpen = false;
};

class TRecordingCanvas;

class TRecordingCanvasClass : public TSVGCanvasClass {
public:
  static const TRecordingCanvasClass& Instance();
  std::string_view ClassName() const override { return "TRecordingCanvas"; }
  // Class objects are told apart by address, so this has to return the shared base instance and
  // not a copy.
  const TSVGCanvasClass* ClassParent() const override { return &TSVGCanvasClass::Base(); }
  std::unique_ptr<TSVGCanvas> Create(gdi::HDC hdc) const override;
  std::unique_ptr<TSVGCanvasPath> CreatePath() const override { return std::make_unique<TRecordingPath>(); }
  float GetPathLength(const TSVGCanvasPath& Path) const override;
};

class TRecordingCanvas : public TSVGCanvas {
public:
  // Holds text such as SetStroke 2 or FillPath evenodd. Tests compare these strings literally, so
  // a changed format breaks their expectations.
  std::vector<std::string> Calls;

  const TSVGCanvasClass& ClassType() const override { return TRecordingCanvasClass::Instance(); }
  void SetTransform(const TSVGTransform& Matrix) override;
  // Not recorded, so a test may read the matrix back without adding to Calls.
  void GetTransform(TSVGTransform& Matrix) override { Matrix = FTransform; }
  void ResetTransform() override;
  void SetClip(const TSVGCanvasPath&) override { Calls.push_back("SetClip"); }
  void IntersectClip(const TSVGCanvasPath&) override { Calls.push_back("IntersectClip"); }
  void ResetClip() override { Calls.push_back("ResetClip"); }
  void SetStroke(const TSVGStrokeData& StrokeData) override;
  TSingleSize MeasureString(const std::string& st, const TSVGFontData& FontData, float& FontHeight) override;
  void DrawImage(const TSVGCanvasImage&, const TSingleBounds&, float) override { Calls.push_back("DrawImage"); }

protected:
  // The Change methods note that a paint is built. The base setters skip them when the paint
  // equals the one already held, which is what the reuse tests count.
  void ChangeSolidColorFiller(TSVGDrawType DrawType) override { Record("ChangeSolidColorFiller", DrawType); }
  void ChangeLinearGradientFiller(TSVGDrawType DrawType) override { Record("ChangeLinearGradientFiller", DrawType); }
  void ChangeRadialGradientFiller(TSVGDrawType DrawType) override { Record("ChangeRadialGradientFiller", DrawType); }
  void ChangePatternFiller(TSVGDrawType DrawType) override { Record("ChangePatternFiller", DrawType); }
  void StrokePath(TSVGCanvasPath&) override { Calls.push_back("StrokePath"); }
  void FillPath(TSVGCanvasPath& Path) override;

private:
  void Record(const char* name, TSVGDrawType DrawType);
  TSVGTransform FTransform = tmIdentity();
};

}  // namespace qb::test
