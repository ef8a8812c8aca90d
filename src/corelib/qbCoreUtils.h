// The core library's small utilities: choice and clamping helpers, number
// text, splitting and number-list normalisation, MD5 digests (OpenSSL EVP),
// Base64, main-thread synchronisation, the owned-object list and the
// digest-to-data hash map. The XML classes are in corelib/qbXML.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

namespace qb {

// ---------------------------------------------------------------- choices and limits

// A when Cond holds, else B.
constexpr int qbIfInt(bool Cond, int A, int B) noexcept { return Cond ? A : B; }
constexpr double qbIfReal(bool Cond, double A, double B) noexcept { return Cond ? A : B; }
inline std::string qbIfStr(bool Cond, std::string_view A, std::string_view B) { return std::string(Cond ? A : B); }

// Value clamped to [Min, Max] (Min wins when Min > Max). A NaN value gives Min.
constexpr float qbLimit(float Value, float Min, float Max) noexcept {
  if (!(Value >= Min)) return Min;
  if (Value > Max) return Max;
  return Value;
}
constexpr int qbLimit(int Value, int Min, int Max) noexcept {
  if (Value < Min) return Min;
  if (Value > Max) return Max;
  return Value;
}

// ---------------------------------------------------------------- text

// The shortest decimal text that reads back as X ('.' separator, "E"
// exponent outside 1e-5 <= |X| < 1e15): see FloatToStr in
// platform/rtl/Conversions.h. A single is written with the digits a single
// needs (0.1f gives "0.1").
std::string qbFloatToStr(double X);
std::string qbFloatToStr(float X);
template <typename T>
  requires std::is_integral_v<T>
std::string qbFloatToStr(T X) {
  return qbFloatToStr(static_cast<double>(X));
}

// The pieces of Text between Separator characters, in order, as a new list
// that the caller owns. Empty pieces (from consecutive separators or one at
// either end) are dropped: "a,,b," gives "a", "b". Pieces are not trimmed.
std::unique_ptr<TStringList> qbToStringList(std::string_view Text, char Separator);

// Rewrites a list of numbers so that its pieces are separated by exactly one
// space, with no space at either end, splitting the places where SVG lets one
// number follow another without a separator:
//   - blanks (space, tab, CR, LF, FF) and ',' separate pieces;
//   - a '+' or '-' starts a new number unless it is an exponent's sign
//     (right after the 'e'/'E' of a number): "1e-3-2" gives "1e-3 -2";
//   - a second '.' in a number, or a '.' in its exponent, starts a new number:
//     "2.5.5" gives "2.5 .5";
//   - units and other letters stay with their number ("10px-5px" gives
//     "10px -5px", "1em" stays); a piece without digits is never split
//     ("-moz-x" stays).
// So "1e-3-2.5.5" gives "1e-3 -2.5 .5" and "1,2 3" gives "1 2 3".
std::string qbNormalizeScientificNotation(std::string_view Text);

// ---------------------------------------------------------------- digests and Base64

// The MD5 digest as 32 lower-case hex digits. qbMD5Stream digests the whole
// stream, from its start, and puts the position back where it was;
// qbMD5File raises EFOpenError when the file cannot be opened.
std::string qbMD5String(std::string_view Bytes);
std::string qbMD5Stream(TStream& Stream);
std::string qbMD5File(const std::string& FileName);

// Standard Base64 (A-Z a-z 0-9 + /). Decoding ignores every character
// outside that alphabet (line breaks, blanks, anything else), ends at the
// first '=' and accepts missing padding; a final group of a single
// character carries no whole byte and is dropped.
std::string qbBase64Decode(std::string_view Text);
// Encodes with '=' padding and no line breaks.
std::string qbBase64Encode(std::string_view Bytes);

// ---------------------------------------------------------------- threads

// Runs Method on the main thread and returns after it has run (at once on
// the main thread). See Synchronize in platform/rtl/Threads.h.
inline void qbThreadSynchronize(const TThreadMethod& Method) { Synchronize(Method); }

// ---------------------------------------------------------------- TqbOwnObjList

// A list of objects of type T (or derived). An owning list (the default)
// frees its items when they are deleted, cleared or the list is destroyed;
// a list created with OwnsObjects false only links them. Indexes out of
// range raise EListError "List index out of bounds (%d)".
template <typename T>
class TqbOwnObjList {
public:
  explicit TqbOwnObjList(bool OwnsObjects = true) : FOwnsObjects(OwnsObjects) {}
  TqbOwnObjList(const TqbOwnObjList&) = delete;
  TqbOwnObjList& operator=(const TqbOwnObjList&) = delete;
  virtual ~TqbOwnObjList() { Clear(); }

  bool OwnsObjects() const noexcept { return FOwnsObjects; }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  int GetCount() const noexcept { return Count(); }

  // Appends; an owning list takes the item over. Answers the item's index.
  int Add(T* Item) { return Insert(Count(), Item); }
  int Add(std::unique_ptr<T> Item) { return Insert(Count(), Item.release()); }
  // Creates a U from Args, appends it and answers it.
  template <typename U = T, typename... Args>
  U* New(Args&&... args) {
    auto item = std::make_unique<U>(std::forward<Args>(args)...);
    U* raw = item.get();
    Add(std::move(item));
    return raw;
  }
  // Inserts before Index (Count appends); answers Index. A bad index raises
  // before anything is taken over: a raw item stays the caller's, a
  // unique_ptr frees it.
  int Insert(int Index, T* Item) {
    if (Index < 0 || Index > Count()) Error(Index);
    std::unique_ptr<T> held(Item);
    try {
      FItems.insert(FItems.begin() + Index, std::move(held));
    } catch (...) {
      Drop(held);
      throw;
    }
    return Index;
  }
  int Insert(int Index, std::unique_ptr<T> Item) {
    if (Index < 0 || Index > Count()) Error(Index);
    return Insert(Index, Item.release());
  }

  T* GetItem(int Index) const {
    Check(Index);
    return FItems[static_cast<size_t>(Index)].get();
  }
  T* operator[](int Index) const { return GetItem(Index); }
  int IndexOf(const T* Item) const noexcept {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == Item) return static_cast<int>(i);
    return -1;
  }

  // Removes the item at Index (freed when the list owns it).
  void Delete(int Index) {
    Check(Index);
    Drop(FItems[static_cast<size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
  }
  // Removes Item if present (freed when the list owns it); answers its index or -1.
  int Remove(const T* Item) {
    const int i = IndexOf(Item);
    if (i >= 0) Delete(i);
    return i;
  }
  // Removes the item at Index without freeing it and hands it to the caller
  // (a list that does not own its items raises EListError).
  std::unique_ptr<T> Extract(int Index) {
    Check(Index);
    if (!FOwnsObjects) throw EListError("Cannot extract an item from a list that does not own it");
    std::unique_ptr<T> item = std::move(FItems[static_cast<size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    return item;
  }
  void Clear() {
    for (auto& item : FItems) Drop(item);
    FItems.clear();
  }

private:
  [[noreturn]] static void Error(int Index) { throw EListError(Format("List index out of bounds (%d)", Index)); }
  void Check(int Index) const {
    if (Index < 0 || Index >= Count()) Error(Index);
  }
  // A list that does not own an item lets go of it instead of freeing it.
  void Drop(std::unique_ptr<T>& item) noexcept {
    if (!FOwnsObjects) (void)item.release();
  }

  std::vector<std::unique_ptr<T>> FItems;
  bool FOwnsObjects;
};

// ---------------------------------------------------------------- TqbDataHashMap

// Digest texts with an integer each, in insertion order; lookups by digest
// take constant time. A digest added twice keeps answering its first entry.
class TqbDataHashMap {
public:
  // Appends (Hash, Data); answers the new entry's index.
  int AddPicture(std::string_view Hash, int Data);
  // The index of the first entry with Hash, or -1.
  int FindPicture(std::string_view Hash) const;
  // The Data of entry Index (EListError out of range).
  int GetData(int Index) const;
  const std::string& GetHash(int Index) const;
  int Count() const noexcept { return static_cast<int>(FEntries.size()); }
  void Clear() noexcept;

private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  std::vector<std::pair<std::string, int>> FEntries;
  std::unordered_map<std::string, int, THash, std::equal_to<>> FIndex;  // digest -> first entry
};

}  // namespace qb
