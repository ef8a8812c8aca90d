// Reading path data of 100,000 to 10,000,000 numbers (lines, curves and
// arcs, relative and absolute) and building the outline through a counting
// outline: numbers per second for each size, and the bytes the segments take
// per number, so that linear time and bounded memory show in one table.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "svg/style/qbSVGPath.h"

namespace {

using namespace qb;

// One figure of 28 numbers: a move, lines, a cubic, a quadratic, an arc.
std::string PathText(int64_t numbers) {
  std::string d;
  d.reserve(static_cast<size_t>(numbers) * 4);
  for (int64_t n = 0; n < numbers; n += 28)
    d += "M1 2 l3.5-4 5 6 h7 v-8 c1 2 3 4 5 6 s1-2 3-4 q5 6 7 8 t1 1 a10 10 0 0110 10z ";
  return d;
}

class TCountingPath final : public TSVGCanvasPath {
public:
  size_t Calls = 0;
  std::unique_ptr<TSVGCanvasPath> Clone() const override { return std::make_unique<TCountingPath>(); }
  void Transform(const TSVGTransform&) override {}
  TSingleBounds Bounds() const override { return {}; }
  void AddArc(float, float, float, float, float, float) override {}
  void AddBezier(float, float, float, float, float, float, float, float) override { ++Calls; }
  void AddCircle(float, float, float) override {}
  void AddEllipse(float, float, float, float) override {}
  void AddLine(float, float, float, float) override { ++Calls; }
  void AddPath(const TSVGCanvasPath&, bool) override {}
  void AddRectangle(float, float, float, float, float, float) override {}
  void CloseFigure() override { ++Calls; }
  void StartFigure() override { ++Calls; }
  std::string Log() const override { return {}; }
};

void BM_ReadAndOutlinePathData(benchmark::State& state) {
  const std::string d = PathText(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    TSVGPathSegments segments;
    ReadPathData(d, segments);
    TCountingPath path;
    for (const TSVGPathSegment& s : segments) AddToPath(s, path);
    benchmark::DoNotOptimize(path.Calls);
    bytes = segments.capacity() * sizeof(TSVGPathSegment);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["segment_bytes_per_number"] = static_cast<double>(bytes) / static_cast<double>(state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadAndOutlinePathData)->RangeMultiplier(10)->Range(100000, 10000000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
