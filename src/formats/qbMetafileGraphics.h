// Metafile pictures in the format registry: the WMF, EMF and QBEMF
// descriptors (TMetafile pictures; QBEMF is the same enhanced metafile held by
// TkqMetafile and is found only by its name), and the canvas helper through
// which a new metafile is painted: its canvas records into the metafile,
// which receives the drawing when the helper releases the canvas.
#pragma once

#include <memory>

#include "formats/qbGraphicUtils.h"
#include "formats/qbPictureGraphics.h"
#include "platform/vcl/Metafile.h"

namespace qb {

class TkqBaseMetafileGraphicFormat : public TkqCustomVectorGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqBaseMetafileGraphicFormat)
public:
  // A metafile of this descriptor's class holding `Graphic`: a metafile is
  // copied, any other picture recorded as its bitmap; null when no
  // descriptor serves the picture.
  std::unique_ptr<TGraphic> ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                        int DestQuality) const override;
  std::unique_ptr<TGraphic> CreateNew(int Width, int Height, TPixelFormat PixelFormat, bool Transparent,
                                      int Quality) const override;
  // A copy of the source's own class and kind (an EMF stays enhanced, a
  // QBEMF picture stays a TkqMetafile): its records at the new size.
  std::unique_ptr<TGraphic> ScaleGraphicToNew(TGraphic& Graphic, int NewWidth, int NewHeight) const override;
  TkqGraphicProps GetGraphicProps(TGraphic& G) const override;
  TkqGraphicCanvasHelperClass GetCanvasHelperClass() const override;
  TGraphicClass GetGraphicClass() const override;
  std::string GetGraphicMime() const override { return "image/metafile"; }
};

class TkqWMFGraphicFormat : public TkqBaseMetafileGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqWMFGraphicFormat)
public:
  // A metafile that saves as a placeable WMF (not Enhanced).
  std::unique_ptr<TGraphic> CreateNew(int Width, int Height, TPixelFormat PixelFormat, bool Transparent,
                                      int Quality) const override;
  // As the base, the result not Enhanced: it saves as a WMF.
  std::unique_ptr<TGraphic> ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                        int DestQuality) const override;
  std::string GetGraphicName() const override { return "WMF"; }
  std::string GetGraphicExt() const override { return ".wmf"; }
  int GetGraphicConst() const override { return 1; }
  // The placeable-metafile key 0x9AC6CDD7 in the first of at least 18 bytes.
  bool IsSupportedFormat(TStream& Stream) const override;
};

class TkqEMFGraphicFormat : public TkqBaseMetafileGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqEMFGraphicFormat)
public:
  std::unique_ptr<TGraphic> CreateNew(int Width, int Height, TPixelFormat PixelFormat, bool Transparent,
                                      int Quality) const override;
  std::string GetGraphicName() const override { return "EMF"; }
  std::string GetGraphicExt() const override { return ".emf"; }
  int GetGraphicConst() const override { return 2; }
  // The signature " EMF" at offset 40 of at least 108 bytes.
  bool IsSupportedFormat(TStream& Stream) const override;
};

class TkqQBEMFGraphicFormat : public TkqEMFGraphicFormat {
  QB_GRAPHIC_FORMAT(TkqQBEMFGraphicFormat)
public:
  TGraphicClass GetGraphicClass() const override;
  std::string GetGraphicName() const override { return "QBEMF"; }
};

// Paints into a metafile: the canvas records from the first Canvas() call
// until the helper is released or destroyed.
class TkqMetaCanvasHelper : public TkqGraphicCanvasHelper {
public:
  using TkqGraphicCanvasHelper::TkqGraphicCanvasHelper;
  ~TkqMetaCanvasHelper() override;
  static TkqGraphicCanvasHelperClass StaticClass() noexcept;
  std::string_view ClassName() const noexcept override { return "TkqMetaCanvasHelper"; }
  TCanvas& GetCanvas() override;

protected:
  void ReleaseCanvas() override;

private:
  std::unique_ptr<TMetafileCanvas> FCanvas;
};

void qbMetafileGraphicsInitialize();
void qbMetafileGraphicsFinalize();

}  // namespace qb
