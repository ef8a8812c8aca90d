/*
 * Converts icons to bitmaps, draws them with their alpha and recognises icon streams. Transparent
 * drawing takes one of three routes: the base format's, blending by the device, or an alpha mask.
 * HasAlphaChanel tests the same condition under which GetAlphaBitmap returns a mask, so the two
 * must change together.
 */
#include "formats/qbICOGraphics.h"

#include "formats/qbWinGraphicUtils.h"

namespace qb {

QB_DEFINE_GRAPHIC_FORMAT(TkqICOGraphicFormat)

std::unique_ptr<TGraphic> TkqICOGraphicFormat::ConvertToBitmap(TGraphic& Graphic,
                                                               TPixelFormat DestPixelFormat) const {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(DestPixelFormat);
  if (Graphic.Empty()) return b;
  b->SetSize(Graphic.Width(), Graphic.Height());
  TCanvasLockGuard lock(b->Canvas());
  b->Canvas().StretchDraw(Rect(0, 0, Graphic.Width(), Graphic.Height()), Graphic);
  return b;
}

// Pixel format, transparency and quality are ignored; only the size reaches the icon.
std::unique_ptr<TGraphic> TkqICOGraphicFormat::CreateNew(int Width, int Height, TPixelFormat, bool, int) const {
  auto icon = std::make_unique<TIcon>();
  icon->SetSize(Width, Height);
  return icon;
}

void TkqICOGraphicFormat::DrawTransparent(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TColor MaskColor,
                                          TkqGraphicQuality Quality) const {
  // A given mask colour or gqFast rules out the alpha routes, as does a graphic that is empty or
  // no icon.
  if (!AGraphic.Is<TIcon>() || AGraphic.Empty() || MaskColor != clNone || Quality == gqFast) {
    TkqCustomGraphicFormat::DrawTransparent(Canvas, AGraphic, Area, MaskColor, Quality);
    return;
  }
  TBitmap premultiplied;  // the icon assigns itself as 32-bit premultiplied pixels
  premultiplied.Assign(AGraphic);
  // The blend is tried only on a device that supports it, and if it reports false the mask route
  // below still draws the icon.
  if (IsBlendingCompatibleDevice(Canvas.Handle()) && kqDrawGraphicBlend(Canvas, Area, premultiplied, Quality)) return;
  DrawThroughAlphaMask(Canvas, premultiplied, Area, Quality);
}

std::unique_ptr<TBitmap> TkqICOGraphicFormat::GetAlphaBitmap(TGraphic& Graphic) const {
  if (!Graphic.Is<TIcon>() || Graphic.Empty()) return nullptr;
  const TDibImage& image = static_cast<TIcon&>(Graphic).Image();
  std::unique_ptr<TBitmap> alpha = NewAlphaMaskBitmap(image.Width, image.Height, 0);
  for (int y = 0; y < image.Height; ++y) {
    const uint8_t* p = image.Row(y);
    uint8_t* a = alpha->ScanLine(y);
    // Each pixel takes four bytes with alpha last, so for x = 2 the alpha is p[11].
    for (int x = 0; x < image.Width; ++x) a[x] = p[4 * x + 3];
  }
  return alpha;
}

bool TkqICOGraphicFormat::HasAlphaChanel(TGraphic& Graphic) const {
  return Graphic.Is<TIcon>() && !Graphic.Empty();
}

TGraphicClass TkqICOGraphicFormat::GetGraphicClass() const { return TIcon::StaticClass(); }

bool TkqICOGraphicFormat::IsSupportedFormat(TStream& Stream) const {
  uint8_t head[6];
  if (!PeekStream(Stream, head, sizeof head)) return false;
  // Both words are little-endian: the bytes 00 00 01 00 give reserved 0 and type 1, which is
  // accepted, while 00 00 02 00 gives type 2 and is refused.
  const int reserved = head[0] | head[1] << 8, type = head[2] | head[3] << 8;
  return reserved == 0 && (type == 0 || type == 1);
}

void qbICOGraphicsInitialize() { GetGraphicFormats().RegisterFormat(TkqICOGraphicFormat::StaticClass()); }
void qbICOGraphicsFinalize() { GetGraphicFormats().UnregisterFormat(TkqICOGraphicFormat::StaticClass()); }

}  // namespace qb
