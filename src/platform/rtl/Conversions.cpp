/*
 * Converts between decimal text and float or double in both directions. For reading, ScanNumber
 * checks the whole text and strips its blanks and sign, then TryConvert lets from_chars compute
 * the value and uses the scanned magnitude to tell overflow from underflow. For writing,
 * FormatShortest takes the shortest digits from to_chars and places the point or exponent itself.
 * Both are templates so that a float is rounded and shortened in its own type.
 */
#include "platform/rtl/Conversions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "platform/rtl/SysUtils.h"

namespace qb {

namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The number part of an accepted text, split from its blanks and sign.
struct TNumberText {
  // A view into the caller's text, so it must not outlive that text.
  std::string_view FUnsigned;  // digits, point and exponent, as from_chars reads them
  bool FNegative = false;
  int FMagnitude = 0;  // decimal exponent of the first significant digit (clamped)
};

// Checks `s` against the accepted form (see the header); false when it does
// not match.
bool ScanNumber(std::string_view s, TNumberText& out) noexcept {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  std::string_view t = s.substr(b, e - b);
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    out.FNegative = t[0] == '-';
    // The sign is kept apart because from_chars does not accept a leading '+'. A second sign, as
    // in "+-1", stays in the text and fails the digit count below.
    t.remove_prefix(1);
  }
  size_t i = 0;
  int intDigits = 0;
  int firstSignificant = 0;  // magnitude of the first non-zero digit
  bool seenSignificant = false;
  while (i < t.size() && IsDigit(t[i])) {
    if (!seenSignificant && t[i] != '0') {
      seenSignificant = true;
      firstSignificant = -intDigits;  // corrected by the integer digit count below
    }
    ++intDigits;
    ++i;
  }
  // For "0042" the first non-zero digit is met after 2 digits, giving -2; adding 4 - 1 makes 1,
  // the power of ten of the 4 in 42.
  if (seenSignificant) firstSignificant += intDigits - 1;
  int fracDigits = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) {
      ++fracDigits;
      if (!seenSignificant && t[i] != '0') {
        seenSignificant = true;
        // In "0.003" the 3 is the third decimal, so the magnitude is -3.
        firstSignificant = -fracDigits;
      }
      ++i;
    }
  }
  if (intDigits + fracDigits == 0) return false;
  int exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      negativeExponent = t[i] == '-';
      ++i;
    }
    if (i == t.size() || !IsDigit(t[i])) return false;
    while (i < t.size() && IsDigit(t[i])) {
      // Stops accumulating at seven digits, at most 9999999, so a long exponent cannot overflow
      // the int; the remaining digits are still consumed.
      if (exponent < 1000000) exponent = exponent * 10 + (t[i] - '0');
      ++i;
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (i != t.size()) return false;
  out.FUnsigned = t;
  out.FMagnitude = firstSignificant + exponent;
  return true;
}

template <typename T>
bool TryConvert(std::string_view s, T& value) noexcept {
  TNumberText n;
  if (!ScanNumber(s, n)) return false;
  T v{};
  const char* first = n.FUnsigned.data();
  const char* last = first + n.FUnsigned.size();
  const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ptr != last) return false;
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports both extremes with the same code and leaves v unset. "1e400" has
    // magnitude 400 and fails, while "1e-400" has -400 and becomes zero.
    if (n.FMagnitude >= 0) return false;  // too large
    v = T(0);                             // too small: underflow to zero
  } else if (ec != std::errc()) {
    return false;
  }
  // The only assignment to the result, so every failure above leaves it unchanged. Negating after
  // the underflow step gives "-1e-400" a negative zero.
  value = n.FNegative ? -v : v;
  return true;
}

template <typename T>
std::string FormatShortest(T x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  if (x == 0) return "0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // [-]d[.ddd]e(+|-)xx
  const size_t ePos = sci.find('e');
  std::string_view mantissa = sci.substr(0, ePos);
  // The copy into a string supplies the terminating zero that atoi needs and that buf lacks.
  const int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  const int n = static_cast<int>(digits.size());
  if (exponent < -5 || exponent >= 15) {
    // The digits 125 with exponent -7 become 1.25E-7; a single digit gets no point, as in 1E15.
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  if (exponent < 0) {
    out += "0.";
    // The digits 125 with exponent -3 take two zeros after the point: 0.00125.
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  if (n <= exponent + 1) {
    out += digits;
    // The digits 12 with exponent 3 need four integer places, so two zeros are added: 1200.
    out.append(static_cast<size_t>(exponent + 1 - n), '0');
    return out;
  }
  // The digits 12345 with exponent 2 split after the third: 123.45.
  out.append(digits, 0, static_cast<size_t>(exponent + 1));
  out += '.';
  out.append(digits, static_cast<size_t>(exponent + 1));
  return out;
}

}  // namespace

bool TryStrToFloat(std::string_view s, double& value) noexcept { return TryConvert(s, value); }
bool TryStrToFloat(std::string_view s, float& value) noexcept { return TryConvert(s, value); }

double StrToFloat(std::string_view s) {
  double v = 0;
  if (!TryStrToFloat(s, v)) throw EConvertError(qb::Format("'%s' is not a valid floating point value", s));
  return v;
}

double StrToFloatDef(std::string_view s, double def) noexcept {
  double v = def;
  return TryStrToFloat(s, v) ? v : def;
}

std::string FloatToStr(double x) { return FormatShortest(x); }
// Stays in float: 0.1f gives "0.1", whereas widened to double it would give "0.10000000149011612".
std::string FloatToStr(float x) { return FormatShortest(x); }

}  // namespace qb
