#include "GifFramesCommand.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>

#include "Cli.h"
#include "Files.h"
#include "gif/qbGif1Frames.h"
#include "platform/vcl/PngImage.h"

namespace qbgfx {

namespace {

// One composed frame as a PNG: RGB, with an alpha channel (0 where the mask
// is white) when the frame has a mask.
void SaveFramePng(const qb::TkqHtBitmap& frame, const std::string& file) {
  const qb::TBitmap* mask = frame.GetMask();
  const int w = frame.Width(), h = frame.Height();
  qb::TPngImage png;
  png.CreateBlank(mask ? qb::COLOR_RGBALPHA : qb::COLOR_RGB, 8, w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* from = frame.ScanLine(y);
    std::copy(from, from + static_cast<size_t>(w) * 3, png.Scanline(y));
    if (!mask) continue;
    const uint8_t* bits = mask->ScanLine(y);
    uint8_t* alpha = png.AlphaScanline(y);
    for (int x = 0; x < w; ++x) alpha[x] = ((bits[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
  }
  qb::TMemoryStream bytes;
  png.SaveToStream(bytes);
  WriteOutput(file, bytes);
}

}  // namespace

int RunGifFrames(const std::string& in, const std::string& outDir, std::ostream& err) {
  std::string current = in;
  try {
    qb::TGif gif;
    {
      qb::TFileStream stream(in, qb::fmOpenRead | qb::fmShareDenyWrite);
      gif.LoadFromStream(stream);
    }
    const std::unique_ptr<qb::TkqHtBitmap> strip = qb::GetStripBitmap(gif);
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
      err << "qbgfx: " << outDir << ": " << ec.message() << '\n';
      return 1;
    }
    const int n = gif.GetImageCount();
    Progress progress("frames", static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%03d.png", k);
      current = (std::filesystem::path(outDir) / name).string();
      SaveFramePng(*qb::GetStripSlot(*strip, k * gif.GetWidth(), gif.GetWidth()), current);
      progress.Step(name);
    }
    return 0;
  } catch (const qb::Exception& e) {
    err << "qbgfx: " << current << ": " << e.Message() << '\n';
    return 1;
  } catch (const FileError& e) {
    err << "qbgfx: " << current << ": " << e.what() << '\n';
    return 1;
  }
}

}  // namespace qbgfx
