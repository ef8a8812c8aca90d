/*
 * Makes the input files for the tool tests and reads back the PNGs they produce. Pictures come
 * either from a paint callback through TPngImage or from bytes assembled here, where Be32 supplies
 * PNG lengths and checksums and Deflate the image data. The writers of pictures return the path as
 * a string, ready for an argument list. No state is kept between calls.
 */
#include "Fixtures.h"

#include <zlib.h>

#include <stdexcept>

#include "platform/rtl/Classes.h"

namespace qb::test {

std::string Sample(const char* name) { return std::string(QB_SOURCE_DIR) + "/samples/" + name; }

std::string Join(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

std::string WritePng(const std::filesystem::path& file, int w, int h, bool alpha,
                     const std::function<uint32_t(int, int)>& paint) {
  TPngImage png;
  png.CreateBlank(alpha ? COLOR_RGBALPHA : COLOR_RGB, 8, w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = png.Scanline(y);
    for (int x = 0; x < w; ++x) {
      // Scanline rows are stored blue, green, red and the alpha lies in a plane of its own:
      // 0x80FF0000 gives the row bytes 00 00 FF and the alpha 80.
      const uint32_t c = paint(x, y);
      row[3 * x] = c & 255;
      row[3 * x + 1] = (c >> 8) & 255;
      row[3 * x + 2] = (c >> 16) & 255;
      if (alpha) png.AlphaScanline(y)[x] = static_cast<uint8_t>(c >> 24);
    }
  }
  png.SaveToFile(file.string());
  return file.string();
}

std::unique_ptr<TPngImage> ReadPng(const std::string& file) {
  auto png = std::make_unique<TPngImage>();
  png->LoadFromFile(file);
  return png;
}

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Deflate(std::string_view data) {
  // compressBound gives the worst case; compress then sets size to the length really used, and the
  // resize below cuts off the rest.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

void WriteGzip(const std::filesystem::path& file, std::string_view data) {
  gzFile gz = gzopen(file.c_str(), "wb");
  if (!gz) throw std::runtime_error("cannot write " + file.string());
  gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
  gzclose(gz);
}

std::string Utf16(std::string_view text, bool littleEndian) {
  std::string wide = littleEndian ? "\xff\xfe" : "\xfe\xff";
  // Each character gets a zero high byte, which is right only for ASCII: 'A' becomes 41 00 or 00
  // 41.
  for (char c : text) wide += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  return wide;
}

std::string WritePngChunks(const std::filesystem::path& file,
                           const std::vector<std::pair<std::string, std::string>>& chunks) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  for (const auto& [type, data] : chunks) {
    // The checksum covers type and data, but the length counts the data alone: 13 for an IHDR
    // whose body has 17 bytes.
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    bytes += Be32(static_cast<uint32_t>(data.size())) + body + Be32(static_cast<uint32_t>(crc));
  }
  TStringStream(bytes).SaveToFile(file.string());
  return file.string();
}

std::string WriteIcon(const std::filesystem::path& file, const std::vector<std::pair<int, uint32_t>>& entries) {
  TMemoryStream s;
  auto u16 = [&](uint16_t v) { s.WriteBuffer(&v, 2); };
  auto u32 = [&](uint32_t v) { s.WriteBuffer(&v, 4); };
  u16(0), u16(1), u16(static_cast<uint16_t>(entries.size()));
  // Images follow the 6-byte header and 16 bytes per entry, so with two entries the first starts
  // at 38. Both loops must walk the entries in the same order, or the offsets point to the wrong
  // image.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (const auto& [side, colour] : entries) {
    // Mask rows are padded to 32 bits. A side of 16 has 4-byte rows, so its image takes 40 + 1024
    // + 64 = 1128 bytes.
    const uint32_t maskRow = ((side + 31) / 32) * 4;
    const uint32_t bytes = 40 + side * side * 4 + maskRow * side;
    const uint8_t head[4] = {static_cast<uint8_t>(side), static_cast<uint8_t>(side), 0, 0};
    s.WriteBuffer(head, 4);
    u16(1), u16(32), u32(bytes), u32(offset);
    offset += bytes;
  }
  for (const auto& [side, colour] : entries) {
    // The height is doubled because in an icon it counts the colour rows and the mask rows
    // together.
    u32(40), u32(side), u32(side * 2), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (int i = 0; i < side * side; ++i) u32(0xFF000000u | colour);
    const uint32_t maskRow = ((side + 31) / 32) * 4;
    for (uint32_t i = 0; i < maskRow * side; ++i) s.WriteBuffer("\0", 1);
  }
  s.SaveToFile(file.string());
  return file.string();
}

}  // namespace qb::test
