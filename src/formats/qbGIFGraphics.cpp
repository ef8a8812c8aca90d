/*
 * Recognises, draws and converts GIF pictures for the registry. Conversion and drawing test the
 * graphic's class first and leave a foreign graphic to the base format. Transparency rests on one
 * key colour: conversion paints it as the background and then declares it the bitmap's transparent
 * colour, while drawing passes it on as the mask.
 */
#include "formats/qbGIFGraphics.h"

#include <cctype>

#include "formats/qbWinGraphicUtils.h"

namespace qb {

namespace {
TkqGIFGraphic* AsGif(TGraphic& g) { return g.Is<TkqGIFGraphic>() ? static_cast<TkqGIFGraphic*>(&g) : nullptr; }
bool Is(uint8_t byte, char upper) { return std::toupper(byte) == upper; }
}  // namespace

QB_DEFINE_GRAPHIC_FORMAT(TkqGIFGraphicFormat)

std::unique_ptr<TGraphic> TkqGIFGraphicFormat::ConvertToBitmap(TGraphic& Graphic,
                                                               TPixelFormat DestPixelFormat) const {
  TkqGIFGraphic* gif = AsGif(Graphic);
  if (!gif) return TkqCustomGraphicFormat::ConvertToBitmap(Graphic, DestPixelFormat);
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(DestPixelFormat);
  // An empty GIF gives a bitmap that has the requested pixel format but was never sized.
  if (gif->Empty()) return b;
  b->SetSize(gif->Width(), gif->Height());
  const bool transparent = gif->IsTransparent();
  {
    TCanvasLockGuard lock(b->Canvas());
    // Pixels the frame leaves unpainted keep this fill, so it must come before the drawing: the
    // key colour makes them transparent below, white stands in for an opaque GIF.
    FillBitmap(*b, transparent ? TkqGIFGraphic::TransparentColor() : clWhite);
    b->Canvas().Draw(0, 0, *gif);
  }
  if (transparent) {
    b->SetTransparentColor(TkqGIFGraphic::TransparentColor());
    b->SetTransparent(true);
  }
  return b;
}

void TkqGIFGraphicFormat::Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                               TkqGraphicQuality Quality) const {
  if (TkqGIFGraphic* gif = AsGif(AGraphic); gif && gif->IsTransparent()) {
    DrawTransparent(Canvas, AGraphic, Area, TkqGIFGraphic::TransparentColor(), Quality);
    return;
  }
  TkqCustomGraphicFormat::Draw(Canvas, AGraphic, Area, Quality);
}

void TkqGIFGraphicFormat::DrawTransparent(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TColor MaskColor,
                                          TkqGraphicQuality Quality) const {
  // Only clNone is replaced; a mask colour chosen by the caller is kept.
  if (TkqGIFGraphic* gif = AsGif(AGraphic); gif && MaskColor == clNone && gif->IsTransparent())
    MaskColor = TkqGIFGraphic::TransparentColor();
  TkqCustomGraphicFormat::DrawTransparent(Canvas, AGraphic, Area, MaskColor, Quality);
}

TGraphicClass TkqGIFGraphicFormat::GetGraphicClass() const { return TkqGIFGraphic::StaticClass(); }

bool TkqGIFGraphicFormat::IsSupportedFormat(TStream& Stream) const {
  uint8_t h[6];
  // The digits must match exactly, the letters in either case: "gif89A" passes, "GIF88a" does not.
  return PeekStream(Stream, h, sizeof h, false) && Is(h[0], 'G') && Is(h[1], 'I') && Is(h[2], 'F') && h[3] == '8' &&
         (h[4] == '7' || h[4] == '9') && Is(h[5], 'A');
}

void qbGIFGraphicsInitialize() { GetGraphicFormats().RegisterFormat(TkqGIFGraphicFormat::StaticClass()); }
void qbGIFGraphicsFinalize() { GetGraphicFormats().UnregisterFormat(TkqGIFGraphicFormat::StaticClass()); }

}  // namespace qb
