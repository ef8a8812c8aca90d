/*
 * Text helpers that fold case for ASCII letters only, conversions between integers and text, and
 * the substitution loop behind the Format template. Format turns its arguments into strings before
 * FormatImpl sees them, so the loop needs no type handling. StrToInt and StrToIntDef both parse
 * through TryStrToInt and differ only on failure: one raises EConvertError, the other returns the
 * default.
 */
#include "platform/rtl/SysUtils.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace qb {

namespace detail {
// Works in one pass: argument text goes straight to the output and is not scanned again, so a %
// inside an argument stays literal. Surplus arguments are ignored.
std::string FormatImpl(std::string_view format, const std::string* args, size_t count) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char d = format[i + 1];
    if (d == '%') {
      out += '%';
      ++i;
    } else if ((d == 's' || d == 'd' || d == 'u' || d == 'g') && next < count) {
      out += args[next++];
      ++i;
    } else {
      // Only the % is copied here; the next round copies the letter after it.
      out += c;
    }
  }
  return out;
}
}  // namespace detail

static char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
static char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

bool SameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Bytes compare as unsigned, so those above 127 sort after ASCII. Folding to lower case puts '_'
// (95) before 'A' (taken as 97).
int CompareText(std::string_view a, std::string_view b) noexcept {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const int cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlankChar(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlankChar(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

bool TryStrToInt(std::string_view s, int& value) noexcept {
  std::string_view t = s;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t.front() == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  // from_chars would take a second sign ("--5") as part of the digits.
  if (t.empty() || t.front() == '-' || t.front() == '+') return false;
  long long v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  // The whole text must be consumed, so "12 " fails; value is left untouched on failure.
  if (ec != std::errc() || ptr != t.data() + t.size()) return false;
  if (negative) v = -v;
  // Hexadecimal may spell a 32-bit pattern: "$FFFFFFFF" parses as 4294967295 and becomes -1.
  // "-$FFFFFFFF" is already negative here, so the range check below rejects it.
  if (base == 16 && v > 0x7fffffffLL && v <= 0xffffffffLL) v = static_cast<int32_t>(static_cast<uint32_t>(v));
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(std::string_view s) {
  int v = 0;
  if (!TryStrToInt(s, v)) throw EConvertError(Format("'%s' is not a valid integer value", s));
  return v;
}

int StrToIntDef(std::string_view s, int def) noexcept {
  int v = 0;
  return TryStrToInt(s, v) ? v : def;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

// The digits argument is a minimum width: 255 with 4 gives "00FF", with 1 "FF".
std::string IntToHex(uint64_t value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
  return buf;
}

}  // namespace qb
