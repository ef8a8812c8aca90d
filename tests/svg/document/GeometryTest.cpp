// Matrix algebra with the row-vector convention, bounds, number conversion
// and the string and font-name helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include "platform/gdi/FontCatalog.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "svg/document/qbSVGHelpers.h"

namespace qb {
namespace {

// Checks the geometry and text helpers by calling them directly and comparing the results with
// values worked out by hand. Points and matrices are compared through the helpers' own tolerant
// comparisons, whose limits have a test of their own, so a change to the default tolerance moves
// what many of the other tests accept. Most tests walk a local table of cases and print the
// failing input. The tests share no mutable state and can run in any order. One font test asks the
// machine's catalogue what is installed; the other passes in an invented set of families.
constexpr float Pi = std::numbers::pi_v<float>;

// A failure is reported at the line inside this helper, not at the caller's, so both points are
// printed to show which check it was.
void ExpectPoint(TSinglePoint p, float x, float y) {
  EXPECT_TRUE(IsSameSinglePoint(p, {x, y})) << "(" << p.X << ", " << p.Y << ") != (" << x << ", " << y << ")";
}

TEST(Matrix, ProductAppliesFirstOperandFirst) {
  const TSVGTransform t = tmTranslation(5, 0), s = tmScaling(2);
  // Translating first gives (1 + 5) * 2 = 12. With the operands swapped below, the scaling comes
  // first and gives 1 * 2 + 5 = 7.
  ExpectPoint(tmTransform({1, 0}, tmMultiply(t, s)), 12, 0);
  ExpectPoint(tmTransform({1, 0}, tmMultiply(s, t)), 7, 0);
  // The product agrees with transforming twice, for a general pair.
  const TSVGTransform m1 = tmMatrix(1, 2, 3, 4, 5, 6), m2 = tmMatrix(-2, 0.5f, 1, 3, -7, 8);
  const TSinglePoint p{1.5f, -2};
  // With the six numbers in SVG's a b c d e f order, m1 takes (1.5, -2) to (0.5, 1) and m2 takes
  // that on to (-7, 11.25). Neither matrix has a zero entry, so a wrong term in the product shows
  // up here, where plain scalings and translations could hide it.
  const TSinglePoint twice = tmTransform(tmTransform(p, m1), m2);
  ExpectPoint(tmTransform(p, tmMultiply(m1, m2)), twice.X, twice.Y);
  EXPECT_TRUE(IsSameTransform(tmMultiply(m1, tmIdentity()), m1));
  EXPECT_TRUE(IsSameTransform(tmMultiply(tmIdentity(), m1), m1));
}

TEST(Matrix, Rotation) {
  // A positive angle turns the x axis towards the y axis, which is clockwise on a screen whose y
  // grows downwards. The cosine of a float Pi / 2 is not exactly zero, so the comparison has to be
  // tolerant.
  ExpectPoint(tmTransform({1, 0}, tmRotation(Pi / 2)), 0, 1);
  // The centre of a rotation is its fixed point, whatever the angle.
  for (float angle : {0.3f, 2.0f, -1.0f}) ExpectPoint(tmTransform({10, 10}, tmRotation(angle, 10, 10)), 10, 10);
  ExpectPoint(tmTransform({11, 10}, tmRotation(Pi, 10, 10)), 9, 10);
}

TEST(Matrix, BuildersMapPoints) {
  struct Case {
    TSVGTransform M;
    float X, Y;  // image of (2, 3)
  } cases[] = {
      {tmScaling(2, 4), 4, 12},       {tmScalingX(2), 4, 3},          {tmScalingY(2), 2, 6},
      {tmSkewing(1, 2), 5, 7},        {tmSkewingX(1), 5, 3},          {tmSkewingY(1), 2, 5},
      {tmSkewing(1), 5, 3},           {tmTranslation(1), 3, 3},       {tmTranslation(1, 2), 3, 5},
      {tmTranslationX(1), 3, 3},      {tmTranslationY(1), 2, 4},      {tmMatrix({1, 0, 0, 1, 9, 9}), 11, 12},
      {tmScaling(TSingleDynArray{2}), 4, 6}, {tmSkewing({1.0f, 2.0f}), 5, 7}, {tmTranslation({1.0f, 2.0f}), 3, 5},
      {tmRotation({Pi, 2.0f, 3.0f}), 2, 3},
  };
  // The skew arguments are factors, not angles: skewing (2, 3) by (1, 2) gives 2 + 1 * 3 = 5 and 3
  // + 2 * 2 = 7. A single skew or translation value leaves y alone, while a single scale value
  // applies to both axes. The rotation array holds the angle and then the centre, so its centre
  // (2, 3) maps to itself.
  for (const Case& c : cases) ExpectPoint(tmTransform({2, 3}, c.M), c.X, c.Y);
}

TEST(Matrix, ArrayBuildersWithWrongCountGiveIdentity) {
  const TSVGTransform id = tmIdentity();
  // The array type is spelled out because a bare {} would also fit the overload that takes a
  // float.
  EXPECT_TRUE(IsSameTransform(tmScaling(TSingleDynArray{}), id));
  EXPECT_TRUE(IsSameTransform(tmScaling({1.0f, 2.0f, 3.0f}), id));
  EXPECT_TRUE(IsSameTransform(tmSkewing({1.0f, 2.0f, 3.0f}), id));
  EXPECT_TRUE(IsSameTransform(tmTranslation(TSingleDynArray{}), id));
  EXPECT_TRUE(IsSameTransform(tmRotation({1.0f, 2.0f}), id));
  EXPECT_TRUE(IsSameTransform(tmMatrix({2.0f, 0, 0, 2, 1}), id));  // fewer than six: no overread
}

TEST(Matrix, EmptyIsAllZerosNotIdentity) {
  EXPECT_FALSE(IsEmptyTransform(tmIdentity()));
  // The all-zero matrix maps every point to the origin, so taking it for "no transform" would
  // collapse a drawing instead of leaving it unchanged.
  EXPECT_TRUE(IsEmptyTransform(tmMatrix(0, 0, 0, 0, 0, 0)));
  EXPECT_TRUE(IsEmptyTransform(EmptyTransform));
  EXPECT_EQ(tmToStr(tmMatrix(1, 0, -0.5f, 2, 10, 0.25f)), "1 0 -0.5 2 10 0.25");
}

TEST(Tolerance, AutomaticEpsilon) {
  // The tolerance grows with the values: 0.05 is ignored at 1000 but 0.2 is not. Near zero a small
  // fixed allowance takes over, which accepts 0.00005 and rejects 0.0002.
  struct Case {
    float A, B;
    bool Same;
  } cases[] = {{1000, 1000.05f, true}, {1000, 1000.2f, false}, {0, 0.00005f, true},
               {0, 0.0002f, false},    {-3, -3, true},         {1, -1, false}};
  for (const Case& c : cases) EXPECT_EQ(IsSameSingle(c.A, c.B), c.Same) << c.A << " vs " << c.B;
  // A tolerance given by the caller is an absolute distance and its limit is included: 1 and 1.5
  // are exactly 0.5 apart and count as the same.
  EXPECT_TRUE(IsSameSingle(1, 1.5f, 0.5f));
  EXPECT_FALSE(IsSameSingle(1, 1.6f, 0.5f));
}

TEST(Bounds, RectanglesAndUnions) {
  // Bounds hold a position and a size, rectangles hold two corners. Position (1, 2) with size 3 x
  // 4 therefore ends at 1 + 3 = 4 and 2 + 4 = 6.
  const TSingleBounds b = ToSingleBounds(1, 2, 3, 4);
  const TSingleRect r = ToSingleRect(b);
  EXPECT_EQ(r.Right, 4);
  EXPECT_EQ(r.Bottom, 6);
  EXPECT_TRUE(IsSameBounds(ToSingleBounds(r), b));
  // The second operand spans (-1, 5) to (0, 15), so the union spans (-1, 2) to (4, 15), which is 5
  // wide and 13 high.
  EXPECT_TRUE(IsSameBounds(SingleBoundsUnion(b, ToSingleBounds(-1, 5, 1, 10)), ToSingleBounds(-1, 2, 5, 13)));
  // Empty bounds at the origin are not special.
  EXPECT_TRUE(IsSameBounds(SingleBoundsUnion(b, EmptySingleBounds), ToSingleBounds(0, 0, 4, 6)));
  // The rectangle is the smallest one round the points, here (-2, -1) to (3, 4). An empty list
  // gives the zero rectangle.
  const TSingleRect p = ToSingleRect(TSinglePointDynArray{{3, -1}, {-2, 4}, {0, 0}});
  EXPECT_TRUE(IsSameBounds(ToSingleBounds(p), ToSingleBounds(-2, -1, 5, 5)));
  EXPECT_TRUE(IsSameBounds(ToSingleBounds(ToSingleRect(TSinglePointDynArray{})), EmptySingleBounds));
  // The conversion also accepts an unrelated type that has these four integer members; the size
  // comes from the differences, 11 - 1 and 7 - 2.
  struct IntRect {
    int Left, Top, Right, Bottom;
  };
  EXPECT_TRUE(IsSameBounds(ToSingleBounds(IntRect{1, 2, 11, 7}), ToSingleBounds(1, 2, 10, 5)));
  EXPECT_EQ(r.BottomRight().X, 4);
  ExpectPoint(SinglePointCenter({0, 0}, {4, -2}), 2, -1);
  ExpectPoint(SinglePointDiff({5, 5}, {1, 2}), 4, 3);
  ExpectPoint(spDivide(spMultiply({1, 2}, 6), 3), 2, 4);
  ExpectPoint(ToSinglePoint("1,5", "-2"), 1.5f, -2);
}

TEST(Numbers, EitherSeparatorAndJunkReadsZero) {
  // The whole text has to be one decimal number, apart from surrounding spaces, so "10px" fails
  // instead of reading as 10. A value too large for a float, such as 1e99, fails as well, and so
  // do the names of infinity and not-a-number.
  struct Case {
    const char* Text;
    bool Ok;
    float Value;
  } cases[] = {
      {"1.5", true, 1.5f},  {"1,5", true, 1.5f},   {"2,5", true, 2.5f},  {"-3", true, -3},
      {"+4", true, 4},      {" 7 ", true, 7},      {"1e3", true, 1000},  {"1.5E-2", true, 0.015f},
      {".5", true, 0.5f},   {"5.", true, 5},       {"", false, 0},       {"abc", false, 0},
      {"1.2.3", false, 0},  {"1,5.5", false, 0},   {"10px", false, 0},   {"inf", false, 0},
      {"nan", false, 0},    {"1e99", false, 0},    {"0x10", false, 0},   {"--1", false, 0},
  };
  for (const Case& c : cases) {
    // The start value is not zero, so the check below proves that a failed conversion overwrites
    // the variable with 0.
    float v = 123;
    EXPECT_EQ(TryStrToSingle(c.Text, v), c.Ok) << c.Text;
    EXPECT_FLOAT_EQ(v, c.Value) << c.Text;
    EXPECT_FLOAT_EQ(StrToSingle(c.Text), c.Value) << c.Text;
  }
}

TEST(Strings, Dequote) {
  // Quotes go when the first and last characters are the same quote mark. A lone quote is both
  // first and last and leaves an empty string; mixed or one-sided quotes stay.
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {{"'a b'", "a b"}, {"\"x\"", "x"}, {"'a\"", "'a\""}, {"'", ""}, {"\"", ""},
               {"''", ""},       {"plain", "plain"}, {"", ""},     {"a'", "a'"}};
  for (const Case& c : cases) EXPECT_EQ(Dequote(c.In), c.Out) << c.In;
}

TEST(Strings, IsStrInSetIgnoresCase) {
  EXPECT_TRUE(IsStrInSet("BOLD", {"normal", "bold"}));
  // Case is ignored but spaces are not trimmed, so the trailing space prevents a match.
  EXPECT_FALSE(IsStrInSet("bold ", {"normal", "bold"}));
  EXPECT_FALSE(IsStrInSet("x", {}));
}

TEST(Strings, SplitCssFont) {
  using V = std::vector<std::string>;
  // A slash starts a new part and stays at its front, which lets a caller tell a line height from
  // a font size.
  EXPECT_EQ(SplitCSSFont("bold 12px/1.5 Arial"), (V{"bold", "12px", "/1.5", "Arial"}));
  EXPECT_EQ(SplitCSSFont("italic 10px \"Times New Roman\""), (V{"italic", "10px", "Times New Roman"}));
  // The comma ends the split, so the fallback families after the first are dropped. An unquoted
  // name of several words, as in the next check, comes back as separate parts.
  EXPECT_EQ(SplitCSSFont("12px 'Open Sans', serif"), (V{"12px", "Open Sans"}));
  EXPECT_EQ(SplitCSSFont("12px Liberation Sans"), (V{"12px", "Liberation", "Sans"}));
  // Without a closing quote the rest of the text is one part, with its opening quote and its
  // spaces kept.
  EXPECT_EQ(SplitCSSFont("12px 'unclosed x"), (V{"12px", "'unclosed x"}));
  EXPECT_EQ(SplitCSSFont(" 10px//2\tA "), (V{"10px", "/", "/2", "A"}));
  // A single part gives an empty result, the same as blank text.
  EXPECT_TRUE(SplitCSSFont("12px").empty());
  EXPECT_TRUE(SplitCSSFont("   ").empty());
}

TEST(Fonts, SuitableFontWalksEntriesThenGenericLists) {
  // The inner lambda copies the set, so the predicate stays valid after this call has returned. It
  // ignores case, which is why "dejavu sans" below counts as installed and comes back in the
  // spelling of the list.
  const auto installed = [](std::set<std::string> names) {
    return [names](std::string_view f) {
      for (const std::string& n : names)
        if (SameText(n, f)) return true;
      return false;
    };
  };
  const auto machine = installed({"Arial", "Consolas", "DejaVu Sans", "Georgia"});
  struct Case {
    const char* List;
    const char* Font;
  } cases[] = {
      {"NoSuchFont, monospace", "Consolas"},
      {"Helvetica", "Arial"},                        // a member of sans-serif, through the generic list
      {"dejavu sans, Arial", "dejavu sans"},         // the entry as written
      {" 'DejaVu Sans' , serif", "DejaVu Sans"},     // quotes removed
      {"Nothing,", "Arial"},                         // trailing empty entry ignored
      {",,Georgia", "Georgia"},
      {"Palatino, Monaco", "Georgia"},               // first member found selects serif
      {"cursive, Consolas", "Consolas"},             // no cursive font: the second walk finds monospace
      {"\"unclosed, Georgia", "Georgia"},
      {"", "Arial"},
  };
  for (const Case& c : cases) EXPECT_EQ(SuitableFont(c.List, machine), c.Font) << c.List;
  // A generic family with nothing installed ends the first walk; the second
  // walk stops at the first member of a generic list even when none of it is installed.
  EXPECT_EQ(SuitableFont("fantasy, Papyrus, Georgia", installed({"Georgia"})), "Arial");
}

// On this machine's fonts, as the font catalogue lists them: Liberation
// Sans, Serif and Mono stand in for Arial, Times New Roman and Courier New,
// and a desktop with Ghostscript's fonts also has Helvetica (an alias of
// Nimbus Sans).
TEST(Fonts, SuitableFontAgainstInstalledFonts) {
  // This works out the expected font from the real catalogue. The families must be listed in the
  // order in which the helper's generic lists try them, otherwise the result would depend on which
  // fonts the machine has.
  auto firstInstalled = [](std::initializer_list<const char*> families) {
    for (const char* f : families)
      if (gdi::FontCatalog::Instance().IsInstalled(f)) return std::string(f);
    return std::string("Arial");
  };
  const std::string sans = firstInstalled({"Arial", "Helvetica", "Verdana", "Tahoma"});
  const std::string serif = firstInstalled({"Times New Roman", "Times", "Georgia", "Palatino", "Lucida Bright"});
  EXPECT_EQ(SuitableFont("NoSuchFont, sans-serif"), sans);
  EXPECT_EQ(SuitableFont("serif"), serif);
  EXPECT_EQ(SuitableFont("'No Such', monospace"), firstInstalled({"Courier New", "Courier", "Lucida Sans Typewriter", "Lucida Console", "Consolas", "Monaco"}));
  // The local helper falls back to "Arial", so comparing its result with the name asked for tells
  // whether that one family is installed.
  EXPECT_EQ(SuitableFont("\"DejaVu Sans\", serif"), firstInstalled({"DejaVu Sans"}) == "DejaVu Sans" ? "DejaVu Sans" : serif);
  EXPECT_EQ(SuitableFont("Helvetica"), firstInstalled({"Helvetica", "Arial"}));
}

TEST(Bitmaps, PlatformBitmapsAreBottomUp) {
  EXPECT_TRUE(IsBitmapBottomUp(TBitmap(4, 3)));
  // A default-constructed bitmap has no rows, and the answer for it is false.
  EXPECT_FALSE(IsBitmapBottomUp(TBitmap()));
}

}  // namespace
}  // namespace qb
