/*
 * Keeps a picture in two forms, the compressed bytes in FData and a decoded bitmap in FBitmap, and
 * makes one from the other when it is asked for. Decode goes from bytes to bitmap, Compress from
 * bitmap to bytes. Loading decodes at once, while drawing and copying to a TBitmap go through
 * Bitmap(), which decodes only if no bitmap is held. Changing the grey settings first secures the
 * bytes and then drops the bitmap, so that it is decoded again.
 */
#include "platform/vcl/JpegImage.h"

namespace qb {

QB_DEFINE_GRAPHIC_CLASS(TJPEGImage, TGraphic, &TJPEGImage::CanLoadFromStream)

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

bool TJPEGImage::CanLoadFromStream(TStream& stream) {
  const int64_t pos = stream.Position();
  uint8_t sig[2] = {0, 0};
  const int64_t got = stream.Read(sig, 2);
  // The position is put back so that the loader chosen afterwards sees the stream from the same
  // place.
  stream.SetPosition(pos);
  return got == 2 && IsJpegSignature(sig, 2);
}

// Members are assigned only after decoding and conversion have succeeded, so an exception leaves
// size, warnings and bitmap as they were. LoadFromStream relies on this when it restores the rest.
void TJPEGImage::Decode() {
  const TJpegSamples samples =
      DecodeJpegSamples(FData.data(), FData.size(), FGrayscale || FPixelFormat == jf8Bit);
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->AssignDib(JpegSamplesToDib(samples));
  FWarnings = samples.Warnings;
  FWidth = samples.Width;
  FHeight = samples.Height;
  FBitmap = std::move(bitmap);
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  const int64_t remaining = stream.Size() - stream.Position();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(remaining, 0)));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), remaining);
  // The old bytes and bitmap are set aside only after the stream has been read, so a read error
  // changes nothing. An empty stream still reaches Decode, which raises, and the old picture comes
  // back.
  std::vector<uint8_t> old = std::move(FData);
  std::unique_ptr<TBitmap> oldBitmap = std::move(FBitmap);
  FData = std::move(bytes);
  try {
    Decode();
  } catch (...) {
    FData = std::move(old);
    FBitmap = std::move(oldBitmap);
    throw;
  }
  Changed();
}

void TJPEGImage::SaveToStream(TStream& stream) {
  JPEGNeeded();
  if (!FData.empty()) stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

// The encoder writes to a memory stream first, so FData keeps its old content if encoding fails.
// FBitmap is left to the caller.
void TJPEGImage::Compress(const TBitmap& bitmap) {
  TMemoryStream out;
  EncodeJpeg(bitmap.ToDib(), FQuality, FGrayscale || FPixelFormat == jf8Bit, FProgressive, out);
  FData.assign(out.Memory(), out.Memory() + out.Size());
  FWidth = bitmap.Width();
  FHeight = bitmap.Height();
}

// Existing bytes take precedence, so a loaded file is saved byte for byte and not compressed a
// second time.
void TJPEGImage::JPEGNeeded() {
  if (FData.empty() && FBitmap && !FBitmap->Empty()) Compress(*FBitmap);
}

TBitmap& TJPEGImage::Bitmap() {
  if (!FBitmap) {
    if (FData.empty())
      FBitmap = std::make_unique<TBitmap>();
    else
      Decode();
  }
  return *FBitmap;
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat format) {
  if (format == FPixelFormat) return;
  // Must run before the format changes: a picture that exists only as a bitmap is then compressed
  // under the old setting, so its colours are still there if the format is switched back.
  JPEGNeeded();
  FPixelFormat = format;
  if (!FData.empty()) FBitmap.reset();  // decoded again in the new format
  Changed();
}

void TJPEGImage::SetGrayscale(bool value) {
  if (value == FGrayscale) return;
  JPEGNeeded();
  FGrayscale = value;
  if (!FData.empty()) FBitmap.reset();
  Changed();
}

void TJPEGImage::Assign(const TPersistent& source) {
  if (&source == this) return;
  const auto* graphic = dynamic_cast<const TGraphic*>(&source);
  if (graphic && graphic->Is<TJPEGImage>()) {
    const auto& src = static_cast<const TJPEGImage&>(source);
    FData = src.FData;
    FBitmap = src.FBitmap ? std::make_unique<TBitmap>() : nullptr;
    if (FBitmap) FBitmap->Assign(*src.FBitmap);
    FWidth = src.FWidth;
    FHeight = src.FHeight;
    FQuality = src.FQuality;
    FPixelFormat = src.FPixelFormat;
    FGrayscale = src.FGrayscale;
    FProgressive = src.FProgressive;
    Changed();
    return;
  }
  if (graphic && graphic->Is<TBitmap>()) {
    const auto& bmp = static_cast<const TBitmap&>(source);
    if (bmp.Empty()) {
      FData.clear();
      FBitmap.reset();
      FWidth = FHeight = 0;
    } else {
      // The source may be this image's own Bitmap(), so it is compressed before FBitmap is reset
      // and not used afterwards. The next Bitmap() call decodes the new bytes and thus shows the
      // compression losses.
      Compress(bmp);
      FBitmap.reset();
    }
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TJPEGImage::AssignTo(TPersistent& dest) const {
  auto* graphic = dynamic_cast<TGraphic*>(&dest);
  if (graphic && graphic->Is<TBitmap>()) {
    // Decoding on demand fills in FBitmap, hence the const_cast in a const method.
    dest.Assign(const_cast<TJPEGImage*>(this)->Bitmap());
    return;
  }
  TGraphic::AssignTo(dest);
}

void TJPEGImage::ReadData(TStream& stream) {
  const std::vector<uint8_t> bytes = ReadCountedData(stream);
  TReadOnlyMemoryStream data(bytes.data(), static_cast<int64_t>(bytes.size()));
  LoadFromStream(data);
}

void TJPEGImage::WriteData(TStream& stream) {
  JPEGNeeded();
  WriteCountedData(stream, FData.data(), FData.size());
}

void TJPEGImage::SetWidthValue(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeightValue(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
  TBitmap& bitmap = Bitmap();
  if (!bitmap.Empty()) canvas.StretchDraw(rect, bitmap);
}

}  // namespace qb
