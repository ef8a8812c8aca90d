// SVG pictures in the format registry: TkqSVGGraphicFormat loads, draws,
// copies and converts TkqSVGGraphic pictures (never painted on anew: it has
// no canvas), and TkqSVGCanvasHelper switches their full-opacity drawing.
// The module also makes SVG pictures drawn on a metafile canvas record at
// about 8,000 units along the longer side, whatever the target's size.
#pragma once

#include "formats/qbPictureGraphics.h"
#include "svg/document/qbSVGGraphic.h"

namespace qb {

class TkqSVGGraphicFormat : public TkqCustomVectorGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqSVGGraphicFormat)
public:
  TkqGraphicFormatCaps GetFormatCapabilities() const override;
  bool HasAlphaChanel(TGraphic&) const override { return true; }
  bool IsTranslucent() const override { return true; }
  TkqGraphicProps GetGraphicProps(TGraphic& G) const override;
  bool IsTextData(TGraphic&) const override { return true; }
  std::string GetTextData(TGraphic& G) const override;
  void SetTextData(TGraphic& G, const std::string& st) const override;
  std::unique_ptr<TGraphic> CreateFromText(const std::string& st) const override;
  std::unique_ptr<TGraphic> CreateNew(int Width, int Height, TPixelFormat PixelFormat, bool Transparent,
                                      int Quality) const override;
  // A copy at the source's own size (a vector picture is scaled when drawn).
  std::unique_ptr<TGraphic> ScaleGraphicToNew(TGraphic& Graphic, int NewWidth, int NewHeight) const override;
  // A copy of an SVG picture; nothing for any other picture, whose pixels
  // an SVG document cannot hold.
  std::unique_ptr<TGraphic> ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                        int DestQuality) const override;
  // A picture sized in percentages fills the whole area, whatever the
  // stretch, aspect and centre options say.
  void DrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
               double ScaleX, double ScaleY) const override;
  TkqGraphicCanvasHelperClass GetCanvasHelperClass() const override;
  TGraphicClass GetGraphicClass() const override;
  std::string GetGraphicMime() const override { return "image/svg+xml"; }
  std::string GetGraphicName() const override { return "SVG"; }
  std::string GetGraphicExt() const override { return ".svg"; }
  int GetGraphicConst() const override { return 6; }
  bool IsSupportedFormat(TStream& Stream) const override { return TkqSVGGraphic::CanLoadFromStream(Stream); }
};

// Offers no canvas; SwitchFullOpacity toggles the SVG picture's own switch
// (EInvalidCast when the picture is not an SVG picture).
class TkqSVGCanvasHelper : public TkqGraphicCanvasHelper {
public:
  using TkqGraphicCanvasHelper::TkqGraphicCanvasHelper;
  static TkqGraphicCanvasHelperClass StaticClass() noexcept;
  std::string_view ClassName() const noexcept override { return "TkqSVGCanvasHelper"; }
  void SwitchFullOpacity() override;
};

void qbSVGGraphicsInitialize();
void qbSVGGraphicsFinalize();

}  // namespace qb
