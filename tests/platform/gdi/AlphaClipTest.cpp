// Alpha blending, fills, clip regions, coordinates and device capabilities.
#include "GdiTestUtil.h"

#include <algorithm>
#include <cmath>

namespace qb::gdi::test {
namespace {

// A constant alpha of 255 is a factor of one, so the source's own alpha decides alone.
constexpr BLENDFUNCTION kPerPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

// Alpha is blended like the colours: 128 + 0 gives 0x80, and the colours give 100 + 100 = 200, 50
// + 100 = 150 and 0 + 100 = 100.
TEST(GdiAlphaBlend, PremultipliedSourceOverDestination) {
  Dib src(1, -1, 32), dst(1, -1, 32);
  src.Set32(0, 0, 0x80643200);  // a = 128, premultiplied (100, 50, 0)
  dst.Set32(0, 0, 0x00C8C8C8);  // (200, 200, 200), a = 0
  ASSERT_TRUE(AlphaBlend(dst.DC(), 0, 0, 1, 1, src.DC(), 0, 0, 1, 1, kPerPixel));
  // c = s + d * (255 - 128) / 255, rounded: 200 * 127 / 255 = 99.6 -> 100.
  EXPECT_EQ(dst.Get32(0, 0), 0x80C89664u);
}

TEST(GdiAlphaBlend, PerPixelBlendRoundsEveryChannelAndSaturates) {
  // Every alpha with every colour value (also colours above alpha, which
  // saturate), over destinations that vary by row.
  Dib src(256, -256, 32), dst(256, -256, 32);
  auto destOf = [](int x, int y) { return static_cast<uint32_t>((x * 7 + y * 13) & 255); };
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      // The column is the colour and the row the alpha, so the 65536 pixels hold every pair of the
      // two.
      src.Set32(c, a, (uint32_t(a) << 24) | (uint32_t(c) << 16) | (uint32_t(255 - c) << 8) | uint32_t(c / 2));
      uint32_t d = destOf(c, a);
      dst.Set32(c, a, (d << 24) | (d << 16) | (d << 8) | (255 - d));
    }
  ASSERT_TRUE(AlphaBlend(dst.DC(), 0, 0, 256, 256, src.DC(), 0, 0, 256, 256, kPerPixel));
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      // The blend has overwritten the destination, so its old value is computed again from the
      // position.
      uint32_t s = src.Get32(c, a), d = destOf(c, a), dp = (d << 24) | (d << 16) | (d << 8) | (255 - d), expected = 0;
      for (int k = 0; k < 4; ++k) {
        uint32_t sc = (s >> (8 * k)) & 255, dc = (dp >> (8 * k)) & 255;
        // 255 is odd, so no quotient falls exactly on a half, and the way lround breaks ties
        // cannot matter.
        uint32_t v = sc + static_cast<uint32_t>(std::lround(dc * (255 - a) / 255.0));
        // Without the limit a sum would carry into the next channel: at alpha 0 and colour 255,
        // red comes to 255 + 249 = 504.
        expected |= std::min<uint32_t>(v, 255) << (8 * k);
      }
      ASSERT_EQ(dst.Get32(c, a), expected) << "alpha " << a << " colour " << c;
    }
}

TEST(GdiAlphaBlend, ConstantAlphaScalesThePremultipliedSourceFirst) {
  Dib src(1, -1, 32), dst(1, -1, 32);
  src.Set32(0, 0, 0x80643200);
  dst.Set32(0, 0, 0x00C8C8C8);
  // The destination's weight comes from the scaled alpha: 128 * 128 / 255 gives 64, so it is 255 -
  // 64 = 191 and not 127. Red is then 50 + 150 = 200.
  BLENDFUNCTION half{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(dst.DC(), 0, 0, 1, 1, src.DC(), 0, 0, 1, 1, half));
  // s' = s * 128 / 255 = (64 a, 50, 25, 0); c = s' + d * 191 / 255 (149.8 -> 150).
  EXPECT_EQ(dst.Get32(0, 0), 0x40C8AF96u);
}

TEST(GdiAlphaBlend, ConstantAlphaWithoutPerPixelAlphaMixesLinearly) {
  Dib src(1, -1, 24), dst(1, -1, 24);
  src.Set24(0, 0, 0xFF0000);
  dst.Set24(0, 0, 0x0000FF);
  // An alpha format of 0 leaves the constant as the only weight, so a 24-bit source without alpha
  // will do.
  BLENDFUNCTION quarter{AC_SRC_OVER, 0, 64, 0};
  ASSERT_TRUE(AlphaBlend(dst.DC(), 0, 0, 1, 1, src.DC(), 0, 0, 1, 1, quarter));
  EXPECT_EQ(dst.Get24(0, 0), 0x4000BFu);  // 255 * 64 / 255 = 64; 255 * 191 / 255 = 191
}

TEST(GdiAlphaBlend, RefusesWhatWin32Refuses) {
  Dib src32(2, -2, 32), src24(2, -2, 24), dst(2, -2, 32);
  EXPECT_FALSE(AlphaBlend(dst.DC(), 0, 0, 2, 2, src24.DC(), 0, 0, 2, 2, kPerPixel));   // per-pixel needs 32 bits
  EXPECT_FALSE(AlphaBlend(dst.DC(), 0, 0, 2, 2, src32.DC(), 1, 0, 2, 2, kPerPixel));   // source beyond the bitmap
  EXPECT_FALSE(AlphaBlend(dst.DC(), 2, 0, -2, 2, src32.DC(), 0, 0, 2, 2, kPerPixel));  // no mirroring
  BLENDFUNCTION badOp{1, 0, 255, AC_SRC_ALPHA};
  EXPECT_FALSE(AlphaBlend(dst.DC(), 0, 0, 2, 2, src32.DC(), 0, 0, 2, 2, badOp));
  // The same bitmaps pass with valid arguments, so each refusal above comes from the one thing
  // varied there.
  EXPECT_TRUE(AlphaBlend(dst.DC(), 0, 0, 2, 2, src32.DC(), 0, 0, 2, 2, kPerPixel));
}

TEST(GdiAlphaBlend, HalftoneModeAveragesWhileShrinking) {
  Dib src(2, -1, 32), dst(1, -1, 32);
  src.Set32(0, 0, 0xFFFFFFFF);  // opaque white
  src.Set32(1, 0, 0x00000000);  // transparent
  // The mode is set on the destination DC. The two source pixels average to 127.5, rounded to 128,
  // in alpha and colours alike.
  SetStretchBltMode(dst.DC(), HALFTONE);
  ASSERT_TRUE(AlphaBlend(dst.DC(), 0, 0, 1, 1, src.DC(), 0, 0, 2, 1, kPerPixel));
  EXPECT_EQ(dst.Get32(0, 0), 0x80808080u);  // half coverage of white over black
}

TEST(GdiAlphaBlend, PrintersBlendOnlyWithShadeBlendCaps) {
  Dib src(1, -1, 32);
  src.Set32(0, 0, 0xFF0000FF);
  HDC plain = CreateTestPrinterDC(4, 4, 300, SB_NONE, 24);
  HDC blending = CreateTestPrinterDC(4, 4, 300, SB_CONST_ALPHA | SB_PIXEL_ALPHA, 24);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(AlphaBlend(plain, 0, 0, 1, 1, src.DC(), 0, 0, 1, 1, kPerPixel));
  EXPECT_TRUE(AlphaBlend(blending, 0, 0, 1, 1, src.DC(), 0, 0, 1, 1, kPerPixel));
  // The source pixel holds blue in its low byte while RGB() puts blue in the third byte, so both
  // name the same colour.
  EXPECT_EQ(GetPixel(blending, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(plain, 0, 0), RGB(255, 255, 255));  // the page stays white
  DeleteDC(plain);
  DeleteDC(blending);
}

TEST(GdiFill, FillRectPaintsTheBrushColourWithinTheRectangle) {
  Dib dst(3, -3, 24);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // Right and bottom are exclusive, so this covers x 1 and 2 in row 1 alone.
  RECT r{1, 1, 3, 2};
  EXPECT_NE(FillRect(dst.DC(), &r, red), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.Get24(x, y), (y == 1 && x >= 1) ? 0xFF0000u : 0u) << x << "," << y;
  DeleteObject(red);
}

TEST(GdiFill, SystemColourIndexesWorkAsBrushes) {
  Dib dst(1, -1, 24);
  RECT r{0, 0, 1, 1};
  // Win32 takes a system colour index plus one in place of a brush; the added one keeps index 0
  // apart from a null handle.
  EXPECT_NE(FillRect(dst.DC(), &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1))), 0);
  EXPECT_EQ(GetPixel(dst.DC(), 0, 0), GetSysColor(COLOR_WINDOW));
}

TEST(GdiClip, ClipRectanglesLimitFillsAndBlits) {
  Dib dst(4, -4, 24), src(4, -4, 24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.Set24(x, y, 0x00FF00);
  EXPECT_EQ(IntersectClipRect(dst.DC(), 1, 1, 3, 3), SIMPLEREGION);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RECT all{0, 0, 4, 4};
  // The fill asks for all 16 pixels, but only the four with x and y of 1 or 2 lie in the clip.
  FillRect(dst.DC(), &all, white);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      EXPECT_EQ(dst.Get24(x, y), inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  // A second, disjoint rectangle through a region union.
  HRGN extra = CreateRectRgn(0, 3, 1, 4);
  EXPECT_EQ(ExtSelectClipRgn(dst.DC(), extra, RGN_OR), COMPLEXREGION);
  // The copy turns the white (1, 1) green and reaches the added (0, 3), but leaves (3, 3), which
  // lies in neither part of the clip.
  BitBlt(dst.DC(), 0, 0, 4, 4, src.DC(), 0, 0, SRCCOPY);
  EXPECT_EQ(dst.Get24(0, 3), 0x00FF00u);
  EXPECT_EQ(dst.Get24(1, 1), 0x00FF00u);
  EXPECT_EQ(dst.Get24(0, 0), 0u);
  EXPECT_EQ(dst.Get24(3, 3), 0u);
  EXPECT_EQ(GetPixel(dst.DC(), 0, 0), CLR_INVALID);  // outside the clip
  DeleteObject(extra);
}

TEST(GdiClip, GetClipRgnAnswersZeroOneOrMinusOne) {
  Dib dst(8, -8, 24);
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  // 0 means the DC has no clip region, 1 that it was copied into rgn, and -1 that the call failed.
  EXPECT_EQ(GetClipRgn(dst.DC(), rgn), 0);
  HRGN clip = CreateRectRgn(2, 2, 5, 6);
  EXPECT_EQ(SelectClipRgn(dst.DC(), clip), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(dst.DC(), rgn), 1);
  EXPECT_TRUE(EqualRgn(rgn, clip));
  RECT box;
  EXPECT_EQ(GetClipBox(dst.DC(), &box), SIMPLEREGION);
  const RECT expected{2, 2, 5, 6};
  EXPECT_TRUE(EqualRect(&box, &expected));
  // A null region removes the clip; the answer then describes the whole surface, which is one
  // rectangle.
  EXPECT_EQ(SelectClipRgn(dst.DC(), nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(dst.DC(), rgn), 0);
  EXPECT_EQ(GetClipRgn(nullptr, rgn), -1);
  EXPECT_EQ(GetClipRgn(dst.DC(), nullptr), -1);
  // A region deleted after selection leaves the DC's own copy in place.
  SelectClipRgn(dst.DC(), clip);
  DeleteObject(clip);
  EXPECT_EQ(GetClipRgn(dst.DC(), rgn), 1);
  DeleteObject(rgn);
}

TEST(GdiClip, OffsetsSaturateAtTheCoordinateRange) {
  HRGN rgn = CreateRectRgn(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  EXPECT_NE(OffsetRgn(rgn, INT32_MAX, INT32_MAX), ERROR);
  EXPECT_NE(OffsetRgn(rgn, INT32_MIN, INT32_MIN), ERROR);
  // With edges held at the 32-bit limits, the first move gives -1 to INT32_MAX and the second
  // INT32_MIN to -1, so -10 is still inside. Wrapping sums would have put the right edge left of
  // the left one.
  EXPECT_TRUE(PtInRegion(rgn, -10, -10));
  Dib dst(4, -4, 24);
  SelectClipRgn(dst.DC(), rgn);
  EXPECT_NE(OffsetClipRgn(dst.DC(), INT32_MAX, INT32_MIN), ERROR);
  EXPECT_NE(OffsetClipRgn(dst.DC(), INT32_MIN, INT32_MAX), ERROR);
  DeleteObject(rgn);
  RECT r{-5, -5, 5, 5};
  ASSERT_TRUE(OffsetRect(&r, INT32_MAX, INT32_MIN));
  // The left edge, -5 + INT32_MAX, fits, but 5 + INT32_MAX stops at the limit, so the rectangle
  // that was 10 wide ends up 5 wide.
  const RECT moved{INT32_MAX - 5, INT32_MIN, INT32_MAX, INT32_MIN + 5};
  EXPECT_TRUE(EqualRect(&r, &moved));
  ASSERT_TRUE(InflateRect(&r, INT32_MIN, INT32_MAX));
  // Inflating subtracts the amount from left and adds it to right: right becomes INT32_MAX +
  // INT32_MIN = -1 and left stops at INT32_MAX. The result is inverted and is not put back in
  // order.
  const RECT inflated{INT32_MAX, INT32_MIN, -1, 4};
  EXPECT_TRUE(EqualRect(&r, &inflated));
}

TEST(GdiClip, SaveAndRestoreBringBackTheClipAndObjects) {
  Dib dst(4, -4, 24);
  int level = SaveDC(dst.DC());
  EXPECT_EQ(level, 1);
  IntersectClipRect(dst.DC(), 0, 0, 1, 1);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(dst.DC(), red);
  // -1 names the latest saved state. Restoring it drops the clip and puts the old brush back, so
  // the red one is free to be deleted below.
  EXPECT_TRUE(RestoreDC(dst.DC(), -1));
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(dst.DC(), rgn), 0);
  EXPECT_EQ(GetCurrentObject(dst.DC(), OBJ_BRUSH), old);
  EXPECT_FALSE(RestoreDC(dst.DC(), -1));  // nothing saved any more
  EXPECT_TRUE(DeleteObject(red));
  DeleteObject(rgn);
}

TEST(GdiCoordinates, ViewportAndWindowOriginsMoveDrawing) {
  Dib dst(4, -4, 24);
  SetViewportOrgEx(dst.DC(), 2, 1, nullptr);
  // Device is logical minus window origin plus viewport origin: x is 1 - 1 + 2 = 2 and y is 0 - 0
  // + 1 = 1.
  SetWindowOrgEx(dst.DC(), 1, 0, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{1, 0, 2, 1};  // logical (1, 0) -> device (2, 1)
  FillRect(dst.DC(), &r, red);
  EXPECT_EQ(dst.Get24(2, 1), 0xFF0000u);
  EXPECT_EQ(dst.Get24(1, 0), 0u);
  DeleteObject(red);
}

TEST(GdiDeviceCaps, ScreenPrinterAndMemoryDevicesReportTheirCapabilities) {
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  EXPECT_NE(GetDeviceCaps(screen, SHADEBLENDCAPS), 0);
  HDC printer = CreateTestPrinterDC(850, 1100, 100, SB_NONE, 16);
  EXPECT_EQ(GetDeviceCaps(printer, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(printer, SHADEBLENDCAPS), SB_NONE);
  EXPECT_EQ(GetDeviceCaps(printer, BITSPIXEL), 16);
  EXPECT_EQ(GetDeviceCaps(printer, LOGPIXELSY), 100);
  EXPECT_EQ(GetDeviceCaps(printer, HORZRES), 850);
  EXPECT_EQ(GetDeviceCaps(printer, VERTRES), 1100);
  EXPECT_EQ(GetDeviceCaps(printer, NUMCOLORS), -1);
  // A depth below 1 or above 32 bits gives a null DC rather than one with an adjusted depth.
  for (int bits : {-1, 0, 33, 1 << 20}) EXPECT_EQ(CreateTestPrinterDC(10, 10, 100, SB_NONE, bits), nullptr) << bits;
  HDC mem = CreateCompatibleDC(printer);
  // A compatible DC reports the printer's technology, though its object type is a memory DC.
  EXPECT_EQ(GetDeviceCaps(mem, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetObjectType(mem), static_cast<DWORD>(OBJ_MEMDC));
  DeleteDC(mem);
  DeleteDC(printer);
  // Drawing on the screen is accepted and discarded.
  RECT r{0, 0, 10, 10};
  EXPECT_NE(FillRect(screen, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST(GdiDeviceCaps, StretchModeAndColoursAnswerTheirPreviousValues) {
  HDC dc = CreateCompatibleDC(nullptr);
  // The setters answer the value they replace, so the first answers are the defaults of a new DC:
  // BLACKONWHITE, a white background and black text.
  EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), BLACKONWHITE);
  EXPECT_EQ(GetStretchBltMode(dc), HALFTONE);
  // 9 is no stretch mode, and the setter reports that with 0.
  EXPECT_EQ(SetStretchBltMode(dc, 9), 0);
  EXPECT_EQ(SetBkColor(dc, RGB(1, 2, 3)), RGB(255, 255, 255));
  EXPECT_EQ(GetBkColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(SetTextColor(dc, RGB(4, 5, 6)), RGB(0, 0, 0));
  HPALETTE pal = CreateHalftonePalette(dc);
  HPALETTE oldPal = SelectPalette(dc, pal, TRUE);
  EXPECT_NE(oldPal, nullptr);
  EXPECT_NE(RealizePalette(dc), GDI_ERROR);
  // The old palette goes back first, because a palette still selected in a DC cannot be deleted.
  SelectPalette(dc, oldPal, TRUE);
  EXPECT_TRUE(DeleteObject(pal));
  DeleteDC(dc);
}

}  // namespace
}  // namespace qb::gdi::test
