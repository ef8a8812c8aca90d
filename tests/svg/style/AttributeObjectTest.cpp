// Typed attribute objects: defaults per element kind, accepted keywords,
// root defaults, length resolution, the special classes, reading from a
// declaration block, copying, and that objects are made only on request.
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

// None of the elements sets a geometry attribute, so each answer is the default for its kind. The
// same attribute can differ by kind: cx is 0 on a circle but a percentage on a radialGradient.
TEST(SVGAttributeDefaults, LengthDefaultsDependOnTheElementKind) {
  auto root = Load(
      "<rect id='rect'/><circle id='circle'/><ellipse id='ellipse'/><line id='line'/>"
      "<radialGradient id='rg'/><linearGradient id='lg'/>",
      "width='200' height='100'");
  const struct {
    const char* id;
    TSVGAttribute a;
    // The length after percentages are resolved in the 200 x 100 viewport: cx at 100 is half the
    // width, and x2 at 200 is the full width. It is not compared for at_r.
    float value;
    bool percent;
  } cases[] = {
      {"rect", at_x, 0, false},        {"circle", at_cx, 0, false}, {"ellipse", at_cy, 0, false},
      {"circle", at_r, 0, false},      {"rg", at_cx, 100, true},    {"rg", at_r, 0, true},
      {"rg", at_fx, 100, true},        {"rg", at_fr, 0, false},     {"line", at_x2, 0, false},
      {"lg", at_x2, 200, true},        {"lg", at_y1, 0, true},
  };
  for (const auto& c : cases) {
    TSVGElementObj& e = ById(*root, c.id);
    EXPECT_EQ(e.atIsPercent(c.a), c.percent) << c.id << " " << SVGAttribute[c.a].Name;
    EXPECT_TRUE(e.atIsDefault(c.a));
    // A percentage radius refers to the diagonal, not to one side, so r is left out here and the
    // gradient's radius is worked out after the loop: sqrt((200² + 100²) / 2) is about 158.1, and
    // half of that about 79.1.
    if (c.a != at_r) {
      EXPECT_FLOAT_EQ(e.atLength(c.a), c.value) << c.id << " " << SVGAttribute[c.a].Name;
    }
  }
  // A gradient's percentage refers to the element painted with it, without
  // one to the viewport: r 50% of the diagonal.
  EXPECT_FLOAT_EQ(ById(*root, "rg").atLength(at_r), 0.5f * std::sqrt((200.0f * 200 + 100 * 100) / 2));
}

// Each row loads its own document with one text element directly below the root. A word the
// attribute does not accept is dropped, and the answer then comes from the default, which for
// inherited attributes means the root's value.
TEST(SVGAttributeKeywords, OnlyAcceptedWordsAreTaken) {
  const struct {
    const char* markup;
    TSVGAttribute a;
    TSVGSpecificWord expected;
  } cases[] = {
      {"stroke-linejoin='bevel'", at_stroke_linejoin, svg_bevel},
      {"stroke-linejoin='miter-clip'", at_stroke_linejoin, svg_miter_clip},
      {"stroke-linejoin='foo'", at_stroke_linejoin, svg_miter},  // inherit, then the root's miter
      {"stroke-linecap='Round'", at_stroke_linecap, svg_butt},    // exact comparison
      {"visibility='inherit'", at_visibility, svg_visible},
      {"dominant-baseline='text-bottom'", at_dominant_baseline, svg_auto},
      {"dominant-baseline='hanging'", at_dominant_baseline, svg_hanging},
      {"fill-rule='evenodd'", at_fill_rule, svg_evenodd},
      {"clip-rule='inherit'", at_clip_rule, svg_nonzero},
      {"font-style='oblique'", at_font_style, svg_oblique},
      {"text-anchor='middle'", at_text_anchor, svg_middle},
      {"display='block'", at_display, kq_noMater},
  };
  for (const auto& c : cases) {
    auto root = Load(std::string("<text id='e' ") + c.markup + "/>");
    // The identifiers are compared rather than the enumerators, so a failure prints readable names
    // instead of numbers.
    EXPECT_EQ(SVGSpecificWordIdent[ById(*root, "e").atSpecificWord(c.a)], SVGSpecificWordIdent[c.expected])
        << c.markup;
  }
  auto root = Load("<linearGradient id='g' spreadMethod='reflect' gradientUnits='userSpaceOnUse'/>"
                   "<clipPath id='c' clipPathUnits='objectBoundingBox'/>");
  EXPECT_EQ(ById(*root, "g").atSpecificWord(at_spreadMethod), svg_reflect);
  EXPECT_EQ(ById(*root, "g").atSpecificWord(at_gradientUnits), svg_userSpaceOnUse);
  EXPECT_EQ(ById(*root, "c").atSpecificWord(at_clipPathUnits), svg_objectBoundingBox);
}

// The root, the group and the texts form a chain for relative weights: each bolder or lighter
// starts from the weight of the parent. The root has no parent and starts from the default of 400.
TEST(SVGAttributeSpecialClasses, DashesMiterLimitDecorationsAndWeights) {
  auto root = Load(
      "<g font-weight='300'><text id='odd' stroke-dasharray='5' stroke-miterlimit='0.5' text-decoration='underline'"
      " font-weight='bolder'/><text id='none' stroke-dasharray='none' text-decoration='inherit'"
      " font-weight='lighter'/><text id='three' stroke-dasharray='5,3 2'/></g>",
      "font-weight='bolder' stroke-miterlimit='inherit'");
  TSVGElementObj& odd = ById(*root, "odd");
  // A list with an odd number of dashes is repeated once to make it even: 5 becomes 5 5, and the
  // three values of the next check become six. Commas and spaces both separate values.
  EXPECT_EQ(odd.atLengthListNoneInherit(at_stroke_dasharray), (TSingleDynArray{5, 5}));
  EXPECT_EQ(ById(*root, "three").atLengthListNoneInherit(at_stroke_dasharray), (TSingleDynArray{5, 3, 2, 5, 3, 2}));
  EXPECT_EQ(ById(*root, "none").atLengthListNoneInherit(at_stroke_dasharray), TSingleDynArray{});
  // The value 0.5 is raised to 1, the smallest miter limit.
  EXPECT_EQ(odd.atNumberInherit(at_stroke_miterlimit), 1);
  // On the root, inherit has no parent to ask, so the default of 4 answers.
  EXPECT_EQ(root->atNumberInherit(at_stroke_miterlimit), 4);
  EXPECT_EQ(odd.atSpecificWordSet(at_text_decoration), TSVGSpecificWordSet(svg_underline));
  // Neither the group nor the root sets a decoration, so inherit ends in the empty set.
  EXPECT_TRUE(ById(*root, "none").atSpecificWordSet(at_text_decoration).IsEmpty());
  EXPECT_EQ(root->atFontWeight(), 700) << "bolder than the root default 400";
  EXPECT_EQ(odd.atFontWeight(), 400) << "bolder than the group's 300";
  EXPECT_EQ(ById(*root, "none").atFontWeight(), 300) << "lighter than 300 stays 300";
}

TEST(SVGAttributeLengths, UnitsPercentagesAndAuto) {
  auto root = Load(
      "<rect id='r' x='50%' y='2em' width='auto' height='1in' font-size='10'/>"
      "<text id='t' font-size='10' dx='1em 2 50%' x='3'/><svg id='s'/>",
      "width='200' height='100'");
  TSVGElementObj& r = ById(*root, "r");
  // The second argument is the length a percentage refers to. Without it, as in the next check,
  // the direction of the attribute picks the side of the viewport; for x that is the width, also
  // 200.
  EXPECT_FLOAT_EQ(r.atLength(at_x, 200), 100);
  EXPECT_FLOAT_EQ(r.atLength(at_x), 100) << "half the viewport width";
  // 2em at the element's own font size of 10.
  EXPECT_FLOAT_EQ(r.atLength(at_y), 20);
  // One inch is 96 user units.
  EXPECT_FLOAT_EQ(r.atLengthAuto(at_height), 96);
  // On a rect, auto reads as 0. Setting a number replaces auto, and from then on the attribute no
  // longer counts as default.
  EXPECT_EQ(r.atLengthAuto(at_width), 0);
  r.atSetLengthAuto(at_width, 30);
  EXPECT_EQ(r.atLengthAuto(at_width), 30);
  EXPECT_FALSE(r.IsAttrDefault(at_width));
  // Each entry is resolved by its own unit: 1em is 10, 2 stays as it is, and 50% of the viewport
  // width is 100.
  EXPECT_EQ(ById(*root, "t").atLengthList(at_dx), (TSingleDynArray{10, 2, 100}));
  EXPECT_EQ(ById(*root, "t").atLengthList(at_x), (TSingleDynArray{3}));
  EXPECT_FLOAT_EQ(ById(*root, "s").atLengthAuto(at_width), 200) << "an svg's auto width is 100%";
  EXPECT_FLOAT_EQ(root->atLengthAuto(at_width), 200);
}

// An em inside font-size cannot refer to the element's own size, which is still being worked out,
// so it takes the parent's: 1.5 x 20 = 30.
TEST(SVGAttributeLengths, FontSizeEmRefersToTheParent) {
  auto root = Load("<g font-size='20'><g id='a' font-size='1.5em'><text id='b' font-size='50%'/></g></g>"
                   "<text id='c' font-size='inherit'/>");
  EXPECT_FLOAT_EQ(ById(*root, "a").atLengthInherit(at_font_size), 30);
  // Supplies the font size from outside the document; the text below the root then reaches it
  // through inherit.
  root->SetExternalFontSize(12);
  EXPECT_FLOAT_EQ(ById(*root, "c").atLengthInherit(at_font_size), 12);
}

TEST(SVGAttributeTransforms, PercentagesInTransformsUseTheirDirection) {
  auto root = Load("<g id='t' transform='translate(10%, 0)'/><g id='r' transform='rotate(50%)'/>"
                   "<g id='bad' transform='nonsense(3)'/>",
                   "width='200' height='100'");
  // translate's first argument is horizontal, so 10% of the width 200 moves the origin to x = 20.
  EXPECT_FLOAT_EQ(tmTransform({0, 0}, ById(*root, "t").atMatrix(at_transform)).X, 20);
  // An angle has no direction that a percentage could refer to. Loading accepts the markup; the
  // error comes when the matrix is asked for.
  EXPECT_EQ(ErrorOf([&] { ById(*root, "r").atMatrix(at_transform); }), "Wrong Direction");
  // An unknown function is no error: the matrix stays the identity.
  EXPECT_TRUE(IsSameTransform(ById(*root, "bad").atMatrix(at_transform), tmIdentity()));
}

TEST(SVGAttributeReading, FoundValuesCountEvenWhenUnreadable) {
  auto root = Load("<rect id='r'/>");
  // The rect has no fill in its markup, so the object starts at its default. The three blocks are
  // read into this same object one after another, and each check builds on the state left by the
  // one before.
  TSVGAttributeObj& fill = ById(*root, "r").GetAttrObj(at_fill);
  TkqCSSStyle empty, nonsense, red;
  empty.SetValuesFromText("stroke: red");
  // The result tells whether the block declares the property, not whether its value could be
  // understood. A block without fill leaves the object at its default, while "fill: nonsense"
  // returns true and ends the default state.
  EXPECT_FALSE(fill.IsCanReadSVGValue(empty));
  EXPECT_TRUE(fill.IsDefault());
  nonsense.SetValuesFromText("fill: nonsense");
  EXPECT_TRUE(fill.IsCanReadSVGValue(nonsense));
  EXPECT_FALSE(fill.IsDefault());
  EXPECT_EQ(fill.GetPaint().SW, svg_inherit) << "the paint keeps its previous value";
  red.SetValuesFromText("fill: red");
  EXPECT_TRUE(fill.IsCanReadSVGValue(red));
  EXPECT_EQ(fill.GetPaint().R, 255);
}

// A plain href wins when both are given; xlink:href is read when href is absent.
TEST(SVGAttributeReading, HrefFallsBackToXlink) {
  auto root = Load("<use id='a' xlink:href='#x'/><use id='b' href='#y' xlink:href='#x'/>");
  EXPECT_EQ(ById(*root, "a").atString(at_href), "#x");
  EXPECT_EQ(ById(*root, "b").atString(at_href), "#y");
}

TEST(SVGAttributeCopies, AssignCopiesTheValueOfTheKind) {
  auto root = Load("<g id='g' transform='scale(2)' fill='#102030' stroke-dasharray='1 2'/><g id='h'/>");
  TSVGElementObj& g = ById(*root, "g");
  TSVGElementObj& h = ById(*root, "h");
  // One attribute of each value type: a matrix, a paint and a list. The copy is made for h but
  // takes its value from g, so a value read from h's own markup would show as the default.
  for (TSVGAttribute a : {at_transform, at_fill, at_stroke_dasharray}) {
    auto copy = CreateAttribute(h, a);
    copy->Assign(g.GetAttrObj(a));
    EXPECT_FALSE(copy->IsDefault());
    EXPECT_EQ(copy->ClassName(), g.GetAttrObj(a).ClassName());
    if (a == at_transform) {
      EXPECT_TRUE(IsSameTransform(copy->GetTransform(), tmScaling(2)));
    }
    if (a == at_fill) {
      // 0x20 is the middle pair of #102030.
      EXPECT_EQ(copy->GetPaint().G, 0x20);
    }
    TSingleDynArray dashes;
    if (a == at_stroke_dasharray) {
      // Two dashes are already an even count, so the list comes back without being repeated.
      copy->GetLengthListNoneInherit(dashes);
      EXPECT_EQ(dashes, (TSingleDynArray{1, 2}));
    }
  }
  // The class depends on the attribute, so these names show which class CreateAttribute picks.
  EXPECT_EQ(CreateAttribute(h, at_stroke_width)->ClassName(), "Tat_stroke_width");
  EXPECT_EQ(CreateAttribute(h, at_height)->ClassName(), "Tat_heigth");
}

TEST(SVGAttributeLaziness, ObjectsAreMadeOnFirstRequestOnly) {
  // The count covers the live attribute objects of all documents, so the test works with
  // differences from this starting value.
  const int64_t before = TSVGAttributeObj::LiveCount();
  auto root = std::make_unique<TSVGRootObj>();
  root->LoadFromText("<svg><g fill='red' stroke='blue'><rect x='1' y='2' width='3' height='4'/></g></svg>");
  const int64_t afterLoad = TSVGAttributeObj::LiveCount() - before;
  // The root object is the svg element itself: its first child is the group, and the group's first
  // child is the rect.
  TSVGElementObj& rect = *root->Items(0)->Items(0);
  // Building the outline read the geometry, nothing else.
  const int geometry = rect.AttrObjCount();
  EXPECT_EQ(rect.FindAttrObj(at_fill), nullptr) << "nothing asked the rect for its fill yet";
  EXPECT_EQ(root->Items(0)->AttrObjCount(), 0) << "nothing asked the group yet";
  // The rect has no fill of its own, so the request makes one object on the rect and, through
  // inherit, one on the group, which holds red.
  rect.atPaint(at_fill);
  EXPECT_EQ(rect.AttrObjCount(), geometry + 1);
  EXPECT_EQ(root->Items(0)->AttrObjCount(), 1) << "the group answered the inherit";
  rect.atPaint(at_fill);
  // The second request finds both objects again, so the total has grown by two, not four.
  EXPECT_EQ(TSVGAttributeObj::LiveCount() - before, afterLoad + 2);
  // The attribute objects belong to the elements and go with the tree, which brings the count back
  // to its start.
  root.reset();
  EXPECT_EQ(TSVGAttributeObj::LiveCount(), before);
}

TEST(SVGAttributeLengths, PatternContentKeepsItsUserUnitsWhileTheTileIsSized) {
  auto root = Load(
      "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'>"
      "<rect id='r' transform='translate(2 3) scale(2)' width='1' height='1'/></pattern>");
  auto& pattern = static_cast<Tel_pattern&>(ById(*root, "p"));
  // With a factor of 7 the tile's width of 10 becomes 70, while the content must keep its own
  // units: the rect's width stays 1 and its matrix is unscaled. In that matrix the translation
  // stays 2, 3 because translate stands before scale.
  pattern.SetPatternFactor(7);
  EXPECT_FLOAT_EQ(pattern.atLengthAuto(at_width), 70);  // the tile in pixels
  EXPECT_TRUE(IsSameTransform(ById(*root, "r").atMatrix(at_transform), tmMatrix(2, 0, 0, 2, 2, 3)))
      << tmToStr(ById(*root, "r").atMatrix(at_transform));
  EXPECT_FLOAT_EQ(ById(*root, "r").atLengthAuto(at_width), 1);
  // The view box shows the tile in user units: the viewport matrix scales by 7.
  const TSingleBounds vb = pattern.GetViewBox();
  // The tile measures 70 pixels, and 70 / 7 gives back the 10 user units of the markup.
  EXPECT_FLOAT_EQ(vb.Width, 10);
  EXPECT_FLOAT_EQ(vb.Height, 10);
}

TEST(SVGAttributeTransforms, ScaleFactorsKeepTheirValue) {
  auto root = Load("<g id='a' transform='scale(50%)'/><g id='b' transform='scale(2 3) translate(10%)'/>",
                   "width='200' height='100'");
  // In scale a percentage is a plain factor, so 50% is 0.5 and the viewport has no part in it.
  EXPECT_TRUE(IsSameTransform(ById(*root, "a").atMatrix(at_transform), tmScaling(0.5f)));
  // The translation is 10% of the width 200, so 20, and the scale standing before it doubles that
  // to 40. The factors 2 and 3 must come through unchanged.
  EXPECT_TRUE(IsSameTransform(ById(*root, "b").atMatrix(at_transform), tmMatrix(2, 0, 0, 3, 40, 0)))
      << tmToStr(ById(*root, "b").atMatrix(at_transform));
}

}  // namespace
}  // namespace qb
