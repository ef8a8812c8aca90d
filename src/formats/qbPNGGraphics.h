// PNG pictures in the format registry: the descriptor TkqPNGGraphicFormat,
// its canvas helper, and TPNGObject, the PNG image class of every PNG picture
// the descriptor makes. Around the platform's TPngImage it adds alpha-correct
// drawing (per-pixel blending where the device can, a mask path where it
// cannot), conversion to and from premultiplied 32-bit bitmaps, and the
// mapping between PNG colour types and pixel formats.
#pragma once

#include <memory>

#include "formats/qbPictureGraphics.h"
#include "platform/vcl/PngImage.h"

namespace qb {

class TPNGObject : public TPngImage {
  QB_GRAPHIC_CLASS(TPNGObject)
};

// Colour type <-> pixel format: 0 <-> pf4bit (pf1bit gives 0 too), 3 <->
// pf8bit, 6 <-> pf32bit, everything else <-> pf24bit / colour type 2.
TPixelFormat ColorTypeToPixelFormat(int colorType);
int PixelFormatToColorType(TPixelFormat format);

// A new 8-bit truecolour-with-alpha copy of `G` (alpha 0 where a tRNS colour
// or palette entry says so). Raises Exception "Unknown PNG BitDepth" for a
// palette image of another depth than 1, 2, 4 or 8.
std::unique_ptr<TPNGObject> MakeRGBACopy(const TPngImage& G);
// A premultiplied 32-bit bitmap of a colour type 6 image.
std::unique_ptr<TBitmap> PremultipliedBitmap(const TPngImage& G);
// The premultiplied bitmap of a picture with transparency, or null.
std::unique_ptr<TBitmap> TransparentBitmap(const TPngImage& G);
// Writes a premultiplied 32-bit bitmap back into `P` (colours divided by
// alpha, halves to even). An image that is not 8-bit truecolour is made 8-bit
// truecolour with alpha first; only the part both pictures cover is written.
void StorePremultiplied(TPngImage& P, const TBitmap& B);

class TkqPNGGraphicFormat : public TkqFullAbilitiesGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqPNGGraphicFormat)
public:
  TkqGraphicCanvasHelperClass GetCanvasHelperClass() const override;
  void DoDrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                 double ScaleX, double ScaleY) const override;
  std::unique_ptr<TGraphic> ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                        int DestQuality) const override;
  std::unique_ptr<TGraphic> ConvertToBitmap(TGraphic& Graphic, TPixelFormat DestPixelFormat) const override;
  std::unique_ptr<TGraphic> CreateNew(int Width, int Height, TPixelFormat PixelFormat, bool Transparent,
                                      int Quality) const override;
  // Indexed pictures scale into truecolour (with alpha when transparent).
  std::unique_ptr<TGraphic> ScaleGraphicToNew(TGraphic& Graphic, int NewWidth, int NewHeight) const override;
  void Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TkqGraphicQuality Quality) const override;
  void DrawTransparent(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TColor MaskColor,
                       TkqGraphicQuality Quality) const override;
  TGraphicClass GetGraphicClass() const override;
  std::string GetGraphicMime() const override { return "image/png"; }
  std::string GetGraphicName() const override { return "PNG"; }
  std::string GetGraphicExt() const override { return ".png"; }
  int GetGraphicConst() const override { return 5; }
  TkqGraphicProps GetGraphicProps(TGraphic& Graphic) const override;
  std::unique_ptr<TBitmap> GetAlphaBitmap(TGraphic& Graphic) const override;
  bool HasAlphaChanel(TGraphic& Graphic) const override;
  bool HasMaskColor(TGraphic& Graphic) const override;
  bool IsTranslucent() const override { return true; }
  bool IsSupportedFormat(TStream& Stream) const override;
  void SetTransparent(TGraphic& Graphic, bool Transparent) const override;
  void SetTransparentColor(TGraphic& Graphic, TColor Color) const override;
  TColor GetTransparentColor(TGraphic& Graphic) const override;
};

// Paints on the image's own canvas, or, for an image with an alpha channel,
// on a premultiplied 32-bit bitmap that is written back on release.
class TkqPNGCanvasHelper : public TkqGraphicCanvasHelper {
public:
  using TkqGraphicCanvasHelper::TkqGraphicCanvasHelper;
  ~TkqPNGCanvasHelper() override { ReleaseQuietly(); }
  static TkqGraphicCanvasHelperClass StaticClass() noexcept;
  std::string_view ClassName() const noexcept override { return "TkqPNGCanvasHelper"; }
  TCanvas& GetCanvas() override;
  TGraphic* GetCanvasGraphic() override { return FBitmap.get(); }

protected:
  void ReleaseCanvas() override;

private:
  std::unique_ptr<TBitmap> FBitmap;
};

// Registers TPNGObject with TPicture under "PNG_OLD", then the descriptor;
// the reverse on shut-down.
void qbPNGGraphicsInitialize();
void qbPNGGraphicsFinalize();

}  // namespace qb
