// Fuzz target: the SVG tokenizer and tree builder on any bytes, then the walk
// the element tree makes over the items (names, attribute pairs and lookups,
// child views), iteratively so that deep inputs stay within the stack.
#include <cstdint>
#include <string_view>
#include <vector>

#include "svg/document/qbSVGHelpersXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::TkqSVGXMLDocument doc;
  try {
    doc.LoadFromXML(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qb::EqbXMLError&) {
    return 0;
  }
  size_t sink = 0;
  std::vector<qb::TkqSVGXMLItem*> pending{&doc.SVGRoot()};
  while (!pending.empty()) {
    qb::TkqSVGXMLItem* item = pending.back();
    pending.pop_back();
    sink += item->GetNodeName().size() + item->Text().size();
    qb::TkqSVGAttributeNodes& attrs = item->GetAttributeNodes();
    for (int i = 0; i < attrs.GetCount(); ++i) {
      const qb::TkqSVGNameValue nv = attrs.GetNameValue(i);
      sink += nv.NodeName.size() + nv.NodeValue.size();
      if (i == 0) {
        const qb::TkqSVGXMLItem* node = attrs.FindNode(nv.NodeName);
        if (!node || node->GetNodeValue() != attrs.GetValueByName(nv.NodeName)) __builtin_trap();
      }
    }
    sink += item->GetAttributes("id").size() + item->GetHRef().size() + item->HasAttribute("style");
    qb::TkqSVGIXMLChildNodes& children = item->GetChildNodes();
    for (int i = 0; i < children.GetCount(); ++i) pending.push_back(children.GetItems(i));
  }
  // Keeps the walk's results observable, so that none of it is optimised away.
  static volatile size_t observed;
  observed = observed + sink;
  return 0;
}
