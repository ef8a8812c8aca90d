// The core library's small XML model: items (a name, a text and a value with
// ordered, owned children), a buffered byte reader, a tokenizer whose hooks a
// document's builder calls, and documents that build an item tree from a
// stream and write one back as XML text (UTF-8 throughout).
//
// Item strings of a generic document: Name is the tag name, Text the raw
// attribute text of the start tag (`a="1" b='x &amp; y'`, escaped as in XML)
// and Value the element's character data, unescaped. Specialised readers (the
// SVG reader) give the three strings their own meaning.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace qb {

// The reader's syntax error (raised by TqbXMLReader::RaiseException).
QB_DECLARE_EXCEPTION(EqbXMLError, Exception);

// ---------------------------------------------------------------- text helpers

// Replaces, in one pass, the predefined entities &amp; &lt; &gt; &quot; and
// &apos; (entity names without regard to case) and decimal and hexadecimal
// character references (&#65; &#x41;, written as UTF-8). A reference to a
// surrogate or beyond U+10FFFF, an unknown entity and a lone "&" stay as
// written. Appends to `Out`.
void qbXMLDecodeAppend(std::string& Out, std::string_view Text);
std::string qbXMLDecode(std::string_view Text);

// Escapes for writing. Both forms write & < > as entities and the control
// characters below U+0020 as character references, except that character
// data keeps TAB and LF as they are. An attribute value also escapes both
// quotes, TAB and LF (so that no reader normalises them). Character data that
// is nothing but white space is written entirely as references, because
// readers drop white-space-only runs between tags.
void qbXMLEscapeTextAppend(std::string& Out, std::string_view Text);
void qbXMLEscapeAttributeAppend(std::string& Out, std::string_view Text);

// A name as XML allows it: a letter, "_", ":" or a non-ASCII byte first, then
// also digits, "-" and ".".
bool qbIsXMLName(std::string_view Name) noexcept;

// XML white space: space, TAB, CR, LF.
constexpr bool qbIsXMLSpace(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One attribute of a raw attribute text, as views into that text.
struct TqbXMLAttribute {
  std::string_view Name;
  std::string_view RawValue;  // between the quotes, still escaped
  size_t ValueBegin = 0;      // offset of RawValue in the text
};

// Walks the well-formed pairs name="value" or name='value' of an attribute
// text (blanks around "=" allowed) in document order. Anything else (a name
// without a value, an unquoted value, a name that is not an XML name, a
// trailing "/") is skipped; an unterminated quote ends the walk.
class TqbXMLAttributeScanner {
public:
  explicit TqbXMLAttributeScanner(std::string_view Text) noexcept : FText(Text) {}
  bool Next(TqbXMLAttribute& Attribute) noexcept;

private:
  std::string_view FText;
  size_t FPos = 0;
};

// ---------------------------------------------------------------- items

class TqbXMLItem {
public:
  using TItemList = std::vector<std::unique_ptr<TqbXMLItem>>;

  TqbXMLItem() = default;
  TqbXMLItem(const TqbXMLItem&) = delete;
  TqbXMLItem& operator=(const TqbXMLItem&) = delete;
  // Frees the subtree without recursion, so trees of any depth can go.
  virtual ~TqbXMLItem();

  const std::string& Name() const noexcept { return FName; }
  const std::string& Text() const noexcept { return FText; }
  const std::string& Value() const noexcept { return FValue; }
  void SetName(std::string AName) { FName = std::move(AName); }
  void SetText(std::string AText) { FText = std::move(AText); }
  void SetValue(std::string AValue) { FValue = std::move(AValue); }
  // Sets the three strings together; the builder calls it on every new item.
  virtual void SetData(std::string AName, std::string AText, std::string AValue);

  // Byte offset in the source where the item started (0 when built in memory).
  int64_t Offset() const noexcept { return FOffset; }
  void SetOffset(int64_t AOffset) noexcept { FOffset = AOffset; }

  // Frees every child (the item's own strings stay).
  void Clear();
  // Frees child Index with its subtree; EListError outside [0, GetCount).
  void Delete(int Index);
  // Appends a new, empty child of this item's kind and returns it.
  TqbXMLItem* Add();
  TqbXMLItem* Add(std::string_view AName);
  // Takes a child the builder read. A plain item keeps character data as its
  // value: a "#text" child's value (unescaped) and a "![CDATA[" child's text
  // are appended to Value; comments ("!--"), declarations and processing
  // instructions (names starting with "!" or "?") and nameless items are
  // dropped; every other item is appended as a child.
  virtual void AddItem(std::unique_ptr<TqbXMLItem> Item);

  // Index of the first child named `AName` (exact comparison), or -1.
  int Find(std::string_view AName) const noexcept;
  // The first child named `AName`, appended when there is none.
  TqbXMLItem* FindItem(std::string_view AName);
  int GetCount() const noexcept { return static_cast<int>(FItems.size()); }
  // Raises EListError "List index out of bounds (%d)" outside [0, GetCount).
  TqbXMLItem* GetItems(int Index) const;
  const TItemList& Items() const noexcept { return FItems; }

  // Attributes, read from and written into Text. GetProp answers the
  // unescaped value of the first attribute `AName`, or empty. SetProp
  // replaces that attribute's value (escaping it) or appends the attribute.
  std::string GetProp(std::string_view AName) const;
  bool HasProp(std::string_view AName) const noexcept;
  void SetProp(std::string_view AName, std::string_view AValue);

protected:
  // The kind of item Add creates; specialised items answer their own kind.
  virtual std::unique_ptr<TqbXMLItem> NewItem() const;
  // Appends without looking at the child (what AddItem does with elements).
  void AppendItem(std::unique_ptr<TqbXMLItem> Item);

private:
  std::string FName;
  std::string FText;
  std::string FValue;
  int64_t FOffset = 0;
  TItemList FItems;
};

// ---------------------------------------------------------------- readers

// A set of byte values, for scanning up to the first byte of the set.
using TqbByteSet = std::array<bool, 256>;

// Reads a stream through a buffer. Tokenizers scan the buffer window
// [FCur, FEnd) directly and call Fill when it runs dry.
class TqbXMLReader {
public:
  static constexpr size_t kBufferSize = 64 * 1024;

  explicit TqbXMLReader(TStream& Stream);
  TqbXMLReader(const TqbXMLReader&) = delete;
  TqbXMLReader& operator=(const TqbXMLReader&) = delete;
  virtual ~TqbXMLReader();

  bool EndOfStream() { return FCur == FEnd && !Fill(); }
  // The next byte, or 0 at the end of the stream.
  uint8_t ReadFromBuffer() { return (FCur != FEnd || Fill()) ? *FCur++ : 0; }
  // Bytes consumed so far, counted from where the reader started.
  int64_t Position() const noexcept { return FConsumedBefore + (FCur - FBuffer.get()); }
  // Raises EqbXMLError "XML syntax error at byte %d: %s".
  [[noreturn]] void RaiseException(std::string_view Reason) const;

  // True when the next bytes are `Prefix` (nothing is consumed).
  bool LookingAt(std::string_view Prefix);
  void Skip(size_t Count);

protected:
  // Refills the window, keeping the bytes not yet consumed; false when no
  // byte is left.
  bool Fill();
  // Appends bytes to `Out` up to the first `Stop`, which is consumed but not
  // appended. False when the stream ended first (all bytes appended).
  bool ReadUntil(std::string& Out, char Stop);
  // The same for the first of two stop bytes; answers the stop byte met, or
  // -1 at the end of the stream.
  int ReadUntilEither(std::string& Out, char Stop1, char Stop2);
  // The same for the first byte of a set; answers the stop byte met, or -1
  // at the end of the stream.
  int ReadUntilAny(std::string& Out, const TqbByteSet& Stops);
  // Consumes bytes up to the ">" that balances a "<" already consumed,
  // counting nested pairs; raises at the end of the stream.
  void SkipBalancedBrackets();

  const uint8_t* FCur = nullptr;
  const uint8_t* FEnd = nullptr;

private:
  TStream& FStream;
  std::unique_ptr<uint8_t[]> FBuffer;
  int64_t FConsumedBefore = 0;  // bytes that left the buffer before FBuffer[0]
  bool FStreamEnded = false;
};

// A tokenizer returning one item at a time as its three strings. The base
// class reads generic XML; specialised readers override ReadValuedItem.
class TqbValuedXMLReader : public TqbXMLReader {
public:
  static constexpr size_t kInitialCapacity = 512;

  explicit TqbValuedXMLReader(TStream& Stream);

  // Reads the next item; false at the end of the stream (nothing returned).
  // Generic items: "#text" (Value: the raw character data; runs of white
  // space only are dropped), "![CDATA[" and "!--" (Text: the content), "?name"
  // (Text: the rest of the instruction), "!DOCTYPE"-like declarations, end
  // tags as "/name", and elements (Name, Text: the attribute text, ending in
  // "/" for an empty-element tag; Value: empty). Raises on a name that is not
  // an XML name and on markup cut off by the end of the stream.
  virtual bool ReadValuedItem(std::string& Name, std::string& Value, std::string& Text);
  // Skips a nested "<" ... ">" pair inside a tag.
  virtual void ProcessSecondLeftBrocket();
  // A new item of the kind this reader's documents are made of.
  virtual std::unique_ptr<TqbXMLItem> CreateItem();
  // Offset of the item ReadValuedItem returned last.
  int64_t ItemOffset() const noexcept { return FItemOffset; }

  // Appends one byte to a growing buffer.
  static void AddChar(std::string& Buffer, uint8_t B) { Buffer.push_back(static_cast<char>(B)); }

protected:
  std::string FData;  // character data of the current call
  std::string FTag;   // bytes of the current tag
  int64_t FItemOffset = 0;

private:
  bool FTagPending = false;  // a "<" was consumed by the last character data
};

// ---------------------------------------------------------------- documents

class TqbXMLDocument {
public:
  TqbXMLDocument();
  TqbXMLDocument(const TqbXMLDocument&) = delete;
  TqbXMLDocument& operator=(const TqbXMLDocument&) = delete;
  virtual ~TqbXMLDocument();

  // The root item: the document element once a document is loaded.
  TqbXMLItem& Root() const noexcept { return *FRoot; }
  // The stream of the load in progress, and its reader (null otherwise).
  TStream* Stream() const noexcept { return FStream; }
  TqbValuedXMLReader* Reader() const noexcept { return FReader.get(); }
  // Whether the last load read an XML declaration.
  bool HeaderRead() const noexcept { return FHeaderRead; }
  // This document never spools its source to disk; the call drops what it
  // remembers of a previous load's source.
  void DeleteTempFile() noexcept;

  // Writes the XML declaration and the root's tree as UTF-8 text. Element
  // names must be XML names (EqbXMLError otherwise); attributes are written
  // from the pairs TqbXMLAttributeScanner finds in each item's Text; a
  // child named "#text" is written as character data; other children whose
  // names start with "#", "!" or "?" are left out. Children are indented
  // unless the item has a value of its own (indentation would join it).
  std::string SaveToXML() const;
  void SaveToStream(TStream& Stream) const;
  void SaveToFile(const std::string& FileName) const;

protected:
  void SetRoot(std::unique_ptr<TqbXMLItem> ARoot) { FRoot = std::move(ARoot); }

  std::unique_ptr<TqbXMLItem> FRoot;
  TStream* FStream = nullptr;
  std::unique_ptr<TqbValuedXMLReader> FReader;
  bool FHeaderRead = false;
};

// A document read through a valued reader's hooks.
class TqbValuedXMLDocument : public TqbXMLDocument {
public:
  TqbValuedXMLDocument() = default;

  // Clears the root, creates the reader, reads the header and the item tree,
  // and frees the reader again (also when reading fails).
  void LoadFromValuedStream(TStream& AStream);
  void LoadFromStream(TStream& AStream) { LoadFromValuedStream(AStream); }
  void LoadFromXML(std::string_view XML);
  void LoadFromFile(const std::string& FileName);

  // Reads the item tree below `Item` from the current reader, without
  // recursion. An item without a name (the cleared root) first becomes the
  // first element met; what comes before it is skipped. Each new item gets
  // its offset and SetData and is handed to its parent's AddItem. An end tag
  // closes the innermost open element of that name (end tags that match no
  // open element are ignored); the end tag of `Item` (or the end of the
  // stream) ends the call. An empty-element tag loses its "/" and gets no
  // children. Answers whether `Item` is an element.
  bool IsReadItem(TqbXMLItem& Item);

protected:
  // Skips a UTF-8 byte-order mark and reads an XML declaration when the
  // stream starts with one (sets HeaderRead).
  virtual void ReadXMLHeader();
  virtual std::unique_ptr<TqbValuedXMLReader> CreateReader(TStream& AStream);
};

}  // namespace qb
