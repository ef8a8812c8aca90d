// Kerned text layout: widths against HarfBuzz shaping of the same face,
// cached metrics across sizes, positions, decoration bars, code points
// beyond the basic plane, and helpers of their own per thread.
#include <gtest/gtest.h>

#include <hb.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/gdi/FontCatalog.h"
#include "render/qbGDIPKerning.h"
#include "render/qbSVGCanvas.h"

namespace qb {
namespace {

constexpr const char16_t* kSans = u"Liberation Sans";

// Liberation Sans as a GDI+ family, or a skip when it is not installed.
#define QB_REQUIRE_SANS(family)                      \
  TGPFontFamily family(kSans);                       \
  if (!family.IsAvailable()) GTEST_SKIP() << "Liberation Sans is not installed"

// The width HarfBuzz shapes `text` to in Liberation Sans at `size` pixels
// per em, with its default features (kerning on, ligatures off).
double ShapedWidth(const char* text, double size) {
  std::optional<gdi::FaceLocation> where = gdi::FontCatalog::Instance().FindFace("Liberation Sans", 400, false);
  EXPECT_TRUE(where);
  if (!where) return 0;
  hb_blob_t* blob = hb_blob_create_from_file(where->File.c_str());
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(where->Index));
  const int upem = static_cast<int>(hb_face_get_upem(face));
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text, -1, 0, -1);
  hb_buffer_guess_segment_properties(buf);
  hb_feature_t noLiga{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u};
  hb_shape(font, buf, &noLiga, 1);
  unsigned n = 0;
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  double units = 0;
  for (unsigned i = 0; i < n; ++i) units += pos[i].x_advance + (i + 1 < n ? pos[i + 1].x_offset : 0);
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return units * size / upem;
}

float Right(const TGPRectF& r) { return r.X + r.Width; }
float Bottom(const TGPRectF& r) { return r.Y + r.Height; }

TGPRectF BoundsOf(const TGPGraphicsPath& p) {
  TGPRectF r{};
  p.GetBounds(r);
  return r;
}

TEST(KerningText, AVIsKernedTighterThanAAndVMeasuredApart) {
  QB_REQUIRE_SANS(family);
  const TGPFont font(&family, 100, FontStyleRegular, UnitPixel);
  TGPKerningText k;
  const float av = k.MeasureText(U"AV", &font, 1, 1);
  const float a = k.MeasureText(U"A", &font, 1, 1), v = k.MeasureText(U"V", &font, 1, 1);
  EXPECT_LT(av, a + v - 1) << "Liberation Sans has a negative AV pair";
  // The oracle: HarfBuzz shaping the same face; GDI rounds each metric at
  // the reference height of 1000, a thousandth of the em.
  EXPECT_NEAR(av, ShapedWidth("AV", 100), 0.2);
  EXPECT_NEAR(a + v, ShapedWidth("A", 100) + ShapedWidth("V", 100), 0.2);
  // Without kerning the pair is the sum of the cells.
  EXPECT_FLOAT_EQ(k.MeasureText(U"AV", &font, 1, 0), a + v);
}

TEST(KerningText, WidthsAgreeWithShapingForSeveralTexts) {
  QB_REQUIRE_SANS(family);
  const TGPFont font(&family, 48, FontStyleRegular, UnitPixel);
  TGPKerningText k;
  for (const char* text : {"Today", "LTAVAW", "P.Yo", "hello world"})
    // Each advance and pair is rounded to a thousandth of the em.
    EXPECT_NEAR(k.MeasureText(TextCodePoints(text), &font, 1, 1), ShapedWidth(text, 48),
                std::strlen(text) * 48 * 0.001)
        << text;
}

TEST(KerningText, EmptyTextAndNonPositiveSizesMeasureZeroAndAddNothing) {
  QB_REQUIRE_SANS(family);
  TGPKerningText k;
  const TGPFont font(&family, 20, FontStyleRegular, UnitPixel);
  EXPECT_EQ(k.MeasureText(U"", &font, 1, 1), 0);
  TTextOrigin origin{{0}, {0}, {0}, {0}};
  for (float size : {0.0f, -5.0f}) {
    TGPGraphicsPath path, under;
    EXPECT_EQ(k.AddToPath(&path, &under, nullptr, nullptr, U"Text", &family, 0, size, origin, 1, 1), Ok) << size;
    EXPECT_EQ(path.GetPointCount(), 0) << size;
    EXPECT_EQ(under.GetPointCount(), 0) << size;
    const TGPFont bad(&family, size, FontStyleRegular, UnitPixel);
    EXPECT_EQ(k.MeasureText(U"Text", &bad, 1, 1), 0) << size;
  }
  TGPGraphicsPath path;
  EXPECT_EQ(k.AddToPath(&path, nullptr, nullptr, nullptr, U"", &family, 0, 20, origin, 1, 1), Ok);
  EXPECT_EQ(path.GetPointCount(), 0);
}

TEST(KerningText, SizesShareTheMetricsMeasuredOnce) {
  QB_REQUIRE_SANS(family);
  TGPKerningText k;
  const TGPFont ten(&family, 10, FontStyleRegular, UnitPixel), twenty(&family, 20, FontStyleRegular, UnitPixel);
  const float w10 = k.MeasureText(U"AVAV", &ten, 1, 1);
  const int64_t queries = k.MetricQueries();
  EXPECT_GT(queries, 0);
  const float w20 = k.MeasureText(U"AVAV", &twenty, 1, 1);
  EXPECT_FLOAT_EQ(w20, 2 * w10);
  EXPECT_EQ(k.MetricQueries(), queries) << "the second size asks GDI for nothing";
  // Another face and back: the first face's metrics are still there.
  TGPFontFamily serif(u"Liberation Serif");
  if (serif.IsAvailable()) {
    const TGPFont other(&serif, 10, FontStyleRegular, UnitPixel);
    k.MeasureText(U"AV", &other, 1, 1);
    const int64_t afterSerif = k.MetricQueries();
    EXPECT_FLOAT_EQ(k.MeasureText(U"AVAV", &ten, 1, 1), w10);
    EXPECT_EQ(k.MetricQueries(), afterSerif);
  }
}

TEST(KerningText, CharactersAreCodePointsNotBytesOrHalves) {
  struct Case {
    const char* utf8;
    std::u32string points;
  };
  const Case cases[] = {
      {"", U""},
      {"abc", U"abc"},
      {"\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9"},
      {"\xE6\x96\x87\xE5\xAD\x97", U"\u6587\u5B57"},
      {"\xF0\x9F\x98\x80!", U"\U0001F600!"},
      {"\xC3", U"\uFFFD"},              // cut off
      {"\x80x", U"\uFFFDx"},            // stray continuation byte
      {"\xED\xA0\x80", U"\uFFFD"},      // an encoded surrogate
      {"\xE6\x96", U"\uFFFD\uFFFD"},    // cut off: each byte stands alone
  };
  for (const Case& c : cases) EXPECT_EQ(TextCodePoints(c.utf8), c.points) << c.utf8;

  QB_REQUIRE_SANS(family);
  TGPKerningText k;
  const TGPFont font(&family, 50, FontStyleRegular, UnitPixel);
  // An accented letter is one glyph with one advance.
  k.Prepare(&family, FontStyleRegular, 50, nullptr);
  const float cell = k.GetCellWidth(U'\u00E9', 0, 1, 1);
  k.Unprepare();
  EXPECT_GT(cell, 0);
  EXPECT_FLOAT_EQ(k.MeasureText(TextCodePoints("\xC3\xA9"), &font, 1, 1), cell);
  // A character beyond U+FFFF is one glyph too: one string of two UTF-16
  // units, one advance.
  TTextOrigin origin{{0}, {0}, {0}, {0}};
  TGPGraphicsPath one, two;
  k.AddToPath(&one, nullptr, nullptr, nullptr, U"\U0001F600", &family, 0, 50, origin, 1, 1);
  const char16_t pair[] = u"\U0001F600";
  two.AddString(pair, -1, &family, 0, 50, MakePoint(0.0f, 0.0f), TGPStringFormat::GenericTypographic());
  EXPECT_EQ(one.GetPointCount(), two.GetPointCount());
}

TEST(KerningText, CellWidthWithoutAPreparedFontIsTheFailureAnswer) {
  TGPKerningText k;
  EXPECT_EQ(k.GetCellWidth(U'A', U'V', 1, 1), -1);
  EXPECT_FALSE(k.CellWidth(U'A', U'V', 1, 1));
}

TEST(KerningText, ExplicitPositionsMoveThePen) {
  QB_REQUIRE_SANS(family);
  TGPKerningText k;
  const float size = 40;
  auto glyphBounds = [&](char32_t c, TGPPointF at) {
    TGPGraphicsPath p;
    const TGlyphString g(c);
    p.AddString(g.Units, -1, &family, 0, size, at, TGPStringFormat::GenericTypographic());
    return BoundsOf(p);
  };
  auto laid = [&](const TTextOrigin& o) {
    TGPGraphicsPath p;
    EXPECT_EQ(k.AddToPath(&p, nullptr, nullptr, nullptr, U"HI", &family, 0, size, o, 1, 1), Ok);
    return BoundsOf(p);
  };
  const TGPRectF h = glyphBounds(U'H', MakePoint(10.0f, 5.0f));
  struct Case {
    const char* what;
    TTextOrigin origin;
    TGPPointF secondAt;
  };
  k.Prepare(&family, 0, size, nullptr);
  const float advanceH = k.GetCellWidth(U'H', U'I', 1, 1);
  k.Unprepare();
  const Case cases[] = {
      {"kerned advance", {{10}, {5}, {0}, {0}}, MakePoint(10 + advanceH, 5.0f)},
      {"X resets the pen", {{10, 100}, {5}, {0}, {0}}, MakePoint(100.0f, 5.0f)},
      {"DX adds to it", {{10, 100}, {5}, {0, 7}, {0}}, MakePoint(107.0f, 5.0f)},
      {"Y and DY move the line", {{10}, {5, 60}, {0}, {0, 3}}, MakePoint(10 + advanceH, 63.0f)},
  };
  for (const Case& c : cases) {
    const TGPRectF both = laid(c.origin);
    const TGPRectF i = glyphBounds(U'I', c.secondAt);
    EXPECT_NEAR(both.X, h.X, 0.01) << c.what;
    EXPECT_NEAR(Right(both), Right(i), 0.01) << c.what;
    EXPECT_NEAR(Bottom(both), std::max(Bottom(h), Bottom(i)), 0.01) << c.what;
  }
}

TEST(KerningText, DecorationsAreBarsOfTheRunNotPartOfTheGlyphs) {
  QB_REQUIRE_SANS(family);
  TGPKerningText k;
  const float size = 20;
  TTextOrigin origin{{10, 500}, {30}, {2}, {0}};  // bars span the measured width, not the positions
  TGPGraphicsPath plain, styled, under, through, over;
  ASSERT_EQ(k.AddToPath(&plain, nullptr, nullptr, nullptr, U"Ab", &family, 0, size, origin, 1, 1), Ok);
  ASSERT_EQ(k.AddToPath(&styled, &under, &through, &over, U"Ab", &family, FontStyleUnderline | FontStyleStrikeout,
                        size, origin, 1, 1),
            Ok);
  EXPECT_EQ(styled.GetPointCount(), plain.GetPointCount()) << "no underline in the glyph outlines";
  const TGPFont font(&family, size, 0, UnitPixel);
  const float W = k.MeasureText(U"Ab", &font, 1, 1);
  const float t = size / 20;
  struct Bar {
    const TGPGraphicsPath& path;
    float position;
  };
  for (const Bar& b : {Bar{under, 0.95f}, Bar{through, 0.55f}, Bar{over, 0.05f}}) {
    const TGPRectF r = BoundsOf(b.path);
    EXPECT_FLOAT_EQ(r.X, 12);
    EXPECT_NEAR(r.Y, 30 + size * b.position + t / 2, 1e-4);
    EXPECT_NEAR(r.Width, W, 1e-4);
    EXPECT_NEAR(r.Height, t, 1e-4);
    EXPECT_EQ(b.path.GetFillMode(), FillModeWinding);
  }
}

TEST(KerningText, EachThreadHasAHelperOfItsOwn) {
  QB_REQUIRE_SANS(family);
  TGPKerningText* mine = &KerningText();
  EXPECT_EQ(&KerningText(), mine);
  const TGPFont font(&family, 30, FontStyleRegular, UnitPixel);
  const std::u32string text = U"AVATAR WAVY Today";
  const float expected = mine->MeasureText(text, &font, 1, 1);
  std::vector<float> widths(4, 0);
  std::vector<TGPKerningText*> helpers(4, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      TGPFontFamily fam(kSans);
      const TGPFont f(&fam, 30, FontStyleRegular, UnitPixel);
      helpers[t] = &KerningText();
      for (int i = 0; i < 200; ++i) widths[t] = KerningText().MeasureText(text, &f, 1, 1);
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_FLOAT_EQ(widths[t], expected);
    EXPECT_NE(helpers[t], mine);
  }
}

// The pixels of `text` drawn glyph by glyph with `font` on a white bitmap.
std::vector<ARGB> Drawn(std::u32string_view text, const TGPFont& font) {
  TGPBitmap bitmap(160, 40, PixelFormat32bppARGB);
  std::vector<ARGB> px(160 * 40, 0);
  {
    TGPGraphics g(&bitmap);
    g.Clear(0xFFFFFFFF);
    TGPSolidBrush brush(0xFF000000);
    TGPKerningText k;
    EXPECT_EQ(k.AddToGraphics(&g, text, &font, MakePoint(4.0f, 4.0f), nullptr, &brush, 1, 1), Ok);
    g.Flush(FlushIntentionSync);
  }
  BitmapData data;
  EXPECT_EQ(bitmap.LockBits(MakeRect(0, 0, 160, 40), ImageLockModeRead, PixelFormat32bppARGB, data), Ok);
  for (int y = 0; y < 40; ++y)
    std::memcpy(&px[y * 160], static_cast<const uint8_t*>(data.Scan0) + y * data.Stride, 160 * sizeof(ARGB));
  bitmap.UnlockBits(data);
  return px;
}

TEST(KerningText, DrawingOnAGraphicsAdvancesInPageUnits) {
  QB_REQUIRE_SANS(family);
  const TGPFont pixels(&family, 24, FontStyleRegular, UnitPixel);
  const std::vector<ARGB> kerned = Drawn(U"AVA", pixels);
  EXPECT_GT(std::count_if(kerned.begin(), kerned.end(), [](ARGB c) { return (c & 0xFF) < 128; }), 50);
  // Glyph by glyph with kerned advances: the V moves left under the A.
  TGPBitmap probe(1, 1, PixelFormat32bppARGB);
  TGPGraphics g(&probe);
  TGPKerningText k;
  TGPSolidBrush brush(0xFF000000);
  EXPECT_EQ(k.AddToGraphics(&g, U"", &pixels, MakePoint(5, 5), nullptr, &brush, 1, 1), Ok);
  // A font in points lays out at size x dpi / 72 pixels: 18 points at 96
  // dpi draw as the 24-pixel font does.
  const TGPFont points(&family, 18, FontStyleRegular, UnitPoint);
  EXPECT_EQ(Drawn(U"AVA", points), kerned);
  const TGPFont larger(&family, 24, FontStyleRegular, UnitPoint);
  EXPECT_NE(Drawn(U"AVA", larger), kerned);
}

}  // namespace
}  // namespace qb
