/*
 * Gives descriptors their shared way of drawing, converting, scaling and loading pictures, and
 * keeps the registry that picks a descriptor for a picture. A registry call searches a copy of the
 * list in registration order and hands the work to the first descriptor that matches and has the
 * needed capabilities. DrawExt computes the placement, DoDrawExt chooses a plain or transparent
 * draw, and Draw or DrawTransparent paints; descriptors override single steps and fall back on the
 * base. Scaling paints into a new picture through a canvas helper, which must be released before
 * the result is complete. Vector pictures get their alpha by comparing two paintings.
 */
#include "formats/qbPictureGraphics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "formats/qbWinGraphicUtils.h"

namespace qb {

// While this is null, no canvas counts as a metafile canvas.
TCanvasClass kqDefaultMetaCanvasClass = nullptr;

// The class must be exactly the one set above; a canvas of a derived class gives false.
bool IsMetafileCanvas(const TCanvas& Canvas) {
  return kqDefaultMetaCanvasClass && Canvas.ClassType() == kqDefaultMetaCanvasClass;
}

namespace {

bool IsHighQuality(TkqGraphicQuality q) { return q == gqHiQuality || q == gqPrint; }

// Values outside int stop at its ends instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
int SaturateToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// round(v), halves to even, kept inside a range whose sums cannot overflow.
int64_t RoundSaturated(long double v) {
  // At most 2^40 in size, so adding a handful of results stays far below the 64-bit limit. The
  // clamp precedes the cast because converting an out-of-range floating value to an integer is
  // undefined. NaN would pass through the clamp, so callers test for finite scales first.
  constexpr long double kLimit = static_cast<long double>(int64_t{1} << 40);
  return static_cast<int64_t>(std::nearbyint(std::clamp(v, -kLimit, kLimit)));
}

// Clips a canvas to a rectangle for a scope and then puts back the clip it
// had: the saved region, or no clip at all when it had none.
class TClipScope {
public:
  TClipScope(TCanvas& canvas, const TRect& area)
      : FDC(canvas.Handle()), FSaved(gdi::CreateRectRgn(0, 0, INT_MAX, INT_MAX)) {
    // GetClipRgn fills the region made above and returns 1 only when a clip was set. It has to run
    // before the next line, which changes the clip. IntersectClipRect can only narrow, so an outer
    // clip keeps its effect.
    FHad = gdi::GetClipRgn(FDC, FSaved) == 1;
    gdi::IntersectClipRect(FDC, area.Left, area.Top, area.Right, area.Bottom);
  }
  ~TClipScope() {
    // SelectClipRgn works on a copy of the region, so the saved one can be deleted right after;
    // null removes the clip altogether.
    gdi::SelectClipRgn(FDC, FHad ? FSaved : nullptr);
    gdi::DeleteObject(FSaved);
  }
  // A copy would restore the clip and delete the same region twice.
  TClipScope(const TClipScope&) = delete;
  TClipScope& operator=(const TClipScope&) = delete;

private:
  // Taken once and used again in the destructor, so the canvas must keep this handle for the whole
  // scope.
  gdi::HDC FDC;
  gdi::HRGN FSaved;
  bool FHad = false;
};

std::unique_ptr<TBitmap> NewBitmap(int width, int height, TPixelFormat format) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(format);
  b->SetSize(width, height);
  return b;
}

}  // namespace

bool PeekStream(TStream& Stream, void* Buffer, int64_t Count, bool Exact) {
  const int64_t pos = Stream.Position();
  // Too few bytes left gives false before anything is read, even when Exact is set.
  if (Stream.Size() - pos < Count) return false;
  // The destructor puts the position back on each way out, including an exception from the read.
  struct TRestore {
    TStream& S;
    int64_t P;
    ~TRestore() { S.SetPosition(P); }
  } restore{Stream, pos};
  // With Exact a short read raises inside ReadBuffer; without it a short read returns false.
  if (Exact) {
    Stream.ReadBuffer(Buffer, Count);
    return true;
  }
  return Stream.Read(Buffer, Count) == Count;
}

// Ownership passes in. A picture of another class is destroyed here and the caller gets null, so a
// caller that still needs the original must not hand it over.
std::unique_ptr<TBitmap> AsBitmap(std::unique_ptr<TGraphic> Graphic) {
  if (!Graphic || !Graphic->Is<TBitmap>()) return nullptr;
  return std::unique_ptr<TBitmap>(static_cast<TBitmap*>(Graphic.release()));
}

// ---------------------------------------------------------------- base descriptor

void TkqCustomGraphicFormat::RaiseAbstract(std::string_view method) const {
  // This never returns normally, which is why the methods that call it have no return statement of
  // their own.
  throw EAbstractGraphicFormatException(Format("Method %s in %s", method, ClassName()));
}

TkqGraphicCanvasHelperClass TkqCustomGraphicFormat::GetCanvasHelperClass() const {
  RaiseAbstract("GetCanvasHelperClass");
}

void TkqCustomGraphicFormat::DoDrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic,
                                       const TRect& Area, double, double) const {
  // The picture's own mask colour wins when both flags are set, and the colour in GProps is then
  // not used.
  if (GProps.DrawProps.Contains(fgdDefaultMaskColor)) {
    DrawTransparent(Canvas, AGraphic, Area, GetTransparentColor(AGraphic), GProps.Quality);
  } else if (GProps.DrawProps.Contains(fgdTransparent)) {
    DrawTransparent(Canvas, AGraphic, Area, GProps.TransparentColor, GProps.Quality);
  } else {
    Draw(Canvas, AGraphic, Area, GProps.Quality);
  }
}

std::unique_ptr<TGraphic> TkqCustomGraphicFormat::ConvertFrom(TGraphic&, TPixelFormat, int) const {
  RaiseAbstract("ConvertFrom");
}

std::unique_ptr<TGraphic> TkqCustomGraphicFormat::ConvertToBitmap(TGraphic& Graphic,
                                                                  TPixelFormat DestPixelFormat) const {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(DestPixelFormat);
  // For pfDevice and pfCustom, which name no definite layout, the bitmap stays as this assignment
  // leaves it.
  b->Assign(Graphic);
  // Assignment brings the source's own layout; the caller asked for this one.
  if (DestPixelFormat != pfDevice && DestPixelFormat != pfCustom && !b->Empty() &&
      b->PixelFormat() != DestPixelFormat)
    b->SetPixelFormat(DestPixelFormat);
  return b;
}

std::unique_ptr<TGraphic> TkqCustomGraphicFormat::ConvertToMaskedBitmap(TGraphic&, TPixelFormat, TColor) const {
  return nullptr;
}

std::unique_ptr<TGraphic> TkqCustomGraphicFormat::CreateNew(int, int, TPixelFormat, bool, int) const {
  RaiseAbstract("CreateNew");
}

std::unique_ptr<TGraphic> TkqCustomGraphicFormat::CreateFromStream(TStream& Stream) const {
  // Creation may give null, and a picture that loads as empty also counts as a failure. The stream
  // is not rewound here; the registry's loaders do that before they try the next descriptor.
  std::unique_ptr<TGraphic> g = GetGraphicClass()->Create();
  if (!g) return nullptr;
  g->LoadFromStream(Stream);
  if (g->Empty()) return nullptr;
  return g;
}

std::unique_ptr<TkqGraphicCanvasHelper> TkqCustomGraphicFormat::CreateCanvasHelper(TGraphic& Graphic) const {
  // The helper works on the caller's picture and does not own it, so the picture must outlive the
  // helper.
  return GetCanvasHelperClass()->Create(Graphic, this);
}

void TkqCustomGraphicFormat::ScaleGraphic(TGraphic& Graphic, int NewWidth, int NewHeight) const {
  std::unique_ptr<TGraphic> scaled = ScaleGraphicToNew(Graphic, NewWidth, NewHeight);
  // The scaled copy is complete before the original changes. A null result leaves the original as
  // it was.
  if (scaled) Graphic.Assign(*scaled);
}

std::unique_ptr<TGraphic> TkqCustomGraphicFormat::ScaleGraphicToNew(TGraphic& Graphic, int NewWidth,
                                                                    int NewHeight) const {
  return ScaleWithProps(Graphic, NewWidth, NewHeight, GetGraphicProps(Graphic));
}

std::unique_ptr<TGraphic> TkqCustomGraphicFormat::ScaleWithProps(TGraphic& Graphic, int NewWidth, int NewHeight,
                                                                 const TkqGraphicProps& P) const {
  // Counts 32 bits a pixel whatever the format, so an oversized request is stopped before any
  // picture is created.
  CheckPixelMemory(NewWidth, NewHeight, 32, "Scaled picture");
  // True for a picture with one transparent colour and no alpha, whose background needs that
  // colour.
  const bool fill = P.PixelFormat != pf32bit && P.Transparent && !P.HasAlpha;
  const TPixelFormat format = P.HasAlpha ? pf32bit : P.PixelFormat;
  std::unique_ptr<TGraphic> result = CreateNew(NewWidth, NewHeight, format, P.Transparent, P.Quality);
  if (!result) return nullptr;
  // Declared after `result`, so if something raises, the helper is destroyed first, while the
  // picture it works on still exists.
  std::unique_ptr<TkqGraphicCanvasHelper> helper = CreateCanvasHelper(*result);
  // The new picture gets the source's transparent colour and, below, a background of the same
  // colour. Spots the source leaves unpainted are then transparent in the copy too.
  if (fill) SetTransparentColor(*result, P.TransparentColor);
  {
    TCanvas& canvas = helper->Canvas();
    TCanvasLockGuard lock(canvas);
    const TRect all = Rect(0, 0, NewWidth, NewHeight);
    if (fill && P.TransparentColor != clNone) {
      TBrushGuard brush(canvas);
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(P.TransparentColor);
      canvas.FillRect(all);
    }
    Draw(canvas, Graphic, all, gqDefault);
  }
  // Called after the inner block, so the lock ends before the helper gives up the canvas. A helper
  // that paints on a separate bitmap writes it back here, and errors are reported; left to the
  // destructor, they would be swallowed.
  helper->Release();
  return result;
}

void TkqCustomGraphicFormat::Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                                  TkqGraphicQuality Quality) const {
  // A vector picture scales itself, so the resampling path has nothing to add for it.
  if (IsVector() || !IsHighQuality(Quality)) {
    Canvas.StretchDraw(Area, AGraphic);
    return;
  }
  kqDrawGraphic(Canvas, Area, AGraphic, Quality == gqPrint, Quality == gqHiQuality, false, clNone, nullptr);
}

void TkqCustomGraphicFormat::DrawTransparent(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                                             TColor MaskColor, TkqGraphicQuality Quality) const {
  // Without high quality and without a mask colour there is nothing to mask here, so the virtual
  // Draw decides.
  if (IsVector() || (!IsHighQuality(Quality) && MaskColor == clNone)) {
    Draw(Canvas, AGraphic, Area, Quality);
    return;
  }
  std::unique_ptr<TBitmap> mask;
  // A given mask colour takes precedence: the alpha channel is consulted only for clNone. The
  // bitmap must live until the draw below ends, since only its raw pointer is passed.
  if (HasAlphaChanel(AGraphic) && MaskColor == clNone) mask = GetAlphaBitmap(AGraphic);
  kqDrawGraphic(Canvas, Area, AGraphic, Quality == gqPrint, Quality == gqHiQuality,
                MaskColor != clNone || mask != nullptr, MaskColor, mask.get());
}

void TkqCustomGraphicFormat::DrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic,
                                     const TRect& Area, double ScaleX, double ScaleY) const {
  // Tested first, so an infinite or NaN scale raises even with fgdStretch, where the scales do not
  // affect the placement.
  if (!std::isfinite(ScaleX) || !std::isfinite(ScaleY))
    throw EArgumentException(Format("DrawExt: invalid scale %s x %s", ScaleX, ScaleY));
  const TkqGraphicDrawProps props = GProps.DrawProps;
  // Widened before subtracting: an area from -2,000,000,000 to 2,000,000,000 is 4,000,000,000
  // wide, too much for int.
  const int64_t w = int64_t{Area.Right} - Area.Left, h = int64_t{Area.Bottom} - Area.Top;
  const int64_t gw = AGraphic.Width(), gh = AGraphic.Height();
  int64_t left = Area.Left, top = Area.Top, right = Area.Right, bottom = Area.Bottom;

  // Declared outside the branch so that the clip lasts until DoDrawExt has painted. It limits
  // painting to the whole area, not to the placed rectangle.
  std::unique_ptr<TClipScope> clip;
  if (props.Contains(fgdClip)) clip = std::make_unique<TClipScope>(Canvas, Area);

  if (props.Contains(fgdStretch)) {
    if (props.Contains(fgdKeepAspectRatio)) {
      // A picture of zero width or height gets factor 0 instead of a division by zero.
      const long double kx = gw ? static_cast<long double>(w) / gw : 0;
      const long double ky = gh ? static_cast<long double>(h) / gh : 0;
      // The smaller factor decides. A 200 x 100 picture in a 100 x 100 area has kx 0.5 and ky 1,
      // so the width stays and the height becomes 50; centring then moves it down by 25.
      if (kx < ky) {
        bottom = top + RoundSaturated(gh * kx);
      } else {
        right = left + RoundSaturated(gw * ky);
      }
      if (props.Contains(fgdCenter)) {
        const int64_t dx = (w - (right - left)) / 2, dy = (h - (bottom - top)) / 2;
        left += dx, right += dx, top += dy, bottom += dy;
      }
    }
  } else {
    const int64_t sw = RoundSaturated(gw * static_cast<long double>(ScaleX));
    const int64_t sh = RoundSaturated(gh * static_cast<long double>(ScaleY));
    if (props.Contains(fgdCenter)) {
      // The offset is negative when the scaled picture is larger than the area: 150 in 120 starts
      // 15 to the left, and sticks out on both sides unless fgdClip is set.
      left += (w - sw) / 2;
      top += (h - sh) / 2;
    }
    right = left + sw;
    bottom = top + sh;
  }
  // The sums are done in 64 bits and brought back to int at the end, so a huge scale gives a
  // rectangle at the limits, not one with flipped signs.
  const TRect placed = Rect(SaturateToInt(left), SaturateToInt(top), SaturateToInt(right), SaturateToInt(bottom));
  DoDrawExt(GProps, Canvas, AGraphic, placed, ScaleX, ScaleY);
}

TGraphicClass TkqCustomGraphicFormat::GetGraphicClass() const { RaiseAbstract("GetGraphicClass"); }
std::string TkqCustomGraphicFormat::GetGraphicMime() const { RaiseAbstract("GetGraphicMime"); }
// A search by name asks the descriptors in turn, so one that is registered without overriding this
// makes each name search that reaches it raise.
std::string TkqCustomGraphicFormat::GetGraphicName() const { RaiseAbstract("GetGraphicName"); }
std::string TkqCustomGraphicFormat::GetGraphicExt() const { RaiseAbstract("GetGraphicExt"); }
int TkqCustomGraphicFormat::GetGraphicConst() const { RaiseAbstract("GetGraphicConst"); }

TkqGraphicProps TkqCustomGraphicFormat::GetGraphicProps(TGraphic& Graphic) const {
  // The fields not set here keep the defaults of TkqGraphicProps.
  TkqGraphicProps p;
  p.HasAlpha = HasAlphaChanel(Graphic);
  p.Transparent = IsTransparent(Graphic);
  return p;
}

TkqGraphicFormatCaps TkqCustomGraphicFormat::GetFormatCapabilities() const {
  // gcGetCanvas is absent, so the registry will not scale with a descriptor that has just these
  // capabilities.
  return {gcLoadFrom, gcDraw, gcConvertToBitmap};
}

std::unique_ptr<TBitmap> TkqCustomGraphicFormat::GetAlphaBitmap(TGraphic&) const { return nullptr; }

std::unique_ptr<TBitmap> TkqCustomGraphicFormat::GetMaskBitmap(TGraphic& Graphic, TColor TransparentMask) const {
  const int w = Graphic.Width(), h = Graphic.Height();
  std::unique_ptr<TBitmap> mask = NewAlphaMaskBitmap(w, h, 255);
  auto painted = NewBitmap(w, h, pf24bit);
  {
    TCanvasLockGuard lockMask(mask->Canvas());
    TCanvasLockGuard lockPainted(painted->Canvas());
    // The background takes the mask colour first, so places the picture leaves unpainted end up
    // the same as pixels of that colour, and both are masked alike.
    FillBitmap(*painted, TransparentMask);
    painted->Canvas().Draw(0, 0, Graphic);
    kqApplyMask(*mask, *painted, TransparentMask, true);
  }
  return mask;
}

bool TkqCustomGraphicFormat::HasAlphaChanel(TGraphic&) const { return false; }
bool TkqCustomGraphicFormat::HasMaskColor(TGraphic&) const { return false; }
bool TkqCustomGraphicFormat::IsTransparent(TGraphic& Graphic) const { return Graphic.Transparent(); }
bool TkqCustomGraphicFormat::IsTranslucent() const { return false; }
bool TkqCustomGraphicFormat::IsSupportedFormat(TStream&) const { RaiseAbstract("IsSupportedFormat"); }
bool TkqCustomGraphicFormat::IsVector() const { return false; }

bool TkqCustomGraphicFormat::LoadFromStream(TPicture& aPictire, TStream& Stream) const {
  std::unique_ptr<TGraphic> fresh = CreateFromStream(Stream);
  if (!fresh) return false;
  // `fresh` stays owned by this method and is destroyed on return, so SetGraphic must not hold on
  // to the pointer. When loading fails, aPictire is left untouched.
  aPictire.SetGraphic(fresh.get());
  return true;
}

void TkqCustomGraphicFormat::SetTransparent(TGraphic& Graphic, bool Transparent) const {
  Graphic.SetTransparent(Transparent);
}
void TkqCustomGraphicFormat::SetTransparentColor(TGraphic&, TColor) const {}
// DoDrawExt passes this on, so with fgdDefaultMaskColor such a picture is drawn without a mask
// colour.
TColor TkqCustomGraphicFormat::GetTransparentColor(TGraphic&) const { return clNone; }
bool TkqCustomGraphicFormat::IsTextData(TGraphic&) const { return false; }
std::string TkqCustomGraphicFormat::GetTextData(TGraphic&) const { return {}; }
void TkqCustomGraphicFormat::SetTextData(TGraphic&, const std::string&) const {}
std::unique_ptr<TGraphic> TkqCustomGraphicFormat::CreateFromText(const std::string&) const { return nullptr; }

void TkqCustomGraphicFormat::DrawThroughAlphaMask(TCanvas& Canvas, TBitmap& B, const TRect& Area,
                                                  TkqGraphicQuality Quality) const {
  TBitmap* source = &B;
  // Declared at method level because `source` may point into it until the final draw.
  std::unique_ptr<TBitmap> premultiplied;
  if (B.AlphaFormat() != afPremultiplied) {
    // Straight alpha is multiplied in; alpha bytes that the bitmap calls
    // ignored but that its transparency makes count are taken as they are.
    TDibImage dib = B.ToDib();
    // The loop steps four bytes a pixel, so the bitmap must be 32-bit; the callers pass either
    // PremultipliedBitmap's result or a bitmap that HasAlphaChanel accepted.
    if (B.AlphaFormat() == afDefined) {
      for (int y = 0; y < dib.Height; ++y) {
        uint8_t* p = dib.Row(y);
        for (int x = 0; x < dib.Width; ++x, p += 4)
          for (int c = 0; c < 3; ++c) p[c] = PremultiplyChannel(p[c], p[3]);
      }
    }
    dib.AlphaFormat = afPremultiplied;
    premultiplied = std::make_unique<TBitmap>();
    premultiplied->AssignDib(dib);
    source = premultiplied.get();
  }
  // Colours and mask come from the same premultiplied source, so they match in size.
  std::unique_ptr<TBitmap> mask = TkqBitmapGraphicFormat::StaticClass()->GetAlphaBitmap(*source);
  // A printer canvas is treated as printing even when the caller asked for a lower quality.
  const bool printing = Quality == gqPrint || IsPrinterDevice(Canvas.Handle());
  kqDrawGraphic(Canvas, Area, *source, printing, Quality == gqHiQuality, true, clNone, mask.get());
}

// ---------------------------------------------------------------- full abilities

QB_DEFINE_GRAPHIC_FORMAT(TkqFullAbilitiesGraphicFormat)

TkqGraphicFormatCaps TkqFullAbilitiesGraphicFormat::GetFormatCapabilities() const {
  return TkqCustomGraphicFormat::GetFormatCapabilities() + TkqGraphicFormatCaps{gcSaveTo, gcGetCanvas, gcConvert};
}

// ---------------------------------------------------------------- vector base

QB_DEFINE_GRAPHIC_FORMAT(TkqCustomVectorGraphicFormat)

std::unique_ptr<TBitmap> TkqCustomVectorGraphicFormat::GetAlphaBitmap(TGraphic& G) const {
  return GetAlphaBitmapSize(G, G.Width(), G.Height());
}

std::unique_ptr<TGraphic> TkqCustomVectorGraphicFormat::ConvertToBitmap(TGraphic& G,
                                                                        TPixelFormat DestPixelFormat) const {
  return ConvertToBitmapSize(G, DestPixelFormat, G.Width(), G.Height());
}

std::unique_ptr<TBitmap> TkqCustomVectorGraphicFormat::ConvertToBitmapScale(TGraphic& G,
                                                                            TPixelFormat DestPixelFormat,
                                                                            long double Scale) const {
  if (!std::isfinite(Scale)) throw EArgumentException(Format("ConvertToBitmapScale: invalid scale %s", Scale));
  // Halves go to the even number: a width of 33 at scale 1.5 is 49.5 and gives 50, while 35 gives
  // 52.5 and then 52.
  return ConvertToBitmapSize(G, DestPixelFormat, SaturateToInt(RoundSaturated(Scale * G.Width())),
                             SaturateToInt(RoundSaturated(Scale * G.Height())));
}

namespace {
// Fills the clip rectangle of a bitmap's canvas with `color` and stretches
// `g` over it.
void PaintOver(TBitmap& b, TGraphic& g, TColor color) {
  TCanvas& canvas = b.Canvas();
  TCanvasLockGuard lock(canvas);
  TBrushGuard brush(canvas);
  // The picture is stretched over exactly the area that was filled. GetAlphaBitmapSize needs this,
  // because its two paintings must line up pixel for pixel.
  const TRect clip = canvas.ClipRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(color);
  canvas.FillRect(clip);
  canvas.StretchDraw(clip, g);
}
}  // namespace

std::unique_ptr<TBitmap> TkqCustomVectorGraphicFormat::ConvertToBitmapSize(TGraphic& G, TPixelFormat DestPixelFormat,
                                                                           int Width, int Height) const {
  auto b = NewBitmap(Width, Height, DestPixelFormat);
  // Only a 32-bit target has room for alpha. Other formats return right after painting, with white
  // wherever the picture draws nothing.
  b->SetTransparent(DestPixelFormat == pf32bit);
  PaintOver(*b, G, clWhite);
  if (!b->Transparent()) return b;
  std::unique_ptr<TBitmap> a = GetAlphaBitmapSize(G, Width, Height);
  // The loop below reads one bit a pixel, so it fits no other mask format.
  if (a->PixelFormat() == pf1bit) {
    b->SetAlphaFormat(afIgnored);  // the colours stay as painted while alpha is written
    for (int y = 0; y < Height; ++y) {
      const uint8_t* bits = a->ScanLine(y);
      uint8_t* p = b->ScanLine(y);
      // The leftmost pixel is the highest bit: pixel 10 is in byte 1 at shift 7 - 2 = 5. A set bit
      // becomes alpha 255, a clear one 0.
      for (int x = 0; x < Width; ++x) p[4 * x + 3] = (bits[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
    // White colours under alpha 0 are straight alpha: marked so, a blend
    // shows nothing there instead of a white box.
    b->SetAlphaFormat(afDefined);
  }
  return b;
}

std::unique_ptr<TBitmap> TkqCustomVectorGraphicFormat::GetAlphaBitmapSize(TGraphic& G, int Width,
                                                                          int Height) const {
  // The picture is painted over white and over black, because a spot it does not cover shows the
  // background and so differs between the two.
  auto white = NewBitmap(Width, Height, pf1bit);
  auto black = NewBitmap(Width, Height, pf1bit);
  PaintOver(*white, G, clWhite);
  PaintOver(*black, G, clBlack);
  // Rounded up to whole bytes, so 10 pixels take 2.
  const int bytes = (Width + 7) / 8;
  for (int y = 0; y < Height; ++y) {
    uint8_t* w = white->ScanLine(y);
    const uint8_t* k = black->ScanLine(y);
    // With white as a set bit, an uncovered pixel is 1 and 0, and ~1 | 0 gives 0. A white one is 1
    // and 1 and a black one 0 and 0, and both give 1. The mask is therefore 1 where the picture
    // paints. Spare bits past the width carry no meaning.
    for (int i = 0; i < bytes; ++i) w[i] = static_cast<uint8_t>(~w[i] | k[i]);
  }
  return white;
}

// ---------------------------------------------------------------- bitmap descriptor

QB_DEFINE_GRAPHIC_FORMAT(TkqBitmapGraphicFormat)

TkqGraphicCanvasHelperClass TkqBitmapGraphicFormat::GetCanvasHelperClass() const {
  return TkqBitmapCanvasHelper::StaticClass();
}

void TkqBitmapGraphicFormat::DoDrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic,
                                       const TRect& Area, double ScaleX, double ScaleY) const {
  // With alpha and fgdTransparent the alpha channel decides, so neither GProps.TransparentColor
  // nor fgdDefaultMaskColor has an effect here.
  if (AGraphic.Is<TBitmap>() && HasAlphaChanel(AGraphic) && GProps.DrawProps.Contains(fgdTransparent)) {
    auto& bitmap = static_cast<TBitmap&>(AGraphic);
    // A false result means the blend did not draw, and the mask path paints the same area.
    if (!kqDrawGraphicBlend(Canvas, Area, bitmap, GProps.Quality))
      DrawThroughAlphaMask(Canvas, bitmap, Area, GProps.Quality);
    return;
  }
  TkqCustomGraphicFormat::DoDrawExt(GProps, Canvas, AGraphic, Area, ScaleX, ScaleY);
}

std::unique_ptr<TGraphic> TkqBitmapGraphicFormat::ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                                              int) const {
  // The work goes to the descriptor of the source's class, since that one knows how to turn its
  // picture into a bitmap. A class with no descriptor gives null.
  TkqCustomGraphicFormatClass source = GetGraphicFormats().FindByGraphic(Graphic.ClassType());
  return source ? source->ConvertToBitmap(Graphic, DestPixelFormat) : nullptr;
}

std::unique_ptr<TGraphic> TkqBitmapGraphicFormat::ConvertFromVector(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                                                    long double Scale) {
  TkqCustomGraphicFormatClass source = GetGraphicFormats().FindByGraphic(Graphic.ClassType());
  if (!source) return nullptr;
  // A vector picture is rendered straight at the scaled size, which keeps its lines sharp. For
  // other pictures Scale is ignored and the bitmap has the source's size.
  if (source->IsVector()) {
    // A descriptor may call itself vector without deriving from the vector base; the cast then
    // gives null and the plain conversion below is used.
    if (const auto* vector = dynamic_cast<const TkqCustomVectorGraphicFormat*>(source))
      return vector->ConvertToBitmapScale(Graphic, DestPixelFormat, Scale);
  }
  return source->ConvertToBitmap(Graphic, DestPixelFormat);
}

std::unique_ptr<TGraphic> TkqBitmapGraphicFormat::CreateNew(int Width, int Height, TPixelFormat PixelFormat,
                                                            bool Transparent, int) const {
  auto b = NewBitmap(Width, Height, PixelFormat);
  b->SetTransparent(Transparent);
  return b;
}

void TkqBitmapGraphicFormat::Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                                  TkqGraphicQuality Quality) const {
  if (!AGraphic.Is<TBitmap>()) {
    TkqCustomGraphicFormat::Draw(Canvas, AGraphic, Area, Quality);
    return;
  }
  // The source bitmap's canvas stays locked for the whole draw, because drawing a bitmap uses its
  // canvas handle and another thread must not disturb it.
  TCanvasLockGuard lock(static_cast<TBitmap&>(AGraphic).Canvas());
  TkqCustomGraphicFormat::Draw(Canvas, AGraphic, Area, Quality);
}

TGraphicClass TkqBitmapGraphicFormat::GetGraphicClass() const { return TBitmap::StaticClass(); }

TkqGraphicProps TkqBitmapGraphicFormat::GetGraphicProps(TGraphic& Graphic) const {
  TkqGraphicProps p;
  if (!Graphic.Is<TBitmap>()) return TkqCustomGraphicFormat::GetGraphicProps(Graphic);
  const auto& b = static_cast<TBitmap&>(Graphic);
  // The pixel format alone decides, unlike HasAlphaChanel, so ScaleWithProps keeps any 32-bit
  // bitmap 32-bit and does not fill its background with the transparent colour.
  p.HasAlpha = b.PixelFormat() == pf32bit;
  p.Transparent = b.Transparent();
  p.TransparentColor = b.TransparentColor();
  p.PixelFormat = b.PixelFormat();
  return p;
}

std::unique_ptr<TBitmap> TkqBitmapGraphicFormat::GetAlphaBitmap(TGraphic& Graphic) const {
  if (!Graphic.Is<TBitmap>()) return nullptr;
  auto& b = static_cast<TBitmap&>(Graphic);
  // A bitmap that is not 32-bit returns this mask with no alpha copied in, not null; null is for
  // other classes.
  std::unique_ptr<TBitmap> alpha = NewAlphaMaskBitmap(b.Width(), b.Height(), 0);
  if (b.PixelFormat() == pf32bit) {
    for (int y = 0; y < b.Height(); ++y) {
      const uint8_t* p = b.ScanLine(y);
      uint8_t* a = alpha->ScanLine(y);
      for (int x = 0; x < b.Width(); ++x) a[x] = p[4 * x + 3];
    }
  }
  return alpha;
}

bool TkqBitmapGraphicFormat::HasAlphaChanel(TGraphic& Graphic) const {
  if (!Graphic.Is<TBitmap>()) return false;
  const auto& b = static_cast<TBitmap&>(Graphic);
  // Alpha bytes marked as ignored still count when the bitmap is set transparent.
  // DrawThroughAlphaMask follows the same rule.
  return b.PixelFormat() == pf32bit && (b.AlphaFormat() != afIgnored || b.Transparent());
}

bool TkqBitmapGraphicFormat::IsSupportedFormat(TStream& Stream) const {
  uint8_t head[16];
  // Two bytes are compared but 16 must be there, so a shorter stream is refused.
  return PeekStream(Stream, head, sizeof head) && head[0] == 'B' && head[1] == 'M';
}

void TkqBitmapGraphicFormat::SetTransparent(TGraphic& Graphic, bool Transparent) const {
  Graphic.SetTransparent(Transparent);
}

void TkqBitmapGraphicFormat::SetTransparentColor(TGraphic& Graphic, TColor Color) const {
  if (Graphic.Is<TBitmap>()) static_cast<TBitmap&>(Graphic).SetTransparentColor(Color);
}

TColor TkqBitmapGraphicFormat::GetTransparentColor(TGraphic& Graphic) const {
  return Graphic.Is<TBitmap>() ? static_cast<TBitmap&>(Graphic).TransparentColor() : clNone;
}

// ---------------------------------------------------------------- default descriptor

QB_DEFINE_GRAPHIC_FORMAT(TkqDefaultGraphicFormat)

TGraphicClass TkqDefaultGraphicFormat::GetGraphicClass() const { return TGraphic::StaticClass(); }

// ---------------------------------------------------------------- canvas helpers

TkqGraphicCanvasHelperClass TkqGraphicCanvasHelper::StaticClass() noexcept {
  return CanvasHelperClassOf<TkqGraphicCanvasHelper>("TkqGraphicCanvasHelper");
}

TCanvas& TkqGraphicCanvasHelper::GetCanvas() {
  // Derived helpers also come here when the picture is not of the class they can paint on.
  throw EAbstractGraphicFormatException(Format("Method GetCanvas in %s", ClassName()));
}

// Meant for the destructors of derived helpers. Called from the base destructor, ReleaseCanvas
// would no longer reach the derived override.
void TkqGraphicCanvasHelper::ReleaseQuietly() noexcept {
  try {
    ReleaseCanvas();
  } catch (...) {
    // A destructor must not raise; Release() is the call that reports.
  }
}

TkqGraphicCanvasHelperClass TkqBitmapCanvasHelper::StaticClass() noexcept {
  return CanvasHelperClassOf<TkqBitmapCanvasHelper>("TkqBitmapCanvasHelper");
}

TCanvas& TkqBitmapCanvasHelper::GetCanvas() {
  if (!FGraphic->Is<TBitmap>()) return TkqGraphicCanvasHelper::GetCanvas();
  // This is the bitmap's own canvas, so painting lands in the picture at once and nothing has to
  // be written back.
  return static_cast<TBitmap*>(FGraphic)->Canvas();
}

// ---------------------------------------------------------------- registry

TkqGraphicFormats& GetGraphicFormats() {
  // Built on the first call, so modules can register in whatever order they start, and C++ makes
  // that first construction thread-safe.
  static TkqGraphicFormats registry;
  return registry;
}

int TkqGraphicFormats::Count() const {
  std::lock_guard guard(FGFormatsCS);
  return static_cast<int>(FItems.size());
}

TkqCustomGraphicFormatClass TkqGraphicFormats::GetItem(int Index) const {
  std::lock_guard guard(FGFormatsCS);
  // Tested under the same lock as the access, so the list cannot shrink in between.
  if (Index < 0 || Index >= static_cast<int>(FItems.size()))
    throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[Index];
}

void TkqGraphicFormats::PutItem(int Index, TkqCustomGraphicFormatClass Value) {
  std::lock_guard guard(FGFormatsCS);
  if (Index < 0 || Index >= static_cast<int>(FItems.size()))
    throw EListError(Format("List index out of bounds (%d)", Index));
  FItems[Index] = Value;
}

std::vector<TkqCustomGraphicFormatClass> TkqGraphicFormats::Items() const {
  std::lock_guard guard(FGFormatsCS);
  // Returns a copy. Searches walk it without holding the lock, so descriptor code may call the
  // registry again, as the PNG ConvertFrom does, and a change to the list meanwhile does not upset
  // the loop.
  return FItems;
}

void TkqGraphicFormats::RegisterFormat(TkqCustomGraphicFormatClass AClass) {
  if (!AClass) return;
  std::lock_guard guard(FGFormatsCS);
  // Duplicates are not filtered: a descriptor registered twice has to be unregistered twice.
  FItems.push_back(AClass);
}

void TkqGraphicFormats::UnregisterFormat(TkqCustomGraphicFormatClass AClass) {
  std::lock_guard guard(FGFormatsCS);
  // Removes the first match and leaves the order of the others alone. A descriptor that is not in
  // the list is no error.
  const auto it = std::find(FItems.begin(), FItems.end(), AClass);
  if (it != FItems.end()) FItems.erase(it);
  if (FItems.empty()) FItems.shrink_to_fit();
}

// The first registered match wins. A match that lacks the capabilities does not end the search, so
// a later descriptor can still serve. Since `matches` runs first, it is called even on descriptors
// without those capabilities.
template <typename Pred>
TkqCustomGraphicFormatClass TkqGraphicFormats::FindFirst(TkqGraphicFormatCaps caps, Pred&& matches) const {
  for (TkqCustomGraphicFormatClass d : Items())
    if (matches(d) && d->HasCapabilities(caps)) return d;
  return nullptr;
}

TkqCustomGraphicFormatClass TkqGraphicFormats::FindByGraphic(TGraphicClass GraphicClass,
                                                             TkqGraphicFormatCaps RequiredCaps) const {
  if (!GraphicClass) return nullptr;
  // A descriptor also serves classes derived from its own: TPNGObject is found through the
  // descriptor for TPngImage. One registered for a base class therefore hides later ones for its
  // descendants.
  return FindFirst(RequiredCaps, [&](auto d) { return GraphicClass->InheritsFrom(d->GetGraphicClass()); });
}

TkqCustomGraphicFormatClass TkqGraphicFormats::FindByName(std::string_view Name,
                                                          TkqGraphicFormatCaps RequiredCaps) const {
  // The name must match in case as well, unlike the extension below.
  return FindFirst(RequiredCaps, [&](auto d) { return d->GetGraphicName() == Name; });
}

TkqCustomGraphicFormatClass TkqGraphicFormats::FindByExt(std::string_view Ext,
                                                         TkqGraphicFormatCaps RequiredCaps) const {
  // The comparison ignores case but includes the dot, so ".PNG" finds ".png" while "png" does not.
  const std::string upper = UpperCase(Ext);
  return FindFirst(RequiredCaps, [&](auto d) { return UpperCase(d->GetGraphicExt()) == upper; });
}

TkqCustomGraphicFormatClass TkqGraphicFormats::FindByConst(int Index, TkqGraphicFormatCaps RequiredCaps) const {
  // Numbers need not be unique: the QBEMF descriptor inherits 2 from the EMF one, and the one
  // registered first is returned.
  return FindFirst(RequiredCaps, [&](auto d) { return d->GetGraphicConst() == Index; });
}

TkqCustomGraphicFormatClass TkqGraphicFormats::FindByFormat(TStream& Stream,
                                                            TkqGraphicFormatCaps RequiredCaps) const {
  // The descriptors must see the same bytes, so IsSupportedFormat has to leave the stream position
  // as it found it; PeekStream takes care of that.
  return FindFirst(RequiredCaps, [&](auto d) { return d->IsSupportedFormat(Stream); });
}

// Its graphic class is TGraphic, the root, so in the list it would match every picture. It is
// handed out separately here instead.
TkqCustomGraphicFormatClass TkqGraphicFormats::GetDefault() { return TkqDefaultGraphicFormat::StaticClass(); }

std::unique_ptr<TGraphic> TkqGraphicFormats::Convert(TGraphic& SourceGraphic, std::string_view DestFormat,
                                                     TPixelFormat DestPixelFormat, int DestQuality) const {
  TkqCustomGraphicFormatClass d = FindByName(DestFormat, {gcConvert});
  // Null can mean an unknown format, one without gcConvert, or a source its ConvertFrom could not
  // turn into a picture.
  return d ? d->ConvertFrom(SourceGraphic, DestPixelFormat, DestQuality) : nullptr;
}

std::unique_ptr<TGraphic> TkqGraphicFormats::ConvertToBitmap(TGraphic& SourceGraphic,
                                                             TPixelFormat DestPixelFormat) const {
  TkqCustomGraphicFormatClass d = FindByGraphic(SourceGraphic.ClassType(), {gcConvertToBitmap});
  return d ? d->ConvertToBitmap(SourceGraphic, DestPixelFormat) : nullptr;
}

void TkqGraphicFormats::Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                             TkqGraphicQuality Quality) const {
  // A picture of a class with no descriptor is silently left undrawn.
  if (TkqCustomGraphicFormatClass d = FindByGraphic(AGraphic.ClassType())) d->Draw(Canvas, AGraphic, Area, Quality);
}

void TkqGraphicFormats::DrawExt(const TkqDrawGraphicExt& GProps, TCanvas& Canvas, TGraphic& AGraphic,
                                const TRect& Area, double ScaleX, double ScaleY) const {
  if (TkqCustomGraphicFormatClass d = FindByGraphic(AGraphic.ClassType()))
    d->DrawExt(GProps, Canvas, AGraphic, Area, ScaleX, ScaleY);
}

void TkqGraphicFormats::ScaleGraphic(TGraphic& Graphic, int NewWidth, int NewHeight) const {
  // Scaling paints through a canvas helper, hence the required capability. Without a fitting
  // descriptor the picture keeps its size.
  if (TkqCustomGraphicFormatClass d = FindByGraphic(Graphic.ClassType(), {gcGetCanvas}))
    d->ScaleGraphic(Graphic, NewWidth, NewHeight);
}

std::unique_ptr<TGraphic> TkqGraphicFormats::ScaleGraphicToNew(TGraphic& Graphic, int NewWidth,
                                                               int NewHeight) const {
  TkqCustomGraphicFormatClass d = FindByGraphic(Graphic.ClassType(), {gcGetCanvas});
  return d ? d->ScaleGraphicToNew(Graphic, NewWidth, NewHeight) : nullptr;
}

bool TkqGraphicFormats::HasAlphaChanel(TGraphic& Graphic) const {
  TkqCustomGraphicFormatClass d = FindByGraphic(Graphic.ClassType());
  return d && d->HasAlphaChanel(Graphic);
}

bool TkqGraphicFormats::IsTransparent(TGraphic& Graphic) const {
  TkqCustomGraphicFormatClass d = FindByGraphic(Graphic.ClassType());
  return d && d->IsTransparent(Graphic);
}

std::unique_ptr<TGraphic> TkqGraphicFormats::LoadFromStream(TStream& Stream) const {
  const int64_t start = Stream.Position();
  for (TkqCustomGraphicFormatClass d : Items()) {
    if (!d->HasCapabilities({gcLoadFrom}) || !d->IsSupportedFormat(Stream)) continue;
    if (std::unique_ptr<TGraphic> g = d->CreateFromStream(Stream)) return g;
    // A descriptor that recognised the data but produced nothing has moved the stream, so the next
    // one must start from the same place again. An exception while loading is not caught and ends
    // the search.
    Stream.SetPosition(start);
  }
  return nullptr;
}

bool TkqGraphicFormats::LoadFromStream(TPicture& aPictire, TStream& Stream) const {
  const int64_t start = Stream.Position();
  for (TkqCustomGraphicFormatClass d : Items()) {
    if (!d->HasCapabilities({gcLoadFrom}) || !d->IsSupportedFormat(Stream)) continue;
    // The descriptor stores the picture itself; the search and the rewinding work as in the
    // overload above.
    if (d->LoadFromStream(aPictire, Stream)) return true;
    Stream.SetPosition(start);
  }
  return false;
}

std::unique_ptr<TStringList> TkqGraphicFormats::BuildFormatsStrings(TkqGraphicStringType stType,
                                                                    TkqGraphicFormatCaps RequiredCaps) const {
  auto list = std::make_unique<TStringList>();
  for (TkqCustomGraphicFormatClass d : Items()) {
    if (!d->HasCapabilities(RequiredCaps)) continue;
    switch (stType) {
      case stClassName: list->Add(d->ClassName()); break;
      case stName: list->Add(d->GetGraphicName()); break;
      // Gives a file mask: ".png" becomes "*.png". Descriptors that share an extension each add
      // their own entry.
      case stExtension: list->Add("*" + d->GetGraphicExt()); break;
      case stMime: list->Add(d->GetGraphicMime()); break;
    }
  }
  return list;
}

std::string TkqGraphicFormats::BuildFormatsString(TkqGraphicStringType stType, std::string_view Separator,
                                                  TkqGraphicFormatCaps RequiredCaps) const {
  if (Separator.empty()) throw EArgumentException("BuildFormatsString: the separator is empty");
  std::unique_ptr<TStringList> list = BuildFormatsStrings(stType, RequiredCaps);
  // One character is used, so "; " separates with ';' alone.
  list->SetDelimiter(Separator.front());
  list->SetQuoteChar('"');
  // Without strict delimiting, an entry that contains a space is put in quotes, so it can be told
  // from two entries.
  list->SetStrictDelimiter(false);
  return list->DelimitedText();
}

// ---------------------------------------------------------------- module

void qbPictureGraphicsInitialize() { GetGraphicFormats().RegisterFormat(TkqBitmapGraphicFormat::StaticClass()); }
// Takes out one entry, so it pairs with a single initialize call.
void qbPictureGraphicsFinalize() { GetGraphicFormats().UnregisterFormat(TkqBitmapGraphicFormat::StaticClass()); }

}  // namespace qb
