// Fuzz target: the colour and paint readers. The input is read whole and,
// line by line, as paint, colour and colour-or-keyword values; its first
// twelve bytes also drive the HSL conversion with arbitrary numbers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "svg/style/qbSVGColor.h"

namespace {

void ReadAll(std::string_view text) {
  using namespace qb;
  TSVGPaint paint = DefaultFill;
  ParsePaint(text, paint);
  if (paint.SW == kq_URI && paint.URI.Length() > TSVGShortString::MaxLength) __builtin_trap();
  TSVGColor color = SVGColorBlack;
  ParseColor(text, color);
  if (!(color.Alpha >= 0 && color.Alpha <= 1)) __builtin_trap();
  TSVGColorSW colorSW = SVGColorSWBlack;
  ParseColorSW(text, svg_currentcolor, colorSW);
  ParseColorSW(text, svg_inherit, colorSW);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadAll(text);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ReadAll(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (size >= 3 * sizeof(float)) {
    float hsl[3];
    std::memcpy(hsl, data, sizeof hsl);
    (void)qb::HSL2Color(hsl[0], hsl[1], hsl[2]);
  }
  return 0;
}
