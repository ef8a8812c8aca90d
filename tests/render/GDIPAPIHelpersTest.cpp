// The value helpers of the GDI+ layer: colours, pixel formats, rectangles,
// object types, metafile record numbers and metafile header tests.
#include <gtest/gtest.h>

#include "platform/vcl/GraphicsTypes.h"
#include "render/qbGDIPAPI.h"

namespace qb {
namespace {

// Checks pure value functions and a header structure filled in by hand, so nothing is drawn and no
// GDI+ object is made. Where a helper can be evaluated at compile time, static_assert is used and
// a wrong result stops the build. The others run through tables with one row per input and a
// column per expected answer. A new format or metafile type therefore needs a row with every
// column filled in.
TEST(GDIPAPIHelpers, ColoursPackAlphaRedGreenBlueFromTheTop) {
  static_assert(MakeColor(0x12, 0x34, 0x56, 0x78) == 0x12345678u);
  // Without an alpha argument the colour is opaque, so the top byte becomes 0xFF.
  static_assert(MakeColor(0x34, 0x56, 0x78) == 0xFF345678u);
  constexpr ARGB c = 0x80C0A020;
  static_assert(GetAlpha(c) == 0x80 && GetRed(c) == 0xC0 && GetGreen(c) == 0xA0 && GetBlue(c) == 0x20);

  // A COLORREF keeps red in its low byte; the conversion is opaque and the
  // way back drops the alpha.
  struct Case {
    gdi::COLORREF rgb;
    ARGB argb;
  };
  // The row 0x00123456 has three different channels: red 0x56, green 0x34 and blue 0x12, which
  // gives 0xFF563412. Black shows that the opaque alpha is added even when every channel is zero.
  const Case cases[] = {
      {0x000000FF, 0xFFFF0000},  // red
      {0x0000FF00, 0xFF00FF00},  // green
      {0x00FF0000, 0xFF0000FF},  // blue
      {0x00123456, 0xFF563412}, {0x00000000, 0xFF000000},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ColorRefToARGB(k.rgb), k.argb) << std::hex << k.rgb;
    EXPECT_EQ(ARGBToColorRef(k.argb), k.rgb) << std::hex << k.argb;
    EXPECT_EQ(ARGBToColorRef(k.argb & 0x00FFFFFF), k.rgb);  // alpha plays no part
  }
}

TEST(GDIPAPIHelpers, PixelFormatsCarryTheirSizeAndFlags) {
  struct Case {
    PixelFormat format;
    unsigned bits;
    bool indexed, alpha, extended, canonical;
  };
  // Extended goes by the width of a channel, not of the pixel, so 16-bit grey has it and RGB565
  // does not. Canonical holds just for the two ARGB formats with straight alpha; their
  // premultiplied twins have alpha but are not canonical.
  const Case cases[] = {
      {PixelFormat1bppIndexed, 1, true, false, false, false},
      {PixelFormat4bppIndexed, 4, true, false, false, false},
      {PixelFormat8bppIndexed, 8, true, false, false, false},
      {PixelFormat16bppGrayScale, 16, false, false, true, false},
      {PixelFormat16bppRGB555, 16, false, false, false, false},
      {PixelFormat16bppRGB565, 16, false, false, false, false},
      {PixelFormat16bppARGB1555, 16, false, true, false, false},
      {PixelFormat24bppRGB, 24, false, false, false, false},
      {PixelFormat32bppRGB, 32, false, false, false, false},
      {PixelFormat32bppARGB, 32, false, true, false, true},
      {PixelFormat32bppPARGB, 32, false, true, false, false},
      {PixelFormat48bppRGB, 48, false, false, true, false},
      {PixelFormat64bppARGB, 64, false, true, true, true},
      {PixelFormat64bppPARGB, 64, false, true, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.format);
    EXPECT_EQ(GetPixelFormatSize(k.format), k.bits);
    EXPECT_EQ(IsIndexedPixelFormat(k.format), k.indexed);
    EXPECT_EQ(IsAlphaPixelFormat(k.format), k.alpha);
    EXPECT_EQ(IsExtendedPixelFormat(k.format), k.extended);
    EXPECT_EQ(IsCanonicalPixelFormat(k.format), k.canonical);
  }
}

TEST(GDIPAPIHelpers, RectanglesAreLocationAndSize) {
  // The source holds edges, the result a size: 40 - 10 = 30 wide and 25 - 20 = 5 high.
  const TGPRect r = MakeRect(TRect{10, 20, 40, 25});
  EXPECT_EQ(r.X, 10);
  EXPECT_EQ(r.Y, 20);
  EXPECT_EQ(r.Width, 30);
  EXPECT_EQ(r.Height, 5);
  // With negative edges the subtraction still holds: 5 - (-5) = 10 and 0 - (-5) = 5.
  const TGPRect g = MakeRect(gdi::RECT{-5, -5, 5, 0});
  EXPECT_EQ(g.Width, 10);
  EXPECT_EQ(g.Height, 5);
  // Float arguments select the TGPRectF overload. These values are exact in binary, so plain
  // equality works.
  const TGPRectF f = MakeRect(MakePoint(1.5f, 2.5f), MakeSize(3.0f, 4.0f));
  EXPECT_EQ(f.X, 1.5f);
  EXPECT_EQ(f.Height, 4.0f);
  const TCharacterRange range = MakeCharacterRange(3, 7);
  EXPECT_EQ(range.First, 3);
  EXPECT_EQ(range.Length, 7);
}

TEST(GDIPAPIHelpers, ObjectTypesAndMetafileRecordNumbers) {
  EXPECT_FALSE(ObjectTypeIsValid(0));
  // Valid types run from 1 to 9; the lines around the loop test both neighbours of that range.
  for (int t = 1; t <= 9; ++t) EXPECT_TRUE(ObjectTypeIsValid(t)) << t;
  EXPECT_FALSE(ObjectTypeIsValid(10));
  EXPECT_FALSE(ObjectTypeIsValid(-1));

  // The conversion sets the bit 0x10000 and the way back clears it. Setting a bit that is already
  // set changes nothing, whereas adding would turn 0x10626 into 0x20626.
  static_assert(GDIP_WMF_RECORD_TO_EMFPLUS(0x0626) == 0x10626);
  static_assert(GDIP_EMFPLUS_RECORD_TO_WMF(0x10626) == 0x0626);
  static_assert(GDIP_WMF_RECORD_TO_EMFPLUS(0x10626) == 0x10626);  // already marked
  static_assert(GDIP_IS_WMF_RECORDTYPE(0x10626) && !GDIP_IS_WMF_RECORDTYPE(0x4001));
}

TEST(GDIPAPIHelpers, MetafileHeaderTestsFollowTheType) {
  struct Case {
    MetafileType type;
    bool wmf, placeable, emf, emfOrPlus, plus, dual, plusOnly;
  };
  // IsEmf means plain EMF only. The EMF+ types answer false there and true to IsEmfOrEmfPlus, so
  // code that accepts every enhanced metafile has to ask the latter.
  const Case cases[] = {
      {MetafileTypeInvalid, false, false, false, false, false, false, false},
      {MetafileTypeWmf, true, false, false, false, false, false, false},
      {MetafileTypeWmfPlaceable, true, true, false, false, false, false, false},
      {MetafileTypeEmf, false, false, true, true, false, false, false},
      {MetafileTypeEmfPlusOnly, false, false, false, true, true, false, true},
      {MetafileTypeEmfPlusDual, false, false, false, true, true, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    TMetafileHeader h;
    h.Type_ = k.type;
    // The display flag is set in every row, yet IsDisplay is expected only for the EMF+ types: it
    // needs both the type and the flag.
    h.EmfPlusFlags = 1;
    EXPECT_EQ(h.IsWmf(), k.wmf);
    EXPECT_EQ(h.IsWmfPlaceable(), k.placeable);
    EXPECT_EQ(h.IsEmf(), k.emf);
    EXPECT_EQ(h.IsEmfOrEmfPlus(), k.emfOrPlus);
    EXPECT_EQ(h.IsEmfPlus(), k.plus);
    EXPECT_EQ(h.IsEmfPlusDual(), k.dual);
    EXPECT_EQ(h.IsEmfPlusOnly(), k.plusOnly);
    EXPECT_EQ(h.IsDisplay(), k.plus);
    // Each getter answers null when the type does not match. The EMF header is also there for both
    // EMF+ types.
    EXPECT_EQ(h.GetWmfHeader() != nullptr, k.wmf);
    EXPECT_EQ(h.GetEmfHeader() != nullptr, k.emfOrPlus);
  }
  TMetafileHeader h;
  h.Type_ = MetafileTypeEmfPlusDual;
  h.EmfPlusFlags = 0;  // recorded for a printer
  EXPECT_FALSE(h.IsDisplay());
  h.X = 1;
  h.Y = 2;
  h.Width = 30;
  h.Height = 40;
  const TGPRect b = h.GetBounds();
  // One sum covers all four fields: 1 + 2 + 30 + 40 = 73.
  EXPECT_EQ(b.X + b.Y + b.Width + b.Height, 73);
  EXPECT_EQ(b.Width, 30);
}

}  // namespace
}  // namespace qb
