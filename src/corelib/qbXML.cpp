/*
 * Reads XML text into a tree of items and writes such a tree back as text. A load is a pull loop:
 * IsReadItem asks the reader for one token at a time, the reader scans a buffered window of the
 * stream, and a stack of open elements decides which parent takes each new item. Attributes are
 * not split up while loading; they stay as raw text in the item and are scanned again on each
 * lookup, change or save. Character data is unescaped when its parent takes it in and escaped
 * again on writing. The header has to be read before the tree, because both consume the same
 * reader.
 */
#include "corelib/qbXML.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "platform/rtl/TempFiles.h"
#include "platform/rtl/Unicode.h"

namespace qb {

// ================================================================ text helpers

namespace {


int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds ASCII letters only; bytes of multi-byte UTF-8 characters pass through unchanged.
char AsciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Only the first argument is folded, so the second must already be lower case.
bool EqualsLower(std::string_view s, std::string_view lower) noexcept {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (AsciiLower(s[i]) != lower[i]) return false;
  return true;
}

// The body of a character reference ("#65", "#x41"); false when it is not a
// valid one.
bool DecodeCharRef(std::string_view body, uint32_t& cp) noexcept {
  // The length test also makes the read of body[1] below valid.
  if (body.size() < 2 || body[0] != '#') return false;
  size_t i = 1;
  uint32_t base = 10;
  if (body[1] == 'x' || body[1] == 'X') {
    base = 16;
    i = 2;
  }
  // Reached with "#x" alone, a prefix without digits.
  if (i >= body.size()) return false;
  uint32_t v = 0;
  for (; i < body.size(); ++i) {
    const int d = base == 16 ? HexDigit(body[i]) : (body[i] >= '0' && body[i] <= '9' ? body[i] - '0' : -1);
    if (d < 0) return false;
    v = v * base + static_cast<uint32_t>(d);
    // Testing after every digit keeps v at or below 0x10FFFF before the next multiplication, so
    // the 32-bit arithmetic cannot overflow however many digits follow. For "#x41" v goes 4, then
    // 4 * 16 + 1 = 65.
    if (v > 0x10FFFF) return false;
  }
  if (v >= 0xD800 && v <= 0xDFFF) return false;
  cp = v;
  return true;
}

// A reference is at most "&#x" plus leading zeros and six digits; longer
// candidates are not looked at, so a lone "&" costs a bounded search.
constexpr size_t kMaxReference = 32;

void AppendCharRef(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789";
  out += "&#";
  // Leading zeros are left out: 9 gives one digit, 32 gives two. The remainder by 10 in the next
  // step strips the hundreds, so 123 yields 12 and then 2.
  if (c >= 100) out.push_back(kDigits[c / 100]);
  if (c >= 10) out.push_back(kDigits[(c / 10) % 10]);
  out.push_back(kDigits[c % 10]);
  out.push_back(';');
}

// Empty text counts as white space. The tokenizer relies on this to return no text item between
// two adjacent tags, while EscapeAppend tests for empty text itself.
bool IsAllXMLSpace(std::string_view s) noexcept {
  for (const char c : s)
    if (!qbIsXMLSpace(static_cast<unsigned char>(c))) return false;
  return true;
}

// Copies unchanged bytes in runs and breaks a run only where something must be replaced. For "a<b"
// the run "a" is appended, then the entity, then run moves to 2 and the tail "b" is appended after
// the loop.
void EscapeAppend(std::string& out, std::string_view text, bool attribute) {
  // A text of one space and one LF becomes "&#32;&#10;". The reader tests for white space before
  // references are decoded, so these survive a reload where the plain bytes would be dropped.
  const bool allRefs = !attribute && !text.empty() && IsAllXMLSpace(text);
  size_t run = 0;  // start of the pending run of bytes copied unchanged
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const char* entity = nullptr;
    bool ref = false;
    switch (c) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = attribute ? "&quot;" : nullptr; break;
      case '\'': entity = attribute ? "&apos;" : nullptr; break;
      case '\t':
      case '\n': ref = attribute || allRefs; break;
      // CR lands here and is written as a reference even in character data, since XML parsers turn
      // a literal CR into LF.
      default: ref = c < 0x20 || (allRefs && c == ' '); break;
    }
    if (!entity && !ref) continue;
    out.append(text.substr(run, i - run));
    if (entity) out += entity;
    else AppendCharRef(out, c);
    run = i + 1;
  }
  out.append(text.substr(run));
}

bool IsNameStart(unsigned char c) noexcept {
  // Bytes from 0x80 up are accepted without decoding them, so any non-ASCII character passes,
  // whether or not the XML standard lists it as a name character.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) noexcept {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

void qbXMLDecodeAppend(std::string& Out, std::string_view Text) {
  size_t i = 0;
  while (i < Text.size()) {
    const size_t amp = Text.find('&', i);
    if (amp == std::string_view::npos) break;
    Out.append(Text.substr(i, amp - i));
    // Stepping past the "&" before looking further means that a failed reference emits just that
    // one byte and the scan resumes right behind it. In "&&lt;" the first "&" is kept and the
    // second still decodes. Decoded output is not scanned again, so "&amp;lt;" yields "&lt;" and
    // not "<".
    i = amp + 1;
    const size_t semi = Text.substr(i, kMaxReference).find(';');
    if (semi == std::string_view::npos) {
      Out.push_back('&');
      continue;
    }
    const std::string_view body = Text.substr(i, semi);
    uint32_t cp = 0;
    const char* named = nullptr;
    if (EqualsLower(body, "amp")) named = "&";
    else if (EqualsLower(body, "lt")) named = "<";
    else if (EqualsLower(body, "gt")) named = ">";
    else if (EqualsLower(body, "quot")) named = "\"";
    else if (EqualsLower(body, "apos")) named = "'";
    if (named) {
      Out += named;
    } else if (DecodeCharRef(body, cp)) {
      AppendUtf8(Out, cp);
    } else {
      Out.push_back('&');
      continue;
    }
    // semi is relative to i, so this passes the body and its semicolon: for "&lt;" semi is 2 and i
    // advances by 3.
    i += semi + 1;
  }
  Out.append(Text.substr(i));
}

std::string qbXMLDecode(std::string_view Text) {
  std::string out;
  // The input size is an upper bound, as every reference is longer than the UTF-8 bytes it stands
  // for.
  out.reserve(Text.size());
  qbXMLDecodeAppend(out, Text);
  return out;
}

void qbXMLEscapeTextAppend(std::string& Out, std::string_view Text) { EscapeAppend(Out, Text, false); }
void qbXMLEscapeAttributeAppend(std::string& Out, std::string_view Text) { EscapeAppend(Out, Text, true); }

bool qbIsXMLName(std::string_view Name) noexcept {
  if (Name.empty() || !IsNameStart(static_cast<unsigned char>(Name[0]))) return false;
  for (const char c : Name.substr(1))
    if (!IsNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

// FPos carries the position from call to call. Every pass of the loop either returns or moves FPos
// forward, which is what ends the walk on malformed text.
bool TqbXMLAttributeScanner::Next(TqbXMLAttribute& Attribute) noexcept {
  const size_t n = FText.size();
  const auto skipBlanks = [&](size_t p) {
    while (p < n && qbIsXMLSpace(static_cast<unsigned char>(FText[p]))) ++p;
    return p;
  };
  const auto isNameStop = [](char c) {
    return qbIsXMLSpace(static_cast<unsigned char>(c)) || c == '=' || c == '"' || c == '\'' || c == '/' ||
           c == '<' || c == '>';
  };
  while (FPos < n) {
    while (FPos < n && (qbIsXMLSpace(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '/')) ++FPos;
    if (FPos >= n) return false;
    const size_t nameBegin = FPos;
    while (FPos < n && !isNameStop(FText[FPos])) ++FPos;
    const std::string_view name = FText.substr(nameBegin, FPos - nameBegin);
    size_t p = skipBlanks(FPos);
    if (p >= n || FText[p] != '=') {
      // An empty name means that FPos sits on a character that stops names but is not skipped as a
      // blank; without this step the loop would stay on it forever.
      if (name.empty()) ++FPos;  // a stray quote or bracket
      continue;
    }
    p = skipBlanks(p + 1);
    if (p >= n) return false;
    const char quote = FText[p];
    if (quote != '"' && quote != '\'') {
      // In a=1 b="2" the scan goes on at "1", finds no "=" behind it, and then reaches b.
      FPos = p;  // an unquoted value is read as the next name and skipped
      continue;
    }
    const size_t close = FText.find(quote, p + 1);
    if (close == std::string_view::npos) {
      FPos = n;
      return false;
    }
    // Moving behind the closing quote before the name is checked skips a pair with a bad name as a
    // whole, so that text inside its quotes is not taken for further attributes.
    FPos = close + 1;
    if (!qbIsXMLName(name)) continue;
    Attribute.Name = name;
    Attribute.RawValue = FText.substr(p + 1, close - p - 1);
    // SetProp depends on this offset: it replaces the value in place there, and reads the opening
    // quote from the byte before it.
    Attribute.ValueBegin = p + 1;
    return true;
  }
  return false;
}

// ================================================================ items

TqbXMLItem::~TqbXMLItem() {
  // Items that Clear destroys arrive here with an empty list, which is what ends the chain of
  // calls.
  if (!FItems.empty()) Clear();
}

void TqbXMLItem::SetData(std::string AName, std::string AText, std::string AValue) {
  FName = std::move(AName);
  FText = std::move(AText);
  FValue = std::move(AValue);
}

// Frees the subtrees with the child list itself as the work list: every item
// is destroyed after its children were moved into the list, so no destructor
// recurses.
void TqbXMLItem::Clear() {
  while (!FItems.empty()) {
    std::unique_ptr<TqbXMLItem> item = std::move(FItems.back());
    FItems.pop_back();
    // With A holding B and C, the list goes from A to B, C; A is destroyed childless, then C, then
    // B. Any depth needs only list space.
    for (auto& child : item->FItems) FItems.push_back(std::move(child));
    // The moves leave null pointers behind. If they stayed in the list, the destructor of this
    // item would call Clear on them and dereference null.
    item->FItems.clear();
  }
}

void TqbXMLItem::Delete(int Index) {
  GetItems(Index);  // the range check
  // The child is moved out first, so the erase merely closes the gap and shifts later siblings
  // down by one index. The subtree is freed once this item's list is in order again.
  TqbXMLItem detached;
  detached.FItems.push_back(std::move(FItems[static_cast<size_t>(Index)]));
  FItems.erase(FItems.begin() + Index);
  detached.Clear();
}

std::unique_ptr<TqbXMLItem> TqbXMLItem::NewItem() const { return std::make_unique<TqbXMLItem>(); }

TqbXMLItem* TqbXMLItem::Add() {
  // An override of NewItem must not answer null: AppendItem would ignore it, and the next line
  // would return an older child or read the back of an empty list. The returned pointer stays
  // valid while the list grows, because only the owning pointers move.
  AppendItem(NewItem());
  return FItems.back().get();
}

TqbXMLItem* TqbXMLItem::Add(std::string_view AName) {
  TqbXMLItem* item = Add();
  item->SetName(std::string(AName));
  return item;
}

void TqbXMLItem::AppendItem(std::unique_ptr<TqbXMLItem> Item) {
  if (Item) FItems.push_back(std::move(Item));
}

void TqbXMLItem::AddItem(std::unique_ptr<TqbXMLItem> Item) {
  if (!Item) return;
  const std::string& name = Item->FName;
  if (name == "#text") {
    // The text item is consumed and dies on return, so a caller must not use a pointer to it
    // afterwards. Text pieces separated by child elements are joined in document order into one
    // value.
    qbXMLDecodeAppend(FValue, Item->FValue);
  } else if (name == "![CDATA[") {
    // CDATA content is appended as it stands, because references have no meaning inside such a
    // section.
    FValue += Item->FText;
  } else if (!name.empty() && name[0] != '!' && name[0] != '?' && name[0] != '#') {
    AppendItem(std::move(Item));
  }
}

int TqbXMLItem::Find(std::string_view AName) const noexcept {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->FName == AName) return static_cast<int>(i);
  return -1;
}

TqbXMLItem* TqbXMLItem::FindItem(std::string_view AName) {
  const int i = Find(AName);
  return i >= 0 ? FItems[static_cast<size_t>(i)].get() : Add(AName);
}

TqbXMLItem* TqbXMLItem::GetItems(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[static_cast<size_t>(Index)].get();
}

// A missing attribute and one with an empty value both give an empty string; HasProp tells them
// apart. Each call scans the text from its start, and of duplicates the first wins.
std::string TqbXMLItem::GetProp(std::string_view AName) const {
  TqbXMLAttributeScanner scanner(FText);
  TqbXMLAttribute a;
  while (scanner.Next(a))
    if (a.Name == AName) return qbXMLDecode(a.RawValue);
  return {};
}

bool TqbXMLItem::HasProp(std::string_view AName) const noexcept {
  TqbXMLAttributeScanner scanner(FText);
  TqbXMLAttribute a;
  while (scanner.Next(a))
    if (a.Name == AName) return true;
  return false;
}

// Scans for the attribute and collects the pairs passed on the way. A match is edited in place and
// the collected text discarded; otherwise the collected text with the new pair becomes the item's
// text.
void TqbXMLItem::SetProp(std::string_view AName, std::string_view AValue) {
  std::string escaped;
  qbXMLEscapeAttributeAppend(escaped, AValue);
  TqbXMLAttributeScanner scanner(FText);
  TqbXMLAttribute a;
  std::string rebuilt;
  while (scanner.Next(a)) {
    if (a.Name == AName) {
      // The value may stand in either kind of quote, which works because the escaping covers both.
      // The scanner's views into FText are stale after the change, hence the immediate return.
      FText.replace(a.ValueBegin, a.RawValue.size(), escaped);
      return;
    }
    // Rebuilt from the well-formed pairs only, so that whatever malformed
    // text the item holds cannot swallow the appended attribute.
    const char quote = FText[a.ValueBegin - 1];
    if (!rebuilt.empty()) rebuilt.push_back(' ');
    // Each pair keeps its own quote character, since its raw value may contain the other one
    // unescaped.
    rebuilt.append(a.Name).append("=").append(1, quote).append(a.RawValue).append(1, quote);
  }
  if (!rebuilt.empty()) rebuilt.push_back(' ');
  rebuilt.append(AName).append("=\"").append(escaped).append("\"");
  FText = std::move(rebuilt);
}

// ================================================================ readers

TqbXMLReader::TqbXMLReader(TStream& Stream) : FStream(Stream), FBuffer(new uint8_t[kBufferSize]) {
  // An empty window makes the first access call Fill; nothing is read from the stream before that.
  FCur = FEnd = FBuffer.get();
}

TqbXMLReader::~TqbXMLReader() = default;

// Moves the unread bytes to the front of the buffer and reads more behind them. Pointers into the
// window are invalid afterwards.
bool TqbXMLReader::Fill() {
  uint8_t* const base = FBuffer.get();
  const size_t keep = static_cast<size_t>(FEnd - FCur);
  // Must happen before FCur is reset, so that Position gives the same answer before and after.
  // With 65536 bytes consumed, the count grows by 65536 while FCur - base drops to 0.
  FConsumedBefore += FCur - base;
  if (keep > 0 && FCur != base) std::memmove(base, FCur, keep);
  FCur = base;
  FEnd = base + keep;
  // When the buffer is full of unread bytes nothing is read, and the call still answers true.
  if (!FStreamEnded && keep < kBufferSize) {
    const int64_t got = FStream.Read(base + keep, static_cast<int64_t>(kBufferSize - keep));
    if (got <= 0) FStreamEnded = true;
    else FEnd += got;
  }
  // True means that bytes are available, not that new ones arrived; LookingAt therefore tests
  // FStreamEnded itself.
  return FCur != FEnd;
}

void TqbXMLReader::RaiseException(std::string_view Reason) const {
  throw EqbXMLError(Format("XML syntax error at byte %d: %s", Position(), Reason));
}

bool TqbXMLReader::LookingAt(std::string_view Prefix) {
  // Loops because one read may deliver fewer bytes than asked for. The prefix must fit into
  // kBufferSize: a full window cannot grow, and the loop would not end.
  while (static_cast<size_t>(FEnd - FCur) < Prefix.size()) {
    if (FStreamEnded) return false;
    Fill();
  }
  return std::memcmp(FCur, Prefix.data(), Prefix.size()) == 0;
}

void TqbXMLReader::Skip(size_t Count) {
  // Running out of stream ends the skip without an error.
  while (Count > 0 && (FCur != FEnd || Fill())) {
    const size_t step = std::min(Count, static_cast<size_t>(FEnd - FCur));
    FCur += step;
    Count -= step;
  }
}

bool TqbXMLReader::ReadUntil(std::string& Out, char Stop) {
  for (;;) {
    if (FCur == FEnd && !Fill()) return false;
    const auto* hit = static_cast<const uint8_t*>(std::memchr(FCur, Stop, static_cast<size_t>(FEnd - FCur)));
    if (hit) {
      Out.append(reinterpret_cast<const char*>(FCur), static_cast<size_t>(hit - FCur));
      FCur = hit + 1;
      return true;
    }
    Out.append(reinterpret_cast<const char*>(FCur), static_cast<size_t>(FEnd - FCur));
    // Marks the copied bytes as consumed. Otherwise Fill would keep them and they would be
    // appended twice.
    FCur = FEnd;
  }
}

int TqbXMLReader::ReadUntilEither(std::string& Out, char Stop1, char Stop2) {
  for (;;) {
    if (FCur == FEnd && !Fill()) return -1;
    // Two vectorised searches beat one byte loop on all but the shortest runs.
    const size_t window = static_cast<size_t>(FEnd - FCur);
    const auto* hit = static_cast<const uint8_t*>(std::memchr(FCur, Stop1, window));
    const size_t before = hit ? static_cast<size_t>(hit - FCur) : window;
    // Searching only the bytes before the first hit means that anything found here comes earlier.
    // With stops "<" and "&" in "ab&c<", the first search hits index 4 and the second finds index
    // 2 among the four bytes before it.
    if (const auto* other = static_cast<const uint8_t*>(std::memchr(FCur, Stop2, before))) hit = other;
    if (hit) {
      Out.append(reinterpret_cast<const char*>(FCur), static_cast<size_t>(hit - FCur));
      FCur = hit + 1;
      return *hit;
    }
    Out.append(reinterpret_cast<const char*>(FCur), window);
    FCur = FEnd;
  }
}

int TqbXMLReader::ReadUntilAny(std::string& Out, const TqbByteSet& Stops) {
  for (;;) {
    if (FCur == FEnd && !Fill()) return -1;
    const uint8_t* p = FCur;
    while (p != FEnd && !Stops[*p]) ++p;
    Out.append(reinterpret_cast<const char*>(FCur), static_cast<size_t>(p - FCur));
    if (p != FEnd) {
      FCur = p + 1;
      // Stop bytes are answered as 0 to 255, so none can be mistaken for -1.
      return *p;
    }
    FCur = FEnd;
  }
}

void TqbXMLReader::SkipBalancedBrackets() {
  // Starts at 1 for the "<" the caller has consumed. The following bytes "a<b>c>" take the depth
  // to 2, 1 and 0, and the last ">" ends the skip.
  size_t depth = 1;
  for (;;) {
    if (FCur == FEnd && !Fill()) RaiseException("unbalanced \"<\" inside a tag");
    while (FCur != FEnd) {
      const uint8_t c = *FCur++;
      if (c == '<') {
        ++depth;
      } else if (c == '>' && --depth == 0) {
        return;
      }
    }
  }
}

TqbValuedXMLReader::TqbValuedXMLReader(TStream& Stream) : TqbXMLReader(Stream) {
  FData.reserve(kInitialCapacity);
  FTag.reserve(kInitialCapacity);
}

void TqbValuedXMLReader::ProcessSecondLeftBrocket() { SkipBalancedBrackets(); }

std::unique_ptr<TqbXMLItem> TqbValuedXMLReader::CreateItem() { return std::make_unique<TqbXMLItem>(); }

namespace {

constexpr TqbByteSet MakeByteSet(std::string_view bytes) {
  TqbByteSet set{};
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  for (const char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr TqbByteSet kTagStops = MakeByteSet("<>\"'");
constexpr TqbByteSet kDeclarationStops = MakeByteSet("<>\"'[]");

bool EndsWith(std::string_view s, std::string_view tail) noexcept {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Splits "name rest" at the first XML white space: Name gets the part before
// it, Text the part after the separator.
void SplitAtSpace(std::string_view tag, std::string& name, std::string& text) {
  size_t i = 0;
  while (i < tag.size() && !qbIsXMLSpace(static_cast<unsigned char>(tag[i]))) ++i;
  name.assign(tag.substr(0, i));
  // One separator is dropped; further blanks stay at the front of the text.
  text.assign(i < tag.size() ? tag.substr(i + 1) : std::string_view());
}

}  // namespace

// Text and the tag behind it take two calls. Finding the "<" that ends a text consumes it, so
// FTagPending tells the next call to start directly with the tag. Clearing the three strings first
// lets callers pass in strings they have moved from.
bool TqbValuedXMLReader::ReadValuedItem(std::string& Name, std::string& Value, std::string& Text) {
  Name.clear();
  Value.clear();
  Text.clear();
  if (!FTagPending) {
    if (EndOfStream()) return false;
    FItemOffset = Position();
    FData.clear();
    const bool lt = ReadUntil(FData, '<');
    if (!IsAllXMLSpace(FData)) {
      Name = "#text";
      Value = FData;
      FTagPending = lt;
      return true;
    }
    if (!lt) return false;  // white space at the end
  }
  FTagPending = false;
  // On both paths the "<" has just been consumed, so the item starts one byte back.
  FItemOffset = Position() - 1;
  FTag.clear();

  // Content that runs to a closing sequence: comments, CDATA, instructions.
  const auto readTo = [this](std::string_view close, const char* what) {
    const std::string_view tail = close.substr(0, close.size() - 1);
    for (;;) {
      if (!ReadUntil(FTag, '>')) RaiseException(what);
      // The collected content is tested, so a ">" inside it does no harm: for "a>b-->" the first
      // stop leaves "a", which lacks "--", and the second leaves "a>b--", which is cut to "a>b".
      // The dashes of the opening were skipped earlier and cannot count towards the closing ones.
      if (EndsWith(FTag, tail)) {
        FTag.resize(FTag.size() - tail.size());
        return;
      }
      FTag.push_back('>');
    }
  };

  // Comments and CDATA sections: the item is named by the opening bytes.
  static constexpr struct {
    std::string_view Open, Close;
    const char* Unclosed;
  } kSections[] = {
      {"!--", "-->", "comment not closed"},
      {"![CDATA[", "]]>", "CDATA section not closed"},
  };
  // These have to be tried before the general "!" case below, which would take them for
  // declarations.
  for (const auto& section : kSections) {
    if (!LookingAt(section.Open)) continue;
    Skip(section.Open.size());
    readTo(section.Close, section.Unclosed);
    Name = section.Open;
    Text = FTag;
    return true;
  }
  if (LookingAt("?")) {
    Skip(1);
    readTo("?>", "processing instruction not closed");
    SplitAtSpace(FTag, Name, Text);
    // Checked before the "?" is put in front, which is not a name character.
    if (!qbIsXMLName(Name)) RaiseException("invalid processing instruction");
    Name.insert(Name.begin(), '?');
    return true;
  }
  if (LookingAt("!")) {
    // A declaration such as DOCTYPE: ">" ends it outside quotes and outside
    // the brackets of an internal subset.
    Skip(1);
    size_t brackets = 0;
    for (;;) {
      const int c = ReadUntilAny(FTag, kDeclarationStops);
      if (c < 0) RaiseException("declaration not closed");
      // In a DOCTYPE with an internal subset, the ">" of an inner ENTITY declaration is met with
      // brackets at 1 and is kept as text; the one behind "]" is met at 0 and ends the item.
      if (c == '>' && brackets == 0) break;
      FTag.push_back(static_cast<char>(c));
      if (c == '"' || c == '\'') {
        // Quoted text is copied whole, so brackets and ">" within it are not counted.
        if (!ReadUntil(FTag, static_cast<char>(c))) RaiseException("declaration not closed");
        FTag.push_back(static_cast<char>(c));
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']' && brackets > 0) {
        // The test above ignores a stray "]", which would otherwise wrap the unsigned counter
        // around.
        --brackets;
      }
    }
    SplitAtSpace(FTag, Name, Text);
    Name.insert(Name.begin(), '!');
    return true;
  }

  // A start or end tag; ">" inside quoted attribute values does not end it.
  for (;;) {
    const int c = ReadUntilAny(FTag, kTagStops);
    if (c < 0) RaiseException("tag not closed");
    if (c == '>') break;
    if (c == '<') RaiseException("\"<\" inside a tag");
    FTag.push_back(static_cast<char>(c));
    if (!ReadUntil(FTag, static_cast<char>(c))) RaiseException("attribute value not closed");
    FTag.push_back(static_cast<char>(c));
  }
  const std::string_view tag(FTag);
  // The slash of an end tag stays in Name but is left out of the name check. Starting the scan
  // behind it also keeps it from being taken for the slash of an empty-element tag.
  const size_t start = (!tag.empty() && tag[0] == '/') ? 1 : 0;
  size_t i = start;
  while (i < tag.size() && !qbIsXMLSpace(static_cast<unsigned char>(tag[i])) && tag[i] != '/') ++i;
  Name.assign(tag.substr(0, i));
  if (!qbIsXMLName(std::string_view(Name).substr(start))) RaiseException("invalid tag name");
  // A "/" is not a separator and stays in Text, where IsReadItem looks for it: a tag br/ gives
  // Name "br" and Text "/".
  if (i < tag.size() && tag[i] != '/') ++i;  // the separator
  Text.assign(tag.substr(i));
  return true;
}

// ================================================================ documents

TqbXMLDocument::TqbXMLDocument() : FRoot(std::make_unique<TqbXMLItem>()) {}

TqbXMLDocument::~TqbXMLDocument() = default;

void TqbXMLDocument::DeleteTempFile() noexcept { FStream = nullptr; }

namespace {

// Element children are everything the writer writes as markup.
bool IsElementChild(const TqbXMLItem& item) noexcept {
  const std::string& n = item.Name();
  return !n.empty() && n[0] != '#' && n[0] != '!' && n[0] != '?';
}

constexpr size_t kMaxIndent = 32;  // deeper levels share the last indentation

// Leaves the tag without its closing bracket, because the caller decides between ">" and "/>".
void WriteStartTag(std::string& out, const TqbXMLItem& item) {
  if (!qbIsXMLName(item.Name()))
    throw EqbXMLError(Format("Cannot write \"%s\" as an XML element name", item.Name()));
  out.push_back('<');
  out += item.Name();
  TqbXMLAttributeScanner scanner(item.Text());
  TqbXMLAttribute a;
  std::string value;
  while (scanner.Next(a)) {
    value.clear();
    // Decoding and escaping again brings each value into one form that fits double quotes: a raw
    // value x"y from single quotes becomes x&quot;y.
    qbXMLDecodeAppend(value, a.RawValue);
    out.push_back(' ');
    out.append(a.Name).append("=\"");
    qbXMLEscapeAttributeAppend(out, value);
    out.push_back('"');
  }
}

}  // namespace

std::string TqbXMLDocument::SaveToXML() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (FRoot->Name().empty()) return out;

  struct Frame {
    const TqbXMLItem* Item;
    size_t Next;       // next child to write
    bool Indent;       // children go on lines of their own
    bool WroteChild;   // an indented child was written
  };
  // An explicit stack keeps the nesting depth of the tree from using up the call stack.
  std::vector<Frame> stack;
  // Writes the start tag and either closes the element at once or opens a
  // frame for its content.
  const auto open = [&](const TqbXMLItem& item) {
    WriteStartTag(out, item);
    bool hasText = false;
    bool hasElements = false;
    for (const auto& child : item.Items()) {
      if (child->Name() == "#text") hasText = hasText || !child->Value().empty();
      else hasElements = hasElements || IsElementChild(*child);
    }
    if (item.Value().empty() && !hasText && !hasElements) {
      out += "/>";
      return;
    }
    out.push_back('>');
    // The item's own value goes ahead of all its children, wherever its pieces stood among them in
    // the source.
    qbXMLEscapeTextAppend(out, item.Value());
    // Line breaks are added only where the element has no text. Between tags they form
    // white-space-only runs that the reader drops; next to text they would become part of the
    // value.
    stack.push_back({&item, 0, item.Value().empty() && !hasText, false});
  };

  open(*FRoot);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto& children = top.Item->Items();
    if (top.Next < children.size()) {
      // Next is advanced before the child is opened, since pushing a frame may move this one.
      const TqbXMLItem& child = *children[top.Next++];
      if (child.Name() == "#text") {
        qbXMLEscapeTextAppend(out, child.Value());
      } else if (IsElementChild(child)) {
        if (top.Indent) {
          out.push_back('\n');
          // The stack size equals the child's depth: children of the root are indented by 2
          // spaces, their children by 4, up to 64.
          out.append(2 * std::min(stack.size(), kMaxIndent), ' ');
          top.WroteChild = true;
        }
        open(child);  // may invalidate `top`
      }
      continue;
    }
    if (top.WroteChild) {
      out.push_back('\n');
      // One level less than the children, so the end tag lines up with its start tag.
      out.append(2 * std::min(stack.size() - 1, kMaxIndent), ' ');
    }
    out.append("</").append(top.Item->Name()).append(">");
    stack.pop_back();
  }
  out.push_back('\n');
  return out;
}

void TqbXMLDocument::SaveToStream(TStream& Stream) const {
  // The text is complete before the first byte is written, so an invalid element name raises while
  // the stream is still untouched.
  const std::string text = SaveToXML();
  Stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

namespace {
// Shared by creation and clean-up; with different prefixes, leftover files would not be found.
constexpr std::string_view kSavePrefix = ".qbsave";
}  // namespace

void TqbXMLDocument::SaveToFile(const std::string& FileName) const {
  // Written beside the target, flushed to disk and renamed over it, so that
  // a crash or a full disk while saving leaves the previous document whole.
  const std::string dir = [&] {
    // The temporary file must be in the target's directory, as a rename does not work across file
    // systems. Keeping the slash makes "/a" give "/" and not an empty name.
    const size_t slash = FileName.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : FileName.substr(0, slash + 1);
  }();
  // A save that was killed half-way left its temporary file: remove it.
  RemoveAbandonedTempFiles(dir, kSavePrefix);
  std::unique_ptr<THandleStream> file = CreateUniqueTempFile(dir, kSavePrefix);
  // Copied because the stream object is gone by the time of the rename.
  const std::string temp = file->FileName();
  try {
    SaveToStream(*file);
    // The mask 07777 keeps the permission bits and drops the file type. When the target cannot be
    // examined, for example because it does not exist yet, the file gets 0644.
    struct stat st {};
    // Keep the permissions of the document being replaced.
    if (::stat(FileName.c_str(), &st) == 0) ::fchmod(file->Handle(), st.st_mode & 07777);
    else ::fchmod(file->Handle(), 0644);
    // Has to precede the rename; otherwise a crash could leave the new name on data that never
    // reached the disk.
    if (::fsync(file->Handle()) != 0)
      throw EWriteError(Format("Cannot write file \"%s\". %s", FileName, std::strerror(errno)));
    file.reset();
    if (::rename(temp.c_str(), FileName.c_str()) != 0)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", FileName, std::strerror(errno)));
  } catch (...) {
    // Does nothing if the stream was already released, as when the rename failed. The exception
    // then goes on to the caller unchanged.
    file.reset();
    DeleteFile(temp);
    throw;
  }
}

void TqbValuedXMLDocument::LoadFromValuedStream(TStream& AStream) {
  DeleteTempFile();
  FStream = &AStream;
  FReader = CreateReader(AStream);
  // Runs on return and on an exception, so Reader and Stream do not keep pointing at a stream that
  // LoadFromXML or LoadFromFile holds as a local. The reader goes first because it refers to the
  // stream.
  struct ReaderGuard {
    std::unique_ptr<TqbValuedXMLReader>& Reader;
    TStream*& Stream;
    ~ReaderGuard() {
      Reader.reset();
      Stream = nullptr;
    }
  } guard{FReader, FStream};
  // The old tree is gone before parsing starts, so a syntax error leaves whatever was read up to
  // that point. The empty name set next is what tells IsReadItem to turn the root into the first
  // element.
  FRoot->Clear();
  FRoot->SetData({}, {}, {});
  FRoot->SetOffset(0);
  ReadXMLHeader();
  // The answer is not used: after a source without any element the root simply has no name.
  IsReadItem(*FRoot);
}

void TqbValuedXMLDocument::LoadFromXML(std::string_view XML) {
  TReadOnlyMemoryStream stream(XML.data(), static_cast<int64_t>(XML.size()));
  LoadFromValuedStream(stream);
}

void TqbValuedXMLDocument::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromValuedStream(file);
}

std::unique_ptr<TqbValuedXMLReader> TqbValuedXMLDocument::CreateReader(TStream& AStream) {
  return std::make_unique<TqbValuedXMLReader>(AStream);
}

void TqbValuedXMLDocument::ReadXMLHeader() {
  FHeaderRead = false;
  // Skipped first, because the test for the declaration looks at the very next bytes.
  if (FReader->LookingAt("\xEF\xBB\xBF")) FReader->Skip(3);
  if (!FReader->LookingAt("<?xml")) return;
  std::string name, value, text;
  FReader->ReadValuedItem(name, value, text);
  // The prefix test also matches names that merely begin with xml, such as xml-stylesheet. Such an
  // instruction is consumed here but does not count as a header.
  FHeaderRead = name == "?xml";
}

bool TqbValuedXMLDocument::IsReadItem(TqbXMLItem& Item) {
  TqbValuedXMLReader& reader = *FReader;
  bool started = !Item.Name().empty();
  // Open elements below Item, innermost last, and how many of each name are
  // open, so that an end tag finds its element without walking the stack.
  // Names stay in the map at count 0, and each open element keeps a pointer
  // to its name's counter (stable across rehashing), so popping hashes
  // nothing.
  struct TOpen {
    TqbXMLItem* Item;
    size_t* Count;
  };
  std::vector<TOpen> open;
  // The keys are views into the names of items in the tree, so an item's name must not change or
  // go away during the call.
  std::unordered_map<std::string_view, size_t> openNames;
  const auto push = [&](TqbXMLItem* item) {
    size_t& count = openNames[item->Name()];
    ++count;
    open.push_back({item, &count});
  };
  const auto pop = [&] {
    --*open.back().Count;
    open.pop_back();
  };

  std::string name, value, text;
  while (reader.ReadValuedItem(name, value, text)) {
    if (name.empty()) continue;
    const char first = name[0];
    if (first == '/') {
      const std::string_view closing = std::string_view(name).substr(1);
      if (!open.empty() && open.back().Item->Name() == closing) {
        pop();
        continue;
      }
      // Uses find rather than operator[], which would store a key pointing into the local string
      // name, and that is overwritten by the next token.
      const auto it = openNames.find(closing);
      // A count above 0 guarantees that the loop meets the name before the stack is empty. With a,
      // b and c open, an end tag for b closes c and then b.
      if (it != openNames.end() && it->second > 0) {
        while (open.back().Item->Name() != closing) pop();
        pop();
      } else if (started && closing == Item.Name()) {
        // Open descendants of the same name are closed first, by the branch above. Whatever
        // follows in the stream stays unread.
        return true;
      }
      continue;
    }
    const bool leaf = first == '#' || first == '!' || first == '?';
    bool empty = leaf;
    if (!leaf) {
      if (name.back() == '/') {
        name.pop_back();
        empty = true;
      } else if (!text.empty() && text.back() == '/') {
        // Removes the slash so that Text holds attributes only: b="1"/ becomes b="1".
        text.pop_back();
        empty = true;
      }
      if (name.empty()) continue;
    }
    if (!started) {
      if (leaf) continue;  // prolog: declaration, comments, stray text
      Item.SetOffset(reader.ItemOffset());
      Item.SetData(std::move(name), std::move(text), std::move(value));
      started = true;
      if (empty) return true;
      continue;
    }
    std::unique_ptr<TqbXMLItem> child = reader.CreateItem();
    child->SetOffset(reader.ItemOffset());
    // The strings are set before AddItem, which decides by the name what to do with the child.
    child->SetData(std::move(name), std::move(text), std::move(value));
    TqbXMLItem* raw = child.get();
    TqbXMLItem& parent = open.empty() ? Item : *open.back().Item;
    parent.AddItem(std::move(child));
    // The pointer is used only for elements, since a text item may already be destroyed here. An
    // override of AddItem must therefore keep the elements it is given alive.
    if (!empty) push(raw);
  }
  // Elements still open at the end of the stream are accepted as they are; false means that no
  // element was met.
  return started;
}

}  // namespace qb
