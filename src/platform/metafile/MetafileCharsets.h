// Character sets of metafile text: the code page that decodes 8-bit text
// of a font's character set, and the Symbol font's encoding in Unicode
// (for machines whose "Symbol" face is a Unicode font).
#pragma once

#include <cstdint>

namespace qb::metafile {

// The iconv name of the Windows code page of a LOGFONT character set, or
// null for the symbol, OEM and unknown sets (whose bytes read as Latin-1).
const char* CodePageOf(uint8_t charSet);

// The Unicode character the Symbol font draws for `c` (0x20..0xFF, or the
// same code in the private-use range U+F020..U+F0FF); others unchanged.
char16_t SymbolToUnicode(char16_t c);

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace qb::metafile
