// Bitmap objects: creation limits, GetObject answers, DIB transfer, handle
// validation and the deletion rules of selected objects.
#include "GdiTestUtil.h"

#include "platform/gdi/GdiSurface.h"

#include <thread>

namespace qb::gdi::test {
namespace {

BITMAPINFO Header(int width, int height, int bpp) {
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
  return info;
}

TEST(GdiBitmap, GetObjectDescribesDibSectionsAndDeviceBitmaps) {
  Dib dib(5, -3, 24);
  DIBSECTION ds{};
  ASSERT_EQ(GetObject(dib.Bitmap(), sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidth, 5);
  EXPECT_EQ(ds.dsBm.bmHeight, 3);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);  // 15 bytes rounded up to 4
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
  EXPECT_EQ(ds.dsBm.bmBits, dib.Bits());
  EXPECT_EQ(ds.dsBmih.biHeight, -3);

  HBITMAP ddb = CreateBitmap(9, 2, 1, 1, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObject(ddb, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidthBytes, 2);  // device bitmaps are WORD-aligned
  EXPECT_EQ(bm.bmBits, nullptr);
  EXPECT_EQ(GetObject(ddb, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
  DeleteObject(ddb);
}

TEST(GdiBitmap, CompatibleBitmapsFollowTheDevice) {
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateCompatibleBitmap(screen, 4, 4);
  BITMAP bm{};
  GetObject(colour, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  // A fresh memory DC holds a 1x1 monochrome bitmap, so its compatible
  // bitmaps are monochrome, as on Windows.
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP mono = CreateCompatibleBitmap(mem, 4, 4);
  GetObject(mono, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  DeleteObject(mono);
  DeleteObject(colour);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

TEST(GdiBitmap, RefusesPixelMemoryBeyondTheLimit) {
  BITMAPINFO info = Header(40000, -40000, 32);  // 6.4 GB
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(CreateBitmap(70000, 70000, 1, 32, nullptr), nullptr);
  info = Header(4, 4, 7);  // no such depth
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  info = Header(0, 4, 24);
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(GdiBitmap, GetDIBitsConvertsAndCountsScansFromTheBottom) {
  Dib src(2, -2, 32);
  src.Set32(0, 0, 0xFF112233);
  src.Set32(1, 0, 0xFF445566);
  src.Set32(0, 1, 0x80778899);
  src.Set32(1, 1, 0x80AABBCC);
  BITMAPINFO info = Header(2, 2, 24);  // bottom-up request
  uint8_t out[16] = {};
  HDC dc = GetDC(nullptr);
  ASSERT_EQ(GetDIBits(dc, src.Bitmap(), 0, 2, out, &info, DIB_RGB_COLORS), 2);
  // First stored row is the bottom picture row: 0x778899, 0xAABBCC.
  EXPECT_EQ(out[0], 0x99);
  EXPECT_EQ(out[2], 0x77);
  EXPECT_EQ(out[3], 0xCC);
  EXPECT_EQ(out[8], 0x33);  // second row (stride 8): the top picture row
  // 32-bit output keeps the alpha byte.
  BITMAPINFO info32 = Header(2, -2, 32);
  uint32_t px[4] = {};
  ASSERT_EQ(GetDIBits(dc, src.Bitmap(), 0, 2, px, &info32, DIB_RGB_COLORS), 2);
  EXPECT_EQ(px[0], 0xFF112233u);
  EXPECT_EQ(px[3], 0x80AABBCCu);
  // Asking with biBitCount 0 describes the bitmap.
  BITMAPINFO query{};
  query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  EXPECT_NE(GetDIBits(dc, src.Bitmap(), 0, 0, nullptr, &query, DIB_RGB_COLORS), 0);
  EXPECT_EQ(query.bmiHeader.biBitCount, 32);
  EXPECT_EQ(query.bmiHeader.biWidth, 2);
  ReleaseDC(nullptr, dc);
}

TEST(GdiBitmap, SetDIBitsWritesScansIntoTheBitmap) {
  Dib dst(2, -2, 32);
  BITMAPINFO info = Header(2, 2, 24);  // bottom-up source
  const uint8_t bits[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  ASSERT_EQ(SetDIBits(nullptr, dst.Bitmap(), 0, 2, bits, &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(dst.Get32(0, 1), 0x00030201u);  // first source row lands at the bottom
  EXPECT_EQ(dst.Get32(1, 0), 0x000C0B0Au);
}

TEST(GdiHandles, NullAndStaleHandlesFailCleanly) {
  HDC stale = CreateCompatibleDC(nullptr);
  DeleteDC(stale);
  HBITMAP staleBmp = CreateBitmap(2, 2, 1, 32, nullptr);
  DeleteObject(staleBmp);
  for (HDC dc : {static_cast<HDC>(nullptr), stale, reinterpret_cast<HDC>(staleBmp)}) {
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), 0);
    EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), nullptr);
    EXPECT_EQ(SetBkColor(dc, 0), CLR_INVALID);
    EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), 0);
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
    EXPECT_FALSE(StretchBlt(dc, 0, 0, 1, 1, dc, 0, 0, 1, 1, SRCCOPY));
    EXPECT_EQ(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_EQ(SaveDC(dc), 0);
    EXPECT_EQ(GetClipRgn(dc, nullptr), -1);
    EXPECT_EQ(IntersectClipRect(dc, 0, 0, 1, 1), ERROR);
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    TEXTMETRICW tm;
    EXPECT_FALSE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(GetKerningPairsW(dc, 0, nullptr), 0u);
    GLYPHMETRICS gm;
    MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    EXPECT_EQ(GetGlyphOutlineW(dc, 'A', GGO_METRICS, &gm, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_EQ(GetOutlineTextMetricsW(dc, 0, nullptr), 0u);
    SurfaceInfo info;
    EXPECT_FALSE(GetSurfaceInfo(dc, info));
    EXPECT_FALSE(DeleteDC(dc));
  }
  EXPECT_FALSE(DeleteObject(staleBmp));
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_EQ(GetObject(staleBmp, 0, nullptr), 0);
  EXPECT_EQ(GetStockObject(-1), nullptr);
  EXPECT_EQ(GetStockObject(99), nullptr);
}

TEST(GdiHandles, ASelectedBitmapIsNotDeletedUntilDeselected) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateBitmap(2, 2, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  EXPECT_NE(old, nullptr);
  EXPECT_FALSE(DeleteObject(bmp));
  // ... and it shows in one DC at a time.
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, bmp), nullptr);
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(bmp));
  DeleteDC(other);
  DeleteDC(dc);
}

TEST(GdiHandles, ASelectedBrushIsFreedWhenItsDCLetsGo) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  SelectObject(dc, brush);
  EXPECT_TRUE(DeleteObject(brush));              // deferred while selected
  EXPECT_EQ(GetObjectType(brush), 0u);           // no longer usable
  EXPECT_TRUE(DeleteDC(dc));                     // frees it (LeakSanitizer checks)
}

TEST(GdiHandles, ReplacingADeletedSelectedBrushAnswersItsOldHandle) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ stock = SelectObject(dc, brush);
  EXPECT_TRUE(DeleteObject(brush));
  // The old brush is freed as it is replaced; its handle still comes back.
  EXPECT_EQ(SelectObject(dc, stock), static_cast<HGDIOBJ>(brush));
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiHandles, ThreadsCreateAndDrawOnTheirOwnBitmapsAtOnce) {
  // The thumbnail builder draws on a worker thread while the main thread
  // draws: the handle table and the shared stock objects must allow it.
  auto work = [] {
    for (int i = 0; i < 200; ++i) {
      Dib a(8, -8, 32), b(4, 4, 24);
      SetStretchBltMode(b.DC(), HALFTONE);
      RECT r{0, 0, 8, 8};
      FillRect(a.DC(), &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      StretchBlt(b.DC(), 0, 0, 4, 4, a.DC(), 0, 0, 8, 8, SRCCOPY);
      if (GetPixel(b.DC(), 1, 1) != RGB(128, 128, 128)) ADD_FAILURE();
    }
  };
  std::thread t1(work), t2(work);
  work();
  t1.join();
  t2.join();
}

TEST(GdiSurface, ExposesPixelsClipAndOriginsOfAMemoryDC) {
  Dib dib(6, 4, 32);  // bottom-up
  IntersectClipRect(dib.DC(), 1, 1, 10, 3);
  SetViewportOrgEx(dib.DC(), 2, 3, nullptr);
  SurfaceInfo info;
  ASSERT_TRUE(GetSurfaceInfo(dib.DC(), info));
  EXPECT_EQ(info.Kind, SurfaceKind::Memory);
  EXPECT_EQ(info.Pixels.Bits, dib.Bits());
  EXPECT_EQ(info.Pixels.Width, 6);
  EXPECT_EQ(info.Pixels.Height, 4);
  EXPECT_EQ(info.Pixels.Stride, 24);
  EXPECT_FALSE(info.Pixels.TopDown);
  EXPECT_EQ(info.Pixels.Row(0), dib.Row(0));
  ASSERT_TRUE(info.HasClip);
  ASSERT_EQ(info.ClipRects.size(), 1u);
  EXPECT_EQ(info.ClipRects[0].right, 6);  // limited to the surface
  EXPECT_EQ(info.ViewportOrg.x, 2);
  EXPECT_EQ(info.DpiX, 96);
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(GetSurfaceInfo(screen, info));
  EXPECT_EQ(info.Kind, SurfaceKind::Screen);
  EXPECT_EQ(info.Pixels.Bits, nullptr);
  EXPECT_FALSE(AddSurfaceRecords(screen, "x", 1));  // only recorders take records
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace qb::gdi::test
