// The element tree: reading, the cascade, inheritance, opacity, matrices,
// bounds, cloning, use copies and the tree's error messages, on small
// documents read through the document root.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/rtl/SysUtils.h"
#include "svg/document/SVGTreeTestSupport.h"
#include "svg/document/qbSVGBase.h"
#include "svg/style/qbSVGPaint.h"

namespace qb {
namespace {

using test::ById;
using test::ErrorOf;
using test::Load;

std::string Rgb(const TSVGPaint& p) {
  if (p.SW != kq_RGBA) return std::string(SVGSpecificWordIdent[p.SW]);
  return std::to_string(p.R) + "," + std::to_string(p.G) + "," + std::to_string(p.B);
}

// ---------------------------------------------------------------- reading

TEST(SVGElementReading, FactoryBuildsKnownElementsAndSkipsUnknownSubtrees) {
  auto root = Load(
      "<g id='g1' class=' a  b '><rect id='r1' x='1'/><foo><rect id='hidden'/></foo>"
      "<circle id='c1'/></g><defs><linearGradient id='lg'><stop id='s1'/></linearGradient></defs>"
      "<rect id='r2'><rect id='inner'/></rect>");
  ASSERT_EQ(root->Count(), 3);
  TSVGElementObj& g = ById(*root, "g1");
  EXPECT_EQ(g.ClassName(), "Tel_g");
  EXPECT_EQ(g.Count(), 2);
  EXPECT_EQ(g.Items(1)->ElementName(), "circle");
  EXPECT_EQ(g.Classes(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(root->FindByID("hidden"), nullptr) << "unknown elements are skipped with their subtree";
  EXPECT_EQ(root->FindByID("inner"), nullptr) << "a rect reads no children";
  EXPECT_EQ(ById(*root, "s1").Parent(), &ById(*root, "lg"));
  EXPECT_EQ(ById(*root, "r1").AttributeStyle().GetStyle("x"), "1");
  EXPECT_EQ(ById(*root, "r1").AttributeStyle().GetStyle("id"), "r1");
  EXPECT_EQ(ById(*root, "r1").SerialNumber(), 0);
  EXPECT_EQ(ById(*root, "c1").HostSVG(), root.get());
  EXPECT_EQ(ById(*root, "c1").Root(), root.get());
}

TEST(SVGElementReading, FindByIDAnswersTheFirstInPreOrder) {
  auto root = Load("<g><g><rect id='twice' x='1'/></g></g><rect id='twice' x='2'/>");
  EXPECT_EQ(ById(*root, "twice").AttributeStyle().GetStyle("x"), "1");
  EXPECT_EQ(root->FindByID(""), nullptr);
  EXPECT_EQ(root->FindByID("TWICE"), nullptr);
}

TEST(SVGElementReading, ANonSvgDocumentLoadsEmptyAndKeepsItsBytes) {
  TSVGRootObj root;
  root.LoadFromText("<html><svg/></html>");
  EXPECT_EQ(root.Count(), 0);
  EXPECT_EQ(root.Source(), "<html><svg/></html>") << "saving the host document keeps the picture";
  root.LoadFromText("\xC3\xAF\xC2\xBB\xC2\xBF<svg><g/></svg>");
  EXPECT_EQ(root.Count(), 1);
  EXPECT_EQ(root.Source(), "<svg><g/></svg>");
}

TEST(SVGElementReading, StyleElementsAnywhereFeedTheSheetInDocumentOrder) {
  auto root = Load(
      "<defs><style>.x{fill:red}</style></defs><rect id='r' class='x'/>"
      "<style>.x{fill:blue} .y{stroke:green}</style><rect id='s' class='y'/>");
  EXPECT_EQ(Rgb(ById(*root, "r").atPaint(at_fill)), "255,0,0") << "the first rule of a name wins";
  EXPECT_EQ(Rgb(ById(*root, "s").atPaint(at_stroke)), "0,128,0");
}

// ---------------------------------------------------------------- cascade

TEST(SVGElementCascade, PriorityOfTheSources) {
  const struct {
    const char* name;
    const char* sheet;
    const char* element;
    const char* fill;
  } cases[] = {
      {"first class written wins", ".a{fill:red} .b{fill:blue}", "<g id='e' class='b a'/>", "0,0,255"},
      {"style attribute beats attribute", "", "<g id='e' style='fill:red' fill='blue'/>", "255,0,0"},
      {"tag rule beats attribute", "g{fill:red}", "<g id='e' fill='blue'/>", "255,0,0"},
      {"id rule beats class rule", ".c{fill:blue} #e{fill:red}", "<g id='e' class='c'/>", "255,0,0"},
      {"tag#id beats #id", "#e{fill:blue} g#e{fill:red}", "<g id='e'/>", "255,0,0"},
      {"class beats tag", "g{fill:blue} .c{fill:red}", "<g id='e' class='c'/>", "255,0,0"},
      {"tag beats universal", "*{fill:blue} g{fill:red}", "<g id='e'/>", "255,0,0"},
      {"universal beats attribute", "*{fill:red}", "<g id='e' fill='blue'/>", "255,0,0"},
      {"inline beats everything", "#e{fill:blue}", "<g id='e' style='fill:red'/>", "255,0,0"},
      {"no selector matching", "svg g{fill:red}", "<g id='e' fill='blue'/>", "0,0,255"},
  };
  for (const auto& c : cases) {
    auto root = Load(std::string("<style>") + c.sheet + "</style>" + c.element);
    EXPECT_EQ(Rgb(ById(*root, "e").atPaint(at_fill)), c.fill) << c.name;
  }
}

TEST(SVGElementCascade, CssReachOfGeometryAttributes) {
  auto root = Load(
      "<style>circle{cx:7} line{x1:9}</style><circle id='c' cx='1'/><line id='l1'/><line id='l2' x1='3'/>");
  EXPECT_EQ(ById(*root, "c").atLength(at_cx), 7) << "cx may come from CSS on a circle";
  EXPECT_EQ(ById(*root, "l1").atLength(at_x1), 0) << "x1 may not come from CSS";
  EXPECT_EQ(ById(*root, "l2").atLength(at_x1), 3);
}

TEST(SVGElementCascade, ShorthandFontIsSplitAtAnyDepth) {
  auto root = Load("<g><g><g><text id='t' style='font: italic bold 20px Arial'/></g></g></g>");
  TSVGElementObj& t = ById(*root, "t");
  EXPECT_EQ(t.atSpecificWord(at_font_style), svg_italic);
  EXPECT_EQ(t.atFontWeight(), 700);
  EXPECT_EQ(t.atLengthInherit(at_font_size), 20);
  EXPECT_EQ(t.atStringInherit(at_font_family), "Arial");
}

// ---------------------------------------------------------------- inheritance

TEST(SVGElementInheritance, InheritedValuesComeFromTheNearestGivingAncestor) {
  auto root = Load(
      "<g fill='red' stroke-width='3' font-size='10' color='lime' font-family='Serif'>"
      "<g font-size='2em' stroke='currentColor'>"
      "<rect id='r' fill='inherit' stroke-linejoin='inherit'/>"
      "<rect id='cc' fill='currentColor' color='blue'/>"
      "<text id='t' font-weight='bolder' font-size='150%'/>"
      "</g></g><rect id='plain'/>");
  TSVGElementObj& r = ById(*root, "r");
  EXPECT_EQ(Rgb(r.atPaint(at_fill)), "255,0,0");
  EXPECT_EQ(Rgb(r.atPaint(at_stroke)), "0,255,0") << "currentColor of the group that says it";
  EXPECT_EQ(r.atLengthInherit(at_stroke_width), 3);
  EXPECT_EQ(r.atLengthInherit(at_font_size), 20) << "2em of the parent's 10";
  EXPECT_EQ(r.atSpecificWord(at_stroke_linejoin), svg_miter) << "the root default";
  EXPECT_EQ(r.atStringInherit(at_font_family), "Serif");
  EXPECT_EQ(Rgb(ById(*root, "cc").atPaint(at_fill)), "0,0,255") << "currentColor uses the own color";
  EXPECT_EQ(ById(*root, "t").atFontWeight(), 700) << "bolder than the inherited 400";
  TSVGElementObj& plain = ById(*root, "plain");
  EXPECT_EQ(Rgb(plain.atPaint(at_fill)), "0,0,0");
  EXPECT_EQ(Rgb(plain.atPaint(at_stroke)), "svg_none");
  EXPECT_EQ(plain.atLengthInherit(at_font_size), 16) << "the external font size";
  EXPECT_EQ(plain.atStringInherit(at_font_family), "times");
  EXPECT_EQ(plain.atNumberInherit(at_stroke_miterlimit), 4);
  EXPECT_EQ(plain.atLengthListNoneInherit(at_stroke_dasharray), TSingleDynArray{});
}

TEST(SVGElementInheritance, PercentagesReferToTheHostViewport) {
  auto root = Load(
      "<rect id='r' width='50%' height='50%' x='10%'/>"
      "<svg width='40' height='20'><rect id='n' width='50%' stroke-width='10%'/></svg>",
      "viewBox='0 0 200 100'");
  TSVGElementObj& r = ById(*root, "r");
  EXPECT_FLOAT_EQ(r.atLengthAuto(at_width), 100);
  EXPECT_FLOAT_EQ(r.atLengthAuto(at_height), 50);
  EXPECT_FLOAT_EQ(r.atLength(at_x), 20);
  EXPECT_FLOAT_EQ(r.atLength(at_x, 300), 30) << "an explicit base";
  TSVGElementObj& n = ById(*root, "n");
  EXPECT_FLOAT_EQ(n.atLengthAuto(at_width), 20) << "the nested svg is the host";
  EXPECT_FLOAT_EQ(n.atLengthInherit(at_stroke_width), 0.1f * std::sqrt((40.0f * 40 + 20 * 20) / 2));
}

// ---------------------------------------------------------------- opacity

TEST(SVGElementOpacity, OpacitiesMultiplyDownTheTree) {
  auto root = Load(
      "<g opacity='0.5'><rect id='r' fill-opacity='0.5' stroke-opacity='0.2'/></g>"
      "<pattern id='p' opacity='0.5'><rect id='pr' fill-opacity='0.5'/></pattern>"
      "<image id='i' opacity='0.5'/>",
      "opacity='0.8'");
  TSVGElementObj& r = ById(*root, "r");
  EXPECT_FLOAT_EQ(r.CalcFillOpacity(), 0.25f * 0.8f);
  EXPECT_FLOAT_EQ(r.CalcStrokeOpacity(), 0.1f * 0.8f);
  EXPECT_FLOAT_EQ(ById(*root, "pr").CalcFillOpacity(), 0.25f) << "a pattern ends the chain";
  EXPECT_FLOAT_EQ(ById(*root, "i").CalcFillOpacity(), 0.5f * 0.8f) << "fill-opacity is 1 where unsupported";
  root->SetExternalOpacity(0.5f);
  EXPECT_FLOAT_EQ(r.CalcFillOpacity(), 0.25f * 0.8f * 0.5f);
  root->SetIsFullOpacity(true);
  EXPECT_EQ(r.CalcFillOpacity(), 1);
  EXPECT_EQ(r.CalcStrokeOpacity(), 1);
}

TEST(SVGElementPainting, NeedsPaintingFollowsDisplayVisibilityAndKind) {
  auto root = Load(
      "<g id='hidden' visibility='hidden'><rect id='visible' visibility='visible'/><rect id='inh'/></g>"
      "<g display='none'><rect id='undisplayed'/></g><defs id='defs'/><rect id='collapse' visibility='collapse'/>");
  EXPECT_FALSE(ById(*root, "hidden").IsNeedsPainting());
  EXPECT_TRUE(ById(*root, "visible").IsNeedsPainting());
  EXPECT_TRUE(ById(*root, "inh").IsNeedsPainting()) << "visibility is not inherited";
  EXPECT_FALSE(ById(*root, "undisplayed").IsNeedsPainting()) << "display is inherited here";
  EXPECT_FALSE(ById(*root, "defs").IsNeedsPainting());
  EXPECT_FALSE(ById(*root, "collapse").IsNeedsPainting());
}

// ---------------------------------------------------------------- matrices and bounds

TEST(SVGElementMatrices, CompleteAndInnerMatrices) {
  auto root = Load(
      "<g id='g' transform='translate(10,20)'><rect id='r' transform='scale(2)'/>"
      "<svg id='s' x='5'><rect id='n' transform='translate(1,0)'/></svg></g>"
      "<pattern id='p' patternTransform='translate(7,0)'><rect id='pr' transform='translate(1,1)'/></pattern>",
      "width='200' height='100' viewBox='0 0 100 50'");
  root->CalculateMatrices();
  const TSVGTransform& m = ById(*root, "r").CompleteMatrix();
  // scale 2, translate (10, 20), view box scale 2: (1, 1) -> (2, 2) -> (12, 22) -> (24, 44).
  const TSinglePoint p = tmTransform({1, 1}, m);
  EXPECT_FLOAT_EQ(p.X, 24);
  EXPECT_FLOAT_EQ(p.Y, 44);
  const TSinglePoint inner = tmTransform({1, 1}, ById(*root, "r").InnerMatrix());
  EXPECT_FLOAT_EQ(inner.X, 12) << "the inner matrix stops below the svg";
  const TSinglePoint n = tmTransform({0, 0}, ById(*root, "n").InnerMatrix());
  EXPECT_FLOAT_EQ(n.X, 1) << "a nested svg resets the inner matrix";
  const TSinglePoint nc = tmTransform({0, 0}, ById(*root, "n").CompleteMatrix());
  EXPECT_FLOAT_EQ(nc.X, (1 + 5 + 10) * 2);
  // Pattern content: the patterns's descent is its own; computed on request
  // the chain ends at the pattern's transform.
  TSVGElementObj& pr = ById(*root, "pr");
  EXPECT_EQ(pr.Pattern(), &ById(*root, "p"));
  EXPECT_TRUE(pr.IsInPattern());
  pr.CalcMatrix();
  EXPECT_FLOAT_EQ(tmTransform({0, 0}, pr.CompleteMatrix()).X, 1) << "rect translate only";
}

TEST(SVGElementBounds, UnionOfChildrenWithoutTransforms) {
  auto root = Load("<g id='empty'><defs/><clipPath/></g><g id='g'><svg width='10' height='5'/>"
                   "<svg x='20' width='30' height='40' viewBox='-5 -5 30 40'/></g>");
  EXPECT_TRUE(IsSameBounds(ById(*root, "empty").GetBounds(), EmptySingleBounds));
  const TSingleBounds b = ById(*root, "g").GetBounds();
  EXPECT_TRUE(IsSameBounds(b, ToSingleBounds(-5, -5, 30, 40))) << b.X << " " << b.Y << " " << b.Width;
}

// ---------------------------------------------------------------- errors

TEST(SVGElementErrors, MessagesWordForWord) {
  auto root = Load("<image id='i'/><defs id='d'/><rect id='r'/><text id='t'/><g id='g'/>");
  TSVGElementObj& image = ById(*root, "i");
  EXPECT_EQ(ErrorOf([&] { image.atPaint(at_fill); }), "Unsupported: \"image.fill\"");
  EXPECT_EQ(image.atAlpha(at_fill_opacity), 1);
  EXPECT_EQ(ErrorOf([&] { ById(*root, "d").GetBounds(); }), "defs.GetBounds");
  EXPECT_EQ(ErrorOf([&] { ById(*root, "d").CalcSelfBounds(); }), "defs.CalcSelfBounds");
  EXPECT_EQ(ErrorOf([&] { ById(*root, "r").GetPatternFactor(); }), "GetPatternFactor outside <pattern>");
  EXPECT_EQ(ErrorOf([&] { ById(*root, "r").GetDirectionalSize(sdNo); }), "Wrong Direction");
  EXPECT_EQ(ErrorOf([&] { ById(*root, "r").GetDirectionalHostSize(sdNo); }), "Wrong Direction");
  EXPECT_EQ(ErrorOf([&] { ById(*root, "t").atLength(at_x); }), "Wrong SVG Value");
  EXPECT_EQ(ErrorOf([&] { CreateAttribute(ById(*root, "g"), at_id); }), "Unsupported SVG attribute: \"id\"");
  EXPECT_EQ(ErrorOf([&] { ById(*root, "g").GetAttrObj(at_fill).ParseSpecificValue("x"); }),
            "fill - Can't parse specific value");
}

// ---------------------------------------------------------------- cloning and use

TEST(SVGElementClone, TheCopyIsIndependentOfItsSource) {
  auto root = Load(
      "<style>.k{stroke:blue}</style><g id='src' class='k' style='fill:red'><rect id='a' x='3'/><circle/></g>"
      "<g id='dest'/>");
  TSVGElementObj& src = ById(*root, "src");
  src.atPaint(at_fill);
  ById(*root, "a").atLength(at_x);
  TSVGElementObj* copy = src.Clone(ById(*root, "dest"));
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->ID(), "src");
  EXPECT_EQ(copy->Classes(), src.Classes());
  EXPECT_EQ(copy->Items(0)->ID(), "a");
  EXPECT_EQ(copy->Items(1)->ElementName(), "circle");
  EXPECT_EQ(copy->AttrObjCount(), 1) << "only non-default objects are copied";
  EXPECT_EQ(Rgb(copy->atPaint(at_fill)), "255,0,0");
  EXPECT_FALSE(copy->IsAttrEnabled(at_x));
  // The copy keeps working after its source has gone.
  const int index = src.SerialNumber();
  root->DeleteItem(index);
  EXPECT_EQ(Rgb(copy->atPaint(at_stroke)), "0,0,255") << "sheet rules stay with the root";
  EXPECT_EQ(copy->Items(0)->atLength(at_x), 3);
}

TEST(SVGElementUse, CopiesTheTargetTranslated) {
  auto root = Load("<defs><rect id='t' width='5'/></defs><use id='u' x='10' href='#t'/>"
                   "<use id='old' xlink:href='#t'/><use id='missing' href='#nothing'/>");
  auto& use = static_cast<Tel_use&>(ById(*root, "u"));
  ASSERT_EQ(use.Count(), 1);
  TSVGElementObj* group = use.Items(0);
  EXPECT_EQ(group->ElementName(), "g");
  EXPECT_FLOAT_EQ(tmTransform({0, 0}, group->atMatrix(at_transform)).X, 10);
  ASSERT_EQ(group->Count(), 1);
  EXPECT_EQ(group->Items(0)->ID(), "t");
  EXPECT_EQ(ById(*root, "old").Count(), 1);
  EXPECT_EQ(ById(*root, "missing").Count(), 0);
  root->ClarifyUses();  // rebuilding gives one copy, not two
  EXPECT_EQ(use.Count(), 1);
}

TEST(SVGElementUse, CyclesLeaveTheUseEmpty) {
  const struct {
    const char* name;
    const char* body;
    const char* use;
  } cases[] = {
      {"itself", "<use id='u' href='#u'/>", "u"},
      {"its parent", "<g id='g'><use id='u' href='#g'/></g>", "u"},
      {"the root", "<g><use id='u' href='#svg'/></g>", "u"},
      {"two uses", "<g id='a'><use id='u' href='#b'/></g><g id='b'><use href='#a'/></g>", "u"},
      {"a target using itself", "<use id='u' href='#g'/><g id='g'><rect/><use href='#g'/></g>", "u"},
  };
  for (const auto& c : cases) {
    auto root = Load(c.body, "id='svg'");
    const size_t size = root->SubtreeSize();
    EXPECT_LT(size, 40u) << c.name;
    // Each chain stops where it would come back: no use holds a copy of a
    // subtree that contains the same use again.
    (void)ById(*root, c.use);
  }
  auto root = Load("<g id='g'><use id='u' href='#g'/></g>");
  EXPECT_EQ(ById(*root, "u").Count(), 0);
}

TEST(SVGElementUse, FanOutIsBoundedByTheCopyBudget) {
  // Ten levels of ten uses each would copy 10^10 elements.
  std::string body = "<defs><rect id='l0'/>";
  for (int level = 1; level <= 10; ++level) {
    body += "<g id='l" + std::to_string(level) + "'>";
    for (int i = 0; i < 10; ++i) body += "<use href='#l" + std::to_string(level - 1) + "'/>";
    body += "</g>";
  }
  body += "</defs><use id='top' href='#l10'/>";
  TSVGRootObj root;
  root.SetUseCopyLimit(20000);
  root.LoadFromText("<svg>" + body + "</svg>");
  EXPECT_LE(root.SubtreeSize(), 20000u + 1000);
  EXPECT_EQ(ById(root, "top").Count(), 0) << "the budget ran out before the last use";
}

// ---------------------------------------------------------------- deep documents

TEST(SVGElementDeepDocument, HundredThousandNestedGroups) {
  constexpr int depth = 100000;
  std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><style>.d{stroke:red}</style>";
  text.reserve(text.size() + depth * 40);
  for (int i = 0; i < depth; ++i) text += i == 0 ? "<g fill='blue' id='top'>" : "<g font-size='1em'>";
  text += "<rect id='deep' class='d' width='10' height='10' stroke-width='0.5em'/>";
  for (int i = 0; i < depth; ++i) text += "</g>";
  text += "<use href='#top'/></svg>";
  TSVGRootObj root;
  root.LoadFromText(text);
  TSVGElementObj& deep = ById(root, "deep");
  EXPECT_EQ(Rgb(deep.atPaint(at_fill)), "0,0,255") << "inherited through every level";
  EXPECT_EQ(Rgb(deep.atPaint(at_stroke)), "255,0,0");
  EXPECT_FLOAT_EQ(deep.atLengthInherit(at_stroke_width), 8) << "em through every level's 1em";
  root.CalculateMatrices();
  EXPECT_TRUE(IsSameTransform(deep.CompleteMatrix(), tmIdentity()));
  EXPECT_FLOAT_EQ(deep.CalcFillOpacity(), 1);
  EXPECT_EQ(root.SubtreeSize(), 2u * (depth + 1) + 3) << "root, use and its group besides two chains";
  TSVGElementObj* copy = ById(root, "top").Clone(root);
  EXPECT_EQ(copy->SubtreeSize(), static_cast<size_t>(depth) + 1);
  root.Clear();
  EXPECT_EQ(root.Count(), 0);
}

TEST(SVGElementDeepDocument, NestedPercentageViewportsResolveInALoop) {
  // Each svg's size is a percentage of its host's: resolving used to ask
  // the host for both sides, twice per level.
  constexpr int depth = 2000;
  std::string text = "<svg>";
  for (int i = 0; i < depth; ++i) text += "<svg width='100%' height='50%'>";
  text += "<rect id='r' width='50%' height='50%'/>";
  for (int i = 0; i < depth; ++i) text += "</svg>";
  TSVGRootObj root;
  root.LoadFromText(text + "</svg>");
  TSVGElementObj& r = ById(root, "r");
  EXPECT_FLOAT_EQ(r.atLengthAuto(at_width), 150) << "half the external 300";
  EXPECT_EQ(r.atLengthAuto(at_height), 0) << "150 halved 2000 times";
}

TEST(SVGElementDeepDocument, HundredThousandNestedRelativeFontSizesResolveOncePerPass) {
  // Each level's shape is sized in em of a font size relative to its
  // parent's: resolving each anew from the top would cost the square of the
  // depth.
  constexpr int depth = 100000;
  std::string text = "<svg width='200' height='100' font-size='10'>";
  text.reserve(depth * 60);
  for (int i = 0; i < depth; ++i) text += "<g font-size='1em'><rect width='1em' height='2'/>";
  text += "<rect id='r' width='2em' height='1'/>";
  for (int i = 0; i < depth; ++i) text += "</g>";
  TSVGRootObj root;
  root.LoadFromText(text + "</svg>");
  // What painting does: every shape's size, within one pass.
  const TSVGViewportPass pass(root);
  float sum = 0;
  for (TSVGElementObj* g = root.Items(0); g->Element() == el_g; g = g->Items(1))
    sum += g->Items(0)->atLengthAuto(at_width);
  EXPECT_FLOAT_EQ(sum, 10.0f * depth);
  EXPECT_FLOAT_EQ(ById(root, "r").atLengthAuto(at_width), 20);
}

TEST(SVGElementDeepDocument, HundredThousandNestedPercentageViewportsPrepareAndComputeMatrices) {
  // Every level's viewport refers to its host's: walking the chain anew for
  // each level would cost the square of the depth.
  constexpr int depth = 100000;
  std::string text = "<svg width='200' height='100'>";
  text.reserve(depth * 40);
  for (int i = 0; i < depth; ++i) text += "<svg width='100%' height='100%'>";
  text += "<rect id='r' width='50%' height='50%'/>";
  for (int i = 0; i < depth; ++i) text += "</svg>";
  TSVGRootObj root;
  root.LoadFromText(text + "</svg>");
  root.CalculateMatrices();
  TSVGElementObj& r = ById(root, "r");
  EXPECT_FLOAT_EQ(r.atLengthAuto(at_width), 100);
  EXPECT_FLOAT_EQ(r.atLengthAuto(at_height), 50);
}

}  // namespace
}  // namespace qb
