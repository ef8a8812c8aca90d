// How qbgfx tells what a file is and loads it: the format is found from the
// content (the extension is only a fallback when the content says nothing),
// compressed (.svgz) and UTF-16 SVG text is turned into the UTF-8 text the
// SVG reader takes, and a file that fails to decode is reported with the
// decoder's own message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

namespace qbgfx {

// "PNG", "GIF", "JPEG", "BMP", "ICO", "WMF", "EMF", "SVG", or "" when the
// first bytes match none of them.
std::string SniffFormat(const uint8_t* data, size_t size);
inline std::string SniffFormat(qb::TMemoryStream& bytes) {
  return SniffFormat(bytes.Memory(), static_cast<size_t>(bytes.Size()));
}

// What PrepareText did to the bytes, for `info` to tell.
struct TextForm {
  bool Gzip = false;   // the file was gzip-compressed (.svgz)
  bool Utf16 = false;  // the text was UTF-16 (either byte order)
};

// Decompresses gzip data and converts UTF-16 text (with a byte-order mark,
// or "<" as its first character) to UTF-8, in place; other bytes are left
// as they are. Position 0 afterwards. Raises qb::Exception for damaged gzip
// data or text that expands beyond kMaxTextBytes.
TextForm PrepareText(qb::TMemoryStream& bytes);
constexpr int64_t kMaxTextBytes = int64_t{256} << 20;

// A picture loaded by the graphic class that its content (else the
// extension of `name`) selects.
struct LoadedPicture {
  std::unique_ptr<qb::TGraphic> Graphic;
  std::string Format;  // as SniffFormat names it, or the class's extension
};

// Loads `bytes` (already prepared). Raises qb::Exception with the decoder's
// message when the picture cannot be read; never answers an empty graphic.
LoadedPicture LoadPicture(const std::string& name, qb::TMemoryStream& bytes);

}  // namespace qbgfx
