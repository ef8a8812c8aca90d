// CSS as the SVG renderer uses it: a declaration block (TkqCSSStyle) is an
// ordered list of property names with their value texts; a style sheet
// (TkqCSSList) is an ordered list of named blocks, one per rule, named by the
// rule's selector text as written. Selectors are not interpreted here: the
// element decides which named blocks apply to it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Persistence.h"

namespace qb {

// An ordered block of declarations. Names may repeat: setting a property that
// is already present appends a second pair, and lookups (without regard to
// case) answer the first pair, so within one block the first declaration of a
// property is the one that counts.
class TkqCSSStyle : public TPersistent {
public:
  TkqCSSStyle() = default;
  TkqCSSStyle(const TkqCSSStyle&) = delete;
  TkqCSSStyle& operator=(const TkqCSSStyle&) = delete;
  ~TkqCSSStyle() override = default;

  // Removes every pair; the name stays.
  void Clear();
  // Number of pairs, repeated names included.
  int Count() const noexcept { return static_cast<int>(FKeys.size()); }

  // Appends (Key, Value) when both are non-empty; otherwise does nothing.
  void SetStyle(std::string_view Key, std::string_view Value);
  // The value of the first pair whose name equals Key without regard to
  // case; empty when there is none or Key is empty.
  std::string GetStyle(std::string_view Key) const;
  bool IsHasKey(std::string_view Key) const;
  // When both are non-empty: SetStyle of Index and of its "-webkit-",
  // "-moz-", "-ms-" and "-o-" forms, in that order, all with Value.
  void SetPrefixStyle(std::string_view Index, std::string_view Value);

  // The pair at Index (0 <= Index < Count), in the order they were set.
  const std::string& Keys(int Index) const { return FKeys.at(static_cast<size_t>(Index)); }
  const std::string& Values(int Index) const { return FValues.at(static_cast<size_t>(Index)); }

  // Reads declarations "name: value; ..." and appends them. A declaration
  // without ':' is skipped; empty names and values are dropped. A trailing
  // "!important" marker is dropped from the value (the declaration keeps its
  // place in the cascade). Nothing else is recognised: a ';' inside quotes or
  // parentheses still ends the declaration.
  void SetValuesFromText(std::string_view Text);
  // The declarations as CSS text, pairs with an empty value left out.
  // Unformatted: "fill:red;stroke:blue;". Formatted: each pair on its own
  // line after "\r\n\t", with ": " between name and value.
  std::string Text(bool Formatted) const;

  // When Dest is a TkqCSSStyle: copies the name into it and appends every
  // pair with SetStyle (Dest is not emptied first). Other targets are ignored.
  // (Dest.Assign(Source) comes here too.)
  void AssignTo(TPersistent& Dest) const override;
  TkqCSSStyle* This() noexcept { return this; }

  // For a rule of a style sheet: its selector text.
  const std::string& Name() const noexcept;
  void SetName(std::string_view Name);

private:
  std::vector<std::string> FKeys;    // property names, in the order set
  std::vector<std::string> FValues;  // value texts, parallel to FKeys
  // Only rules of a sheet have names: a pointer keeps the blocks of every
  // element small.
  std::unique_ptr<std::string> FName;
};

// A style sheet: an owning, ordered list of named blocks.
class TkqCSSList {
public:
  TkqCSSList() = default;
  TkqCSSList(const TkqCSSList&) = delete;
  TkqCSSList& operator=(const TkqCSSList&) = delete;
  ~TkqCSSList() = default;

  // Frees every block.
  void Clear() noexcept {
    FStyles.clear();
    FNameIndex.clear();
    FIndexedCount = 0;
  }
  int GetCount() const noexcept { return static_cast<int>(FStyles.size()); }
  int Count() const noexcept { return GetCount(); }

  // The block at Index, or nullptr when Index is outside [0, Count).
  TkqCSSStyle* GetStyle(int Index) const noexcept;
  // The first block whose name equals Name exactly (case-sensitive), or
  // nullptr. Among rules with the same selector text only the first is found.
  // Lookups go through an index of the names that grows with the list
  // (blocks are named before they join it; one renamed later through
  // GetStyle is found under its first name).
  TkqCSSStyle* GetStyleByName(std::string_view Name) const;

  // Appends a new block named Name (no check for an existing name), reads
  // Values into it when not empty, and answers it (owned by the list).
  TkqCSSStyle* AddName(std::string_view Name, std::string_view Values);
  // Reads style-sheet text: comments are removed (an unclosed "/*" stays in
  // the text), then each "selector { declarations }" becomes one block named
  // by the trimmed selector text. Reading stops at the first "{" without a
  // closing "}". Always answers -1.
  int AddText(std::string_view AStyle);
  // Adds a block under a generated name and answers that name: when a block
  // with the same unformatted Text is already present at index i, Style is
  // freed and "s<i>" answered; otherwise Style is appended at index n, named
  // ".s<n>" (the class selector for it) and "s<n>" is answered.
  std::string AddStyle(std::unique_ptr<TkqCSSStyle> Style);
  // Frees every own block, then adds a copy of each source block in order
  // with AddStyle: blocks with equal declarations are merged, and every kept
  // copy is renamed ".s<index>".
  void Assign(const TkqCSSList& SourceStyleList);
  // Writes each block as "name NL { text NL } NL" (NL is "\r\n" when
  // Formatted, nothing otherwise), as the UTF-8 bytes of the texts.
  void Save(TStream& Stream, bool Formatted) const;

private:
  std::vector<std::unique_ptr<TkqCSSStyle>> FStyles;
  // Name to the index of its first block, for the first FIndexedCount blocks.
  mutable std::unordered_map<std::string, size_t> FNameIndex;
  mutable size_t FIndexedCount = 0;
};

}  // namespace qb
