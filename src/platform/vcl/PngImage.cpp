/*
 * Holds a PNG picture in two parts: the colour rows live in FImage, a bitmap that can be drawn on,
 * while header, palette, tRNS bytes, alpha plane and low bytes of 16-bit samples live in FData.
 * Adopt splits a full TPngData into these parts and Snapshot joins them again, so loading, blank
 * creation and assignment end in Adopt and saving starts from Snapshot. PixelARGB merges both
 * parts into one straight colour, on which drawing and conversions rely. Changes to the picture
 * must drop FDrawingCopy, and the planes in FData must keep the size of FImage.
 */
#include "platform/vcl/PngImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/vcl/AlphaBlit.h"

namespace qb {

namespace {

bool ValidDepth(int colorType, int bitDepth) {
  switch (colorType) {
    case COLOR_GRAYSCALE: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case COLOR_PALETTE: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case COLOR_RGB:
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: return bitDepth == 8 || bitDepth == 16;
    default: return false;
  }
}

// Samples per pixel as PNG stores them, alpha last; grey and palette images have one. It is also
// the number of bytes per pixel in the Extra plane.
int ChannelCount(int colorType) {
  switch (colorType) {
    case COLOR_RGB: return 3;
    case COLOR_GRAYSCALEALPHA: return 2;
    case COLOR_RGBALPHA: return 4;
    default: return 1;
  }
}

// TColor keeps red in the low byte, palette entries and PixelARGB keep it in bits 16 to 23:
// 0xFF8000 here becomes 0x0080FF there.
TColor ToTColor(uint32_t rgb) { return static_cast<TColor>(SwapRedBlue(rgb)); }
uint32_t FromTColor(TColor c) { return SwapRedBlue(ColorToRGB(c)); }

// The grey level 0..255 of a stored grey sample at `bitDepth`.
uint8_t GreyLevel(uint16_t sample, int bitDepth) {
  if (bitDepth == 16) return static_cast<uint8_t>(sample >> 8);
  const int max = (1 << bitDepth) - 1;
  // The mask drops bits above the depth, and the division spreads the rest over 0 to 255: at 2
  // bits max is 3, so sample 2 gives 2 * 255 / 3 = 170.
  return static_cast<uint8_t>((sample & max) * 255 / max);
}

}  // namespace

QB_DEFINE_GRAPHIC_CLASS(TPngImage, TGraphic, &TPngImage::CanLoadFromStream)

TPngImage::TPngImage() {
  FImage.OnChange = [this](TGraphic& g) { ImageChanged(g); };
}

// The handler captures this, and FDrawingCopy is destroyed before FImage, so a late notification
// from FImage would reach a dead member.
TPngImage::~TPngImage() { FImage.OnChange = nullptr; }

void TPngImage::ImageChanged(TGraphic&) {
  FDrawingCopy.reset();
  // While FLoading is set, FImage is already new but FData still describes the old picture, so
  // listeners must not be told yet. The method that set the flag calls Changed, or leaves it to
  // its caller, once both agree.
  if (!FLoading) Changed();
}

void TPngImage::Changed() {
  FDrawingCopy.reset();
  TGraphic::Changed();
}

// Const because drawing code works on a const picture; FDrawingCopy is mutable for this. The copy
// must not be null, and the returned reference lasts only until the next change of the picture.
TBitmap& TPngImage::KeepDrawingCopy(std::unique_ptr<TBitmap> copy) const {
  FDrawingCopy = std::move(copy);
  return *FDrawingCopy;
}

bool TPngImage::CanLoadFromStream(TStream& stream) {
  const int64_t pos = stream.Position();
  uint8_t sig[8] = {0};
  const int64_t got = stream.Read(sig, 8);
  // Puts the position back so that a following load starts at the signature. Fewer than 8 bytes
  // simply yield false.
  stream.SetPosition(pos);
  return got == 8 && IsPngSignature(sig, 8);
}

// Takes over `data` without announcing it: callers call Changed afterwards. FImage is filled
// first, so if that throws, FData keeps its old contents and FLoading is cleared again.
void TPngImage::Adopt(TPngData&& data) {
  FDrawingCopy.reset();
  FLoading = true;
  try {
    FImage.AssignDib(data.Image);
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
  // The pixels now live in FImage alone; a second copy in FData would go stale with the first
  // canvas or row write.
  data.Image = TDibImage{};
  FData = std::move(data);
}

TPngData TPngImage::Snapshot() const {
  TPngData copy = FData;
  copy.Image = FImage.ToDib();
  return copy;
}

void TPngImage::LoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  const int64_t remaining = stream.Size() - start;
  if (remaining <= 0) throw EPNGError("Invalid PNG image: the stream is empty");
  std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
  stream.ReadBuffer(bytes.data(), remaining);
  size_t consumed = 0;
  TPngData data = DecodePng(bytes.data(), bytes.size(), &consumed);
  // The whole rest of the stream was read above, so the position is moved back to just past IEND,
  // where data following the picture can be read. A decoding error throws before Adopt and leaves
  // the picture as it was.
  stream.SetPosition(start + static_cast<int64_t>(consumed));
  Adopt(std::move(data));
  Changed();
}

void TPngImage::SaveToStream(TStream& stream) { EncodePng(Snapshot(), stream); }

uint8_t* TPngImage::Scanline(int row) {
  FDrawingCopy.reset();
  return FImage.ScanLine(row);
}
const uint8_t* TPngImage::Scanline(int row) const { return FImage.ScanLine(row); }

uint8_t* TPngImage::AlphaScanline(int row) {
  FDrawingCopy.reset();
  // as_const picks the const overload; without it this method would call itself forever.
  return const_cast<uint8_t*>(std::as_const(*this).AlphaScanline(row));
}
const uint8_t* TPngImage::AlphaScanline(int row) const {
  if (FData.Alpha.empty() || row < 0 || row >= GetHeight()) return nullptr;
  return FData.Alpha.data() + static_cast<size_t>(row) * GetWidth();
}

TPNGTransparencyMode TPngImage::TransparencyMode() const {
  const int ct = ColorType();
  if (ct == COLOR_GRAYSCALEALPHA || ct == COLOR_RGBALPHA) return ptmPartial;
  if (FData.Transparency.empty()) return ptmNone;
  // For indexed images the tRNS bytes are alphas: {255, 0} is ptmBit, {255, 128} is ptmPartial.
  // For types 0 and 2 they are colour samples, so their values say nothing about partial
  // transparency.
  if (ct == COLOR_PALETTE) {
    for (uint8_t a : FData.Transparency)
      if (a != 0 && a != 255) return ptmPartial;
  }
  return ptmBit;
}

uint8_t TPngImage::PaletteAlpha(int index) const {
  return index >= 0 && static_cast<size_t>(index) < FData.Transparency.size() ? FData.Transparency[index] : 255;
}

TColor TPngImage::PaletteColor(int index) const {
  if (index < 0 || index >= PaletteCount()) return clNone;
  return ToTColor(FData.Palette[index]);
}

void TPngImage::SetPaletteColor(int index, TColor color) {
  if (index < 0 || index >= PaletteCount()) return;
  FDrawingCopy.reset();
  FData.Palette[index] = FromTColor(color);
  // The palette exists twice: FData.Palette is what PixelARGB and saving use, the colour table of
  // FImage is what drawing uses. Both must change together. Their lengths can differ, hence the
  // separate bounds check.
  std::vector<TPaletteEntry> table = FImage.ColorTable();
  if (static_cast<size_t>(index) < table.size()) table[index] = FData.Palette[index];
  FImage.SetColorTable(table);
}

TColor TPngImage::TransparentColor() const {
  const auto& t = FData.Transparency;
  switch (ColorType()) {
    case COLOR_GRAYSCALE:
      if (t.size() >= 2) {
        // tRNS stores each sample as two bytes, high byte first, whatever the bit depth.
        const uint8_t g = GreyLevel(static_cast<uint16_t>(t[0] << 8 | t[1]), BitDepth());
        return ToTColor(static_cast<uint32_t>(g) << 16 | g << 8 | g);
      }
      break;
    case COLOR_RGB:
      if (t.size() >= 6) {
        auto level = [&](int i) -> uint32_t {
          const uint16_t v = static_cast<uint16_t>(t[i] << 8 | t[i + 1]);
          // 16-bit samples are reduced to their high byte, as in the colour rows: 0x80FF gives
          // 0x80.
          return BitDepth() == 16 ? v >> 8 : v & 255;
        };
        return ToTColor(level(0) << 16 | level(2) << 8 | level(4));
      }
      break;
    case COLOR_PALETTE:
      for (size_t i = 0; i < t.size() && i < FData.Palette.size(); ++i)
        if (t[i] == 0) return ToTColor(FData.Palette[i]);
      break;
  }
  return clNone;
}

void TPngImage::SetTransparentColor(TColor color) {
  const int ct = ColorType();
  if (ct == COLOR_GRAYSCALEALPHA || ct == COLOR_RGBALPHA)
    throw EInvalidGraphicOperation("Cannot set a transparent colour on a PNG image with an alpha channel");
  if (GetEmpty()) return;
  const uint32_t rgb = FromTColor(color);
  auto& t = FData.Transparency;
  t.clear();
  if (ct == COLOR_PALETTE) {
    // The nearest entry stands in for a colour the palette lacks. Entries before it get 255, later
    // ones are opaque by being left out: index 2 gives {255, 255, 0}.
    const int index = NearestPaletteIndex(FData.Palette, rgb);
    t.assign(static_cast<size_t>(index) + 1, 255);
    t[index] = 0;
  } else if (ct == COLOR_GRAYSCALE) {
    const int max = BitDepth() == 16 ? 65535 : (1 << BitDepth()) - 1;
    // Weighted grey, rounded by the 50, then scaled to the depth, rounded by the 127. Pure red at
    // 4 bits: 255 * 30 + 50 = 7700, grey 77; (77 * 15 + 127) / 255 = 5, stored as 0, 5.
    const uint32_t grey = ((rgb >> 16 & 255) * 30 + (rgb >> 8 & 255) * 59 + (rgb & 255) * 11 + 50) / 100;
    const uint16_t v = static_cast<uint16_t>((grey * max + 127) / 255);
    t = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  } else {
    // Multiplying by 257 repeats the byte, 0x80 becoming 0x8080, so the high byte that
    // TransparentColor reads back is the colour that was set.
    const int scale = BitDepth() == 16 ? 257 : 1;
    for (int shift : {16, 8, 0}) {
      const uint16_t v = static_cast<uint16_t>(((rgb >> shift) & 255) * scale);
      t.push_back(static_cast<uint8_t>(v >> 8));
      t.push_back(static_cast<uint8_t>(v));
    }
  }
  Changed();
}

bool TPngImage::GetTransparent() const { return TransparencyMode() != ptmNone || TGraphic::GetTransparent(); }

// Reads the colour from FImage and the alpha from the alpha plane, the palette's tRNS bytes or the
// tRNS colour, whichever applies. x is not checked here and must lie inside the row.
uint32_t TPngImage::PixelARGB(int x, int y) const {
  const uint8_t* row = FImage.ScanLine(y);
  uint32_t rgb = 0;
  uint32_t alpha = 255;
  const int ct = ColorType();
  if (ct == COLOR_RGB || ct == COLOR_RGBALPHA) {
    rgb = static_cast<uint32_t>(row[3 * x + 2]) << 16 | row[3 * x + 1] << 8 | row[3 * x];
  } else {
    const int bits = PngDibBitCount(ct, BitDepth());
    // Leftmost pixel sits in the highest bits. At 1 bit, x = 10 is byte 1 shifted right by 5; at 4
    // bits, x = 3 is the low half of byte 1.
    const int index = bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1
                      : bits == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4)
                                  : row[x];
    if (ct == COLOR_PALETTE) {
      rgb = static_cast<size_t>(index) < FData.Palette.size() ? FData.Palette[index] : 0;
      alpha = PaletteAlpha(index);
    } else {
      // Scales by the PNG depth, not the row's width in bits: a 2-bit image sits in 4-bit indices
      // but its levels still run 0 to 3, so index 2 is 170. Type 4 and 16-bit images have 8-bit
      // rows.
      const int depth = ct == COLOR_GRAYSCALEALPHA || BitDepth() >= 8 ? 8 : BitDepth();
      const uint32_t g = static_cast<uint32_t>(index * 255 / ((1 << depth) - 1));
      rgb = g << 16 | g << 8 | g;
    }
  }
  if (!FData.Alpha.empty()) {
    alpha = FData.Alpha[static_cast<size_t>(y) * GetWidth() + x];
  } else if ((ct == COLOR_GRAYSCALE || ct == COLOR_RGB) && !FData.Transparency.empty()) {
    if (rgb == FromTColor(TransparentColor())) alpha = 0;
  }
  return alpha << 24 | rgb;
}

void TPngImage::CreateBlank(int colorType, int bitDepth, int width, int height) {
  if (!ValidDepth(colorType, bitDepth))
    throw EPNGError(Format("Invalid PNG image: bit depth %d is not allowed with colour type %d", bitDepth, colorType));
  const int channels = ChannelCount(colorType);
  const bool hasAlpha = colorType == COLOR_GRAYSCALEALPHA || colorType == COLOR_RGBALPHA;
  // Counts the side planes too, before anything is allocated: 16-bit type 6 needs 1 alpha byte and
  // 4 low bytes per pixel besides its 24-bit row.
  CheckPixelMemory(width, height, PngDibBitCount(colorType, bitDepth), "Invalid PNG image",
                   (hasAlpha ? 1 : 0) + (bitDepth == 16 ? channels : 0));
  TPngData data;
  data.Header = TPngHeader{width, height, bitDepth, colorType, 0};
  const int bits = PngDibBitCount(colorType, bitDepth);
  data.Image.Allocate(width, height, bits, "Invalid PNG image");
  if (colorType == COLOR_PALETTE) {
    std::vector<TPaletteEntry> pal = DefaultPalette(bits);
    // PLTE may hold no more entries than the PNG depth can index, so a 2-bit image keeps 4
    // although its rows are 4 bits wide. The DIB's own table keeps its length and only its start
    // is overwritten.
    pal.resize(size_t{1} << bitDepth);
    data.Palette = pal;
    std::copy(pal.begin(), pal.end(), data.Image.Palette.begin());
  } else if (colorType == COLOR_GRAYSCALE || colorType == COLOR_GRAYSCALEALPHA) {
    data.Image.Palette = PngGreyPalette(colorType == COLOR_GRAYSCALEALPHA ? 8 : bitDepth);
  }
  if (hasAlpha) data.Alpha.assign(static_cast<size_t>(width) * height, 0);
  if (bitDepth == 16) data.Extra.assign(static_cast<size_t>(width) * height * channels, 0);
  Adopt(std::move(data));
  Changed();
}

void TPngImage::CreateAlpha() {
  const int ct = ColorType();
  if (GetEmpty() || ct == COLOR_GRAYSCALEALPHA || ct == COLOR_RGBALPHA) return;
  if (ct == COLOR_PALETTE) {
    // Existing alphas stay, and entries the chunk did not cover become explicit 255s.
    FData.Transparency.resize(FData.Palette.size(), 255);
    Changed();
    return;
  }
  // Builds the new picture in a copy, because PixelARGB below must still see the old colour type,
  // depth and tRNS colour.
  TPngData data = Snapshot();
  const int w = GetWidth(), h = GetHeight();
  data.Alpha.assign(static_cast<size_t>(w) * h, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) data.Alpha[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(PixelARGB(x, y) >> 24);
  // The alpha plane now carries this information, and PNG forbids tRNS beside an alpha channel.
  data.Transparency.clear();
  const int oldChannels = ChannelCount(ct);
  if (ct == COLOR_GRAYSCALE) {
    // Grey with alpha keeps 8 or 16 bits: low depths become 8-bit levels.
    data.Header.ColorType = COLOR_GRAYSCALEALPHA;
    if (data.Header.BitDepth < 8) {
      TDibImage grey;
      grey.Allocate(w, h, 8, "Invalid PNG image");
      grey.Palette = PngGreyPalette(8);
      // The three colour bytes of a grey pixel are equal, so the lowest one is its level, already
      // scaled to 0 to 255.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grey.Row(y)[x] = static_cast<uint8_t>(PixelARGB(x, y) & 255);
      data.Image = std::move(grey);
      data.Header.BitDepth = 8;
    }
  } else {
    data.Header.ColorType = COLOR_RGBALPHA;
  }
  if (data.Header.BitDepth == 16) {
    // Each pixel's low bytes move apart to make room for the alpha's, which keeps the prefilled
    // 255. For RGB, pixel 2 moves from bytes 6 to 8 to bytes 8 to 10, and byte 11 is its alpha.
    std::vector<uint8_t> extra(static_cast<size_t>(w) * h * (oldChannels + 1), 255);
    for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p)
      std::memcpy(&extra[p * (oldChannels + 1)], &FData.Extra[p * oldChannels], oldChannels);
    data.Extra = std::move(extra);
  }
  Adopt(std::move(data));
  Changed();
}

void TPngImage::RemoveTransparency() {
  const int ct = ColorType();
  if (ct != COLOR_GRAYSCALEALPHA && ct != COLOR_RGBALPHA) {
    if (FData.Transparency.empty()) return;
    FData.Transparency.clear();
    Changed();
    return;
  }
  const int channels = ChannelCount(ct);
  if (BitDepth() == 16) {
    std::vector<uint8_t> extra;
    const size_t n = static_cast<size_t>(GetWidth()) * GetHeight();
    extra.reserve(n * (channels - 1));
    // Alpha is the last sample, so copying all but the last byte of each pixel leaves the colour's
    // low bytes.
    for (size_t p = 0; p < n; ++p)
      extra.insert(extra.end(), FData.Extra.begin() + p * channels, FData.Extra.begin() + p * channels + channels - 1);
    FData.Extra = std::move(extra);
  }
  FData.Alpha.clear();
  // The colour rows need no conversion: types 4 and 0 at 8 or 16 bits share one layout, as do 6
  // and 2.
  FData.Header.ColorType = ct == COLOR_GRAYSCALEALPHA ? COLOR_GRAYSCALE : COLOR_RGB;
  Changed();
}

TCanvas& TPngImage::Canvas() {
  // Dropped on handing out the canvas; later drawing reports through FImage.OnChange, which drops
  // it again.
  FDrawingCopy.reset();
  return FImage.Canvas();
}

void TPngImage::SetSize(int width, int height) {
  if (width == GetWidth() && height == GetHeight()) return;
  if (GetEmpty()) {
    CreateBlank(ColorType(), BitDepth(), width, height);
    return;
  }
  const int ow = GetWidth(), oh = GetHeight();
  const int channels = ChannelCount(ColorType());
  CheckPixelMemory(width, height, PngDibBitCount(ColorType(), BitDepth()), "Invalid PNG image");
  // Holds back the notification from FImage until the planes and header below have the new size as
  // well.
  FLoading = true;
  FImage.SetSize(width, height);
  FLoading = false;
  auto resize = [&](std::vector<uint8_t>& plane, int per) {
    if (plane.empty()) return;
    // A new width shifts every row after the first, so rows are copied one by one: going from 4 to
    // 6 pixels, alpha row 1 moves from offset 4 to 6. The top left part survives and added pixels
    // are 0.
    std::vector<uint8_t> fresh(static_cast<size_t>(width) * height * per, 0);
    for (int y = 0; y < std::min(oh, height); ++y)
      std::memcpy(&fresh[static_cast<size_t>(y) * width * per], &plane[static_cast<size_t>(y) * ow * per],
                  static_cast<size_t>(std::min(ow, width)) * per);
    plane = std::move(fresh);
  };
  resize(FData.Alpha, 1);
  resize(FData.Extra, channels);
  FData.Header.Width = width;
  FData.Header.Height = height;
  Changed();
}

void TPngImage::Assign(const TPersistent& source) {
  if (&source == this) return;
  const auto* graphic = dynamic_cast<const TGraphic*>(&source);
  if (graphic && graphic->Is<TPngImage>()) {
    const auto& src = static_cast<const TPngImage&>(source);
    Adopt(src.Snapshot());
    Changed();
    return;
  }
  if (!graphic || !graphic->Is<TBitmap>()) {
    TPersistent::Assign(source);
    return;
  }
  const auto& bmp = static_cast<const TBitmap&>(source);
  TDibImage dib = bmp.ToDib();
  TPngData data;
  const int w = bmp.Width(), h = bmp.Height();
  if (bmp.Empty()) {
    data.Header = TPngHeader{0, 0, 8, COLOR_RGB, 0};
    Adopt(std::move(data));
    Changed();
    return;
  }
  if (dib.BitCount <= 8) {
    // DIB depths 1, 4 and 8 are all legal for colour type 3, so the indices are taken over
    // unchanged.
    data.Header = TPngHeader{w, h, dib.BitCount, COLOR_PALETTE, 0};
    data.Palette = dib.Palette;
    data.Image = std::move(dib);
  } else {
    const bool alpha = dib.BitCount == 32 && dib.AlphaFormat != afIgnored;
    data.Header = TPngHeader{w, h, 8, alpha ? COLOR_RGBALPHA : COLOR_RGB, 0};
    data.Image = ConvertDib(dib, 24);
    if (alpha) {
      // Straight colours: premultiplied ones are divided back by their alpha.
      data.Alpha.resize(static_cast<size_t>(w) * h);
      // Overwrites the converted rows, since only PixelARGB of the source yields colour and alpha
      // that belong together.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t c = dib.PixelARGB(x, y);
          uint8_t* d = data.Image.Row(y) + 3 * x;
          d[0] = c & 255;
          d[1] = (c >> 8) & 255;
          d[2] = (c >> 16) & 255;
          data.Alpha[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(c >> 24);
        }
    }
  }
  Adopt(std::move(data));
  // Must follow Adopt, because SetTransparentColor works on the adopted header and palette. It
  // raises for images with alpha, hence the test.
  if (bmp.Transparent() && ColorType() != COLOR_RGBALPHA) SetTransparentColor(bmp.TransparentColor());
  Changed();
}

void TPngImage::AssignTo(TPersistent& dest) const {
  auto* graphic = dynamic_cast<TGraphic*>(&dest);
  if (!graphic || !graphic->Is<TBitmap>()) {
    TGraphic::AssignTo(dest);
    return;
  }
  auto& bmp = static_cast<TBitmap&>(dest);
  const TPNGTransparencyMode mode = TransparencyMode();
  // Without partial alpha the rows can be handed over as they are, keeping their pixel format.
  if (mode != ptmPartial) {
    bmp.Assign(FImage);
    bmp.SetTransparent(mode == ptmBit);
    if (mode == ptmBit) bmp.SetTransparentColor(TransparentColor());
    return;
  }
  TDibImage out;
  if (!GetEmpty()) {
    out.Allocate(GetWidth(), GetHeight(), 32, "Invalid PNG image");
    for (int y = 0; y < GetHeight(); ++y) {
      uint8_t* d = out.Row(y);
      for (int x = 0; x < GetWidth(); ++x, d += 4) {
        const uint32_t c = PixelARGB(x, y);
        const uint32_t a = c >> 24;
        d[0] = PremultiplyChannel(c & 255, a);
        d[1] = PremultiplyChannel((c >> 8) & 255, a);
        d[2] = PremultiplyChannel((c >> 16) & 255, a);
        d[3] = static_cast<uint8_t>(a);
      }
    }
  }
  // Set outside the block so that an empty picture also yields a 32-bit premultiplied bitmap.
  out.BitCount = 32;
  out.AlphaFormat = afPremultiplied;
  bmp.AssignDib(out);
}

// Opaque pictures are stretched straight from FImage; others are converted pixel by pixel on each
// call. FDrawingCopy is not used here, it serves the code that put it there.
void TPngImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (GetEmpty()) return;
  const TPNGTransparencyMode mode = TransparencyMode();
  if (mode == ptmNone) {
    canvas.StretchDraw(rect, FImage);
    return;
  }
  TAlphaSource source(GetWidth(), GetHeight());
  for (int y = 0; y < GetHeight(); ++y)
    for (int x = 0; x < GetWidth(); ++x) {
      const uint32_t c = PixelARGB(x, y);
      source.SetStraight(x, y, c & 255, (c >> 8) & 255, (c >> 16) & 255, static_cast<uint8_t>(c >> 24));
    }
  source.BlendOnto(canvas.Handle(), rect, mode == ptmBit);
}

}  // namespace qb
