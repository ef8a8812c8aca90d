/*
 * Holds a loaded GIF as three parts that must agree: the model, the composed strip and the list of
 * image rectangles. Loading builds all three in locals, moves them in together and then copies the
 * first slot into the object's own bitmap. Drawing reads the strip, taking just the slot size from
 * that bitmap. Frame numbers are 1-based here and turned into 0-based ones for the renderers.
 */
#include "gif/qbGif2.h"

#include <algorithm>

namespace qb {

// ---------------------------------------------------------------- TkqGIFFrameList

TkqGIFFrame* TkqGIFFrameList::GetFrame(int I) const {
  if (I < 1 || I > Count()) GifError(gifOutOfRange);
  return FItems[static_cast<size_t>(I - 1)].get();
}

void TkqGIFFrameList::Clear() {
  while (!FItems.empty()) FItems.pop_back();
}

// ---------------------------------------------------------------- TkqGIFImage

QB_DEFINE_GRAPHIC_CLASS(TkqGIFImage, TkqHtBitmap, nullptr)

TkqGIFImage::TkqGIFImage()
    : FGif(std::make_unique<TGif>()),
      FStrip(std::make_unique<TkqHtBitmap>()),
      FFrames(std::make_unique<TkqGIFFrameList>()) {}

TkqGIFImage::~TkqGIFImage() {
  FFrames.reset();
  FStrip.reset();
  FGif.reset();
}

std::unique_ptr<TkqGIFImage> TkqGIFImage::CreateCopy(const TkqGIFImage& Item) {
  auto copy = std::make_unique<TkqGIFImage>();
  // The qualified call copies just the bitmap, mask flag and mask; the GIF state follows field by
  // field.
  copy->TkqHtBitmap::Assign(Item);
  copy->FTransparent = Item.FTransparent;
  copy->FVisible = Item.FVisible;
  copy->FImageWidth = Item.FImageWidth;
  copy->FImageHeight = Item.FImageHeight;
  copy->FNumFrames = Item.FNumFrames;
  copy->FFullStrip = Item.FFullStrip;
  copy->FStrip->Assign(*Item.FStrip);
  copy->FGif = TGif::CreateCopy(*Item.FGif);
  // Taking the smaller count keeps GetFrame from raising if the frame count and the list differ.
  const int frames = std::min(Item.FNumFrames, Item.FFrames->Count());
  for (int i = 1; i <= frames; ++i) copy->FFrames->Add(TkqGIFFrame::CreateCopy(*Item.FFrames->GetFrame(i)));
  return copy;
}

void TkqGIFImage::LoadFromStream(TStream& Stream) {
  // A failure while parsing, composing or listing frames leaves the members untouched, since
  // nothing is moved in before all three succeed.
  auto gif = std::make_unique<TGif>();
  gif->LoadFromStream(Stream);
  // A strip past its limits is not built: its first slot, the frame this
  // image draws, is composed on its own.
  const bool fullStrip = StripFits(*gif);
  auto strip = fullStrip ? GetStripBitmap(*gif) : ComposeFrame(*gif, 0);
  auto frames = std::make_unique<TkqGIFFrameList>();
  for (int i = 0; i < gif->GetImageCount(); ++i)
    frames->Add(std::make_unique<TkqGIFFrame>(gif->GetImageLeft(i), gif->GetImageTop(i), gif->GetImageWidth(i),
                                              gif->GetImageHeight(i)));

  FNumFrames = gif->GetImageCount();
  FImageWidth = gif->GetWidth();
  FImageHeight = gif->GetHeight();
  FTransparent = gif->GetTransparent();
  FGif = std::move(gif);
  FStrip = std::move(strip);
  FFrames = std::move(frames);
  FFullStrip = fullStrip;
  TakeFirstSlot();
  // Transparency comes from the mask, so the bitmap's own colour-key transparency is turned off.
  TBitmap::SetTransparentValue(false);
}

void TkqGIFImage::TakeFirstSlot() {
  // Only the first slot is copied: assigning the whole strip and cutting it
  // down would hold the strip twice.
  Assign(*GetStripSlot(*FStrip, 0, FImageWidth));
}

void TkqGIFImage::SaveToStream(TStream& Stream) { FGif->SaveToStream(Stream); }

std::unique_ptr<TkqHtBitmap> TkqGIFImage::ComposedFrame(int I) const {
  if (I < 1 || I > FNumFrames) GifError(gifOutOfRange);
  // With frames 100 wide, frame 3 starts at column (3 - 1) * 100 = 200.
  if (FFullStrip) return GetStripSlot(*FStrip, (I - 1) * FImageWidth, FImageWidth);
  return ComposeFrame(*FGif, I - 1);
}

void TkqGIFImage::Draw(TCanvas& Canvas, const TRect& ARect) {
  if (!FVisible || FNumFrames == 0) return;
  Canvas.SetCopyMode(cmSrcCopy);
  gdi::SetStretchBltMode(Canvas.Handle(), gdi::COLORONCOLOR);
  // Width() and Height() are those of one slot, so a strip of many frames still shows only its
  // first.
  FStrip->StretchDraw(Canvas, ARect, Rect(0, 0, Width(), Height()));
}

void TkqGIFImage::SetTransparent(bool Value) {
  FTransparent = Value;
  EnsureMask();
}

}  // namespace qb
