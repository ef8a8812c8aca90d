// Colours and paints of the SVG renderer: the records the attribute objects,
// the element tree and the canvas exchange, and the readers for every form a
// fill, stroke, color or stop-color value may take (keywords, #rgb and
// #rrggbb, rgb(), rgba(), hsl(), hsla(), url(#id) and the named colours).
// Readers never raise: text they do not recognise leaves the target as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/StringList.h"
#include "svg/document/qbSVGComponents.h"

namespace qb {

// ---------------------------------------------------------------- records

// A finished colour. Alpha: 0 transparent .. 1 opaque.
struct TSVGColor {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  float Alpha = 0;

  friend constexpr bool operator==(const TSVGColor&, const TSVGColor&) = default;
};

// A colour or a keyword. SW is kq_RGBA for a colour read from text;
// kq_noMater also counts as a colour. For svg_currentcolor and svg_inherit the
// colour fields are not meaningful (the element tree resolves them).
struct TSVGColorSW {
  TSVGSpecificWord SW = kq_noMater;
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  float Alpha = 0;

  friend constexpr bool operator==(const TSVGColorSW&, const TSVGColorSW&) = default;
};

// A text of at most 255 bytes. It lives on the heap (empty costs nothing
// beyond the string object), so that every paint record and attribute
// object stays small.
struct TSVGShortString {
  static constexpr size_t MaxLength = 255;

  TSVGShortString() = default;
  TSVGShortString(const TSVGShortString& s) { *this = s; }
  TSVGShortString(TSVGShortString&&) noexcept = default;
  TSVGShortString& operator=(const TSVGShortString& s) {
    if (this != &s) FText = s.FText ? std::make_unique<std::string>(*s.FText) : nullptr;
    return *this;
  }
  TSVGShortString& operator=(TSVGShortString&&) noexcept = default;

  std::string_view View() const noexcept { return FText ? std::string_view(*FText) : std::string_view(); }
  size_t Length() const noexcept { return FText ? FText->size() : 0; }
  // Keeps the first MaxLength bytes, cut back to the start of a UTF-8
  // sequence so that no character is split.
  void Assign(std::string_view s);

  friend bool operator==(const TSVGShortString& a, const TSVGShortString& b) noexcept {
    return a.View() == b.View();
  }

private:
  std::unique_ptr<std::string> FText;  // null when empty: one pointer in every paint
};

// A paint. SW decides which fields are meaningful:
//   kq_RGBA: R, G, B, Alpha;   kq_URI: URI, the id of the referenced element
//   without its '#', and the fallback written after it ('url(#a) red'):
//   FallbackSW kq_RGBA with the colour Fallback, svg_none, or kq_noMater
//   for none written;  svg_none, svg_currentcolor, svg_inherit,
//   svg_context_fill, svg_context_stroke: none of them.
struct TSVGPaint {
  TSVGSpecificWord SW = kq_noMater;
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  float Alpha = 0;
  TSVGShortString URI;
  TSVGSpecificWord FallbackSW = kq_noMater;
  TSVGColor Fallback;
};

// ---------------------------------------------------------------- constants

inline const TSVGPaint DefaultFill{kq_RGBA, 0, 0, 0, 1, {}, kq_noMater, {}};
inline const TSVGPaint DefaultStroke{svg_none, 0, 0, 0, 0, {}, kq_noMater, {}};
inline const TSVGPaint SVGPaintInherit{svg_inherit, 0, 0, 0, 0, {}, kq_noMater, {}};
inline constexpr TSVGColor SVGColorBlack{0, 0, 0, 1};
inline constexpr TSVGColor SVGColorTransparent{0, 0, 0, 0};
inline constexpr TSVGColorSW SVGColorSWBlack{kq_noMater, 0, 0, 0, 1};
inline constexpr TSVGColorSW SVGColorInherit{svg_inherit, 0, 0, 0, 0};

// ---------------------------------------------------------------- named colours

// The named-colour table: a sorted string list, not case-sensitive, whose
// object slots hold the packed colour (red in the low byte, then green, then
// blue). It holds the 147 colour keywords of SVG 1.1.
class TColorNameRGBList : public TStringList {
public:
  // An empty sorted list; ColorNameRGBList() gives the filled shared table.
  TColorNameRGBList();

  void AddColor(std::string_view Name, uint8_t R, uint8_t G, uint8_t B);
  // When Name is in the table (without regard to case): Paint becomes
  // (kq_RGBA, R, G, B, Alpha 1) and the answer is true; otherwise Paint is
  // untouched and the answer false.
  bool DecodeColorName(std::string_view Name, TSVGPaint& Paint) const;
};

// The one shared table. Created and filled by qbSVGColorInitialize, or on
// first use when nothing has started the module, and freed by
// qbSVGColorFinalize.
const TColorNameRGBList& ColorNameRGBList();

// Start-up and shut-down of the module, called by the library's start-up
// sequence. Both may be called more than once.
void qbSVGColorInitialize();
void qbSVGColorFinalize();

// ---------------------------------------------------------------- readers

// Reads any paint form; unrecognised or empty text leaves Paint untouched.
// Keyword and prefix comparisons are case-sensitive, except that currentColor
// is recognised in any case; colour names compare without regard to case.
void ParsePaint(std::string_view Text, TSVGPaint& Paint);
// Reads the text as a paint; only a colour result is copied into Color.
void ParseColor(std::string_view Text, TSVGColor& Color);
// Reads the text as a paint: a colour gives (kq_RGBA, R, G, B, Alpha); the
// keyword SW sets only Color.SW; anything else leaves Color untouched.
void ParseColorSW(std::string_view Text, TSVGSpecificWord SW, TSVGColorSW& Color);

// Hue in degrees, saturation and lightness in percent, converted as CSS
// Color Level 3 does, into a packed colour (red in the low byte). Arguments
// are used as given (no clamping, no reduction of the hue); channels that fall
// outside 0..255 are clamped.
uint32_t HSL2Color(float Hue, float Saturation, float Lightness);

// A colour packed as the table and HSL2Color hold it (red in the low byte).
constexpr uint32_t PackRGB(uint8_t R, uint8_t G, uint8_t B) noexcept {
  return uint32_t{R} | uint32_t{G} << 8 | uint32_t{B} << 16;
}

// ---------------------------------------------------------------- conversions

TSVGPaint ToSVGPaint(const TSVGColor& Color);
TSVGColor ToSVGColor(const TSVGColorSW& Color);
// R, G, B of the paint with its Alpha multiplied by Opacity.
TSVGColor ToSVGColor(const TSVGPaint& Paint, float Opacity);
TSVGColor ToSVGColor(uint8_t R, uint8_t G, uint8_t B, float Alpha);

}  // namespace qb
