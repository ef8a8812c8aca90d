// A recording canvas for the document's painting tests: every fill and
// stroke that reaches the surface is written as one line with its paint, its
// transform and its outline, clips with their outlines, so tests read what a
// document paints without pixels. Images come from a tiny stand-in format,
// "IMG <width> <height>", so that image placement needs no decoder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corelib/qbCoreUtils.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StreamAdapter.h"
#include "render/RecordingCanvas.h"
#include "svg/document/qbSVGBase.h"
#include "svg/document/SVGTreeTestSupport.h"

namespace qb::test {

class TDocImage : public TSVGCanvasImage {
public:
  TDocImage(uint32_t w, uint32_t h) : FW(w), FH(h) {}
  uint32_t GetWidth() const override { return FW; }
  uint32_t GetHeight() const override { return FH; }

private:
  uint32_t FW, FH;
};

inline std::string ColorText(const TSVGColor& c) {
  return std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," + qbFloatToStr(c.Alpha);
}

class TDocCanvas : public TRecordingCanvas {
public:
  void SetClip(const TSVGCanvasPath& Path) override { Clip("SetClip", Path); }
  void IntersectClip(const TSVGCanvasPath& Path) override { Clip("IntersectClip", Path); }
  void SetStroke(const TSVGStrokeData& StrokeData) override {
    FStroke = StrokeData;
    TRecordingCanvas::SetStroke(StrokeData);
  }
  void DrawImage(const TSVGCanvasImage&, const TSingleBounds& r, float opacity) override {
    Painted.push_back("Image " + qbFloatToStr(r.X) + " " + qbFloatToStr(r.Y) + " " + qbFloatToStr(r.Width) + " " +
                      qbFloatToStr(r.Height) + " @" + qbFloatToStr(opacity));
  }
  void SetTransform(const TSVGTransform& Matrix) override {
    FMatrix = Matrix;
    TRecordingCanvas::SetTransform(Matrix);
  }

  // One line per fill, stroke, clip and image, in painting order.
  std::vector<std::string> Painted;

protected:
  void FillPath(TSVGCanvasPath& Path) override {
    TRecordingCanvas::FillPath(Path);
    Painted.push_back("Fill " + Paint(dtFill) + (Path.FFillRule == svg_evenodd ? " evenodd" : "") + " [" +
                      tmToStr(FMatrix) + "] " + Path.Log());
  }
  void StrokePath(TSVGCanvasPath& Path) override {
    TRecordingCanvas::StrokePath(Path);
    std::string dashes;
    for (float d : FStroke.Dash.Arr) dashes += " " + qbFloatToStr(d);
    Painted.push_back("Stroke " + Paint(dtStroke) + " w" + qbFloatToStr(FStroke.Width) +
                      (dashes.empty() ? "" : " dash" + dashes + " off " + qbFloatToStr(FStroke.Dash.Offset)) + " " +
                      Path.Log());
  }

private:
  std::string Paint(TSVGDrawType t) const {
    switch (FFillerType[Slot(t)]) {
      case ftSolidColor: return ColorText(FSolidColorData[Slot(t)]);
      case ftLinearGradient: return "linear";
      case ftRadialGradient: return "radial";
      case ftPattern: return "pattern";
    }
    return "?";
  }
  void Clip(const char* what, const TSVGCanvasPath& Path) {
    Calls.push_back(what);
    Painted.push_back(std::string(what) + (Path.FFillRule == svg_evenodd ? " evenodd" : "") + " [" +
                      tmToStr(FMatrix) + "] " + Path.Log());
  }
  TSVGStrokeData FStroke;
  TSVGTransform FMatrix = tmIdentity();
};

class TDocPath : public TRecordingPath {
public:
  std::unique_ptr<TSVGCanvasPath> Clone() const override {
    auto copy = std::make_unique<TDocPath>();
    copy->Figures = Figures;
    copy->FMatrix = FMatrix;
    copy->Radii = Radii;
    return copy;
  }
  void AddRectangle(float x, float y, float width, float height, float rx, float ry) override {
    TRecordingPath::AddRectangle(x, y, width, height, rx, ry);
    Radii.push_back({rx, ry});
  }
  using TRecordingPath::AddRectangle;
  std::vector<TSinglePoint> Radii;  // of each rectangle added
};

class TDocCanvasClass : public TRecordingCanvasClass {
public:
  static const TDocCanvasClass& Instance() {
    static const TDocCanvasClass instance;
    return instance;
  }
  std::unique_ptr<TSVGCanvas> Create(gdi::HDC) const override { return std::make_unique<TDocCanvas>(); }
  std::unique_ptr<TSVGCanvasPath> CreatePath() const override { return std::make_unique<TDocPath>(); }
  std::unique_ptr<TSVGCanvasImage> CreateImage(TStreamAdapter& SA) const override {
    char text[64] = {};
    uint32_t got = 0;
    SA.Read(text, sizeof text - 1, &got);
    unsigned w = 0, h = 0;
    if (std::sscanf(text, "IMG %u %u", &w, &h) != 2) return nullptr;
    return std::make_unique<TDocImage>(w, h);
  }
};

// The root of "<svg svgAttributes>body</svg>" on the recording canvas class,
// loaded twice (the second preparation sees the size attributes the first
// one read, as painting always does).
inline std::unique_ptr<TSVGRootObj> LoadDoc(const std::string& body, const std::string& svgAttributes = "") {
  auto root = std::make_unique<TSVGRootObj>(&TDocCanvasClass::Instance());
  root->LoadFromText("<svg xmlns=\"http://www.w3.org/2000/svg\" " + svgAttributes + ">" + body + "</svg>");
  root->Prepare();
  return root;
}

// What painting the document onto a fresh recording canvas paints.
inline std::vector<std::string> PaintDoc(TSVGRootObj& root) {
  root.Prepare();
  TDocCanvas canvas;
  root.CalculateMatrices();
  root.Paint(canvas);
  return canvas.Painted;
}

}  // namespace qb::test
