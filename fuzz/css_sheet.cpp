// Fuzz target: the style-sheet reader and declaration-block parsing. The input
// is read as style-element text and as a style attribute; every block is then
// looked up, written back as text, copied and saved.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtl/Classes.h"
#include "svg/style/qbCSSStyle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  TkqCSSList sheet;
  sheet.AddText(text);
  for (int i = 0; i < sheet.GetCount(); ++i) {
    const TkqCSSStyle* rule = sheet.GetStyle(i);
    if (sheet.GetStyleByName(rule->Name()) == nullptr) __builtin_trap();
    for (int k = 0; k < rule->Count() && k < 64; ++k)
      if (!rule->IsHasKey(rule->Keys(k))) __builtin_trap();
    // What a block writes, it reads back to the same declarations.
    TkqCSSStyle back;
    back.SetValuesFromText(rule->Text(false));
    if (back.Text(false) != rule->Text(false)) __builtin_trap();
  }
  TkqCSSList copy;
  copy.Assign(sheet);
  TMemoryStream out;
  copy.Save(out, true);
  sheet.Save(out, false);

  TkqCSSStyle inlineStyle;
  inlineStyle.SetValuesFromText(text);
  inlineStyle.GetStyle("fill");
  inlineStyle.SetPrefixStyle("transform", inlineStyle.GetStyle("transform"));
  (void)inlineStyle.Text(true);
  return 0;
}
