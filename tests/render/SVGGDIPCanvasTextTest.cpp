// The text operations of the GDI+ canvas: font families and styles from font
// data, measuring, runs with decorations, and text along a path, checked
// against the kerning and path-text helpers underneath and as pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/rtl/Unicode.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "render/qbGDIPKerning.h"
#include "render/qbSVGGDIPCanvas.h"

namespace qb {
namespace {

// The tests that build fonts, paths and path text call the canvas through this shared instance;
// measuring instead constructs a canvas over a bitmap's device handle.
const TSVGGDIPCanvasClass& Gdip() { return TSVGGDIPCanvasClass::Instance(); }

TSVGFontData Font(std::string names, float size, int weight = 400, TSVGSpecificWord style = svg_normal,
                  TSVGSpecificWordSet decoration = {}) {
  TSVGFontData f;
  f.Names = std::move(names);
  f.Size = size;
  f.Weight = weight;
  f.Style = style;
  f.Decoration = decoration;
  return f;
}

// The buffer starts zeroed, so it reads as a terminated string whatever the call writes; language
// 0 asks for the neutral name.
std::string FamilyName(const TGPFontFamily& family) {
  char16_t name[gdiplus::LF_FACESIZE] = {};
  family.GetFamilyName(name, 0);
  return Utf16ToUtf8(name);
}

bool Installed(const char16_t* family) { return TGPFontFamily(family).IsAvailable(); }

// This has to be a macro: GTEST_SKIP returns from the enclosing function, so inside a helper it
// would leave only the helper and the test would run on.
#define QB_REQUIRE_SANS()                         \
  if (!Installed(u"Liberation Sans")) GTEST_SKIP() << "Liberation Sans is not installed"

TEST(SVGGDIPCanvasText, FontFamiliesResolveFromTheListOrFallBackToArial) {
  QB_REQUIRE_SANS();
  // The fallback is compared with whatever name Arial resolves to here, because a machine without
  // Arial may substitute another face.
  const std::string arial = FamilyName(*TSVGGDIPCanvas::GetFontFamily("Arial"));
  struct Case {
    const char* names;
    std::string family;
  };
  // The second list shows an unknown name being passed over and the quotes stripped from the next
  // one; an unknown name alone and an empty list both end at the fallback.
  const Case cases[] = {
      {"Liberation Sans", "Liberation Sans"},
      {"No Such Face, 'Liberation Sans', serif", "Liberation Sans"},
      {"No Such Face At All", arial},
      {"", arial},
  };
  for (const Case& c : cases) EXPECT_EQ(FamilyName(*TSVGGDIPCanvas::GetFontFamily(c.names)), c.family) << c.names;
}

TEST(SVGGDIPCanvasText, FontStylesFromWeightStyleAndDecorations) {
  struct Case {
    int weight;
    TSVGSpecificWord style;
    TSVGSpecificWordSet decoration;
    int expected;
  };
  // Weights 599 and 600 pin the bold threshold from both sides. Italic and oblique map to the same
  // flag, and overline has no GDI+ style flag, so line-through with overline yields strikeout
  // alone.
  const Case cases[] = {
      {400, svg_normal, {}, FontStyleRegular},
      {599, svg_normal, {}, FontStyleRegular},
      {600, svg_normal, {}, FontStyleBold},
      {900, svg_italic, {}, FontStyleBold | FontStyleItalic},
      {400, svg_oblique, {}, FontStyleItalic},
      {400, svg_normal, {svg_underline}, FontStyleUnderline},
      {400, svg_normal, {svg_line_through, svg_overline}, FontStyleStrikeout},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TSVGGDIPCanvas::GDIPFontStyle(Font("x", 10, c.weight, c.style, c.decoration)), c.expected)
        << c.weight << " " << int(c.style);
}

TEST(SVGGDIPCanvasText, MeasuringGivesTheKernedWidthAndTheAscent) {
  QB_REQUIRE_SANS();
  // One pixel is enough, since the bitmap only supplies the device handle and nothing is drawn on
  // it.
  TBitmap screen(1, 1);
  TSVGGDIPCanvas canvas(screen.Canvas().Handle());
  TGPFontFamily family(u"Liberation Sans");
  const TSVGFontData data = Font("Liberation Sans", 40);
  float ascent = 0;
  const TSingleSize size = canvas.MeasureString("AVA", data, ascent);
  const TGPFont font(&family, 40, 0, UnitPixel);
  EXPECT_FLOAT_EQ(size.Width, TGPKerningText().MeasureText(U"AVA", &font, 1, 1));
  // Cell ascent and em height are in the font's design units, so their ratio times the size gives
  // pixels: an ascent of 1800 in an em of 2000 would give 36 at size 40.
  EXPECT_NEAR(ascent, 40.0f * family.GetCellAscent(0) / family.GetEmHeight(0), 1e-4);
  EXPECT_GT(size.Height, 40);
  EXPECT_LT(size.Height, 60);
  // On entry ascent still holds the value from the good call, so the first pass shows that a size
  // of zero resets it instead of leaving it alone.
  for (float bad : {0.0f, -4.0f}) {
    const TSingleSize none = canvas.MeasureString("AVA", Font("Liberation Sans", bad), ascent);
    EXPECT_EQ(none.Width, 0) << bad;
    EXPECT_EQ(ascent, 0) << bad;
  }
}

TEST(SVGGDIPCanvasText, GetFontMakesAPlatformFontOfTheSameFace) {
  QB_REQUIRE_SANS();
  // The fractional size 12.4 comes back as the whole number 12, and weight 700 arrives as the bold
  // flag.
  const std::unique_ptr<TFont> f =
      Gdip().GetFont(Font("Liberation Sans", 12.4f, 700, svg_italic, {svg_underline}));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Name(), "Liberation Sans");
  EXPECT_EQ(f->Size(), 12);
  EXPECT_TRUE(f->Style().Contains(fsBold));
  EXPECT_TRUE(f->Style().Contains(fsItalic));
  EXPECT_TRUE(f->Style().Contains(fsUnderline));
  EXPECT_FALSE(f->Style().Contains(fsStrikeOut));
}

TEST(SVGGDIPCanvasText, RunsBecomeOutlinesWithTheirDecorationBars) {
  QB_REQUIRE_SANS();
  auto path = Gdip().CreatePath(), under = Gdip().CreatePath(), through = Gdip().CreatePath();
  // The structure takes raw pointers; the unique_ptrs above keep ownership and must outlive both
  // calls that use it.
  const TTextDecorations bars{under.get(), through.get(), nullptr};
  const TTextOrigin origin{{10}, {20}, {0}, {0}};
  Gdip().AddStringToPath("Text", *path, bars, origin, Font("Liberation Sans", 30, 400, svg_normal, {svg_underline}));
  const TSingleBounds glyphs = path->Bounds(), bar = under->Bounds();
  EXPECT_GT(glyphs.Width, 40);
  EXPECT_NEAR(bar.X, 10, 1e-4);
  // The bar is a twentieth of the font size thick, 1.5 for size 30, and begins at the run's origin
  // of 10, not at the ink of the first glyph.
  EXPECT_NEAR(bar.Height, 30.0f / 20, 1e-4);
  EXPECT_GT(bar.Y, glyphs.Y + glyphs.Height - 10) << "the underline sits at the bottom of the cell";
  // A size of 0 adds nothing at all.
  auto empty = Gdip().CreatePath();
  Gdip().AddStringToPath("Text", *empty, bars, origin, Font("Liberation Sans", 0));
  EXPECT_EQ(empty->Bounds().Width, 0);
}

TEST(SVGGDIPCanvasText, PathLengthsAndTextAlongThem) {
  QB_REQUIRE_SANS();
  auto circle = Gdip().CreatePath();
  circle->AddCircle(50, 50, 50);
  // With radius 50 the circumference is 2 * 50 * pi, about 314.16; the tolerance leaves room for
  // approximating the curve.
  EXPECT_NEAR(Gdip().GetPathLength(*circle), 100 * std::numbers::pi, 0.5);

  auto line = Gdip().CreatePath();
  // On a horizontal guide starting at x 0, the distance along it equals x and the baseline is y
  // 100, so bounds can be checked directly.
  line->AddLine(0, 100, 200, 100);
  const std::unique_ptr<TSVGCanvasPathText> text = Gdip().CreatePathText(*line);
  auto run = Gdip().CreatePath(), second = Gdip().CreatePath();
  const TSVGFontData font = Font("Liberation Sans", 20);
  // The factors are always 1: kerned advances, whatever the caller asks.
  const float used = text->AddPathText(*run, "AV", 0, font, 3, 0);
  TGPFontFamily family(u"Liberation Sans");
  const TGPFont gpFont(&family, 20, 0, UnitPixel);
  EXPECT_NEAR(used, TGPKerningText().MeasureText(U"AV", &gpFont, 1, 1), 1e-3);
  EXPECT_NEAR(run->Bounds().Y + run->Bounds().Height, 100, 0.05) << "A and V stand on the guide";
  // The next run continues where the first one ended.
  text->AddPathText(*second, "AV", used, font, 1, 1);
  // Both runs hold the same letters, so their side bearings cancel and the left edges differ by
  // exactly the first run's advance.
  EXPECT_NEAR(second->Bounds().X - run->Bounds().X, used, 0.05);
  // At the end of the guide nothing fits.
  auto none = Gdip().CreatePath();
  // The start offset is the full length of 200, so the run returns no advance and its path stays
  // empty.
  EXPECT_EQ(text->AddPathText(*none, "AV", Gdip().GetPathLength(*line), font, 1, 1), 0);
  EXPECT_EQ(none->Bounds().Width, 0);
}

}  // namespace
}  // namespace qb
