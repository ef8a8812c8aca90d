/*
 * Turns corpus files into data the graphic tests can compare: manifest rows keyed by column name,
 * graphics loaded from memory, and reference PNGs flattened to straight 32-bit pixels. A test
 * usually picks a file from the manifest, loads it, and measures it against its reference with
 * MaxChannelDifference. The functions share no state and can be called in any order.
 */
#include "CorpusTable.h"

#include <cstdlib>
#include <sstream>

#include "platform/vcl/PngCodec.h"

namespace qb::test {

namespace {
// Empty cells between tabs are kept, but a trailing tab adds no last cell: "a\t" gives one cell.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, '\t')) out.push_back(cell);
  return out;
}
}  // namespace

std::vector<TManifestRow> ReadManifest(const std::string& relativePath) {
  std::vector<TManifestRow> rows;
  const auto path = CorpusPath(relativePath);
  if (path.empty()) return rows;
  std::istringstream in(ReadFileText(path));
  std::string line;
  std::getline(in, line);
  const auto header = SplitTabs(line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto cells = SplitTabs(line);
    TManifestRow row;
    // A short row simply lacks its last columns, and cells beyond the header are dropped.
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

void LoadGraphic(const std::filesystem::path& path, TGraphic& graphic) {
  const auto bytes = ReadFileBytes(path);
  // The stream reads from bytes, which therefore has to outlive the load.
  TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  graphic.LoadFromStream(stream);
}

int MaxChannelDifference(const TDibImage& a, const TDibImage& b, bool withAlpha) {
  if (a.Width != b.Width || a.Height != b.Height) return -1;
  int worst = 0;
  for (int y = 0; y < a.Height; ++y)
    for (int x = 0; x < a.Width; ++x) {
      const uint32_t p = a.PixelARGB(x, y), q = b.PixelARGB(x, y);
      const int pa = p >> 24, qa = q >> 24;
      if (withAlpha) worst = std::max(worst, std::abs(pa - qa));
      if (withAlpha && pa == 0 && qa == 0) continue;
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((p >> shift) & 255) - static_cast<int>((q >> shift) & 255)));
    }
  return worst;
}

TDibImage LoadReferencePng(const std::filesystem::path& path) {
  const auto bytes = ReadFileBytes(path);
  TPngData png = DecodePng(bytes.data(), bytes.size());
  TDibImage out = ToBGRA32(png.Image);
  out.AlphaFormat = afDefined;
  for (int y = 0; y < out.Height; ++y)
    for (int x = 0; x < out.Width; ++x) {
      uint8_t a = 255;
      if (!png.Alpha.empty()) {
        a = png.Alpha[static_cast<size_t>(y) * out.Width + x];
      } else if (png.Header.ColorType == COLOR_RGB && png.Transparency.size() == 6 && png.Header.BitDepth == 8) {
        const uint32_t c = out.PixelARGB(x, y);
        // The key is three 16-bit big-endian samples, so at depth 8 the values sit in bytes 1, 3
        // and 5: 00 FF 00 80 00 10 gives 0xFF8010.
        const uint32_t key = static_cast<uint32_t>(png.Transparency[1]) << 16 | png.Transparency[3] << 8 |
                             png.Transparency[5];
        if ((c & 0xFFFFFF) == key) a = 0;
      } else if (png.Header.ColorType == COLOR_PALETTE) {
        const size_t index = static_cast<size_t>(png.Image.PixelIndex(x, y));
        // The transparency table may be shorter than the palette; indices past its end stay
        // opaque.
        if (index < png.Transparency.size()) a = png.Transparency[index];
      }
      out.Row(y)[4 * x + 3] = a;
    }
  return out;
}

}  // namespace qb::test
