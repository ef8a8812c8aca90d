// Fonts: the catalogue's installed families and aliases, and metrics and
// kerning pairs checked against the face read directly with FreeType and
// shaped with HarfBuzz.
#include "platform/gdi/FontCatalog.h"
#include "platform/gdi/Gdi.h"
#include "platform/vcl/Screen.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace qb::gdi {
namespace {

// A screen DC with a font of `face` at lfHeight `height` selected.
class FontDC {
public:
  // A negative `height` asks for an em of that many pixels and a positive one for a cell of that
  // height; the tests use both. The font selected before is kept so that the destructor can put it
  // back.
  FontDC(const char* face, int height, int weight = FW_NORMAL) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    SetFaceName(lf, face);
    FDC = GetDC(nullptr);
    FFont = CreateFontIndirectW(&lf);
    FOld = SelectObject(FDC, FFont);
  }
  ~FontDC() {
    // The order matters: GDI does not free a font that is still selected into a DC, so the old one
    // goes back in first, and the DC is released last.
    SelectObject(FDC, FOld);
    DeleteObject(FFont);
    ReleaseDC(nullptr, FDC);
  }
  HDC DC() const { return FDC; }

private:
  HDC FDC;
  HFONT FFont;
  HGDIOBJ FOld;
};

// The same face opened directly.
class DirectFace {
public:
  explicit DirectFace(const char* family) {
    FT_Init_FreeType(&FLib);
    // Uses the catalogue's own lookup, so both sides of a comparison read the same file and face
    // index. If the lookup or the open fails, FFace stays null, which is why the tests assert on
    // Face() before using it.
    auto loc = FontCatalog::Instance().FindFace(family, FW_NORMAL, false);
    if (loc) FT_New_Face(FLib, loc->File.c_str(), loc->Index, &FFace);
  }
  ~DirectFace() {
    // The face belongs to the library object and has to go before it.
    if (FFace) FT_Done_Face(FFace);
    FT_Done_FreeType(FLib);
  }
  FT_Face Face() const { return FFace; }

private:
  FT_Library FLib = nullptr;
  FT_Face FFace = nullptr;
};

std::map<std::pair<int, int>, int> PairMap(HDC dc) {
  // The first call, without a buffer, only returns the number of pairs; the second fills a buffer
  // of that size and must report the same number. The map is keyed by character codes, not glyph
  // indices.
  DWORD n = GetKerningPairsW(dc, 0, nullptr);
  std::vector<KERNINGPAIR> pairs(n);
  EXPECT_EQ(GetKerningPairsW(dc, n, pairs.data()), n);
  std::map<std::pair<int, int>, int> m;
  for (const KERNINGPAIR& p : pairs) m[{p.wFirst, p.wSecond}] = p.iKernAmount;
  return m;
}

TEST(FontCatalog, MetricAliasesCountAsInstalled) {
  FontCatalog& c = FontCatalog::Instance();
  EXPECT_TRUE(c.IsInstalled("Liberation Sans"));
  EXPECT_TRUE(c.IsInstalled("liberation sans"));
  EXPECT_TRUE(c.IsInstalled("Arial"));
  EXPECT_TRUE(c.IsInstalled("Times New Roman"));
  EXPECT_TRUE(c.IsInstalled("Courier New"));
  EXPECT_EQ(c.ResolveFamily("Arial"), "Liberation Sans");
  EXPECT_FALSE(c.IsInstalled("No Such Family Anywhere"));
  EXPECT_FALSE(c.IsInstalled("sans-serif"));  // generic names are not families
  // The lookup goes through the alias and asks for bold italic, so it must land on a real bold
  // italic face of the target family. Any weight from 600 up counts as bold.
  auto face = c.FindFace("Arial", FW_BOLD, true);
  ASSERT_TRUE(face.has_value());
  EXPECT_EQ(face->Family, "Liberation Sans");
  EXPECT_GE(face->Weight, 600);
  EXPECT_TRUE(face->Italic);
}

TEST(FontCatalog, ScreenFontsListsFamiliesAndAliasesSorted) {
  const TStringList& fonts = Screen()->Fonts();
  for (const char* family : {"Arial", "DejaVu Sans", "Liberation Sans", "Liberation Serif", "Noto Sans", "Noto Sans Mono"})
    EXPECT_GE(fonts.IndexOf(family), 0) << family;
  EXPECT_GE(fonts.IndexOf("arial"), 0);  // the list compares without regard to case
  EXPECT_LT(fonts.IndexOf("No Such Family Anywhere"), 0);
  // Sortedness is judged with the list's own comparison, so it holds under the list's case rule;
  // equal neighbours are allowed.
  for (int i = 1; i < fonts.Count(); ++i) EXPECT_LE(fonts.CompareStrings(fonts[i - 1], fonts[i]), 0);
  // The list object outlives a reset: it is filled again when next asked for.
  const int count = fonts.Count();
  Screen()->ResetFonts();
  // `fonts` is a reference taken before the reset. This call must come before the count is read
  // again, because asking for the list is what refills it.
  EXPECT_EQ(&Screen()->Fonts(), &fonts);
  EXPECT_EQ(fonts.Count(), count);
}

TEST(GdiKerning, LiberationAndDejaVuReportANegativeAVPair) {
  for (const char* face : {"Liberation Sans", "DejaVu Sans"}) {
    FontDC dc(face, -1000);
    auto pairs = PairMap(dc.DC());
    // The check has to stop the test here: operator[] on a missing key would insert a zero entry,
    // which the loop below would then report as a zero pair.
    ASSERT_TRUE(pairs.count({'A', 'V'})) << face;
    EXPECT_LT((pairs[{'A', 'V'}]), 0) << face;
    for (const auto& [chars, amount] : pairs) EXPECT_NE(amount, 0) << "zero pairs are not reported";
  }
}

TEST(GdiKerning, AmountsFollowTheSelectedHeight) {
  FontDC small("Liberation Sans", -500), large("Liberation Sans", -1000);
  auto a = PairMap(small.DC()), b = PairMap(large.DC());
  ASSERT_TRUE(a.count({'A', 'V'}) && b.count({'A', 'V'}));
  // If each amount is rounded to a whole unit on its own, doubling the smaller one doubles its
  // error: 36.6 becomes 37 and 73.2 becomes 73, so 74 is compared with 73.
  EXPECT_NEAR((a[{'A', 'V'}]) * 2, (b[{'A', 'V'}]), 1);
}

TEST(GdiKerning, PairsAgreeWithHarfBuzzShaping) {
  // At an em of upem pixels the logical units are font units.
  for (const char* family : {"Liberation Sans", "DejaVu Sans", "Noto Sans"}) {
    DirectFace direct(family);
    ASSERT_NE(direct.Face(), nullptr) << family;
    int upem = direct.Face()->units_per_EM;
    FontDC dc(family, -upem);
    auto pairs = PairMap(dc.DC());
    // The HarfBuzz font takes its own reference to the face, so destroying it below leaves the
    // face to `direct`.
    hb_font_t* font = hb_ft_font_create_referenced(direct.Face());
    // Unscaled, unhinted loading together with a scale of upem makes HarfBuzz work in font units,
    // the same units as the pairs read from the DC.
    hb_ft_font_set_load_flags(font, FT_LOAD_NO_HINTING | FT_LOAD_NO_SCALE);
    hb_font_set_scale(font, upem, upem);
    for (const char* text : {"AV", "To", "LT", "Ty", "Yo", "VA", "AW", "P.", "ab"}) {
      hb_buffer_t* buf = hb_buffer_create();
      hb_buffer_add_utf8(buf, text, -1, 0, -1);
      hb_buffer_guess_segment_properties(buf);
      // Ligatures are switched off over the whole text so that two characters stay two glyphs, as
      // the assertion on `n` requires.
      hb_feature_t noLiga{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u};
      hb_shape(font, buf, &noLiga, 1);
      unsigned n = 0;
      hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
      hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
      ASSERT_EQ(n, 2u);
      // Kerning may shorten the first advance or shift the second glyph, so both are added up and
      // the plain advance taken off. A plain advance of 1366 shaped to 1214 with no offset gives
      // -152.
      int shaped = pos[0].x_advance + pos[1].x_offset - hb_font_get_glyph_h_advance(font, info[0].codepoint);
      auto it = pairs.find({text[0], text[1]});
      // A pair missing from the map stands for no kerning, because zero amounts are not reported.
      EXPECT_EQ(it == pairs.end() ? 0 : it->second, shaped) << family << " " << text;
      hb_buffer_destroy(buf);
    }
    hb_font_destroy(font);
  }
}

TEST(GdiGlyphMetrics, AdvanceMatchesFreeTypeAtTheSelectedSize) {
  DirectFace direct("Liberation Sans");
  ASSERT_NE(direct.Face(), nullptr);
  FT_Face f = direct.Face();
  // Each FIXED holds the fraction first and the whole part second, so {0, 1} is 1.0 and the
  // diagonal makes this the identity.
  MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  for (int height : {-1000, -13, -37}) {
    FontDC dc("Liberation Sans", height);
    // A width of 0 means the same as the height. This sets the em in pixels, which is what the
    // negative lfHeight asks of the DC.
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(-height));
    for (char16_t ch : {u'A', u'V', u'W', u'i', u' ', u'\u00E9'}) {
      GLYPHMETRICS gm{};
      ASSERT_NE(GetGlyphOutlineW(dc.DC(), ch, GGO_METRICS, &gm, 0, nullptr, &identity), GDI_ERROR);
      FT_Load_Char(f, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      // The advance is in 26.6 fixed point; adding 32 before the shift rounds to the nearest
      // pixel. An advance of 685 is 10.70 px, and 717 >> 6 gives 11.
      EXPECT_EQ(gm.gmCellIncX, (f->glyph->advance.x + 32) >> 6) << height << " " << int(ch);
      EXPECT_EQ(gm.gmCellIncY, 0);
      // The advance is the font's horizontal metric scaled to the em height.
      double expected = f->glyph->linearHoriAdvance / 65536.0;
      // linearHoriAdvance is 16.16 fixed point, so `expected` is the unrounded width in pixels.
      // The limit is the half pixel that rounding can cost, plus a little slack.
      EXPECT_NEAR(gm.gmCellIncX, expected, 0.51);
      if (ch != u' ') {
        EXPECT_GT(gm.gmBlackBoxX, 0u);
        // The origin's y is the height of the box's top above the baseline. These letters stand on
        // the baseline, so at least half of the box must lie above it.
        EXPECT_GE(gm.gmptGlyphOrigin.y, static_cast<LONG>(gm.gmBlackBoxY) / 2);
      }
    }
  }
  FontDC dc("Liberation Sans", -1000);
  GLYPHMETRICS gm{};
  EXPECT_EQ(GetGlyphOutlineW(dc.DC(), 'A', GGO_METRICS, &gm, 0, nullptr, nullptr), GDI_ERROR);  // needs a matrix
  EXPECT_EQ(GetGlyphOutlineW(dc.DC(), 'A', GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
}

TEST(GdiTextMetrics, OutlineMetricsAreTheFaceValuesScaled) {
  DirectFace direct("Liberation Sans");
  ASSERT_NE(direct.Face(), nullptr);
  FT_Face f = direct.Face();
  // Both tables are owned by the face, so the pointers hold only as long as `direct` does; a table
  // the face lacks comes back null.
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
  ASSERT_TRUE(os2 && hhea);
  int upem = f->units_per_EM;
  FontDC dc("Arial", -upem);  // scale 1
  // Called without a buffer, the function returns the bytes needed. That is more than the
  // structure itself because the name strings follow it in the same block.
  UINT size = GetOutlineTextMetricsW(dc.DC(), 0, nullptr);
  ASSERT_GT(size, sizeof(OUTLINETEXTMETRICW));
  std::vector<uint8_t> buf(size);
  auto* otm = reinterpret_cast<OUTLINETEXTMETRICW*>(buf.data());
  ASSERT_EQ(GetOutlineTextMetricsW(dc.DC(), size, otm), size);
  EXPECT_EQ(otm->otmSize, size);
  EXPECT_EQ(otm->otmEMSquare, static_cast<UINT>(upem));
  EXPECT_EQ(otm->otmAscent, os2->sTypoAscender);
  EXPECT_EQ(otm->otmDescent, os2->sTypoDescender);
  EXPECT_EQ(otm->otmMacAscent, hhea->Ascender);
  EXPECT_EQ(otm->otmMacDescent, hhea->Descender);
  EXPECT_EQ(otm->otmTextMetrics.tmAscent, static_cast<LONG>(os2->usWinAscent));
  EXPECT_EQ(otm->otmTextMetrics.tmDescent, static_cast<LONG>(os2->usWinDescent));
  // Internal leading is the part of the cell height beyond the em, so height minus leading gives
  // back upem.
  EXPECT_EQ(otm->otmTextMetrics.tmInternalLeading, otm->otmTextMetrics.tmHeight - upem);
  EXPECT_EQ(otm->otmsXHeight, static_cast<UINT>(os2->sxHeight));
  // The field is typed as a pointer but holds a byte offset from the start of the structure, so it
  // is added to the buffer's address. The name is the real family, although the DC asked for
  // Arial.
  const auto* family = reinterpret_cast<const char16_t*>(buf.data() + reinterpret_cast<uintptr_t>(otm->otmpFamilyName));
  EXPECT_EQ(std::u16string(family), u"Liberation Sans");

  // Scaled to 20 px: half-up rounding of the same values.
  FontDC small("Liberation Sans", -20);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(small.DC(), &tm));
  // An ascent of 1854 in an em of 2048, for example, scales to 18.1 and must read 18.
  EXPECT_EQ(tm.tmAscent, std::lround(os2->usWinAscent * 20.0 / upem));
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20);
  EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
}

TEST(GdiTextMetrics, PositiveHeightIsTheCellHeight) {
  FontDC dc("DejaVu Sans", 40);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc.DC(), &tm));
  EXPECT_NEAR(tm.tmHeight, 40, 1);
  // A positive leading shows that the em came out smaller than the 40-unit cell, as it should when
  // the height names the cell and not the em.
  EXPECT_GT(tm.tmInternalLeading, 0);
  SIZE ext{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc.DC(), u"AV", 2, &ext));
  EXPECT_EQ(ext.cy, tm.tmHeight);
  int a = 0, v = 0;
  // Naming the same character as first and last asks for a range of one, so a single int is enough
  // room.
  ASSERT_TRUE(GetCharWidth32W(dc.DC(), 'A', 'A', &a));
  ASSERT_TRUE(GetCharWidth32W(dc.DC(), 'V', 'V', &v));
  // The kerning test above finds a negative AV amount in this face, so a kerned extent would be
  // smaller than the sum.
  EXPECT_EQ(a + v, ext.cx);  // extents do not kern
}

TEST(GdiTextMetrics, ExtentsBeyondTheIntRangeSaturate) {
  FontDC dc("DejaVu Sans", -32767);
  const std::u16string text(70000, u'W');  // about 2.3e9 logical units at this size
  SIZE ext{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc.DC(), text.data(), static_cast<int>(text.size()), &ext));
  // The true width is past 2147483647, so a plain 32-bit sum would wrap round to a negative
  // number; the extent has to stop at the largest int.
  EXPECT_EQ(ext.cx, INT32_MAX);
}

TEST(GdiTextMetrics, BoldRequestsSelectTheBoldFace) {
  FontDC regular("Liberation Sans", -100), bold("Liberation Sans", -100, FW_BOLD);
  TEXTMETRICW r{}, b{};
  ASSERT_TRUE(GetTextMetricsW(regular.DC(), &r));
  ASSERT_TRUE(GetTextMetricsW(bold.DC(), &b));
  EXPECT_EQ(r.tmWeight, FW_NORMAL);
  EXPECT_EQ(b.tmWeight, FW_BOLD);
  WCHAR name[LF_FACESIZE];
  EXPECT_GT(GetTextFaceW(bold.DC(), LF_FACESIZE, name), 0);
  // The face name stays the plain family name; the bold choice shows only in tmWeight.
  EXPECT_EQ(std::u16string(name), u"Liberation Sans");
}

}  // namespace
}  // namespace qb::gdi
