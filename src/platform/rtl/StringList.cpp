/*
 * Implements string lists, with views of their content as lines, delimited text and name-value
 * pairs, and a plain list of pointers. TStrings builds its operations on basic steps such as
 * Strings, Objects, InsertObject and Delete, and compares through CompareStrings. TStringList
 * keeps string and pointer pairs in FItems; while FSorted is set, Find searches them by halving,
 * so they must be in CompareStrings order. TList holds bare pointers and does not free what they
 * point to.
 */
#include "platform/rtl/StringList.h"

#include <algorithm>

namespace qb {

namespace {

constexpr std::string_view kListIndexError = "List index out of bounds (%d)";
constexpr std::string_view kSortedListError = "Operation not allowed on sorted list";
constexpr std::string_view kDuplicateString = "String list does not allow duplicates";

// Characters 1..32: the blanks that DelimitedText skips and quotes.
bool IsBlank(char c) noexcept { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

// Doubles each quote inside the text so that ExtractQuoted can tell it from the closing one: a"b
// becomes "a""b".
std::string QuotedStr(std::string_view s, char quote) {
  std::string r;
  r.reserve(s.size() + 2);
  r += quote;
  for (char c : s) {
    r += c;
    if (c == quote) r += quote;
  }
  r += quote;
  return r;
}

// Reads a quoted piece starting at text[pos] (the opening quote); doubled
// quotes stand for one. Leaves `pos` after the closing quote, or at the end
// when the quote is never closed.
std::string ExtractQuoted(std::string_view text, size_t& pos, char quote) {
  std::string r;
  ++pos;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c != quote) {
      r += c;
      continue;
    }
    // Two quotes in a row are one literal quote; a single one closes the piece. For "a""b",c the
    // result is a"b and `pos` ends at 6, on the comma.
    if (pos < text.size() && text[pos] == quote) {
      r += quote;
      ++pos;
      continue;
    }
    break;
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------- TStrings

void TStrings::Error(std::string_view format, int index) {
  throw EStringListError(Format(format, index));
}

void TStrings::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) Error(kListIndexError, index);
}

int TStrings::AddObject(std::string_view s, void* object) {
  const int index = Count();
  InsertObject(index, s, object);
  return index;
}

void TStrings::AddStrings(const TStrings& source) {
  for (int i = 0; i < source.Count(); ++i) AddObject(source.Strings(i), source.Objects(i));
}

std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> r;
  r.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) r.push_back(Strings(i));
  return r;
}

void TStrings::Assign(const TStrings& source) {
  // Clear would otherwise empty the source before it is copied.
  if (&source == this) return;
  FDelimiter = source.FDelimiter;
  FQuoteChar = source.FQuoteChar;
  FStrictDelimiter = source.FStrictDelimiter;
  FNameValueSeparator = source.FNameValueSeparator;
  FLineBreak = source.FLineBreak;
  Clear();
  AddStrings(source);
}

void TStrings::Exchange(int index1, int index2) {
  // Kept as a copy because the next write overwrites this item.
  const std::string s1 = Strings(index1);
  void* o1 = Objects(index1);
  SetStrings(index1, Strings(index2));
  SetObjects(index1, Objects(index2));
  SetStrings(index2, s1);
  SetObjects(index2, o1);
}

void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  // Checked before the item is removed, so a bad target does not lose it. The target is the index
  // after removal: moving 0 to 2 in A, B, C, D gives B, C, A, D.
  CheckIndex(newIndex);
  const std::string s = Strings(curIndex);
  void* o = Objects(curIndex);
  Delete(curIndex);
  InsertObject(newIndex, s, o);
}

int TStrings::CompareStrings(std::string_view a, std::string_view b) const { return CompareText(a, b); }

int TStrings::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Strings(i), s) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string s = Strings(i);
    const size_t sep = s.find(FNameValueSeparator);
    // Items without a separator have no name and are passed over, even when the search is for an
    // empty name.
    if (sep != std::string::npos && CompareStrings(std::string_view(s).substr(0, sep), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const void* object) const {
  for (int i = 0; i < Count(); ++i)
    if (Objects(i) == object) return i;
  return -1;
}

std::string TStrings::Names(int index) const {
  const std::string s = Strings(index);
  const size_t sep = s.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : s.substr(0, sep);
}

std::string TStrings::ValueFromIndex(int index) const {
  const std::string s = Strings(index);
  const size_t sep = s.find(FNameValueSeparator);
  // The first separator splits the item, so with '=' the item a=b=c has the value b=c.
  return sep == std::string::npos ? std::string() : s.substr(sep + 1);
}

void TStrings::SetValueFromIndex(int index, std::string_view value) {
  // An empty value removes the whole item, and later items move down by one.
  if (value.empty()) {
    Delete(index);
    return;
  }
  std::string s = Names(index);
  s += FNameValueSeparator;
  s += value;
  SetStrings(index, s);
}

std::string TStrings::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  // An empty result can mean a missing name or a stored empty value; IndexOfName tells them apart.
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValues(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  // The item is rebuilt from the name passed in, so its spelling replaces the stored one when the
  // comparison ignores case.
  std::string s(name);
  s += FNameValueSeparator;
  s += value;
  if (i < 0)
    Add(s);
  else
    SetStrings(i, s);
}

std::string TStrings::Text() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    r += Strings(i);
    // The last line gets a break too; SetText does not turn that final break into an extra empty
    // item.
    r += FLineBreak;
  }
  return r;
}

void TStrings::SetText(std::string_view text) {
  BeginUpdate();
  Clear();
  size_t pos = 0;
  // Each pass takes one line and the break after it. "a\n\n" gives "a" and an empty string, while
  // "a\nb" and "a\nb\n" both give two items.
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    Add(text.substr(pos, end - pos));
    pos = end;
    if (pos == text.size()) break;
    // One line break: CR LF, CR or LF.
    if (text[pos++] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  EndUpdate();
}

std::string TStrings::DelimitedTextWith(char delimiter, char quote, bool strict) const {
  const int n = Count();
  // A list with one empty string would otherwise produce the same empty text as a list without
  // items.
  if (n == 1 && Strings(0).empty()) return std::string(2, quote);
  std::string r;
  for (int i = 0; i < n; ++i) {
    const std::string s = Strings(i);
    // Quotes are added when an item would be split or misread on the way back. The unsigned cast
    // keeps UTF-8 bytes from 0x80 up from comparing as negative and passing for blanks.
    const bool needsQuotes = std::any_of(s.begin(), s.end(), [&](char c) {
      return c == quote || c == delimiter || (!strict && static_cast<unsigned char>(c) <= ' ');
    });
    if (i > 0) r += delimiter;
    r += needsQuotes ? QuotedStr(s, quote) : s;
  }
  return r;
}

void TStrings::SetDelimitedTextWith(std::string_view text, char delimiter, char quote, bool strict) {
  BeginUpdate();
  Clear();
  size_t pos = 0;
  // Outside strict mode blanks around items are dropped and also separate them, so a b gives two
  // items. In strict mode they are ordinary characters.
  const auto skipBlanks = [&] {
    if (strict) return;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  skipBlanks();
  while (pos < text.size()) {
    if (text[pos] == quote) {
      Add(ExtractQuoted(text, pos, quote));
    } else {
      const size_t start = pos;
      while (pos < text.size() && text[pos] != delimiter && (strict || !IsBlank(text[pos]))) ++pos;
      // If `pos` is already on a delimiter, this adds an empty string, so ,b gives an empty item
      // and then b.
      Add(text.substr(start, pos - start));
    }
    skipBlanks();
    if (pos < text.size() && text[pos] == delimiter) {
      ++pos;
      // A delimiter at the very end announces one more, empty item, which the loop would not
      // reach: a, followed by nothing gives a and an empty string.
      if (pos == text.size()) Add("");
      skipBlanks();
    }
  }
  EndUpdate();
}

std::string TStrings::DelimitedText() const { return DelimitedTextWith(FDelimiter, FQuoteChar, FStrictDelimiter); }

void TStrings::SetDelimitedText(std::string_view text) {
  SetDelimitedTextWith(text, FDelimiter, FQuoteChar, FStrictDelimiter);
}

std::string TStrings::CommaText() const { return DelimitedTextWith(',', '"', false); }

void TStrings::SetCommaText(std::string_view text) { SetDelimitedTextWith(text, ',', '"', false); }

void TStrings::LoadFromStream(TStream& stream) {
  const int64_t left = stream.Size() - stream.Position();
  // Reads from the current position, not from the start. The lower bound of 0 covers a position
  // beyond the end.
  std::string bytes(static_cast<size_t>(std::max<int64_t>(left, 0)), '\0');
  stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::string_view text(bytes);
  // A UTF-8 byte order mark is dropped so that it does not become part of the first line.
  // SaveToStream does not write one.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  SetText(text);
}

void TStrings::SaveToStream(TStream& stream) const {
  const std::string text = Text();
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStrings::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TStrings::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// ---------------------------------------------------------------- TStringList

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  if (!FCaseSensitive) return CompareText(a, b);
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Requires items in CompareStrings order. A match does not stop the search but continues to the
// left, so `index` is the first equal item, or the place to insert when there is none. In a, c, c,
// e a search for c yields 1; a search for d yields 3 and false.
bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0;
  int hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(FItems[static_cast<size_t>(mid)].FString, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = lo;
  return found;
}

int TStringList::IndexOf(std::string_view s) const {
  if (!FSorted) return TStrings::IndexOf(s);
  int index = 0;
  return Find(s, index) ? index : -1;
}

// Does no checking; callers must pass an index from 0 to Count() and respect the sort order.
void TStringList::InsertItem(int index, std::string_view s, void* object) {
  FItems.insert(FItems.begin() + index, TStringItem{std::string(s), object});
}

int TStringList::AddObject(std::string_view s, void* object) {
  if (!FSorted) {
    InsertItem(Count(), s, object);
    return Count() - 1;
  }
  int index = 0;
  // Duplicates are checked just on sorted lists. With dupIgnore the existing index is returned and
  // the new pointer is not stored; when duplicates are accepted, the new item goes before its
  // equals.
  if (Find(s, index)) {
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) Error(kDuplicateString, 0);
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::InsertObject(int index, std::string_view s, void* object) {
  // A position chosen by the caller could break the order that Find relies on. On an unsorted list
  // `index` may equal Count(), which appends.
  if (FSorted) Error(kSortedListError, 0);
  if (index < 0 || index > Count()) Error(kListIndexError, index);
  InsertItem(index, s, object);
}

void TStringList::SetStrings(int index, std::string_view s) {
  if (FSorted) Error(kSortedListError, 0);
  CheckIndex(index);
  FItems[static_cast<size_t>(index)].FString = std::string(s);
}

// Allowed on sorted lists as well, since the pointers play no part in the order.
void TStringList::SetObjects(int index, void* object) {
  CheckIndex(index);
  FItems[static_cast<size_t>(index)].FObject = object;
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
}

void TStringList::Assign(const TStrings& source) {
  if (&source == this) return;
  // Take the source's rules first so that the copied items keep their order.
  if (const auto* list = dynamic_cast<const TStringList*>(&source)) {
    // With sorting off, AddObject appends items as they come and skips the duplicate check. The
    // flag is restored without a new sort because the items arrive in the source's order, under
    // the same case rule.
    FSorted = false;
    FCaseSensitive = list->FCaseSensitive;
    FDuplicates = list->FDuplicates;
    TStrings::Assign(source);
    FSorted = list->FSorted;
    return;
  }
  TStrings::Assign(source);
  if (FSorted) Sort();
}

void TStringList::Sort() {
  // Equal strings keep their relative order. FSorted stays as it is, so sorting an unsorted list
  // does not keep later additions in order.
  std::stable_sort(FItems.begin(), FItems.end(), [this](const TStringItem& a, const TStringItem& b) {
    return CompareStrings(a.FString, b.FString) < 0;
  });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  if (FSorted) Error(kSortedListError, 0);
  // Sort a permutation, so that `compare` sees the list as it was.
  std::vector<int> order(FItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // `compare` receives positions in the unchanged list, so items are moved after the sort is
  // finished. For c, a, b in alphabetical order the permutation is 1, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<TStringItem> sorted;
  sorted.reserve(FItems.size());
  for (int i : order) sorted.push_back(std::move(FItems[static_cast<size_t>(i)]));
  FItems = std::move(sorted);
}

void TStringList::SetSorted(bool v) {
  if (v == FSorted) return;
  // Items must be in order before the flag allows Find to search them. Duplicates already present
  // stay, and switching off keeps the current order.
  if (v) Sort();
  FSorted = v;
}

void TStringList::SetCaseSensitive(bool v) {
  if (v == FCaseSensitive) return;
  FCaseSensitive = v;
  // The flag changes what CompareStrings returns, so the old order may no longer suit Find.
  if (FSorted) Sort();
}

// ---------------------------------------------------------------- TList

void TList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(kListIndexError, index));
}

void* TList::Items(int index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)];
}

void TList::SetItems(int index, void* item) {
  CheckIndex(index);
  FItems[static_cast<size_t>(index)] = item;
}

int TList::Add(void* item) {
  FItems.push_back(item);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  // Unlike CheckIndex, this accepts Count(), which appends.
  if (index < 0 || index > Count()) throw EListError(Format(kListIndexError, index));
  FItems.insert(FItems.begin() + index, item);
}

void TList::Delete(int index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

int TList::IndexOf(const void* item) const noexcept {
  const auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// Removes the first match and returns the index it had, or -1 if the item was not in the list.
int TList::Remove(const void* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void* TList::Extract(const void* item) {
  const int index = IndexOf(item);
  if (index < 0) return nullptr;
  // Taken from the list because the parameter is a pointer to const and the caller gets back a
  // modifiable one.
  void* found = FItems[static_cast<size_t>(index)];
  Delete(index);
  return found;
}

void TList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
}

void TList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  // Both indexes are checked before the list changes. `newIndex` is the final position: moving 3
  // to 1 in A, B, C, D gives A, D, B, C.
  CheckIndex(newIndex);
  void* item = FItems[static_cast<size_t>(curIndex)];
  FItems.erase(FItems.begin() + curIndex);
  FItems.insert(FItems.begin() + newIndex, item);
}

// Removes the null entries; the others keep their order but may get lower indexes.
void TList::Pack() { std::erase(FItems, nullptr); }

}  // namespace qb
