// SVG XML reading: the tokenizer that turns SVG source text into items
// (elements, character data, comments, CDATA sections), the document that
// builds the item tree with it, the item class that splits an element's raw
// attribute text into name/value pairs, and an index view over an item's
// children. The element tree reads documents only through these classes.
//
// Item strings of an SVG document:
//   element      Name: tag name   Text: raw attribute text after the name
//   "#text"      Text: the data, entities replaced   Value: the raw data
//   "![CDATA["   Text: the section's content, entities replaced
//   "!--"        Text: the comment text
// An element's own Text is overwritten by each "#text" or CDATA child it
// gets, so it ends up holding its last character data (style sheets and text
// content are read from there); its attributes were parsed before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corelib/qbXML.h"

namespace qb {

class TkqSVGXMLItem;

struct TkqSVGNameValue {
  std::string NodeName;
  std::string NodeValue;
};

// The attributes of one start tag, in document order. Name lookups ignore
// ASCII case and answer the first match; names are kept as written.
class TkqSVGAttributeNodes {
public:
  // Parses a raw attribute text: each pair is a name, "=" (blanks around it
  // allowed) and a value in double or single quotes. The name is the text
  // since the previous pair, trimmed, so unrecognised text joins the next
  // name; the value is trimmed and its entities and character references are
  // replaced. Text after the last pair (a closing "/") is ignored.
  explicit TkqSVGAttributeNodes(std::string_view Text = {});
  ~TkqSVGAttributeNodes();
  TkqSVGAttributeNodes(TkqSVGAttributeNodes&&) noexcept;
  TkqSVGAttributeNodes& operator=(TkqSVGAttributeNodes&&) noexcept;

  int GetCount() const noexcept { return static_cast<int>(SL.size()); }
  // Raises EListError "List index out of bounds (%d)" outside [0, GetCount).
  TkqSVGNameValue GetNameValue(int i) const;
  // The i-th name and value without copies (same range rule); the views
  // live as long as the nodes.
  std::string_view GetName(int i) const { return NameOf(At(i)); }
  std::string_view GetValue(int i) const { return ValueOf(At(i)); }
  std::string GetValueByName(std::string_view NodeName) const;
  int IndexOfName(std::string_view s) const noexcept;
  bool IsHasAttribute(std::string_view s) const noexcept { return IndexOfName(s) >= 0; }
  // An item named after the attribute whose value is the attribute's value,
  // made on first request and kept (owned) with the entry; null when the
  // attribute is absent.
  TkqSVGXMLItem* FindNode(std::string_view s);

private:
  // Names and values live one after another in FChars, so that a start tag
  // costs two allocations however many attributes it has.
  struct TEntry {
    uint32_t NameBegin, NameSize, ValueBegin, ValueSize;
    std::unique_ptr<TkqSVGXMLItem> Node;
  };
  const TEntry& At(int i) const;
  std::string_view NameOf(const TEntry& e) const noexcept { return {FChars.data() + e.NameBegin, e.NameSize}; }
  std::string_view ValueOf(const TEntry& e) const noexcept { return {FChars.data() + e.ValueBegin, e.ValueSize}; }

  std::vector<TEntry> SL;
  std::string FChars;
};

// An index view over an item's child list (not owned; may be absent).
class TkqSVGIXMLChildNodes {
public:
  explicit TkqSVGIXMLChildNodes(const TqbXMLItem::TItemList* AItems) noexcept : FItems(AItems) {}
  int GetCount() const noexcept { return FItems ? static_cast<int>(FItems->size()) : 0; }
  // The child at Index, or null without a list, outside the range, or when
  // the child is not an SVG item.
  TkqSVGXMLItem* GetItems(int Index) const noexcept;

private:
  const TqbXMLItem::TItemList* FItems;
};

class TkqSVGXMLItem : public TqbXMLItem {
public:
  TkqSVGXMLItem();
  ~TkqSVGXMLItem() override;

  const std::string& GetNodeName() const noexcept { return Name(); }
  const std::string& GetNodeValue() const noexcept { return Value(); }
  std::string GetAttributes(std::string_view AName) const { return FAttributeNodes.GetValueByName(AName); }
  bool HasAttribute(std::string_view AName) const noexcept { return FAttributeNodes.IsHasAttribute(AName); }
  // "href", or "xlink:href" when that is empty.
  std::string GetHRef() const;
  TkqSVGIXMLChildNodes& GetChildNodes();
  TkqSVGAttributeNodes& GetAttributeNodes() noexcept { return FAttributeNodes; }
  const TkqSVGAttributeNodes& GetAttributeNodes() const noexcept { return FAttributeNodes; }

  // A "#text" child gets its value with entities replaced as its text, a
  // "![CDATA[" child gets its own text with entities replaced; either text
  // then becomes this item's text. Every child is appended.
  void AddItem(std::unique_ptr<TqbXMLItem> Item) override;
  // The three strings, then the attributes parsed from the text.
  void SetData(std::string AName, std::string AText, std::string AValue) override;

protected:
  std::unique_ptr<TqbXMLItem> NewItem() const override;

private:
  std::unique_ptr<TkqSVGIXMLChildNodes> FChildNodes;
  TkqSVGAttributeNodes FAttributeNodes;
};

// The SVG tokenizer. Each call returns one item:
// - character data up to the next "<" as "#text" (Value: the bytes as they
//   are); a run of white space only is not an item but the Value of the tag
//   that follows;
// - a comment "<!--...-->" as "!--", ending only at a ">" after "--" ("<"
//   and ">" inside it mean nothing);
// - a CDATA section as "![CDATA[", ending at "]]>";
// - any other tag up to its first ">": the name ends at the first space,
//   TAB, CR or LF, and Text is what follows that separator (a CR LF pair is
//   one separator). End tags arrive
//   as "/name", the declaration and a document type declaration as "?xml"
//   and "!DOCTYPE"; an empty-element tag keeps its "/" at the end. A nested
//   "<" ... ">" inside a tag is dropped (a DOCTYPE's internal subset).
// At the end of the stream an unfinished tag is returned with Name: the bytes
// collected and Value: the white space before it (character data there is
// "#text" as anywhere else); unbalanced "<" inside a tag raises the reader's
// syntax error.
class TkqSVGXMLReader : public TqbValuedXMLReader {
public:
  explicit TkqSVGXMLReader(TStream& Stream);

  bool ReadValuedItem(std::string& Name, std::string& Value, std::string& Text) override;
  void ProcessSecondLeftBrocket() override;
  std::unique_ptr<TqbXMLItem> CreateItem() override;

private:
  bool FLastText = false;  // the last item was character data; its "<" is consumed
};

// An SVG document: SVG items and the SVG tokenizer; no XML header is read
// (the declaration and a DOCTYPE come out of the tokenizer as items and are
// skipped before the document element). Loading: LoadFromXML(text) or
// LoadFromValuedStream(stream), inherited.
class TkqSVGXMLDocument : public TqbValuedXMLDocument {
public:
  TkqSVGXMLDocument();

  TkqSVGXMLItem& SVGRoot() const noexcept { return static_cast<TkqSVGXMLItem&>(Root()); }

protected:
  void ReadXMLHeader() override;
  std::unique_ptr<TqbValuedXMLReader> CreateReader(TStream& AStream) override;
};

}  // namespace qb
