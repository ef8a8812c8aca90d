// String lists of the run-time library: the abstract TStrings with its text
// forms (lines, delimited text, name=value pairs) and the concrete TStringList,
// which can keep itself sorted and carries one untyped object slot per item.
// Comparisons are ASCII: case-insensitive by default, byte order when
// CaseSensitive is set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace qb {

// What a sorted list does when an added string is already present.
enum class TDuplicates { dupIgnore, dupAccept, dupError };
using enum TDuplicates;

// The object slot of an item is an untyped pointer the list never frees.
// Tables that keep a number there (the named-colour table keeps packed
// colours) convert with these two helpers.
inline void* IntToObject(intptr_t v) noexcept { return reinterpret_cast<void*>(v); }
inline intptr_t ObjectToInt(const void* p) noexcept { return reinterpret_cast<intptr_t>(p); }

class TStrings {
public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  virtual ~TStrings() = default;

  // ---- storage, provided by the concrete list. Indexes out of [0, Count)
  // raise EStringListError "List index out of bounds (%d)".
  virtual int Count() const = 0;
  virtual std::string Strings(int index) const = 0;
  virtual void SetStrings(int index, std::string_view s) = 0;
  virtual void* Objects(int index) const = 0;
  virtual void SetObjects(int index, void* object) = 0;
  virtual void InsertObject(int index, std::string_view s, void* object) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  // Appends (a sorted list inserts in order); answers the new item's index.
  virtual int Add(std::string_view s) { return AddObject(s, nullptr); }
  virtual int AddObject(std::string_view s, void* object);
  void Insert(int index, std::string_view s) { InsertObject(index, s, nullptr); }
  void AddStrings(const TStrings& source);
  // The strings, in order (a copy).
  std::vector<std::string> ToVector() const;
  // Replaces the items (strings and objects) and the text settings
  // (delimiter, quote, separator, line break) by those of `source`.
  virtual void Assign(const TStrings& source);
  virtual void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);
  // Update brackets: kept for callers that batch changes; the list raises no
  // change notifications, so they only count.
  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate() noexcept {
    if (FUpdateCount > 0) --FUpdateCount;
  }

  // ---- lookups. `CompareStrings` decides equality (case rule of the list).
  virtual int IndexOf(std::string_view s) const;
  int IndexOfName(std::string_view name) const;
  int IndexOfObject(const void* object) const;
  virtual int CompareStrings(std::string_view a, std::string_view b) const;

  // ---- name=value pairs (separator NameValueSeparator, default '=').
  // Names(i): the part of item i before the first separator, or "" when it
  // has none. ValueFromIndex(i): the part after it, or "" when it has none.
  // Values(name): the value of the first item whose name equals `name`, or "".
  // SetValues with an empty value deletes that item; otherwise it replaces
  // the item or appends "name=value".
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  void SetValueFromIndex(int index, std::string_view value);
  std::string Values(std::string_view name) const;
  void SetValues(std::string_view name, std::string_view value);

  // ---- whole-list texts.
  // Text: every item followed by LineBreak. SetText splits at CR LF, LF or a
  // lone CR; a final line break gives no empty last item.
  std::string Text() const;
  void SetText(std::string_view text);
  // DelimitedText: items joined by Delimiter. An item is quoted (QuoteChar
  // around it, inner quotes doubled) when it holds the delimiter or the quote,
  // or, unless StrictDelimiter, any character up to and including ' '. A list
  // of exactly one empty item is written as two quote characters.
  // SetDelimitedText reads that form back: a piece is either quoted (doubled
  // quotes give one; an unclosed quote runs to the end) or runs to the next
  // delimiter. Unless StrictDelimiter, blanks (characters 1..32) around pieces
  // are skipped and a blank also ends an unquoted piece, so "a b,c" gives
  // three items. A delimiter at the very end adds an empty last item.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  // CommaText: DelimitedText with ',' and '"' and StrictDelimiter off,
  // whatever the list's own settings are.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // ---- streams and files: the Text, as bytes. Loading reads from the
  // stream's position to its end and drops a leading UTF-8 byte-order mark.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  // ---- settings.
  char Delimiter() const noexcept { return FDelimiter; }
  void SetDelimiter(char c) noexcept { FDelimiter = c; }
  char QuoteChar() const noexcept { return FQuoteChar; }
  void SetQuoteChar(char c) noexcept { FQuoteChar = c; }
  bool StrictDelimiter() const noexcept { return FStrictDelimiter; }
  void SetStrictDelimiter(bool v) noexcept { FStrictDelimiter = v; }
  char NameValueSeparator() const noexcept { return FNameValueSeparator; }
  void SetNameValueSeparator(char c) noexcept { FNameValueSeparator = c; }
  // The platform's line break is CR LF; a list can be told otherwise.
  const std::string& LineBreak() const noexcept { return FLineBreak; }
  void SetLineBreak(std::string_view lb) { FLineBreak = std::string(lb); }

  // Raises EStringListError with `format` and `index` (for "%d" messages).
  [[noreturn]] static void Error(std::string_view format, int index);

protected:
  void CheckIndex(int index) const;
  int FUpdateCount = 0;

private:
  std::string DelimitedTextWith(char delimiter, char quote, bool strict) const;
  void SetDelimitedTextWith(std::string_view text, char delimiter, char quote, bool strict);

  char FDelimiter = ',';
  char FQuoteChar = '"';
  bool FStrictDelimiter = false;
  char FNameValueSeparator = '=';
  std::string FLineBreak = "\r\n";
};

// The concrete list. When Sorted, items are kept in CompareStrings order,
// Add inserts at the place Find gives and Duplicates decides about equal
// strings; Insert and SetStrings raise "Operation not allowed on sorted list".
class TStringList : public TStrings {
public:
  TStringList() = default;

  int Count() const override { return static_cast<int>(FItems.size()); }
  std::string Strings(int index) const override { return At(index).FString; }
  // The item's text without a copy.
  const std::string& operator[](int index) const { return At(index).FString; }
  void SetStrings(int index, std::string_view s) override;
  void* Objects(int index) const override { return At(index).FObject; }
  void SetObjects(int index, void* object) override;
  void InsertObject(int index, std::string_view s, void* object) override;
  void Delete(int index) override;
  void Clear() override { FItems.clear(); }
  int AddObject(std::string_view s, void* object) override;
  void Assign(const TStrings& source) override;
  void Exchange(int index1, int index2) override;
  int IndexOf(std::string_view s) const override;
  int CompareStrings(std::string_view a, std::string_view b) const override;

  // Binary search in a sorted list: true when `s` is present; `index` is then
  // the first equal item, otherwise the place where `s` would be inserted.
  // On an unsorted list the answer is meaningless (as on the platform).
  bool Find(std::string_view s, int& index) const;
  // Sorts by CompareStrings (stable: equal strings keep their order).
  void Sort();
  // Sorts by `compare(list, i, j)` (<0, 0, >0); the list must not be Sorted.
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

  bool Sorted() const noexcept { return FSorted; }
  void SetSorted(bool v);
  bool CaseSensitive() const noexcept { return FCaseSensitive; }
  void SetCaseSensitive(bool v);
  TDuplicates Duplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(TDuplicates v) noexcept { FDuplicates = v; }

private:
  struct TStringItem {
    std::string FString;
    void* FObject = nullptr;
  };
  const TStringItem& At(int index) const {
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)];
  }
  void InsertItem(int index, std::string_view s, void* object);

  std::vector<TStringItem> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
};

// An ordered list of untyped pointers that it never frees. Indexes out of
// [0, Count) raise EListError "List index out of bounds (%d)".
class TList {
public:
  TList() = default;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  void* Items(int index) const;
  void SetItems(int index, void* item);
  void* operator[](int index) const { return Items(index); }
  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  // Removes the first occurrence; answers its former index or -1.
  int Remove(const void* item);
  // Removes the first occurrence and answers it (nullptr when absent).
  void* Extract(const void* item);
  int IndexOf(const void* item) const noexcept;
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }
  void Clear() noexcept { FItems.clear(); }
  // Removes every nil entry.
  void Pack();

  std::vector<void*>::const_iterator begin() const noexcept { return FItems.begin(); }
  std::vector<void*>::const_iterator end() const noexcept { return FItems.end(); }

private:
  void CheckIndex(int index) const;
  std::vector<void*> FItems;
};

}  // namespace qb
