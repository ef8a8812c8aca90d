// Fuzz target: arbitrary bytes loaded as a metafile (EMF, EMF+ or WMF) and,
// when that succeeds, played into a small bitmap and saved again.
#include <cstddef>
#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::TMetafile mf;
  qb::TReadOnlyMemoryStream stream(data, static_cast<int64_t>(size));
  try {
    mf.LoadFromStream(stream);
  } catch (const qb::EInvalidGraphic&) {
    return 0;
  }
  qb::gdi::BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(qb::gdi::BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 48;
  bi.bmiHeader.biHeight = -48;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  qb::gdi::HBITMAP bmp = qb::gdi::CreateDIBSection(nullptr, &bi, qb::gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  qb::gdi::HDC dc = qb::gdi::CreateCompatibleDC(nullptr);
  qb::gdi::HGDIOBJ old = qb::gdi::SelectObject(dc, bmp);
  const qb::gdi::RECT r{0, 0, 48, 48};
  qb::gdi::PlayEnhMetaFile(dc, mf.Handle(), &r);
  qb::gdi::SelectObject(dc, old);
  qb::gdi::DeleteDC(dc);
  qb::gdi::DeleteObject(bmp);
  mf.SetEnhanced(true);
  qb::TMemoryStream saved;
  mf.SaveToStream(saved);
  return 0;
}
