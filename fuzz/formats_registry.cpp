// Fuzz target: arbitrary bytes through the picture format registry. Every
// descriptor's stream test runs (it must keep the position), every loading
// descriptor tries to load the bytes, and each picture that loads is drawn
// with DrawExt at every quality on a memory device and on the printer-like
// device, converted to a bitmap and to PNG, and asked for its alpha mask.
// Failures of the library's own exception classes are the documented ones.
#include <cstddef>
#include <cstdint>

#include "formats/qbPictureGraphics.h"
#include "library/qbLibrary.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/DibImage.h"

namespace {

void Exercise(const qb::TkqCustomGraphicFormat& format, qb::TGraphic& graphic, qb::TCanvas& screen,
              qb::TCanvas& printer) {
  using namespace qb;
  // Drawing reads every pixel: keep it to pictures of a moderate size.
  if (int64_t{graphic.Width()} * graphic.Height() > (int64_t{1} << 20)) return;
  const TkqGraphicDrawProps props[] = {{fgdStretch, fgdTransparent},
                                       {fgdStretch, fgdKeepAspectRatio, fgdCenter, fgdClip},
                                       {fgdDefaultMaskColor, fgdHiQuality}};
  for (TkqGraphicQuality q : {gqDefault, gqFast, gqHiQuality, gqPrint})
    for (const TkqGraphicDrawProps& p : props)
      for (TCanvas* canvas : {&screen, &printer}) {
        try {
          format.DrawExt(TkqDrawGraphicExt{p, clNone, q}, *canvas, graphic, Rect(1, 1, 23, 15), 1, 1);
        } catch (const Exception&) {
        }
      }
  try {
    GetGraphicFormats().ConvertToBitmap(graphic, pf24bit);
    GetGraphicFormats().Convert(graphic, "PNG", pf32bit, 0);
    format.GetAlphaBitmap(graphic);
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  static const bool ready = [] {
    SetMaxPixelBytes(uint64_t{32} << 20);
    qbLibraryInitialize();
    return true;
  }();
  (void)ready;
  static TBitmap screenTarget(24, 16);
  static const gdi::HDC printerDC = gdi::CreateTestPrinterDC(24, 16, 300, gdi::SB_NONE, 24);
  static TCanvas printer;
  printer.SetHandle(printerDC);

  TReadOnlyMemoryStream stream(data, static_cast<int64_t>(size));
  for (TkqCustomGraphicFormatClass format : GetGraphicFormats().Items()) {
    stream.SetPosition(0);
    bool recognised = false;
    try {
      recognised = format->IsSupportedFormat(stream);
    } catch (const Exception&) {
    }
    if (stream.Position() != 0) __builtin_trap();  // a stream test moved the stream
    if (!recognised || !format->HasCapabilities({gcLoadFrom})) continue;
    try {
      if (std::unique_ptr<TGraphic> g = format->CreateFromStream(stream))
        Exercise(*format, *g, screenTarget.Canvas(), printer);
    } catch (const Exception&) {
    }
  }
  stream.SetPosition(0);
  try {
    GetGraphicFormats().LoadFromStream(stream);
  } catch (const Exception&) {
  }
  return 0;
}
