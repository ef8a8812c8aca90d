#include "formats/qbWinGraphicUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/GdiSurface.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/JpegImage.h"

namespace qb {

namespace {

// A new bitmap; its pixels take `fill` (a new size takes the colour of the
// canvas brush), except 32-bit pixels, which stay transparent black.
std::unique_ptr<TBitmap> NewBitmap(int width, int height, TPixelFormat format, TColor fill = clWhite) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(format);
  if (fill != clWhite) b->Canvas().Brush().SetColor(fill);
  b->SetSize(width, height);
  return b;
}

// A 1-bit bitmap of the given size, all white.
std::unique_ptr<TBitmap> NewWhiteMono(int width, int height) {
  auto m = NewBitmap(width, height, pf1bit);
  gdi::PatBlt(m->Canvas().Handle(), 0, 0, width, height, gdi::WHITENESS);
  return m;
}

// A DIB header plus colour table describing a bitmap's own pixel memory (its
// DIB section is stored bottom-up with DIB row padding), for StretchDIBits:
// the bits are handed over in place rather than copied. The bitmap must stay
// unchanged while the header is used.
struct TDibBits {
  std::vector<uint8_t> Info;
  const uint8_t* Bits = nullptr;
  int Width = 0, Height = 0;

  explicit TDibBits(const TBitmap& bitmap) : Width(bitmap.Width()), Height(bitmap.Height()) {
    const int bitCount = PixelFormatBits(bitmap.PixelFormat());
    const std::vector<TPaletteEntry> palette = bitCount <= 8 ? bitmap.ColorTable() : std::vector<TPaletteEntry>{};
    const bool masks = bitmap.PixelFormat() == pf16bit;  // 5-6-5 words
    const size_t tail = masks ? 3 : std::max<size_t>(palette.size(), 1);
    Info.assign(sizeof(gdi::BITMAPINFOHEADER) + tail * sizeof(gdi::RGBQUAD), 0);
    auto* header = reinterpret_cast<gdi::BITMAPINFOHEADER*>(Info.data());
    header->biSize = sizeof(gdi::BITMAPINFOHEADER);
    header->biWidth = Width;
    header->biHeight = Height;  // bottom-up rows, as the DIB section stores them
    header->biPlanes = 1;
    header->biBitCount = static_cast<gdi::WORD>(bitCount);
    header->biCompression = masks ? gdi::BI_BITFIELDS : gdi::BI_RGB;
    header->biClrUsed = static_cast<gdi::DWORD>(palette.size());
    uint8_t* tailBytes = Info.data() + sizeof(gdi::BITMAPINFOHEADER);
    if (masks) {
      const gdi::DWORD m[3] = {0xF800, 0x07E0, 0x001F};
      std::memcpy(tailBytes, m, sizeof m);
    }
    auto* table = reinterpret_cast<gdi::RGBQUAD*>(tailBytes);
    for (size_t i = 0; i < palette.size(); ++i) {
      const TPaletteEntry c = palette[i];
      table[i] = gdi::RGBQUAD{static_cast<gdi::BYTE>(c & 255), static_cast<gdi::BYTE>((c >> 8) & 255),
                              static_cast<gdi::BYTE>((c >> 16) & 255), 0};
    }
    if (Width > 0 && Height > 0) Bits = bitmap.ScanLine(Height - 1);  // the first stored row
  }
  const gdi::BITMAPINFO* Header() const { return reinterpret_cast<const gdi::BITMAPINFO*>(Info.data()); }
  int Stretch(gdi::HDC dc, const TRect& r, gdi::DWORD rop) const {
    if (!Bits) return 0;
    return gdi::StretchDIBits(dc, r.Left, r.Top, r.Width(), r.Height(), 0, 0, Width, Height, Bits, Header(),
                              gdi::DIB_RGB_COLORS, rop);
  }
};

// Sets a DC's text and background colours for a scope (the mono-to-colour
// rule of raster passes reads them).
class TMonoColorsGuard {
public:
  TMonoColorsGuard(gdi::HDC dc, gdi::COLORREF text, gdi::COLORREF back)
      : FDC(dc), FText(gdi::SetTextColor(dc, text)), FBack(gdi::SetBkColor(dc, back)) {}
  ~TMonoColorsGuard() {
    gdi::SetTextColor(FDC, FText);
    gdi::SetBkColor(FDC, FBack);
  }
  TMonoColorsGuard(const TMonoColorsGuard&) = delete;
  TMonoColorsGuard& operator=(const TMonoColorsGuard&) = delete;

private:
  gdi::HDC FDC;
  gdi::COLORREF FText;
  gdi::COLORREF FBack;
};

// The bitmap whose pixels `graphic` draws by a plain same-size copy (its own
// for a bitmap, the decoded one for a JPEG picture), when its drawing is
// exactly that: no transparency, no alpha, and a pixel format whose working
// pixels carry no fourth byte; null otherwise.
TBitmap* PlainCopyBitmap(TGraphic& graphic) {
  TBitmap* b = nullptr;
  if (graphic.Is<TBitmap>())
    b = static_cast<TBitmap*>(&graphic);
  else if (graphic.Is<TJPEGImage>())
    b = &static_cast<TJPEGImage&>(graphic).Bitmap();
  if (!b || b->Empty() || b->Transparent() || b->SupportsPartialTransparency()) return nullptr;
  switch (b->PixelFormat()) {
    case pf4bit:
    case pf8bit:
    case pf15bit:
    case pf16bit:
    case pf24bit: return b;
    default: return nullptr;
  }
}

void StretchBltHalftone(TCanvas& canvas, const TRect& rect, TBitmap& b) {
  const gdi::HDC dc = canvas.Handle();
  TStretchModeGuard mode(dc, gdi::HALFTONE);
  gdi::StretchBlt(dc, rect.Left, rect.Top, rect.Width(), rect.Height(), b.Canvas().Handle(), 0, 0, b.Width(),
                  b.Height(), gdi::SRCCOPY);
}

void StretchDIBHalftone(TCanvas& canvas, const TRect& rect, const TBitmap& b) {
  const gdi::HDC dc = canvas.Handle();
  TStretchModeGuard mode(dc, gdi::HALFTONE);
  TDibBits(b).Stretch(dc, rect, gdi::SRCCOPY);
}

// A monochrome mask of `rect`'s size, white where `bitmap` (stretched to
// that size with `stretchMode`) shows `maskColor`.
std::unique_ptr<TBitmap> MaskByColor(TBitmap& bitmap, const TRect& rect, TColor maskColor, int stretchMode) {
  const int w = rect.Width(), h = rect.Height();
  TBitmap* source = &bitmap;
  std::unique_ptr<TBitmap> scratch;
  if (w != bitmap.Width() || h != bitmap.Height()) {
    scratch = NewBitmap(w, h, pf24bit);
    TStretchModeGuard mode(scratch->Canvas().Handle(), stretchMode);
    gdi::StretchBlt(scratch->Canvas().Handle(), 0, 0, w, h, bitmap.Canvas().Handle(), 0, 0, bitmap.Width(),
                    bitmap.Height(), gdi::SRCCOPY);
    source = scratch.get();
  }
  auto mask = NewWhiteMono(w, h);
  kqApplyMask(*mask, *source, maskColor);
  return mask;
}

// A 1-bit mask of `rect`'s size from an 8-bit alpha mask: the alpha is
// stretched to the size, dithered, and the mask is black where it is opaque.
std::unique_ptr<TBitmap> MaskFromAlpha(TBitmap& alphaMask, const TRect& rect) {
  const int w = rect.Width(), h = rect.Height();
  auto a = NewAlphaMaskBitmap(w, h, 255);
  {
    TStretchModeGuard mode(a->Canvas().Handle(), gdi::HALFTONE);
    gdi::StretchBlt(a->Canvas().Handle(), 0, 0, w, h, alphaMask.Canvas().Handle(), 0, 0, alphaMask.Width(),
                    alphaMask.Height(), gdi::SRCCOPY);
  }
  DitherMask(*a);
  auto mask = NewWhiteMono(w, h);
  kqApplyMask(*mask, *a, clBlack);
  return mask;
}

// `bitmap` halftone-stretched to `rect`'s size, when `rect` reduces it and
// `dc` draws into pixels of more than one bit (a recording device keeps the
// stretch itself, and a monochrome target converts colours before
// averaging); null otherwise.
std::unique_ptr<TBitmap> ReducedOnce(gdi::HDC dc, const TRect& rect, TBitmap& bitmap, int stretchMode) {
  const int w = rect.Width(), h = rect.Height();
  if (stretchMode != gdi::HALFTONE || w <= 0 || h <= 0 || w > bitmap.Width() || h > bitmap.Height() ||
      (w == bitmap.Width() && h == bitmap.Height()))
    return nullptr;
  gdi::SurfaceInfo surface;
  if (!gdi::GetSurfaceInfo(dc, surface) || surface.Pixels.Bits == nullptr || surface.Pixels.BitsPerPixel <= 1)
    return nullptr;
  auto reduced = NewBitmap(w, h, pf32bit);
  TStretchModeGuard mode(reduced->Canvas().Handle(), gdi::HALFTONE);
  gdi::StretchBlt(reduced->Canvas().Handle(), 0, 0, w, h, bitmap.Canvas().Handle(), 0, 0, bitmap.Width(),
                  bitmap.Height(), gdi::SRCCOPY);
  return reduced;
}

// Draws `bitmap` stretched into `rect` so that its transparent part leaves
// the canvas unchanged: XOR the picture, AND the mask, XOR the picture again.
// Without `mask` the mask is made from the pixels of `maskColor`.
void DrawTransparentBitmap(TCanvas& canvas, const TRect& rect, TBitmap& bitmap, TBitmap* mask, TColor maskColor,
                           bool fromDIB) {
  if (rect.IsEmpty() || bitmap.Empty()) return;
  const gdi::HDC dc = canvas.Handle();
  const int stretchMode = bitmap.PixelFormat() == pf1bit ? gdi::BLACKONWHITE : gdi::HALFTONE;
  TStretchModeGuard mode(dc, stretchMode);
  std::unique_ptr<TBitmap> madeMask;
  if (!mask) {
    madeMask = MaskByColor(bitmap, rect, maskColor, stretchMode);
    mask = madeMask.get();
  }
  // Both XOR passes draw the same stretched picture: a reduction is
  // stretched once, into 32 bits that hold the stretched working pixels
  // exactly, and laid on twice.
  TBitmap* picture = &bitmap;
  std::unique_ptr<TBitmap> reduced = ReducedOnce(dc, rect, bitmap, stretchMode);
  if (reduced) picture = reduced.get();
  std::unique_ptr<TDibBits> bits;
  if (fromDIB) bits = std::make_unique<TDibBits>(*picture);
  auto xorPicture = [&] {
    if (bits) {
      bits->Stretch(dc, rect, gdi::SRCINVERT);
    } else {
      gdi::StretchBlt(dc, rect.Left, rect.Top, rect.Width(), rect.Height(), picture->Canvas().Handle(), 0, 0,
                      picture->Width(), picture->Height(), gdi::SRCINVERT);
    }
  };
  xorPicture();
  {
    // A mask is never averaged: its pixels must stay black or white.
    TStretchModeGuard maskMode(dc, gdi::COLORONCOLOR);
    TMonoColorsGuard colors(dc, 0x000000, 0xFFFFFF);
    if (fromDIB) {
      TDibBits(*mask).Stretch(dc, rect, gdi::SRCAND);
    } else {
      gdi::StretchBlt(dc, rect.Left, rect.Top, rect.Width(), rect.Height(), mask->Canvas().Handle(), 0, 0,
                      mask->Width(), mask->Height(), gdi::SRCAND);
    }
  }
  xorPicture();
}

}  // namespace

bool IsPrinterDevice(gdi::HDC dc) { return gdi::GetDeviceCaps(dc, gdi::TECHNOLOGY) == gdi::DT_RASPRINTER; }

bool IsBlendingCompatibleDevice(gdi::HDC dc) {
  return !(IsPrinterDevice(dc) && gdi::GetDeviceCaps(dc, gdi::SHADEBLENDCAPS) == gdi::SB_NONE &&
           gdi::GetDeviceCaps(dc, gdi::BITSPIXEL) <= 16);
}

bool IsMetafileGraphic(const TGraphic& Graphic) {
  for (TGraphicClass c = Graphic.ClassType(); c; c = c->ClassParent())
    if (c->ClassName() == "TMetafile") return true;
  return false;
}

void SetGreyPalette(TBitmap& Bitmap) {
  std::vector<TPaletteEntry> grey(256);
  for (uint32_t i = 0; i < 256; ++i) grey[i] = (i << 16) | (i << 8) | i;
  Bitmap.SetColorTable(grey);
}

std::unique_ptr<TBitmap> NewAlphaMaskBitmap(int Width, int Height, uint8_t fill) {
  auto a = std::make_unique<TBitmap>();
  a->SetPixelFormat(pf8bit);
  if (fill == 0) a->Canvas().Brush().SetColor(clBlack);  // index 0 of every table here
  a->SetSize(Width, Height);  // (a new size brings the default palette)
  SetGreyPalette(*a);
  if (fill != 0)
    for (int y = 0; y < Height; ++y) std::fill_n(a->ScanLine(y), Width, fill);
  return a;
}

void FillBitmap(TBitmap& Bitmap, TColor Color) {
  TCanvas& canvas = Bitmap.Canvas();
  TBrushGuard brush(canvas);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color);
  canvas.FillRect(Rect(0, 0, Bitmap.Width(), Bitmap.Height()));
}

void DitherMask(TBitmap& A) {
  for (int y = 0; y < A.Height(); ++y) {
    uint8_t* row = A.ScanLine(y);
    for (int x = 0; x < A.Width(); ++x) row[x] = row[x] < kDitherThreshold[x % 8][y % 8] ? 0 : 255;
  }
}

bool kqDrawGraphicBlend(TCanvas& Canvas, const TRect& Rect, TBitmap& Bitmap, TkqGraphicQuality) {
  if (Bitmap.Empty()) return false;
  TBitmap* source = &Bitmap;
  std::unique_ptr<TBitmap> premultiplied;
  if (Bitmap.PixelFormat() == pf32bit && Bitmap.AlphaFormat() == afDefined) {
    premultiplied = std::make_unique<TBitmap>();
    premultiplied->Assign(Bitmap);
    premultiplied->SetAlphaFormat(afPremultiplied);
    source = premultiplied.get();
  }
  const gdi::HDC dc = Canvas.Handle();
  TStretchModeGuard mode(dc, gdi::HALFTONE);
  const gdi::BLENDFUNCTION blend{gdi::AC_SRC_OVER, 0, 255, gdi::AC_SRC_ALPHA};
  return gdi::AlphaBlend(dc, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), source->Canvas().Handle(), 0, 0,
                         source->Width(), source->Height(), blend) != 0;
}

void kqApplyMask(TBitmap& Dest, TBitmap& Src, TColor Color, bool Invert) {
  if (Dest.Empty() || Src.Empty()) return;
  const int w = Dest.Width(), h = Dest.Height();
  TBitmap* source = &Src;
  std::unique_ptr<TBitmap> scratch;
  if (Src.Width() != w || Src.Height() != h) {
    scratch = NewBitmap(w, h, Src.PixelFormat() == pf8bit ? pf8bit : pf24bit);
    if (Src.PixelFormat() == pf8bit) scratch->SetColorTable(Src.ColorTable());
    TStretchModeGuard mode(scratch->Canvas().Handle(), gdi::HALFTONE);
    gdi::StretchBlt(scratch->Canvas().Handle(), 0, 0, w, h, Src.Canvas().Handle(), 0, 0, Src.Width(), Src.Height(),
                    gdi::SRCCOPY);
    source = scratch.get();
  }
  auto mono = NewBitmap(w, h, pf1bit);
  {
    const gdi::HDC srcDC = source->Canvas().Handle();
    const gdi::COLORREF old = gdi::SetBkColor(srcDC, ColorToRGB(Color));
    gdi::BitBlt(mono->Canvas().Handle(), 0, 0, w, h, srcDC, 0, 0, Invert ? gdi::NOTSRCCOPY : gdi::SRCCOPY);
    gdi::SetBkColor(srcDC, old);
  }
  const gdi::HDC destDC = Dest.Canvas().Handle();
  TMonoColorsGuard colors(destDC, 0x000000, 0xFFFFFF);
  gdi::BitBlt(destDC, 0, 0, w, h, mono->Canvas().Handle(), 0, 0, gdi::SRCAND);
}

void kqDrawGraphic(TCanvas& Canvas, const TRect& Rect, TGraphic& Graphic, bool Printing, bool HiQuality,
                   bool Transparent, TColor MaskColor, TBitmap* MaskBitmap) {
  TBrushGuard brush(Canvas);
  Canvas.Brush().SetColor(clWhite);
  if (Graphic.Empty() || Rect.IsEmpty()) return;
  auto* bitmap = Graphic.Is<TBitmap>() ? static_cast<TBitmap*>(&Graphic) : nullptr;

  // A mask that the caller's mask bitmap gives, made on a copy.
  auto maskOfMaskBitmap = [&](TBitmap* picture) -> std::unique_ptr<TBitmap> {
    if (!MaskBitmap) return nullptr;
    if (MaskBitmap->PixelFormat() == pf1bit) {
      auto copy = std::make_unique<TBitmap>();
      copy->Assign(*MaskBitmap);
      if (MaskColor != clNone && picture) kqApplyMask(*copy, *picture, MaskColor);
      return copy;
    }
    return MaskFromAlpha(*MaskBitmap, Rect);
  };

  if (IsMetafileGraphic(Graphic) || (!Printing && !HiQuality && (!Transparent || bitmap))) {
    if (Transparent && bitmap) {
      std::unique_ptr<TBitmap> mask = MaskBitmap ? maskOfMaskBitmap(nullptr) : nullptr;
      DrawTransparentBitmap(Canvas, Rect, *bitmap, mask.get(), MaskColor, false);
    } else {
      Canvas.StretchDraw(Rect, Graphic);
    }
    return;
  }

  // An opaque picture that draws itself as a plain copy of its own bitmap is
  // stretched from that bitmap: drawing it into B first would only copy the
  // same working pixels.
  if (TBitmap* plain = Transparent ? nullptr : PlainCopyBitmap(Graphic)) {
    if (Printing)
      StretchDIBHalftone(Canvas, Rect, *plain);
    else
      StretchBltHalftone(Canvas, Rect, *plain);
    return;
  }

  // (B is made filled: with the mask colour, or white, when transparent.)
  auto b = NewBitmap(Graphic.Width(), Graphic.Height(), Printing && !Transparent ? pf32bit : pf24bit,
                     Transparent && MaskColor != clNone ? MaskColor : clWhite);
  TCanvasLockGuard lock(b->Canvas());
  b->Canvas().Draw(0, 0, Graphic);

  std::unique_ptr<TBitmap> mask;
  if (Transparent) {
    if (MaskBitmap) {
      mask = maskOfMaskBitmap(b.get());
    } else if (Printing) {
      mask = NewWhiteMono(b->Width(), b->Height());
      kqApplyMask(*mask, *b, MaskColor);
    }
    DrawTransparentBitmap(Canvas, Rect, *b, mask.get(), MaskColor, Printing);
  } else if (Printing) {
    StretchDIBHalftone(Canvas, Rect, *b);
  } else {
    StretchBltHalftone(Canvas, Rect, *b);
  }
}

}  // namespace qb
