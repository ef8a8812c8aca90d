// TMetafile, a picture held as an enhanced metafile (a Windows metafile is
// converted when it is loaded), and TMetafileCanvas, the canvas that records
// drawing into one.
//
// Sizes: MMWidth/MMHeight are the picture's frame in 0.01 mm; Width/Height
// are the same at the screen's 96 pixels per inch. Loading a placeable WMF
// takes the size from its bounding box and units per inch, an EMF from its
// frame. Saving writes an EMF when Enhanced, else a placeable WMF (the file
// it was loaded from when it is unchanged; otherwise the picture rendered
// into a bitmap record).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/metafile/EnhMetaFile.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Graphics.h"

namespace qb {

class TMetafile : public TGraphic {
  QB_GRAPHIC_CLASS(TMetafile)

public:
  TMetafile();
  ~TMetafile() override;

  void Assign(const TPersistent& source) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // True when the stream holds an EMF or a placeable WMF (position kept).
  static bool CanLoadFromStream(TStream& stream);
  void Clear();

  // The metafile handle (owned by the graphic); null when empty.
  gdi::HENHMETAFILE Handle() const { return FHandle; }
  // Takes ownership of `handle`; the size becomes its frame.
  void SetHandle(gdi::HENHMETAFILE handle);
  // Gives up the handle to the caller; the graphic becomes empty.
  gdi::HENHMETAFILE ReleaseHandle();

  bool Enhanced() const { return FEnhanced; }
  void SetEnhanced(bool value);
  int MMWidth() const { return FMMWidth; }
  int MMHeight() const { return FMMHeight; }
  void SetMMWidth(int value);
  void SetMMHeight(int value);
  // Units per inch of a placeable WMF (0 for an EMF).
  int Inch() const { return FInch; }
  std::string Description() const;

protected:
  void Draw(TCanvas& canvas, const TRect& rect) override;
  bool GetEmpty() const override { return FHandle == nullptr; }
  int GetWidth() const override;
  int GetHeight() const override;
  void SetWidthValue(int value) override;
  void SetHeightValue(int value) override;

private:
  void WriteWmf(TStream& stream);
  gdi::HENHMETAFILE FHandle = nullptr;
  bool FEnhanced = true;
  int FMMWidth = 0, FMMHeight = 0;
  int FInch = 0;
  // The placeable WMF the picture was loaded from, written back unchanged.
  std::vector<uint8_t> FWmfSource;
};

// Records into `metafile`: drawing on the canvas becomes the metafile's
// records, which the metafile receives when the canvas is destroyed. The
// reference device gives the capabilities recorded against (the screen
// when null). The frame is the metafile's size when it has one.
class TMetafileCanvas : public TCanvas {
public:
  TMetafileCanvas(TMetafile& metafile, gdi::HDC referenceDevice);
  TMetafileCanvas(TMetafile& metafile, gdi::HDC referenceDevice, const std::string& createdBy,
                  const std::string& description);
  ~TMetafileCanvas() override;

  static TCanvasClass StaticClass() noexcept;
  TCanvasClass ClassType() const noexcept override { return StaticClass(); }

private:
  TMetafile& FMetafile;
};

}  // namespace qb
