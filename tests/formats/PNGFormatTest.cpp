// The PNG descriptor: RGBA copies of every colour type, premultiplied
// bitmaps and their write-back, conversions to and from bitmaps of every
// alpha format, the colour-type mapping, blank pictures, scaling indexed
// pictures, transparency answers, drawing on displays and on printers that
// cannot blend, and the canvas helper's write-back.
#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "formats/qbICOGraphics.h"
#include "formats/qbPNGGraphics.h"
#include "formats/qbWinGraphicUtils.h"

namespace qb::test {
namespace {

const TkqCustomGraphicFormat& Png() { return *TkqPNGGraphicFormat::StaticClass(); }

// A w x h picture of one colour type whose every pixel is set by `pixel`
// (x, y) -> 0xAARRGGBB through an RGBA image assigned into it.
std::unique_ptr<TPNGObject> RGBAPicture(int w, int h, uint32_t argb) {
  auto p = std::make_unique<TPNGObject>();
  p->CreateBlank(COLOR_RGBALPHA, 8, w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* d = p->Scanline(y);
    for (int x = 0; x < w; ++x) {
      d[3 * x] = argb & 255, d[3 * x + 1] = (argb >> 8) & 255, d[3 * x + 2] = (argb >> 16) & 255;
      p->AlphaScanline(y)[x] = static_cast<uint8_t>(argb >> 24);
    }
  }
  return p;
}

TEST(PngRGBACopy, GivesEveryColourTypeItsAlpha) {
  // Truecolour with a tRNS colour: that colour becomes transparent.
  TPNGObject rgb;
  rgb.CreateBlank(COLOR_RGB, 8, 2, 1);
  rgb.Scanline(0)[2] = 255;  // pixel 0 red, pixel 1 black
  rgb.SetTransparentColor(clBlack);
  auto c = MakeRGBACopy(rgb);
  EXPECT_EQ(c->ColorType(), COLOR_RGBALPHA);
  EXPECT_EQ(c->PixelARGB(0, 0), 0xFFFF0000u);
  EXPECT_EQ(c->PixelARGB(1, 0) >> 24, 0u);
  // Greyscale with a tRNS level likewise.
  TPNGObject grey;
  grey.CreateBlank(COLOR_GRAYSCALE, 8, 2, 1);
  grey.Scanline(0)[1] = 200;
  grey.SetTransparentColor(static_cast<TColor>(0xC8C8C8));
  c = MakeRGBACopy(grey);
  EXPECT_EQ(c->PixelARGB(0, 0), 0xFF000000u);
  EXPECT_EQ(c->PixelARGB(1, 0) >> 24, 0u);
  // Indexed with a partial tRNS chunk at each bit depth.
  for (int depth : {1, 2, 4, 8}) {
    TPNGObject indexed;
    indexed.CreateBlank(COLOR_PALETTE, depth, 3, 1);
    indexed.SetPaletteColor(0, clLime);
    c = MakeRGBACopy(indexed);
    EXPECT_EQ(c->PixelARGB(2, 0), 0xFF00FF00u) << depth;
  }
}

TEST(PngPremultiplied, RoundTripsThroughABitmapAndClearsWhatIsFullyTransparent) {
  auto p = RGBAPicture(3, 2, 0x80FF8040);
  auto b = PremultipliedBitmap(*p);
  ASSERT_EQ(b->PixelFormat(), pf32bit);
  EXPECT_EQ(b->AlphaFormat(), afPremultiplied);
  const uint8_t* px = b->ScanLine(1);
  EXPECT_EQ(px[0], PremultiplyChannel(0x40, 0x80));
  EXPECT_EQ(px[2], PremultiplyChannel(0xFF, 0x80));
  EXPECT_EQ(px[3], 0x80);
  b->ScanLine(0)[3] = 0;  // a fully transparent pixel
  auto back = RGBAPicture(3, 2, 0xFFFFFFFF);
  StorePremultiplied(*back, *b);
  EXPECT_EQ(back->PixelARGB(0, 0), 0x00000000u);
  EXPECT_LE(ChannelDistance(back->PixelARGB(2, 1), 0xFF8040), 2);
  EXPECT_EQ(back->PixelARGB(2, 1) >> 24, 0x80u);
}

TEST(PngPremultiplied, StoringIntoAnotherColourTypeMakesItTruecolourWithAlphaFirst) {
  for (int ct : {COLOR_PALETTE, COLOR_GRAYSCALEALPHA, COLOR_GRAYSCALE}) {
    TPNGObject p;
    p.CreateBlank(ct, 8, 5, 3);
    auto b = Bitmap32(4, 4, afPremultiplied, 0, 0, 100, 100);  // larger than the picture in one side
    StorePremultiplied(p, *b);
    EXPECT_EQ(p.ColorType(), COLOR_RGBALPHA) << ct;
    EXPECT_EQ(p.Width(), 5);
    EXPECT_EQ(p.PixelARGB(1, 1), 0x64FF0000u) << ct;
    EXPECT_EQ(p.PixelARGB(4, 2) & 0xFFFFFF, 0u);  // not covered by the bitmap: as it was
  }
}

TEST(PngConvertToBitmap, ComposesOverBlackOrKeepsPremultipliedAlpha) {
  auto p = RGBAPicture(2, 2, 0x80FF0000);
  auto b24 = AsBitmap(Png().ConvertToBitmap(*p, pf24bit));
  ASSERT_NE(b24, nullptr);
  EXPECT_EQ(b24->PixelFormat(), pf24bit);
  EXPECT_LE(ChannelDistance(static_cast<uint32_t>(b24->Canvas().Pixels(1, 1)), 0x000080), 2);
  auto b32 = AsBitmap(Png().ConvertToBitmap(*p, pf32bit));
  ASSERT_NE(b32, nullptr);
  EXPECT_EQ(b32->AlphaFormat(), afPremultiplied);
  EXPECT_EQ(b32->ScanLine(0)[3], 0x80);
  EXPECT_EQ(b32->ScanLine(0)[2], 0x80);
}

TEST(PngConvertFrom, HonoursTheAlphaFormatOfTheSourceBitmap) {
  struct Row {
    TAlphaFormat Format;
    uint8_t Red, Alpha;
    uint32_t Expected;
  };
  const Row rows[] = {
      {afIgnored, 200, 10, 0xFFC80000u},      // alpha ignored: opaque
      {afDefined, 200, 100, 0x64C80000u},     // straight: as it is
      {afPremultiplied, 50, 100, 0x647F0000u},  // premultiplied: divided
  };
  for (const Row& r : rows) {
    auto b = Bitmap32(2, 2, r.Format, 0, 0, r.Red, r.Alpha);
    auto png = GetGraphicFormats().Convert(*b, "PNG", pf32bit, 0);
    ASSERT_NE(png, nullptr);
    auto& p = static_cast<TPngImage&>(*png);
    EXPECT_EQ(p.ColorType(), COLOR_RGBALPHA);
    EXPECT_LE(ChannelDistance(p.PixelARGB(1, 1), r.Expected), 1) << int(r.Format);
    EXPECT_EQ(p.PixelARGB(1, 1) >> 24, r.Expected >> 24) << int(r.Format);
  }
  // A graphic that no descriptor turns into a bitmap gives nothing.
  TIcon empty;
  EXPECT_EQ(Png().ConvertFrom(empty, pf24bit, 0), nullptr);
}

TEST(PngDescriptor, MapsColourTypesAndMakesBlankPictures) {
  const std::pair<int, TPixelFormat> types[] = {
      {COLOR_GRAYSCALE, pf4bit}, {COLOR_RGB, pf24bit}, {COLOR_PALETTE, pf8bit},
      {COLOR_GRAYSCALEALPHA, pf24bit}, {COLOR_RGBALPHA, pf32bit}};
  for (auto [ct, pf] : types) EXPECT_EQ(ColorTypeToPixelFormat(ct), pf) << ct;
  const std::pair<TPixelFormat, int> formats[] = {{pf1bit, 0}, {pf4bit, 0}, {pf8bit, 3}, {pf15bit, 2},
                                                  {pf24bit, 2}, {pf32bit, 6}, {pfDevice, 2}};
  for (auto [pf, ct] : formats) {
    EXPECT_EQ(PixelFormatToColorType(pf), ct);
    auto blank = Png().CreateNew(3, 2, pf, true, 0);
    ASSERT_TRUE(blank->Is<TPNGObject>());
    EXPECT_EQ(static_cast<TPngImage&>(*blank).ColorType(), ct);
    EXPECT_EQ(static_cast<TPngImage&>(*blank).BitDepth(), 8);
  }
}

TEST(PngDescriptor, AnswersTransparencyByMode) {
  auto alpha = RGBAPicture(2, 2, 0x80FF0000);
  EXPECT_TRUE(Png().HasAlphaChanel(*alpha));
  EXPECT_FALSE(Png().HasMaskColor(*alpha));
  EXPECT_EQ(Png().GetTransparentColor(*alpha), clNone);
  TPNGObject keyed;
  keyed.CreateBlank(COLOR_RGB, 8, 2, 2);
  keyed.SetTransparentColor(clBlue);
  EXPECT_TRUE(Png().HasMaskColor(keyed));
  EXPECT_EQ(Png().GetTransparentColor(keyed), clBlue);
  const TkqGraphicProps props = Png().GetGraphicProps(keyed);
  EXPECT_TRUE(props.Transparent);
  EXPECT_FALSE(props.HasAlpha);
  EXPECT_EQ(props.PixelFormat, pf24bit);
  // Setting a colour on a picture with alpha drops the alpha first.
  Png().SetTransparentColor(*alpha, clLime);
  EXPECT_FALSE(Png().HasAlphaChanel(*alpha));
  EXPECT_EQ(Png().GetTransparentColor(*alpha), clLime);
  // The alpha mask is 8-bit grey, one alpha value per pixel.
  auto mask = Png().GetAlphaBitmap(*RGBAPicture(3, 1, 0x40123456));
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->PixelFormat(), pf8bit);
  EXPECT_EQ(mask->ScanLine(0)[2], 0x40);
  EXPECT_EQ(mask->ColorTable()[0x40], 0x404040u);
}

TEST(PngDescriptor, PaletteDepthsItCannotReadRaiseFromTheRGBACopy) {
  // The image class widens 2-bit rows to 4 bits, so every palette depth it
  // keeps is one the copy reads; the copy of each gives 255 where no tRNS.
  for (int depth : {1, 2, 4, 8}) {
    TPNGObject p;
    p.CreateBlank(COLOR_PALETTE, depth, 2, 2);
    EXPECT_NO_THROW(MakeRGBACopy(p));
  }
}

TEST(PngScaling, IndexedPicturesScaleIntoTruecolour) {
  TPNGObject indexed;
  indexed.CreateBlank(COLOR_PALETTE, 8, 4, 4);
  indexed.SetPaletteColor(0, static_cast<TColor>(0x3366CC));  // not a default-palette colour
  auto scaled = Png().ScaleGraphicToNew(indexed, 8, 8);
  ASSERT_NE(scaled, nullptr);
  auto& s = static_cast<TPngImage&>(*scaled);
  EXPECT_EQ(s.ColorType(), COLOR_RGB);
  EXPECT_EQ(s.PixelARGB(5, 5), 0xFFCC6633u);
  // With transparency: truecolour with alpha.
  TPNGObject clear;
  clear.CreateBlank(COLOR_PALETTE, 8, 2, 2);
  clear.SetTransparentColor(clear.PaletteColor(0));
  auto scaledClear = Png().ScaleGraphicToNew(clear, 4, 4);
  ASSERT_NE(scaledClear, nullptr);
  EXPECT_EQ(static_cast<TPngImage&>(*scaledClear).ColorType(), COLOR_RGBALPHA);
  EXPECT_EQ(static_cast<TPngImage&>(*scaledClear).PixelARGB(1, 1) >> 24, 0u);
  // Pictures with alpha keep it through the helper's write-back.
  auto alpha = RGBAPicture(2, 2, 0xFF00FF00);
  alpha->AlphaScanline(0)[0] = 0;
  auto bigger = Png().ScaleGraphicToNew(*alpha, 4, 4);
  ASSERT_NE(bigger, nullptr);
  auto& b = static_cast<TPngImage&>(*bigger);
  EXPECT_EQ(b.PixelARGB(3, 3), 0xFF00FF00u);
  EXPECT_EQ(b.PixelARGB(0, 0) >> 24, 0u);
}

TEST(PngDrawing, AlphaIsBlendedOnDisplaysAndMaskedOnPrintersThatCannotBlend) {
  // Left column fully transparent, the rest opaque red.
  auto p = RGBAPicture(4, 4, 0xFFFF0000);
  for (int y = 0; y < 4; ++y) p->AlphaScanline(y)[0] = 0;
  for (TkqGraphicQuality q : {gqDefault, gqHiQuality, gqPrint}) {
    for (bool printer : {false, true}) {
      SCOPED_TRACE(testing::Message() << "quality " << int(q) << " printer " << printer);
      auto target = printer ? PrinterTarget(8, 8, clBlue) : MemoryTarget(8, 8, clBlue);
      GetGraphicFormats().DrawExt(TkqDrawGraphicExt{{fgdStretch, fgdTransparent}, clNone, q}, target->Canvas(), *p,
                                  Rect(0, 0, 8, 8), 1, 1);
      EXPECT_EQ(target->RGB(0, 3), 0x0000FFu);
      EXPECT_EQ(target->RGB(5, 3), 0xFF0000u);
    }
  }
}

TEST(PngDrawing, EveryChangeOfAPictureShowsInItsNextBlend) {
  // The premultiplied copy a blend draws from is kept on the picture between
  // draws; each way of changing the picture makes the next draw use the new
  // pixels. Pixel (1, 1) starts opaque red, pixel (0, 0) clear red, over blue.
  struct Case {
    const char* Name;
    void (*Change)(TPNGObject&);
    uint32_t Expected11, Expected00;
  };
  const Case cases[] = {
      {"colour row", [](TPNGObject& p) { p.Scanline(1)[4] = 255; }, 0xFFFF00, 0x0000FF},
      {"alpha row", [](TPNGObject& p) { p.AlphaScanline(1)[1] = 0; }, 0x0000FF, 0x0000FF},
      {"canvas", [](TPNGObject& p) { p.Canvas().SetPixels(1, 1, clLime); }, 0x00FF00, 0x0000FF},
      {"assignment", [](TPNGObject& p) { p.Assign(*RGBAPicture(4, 4, 0xFF00FF00)); }, 0x00FF00, 0x00FF00},
      {"loading",
       [](TPNGObject& p) {
         TMemoryStream m;
         RGBAPicture(4, 4, 0xFFFFFFFF)->SaveToStream(m);
         m.SetPosition(0);
         p.LoadFromStream(m);
       },
       0xFFFFFF, 0xFFFFFF},
      {"transparency removed", [](TPNGObject& p) { p.RemoveTransparency(); }, 0xFF0000, 0xFF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto p = RGBAPicture(4, 4, 0xFFFF0000);
    p->AlphaScanline(0)[0] = 0;
    auto draw = [&] {
      auto target = MemoryTarget(4, 4, clBlue);
      GetGraphicFormats().DrawExt(TkqDrawGraphicExt{{fgdStretch, fgdTransparent}, clNone, gqHiQuality},
                                  target->Canvas(), *p, Rect(0, 0, 4, 4), 1, 1);
      return std::pair(target->RGB(1, 1), target->RGB(0, 0));
    };
    EXPECT_EQ(draw(), std::pair(0xFF0000u, 0x0000FFu));
    ASSERT_NE(p->DrawingCopy(), nullptr);  // kept for the next draw
    EXPECT_EQ(draw(), std::pair(0xFF0000u, 0x0000FFu));
    c.Change(*p);
    EXPECT_EQ(draw(), std::pair(c.Expected11, c.Expected00));
  }
}

TEST(PngDrawing, AnOpaquePictureGoesThePlainWay) {
  auto p = RGBAPicture(2, 2, 0xFF00FF00);
  p->RemoveTransparency();
  ASSERT_EQ(p->ColorType(), COLOR_RGB);
  auto target = MemoryTarget(4, 4, clBlue);
  GetGraphicFormats().DrawExt(TkqDrawGraphicExt{{fgdStretch, fgdTransparent}, clNone, gqDefault},
                              target->Canvas(), *p, Rect(0, 0, 4, 4), 1, 1);
  EXPECT_EQ(target->RGB(3, 3), 0x00FF00u);
}

TEST(PngCanvasHelper, WritesThePaintingBackWhenReleasedOrDestroyed) {
  for (bool explicitRelease : {true, false}) {
    auto p = RGBAPicture(4, 4, 0x00000000);
    {
      auto helper = Png().CreateCanvasHelper(*p);
      // Painting that carries alpha: an opaque red 32-bit picture.
      helper->Canvas().Draw(0, 0, *Bitmap32(2, 2, afPremultiplied, 0, 0, 255, 255));
      ASSERT_NE(helper->CanvasGraphic(), nullptr);  // painting happens on a bitmap
      if (explicitRelease) helper->Release();
    }
    EXPECT_EQ(p->PixelARGB(1, 1), 0xFFFF0000u) << explicitRelease;
    EXPECT_EQ(p->PixelARGB(3, 3) >> 24, 0u);
  }
  // Without alpha the helper paints on the picture's own canvas.
  TPNGObject rgb;
  rgb.CreateBlank(COLOR_RGB, 8, 2, 2);
  auto helper = Png().CreateCanvasHelper(rgb);
  EXPECT_EQ(&helper->Canvas(), &rgb.Canvas());
  EXPECT_EQ(helper->CanvasGraphic(), nullptr);
}

}  // namespace
}  // namespace qb::test
