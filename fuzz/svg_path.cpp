// Fuzz target: path data. The input is read whole and piece by piece
// between double quotes (the "d" values of an SVG file), and every segment
// is added to an outline that checks what reaches it: finite points only,
// and never more cubic pieces than four per arc.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "svg_values.h"

#include "svg/style/qbSVGPath.h"

using namespace qb;

namespace {

// Counts what is added and traps on a point that is not finite.
class TCheckingPath final : public TSVGCanvasPath {
public:
  size_t Pieces = 0;

  std::unique_ptr<TSVGCanvasPath> Clone() const override { return std::make_unique<TCheckingPath>(); }
  void Transform(const TSVGTransform&) override {}
  TSingleBounds Bounds() const override { return {}; }
  void AddArc(float, float, float, float, float, float) override {}
  void AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) override {
    Check({x1, y1, x2, y2, x3, y3, x4, y4});
    ++Pieces;
  }
  void AddCircle(float, float, float) override {}
  void AddEllipse(float, float, float, float) override {}
  void AddLine(float x1, float y1, float x2, float y2) override { Check({x1, y1, x2, y2}); }
  void AddPath(const TSVGCanvasPath&, bool) override {}
  void AddRectangle(float, float, float, float, float, float) override {}
  void CloseFigure() override {}
  void StartFigure() override {}
  std::string Log() const override { return {}; }

private:
  static void Check(std::initializer_list<float> values) {
    for (const float v : values)
      if (!std::isfinite(v)) __builtin_trap();
  }
};

void ReadPath(std::string_view text) {
  TSVGPathSegments segments;
  ReadPathData(text, segments);
  if (segments.size() > text.size() + 1) __builtin_trap();  // at most one segment per character
  TCheckingPath path;
  for (const TSVGPathSegment& s : segments) {
    const size_t before = path.Pieces;
    AddToPath(s, path);
    if (path.Pieces - before > 4) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadWholeAndQuotedPieces(data, size, ReadPath);
  return 0;
}
