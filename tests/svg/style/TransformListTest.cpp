// Transform lists: reading into functions with raw lengths and directions,
// the two-phase resolution, and the matrix of a list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "support/TestSupport.h"
#include "svg/style/qbCSSTransform.h"

namespace qb {
namespace {

void ExpectMatrix(const TSVGTransform& m, const TSVGTransform& expected, const std::string& text) {
  EXPECT_TRUE(IsSameTransform(m, expected)) << "'" << text << "' gives " << tmToStr(m) << ", not " << tmToStr(expected);
}

TEST(TransformList, MatrixOfEachFunction) {
  struct Case {
    const char* Text;
    TSVGTransform Expected;
  } cases[] = {
      {"", tmIdentity()},
      {"   ", tmIdentity()},
      {"matrix(1 2 3 4 5 6)", tmMatrix(1, 2, 3, 4, 5, 6)},
      {"rotate(90)", tmMatrix(0, 1, -1, 0, 0, 0)},
      {"rotate(100grad)", tmMatrix(0, 1, -1, 0, 0, 0)},
      {"rotate(0.25turn)", tmMatrix(0, 1, -1, 0, 0, 0)},
      {"rotate(90, 10, 10)", tmMatrix(0, 1, -1, 0, 20, 0)},
      {"scale(2)", tmScaling(2)},
      {"scale(2 3)", tmScaling(2, 3)},
      {"scale(2,3)", tmScaling(2, 3)},
      {"scaleX(2)", tmScalingX(2)},
      {"scaleY(2)", tmScalingY(2)},
      {"skewX(45)", tmMatrix(1, 0, 1, 1, 0, 0)},
      {"skewY(45)", tmMatrix(1, 1, 0, 1, 0, 0)},
      {"skew(45)", tmMatrix(1, 0, 1, 1, 0, 0)},
      {"skew(0, 45deg)", tmMatrix(1, 1, 0, 1, 0, 0)},
      {"translate(5)", tmTranslation(5, 0)},
      {"translate(1in 2)", tmTranslation(96, 2)},
      {"translate(10-20)", tmTranslation(10, -20)},
      {"translateX(5)", tmTranslation(5, 0)},
      {"translateY(5)", tmTranslation(0, 5)},
      {"translate(10) scale(2)", tmMatrix(2, 0, 0, 2, 10, 0)},
      {"  translate( 10 ,\n 20 )\tscale(2)  ", tmMatrix(2, 0, 0, 2, 10, 20)},
  };
  for (const Case& c : cases) ExpectMatrix(TCSSSVGTransformList(c.Text).GetMatrix(), c.Expected, c.Text);
  // The last function applies first.
  const TSVGTransform m = TCSSSVGTransformList("translate(10) scale(2)").GetMatrix();
  EXPECT_TRUE(IsSameSinglePoint(tmTransform({1, 1}, m), {12, 2}));
  EXPECT_TRUE(IsSameSinglePoint(tmTransform({10, 10}, TCSSSVGTransformList("rotate(33 10 10)").GetMatrix()), {10, 10}));
}

// A function with a count of values it does not take, or an unknown name, is
// dropped; a missing parenthesis ends the reading.
TEST(TransformList, MalformedFunctionsAreDropped) {
  struct Case {
    const char* Text;
    int Count;
    TSVGTransform Expected;
  } cases[] = {
      {"matrix(1 0 0 1 5)", 0, tmIdentity()},
      {"rotate(1 2)", 0, tmIdentity()},
      {"scale(1 2 3)", 0, tmIdentity()},
      {"scale()", 0, tmIdentity()},
      {"foo(1) scale(2)", 1, tmScaling(2)},
      {"unknown(1)", 0, tmIdentity()},
      {"Scale(2)", 0, tmIdentity()},
      {"scale(2) translate(5", 1, tmScaling(2)},
      {"scale 2", 0, tmIdentity()},
      {")translate(1)(", 0, tmIdentity()},
      {"translate(x)", 1, tmIdentity()},
      {"((((", 0, tmIdentity()},
  };
  for (const Case& c : cases) {
    const TCSSSVGTransformList list(c.Text);
    EXPECT_EQ(list.Count(), c.Count) << c.Text;
    ExpectMatrix(list.GetMatrix(), c.Expected, c.Text);
  }
}

// As the SVG transform grammar allows: commas between functions, blanks
// between a name and its "(".
TEST(TransformList, CommasBetweenFunctionsAndBlanksBeforeParenthesis) {
  struct Case {
    const char* Text;
    TSVGTransform Expected;
  } cases[] = {
      {"translate(5),scale(2)", tmMatrix(2, 0, 0, 2, 5, 0)},
      {"translate(5) , scale(2)", tmMatrix(2, 0, 0, 2, 5, 0)},
      {"translate (5)", tmTranslation(5)},
      {"translate\t(5) scale\n(2)", tmMatrix(2, 0, 0, 2, 5, 0)},
  };
  for (const Case& c : cases) ExpectMatrix(TCSSSVGTransformList(c.Text).GetMatrix(), c.Expected, c.Text);
}

TEST(TransformList, RawValuesCarryUnitsAndDirections) {
  const TCSSSVGTransformList list("rotate(45 50% 2em) scale(3) translate(10%) matrix(1 0 0 1 5 6)");
  TSVGLengthArray raw;
  TSVGDirectionArray dirs;
  list.GetRawData(raw, dirs);
  const TSVGLengthArray expectedRaw{{45, suNone}, {50, suPercent}, {2, suEM},  {3, suNone},  {3, suNone},
                                    {10, suPercent}, {0, suNone},  {1, suNone}, {0, suNone},  {0, suNone},
                                    {1, suNone},  {5, suNone},     {6, suNone}};
  const TSVGDirectionArray expectedDirs{sdNo, sdHorizontal, sdVertical, sdHorizontal, sdVertical,
                                        sdHorizontal, sdVertical, sdNo, sdNo, sdNo, sdNo, sdHorizontal, sdVertical};
  EXPECT_EQ(raw, expectedRaw);
  EXPECT_EQ(dirs, expectedDirs);
}

// The attribute object resolves raw values (here: 10% of a 200-wide viewport)
// and hands them back; evaluating again with other numbers overwrites them.
TEST(TransformList, ResolvedNumbersDecideTheMatrix) {
  TCSSSVGTransformList list("translate(10%, 0) skewX(0)");
  list.SetData({20, 0, 45});
  ExpectMatrix(list.GetMatrix(), tmMultiply(tmSkewingX(1), tmTranslation(20, 0)), "resolved");
  list.SetData({40, 5, 0});
  ExpectMatrix(list.GetMatrix(), tmTranslation(40, 5), "resolved again");
  list.SetData({1});  // numbers missing at the end keep their values
  ExpectMatrix(list.GetMatrix(), tmTranslation(1, 5), "short data");

  // Copies take the raw values, not the resolved ones.
  const auto copy = list.CloneItem(0);
  EXPECT_EQ(copy->Func(), tf_translate);
  ExpectMatrix(copy->GetMatrix(), tmTranslation(10, 0), "copy");
}

TEST(TransformList, SetTransformAppendsAMatrix) {
  const TSVGTransform m = tmMatrix(1, 2, 3, 4, 5, 6);
  TCSSSVGTransformList empty;
  empty.SetTransform(m);
  ExpectMatrix(empty.GetMatrix(), m, "SetTransform");
  TCSSSVGTransformList list("scale(2)");
  list.SetTransform(tmTranslation(1, 1));
  ExpectMatrix(list.GetMatrix(), tmMultiply(tmTranslation(1, 1), tmScaling(2)), "appended");
  EXPECT_EQ(list.Items(1).Direction().size(), 6u);
}

// Every transform attribute of the SVG corpus reads into as many functions as
// it names (the corpus has no malformed lists, but writes them in many ways).
TEST(TransformList, CorpusAttributesReadCompletely) {
  QB_REQUIRE_CORPUS(dir, "svg");
  const std::regex attribute(R"re((?:transform|gradientTransform|patternTransform)="([^"]*)")re");
  size_t lists = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".svg") continue;
    const std::string text = test::ReadFileText(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it) {
      const std::string value = (*it)[1];
      const TCSSSVGTransformList list(value);
      EXPECT_EQ(list.Count(), std::count(value.begin(), value.end(), '(')) << entry.path() << ": " << value;
      ++lists;
    }
  }
  EXPECT_GT(lists, 30u);
}

}  // namespace
}  // namespace qb
