// Small GIF models built by hand for the frame and graphic tests, and readers
// of the pixels and masks of the bitmaps made from them.
#pragma once

#include <memory>
#include <vector>

#include "gif/qbGif1.h"
#include "gif/qbGif1Frames.h"
#include "platform/rtl/Classes.h"

namespace qb::test::gif {

// The four colours of the fixtures' global table (Windows colour values).
inline constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

struct FixtureImage {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;  // indices 0..3 of red, green, blue, white
  int disposal = 0;
  int transparentIndex = -1;  // -1: no transparent colour
};

// A GIF model of a width x height screen with the four-colour global table;
// each image gets a graphic-control extension when it has a disposal or a
// transparent index.
inline std::unique_ptr<TGif> MakeGif(int width, int height, const std::vector<FixtureImage>& images) {
  auto gif = std::make_unique<TGif>();
  TGifColorTable table;
  table.rSize = 4;
  table.rColors[0] = kRed;
  table.rColors[1] = kGreen;
  table.rColors[2] = kBlue;
  table.rColors[3] = kWhite;
  TGifScreenDescriptor& sd = gif->ScreenDescriptor();
  sd.rWidth = width;
  sd.rHeight = height;
  sd.rGlobalColorValid = true;
  sd.rColorResolution = 8;
  sd.rGlobalColorSize = 4;
  sd.rGlobalColorTable = gif->AddColorTable(table);
  for (const FixtureImage& f : images) {
    auto d = std::make_unique<TGifImageDescriptor>();
    d->rLeft = f.left;
    d->rTop = f.top;
    d->rWidth = f.width;
    d->rHeight = f.height;
    d->rLocalColorTable = sd.rGlobalColorTable;
    d->rLocalColorSize = 4;
    d->rLZWSize = 2;
    d->rPixelList = f.pixels;
    d->rPixelCount = f.width * f.height;
    if (f.disposal != 0 || f.transparentIndex >= 0) {
      TGifExtension gce;
      gce.rLabel = kGifGraphicLabel;
      gce.rBlockSize = 4;
      gce.rDisposal = f.disposal;
      gce.rDelayTime = 10;
      gce.rTransparentValid = f.transparentIndex >= 0;
      gce.rTransparentIndex = f.transparentIndex >= 0 ? f.transparentIndex : 0;
      d->rExtensionList.push_back(gce);
    }
    gif->AddImage(std::move(d));
  }
  return gif;
}

inline std::vector<uint8_t> GifBytes(const TGif& gif) {
  TMemoryStream stream;
  gif.SaveToStream(stream);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// The colour of a 24-bit bitmap's pixel as a Windows colour value.
inline uint32_t PixelColor(const TBitmap& bitmap, int x, int y) {
  const uint8_t* p = bitmap.ScanLine(y) + static_cast<size_t>(x) * 3;
  return uint32_t(p[2]) | (uint32_t(p[1]) << 8) | (uint32_t(p[0]) << 16);
}

// True where a monochrome mask is white (transparent).
inline bool MaskWhite(const TBitmap& mask, int x, int y) { return (mask.ScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1; }

// Row y of a mask as a string of '1' (white) and '0' (black).
inline std::string MaskRow(const TBitmap& mask, int y) {
  std::string s;
  for (int x = 0; x < mask.Width(); ++x) s += MaskWhite(mask, x, y) ? '1' : '0';
  return s;
}

}  // namespace qb::test::gif
