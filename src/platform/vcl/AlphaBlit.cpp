/*
 * Draws pictures with transparency through GDI. TAlphaSource owns a memory DC with a 32-bit DIB
 * section selected into it; callers fill its rows with premultiplied colour, and BlendOnto passes
 * that DC to AlphaBlendPremultiplied. TransparentStretchBlt needs no alpha channel and combines
 * raster passes with a monochrome mask instead.
 */
#include "platform/vcl/AlphaBlit.h"

#include <cstring>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/DibImage.h"

namespace qb {

TAlphaSource::TAlphaSource(int width, int height) : FWidth(width), FHeight(height) {
  // Checked before any GDI object is made, so a refused size leaves nothing to release.
  CheckPixelMemory(width, height, 32, "image");
  gdi::BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top-down: Row(y) is simple
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = gdi::BI_RGB;
  void* bits = nullptr;
  FBitmap = gdi::CreateDIBSection(nullptr, &bi, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!FBitmap || !bits) throw EOutOfResources("Out of system resources");
  FBits = static_cast<uint8_t*>(bits);
  std::memset(FBits, 0, static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
  FDC = gdi::CreateCompatibleDC(nullptr);
  FOld = gdi::SelectObject(FDC, FBitmap);
}

TAlphaSource::~TAlphaSource() {
  // GDI does not delete a bitmap that is still selected into a DC, so the old object goes back in
  // first.
  if (FDC) {
    gdi::SelectObject(FDC, FOld);
    gdi::DeleteDC(FDC);
  }
  if (FBitmap) gdi::DeleteObject(FBitmap);
}

uint8_t* TAlphaSource::Row(int y) const { return FBits + static_cast<size_t>(y) * FWidth * 4; }

void TAlphaSource::SetStraight(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  uint8_t* p = Row(y) + 4 * x;
  p[0] = PremultiplyChannel(b, a);
  p[1] = PremultiplyChannel(g, a);
  p[2] = PremultiplyChannel(r, a);
  p[3] = a;
}

bool AlphaBlendPremultiplied(gdi::HDC dc, const TRect& rect, gdi::HDC source, int width, int height) {
  // AC_SRC_ALPHA makes GDI use the source's own alpha bytes and expects colours already multiplied
  // by them.
  const gdi::BLENDFUNCTION blend{gdi::AC_SRC_OVER, 0, 255, gdi::AC_SRC_ALPHA};
  return gdi::AlphaBlend(dc, rect.Left, rect.Top, rect.Width(), rect.Height(), source, 0, 0, width, height,
                         blend) != 0;
}

bool TransparentStretchBlt(gdi::HDC dst, int dstX, int dstY, int dstW, int dstH, gdi::HDC src, int srcX, int srcY,
                           int srcW, int srcH, gdi::HDC mask, int maskX, int maskY) {
  const int oldMode = gdi::SetStretchBltMode(dst, gdi::COLORONCOLOR);
  // A monochrome source paints its 0 bits in the text colour and its 1 bits
  // in the background colour of the destination.
  const gdi::COLORREF oldText = gdi::SetTextColor(dst, gdi::RGB(0, 0, 0));
  const gdi::COLORREF oldBack = gdi::SetBkColor(dst, gdi::RGB(255, 255, 255));
  // With D for the destination and S for the source, this pass leaves D^S. Where the mask is white
  // the AND keeps it and the last XOR gives D^S^S = D; where it is black the AND gives 0 and the
  // last XOR gives S.
  bool ok = gdi::StretchBlt(dst, dstX, dstY, dstW, dstH, src, srcX, srcY, srcW, srcH, gdi::SRCINVERT) != 0;
  ok = ok && gdi::StretchBlt(dst, dstX, dstY, dstW, dstH, mask, maskX, maskY, srcW, srcH, gdi::SRCAND) != 0;
  ok = ok && gdi::StretchBlt(dst, dstX, dstY, dstW, dstH, src, srcX, srcY, srcW, srcH, gdi::SRCINVERT) != 0;
  // The DC's settings are put back even when a pass failed.
  if (oldText != gdi::CLR_INVALID) gdi::SetTextColor(dst, oldText);
  if (oldBack != gdi::CLR_INVALID) gdi::SetBkColor(dst, oldBack);
  if (oldMode) gdi::SetStretchBltMode(dst, oldMode);
  return ok;
}

bool TAlphaSource::BlendOnto(gdi::HDC dc, const TRect& rect, bool nearest) const {
  const int oldMode = nearest ? gdi::SetStretchBltMode(dc, gdi::COLORONCOLOR) : 0;
  const bool ok = AlphaBlendPremultiplied(dc, rect, FDC, FWidth, FHeight);
  if (nearest && oldMode) gdi::SetStretchBltMode(dc, oldMode);
  return ok;
}

}  // namespace qb
