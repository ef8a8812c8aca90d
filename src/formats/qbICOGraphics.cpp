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

std::unique_ptr<TGraphic> TkqICOGraphicFormat::CreateNew(int Width, int Height, TPixelFormat, bool, int) const {
  auto icon = std::make_unique<TIcon>();
  icon->SetSize(Width, Height);
  return icon;
}

TGraphicClass TkqICOGraphicFormat::GetGraphicClass() const { return TIcon::StaticClass(); }

bool TkqICOGraphicFormat::IsSupportedFormat(TStream& Stream) const {
  uint8_t head[6];
  if (!PeekStream(Stream, head, sizeof head)) return false;
  const int reserved = head[0] | head[1] << 8, type = head[2] | head[3] << 8;
  return reserved == 0 && (type == 0 || type == 1);
}

void qbICOGraphicsInitialize() { GetGraphicFormats().RegisterFormat(TkqICOGraphicFormat::StaticClass()); }
void qbICOGraphicsFinalize() { GetGraphicFormats().UnregisterFormat(TkqICOGraphicFormat::StaticClass()); }

}  // namespace qb
