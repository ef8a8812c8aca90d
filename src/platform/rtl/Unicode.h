// Conversions between the library's UTF-8 strings and the UTF-16 text of
// the platform interfaces (WCHAR is char16_t).
#pragma once

#include <string>
#include <string_view>

namespace qb {

// Appends the UTF-8 form of one code point (values above U+10FFFF are the
// caller's concern: they are written as four bytes of their low 21 bits).
void AppendUtf8(std::string& out, char32_t cp);

// UTF-16 to UTF-8; a surrogate pair becomes one code point, a lone
// surrogate is written as it stands.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16; a lead byte whose sequence is cut off by the end of the
// text becomes U+FFFD, as does a stray continuation byte.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace qb
