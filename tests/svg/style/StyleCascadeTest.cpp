// How the cascade reads a document's styling: class lists, the !important
// marker, and which pattern content reads bare lengths as bounding-box
// fractions.
#include <gtest/gtest.h>

#include <string>

#include "svg/document/SVGTreeTestSupport.h"
#include "svg/document/qbSVGBase.h"

namespace qb {
namespace {

using test::ById;
using test::Load;

std::string Rgb(const TSVGPaint& p) {
  return std::to_string(p.R) + "," + std::to_string(p.G) + "," + std::to_string(p.B);
}

TEST(StyleCascade, ClassListsSplitAtAnyWhiteSpace) {
  const struct {
    const char* classes;
    const char* fill;
  } cases[] = {
      // The first class written wins, so "m k" gives blue.
      {"m k", "0,0,255"},     {"m\tk", "0,0,255"}, {"m\r\nk", "0,0,255"},
      {"\n m \t", "0,0,255"}, {"k", "255,0,0"},   {"mk", "0,0,0"},
  };
  for (const auto& c : cases) {
    auto root = Load(std::string("<style>.k{fill:red} .m{fill:blue}</style><g id='e' class='") + c.classes + "'/>");
    EXPECT_EQ(Rgb(ById(*root, "e").atPaint(at_fill)), c.fill) << "'" << c.classes << "'";
  }
  auto root = Load("<g id='e' class='a\tb\nc'/>");
  EXPECT_EQ(ById(*root, "e").Classes(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StyleCascade, ImportantDeclarationsKeepTheirValue) {
  const struct {
    const char* markup;
    const char* fill;
  } cases[] = {
      {"<g id='e' style='fill: red !important'/>", "255,0,0"},
      {"<style>g{fill: lime !important}</style><g id='e'/>", "0,255,0"},
      // The order of the sources stays: the inline style still wins.
      {"<style>#e{fill: lime !important}</style><g id='e' style='fill:blue'/>", "0,0,255"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rgb(ById(*Load(c.markup), "e").atPaint(at_fill)), c.fill) << c.markup;
}

TEST(StyleCascade, PatternContentReadsFractionsOnlyWithoutAViewBox) {
  // Nothing reads the patterns' view boxes before the question is asked.
  auto root = Load(
      "<pattern id='a' patternContentUnits='objectBoundingBox'><rect id='ra' width='.5'/></pattern>"
      "<pattern id='b' patternContentUnits='objectBoundingBox' viewBox='0 0 10 10'><rect id='rb'/></pattern>"
      "<pattern id='c' style='viewBox: 0 0 1 1' patternContentUnits='objectBoundingBox'><rect id='rc'/></pattern>"
      "<pattern id='d' viewBox='0 0 10 10'><rect id='rd'/></pattern>");
  EXPECT_TRUE(ById(*root, "ra").IsForceLengthToPercent());
  EXPECT_FALSE(ById(*root, "rb").IsForceLengthToPercent());
  EXPECT_FALSE(ById(*root, "rd").IsForceLengthToPercent());
  // Asked again after the view box was read, the answer is the same.
  ById(*root, "b").atIsDefault(at_viewBox);
  EXPECT_FALSE(ById(*root, "rb").IsForceLengthToPercent());
}

}  // namespace
}  // namespace qb
