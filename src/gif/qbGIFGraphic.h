// TkqGIFGraphic, the graphic class of GIF pictures: it lets pictures, the
// filer, the clipboard and the format registry load, store and draw GIF files
// like any other graphic. It wraps one TkqGIFImage and draws its first frame.
// qbGIFGraphicInitialize registers it with TPicture under "GIF".
#pragma once

#include <memory>

#include "gif/qbGif2.h"
#include "platform/vcl/Graphics.h"

namespace qb {

class TkqGIFGraphic : public TGraphic {
  QB_GRAPHIC_CLASS(TkqGIFGraphic)

public:
  TkqGIFGraphic();
  ~TkqGIFGraphic() override;

  // Never raises: a damaged or foreign stream leaves the picture as it was
  // (empty for a fresh graphic). A change is signalled in every case.
  void LoadFromStream(TStream& Stream) override;
  // Writes the GIF model; a graphic never loaded from GIF data writes the
  // empty GIF (signature, an all-zero screen descriptor, the trailer).
  void SaveToStream(TStream& Stream) override;
  // True when the stream's next six bytes are a GIF signature ("GIF87a" or
  // "GIF89a", any case); the position is kept.
  static bool CanLoadFromStream(TStream& Stream);

  // CF_BITMAP: a bitmap is read from the clipboard data and becomes the
  // image's pixels (its model and frames stay). Saving hands over a bitmap of
  // the picture's size holding its drawing.
  void LoadFromClipboardFormat(uint16_t AFormat, uintptr_t AData, gdi::HPALETTE APalette) override;
  void SaveToClipboardFormat(uint16_t& AFormat, uintptr_t& AData, gdi::HPALETTE& APalette) override;

  // Some frame has a transparent colour index.
  bool IsTransparent() const { return FGIFImage->IsTransparent(); }
  // The key colour of bitmaps made from GIF data (1509157).
  static constexpr TColor TransparentColor() { return static_cast<TColor>(TGif::GetTransparentColor()); }
  const TkqGIFImage& GIFImage() const { return *FGIFImage; }

protected:
  // Into another TkqGIFGraphic: an independent copy of the image. Any other
  // destination is left untouched.
  void AssignTo(TPersistent& Dest) const override;
  // The binary property "Data", always written: a 32-bit little-endian byte
  // count, then the GIF stream.
  void DefineProperties(TFiler& Filer) override;
  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override { return FGIFImage->NumFrames() == 0; }
  int GetWidth() const override { return FGIFImage->Width(); }
  int GetHeight() const override { return FGIFImage->Height(); }
  void SetWidthValue(int Value) override;
  void SetHeightValue(int Value) override;
  // Unlike LoadFromStream, errors propagate (a damaged "Data" property fails
  // the reading of the component stream).
  void ReadData(TStream& Stream) override;
  void WriteData(TStream& Stream) override;

private:
  std::unique_ptr<TkqGIFImage> FGIFImage;
};

// Module start-up and shut-down: register TkqGIFGraphic with TPicture for the
// extension "GIF" ("Graphics Interchange Format") and unregister it. Both may
// be called any number of times, in any order.
void qbGIFGraphicInitialize();
void qbGIFGraphicFinalize();

}  // namespace qb
