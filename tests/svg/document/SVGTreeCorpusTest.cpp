// Documents of the shared SVG corpus read into element trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/rtl/SysUtils.h"
#include "support/TestSupport.h"
#include "svg/document/qbSVGBase.h"

namespace qb {
namespace {

// Reads SVG files from a shared corpus into element trees and checks them, a few style documents
// closely and the whole resvg folder broadly. Each file's text is loaded into a root of its own,
// which must outlive the element pointers taken from it. The style test finds elements by id and
// compares classes, cascade and paints, while the sweep asks that a tree loads, calculates its
// matrices and isn't empty.
std::unique_ptr<TSVGRootObj> LoadFile(const std::filesystem::path& path) {
  auto root = std::make_unique<TSVGRootObj>();
  root->LoadFromText(test::ReadFileText(path));
  return root;
}

std::map<std::string, int> CountKinds(TSVGElementObj& top) {
  std::map<std::string, int> counts;
  // An explicit stack replaces recursion, so nesting depth doesn't use up the call stack. The
  // start element is counted too, hence the svg entry beside the two rects.
  std::vector<TSVGElementObj*> stack{&top};
  while (!stack.empty()) {
    TSVGElementObj* e = stack.back();
    stack.pop_back();
    ++counts[std::string(e->ElementName())];
    for (int i = 0; i < e->Count(); ++i) stack.push_back(e->Items(i));
  }
  return counts;
}

TEST(SVGTreeCorpus, StyleDocumentsGiveTheirElementsAndCascades) {
  QB_REQUIRE_CORPUS(dir, "svg/resvg/tests/structure/style");
  {
    auto root = LoadFile(dir / "resolve-order.svg");
    EXPECT_EQ(CountKinds(*root), (std::map<std::string, int>{{"svg", 1}, {"rect", 2}}));
    TSVGElementObj* rect = root->FindByID("rect1");
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->Classes(), std::vector<std::string>{"fil"});
    ASSERT_EQ(rect->StylesApplyingSequence().size(), 3u) << "inline, .fil, attributes";
    EXPECT_EQ(rect->StylesApplyingSequence()[1]->Name(), ".fil");
    const TSVGPaint fill = rect->atPaint(at_fill);
    // Named green is (0, 128, 0) and blue has no green part, so this one channel tells which rule
    // won.
    EXPECT_EQ(fill.G, 128) << "the style attribute's green beats the class's blue";
    EXPECT_EQ(root->FindByID("frame")->atPaint(at_fill).SW, svg_none);
    EXPECT_FLOAT_EQ(root->FindByID("frame")->atLengthAuto(at_width), 198);
  }
  for (const char* name : {"class-selector.svg", "style-after-usage.svg"}) {
    auto root = LoadFile(dir / name);
    const TSVGPaint fill = root->FindByID("rect1")->atPaint(at_fill);
    EXPECT_EQ(fill.SW, kq_RGBA) << name;
    EXPECT_EQ(fill.G, 128) << name;
  }
}

TEST(SVGTreeCorpus, EveryDocumentReadsAndPrepares) {
  QB_REQUIRE_CORPUS(dir, "svg/resvg/tests");
  int documents = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".svg") continue;
    ++documents;
    // Caught per document, so one that raises is reported with its path and the walk goes on.
    try {
      auto root = LoadFile(entry.path());
      root->CalculateMatrices();
      EXPECT_GT(root->SubtreeSize(), 0u);
    } catch (const Exception& e) {
      ADD_FAILURE() << entry.path() << ": " << e.Message();
    }
  }
  EXPECT_GT(documents, 400);
}

}  // namespace
}  // namespace qb
