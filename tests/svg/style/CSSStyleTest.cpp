// Declaration blocks and style sheets: parsing declarations and rules,
// lookups, text forms, deduplicated named styles, malformed CSS, and the
// style elements of the shared SVG corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"
#include "svg/style/qbCSSStyle.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// Lists the pairs in stored order and keeps repeated names, so a comparison also covers order and
// duplicates, which GetStyle would hide.
TPairs PairsOf(const TkqCSSStyle& style) {
  TPairs pairs;
  for (int i = 0; i < style.Count(); ++i) pairs.emplace_back(style.Keys(i), style.Values(i));
  return pairs;
}

// Parses into a fresh block, so nothing from an earlier row can mix with the result.
TPairs Declarations(std::string_view text) {
  TkqCSSStyle style;
  style.SetValuesFromText(text);
  return PairsOf(style);
}

// Names in list order, with empty and repeated ones kept; the tests use it to see exactly which
// rules were read.
std::vector<std::string> NamesOf(const TkqCSSList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.GetStyle(i)->Name());
  return names;
}

// The parser cuts at each ';' and then at the first ':', and trims both halves. A piece without a
// colon, or with an empty name or value, is dropped without an error. Repeated names are all kept;
// choosing among them is left to the lookup.
TEST(CSSDeclarations, TextIsSplitIntoTrimmedPairs) {
  const struct {
    std::string_view Text;
    TPairs Pairs;
  } cases[] = {
      {" fill : red ; stroke:blue;;x", {{"fill", "red"}, {"stroke", "blue"}}},
      {"fill: red; fill: blue", {{"fill", "red"}, {"fill", "blue"}}},
      {"fill:url(#a);stroke-width:2px", {{"fill", "url(#a)"}, {"stroke-width", "2px"}}},
      {"font-family: 'a;b'", {{"font-family", "'a"}}},  // ';' ends a declaration even in quotes
      // The !important marker is dropped; the value is kept.
      {"fill: red !important", {{"fill", "red"}}},
      {"fill:blue!IMPORTANT; stroke: green ! important ", {{"fill", "blue"}, {"stroke", "green"}}},
      {"fill: !important; stroke: red", {{"stroke", "red"}}},
      {"content: important; x: a!importantly", {{"content", "important"}, {"x", "a!importantly"}}},
      {"a: b: c", {{"a", "b: c"}}},  // the first ':' separates
      {"\tfill\t:\r\nred\n", {{"fill", "red"}}},
      {": red; fill: ; : ; fill:green", {{"fill", "green"}}},  // empty names and values dropped
      {"", {}},
      {";;;", {}},
      {"no colon here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Declarations(c.Text), c.Pairs) << "'" << c.Text << "'";
}

TEST(CSSDeclarations, FirstPairOfANameWinsWithoutRegardToCase) {
  TkqCSSStyle style;
  style.SetValuesFromText("fill: red; FILL: blue; Stroke: green");
  // All three pairs are stored, though two differ just in the case of their name; the lookups
  // below settle on the first.
  EXPECT_EQ(style.Count(), 3);
  EXPECT_EQ(style.GetStyle("FILL"), "red");
  EXPECT_EQ(style.GetStyle("fill"), "red");
  EXPECT_EQ(style.GetStyle("stroke"), "green");
  // A missing name gives an empty text. Since empty values are not stored, that cannot be mistaken
  // for a declared value.
  EXPECT_EQ(style.GetStyle("opacity"), "");
  EXPECT_EQ(style.GetStyle(""), "");
  EXPECT_TRUE(style.IsHasKey("STROKE"));
  EXPECT_FALSE(style.IsHasKey("opacity"));
  EXPECT_FALSE(style.IsHasKey(""));
}

// SetStyle ignores a call with an empty name or value, and it appends rather than replaces. After
// red and then blue both pairs are there, and by the first-pair rule GetStyle would still answer
// red.
TEST(CSSDeclarations, SetStyleNeedsNameAndValue) {
  TkqCSSStyle style;
  style.SetStyle("", "red");
  style.SetStyle("fill", "");
  EXPECT_EQ(style.Count(), 0);
  style.SetStyle("fill", "red");
  style.SetStyle("fill", "blue");
  EXPECT_EQ(PairsOf(style), (TPairs{{"fill", "red"}, {"fill", "blue"}}));
}

TEST(CSSDeclarations, PrefixStyleAddsTheVendorForms) {
  TkqCSSStyle style;
  // One call adds five pairs with the same value: the plain name first, then the four prefixed
  // forms in a fixed order.
  style.SetPrefixStyle("transform", "none");
  EXPECT_EQ(PairsOf(style), (TPairs{{"transform", "none"},
                                    {"-webkit-transform", "none"},
                                    {"-moz-transform", "none"},
                                    {"-ms-transform", "none"},
                                    {"-o-transform", "none"}}));
  // An empty name or value adds none of the forms, not even the prefixed ones, whose names would
  // not be empty.
  style.SetPrefixStyle("x", "");
  style.SetPrefixStyle("", "y");
  EXPECT_EQ(style.Count(), 5);
}

TEST(CSSDeclarations, TextWritesDeclarationsBack) {
  TkqCSSStyle style;
  // An empty block gives an empty text, without a line break or a semicolon.
  EXPECT_EQ(style.Text(false), "");
  style.SetStyle("fill", "red");
  EXPECT_EQ(style.Text(false), "fill:red;");
  // In the formatted form the line break and tab stand before each declaration, so nothing follows
  // the last semicolon.
  EXPECT_EQ(style.Text(true), "\r\n\tfill: red;");
  style.SetStyle("stroke", "blue;");  // no second ';' after one already there
  EXPECT_EQ(style.Text(false), "fill:red;stroke:blue;");

  // The unformatted text reads back to the same pairs.
  TkqCSSStyle back;
  // The stored value "blue;" comes back as "blue", because the parser takes the semicolon as the
  // end of the declaration.
  back.SetValuesFromText(style.Text(false));
  EXPECT_EQ(PairsOf(back), (TPairs{{"fill", "red"}, {"stroke", "blue"}}));
}

TEST(CSSDeclarations, ClearKeepsTheNameAndAssignToAppends) {
  TkqCSSStyle source;
  source.SetName("rect");
  source.SetValuesFromText("fill:red;stroke:blue");
  TkqCSSStyle dest;
  dest.SetStyle("opacity", "0.5");
  // Copying adds to what the target already holds, so opacity stays in front, and the source's
  // name is taken over as well.
  source.AssignTo(dest);
  EXPECT_EQ(dest.Name(), "rect");
  EXPECT_EQ(PairsOf(dest), (TPairs{{"opacity", "0.5"}, {"fill", "red"}, {"stroke", "blue"}}));
  // Appending a block to itself would otherwise double its pairs.
  source.AssignTo(source);  // onto itself: nothing changes
  EXPECT_EQ(source.Count(), 2);
  TkqCSSStyle assigned;  // Assign asks the source to copy itself
  assigned.Assign(source);
  EXPECT_EQ(PairsOf(assigned), (TPairs{{"fill", "red"}, {"stroke", "blue"}}));
  struct TOther : TPersistent {} other;  // other targets are ignored, not an error
  EXPECT_NO_THROW(source.AssignTo(other));
  // Clear drops the pairs but leaves the name that came from the source.
  dest.Clear();
  EXPECT_EQ(dest.Count(), 0);
  EXPECT_EQ(dest.Name(), "rect");
}

TEST(CSSStyleSheet, RulesBecomeNamedBlocks) {
  TkqCSSList sheet;
  // The result is -1 although two rules were read, so it is not a count of rules.
  EXPECT_EQ(sheet.AddText("/* c */ rect { fill: red } .a{stroke:blue}"), -1);
  EXPECT_EQ(NamesOf(sheet), (std::vector<std::string>{"rect", ".a"}));
  EXPECT_EQ(sheet.GetStyleByName("rect")->GetStyle("fill"), "red");
  EXPECT_EQ(sheet.GetStyleByName(".a")->GetStyle("stroke"), "blue");

  // Selectors are kept as written; at-rules get no special treatment.
  TkqCSSList more;
  // A selector list such as "rect, circle" stays one block under its full text, so a lookup for
  // "rect" alone would not find it. A rule with an empty body still becomes a block, with no
  // pairs.
  more.AddText("rect, circle { fill: red }\ng > rect{fill:blue}\n#id1{}\n*{opacity:.5}");
  EXPECT_EQ(NamesOf(more), (std::vector<std::string>{"rect, circle", "g > rect", "#id1", "*"}));
  EXPECT_EQ(more.GetStyleByName("#id1")->Count(), 0);
  EXPECT_EQ(more.GetStyleByName("*")->GetStyle("opacity"), ".5");
}

TEST(CSSStyleSheet, CommentsAreRemovedBeforeRulesAreRead) {
  const struct {
    std::string_view Text;
    std::vector<std::string> Names;
  } cases[] = {
      {"/* a { fill: red } */ b { fill: blue }", {"b"}},
      {"a /* x */ { fill: /* y */ red }", {"a"}},
      {"a{fill:red}/*/b{fill:blue}*/c{x:y}", {"a", "c"}},  // "/*/" does not close
      {"a{fill:red} /* open b{fill:blue}", {"a", "/* open b"}},  // unclosed: it stays
      {"/**/x{a:b}/***/y{a:b}", {"x", "y"}},
  };
  for (const auto& c : cases) {
    TkqCSSList sheet;
    sheet.AddText(c.Text);
    EXPECT_EQ(NamesOf(sheet), c.Names) << c.Text;
  }
  TkqCSSList sheet;
  sheet.AddText("a /* x */ { fill: /* y */ red }");
  EXPECT_EQ(sheet.GetStyle(0)->GetStyle("fill"), "red");
}

// A rule counts once its '}' is found; an unfinished one is dropped and those before it remain. In
// "a{b{fill:red}}c{x:y}" the first '}' ends a, so the second one is left over and joins the next
// selector as "}c". A body without a selector gives a block with an empty name.
TEST(CSSStyleSheet, MalformedSheetsStopWithoutFailing) {
  const struct {
    std::string_view Text;
    std::vector<std::string> Names;
  } cases[] = {
      {"rect { fill: red", {}},
      {"a{x:y} rect { fill: red", {"a"}},
      {"}}}", {}},
      {"{fill:red}", {""}},
      {"a{b{fill:red}}c{x:y}", {"a", "}c"}},  // no nesting: the first '}' closes
      {"", {}},
      {"{", {}},
      {"/*", {}},
      {"a{}{}", {"a", ""}},
  };
  for (const auto& c : cases) {
    TkqCSSList sheet;
    sheet.AddText(c.Text);
    EXPECT_EQ(NamesOf(sheet), c.Names) << c.Text;
  }
}

// Selectors are compared with regard to case, unlike property names, so .a and .A are different
// rules.
TEST(CSSStyleSheet, LookupsAreExactAndAnswerTheFirstRule) {
  TkqCSSList sheet;
  sheet.AddText(".a{fill:red} .A{fill:green} .a{fill:blue}");
  EXPECT_EQ(sheet.GetStyleByName(".a")->GetStyle("fill"), "red");
  EXPECT_EQ(sheet.GetStyleByName(".A")->GetStyle("fill"), "green");
  EXPECT_EQ(sheet.GetStyleByName("a"), nullptr);
  EXPECT_EQ(sheet.GetStyleByName(""), nullptr);
  // An index outside the list gives nullptr, both past the end and below zero.
  EXPECT_EQ(sheet.GetStyle(3), nullptr);
  EXPECT_EQ(sheet.GetStyle(-1), nullptr);
  // The second .a rule is hidden from the lookup by name but can still be reached by its index.
  EXPECT_EQ(sheet.GetStyle(2)->GetStyle("fill"), "blue");
  EXPECT_EQ(sheet.Count(), 3);
  sheet.Clear();
  EXPECT_EQ(sheet.Count(), 0);
}

TEST(CSSStyleSheet, AddNameAppendsWithoutCheckingNames) {
  TkqCSSList sheet;
  // The list owns the block and hands out a plain pointer. The pointer must stay good when more
  // blocks are added, since it is compared with a lookup after the second call.
  TkqCSSStyle* first = sheet.AddName("rect", "fill:red");
  TkqCSSStyle* second = sheet.AddName("rect", "");
  EXPECT_NE(first, second);
  EXPECT_EQ(second->Count(), 0);
  EXPECT_EQ(sheet.GetStyleByName("rect"), first);
}

// Makes an unnamed block to hand over to AddStyle, which takes ownership and gives the block its
// name.
std::unique_ptr<TkqCSSStyle> Block(std::string_view text) {
  auto style = std::make_unique<TkqCSSStyle>();
  style->SetValuesFromText(text);
  return style;
}

TEST(CSSStyleSheet, AddStyleMergesEqualDeclarations) {
  TkqCSSList sheet;
  // The answer is the class name without a dot, while the block is stored as ".s0".
  EXPECT_EQ(sheet.AddStyle(Block("fill:red")), "s0");
  // Blocks are compared by their parsed declarations, so the extra space and semicolon make no
  // difference and the existing name is returned.
  EXPECT_EQ(sheet.AddStyle(Block("fill: red;")), "s0");
  EXPECT_EQ(sheet.AddStyle(Block("fill:blue")), "s1");
  // Sharing one declaration with .s1 is not enough: the whole block must be equal, so this one
  // gets a new name.
  EXPECT_EQ(sheet.AddStyle(Block("stroke:red;fill:blue")), "s2");
  EXPECT_EQ(sheet.AddStyle(Block("fill:blue")), "s1");
  EXPECT_EQ(NamesOf(sheet), (std::vector<std::string>{".s0", ".s1", ".s2"}));
  EXPECT_EQ(sheet.GetStyleByName(".s1")->GetStyle("fill"), "blue");
}

TEST(CSSStyleSheet, AssignCopiesMergedAndRenamed) {
  TkqCSSList source;
  source.AddText("rect{fill:red} circle{fill:red} g{stroke:blue} a{fill:red}");
  TkqCSSList copy;
  copy.AddText("old{x:y}");
  // Assign replaces the old content and adds each source block through the merging path. The rules
  // rect, circle and a hold the same declaration and become .s0, and g becomes .s1, so the
  // original selectors are gone from the copy.
  copy.Assign(source);
  EXPECT_EQ(NamesOf(copy), (std::vector<std::string>{".s0", ".s1"}));
  EXPECT_EQ(copy.GetStyle(0)->Text(false), "fill:red;");
  EXPECT_EQ(copy.GetStyle(1)->Text(false), "stroke:blue;");
  EXPECT_EQ(source.Count(), 4);  // the source is left as it was
  // Clearing the target before reading the source would empty the list here.
  copy.Assign(copy);             // onto itself: nothing is lost
  EXPECT_EQ(copy.Count(), 2);
}

TEST(CSSStyleSheet, SaveWritesTheSheetAsText) {
  TkqCSSList sheet;
  sheet.AddText("rect{fill:red;stroke:blue} .a{opacity:1}");
  TStringStream plain;
  // The plain form has no line breaks, and each declaration ends with a semicolon, even the last
  // of a rule.
  sheet.Save(plain, false);
  EXPECT_EQ(plain.DataString(), "rect{fill:red;stroke:blue;}.a{opacity:1;}");
  TStringStream formatted;
  sheet.Save(formatted, true);
  EXPECT_EQ(formatted.DataString(),
            "rect\r\n{\r\n\tfill: red;\r\n\tstroke: blue;\r\n}\r\n.a\r\n{\r\n\topacity: 1;\r\n}\r\n");

  // What Save writes, AddText reads back.
  TkqCSSList back;
  back.AddText(formatted.DataString());
  EXPECT_EQ(NamesOf(back), (std::vector<std::string>{"rect", ".a"}));
  EXPECT_EQ(back.GetStyle(0)->Text(false), "fill:red;stroke:blue;");
}

TEST(CSSStyleSheet, LargeAndDegenerateSheetsStayLinear) {
  // Many unclosed comments and braces: each scan must not restart from the
  // beginning (this would take minutes if it did).
  std::string text;
  // Every round adds one comment and one equal rule. The braces appended afterwards are never
  // closed, so they add no rule and the count stays at 200000.
  for (int i = 0; i < 200000; ++i) text += "/*x*/a{b:c}";
  text += std::string(200000, '{');
  TkqCSSList sheet;
  sheet.AddText(text);
  EXPECT_EQ(sheet.Count(), 200000);
  TkqCSSList copy;
  // Tests the merging at the same size: all blocks are equal, so finding an equal one must not
  // mean comparing with every block.
  copy.Assign(sheet);
  EXPECT_EQ(copy.Count(), 1);
}

TEST(CSSStyleSheet, AMillionRulesAreFoundThroughAnIndex) {
  // A linear search per lookup would take hours here.
  TkqCSSList sheet;
  constexpr int kRules = 1000000;
  // The names are distinct and the blocks empty, so block i is the one expected for ".c" plus i.
  for (int i = 0; i < kRules; ++i) sheet.AddName(".c" + std::to_string(i), "");
  sheet.AddName(".c7", "fill: red");  // a second rule of a name is never found
  // Compares addresses, not contents, since the blocks are alike. ASSERT stops at the first
  // mismatch, where EXPECT could report a million of them.
  for (int i = 0; i < kRules; ++i) ASSERT_EQ(sheet.GetStyleByName(".c" + std::to_string(i)), sheet.GetStyle(i));
  // The first .c7 has no pairs and the second has one, so a count of 0 shows that the index kept
  // the first.
  EXPECT_EQ(sheet.GetStyleByName(".c7")->Count(), 0);
  EXPECT_EQ(sheet.GetStyleByName(".none"), nullptr);
  // Blocks added after a lookup, and a cleared list, are indexed anew.
  sheet.AddName(".late", "fill: blue");
  EXPECT_EQ(sheet.GetStyleByName(".late")->GetStyle("fill"), "blue");
  sheet.Clear();
  // The lookup must not answer from entries made before Clear, as their blocks are gone.
  EXPECT_EQ(sheet.GetStyleByName(".c1"), nullptr);
  sheet.AddText(".c1 { stroke: green }");
  EXPECT_EQ(sheet.GetStyleByName(".c1")->GetStyle("stroke"), "green");
}

// Removes every occurrence of `what` from `text`.
std::string Without(std::string text, std::string_view what) {
  // After erasing, the search goes on at the same position, because the following text has moved
  // there; stepping ahead would miss an occurrence directly behind. `what` must not be empty: an
  // empty text is found at every position and erases nothing, so the loop would not end.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

// The text inside each <style> element of an SVG file, CDATA markers removed.
std::vector<std::string> StyleElementTexts(const std::string& svg) {
  std::vector<std::string> texts;
  // A plain text search, not an XML parser. It continues from the closing tag, and "</style>" does
  // not match "<style" because of its slash, so no element is taken twice.
  for (size_t at = svg.find("<style"); at != std::string::npos; at = svg.find("<style", at)) {
    // The start tag may carry attributes, so its end is searched for instead of assumed.
    const size_t open = svg.find('>', at);
    const size_t close = svg.find("</style>", at);
    // Stops at an unfinished element. The last condition also keeps the length below from wrapping
    // around, as it is unsigned.
    if (open == std::string::npos || close == std::string::npos || close < open) break;
    // Takes the text between the two tags: in "<style>a{}</style>" open is 6 and close is 10, so
    // three characters are taken from position 7.
    texts.push_back(Without(Without(svg.substr(open + 1, close - open - 1), "<![CDATA["), "]]>"));
    at = close;
  }
  return texts;
}

TEST(CSSStyleSheet, ReadsTheStyleElementsOfTheCorpus) {
  QB_REQUIRE_CORPUS(svgDir, "svg");
  const struct {
    const char* File;
    const char* Selector;
    const char* Property;
    const char* Value;
  } expected[] = {
      {"resvg/tests/structure/style/class-selector.svg", ".fil", "fill", "green"},
      {"resvg/tests/structure/style/universal-selector.svg", "*", "fill", "green"},
      {"resvg/tests/structure/style/transform.svg", "#rect1", "transform", "scale(2)"},
      {"resvg/tests/structure/style/style-inside-CDATA.svg", ".fil", "fill", "green"},
      {"resvg/tests/structure/style/resolve-order.svg", ".fil", "fill", "blue"},
      {"resvg/tests/structure/use/cSS-rules.svg", "#rect1", "fill", "green"},
  };
  for (const auto& e : expected) {
    const std::filesystem::path file = svgDir / e.File;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    TkqCSSList sheet;
    // All style elements of a file go into one sheet, since AddText appends to what is already
    // there.
    for (const std::string& text : StyleElementTexts(test::ReadFileText(file))) sheet.AddText(text);
    // Each chosen file holds exactly one rule, so this also catches text wrongly read as a second
    // one.
    ASSERT_EQ(sheet.Count(), 1) << e.File;
    const TkqCSSStyle* rule = sheet.GetStyleByName(e.Selector);
    // Must stop here on failure, because the next line uses the pointer.
    ASSERT_NE(rule, nullptr) << e.File;
    EXPECT_EQ(rule->GetStyle(e.Property), e.Value) << e.File;
  }
}

}  // namespace
}  // namespace qb
