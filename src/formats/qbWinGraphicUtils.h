// The device-level drawing routines that the format descriptors share when a
// canvas's own stretching draw is not enough: halftone stretching, printing
// through device-independent bits, transparent drawing with a key colour or a
// mask on devices that cannot blend (three raster passes, XOR-AND-XOR), and
// per-pixel alpha blending where the device can.
//
// Masks: a 1-bit mask handed to the raster passes is white where the
// background stays and black where the picture shows. An 8-bit alpha mask
// (the answer of GetAlphaBitmap) has a linear grey palette, entry i = RGB(i,
// i, i), so its indices are alpha values (255 opaque, 0 transparent) and
// filling, stretching and dithering work on alpha, not on palette slots.
//
// Every routine releases what it made and puts back the stretch modes, the
// colours and the brush it changed, also when a device call raises.
#pragma once

#include <cstdint>
#include <memory>

#include "formats/qbBaseGraphicsTypes.h"
#include "platform/gdi/Gdi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Graphics.h"

namespace qb {

// The ordered-dither thresholds of DitherMask: the standard 8 x 8 matrix times
// four, first entry 10. Indexed [x mod 8][y mod 8].
inline constexpr uint8_t kDitherThreshold[8][8] = {
    {10, 128, 32, 160, 8, 136, 40, 168},
    {192, 64, 224, 96, 200, 72, 232, 104},
    {48, 176, 16, 144, 56, 184, 24, 152},
    {240, 112, 208, 80, 248, 120, 216, 88},
    {12, 140, 44, 172, 4, 132, 36, 164},
    {204, 76, 236, 108, 196, 68, 228, 100},
    {60, 188, 28, 156, 52, 180, 20, 148},
    {252, 124, 220, 92, 244, 116, 212, 84},
};

// True unless `dc` is a raster printer that reports no shade-blending
// capabilities and at most 16 bits per pixel.
bool IsBlendingCompatibleDevice(gdi::HDC dc);
// True when `dc` reports raster-printer technology.
bool IsPrinterDevice(gdi::HDC dc);

// Alpha-blends the whole 32-bit `Bitmap` into `Rect` (source over, constant
// alpha 255, per-pixel alpha) with halftone stretching for the call. A bitmap
// holding straight alpha (afDefined) is premultiplied on a copy first; the
// caller's bitmap is never changed. Answers whether the device blended.
// `Quality` is not used.
bool kqDrawGraphicBlend(TCanvas& Canvas, const TRect& Rect, TBitmap& Bitmap, TkqGraphicQuality Quality);

// Blackens `Dest` wherever `Src` does not show `Color` (with `Invert`:
// wherever it does). `Src` is stretched (halftone) to `Dest`'s size first
// when the sizes differ.
void kqApplyMask(TBitmap& Dest, TBitmap& Src, TColor Color, bool Invert = false);

// Draws `Graphic` into `Rect`: plainly, through halftone stretching, through
// device-independent bits when printing, or transparently with `MaskColor`
// as key colour or with `MaskBitmap` (an 8-bit alpha mask, or a 1-bit mask in
// the raster-pass convention). `MaskBitmap` is never changed; with a mask
// bitmap and `MaskColor` = clNone the mask comes from the mask bitmap on
// every device.
void kqDrawGraphic(TCanvas& Canvas, const TRect& Rect, TGraphic& Graphic, bool Printing, bool HiQuality,
                   bool Transparent, TColor MaskColor, TBitmap* MaskBitmap = nullptr);

// Every byte v of the 8-bit bitmap `A` at column x, row y becomes 0 when
// v < kDitherThreshold[x mod 8][y mod 8] and 255 otherwise.
void DitherMask(TBitmap& A);

// A new 8-bit bitmap of the given size with the linear grey palette, filled
// with `fill` (an alpha value). Raises EInvalidGraphic for a refused size.
std::unique_ptr<TBitmap> NewAlphaMaskBitmap(int Width, int Height, uint8_t fill);
// Gives an 8-bit bitmap the linear grey palette (indices kept).
void SetGreyPalette(TBitmap& Bitmap);

// True for a metafile graphic (a class named TMetafile or derived from one),
// which is always drawn by the canvas's own stretching draw.
bool IsMetafileGraphic(const TGraphic& Graphic);

// Puts a device context's stretch mode back when it goes.
class TStretchModeGuard {
public:
  TStretchModeGuard(gdi::HDC dc, int mode) : FDC(dc), FOld(gdi::SetStretchBltMode(dc, mode)) {}
  ~TStretchModeGuard() {
    if (FOld) gdi::SetStretchBltMode(FDC, FOld);
  }
  TStretchModeGuard(const TStretchModeGuard&) = delete;
  TStretchModeGuard& operator=(const TStretchModeGuard&) = delete;

private:
  gdi::HDC FDC;
  int FOld;
};

// Holds a canvas lock for a scope.
class TCanvasLockGuard {
public:
  explicit TCanvasLockGuard(TCanvas& canvas) : FCanvas(canvas) { FCanvas.Lock(); }
  ~TCanvasLockGuard() { FCanvas.Unlock(); }
  TCanvasLockGuard(const TCanvasLockGuard&) = delete;
  TCanvasLockGuard& operator=(const TCanvasLockGuard&) = delete;

private:
  TCanvas& FCanvas;
};

// Puts a canvas's brush (colour and style) back when it goes.
class TBrushGuard {
public:
  explicit TBrushGuard(TCanvas& canvas)
      : FCanvas(canvas), FColor(canvas.Brush().Color()), FStyle(canvas.Brush().Style()) {}
  ~TBrushGuard() {
    FCanvas.Brush().SetColor(FColor);
    FCanvas.Brush().SetStyle(FStyle);
  }
  TBrushGuard(const TBrushGuard&) = delete;
  TBrushGuard& operator=(const TBrushGuard&) = delete;

private:
  TCanvas& FCanvas;
  TColor FColor;
  TBrushStyle FStyle;
};

// Fills the whole of `Bitmap` with `Color` through its canvas, leaving the
// canvas's brush as it was.
void FillBitmap(TBitmap& Bitmap, TColor Color);

}  // namespace qb
