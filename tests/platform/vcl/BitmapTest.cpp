// TBitmap's own behaviours and TPngImage's editing operations: size changes
// keep the picture, pixel and alpha format conversions, palettes, key
// colours, change notification, and alpha kept correct (premultiplied or
// straight) when PNG images and 32-bit bitmaps are assigned to each other.
#include <gtest/gtest.h>

#include <cstring>

#include "CorpusTable.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/PngImage.h"

namespace qb::test {
namespace {

TEST(Bitmap, ChangingTheSizeKeepsTheTopLeftPictureAndFillsTheRestWhite) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 2);
  b.Canvas().SetPixels(0, 0, clRed);
  b.Canvas().SetPixels(1, 1, clBlue);
  b.SetSize(3, 3);
  EXPECT_EQ(b.Canvas().Pixels(0, 0), clRed);
  EXPECT_EQ(b.Canvas().Pixels(1, 1), clBlue);
  EXPECT_EQ(b.Canvas().Pixels(2, 2), clWhite);
  // SetWidth changes one dimension and leaves the height at 3, which the row checks below depend
  // on.
  b.SetWidth(1);
  EXPECT_EQ(b.Width(), 1);
  EXPECT_EQ(b.Canvas().Pixels(0, 0), clRed);
  // Row 0 is the top row; the DIB section is stored bottom-up.
  EXPECT_GT(b.ScanLine(0), b.ScanLine(1));
  // Rows 0 to 2 exist, so 3 is the first index past the end.
  EXPECT_THROW(b.ScanLine(3), EInvalidGraphic);
}

TEST(Bitmap, PixelFormatsConvertAndRoundTripThroughBmpFiles) {
  const struct {
    TPixelFormat format;
    TColor colour;  // exactly representable in the format
  } cases[] = {{pf1bit, clWhite}, {pf4bit, clRed},      {pf8bit, clNavy},    {pf15bit, static_cast<TColor>(0x00FF08)},
               {pf16bit, clLime}, {pf24bit, 0x123456}, {pf32bit, 0x654321}};
  // The 5-5-5 colour has red 0x08 and green 0xFF, levels 1 and 31 of 31, which widen back to the
  // same bytes. A colour between two levels would come back altered and fail the exact
  // comparisons.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 2);
    // The pixel is painted while the bitmap is still 24-bit, so the next call has to convert it
    // rather than merely set up an empty bitmap.
    b.Canvas().SetPixels(1, 1, c.colour);
    b.SetPixelFormat(c.format);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.Canvas().Pixels(1, 1), c.colour);
    TMemoryStream s;
    b.SaveToStream(s);
    // Saving leaves the position at the end of the stream; without rewinding, the load would find
    // no data.
    s.SetPosition(0);
    TBitmap back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.PixelFormat(), c.format);
    EXPECT_EQ(back.Canvas().Pixels(1, 1), c.colour);
  }
  TBitmap mono(4, 4);
  mono.SetMonochrome(true);
  EXPECT_TRUE(mono.Monochrome());
  EXPECT_EQ(mono.PixelFormat(), pf1bit);
}

TEST(Bitmap, AlphaFormatChangesMultiplyAndDivideTheColours) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(1, 1);
  // In memory order this is blue 200, green 100, red 0, alpha 128.
  const uint8_t straight[4] = {200, 100, 0, 128};
  std::memcpy(b.ScanLine(0), straight, 4);
  // This step declares the bytes to be straight colour with alpha and must leave them as they are,
  // or the product below would not come out at 100.
  b.SetAlphaFormat(afDefined);
  EXPECT_FALSE(b.SupportsPartialTransparency() == false);
  b.SetAlphaFormat(afPremultiplied);
  EXPECT_EQ(b.ScanLine(0)[0], 100);  // 200 * 128 / 255, rounded
  EXPECT_EQ(b.ScanLine(0)[1], 50);
  EXPECT_EQ(b.ScanLine(0)[3], 128);
  b.SetAlphaFormat(afDefined);
  // Dividing back can miss by one because the product was rounded: 100 * 255 / 128 is 199.2, not
  // 200.
  EXPECT_NEAR(b.ScanLine(0)[0], 200, 1);
  EXPECT_NEAR(b.ScanLine(0)[1], 100, 1);
}

TEST(Bitmap, PalettesAndChangeNotification) {
  TBitmap b(2, 1);
  b.SetPixelFormat(pf8bit);
  std::vector<TPaletteEntry> table = b.ColorTable();
  ASSERT_EQ(table.size(), 256u);
  // Table entries are 0xRRGGBB while TColor is 0xBBGGRR, so the same colour reads as 0x332211
  // through the canvas. The check relies on pixel (0, 0) holding index 0.
  table[0] = 0x112233;
  b.SetColorTable(table);
  EXPECT_EQ(b.Canvas().Pixels(0, 0), static_cast<TColor>(0x332211));
  gdi::PALETTEENTRY entry{};
  ASSERT_EQ(gdi::GetPaletteEntries(b.Palette(), 0, 1, &entry), 1u);
  EXPECT_EQ(entry.peRed, 0x11);
  int changes = 0;
  // The handler is attached after the setup, so the earlier format and palette changes are not
  // counted.
  b.OnChange = [&](TGraphic&) { ++changes; };
  b.Canvas().FillRect(Rect(0, 0, 1, 1));
  b.SetTransparent(true);
  b.SetTransparent(true);
  // Three calls give two notifications: the second SetTransparent(true) alters nothing and must
  // stay silent.
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(b.Modified());
}

TEST(Bitmap, TheClipboardFormHandsOverACopyOfThePixels) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  b.Canvas().SetPixels(2, 1, clRed);
  uint16_t format = 0;
  uintptr_t data = 0;
  gdi::HPALETTE palette = nullptr;
  b.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, CF_BITMAP);
  ASSERT_NE(data, 0u);
  // A different handle shows that the receiver gets its own bitmap, which it can delete without
  // destroying the one inside b.
  EXPECT_NE(reinterpret_cast<gdi::HBITMAP>(data), b.Handle());
  TBitmap pasted;
  pasted.LoadFromClipboardFormat(format, data, palette);
  // The caller deletes the handed-over bitmap before pasted is read, so the checks below pass only
  // if loading copied the pixels.
  gdi::DeleteObject(reinterpret_cast<gdi::HBITMAP>(data));
  EXPECT_EQ(pasted.Width(), 3);
  EXPECT_EQ(pasted.Canvas().Pixels(2, 1), clRed);
  // The handle in data is already deleted here, so the refusal has to come from the unknown format
  // number.
  EXPECT_THROW(pasted.LoadFromClipboardFormat(99, data, palette), EInvalidGraphic);
}

TEST(PngImage, BlankImagesAlphaChannelsAndTransparency) {
  TPngImage png;
  // PNG allows RGB at 8 or 16 bits per channel, so a depth of 4 is refused.
  EXPECT_THROW(png.CreateBlank(COLOR_RGB, 4, 2, 2), EPNGError);
  png.CreateBlank(COLOR_RGB, 8, 2, 1);
  EXPECT_EQ(png.TransparencyMode(), ptmNone);
  EXPECT_EQ(png.AlphaScanline(0), nullptr);
  png.Scanline(0)[0] = 255;  // pixel 0 blue
  png.SetTransparentColor(clBlue);
  EXPECT_EQ(png.TransparencyMode(), ptmBit);
  EXPECT_EQ(png.TransparentColor(), clBlue);
  EXPECT_EQ(png.PixelARGB(0, 0) >> 24, 0u);
  // Pixel 1 was never written and is still black, so it does not match the blue key and stays
  // opaque.
  EXPECT_EQ(png.PixelARGB(1, 0) >> 24, 255u);
  png.CreateAlpha();
  EXPECT_EQ(png.ColorType(), COLOR_RGBALPHA);
  ASSERT_NE(png.AlphaScanline(0), nullptr);
  EXPECT_EQ(png.AlphaScanline(0)[0], 0);  // the key colour became alpha 0
  EXPECT_EQ(png.AlphaScanline(0)[1], 255);
  EXPECT_FALSE(png.HasTransparencyChunk());
  // An image with an alpha channel cannot also carry a key colour; the PNG format forbids that
  // combination.
  EXPECT_THROW(png.SetTransparentColor(clRed), EInvalidGraphicOperation);
  png.RemoveTransparency();
  EXPECT_EQ(png.ColorType(), COLOR_RGB);
  EXPECT_EQ(png.TransparencyMode(), ptmNone);
  // Grey of low depth gains an 8-bit grey alpha image.
  TPngImage grey;
  grey.CreateBlank(COLOR_GRAYSCALE, 2, 4, 1);
  // One byte holds two pixels here, 4 bits each, although the PNG depth is 2: the high nibble is
  // pixel 0.
  grey.Scanline(0)[0] = 0x30;  // pixels 0, 1: levels 3 and 0
  grey.CreateAlpha();
  EXPECT_EQ(grey.ColorType(), COLOR_GRAYSCALEALPHA);
  EXPECT_EQ(grey.BitDepth(), 8);
  // Level 3 is the highest a 2-bit sample can hold, so it widens to 255, and level 0 stays 0. Both
  // are opaque because the grey image had no transparency.
  EXPECT_EQ(grey.PixelARGB(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(grey.PixelARGB(1, 0), 0xFF000000u);
}

TEST(PngImage, AlphaSurvivesAssignmentToAndFromPremultipliedBitmaps) {
  TPngImage png;
  png.CreateBlank(COLOR_RGBALPHA, 8, 2, 1);
  // Pixel 1 gets a colour but alpha 0 below, so premultiplying wipes that colour out and it cannot
  // be recovered on the way back.
  const uint8_t bgr[6] = {255, 0, 0, 10, 20, 30};
  std::memcpy(png.Scanline(0), bgr, 6);
  png.AlphaScanline(0)[0] = 128;
  png.AlphaScanline(0)[1] = 0;
  TBitmap bitmap;
  bitmap.Assign(png);
  EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
  EXPECT_EQ(bitmap.AlphaFormat(), afPremultiplied);
  EXPECT_EQ(bitmap.ScanLine(0)[0], 128);  // 255 * 128 / 255
  EXPECT_EQ(bitmap.ScanLine(0)[3], 128);
  EXPECT_EQ(bitmap.ScanLine(0)[4], 0);    // fully transparent: black
  TPngImage back;
  back.Assign(bitmap);
  EXPECT_EQ(back.ColorType(), COLOR_RGBALPHA);
  // 128 * 255 / 128 restores the full 255 exactly.
  EXPECT_EQ(back.Scanline(0)[0], 255);  // divided back by the alpha
  EXPECT_EQ(back.AlphaScanline(0)[0], 128);
  EXPECT_EQ(back.AlphaScanline(0)[1], 0);
  // Indexed bitmaps become indexed images with their palette.
  TBitmap indexed(4, 4);
  indexed.SetPixelFormat(pf4bit);
  TPngImage fromIndexed;
  fromIndexed.Assign(indexed);
  EXPECT_EQ(fromIndexed.ColorType(), COLOR_PALETTE);
  EXPECT_EQ(fromIndexed.BitDepth(), 4);
  EXPECT_EQ(fromIndexed.PaletteCount(), 16);
  // Classes that do not know each other refuse with the platform's message.
  TJPEGImage jpeg;
  // The exception is caught by hand because its text is checked too; ADD_FAILURE reports the case
  // where nothing is thrown.
  try {
    jpeg.Assign(png);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TPngImage to a TJPEGImage");
  }
}

TEST(JpegImage, AnEmptyImageStaysEmptyWhenItsBitmapIsAskedFor) {
  TJPEGImage jpeg;
  // Asking for the bitmap must not create one, or the image would stop being empty and the save
  // below would write data.
  jpeg.DIBNeeded();
  EXPECT_TRUE(jpeg.Empty());
  // An empty image writes no "Data" that could not be read back.
  TMemoryStream saved;
  jpeg.SaveToStream(saved);
  EXPECT_EQ(saved.Size(), 0);
  // Painting on the bitmap makes a picture that is compressed when saved.
  jpeg.Bitmap().SetPixelFormat(pf24bit);
  // Giving the internal bitmap a size is enough to make the image non-empty; nothing has been
  // compressed yet.
  jpeg.Bitmap().SetSize(8, 8);
  EXPECT_FALSE(jpeg.Empty());
  EXPECT_EQ(jpeg.Width(), 8);
  jpeg.SaveToStream(saved);
  EXPECT_GT(saved.Size(), 2);
}

TEST(PngImage, ResizingKeepsRowsAndAlpha) {
  TPngImage png;
  png.CreateBlank(COLOR_RGBALPHA, 16, 2, 2);
  png.AlphaScanline(1)[1] = 200;
  // Three bytes per pixel put the red byte of pixel 1 at index 5, the same index that is read
  // after the resize.
  png.Scanline(1)[3 * 1 + 2] = 99;
  png.SetSize(3, 3);
  EXPECT_EQ(png.Width(), 3);
  EXPECT_EQ(png.AlphaScanline(1)[1], 200);
  EXPECT_EQ(png.Scanline(1)[5], 99);
  // Pixels added by growing start fully transparent, unlike the white that TBitmap fills in.
  EXPECT_EQ(png.AlphaScanline(2)[2], 0);
  TMemoryStream s;
  png.SaveToStream(s);
  s.SetPosition(0);
  TPngImage back;
  back.LoadFromStream(s);
  EXPECT_EQ(back.BitDepth(), 16);
  EXPECT_EQ(back.AlphaScanline(1)[1], 200);
}

}  // namespace
}  // namespace qb::test
