// Text elements: character data into runs, line breaks, positions and their
// continuation, text-anchor per chunk, dominant-baseline per run,
// decorations, text along a path (also to a path defined later), and deep
// or long documents.
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "render/qbGDIPKerning.h"
#include "render/qbSVGGDIPCanvas.h"
#include "svg/document/qbSVGText.h"

namespace qb {
namespace {

// Checks how text elements split character data into runs, place them and turn them into outlines.
// Tests build a small document from a body string, fetch runs by id or child index, and compare
// widths, origins, shifts and outline bounds with values worked out from text measured separately.
// Those that depend on glyph sizes first ask for Liberation Sans and are skipped when it isn't
// installed; the tests on character data and line breaks run without it.
bool HasSans() { return TGPFontFamily(u"Liberation Sans").IsAvailable(); }
// GTEST_SKIP returns from the function it stands in, so this belongs at the top of a test body,
// not in a helper.
#define QB_REQUIRE_SANS() \
  if (!HasSans()) GTEST_SKIP() << "Liberation Sans is not installed"

// A document read and prepared with the GDI+ canvas class.
struct Doc {
  explicit Doc(const std::string& body, const std::string& svgAttributes = "") {
    // The font size of 20 matches the default of Width, so a run without a size of its own can be
    // compared with Width(text) directly.
    root.LoadFromText("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                      "width='400' height='300' font-family='Liberation Sans' font-size='20' " +
                      svgAttributes + ">" + body + "</svg>");
  }
  TSVGCustomText& Text(const std::string& id) {
    auto* t = dynamic_cast<TSVGCustomText*>(root.FindByID(id));
    EXPECT_TRUE(t) << id;
    return *t;
  }
  TSVGRootObj root{&TSVGGDIPCanvasClass::Instance()};
};

// Measures a text by itself, in pixels, as the expected advance of a run. Blanks count, so a run
// that gained a leading space has to be measured with it, as in Width(" more").
float Width(const std::string& text, float size = 20) {
  TGPFontFamily family(u"Liberation Sans");
  const TGPFont font(&family, size, 0, UnitPixel);
  return TGPKerningText().MeasureText(TextCodePoints(text), &font, 1, 1);
}

// Null when the child isn't a text element. The index also counts runs made from bare character
// data: in "Hi <tspan>there</tspan> you" the tspan is child 1.
TSVGCustomText* Child(TSVGElementObj& e, int i) { return dynamic_cast<TSVGCustomText*>(e.Items(i)); }

TEST(TextElements, CharacterDataBecomesRuns) {
  Doc d("<text id='only' x='5'>Hello</text>"
        "<text id='mixed'>Hi <tspan id='span'>there</tspan> you</text>"
        "<g id='g'>dropped</g>");
  TSVGCustomText& only = d.Text("only");
  EXPECT_EQ(only.Text(), "Hello");
  // Text without child elements is held by the element itself; once a tspan is mixed in, the
  // element's own text is empty and each piece becomes a child.
  EXPECT_EQ(only.Count(), 0);
  TSVGCustomText& mixed = d.Text("mixed");
  EXPECT_EQ(mixed.Text(), "");
  ASSERT_EQ(mixed.Count(), 3);
  EXPECT_EQ(Child(mixed, 0)->Element(), el_text);
  EXPECT_EQ(Child(mixed, 0)->Text(), "Hi ");
  EXPECT_EQ(d.Text("span").Text(), " there") << "a run that is not the first child starts with a space";
  // Two spaces: one is added because the run isn't the first child, the other comes from the
  // source.
  EXPECT_EQ(Child(mixed, 2)->Text(), "  you");
  EXPECT_EQ(d.root.FindByID("g")->Count(), 0);
}

TEST(TextElements, LineBreaksBecomeOneSpaceWhateverTheLineEnds) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Blanks next to a line break merge with it into one space, while blanks away from a break stay,
  // as the double space in the first case shows.
  const Case cases[] = {
      {"no break  here ", "no break  here "},
      {"one\r\ntwo", "one two"},
      {"one\ntwo", "one two"},
      {"  one  \n   two  \n  three ", "one two three"},
      {"one\r\n\r\n\n  two", "one two"},
      {"one\n", "one "},
      {"\ntwo", " two"},
      {"mixed\r\nends\nhere", "mixed ends here"},
  };
  for (const Case& c : cases) EXPECT_EQ(TSVGCustomText::DeleteCRLF(c.in), c.out) << c.in;
  // A long text of many lines is joined in one pass.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "word\n";
  EXPECT_EQ(TSVGCustomText::DeleteCRLF(many).size(), 20000u * 5 - 1);
}

TEST(TextElements, RunsContinueWhereTheRunBeforeEnded) {
  QB_REQUIRE_SANS();
  Doc d("<text id='t' x='10' y='50'>Width<tspan id='next'>more</tspan><tspan id='placed' x='100'>x</tspan></text>");
  TSVGCustomText& t = d.Text("t");
  TSVGCustomText& first = *Child(t, 0);
  EXPECT_NEAR(first.TextWidth(), Width("Width"), 1e-3);
  EXPECT_FLOAT_EQ(first.TextOrigin().X[0], 10);
  EXPECT_NEAR(d.Text("next").TextOrigin().X[0], 10 + Width("Width"), 1e-3);
  EXPECT_FLOAT_EQ(d.Text("next").TextOrigin().Y[0], 50) << "y is copied from the run before";
  EXPECT_FLOAT_EQ(d.Text("placed").TextOrigin().X[0], 100);
  // The sum of the run widths: the jump to x 100 adds nothing, and both tspans count with their
  // leading space.
  EXPECT_NEAR(t.GetCompleteWidth(), Width("Width") + Width(" more") + Width(" x"), 1e-3);
}

TEST(TextElements, TextAnchorMovesTheWholeChunk) {
  QB_REQUIRE_SANS();
  struct Case {
    const char* anchor;
    float factor;
  };
  // The factor is the share of the chunk's width that ends up left of the anchor point.
  for (const Case& c : {Case{"start", 0}, Case{"middle", 0.5f}, Case{"end", 1}}) {
    // A single run: from x 100 minus its width (times the factor).
    Doc single("<text id='t' x='100' y='50' text-anchor='" + std::string(c.anchor) + "'>Single</text>");
    const TSingleBounds b = single.Text("t").Path()->Bounds();
    const float w = Width("Single");
    EXPECT_NEAR(single.Text("t").AnchorShift(), -w * c.factor, 1e-3) << c.anchor;
    // The outline already includes the anchor shift. Its bounds are those of the ink, which begins
    // a little beside the origin, so the tolerance is 2 rather than 1e-3.
    EXPECT_NEAR(b.X, 100 - w * c.factor, 2) << c.anchor;

    // Three runs of one chunk move together and never overlap.
    Doc chunk("<text id='t' x='200' y='50' text-anchor='" + std::string(c.anchor) +
              "'>One<tspan id='a'>two</tspan><tspan id='b' font-size='30'>three</tspan></text>");
    TSVGCustomText& one = *Child(chunk.Text("t"), 0);
    TSVGCustomText& a = chunk.Text("a");
    TSVGCustomText& b3 = chunk.Text("b");
    const float total = one.TextWidth() + a.TextWidth() + b3.TextWidth();
    // Each run carries the shift of the whole chunk, not of its own width. With "end" all three
    // move left by the total, so the last one ends at 200.
    for (TSVGCustomText* run : {&one, &a, &b3}) EXPECT_NEAR(run->AnchorShift(), -total * c.factor, 1e-3) << c.anchor;
    // TextOrigin doesn't include the anchor shift, so it is added here to get the drawn position.
    const float left = one.TextOrigin().X[0] + one.AnchorShift();
    EXPECT_NEAR(left, 200 - total * c.factor, 1e-3) << c.anchor;
    EXPECT_NEAR(a.TextOrigin().X[0] + a.AnchorShift(), left + one.TextWidth(), 1e-3) << c.anchor;
    EXPECT_NEAR(b3.TextOrigin().X[0] + b3.AnchorShift(), left + one.TextWidth() + a.TextWidth(), 1e-3) << c.anchor;
  }
  // A run with its own x starts a chunk of its own.
  Doc two("<text id='t' x='100' y='50' text-anchor='end'>Left<tspan id='s' x='300'>Right</tspan></text>");
  EXPECT_NEAR(Child(two.Text("t"), 0)->AnchorShift(), -Width("Left"), 1e-3);
  // The chunks are aligned separately: "Left" ends at 100 and " Right" at 300, its added space
  // being part of the shifted width.
  EXPECT_NEAR(two.Text("s").AnchorShift(), -Width(" Right"), 1e-3);
}

TEST(TextElements, DominantBaselineShiftsItsOwnRunOnly) {
  QB_REQUIRE_SANS();
  Doc d("<text id='t' x='10' y='50'><tspan id='c' dominant-baseline='central'>Mid</tspan>"
        "<tspan id='after'>Base</tspan></text>"
        "<text id='plain' x='10' y='50'>Mid</text>");
  TSVGCustomText& c = d.Text("c");
  TSVGCustomText& after = d.Text("after");
  EXPECT_GT(c.BaselineShift(), 3) << "central moves the run down by half the capital height";
  EXPECT_LT(c.BaselineShift(), 10);
  EXPECT_EQ(after.BaselineShift(), 0);
  EXPECT_FLOAT_EQ(after.TextOrigin().DY[0], 0) << "the shift is not handed on to later runs";
  // The plain text has the same letters at the same position, so the difference in Y is the
  // baseline shift alone.
  const TSingleBounds shifted = c.Path()->Bounds(), plain = d.Text("plain").Path()->Bounds();
  EXPECT_NEAR(shifted.Y - plain.Y, c.BaselineShift(), 1e-3);
  // "Base" has no descender, so the bottom of its outline is the baseline; the tolerance leaves
  // room for round letters dipping slightly below it.
  EXPECT_NEAR(after.Path()->Bounds().Y + after.Path()->Bounds().Height, 50, 0.5) << "Base stands on y";
}

TEST(TextElements, DecorationsAreOutlinesOfTheirOwn) {
  QB_REQUIRE_SANS();
  Doc d("<text id='t' x='10' y='50' text-decoration='underline line-through'>Deco</text>");
  TSVGCustomText& t = d.Text("t");
  ASSERT_TRUE(t.Decoration(tdUnderline));
  ASSERT_TRUE(t.Decoration(tdLineThrow));
  EXPECT_FALSE(t.Decoration(tdOwerline));
  const TSingleBounds under = t.Decoration(tdUnderline)->Bounds();
  EXPECT_NEAR(under.Width, t.TextWidth(), 1e-3);
  // Y grows downwards, so the underline has the larger value.
  EXPECT_GT(under.Y, t.Decoration(tdLineThrow)->Bounds().Y);
}

TEST(TextElements, PaintingFillsTheGlyphsAndTheBars) {
  QB_REQUIRE_SANS();
  const std::string body = "<text id='t' x='10' y='40' font-size='30' fill='#0000ff' "
                           "text-decoration='underline line-through'>H</text>";
  TBitmap bitmap(60, 60);
  // The at lambda reads each row as 32-bit values, so the bitmap needs this format.
  bitmap.SetPixelFormat(pf32bit);
  Doc d(body, "");
  d.root.SetExternalBounds({0, 0, 60, 60});
  d.root.PaintTo(bitmap.Canvas().Handle());
  // Premultiplied pixels: blue ink has no red or green and some alpha.
  auto blue = [](uint32_t c) { return (c & 0x00FFFF00u) == 0 && (c >> 24) >= 0x80; };
  auto at = [&](float x, float y) {
    const uint8_t* row = bitmap.ScanLine(static_cast<int>(y));
    return reinterpret_cast<const uint32_t*>(row)[static_cast<int>(x)];
  };
  TSVGCustomText& t = d.Text("t");
  for (TTextDecoration bar : {tdUnderline, tdLineThrow}) {
    const TSingleBounds b = t.Decoration(bar)->Bounds();
    EXPECT_TRUE(blue(at(b.X + b.Width / 2, b.Y + b.Height / 2))) << int(bar);
  }
  // The left stem of the H, half way up, and the space beside the glyph.
  const TSingleBounds glyph = t.Path()->Bounds();
  // A quarter of the height down from the top stays clear of the crossbar and the line through the
  // middle, and 1.5 pixels in lies within the stem, so the pixel must be fully opaque blue.
  EXPECT_EQ(at(glyph.X + 1.5f, glyph.Y + glyph.Height / 4), 0xFF0000FFu);
  EXPECT_EQ(at(55, 5), 0u);
}

TEST(TextElements, FontSizeOfZeroOrLessDrawsNothing) {
  QB_REQUIRE_SANS();
  Doc d("<text id='z' x='10' y='50' font-size='0'>Zero</text><text id='n' x='10' y='50' font-size='-3'>Neg</text>");
  for (const char* id : {"z", "n"}) {
    EXPECT_EQ(d.Text(id).TextWidth(), 0) << id;
    // The outline still exists here but has no width, unlike a textPath with an unusable
    // reference, which has none.
    EXPECT_EQ(d.Text(id).Path()->Bounds().Width, 0) << id;
  }
}

TEST(TextElements, TextOnAPathStartsAtTheOffsetAndFollowsThePath) {
  QB_REQUIRE_SANS();
  // The path comes after the text that refers to it.
  Doc d("<text><textPath id='tp' xlink:href='#p' startOffset='50%'>On the"
        "<tspan id='s' fill='red' text-anchor='middle'> more</tspan></textPath></text>"
        "<path id='p' d='M 0 100 L 200 100'/>"
        "<text><textPath id='rect' href='#r'>None</textPath></text><rect id='r' width='10' height='10'/>");
  TSVGCustomText& tp = d.Text("tp");
  TSVGCustomText& first = *Child(tp, 0);
  ASSERT_TRUE(first.Path());
  const TSingleBounds b = first.Path()->Bounds();
  EXPECT_NEAR(b.X, 100, 1.5) << "50% of a path of length 200";
  EXPECT_NEAR(b.Y + b.Height, 100, 0.5) << "the glyphs stand on the path";
  // The tspan follows the runs before it and is not moved by its anchor.
  ASSERT_TRUE(d.Text("s").Path());
  const float after = d.Text("s").Path()->Bounds().X;
  // Were the middle anchor applied, the run would start half its width further left, over the text
  // before it, and fail this bound.
  EXPECT_GT(after, b.X + Width("On the") - 1);
  EXPECT_LT(after, b.X + Width("On the") + 4);
  // A textPath referring to a rect draws nothing.
  TSVGCustomText& rect = d.Text("rect");
  // This textPath holds its characters itself, so the outline is looked for on the element and not
  // on a child as above.
  EXPECT_FALSE(rect.Path());
}

TEST(TextElements, DeepAndLongTextsStayLinear) {
  QB_REQUIRE_SANS();
  // 5,000 nested tspans in em and 20,000 sibling tspans: no recursion, no
  // walk up the depth for every run.
  std::string nested = "<text id='deep' x='0' y='20'>";
  // 1em takes the parent's size, so each level stays at 20 and every letter is as wide as
  // Width("a"). Each "a" is the first child of its tspan and gains no space.
  for (int i = 0; i < 5000; ++i) nested += "<tspan font-size='1em'>a";
  for (int i = 0; i < 5000; ++i) nested += "</tspan>";
  nested += "</text>";
  std::string siblings = "<text id='wide' x='0' y='40'>";
  for (int i = 0; i < 20000; ++i) siblings += "<tspan>b</tspan>";
  siblings += "</text>";
  Doc d(nested + siblings);
  // (Single-precision sums of thousands of advances: a relative tolerance.)
  EXPECT_NEAR(d.Text("deep").GetCompleteWidth(), 5000 * Width("a"), 5000 * Width("a") * 1e-3);
  // Only the first sibling goes without a leading space; the other 19,999 gain one.
  const float wide = Width("b") + 19999 * Width(" b");
  EXPECT_NEAR(d.Text("wide").GetCompleteWidth(), wide, wide * 1e-3);
}

}  // namespace
}  // namespace qb
