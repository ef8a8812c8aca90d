/*
 * Converts PNG pictures to and from bitmaps and chooses, for a draw, between the platform's plain
 * painting and an alpha-aware path. PNG rows hold straight B, G, R with alpha in a separate row,
 * while the bitmaps used for blending hold premultiplied B, G, R, A; PremultipliedBitmap and
 * StorePremultiplied cross between the two for the descriptor and the canvas helper alike. The
 * bitmap made for transparent drawing stays on the picture, so repeated draws skip the conversion.
 * The helper paints an alpha image on a separate bitmap, so that painting reaches the picture when
 * the canvas is released.
 */
#include "formats/qbPNGGraphics.h"

#include <algorithm>
#include <cmath>

#include "formats/qbWinGraphicUtils.h"

namespace qb {

QB_DEFINE_GRAPHIC_CLASS(TPNGObject, TPngImage, nullptr)

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

TPngImage* AsPng(TGraphic& g) { return g.Is<TPngImage>() ? static_cast<TPngImage*>(&g) : nullptr; }

bool IsHighQuality(TkqGraphicQuality q) { return q == gqHiQuality || q == gqPrint; }

// StorePixels steps three bytes a pixel through the colour row and one through the alpha row, so
// it may write only into these two layouts.
bool IsEightBitTruecolour(const TPngImage& p) {
  return p.BitDepth() == 8 && (p.ColorType() == COLOR_RGB || p.ColorType() == COLOR_RGBALPHA);
}

// Writes the 32-bit pixels of `b` into `p` (8-bit truecolour): `colour`
// turns one pixel's bytes into straight B, G, R, and its alpha goes into the
// alpha row when `p` has one.
template <typename ColourFn>
void StorePixels(TPngImage& p, const TBitmap& b, ColourFn colour) {
  // The picture is replaced in place by its RGBA copy, so the caller's reference stays good while
  // colour type and rows change. This must come before any row pointer is taken.
  if (!IsEightBitTruecolour(p)) {
    std::unique_ptr<TPNGObject> rgba = MakeRGBACopy(p);
    p.Assign(*rgba);
  }
  // Sizes may differ: a 10 x 10 bitmap written into an 8 x 20 image touches 8 x 10 pixels and
  // leaves the others as they were.
  const int w = std::min(p.Width(), b.Width()), h = std::min(p.Height(), b.Height());
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = b.ScanLine(y);
    uint8_t* d = p.Scanline(y);
    uint8_t* a = p.AlphaScanline(y);
    for (int x = 0; x < w; ++x, s += 4, d += 3) {
      colour(s, d);
      // The alpha row is null for plain RGB, and the bitmap's fourth byte is then dropped.
      if (a) a[x] = s[3];
    }
  }
}

// TransparentBitmap(G), kept on the picture between draws (it is made again
// after the picture changes).
TBitmap* KeptTransparentBitmap(const TPngImage& G) {
  // The picture owns the returned bitmap, so callers must not delete it. A null result, for a
  // picture without transparency, is not kept and is worked out again on the next call.
  if (TBitmap* kept = G.DrawingCopy()) return kept;
  std::unique_ptr<TBitmap> b = TransparentBitmap(G);
  return b ? &G.KeepDrawingCopy(std::move(b)) : nullptr;
}

}  // namespace

// Bit depth plays no part: an 8-bit greyscale image gives pf4bit just as a 4-bit one does.
TPixelFormat ColorTypeToPixelFormat(int colorType) {
  switch (colorType) {
    case COLOR_GRAYSCALE: return pf4bit;
    case COLOR_PALETTE: return pf8bit;
    case COLOR_RGBALPHA: return pf32bit;
    default: return pf24bit;
  }
}

int PixelFormatToColorType(TPixelFormat format) {
  switch (format) {
    case pf1bit:
    case pf4bit: return COLOR_GRAYSCALE;
    case pf8bit: return COLOR_PALETTE;
    case pf32bit: return COLOR_RGBALPHA;
    default: return COLOR_RGB;
  }
}

std::unique_ptr<TPNGObject> MakeRGBACopy(const TPngImage& G) {
  // The depth is tested before emptiness, so a palette image of another depth raises even when it
  // has no pixels.
  if (G.ColorType() == COLOR_PALETTE) {
    const int depth = G.BitDepth();
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) throw Exception("Unknown PNG BitDepth");
  }
  auto c = std::make_unique<TPNGObject>();
  if (G.Empty()) return c;
  if (G.ColorType() == COLOR_RGBALPHA && G.BitDepth() == 8) {
    c->Assign(G);
    return c;
  }
  const int w = G.Width(), h = G.Height();
  c->CreateBlank(COLOR_RGBALPHA, 8, w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* d = c->Scanline(y);
    uint8_t* a = c->AlphaScanline(y);
    for (int x = 0; x < w; ++x, d += 3) {
      // PixelARGB has alpha in the top byte and blue in the lowest: 0x80FF0000 is stored as B 0, G
      // 0, R 255 with 128 in the alpha row.
      const uint32_t argb = G.PixelARGB(x, y);
      d[0] = argb & 255;
      d[1] = (argb >> 8) & 255;
      d[2] = (argb >> 16) & 255;
      a[x] = static_cast<uint8_t>(argb >> 24);
    }
  }
  return c;
}

std::unique_ptr<TBitmap> PremultipliedBitmap(const TPngImage& G) {
  TDibImage dib;
  auto b = std::make_unique<TBitmap>();
  // An empty picture gives an empty 32-bit bitmap, not null, so the result can be used without a
  // null test.
  if (G.Empty()) {
    b->SetPixelFormat(pf32bit);
    return b;
  }
  const int w = G.Width(), h = G.Height();
  dib.Allocate(w, h, 32, "PNG picture");
  // Rows are read directly when there is an alpha row beside the colours; any other picture goes
  // pixel by pixel through PixelARGB.
  const bool rows = G.ColorType() == COLOR_RGBALPHA && G.AlphaScanline(0);
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dib.Row(y);
    const uint8_t* s = rows ? G.Scanline(y) : nullptr;
    const uint8_t* a = rows ? G.AlphaScanline(y) : nullptr;
    for (int x = 0; x < w; ++x, d += 4) {
      uint32_t bb, gg, rr, aa;
      if (rows) {
        bb = s[3 * x], gg = s[3 * x + 1], rr = s[3 * x + 2], aa = a[x];
      } else {
        const uint32_t argb = G.PixelARGB(x, y);
        bb = argb & 255, gg = (argb >> 8) & 255, rr = (argb >> 16) & 255, aa = argb >> 24;
      }
      d[0] = PremultiplyChannel(bb, aa);
      d[1] = PremultiplyChannel(gg, aa);
      d[2] = PremultiplyChannel(rr, aa);
      d[3] = static_cast<uint8_t>(aa);
    }
  }
  // The colours already carry their alpha. Without this mark a later step could multiply it in a
  // second time and darken the half-transparent edges.
  dib.AlphaFormat = afPremultiplied;
  b->AssignDib(dib);
  return b;
}

std::unique_ptr<TBitmap> TransparentBitmap(const TPngImage& G) {
  // Null tells the caller that an ordinary draw is enough.
  if (G.TransparencyMode() == ptmNone) return nullptr;
  if (G.ColorType() == COLOR_RGBALPHA) return PremultipliedBitmap(G);
  // A palette or single transparent colour first becomes a real alpha row. The temporary copy
  // lives until the whole statement ends, so passing it by reference is sound.
  return PremultipliedBitmap(*MakeRGBACopy(G));
}

void StorePremultiplied(TPngImage& P, const TBitmap& B) {
  // A bitmap of another format has no alpha byte to divide by, so it replaces the whole picture.
  if (B.PixelFormat() != pf32bit) {
    P.Assign(B);
    return;
  }
  StorePixels(P, B, [](const uint8_t* s, uint8_t* d) {
    // Undoes the premultiplication: a stored 100 under alpha 128 gives 100 * 255 / 128 = 199.2, so
    // 199. Under alpha 0 the colour cannot be recovered and becomes 0, which also avoids dividing
    // by zero. The cap at 255 catches colours larger than their alpha.
    const double f = s[3] ? 255.0 / s[3] : 0.0;
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255.0, std::nearbyint(s[c] * f)));
  });
}

// ---------------------------------------------------------------- descriptor

QB_DEFINE_GRAPHIC_FORMAT(TkqPNGGraphicFormat)

TkqGraphicCanvasHelperClass TkqPNGGraphicFormat::GetCanvasHelperClass() const {
  return TkqPNGCanvasHelper::StaticClass();
}

void TkqPNGGraphicFormat::DoDrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic,
                                    const TRect& Area, double ScaleX, double ScaleY) const {
  const TkqGraphicDrawProps props = GProps.DrawProps;
  // The qualified call skips this class's own Draw, which at high quality would send a picture
  // with alpha or a mask colour to a transparent draw that these flags did not ask for.
  if (props.Contains(fgdHiQuality) && !props.Contains(fgdTransparent) && !props.Contains(fgdDefaultMaskColor)) {
    TkqCustomGraphicFormat::Draw(Canvas, AGraphic, Area, GProps.Quality);
    return;
  }
  TkqCustomGraphicFormat::DoDrawExt(GProps, Canvas, AGraphic, Area, ScaleX, ScaleY);
}

std::unique_ptr<TGraphic> TkqPNGGraphicFormat::ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                                           int DestQuality) const {
  if (Graphic.Is<TPngImage>()) {
    std::unique_ptr<TGraphic> r =
        CreateNew(Graphic.Width(), Graphic.Height(), DestPixelFormat, DestPixelFormat == pf32bit, DestQuality);
    r->Assign(Graphic);
    return r;
  }
  std::unique_ptr<TBitmap> converted;
  TBitmap* s = Graphic.Is<TBitmap>() ? static_cast<TBitmap*>(&Graphic) : nullptr;
  if (!s) {
    // The temporary bitmap belongs to `converted` while `s` merely points at it, so `converted`
    // has to live as long as `s` is used.
    converted = AsBitmap(GetGraphicFormats().ConvertToBitmap(Graphic, DestPixelFormat));
    s = converted.get();
  }
  if (!s || s->Empty()) return nullptr;
  // Alpha is carried over when the caller asks for 32 bits and the source has them; otherwise
  // plain assignment does the work.
  const bool alpha = DestPixelFormat == pf32bit && s->PixelFormat() == pf32bit;
  std::unique_ptr<TGraphic> r = CreateNew(s->Width(), s->Height(), DestPixelFormat, alpha, DestQuality);
  // The cast relies on CreateNew of this class making a TPNGObject.
  auto& png = static_cast<TPngImage&>(*r);
  if (!alpha) {
    png.Assign(*s);
  } else if (s->AlphaFormat() == afPremultiplied) {
    StorePremultiplied(png, *s);
  } else {
    // Straight alpha is copied as it is; alpha bytes the bitmap ignores make
    // an opaque picture.
    const bool opaque = s->AlphaFormat() == afIgnored;
    StorePixels(png, *s, [](const uint8_t* src, uint8_t* d) { std::copy_n(src, 3, d); });
    if (opaque) {
      for (int y = 0; y < png.Height(); ++y)
        if (uint8_t* a = png.AlphaScanline(y)) std::fill_n(a, png.Width(), 255);
    }
  }
  return r;
}

std::unique_ptr<TGraphic> TkqPNGGraphicFormat::ConvertToBitmap(TGraphic& Graphic,
                                                               TPixelFormat DestPixelFormat) const {
  TPngImage* png = AsPng(Graphic);
  if (!png) return TkqFullAbilitiesGraphicFormat::ConvertToBitmap(Graphic, DestPixelFormat);
  if (HasAlphaChanel(*png) && DestPixelFormat != pf32bit) {
    // Composed over black.
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(DestPixelFormat);
    b->SetSize(png->Width(), png->Height());
    TCanvasLockGuard lock(b->Canvas());
    // The background goes down before the picture, because the draw blends with whatever the
    // bitmap already holds.
    FillBitmap(*b, clBlack);
    b->Canvas().Draw(0, 0, *png);
    return b;
  }
  if (png->TransparencyMode() != ptmNone && png->ColorType() == COLOR_RGBALPHA) return PremultipliedBitmap(*png);
  return TkqFullAbilitiesGraphicFormat::ConvertToBitmap(Graphic, DestPixelFormat);
}

std::unique_ptr<TGraphic> TkqPNGGraphicFormat::CreateNew(int Width, int Height, TPixelFormat PixelFormat,
                                                         bool Transparent, int) const {
  auto p = std::make_unique<TPNGObject>();
  const int colorType = PixelFormatToColorType(PixelFormat);
  // Channels are 8 bits deep whatever the format, so pf1bit gives an 8-bit greyscale image.
  p->CreateBlank(colorType, 8, Width, Height);
  if (PixelFormat == pf32bit && Transparent && !p->AlphaScanline(0)) p->CreateAlpha();
  return p;
}

std::unique_ptr<TGraphic> TkqPNGGraphicFormat::ScaleGraphicToNew(TGraphic& Graphic, int NewWidth,
                                                                 int NewHeight) const {
  TkqGraphicProps p = GetGraphicProps(Graphic);
  // Setting HasAlpha also stops ScaleWithProps from filling the new picture with the transparent
  // colour first.
  if (const TPngImage* png = AsPng(Graphic); png && png->ColorType() == COLOR_PALETTE) {
    // Drawing into a fresh palette image would map every colour onto the
    // default palette: scale into truecolour instead.
    p.HasAlpha = p.HasAlpha || p.Transparent;
    p.PixelFormat = p.HasAlpha ? pf32bit : pf24bit;
  }
  return ScaleWithProps(Graphic, NewWidth, NewHeight, p);
}

void TkqPNGGraphicFormat::Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                               TkqGraphicQuality Quality) const {
  TPngImage* png = AsPng(AGraphic);
  const bool high = IsHighQuality(Quality);
  // One transparent colour at high quality is drawn by that colour, with no alpha bitmap built.
  if (png && high && png->TransparencyMode() == ptmBit) {
    TkqCustomGraphicFormat::DrawTransparent(Canvas, AGraphic, Area, png->TransparentColor(), Quality);
    return;
  }
  // A metafile canvas takes the alpha path at any quality. This cannot loop: DrawTransparent
  // returns to Draw for gqFast off a metafile, and neither high quality nor a metafile meets that
  // test.
  if (png && (high || IsMetafileCanvas(Canvas)) && (HasAlphaChanel(*png) || HasMaskColor(*png))) {
    DrawTransparent(Canvas, AGraphic, Area, clNone, Quality);
    return;
  }
  TkqCustomGraphicFormat::Draw(Canvas, AGraphic, Area, Quality);
}

void TkqPNGGraphicFormat::DrawTransparent(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area, TColor MaskColor,
                                          TkqGraphicQuality Quality) const {
  if (Quality == gqFast && !IsMetafileCanvas(Canvas) && MaskColor == clNone) {
    Draw(Canvas, AGraphic, Area, Quality);
    return;
  }
  if (TPngImage* png = AsPng(AGraphic); png && MaskColor == clNone) {
    if (TBitmap* b = KeptTransparentBitmap(*png)) {
      bool drawn = false;
      // Blending is tried where the device allows it. If it is not allowed or reports failure, the
      // same bitmap is drawn through a mask, after the canvas lock has ended.
      if (IsBlendingCompatibleDevice(Canvas.Handle())) {
        TCanvasLockGuard lock(Canvas);
        drawn = kqDrawGraphicBlend(Canvas, Area, *b, Quality);
      }
      if (!drawn) DrawThroughAlphaMask(Canvas, *b, Area, Quality);
      return;
    }
  }
  TkqCustomGraphicFormat::DrawTransparent(Canvas, AGraphic, Area, MaskColor, Quality);
}

TGraphicClass TkqPNGGraphicFormat::GetGraphicClass() const { return TPngImage::StaticClass(); }

TkqGraphicProps TkqPNGGraphicFormat::GetGraphicProps(TGraphic& Graphic) const {
  TPngImage* png = AsPng(Graphic);
  if (!png) return TkqFullAbilitiesGraphicFormat::GetGraphicProps(Graphic);
  TkqGraphicProps p;
  p.HasAlpha = HasAlphaChanel(*png);
  p.Transparent = png->Transparent();
  p.TransparentColor = png->TransparentColor();
  p.PixelFormat = ColorTypeToPixelFormat(png->ColorType());
  return p;
}

std::unique_ptr<TBitmap> TkqPNGGraphicFormat::GetAlphaBitmap(TGraphic& Graphic) const {
  TPngImage* png = AsPng(Graphic);
  if (!png || png->Empty()) return nullptr;
  // The RGBA copy guarantees an alpha row for every colour type, so the loop below needs no null
  // test.
  std::unique_ptr<TPNGObject> rgba = MakeRGBACopy(*png);
  std::unique_ptr<TBitmap> alpha = NewAlphaMaskBitmap(png->Width(), png->Height(), 0);
  for (int y = 0; y < png->Height(); ++y) std::copy_n(rgba->AlphaScanline(y), png->Width(), alpha->ScanLine(y));
  return alpha;
}

bool TkqPNGGraphicFormat::HasAlphaChanel(TGraphic& Graphic) const {
  const TPngImage* png = AsPng(Graphic);
  return png && png->TransparencyMode() == ptmPartial;
}

bool TkqPNGGraphicFormat::HasMaskColor(TGraphic& Graphic) const {
  const TPngImage* png = AsPng(Graphic);
  return png && png->TransparencyMode() == ptmBit;
}

bool TkqPNGGraphicFormat::IsSupportedFormat(TStream& Stream) const {
  // PeekStream puts the position back, so the next descriptor tests the same bytes; a stream with
  // fewer than 8 left is refused.
  uint8_t head[8];
  return PeekStream(Stream, head, sizeof head) && std::equal(head, head + 8, kPngSignature);
}

void TkqPNGGraphicFormat::SetTransparent(TGraphic& Graphic, bool Transparent) const {
  Graphic.SetTransparent(Transparent);
}

void TkqPNGGraphicFormat::SetTransparentColor(TGraphic& Graphic, TColor Color) const {
  TPngImage* png = AsPng(Graphic);
  if (!png) return;
  // Partial alpha has to go before a single transparent colour is set, since the picture is in one
  // transparency mode at a time. With clNone the removal is the whole job.
  if (HasAlphaChanel(*png) || Color == clNone) png->RemoveTransparency();
  if (Color != clNone) png->SetTransparentColor(Color);
}

TColor TkqPNGGraphicFormat::GetTransparentColor(TGraphic& Graphic) const {
  const TPngImage* png = AsPng(Graphic);
  // The empty test stands before AlphaScanline(0), since an empty picture has no row 0.
  if (!png || png->Empty() || png->AlphaScanline(0) || png->TransparencyMode() != ptmBit) return clNone;
  return png->TransparentColor();
}

// ---------------------------------------------------------------- canvas helper

TkqGraphicCanvasHelperClass TkqPNGCanvasHelper::StaticClass() noexcept {
  return CanvasHelperClassOf<TkqPNGCanvasHelper>("TkqPNGCanvasHelper");
}

TCanvas& TkqPNGCanvasHelper::GetCanvas() {
  TPngImage* png = AsPng(*FGraphic);
  if (!png) return TkqGraphicCanvasHelper::GetCanvas();
  if (!FFormatClass->HasAlphaChanel(*png)) return png->Canvas();
  // The bitmap is made on the first call and reused, so repeated calls paint on the same surface
  // until release.
  if (!FBitmap) FBitmap = AsBitmap(FFormatClass->ConvertToBitmap(*png, pf32bit));
  if (!FBitmap) return TkqGraphicCanvasHelper::GetCanvas();
  return FBitmap->Canvas();
}

void TkqPNGCanvasHelper::ReleaseCanvas() {
  if (FBitmap) {
    // The bitmap leaves the field before it is written back, so if that write raises, a second
    // release finds nothing to store again.
    std::unique_ptr<TBitmap> painted = std::move(FBitmap);
    if (TPngImage* png = AsPng(*FGraphic)) StorePremultiplied(*png, *painted);
  }
  TkqGraphicCanvasHelper::ReleaseCanvas();
}

// ---------------------------------------------------------------- module

void qbPNGGraphicsInitialize() {
  TPicture::RegisterFileFormat("PNG_OLD", "Portable Network Graphics", TPNGObject::StaticClass());
  // Searches run in registration order, so the moment of this call decides which descriptor wins
  // when several match.
  GetGraphicFormats().RegisterFormat(TkqPNGGraphicFormat::StaticClass());
}

void qbPNGGraphicsFinalize() {
  GetGraphicFormats().UnregisterFormat(TkqPNGGraphicFormat::StaticClass());
  TPicture::UnregisterGraphicClass(TPNGObject::StaticClass());
}

}  // namespace qb
