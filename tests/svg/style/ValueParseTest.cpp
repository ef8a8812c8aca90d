// Value texts and the records the readers make of them, aspect-ratio
// arithmetic, and the font shorthand.
#include <gtest/gtest.h>

#include <string>

#include "svg/style/qbCSSStyle.h"
#include "svg/style/qbSVGParse.h"

namespace qb {
namespace {

// Absolute units are stored converted to pixels and angles to degrees, with the unit kept beside
// them: 3pt is 3 * 96 / 72 = 4, and 100grad is 100 * 0.9 = 90. em and percent keep their number,
// and ex is halved. A comma serves as decimal point, so 1,5in is 1.5 * 96 = 144. Unit names are
// case-sensitive, and text that cannot be read as a number gives 0.
TEST(ParseLength, UnitsAndFactors) {
  struct Case {
    const char* Text;
    float Value;
    TSVGUnit Unit;
  } cases[] = {
      {"12", 12, suNone},        {"1in", 96, suIN},          {"10mm", 37.795277f, suMM},
      {"1cm", 37.795277f, suCM}, {"3pt", 4, suPT},           {"2pc", 32, suPC},
      {"-3px", -3, suPX},        {"50%", 50, suPercent},     {"2em", 2, suEM},
      {"2ex", 1, suEX},          {"90deg", 90, suDeg},       {"100grad", 90, suGrad},
      {"5grad", 4.5f, suGrad},   {"2rad", 114.59156f, suRad}, {"1turn", 360, suTurn},
      {"1e2px", 100, suPX},      {"1,5in", 144, suIN},       {"10PX", 0, suNone},
      {"px", 0, suPX},           {"1px2px", 0, suNone},      {"abc", 0, suNone},
  };
  for (const Case& c : cases) {
    // Neither -1 nor suTurn is the expected result of a failed read, so a reader that left the
    // record alone would be caught.
    TSVGLength l{-1, suTurn};
    ParseLength(c.Text, l);
    EXPECT_FLOAT_EQ(l.Value, c.Value) << c.Text;
    EXPECT_EQ(l.SVGUnit, c.Unit) << c.Text;
  }
  // Empty text is different from bad text: it keeps the old length, whereas "abc" overwrites it
  // with 0.
  TSVGLength kept{7, suCM};
  ParseLength("", kept);
  EXPECT_EQ(kept, (TSVGLength{7, suCM}));
}

// In bounding-box units a bare number is a fraction, so 0.25 is stored as 25 percent, the same as
// 25%. Lengths with another unit are refused and the earlier value stays.
TEST(ParseLength, ObjectBoundingBoxUnits) {
  const TSVGLength before{7, suMM};
  struct Case {
    const char* Text;
    TSVGLength Expected;
  } cases[] = {{"0.25", {25, suPercent}}, {"25%", {25, suPercent}}, {"3px", before}, {"1em", before}};
  for (const Case& c : cases) {
    TSVGLength l = before;
    ParseLength(c.Text, l, svg_objectBoundingBox);
    EXPECT_EQ(l, c.Expected) << c.Text;
  }
}

TEST(ParseLength, KeywordOrLength) {
  // One record runs through the calls below, so their order matters: each expectation includes
  // what the previous call left behind.
  TSVGLengthSW l{kq_noMater, 3, suPX};
  ParseLengthSW("auto", svg_auto, l);
  // A keyword match sets only SW; the 3px stay stored beneath it.
  EXPECT_EQ(l, (TSVGLengthSW{svg_auto, 3, suPX}));
  ParseLengthSW("Auto", svg_auto, l);  // case-sensitive: a number that is no number
  EXPECT_EQ(l, (TSVGLengthSW{kq_noMater, 0, suNone}));
  ParseLengthSW("5mm", svg_inherit, l);
  EXPECT_EQ(l, (TSVGLengthSW{kq_noMater, 5 * 96 / 25.4f, suMM}));
  // Empty text keeps the length from the 5mm read, seen here by its unit.
  ParseLengthSW("", svg_inherit, l);
  EXPECT_EQ(l.SVGUnit, suMM);

  // The fallback replaces the stored length only for svg_auto. With svg_inherit, or with no
  // fallback given, the stored value and unit come back.
  EXPECT_EQ(ToSVGLength(ToLengthSW(svg_auto, 1, suPX), {9, suCM}), (TSVGLength{9, suCM}));
  EXPECT_EQ(ToSVGLength(ToLengthSW(svg_inherit, 1, suPX), {9, suCM}), (TSVGLength{1, suPX}));
  EXPECT_EQ(ToSVGLength(ToLengthSW(svg_auto, 1, suPX)), (TSVGLength{1, suPX}));
}

// A new number can begin without a separator. In 1-2.5.5 the minus starts -2.5 and the second
// point starts 0.5. A minus after an exponent's e belongs to that exponent, so 1e-1-2 is 0.1 and
// then -2. Empty items between commas are skipped, not read as zeros.
TEST(ParseLengthArray, SeparatorsAndEmptyItems) {
  struct Case {
    const char* Text;
    TSVGLengthArray Expected;
  } cases[] = {
      {"1 2,3", {{1, suNone}, {2, suNone}, {3, suNone}}},
      {"10,20,,30", {{10, suNone}, {20, suNone}, {30, suNone}}},
      {"10, 20 ,30", {{10, suNone}, {20, suNone}, {30, suNone}}},
      {" 5%\n\t2em\r\n", {{50.0f / 10, suPercent}, {2, suEM}}},
      {",,,", {}},
      {"1-2.5.5", {{1, suNone}, {-2.5f, suNone}, {0.5f, suNone}}},
      {"10px-5px 1e-1-2", {{10, suPX}, {-5, suPX}, {0.1f, suNone}, {-2, suNone}}},
  };
  for (const Case& c : cases) {
    // The leftover 9px must vanish in each case: the list is replaced, not appended to, and ",,,"
    // leaves it empty.
    TSVGLengthArray a{{9, suPX}};
    ParseLengthArray(c.Text, a);
    EXPECT_EQ(a, c.Expected) << c.Text;
  }
  TSVGLengthArraySW sw{{{4, suPX}}, kq_noMater};
  ParseLengthArrayNoneInherit("none", sw);
  // A keyword leaves the old array in place, so readers of this record must look at SW before Arr.
  EXPECT_EQ(sw, (TSVGLengthArraySW{{{4, suPX}}, svg_none}));
  ParseLengthArrayNoneInherit("inherit", sw);
  EXPECT_EQ(sw.SW, svg_inherit);
  ParseLengthArrayNoneInherit("1 2", sw);
  // Reading numbers replaces the array and also clears the keyword, which was svg_inherit until
  // now.
  EXPECT_EQ(sw, (TSVGLengthArraySW{{{1, suNone}, {2, suNone}}, kq_noMater}));
  ParseLengthArrayNoneInherit("", sw);
  EXPECT_EQ(sw.Arr.size(), 2u);
}

TEST(ParseNumbers, NumbersPercentagesAndAlpha) {
  float v = 5;
  // On empty text ParseNumber writes 0, while ParseSingle below keeps the old value. The two
  // cannot be swapped where a default has been set beforehand.
  ParseNumber("", v);
  EXPECT_EQ(v, 0);
  ParseNumber("1,5", v);
  EXPECT_EQ(v, 1.5f);
  ParseSingle("", v);
  EXPECT_EQ(v, 1.5f);
  ParseSingle("junk", v);
  EXPECT_EQ(v, 0);

  struct Case {
    const char* Text;
    float Percentage, Alpha;
  } cases[] = {{"50%", 0.5f, 0.5f}, {"0.5", 0.5f, 0.5f}, {"150%", 1.5f, 1}, {"1.5", 1.5f, 1},
               {"-2", -2, 0},       {"%", 0, 0},         {"x%", 0, 0}};
  // Both readers divide percentages by 100, but only ParseAlpha limits the result to 0..1: 150% is
  // 1.5 for one and 1 for the other, and -2 becomes 0.
  for (const Case& c : cases) {
    float p = 9, a = 9;
    ParsePercentage(c.Text, p);
    ParseAlpha(c.Text, a);
    EXPECT_FLOAT_EQ(p, c.Percentage) << c.Text;
    EXPECT_FLOAT_EQ(a, c.Alpha) << c.Text;
  }
  float kept = 0.25f;
  ParseAlpha("", kept);
  EXPECT_EQ(kept, 0.25f);

  TNumberSW n{kq_noMater, 3};
  ParseNumberInherit("inherit", n);
  // The number 3 survives under inherit, and the next read replaces both fields.
  EXPECT_EQ(n, (TNumberSW{svg_inherit, 3}));
  ParseNumberInherit("4", n);
  EXPECT_EQ(n, (TNumberSW{kq_noMater, 4}));

  TSVGStringSW s{kq_noMater, "a"};
  ParseStringInherit("inherit", s);
  EXPECT_EQ(s, (TSVGStringSW{svg_inherit, "a"}));
  ParseStringInherit("b c", s);
  EXPECT_EQ(s, ToStringInherit("b c"));
}

// An odd count of numbers rejects the whole list: five numbers leave the earlier points, rather
// than giving two points and a remainder. Empty text also keeps them, yet blanks alone give an
// empty list. Words that are no numbers count as 0, so "a b" is the point 0,0.
TEST(ParsePoints, PairsOnly) {
  const TSinglePointDynArray before{{7, 7}};
  struct Case {
    const char* Text;
    TSinglePointDynArray Expected;
  } cases[] = {
      {"0,0 10,10", {{0, 0}, {10, 10}}},
      {"0, 0, 10, 10", {{0, 0}, {10, 10}}},
      {"1 2\n\t3 4", {{1, 2}, {3, 4}}},
      {"10-20-30-40", {{10, -20}, {-30, -40}}},
      {"0,0 10,10 20", before},
      {"", before},
      {"   ", {}},
      {"a b", {{0, 0}}},
  };
  for (const Case& c : cases) {
    TSinglePointDynArray p = before;
    ParsePoints(c.Text, p);
    // The sizes must agree before the loop, which indexes both lists by the length of p.
    ASSERT_EQ(p.size(), c.Expected.size()) << c.Text;
    for (size_t i = 0; i < p.size(); ++i) EXPECT_TRUE(IsSameSinglePoint(p[i], c.Expected[i])) << c.Text;
  }
}

// A wrong count gives all zeros here instead of keeping the old box; only empty text keeps it. The
// last two numbers are stored as written, without adding the origin: -5 -5 10 10 keeps 10 and 10.
TEST(ParseViewBox, FourNumbersOrZeros) {
  const TSingleBounds before{1, 2, 3, 4};
  struct Case {
    const char* Text;
    TSingleBounds Expected;
  } cases[] = {{"0 0 100", {}},          {"0,0,100,50", {0, 0, 100, 50}}, {"0, 0, 100, 50", {0, 0, 100, 50}},
               {" -5 -5\n10 10 ", {-5, -5, 10, 10}}, {"1 2 3 4 5", {}}, {"", before}};
  for (const Case& c : cases) {
    TSingleBounds b = before;
    ParseViewBox(c.Text, b);
    EXPECT_TRUE(IsSameBounds(b, c.Expected)) << c.Text;
  }
}

// Quotes are accepted after the hash but not around it, the reverse of the quoted forms tested for
// ParsePaint. The closing parenthesis is required, though the id may be empty.
TEST(ParseURI, OnlyUrlHashForm) {
  struct Case {
    const char* Text;
    const char* Id;
  } cases[] = {{"url(#grad1)", "grad1"}, {"url(#'grad1')", "grad1"}, {"url(#\"g\")", "g"},
               {"url(grad1)", "kept"},   {"url('#a')", "kept"},     {"#a", "kept"},
               {"url(#a", "kept"},       {"url(#)", ""},            {"url(#", "kept"}};
  for (const Case& c : cases) {
    std::string id = "kept";
    ParseURI(c.Text, id);
    EXPECT_EQ(id, c.Id) << c.Text;
  }
}

// Alignment and scaling words are judged separately: in "bogus slice" the alignment stays as it
// was while slice is still stored. A third word has no effect, and alignment names are
// case-sensitive.
TEST(PreserveAspectRatio, WordsAndArithmetic) {
  const TSVGPreserveAspectRatio before{svg_xMinYMin, svg_meet};
  struct Case {
    const char* Text;
    TSVGPreserveAspectRatio Expected;
  } cases[] = {
      {"xMaxYMin slice", {svg_xMaxYMin, svg_slice}},
      {" xMidYMid ", {svg_xMidYMid, svg_meet}},
      {"none", {svg_none, svg_meet}},
      {"XMIDYMID", before},
      {"defer xMidYMid", before},
      {"xMaxYMax  slice", {svg_xMaxYMax, svg_slice}},
      {"bogus slice", {svg_xMinYMin, svg_slice}},
      {"xMaxYMax meet slice", {svg_xMaxYMax, svg_meet}},
      {"", before},
  };
  for (const Case& c : cases) {
    TSVGPreserveAspectRatio par = before;
    ParsePreserveAspectRatio(c.Text, par);
    EXPECT_EQ(par, c.Expected) << c.Text;
  }

  // A 200 x 100 viewport showing the view box 0 0 100 100.
  const TSingleBounds box{0, 0, 100, 100};
  struct Arithmetic {
    TSVGPreserveAspectRatio Par;
    TSinglePoint Scale, Offset;
  } sums[] = {
      {{svg_xMidYMid, svg_meet}, {1, 1}, {-50, 0}},
      {{svg_xMinYMin, svg_meet}, {1, 1}, {0, 0}},
      {{svg_xMaxYMax, svg_meet}, {1, 1}, {-100, 0}},
      {{svg_xMidYMid, svg_slice}, {2, 2}, {0, 50}},
      {{svg_xMidYMax, svg_slice}, {2, 2}, {0, 100}},
      {{svg_none, svg_meet}, {2, 1}, {0, 0}},
  };
  // The axis ratios are 200 / 100 = 2 and 100 / 100 = 1; meet takes the smaller for both axes,
  // slice the larger, and none keeps each. The offset is the scaled box minus the viewport, times
  // 0, 0.5 or 1 for Min, Mid or Max. With meet, xMid gives (100 - 200) / 2 = -50; with slice, YMax
  // gives 200 - 100 = 100.
  for (const Arithmetic& c : sums) {
    const TSinglePoint scale = CalcScale(200, 100, box, c.Par);
    EXPECT_TRUE(IsSameSinglePoint(scale, c.Scale)) << SVGSpecificWord[c.Par.Align];
    EXPECT_TRUE(IsSameSinglePoint(CalcOffset(scale, 200, 100, box, c.Par), c.Offset))
        << SVGSpecificWord[c.Par.Align] << " " << SVGSpecificWord[c.Par.MeetOrSlice];
  }
  // The view box origin is scaled into the offset.
  const TSinglePoint s = CalcScale(100, 100, {10, 20, 50, 50}, {svg_xMinYMin, svg_meet});
  // The scale is 100 / 50 = 2, so the origin 10,20 becomes 20,40, and nothing is added for
  // alignment because the box then fills the viewport.
  EXPECT_TRUE(IsSameSinglePoint(CalcOffset(s, 100, 100, {10, 20, 50, 50}, {svg_xMinYMin, svg_meet}), {20, 40}));
  // A viewport of zero width falls back to a scale of 1 on both axes.
  EXPECT_TRUE(IsSameSinglePoint(CalcScale(0, 100, box, {}), {1, 1}));
  // A box without width gives no offset at all, even though its origin is 5,5 and the scale is 2.
  EXPECT_TRUE(IsSameSinglePoint(CalcOffset({2, 2}, 100, 100, {5, 5, 0, 10}, {}), {0, 0}));
}

// Relative words are only recorded in SW, with the old number left in place; RelativeFontWeight
// turns them into a weight once the starting weight is known. Fractions such as 550.5 and unknown
// words change nothing.
TEST(FontWeight, KeywordsNumbersAndRelativeSteps) {
  struct Case {
    const char* Text;
    TNumberSW Expected;  // from (kq_noMater, 123)
  } cases[] = {
      {"normal", {kq_noMater, 400}}, {"bold", {kq_noMater, 700}},     {"600", {kq_noMater, 600}},
      {"bolder", {svg_bolder, 123}}, {"lighter", {svg_lighter, 123}}, {"inherit", {svg_inherit, 123}},
      {"550.5", {kq_noMater, 123}},  {"heavy", {kq_noMater, 123}},    {"Bold", {kq_noMater, 123}},
      {"", {kq_noMater, 123}},
  };
  for (const Case& c : cases) {
    TNumberSW w{kq_noMater, 123};
    ParseFontWeight(c.Text, w);
    EXPECT_EQ(w, c.Expected) << c.Text;
  }
  struct Step {
    TSVGSpecificWord SW;
    float From, To;
  } steps[] = {{svg_bolder, 100, 400}, {svg_bolder, 400, 700}, {svg_bolder, 800, 800},
               {svg_lighter, 900, 700}, {svg_lighter, 700, 400}, {svg_lighter, 300, 300},
               {svg_inherit, 900, 900}};
  // The steps are uneven: bolder takes 100 to 400 and 400 to 700, lighter takes 900 to 700 and 700
  // to 400. Weights already beyond the last step stay, as 800 does for bolder, and so does the
  // weight for a word that is not relative.
  for (const Step& s : steps) EXPECT_EQ(RelativeFontWeight(s.SW, s.From), s.To) << s.From;
}

TEST(TextDecorations, KeywordsOnly) {
  // Starting with an unrelated member shows that a read replaces the set instead of adding to it.
  TSVGSpecificWordSet set(svg_bold);
  ParseTextDecorations("underline  line-through\tUnderline", set);
  EXPECT_EQ(set, TSVGSpecificWordSet(svg_underline, svg_line_through));
  ParseTextDecorations("none", set);
  EXPECT_TRUE(set.IsEmpty());
  set.Include(svg_overline);
  // Empty text keeps the set, whereas none empties it.
  ParseTextDecorations("", set);
  EXPECT_EQ(set, TSVGSpecificWordSet(svg_overline));
}

// A size and a family together make a full shorthand, and a missing style or weight is then
// written as normal. A lone size writes nothing, and a lone family writes only itself. A quoted
// family ends the list at its closing quote, while unquoted names are kept whole. BOLD is
// recognised but stored as written.
TEST(FontShorthand, SplitsIntoLonghands) {
  struct Case {
    const char* Before;  // declarations the block holds first
    const char* Font;
    const char* Style, *Weight, *Size, *Family;
  } cases[] = {
      {"", "italic bold 12px/30px Georgia, serif", "italic", "bold", "12px", "Georgia, serif"},
      {"", "12px", "", "", "", ""},
      {"", "12px \"Times New Roman\", serif", "normal", "normal", "12px", "Times New Roman"},
      {"font-size: 10px", "12px Arial", "normal", "normal", "10px", "Arial"},
      {"", "Liberation Sans", "", "", "", "Liberation Sans"},
      {"", "BOLD 9pt mono", "normal", "BOLD", "9pt", "mono"},
      {"", "12px ''", "normal", "normal", "12px", ""},
      {"", "600 12px Arial", "normal", "600", "12px", "Arial"},
      {"", "italic small-caps 12px Arial", "italic", "normal", "12px", "Arial"},
      {"", "oblique small-caps 900 8px Noto Sans", "oblique", "900", "8px", "Noto Sans"},
      {"", "100 12px Arial", "normal", "100", "12px", "Arial"},
  };
  for (const Case& c : cases) {
    TkqCSSStyle style;
    style.SetValuesFromText(c.Before);
    // The order matters: the block's own longhands are there before the split, and a longhand
    // already present wins, so font-size stays 10px although the shorthand says 12px.
    style.SetStyle("font", c.Font);
    SplitShorthandProperties(style, css_font);
    EXPECT_EQ(style.GetStyle("font-style"), c.Style) << c.Font;
    EXPECT_EQ(style.GetStyle("font-weight"), c.Weight) << c.Font;
    EXPECT_EQ(style.GetStyle("font-size"), c.Size) << c.Font;
    EXPECT_EQ(style.GetStyle("font-family"), c.Family) << c.Font;
    // Splitting adds longhands beside the shorthand and leaves its text unchanged.
    EXPECT_EQ(style.GetStyle("font"), c.Font);
  }
  TkqCSSStyle other;
  other.SetStyle("font", "bold 12px Arial");
  // A word that is not a shorthand property must split nothing, so the block still holds only
  // font.
  SplitShorthandProperties(other, svg_bold);
  EXPECT_EQ(other.Count(), 1);
}

}  // namespace
}  // namespace qb
