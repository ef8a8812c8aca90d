// Icon pictures in the format registry: TkqICOGraphicFormat loads, draws and
// converts icons to bitmaps; icons cannot be painted on or converted into.
#pragma once

#include "formats/qbPictureGraphics.h"
#include "platform/vcl/Icon.h"

namespace qb {

class TkqICOGraphicFormat : public TkqCustomGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqICOGraphicFormat)
public:
  // The icon stretched onto a new bitmap of its size (not filled first: a
  // new bitmap is black, alpha 0).
  std::unique_ptr<TGraphic> ConvertToBitmap(TGraphic& Graphic, TPixelFormat DestPixelFormat) const override;
  std::unique_ptr<TGraphic> CreateNew(int Width, int Height, TPixelFormat PixelFormat, bool Transparent,
                                      int Quality) const override;
  // Icons carry alpha (their AND mask or their 32-bit entries): without a
  // mask colour they are blended where the device can and drawn through
  // their alpha mask where it cannot, at every quality but gqFast.
  void DrawTransparent(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TColor MaskColor,
                       TkqGraphicQuality Quality) const override;
  std::unique_ptr<TBitmap> GetAlphaBitmap(TGraphic& Graphic) const override;
  bool HasAlphaChanel(TGraphic& Graphic) const override;
  TGraphicClass GetGraphicClass() const override;
  std::string GetGraphicMime() const override { return "image/vnd.microsoft.icon"; }
  std::string GetGraphicName() const override { return "ICO"; }
  std::string GetGraphicExt() const override { return ".ico"; }
  int GetGraphicConst() const override { return 3; }
  // The first word is 0 and the second 0 or 1.
  bool IsSupportedFormat(TStream& Stream) const override;
};

void qbICOGraphicsInitialize();
void qbICOGraphicsFinalize();

}  // namespace qb
