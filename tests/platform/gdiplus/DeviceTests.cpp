// Graphics on GDI device contexts: drawing lands in the selected DIB's
// pixels at the right rows, for 32-bit (in place) and 24-bit (written back)
// bitmaps, and within the DC's clip.
#include "GdiplusTestSupport.h"
#include "platform/gdi/Gdi.h"

namespace qb::gdiplus::test {
namespace {

struct Dib {
  Dib(int w, int h, int bits, bool topDown) {
    gdi::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = topDown ? -h : h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<gdi::WORD>(bits);
    info.bmiHeader.biCompression = gdi::BI_RGB;
    dc = gdi::CreateCompatibleDC(nullptr);
    bitmap = gdi::CreateDIBSection(dc, &info, gdi::DIB_RGB_COLORS, &pixels, nullptr, 0);
    old = gdi::SelectObject(dc, bitmap);
  }
  ~Dib() {
    gdi::SelectObject(dc, old);
    gdi::DeleteObject(bitmap);
    gdi::DeleteDC(dc);
  }
  gdi::HDC dc;
  gdi::HBITMAP bitmap;
  gdi::HGDIOBJ old;
  void* pixels = nullptr;
};

// A pixel of a 20-pixel-wide bottom-up 32-bit DIB, read from its memory
// (GetPixel answers CLR_INVALID outside the clip).
uint32_t BottomUpPixel(const Dib& dib, int x, int y, int height) {
  return static_cast<const uint32_t*>(dib.pixels)[(height - 1 - y) * 20 + x] & 0xffffff;
}

TEST(GdiplusDevice, DrawingOnADcReachesItsBitmapRows) {
  struct Case {
    int bits;
    bool topDown;
  };
  for (const Case& k : {Case{32, false}, Case{32, true}, Case{24, false}}) {
    Dib dib(20, 20, k.bits, k.topDown);
    ASSERT_TRUE(dib.pixels);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(dib.dc, &g), Ok);
    GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
    BrushPtr red = Solid(0xffff0000);
    GdipFillRectangle(g, red.get(), 0, 0, 10, 5);  // the top-left of the picture
    ASSERT_EQ(GdipDeleteGraphics(g), Ok);
    SCOPED_TRACE(k.bits);
    SCOPED_TRACE(k.topDown);
    // GetPixel answers picture coordinates as a COLORREF (red in the low byte).
    EXPECT_EQ(gdi::GetPixel(dib.dc, 2, 2) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(gdi::GetPixel(dib.dc, 2, 17) & 0xffffff, 0u);
    EXPECT_EQ(gdi::GetPixel(dib.dc, 15, 2) & 0xffffff, 0u);
  }
}

TEST(GdiplusDevice, PalettedBitmapsKeepWhatIsNotDrawnOver) {
  // Written back through the palette, white must stay white: opaque white
  // is the one colour whose value is all ones.
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    struct {
      gdi::BITMAPINFOHEADER header;
      gdi::RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof(gdi::BITMAPINFOHEADER);
    info.header.biWidth = 20;
    info.header.biHeight = 20;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<gdi::WORD>(bits);
    info.header.biCompression = gdi::BI_RGB;
    for (int i = 0; i < 256; ++i) {
      const auto grey = static_cast<gdi::BYTE>(i == 1 ? 255 : i == 0 ? 0 : 128);
      info.colours[i] = gdi::RGBQUAD{grey, grey, grey, 0};
    }
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    gdi::HBITMAP bitmap =
        gdi::CreateDIBSection(dc, reinterpret_cast<gdi::BITMAPINFO*>(&info), gdi::DIB_RGB_COLORS, &pixels, nullptr, 0);
    ASSERT_TRUE(pixels);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    gdi::PatBlt(dc, 0, 0, 20, 20, gdi::WHITENESS);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(dc, &g), Ok);
    GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
    BrushPtr black = Solid(0xff000000);
    GdipFillRectangle(g, black.get(), 10, 0, 10, 20);  // rows start white
    ASSERT_EQ(GdipDeleteGraphics(g), Ok);
    EXPECT_EQ(gdi::GetPixel(dc, 0, 0) & 0xffffff, 0xffffffu);
    EXPECT_EQ(gdi::GetPixel(dc, 3, 3) & 0xffffff, 0xffffffu);
    EXPECT_EQ(gdi::GetPixel(dc, 15, 3) & 0xffffff, 0u);
    gdi::SelectObject(dc, old);
    gdi::DeleteObject(bitmap);
    gdi::DeleteDC(dc);
  }
}

TEST(GdiplusDevice, TheDcClipLimitsDrawing) {
  Dib dib(20, 20, 32, false);
  gdi::IntersectClipRect(dib.dc, 5, 5, 15, 15);
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(dib.dc, &g), Ok);
  BrushPtr red = Solid(0xffff0000);
  GdipFillRectangle(g, red.get(), -5, -5, 40, 40);
  RectF bounds;
  GdipGetClipBounds(g, &bounds);
  GdipDeleteGraphics(g);
  EXPECT_EQ(BottomUpPixel(dib, 10, 10, 20), 0xff0000u);
  EXPECT_EQ(BottomUpPixel(dib, 2, 2, 20), 0u);
  EXPECT_EQ(BottomUpPixel(dib, 17, 10, 20), 0u);
  EXPECT_EQ(BottomUpPixel(dib, 10, 3, 20), 0u);
  EXPECT_NEAR(bounds.X, 4.5, 0.01);  // device 5 is world 4.5 with pixel centres on integers
  EXPECT_NEAR(bounds.Width, 10, 0.01);
}

TEST(GdiplusDevice, TheScreenDcMeasuresButDrawsNothing) {
  gdi::HDC screen = gdi::GetDC(nullptr);
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(screen, &g), Ok);
  BrushPtr red = Solid(0xffff0000);
  EXPECT_EQ(GdipFillRectangle(g, red.get(), 0, 0, 10, 10), Ok);
  REAL dpi = 0;
  GdipGetDpiY(g, &dpi);
  EXPECT_EQ(dpi, 96);
  GdipDeleteGraphics(g);
  gdi::ReleaseDC(nullptr, screen);
}

TEST(GdiplusDevice, BitmapsCrossToGdiAndBack) {
  GpBitmap* b = nullptr;
  GdipCreateBitmapFromScan0(3, 2, 0, PixelFormat32bppARGB, nullptr, &b);
  ImagePtr owner(b);
  GdipBitmapSetPixel(b, 0, 0, 0xffff0000);
  GdipBitmapSetPixel(b, 2, 1, 0x00000000);
  gdi::HBITMAP hbm = nullptr;
  // Transparent pixels show the background colour on the GDI side.
  ASSERT_EQ(GdipCreateHBITMAPFromBitmap(b, &hbm, 0xff00ff00), Ok);
  GpBitmap* back = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromHBITMAP(hbm, nullptr, &back), Ok);
  ImagePtr backOwner(back);
  gdi::DeleteObject(hbm);
  ARGB c = 0;
  GdipBitmapGetPixel(back, 0, 0, &c);
  EXPECT_EQ(c, 0xffff0000u);
  GdipBitmapGetPixel(back, 2, 1, &c);
  EXPECT_EQ(c, 0xff00ff00u);
  PixelFormat f = 0;
  GdipGetImagePixelFormat(back, &f);
  EXPECT_EQ(f, PixelFormat32bppRGB);
}

}  // namespace
}  // namespace qb::gdiplus::test
