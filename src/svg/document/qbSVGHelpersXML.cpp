/*
 * Turns SVG source bytes into items with parsed attributes and decoded text. The tokenizer,
 * ReadValuedItem, cuts the stream into three strings per item: Name, Value and Text. SetData
 * stores such strings in an item and at once parses Text into the attribute table, while AddItem
 * decodes character data and copies it up into the parent. Successive tokenizer calls depend on
 * each other through FLastText, which records that the "<" of the next tag has already been read.
 */
#include "svg/document/qbSVGHelpersXML.h"

#include <algorithm>
#include <cstring>

namespace qb {

namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be negative and
// be trimmed as blanks.
bool IsTrimmed(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimView(std::string_view s) noexcept {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

bool IsBlankData(std::string_view s) noexcept {
  for (const char c : s)
    if (!IsTrimmed(c)) return false;
  return true;
}

bool StartsWith(std::string_view s, std::string_view head) noexcept {
  return s.size() >= head.size() && std::memcmp(s.data(), head.data(), head.size()) == 0;
}

bool EndsWith(std::string_view s, std::string_view tail) noexcept {
  return s.size() >= tail.size() && std::memcmp(s.data() + s.size() - tail.size(), tail.data(), tail.size()) == 0;
}

constexpr std::string_view kCommentStart = "!--";
constexpr std::string_view kCDataStart = "![CDATA[";

}  // namespace

// ================================================================ attribute nodes

TkqSVGAttributeNodes::TkqSVGAttributeNodes(std::string_view Text) {
  const size_t n = Text.size();
  if (n == 0 || n > UINT32_MAX) return;  // offsets are 32-bit; a 4 GiB tag has no attributes
  // Each entry uses up at least one "=", so this count is an upper bound and SL does not
  // reallocate while it fills.
  SL.reserve(static_cast<size_t>(std::count(Text.begin(), Text.end(), '=')));
  FChars.reserve(n);  // decoding never lengthens
  size_t p = 0;
  while (p < n) {
    // The next "=" followed (after blanks) by a quote.
    size_t eq = p;
    size_t open = std::string_view::npos;
    // An "=" without a quote after it is passed over but stays in the text. For a=b c="d" the
    // first "=" is rejected, the second matches, and the name becomes "a=b c".
    while ((eq = Text.find('=', eq)) != std::string_view::npos) {
      size_t q = eq + 1;
      while (q < n && qbIsXMLSpace(static_cast<unsigned char>(Text[q]))) ++q;
      if (q < n && (Text[q] == '"' || Text[q] == '\'')) {
        open = q;
        break;
      }
      eq = q;
    }
    if (open == std::string_view::npos) break;
    // Only the same kind of quote closes the value, so the other kind may occur inside it. Without
    // a closing quote parsing stops and the pairs found so far are kept.
    const size_t close = Text.find(Text[open], open + 1);
    if (close == std::string_view::npos) break;
    TEntry& entry = SL.emplace_back();
    const std::string_view name = TrimView(Text.substr(p, eq - p));
    // Offsets stay valid when FChars grows or the object is moved; stored views could dangle,
    // since moving a short string may relocate its bytes.
    entry.NameBegin = static_cast<uint32_t>(FChars.size());
    entry.NameSize = static_cast<uint32_t>(name.size());
    FChars.append(name);
    entry.ValueBegin = static_cast<uint32_t>(FChars.size());
    // Trimming comes before decoding, so a blank written as a character reference at either end of
    // the value survives.
    qbXMLDecodeAppend(FChars, TrimView(Text.substr(open + 1, close - open - 1)));
    entry.ValueSize = static_cast<uint32_t>(FChars.size() - entry.ValueBegin);
    p = close + 1;
  }
}

// These members are defined here because TEntry owns a TkqSVGXMLItem, which is still an incomplete
// type where the header declares this class.
TkqSVGAttributeNodes::~TkqSVGAttributeNodes() = default;
TkqSVGAttributeNodes::TkqSVGAttributeNodes(TkqSVGAttributeNodes&&) noexcept = default;
TkqSVGAttributeNodes& TkqSVGAttributeNodes::operator=(TkqSVGAttributeNodes&&) noexcept = default;

const TkqSVGAttributeNodes::TEntry& TkqSVGAttributeNodes::At(int i) const {
  if (i < 0 || i >= GetCount()) throw EListError(Format("List index out of bounds (%d)", i));
  return SL[static_cast<size_t>(i)];
}

TkqSVGNameValue TkqSVGAttributeNodes::GetNameValue(int i) const {
  const TEntry& e = At(i);
  return {std::string(NameOf(e)), std::string(ValueOf(e))};
}

int TkqSVGAttributeNodes::IndexOfName(std::string_view s) const noexcept {
  for (size_t i = 0; i < SL.size(); ++i)
    if (SameText(NameOf(SL[i]), s)) return static_cast<int>(i);
  return -1;
}

std::string TkqSVGAttributeNodes::GetValueByName(std::string_view NodeName) const {
  const int i = IndexOfName(NodeName);
  return i >= 0 ? std::string(ValueOf(SL[static_cast<size_t>(i)])) : std::string();
}

TkqSVGXMLItem* TkqSVGAttributeNodes::FindNode(std::string_view s) {
  const int i = IndexOfName(s);
  if (i < 0) return nullptr;
  TEntry& e = SL[static_cast<size_t>(i)];
  // The node lives on the heap, so a second request returns the same pointer. That pointer dies
  // with this attribute table, which SetData on the owning item replaces.
  if (!e.Node) {
    e.Node = std::make_unique<TkqSVGXMLItem>();
    e.Node->SetData(std::string(NameOf(e)), {}, std::string(ValueOf(e)));
  }
  return e.Node.get();
}

// ================================================================ child nodes

TkqSVGXMLItem* TkqSVGIXMLChildNodes::GetItems(int Index) const noexcept {
  if (!FItems || Index < 0 || Index >= GetCount()) return nullptr;
  return dynamic_cast<TkqSVGXMLItem*>((*FItems)[static_cast<size_t>(Index)].get());
}

// ================================================================ items

TkqSVGXMLItem::TkqSVGXMLItem() = default;

TkqSVGXMLItem::~TkqSVGXMLItem() = default;

std::unique_ptr<TqbXMLItem> TkqSVGXMLItem::NewItem() const { return std::make_unique<TkqSVGXMLItem>(); }

std::string TkqSVGXMLItem::GetHRef() const {
  std::string href = GetAttributes("href");
  return href.empty() ? GetAttributes("xlink:href") : href;
}

TkqSVGIXMLChildNodes& TkqSVGXMLItem::GetChildNodes() {
  // The view points at the item's own list and reads it on each call, so it also shows children
  // appended later.
  if (!FChildNodes) FChildNodes = std::make_unique<TkqSVGIXMLChildNodes>(&Items());
  return *FChildNodes;
}

void TkqSVGXMLItem::AddItem(std::unique_ptr<TqbXMLItem> Item) {
  if (!Item) return;
  if (Item->Name() == "#text") {
    Item->SetText(qbXMLDecode(Item->Value()));
    SetText(Item->Text());
  } else if (Item->Name() == kCDataStart) {
    // Entities are replaced in CDATA content too, as in character data.
    Item->SetText(qbXMLDecode(Item->Text()));
    SetText(Item->Text());
  }
  // The move has to come last, as the branches above still read and change the child.
  AppendItem(std::move(Item));
}

void TkqSVGXMLItem::SetData(std::string AName, std::string AText, std::string AValue) {
  TqbXMLItem::SetData(std::move(AName), std::move(AText), std::move(AValue));
  // Parses the stored Text(), because AText has been moved from by now.
  FAttributeNodes = TkqSVGAttributeNodes(Text());
}

// ================================================================ reader

TkqSVGXMLReader::TkqSVGXMLReader(TStream& Stream) : TqbValuedXMLReader(Stream) {}

std::unique_ptr<TqbXMLItem> TkqSVGXMLReader::CreateItem() { return std::make_unique<TkqSVGXMLItem>(); }

void TkqSVGXMLReader::ProcessSecondLeftBrocket() { SkipBalancedBrackets(); }

namespace {

enum class TTagKind { Undecided, Plain, Comment, CData };

// Decides what a tag is once enough of it is collected: "!--" starts a
// comment, "![CDATA[" a CDATA section.
TTagKind Classify(std::string_view tag) noexcept {
  if (tag.size() >= kCommentStart.size() && StartsWith(tag, kCommentStart)) return TTagKind::Comment;
  if (tag.size() >= kCDataStart.size()) return StartsWith(tag, kCDataStart) ? TTagKind::CData : TTagKind::Plain;
  const bool mayComment = StartsWith(kCommentStart, tag);
  const bool mayCData = StartsWith(kCDataStart, tag);
  return (mayComment || mayCData) ? TTagKind::Undecided : TTagKind::Plain;
}

}  // namespace

bool TkqSVGXMLReader::ReadValuedItem(std::string& Name, std::string& Value, std::string& Text) {
  Name.clear();
  Value.clear();
  Text.clear();
  // Saved before the reset below: if the last call returned "#text", its "<" is gone and this call
  // must start inside the tag.
  const bool afterText = FLastText;
  FLastText = false;
  FData.clear();

  // 1. Character data, unless the last item was character data (whose
  //    closing "<" is consumed already).
  if (!afterText) {
    if (EndOfStream()) return false;
    FItemOffset = Position();
    const bool lt = ReadUntil(FData, '<');
    // Blank data is not returned; it stays in FData and becomes the Value of a plain tag further
    // down.
    if (!IsBlankData(FData)) {
      Name = "#text";
      Value = FData;
      FLastText = lt;  // at the end of the stream no tag follows
      return true;
    }
    if (!lt) return false;  // trailing white space
  }
  // The "<" has been consumed on both ways here, so it lies one byte before the current position.
  FItemOffset = Position() - 1;

  // 2. The tag, up to its ">".
  FTag.clear();
  TTagKind kind = TTagKind::Undecided;
  for (;;) {
    int stop;
    if (kind == TTagKind::Comment || kind == TTagKind::CData) {
      stop = ReadUntil(FTag, '>') ? '>' : -1;
    } else {
      stop = ReadUntilEither(FTag, '<', '>');
      // Repeated at each stop while undecided, since FTag grows: "!-" could still become a
      // comment, whereas "!D" is plain at once.
      if (kind == TTagKind::Undecided) kind = Classify(FTag);
    }
    if (stop < 0) {
      // 3. The stream ended inside the tag.
      if (kind == TTagKind::Comment)
        Name.assign(kCommentStart).append(" ").append(std::string_view(FTag).substr(kCommentStart.size()));
      else
        Name = FTag;
      Value = FData;
      return true;
    }
    if (stop == '<') {
      // In a comment or CDATA section "<" is content. This is reached when the kind is settled by
      // the same read, as in <!--a<b-->, where FTag is "!--a" at the stop.
      if (kind == TTagKind::Plain || kind == TTagKind::Undecided) ProcessSecondLeftBrocket();
      else AddChar(FTag, '<');
      continue;
    }
    // A ">": it ends a comment only after "--" within the comment and a CDATA
    // section only after "]]" within the section.
    if (kind == TTagKind::Comment) {
      // The two extra characters keep the opening dashes from counting as closing ones: <!--> and
      // <!---> stay open, while <!----> ends.
      if (FTag.size() >= kCommentStart.size() + 2 && EndsWith(FTag, "--")) break;
    } else if (kind == TTagKind::CData) {
      if (FTag.size() >= kCDataStart.size() + 2 && EndsWith(FTag, "]]")) break;
    } else {
      break;
    }
    // The ">" was content, so it goes back into the text that the read removed it from.
    AddChar(FTag, '>');
  }

  const std::string_view tag(FTag);
  if (kind == TTagKind::Comment) {
    Name.assign(kCommentStart);
    Text.assign(tag.substr(kCommentStart.size()));
    return true;
  }
  if (kind == TTagKind::CData) {
    Name.assign(kCDataStart);
    // Drops the opening mark and the final "]]". For <![CDATA[a]]> FTag has 11 characters, and 11
    // - 8 - 2 leaves the single "a". The size check in the loop keeps this from going below zero.
    Text.assign(tag.substr(kCDataStart.size(), tag.size() - kCDataStart.size() - 2));
    return true;
  }
  // 4.-7. Name up to the first white space, the rest after that separator
  //    (a CR LF pair is one) as text, the white space before the tag as value.
  size_t i = 0;
  while (i < tag.size() && !qbIsXMLSpace(static_cast<unsigned char>(tag[i]))) ++i;
  Name.assign(tag.substr(0, i));
  if (i < tag.size()) {
    // Just one separator is removed, so further blanks stay at the front of Text; the attribute
    // parser trims them off the first name.
    const size_t separator = tag.compare(i, 2, "\r\n") == 0 ? 2 : 1;
    Text.assign(tag.substr(i + separator));
  }
  Value = FData;
  return true;
}

// ================================================================ document

TkqSVGXMLDocument::TkqSVGXMLDocument() { SetRoot(std::make_unique<TkqSVGXMLItem>()); }

void TkqSVGXMLDocument::ReadXMLHeader() { FHeaderRead = false; }

// Choosing this reader also chooses the item type its CreateItem makes; GetItems answers null for
// children of another type.
std::unique_ptr<TqbValuedXMLReader> TkqSVGXMLDocument::CreateReader(TStream& AStream) {
  return std::make_unique<TkqSVGXMLReader>(AStream);
}

}  // namespace qb
