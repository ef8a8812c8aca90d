// Locale-independent conversions between floating-point numbers and text.
// The platform's decimal separator is fixed to '.', and nothing here reads
// the C locale: parsing and formatting go through std::from_chars/to_chars.
#pragma once

#include <string>
#include <string_view>

namespace qb {

// The platform's decimal separator (what the SVG code's TryStrToSingle puts
// in place of ',' and '.').
inline constexpr char DecimalSeparator = '.';

// Text accepted by TryStrToFloat, exactly:
//   spaces* [+|-] digits* ['.' digits*] [(e|E) [+|-] digits+] spaces*
// with at least one digit in the mantissa; "spaces" are ' ' (character 32)
// only. So "1", "-.5", "5.", "+1e3", " 2.5E-2 " are numbers; "", ".", "e5",
// "1e", "1e+", "1,5", "0x1p3", "inf", "nan", "1 2", "1\t" are not.
// A value too large for the target type fails; a value too small for it
// (underflow) reads as zero of the right sign.
// On failure `value` is left unchanged and the answer is false.
bool TryStrToFloat(std::string_view s, double& value) noexcept;
bool TryStrToFloat(std::string_view s, float& value) noexcept;
// The same, raising EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view s);
double StrToFloatDef(std::string_view s, double def) noexcept;

// The shortest decimal text that reads back (TryStrToFloat) as exactly `x`
// in its own type, with '.' as separator. Fixed notation is used for
// 1e-5 <= |x| < 1e15 (and for 0), otherwise scientific with an upper-case
// "E", a sign only when negative and no leading zeros: 1.5, -0.25, 100,
// 1E15, 1.25E-7. Zero is "0" whatever its sign. Not-a-number is "NAN",
// infinities are "INF" and "-INF" (these do not read back).
std::string FloatToStr(double x);
std::string FloatToStr(float x);

}  // namespace qb
