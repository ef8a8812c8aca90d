// Colour and paint readers: every form, the rounding rule, failures that leave
// the target as it was, keywords, the named-colour table and HSL.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "svg/style/qbSVGColor.h"

namespace qb {
namespace {

// A paint nobody's reader writes: a failed read must leave it exactly so.
TSVGPaint SentinelPaint() {
  TSVGPaint p;
  p.SW = svg_context_fill;
  p.R = 1;
  p.G = 2;
  p.B = 3;
  p.Alpha = 0.25f;
  p.URI.Assign("sentinel");
  return p;
}

// Covers the fields that SentinelPaint sets, URI included, so even a partial write shows. Alpha
// can be compared exactly because 0.25 has an exact float form and is only copied, not computed.
bool SamePaint(const TSVGPaint& a, const TSVGPaint& b) {
  return a.SW == b.SW && a.R == b.R && a.G == b.G && a.B == b.B && a.Alpha == b.Alpha && a.URI == b.URI;
}

struct ColorCase {
  std::string_view Text;
  uint8_t R, G, B;
  float Alpha;
};

// Percentages are scaled by 255 before rounding, while numbers past either end are clamped: 300
// becomes 255 and -5 becomes 0. Hues wrap by whole turns instead: -120 acts as 240, which is blue,
// and 480 as 120, which is green.
TEST(SVGColorReaders, ColorFormsGiveTheirChannels) {
  const ColorCase cases[] = {
      {"#F00", 255, 0, 0, 1},
      {"#ff0000", 255, 0, 0, 1},
      {"#f80", 255, 136, 0, 1},
      {"#1a2B3c", 0x1a, 0x2b, 0x3c, 1},
      {"rgb(1,2,3)", 1, 2, 3, 1},
      {"rgb( 10 , 20 ,30 )", 10, 20, 30, 1},
      {"rgb(100%, 50%, 0%)", 255, 128, 0, 1},  // 127.5 rounds to even 128
      {"rgb(30%,30%,30%)", 76, 76, 76, 1},     // 76.5 rounds to even 76
      {"rgb(300,-5,12)", 255, 0, 12, 1},
      {"rgb(150%,-20%,0%)", 255, 0, 0, 1},
      {"rgb(1,2,3,4)", 1, 2, 3, 1},  // surplus components are ignored
      {"rgb(0.5%,0,0)", 1, 0, 0, 1},  // 1.275
      {"rgba(0,0,255,0.5)", 0, 0, 255, 0.5f},
      {"rgba(0,0,255,0,5)", 0, 0, 255, 0},  // the comma splits first
      {"rgba(0,0,255,2)", 0, 0, 255, 1},
      {"rgba(0,0,255,-1)", 0, 0, 255, 0},
      {"hsl(120, 100%, 50%)", 0, 255, 0, 1},
      {"hsl(-120,100%,50%)", 0, 0, 255, 1},
      {"hsl(480,100%,50%)", 0, 255, 0, 1},
      {"hsl(0,100%,50%)", 255, 0, 0, 1},
      {"hsl(0,0%,50%)", 128, 128, 128, 1},
      {"hsl(0,0%,100%)", 255, 255, 255, 1},
      {"hsl(0,150%,-10%)", 0, 0, 0, 1},
      {"hsla(240,100%,50%,0.25)", 0, 0, 255, 0.25f},
      {"red", 255, 0, 0, 1},
      {"RED", 255, 0, 0, 1},
      {"Red", 255, 0, 0, 1},
      {"aliceblue", 240, 248, 255, 1},
      {"YellowGreen", 154, 205, 50, 1},
      {"grey", 128, 128, 128, 1},
  };
  for (const ColorCase& c : cases) {
    // A fresh sentinel for each text makes a forgotten write visible: its alpha of 0.25 would
    // remain if a form without alpha did not set 1.
    TSVGPaint p = SentinelPaint();
    ParsePaint(c.Text, p);
    EXPECT_EQ(p.SW, kq_RGBA) << c.Text;
    EXPECT_EQ(p.R, c.R) << c.Text;
    EXPECT_EQ(p.G, c.G) << c.Text;
    EXPECT_EQ(p.B, c.B) << c.Text;
    EXPECT_FLOAT_EQ(p.Alpha, c.Alpha) << c.Text;
  }
}

// Several texts begin well and fail late, such as rgb(1,2,3 without its parenthesis. Nothing may
// be stored until the whole text is accepted, or the first channels would already have changed. A
// caller can therefore load a default and run the reader over it.
TEST(SVGColorReaders, UnrecognisedTextLeavesThePaintUntouched) {
  // The last entry passes its length because a string_view made from the bare literal would stop
  // at the zero byte and test only "re".
  const std::string_view texts[] = {
      "",
      "#ff000080",  // alpha forms are not read
      "#f008",
      "#ff00",
      "#ggg",
      "#",
      "rgb(255 0 0)",  // separation by spaces alone
      "rgb(10.5,0,0)",
      "rgb(1,2)",
      "rgb(1,,3)",
      "rgb()",
      "rgb(1,2,3",
      "rgb(50%%,0,0)",
      "rgb(5%0,0,0)",
      "rgb(%,0,0)",
      "RGB(1,2,3)",  // prefixes are case-sensitive
      "rgba(0,0,255,50%)",
      "rgba(0,0,255)",
      "hsl(120deg,100%,50%)",
      "hsl(120,100,50)",
      "hsl(120,100%)",
      "hsla(120,100%,50%)",
      "url(grad)",
      "url()",
      "url(#a",  // no closing parenthesis before a fallback
      "rebeccapurple",
      "None",
      "INHERIT",
      " red",
      "red ",
      "1e39",
      std::string_view("re\0d", 4),
  };
  for (std::string_view t : texts) {
    TSVGPaint p = SentinelPaint();
    ParsePaint(t, p);
    EXPECT_TRUE(SamePaint(p, SentinelPaint())) << "'" << t << "' changed the paint";
  }
}

// Case matters for some keywords only: currentcolor is taken in lower, mixed and upper case,
// whereas None and INHERIT are refused in the test above. transparent yields the same word as
// none, so it does not become a colour with alpha 0.
TEST(SVGColorReaders, KeywordsSetOnlyTheKeyword) {
  const struct {
    std::string_view Text;
    TSVGSpecificWord SW;
  } cases[] = {
      {"none", svg_none},
      {"transparent", svg_none},
      {"currentcolor", svg_currentcolor},
      {"currentColor", svg_currentcolor},  // as real files write it
      {"CURRENTCOLOR", svg_currentcolor},
      {"inherit", svg_inherit},
      {"context-stroke", svg_context_stroke},
      {"context-fill", svg_context_fill},
  };
  for (const auto& c : cases) {
    TSVGPaint p = SentinelPaint();
    ParsePaint(c.Text, p);
    EXPECT_EQ(p.SW, c.SW) << c.Text;
    EXPECT_EQ(p.R, 1) << c.Text;  // the variant part is left alone
  }
}

TEST(SVGColorReaders, UrlGivesTheReferencedId) {
  for (std::string_view t : {"url(#grad)", "url('#grad')", "url(\"#grad\")"}) {
    TSVGPaint p = SentinelPaint();
    ParsePaint(t, p);
    EXPECT_EQ(p.SW, kq_URI) << t;
    EXPECT_EQ(p.URI.View(), "grad") << t;
  }
  // An empty id after the hash still counts as a reference and replaces the old "sentinel" text,
  // unlike url(), which has no hash and is refused.
  TSVGPaint empty = SentinelPaint();
  ParsePaint("url(#)", empty);
  EXPECT_EQ(empty.SW, kq_URI);
  EXPECT_EQ(empty.URI.View(), "");
}

// URI keeps at most 255 bytes of an id. A longer one is shortened rather than refused, so SW still
// becomes kq_URI.
TEST(SVGColorReaders, LongUrlIdsAreCutAtWholeCharacters) {
  TSVGPaint p;
  ParsePaint("url(#" + std::string(300, 'x') + ")", p);
  EXPECT_EQ(p.SW, kq_URI);
  EXPECT_EQ(p.URI.View(), std::string(255, 'x'));

  // 254 ASCII bytes, then a two-byte character that would straddle the cut.
  const std::string id = std::string(254, 'a') + "\xC3\xA9" + "tail";
  // Byte 255 would be 0xC3, the first half of the character, so the cut moves back to 254 instead
  // of leaving a broken UTF-8 sequence. p still holds 255 bytes from the first read, so this also
  // shows a shorter id fully replacing a longer one.
  ParsePaint("url(#" + id + ")", p);
  EXPECT_EQ(p.URI.View(), std::string(254, 'a'));

  const TSVGPaint copy = p;  // a fixed-size record copies by value
  EXPECT_EQ(copy.URI.View(), p.URI.View());
}

// The target has channels and alpha but no room for a keyword or a reference. Valid paints such as
// none therefore act like bogus text and leave the caller's colour alone.
TEST(SVGColorReaders, ParseColorCopiesOnlyColours) {
  const TSVGColor start{9, 8, 7, 0.5f};
  for (std::string_view t : {"none", "currentcolor", "inherit", "url(#a)", "bogus", ""}) {
    TSVGColor c = start;
    ParseColor(t, c);
    EXPECT_EQ(c, start) << t;
  }
  TSVGColor c = start;
  ParseColor("rgba(1,2,3,0.75)", c);
  // The outer parentheses keep the preprocessor from splitting the braced value at its commas into
  // several macro arguments.
  EXPECT_EQ(c, (TSVGColor{1, 2, 3, 0.75f}));
}

// The second argument names the one keyword a call accepts, while a colour is accepted whichever
// keyword is named. So inherit changes nothing when svg_currentcolor is asked for, but #00ff00 is
// stored even when svg_inherit is, and SW becomes kq_RGBA.
TEST(SVGColorReaders, ParseColorSWTakesColoursAndOnlyItsKeyword) {
  const TSVGColorSW start{kq_noMater, 9, 8, 7, 0.5f};
  const struct {
    std::string_view Text;
    TSVGSpecificWord Keyword;
    TSVGColorSW Expected;
  } cases[] = {
      {"inherit", svg_currentcolor, start},
      {"inherit", svg_inherit, {svg_inherit, 9, 8, 7, 0.5f}},  // only SW is set
      {"currentColor", svg_currentcolor, {svg_currentcolor, 9, 8, 7, 0.5f}},
      {"none", svg_currentcolor, start},
      {"url(#a)", svg_currentcolor, start},
      {"#00ff00", svg_inherit, {kq_RGBA, 0, 255, 0, 1}},
      {"rgb(1,2,3", svg_inherit, start},
      // A keyword of kq_noMater must not take unrecognised text for a match.
      {"bogus", kq_noMater, start},
  };
  for (const auto& c : cases) {
    TSVGColorSW color = start;
    ParseColorSW(c.Text, c.Keyword, color);
    EXPECT_EQ(color, c.Expected) << c.Text;
  }
}

// Hue is in degrees, saturation and lightness in percent. For 210, 50, 25 the chroma is (1 - |2 *
// 0.25 - 1|) * 0.5 = 0.25 and the lowest channel 0.25 - 0.125 = 0.125. Scaled by 255 the channels
// are 31.875, 63.75 and 95.625, which round to 32, 64 and 96.
TEST(SVGColorHSL, ConversionFollowsTheCSSFormula) {
  const struct {
    float H, S, L;
    uint8_t R, G, B;
  } cases[] = {
      {0, 100, 50, 255, 0, 0},     {60, 100, 50, 255, 255, 0},   {120, 100, 50, 0, 255, 0},
      {180, 100, 50, 0, 255, 255}, {240, 100, 50, 0, 0, 255},    {300, 100, 50, 255, 0, 255},
      {0, 0, 0, 0, 0, 0},          {0, 0, 100, 255, 255, 255},   {0, 0, 50, 128, 128, 128},
      {30, 100, 40, 204, 102, 0},  {210, 50, 25, 32, 64, 96},    {90, 60, 60, 153, 214, 92},
  };
  for (const auto& c : cases) {
    const uint32_t packed = HSL2Color(c.H, c.S, c.L);
    EXPECT_EQ(packed, PackRGB(c.R, c.G, c.B)) << c.H << " " << c.S << " " << c.L;
  }
}

TEST(SVGColorHSL, ArgumentsOutsideTheirRangesStayWithinAChannel) {
  // No clamping of the arguments, but every channel stays a byte.
  for (float v : {-1000.0f, -1.0f, 250.0f, 1e30f})
    for (float h : {0.0f, 720.0f, -400.0f, 1e30f}) {
      const uint32_t c = HSL2Color(h, v, v);
      // Three byte channels fill the low 24 bits, so a bit in the top byte would be spill from a
      // channel beyond 255.
      EXPECT_EQ(c >> 24, 0u);
    }
}

TEST(SVGColorNames, TableHoldsTheSVGKeywordsSorted) {
  const TColorNameRGBList& list = ColorNameRGBList();
  // A wrong count ends the test here, since list[146] below would reach past the end of a shorter
  // list.
  ASSERT_EQ(list.Count(), 147);
  // Strict less-than rules out duplicate names as well as wrong order.
  for (int i = 1; i < list.Count(); ++i) EXPECT_LT(list[i - 1], list[i]);
  EXPECT_EQ(list[0], "aliceblue");
  EXPECT_EQ(list[146], "yellowgreen");
  int index = 0;
  EXPECT_FALSE(list.Find("rebeccapurple", index));
  // Find ignores case, and index means something for the next line only once the name has been
  // found.
  ASSERT_TRUE(list.Find("CornflowerBlue", index));
  // The object slot carries the packed colour as an integer, not an address, so it must not be
  // followed as a pointer.
  EXPECT_EQ(ObjectToInt(list.Objects(index)), static_cast<intptr_t>(PackRGB(100, 149, 237)));
}

// X11 gives gray, green, maroon and purple other values; its green, for example, has 255 where CSS
// has 128. Swapping in an X11 table would break these entries.
TEST(SVGColorNames, DistinctCSSValuesAreNotTheX11Ones) {
  const struct {
    std::string_view Name;
    uint8_t R, G, B;
  } cases[] = {
      {"gray", 128, 128, 128}, {"green", 0, 128, 0},     {"maroon", 128, 0, 0},
      {"purple", 128, 0, 128}, {"lime", 0, 255, 0},      {"darkgrey", 169, 169, 169},
      {"navy", 0, 0, 128},     {"lightgoldenrodyellow", 250, 250, 210},
  };
  for (const auto& c : cases) {
    TSVGPaint p;
    ASSERT_TRUE(ColorNameRGBList().DecodeColorName(c.Name, p)) << c.Name;
    EXPECT_EQ(p.R, c.R) << c.Name;
    EXPECT_EQ(p.G, c.G) << c.Name;
    EXPECT_EQ(p.B, c.B) << c.Name;
    EXPECT_EQ(p.Alpha, 1.0f);
  }
}

// No initialise call comes between the stop and the threads, so the table must come back on
// demand, and whichever thread arrives first, all four must find it complete.
TEST(SVGColorNames, TableSurvivesRestartAndConcurrentFirstUse) {
  qbSVGColorFinalize();
  qbSVGColorFinalize();  // a second stop is harmless
  std::vector<std::thread> threads;
  // One int per thread lets each write its own element without a lock. A vector<bool> would pack
  // the flags into shared bits and make those writes a data race.
  std::vector<int> found(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &found] {
      TSVGPaint p;
      ParsePaint("teal", p);
      found[static_cast<size_t>(t)] = p.SW == kq_RGBA && p.G == 128 ? 1 : 0;
    });
  // Joining first makes the writes to found visible here and keeps the captured reference valid
  // while threads run.
  for (auto& th : threads) th.join();
  for (int f : found) EXPECT_EQ(f, 1);
  qbSVGColorInitialize();
  // Repeating the start must not add the names again, so the count stays at 147.
  qbSVGColorInitialize();
  EXPECT_EQ(ColorNameRGBList().Count(), 147);
}

TEST(SVGColorConversions, RecordsConvertFieldByField) {
  const TSVGPaint p = ToSVGPaint({10, 20, 30, 0.5f});
  EXPECT_EQ(p.SW, kq_RGBA);
  // The second argument multiplies the paint's own alpha: 0.5 * 0.5 = 0.25.
  EXPECT_EQ(ToSVGColor(p, 0.5f), (TSVGColor{10, 20, 30, 0.25f}));
  EXPECT_EQ(ToSVGColor(SVGColorSWBlack), SVGColorBlack);
  EXPECT_EQ(ToSVGColor(1, 2, 3, 1), (TSVGColor{1, 2, 3, 1}));
  EXPECT_EQ(DefaultFill.SW, kq_RGBA);
  EXPECT_EQ(DefaultFill.Alpha, 1.0f);
  EXPECT_EQ(DefaultStroke.SW, svg_none);
  EXPECT_EQ(SVGPaintInherit.SW, svg_inherit);
  EXPECT_EQ(SVGColorTransparent.Alpha, 0.0f);
  EXPECT_EQ(SVGColorInherit.SW, svg_inherit);
}

// The values of the fill, stroke, stop-color and color attributes (written
// with double quotes) of an SVG file.
std::vector<std::string> PaintAttributeValues(const std::string& svg) {
  std::vector<std::string> values;
  // The leading blank keeps " color=" from matching inside stop-color= and similar names. Results
  // are grouped by attribute, not in document order.
  for (std::string_view name : {" fill=\"", " stroke=\"", " stop-color=\"", " color=\""})
    for (size_t at = svg.find(name); at != std::string::npos; at = svg.find(name, at)) {
      // Stepping over the name and its opening quote also moves the next search forward; otherwise
      // the loop would find the same match for ever.
      at += name.size();
      const size_t end = svg.find('"', at);
      if (end == std::string::npos) break;
      values.push_back(svg.substr(at, end - at));
    }
  return values;
}

TEST(SVGColorReaders, ReadsThePaintValuesOfTheCorpus) {
  QB_REQUIRE_CORPUS(svgDir, "svg");
  // Values of the corpus that these readers decline by design: an
  // upper-case function name, blanks around the value.
  const std::set<std::string> declined = {"RGB(0%, 50%, 0%)", " rgb( 0 , 128 , 0 ) "};
  int values = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(svgDir)) {
    if (entry.path().extension() != ".svg") continue;
    for (const std::string& value : PaintAttributeValues(test::ReadFileText(entry.path()))) {
      TSVGPaint p = SentinelPaint();
      ParsePaint(value, p);
      // ParsePaint is judged by its effect: a paint that differs from the sentinel counts as
      // recognised.
      const bool recognised = !SamePaint(p, SentinelPaint());
      // The check works both ways: a listed value that starts to be read fails the test just as an
      // unlisted one that is refused.
      EXPECT_EQ(recognised, !declined.contains(value)) << "'" << value << "' in " << entry.path();
      ++values;
    }
  }
  // Without a minimum, an empty folder or a broken attribute search would pass with nothing
  // checked.
  EXPECT_GT(values, 500);
}

}  // namespace
}  // namespace qb
