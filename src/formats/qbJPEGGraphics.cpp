/*
 * Creates JPEG images, converts other pictures into them, and lets callers paint on them.
 * Conversion first tries a direct assignment and falls back to a bitmap obtained from the
 * registry. Painting goes through the helper: GetCanvas decodes into a bitmap, and ReleaseCanvas
 * assigns that bitmap back, so changes reach the image only on release.
 */
#include "formats/qbJPEGGraphics.h"

#include "formats/qbWinGraphicUtils.h"

namespace qb {

namespace {
TJPEGImage* AsJpeg(TGraphic& g) { return g.Is<TJPEGImage>() ? static_cast<TJPEGImage*>(&g) : nullptr; }
}  // namespace

QB_DEFINE_GRAPHIC_FORMAT(TkqJPEGPictureFormat)

TkqGraphicFormatCaps TkqJPEGPictureFormat::GetFormatCapabilities() const {
  return TkqCustomGraphicFormat::GetFormatCapabilities() + TkqGraphicFormatCaps{gcSaveTo, gcGetCanvas, gcConvert};
}

TkqGraphicCanvasHelperClass TkqJPEGPictureFormat::GetCanvasHelperClass() const {
  return TkqJPEGCanvasHelper::StaticClass();
}

std::unique_ptr<TGraphic> TkqJPEGPictureFormat::ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                                            int DestQuality) const {
  // Size zero skips the blank picture in CreateNew, so the Empty() test at the end can tell that
  // the assignment brought nothing.
  std::unique_ptr<TGraphic> j = CreateNew(0, 0, DestPixelFormat, false, DestQuality);
  auto throughBitmap = [&] {
    // The image is either 8-bit grey or 24-bit colour, so a pf32bit request is served by a pf24bit
    // bitmap.
    std::unique_ptr<TGraphic> b =
        GetGraphicFormats().ConvertToBitmap(Graphic, DestPixelFormat == pf32bit ? pf24bit : DestPixelFormat);
    if (!b) return false;
    j->Assign(*b);
    return true;
  };
  try {
    j->Assign(Graphic);
  } catch (const EConvertError&) {
    // If no bitmap can be made either, the original conversion error goes on to the caller. Other
    // exceptions are not caught here.
    if (!throughBitmap()) throw;
  }
  // Some graphics (GIF) leave a foreign destination untouched without an
  // error: take their picture through a bitmap too.
  if (j->Empty() && !Graphic.Empty()) throughBitmap();
  return j;
}

std::unique_ptr<TGraphic> TkqJPEGPictureFormat::CreateNew(int Width, int Height, TPixelFormat PixelFormat, bool,
                                                          int Quality) const {
  auto j = std::make_unique<TJPEGImage>();
  // Formats of up to 8 bits become grey; the rest, pfDevice included, become 24-bit colour.
  const bool grey = PixelFormat == pf1bit || PixelFormat == pf4bit || PixelFormat == pf8bit;
  j->SetPixelFormat(grey ? jf8Bit : jf24Bit);
  j->SetCompressionQuality(Quality);
  // If either dimension is 0 the image stays empty; otherwise a blank bitmap gives it its size.
  if (Width != 0 && Height != 0) {
    TBitmap blank;
    blank.SetSize(Width, Height);
    j->Assign(blank);
  }
  return j;
}

void TkqJPEGPictureFormat::Draw(TCanvas& Canvas, TGraphic& AGraphic, const TRect& Area,
                                TkqGraphicQuality Quality) const {
  TJPEGImage* jpeg = AsJpeg(AGraphic);
  if (!jpeg || jpeg->Empty()) {
    TkqCustomGraphicFormat::Draw(Canvas, AGraphic, Area, Quality);
    return;
  }
  // The decoded bitmap's canvas stays locked until the base drawing has returned.
  TCanvasLockGuard lock(jpeg->Bitmap().Canvas());
  TkqCustomGraphicFormat::Draw(Canvas, AGraphic, Area, Quality);
}

TGraphicClass TkqJPEGPictureFormat::GetGraphicClass() const { return TJPEGImage::StaticClass(); }

TkqGraphicProps TkqJPEGPictureFormat::GetGraphicProps(TGraphic& Graphic) const {
  TJPEGImage* jpeg = AsJpeg(Graphic);
  if (!jpeg) return TkqCustomGraphicFormat::GetGraphicProps(Graphic);
  TkqGraphicProps p;
  p.Transparent = jpeg->Transparent();
  p.Quality = jpeg->CompressionQuality();
  // The reverse of the choice in CreateNew: a grey image reports pf8bit, which CreateNew turns
  // into jf8Bit again.
  p.PixelFormat = jpeg->PixelFormat() == jf8Bit ? pf8bit : pf24bit;
  return p;
}

bool TkqJPEGPictureFormat::IsSupportedFormat(TStream& Stream) const {
  uint8_t head[2];
  // These two bytes are the start-of-image marker that opens a JPEG stream.
  return PeekStream(Stream, head, sizeof head) && head[0] == 0xFF && head[1] == 0xD8;
}

TkqGraphicCanvasHelperClass TkqJPEGCanvasHelper::StaticClass() noexcept {
  return CanvasHelperClassOf<TkqJPEGCanvasHelper>("TkqJPEGCanvasHelper");
}

TCanvas& TkqJPEGCanvasHelper::GetCanvas() {
  TJPEGImage* jpeg = AsJpeg(*FGraphic);
  if (!jpeg) return TkqGraphicCanvasHelper::GetCanvas();
  // Decoding happens once per painting session. Later calls return the same canvas, so what was
  // painted before is kept until the release.
  if (!FBitmap) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(jpeg->PixelFormat() == jf8Bit ? pf8bit : pf24bit);
    // An empty image has nothing to decode, and its bitmap is left without a size.
    if (!jpeg->Empty()) b->Assign(*jpeg);
    FBitmap = std::move(b);
  }
  return FBitmap->Canvas();
}

void TkqJPEGCanvasHelper::ReleaseCanvas() {
  TkqGraphicCanvasHelper::ReleaseCanvas();
  if (!FBitmap) return;
  // Moving the bitmap out first clears FBitmap even if the assignment throws. A second release
  // then stops at the test above, and the next GetCanvas decodes afresh.
  std::unique_ptr<TBitmap> painted = std::move(FBitmap);
  if (TJPEGImage* jpeg = AsJpeg(*FGraphic)) jpeg->Assign(*painted);
}

void qbJPEGGraphicsInitialize() { GetGraphicFormats().RegisterFormat(TkqJPEGPictureFormat::StaticClass()); }
void qbJPEGGraphicsFinalize() { GetGraphicFormats().UnregisterFormat(TkqJPEGPictureFormat::StaticClass()); }

}  // namespace qb
