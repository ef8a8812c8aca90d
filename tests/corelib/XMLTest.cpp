// The core XML model: entity decoding, the generic reader and builder, the
// writer, attribute access, and robustness on deep and malformed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "corelib/TrickleStream.h"
#include "corelib/qbXML.h"

namespace qb {
namespace {

// One line per item in pre-order: depth, name, attributes as name=value (from
// the scanner), and the value in brackets.
std::string Dump(const TqbXMLItem& root) {
  std::string out;
  // An explicit stack replaces recursion, so the depth of the tree costs heap memory and not call
  // stack. The root starts at depth 0, and each level adds two spaces of indent.
  std::vector<std::pair<const TqbXMLItem*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    const auto [item, depth] = stack.back();
    stack.pop_back();
    out.append(static_cast<size_t>(depth) * 2, ' ').append(item->Name());
    // Text() holds the attributes as raw markup, so the scanner splits them here and each RawValue
    // still has to go through qbXMLDecode before it is printed.
    TqbXMLAttributeScanner scanner(item->Text());
    TqbXMLAttribute a;
    while (scanner.Next(a)) out.append(" ").append(a.Name).append("=").append(qbXMLDecode(a.RawValue));
    if (!item->Value().empty()) out.append(" [").append(item->Value()).append("]");
    out.push_back('\n');
    // Children are pushed last to first because the stack pops the newest entry first. Pushed in
    // forward order, siblings would come out reversed and the expected trees below would not
    // match.
    for (int i = item->GetCount() - 1; i >= 0; --i) stack.push_back({item->GetItems(i), depth + 1});
  }
  return out;
}

// The document lives only for this call, so the result is a finished string and not a view into
// the tree. Input without an element leaves an unnamed root, which dumps as a bare newline.
std::string LoadAndDump(std::string_view xml) {
  TqbValuedXMLDocument doc;
  doc.LoadFromXML(xml);
  return Dump(doc.Root());
}

TEST(XMLDecode, ReplacesEntitiesAndCharacterReferencesInOnePass) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"a &amp; b", "a & b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&AMP;&Lt;", "&<"},                   // entity names without regard to case
      {"&amp;lt;", "&lt;"},                  // one pass: no double decoding
      {"&#65;&#x42;&#X43;&#0067;", "ABCC"},  // decimal, hex, leading zeros
      {"&#x20AC;&#128512;", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"&#xD800;&#x110000;&#;&#x;&#12a;", "&#xD800;&#x110000;&#;&#x;&#12a;"},  // not valid: as written
      {"&nbsp; & &&amp;", "&nbsp; & &&"},
      {"tail &amp", "tail &amp"},
  };
  // The input doubles as the failure message, since the decoded output alone would not tell which
  // row broke.
  for (const auto& c : cases) EXPECT_EQ(qbXMLDecode(c.In), c.Out) << c.In;
  // A lone "&" far from any ";" is left alone without scanning to the end.
  const std::string longText = "&" + std::string(100, 'x') + ";";
  // The reference has a closing ";", but 100 characters after the "&". The text must come back
  // unchanged, whether the decoder stops early or finds the name unknown.
  EXPECT_EQ(qbXMLDecode(longText), longText);
}

TEST(XMLNames, FollowXMLNameRules) {
  // The last good name is raw UTF-8, so bytes above 0x7F must count as name characters. Digits and
  // "-" are accepted inside a name but not at its start, as "a-b.c1" against "1a" and "-a" shows.
  for (const char* good : {"a", "_x", "svg:rect", "a-b.c1", "\xC3\xA9t\xC3\xA9"}) EXPECT_TRUE(qbIsXMLName(good)) << good;
  for (const char* bad : {"", "1a", "-a", "a b", "a\"", "a<", "a=b", "a&b", "a/"}) EXPECT_FALSE(qbIsXMLName(bad)) << bad;
}

TEST(XMLDocumentReading, BuildsItemTrees) {
  const struct {
    const char* Xml;
    const char* Tree;
  } cases[] = {
      {"<a/>", "a\n"},
      {"<a x=\"1\" y='2'/>", "a x=1 y=2\n"},
      {"<a x = \"1\"\n\ty\t=\t'2' ></a>", "a x=1 y=2\n"},
      {"<a>text</a>", "a [text]\n"},
      {"<a> <b/> <c>x</c>\n</a>", "a\n  b\n  c [x]\n"},
      {"<a>x<b/>y</a>", "a [xy]\n  b\n"},  // character data joins the value
      {"<a>&lt;&#65;&amp;</a>", "a [<A&]\n"},
      {"<a><![CDATA[<&amp;>]]></a>", "a [<&amp;>]\n"},  // CDATA is literal
      {"<a v=\"&quot;&#x9;&lt;\"/>", "a v=\"\t<\n"},
      {"<a v='x > y'/>", "a v=x > y\n"},  // ">" in quotes does not end the tag
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x>\">]>\n<!-- c -->\n<a/>", "a\n"},
      {"<a><!-- <b/> --><?pi x?><c/></a>", "a\n  c\n"},
      {"<a><b><c></b><d/></a>", "a\n  b\n    c\n  d\n"},  // </b> closes the open c
      {"<a><b></x></b></a>", "a\n  b\n"},                // a stray end tag is ignored
      {"<a><b>", "a\n  b\n"},                            // unclosed elements at the end
      {"<a/><b/>", "a\n"},                               // the first element is the document
      {"text only", "\n"},
      {"", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndDump(c.Xml), c.Tree) << c.Xml;
}

TEST(XMLDocumentReading, RaisesOnMalformedMarkup) {
  for (const char* xml : {"<a", "<a x=\"1>", "<a><b <c/></a>", "<1a/>", "<a></ b>", "<a><!-- x", "<a><![CDATA[x]>",
                          "<a><?pi", "<!DOCTYPE a [", "<>", "<a>&<b x='1'", "<a\"b/>"}) {
    // Each input gets a new document, so a state left behind by one failed load cannot affect the
    // next.
    TqbValuedXMLDocument doc;
    EXPECT_THROW(doc.LoadFromXML(xml), EqbXMLError) << xml;
    EXPECT_EQ(doc.Reader(), nullptr);  // the reader is freed on failure
  }
}

TEST(XMLDocumentReading, ReadsHeaderAndByteOrderMark) {
  TqbValuedXMLDocument doc;
  doc.LoadFromXML("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>");
  EXPECT_TRUE(doc.HeaderRead());
  EXPECT_EQ(doc.Root().Name(), "r");
  // The same document is loaded again on purpose: HeaderRead must fall back to false and the root
  // must be replaced, not merged with the first load.
  doc.LoadFromXML("\xEF\xBB\xBF<r/>");
  EXPECT_FALSE(doc.HeaderRead());
  EXPECT_EQ(doc.Root().Name(), "r");
}

TEST(XMLDocumentReading, RecordsItemOffsets) {
  TqbValuedXMLDocument doc;
  doc.LoadFromXML("<?xml version=\"1.0\"?>\n<r>\n  <a/>\n  <b>x</b></r>");
  // Offsets count bytes from zero and point at the "<" of the start tag. The header takes bytes 0
  // to 20 and the newline byte 21, so "<r>" begins at 22. Three bytes of tag, a newline and two
  // spaces then put "<a/>" at 28.
  EXPECT_EQ(doc.Root().Offset(), 22);
  EXPECT_EQ(doc.Root().GetItems(0)->Offset(), 28);
  EXPECT_EQ(doc.Root().GetItems(1)->Offset(), 35);
}

TEST(XMLReader, ReadsBytesThroughItsBufferAcrossRefills) {
  std::string data;
  for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>('a' + i % 26));
  test::TTrickleStream stream(data);
  TqbXMLReader reader(stream);
  // The stream gives 1, 2 and 4 bytes in turn, seven per three reads, so these 29 bytes take at
  // least 13 reads. LookingAt must gather them without consuming any, because the loop below still
  // expects the data from its first byte.
  EXPECT_TRUE(reader.LookingAt("abcdefghijklmnopqrstuvwxyzabc"));  // needs several refills
  std::string got;
  while (!reader.EndOfStream()) got.push_back(static_cast<char>(reader.ReadFromBuffer()));
  EXPECT_EQ(got, data);
  EXPECT_EQ(reader.Position(), static_cast<int64_t>(data.size()));
  // Past the end the reader answers 0 and does not raise. A zero byte could also be data, so loops
  // have to test EndOfStream, as the one above does.
  EXPECT_EQ(reader.ReadFromBuffer(), 0);
  EXPECT_FALSE(reader.LookingAt("a"));
  try {
    reader.RaiseException("test");
    FAIL();
  } catch (const EqbXMLError& e) {
    // The number in the message is the reader's position, here the full 200000 bytes already
    // consumed.
    EXPECT_EQ(e.Message(), "XML syntax error at byte 200000: test");
  }
}

TEST(XMLDocumentReading, GivesTheSameTreeWhateverTheStreamChunks) {
  std::string xml = "<?xml version=\"1.0\"?><root>";
  for (int i = 0; i < 3000; ++i)
    xml += "<item n=\"" + std::to_string(i) + "\" t='a &amp; b'><!-- c" + std::to_string(i) +
           " --><![CDATA[x]]>text &#x41;</item>\n";
  xml += "</root>";
  // Guards the test itself: if the buffer grew beyond a third of this text, the whole load would
  // no longer cross several refills.
  ASSERT_GT(xml.size(), 3 * TqbXMLReader::kBufferSize);
  TqbValuedXMLDocument whole;
  whole.LoadFromXML(xml);
  TqbValuedXMLDocument trickled;
  test::TTrickleStream stream(xml);
  trickled.LoadFromStream(stream);
  EXPECT_EQ(whole.Root().GetCount(), 3000);
  // The value joins three pieces: "x" from the CDATA section, "text " with its trailing space, and
  // "A" from the character reference. The comment before them adds nothing.
  EXPECT_EQ(whole.Root().GetItems(2999)->Value(), "xtext A");
  EXPECT_EQ(Dump(trickled.Root()), Dump(whole.Root()));
}

TEST(XMLItemAttributes, GetSetAndReplace) {
  TqbXMLItem item;
  item.SetName("size");
  item.SetProp("w", "10");
  item.SetProp("h", "20");
  EXPECT_EQ(item.Text(), "w=\"10\" h=\"20\"");
  // The new value holds both kinds of quote and markup characters, so it cannot be stored as it
  // stands in either quoting style. Replacing "w" must also leave "h" readable behind it.
  item.SetProp("w", "a\"b'<&>");
  EXPECT_EQ(item.GetProp("w"), "a\"b'<&>");
  EXPECT_EQ(item.GetProp("h"), "20");
  EXPECT_TRUE(item.HasProp("h"));
  EXPECT_FALSE(item.HasProp("W"));  // names compare exactly
  EXPECT_EQ(item.GetProp("missing"), "");

  // Malformed attribute text cannot swallow an appended attribute.
  item.SetText("a='1' junk=\"unterminated");
  item.SetProp("b", "2");
  EXPECT_EQ(item.GetProp("a"), "1");
  EXPECT_EQ(item.GetProp("b"), "2");
}

TEST(XMLItemChildren, AddFindAndIndex) {
  TqbXMLItem root;
  // FindItem adds the child when no item has that name, which is why it works on an empty root.
  // Find only looks, and answers an index or -1.
  TqbXMLItem* pc = root.FindItem("picturecache");
  TqbXMLItem* tc = root.FindItem("thumbnailcache");
  EXPECT_EQ(root.FindItem("picturecache"), pc);
  EXPECT_EQ(root.Find("thumbnailcache"), 1);
  EXPECT_EQ(root.Find("nothing"), -1);
  EXPECT_EQ(root.GetItems(1), tc);
  EXPECT_THROW(root.GetItems(2), EListError);
  EXPECT_THROW(root.GetItems(-1), EListError);
  // Add returns the new child, so the chain builds two levels and Clear has a grandchild to remove
  // as well.
  pc->Add("item")->Add("size");
  pc->Clear();
  EXPECT_EQ(pc->GetCount(), 0);
  EXPECT_EQ(pc->Name(), "picturecache");  // Clear keeps the item's own strings
}

// Values that test every escaping rule of the writer.
const std::vector<std::string>& AwkwardValues() {
  static const std::vector<std::string> values = {
      "",
      "plain",
      "& < > \" ' &amp; ]]> <!-- -->",
      " leading and trailing ",
      "   ",
      "\t\n\r",
      "line1\r\nline2\nline3\r",
      std::string("nul") + '\0' + "byte\x01\x1F",
      "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      std::string(70000, 'F'),  // a long hexadecimal stream
  };
  return values;
}

TEST(XMLDocumentWriting, RoundTripsAwkwardValues) {
  TqbValuedXMLDocument doc;
  doc.Root().SetName("document");
  const auto& values = AwkwardValues();
  // The modulo offsets pair each value with different neighbours. With ten values, i = 9 puts the
  // long string in "stream", the empty one in "other" and values[2] in the leaf.
  for (size_t i = 0; i < values.size(); ++i) {
    TqbXMLItem* item = doc.Root().Add("item");
    item->SetProp("stream", values[i]);
    item->SetProp("other", values[(i + 1) % values.size()]);
    item->SetValue(values[i]);
    // Having a child makes the parent's value mixed content. The reader drops plain white space
    // between elements, so a value such as "   " survives here only if the writer marks it in some
    // way.
    TqbXMLItem* leaf = item->Add("size");  // value next to children
    leaf->SetValue(values[(i + 3) % values.size()]);
  }
  const std::string xml = doc.SaveToXML();
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);

  TqbValuedXMLDocument back;
  back.LoadFromXML(xml);
  ASSERT_EQ(back.Root().GetCount(), static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    const TqbXMLItem* item = back.Root().GetItems(static_cast<int>(i));
    EXPECT_EQ(item->GetProp("stream"), values[i]) << i;
    EXPECT_EQ(item->GetProp("other"), values[(i + 1) % values.size()]) << i;
    EXPECT_EQ(item->Value(), values[i]) << i;
    ASSERT_EQ(item->GetCount(), 1);
    EXPECT_EQ(item->GetItems(0)->Value(), values[(i + 3) % values.size()]) << i;
  }
  // Writing the loaded tree again must give the same bytes, so a load and save cycle does not let
  // a file drift.
  EXPECT_EQ(back.SaveToXML(), xml);
}

TEST(XMLDocumentWriting, IndentsElementOnlyContentAndRejectsBadNames) {
  TqbValuedXMLDocument doc;
  doc.LoadFromXML("<r><a x='1'><b/></a><c>t</c></r>");
  // Only elements without a value of their own get line breaks and indents. "<c>t</c>" stays on
  // one line, since added white space would become part of its text.
  EXPECT_EQ(doc.SaveToXML(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<r>\n  <a x=\"1\">\n    <b/>\n  </a>\n  <c>t</c>\n</r>\n");
  // Add takes the name unchecked; it is refused when the document is written.
  doc.Root().Add("bad name");
  EXPECT_THROW(doc.SaveToXML(), EqbXMLError);
}

TEST(XMLDocumentRobustness, HandlesAHundredThousandLevels) {
  constexpr int kDepth = 100000;
  std::string xml;
  for (int i = 0; i < kDepth; ++i) xml += "<n a='1'>";
  for (int i = 0; i < kDepth; ++i) xml += "</n>";
  TqbValuedXMLDocument doc;
  doc.LoadFromXML(xml);
  int depth = 1;
  // Counting starts at 1 for the root and adds one per only child, so the walk ends at the
  // innermost item, which has none. It is a loop because recursion this deep could exhaust the
  // call stack.
  for (const TqbXMLItem* item = &doc.Root(); item->GetCount() == 1; item = item->GetItems(0)) ++depth;
  EXPECT_EQ(depth, kDepth);

  const std::string saved = doc.SaveToXML();
  TqbValuedXMLDocument back;
  back.LoadFromXML(saved);
  EXPECT_EQ(back.SaveToXML(), saved);
  back.Root().Clear();  // iterative, like the destructor that frees `doc`
  EXPECT_EQ(back.Root().GetCount(), 0);
}

}  // namespace
}  // namespace qb
