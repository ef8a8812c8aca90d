// TJPEGImage: a JPEG picture kept as its compressed bytes, with a bitmap
// decoded on demand for drawing and for assignment to a TBitmap. Assigning a
// bitmap compresses it at the image's quality. Decoding is libjpeg-turbo's
// (JpegCodec): CMYK and YCCK files come out as RGB.
#pragma once

#include <memory>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/JpegCodec.h"

namespace qb {

enum class TJPEGPixelFormat : uint8_t { jf24Bit, jf8Bit };
using enum TJPEGPixelFormat;

class TJPEGImage : public TGraphic {
  QB_GRAPHIC_CLASS(TJPEGImage)

public:
  TJPEGImage();
  ~TJPEGImage() override;

  // From a TJPEGImage: a copy of its bytes and settings. From a TBitmap: the
  // bitmap compressed at CompressionQuality (grey when Grayscale or jf8Bit).
  // Other sources assign themselves, which for most raises EConvertError.
  void Assign(const TPersistent& source) override;
  // To a TBitmap: the decoded picture (24-bit, or 8-bit grey).
  void AssignTo(TPersistent& dest) const override;

  // Reads every byte from the position to the end of the stream and decodes
  // them once to check them; bad data raises EJPEGError naming what is wrong.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  static bool CanLoadFromStream(TStream& stream);

  // 1..100; used when a bitmap is compressed (90 by default).
  int CompressionQuality() const { return FQuality; }
  void SetCompressionQuality(int quality) { FQuality = std::clamp(quality, 1, 100); }
  TJPEGPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TJPEGPixelFormat format);
  // Decode (and compress) in grey.
  bool Grayscale() const { return FGrayscale; }
  void SetGrayscale(bool value);
  bool ProgressiveEncoding() const { return FProgressive; }
  void SetProgressiveEncoding(bool value) { FProgressive = value; }

  // The decoded picture, made on first use (owned by the image).
  TBitmap& Bitmap();
  // Makes sure the compressed bytes exist (compressing the bitmap if needed).
  void JPEGNeeded();
  // Makes sure the decoded bitmap exists.
  void DIBNeeded() { Bitmap(); }
  // Corrupt-data warnings of the last decoding.
  int DecodeWarnings() const { return FWarnings; }
  const std::vector<uint8_t>& Data() const { return FData; }

protected:
  void Draw(TCanvas& canvas, const TRect& rect) override;
  // The decoded bitmap, when there is one, has the picture's size (it may
  // have been painted on before any bytes exist).
  bool GetEmpty() const override { return FData.empty() && (!FBitmap || FBitmap->Empty()); }
  int GetWidth() const override { return FBitmap ? FBitmap->Width() : FWidth; }
  int GetHeight() const override { return FBitmap ? FBitmap->Height() : FHeight; }
  // The size of a JPEG picture cannot be changed: EInvalidGraphicOperation.
  void SetWidthValue(int value) override;
  void SetHeightValue(int value) override;
  // "Data": a 32-bit byte count, then the JPEG stream.
  void ReadData(TStream& stream) override;
  void WriteData(TStream& stream) override;

private:
  void Decode();
  void Compress(const TBitmap& bitmap);

  std::vector<uint8_t> FData;
  std::unique_ptr<TBitmap> FBitmap;
  int FWidth = 0;
  int FHeight = 0;
  int FQuality = 90;
  TJPEGPixelFormat FPixelFormat = jf24Bit;
  bool FGrayscale = false;
  bool FProgressive = false;
  int FWarnings = 0;
};

}  // namespace qb
