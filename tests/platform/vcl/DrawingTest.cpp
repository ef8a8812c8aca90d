// Drawing graphics onto canvases: a stretched bitmap, a key-coloured bitmap,
// a PNG with alpha and icons give the pixels spelled out here; the canvas's
// own operations (fills, frames, lines, pixels, clipping, copying) too.
#include <gtest/gtest.h>

#include <cstring>

#include "CorpusTable.h"
#include "platform/vcl/AlphaBlit.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/PngImage.h"

namespace qb::test {
namespace {

// A 24-bit bitmap filled with one colour.
std::unique_ptr<TBitmap> Filled(int w, int h, TColor colour) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  b->Canvas().Brush().SetColor(colour);
  b->Canvas().FillRect(Rect(0, 0, w, h));
  return b;
}

// The RGB colour (as TColor) of a pixel of a 24-bit bitmap, read from its rows.
TColor At(TBitmap& b, int x, int y) {
  // The step of 3 bytes per pixel holds for 24-bit bitmaps, so other formats must not be passed
  // in.
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  // Memory order is B, G, R while TColor keeps red in the low byte: the bytes 0, 0, 255 give
  // 0x0000FF, which is clRed.
  return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}

// Channels are compared one at a time, since a difference of 1 in blue would be 65536 between the
// whole colour values.
void Near(TColor actual, TColor expected, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    EXPECT_LE(std::abs(((actual >> shift) & 255) - ((expected >> shift) & 255)), tolerance)
        << std::hex << actual << " vs " << expected;
}

TEST(Drawing, StretchDrawOfABitmapRepeatsEachPixelIntoItsBlock) {
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetSize(2, 2);
  source.Canvas().SetPixels(0, 0, clRed);
  source.Canvas().SetPixels(1, 0, clLime);
  source.Canvas().SetPixels(0, 1, clBlue);
  source.Canvas().SetPixels(1, 1, clWhite);
  auto target = Filled(6, 6, clBlack);
  // Right and bottom are exclusive, so the target is 4 x 4 and each source pixel covers a 2 x 2
  // block. Target x = 3 takes source column (3 - 1) / 2 = 1; the outer ring must stay black.
  target->Canvas().StretchDraw(Rect(1, 1, 5, 5), source);
  const TColor expected[6][6] = {
      {clBlack, clBlack, clBlack, clBlack, clBlack, clBlack},
      {clBlack, clRed, clRed, clLime, clLime, clBlack},
      {clBlack, clRed, clRed, clLime, clLime, clBlack},
      {clBlack, clBlue, clBlue, clWhite, clWhite, clBlack},
      {clBlack, clBlue, clBlue, clWhite, clWhite, clBlack},
      {clBlack, clBlack, clBlack, clBlack, clBlack, clBlack},
  };
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(At(*target, x, y), expected[y][x]) << x << "," << y;
  // Draw places the picture at its own size.
  auto small = Filled(4, 4, clBlack);
  // The 2 x 2 picture placed at (2, 2) ends exactly in the corner of the 4 x 4 target.
  small->Canvas().Draw(2, 2, source);
  EXPECT_EQ(At(*small, 2, 2), clRed);
  EXPECT_EQ(At(*small, 3, 3), clWhite);
  EXPECT_EQ(At(*small, 1, 1), clBlack);
}

TEST(Drawing, ATransparentBitmapLeavesTheBackgroundWhereItsKeyColourShows) {
  // With a height of 1, pixel (0, 0) is also the bottom-left one, so fuchsia becomes the automatic
  // key and navy the visible colour.
  auto source = Filled(2, 1, clFuchsia);
  source->Canvas().SetPixels(1, 0, clNavy);
  source->SetTransparent(true);
  // Automatic mode: the bottom-left pixel is the key.
  EXPECT_EQ(source->TransparentColor(), clFuchsia);
  auto target = Filled(2, 1, clYellow);
  target->Canvas().Draw(0, 0, *source);
  EXPECT_EQ(At(*target, 0, 0), clYellow);
  EXPECT_EQ(At(*target, 1, 0), clNavy);
  // A fixed key colour.
  source->SetTransparentColor(clNavy);
  // Setting a colour also switches the mode from automatic to fixed; otherwise the bottom-left
  // pixel would still decide.
  EXPECT_EQ(source->TransparentMode(), tmFixed);
  auto second = Filled(2, 1, clYellow);
  second->Canvas().Draw(0, 0, *source);
  // The roles have swapped: fuchsia is now painted and the navy pixel lets the yellow through.
  EXPECT_EQ(At(*second, 0, 0), clFuchsia);
  EXPECT_EQ(At(*second, 1, 0), clYellow);
  // A key that a 5-5-5 bitmap can only hold approximately still matches.
  source->SetPixelFormat(pf15bit);
  // Gray has 128 in each channel. In 5 bits that is level 16, which widens to about 132, so
  // comparing the stored pixel with the unrounded key would find no match.
  source->Canvas().SetPixels(1, 0, clGray);
  source->SetTransparentColor(clGray);
  auto third = Filled(2, 1, clYellow);
  third->Canvas().Draw(0, 0, *source);
  EXPECT_EQ(At(*third, 1, 0), clYellow);
  // The tolerance for rounding must not go so far that the fuchsia pixel is dropped as well.
  EXPECT_NE(At(*third, 0, 0), clYellow);
}

TEST(Drawing, TheMaskedStretchShowsTheSourceWhereTheMaskIsBlack) {
  auto source = Filled(2, 1, clRed);
  source->Canvas().SetPixels(1, 0, clBlue);
  TBitmap mask(2, 1);
  mask.SetMonochrome(true);
  // Monochrome rows store the leftmost pixel in the highest bit, so 0x80 sets pixel 0 and clears
  // pixel 1.
  mask.ScanLine(0)[0] = 0x80;  // pixel 0 white (transparent), pixel 1 black
  auto target = Filled(4, 1, clLime);
  // Source and mask are both 2 pixels wide and are stretched together to 4, so each mask pixel
  // decides two target pixels: 0 and 1 keep the lime, 2 and 3 take the blue.
  ASSERT_TRUE(TransparentStretchBlt(target->Canvas().Handle(), 0, 0, 4, 1, source->Canvas().Handle(), 0, 0, 2, 1,
                                    mask.Canvas().Handle(), 0, 0));
  EXPECT_EQ(At(*target, 0, 0), clLime);
  EXPECT_EQ(At(*target, 1, 0), clLime);
  EXPECT_EQ(At(*target, 2, 0), clBlue);
  EXPECT_EQ(At(*target, 3, 0), clBlue);
}

TEST(Drawing, APngWithAlphaBlendsOntoTheCanvas) {
  TPngImage png;
  png.CreateBlank(COLOR_RGBALPHA, 8, 3, 1);
  const uint8_t colours[3][3] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}};  // B,G,R: red, blue, green
  const uint8_t alpha[3] = {255, 128, 0};
  for (int x = 0; x < 3; ++x) {
    std::memcpy(png.Scanline(0) + 3 * x, colours[x], 3);
    png.AlphaScanline(0)[x] = alpha[x];
  }
  // Alpha 128 is neither clear nor opaque, which makes the transparency partial rather than on or
  // off.
  EXPECT_EQ(png.TransparencyMode(), ptmPartial);
  auto target = Filled(3, 1, clWhite);
  target->Canvas().Draw(0, 0, png);
  EXPECT_EQ(At(*target, 0, 0), clRed);
  // Red and green are 0 in the source, so they keep 255 * (255 - 128) / 255 = 127 of the white,
  // while blue stays 255. The tolerance allows for rounding in the blend.
  Near(At(*target, 1, 0), static_cast<TColor>(0xFF7F7F), 1);  // blue at half over white
  EXPECT_EQ(At(*target, 2, 0), clWhite);
}

TEST(Drawing, AnIconShowsItsPixelsAndKeepsTheBackgroundWhereTransparent) {
  TBitmap source;
  source.SetPixelFormat(pf32bit);
  source.SetSize(2, 1);
  uint8_t* row = source.ScanLine(0);
  const uint8_t pixels[8] = {0, 255, 0, 255, /* transparent: */ 255, 0, 0, 0};
  std::memcpy(row, pixels, 8);
  // This marks the fourth byte of each pixel as alpha before the icon takes the bitmap over.
  source.SetAlphaFormat(afDefined);
  TIcon icon;
  icon.Assign(source);
  auto target = Filled(2, 1, clRed);
  target->Canvas().Draw(0, 0, icon);
  EXPECT_EQ(At(*target, 0, 0), clLime);
  EXPECT_EQ(At(*target, 1, 0), clRed);

  // The corpus is asked for after the checks on the icon built in memory, which do not depend on
  // it.
  QB_REQUIRE_CORPUS(dir, "ico/image-rs");
  TIcon masked;
  LoadGraphic(dir / "bmp-24bpp-mask.ico", masked);
  auto page = Filled(32, 32, clLime);
  page->Canvas().Draw(0, 0, masked);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint32_t c = masked.Image().PixelARGB(x, y);
      // The expected colour is either the background or the icon pixel with no blending, which
      // suits a 24-bit entry whose mask makes pixels fully clear or fully opaque. Red and blue
      // swap places: 0xFF102030 becomes 0x302010.
      const TColor shown = (c >> 24) == 0 ? clLime : static_cast<TColor>(((c & 255) << 16) | (c & 0xFF00) | ((c >> 16) & 255));
      // ASSERT stops at the first wrong pixel instead of reporting up to 1024 of them.
      ASSERT_EQ(At(*page, x, y), shown) << x << "," << y;
    }
}

TEST(Canvas, FillsFramesLinesAndPixels) {
  auto b = Filled(8, 8, clWhite);
  TCanvas& c = b->Canvas();
  c.Brush().SetColor(clBlue);
  c.Pen().SetColor(clRed);
  c.Rectangle(1, 1, 7, 7);
  EXPECT_EQ(At(*b, 1, 1), clRed);   // frame
  EXPECT_EQ(At(*b, 6, 6), clRed);
  EXPECT_EQ(At(*b, 3, 3), clBlue);  // inside
  EXPECT_EQ(At(*b, 7, 7), clWhite); // right and bottom edges excluded
  c.Pen().SetColor(clBlack);
  c.MoveTo(0, 0);
  c.LineTo(3, 0);
  EXPECT_EQ(At(*b, 2, 0), clBlack);
  EXPECT_EQ(At(*b, 3, 0), clWhite);  // the end point is not drawn
  // The pen still moves to the end point, so a following LineTo would begin by drawing it.
  EXPECT_EQ(c.PenPos(), (TPoint{3, 0}));
  EXPECT_EQ(c.Pixels(3, 3), clBlue);
  EXPECT_EQ(c.ClipRect(), Rect(0, 0, 8, 8));
  // Copying with an inverting raster operation.
  auto d = Filled(2, 2, clBlack);
  d->Canvas().SetCopyMode(cmNotSrcCopy);
  // The copied square lies inside the frame, where the bitmap is plain blue; inverting 0xFF0000
  // gives 0x00FFFF.
  d->Canvas().CopyRect(Rect(0, 0, 2, 2), c, Rect(2, 2, 4, 4));
  EXPECT_EQ(At(*d, 0, 0), static_cast<TColor>(0x00FFFF));  // not blue
  // Lines from and to the ends of the int range draw their visible part.
  c.MoveTo(INT32_MIN, 5);
  // The distance between these ends is 2^32 - 1, which does not fit a 32-bit int, so the visible
  // part is lost if the length is computed in that type.
  c.LineTo(INT32_MAX, 5);
  EXPECT_EQ(At(*b, 0, 5), clBlack);
  EXPECT_EQ(At(*b, 7, 5), clBlack);
  c.MoveTo(INT32_MIN, INT32_MIN);
  // The diagonal runs through points with equal x and y, so it crosses the bitmap from corner to
  // corner and blackens (3, 3) too.
  c.LineTo(INT32_MAX, INT32_MAX);
  EXPECT_EQ(At(*b, 4, 4), clBlack);
  // So do frames.
  c.Pen().SetColor(clRed);
  c.Rectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  // Corners given in reverse order have to be accepted as well.
  c.Rectangle(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  // The diagonal had turned this pixel black, so blue shows that the huge rectangle was filled
  // with the brush while its red frame fell outside the bitmap.
  EXPECT_EQ(At(*b, 3, 3), clBlue);
}

TEST(Canvas, FontSizeAndHeightFollowThePixelsPerInch) {
  TFont font;
  EXPECT_EQ(font.Size(), 8);
  // Height is the negated size scaled from points to pixels: 8 * 96 / 72 is 10.67, rounded to 11.
  EXPECT_EQ(font.Height(), -11);
  font.SetSize(12);
  EXPECT_EQ(font.Height(), -16);
  font.SetPixelsPerInch(144);
  // Changing the resolution keeps the pixel height and recomputes the size: 16 * 72 / 144 = 8.
  EXPECT_EQ(font.Size(), 8);
  font.SetStyle({fsBold, fsItalic});
  const gdi::LOGFONTW lf = font.LogFont();
  EXPECT_EQ(lf.lfWeight, gdi::FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(gdi::FaceNameOf(lf), "Tahoma");
  EXPECT_NE(font.Handle(), nullptr);
}

TEST(Canvas, AClassOfCanvasIsRecognisedThroughItsParentChain) {
  class TTestCanvas : public TCanvas {
  public:
    static TCanvasClass StaticClass() noexcept {
      // Classes are compared by the address of this object, so there must be one per class; the
      // static local provides that, and the second argument links it to its parent.
      static const TCanvasClassInfo info("TTestCanvas", TCanvas::StaticClass());
      return &info;
    }
    TCanvasClass ClassType() const noexcept override { return StaticClass(); }
  };
  TTestCanvas test;
  TCanvas plain;
  // Going through a base reference makes the checks depend on the virtual ClassType, not on the
  // static type.
  const TCanvas& asBase = test;
  EXPECT_EQ(asBase.ClassType(), TTestCanvas::StaticClass());
  EXPECT_TRUE(asBase.ClassType()->InheritsFrom(TCanvas::StaticClass()));
  // The chain is followed towards the parent, so a plain canvas is not taken for the derived
  // class.
  EXPECT_FALSE(plain.ClassType()->InheritsFrom(TTestCanvas::StaticClass()));
  EXPECT_EQ(asBase.ClassType()->ClassName(), "TTestCanvas");
}

}  // namespace
}  // namespace qb::test
