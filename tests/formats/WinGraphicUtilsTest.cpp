// The shared drawing routines: dithering of alpha masks, masks from colours
// of pictures of another size, which devices blend, key-colour and mask
// drawing on screen-like and printer-like devices, halftone drawing of opaque
// pictures of every format, and that callers' masks, brushes and stretch modes
// come back unchanged.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FormatsTestUtil.h"
#include "formats/qbWinGraphicUtils.h"
#include "platform/vcl/JpegImage.h"

namespace qb::test {
namespace {

TEST(DitherMask, NearlyOpaqueAndNearlyClearValuesAreTheSameEverywhere) {
  auto a = NewAlphaMaskBitmap(16, 16, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) a->ScanLine(y)[x] = static_cast<uint8_t>((x + 16 * y) % 4 + ((y & 1) ? 252 : 0));
  DitherMask(*a);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(a->ScanLine(y)[x], (y & 1) ? 255 : 0) << x << "," << y;
  // A middle value gives a pattern that follows the threshold table.
  auto mid = NewAlphaMaskBitmap(8, 8, 128);
  DitherMask(*mid);
  int opaque = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(mid->ScanLine(y)[x], 128 < kDitherThreshold[x][y] ? 0 : 255);
      opaque += mid->ScanLine(y)[x] == 255;
    }
  EXPECT_EQ(opaque, 33);  // thresholds 10, 4, 8 ... 128 of the 64 are at most 128
}

TEST(AlphaMasks, UseALinearGreyPaletteSoIndicesAreAlphaValues) {
  auto a = NewAlphaMaskBitmap(4, 4, 255);
  const auto table = a->ColorTable();
  ASSERT_EQ(table.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(table[i], (i << 16) | (i << 8) | i);
  // Filling white stores 255; a grey of 100 stores 100.
  FillBitmap(*a, static_cast<TColor>(0x646464));
  EXPECT_EQ(a->ScanLine(2)[2], 100);
}

TEST(ApplyMask, StretchesTheSourceToTheDestinationFirst) {
  // A 2 x 1 source: key colour on the left, red on the right; the mask is 8 x 4.
  auto src = FilledBitmap(2, 1, pf24bit, clRed);
  src->Canvas().SetPixels(0, 0, clFuchsia);
  auto dest = FilledBitmap(8, 4, pf24bit, clWhite);
  kqApplyMask(*dest, *src, clFuchsia);
  EXPECT_EQ(dest->Canvas().Pixels(1, 1), clWhite);  // shows the colour: kept
  EXPECT_EQ(dest->Canvas().Pixels(6, 2), clBlack);  // does not: cleared
  auto inverted = FilledBitmap(8, 4, pf24bit, clWhite);
  kqApplyMask(*inverted, *src, clFuchsia, true);
  EXPECT_EQ(inverted->Canvas().Pixels(1, 1), clBlack);
  EXPECT_EQ(inverted->Canvas().Pixels(6, 2), clWhite);
}

TEST(BlendingDevices, AreDisplaysMemoryAndPrintersThatCanOrReportDeepColour) {
  struct Row {
    int BlendCaps, Bits;
    bool Expected;
  };
  const Row rows[] = {
      {gdi::SB_NONE, 16, false},
      {gdi::SB_NONE, 8, false},
      {gdi::SB_NONE, 24, true},
      {gdi::SB_PIXEL_ALPHA, 16, true},
  };
  for (const Row& r : rows) {
    gdi::HDC dc = gdi::CreateTestPrinterDC(4, 4, 300, r.BlendCaps, r.Bits);
    EXPECT_EQ(IsBlendingCompatibleDevice(dc), r.Expected) << r.BlendCaps << "/" << r.Bits;
    gdi::DeleteDC(dc);
  }
  gdi::HDC screen = gdi::GetDC(nullptr);
  EXPECT_TRUE(IsBlendingCompatibleDevice(screen));
  gdi::ReleaseDC(nullptr, screen);
  auto memory = MemoryTarget(2, 2, clWhite);
  EXPECT_TRUE(IsBlendingCompatibleDevice(memory->Canvas().Handle()));
}

// A 4 x 4 red picture whose left half is the key colour.
std::unique_ptr<TBitmap> KeyedPicture() {
  auto b = FilledBitmap(4, 4, pf24bit, clRed);
  b->Canvas().Brush().SetColor(clFuchsia);
  b->Canvas().FillRect(Rect(0, 0, 2, 4));
  return b;
}

TEST(DrawGraphic, AKeyColourKeepsTheBackgroundOnEveryDeviceAndQuality) {
  struct Row {
    bool Printer, Printing, HiQuality;
  };
  const Row rows[] = {{false, false, false}, {false, false, true}, {true, true, false}, {true, false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.Printer << r.Printing << r.HiQuality);
    auto target = r.Printer ? PrinterTarget(8, 8, clBlue) : MemoryTarget(8, 8, clBlue);
    auto picture = KeyedPicture();
    kqDrawGraphic(target->Canvas(), Rect(0, 0, 8, 8), *picture, r.Printing, r.HiQuality, true, clFuchsia);
    EXPECT_EQ(target->RGB(1, 4), 0x0000FFu);  // background (blue) through the key colour
    EXPECT_EQ(target->RGB(6, 4), 0xFF0000u);  // the picture's red
  }
}

TEST(DrawGraphic, AReducedKeyedPictureShowsItsAveragedColoursAndTheBackground) {
  // 8 x 4: the left half the key colour, the right half red and green
  // columns; halved, the right half is their average.
  auto picture = FilledBitmap(8, 4, pf24bit, clRed);
  picture->Canvas().Brush().SetColor(clFuchsia);
  picture->Canvas().FillRect(Rect(0, 0, 4, 4));
  picture->Canvas().Brush().SetColor(clLime);
  for (int x = 5; x < 8; x += 2) picture->Canvas().FillRect(Rect(x, 0, x + 1, 4));
  for (bool printer : {false, true})
    for (bool printing : {false, true})
      for (bool hiQuality : {false, true}) {
        SCOPED_TRACE(testing::Message() << printer << printing << hiQuality);
        auto target = printer ? PrinterTarget(6, 4, clBlue) : MemoryTarget(6, 4, clBlue);
        kqDrawGraphic(target->Canvas(), Rect(1, 1, 5, 3), *picture, printing, hiQuality, true, clFuchsia);
        for (int y = 1; y < 3; ++y) {
          EXPECT_EQ(target->RGB(1, y), 0x0000FFu);
          EXPECT_EQ(target->RGB(2, y), 0x0000FFu);
          EXPECT_LE(ChannelDistance(target->RGB(3, y), 0x808000), 1);
          EXPECT_LE(ChannelDistance(target->RGB(4, y), 0x808000), 1);
        }
        EXPECT_EQ(target->RGB(5, 1), 0x0000FFu);  // outside the rectangle
      }
}

TEST(DrawGraphic, AMaskBitmapWithoutAMaskColourMasksOnEveryDeviceAndStaysUnchanged) {
  // An 8-bit alpha mask: left half transparent, right half opaque.
  auto alpha = NewAlphaMaskBitmap(4, 4, 255);
  for (int y = 0; y < 4; ++y) std::fill_n(alpha->ScanLine(y), 2, 0);
  // A 1-bit mask in the raster-pass convention: white keeps the background.
  auto mono = FilledBitmap(4, 4, pf1bit, clBlack);
  mono->Canvas().Brush().SetColor(clWhite);
  mono->Canvas().FillRect(Rect(0, 0, 2, 4));
  for (TBitmap* mask : {alpha.get(), mono.get()}) {
    const TDibImage before = mask->ToDib();
    for (bool printer : {false, true})
      for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(testing::Message() << "bits " << PixelFormatBits(mask->PixelFormat()) << " printer " << printer
                                        << " mode " << mode);
        auto target = printer ? PrinterTarget(8, 8, clBlue) : MemoryTarget(8, 8, clBlue);
        auto picture = FilledBitmap(4, 4, pf24bit, clBlack);  // black, which clNone would have keyed
        kqDrawGraphic(target->Canvas(), Rect(0, 0, 8, 8), *picture, mode == 1, mode == 2, true, clNone, mask);
        EXPECT_EQ(target->RGB(1, 3), 0x0000FFu);
        EXPECT_EQ(target->RGB(6, 3), 0x000000u);
      }
    EXPECT_EQ(mask->ToDib().Bits, before.Bits);
  }
}

TEST(DrawGraphic, PutsBackTheBrushAndTheStretchMode) {
  auto target = MemoryTarget(8, 8, clWhite);
  TCanvas& canvas = target->Canvas();
  canvas.Brush().SetColor(clTeal);
  gdi::SetStretchBltMode(canvas.Handle(), gdi::COLORONCOLOR);
  auto picture = KeyedPicture();
  kqDrawGraphic(canvas, Rect(0, 0, 8, 8), *picture, false, true, true, clFuchsia);
  kqDrawGraphic(canvas, Rect(0, 0, 8, 8), *picture, true, false, false, clNone);
  EXPECT_EQ(canvas.Brush().Color(), clTeal);
  EXPECT_EQ(gdi::GetStretchBltMode(canvas.Handle()), gdi::COLORONCOLOR);
}

TEST(DrawGraphic, HalftoneStretchingAveragesWhenReducing) {
  // A 2 x 1 black-and-white picture reduced to one pixel is mid grey at high
  // quality, and one of the two at normal quality.
  auto picture = FilledBitmap(2, 1, pf24bit, clWhite);
  picture->Canvas().SetPixels(0, 0, clBlack);
  auto hq = MemoryTarget(1, 1, clRed);
  kqDrawGraphic(hq->Canvas(), Rect(0, 0, 1, 1), *picture, false, true, false, clNone);
  EXPECT_LE(ChannelDistance(hq->RGB(0, 0), 0x808080), 2);
  auto printed = PrinterTarget(1, 1, clRed);
  kqDrawGraphic(printed->Canvas(), Rect(0, 0, 1, 1), *picture, true, false, false, clNone);
  EXPECT_LE(ChannelDistance(printed->RGB(0, 0), 0x808080), 2);
}

TEST(DrawGraphic, OpaquePicturesStretchAsTheirCopyInto24BitsWould) {
  // High-quality and printed drawing of an opaque picture gives the pixels of
  // a halftone stretch of the picture drawn into a 24-bit bitmap, whatever
  // the picture's own format (a 32-bit bitmap's fourth byte is not colour).
  std::mt19937 rng(7);
  auto noisy = [&](TPixelFormat format) {
    auto b = FilledBitmap(13, 9, format, clWhite);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) b->Canvas().SetPixels(x, y, static_cast<TColor>(rng() & 0xFFFFFF));
    if (format == pf32bit)
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) b->ScanLine(y)[4 * x + 3] = static_cast<uint8_t>(rng());
    return b;
  };
  std::vector<std::pair<std::string, std::unique_ptr<TGraphic>>> pictures;
  for (TPixelFormat f : {pf4bit, pf8bit, pf16bit, pf24bit, pf32bit})
    pictures.emplace_back("bitmap of format " + std::to_string(int(f)), noisy(f));
  auto jpeg = std::make_unique<TJPEGImage>();
  jpeg->Assign(*noisy(pf24bit));
  pictures.emplace_back("JPEG", std::move(jpeg));
  for (auto& [name, picture] : pictures) {
    auto copy = FilledBitmap(13, 9, pf24bit, clBlack);
    copy->Canvas().Draw(0, 0, *picture);
    for (bool printing : {false, true})
      for (const TRect& r : {Rect(0, 0, 5, 4), Rect(1, 2, 30, 21)}) {
        SCOPED_TRACE(testing::Message() << name << " printing " << printing << " into " << r.Width() << "x" << r.Height());
        auto got = printing ? PrinterTarget(32, 24, clRed) : MemoryTarget(32, 24, clRed);
        auto expected = MemoryTarget(32, 24, clRed);
        kqDrawGraphic(got->Canvas(), r, *picture, printing, !printing, false, clNone);
        gdi::SetStretchBltMode(expected->Canvas().Handle(), gdi::HALFTONE);
        gdi::StretchBlt(expected->Canvas().Handle(), r.Left, r.Top, r.Width(), r.Height(), copy->Canvas().Handle(), 0,
                        0, 13, 9, gdi::SRCCOPY);
        const TDibImage a = got->Pixels(), b = expected->Pixels();
        ASSERT_EQ(a.Bits, b.Bits);
      }
  }
}

}  // namespace
}  // namespace qb::test
