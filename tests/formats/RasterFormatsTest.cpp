// The JPEG, ICO and GIF descriptors and the bitmap descriptor's own answers:
// blank JPEG pictures, the JPEG canvas helper's compression on release, icons
// converted to bitmaps, transparent GIFs drawn with their key colour, and the
// alpha channel rules of 32-bit bitmaps.
#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "formats/qbGIFGraphics.h"
#include "formats/qbICOGraphics.h"
#include "formats/qbJPEGGraphics.h"

namespace qb::test {
namespace {

TEST(JpegDescriptor, MakesBlankPicturesWithTheGivenQuality) {
  const auto& jpeg = *TkqJPEGPictureFormat::StaticClass();
  auto empty = jpeg.CreateNew(0, 100, pf24bit, false, 75);
  EXPECT_TRUE(empty->Empty());
  EXPECT_EQ(static_cast<TJPEGImage&>(*empty).CompressionQuality(), 75);
  auto grey = jpeg.CreateNew(6, 4, pf8bit, false, 50);
  EXPECT_EQ(grey->Width(), 6);
  EXPECT_EQ(static_cast<TJPEGImage&>(*grey).PixelFormat(), jf8Bit);
  const TkqGraphicProps props = jpeg.GetGraphicProps(*grey);
  EXPECT_EQ(props.Quality, 50);
  EXPECT_EQ(props.PixelFormat, pf8bit);
  EXPECT_FALSE(props.HasAlpha);
}

TEST(JpegDescriptor, TheCanvasHelperCompressesThePaintingOnRelease) {
  const auto& jpeg = *TkqJPEGPictureFormat::StaticClass();
  auto picture = jpeg.CreateNew(8, 8, pf24bit, false, 95);
  {
    auto helper = jpeg.CreateCanvasHelper(*picture);
    helper->Canvas().Brush().SetColor(clRed);
    helper->Canvas().FillRect(Rect(0, 0, 8, 8));
  }  // the destructor writes back
  auto& j = static_cast<TJPEGImage&>(*picture);
  EXPECT_LE(ChannelDistance(static_cast<uint32_t>(j.Bitmap().Canvas().Pixels(4, 4)), 0x0000FF), 8);
  // Scaling goes through the helper too.
  auto scaled = jpeg.ScaleGraphicToNew(*picture, 16, 4);
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->Width(), 16);
  EXPECT_LE(ChannelDistance(static_cast<uint32_t>(static_cast<TJPEGImage&>(*scaled).Bitmap().Canvas().Pixels(8, 2)),
                            0x0000FF),
            8);
}

TEST(IcoDescriptor, ConvertsIconsToBitmapsOfTheirSize) {
  TIcon icon;
  icon.Assign(*FilledBitmap(16, 8, pf24bit, clLime));
  auto b = AsBitmap(GetGraphicFormats().ConvertToBitmap(icon, pf24bit));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), icon.Width());
  EXPECT_EQ(b->Canvas().Pixels(2, 2), clLime);
  auto blank = TkqICOGraphicFormat::StaticClass()->CreateNew(48, 48, pf32bit, true, 0);
  EXPECT_TRUE(blank->Is<TIcon>());
}

TEST(IcoDescriptor, KeepsItsTransparencyAtEveryQualityAndOnPrinters) {
  // A 32-bit icon: the left half clear, the right half opaque green.
  auto pixels = Bitmap32(8, 8, afPremultiplied, 0, 255, 0, 255);
  for (int y = 0; y < 8; ++y) std::fill_n(pixels->ScanLine(y), 16, 0);
  TIcon icon;
  icon.Assign(*pixels);
  EXPECT_TRUE(TkqICOGraphicFormat::StaticClass()->HasAlphaChanel(icon));
  for (TkqGraphicQuality q : {gqDefault, gqHiQuality, gqPrint})
    for (bool printer : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(q) << printer);
      auto target = printer ? PrinterTarget(8, 8, clBlue) : MemoryTarget(8, 8, clBlue);
      GetGraphicFormats().DrawExt(TkqDrawGraphicExt{{fgdStretch, fgdTransparent}, clNone, q}, target->Canvas(), icon,
                                  Rect(0, 0, 8, 8), 1, 1);
      EXPECT_EQ(target->RGB(1, 4), 0x0000FFu);
      EXPECT_EQ(target->RGB(6, 4), 0x00FF00u);
    }
}

TEST(BitmapDescriptor, ThirtyTwoBitBitmapsHaveAlphaByTheirFormatOrTransparency) {
  const auto& bmp = *TkqBitmapGraphicFormat::StaticClass();
  auto ignored = Bitmap32(2, 2, afIgnored, 1, 2, 3, 4);
  EXPECT_FALSE(bmp.HasAlphaChanel(*ignored));
  ignored->SetTransparent(true);
  EXPECT_TRUE(bmp.HasAlphaChanel(*ignored));
  EXPECT_TRUE(bmp.HasAlphaChanel(*Bitmap32(2, 2, afDefined, 1, 2, 3, 4)));
  auto mask = bmp.GetAlphaBitmap(*ignored);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->ScanLine(1)[1], 4);
  EXPECT_EQ(bmp.GetGraphicProps(*ignored).PixelFormat, pf32bit);
  // The base mask: white where the picture paints, black where it shows the
  // mask colour.
  auto keyed = FilledBitmap(4, 1, pf24bit, clRed);
  keyed->Canvas().SetPixels(0, 0, clFuchsia);
  auto m = bmp.GetMaskBitmap(*keyed, clFuchsia);
  EXPECT_EQ(m->ScanLine(0)[0], 0);
  EXPECT_EQ(m->ScanLine(0)[3], 255);
}

TEST(GifDescriptor, ATransparentGifIsDrawnWithItsKeyColour) {
  // A 2 x 1 GIF: a transparent pixel (index 0) and a red one.
  const std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 0, 0,
                                      0x21, 0xF9, 4, 1, 0, 0, 0, 0,  // graphic control: transparent index 0
                                      0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0, 0x3B};
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  auto gif = GetGraphicFormats().LoadFromStream(s);
  ASSERT_NE(gif, nullptr);
  for (TkqGraphicQuality q : {gqDefault, gqHiQuality, gqPrint})
    for (bool printer : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(q) << printer);
      auto target = printer ? PrinterTarget(4, 2, clBlue) : MemoryTarget(4, 2, clBlue);
      GetGraphicFormats().Draw(target->Canvas(), *gif, Rect(0, 0, 4, 2), q);
      EXPECT_EQ(target->RGB(0, 1), 0x0000FFu);
      EXPECT_EQ(target->RGB(3, 1), 0xFF0000u);
      // Asked for transparency without a colour, it uses its key colour.
      auto other = printer ? PrinterTarget(4, 2, clBlue) : MemoryTarget(4, 2, clBlue);
      GetGraphicFormats().DrawExt(TkqDrawGraphicExt{{fgdStretch, fgdTransparent}, clNone, q}, other->Canvas(), *gif,
                                  Rect(0, 0, 4, 2), 1, 1);
      EXPECT_EQ(other->RGB(0, 1), 0x0000FFu);
      EXPECT_EQ(other->RGB(3, 1), 0xFF0000u);
    }
  auto b = AsBitmap(GetGraphicFormats().ConvertToBitmap(*gif, pf24bit));
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->Transparent());
  EXPECT_EQ(b->Canvas().Pixels(1, 0), clRed);
}

}  // namespace
}  // namespace qb::test
