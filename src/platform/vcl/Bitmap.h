// TBitmap: a picture held in a DIB section of the GDI stand-in (stored
// bottom-up, as the platform creates them), with its own canvas, pixel formats
// from 1 to 32 bits, an alpha format for 32-bit pixels, key-colour
// transparency, and BMP reading and writing (BmpCodec).
#pragma once

#include <memory>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/DibImage.h"
#include "platform/vcl/Graphics.h"

namespace qb {

class TBitmapCanvas;

class TBitmap : public TGraphic {
  QB_GRAPHIC_CLASS(TBitmap)

public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;

  // A TBitmap source is copied with its pixels, format, palette and
  // transparency settings; other sources assign themselves (AssignTo).
  void Assign(const TPersistent& source) override;

  // Reads a BMP file from the stream's position and leaves the position just
  // past its pixel data. Bad data raises EInvalidGraphic.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // True when at least 2 bytes remain and they are "BM" (position kept).
  static bool CanLoadFromStream(TStream& stream);

  void SetSize(int width, int height) override;

  // CF_BITMAP: the data is an HBITMAP. Loading copies its pixels (32-bit
  // sources stay 32-bit, others become 24-bit); saving hands over a copy of
  // this bitmap's DIB section, which the receiver deletes.
  void LoadFromClipboardFormat(uint16_t format, uintptr_t data, gdi::HPALETTE palette) override;
  void SaveToClipboardFormat(uint16_t& format, uintptr_t& data, gdi::HPALETTE& palette) override;
  // Gives up the DIB section to the caller (who deletes it); the bitmap is
  // empty afterwards.
  gdi::HBITMAP ReleaseHandle();

  TCanvas& Canvas();
  // The DIB section (null while the bitmap is empty).
  gdi::HBITMAP Handle() const { return FHandle; }

  TPixelFormat PixelFormat() const { return FPixelFormat; }
  // Converts the pixels to the new format (indexed formats get the nearest
  // colours of their default palette unless the source palette fits).
  void SetPixelFormat(TPixelFormat format);
  TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
  // Switching between afDefined and afPremultiplied multiplies or divides
  // the colour bytes of 32-bit pixels by their alpha.
  void SetAlphaFormat(TAlphaFormat format);

  // The row `row` (0 = top) of the DIB section; raises EInvalidGraphic
  // "Scan line index out of range" outside 0..Height-1.
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;

  // tmAuto: the colour of the bottom-left pixel; tmFixed: the colour set.
  TColor TransparentColor() const;
  // Setting a colour makes the mode tmFixed (clDefault makes it tmAuto).
  void SetTransparentColor(TColor color);
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode mode);

  bool Monochrome() const;
  void SetMonochrome(bool value);

  // A palette object made from the colour table of an indexed bitmap (owned
  // by the bitmap); null for other formats.
  gdi::HPALETTE Palette() override;
  // Replaces the colour table of an indexed bitmap by the palette's entries.
  void SetPalette(gdi::HPALETTE palette);
  // The colour table (RGBQUAD values packed as 0x00RRGGBB).
  std::vector<TPaletteEntry> ColorTable() const { return FColors; }
  void SetColorTable(const std::vector<TPaletteEntry>& colors);

  bool SupportsPartialTransparency() const override;

  // The pixels as a top-down DIB image, and back (the bitmap takes the
  // image's size, depth, palette and alpha format).
  TDibImage ToDib() const;
  void AssignDib(const TDibImage& image);
  // The pixels as straight 32-bit B, G, R, A rows (afDefined): the alpha of a
  // 32-bit bitmap with an alpha format; otherwise 255, or 0 where a
  // transparent bitmap shows its key colour (as the bitmap stores that colour).
  TDibImage StraightPixels() const;

protected:
  void Draw(TCanvas& canvas, const TRect& rect) override;
  bool GetEmpty() const override { return FWidth <= 0 || FHeight <= 0; }
  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  void SetWidthValue(int value) override { SetSize(value, FHeight); }
  void SetHeightValue(int value) override { SetSize(FWidth, value); }
  // "Data": a 32-bit byte count, then the BMP file.
  void ReadData(TStream& stream) override;
  void WriteData(TStream& stream) override;

private:
  friend class TBitmapCanvas;
  // Makes a new DIB section and frees the old one (the canvas lets go first).
  void NewImage(int width, int height, TPixelFormat format, const std::vector<TPaletteEntry>& colors);
  void FreeImage();
  void PushColorTable();
  int StoredBits() const { return PixelFormatBits(FPixelFormat); }
  size_t Stride() const;

  gdi::HBITMAP FHandle = nullptr;
  uint8_t* FBits = nullptr;
  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  TAlphaFormat FAlphaFormat = afIgnored;
  std::vector<TPaletteEntry> FColors;
  gdi::HPALETTE FPalette = nullptr;
  TColor FTransparentColor = clDefault;
  TTransparentMode FTransparentMode = tmAuto;
  std::unique_ptr<TBitmapCanvas> FCanvas;
};

// The default colour table of an indexed pixel format: black and white for
// 1 bit, the 16 VGA colours for 4 bits, and for 8 bits those 16 followed by a
// 6 x 6 x 6 colour cube and 24 greys.
std::vector<TPaletteEntry> DefaultPalette(int bitCount);
// The entry of `palette` nearest to the RGB colour 0x00RRGGBB.
int NearestPaletteIndex(const std::vector<TPaletteEntry>& palette, uint32_t rgb);
// `image` converted to `bitCount` bits (1, 4, 8, 16 with `is565`, 24, 32).
TDibImage ConvertDib(const TDibImage& image, int bitCount, bool is565 = false);

}  // namespace qb
