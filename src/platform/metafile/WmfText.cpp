// Code pages of 16-bit metafile text: Windows-1252 and the Symbol font from
// tables, the other character sets through iconv, one character at a time
// so that each character's byte count is known.
#include "platform/metafile/WmfText.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

namespace qb::metafile {

namespace {

// Windows-1252 at 0x80..0x9F (the rest is Latin-1); undefined bytes keep
// their C1 value, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The glyphs of the Symbol font at 0x20..0xFF as Unicode characters; bytes
// without a glyph stay at U+F000 + byte.
constexpr std::array<char16_t, 224> kSymbol = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0xF07F,
    0xF080, 0xF081, 0xF082, 0xF083, 0xF084, 0xF085, 0xF086, 0xF087, 0xF088, 0xF089, 0xF08A, 0xF08B, 0xF08C, 0xF08D, 0xF08E, 0xF08F,
    0xF090, 0xF091, 0xF092, 0xF093, 0xF094, 0xF095, 0xF096, 0xF097, 0xF098, 0xF099, 0xF09A, 0xF09B, 0xF09C, 0xF09D, 0xF09E, 0xF09F,
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    0xF0F0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0xF0FF};

constexpr uint8_t kSymbolCharset = 2;

struct CharsetCodePage {
  uint8_t Charset;
  const char* Name;  // iconv's name of the code page
};
constexpr std::array<CharsetCodePage, 17> kCodePages = {{
    {77, "MACINTOSH"},  // MAC_CHARSET
    {128, "CP932"},     // SHIFTJIS_CHARSET
    {129, "CP949"},     // HANGUL_CHARSET
    {130, "JOHAB"},     // JOHAB_CHARSET
    {134, "CP936"},     // GB2312_CHARSET
    {136, "CP950"},     // CHINESEBIG5_CHARSET
    {161, "CP1253"},    // GREEK_CHARSET
    {162, "CP1254"},    // TURKISH_CHARSET
    {163, "CP1258"},    // VIETNAMESE_CHARSET
    {177, "CP1255"},    // HEBREW_CHARSET
    {178, "CP1256"},    // ARABIC_CHARSET
    {186, "CP1257"},    // BALTIC_CHARSET
    {204, "CP1251"},    // RUSSIAN_CHARSET
    {222, "CP874"},     // THAI_CHARSET
    {238, "CP1250"},    // EASTEUROPE_CHARSET
    {255, "CP437"},     // OEM_CHARSET
    {0, nullptr},
}};

}  // namespace

bool IsSymbolFontFace(std::u16string_view face) {
  constexpr std::u16string_view kName = u"symbol";
  if (face.size() != kName.size()) return false;
  for (size_t i = 0; i < face.size(); ++i)
    if (face[i] > 0x7F || std::tolower(static_cast<int>(face[i])) != kName[i]) return false;
  return true;
}

namespace {

char16_t Cp1252(uint8_t b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t{b}; }

// One iconv conversion into UTF-16LE, closed when done.
class CodePage {
public:
  explicit CodePage(const char* name) : FCd(iconv_open("UTF-16LE", name)) {}
  ~CodePage() {
    if (Usable()) iconv_close(FCd);
  }
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
  bool Usable() const { return FCd != reinterpret_cast<iconv_t>(-1); }

  // Converts the character that starts at `p` (at most two bytes of the
  // `left`): the units written and the bytes used, or 0 bytes when the
  // bytes are not a character of the code page.
  size_t One(const uint8_t* p, size_t left, char16_t (&units)[4], size_t& count) {
    for (size_t len = 1; len <= std::min<size_t>(2, left); ++len) {
      iconv(FCd, nullptr, nullptr, nullptr, nullptr);
      char in[2] = {static_cast<char>(p[0]), len > 1 ? static_cast<char>(p[1]) : '\0'};
      char out[8];
      char* ip = in;
      char* op = out;
      size_t il = len, ol = sizeof(out);
      const size_t r = iconv(FCd, &ip, &il, &op, &ol);
      if (r == static_cast<size_t>(-1) && errno == EINVAL) continue;  // a lead byte: take the next one too
      if (r == static_cast<size_t>(-1)) return 0;
      iconv(FCd, nullptr, nullptr, &op, &ol);  // what a stateful code page holds back
      count = static_cast<size_t>(op - out) / 2;
      for (size_t i = 0; i < count && i < 4; ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(out[2 * i]) | (static_cast<uint8_t>(out[2 * i + 1]) << 8));
      return count > 0 ? len : 0;
    }
    return 0;
  }

private:
  iconv_t FCd;
};

}  // namespace

std::vector<WmfTextUnit> DecodeWmfText(const uint8_t* p, size_t n, uint8_t charset, std::u16string_view face) {
  std::vector<WmfTextUnit> out;
  out.reserve(n);
  if (charset == kSymbolCharset) {
    const bool symbol = IsSymbolFontFace(face);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = p[i];
      out.push_back({b < 0x20 ? char16_t{b} : symbol ? kSymbol[b - 0x20] : static_cast<char16_t>(0xF000 + b), 1});
    }
    return out;
  }
  const char* name = nullptr;
  for (const CharsetCodePage& c : kCodePages)
    if (c.Name && c.Charset == charset) name = c.Name;
  if (name) {
    CodePage cp(name);
    if (cp.Usable()) {
      for (size_t i = 0; i < n;) {
        char16_t units[4];
        size_t count = 0;
        const size_t used = cp.One(p + i, n - i, units, count);
        if (used == 0) {
          out.push_back({0xFFFD, 1});
          ++i;
          continue;
        }
        for (size_t k = 0; k < count && k < 4; ++k) out.push_back({units[k], static_cast<uint8_t>(k == 0 ? used : 0)});
        i += used;
      }
      return out;
    }
  }
  // ANSI, DEFAULT and any set without a code page here: Windows-1252.
  for (size_t i = 0; i < n; ++i) out.push_back({Cp1252(p[i]), 1});
  return out;
}

}  // namespace qb::metafile
