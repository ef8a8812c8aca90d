// SVG XML reading: the tokenizer's items, the item trees documents give, the
// attribute pair search, entity handling, malformed input, deep nesting, and
// the whole SVG corpus checked element by element against expat.
#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corelib/TrickleStream.h"
#include "svg/document/qbSVGHelpersXML.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

struct TToken {
  std::string Name, Value, Text;
  bool operator==(const TToken&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TToken& t) {
  return os << "{" << testing::PrintToString(t.Name) << ", " << testing::PrintToString(t.Value) << ", "
            << testing::PrintToString(t.Text) << "}";
}

std::vector<TToken> Tokens(std::string_view source) {
  TReadOnlyMemoryStream stream(source.data(), static_cast<int64_t>(source.size()));
  TkqSVGXMLReader reader(stream);
  std::vector<TToken> tokens;
  TToken t;
  while (reader.ReadValuedItem(t.Name, t.Value, t.Text)) tokens.push_back(t);
  return tokens;
}

TEST(SVGXMLTokenizer, SplitsSourceIntoItems) {
  const struct {
    const char* Source;
    std::vector<TToken> Items;
  } cases[] = {
      // White space between tags is no item; it is the next tag's value.
      {"<a>  \r\n\t <b/>", {{"a", "", ""}, {"b/", "  \r\n\t ", ""}}},
      // Character data keeps its blanks; the next tag follows directly.
      {"<a> x y </a>", {{"a", "", ""}, {"#text", " x y ", ""}, {"/a", "", ""}}},
      {"<a x=\"1\"/>", {{"a", "", "x=\"1\"/"}}},
      // Any white space ends a tag name: CR LF (one separator), a lone LF, a
      // lone CR, TAB.
      {"<a\r\nx=\"1\">", {{"a", "", "x=\"1\""}}},
      {"<a\r\n\r\nx=\"1\">", {{"a", "", "\r\nx=\"1\""}}},
      {"<a\nx=\"1\">", {{"a", "", "x=\"1\""}}},
      {"<a\rx=\"1\">", {{"a", "", "x=\"1\""}}},
      {"<a\tx=\"1\">", {{"a", "", "x=\"1\""}}},
      // Comments: "<" and ">" inside mean nothing; only "-->" ends them.
      {"<!-- a<b>c -> --><z/>", {{"!--", "", " a<b>c -> --"}, {"z/", "", ""}}},
      {"<!--><z/>-->", {{"!--", "", "><z/>--"}}},
      {"<!---->", {{"!--", "", "--"}}},
      // CDATA sections end at "]]>" only.
      {"<![CDATA[x>y<z]]]]>", {{"![CDATA[", "", "x>y<z]]"}}},
      {"<![CDATA[\r\n  a]]>", {{"![CDATA[", "", "\r\n  a"}}},
      {"<![CDATA[]]>", {{"![CDATA[", "", ""}}},
      // Declarations; a nested "<...>" inside a tag is dropped.
      {"<?xml version=\"1.0\"?>", {{"?xml", "", "version=\"1.0\"?"}}},
      {"<!DOCTYPE svg [<!ENTITY e \"<x>\">]><svg>",
       {{"!DOCTYPE", "", "svg []"}, {"svg", "", ""}}},
      // The end of the stream inside a tag, or after character data.
      {" <rect x=\"1\"", {{"rect x=\"1\"", " ", ""}}},
      {"<!-- open", {{"!--  open", "", ""}}},  // as collected, with the space after "!--"
      {"<a>tail", {{"a", "", ""}, {"#text", "tail", ""}}},  // character data, as any other
      {"<a>  ", {{"a", "", ""}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.Source), c.Items) << testing::PrintToString(c.Source);
}

TEST(SVGXMLTokenizer, RaisesOnUnbalancedBracketInsideATag) {
  EXPECT_THROW(Tokens("<svg><rect <x"), EqbXMLError);
  EXPECT_THROW(Tokens("<a <b <c>"), EqbXMLError);
  EXPECT_NO_THROW(Tokens("<a <b> c"));  // balanced: the open tag is returned
}

bool HoldsCharacterData(TkqSVGXMLItem& item) {
  const std::string& name = item.GetNodeName();
  if (name.empty() || name[0] == '#' || name[0] == '!' || name[0] == '?') return true;
  TkqSVGIXMLChildNodes& children = item.GetChildNodes();
  for (int i = 0; i < children.GetCount(); ++i) {
    const std::string& child = children.GetItems(i)->GetNodeName();
    if (child == "#text" || child == "![CDATA[") return true;
  }
  return false;
}

// One line per item in pre-order: depth, name, attribute pairs, and the text
// of items that hold character data (an element's own text is its raw
// attribute text until character data replaces it).
std::string Dump(TkqSVGXMLItem& root) {
  std::string out;
  std::vector<std::pair<TkqSVGXMLItem*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [item, depth] = stack.back();
    stack.pop_back();
    out.append(static_cast<size_t>(depth) * 2, ' ').append(item->GetNodeName());
    const TkqSVGAttributeNodes& attrs = item->GetAttributeNodes();
    for (int i = 0; i < attrs.GetCount(); ++i) out.append(" ").append(attrs.GetName(i)).append("=").append(attrs.GetValue(i));
    if (HoldsCharacterData(*item) && !item->Text().empty()) out.append(" [").append(item->Text()).append("]");
    out.push_back('\n');
    TkqSVGIXMLChildNodes& children = item->GetChildNodes();
    for (int i = children.GetCount() - 1; i >= 0; --i) stack.push_back({children.GetItems(i), depth + 1});
  }
  return out;
}

std::string LoadAndDump(std::string_view source) {
  TkqSVGXMLDocument doc;
  doc.LoadFromXML(source);
  return Dump(doc.SVGRoot());
}

TEST(SVGXMLDocument, BuildsItemTrees) {
  const struct {
    const char* Source;
    const char* Tree;
  } cases[] = {
      {"<svg/>", "svg\n"},
      {"<?xml version=\"1.0\"?>\r\n<!DOCTYPE svg>\r\n<!-- c -->\r\n<svg id=\"s\"></svg>", "svg id=s\n"},
      {"<svg><rect x=\"1\"/><g><circle/></g></svg>", "svg\n  rect x=1\n  g\n    circle\n"},
      // An element's text is its last character data or CDATA child.
      {"<svg><text>a<tspan>b</tspan> c </text></svg>",
       "svg\n  text [ c ]\n    #text [a]\n    tspan [b]\n      #text [b]\n    #text [ c ]\n"},
      {"<svg><style><![CDATA[ rect { fill: red } ]]></style></svg>",
       "svg\n  style [ rect { fill: red } ]\n    ![CDATA[ [ rect { fill: red } ]\n"},
      // Comments and instructions stay among the children.
      {"<svg><!--c--><?pi x?><g/></svg>", "svg\n  !-- [c--]\n  ?pi [x?]\n  g\n"},
      // End tags close the innermost open element of their name.
      {"<svg><g><rect></g><circle/></svg>", "svg\n  g\n    rect\n  circle\n"},
      {"<svg><g></x></g></svg>", "svg\n  g\n"},
      {"<svg><g>", "svg\n  g\n"},
      // An unfinished last tag arrives as an item named by its bytes; text
      // at the end of a cut-off document is the element's text.
      {"<svg><rect x=\"1\"", "svg\n  rect x=\"1\"\n"},
      {"<svg><text>Hello", "svg\n  text [Hello]\n    #text [Hello]\n"},
      {"text only", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndDump(c.Source), c.Tree) << testing::PrintToString(c.Source);
}

TEST(SVGXMLAttributes, FindsNameValuePairs) {
  const struct {
    const char* Text;
    std::vector<std::pair<std::string, std::string>> Pairs;
  } cases[] = {
      {"x=\"1\" y=\"2\"/", {{"x", "1"}, {"y", "2"}}},
      // Single quotes and blanks around "=" are recognised.
      {"x=\"1\" y = \"2\" z='3'", {{"x", "1"}, {"y", "2"}, {"z", "3"}}},
      {"x\r\n=\t'a\"b'", {{"x", "a\"b"}}},
      // Values and names are trimmed; unrecognised text joins the next name.
      {"x=\"  1 \"", {{"x", "1"}}},
      {"a b=\"1\"", {{"a b", "1"}}},
      {"x=1 y=\"2\"", {{"x=1 y", "2"}}},
      // Entities and character references are replaced in values.
      {"v=\"a&amp;b &lt;&gt; &quot;&apos; &#x41;&#66; &amp;lt;\"", {{"v", "a&b <> \"' AB &lt;"}}},
      {"v=\"&#32;x&#32;\"", {{"v", " x "}}},
      // Unterminated or missing values end the search.
      {"x=\"1\" y=\"unterminated", {{"x", "1"}}},
      {"x y z /", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    TkqSVGAttributeNodes nodes(c.Text);
    std::vector<std::pair<std::string, std::string>> got;
    for (int i = 0; i < nodes.GetCount(); ++i) {
      const TkqSVGNameValue nv = nodes.GetNameValue(i);
      got.emplace_back(nv.NodeName, nv.NodeValue);
    }
    EXPECT_EQ(got, c.Pairs) << c.Text;
  }
}

TEST(SVGXMLAttributes, LookupsIgnoreCaseAndAnswerTheFirstMatch) {
  TkqSVGXMLDocument doc;
  doc.LoadFromXML("<svg Id=\"one\" id=\"two\" xlink:href=\"#a\"><use href=\"#b\" xlink:href=\"#c\"/></svg>");
  TkqSVGXMLItem& svg = doc.SVGRoot();
  EXPECT_EQ(svg.GetAttributes("ID"), "one");
  EXPECT_TRUE(svg.HasAttribute("XLINK:HREF"));
  EXPECT_FALSE(svg.HasAttribute("href"));
  EXPECT_EQ(svg.GetHRef(), "#a");  // falls back to xlink:href
  EXPECT_EQ(svg.GetChildNodes().GetItems(0)->GetHRef(), "#b");
  EXPECT_EQ(svg.GetAttributeNodes().GetNameValue(0).NodeName, "Id");  // as written
  EXPECT_EQ(svg.GetAttributes("missing"), "");
  EXPECT_THROW(svg.GetAttributeNodes().GetNameValue(3), EListError);

  TkqSVGXMLItem* node = svg.GetAttributeNodes().FindNode("id");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetNodeValue(), "one");
  EXPECT_EQ(svg.GetAttributeNodes().FindNode("ID"), node);  // made once, kept
  EXPECT_EQ(svg.GetAttributeNodes().FindNode("width"), nullptr);

  TkqSVGIXMLChildNodes none(nullptr);
  EXPECT_EQ(none.GetCount(), 0);
  EXPECT_EQ(none.GetItems(0), nullptr);
  EXPECT_EQ(svg.GetChildNodes().GetItems(1), nullptr);
}

TEST(SVGXMLCharacterData, ReplacesEntitiesInCharacterDataAndCDATA) {
  TkqSVGXMLDocument doc;
  doc.LoadFromXML(
      "<svg><text>&lt;b&gt; &amp; &#x263A;&#9731; &AMP;lt;</text>"
      "<style><![CDATA[a::after { content: \"&lt;\" }]]></style></svg>");
  TkqSVGIXMLChildNodes& children = doc.SVGRoot().GetChildNodes();
  EXPECT_EQ(children.GetItems(0)->Text(), "<b> & \xE2\x98\xBA\xE2\x98\x83 &lt;");
  EXPECT_EQ(children.GetItems(0)->GetChildNodes().GetItems(0)->GetNodeValue(), "&lt;b&gt; &amp; &#x263A;&#9731; &AMP;lt;");
  EXPECT_EQ(children.GetItems(1)->Text(), "a::after { content: \"<\" }");
}

TEST(SVGXMLDocument, RaisesOnUnbalancedBracketAndFreesTheReader) {
  TkqSVGXMLDocument doc;
  EXPECT_THROW(doc.LoadFromXML("<svg><rect <x <y></svg>"), EqbXMLError);
  EXPECT_EQ(doc.Reader(), nullptr);
  doc.LoadFromXML("<svg/>");  // the document stays usable
  EXPECT_EQ(doc.SVGRoot().GetNodeName(), "svg");
}

TEST(SVGXMLRobustness, HandlesAHundredThousandLevels) {
  constexpr int kDepth = 100000;
  std::string source = "<svg>";
  for (int i = 0; i < kDepth; ++i) source += "<g id=\"g\">";
  source += "text";
  for (int i = 0; i < kDepth; ++i) source += "</g>";
  source += "</svg>";
  auto doc = std::make_unique<TkqSVGXMLDocument>();
  doc->LoadFromXML(source);
  int depth = 0;
  TkqSVGXMLItem* item = &doc->SVGRoot();
  while (item->GetChildNodes().GetCount() == 1 && item->GetChildNodes().GetItems(0)->GetNodeName() == "g") {
    item = item->GetChildNodes().GetItems(0);
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(item->Text(), "text");
  doc.reset();  // frees the tree without recursion
}

// ---------------------------------------------------------------- corpus

// The shape of a document as expat sees it: per element its name, its
// attributes and its character data with all white space removed.
struct TShape {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::string Data;
  std::vector<TShape> Children;
};

std::string WithoutSpace(std::string_view s) {
  std::string out;
  for (const char c : s)
    if (static_cast<unsigned char>(c) > ' ') out.push_back(c);
  return out;
}

// Expat normalises white space in attribute values; ours trims them.
std::string NormalisedValue(std::string_view s) {
  std::string out;
  for (const char c : s) out.push_back(qbIsXMLSpace(static_cast<unsigned char>(c)) ? ' ' : c);
  return Trim(out);
}

bool ExpatShape(const std::string& source, TShape& root) {
  struct State {
    TShape Root;
    std::vector<TShape*> Stack;
  } state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attrs) {
        auto& s = *static_cast<State*>(data);
        TShape* shape = s.Stack.empty() ? &s.Root : &s.Stack.back()->Children.emplace_back();
        shape->Name = name;
        for (int i = 0; attrs[i]; i += 2) shape->Attributes.emplace_back(attrs[i], NormalisedValue(attrs[i + 1]));
        s.Stack.push_back(shape);
      },
      [](void* data, const XML_Char*) { static_cast<State*>(data)->Stack.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int len) {
    auto& s = *static_cast<State*>(data);
    if (!s.Stack.empty()) s.Stack.back()->Data += WithoutSpace(std::string_view(text, static_cast<size_t>(len)));
  });
  const bool ok = XML_Parse(parser, source.data(), static_cast<int>(source.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  root = std::move(state.Root);
  return ok;
}

TShape OurShape(TkqSVGXMLItem& item) {
  TShape shape;
  shape.Name = item.GetNodeName();
  const TkqSVGAttributeNodes& attrs = item.GetAttributeNodes();
  for (int i = 0; i < attrs.GetCount(); ++i) shape.Attributes.emplace_back(std::string(attrs.GetName(i)), NormalisedValue(attrs.GetValue(i)));
  TkqSVGIXMLChildNodes& children = item.GetChildNodes();
  for (int i = 0; i < children.GetCount(); ++i) {
    TkqSVGXMLItem* child = children.GetItems(i);
    const std::string& name = child->GetNodeName();
    if (name == "#text" || name == "![CDATA[") shape.Data += WithoutSpace(child->Text());
    else if (name[0] != '!' && name[0] != '?') shape.Children.push_back(OurShape(*child));
  }
  return shape;
}

void ExpectSameShape(const TShape& ours, const TShape& expat, const std::string& where) {
  ASSERT_EQ(ours.Name, expat.Name) << where;
  EXPECT_EQ(ours.Attributes, expat.Attributes) << where << "/" << ours.Name;
  EXPECT_EQ(ours.Data, expat.Data) << where << "/" << ours.Name;
  ASSERT_EQ(ours.Children.size(), expat.Children.size()) << where << "/" << ours.Name;
  for (size_t i = 0; i < ours.Children.size(); ++i)
    ExpectSameShape(ours.Children[i], expat.Children[i], where + "/" + ours.Name + "[" + std::to_string(i) + "]");
}

TEST(SVGXMLCorpus, ReadsTheSameWhateverTheStreamChunks) {
  QB_REQUIRE_CORPUS(dir, "svg");
  std::string joined = "<svg>";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.path().extension() == ".svg") joined += test::ReadFileText(entry.path());
  joined += "<!-- a comment <with> brackets --><![CDATA[ a > b ]]></svg>";
  ASSERT_GT(joined.size(), 2 * TqbXMLReader::kBufferSize);
  TkqSVGXMLDocument whole;
  whole.LoadFromXML(joined);
  TkqSVGXMLDocument trickled;
  test::TTrickleStream stream(joined);
  trickled.LoadFromValuedStream(stream);
  EXPECT_EQ(Dump(trickled.SVGRoot()), Dump(whole.SVGRoot()));
  EXPECT_GT(whole.SVGRoot().GetCount(), 400);
}

TEST(SVGXMLCorpus, EveryDocumentReadsAsExpatReadsIt) {
  QB_REQUIRE_CORPUS(dir, "svg");
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".svg") continue;
    ++files;
    const std::string source = test::ReadFileText(entry.path());
    const std::string where = entry.path().lexically_relative(dir).string();
    TShape expected;
    ASSERT_TRUE(ExpatShape(source, expected)) << where;
    TkqSVGXMLDocument doc;
    ASSERT_NO_THROW(doc.LoadFromXML(source)) << where;
    ExpectSameShape(OurShape(doc.SVGRoot()), expected, where);
  }
  EXPECT_GT(files, 400);
}

}  // namespace
}  // namespace qb
