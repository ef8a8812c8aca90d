// The animated GIF image: TkqGIFImage owns a TGif model, the strip of its
// composed frames (see GetStripBitmap) and one geometry record per image. Its
// own pixels and mask are the first composed frame, which is what it draws;
// hosts that animate draw the strip's other slots themselves. An animation
// whose strip would pass the strip's limits keeps only its first frame as
// the strip and composes the others on demand (ComposedFrame).
#pragma once

#include <memory>
#include <vector>

#include "gif/qbGif1.h"
#include "gif/qbGif1Frames.h"

namespace qb {

// The rectangle of one image on the logical screen.
class TkqGIFFrame {
public:
  TkqGIFFrame(int left, int top, int width, int height) : FLeft(left), FTop(top), FWidth(width), FHeight(height) {}
  static std::unique_ptr<TkqGIFFrame> CreateCopy(const TkqGIFFrame& Item) {
    return std::make_unique<TkqGIFFrame>(Item);
  }

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

private:
  int FLeft, FTop, FWidth, FHeight;
};

// The frames of an image, owned by the list.
class TkqGIFFrameList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // 1-based: GetFrame(1) is the first frame. Out of range raises the codec's
  // error 15.
  TkqGIFFrame* GetFrame(int I) const;
  void Add(std::unique_ptr<TkqGIFFrame> frame) { FItems.push_back(std::move(frame)); }
  // Frees the frames, last first.
  void Clear();
  ~TkqGIFFrameList() { Clear(); }

private:
  std::vector<std::unique_ptr<TkqGIFFrame>> FItems;
};

class TkqGIFImage : public TkqHtBitmap {
  QB_GRAPHIC_CLASS(TkqGIFImage)

public:
  // Empty (no frames) and visible.
  TkqGIFImage();
  ~TkqGIFImage() override;
  // The pixels and mask, transparency, visibility, size, strip, model and
  // frames of `Item`, copied.
  static std::unique_ptr<TkqGIFImage> CreateCopy(const TkqGIFImage& Item);

  // Reads a GIF stream. The model, strip, frames and pixels are replaced
  // together: when the stream or the strip is refused the error propagates
  // and the image stays as it was.
  void LoadFromStream(TStream& Stream) override;
  // Writes the model (a model never loaded writes the empty GIF).
  void SaveToStream(TStream& Stream) override;

  // Stretches the first composed frame into `ARect` through the strip's mask
  // (with the source copy mode and nearest-pixel stretching); nothing when
  // not visible or without frames.
  void Draw(TCanvas& Canvas, const TRect& ARect) override;

  // The key colour of bitmaps made from GIF data.
  TColor TransparentColor() const { return static_cast<TColor>(TGif::GetTransparentColor()); }
  // Some image has a transparent colour index.
  bool IsTransparent() const { return FTransparent; }
  // Records `Value` (what IsTransparent answers) and creates a plain mask
  // when there is none. Hides TGraphic::SetTransparent: the bitmap's own
  // transparency is left as it is.
  void SetTransparent(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }

  int ImageWidth() const { return FImageWidth; }
  int ImageHeight() const { return FImageHeight; }
  int NumFrames() const { return FNumFrames; }
  const TGif& Gif() const { return *FGif; }
  // The strip of all composed frames; when that would pass the strip's
  // limits (FullStrip false), only its first slot.
  const TkqHtBitmap& Strip() const { return *FStrip; }
  bool FullStrip() const { return FFullStrip; }
  // Composed frame I (1-based, as GetFrame): a copy of its strip slot, or
  // composed on demand when the strip holds only the first frame.
  std::unique_ptr<TkqHtBitmap> ComposedFrame(int I) const;
  const TkqGIFFrameList& Frames() const { return *FFrames; }

private:
  // Makes this bitmap's pixels and mask the strip's first slot.
  void TakeFirstSlot();

  std::unique_ptr<TGif> FGif;
  int FImageWidth = 0;
  int FImageHeight = 0;
  int FNumFrames = 0;
  bool FFullStrip = true;
  bool FTransparent = false;
  bool FVisible = true;
  std::unique_ptr<TkqHtBitmap> FStrip;
  std::unique_ptr<TkqGIFFrameList> FFrames;
};

}  // namespace qb
