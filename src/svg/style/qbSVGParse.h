// Reading SVG attribute and CSS property values into typed values: lengths
// with units, numbers, keyword-or-value records, length and point lists, view
// boxes, aspect-ratio rules, font weights, text decorations and url(#id)
// references; the scale and offset of a preserveAspectRatio rule; and the
// splitting of the CSS font shorthand. Stateless free functions.
//
// Every routine takes the value text and writes into a target passed by
// reference. Unless said otherwise an empty text leaves the target untouched;
// text that is not a number reads as 0 and an unrecognised keyword leaves the
// target as it was. Keyword comparisons are exact and case-sensitive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "svg/document/qbSVGComponents.h"
#include "svg/document/qbSVGHelpers.h"

namespace qb {

class TkqCSSStyle;

// ---------------------------------------------------------------- units and records

enum class TSVGUnit : uint8_t {
  suNone, suPX, suPT, suPC, suIN, suMM, suCM, suEM, suEX, suPercent, suDeg, suGrad, suRad, suTurn,
};
using enum TSVGUnit;
inline constexpr size_t SVGUnitCount = 14;

// One row of the unit table: the suffix as written and the factor that takes
// a number in this unit to the base unit (user units at 96 per inch for
// lengths, degrees for angles, the font size for em, the number itself for %).
struct TSVGUnits {
  std::string_view Name;
  float Factor;
};

inline constexpr TEnumArray<TSVGUnit, TSVGUnits, SVGUnitCount> SVGUnits = {{
    {"", 1},
    {"px", 1},
    {"pt", 96.0f / 72},
    {"pc", 16},
    {"in", 96},
    {"mm", 96 / 25.4f},
    {"cm", 96 / 2.54f},
    {"em", 1},
    {"ex", 0.5f},
    {"%", 1},
    {"deg", 1},
    {"grad", 0.9f},
    {"rad", 57.29578f},
    {"turn", 360},
}};

// A length whose Value is already multiplied by its unit's factor. The unit
// stays as a tag telling the reader how to finish the value: suNone..suCM are
// final user units, suEM/suEX multiples of the font size (ex already halved),
// suPercent the percentage number (50 for 50%), suDeg..suTurn degrees.
struct TSVGLength {
  float Value = 0;
  TSVGUnit SVGUnit = suNone;
  friend bool operator==(const TSVGLength&, const TSVGLength&) = default;
};
using TSVGLengthArray = std::vector<TSVGLength>;

// The SW records pair a keyword with a value: SW kq_noMater means the value
// fields hold the value; any other SW stands instead of a value.
struct TSVGLengthSW {
  TSVGSpecificWord SW = kq_noMater;
  float Value = 0;
  TSVGUnit SVGUnit = suNone;
  friend bool operator==(const TSVGLengthSW&, const TSVGLengthSW&) = default;
};

struct TNumberSW {
  TSVGSpecificWord SW = kq_noMater;
  float Value = 0;
  friend bool operator==(const TNumberSW&, const TNumberSW&) = default;
};

struct TSVGStringSW {
  TSVGSpecificWord SW = kq_noMater;
  std::string S;
  friend bool operator==(const TSVGStringSW&, const TSVGStringSW&) = default;
};

struct TSVGLengthArraySW {
  TSVGLengthArray Arr;
  TSVGSpecificWord SW = kq_noMater;
  friend bool operator==(const TSVGLengthArraySW&, const TSVGLengthArraySW&) = default;
};

// Align: svg_none or svg_xMinYMin..svg_xMaxYMax; MeetOrSlice: svg_meet or
// svg_slice. Starts as the SVG initial value, xMidYMid meet.
struct TSVGPreserveAspectRatio {
  TSVGSpecificWord Align = svg_xMidYMid;
  TSVGSpecificWord MeetOrSlice = svg_meet;
  friend bool operator==(const TSVGPreserveAspectRatio&, const TSVGPreserveAspectRatio&) = default;
};

// ---------------------------------------------------------------- readers

// One length. With Units svg_userSpaceOnUse (what every reader of the library
// passes) the length is (number x factor, unit). With svg_objectBoundingBox a
// bare number is stored as a percentage (0.25 -> 25 %), a percentage as it is,
// and any other unit leaves the target untouched.
void ParseLength(std::string_view S, TSVGLength& Length, TSVGSpecificWord Units = svg_userSpaceOnUse);
// The keyword SW (only LengthSW.SW is set) or a user-space length.
void ParseLengthSW(std::string_view S, TSVGSpecificWord SW, TSVGLengthSW& LengthSW);
// Lengths separated by commas and/or white space; empty items are skipped.
void ParseLengthArray(std::string_view S, TSVGLengthArray& Arr);
// "none" or "inherit" (Arr kept), or a length list (SW kq_noMater).
void ParseLengthArrayNoneInherit(std::string_view S, TSVGLengthArraySW& ArrSW);
// A number; 0 when the text is not a number, also when it is empty.
void ParseNumber(std::string_view S, float& Value);
void ParseNumberInherit(std::string_view S, TNumberSW& NumberSW);
void ParseSingle(std::string_view S, float& Value);
void ParseString(std::string_view S, std::string& Value);
void ParseStringInherit(std::string_view S, TSVGStringSW& StringSW);
// A fraction: "50%" and "0.5" both give 0.5. ParseAlpha clamps it to 0..1.
void ParsePercentage(std::string_view S, float& Value);
void ParseAlpha(std::string_view S, float& Value);
// Number pairs separated by commas and/or white space; an odd count of
// numbers leaves Points untouched.
void ParsePoints(std::string_view S, TSinglePointDynArray& Points);
// "x y width height" (commas or white space); any other count gives all zeros.
void ParseViewBox(std::string_view S, TSingleBounds& Bounds);
// The id of url(#id) (quotes around the id removed); other forms leave URI.
void ParseURI(std::string_view S, std::string& URI);
// "<align> [meet|slice]"; unknown words leave their field as it was.
void ParsePreserveAspectRatio(std::string_view S, TSVGPreserveAspectRatio& PAR);
// "normal" (400), "bold" (700), "bolder"/"lighter" (SW set, Value kept), an
// integer, or "inherit" (SW svg_inherit, Value kept). Anything else leaves
// the target untouched.
void ParseFontWeight(std::string_view S, TNumberSW& NumberSW);
// The set of svg_underline, svg_overline and svg_line_through named in S
// (emptied first; "none" gives the empty set).
void ParseTextDecorations(std::string_view S, TSVGSpecificWordSet& Decorations);

// ---------------------------------------------------------------- aspect-ratio arithmetic

// The scale that fits ViewBox into a W x H viewport under PAR; (1, 1) when a
// size is 0.
TSinglePoint CalcScale(float W, float H, const TSingleBounds& ViewBox, const TSVGPreserveAspectRatio& PAR);
// The offset, in viewport units, that the caller subtracts after scaling so
// that the view box lands where PAR aligns it; (0, 0) when a size is 0.
TSinglePoint CalcOffset(TSinglePoint Scale, float W, float H, const TSingleBounds& ViewBox,
                        const TSVGPreserveAspectRatio& PAR);

// ---------------------------------------------------------------- small builders

// bolder: <400 -> 400, <700 -> 700; lighter: >700 -> 700, >400 -> 400;
// any other keyword returns W.
float RelativeFontWeight(TSVGSpecificWord SW, float W);
TSVGLength ToSVGLength(float Value, TSVGUnit Unit);
TSVGLength ToSVGLength(const TSVGLengthSW& LengthSW);
// Default when LengthSW holds svg_auto, otherwise its value and unit.
TSVGLength ToSVGLength(const TSVGLengthSW& LengthSW, const TSVGLength& Default);
TSVGLengthSW ToLengthSW(TSVGSpecificWord SW, float Value, TSVGUnit Unit);
TSVGStringSW ToStringInherit(std::string_view S);

// ---------------------------------------------------------------- shorthands

// With SW css_font: splits the block's "font" value into font-style,
// font-weight, font-size and font-family declarations appended to the block
// (earlier longhands still win, the "font" pair stays). Other SW: nothing.
void SplitShorthandProperties(TkqCSSStyle& Style, TSVGSpecificWord SW);

}  // namespace qb
