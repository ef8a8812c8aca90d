// Drawing with transparency onto any canvas: the masked stretch, and a
// scratch 32-bit premultiplied DIB section in its own memory DC that the
// graphic classes fill (key-colour masks, straight alpha, icon masks) and
// blend onto the target with AlphaBlend. Internal to the graphic classes.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/vcl/GraphicsTypes.h"

namespace qb {

class TAlphaSource {
public:
  // A zeroed (fully transparent) width x height source; raises
  // EInvalidGraphic when the size is refused.
  TAlphaSource(int width, int height);
  ~TAlphaSource();
  TAlphaSource(const TAlphaSource&) = delete;
  TAlphaSource& operator=(const TAlphaSource&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Row y (0 = top) of premultiplied B, G, R, A bytes.
  uint8_t* Row(int y) const;
  // Stores a straight-alpha colour at (x, y), premultiplying it.
  void SetStraight(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a);
  gdi::HDC DC() const { return FDC; }

  // Blends the whole source onto `dc` stretched into `rect`; `nearest`
  // stretches without averaging (COLORONCOLOR) for the call.
  bool BlendOnto(gdi::HDC dc, const TRect& rect, bool nearest) const;

private:
  int FWidth;
  int FHeight;
  gdi::HDC FDC = nullptr;
  gdi::HBITMAP FBitmap = nullptr;
  gdi::HGDIOBJ FOld = nullptr;
  uint8_t* FBits = nullptr;
};

// The platform's masked stretch: copies the source rectangle of `src` into
// the destination rectangle of `dst`, leaving the destination where the
// monochrome `mask` (read at the same source coordinates) is white and
// showing the source where it is black. Three raster passes (XOR, AND, XOR)
// with nearest-neighbour stretching.
bool TransparentStretchBlt(gdi::HDC dst, int dstX, int dstY, int dstW, int dstH, gdi::HDC src, int srcX, int srcY,
                           int srcW, int srcH, gdi::HDC mask, int maskX, int maskY);

// Blends an existing 32-bit premultiplied memory DC's full width x height
// onto `dc` into `rect` (per-pixel source-over, constant alpha 255).
bool AlphaBlendPremultiplied(gdi::HDC dc, const TRect& rect, gdi::HDC source, int width, int height);

}  // namespace qb
