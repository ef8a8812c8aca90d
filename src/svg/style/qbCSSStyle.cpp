/*
 * Reads CSS text into ordered blocks of declarations, answers lookups in them and writes them back
 * as text. Sheet text passes from AddText, which strips comments and cuts out the rules, through
 * AddName to SetValuesFromText, which splits the declarations and hands each pair to SetStyle.
 * Only SetStyle appends to the two parallel vectors, so equal positions in them belong together.
 * The unformatted Text doubles as the identity of a block: AddStyle and Assign merge blocks whose
 * texts are equal.
 */
#include "svg/style/qbCSSStyle.h"

#include <unordered_set>

#include "platform/rtl/SysUtils.h"

namespace qb {

namespace {

// The vendor prefixes SetPrefixStyle writes after the plain property.
constexpr std::string_view CSSVendorPrefixes[] = {"-webkit-", "-moz-", "-ms-", "-o-"};

// Deletes every "/*...*/" comment. A "/*" without a closing "*/" ends the
// removal and stays in the text, together with everything after it.
std::string RemoveComments(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find("/*", pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    result.append(text.substr(pos, open - pos));
    pos = close + 2;
  }
  result.append(text.substr(pos));
  return result;
}

// The value without a trailing "!important" marker ("! important" and any
// case too), trimmed; other values as they are.
std::string WithoutImportant(std::string Value) {
  constexpr std::string_view marker = "important";
  // The extra 1 leaves room for the '!', so a bare "important" is returned unchanged. "red !
  // IMPORTANT" passes, leaves "red !" as rest and ends as "red".
  if (Value.size() < marker.size() + 1 || !SameText(std::string_view(Value).substr(Value.size() - marker.size()), marker))
    return Value;
  const std::string rest = Trim(std::string_view(Value).substr(0, Value.size() - marker.size()));
  if (rest.empty() || rest.back() != '!') return Value;
  return Trim(std::string_view(rest).substr(0, rest.size() - 1));
}

}  // namespace

// ---------------------------------------------------------------- TkqCSSStyle

const std::string& TkqCSSStyle::Name() const noexcept {
  // A static string, because the method answers a reference that must outlive the call.
  static const std::string none;
  return FName ? *FName : none;
}

void TkqCSSStyle::SetName(std::string_view Name) {
  if (Name.empty())
    FName.reset();
  else
    FName = std::make_unique<std::string>(Name);
}

void TkqCSSStyle::Clear() {
  FKeys.clear();
  FValues.clear();
}

void TkqCSSStyle::SetStyle(std::string_view Key, std::string_view Value) {
  // Parsing relies on this check: "fill:" or "fill:!important" arrives here with an empty value
  // and adds nothing.
  if (Key.empty() || Value.empty()) return;
  FKeys.emplace_back(Key);
  FValues.emplace_back(Value);
}

std::string TkqCSSStyle::GetStyle(std::string_view Key) const {
  if (Key.empty()) return {};
  for (size_t i = 0; i < FKeys.size(); ++i)
    if (SameText(FKeys[i], Key)) return FValues[i];
  return {};
}

// Since SetStyle refuses empty values, this is true exactly when GetStyle would answer a non-empty
// text.
bool TkqCSSStyle::IsHasKey(std::string_view Key) const {
  if (Key.empty()) return false;
  for (const std::string& k : FKeys)
    if (SameText(k, Key)) return true;
  return false;
}

void TkqCSSStyle::SetPrefixStyle(std::string_view Index, std::string_view Value) {
  if (Index.empty() || Value.empty()) return;
  SetStyle(Index, Value);
  for (std::string_view prefix : CSSVendorPrefixes) SetStyle(std::string(prefix).append(Index), Value);
}

void TkqCSSStyle::SetValuesFromText(std::string_view Text) {
  // The view below points into this trimmed copy, so the copy has to live until the loop ends.
  std::string rest = Trim(Text);
  std::string_view view = rest;
  while (!view.empty()) {
    const size_t semicolon = view.find(';');
    const std::string_view declaration = view.substr(0, semicolon);
    // Only the first colon splits, so "a:b:c" gives the name "a" and the value "b:c". In
    // "fill:red; ;stroke:blue" the blank middle part has no colon and is passed over.
    if (const size_t colon = declaration.find(':'); colon != std::string_view::npos)
      SetStyle(Trim(declaration.substr(0, colon)), WithoutImportant(Trim(declaration.substr(colon + 1))));
    if (semicolon == std::string_view::npos) break;
    view.remove_prefix(semicolon + 1);
    // Trim the remainder in place (its end is already trimmed).
    while (!view.empty() && IsBlankChar(view.front())) view.remove_prefix(1);
  }
}

std::string TkqCSSStyle::Text(bool Formatted) const {
  std::string result;
  for (size_t i = 0; i < FKeys.size(); ++i) {
    if (FValues[i].empty()) continue;
    if (Formatted) result += "\r\n\t";
    result += FKeys[i];
    result += Formatted ? ": " : ":";
    result += FValues[i];
    // A value set directly through SetStyle may already end in ';' and then gets no second one.
    if (result.back() != ';') result += ';';
  }
  return result;
}

void TkqCSSStyle::AssignTo(TPersistent& Dest) const {
  auto* dest = dynamic_cast<TkqCSSStyle*>(&Dest);
  // Copying a block onto itself would append to the vectors the loop reads, and their growing size
  // would keep it from ending.
  if (dest == nullptr || dest == this) return;
  dest->SetName(Name());
  for (size_t i = 0; i < FKeys.size(); ++i) dest->SetStyle(FKeys[i], FValues[i]);
}

// ---------------------------------------------------------------- TkqCSSList

TkqCSSStyle* TkqCSSList::GetStyle(int Index) const noexcept {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return FStyles[static_cast<size_t>(Index)].get();
}

// For a repeated name emplace keeps the entry already there, which is how the first block wins.
// The method is const but extends the mutable index, so simultaneous lookups in one list need a
// lock outside.
TkqCSSStyle* TkqCSSList::GetStyleByName(std::string_view Name) const {
  // Blocks are only appended (Clear empties the index too), so the index
  // extends over the blocks added since the last lookup.
  for (; FIndexedCount < FStyles.size(); ++FIndexedCount)
    FNameIndex.emplace(FStyles[FIndexedCount]->Name(), FIndexedCount);
  const auto it = FNameIndex.find(std::string(Name));
  return it == FNameIndex.end() ? nullptr : FStyles[it->second].get();
}

TkqCSSStyle* TkqCSSList::AddName(std::string_view Name, std::string_view Values) {
  auto style = std::make_unique<TkqCSSStyle>();
  style->SetName(Name);
  if (!Values.empty()) style->SetValuesFromText(Values);
  // The name is set before the block joins the list, as the name index expects. The answered
  // pointer stays valid when the vector grows, because the vector moves only the owning pointers.
  FStyles.push_back(std::move(style));
  return FStyles.back().get();
}

int TkqCSSList::AddText(std::string_view AStyle) {
  const std::string text = RemoveComments(AStyle);
  const std::string_view view = text;
  size_t pos = 0;
  // Each round takes the text from pos to '{' as the selector and the text up to the next '}' as
  // the body. "a{fill:red} .b{}" gives "a" with one pair and ".b" with none.
  while (pos < view.size()) {
    const size_t open = view.find('{', pos);
    if (open == std::string_view::npos) break;
    const size_t close = view.find('}', open + 1);
    if (close == std::string_view::npos) break;
    AddName(Trim(view.substr(pos, open - pos)), Trim(view.substr(open + 1, close - open - 1)));
    pos = close + 1;
  }
  return -1;
}

std::string TkqCSSList::AddStyle(std::unique_ptr<TkqCSSStyle> Style) {
  const std::string text = Style->Text(false);
  // Names are "s" and the index (built by appending: GCC 12 warns falsely
  // about "s" + std::string under optimisation).
  const auto nameOf = [](size_t index) {
    std::string name(1, 's');
    name += IntToStr(static_cast<int64_t>(index));
    return name;
  };
  // Compares texts, so the order of the pairs and the case of letters count. With "fill:red;" and
  // "fill:blue;" present, another "fill:blue;" answers "s1", while "stroke:red;" is appended as
  // ".s2".
  for (size_t i = 0; i < FStyles.size(); ++i)
    if (FStyles[i]->Text(false) == text) return nameOf(i);
  const std::string name = nameOf(FStyles.size());
  Style->SetName("." + name);
  FStyles.push_back(std::move(Style));
  return name;
}

void TkqCSSList::Assign(const TkqCSSList& SourceStyleList) {
  // Clear would otherwise free the blocks that are about to be copied.
  if (&SourceStyleList == this) return;
  Clear();
  // The same merging as AddStyle, with the texts of the kept blocks indexed
  // so that copying a large sheet stays linear.
  std::unordered_set<std::string> kept;
  for (const auto& source : SourceStyleList.FStyles) {
    auto copy = std::make_unique<TkqCSSStyle>();
    source->AssignTo(*copy);
    // A text seen before makes insert answer false, and the copy is freed. Sources red, red, blue
    // therefore leave two blocks, ".s0" and ".s1".
    if (!kept.insert(copy->Text(false)).second) continue;
    copy->SetName(".s" + IntToStr(GetCount()));
    FStyles.push_back(std::move(copy));
  }
}

void TkqCSSList::Save(TStream& Stream, bool Formatted) const {
  const std::string_view lineBreak = Formatted ? "\r\n" : "";
  std::string text;
  for (const auto& style : FStyles) {
    text += style->Name();
    text += lineBreak;
    text += '{';
    // Formatted text begins each pair with its own line break, so none is written after the '{'.
    text += style->Text(Formatted);
    text += lineBreak;
    text += '}';
    text += lineBreak;
  }
  if (!text.empty()) Stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace qb
