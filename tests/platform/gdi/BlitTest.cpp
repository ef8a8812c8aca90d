// Blits on small bitmaps whose expected pixels are spelled out: stretch
// modes, raster operations, mirroring, mono conversions, row order.
#include "GdiTestUtil.h"

namespace qb::gdi::test {
namespace {

// Four different colours make a swapped axis or a flipped row visible. Each source pixel fills a
// 2x2 block, hence x / 2 and y / 2 in the expected value.
TEST(GdiStretch, ColorOnColorEnlargesByReplicatingPixels) {
  Dib src(2, -2, 32), dst(4, -4, 32);
  src.Set32(0, 0, 0x00FF0000);
  src.Set32(1, 0, 0x0000FF00);
  src.Set32(0, 1, 0x000000FF);
  src.Set32(1, 1, 0x00FFFFFF);
  SetStretchBltMode(dst.DC(), COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(dst.DC(), 0, 0, 4, 4, src.DC(), 0, 0, 2, 2, SRCCOPY));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Get32(x, y), src.Get32(x / 2, y / 2)) << x << "," << y;
}

TEST(GdiStretch, HalftoneAveragesTheCoveredArea) {
  // 4x4 -> 2x2: every destination pixel is the mean of a 2x2 block.
  Dib src(4, -4, 32), dst(2, -2, 32);
  // Each 2x2 quarter is a case of its own: one red pixel among black, a uniform colour that must
  // come back unchanged, one blue pixel among black, and one grey of 0x64 = 100 among black.
  const uint32_t block[4][4] = {{0x000000, 0x000000, 0x102030, 0x102030},
                                {0x000000, 0xFF0000, 0x102030, 0x102030},
                                {0x0000FF, 0x000000, 0x646464, 0x000000},
                                {0x000000, 0x000000, 0x000000, 0x000000}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.Set32(x, y, block[y][x]);
  SetStretchBltMode(dst.DC(), HALFTONE);
  ASSERT_TRUE(StretchBlt(dst.DC(), 0, 0, 2, 2, src.DC(), 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(dst.Get32(0, 0), 0x00400000u);  // 255 / 4 = 63.75 -> 64
  EXPECT_EQ(dst.Get32(1, 0), 0x00102030u);
  EXPECT_EQ(dst.Get32(0, 1), 0x00000040u);
  EXPECT_EQ(dst.Get32(1, 1), 0x00191919u);  // 100 / 4 = 25
}

TEST(GdiStretch, HalftoneWeighsPartlyCoveredPixels) {
  // 3 -> 2 columns: each destination pixel covers 1.5 source pixels.
  Dib src(3, -1, 24), dst(2, -1, 24);
  // The values sit in the lowest byte, and the weighted sums 45 and 225 divide evenly by 1.5, so
  // neither result depends on rounding.
  src.Set24(0, 0, 0);
  src.Set24(1, 0, 90);
  src.Set24(2, 0, 180);
  SetStretchBltMode(dst.DC(), HALFTONE);
  ASSERT_TRUE(StretchBlt(dst.DC(), 0, 0, 2, 1, src.DC(), 0, 0, 3, 1, SRCCOPY));
  EXPECT_EQ(dst.Get24(0, 0), 30u);   // (0 + 90 / 2) / 1.5
  EXPECT_EQ(dst.Get24(1, 0), 150u);  // (90 / 2 + 180) / 1.5
}

TEST(GdiStretch, OneAxisStretchesLeaveTheOtherAxisExact) {
  // 2 x 4 -> 2 x 2 (rows averaged, columns copied) and 4 x 1 -> 2 x 1 mirrored.
  Dib tall(2, -4, 24), half(2, -2, 24);
  for (int y = 0; y < 4; ++y) {
    // Column 0 uses the lowest byte and column 1 the highest, so any averaging across columns
    // would put a value in a byte where none belongs.
    tall.Set24(0, y, 40u * y);
    tall.Set24(1, y, 0x010000u * (10 + y));
  }
  SetStretchBltMode(half.DC(), HALFTONE);
  ASSERT_TRUE(StretchBlt(half.DC(), 0, 0, 2, 2, tall.DC(), 0, 0, 2, 4, SRCCOPY));
  EXPECT_EQ(half.Get24(0, 0), 20u);   // (0 + 40) / 2
  EXPECT_EQ(half.Get24(0, 1), 100u);  // (80 + 120) / 2
  EXPECT_EQ(half.Get24(1, 1), 0x0D0000u);  // (12 + 13) / 2 = 12.5 -> 13
  Dib wide(4, -1, 1, kBlackWhite), narrow(2, -1, 1, kBlackWhite);
  const int bits[4] = {1, 1, 0, 1};
  for (int x = 0; x < 4; ++x) wide.SetBit(x, 0, bits[x]);
  SetStretchBltMode(narrow.DC(), BLACKONWHITE);
  // Start 2 with width -2 covers columns 0 and 1. Unmirrored, the pairs would give 1 AND 1 = 1 and
  // 0 AND 1 = 0; mirroring swaps these two results.
  ASSERT_TRUE(StretchBlt(narrow.DC(), 2, 0, -2, 1, wide.DC(), 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(narrow.Bit(0, 0), 0);  // the right pair (0 AND 1), mirrored to the left
  EXPECT_EQ(narrow.Bit(1, 0), 1);
}

TEST(GdiStretch, BlackOnWhiteKeepsBlackWhenShrinkingMono) {
  // Black, white, white, white -> two pixels; AND keeps the black line.
  Dib src(4, -1, 1, kBlackWhite), andDst(2, -1, 1, kBlackWhite), nearDst(2, -1, 1, kBlackWhite);
  const int bits[4] = {0, 1, 1, 1};
  for (int x = 0; x < 4; ++x) src.SetBit(x, 0, bits[x]);
  SetStretchBltMode(andDst.DC(), BLACKONWHITE);
  // The nearest mode samples pixel centres: the first destination pixel reads column (2 * 0 + 1) *
  // 4 / (2 * 2) = 1, which is white, so the black pixel in column 0 is lost.
  SetStretchBltMode(nearDst.DC(), COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(andDst.DC(), 0, 0, 2, 1, src.DC(), 0, 0, 4, 1, SRCCOPY));
  ASSERT_TRUE(StretchBlt(nearDst.DC(), 0, 0, 2, 1, src.DC(), 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(andDst.Bit(0, 0), 0);
  EXPECT_EQ(andDst.Bit(1, 0), 1);
  EXPECT_EQ(nearDst.Bit(0, 0), 1);  // the nearest pixel of the first pair is the white one
}

TEST(GdiStretch, NegativeWidthsMirrorWhenTheSignsDiffer) {
  Dib src(3, -1, 24), mirrored(3, -1, 24), plain(3, -1, 24);
  for (int x = 0; x < 3; ++x) src.Set24(x, 0, 10u * (x + 1));
  SetStretchBltMode(mirrored.DC(), COLORONCOLOR);
  // Destination x = 3 with width -3 covers columns 0..2, right to left.
  ASSERT_TRUE(StretchBlt(mirrored.DC(), 3, 0, -3, 1, src.DC(), 0, 0, 3, 1, SRCCOPY));
  ASSERT_TRUE(StretchBlt(plain.DC(), 3, 0, -3, 1, src.DC(), 3, 0, -3, 1, SRCCOPY));
  // Both calls cover columns 0 to 2 on each side. Only the first has differing signs and reverses
  // the order; in the second the two negative widths cancel out.
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(mirrored.Get24(x, 0), 10u * (3 - x));
    EXPECT_EQ(plain.Get24(x, 0), 10u * (x + 1));
  }
}

TEST(GdiRasterOps, CombineSourcePatternAndDestinationAsWin32Defines) {
  // In the top byte alone, S = 0xCC, D = 0xF0 and P = 0x5A run through all eight combinations of a
  // source, destination and pattern bit, so a wrong operation can't match by luck. M trims the
  // complements to the 24 bits a pixel stores: ~S & M is 0x33CC55.
  const uint32_t S = 0xCC33AA, D = 0xF0F00F, P = 0x5A5A5A, M = 0xFFFFFF;
  struct Case {
    DWORD rop;
    uint32_t expected;
  } cases[] = {
      {SRCCOPY, S},           {NOTSRCCOPY, ~S & M},     {SRCAND, S & D},        {SRCINVERT, S ^ D},
      {SRCPAINT, S | D},      {MERGEPAINT, (~S | D) & M}, {SRCERASE, S & ~D & M}, {NOTSRCERASE, ~(S | D) & M},
      {PATCOPY, P},           {PATINVERT, P ^ D},       {MERGECOPY, P & S},     {DSTINVERT, ~D & M},
      {BLACKNESS, 0},         {WHITENESS, M},
  };
  for (const Case& c : cases) {
    // New bitmaps for each case, because a raster operation overwrites the destination that the
    // next one needs as D.
    Dib src(1, -1, 24), dst(1, -1, 24);
    src.Set24(0, 0, S);
    dst.Set24(0, 0, D);
    // With three equal channels the pattern is 0x5A5A5A both as a COLORREF, which has red lowest,
    // and as a stored pixel, which has blue lowest.
    HBRUSH brush = CreateSolidBrush(RGB(0x5A, 0x5A, 0x5A));
    HGDIOBJ old = SelectObject(dst.DC(), brush);
    EXPECT_TRUE(BitBlt(dst.DC(), 0, 0, 1, 1, src.DC(), 0, 0, c.rop));
    EXPECT_EQ(dst.Get24(0, 0), c.expected) << std::hex << c.rop;
    SelectObject(dst.DC(), old);
    DeleteObject(brush);
  }
}

TEST(GdiRasterOps, ThirtyTwoBitCopiesKeepTheAlphaByte) {
  Dib src(1, -1, 32), dst(1, -1, 32), from24(1, -1, 24);
  src.Set32(0, 0, 0x80402010);
  ASSERT_TRUE(BitBlt(dst.DC(), 0, 0, 1, 1, src.DC(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst.Get32(0, 0), 0x80402010u);
  // The destination still holds alpha 0x80 from the first copy, so the 0 expected below shows that
  // the byte is written and not just left alone.
  from24.Set24(0, 0, 0x112233);
  ASSERT_TRUE(BitBlt(dst.DC(), 0, 0, 1, 1, from24.DC(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst.Get32(0, 0), 0x00112233u);  // no alpha in the source: 0
}

TEST(GdiMono, ColourToMonoMakesTheSourceBackgroundWhite) {
  Dib src(3, -1, 32), mask(3, -1, 1, kBlackWhite);
  src.Set32(0, 0, 0x00FF0000);  // red
  src.Set32(1, 0, 0x000000FF);  // blue
  src.Set32(2, 0, 0x80FF0000);  // red with an alpha byte: compared as RGB
  // The colour that turns white is taken from the source DC, not the mask's. Pixels equal to it
  // become 1 and the others 0.
  SetBkColor(src.DC(), RGB(255, 0, 0));
  ASSERT_TRUE(BitBlt(mask.DC(), 0, 0, 3, 1, src.DC(), 0, 0, SRCCOPY));
  EXPECT_EQ(mask.Bit(0, 0), 1);
  EXPECT_EQ(mask.Bit(1, 0), 0);
  EXPECT_EQ(mask.Bit(2, 0), 1);
}

TEST(GdiMono, TheBackgroundIsComparedAsTheSourceStoresIt) {
  // A 5-5-5 source holds grey 128 as 16 of 31 (which reads back as 132); an
  // 8-bit source has no entry for pure red and holds its nearest one.
  struct Case {
    int bpp;
    std::vector<RGBQUAD> colors;
  } cases[] = {{16, {}}, {8, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0, 0, 200, 0}, RGBQUAD{255, 0, 0, 0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    Dib src(2, -1, c.bpp, c.colors), mask(2, -1, 1, kBlackWhite);
    const COLORREF key = c.bpp == 16 ? RGB(128, 128, 128) : RGB(255, 0, 0);
    // SetPixel stores the closest colour the format has. In the 8-bit case that is entry 1, red
    // 200, at a distance of 55 from the key; blue is held exactly in both formats.
    SetPixel(src.DC(), 0, 0, key);
    SetPixel(src.DC(), 1, 0, RGB(0, 0, 255));
    // The pixel reads back as 132 or 200 while the key is 128 or 255, so comparing these directly
    // would find no match. The key has to go through the same conversion as the pixel.
    SetBkColor(src.DC(), key);
    ASSERT_TRUE(BitBlt(mask.DC(), 0, 0, 2, 1, src.DC(), 0, 0, SRCCOPY));
    EXPECT_EQ(mask.Bit(0, 0), 1);
    EXPECT_EQ(mask.Bit(1, 0), 0);
  }
}

TEST(GdiMono, MonochromeDeviceBitmapTakesTheDestinationTextAndBackgroundColours) {
  // A device-dependent 1-bit bitmap has no colours of its own: 0 bits paint
  // in the destination's text colour, 1 bits in its background colour.
  const BYTE row[2] = {0x40, 0};  // bits: 0 1
  // Rows passed to CreateBitmap are WORD-aligned, so two 1-bit pixels take two bytes, with the
  // leftmost pixel in the highest bit.
  HBITMAP mono = CreateBitmap(2, 1, 1, 1, row);
  HDC monoDC = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(monoDC, mono);
  Dib dst(2, -1, 24);
  // Here the colours come from the destination DC, the reverse of a colour-to-mono copy, which
  // looks at the source's background.
  SetTextColor(dst.DC(), RGB(0, 255, 0));
  SetBkColor(dst.DC(), RGB(255, 255, 0));
  ASSERT_TRUE(BitBlt(dst.DC(), 0, 0, 2, 1, monoDC, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.Get24(0, 0), 0x00FF00u);
  EXPECT_EQ(dst.Get24(1, 0), 0xFFFF00u);
  // A bitmap can't be deleted while it is selected, so the old one goes back first.
  SelectObject(monoDC, old);
  DeleteDC(monoDC);
  DeleteObject(mono);
}

TEST(GdiMono, OneBitDibSectionsDrawInTheirOwnColourTable) {
  // Whatever the destination's text and background colours, a 1-bit DIB
  // section shows its table: white-first, coloured and black-white tables,
  // copied and stretched.
  struct Case {
    const char* name;
    std::vector<RGBQUAD> table;
    uint32_t zero, one;
  };
  // RGBQUAD lists blue first, while the expected values are 0xRRGGBB: {50, 100, 0} is blue 0x32
  // and green 0x64, thus 0x006432.
  const Case cases[] = {
      {"white first", {RGBQUAD{255, 255, 255, 0}, RGBQUAD{0, 0, 0, 0}}, 0xFFFFFF, 0x000000},
      {"coloured", {RGBQUAD{0, 0, 200, 0}, RGBQUAD{50, 100, 0, 0}}, 0xC80000, 0x006432},
      {"black white", kBlackWhite, 0x000000, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    // Scale 1 is a same-size copy and scale 2 a real stretch; both must take their colours from
    // the table.
    for (int scale : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << " x" << scale);
      Dib src(2, -1, 1, c.table), dst(2 * scale, -1, 24);
      src.SetBit(0, 0, 0);
      src.SetBit(1, 0, 1);
      // Green and yellow appear in none of the tables, so a pixel painted in the DC's colours
      // can't pass for a table colour.
      SetTextColor(dst.DC(), RGB(0, 255, 0));
      SetBkColor(dst.DC(), RGB(255, 255, 0));
      ASSERT_TRUE(StretchBlt(dst.DC(), 0, 0, 2 * scale, 1, src.DC(), 0, 0, 2, 1, SRCCOPY));
      EXPECT_EQ(dst.Get24(0, 0), c.zero);
      EXPECT_EQ(dst.Get24(2 * scale - 1, 0), c.one);
    }
  }
}

TEST(GdiMono, MaskedDrawingKeepsTheBackgroundWhereTheMaskIsWhite) {
  // The XOR / AND / XOR sequence of transparent drawing.
  Dib picture(2, -1, 24), mask(2, -1, 1, kBlackWhite), canvas(2, -1, 24);
  picture.Set24(0, 0, 0x123456);
  picture.Set24(1, 0, 0x654321);
  mask.SetBit(0, 0, 1);  // transparent
  mask.SetBit(1, 0, 0);  // opaque
  canvas.Set24(0, 0, 0xA0A0A0);
  canvas.Set24(1, 0, 0xA0A0A0);
  // Under white the two XORs cancel: 0xA0A0A0 becomes 0xB294F6, the AND keeps it, and the second
  // XOR brings 0xA0A0A0 back. Under black the AND clears the pixel to 0, and the second XOR leaves
  // the picture's 0x654321. The order of the three calls matters.
  BitBlt(canvas.DC(), 0, 0, 2, 1, picture.DC(), 0, 0, SRCINVERT);
  BitBlt(canvas.DC(), 0, 0, 2, 1, mask.DC(), 0, 0, SRCAND);
  BitBlt(canvas.DC(), 0, 0, 2, 1, picture.DC(), 0, 0, SRCINVERT);
  EXPECT_EQ(canvas.Get24(0, 0), 0xA0A0A0u);
  EXPECT_EQ(canvas.Get24(1, 0), 0x654321u);
}

TEST(GdiRows, BottomUpStorageShowsItsFirstRowAtTheBottom) {
  Dib bottomUp(1, 2, 24), topDown(1, -2, 24);
  uint8_t* mem = bottomUp.Bits();
  // Stored bytes run blue, green, red, so 0xFF in the third byte is red and in the first byte
  // blue.
  mem[0] = 0x00, mem[1] = 0x00, mem[2] = 0xFF;                           // stored row 0: red
  mem[bottomUp.Stride()] = 0xFF, mem[bottomUp.Stride() + 1] = 0, mem[bottomUp.Stride() + 2] = 0;  // row 1: blue
  ASSERT_TRUE(BitBlt(topDown.DC(), 0, 0, 1, 2, bottomUp.DC(), 0, 0, SRCCOPY));
  EXPECT_EQ(topDown.Bits()[0], 0xFF);  // top row: blue
  EXPECT_EQ(topDown.Bits()[topDown.Stride() + 2], 0xFF);  // bottom row: red
  // GetPixel counts y from the top of the picture whatever the storage order, so y = 0 is the row
  // stored last.
  EXPECT_EQ(GetPixel(bottomUp.DC(), 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(bottomUp.DC(), 0, 1), RGB(255, 0, 0));
}

TEST(GdiRows, StretchDIBitsCountsSourceRowsFromTheBottomOfABottomUpDIB) {
  // A 1x3 bottom-up DIB: stored rows (bottom first) 10, 20, 30.
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 1, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // A 24-bit pixel takes 3 bytes and rows are padded to 4, so the three rows start at bytes 0, 4
  // and 8.
  uint8_t bits[12] = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0};
  // The call below answers 3, the number of rows in the DIB, although it draws just one of them.
  Dib dst(1, -1, 24);
  // Source y = 0, height 1: the bottom row.
  EXPECT_EQ(StretchDIBits(dst.DC(), 0, 0, 1, 1, 0, 0, 1, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY), 3);
  EXPECT_EQ(dst.Get24(0, 0), 10u);
  // Source y = 2 is the third row from the bottom, which a bottom-up DIB stores last: 30.
  StretchDIBits(dst.DC(), 0, 0, 1, 1, 0, 2, 1, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(dst.Get24(0, 0), 30u);
}

TEST(GdiPalette, IndexedSourcesDrawThroughTheirColourTable) {
  // With blue first in RGBQUAD, entry 1 is red and entry 2 blue. The pixels below are set as
  // indices into this table.
  std::vector<RGBQUAD> table = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0, 0, 255, 0}, RGBQUAD{255, 0, 0, 0}};
  Dib src(2, -1, 8, table), dst(2, -1, 24);
  src.Row(0)[0] = 1;
  src.Row(0)[1] = 2;
  ASSERT_TRUE(BitBlt(dst.DC(), 0, 0, 2, 1, src.DC(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst.Get24(0, 0), 0xFF0000u);
  EXPECT_EQ(dst.Get24(1, 0), 0x0000FFu);
  RGBQUAD green{0, 255, 0, 0};
  // Only the table entry changes, not the stored index 1, so the next blit must show green without
  // the source pixels being rewritten.
  EXPECT_EQ(SetDIBColorTable(src.DC(), 1, 1, &green), 1u);
  RGBQUAD read[3];
  EXPECT_EQ(GetDIBColorTable(src.DC(), 0, 3, read), 3u);
  EXPECT_EQ(read[1].rgbGreen, 255);
  BitBlt(dst.DC(), 0, 0, 2, 1, src.DC(), 0, 0, SRCCOPY);
  EXPECT_EQ(dst.Get24(0, 0), 0x00FF00u);
  // Writing colours into an indexed bitmap picks the nearest entry.
  ASSERT_TRUE(BitBlt(src.DC(), 0, 0, 2, 1, dst.DC(), 0, 0, SRCCOPY));
  // Green and blue are both in the changed table, as entries 1 and 2, so the copy back finds exact
  // matches and gives the original indices.
  EXPECT_EQ(src.Row(0)[0], 1);
  EXPECT_EQ(src.Row(0)[1], 2);
}

TEST(GdiPalette, FourBitPixelsUseHighNibbleFirst) {
  std::vector<RGBQUAD> table(16, RGBQUAD{0, 0, 0, 0});
  table[3] = RGBQUAD{3, 3, 3, 0};
  table[12] = RGBQUAD{12, 12, 12, 0};
  Dib src(2, -1, 4, table), dst(2, -1, 24);
  // The left pixel is the high nibble, 3, and the right one the low nibble, 0xC = 12. All other
  // entries are black, so a wrong index would read as 0.
  src.Row(0)[0] = 0x3C;
  BitBlt(dst.DC(), 0, 0, 2, 1, src.DC(), 0, 0, SRCCOPY);
  EXPECT_EQ(dst.Get24(0, 0), 0x030303u);
  EXPECT_EQ(dst.Get24(1, 0), 0x0C0C0Cu);
}

TEST(GdiBlit, ABitmapBlitOntoItselfReadsTheOriginalPixels) {
  Dib b(3, -1, 24);
  for (int x = 0; x < 3; ++x) b.Set24(x, 0, 1u + x);
  // Columns 0 and 1 move onto 1 and 2, overlapping at column 1. A left-to-right copy in place
  // would read its own output there and give 1, 1, 1, not 1, 1, 2.
  ASSERT_TRUE(BitBlt(b.DC(), 1, 0, 2, 1, b.DC(), 0, 0, SRCCOPY));
  EXPECT_EQ(b.Get24(0, 0), 1u);
  EXPECT_EQ(b.Get24(1, 0), 1u);
  EXPECT_EQ(b.Get24(2, 0), 2u);
}

TEST(GdiBlit, SourceOutsideTheBitmapLeavesTheDestination) {
  Dib src(2, -1, 24), dst(4, -1, 24);
  src.Set24(0, 0, 7);
  src.Set24(1, 0, 8);
  // The filler is not 0, so a blit that painted black for missing source pixels would be noticed.
  for (int x = 0; x < 4; ++x) dst.Set24(x, 0, 99);
  // Destination column x reads source column x - 1, that is -1, 0, 1 and 2. The first and last are
  // outside the source, so columns 0 and 3 keep 99.
  ASSERT_TRUE(BitBlt(dst.DC(), 0, 0, 4, 1, src.DC(), -1, 0, SRCCOPY));
  EXPECT_EQ(dst.Get24(0, 0), 99u);
  EXPECT_EQ(dst.Get24(1, 0), 7u);
  EXPECT_EQ(dst.Get24(2, 0), 8u);
  EXPECT_EQ(dst.Get24(3, 0), 99u);
}

TEST(GdiBlit, ExtremeCoordinatesAreClippedOrRefused) {
  Dib src(2, -2, 24), dst(3, -3, 24);
  // The width of this rectangle, 2^32 - 1, doesn't fit in an int, so it has to be clipped before
  // any such subtraction is made in 32 bits.
  RECT huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  EXPECT_NE(FillRect(dst.DC(), &huge, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 0);
  EXPECT_EQ(dst.Get24(2, 2), 0xFFFFFFu);
  // Sums such as INT32_MAX + 1 and the negation of INT32_MIN overflow an int. Results in the loops
  // go unchecked because a call may either clip or refuse.
  const int values[] = {INT32_MIN, -(1 << 29), -1, 0, 1, 1 << 29, INT32_MAX};
  for (int mode : {COLORONCOLOR, HALFTONE, BLACKONWHITE}) {
    SetStretchBltMode(dst.DC(), mode);
    for (int a : values)
      for (int b : values) {
        StretchBlt(dst.DC(), a, 0, b, 3, src.DC(), 0, 0, 2, 2, SRCCOPY);
        StretchBlt(dst.DC(), 0, 0, 3, 3, src.DC(), a, 0, b, 2, SRCCOPY);
        BitBlt(dst.DC(), a, b, 3, 3, src.DC(), b, a, SRCCOPY);
      }
  }
  // Source rows of a bottom-up DIB are counted from its bottom.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  const uint8_t bits[16] = {};
  // Here a is the source row and b the source height, so finding the rectangle's top row from the
  // DIB height less a and b exceeds 32 bits at the extremes.
  for (int a : values)
    for (int b : values) StretchDIBits(dst.DC(), 0, 0, 3, 3, 0, a, 2, b, bits, &info, DIB_RGB_COLORS, SRCCOPY);
  SetViewportOrgEx(dst.DC(), INT32_MAX, INT32_MIN, nullptr);
  // Origin plus coordinate is about twice INT32_MAX in x and twice INT32_MIN in y. The pixel lies
  // far off the bitmap, which counts as clipped, so the answer is still TRUE.
  EXPECT_TRUE(BitBlt(dst.DC(), INT32_MAX, INT32_MIN, 1, 1, src.DC(), 0, 0, SRCCOPY));
}

}  // namespace
}  // namespace qb::gdi::test
