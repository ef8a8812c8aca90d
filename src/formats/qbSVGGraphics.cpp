#include "formats/qbSVGGraphics.h"

#include <algorithm>
#include <cmath>

#include "formats/qbWinGraphicUtils.h"
#include "platform/metafile/EnhMetaFile.h"
#include "platform/vcl/Metafile.h"

namespace qb {

namespace {

TkqSVGGraphic* AsSVG(TGraphic& G) { return G.Is<TkqSVGGraphic>() ? static_cast<TkqSVGGraphic*>(&G) : nullptr; }

// The longer side metafile output is recorded at.
constexpr double kMetafileUnits = 8000;

// On a metafile canvas the document is recorded into a metafile of about
// 8,000 units along its longer side, which is then stretched into Rect, so
// that the recording keeps its precision however small the target is.
bool DrawOnMetafile(TkqSVGGraphic& Graphic, TCanvas& ACanvas, const TRect& Rect) {
  if (!IsMetafileCanvas(ACanvas)) return false;
  const double w = std::max(1, Rect.Width());
  const double h = std::max(1, Rect.Height());
  const double f = std::min(kMetafileUnits / w, kMetafileUnits / h);
  if (!(f > 1)) return false;
  const int bigW = static_cast<int>(std::nearbyint(w * f));
  const int bigH = static_cast<int>(std::nearbyint(h * f));
  TMetafile big;
  big.SetWidth(bigW);
  big.SetHeight(bigH);
  {
    TMetafileCanvas canvas(big, nullptr);
    // The inner recording is only ever played by this library's own EMF+
    // player, into the outer canvas: it needs no GDI fallback.
    metafile::SetEmfPlusOnly(canvas.Handle(), true);
    TCanvasLockGuard lock(canvas);
    Graphic.DrawToSize(canvas, TRect{0, 0, bigW, bigH});
  }
  // A recording that could not be completed (larger than a metafile may
  // be) is reported, not drawn as nothing.
  if (big.Empty()) throw EOutOfResources("The picture is too large to be recorded as a metafile");
  ACanvas.StretchDraw(Rect, big);
  return true;
}

}  // namespace

QB_DEFINE_GRAPHIC_FORMAT(TkqSVGGraphicFormat)

TkqGraphicFormatCaps TkqSVGGraphicFormat::GetFormatCapabilities() const {
  return {gcSaveTo, gcLoadFrom, gcDraw, gcConvert, gcConvertToBitmap};
}

TkqGraphicProps TkqSVGGraphicFormat::GetGraphicProps(TGraphic&) const {
  TkqGraphicProps p;
  p.HasAlpha = true;
  p.Transparent = true;
  p.TransparentColor = clNone;
  p.Quality = 100;
  p.PixelFormat = pfDevice;
  return p;
}

std::string TkqSVGGraphicFormat::GetTextData(TGraphic& G) const {
  const TkqSVGGraphic* svg = AsSVG(G);
  return svg ? svg->GetSource() : std::string();
}

void TkqSVGGraphicFormat::SetTextData(TGraphic& G, const std::string& st) const {
  if (TkqSVGGraphic* svg = AsSVG(G)) svg->LoadFromText(st);
}

std::unique_ptr<TGraphic> TkqSVGGraphicFormat::CreateFromText(const std::string& st) const {
  auto svg = std::make_unique<TkqSVGGraphic>();
  svg->LoadFromText(st);
  return svg;
}

std::unique_ptr<TGraphic> TkqSVGGraphicFormat::CreateNew(int Width, int Height, TPixelFormat, bool, int) const {
  auto svg = std::make_unique<TkqSVGGraphic>();
  svg->SetWidth(Width);
  svg->SetHeight(Height);
  return svg;
}

std::unique_ptr<TGraphic> TkqSVGGraphicFormat::ScaleGraphicToNew(TGraphic& Graphic, int, int) const {
  const TkqGraphicProps p = GetGraphicProps(Graphic);
  std::unique_ptr<TGraphic> copy = CreateNew(Graphic.Width(), Graphic.Height(), p.PixelFormat, p.Transparent, p.Quality);
  copy->Assign(Graphic);
  return copy;
}

std::unique_ptr<TGraphic> TkqSVGGraphicFormat::ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                                           int DestQuality) const {
  if (!AsSVG(Graphic)) return nullptr;
  std::unique_ptr<TGraphic> copy = CreateNew(Graphic.Width(), Graphic.Height(), DestPixelFormat, true, DestQuality);
  copy->Assign(Graphic);
  return copy;
}

void TkqSVGGraphicFormat::DrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic,
                                  const TRect& Area, double ScaleX, double ScaleY) const {
  if (const TkqSVGGraphic* svg = AsSVG(AGraphic); svg && svg->IsAutoSize()) {
    DoDrawExt(GProps, Canvas, AGraphic, Area, ScaleX, ScaleY);
    return;
  }
  TkqCustomVectorGraphicFormat::DrawExt(GProps, Canvas, AGraphic, Area, ScaleX, ScaleY);
}

TkqGraphicCanvasHelperClass TkqSVGGraphicFormat::GetCanvasHelperClass() const {
  return TkqSVGCanvasHelper::StaticClass();
}

TGraphicClass TkqSVGGraphicFormat::GetGraphicClass() const { return TkqSVGGraphic::StaticClass(); }

TkqGraphicCanvasHelperClass TkqSVGCanvasHelper::StaticClass() noexcept {
  return CanvasHelperClassOf<TkqSVGCanvasHelper>("TkqSVGCanvasHelper");
}

void TkqSVGCanvasHelper::SwitchFullOpacity() {
  TkqGraphicCanvasHelper::SwitchFullOpacity();
  TkqSVGGraphic* svg = AsSVG(*FGraphic);
  if (!svg) throw EInvalidCast("Invalid class typecast");
  svg->SwitchFullOpacity();
}

void qbSVGGraphicsInitialize() {
  TkqSVGGraphic::SetMetafileDraw(DrawOnMetafile);
  GetGraphicFormats().RegisterFormat(TkqSVGGraphicFormat::StaticClass());
}

void qbSVGGraphicsFinalize() {
  GetGraphicFormats().UnregisterFormat(TkqSVGGraphicFormat::StaticClass());
  TkqSVGGraphic::SetMetafileDraw(nullptr);
}

}  // namespace qb
