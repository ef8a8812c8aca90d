// The text of 16-bit metafile records: strings and face names are bytes in
// the code page of the font's character set (Windows-1252 for ANSI, a
// double-byte code page for the East Asian sets, the font's own glyph order
// for SYMBOL_CHARSET). They are turned into UTF-16 for the EMF text records
// that playback draws, keeping for each unit the number of bytes it came
// from so that the per-byte advances of a record can follow the characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qb::metafile {

struct WmfTextUnit {
  char16_t Unit;
  uint8_t Bytes;  // source bytes of this unit (0 for the second half of a surrogate pair)
};

// Decodes `n` bytes in the code page of `charset`. A SYMBOL_CHARSET font
// named "Symbol" is mapped to the Unicode characters of its glyphs (Greek
// letters, mathematical signs); other symbol fonts keep their bytes at
// U+F000 + byte, where symbol fonts have their glyphs. Bytes that are not a
// character of the code page become U+FFFD.
std::vector<WmfTextUnit> DecodeWmfText(const uint8_t* p, size_t n, uint8_t charset, std::u16string_view face);

// Whether a face is the Symbol font (compared without regard to case).
bool IsSymbolFontFace(std::u16string_view face);

}  // namespace qb::metafile
