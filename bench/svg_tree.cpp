// Reading, preparing and painting a generated SVG document of 100,000
// elements with a style sheet, classes, ids, inline styles and presentation
// attributes: elements per second for each stage, live heap bytes per
// element at the peak of each stage (a counting allocator; the document
// with everything the stages before made, not the bitmap painted on), and
// how many attribute objects exist after reading, after the cascade, after
// one query of "fill" on every element (they are made on first request
// only) and after painting.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "render/qbSVGGDIPCanvas.h"
#include "svg/document/qbSVGBase.h"
#include "svg/document/qbSVGHelpersXML.h"

// ---------------------------------------------------------------- counting allocator

namespace {
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

void Count(void* p) {
  if (!p) return;
  const int64_t now = gLive.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}
void Uncount(void* p) {
  if (p) gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}
}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}
void operator delete(void* p) noexcept {
  Uncount(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  Uncount(p);
  std::free(p);
}

namespace {

using namespace qb;

constexpr int kElements = 100000;

// 10,000 groups of nine shapes; 300 sheet rules by class, id and tag.
const std::string& Document() {
  static const std::string text = [] {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000' viewBox='0 0 1000 1000'>\n<style>\n";
    for (int i = 0; i < 100; ++i) s += ".c" + std::to_string(i) + " { fill: #" + std::to_string(100000 + i) + "; stroke-width: 2 }\n";
    for (int i = 0; i < 100; ++i) s += "#e" + std::to_string(i * 97) + " { stroke: red }\n";
    s += "rect { stroke: blue } circle { fill-opacity: 0.5 } * { stroke-linecap: round }\n</style>\n";
    int n = 2;  // svg and style
    for (int g = 0; n < kElements; ++g) {
      s += "<g id='g" + std::to_string(g) + "' transform='translate(" + std::to_string(g % 100) + ",1)' fill='green'>";
      ++n;
      for (int k = 0; k < 9 && n < kElements; ++k, ++n) {
        const std::string id = "e" + std::to_string(n);
        const std::string cls = " class='c" + std::to_string(n % 100) + (k % 2 ? " c" + std::to_string(k) : "") + "'";
        const std::string inl = k % 3 == 0 ? " style='fill:#123456; opacity: 0.9'" : "";
        if (k % 2)
          s += "<rect id='" + id + "'" + cls + inl + " x='" + std::to_string(k) + "' y='2' width='10%' height='5'/>";
        else
          s += "<circle id='" + id + "'" + cls + inl + " cx='5' cy='5' r='3' stroke-width='1'/>";
      }
      s += "</g>\n";
    }
    return s + "</svg>\n";
  }();
  return text;
}

struct TStageFigures {
  int64_t Elements = 0;
  int64_t Attributes = 0;
  int64_t PeakBytes = 0;
};

void Visit(TSVGElementObj& top, void (*f)(TSVGElementObj&)) {
  std::vector<TSVGElementObj*> stack{&top};
  while (!stack.empty()) {
    TSVGElementObj* e = stack.back();
    stack.pop_back();
    f(*e);
    for (int i = 0; i < e->Count(); ++i) stack.push_back(e->Items(i));
  }
}

// The stages on one root: read (parse and build the tree), prepare
// (cascade and the other passes), the first query of fill everywhere, and
// painting the prepared document.
enum class TStage { Read, Prepare, Query, Paint };

void BM_SVGTree(benchmark::State& state) {
  const auto stage = static_cast<TStage>(state.range(0));
  const std::string& text = Document();
  int64_t attributes = 0, peak = 0, elements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TBitmap> bitmap;
    if (stage == TStage::Paint) {
      bitmap = std::make_unique<TBitmap>(1000, 1000);
      bitmap->SetPixelFormat(pf32bit);
    }
    auto root = std::make_unique<TSVGRootObj>();
    // Painting needs outlines that a canvas draws: the GDI+ canvas builds them.
    if (stage == TStage::Paint) root->SetCanvasClass(&TSVGGDIPCanvasClass::Instance());
    auto document = std::make_unique<TkqSVGXMLDocument>();
    const int64_t base = gLive.load();
    gPeak.store(base);
    const int64_t attrBase = TSVGAttributeObj::LiveCount();
    if (stage != TStage::Read) {
      document->LoadFromXML(text);
      root->ReadIn(document->SVGRoot());
      document.reset();
      if (stage == TStage::Query || stage == TStage::Paint) root->Prepare();
      gPeak.store(gLive.load());
    }
    state.ResumeTiming();
    switch (stage) {
      case TStage::Read:
        document->LoadFromXML(text);
        root->ReadIn(document->SVGRoot());
        document.reset();
        break;
      case TStage::Prepare: root->Prepare(); break;
      case TStage::Query:
        Visit(*root, [](TSVGElementObj& e) {
          if (e.IsAttrEnabled(at_fill)) benchmark::DoNotOptimize(e.atPaint(at_fill));
        });
        break;
      case TStage::Paint: root->PaintTo(bitmap->Canvas().Handle()); break;
    }
    state.PauseTiming();
    attributes = TSVGAttributeObj::LiveCount() - attrBase;
    peak = gPeak.load() - base;
    elements = static_cast<int64_t>(root->SubtreeSize());
    root.reset();
    state.ResumeTiming();
  }
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["elements_per_s"] =
      benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["attribute_objects"] = static_cast<double>(attributes);
  state.counters["peak_bytes_per_element"] = static_cast<double>(peak) / static_cast<double>(elements);
}

BENCHMARK(BM_SVGTree)->Arg(0)->ArgName("read")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SVGTree)->Arg(1)->ArgName("prepare")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SVGTree)->Arg(2)->ArgName("first_fill_query")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SVGTree)->Arg(3)->ArgName("paint")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
