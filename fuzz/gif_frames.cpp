// Feeds arbitrary bytes to the GIF graphic, which composes the frame strip of
// whatever model loads, and draws its first frame. Loading must never raise;
// a loaded picture must have a strip of one slot per image (or of its first
// frame alone when the whole strip would be too large) and a mask exactly
// when the model has transparency. The pixel-memory limit is lowered so that
// the strips a few bytes may declare stay quick to compose.
#include <cstdint>
#include <cstdlib>

#include "gif/qbGIFGraphic.h"
#include "platform/vcl/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::SetMaxPixelBytes(uint64_t{16} << 20);
  qb::TReadOnlyMemoryStream input(data, static_cast<int64_t>(size));
  qb::TkqGIFGraphic graphic;
  graphic.LoadFromStream(input);
  const qb::TkqGIFImage& image = graphic.GIFImage();
  if (graphic.Empty()) return 0;
  const qb::TGif& gif = image.Gif();
  if (gif.GetWidth() == 0 || gif.GetHeight() == 0) {
    // a screen without pixels composes nothing
    if (!image.Strip().Empty() || !image.Empty()) std::abort();
    return 0;
  }
  // The strip holds every frame, or only the first when all of them would
  // pass its limit; then the last frame is composed on demand.
  const int slots = image.FullStrip() ? gif.GetImageCount() : 1;
  if (image.Strip().Width() != gif.GetWidth() * slots || image.Strip().Height() != gif.GetHeight()) std::abort();
  if (!image.FullStrip() && image.ComposedFrame(image.NumFrames())->Width() != gif.GetWidth()) std::abort();
  if ((image.Strip().GetMask() != nullptr) != gif.GetTransparent()) std::abort();
  if (image.Width() != gif.GetWidth() || image.Height() != gif.GetHeight()) std::abort();
  qb::TBitmap target;
  target.SetPixelFormat(qb::pf24bit);
  target.SetSize(8, 8);
  target.Canvas().StretchDraw(qb::Rect(0, 0, 8, 8), graphic);
  return 0;
}
