// GDI+ wrappers of images: decoded images, bitmaps and image attributes.
// Images are decoded when loaded; a stream is read from its current position
// and not kept.
#pragma once

#include "platform/gdiplus/GdiPlusFlat.h"
#include "render/qbGDIPOBJ_Base.h"

namespace qb {

class TGPImage : public TGdiplusBase {
public:
  explicit TGPImage(const char16_t* filename, bool useEmbeddedColorManagement = false);
  explicit TGPImage(IStream* stream, bool useEmbeddedColorManagement = false);
  ~TGPImage() override;

  static std::unique_ptr<TGPImage> FromFile(const char16_t* filename, bool useEmbeddedColorManagement = false);
  static std::unique_ptr<TGPImage> FromStream(IStream* stream, bool useEmbeddedColorManagement = false);

  std::unique_ptr<TGPImage> Clone() const;
  // Encodes with the encoder `clsidEncoder` (PNG and BMP are available).
  Status Save(const char16_t* filename, const gdiplus::CLSID& clsidEncoder,
              const EncoderParameters* encoderParams = nullptr) const;
  Status Save(IStream* stream, const gdiplus::CLSID& clsidEncoder,
              const EncoderParameters* encoderParams = nullptr) const;
  ImageType GetType() const;
  Status GetPhysicalDimension(TGPSizeF& size) const;
  Status GetBounds(TGPRectF& srcRect, Unit& srcUnit) const;
  unsigned GetWidth() const;
  unsigned GetHeight() const;
  REAL GetHorizontalResolution() const;
  REAL GetVerticalResolution() const;
  unsigned GetFlags() const;  // ImageFlags
  Status GetRawFormat(gdiplus::GUID& format) const;
  PixelFormat GetPixelFormat() const;
  int GetPaletteSize() const;  // bytes
  Status GetPalette(ColorPalette* palette, int size) const;
  Status SetPalette(const ColorPalette* palette);
  Status RotateFlip(RotateFlipType rotateFlipType);

protected:
  friend struct GdipAccess;
  TGPImage(gdiplus::GpImage* native, Status status);
  void SetNativeImage(gdiplus::GpImage* native) { nativeImage = native; }

  gdiplus::GpImage* nativeImage = nullptr;
};

class TGPBitmap : public TGPImage {
public:
  explicit TGPBitmap(const char16_t* filename, bool useEmbeddedColorManagement = false);
  explicit TGPBitmap(IStream* stream, bool useEmbeddedColorManagement = false);
  // The rows of `scan0` are copied; `stride` may be negative for bottom-up
  // rows. A null scan0 gives a new transparent black bitmap.
  TGPBitmap(int width, int height, int stride, PixelFormat format, uint8_t* scan0);
  TGPBitmap(int width, int height, PixelFormat format = PixelFormat32bppARGB);
  TGPBitmap(int width, int height, const TGPGraphics* target);
  TGPBitmap(gdiplus::HBITMAP hbm, gdiplus::HPALETTE hpal);

  static std::unique_ptr<TGPBitmap> FromFile(const char16_t* filename, bool useEmbeddedColorManagement = false);
  static std::unique_ptr<TGPBitmap> FromStream(IStream* stream, bool useEmbeddedColorManagement = false);
  static std::unique_ptr<TGPBitmap> FromHBITMAP(gdiplus::HBITMAP hbm, gdiplus::HPALETTE hpal);

  // A copy of the area in `format`.
  std::unique_ptr<TGPBitmap> Clone(const TGPRect& rect, PixelFormat format) const;
  std::unique_ptr<TGPBitmap> Clone(int x, int y, int width, int height, PixelFormat format) const;
  std::unique_ptr<TGPBitmap> Clone(const TGPRectF& rect, PixelFormat format) const;
  std::unique_ptr<TGPBitmap> Clone(REAL x, REAL y, REAL width, REAL height, PixelFormat format) const;

  // `flags` are ImageLockMode values; a write lock's pixels replace the area
  // at UnlockBits. Formats: 24bppRGB, 32bppRGB, 32bppARGB, 32bppPARGB.
  Status LockBits(const TGPRect& rect, unsigned flags, PixelFormat format, BitmapData& lockedBitmapData);
  Status UnlockBits(BitmapData& lockedBitmapData);
  Status GetPixel(int x, int y, ARGB& color) const;
  Status SetPixel(int x, int y, ARGB color);
  Status SetResolution(REAL xdpi, REAL ydpi);
  // A new GDI bitmap, composed over `colorBackground`; the caller deletes it.
  Status GetHBITMAP(ARGB colorBackground, gdiplus::HBITMAP& hbmReturn) const;

protected:
  friend struct GdipAccess;
  using TGPImage::TGPImage;
  gdiplus::GpBitmap* Native() const { return static_cast<gdiplus::GpBitmap*>(nativeImage); }
};

// Colour adjustments applied when images are drawn. Only the Default and
// Bitmap adjust types reach image drawing; settings of the others are kept.
class TGPImageAttributes : public TGdiplusBase {
public:
  TGPImageAttributes();
  ~TGPImageAttributes() override;

  std::unique_ptr<TGPImageAttributes> Clone() const;
  Status SetToIdentity(ColorAdjustType type = ColorAdjustTypeDefault);
  Status Reset(ColorAdjustType type = ColorAdjustTypeDefault);
  Status SetColorMatrix(const ColorMatrix& colorMatrix, ColorMatrixFlags mode = ColorMatrixFlagsDefault,
                        ColorAdjustType type = ColorAdjustTypeDefault);
  Status ClearColorMatrix(ColorAdjustType type = ColorAdjustTypeDefault);
  Status SetColorMatrices(const ColorMatrix& colorMatrix, const ColorMatrix& grayMatrix,
                          ColorMatrixFlags mode = ColorMatrixFlagsDefault,
                          ColorAdjustType type = ColorAdjustTypeDefault);
  Status ClearColorMatrices(ColorAdjustType type = ColorAdjustTypeDefault);
  Status SetThreshold(REAL threshold, ColorAdjustType type = ColorAdjustTypeDefault);
  Status ClearThreshold(ColorAdjustType type = ColorAdjustTypeDefault);
  Status SetGamma(REAL gamma, ColorAdjustType type = ColorAdjustTypeDefault);
  Status ClearGamma(ColorAdjustType type = ColorAdjustTypeDefault);
  Status SetNoOp(ColorAdjustType type = ColorAdjustTypeDefault);
  Status ClearNoOp(ColorAdjustType type = ColorAdjustTypeDefault);
  Status SetColorKey(ARGB colorLow, ARGB colorHigh, ColorAdjustType type = ColorAdjustTypeDefault);
  Status ClearColorKey(ColorAdjustType type = ColorAdjustTypeDefault);
  Status SetOutputChannel(ColorChannelFlags channelFlags, ColorAdjustType type = ColorAdjustTypeDefault);
  Status ClearOutputChannel(ColorAdjustType type = ColorAdjustTypeDefault);
  Status SetOutputChannelColorProfile(const char16_t* colorProfileFilename,
                                      ColorAdjustType type = ColorAdjustTypeDefault);
  Status ClearOutputChannelColorProfile(ColorAdjustType type = ColorAdjustTypeDefault);
  Status SetRemapTable(unsigned mapSize, const ColorMap* map, ColorAdjustType type = ColorAdjustTypeDefault);
  Status ClearRemapTable(ColorAdjustType type = ColorAdjustTypeDefault);
  Status SetBrushRemapTable(unsigned mapSize, const ColorMap* map);
  Status ClearBrushRemapTable();
  // How the image continues beyond its edges when it fills an area.
  Status SetWrapMode(WrapMode wrap, ARGB color = 0xFF000000, bool clamp = false);
  Status GetAdjustedPalette(ColorPalette* colorPalette, ColorAdjustType colorAdjustType) const;

protected:
  friend struct GdipAccess;
  TGPImageAttributes(gdiplus::GpImageAttributes* native, Status status);
  void SetNativeImageAttr(gdiplus::GpImageAttributes* native) { nativeImageAttr = native; }

  gdiplus::GpImageAttributes* nativeImageAttr = nullptr;
};

}  // namespace qb
