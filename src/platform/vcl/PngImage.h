// TPngImage: a PNG picture (colour types 0, 2, 3, 4, 6 at bit depths 1 to 16)
// whose colour rows live in a TBitmap (so the picture has a canvas) and whose
// alpha, when the colour type has one, is a separate plane of one byte per
// pixel. Decoding and encoding go through libpng (PngCodec).
//
// Row layout (Scanline): palette indices for colour type 3 and grey levels for
// types 0 and 4, packed at 1, 4 or 8 bits (2-bit images widened to 4 bits,
// 16-bit samples as their high byte); B, G, R bytes for types 2 and 6.
#pragma once

#include <memory>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/PngCodec.h"

namespace qb {

enum class TPNGTransparencyMode : uint8_t { ptmNone, ptmBit, ptmPartial };
using enum TPNGTransparencyMode;

class TPngImage : public TGraphic {
  QB_GRAPHIC_CLASS(TPngImage)

public:
  TPngImage();
  ~TPngImage() override;

  // From a TPngImage: a copy. From a TBitmap: 1/4/8-bit bitmaps become
  // indexed images with their palette; a 32-bit bitmap with defined or
  // premultiplied alpha becomes truecolour with alpha (premultiplied colours
  // divided back); everything else truecolour, with the key colour as tRNS
  // when the bitmap is transparent. Other sources assign themselves.
  void Assign(const TPersistent& source) override;
  // To a TBitmap: without transparency the colour rows (same pixel format and
  // palette); with one transparent colour the same plus Transparent and the
  // key colour; with partial transparency a 32-bit premultiplied bitmap.
  void AssignTo(TPersistent& dest) const override;

  // Decodes from the stream's position (left just past IEND); errors raise
  // EPNGError naming what libpng found wrong.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  static bool CanLoadFromStream(TStream& stream);

  const TPngHeader& Header() const { return FData.Header; }
  int ColorType() const { return FData.Header.ColorType; }
  int BitDepth() const { return FData.Header.BitDepth; }

  // Row `row` (0 = top) of the colour data; EInvalidGraphic outside the image.
  // The writable forms of the row, alpha-row and canvas accessors count as a
  // change of the picture for its drawing copy (below): write pixels through
  // a pointer asked for after the last draw.
  uint8_t* Scanline(int row);
  const uint8_t* Scanline(int row) const;
  // Row `row` of the alpha plane, or null when the image has no alpha channel.
  uint8_t* AlphaScanline(int row);
  const uint8_t* AlphaScanline(int row) const;

  TPNGTransparencyMode TransparencyMode() const;
  // Types 0 and 2 with tRNS: that colour; type 3 with one transparent colour:
  // the first fully transparent palette entry; clNone otherwise.
  TColor TransparentColor() const;
  // Makes `color` the one transparent colour (a tRNS chunk). Raises
  // EInvalidGraphicOperation on images with an alpha channel.
  void SetTransparentColor(TColor color);

  // Palette (PLTE) entries as colours, and the transparency chunk's bytes
  // (for type 3: one alpha byte per leading palette entry).
  int PaletteCount() const { return static_cast<int>(FData.Palette.size()); }
  TColor PaletteColor(int index) const;
  void SetPaletteColor(int index, TColor color);
  bool HasTransparencyChunk() const { return !FData.Transparency.empty(); }
  const std::vector<uint8_t>& TransparencyChunk() const { return FData.Transparency; }
  // Alpha of palette entry `index` (255 when the chunk does not cover it).
  uint8_t PaletteAlpha(int index) const;

  // Replaces the image by a blank one (black, alpha 0, index 0). Raises
  // EPNGError for a colour type and bit depth PNG does not allow.
  void CreateBlank(int colorType, int bitDepth, int width, int height);
  // Adds an alpha channel: 0 becomes 4, 2 becomes 6 (alpha 255, 0 where a
  // tRNS colour showed); an indexed image gets a full tRNS chunk.
  void CreateAlpha();
  // Drops the alpha channel (4 becomes 0, 6 becomes 2) and any tRNS chunk.
  void RemoveTransparency();

  // The canvas of the colour rows.
  TCanvas& Canvas();
  // Straight 0xAARRGGBB colour of a pixel.
  uint32_t PixelARGB(int x, int y) const;
  // The colour rows as a bitmap (owned by the image).
  const TBitmap& ImageBitmap() const { return FImage; }

  // A bitmap made from the picture by the code that draws it (the PNG
  // descriptor keeps its premultiplied 32-bit copy here), so that drawing the
  // same picture again does not convert every pixel again. The image owns it
  // and drops it on every change and every writable access to its rows, alpha
  // rows, palette or canvas. Null when there is none.
  TBitmap* DrawingCopy() const { return FDrawingCopy.get(); }
  TBitmap& KeepDrawingCopy(std::unique_ptr<TBitmap> copy) const;

  bool SupportsPartialTransparency() const override { return true; }
  void SetSize(int width, int height) override;

protected:
  void Draw(TCanvas& canvas, const TRect& rect) override;
  bool GetEmpty() const override { return FData.Header.Width <= 0 || FData.Header.Height <= 0; }
  int GetWidth() const override { return FData.Header.Width; }
  int GetHeight() const override { return FData.Header.Height; }
  void SetWidthValue(int value) override { SetSize(value, GetHeight()); }
  void SetHeightValue(int value) override { SetSize(GetWidth(), value); }
  bool GetTransparent() const override;
  void Changed() override;

private:
  void Adopt(TPngData&& data);
  TPngData Snapshot() const;
  void ImageChanged(TGraphic&);

  TPngData FData;  // everything but the colour rows (FData.Image stays empty)
  TBitmap FImage;
  bool FLoading = false;
  mutable std::unique_ptr<TBitmap> FDrawingCopy;
};

}  // namespace qb
