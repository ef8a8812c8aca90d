// The frame renderers of the GIF codec (a part of module qbGif1): TkqHtBitmap,
// a bitmap with an optional monochrome transparency mask drawn by masked
// stretching, and the functions that turn a TGif model into bitmaps: the strip
// of all composed animation frames side by side, and one plain bitmap per image.
#pragma once

#include <memory>

#include "gif/qbGif1.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/DibImage.h"

namespace qb {

// A bitmap with an optional mask: white where the picture is transparent,
// black where it is opaque. The mask has the bitmap's own coordinates.
class TkqHtBitmap : public TBitmap {
  QB_GRAPHIC_CLASS(TkqHtBitmap)

public:
  TkqHtBitmap();
  // With `WithTransparentMask`, an empty mask is created.
  explicit TkqHtBitmap(bool WithTransparentMask);
  ~TkqHtBitmap() override;

  // The bitmap assignment; from a TkqHtBitmap also its mask flag and a copy
  // of its mask.
  void Assign(const TPersistent& source) override;

  bool TransparentMask() const { return FTransparentMask; }
  // On: creates the mask when missing. Off: frees it.
  void SetTransparentMask(bool value);
  // The mask while the mask flag is on, else null.
  TBitmap* GetMask() const { return FTransparentMask ? FMask.get() : nullptr; }
  // Null frees the mask; otherwise the mask (created when missing) becomes a
  // copy of `value`.
  void SetMask(const TBitmap* value);

  // Stretches the whole bitmap into `rect`.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  // Stretches `srcRect` of the bitmap into `destRect`: through the mask (at
  // the same source coordinates) when the mask flag is on, else with the
  // canvas's copy mode.
  void StretchDraw(TCanvas& canvas, const TRect& destRect, const TRect& srcRect);

protected:
  // Creates an empty mask when there is none (the flag is left as it is).
  void EnsureMask();

private:
  std::unique_ptr<TBitmap> FMask;
  bool FTransparentMask = false;
};

// Composes the frames of a model one after another on one logical screen, in
// the memory of two screens (three while an image disposes to the previous
// frame), whatever the number of frames: after the k-th successful Next(),
// Color() (24-bit, top row first) and Mask() (1-bit, white where nothing
// shows; only when the model has a transparent colour) show frame k, exactly
// as slot k of the strip shows it. Raises error 25 when the screen alone
// exceeds the bitmap limits and error 15 for a hand-built model whose image
// refers to a missing colour table or lacks pixels.
class TGifFrameComposer {
public:
  explicit TGifFrameComposer(const TGif& gif);
  // Composes the next frame; false when there is none.
  bool Next();
  // The frame composed last, -1 before the first Next().
  int Frame() const { return FFrame; }
  const TDibImage& Color() const { return FColor; }
  const TDibImage* Mask() const { return FTransparent ? &FMask : nullptr; }
  // The current frame as a bitmap with its mask.
  std::unique_ptr<TkqHtBitmap> Bitmap() const;

private:
  void Draw(int k);
  void Dispose(int k);

  const TGif& FGif;
  bool FTransparent;
  int FFrame = -1;
  TDibImage FColor, FMask;
  TDibImage FSavedColor, FSavedMask;  // the screen before an image of disposal 3
  std::vector<uint8_t> FScratch;       // the pixels of an image kept compressed
};

// Frame k (0-based) of `gif` composed on its own, as slot k of the strip
// shows it, without building the strip (error 15 for k out of range).
std::unique_ptr<TkqHtBitmap> ComposeFrame(const TGif& gif, int k);

// Composes every image of `gif` with its disposal and transparency (disposal
// 3 returns the image's area to what it showed before the image) into one
// 24-bit bitmap of width x image count by height: slot k (columns k*width ..
// k*width + width - 1) shows the logical screen after image k. When the model
// has a transparent colour anywhere, the result carries a mask (white where
// a slot shows nothing). Raises the codec's error 25 ("Animated GIF too
// large") when the strip would exceed kGifMaxBitmapBytes, or
// kGifMaxMaskedBitmapBytes with a mask, and error 15 for a hand-built model
// whose image refers to a missing colour table or lacks pixels.
std::unique_ptr<TkqHtBitmap> GetStripBitmap(const TGif& gif);
// Whether GetStripBitmap stays within those limits.
bool StripFits(const TGif& gif);

// Columns left .. left + width - 1 of a 24-bit strip (clipped to it) as a
// bitmap of their own, with the same columns of the strip's mask when it has
// one: frame k of a strip of frames `width` wide starts at k * width.
std::unique_ptr<TkqHtBitmap> GetStripSlot(const TkqHtBitmap& strip, int left, int width);

// The bitmap of image `i` alone (24-bit, the image's own size; transparent
// pixels show the key colour TGif::GetTransparentColor and the bitmap is
// transparent with that fixed colour). Bitmaps are made for every image that
// has none on the first request and are owned by the image descriptors.
TBitmap* GetBitmap(TGif& gif, int i);

}  // namespace qb
