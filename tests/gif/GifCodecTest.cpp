// The GIF codec on small hand-made streams: LZW code widths, clear codes and
// the full table, interlace order, extension records, the error messages,
// the size limits and the documented edge cases of the model.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "gif/GifTestUtil.h"

namespace qb::test::gif {
namespace {

// ---------------------------------------------------------------- fixtures

// Packs (code, width) pairs least significant bit first.
std::vector<uint8_t> PackCodes(const std::vector<std::pair<int, int>>& codes) {
  // Fewer than 8 bits are pending in `acc` between codes, so even a 12-bit code fits the 32-bit
  // accumulator. {1,3}, {2,3}, {6,3} gives 1 | 2<<3 | 6<<6 = 0x191: byte 0x91 goes out and one bit
  // stays pending.
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc |= uint32_t(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  // The last byte is padded with zero bits; a total that is a multiple of eight adds no byte.
  if (bits > 0) out.push_back(uint8_t(acc));
  return out;
}

// A plain LZW encoder written from the format's description, independent of
// the codec's: widths grow when the next entry needs a wider code; with
// `clearWhenFull` false it keeps sending 12-bit codes once the table is full.
std::vector<std::pair<int, int>> ReferenceCodes(const std::vector<uint8_t>& px, int lzw, bool clearWhenFull) {
  // Codes below `clear` are the pixel values themselves, so each pixel must be less than 1 << lzw
  // or it would be sent as a control or table code.
  const int clear = 1 << lzw, end = clear + 1;
  // Maps (code of the string so far, next pixel) to the code of the longer string.
  std::map<std::pair<int, uint8_t>, int> table;
  int next = end + 1, width = lzw + 1;
  std::vector<std::pair<int, int>> codes = {{clear, width}};
  // `w` is the code of the longest string matched but not yet sent. `px` must not be empty. For
  // {1, 2, 1, 2} at lzw 2 the loop sends 1 and 2, making entries 6 = (1,2) and 7 = (2,1), then
  // finds (1,2) and leaves w = 6, so the codes are 4, 1, 2, 6, 5.
  int w = px[0];
  for (size_t i = 1; i < px.size(); ++i) {
    auto it = table.find({w, px[i]});
    if (it != table.end()) {
      w = it->second;
      continue;
    }
    codes.push_back({w, width});
    if (next < 4096) {
      table[{w, px[i]}] = next++;
      // The encoder is one entry ahead of the decoder, so it widens only once the entry just made
      // needs the extra bit. At width 3, making entry 7 gives next = 8 and keeps 3 bits; making
      // entry 8 gives next = 9 and switches to 4.
      if (next > (1 << width) && width < 12) ++width;
    } else if (clearWhenFull) {
      // The clear code still goes out at the old width, since the reader switches back only after
      // it has seen it. The pair that found the table full gets no entry; its last pixel starts
      // the first string of the new table.
      codes.push_back({clear, width});
      table.clear();
      next = end + 1;
      width = lzw + 1;
    }
    w = px[i];
  }
  // The string matched when the pixels ran out is still unsent here; for a single pixel it is the
  // only data code.
  codes.push_back({w, width});
  codes.push_back({end, width});
  return codes;
}

// The output sequence of `std::mt19937` for a seed is fixed by the C++ standard, and a plain
// modulo avoids the library-dependent results of the distribution classes, so a seed gives the
// same pixels everywhere. `colours` may be at most 256.
std::vector<uint8_t> Noise(size_t n, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(n);
  for (auto& p : px) p = uint8_t(rng() % colours);
  return px;
}

// Builds GIF streams byte by byte.
struct GifBytes {
  // Open to the tests, which append damaged or ready-made bytes behind the builder calls; those
  // return *this so that they chain.
  std::vector<uint8_t> b;

  GifBytes& Raw(std::initializer_list<int> v) {
    for (int x : v) b.push_back(uint8_t(x));
    return *this;
  }
  // Low byte first, as GIF stores its 16-bit fields: 300 becomes 0x2C, 0x01.
  GifBytes& Word(int v) { return Raw({v & 0xFF, v >> 8}); }
  // Signature and screen; a global table of 2^(sizeCode+1) grey entries when sizeCode >= 0.
  GifBytes& Header(int w, int h, int sizeCode = 1, const char* signature = "GIF89a") {
    // Copies six characters without looking at the length, so `signature` must have at least six.
    b.insert(b.end(), signature, signature + 6);
    // In the packed byte 0x80 announces the global table, 0x70 is a colour resolution of 8 bits
    // and the low three bits are the size code. Signature and screen take 13 bytes, so a global
    // table starts at offset 13.
    Word(w).Word(h).Raw({sizeCode >= 0 ? 0x80 | 0x70 | sizeCode : 0x70, 0, 0});
    if (sizeCode >= 0)
      for (int i = 0; i < (2 << sizeCode); ++i) Raw({i, i, i});
    return *this;
  }
  GifBytes& Blocks(const std::vector<uint8_t>& data) {
    // Sub-blocks carry a one-byte length, hence the limit of 255: 300 bytes become blocks of 255
    // and 45. Empty data writes just the closing zero.
    for (size_t pos = 0; pos < data.size(); pos += 255) {
      const size_t n = std::min<size_t>(255, data.size() - pos);
      b.push_back(uint8_t(n));
      b.insert(b.end(), data.begin() + pos, data.begin() + pos + n);
    }
    b.push_back(0);
    return *this;
  }
  GifBytes& Image(int left, int top, int w, int h, int packed, int lzw, const std::vector<uint8_t>& data) {
    // No local colour table is written, so `packed` must leave bit 0x80 clear; the tests pass 0 or
    // 0x40, the interlace flag.
    Raw({0x2C}).Word(left).Word(top).Word(w).Word(h).Raw({packed, lzw});
    return Blocks(data);
  }
  GifBytes& Gce(int disposal, bool transparent, int delay, int index) {
    // Disposal sits from bit 2 upwards and the transparency flag in bit 0. `index` is written even
    // when the flag is off, which lets a test check that it is then ignored.
    Raw({0x21, 0xF9, 4, (disposal << 2) | (transparent ? 1 : 0)}).Word(delay);
    return Raw({index, 0});
  }
  GifBytes& Trailer() { return Raw({0x3B}); }
};

// A one-image stream of the given pixels coded by the reference encoder.
std::vector<uint8_t> OneImage(int w, int h, const std::vector<uint8_t>& px, int lzw, bool interlaced = false) {
  GifBytes g;
  // Size code 7 gives 256 table entries, so every byte value has a colour. The reference encoder
  // does not reorder rows: for an interlaced image `px` must already be in the order the rows are
  // transmitted.
  g.Header(w, h, 7).Image(0, 0, w, h, interlaced ? 0x40 : 0, lzw, PackCodes(ReferenceCodes(px, lzw, true)));
  return g.Trailer().b;
}

std::unique_ptr<TGifImageDescriptor> ModelImage(int w, int h, int lzw, std::vector<uint8_t> px, bool interlaced) {
  auto d = std::make_unique<TGifImageDescriptor>();
  d->rWidth = w;
  d->rHeight = h;
  d->rLZWSize = lzw;
  d->rInterlaced = interlaced;
  // Taken from the dimensions and not from `px`, so a caller can build an image whose pixel list
  // is shorter than its count.
  d->rPixelCount = w * h;
  d->rPixelList = std::move(px);
  return d;
}

// ---------------------------------------------------------------- LZW

TEST(GifLzw, EncoderAgreesWithTheReferenceCodesAtEveryCodeSize) {
  // Noise fills the table, so the codes pass through every width up to 12
  // and the table is cleared when full. The codec's encoder clears at 4096
  // entries like the reference, so the bytes must be equal.
  for (int lzw : {2, 3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(lzw);
    const auto px = Noise(150 * 120, 1 << lzw, unsigned(lzw));
    const auto d = ModelImage(150, 120, lzw, px, false);
    EXPECT_EQ(GifEncodeLZW(*d), PackCodes(ReferenceCodes(px, lzw, true)));
    // A separate image with zeroed pixels receives the decoded data, so the comparison below does
    // not see the source image's own list.
    auto back = ModelImage(150, 120, lzw, std::vector<uint8_t>(px.size()), false);
    const auto data = GifEncodeLZW(*d);
    GifDecodeLZW(data.data(), data.size(), *back, 120);
    EXPECT_EQ(back->rPixelList, px);
  }
}

TEST(GifLzw, SmallCodeSizesRoundTrip) {
  // Code sizes below 2 and above 8 occur in real files.
  for (int lzw : {0, 1, 9, 11}) {
    SCOPED_TRACE(lzw);
    // Pixels are bytes, so the colours stop at 256 although code sizes 9 and 11 have 512 and 2048
    // root codes. Code size 0 leaves a single colour and all pixels are 0.
    const auto px = Noise(64 * 64, std::min(256, 1 << lzw), 7);
    const auto d = ModelImage(64, 64, lzw, px, false);
    const auto data = GifEncodeLZW(*d);
    // The 0xEE filling exposes pixels the decoder leaves unwritten. At code size 0 the expected
    // pixels are all 0, and a zeroed buffer would match without any decoding.
    auto back = ModelImage(64, 64, lzw, std::vector<uint8_t>(px.size(), 0xEE), false);
    GifDecodeLZW(data.data(), data.size(), *back, 64);
    EXPECT_EQ(back->rPixelList, px);
  }
}

TEST(GifLzw, DeferredClearKeepsReadingTwelveBitCodesWithoutNewEntries) {
  // Code size 8 leaves 4096 - 258 = 3838 free entries and each code sent takes one. Pairs seldom
  // repeat in 256-colour noise, so the table fills long before the 10,000 pixels end and thousands
  // of 12-bit codes follow.
  const auto px = Noise(100 * 100, 256, 3);
  const Loaded l = LoadBytes(GifBytes()
                                 .Header(100, 100, 7)
                                 .Image(0, 0, 100, 100, 0, 8, PackCodes(ReferenceCodes(px, 8, false)))
                                 .Trailer()
                                 .b);
  ASSERT_EQ(l.error, "");
  EXPECT_EQ(l.gif->GetImageDescriptor(0)->rPixelList, px);
}

std::vector<uint8_t> DecodeCodes(int w, int h, int lzw, const std::vector<std::pair<int, int>>& codes,
                                 std::string* error = nullptr) {
  // Goes through a whole load and not just the decoder, so tests see the same errors as a caller
  // of the codec. Size code 1 gives four colours, enough for the pixels 0 to 3 of a 2-bit stream.
  const Loaded l = LoadBytes(GifBytes().Header(w, h, 1).Image(0, 0, w, h, 0, lzw, PackCodes(codes)).Trailer().b);
  if (error) *error = l.error;
  // A failed load yields an empty list, which cannot equal the non-empty pixels a test expects, so
  // `error` may be left out where only pixels are compared.
  return l.error.empty() ? l.gif->GetImageDescriptor(0)->rPixelList : std::vector<uint8_t>();
}

TEST(GifLzw, ClearCodesResetTheTable) {
  // lzw 2: clear 4, end 5, first entry 6, width 3 until entry 7 is made.
  struct Case {
    const char* name;
    // Each code is given with its own width, so a case also fixes where the decoder has to change
    // widths.
    std::vector<std::pair<int, int>> codes;
    // The four pixels of a 2 x 2 image; those the codes do not reach are 0.
    std::vector<uint8_t> pixels;
  };
  // In "string being defined" code 6 arrives while entry 6 is being made: it stands for the
  // previous string plus that string's first pixel, 3,3. After a clear the same rule turns 3, 6
  // into 3, 3,3 and not the old entry's 1,2. In "pixels past the image" codes 2, 6 and 7 yield 1 +
  // 2 + 3 = 6 pixels, of which four are kept; the third code makes entry 7, so the end code is
  // read with 4 bits.
  const Case cases[] = {
      {"plain", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 3}}, {1, 2, 1, 2}},
      {"string being defined", {{4, 3}, {3, 3}, {6, 3}, {5, 3}}, {3, 3, 3, 0}},
      {"no leading clear", {{1, 3}, {2, 3}, {6, 3}, {5, 3}}, {1, 2, 1, 2}},
      {"clear before every pixel", {{4, 3}, {1, 3}, {4, 3}, {2, 3}, {4, 3}, {3, 3}, {5, 3}}, {1, 2, 3, 0}},
      {"repeated clears are skipped", {{4, 3}, {4, 3}, {4, 3}, {2, 3}, {5, 3}}, {2, 0, 0, 0}},
      {"undefined first code reads as 0", {{4, 3}, {7, 3}, {1, 3}, {5, 3}}, {0, 1, 0, 0}},
      {"entries made before a clear are gone", {{4, 3}, {1, 3}, {2, 3}, {4, 3}, {3, 3}, {6, 3}, {5, 3}},
       {1, 2, 3, 3}},
      {"no end code", {{4, 3}, {1, 3}, {1, 3}}, {1, 1, 0, 0}},
      {"pixels past the image are dropped", {{4, 3}, {2, 3}, {6, 3}, {7, 3}, {5, 4}}, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeCodes(2, 2, 2, c.codes), c.pixels);
  }
}

TEST(GifLzw, CodeSizesBelowTwoWidenAsGiflibDoes) {
  // lzw 1: clear 2, end 3, first entry 4, which already needs 3 bits, so the
  // width grows right after the first code. lzw 0: clear 1, end 2, first
  // entry 3: 2 bits after the first code, 3 after the second.
  EXPECT_EQ(DecodeCodes(2, 2, 1, {{2, 2}, {1, 2}, {0, 3}, {4, 3}, {3, 3}}), (std::vector<uint8_t>{1, 0, 1, 0}));
  // The first 0 is one pixel and makes no entry, the second makes entry 3 = 0,0, and code 3 adds
  // two pixels, which fills the four.
  EXPECT_EQ(DecodeCodes(2, 2, 0, {{1, 1}, {0, 1}, {0, 2}, {3, 3}, {2, 3}}), (std::vector<uint8_t>{0, 0, 0, 0}));
  std::string error;
  DecodeCodes(2, 2, 0, {{1, 1}, {0, 1}, {0, 2}, {5, 3}}, &error);  // 4 would be next: 5 is beyond it
  EXPECT_EQ(error, "TGif: Invalid LZW Data Format");
}

TEST(GifLzw, InvalidCodesRaiseTheDataFormatError) {
  const std::vector<std::pair<int, int>> cases[] = {
      {{4, 3}, {5, 3}},                  // end code right after a clear
      {{4, 3}, {4, 3}, {5, 3}},          // ... after repeated clears
      {{4, 3}, {1, 3}, {7, 3}, {5, 3}},  // a code beyond the next entry
  };
  for (const auto& codes : cases) {
    std::string error;
    // The faulty image is the first one, so there is no earlier image to keep and the load reports
    // the fault instead of ending quietly.
    DecodeCodes(2, 2, 2, codes, &error);
    EXPECT_EQ(error, "TGif: Invalid LZW Data Format");
  }
}

TEST(GifLzw, InterlacedRowsArriveInPassOrder) {
  // Row r of the result holds the arrival number of that row.
  const std::map<int, std::vector<uint8_t>> orders = {
      {1, {0}},
      {2, {0, 1}},
      {3, {0, 2, 1}},
      {5, {0, 3, 2, 4, 1}},
      {8, {0, 4, 2, 5, 1, 6, 3, 7}},
      {10, {0, 5, 3, 6, 2, 7, 4, 8, 1, 9}},
      {17, {0, 9, 5, 10, 3, 11, 6, 12, 1, 13, 7, 14, 4, 15, 8, 16, 2}},
  };
  for (const auto& [h, rows] : orders) {
    SCOPED_TRACE(h);
    std::vector<uint8_t> arrival(static_cast<size_t>(h));
    // The image is one pixel wide, so the pixel value is also the row's place in the stream.
    for (int i = 0; i < h; ++i) arrival[i] = uint8_t(i);
    const Loaded l = LoadBytes(OneImage(1, h, arrival, 8, true));
    ASSERT_EQ(l.error, "");
    EXPECT_EQ(l.gif->GetImageDescriptor(0)->rPixelList, rows);
    // Saving writes the rows in the same order again.
    EXPECT_EQ(GifEncodeLZW(*l.gif->GetImageDescriptor(0)), PackCodes(ReferenceCodes(arrival, 8, true)));
  }
}

TEST(GifLzw, InterlacedImageTallerThanTheScreenKeepsItsPassOrder) {
  // Ten rows on a screen of four: the passes follow the ten rows, and the
  // rows 0 to 3 are kept.
  std::vector<uint8_t> arrival(10);
  for (int i = 0; i < 10; ++i) arrival[i] = uint8_t(i);
  GifBytes g;
  g.Header(1, 4, 7).Image(0, 0, 1, 10, 0x40, 8, PackCodes(ReferenceCodes(arrival, 8, true))).Trailer();
  const Loaded l = LoadBytes(g.b);
  ASSERT_EQ(l.error, "");
  EXPECT_EQ(l.gif->GetImageHeight(0), 4);
  // These are the first four rows of the ten-row order. Passes laid out for the four kept rows
  // would give 0, 2, 1, 3 instead.
  EXPECT_EQ(l.gif->GetImageDescriptor(0)->rPixelList, (std::vector<uint8_t>{0, 5, 3, 6}));
}

// ---------------------------------------------------------------- records

TEST(GifRecords, ExtensionsRoundTripByteForByte) {
  const std::vector<uint8_t> px = {0, 1, 2, 3, 3, 2, 1, 0};
  const auto image = ModelImage(4, 2, 2, px, false);
  // Coded by the codec itself, so saving the image yields the same data and the byte comparison at
  // the end turns on the records around it.
  const std::vector<uint8_t> lzw = GifEncodeLZW(*image);
  GifBytes g;
  g.Header(4, 2, 1);
  // The first sub-block, 1 3 0, holds the loop count 3 as a low-byte-first word. The second, of
  // five bytes, has no effect on the count but must survive saving.
  g.Raw({0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 3, 0, 5, 2, 0, 4, 0, 0, 0});
  // One comment split over two sub-blocks; saving must keep the split 2 + 1 and not join it into
  // "hi!".
  g.Raw({0x21, 0xFE, 2, 'h', 'i', 1, '!', 0});
  // The 12-byte header holds left 1, top 2, width 30 and height 40 as words, then cell 5 x 6,
  // foreground 1 and background 0; the text follows as sub-blocks.
  g.Raw({0x21, 0x01, 12, 1, 0, 2, 0, 30, 0, 40, 0, 5, 6, 1, 0, 3, 'a', 'b', 'c', 0});
  g.Raw({0x21, 0xFF, 4, 'a', 'b', 'c', 'd', 1, 'x', 0});  // application header of another size
  g.Raw({0x21, 0x2A, 2, 7, 8, 0});                        // a label the codec does not know
  // Packed value 11: disposal 2, user input and transparency, followed by delay 7 and transparent
  // index 3.
  g.Raw({0x21, 0xF9, 4, (2 << 2) | 2 | 1, 7, 0, 3, 0});
  g.Image(0, 0, 4, 2, 0, 2, lzw);
  // No image follows this comment, so it belongs to the model's trailing extensions and not to an
  // image's list.
  g.Raw({0x21, 0xFE, 3, 'e', 'n', 'd', 0}).Trailer();

  const Loaded l = LoadBytes(g.b);
  ASSERT_EQ(l.error, "");
  const TGif& gif = *l.gif;
  EXPECT_EQ(gif.GetLoopCount(), 3);
  const TGifExtensionList& ext = gif.GetImageDescriptor(0)->rExtensionList;
  // The records before an image are attached to it in stream order, the graphic control included.
  ASSERT_EQ(ext.size(), 6u);
  EXPECT_EQ(std::string(ext[0].rIdentifier.data(), 8), "NETSCAPE");
  EXPECT_EQ(ext[0].rDataBlockList.size(), 2u);
  EXPECT_EQ(BlockBytes(ext[1]), (std::vector<uint8_t>{'h', 'i', '!'}));
  EXPECT_EQ(ext[2].rGridLeft, 1);
  EXPECT_EQ(ext[2].rGridHeight, 40);
  EXPECT_EQ(ext[2].rCellHeight, 6);
  EXPECT_EQ(ext[2].rBackgroundIndex, 0);
  EXPECT_EQ(ext[3].rBlockSize, 4);
  // For an application header that is not 11 bytes long, the header bytes come back in front of
  // the sub-block data.
  EXPECT_EQ(BlockBytes(ext[3]), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'x'}));
  EXPECT_EQ(ext[4].rLabel, 0x2A);
  EXPECT_EQ(ext[5].rDisposal, 2);
  EXPECT_TRUE(ext[5].rUserInputValid);
  EXPECT_EQ(gif.GetImageDelay(0), 7);
  EXPECT_EQ(gif.GetTransparentIndex(0), 3);
  ASSERT_EQ(gif.GetTrailingExtensions().size(), 1u);
  EXPECT_EQ(SaveBytes(gif), g.b);
}

TEST(GifRecords, ExtensionsOfOneByteSubBlocksAreKeptCompactlyAndSavedAsRead) {
  // A comment, an unknown extension and an application extension made of
  // 100,000 sub-blocks of one byte each: the model holds the payload and one
  // length a block, and saving writes the same blocks.
  constexpr int kBlocks = 100000;
  std::vector<uint8_t> tiny;
  // The payload byte wraps at 256, so block 77 holds the value 77, as checked below.
  for (int i = 0; i < kBlocks; ++i) tiny.insert(tiny.end(), {1, static_cast<uint8_t>(i)});
  tiny.push_back(0);
  GifBytes g;
  g.Header(1, 1, 1);
  for (const std::vector<uint8_t>& head : {std::vector<uint8_t>{0x21, 0xFE}, std::vector<uint8_t>{0x21, 0x2A},
                                            std::vector<uint8_t>{0x21, 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't',
                                                                 'a', 'X', 'M', 'P'}}) {
    g.b.insert(g.b.end(), head.begin(), head.end());
    g.b.insert(g.b.end(), tiny.begin(), tiny.end());
  }
  g.Image(0, 0, 1, 1, 0, 2, PackCodes(ReferenceCodes({1}, 2, true))).Trailer();
  const Loaded l = LoadBytes(g.b);
  ASSERT_EQ(l.error, "");
  const TGifExtensionList& ext = l.gif->GetImageDescriptor(0)->rExtensionList;
  ASSERT_EQ(ext.size(), 3u);
  for (const TGifExtension& e : ext) {
    EXPECT_EQ(e.rDataBlockList.size(), static_cast<size_t>(kBlocks));
    EXPECT_EQ(e.rDataBlockList.Payload().size(), static_cast<size_t>(kBlocks));
    // The bound of four reserved bytes a block leaves room for a growing vector, but not for a
    // full 255-byte buffer a block, which would take 25,500,000 bytes here.
    EXPECT_LE(e.rDataBlockList.Payload().capacity(), 4u * kBlocks);
    EXPECT_EQ(e.rDataBlockList[77].rSize, 1);
    EXPECT_EQ(e.rDataBlockList[77].rData[0], 77);
  }
  EXPECT_EQ(SaveBytes(*l.gif), g.b);
}

TEST(GifRecords, GraphicControlAccessorsFollowTheFirstGraphicControl) {
  struct Case {
    int disposal, delay, transparentIndex;
    bool transparent;
    int wantDisposal, wantDelay, wantIndex;
  };
  // Disposal 6 is binary 110, and its two low bits give 2. The second case carries index 9 with
  // the flag off, so the wanted index is -1.
  const Case cases[] = {
      {1, 0, 4, true, 1, 1, 4},    // a delay of 0 reads as 1
      {3, 25, 9, false, 3, 25, -1},
      {6, 2, 0, true, 2, 2, 0},    // disposal keeps its two low bits
  };
  for (const Case& c : cases) {
    GifBytes g;
    // The second graphic control differs in delay, index and transparency, so a reader that let
    // the last one win would return delay 99.
    g.Header(1, 1, 1).Gce(c.disposal, c.transparent, c.delay, c.transparentIndex).Gce(0, false, 99, 1);
    g.Image(0, 0, 1, 1, 0, 2, PackCodes(ReferenceCodes({1}, 2, true))).Trailer();
    const Loaded l = LoadBytes(g.b);
    ASSERT_EQ(l.error, "");
    EXPECT_EQ(l.gif->GetImageDisposal(0), c.wantDisposal);
    EXPECT_EQ(l.gif->GetImageDelay(0), c.wantDelay);
    EXPECT_EQ(l.gif->GetTransparentIndex(0), c.wantIndex);
    EXPECT_EQ(l.gif->GetTransparent(), c.transparent);
  }
  // Without a graphic control.
  const Loaded plain = LoadBytes(OneImage(1, 1, {0}, 2));
  // An image without a graphic control reads like one with delay 0 and disposal 0.
  EXPECT_EQ(plain.gif->GetImageDelay(0), 1);
  EXPECT_EQ(plain.gif->GetImageDisposal(0), 0);
  EXPECT_EQ(plain.gif->GetTransparentIndex(0), -1);
  EXPECT_FALSE(plain.gif->GetTransparent());
}

TEST(GifRecords, SignatureAndScreenFollowTheModel) {
  // A lower-case signature loads and is stored in its canonical form.
  GifBytes lower;
  lower.Header(2, 1, 1, "gif87a").Image(0, 0, 2, 1, 0, 2, PackCodes(ReferenceCodes({1, 2}, 2, true))).Trailer();
  const Loaded l = LoadBytes(lower.b);
  ASSERT_EQ(l.error, "");
  EXPECT_EQ(l.gif->GetSignature(), "GIF87a");
  // -1 means that no loop extension was present; 0 is a count that a stream can really hold.
  EXPECT_EQ(l.gif->GetLoopCount(), -1);
  EXPECT_EQ(l.gif->GetImageDepth(0), 4);
  const auto saved = SaveBytes(*l.gif);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 6), "GIF87a");  // one image, no extensions
  // Apart from the six signature bytes the saved stream equals the input.
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 6, saved.end()), std::vector<uint8_t>(lower.b.begin() + 6, lower.b.end()));
  // A graphic control makes it GIF89a.
  GifBytes gce;
  gce.Header(2, 1, 1, "GIF87a").Gce(0, false, 5, 0);
  gce.Image(0, 0, 2, 1, 0, 2, PackCodes(ReferenceCodes({1, 2}, 2, true))).Trailer();
  const auto saved89 = SaveBytes(*LoadBytes(gce.b).gif);
  EXPECT_EQ(std::string(saved89.begin(), saved89.begin() + 6), "GIF89a");

  TGif fresh;
  // A model that was not loaded has this placeholder as its signature. Saving it still writes a
  // valid one, then an all-zero screen without a colour table, and the trailer.
  EXPECT_EQ(fresh.GetSignature(), "------");
  EXPECT_EQ(SaveBytes(fresh), (std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B}));
}

TEST(GifRecords, ColourTablesArePaddedToAPowerOfTwo) {
  TGif gif;
  TGifColorTable table;
  table.rSize = 3;
  // Red is the low byte of a colour: 0x123456 is written as 0x56, 0x34, 0x12. `rSize` is 3 while
  // four colours are stored, because the writer rounds up to 4 and takes the padding from here.
  table.rColors = {0x0000FF, 0x00FF00, 0xFF0000, 0x123456};  // the fourth is written as padding
  TGifScreenDescriptor& sd = gif.ScreenDescriptor();
  sd.rWidth = sd.rHeight = 1;
  sd.rColorResolution = 8;
  sd.rGlobalColorValid = true;
  sd.rGlobalColorSize = 3;
  sd.rGlobalColorTable = gif.AddColorTable(table);
  auto image = ModelImage(1, 1, 2, {2}, false);
  // Colour tables are referred to by their index in the model. `rLocalColorValid` stays off, so
  // the image shares the global table and no local one is written.
  image->rLocalColorTable = sd.rGlobalColorTable;
  gif.AddImage(std::move(image));
  const auto saved = SaveBytes(gif);
  // Offset 10 is the screen's packed byte, after six signature bytes and the two size words; a
  // size code of 1 means 2 << 1 = 4 entries.
  EXPECT_EQ(saved[10] & 7, 1);  // size code of 4 entries
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 13, saved.begin() + 25),
            (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 0x56, 0x34, 0x12}));
  const Loaded back = LoadBytes(saved);
  // The stream holds only the rounded size, so the original count of 3 does not come back.
  EXPECT_EQ(back.gif->GetColorTable(0)->rSize, 4);
  EXPECT_EQ(TGif::FindColorIndex(0xFF0000, *back.gif->GetColorTable(0)), 2);
  EXPECT_EQ(TGif::FindColorIndex(0xABCDEF, *back.gif->GetColorTable(0)), -1);
  EXPECT_EQ(back.gif->GetColorIndex(0, 0, 0), 2);
}

TEST(GifRecords, ImageTallerThanTheScreenIsCutToTheScreenHeight) {
  const std::vector<uint8_t> px = {1, 1, 2, 2, 3, 3};
  GifBytes g;
  g.Header(2, 2, 1).Image(0, 1, 2, 3, 0, 2, PackCodes(ReferenceCodes(px, 2, true))).Trailer();
  const Loaded l = LoadBytes(g.b);
  ASSERT_EQ(l.error, "");
  // With top 1 only one row would fit on the two-row screen, yet two are kept: the cut compares
  // the image height with the screen height and leaves `top` out.
  EXPECT_EQ(l.gif->GetImageHeight(0), 2);
  EXPECT_EQ(l.gif->GetImageDescriptor(0)->rPixelCount, 4);
  EXPECT_EQ(l.gif->GetImageDescriptor(0)->rPixelList, (std::vector<uint8_t>{1, 1, 2, 2}));
}

TEST(GifRecords, ALaterLoadReplacesTheWholeModel) {
  GifBytes looped;
  looped.Header(1, 1, 1).Raw({0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
  looped.Image(0, 0, 1, 1, 0, 2, PackCodes(ReferenceCodes({1}, 2, true))).Trailer();
  TGif gif;
  TReadOnlyMemoryStream a(looped.b.data(), int64_t(looped.b.size()));
  gif.LoadFromStream(a);
  EXPECT_EQ(gif.GetLoopCount(), 0);
  const auto plain = OneImage(1, 1, {0}, 2);
  TReadOnlyMemoryStream b(plain.data(), int64_t(plain.size()));
  gif.LoadFromStream(b);
  EXPECT_EQ(gif.GetLoopCount(), -1);
  // The first stream brought a table of its own; a count of 1 shows that tables do not pile up
  // over loads.
  EXPECT_EQ(gif.GetColorTableCount(), 1);

  const auto copy = TGif::CreateCopy(gif);
  // Writing to the copy must not reach the original, so a copy has to own its pixel lists.
  copy->GetImageDescriptor(0)->rPixelList[0] = 5;
  EXPECT_EQ(gif.GetColorIndex(0, 0, 0), 0);
  EXPECT_EQ(ModelDifference(gif, *TGif::CreateCopy(gif)), "");
}

TEST(GifRecords, LoadingStartsAtTheStreamPosition) {
  std::vector<uint8_t> bytes = {'j', 'u', 'n', 'k'};
  const auto gif = OneImage(2, 1, {3, 1}, 2);
  bytes.insert(bytes.end(), gif.begin(), gif.end());
  TReadOnlyMemoryStream s(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(4);
  TGif g;
  g.LoadFromStream(s);
  EXPECT_EQ(g.GetColorIndex(0, 0, 0), 3);
}

// ---------------------------------------------------------------- errors

TEST(GifErrors, EachFaultRaisesItsTableMessage) {
  // Codes a single pixel. Larger images below reuse it, since pixels without data are no error.
  const auto ok = PackCodes(ReferenceCodes({1}, 2, true));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Most streams stop at the fault, as nothing after it is read. Code size 12 is refused because
  // its codes would start at 13 bits, above the limit of 12; size 11 still loads. The cut
  // sub-block announces 9 bytes and has one. In the size cases the limit is reached from the
  // dimensions, not from the amount of data.
  const Case cases[] = {
      {"signature", GifBytes().Raw({'G', 'I', 'F', '9', '0', 'a'}).b, "TGif: Invalid GIF Signature Code"},
      {"short signature", GifBytes().Raw({'G', 'I'}).b, "TGif: Invalid GIF Signature Code"},
      {"no colour table", GifBytes().Header(1, 1, -1).Image(0, 0, 1, 1, 0, 2, ok).b,
       "TGif: No Local or Global Color Table for Image"},
      {"block introducer", GifBytes().Header(1, 1).Raw({0x99}).b, "TGif: Unknown Graphics Operation Code"},
      {"graphic control size", GifBytes().Header(1, 1).Raw({0x21, 0xF9, 5, 0, 0, 0, 0, 0, 0}).b,
       "TGif: Invalid Extension Block Size"},
      {"plain text size", GifBytes().Header(1, 1).Raw({0x21, 0x01, 11, 0}).b, "TGif: Invalid Extension Block Size"},
      {"graphic control terminator", GifBytes().Header(1, 1).Raw({0x21, 0xF9, 4, 0, 0, 0, 0, 1}).b,
       "TGif: Invalid Extension Block Terminator"},
      {"code size 12", GifBytes().Header(1, 1).Image(0, 0, 1, 1, 0, 12, ok).b, "TGif: Invalid LZW Code Size"},
      {"code after the next entry",
       GifBytes().Header(2, 1).Image(0, 0, 2, 1, 0, 2, PackCodes({{4, 3}, {1, 3}, {7, 3}})).b,
       "TGif: Invalid LZW Data Format"},
      {"sub-block cut short", GifBytes().Header(1, 1).Raw({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 9, 1}).b,
       "TGif: Unexpected end of file"},
      {"screen cut short", GifBytes().Raw({'G', 'I', 'F', '8', '9', 'a', 1, 0}).b, "TGif: Unexpected end of file"},
      {"comment cut short", GifBytes().Header(1, 1).Raw({0x21, 0xFE, 5, 'a'}).b, "TGif: Unexpected end of file"},
      {"zero width", GifBytes().Header(1, 1).Image(0, 0, 0, 1, 0, 2, ok).b, "TGif: Zero width or height"},
      {"screen too large", GifBytes().Header(10000, 10000).Image(0, 0, 1, 1, 0, 2, ok).b,
       "TGif: Animated GIF too large"},
      {"transparent screen too large",
       GifBytes().Header(6000, 6000).Gce(0, true, 0, 0).Image(0, 0, 1, 1, 0, 2, ok).b,
       "TGif: Animated GIF too large"},
      {"image too large", GifBytes().Header(1, 65535).Image(0, 0, 65535, 65535, 0, 2, ok).b,
       "TGif: Animated GIF too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded l = LoadBytes(c.bytes);
    EXPECT_EQ(l.error, c.message);
    // A failed load leaves a usable model without images.
    EXPECT_EQ(l.gif->GetImageCount(), 0);
  }
  // The same 6000 x 6000 screen without transparency is accepted.
  EXPECT_EQ(LoadBytes(GifBytes().Header(6000, 6000).Image(0, 0, 1, 1, 0, 2, ok).Trailer().b).error, "");
}

TEST(GifErrors, DamageAfterAnImageKeepsTheImagesBeforeIt) {
  const auto ok = PackCodes(ReferenceCodes({1, 2}, 2, true));
  // The same kinds of fault raise an error when they come before the first complete image; here
  // one image is already loaded.
  const std::vector<uint8_t> damages[] = {
      {0x99},                                    // unknown block
      {0x21, 0xF9, 4, 0, 0, 0, 0, 7},            // bad terminator
      {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 9},  // image data cut short
      GifBytes().Image(0, 0, 2, 1, 0, 2, PackCodes({{4, 3}, {1, 3}, {7, 3}})).b,  // code beyond the table
  };
  for (const auto& damage : damages) {
    GifBytes g;
    g.Header(2, 1).Image(0, 0, 2, 1, 0, 2, ok).Raw({0x21, 0xFE, 1, 'c', 0});
    g.b.insert(g.b.end(), damage.begin(), damage.end());
    const Loaded l = LoadBytes(g.b);
    EXPECT_EQ(l.error, "");
    ASSERT_EQ(l.gif->GetImageCount(), 1);
    EXPECT_EQ(l.gif->GetImageDescriptor(0)->rPixelList, (std::vector<uint8_t>{1, 2}));
  }
}

TEST(GifErrors, APictureTooLargeIsRefusedEvenAfterAnImage) {
  // Size refusals are not damage: a later image cannot end the load quietly
  // with the images before it, which would hand a truncated animation on.
  const auto ok = PackCodes(ReferenceCodes({1}, 2, true));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      // A single image over 200,000,000 bitmap bytes after a small one.
      {"one image too large",
       GifBytes().Header(9000, 9000).Image(0, 0, 1, 1, 0, 2, ok).Image(0, 0, 9000, 9000, 0, 2, ok).Trailer().b},
      // The second image makes the model transparent, and a 6000 x 6000 slot
      // is over the limit of a masked strip.
      {"transparency after the first image",
       GifBytes().Header(6000, 6000).Image(0, 0, 1, 1, 0, 2, ok).Gce(0, true, 0, 0).Image(0, 0, 1, 1, 0, 2, ok).Trailer().b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike the damage cases above, the load fails although its first image was read in full.
    EXPECT_EQ(LoadBytes(c.bytes).error, "TGif: Animated GIF too large");
  }
}

TEST(GifLimits, ImagesThatFitOneByOneLoadHoweverManyTheyAre) {
  // 8000 x 4000 and 8000 x 5000 are each fine, together over 200,000,000
  // bitmap bytes: the second keeps its compressed data, and reads, saves and
  // reloads like the first.
  const auto ok = PackCodes(ReferenceCodes({1}, 2, true));
  const Loaded l = LoadBytes(
      GifBytes().Header(8000, 8000).Image(0, 0, 8000, 4000, 0, 2, ok).Image(0, 0, 8000, 5000, 0, 2, ok).Trailer().b);
  ASSERT_EQ(l.error, "");
  ASSERT_EQ(l.gif->GetImageCount(), 2);
  const TGifImageDescriptor& second = *l.gif->GetImageDescriptor(1);
  EXPECT_EQ(l.gif->GetImageDescriptor(0)->rPixelList.size(), 8000u * 4000u);
  // An image over the budget has no pixel list, only its LZW data. Code that reads `rPixelList`
  // directly must expect this; `GetColorIndex` serves both forms.
  EXPECT_TRUE(second.rPixelList.empty());
  EXPECT_FALSE(second.rLZWData.empty());
  EXPECT_EQ(l.gif->GetColorIndex(1, 0, 0), 1);
  // The last pixel of the 8000 x 5000 image, given as x, then y. The data codes only the first
  // pixel, so this one reads 0.
  EXPECT_EQ(l.gif->GetColorIndex(1, 7999, 4999), 0);
  TMemoryStream saved;
  l.gif->SaveToStream(saved);
  // Loading starts at the current position, which saving has left at the end.
  saved.SetPosition(0);
  TGif again;
  again.LoadFromStream(saved);
  ASSERT_EQ(again.GetImageCount(), 2);
  EXPECT_EQ(again.GetColorIndex(1, 0, 0), 1);
  EXPECT_EQ(again.GetImageHeight(1), 5000);
}

TEST(GifLoadReport, WhatALoadDropsIsReported) {
  const auto one = PackCodes(ReferenceCodes({1}, 2, true));
  const std::vector<uint8_t> whole =
      GifBytes().Header(2, 4).Image(0, 0, 1, 1, 0, 2, one).Image(1, 0, 1, 1, 0, 2, one).Trailer().b;
  // The same stream cut inside its second image's data.
  const std::vector<uint8_t> cut(whole.begin(), whole.end() - 3);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int images;
    // The exact report text; an empty string also stands for an undamaged load in the check of
    // `Damaged()`.
    const char* text;
  };
  // The row cut again ignores the image's top of 1: ten rows on a four-row screen keep four. When
  // both happen the break is reported first, and "; " separates the two.
  const Case cases[] = {
      {"a whole stream", whole, 2, ""},
      {"cut after its first image", cut, 1,
       "damaged: the stream breaks off after image 0 (TGif: Unexpected end of file), 1 image kept"},
      {"an image taller than the screen", GifBytes().Header(2, 4).Image(0, 1, 1, 10, 0, 2, one).Trailer().b, 1,
       "damaged: image 0 cut from 10 to 4 rows by the screen"},
      {"both", GifBytes().Header(2, 4).Image(0, 1, 1, 10, 0, 2, one).Raw({0x21, 0xFE, 9, 'x'}).b, 1,
       "damaged: the stream breaks off after image 0 (TGif: Unexpected end of file), 1 image kept; image 0 cut "
       "from 10 to 4 rows by the screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded l = LoadBytes(c.bytes);
    // Dropped data does not raise an error once an image was read; the report is the only place
    // where it shows.
    ASSERT_EQ(l.error, "");
    EXPECT_EQ(l.gif->GetImageCount(), c.images);
    const TGifLoadReport& report = l.gif->LoadReport();
    EXPECT_EQ(report.Damaged(), *c.text != 0);
    EXPECT_EQ(report.ImagesKept, c.images);
    EXPECT_EQ(report.Text(), c.text);
  }
  // A later load starts a new report.
  const Loaded l = LoadBytes(cut);
  TReadOnlyMemoryStream again(whole.data(), static_cast<int64_t>(whole.size()));
  l.gif->LoadFromStream(again);
  EXPECT_FALSE(l.gif->LoadReport().Damaged());
}

TEST(GifErrors, AccessOutOfRangeRaisesValueOutOfRange) {
  const Loaded l = LoadBytes(OneImage(2, 2, {0, 1, 2, 3}, 2));
  ASSERT_EQ(l.error, "");
  const TGif& gif = *l.gif;
  TGif handBuilt;  // an image whose pixels were never filled in
  // Width, height and count describe four pixels while the list is empty, so pixel (1, 1) passes a
  // check against the dimensions and has to be caught by the list's size.
  handBuilt.AddImage(ModelImage(2, 2, 2, {}, false));
  const std::function<void()> calls[] = {
      [&] { gif.GetImageDescriptor(1); }, [&] { gif.GetImageDescriptor(-1); }, [&] { gif.GetColorTable(1); },
      [&] { gif.GetColorIndex(0, 2, 0); }, [&] { gif.GetColorIndex(0, 0, -1); }, [&] { gif.GetImageDelay(3); },
      [&] { handBuilt.GetColorIndex(0, 1, 1); },
  };
  for (const auto& call : calls) {
    try {
      call();
      // Reached only if the call did not throw. An exception of another type leaves the loop and
      // fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_STREQ(e.what(), "TGif: Value Out Of Range");
    }
  }
  // The message table has only a marker for this entry, because the real text contains the label,
  // as four hex digits, and is built when the error is raised.
  EXPECT_EQ(GifErrorText(gifUnknownExtension), "[special message]");
  // Asserts that the call throws; the try block below checks the text only and would pass silently
  // if nothing were thrown.
  EXPECT_THROW(GifUnknownExtensionError(0x2A), EInvalidGraphicOperation);
  try {
    GifUnknownExtensionError(0x2A);
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), "TGif: unknown extension: 002A");
  }
}

TEST(GifErrors, SavingRefusesModelsItCannotWrite) {
  const Loaded l = LoadBytes(OneImage(2, 2, {0, 1, 2, 3}, 2));
  TGifImageDescriptor& d = *l.gif->GetImageDescriptor(0);
  // With 2-bit codes the roots are 0 to 3 and 4 is the clear code, so this pixel has no code of
  // its own.
  d.rPixelList[0] = 4;  // not a root code of a 2-bit stream
  EXPECT_THROW(SaveBytes(*l.gif), EInvalidGraphicOperation);
  // Restored so that the second refusal can come only from the colour table: index 7 does not
  // exist in a model with one table.
  d.rPixelList[0] = 0;
  d.rLocalColorTable = 7;
  d.rLocalColorValid = true;
  EXPECT_THROW(SaveBytes(*l.gif), EInvalidGraphicOperation);
}

}  // namespace
}  // namespace qb::test::gif
