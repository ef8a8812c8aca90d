// Any bytes as an SVG document, loaded, prepared and painted through the
// GDI+ canvas onto a small surface: the whole path from text to pixels.
// Only the library's exceptions may come out; external image files are off.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/rtl/SysUtils.h"
#include "render/qbSVGGDIPCanvas.h"
#include "svg/document/qbSVGBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qb;
  constexpr int side = 24;
  TBitmap surface(side, side);
  surface.SetPixelFormat(pf32bit);
  {
    TSVGRootObj root(&TSVGGDIPCanvasClass::Instance());
    root.SetExternalFiles(TSVGRootObj::TExternalFiles::efNone);
    root.SetMemoryBudget(size_t{256} << 20);
    root.SetExternalBounds({0, 0, side, side});
    try {
      root.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
      // The picture scaled into the surface, as a host draws it.
      const float w = root.GetOuterWidth(), h = root.GetOuterHeight();
      if (w > 0 && h > 0) root.SetExternalScale({side / w, side / h});
      root.PaintTo(surface.Canvas().Handle());
    } catch (const Exception&) {
    }
  }
  return 0;
}
