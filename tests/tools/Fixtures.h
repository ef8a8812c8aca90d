// Small pictures made by the tool tests themselves, and reading the PNGs
// that qbgfx writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/vcl/PngImage.h"

namespace qb::test {

// A file of the project's samples/ folder.
std::string Sample(const char* name);

// "a b c": arguments in a failure message.
std::string Join(const std::vector<std::string>& args);

// A w x h PNG whose pixels `paint(x, y)` gives as 0xAARRGGBB (RGBA when
// `alpha`, else RGB with the alpha byte ignored).
std::string WritePng(const std::filesystem::path& file, int w, int h, bool alpha,
                     const std::function<uint32_t(int, int)>& paint);
std::unique_ptr<TPngImage> ReadPng(const std::string& file);

// A PNG file made of the given chunks (type, data) after the signature, each
// with its length and CRC: for headers the library does not write.
std::string WritePngChunks(const std::filesystem::path& file,
                           const std::vector<std::pair<std::string, std::string>>& chunks);
// The zlib stream of `data`, for IDAT chunks.
std::string Deflate(std::string_view data);
// Writes `data` gzip-compressed (as .svgz files are).
void WriteGzip(const std::filesystem::path& file, std::string_view data);
// `text` (ASCII) as UTF-16 with a byte-order mark.
std::string Utf16(std::string_view text, bool littleEndian);
// Big-endian bytes of a 32-bit value.
std::string Be32(uint32_t v);

// An icon file with one 32-bit entry per (side, colour) pair, each entry
// filled with its opaque colour (0xRRGGBB).
std::string WriteIcon(const std::filesystem::path& file, const std::vector<std::pair<int, uint32_t>>& entries);

}  // namespace qb::test
