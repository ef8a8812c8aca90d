// Shared by the SVG value fuzz targets: runs a reader over the whole input
// and over each piece between double quotes, so that the attribute values of
// a whole SVG file are also read one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

template <typename Reader>
void ReadWholeAndQuotedPieces(const uint8_t* data, size_t size, Reader read) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  read(input);
  size_t start = input.find('"');
  for (int pieces = 0; start != std::string_view::npos && pieces < 4096; ++pieces) {
    const size_t end = input.find('"', start + 1);
    if (end == std::string_view::npos) break;
    read(input.substr(start + 1, end - start - 1));
    start = input.find('"', end + 1);
  }
}
