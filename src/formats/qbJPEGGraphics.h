// JPEG pictures in the format registry: TkqJPEGPictureFormat and its canvas
// helper, which paints on a decoded bitmap and compresses it back into the
// image (at the image's quality) when released.
#pragma once

#include <memory>

#include "formats/qbPictureGraphics.h"
#include "platform/vcl/JpegImage.h"

namespace qb {

class TkqJPEGPictureFormat : public TkqCustomGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqJPEGPictureFormat)
public:
  TkqGraphicFormatCaps GetFormatCapabilities() const override;
  TkqGraphicCanvasHelperClass GetCanvasHelperClass() const override;
  // Assigns the source; what the JPEG class cannot take directly (and what
  // assigns nothing) goes through the registry's bitmap conversion.
  std::unique_ptr<TGraphic> ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                        int DestQuality) const override;
  std::unique_ptr<TGraphic> CreateNew(int Width, int Height, TPixelFormat PixelFormat, bool Transparent,
                                      int Quality) const override;
  void Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TkqGraphicQuality Quality) const override;
  TGraphicClass GetGraphicClass() const override;
  std::string GetGraphicMime() const override { return "image/jpeg"; }
  std::string GetGraphicName() const override { return "JPG"; }
  std::string GetGraphicExt() const override { return ".jpg"; }
  int GetGraphicConst() const override { return 4; }
  TkqGraphicProps GetGraphicProps(TGraphic& Graphic) const override;
  bool IsSupportedFormat(TStream& Stream) const override;
};

class TkqJPEGCanvasHelper : public TkqGraphicCanvasHelper {
public:
  using TkqGraphicCanvasHelper::TkqGraphicCanvasHelper;
  ~TkqJPEGCanvasHelper() override { ReleaseQuietly(); }
  static TkqGraphicCanvasHelperClass StaticClass() noexcept;
  std::string_view ClassName() const noexcept override { return "TkqJPEGCanvasHelper"; }
  TCanvas& GetCanvas() override;

protected:
  void ReleaseCanvas() override;

private:
  std::unique_ptr<TBitmap> FBitmap;
};

void qbJPEGGraphicsInitialize();
void qbJPEGGraphicsFinalize();

}  // namespace qb
