/*
 * Turns a GIF model into bitmaps and draws bitmaps that carry a 1-bit mask. The composer keeps one
 * logical screen: for each image in turn it undoes the previous image by its disposal, saves the
 * screen if the new image will have to be taken back, then paints the opaque pixels. The
 * single-frame and strip functions both run it from the first image, because a frame depends on
 * those before it. Pixels are assembled in DIB images and then assigned to bitmaps, the mask
 * separately. Per-image bitmaps skip composing and mark transparency with a key colour.
 */
#include "gif/qbGif1Frames.h"

#include <algorithm>
#include <cstring>

#include "platform/vcl/AlphaBlit.h"

namespace qb {

// ---------------------------------------------------------------- TkqHtBitmap

QB_DEFINE_GRAPHIC_CLASS(TkqHtBitmap, TBitmap, nullptr)

TkqHtBitmap::TkqHtBitmap() = default;

// Goes through the setter so that flag and mask object start out in step: both present, or
// neither.
TkqHtBitmap::TkqHtBitmap(bool WithTransparentMask) { SetTransparentMask(WithTransparentMask); }

TkqHtBitmap::~TkqHtBitmap() = default;

void TkqHtBitmap::EnsureMask() {
  if (FMask) return;
  FMask = std::make_unique<TBitmap>();
  FMask->SetTransparentColor(clNone);  // fixed mode, no colour
}

void TkqHtBitmap::SetTransparentMask(bool value) {
  FTransparentMask = value;
  if (value)
    EnsureMask();
  else
    FMask.reset();
}

// The flag is not touched. With it off, the copy is stored but GetMask() hides it and drawing
// ignores it; with it on, a null `value` leaves no mask and StretchDraw copies opaquely.
void TkqHtBitmap::SetMask(const TBitmap* value) {
  if (!value) {
    FMask.reset();
    return;
  }
  EnsureMask();
  FMask->Assign(*value);
}

void TkqHtBitmap::Assign(const TPersistent& source) {
  if (&source == this) return;
  TBitmap::Assign(source);
  const auto* graphic = dynamic_cast<const TGraphic*>(&source);
  // A source of another class replaces only the pixels; this object's flag and mask stay as they
  // were.
  if (!graphic || !graphic->Is<TkqHtBitmap>()) return;
  const auto& src = static_cast<const TkqHtBitmap&>(source);
  // Set directly, not through SetTransparentMask, because flag and mask are copied independently:
  // a source may hold a mask while its flag is off.
  FTransparentMask = src.FTransparentMask;
  if (src.FMask) {
    EnsureMask();
    FMask->Assign(*src.FMask);
  } else {
    FMask.reset();
  }
}

void TkqHtBitmap::Draw(TCanvas& canvas, const TRect& rect) { StretchDraw(canvas, rect, Rect(0, 0, Width(), Height())); }

void TkqHtBitmap::StretchDraw(TCanvas& canvas, const TRect& destRect, const TRect& srcRect) {
  if (Empty()) return;
  gdi::HDC dc = canvas.Handle();
  gdi::HPALETTE palette = Palette();
  gdi::HPALETTE oldPalette = nullptr;
  if (palette) {
    // TRUE selects the palette as a background palette. The previous one is put back at the end,
    // since the device context belongs to the caller's canvas.
    oldPalette = gdi::SelectPalette(dc, palette, gdi::TRUE);
    gdi::RealizePalette(dc);
  }
  const TPixelFormat format = PixelFormat();
  int oldMode = 0;
  // Halftoning is used just where a 15, 16 or 24-bit picture meets a device of at most 8 bits per
  // pixel. Other colour bitmaps drop surplus rows and columns, and monochrome ones keep the mode
  // the canvas already has.
  if (gdi::GetDeviceCaps(dc, gdi::BITSPIXEL) <= 8 && (format == pf15bit || format == pf16bit || format == pf24bit)) {
    gdi::POINT origin{};
    gdi::GetBrushOrgEx(dc, &origin);
    oldMode = gdi::SetStretchBltMode(dc, gdi::HALFTONE);
    // GDI requires the brush origin to be set again after switching to HALFTONE, otherwise the
    // dither brush can be misaligned; the origin read beforehand is reused.
    gdi::SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
  } else if (!Monochrome()) {
    oldMode = gdi::SetStretchBltMode(dc, gdi::COLORONCOLOR);
  }
  gdi::HDC source = Canvas().Handle();
  const TBitmap* mask = GetMask();
  // A mask that was created but never filled is empty and counts as no mask, so the picture is
  // copied whole. The masked branch does not use the canvas's copy mode.
  if (mask && !mask->Empty()) {
    TransparentStretchBlt(dc, destRect.Left, destRect.Top, destRect.Width(), destRect.Height(), source,
                          srcRect.Left, srcRect.Top, srcRect.Width(), srcRect.Height(), FMask->Canvas().Handle(),
                          srcRect.Left, srcRect.Top);
  } else {
    gdi::StretchBlt(dc, destRect.Left, destRect.Top, destRect.Width(), destRect.Height(), source, srcRect.Left,
                    srcRect.Top, srcRect.Width(), srcRect.Height(), canvas.CopyMode());
  }
  // Zero means that no mode was set above, or that setting it failed, so there is nothing to
  // restore.
  if (oldMode) gdi::SetStretchBltMode(dc, oldMode);
  if (palette) gdi::SelectPalette(dc, oldPalette, gdi::TRUE);
}

// ---------------------------------------------------------------- composing

namespace {

// A 1-bit row: bit 7 of byte 0 is column 0; 1 is white (transparent).
bool MaskBit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
void SetMaskBit(uint8_t* row, int64_t x, bool white) {
  // For x = 10 the byte is 10 >> 3 = 1 and the bit is 0x80 >> 2 = 0x20, the third from the left.
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  if (white)
    row[x >> 3] |= bit;
  else
    row[x >> 3] &= static_cast<uint8_t>(~bit);
}

void PutColor(uint8_t* pixel, uint32_t color) {
  // Table colours hold red in the low byte, while 24-bit DIB pixels are stored blue first:
  // 0x0000FF (red) is written as 0, 0, 255.
  pixel[0] = static_cast<uint8_t>(color >> 16);  // blue
  pixel[1] = static_cast<uint8_t>(color >> 8);   // green
  pixel[2] = static_cast<uint8_t>(color);        // red
}

// The part of an image's rows and columns that lies on a screen of
// width x height: image pixel (x, y) for x in [X0, X1), y in [Y0, Y1) lands at
// screen (left + x, top + y).
struct TClip {
  int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
};

TClip ClipToScreen(const TGifImageDescriptor& d, int width, int height) {
  TClip c;
  // With left -3, width 10 and a screen 5 wide, X0 = 3 and X1 = clamp(5 + 3, 0, 10) = 8, so image
  // columns 3 to 7 land on screen columns 0 to 4. The subtraction for X1 and Y1 is done in 64 bits
  // so that extreme offsets cannot overflow it.
  c.X0 = std::max(0, -d.rLeft);
  c.Y0 = std::max(0, -d.rTop);
  c.X1 = static_cast<int>(std::clamp<int64_t>(int64_t(width) - d.rLeft, 0, d.rWidth));
  c.Y1 = static_cast<int>(std::clamp<int64_t>(int64_t(height) - d.rTop, 0, d.rHeight));
  return c;
}

// The image's pixels and colour table, checked for hand-built models.
const TGifColorTable& CheckedImage(const TGif& gif, const TGifImageDescriptor& d) {
  // Negative sizes are rejected first, as the casts to size_t would turn them into huge counts.
  // The pixel list is measured only when there is no compressed data to take the pixels from.
  if (d.rWidth < 0 || d.rHeight < 0 ||
      (d.rLZWData.empty() && d.rPixelList.size() < static_cast<size_t>(d.rWidth) * static_cast<size_t>(d.rHeight)))
    GifError(gifOutOfRange);
  return *gif.GetColorTable(d.rLocalColorTable);
}

TDibImage MonochromeImage(int width, int height) {
  TDibImage mask;
  mask.Allocate(width, height, 1, "Invalid bitmap");
  mask.Palette = {0x000000, 0xFFFFFF};
  return mask;
}

// TGifBitmapPtr receives its deleter at construction, so each place that creates one has to pass
// this function.
void DeleteGifBitmap(TBitmap* bitmap) { delete bitmap; }

TGifBitmapPtr MakeImageBitmap(const TGif& gif, const TGifImageDescriptor& d, int t) {
  // A copy of the table takes the key colour, so that the model (and every
  // other image sharing its table) keeps its colours.
  TGifColorTable table = CheckedImage(gif, d);
  // A transparent index outside the table has no colour to replace, so such an image gets an
  // ordinary opaque bitmap.
  const bool keyed = t >= 0 && t < table.rSize;
  if (keyed) table.rColors[static_cast<size_t>(t)] = TGif::GetTransparentColor();
  // An image without area yields an empty bitmap, not an error, but only after its size and colour
  // table have been checked.
  if (int64_t(d.rWidth) * d.rHeight == 0) return TGifBitmapPtr(new TBitmap, &DeleteGifBitmap);
  // The size limit is tested before anything is allocated.
  if (GifBitmapBytes(d.rWidth, d.rHeight) > kGifMaxBitmapBytes) GifError(gifTooLarge);
  TDibImage image;
  image.Allocate(d.rWidth, d.rHeight, 24, "Invalid bitmap");
  std::vector<uint8_t> scratch;
  // `scratch` must outlive `pixels`, which may point into it when the image is kept compressed.
  const uint8_t* pixels = GifImagePixels(d, scratch);
  for (int y = 0; y < d.rHeight; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * d.rWidth;
    uint8_t* row = image.Row(y);
    for (int x = 0; x < d.rWidth; ++x) PutColor(row + static_cast<size_t>(x) * 3, table.rColors[src[x]]);
  }
  TGifBitmapPtr bitmap(new TBitmap, &DeleteGifBitmap);
  bitmap->AssignDib(image);
  if (keyed) {
    bitmap->SetTransparentMode(tmFixed);
    bitmap->SetTransparentColor(static_cast<TColor>(TGif::GetTransparentColor()));
    bitmap->SetTransparent(true);
  }
  return bitmap;
}

}  // namespace

// ---------------------------------------------------------------- TGifFrameComposer

TGifFrameComposer::TGifFrameComposer(const TGif& gif) : FGif(gif), FTransparent(gif.GetTransparent()) {
  const int W = gif.GetWidth(), H = gif.GetHeight();
  // FColor stays empty for a screen without area, and that is what makes Next() return false and
  // Bitmap() return an empty bitmap.
  if (W <= 0 || H <= 0) return;
  if (GifBitmapBytes(W, H) > GifBitmapLimit(FTransparent)) GifError(gifTooLarge);
  // Before the first frame the screen is black and, with a mask, shows
  // nothing.
  FColor.Allocate(W, H, 24, "Invalid bitmap");
  if (FTransparent) {
    FMask = MonochromeImage(W, H);
    // All bits set means white everywhere: nothing shows until Draw clears the bits of the pixels
    // it paints.
    std::fill(FMask.Bits.begin(), FMask.Bits.end(), uint8_t{0xFF});
  }
}

bool TGifFrameComposer::Next() {
  if (FFrame + 1 >= FGif.GetImageCount() || FColor.Empty()) return false;
  // Disposal of the previous image waits until the next one is requested, so between calls the
  // screen shows the finished frame. It must also come before the snapshot below, or an image due
  // for removal would be saved and later brought back.
  if (FFrame >= 0) Dispose(FFrame);
  ++FFrame;
  if (FGif.GetImageDisposal(FFrame) == 3) {
    FSavedColor = FColor;
    FSavedMask = FMask;
  }
  Draw(FFrame);
  return true;
}

void TGifFrameComposer::Draw(int k) {
  const TGifImageDescriptor& d = *FGif.GetImageDescriptor(k);
  const TGifColorTable& table = CheckedImage(FGif, d);
  // Pixel values are unsigned bytes, so a negative index matches none of them and the whole image
  // is painted.
  const int t = FGif.GetTransparentIndex(k);
  const TClip c = ClipToScreen(d, FColor.Width, FColor.Height);
  const uint8_t* pixels = GifImagePixels(d, FScratch);
  for (int y = c.Y0; y < c.Y1; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * d.rWidth;
    uint8_t* row = FColor.Row(d.rTop + y);
    // Row pointers are on the screen, offset by the image's top, whereas `src` is indexed by the
    // image's own rows and columns.
    uint8_t* maskRow = FTransparent ? FMask.Row(d.rTop + y) : nullptr;
    for (int x = c.X0; x < c.X1; ++x) {
      const int index = src[x];
      if (index == t) continue;  // transparent pixels keep what the screen shows
      PutColor(row + static_cast<size_t>(d.rLeft + x) * 3, table.rColors[static_cast<size_t>(index)]);
      if (maskRow) SetMaskBit(maskRow, d.rLeft + x, false);
    }
  }
}

// Disposal 2 lets the image's area show through (with a mask; its colours
// stay); disposal 3 returns the area to what it was before the image was
// drawn; 0 and 1 keep the composed frame.
void TGifFrameComposer::Dispose(int k) {
  const int disposal = FGif.GetImageDisposal(k);
  if (disposal != 2 && disposal != 3) return;
  // Without a mask there is no way to show an area as empty, so disposal 2 leaves the screen
  // alone.
  if (disposal == 2 && !FTransparent) return;
  const TGifImageDescriptor& d = *FGif.GetImageDescriptor(k);
  const TClip c = ClipToScreen(d, FColor.Width, FColor.Height);
  for (int y = c.Y0; y < c.Y1; ++y) {
    if (disposal == 3)
      std::memcpy(FColor.Row(d.rTop + y) + static_cast<size_t>(d.rLeft + c.X0) * 3,
                  FSavedColor.Row(d.rTop + y) + static_cast<size_t>(d.rLeft + c.X0) * 3,
                  static_cast<size_t>(c.X1 - c.X0) * 3);
    if (!FTransparent) continue;
    uint8_t* maskRow = FMask.Row(d.rTop + y);
    const uint8_t* savedRow = disposal == 3 ? FSavedMask.Row(d.rTop + y) : nullptr;
    // Disposal 3 copies the saved visibility bit by bit, because the area need not start on a byte
    // boundary; disposal 2 sets each bit to white.
    for (int x = c.X0; x < c.X1; ++x) SetMaskBit(maskRow, d.rLeft + x, savedRow ? MaskBit(savedRow, d.rLeft + x) : true);
  }
}

std::unique_ptr<TkqHtBitmap> TGifFrameComposer::Bitmap() const {
  auto frame = std::make_unique<TkqHtBitmap>(FTransparent);
  if (FColor.Empty()) return frame;
  frame->AssignDib(FColor);
  if (FTransparent) {
    TBitmap monochrome;
    monochrome.AssignDib(FMask);
    frame->SetMask(&monochrome);
  }
  return frame;
}

std::unique_ptr<TkqHtBitmap> ComposeFrame(const TGif& gif, int k) {
  if (k < 0 || k >= gif.GetImageCount()) GifError(gifOutOfRange);
  // Images 0 to k are all composed, so the cost grows with k; stepping through an animation is
  // cheaper with one composer. For a screen without area Next() fails at once and the result is
  // empty.
  TGifFrameComposer composer(gif);
  while (composer.Frame() < k && composer.Next()) {
  }
  return composer.Bitmap();
}

// ---------------------------------------------------------------- strip

bool StripFits(const TGif& gif) {
  // The width is widened to 64 bits before multiplying, so the total is compared with the limit
  // without wrapping around.
  return GifBitmapBytes(int64_t(gif.GetWidth()) * gif.GetImageCount(), gif.GetHeight()) <=
         GifBitmapLimit(gif.GetTransparent());
}

std::unique_ptr<TkqHtBitmap> GetStripBitmap(const TGif& gif) {
  const int W = gif.GetWidth(), H = gif.GetHeight(), n = gif.GetImageCount();
  const bool transparent = gif.GetTransparent();
  if (!StripFits(gif)) GifError(gifTooLarge);
  auto strip = std::make_unique<TkqHtBitmap>(transparent);
  if (W <= 0 || H <= 0 || n <= 0) return strip;

  const int stripWidth = W * n;  // fits: the limit bounds it far below 2^31
  TDibImage color;
  color.Allocate(stripWidth, H, 24, "Invalid bitmap");
  TDibImage mask;
  if (transparent) mask = MonochromeImage(stripWidth, H);
  TGifFrameComposer composer(gif);
  while (composer.Next()) {
    // With W = 100, frame 2 starts at column 200, which is byte 600 of each 24-bit row.
    const int64_t slotX = int64_t(composer.Frame()) * W;
    for (int y = 0; y < H; ++y) {
      std::memcpy(color.Row(y) + slotX * 3, composer.Color().Row(y), static_cast<size_t>(W) * 3);
      if (!transparent) continue;
      const uint8_t* from = composer.Mask()->Row(y);
      uint8_t* to = mask.Row(y);
      // Slots start at multiples of W, which need not be multiples of 8, so mask rows cannot be
      // copied as whole bytes. Each bit of a slot is written, whatever the new mask held.
      for (int x = 0; x < W; ++x) SetMaskBit(to, slotX + x, MaskBit(from, x));
    }
  }
  strip->AssignDib(color);
  // Drops the local pixel buffer before the mask's bitmap is built, to lower the memory peak.
  color = TDibImage();
  if (transparent) {
    TBitmap monochrome;
    monochrome.AssignDib(mask);
    strip->SetMask(&monochrome);
  }
  return strip;
}

std::unique_ptr<TkqHtBitmap> GetStripSlot(const TkqHtBitmap& strip, int left, int width) {
  const TBitmap* stripMask = strip.GetMask();
  auto slot = std::make_unique<TkqHtBitmap>(stripMask != nullptr);
  // On a strip 300 wide, left 250 and width 100 give x0 = 250 and w = 50. A start past the right
  // edge gives w = 0 and an empty slot.
  const int x0 = std::clamp(left, 0, strip.Width());
  const int w = std::clamp(width, 0, strip.Width() - x0), h = strip.Height();
  if (strip.PixelFormat() != pf24bit || w == 0 || h == 0) return slot;
  TDibImage pixels;
  pixels.Allocate(w, h, 24, "Invalid bitmap");
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels.Row(y), strip.ScanLine(y) + static_cast<size_t>(x0) * 3, static_cast<size_t>(w) * 3);
  slot->AssignDib(pixels);
  // A mask that is empty or does not cover the slot is not read; the slot then keeps its flag with
  // an empty mask and draws opaquely.
  if (!stripMask || stripMask->Width() < x0 + w || stripMask->Height() != h || stripMask->PixelFormat() != pf1bit)
    return slot;
  TDibImage mask = MonochromeImage(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* from = stripMask->ScanLine(y);
    uint8_t* to = mask.Row(y);
    for (int x = 0; x < w; ++x) SetMaskBit(to, x, MaskBit(from, x0 + x));
  }
  TBitmap monochrome;
  monochrome.AssignDib(mask);
  slot->SetMask(&monochrome);
  return slot;
}

TBitmap* GetBitmap(TGif& gif, int i) {
  TGifImageDescriptor* wanted = gif.GetImageDescriptor(i);
  for (int k = 0; k < gif.GetImageCount(); ++k) {
    TGifImageDescriptor* d = gif.GetImageDescriptor(k);
    // A bitmap made earlier is kept even if the pixels or colours have changed since; it is
    // rebuilt only once rBitmap has been emptied.
    if (!d->rBitmap) d->rBitmap = MakeImageBitmap(gif, *d, gif.GetTransparentIndex(k));
  }
  return wanted->rBitmap.get();
}

}  // namespace qb
