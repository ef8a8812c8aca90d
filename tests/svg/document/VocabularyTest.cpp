// The vocabulary tables: identifiers agree with spellings, rows are unique,
// and the element and attribute tables agree with each other.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "svg/document/qbSVGComponents.h"

namespace qb {
namespace {

// Builds the identifier that a spelling must have: the prefix, then the text with each '-' turned
// into '_'. Ident("svg_", "miter-clip") gives "svg_miter_clip".
std::string Ident(std::string_view prefix, std::string_view text) {
  std::string s(prefix);
  for (char ch : text) s += ch == '-' ? '_' : ch;
  return s;
}

// Turns a loop index into an enumerator. The tests that use it need row i of a table to belong to
// the enumerator with value i, so enum and table must keep the same order.
template <typename E>
E Nth(size_t i) {
  return static_cast<E>(i);
}

TEST(Vocabulary, KeywordIdentifiersSpellTheirText) {
  for (size_t i = 0; i < SVGSpecificWordCount; ++i) {
    const auto w = Nth<TSVGSpecificWord>(i);
    const std::string_view text = SVGSpecificWord[w];
    // The first three words have no spelling to compare with, so their empty text and the kq_
    // prefix of their identifiers are checked instead.
    if (i < 3) {
      EXPECT_TRUE(text.empty()) << SVGSpecificWordIdent[w];
      EXPECT_EQ(SVGSpecificWordIdent[w].substr(0, 3), "kq_");
    } else if (w == css_font) {
      // Its prefix is css_, not svg_, so the rule of the last branch would fail for this word.
      EXPECT_EQ(text, "font");
    } else {
      EXPECT_EQ(SVGSpecificWordIdent[w], Ident("svg_", text));
    }
  }
  // Pins the number of this word; words added or dropped ahead of it would shift it.
  EXPECT_EQ(static_cast<int>(svg_xMaxYMax), 68);
}

TEST(Vocabulary, ElementAndAttributeIdentifiersSpellTheirNames) {
  EXPECT_EQ(SVGElement[el_PathElement].Name, "#pathelement");
  EXPECT_EQ(SVGElement[el_PlainText].Name, "#text");
  // Starts at 2 because the two names checked above begin with '#', which no identifier can hold.
  for (size_t i = 2; i < SVGElementCount; ++i) {
    const auto k = Nth<TSVGElement>(i);
    EXPECT_EQ(SVGElementIdent[k], Ident("el_", SVGElement[k].Name));
  }
  for (size_t i = 0; i < SVGAttributeCount; ++i) {
    const auto a = Nth<TSVGAttribute>(i);
    EXPECT_EQ(SVGAttributeIdent[a], Ident("at_", SVGAttribute[a].Name));
  }
}

TEST(Vocabulary, SpellingsAreUnique) {
  std::set<std::string_view> words, elements, attributes;
  for (std::string_view w : SVGSpecificWord)
    EXPECT_TRUE(w.empty() || words.insert(w).second) << w;
  for (const TSVGElementData& e : SVGElement) EXPECT_TRUE(elements.insert(e.Name).second) << e.Name;
  for (const TSVGAttributeData& a : SVGAttribute)
    EXPECT_TRUE(attributes.insert(a.Name).second) << a.Name;
}

// An attribute that CSS may give for some kinds only is one of those kinds'
// own attributes; "all" means every kind.
TEST(Vocabulary, CssReachOfAttributesMatchesElementSets) {
  const TSVGElementSet all = TSVGElementSet::All();
  size_t reachAll = 0;
  for (size_t i = 0; i < SVGAttributeCount; ++i) {
    const auto a = Nth<TSVGAttribute>(i);
    const TSVGElementSet css = SVGAttribute[a].CSS;
    if (css == all) {
      ++reachAll;
      continue;
    }
    for (const TSVGElementData& e : SVGElement) {
      // The row's distance from the start of the table is its enumerator, so no index has to be
      // kept beside the loop.
      const auto kind = Nth<TSVGElement>(static_cast<size_t>(&e - SVGElement.begin()));
      // Reads as "if CSS reaches this kind, the kind has the attribute"; the other tests here
      // write implications the same way.
      EXPECT_TRUE(!css.Contains(kind) || e.Attributes.Contains(a)) << SVGAttribute[a].Name << " on " << e.Name;
    }
  }
  EXPECT_EQ(reachAll, 27u);
  // Every base attribute may come from CSS on every kind.
  for (size_t i = 0; i < SVGAttributeCount; ++i) {
    const auto a = Nth<TSVGAttribute>(i);
    EXPECT_TRUE(!BaseAttributes.Contains(a) || SVGAttribute[a].CSS == all) << SVGAttribute[a].Name;
  }
}

TEST(Vocabulary, ElementOptionsAndBaseSet) {
  EXPECT_EQ(BaseAttributes.Count(), 24u);
  for (TSVGAttribute a : {at_dominant_baseline, at_stop_color, at_stop_opacity})
    EXPECT_FALSE(BaseAttributes.Contains(a));
  EXPECT_FALSE(SVGElement[el_image].Options.Contains(eoBaseSet));
  EXPECT_FALSE(SVGElement[el_pattern].Options.Contains(eoMatrix));
  EXPECT_FALSE(SVGElement[el_use].Options.Contains(eoHaveChild));
  EXPECT_TRUE(SVGElement[el_stop].Options.IsEmpty());
  EXPECT_TRUE(SVGElement[el_style].Options.IsEmpty());
  EXPECT_EQ(SVGElement[el_text].Options, TSVGElementOptionsSet::All());
  // Every painted kind but image takes the base attributes.
  for (const TSVGElementData& e : SVGElement)
    EXPECT_TRUE(!e.Options.Contains(eoPaint) || e.Name == "image" || e.Options.Contains(eoBaseSet)) << e.Name;
  EXPECT_EQ(SVGElement[el_image].Attributes.Count(), 12u);
  EXPECT_EQ(SVGAttribute[at_font_size].Direction, sdDiagonal);
  EXPECT_EQ(SVGAttribute[at_y2].Direction, sdVertical);
}

TEST(Vocabulary, ElementLookupIsExact) {
  // Starts as a real kind, so that a failed lookup that wrote to k would show.
  TSVGElement k = el_g;
  EXPECT_FALSE(IsElementByName("SVG", k));
  EXPECT_EQ(k, el_g);  // untouched on failure
  EXPECT_FALSE(IsElementByName("", k));
  EXPECT_TRUE(IsElementByName("#text", k));
  EXPECT_EQ(k, el_PlainText);
  EXPECT_TRUE(IsElementByName("textPath", k));
  EXPECT_EQ(k, el_textPath);
}

TEST(Vocabulary, KeywordSetMembership) {
  const TSVGSpecificWordSet s(svg_inherit, svg_none, svg_xMaxYMax);
  EXPECT_TRUE(IsInSWSet("inherit", s));
  EXPECT_TRUE(IsInSWSet("xMaxYMax", s));
  EXPECT_FALSE(IsInSWSet("Inherit", s));
  EXPECT_FALSE(IsInSWSet("auto", s));
  // Both words in the set are spelled with the empty text, yet an empty keyword must not match
  // them.
  EXPECT_FALSE(IsInSWSet("", TSVGSpecificWordSet(kq_noMater, kq_RGBA)));
}

TEST(Vocabulary, SetAlgebraAcrossWordBoundaries) {
  // Bit 66 lies past the first 64, so the operations below must reach beyond a single 64-bit word.
  TSVGAttributeSet s(at_class, at_y2);  // bits 0 and 66
  EXPECT_EQ(s.Count(), 2u);
  EXPECT_TRUE(s.Contains(at_y2));
  // Both calls return the set, so they chain; at_y1 comes in and at_class goes out.
  s.Include(at_y1).Exclude(at_class);
  EXPECT_EQ(s, TSVGAttributeSet(at_y1, at_y2));
  const TSVGAttributeSet t(at_y1, at_fill);
  EXPECT_EQ(s + t, TSVGAttributeSet(at_y1, at_y2, at_fill));
  EXPECT_EQ(s - t, TSVGAttributeSet(at_y2));
  EXPECT_EQ(s * t, TSVGAttributeSet(at_y1));
  EXPECT_TRUE((s - s).IsEmpty());
  // All() may set no bits past the last attribute: they would raise the count and spoil
  // comparisons with a full set.
  EXPECT_EQ(TSVGAttributeSet::All().Count(), SVGAttributeCount);
  // Checked while compiling, so building a set and asking it must both stay constexpr.
  static_assert(TSVGElementSet(el_rect).Contains(el_rect));
}

}  // namespace
}  // namespace qb
