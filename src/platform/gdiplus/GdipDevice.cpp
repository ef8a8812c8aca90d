// Graphics on device contexts: cairo draws straight on a 32-bit DIB's pixels
// (bottom-up rows through a vertical flip of the device placement) and on a
// converted 32-bit copy for other depths, which is written back at flush and
// deletion. Screen and metafile DCs have no pixels: drawing on a screen DC
// is discarded (measuring works), drawing on a metafile DC is recorded.
#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiSurface.h"
#include "platform/gdiplus/GdipInternal.h"

namespace qb::gdiplus {

namespace {

struct DcPixels {
  gdi::SurfacePixels px;
};

uint32_t PaletteArgb(const gdi::RGBQUAD& q) {
  return 0xff000000u | (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
}

// Reads one picture row of a DC of any depth into opaque ARGB32.
void ReadRow(const gdi::SurfacePixels& px, int y, uint32_t* out) {
  const uint8_t* row = px.Row(y);
  for (int x = 0; x < px.Width; ++x) {
    uint32_t c = 0xff000000u;
    switch (px.BitsPerPixel) {
      case 24: c |= (static_cast<uint32_t>(row[3 * x + 2]) << 16) | (row[3 * x + 1] << 8) | row[3 * x]; break;
      case 16: {
        const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
        auto five = [](uint32_t f) { return (f << 3) | (f >> 2); };
        c |= (five((v >> 10) & 31) << 16) | (five((v >> 5) & 31) << 8) | five(v & 31);
        break;
      }
      case 8:
      case 4:
      case 1: {
        const int bpp = px.BitsPerPixel;
        const int bit = x * bpp;
        const int index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
        if (px.Colors && index < px.ColorCount) c = PaletteArgb(px.Colors[index]);
        break;
      }
      default: break;
    }
    out[x] = c;
  }
}

int NearestIndex(const gdi::SurfacePixels& px, uint32_t c) {
  int best = 0;
  long bestD = -1;
  for (int i = 0; i < px.ColorCount; ++i) {
    const gdi::RGBQUAD& q = px.Colors[i];
    const long dr = static_cast<long>((c >> 16) & 0xff) - q.rgbRed, dg = static_cast<long>((c >> 8) & 0xff) - q.rgbGreen,
               db = static_cast<long>(c & 0xff) - q.rgbBlue;
    const long d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) best = i, bestD = d;
  }
  return best;
}

void WriteRow(const gdi::SurfacePixels& px, int y, const uint32_t* in) {
  uint8_t* row = px.Row(y);
  // The index found for the previous pixel's colour (none yet: opaque white
  // is 0xFFFFFFFF, so no colour value can stand for "none").
  int lastIndex = 0;
  uint32_t lastColour = 0;
  bool haveLast = false;
  for (int x = 0; x < px.Width; ++x) {
    const uint32_t c = in[x];
    switch (px.BitsPerPixel) {
      case 24:
        row[3 * x] = static_cast<uint8_t>(c);
        row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
        break;
      case 16: {
        const uint32_t v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
        row[2 * x] = static_cast<uint8_t>(v);
        row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        break;
      }
      case 8:
      case 4:
      case 1: {
        if (!px.Colors || px.ColorCount == 0) break;
        if (!haveLast || c != lastColour) lastIndex = NearestIndex(px, c), lastColour = c, haveLast = true;
        const int bpp = px.BitsPerPixel;
        const int bit = x * bpp;
        const int shift = 8 - bpp - bit % 8;
        const uint8_t mask = static_cast<uint8_t>(((1 << bpp) - 1) << shift);
        row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((lastIndex << shift) & mask));
        break;
      }
      default: break;
    }
  }
}

void WriteBackScratch(GpGraphics* g) {
  const auto* dc = static_cast<const DcPixels*>(g->dcPixels.get());
  cairo_surface_flush(g->surface);
  const uint8_t* data = cairo_image_surface_get_data(g->surface);
  const int stride = cairo_image_surface_get_stride(g->surface);
  for (int y = 0; y < dc->px.Height; ++y) WriteRow(dc->px, y, reinterpret_cast<const uint32_t*>(data + y * stride));
}

}  // namespace

Status BindDC(GpGraphics* g, HDC hdc) {
  gdi::SurfaceInfo info;
  if (!gdi::GetSurfaceInfo(hdc, info)) return InvalidParameter;
  g->dc = hdc;
  g->dpiX = static_cast<REAL>(info.DpiX);
  g->dpiY = static_cast<REAL>(info.DpiY);
  const gdi::SurfacePixels& px = info.Pixels;
  cairo_matrix_t origin;
  cairo_matrix_init_translate(&origin, info.ViewportOrg.x - info.WindowOrg.x, info.ViewportOrg.y - info.WindowOrg.y);
  if (!px.Bits || px.Width <= 0 || px.Height <= 0) {
    // Screen DCs measure only; metafile DCs record what is drawn.
    g->width = px.Width > 0 ? px.Width : 1920;
    g->height = px.Height > 0 ? px.Height : 1080;
    if (info.Kind == gdi::SurfaceKind::Metafile) g->recorder = CreateRecorder(hdc);
    return Ok;
  }
  g->width = px.Width;
  g->height = px.Height;
  if (px.BitsPerPixel == 32 && px.Stride % 4 == 0) {
    // Bottom-up rows: the first stored row is the picture's last, so the
    // surface is the rows as stored and picture row y sits at H - y.
    g->surface = cairo_image_surface_create_for_data(px.Bits, CAIRO_FORMAT_ARGB32, px.Width, px.Height, px.Stride);
    if (!px.TopDown) cairo_matrix_init(&g->base, 1, 0, 0, -1, 0, px.Height);
  } else {
    g->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px.Width, px.Height);
    g->dcPixels = std::make_shared<DcPixels>(DcPixels{px});
    g->writeBack = WriteBackScratch;
    cairo_surface_flush(g->surface);
    uint8_t* data = cairo_image_surface_get_data(g->surface);
    const int stride = cairo_image_surface_get_stride(g->surface);
    for (int y = 0; y < px.Height; ++y) ReadRow(px, y, reinterpret_cast<uint32_t*>(data + y * stride));
    cairo_surface_mark_dirty(g->surface);
  }
  if (cairo_surface_status(g->surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(g->surface);
    g->surface = nullptr;
    return OutOfMemory;
  }
  cairo_matrix_multiply(&g->base, &origin, &g->base);
  if (info.HasClip) {
    g->baseClipSet = true;
    // Clip rectangles are picture pixels; kept in surface pixels (rows as stored).
    const bool flip = px.BitsPerPixel == 32 && !px.TopDown;
    for (const gdi::RECT& r : info.ClipRects) {
      const REAL h = static_cast<REAL>(r.bottom - r.top);
      const REAL top = flip ? static_cast<REAL>(px.Height - r.bottom) : static_cast<REAL>(r.top);
      g->baseClip.push_back({static_cast<REAL>(r.left), top, static_cast<REAL>(r.right - r.left), h});
    }
  }
  g->cr = cairo_create(g->surface);
  return Ok;
}

void FlushDC(GpGraphics* g) {
  if (!g->surface) return;
  cairo_surface_flush(g->surface);
  if (g->writeBack) g->writeBack(g);
}

// ------------------------------------------------------------ GDI bitmaps
Status GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE, GpBitmap** bitmap) {
  GDIP_CHECK(hbm && bitmap);
  gdi::DIBSECTION ds{};
  const int got = gdi::GetObjectW(hbm, sizeof ds, &ds);
  if (got != static_cast<int>(sizeof ds) || !ds.dsBm.bmBits) return InvalidParameter;  // DIB sections only
  gdi::SurfacePixels px;
  px.Bits = static_cast<uint8_t*>(ds.dsBm.bmBits);
  px.Width = ds.dsBm.bmWidth;
  px.Height = ds.dsBm.bmHeight;
  px.BitsPerPixel = ds.dsBm.bmBitsPixel;
  px.Stride = ds.dsBm.bmWidthBytes;
  px.TopDown = ds.dsBmih.biHeight < 0;
  if (px.Width <= 0 || px.Height <= 0) return InvalidParameter;
  std::vector<gdi::RGBQUAD> colours(256);
  if (px.BitsPerPixel <= 8) {
    // The colour table comes through a memory DC that holds the bitmap.
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, hbm);
    px.ColorCount = static_cast<int>(gdi::GetDIBColorTable(dc, 0, 256, colours.data()));
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    px.Colors = colours.data();
  }
  const PixelFormat format = px.BitsPerPixel == 32 ? PixelFormat32bppRGB
                             : px.BitsPerPixel == 24 ? PixelFormat24bppRGB
                             : px.BitsPerPixel == 16 ? PixelFormat16bppRGB555
                             : px.BitsPerPixel == 8  ? PixelFormat8bppIndexed
                             : px.BitsPerPixel == 4  ? PixelFormat4bppIndexed
                                                     : PixelFormat1bppIndexed;
  // GDI+ takes a DIB's fourth byte as unused: the bitmap is opaque.
  auto b = NewBitmap(px.Width, px.Height, CAIRO_FORMAT_RGB24, format);
  if (!b) return OutOfMemory;
  cairo_surface_flush(b->surface);
  uint8_t* data = cairo_image_surface_get_data(b->surface);
  const int stride = cairo_image_surface_get_stride(b->surface);
  for (int y = 0; y < px.Height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + y * stride);
    if (px.BitsPerPixel == 32) {
      const uint32_t* in = reinterpret_cast<const uint32_t*>(px.Row(y));
      for (int x = 0; x < px.Width; ++x) row[x] = in[x] | 0xff000000u;
    } else {
      ReadRow(px, y, row);
    }
  }
  cairo_surface_mark_dirty(b->surface);
  if (px.BitsPerPixel <= 8)
    for (int i = 0; i < px.ColorCount; ++i) b->palette.push_back(PaletteArgb(colours[static_cast<size_t>(i)]));
  *bitmap = b.release();
  return Ok;
}

Status GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, ARGB background) {
  GpBitmapImpl* b = BitmapOf(bitmap);
  GDIP_CHECK(b && hbmReturn);
  const int w = b->Width(), h = b->Height();
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  void* bits = nullptr;
  gdi::HBITMAP hbm = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!hbm || !bits) return OutOfMemory;
  // The image over the background colour, as GDI+ hands it to GDI.
  cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bits), CAIRO_FORMAT_ARGB32, w,
                                                           h, w * 4);
  cairo_t* cr = cairo_create(s);
  SetSourceArgb(cr, background);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, b->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  *hbmReturn = hbm;
  return Ok;
}

}  // namespace qb::gdiplus
