// GIF pictures in the format registry: TkqGIFGraphicFormat serves
// TkqGIFGraphic. A transparent GIF is drawn with its key colour as mask;
// converting one to a bitmap draws its current frame (the GIF graphic itself
// assigns only into another GIF graphic).
#pragma once

#include "formats/qbPictureGraphics.h"
#include "gif/qbGIFGraphic.h"

namespace qb {

class TkqGIFGraphicFormat : public TkqCustomGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqGIFGraphicFormat)
public:
  // A bitmap of the picture's size holding its current frame; a transparent
  // GIF gives a transparent bitmap keyed on the GIF's key colour.
  std::unique_ptr<TGraphic> ConvertToBitmap(TGraphic& Graphic, TPixelFormat DestPixelFormat) const override;
  void Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TkqGraphicQuality Quality) const override;
  // Without a mask colour a transparent GIF is masked with its key colour,
  // so it keeps its transparency at every quality.
  void DrawTransparent(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TColor MaskColor,
                       TkqGraphicQuality Quality) const override;
  TGraphicClass GetGraphicClass() const override;
  std::string GetGraphicMime() const override { return "image/gif"; }
  std::string GetGraphicName() const override { return "GIF"; }
  std::string GetGraphicExt() const override { return ".gif"; }
  int GetGraphicConst() const override { return 7; }
  // "GIF87a" or "GIF89a", letters in either case.
  bool IsSupportedFormat(TStream& Stream) const override;
};

void qbGIFGraphicsInitialize();
void qbGIFGraphicsFinalize();

}  // namespace qb
