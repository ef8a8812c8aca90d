/*
 * Stands in for a real drawing surface: shapes become lists of points grouped into figures, and
 * canvas operations become strings appended to Calls in the order they arrive. The Add methods
 * take their target from Current(), which continues the open figure or starts one, depending on
 * FOpen. Closed shapes clear that flag before and after adding their points, so they stay apart
 * from their neighbours. Nothing is rasterised, so results are checked by comparing points and
 * text.
 */
#include "render/RecordingCanvas.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "corelib/qbCoreUtils.h"

namespace qb::test {

// The returned reference points into Figures, and starting another figure may reallocate that
// vector, so callers fetch it afresh for each figure.
std::vector<TSinglePoint>& TRecordingPath::Current() {
  if (!FOpen || Figures.empty()) Figures.emplace_back();
  FOpen = true;
  return Figures.back();
}

// The fill rule and the open flag are left out, so the copy's next segment begins a new figure
// even if the original's was still open.
std::unique_ptr<TSVGCanvasPath> TRecordingPath::Clone() const {
  auto copy = std::make_unique<TRecordingPath>();
  copy->Figures = Figures;
  copy->FMatrix = FMatrix;
  return copy;
}

void TRecordingPath::Transform(const TSVGTransform& Matrix) {
  for (auto& f : Figures)
    for (auto& p : f) p = tmTransform(p, Matrix);
}

TSingleBounds TRecordingPath::Bounds() const {
  TSinglePointDynArray all;
  for (const auto& f : Figures) all.insert(all.end(), f.begin(), f.end());
  return ToSingleBounds(ToSingleRect(all));
}

void TRecordingPath::AddArc(float x, float y, float width, float height, float, float) {
  AddEllipse(x + width / 2, y + height / 2, width / 2, height / 2);
}

void TRecordingPath::AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  auto& f = Current();
  for (TSinglePoint p : {TSinglePoint{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}}) f.push_back(p);
}

void TRecordingPath::AddEllipse(float cx, float cy, float rx, float ry) {
  FOpen = false;
  auto& f = Current();
  for (TSinglePoint p : {TSinglePoint{cx - rx, cy}, {cx, cy - ry}, {cx + rx, cy}, {cx, cy + ry}}) f.push_back(p);
  FOpen = false;
}

void TRecordingPath::AddLine(float x1, float y1, float x2, float y2) {
  auto& f = Current();
  // Both ends are stored even if the first repeats the previous end: (1 2)-(5 2) followed by (5
  // 2)-(5 8) gives four points.
  f.push_back({x1, y1});
  f.push_back({x2, y2});
}

void TRecordingPath::AddPath(const TSVGCanvasPath& addingPath, bool connect) {
  const auto& other = static_cast<const TRecordingPath&>(addingPath);
  for (size_t i = 0; i < other.Figures.size(); ++i) {
    // With connect, the first added figure joins the open one; later figures stay separate.
    if (i > 0 || !connect) FOpen = false;
    auto& f = Current();
    f.insert(f.end(), other.Figures[i].begin(), other.Figures[i].end());
  }
  FOpen = false;
}

void TRecordingPath::AddRectangle(float x, float y, float width, float height, float, float) {
  FOpen = false;
  auto& f = Current();
  for (TSinglePoint p : {TSinglePoint{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}) f.push_back(p);
  FOpen = false;
}

std::string TRecordingPath::Log() const {
  size_t n = 0;
  for (const auto& f : Figures) n += f.size();
  std::string s = std::to_string(n) + ": ";
  for (const auto& f : Figures)
    for (const auto& p : f) s += "(" + qbFloatToStr(p.X) + " " + qbFloatToStr(p.Y) + ") ";
  return s;
}

const TRecordingCanvasClass& TRecordingCanvasClass::Instance() {
  static const TRecordingCanvasClass instance;
  return instance;
}

std::unique_ptr<TSVGCanvas> TRecordingCanvasClass::Create(gdi::HDC) const {
  return std::make_unique<TRecordingCanvas>();
}

// Sums the distances between stored neighbours, without a closing edge: a 3 by 4 rectangle gives 3
// + 4 + 3 = 10.
float TRecordingCanvasClass::GetPathLength(const TSVGCanvasPath& Path) const {
  float length = 0;
  for (const auto& f : static_cast<const TRecordingPath&>(Path).Figures)
    for (size_t i = 1; i < f.size(); ++i) length += std::hypot(f[i].X - f[i - 1].X, f[i].Y - f[i - 1].Y);
  return length;
}

void TRecordingCanvas::Record(const char* name, TSVGDrawType DrawType) {
  Calls.push_back(std::string(name) + (DrawType == dtFill ? "(fill)" : "(stroke)"));
}

void TRecordingCanvas::SetTransform(const TSVGTransform& Matrix) {
  FTransform = Matrix;
  Calls.push_back("SetTransform " + tmToStr(Matrix));
}

void TRecordingCanvas::ResetTransform() {
  FTransform = tmIdentity();
  Calls.push_back("ResetTransform");
}

void TRecordingCanvas::SetStroke(const TSVGStrokeData& StrokeData) {
  Calls.push_back("SetStroke " + qbFloatToStr(StrokeData.Width));
}

// Metrics that depend on no installed font: size 10 and three bytes give width 15, height 10 and
// FontHeight 8.
TSingleSize TRecordingCanvas::MeasureString(const std::string& st, const TSVGFontData& FontData, float& FontHeight) {
  FontHeight = FontData.Size * 0.8f;
  return {FontData.Size * 0.5f * static_cast<float>(st.size()), FontData.Size};
}

void TRecordingCanvas::FillPath(TSVGCanvasPath& Path) {
  Calls.push_back(Path.FFillRule == svg_evenodd ? "FillPath evenodd" : "FillPath nonzero");
}

}  // namespace qb::test
