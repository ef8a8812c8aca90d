/*
 * Turns GIF streams into an in-memory model and back. TGif::LoadFromStream empties the model and
 * hands all bytes to TGifReader, which walks the blocks, gathers extensions until the next image
 * takes them, and decodes that image's LZW data through GifDecodeLZW. Images beyond a total pixel
 * budget keep their compressed data and are decoded again when GifImagePixels or the encoder needs
 * them. Saving runs through TGifWriter, which codes the pixels anew with GifEncodeLZW. Colour
 * tables live in one list and are referred to by index, and failures are raised through GifError
 * by number.
 */
#include "gif/qbGif1.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace qb {

// ---------------------------------------------------------------- errors

namespace {

// The position in this array is the error number, so a new text must go where its gif... constant
// stands; the assertion below checks the count, not the order.
constexpr std::string_view kGifErrorTexts[] = {
    "no error",                                      // 0
    "Invalid GIF Signature Code",                    // 1
    "No Local or Global Color Table for Image",      // 2
    "Unknown Graphics Extension Type",               // 3
    "Unknown Graphics Operation Code",               // 4
    "Invalid Extension Block Size",                  // 5
    "[special message]",                             // 6
    "Invalid Extension Block Terminator",            // 7
    "Invalid Integer Size",                          // 8
    "No GIF Terminator Found",                       // 9
    "Extension Block Out-Of-Order With Image Data",  // 10
    "Invalid Image Descriptor Index",                // 11
    "Invalid LZW Code Size",                         // 12
    "Invalid LZW Data Format",                       // 13
    "LZW Code Overflow",                             // 14
    "Value Out Of Range",                            // 15
    "NIL Pointer assigned",                          // 16
    "Invalid Color Table Size",                      // 17
    "No Image Description",                          // 18
    "Invalid Bitmap Image",                          // 19
    "Invalid Color Table Index",                     // 20
    "Invalid Interlace Pass",                        // 21
    "Invalid Bitmap",                                // 22
    "Too Many Colors In Bitmap",                     // 23
    "Unexpected end of file",                        // 24
    "Animated GIF too large",                        // 25
    "Zero width or height",                          // 26
    "next message",                                  // 27
};
static_assert(std::size(kGifErrorTexts) == gifNextMessage + 1);

}  // namespace

// A number outside the table gives an empty text instead of raising, so GifError can be called
// with it.
std::string_view GifErrorText(int error) noexcept {
  if (error < 0 || error > gifNextMessage) return {};
  return kGifErrorTexts[error];
}

// Never returns. The callers rely on that: the code after a failed check assumes that the check
// held.
void GifError(int error) {
  throw EInvalidGraphicOperation("TGif: " + std::string(GifErrorText(error)));
}

void GifUnknownExtensionError(int label) {
  throw EInvalidGraphicOperation("TGif: unknown extension: " + IntToHex(static_cast<uint64_t>(label), 4));
}

// ---------------------------------------------------------------- LZW

namespace {

// Twelve bits is the widest code, which gives 2^12 = 4096 codes.
constexpr int kMaxCodes = 4096;  // codes 0 .. 4095
constexpr int kMaxCodeSize = 12;

// Interlace passes: first row and row step of passes 1 to 4.
constexpr int kPassStart[4] = {0, 4, 2, 1};
// For 10 rows the passes visit 0 8, then 4, then 2 6, then 1 3 5 7 9.
constexpr int kPassStep[4] = {8, 8, 4, 2};

// The rows of an image in the order its pixels arrive: top down, or the four
// interlace passes. Rows of `declared` at or beyond `stored` are not kept.
class TGifRowOrder {
public:
  // The passes run over the declared height, not the stored one, because the coder of the stream
  // laid out its rows by the declared height.
  TGifRowOrder(bool interlaced, int declared) : FInterlaced(interlaced), FDeclared(declared) {
    if (!interlaced) return;
    FRow = 0;
    FPass = 0;
    SkipEmptyPasses();
  }
  // The current row, -1 when every row has been visited.
  int Row() const { return FRow; }
  void Next() {
    if (FRow < 0) return;
    if (!FInterlaced) {
      FRow = FRow + 1 < FDeclared ? FRow + 1 : -1;
      return;
    }
    FRow += kPassStep[FPass];
    SkipEmptyPasses();
  }

private:
  // Steps to the next pass that has a row, which matters for low images. With 3 rows the order is
  // 0, 2, 1: after row 0 the second pass would start at row 4 and is skipped.
  void SkipEmptyPasses() {
    while (FRow >= FDeclared) {
      if (++FPass >= 4) {
        FRow = -1;
        return;
      }
      FRow = kPassStart[FPass];
    }
  }
  bool FInterlaced;
  int FDeclared;
  int FRow = 0;
  int FPass = 0;
};

// Where decoded pixels go: a run of contiguous bytes at a time (the whole
// buffer for images stored top down, one row for interlaced ones).
class TGifPixelSink {
public:
  // An image stored top down is one single run over the whole buffer; rows cut from its end need
  // no care, as decoding stops when the buffer is full. In an interlaced image the cut rows arrive
  // between kept ones and must be decoded and thrown away. With 10 rows declared and 6 stored,
  // rows 0, 8, 4, 2, 6, 1, 3, 5 arrive, 8 and 6 go to the scratch row, and decoding ends after row
  // 5.
  TGifPixelSink(TGifImageDescriptor& image, int declaredHeight)
      : FBase(image.rPixelList.data()),
        FWidth(image.rWidth),
        FStoredRows(image.rHeight),
        FInterlaced(image.rInterlaced),
        FOrder(image.rInterlaced, std::max(declaredHeight, image.rHeight)),
        FRowsLeft(image.rHeight) {
    if (!FInterlaced) {
      FCur = FBase;
      FEnd = FBase + static_cast<size_t>(FWidth) * FStoredRows;
      FRowsLeft = 1;
      return;
    }
    if (declaredHeight > image.rHeight) FScratch.resize(static_cast<size_t>(FWidth));
    OpenRow();
  }

  uint8_t* FCur = nullptr;
  uint8_t* FEnd = nullptr;

  // Moves to the next run; false when every kept pixel has been written.
  bool NextRun() {
    // FRowsLeft counts the kept rows not yet finished, the open one included.
    if (--FRowsLeft <= 0 || !FInterlaced) return false;
    FOrder.Next();
    return OpenRow();
  }
  // Writes `count` bytes that may span several runs; false when done.
  bool Put(const uint8_t* src, size_t count) {
    while (count > 0) {
      const size_t take = std::min(count, static_cast<size_t>(FEnd - FCur));
      std::memcpy(FCur, src, take);
      FCur += take;
      src += take;
      count -= take;
      // The next run is opened as soon as one is full, so between two calls there is room for at
      // least one byte unless the sink is done.
      if (FCur == FEnd && !NextRun()) return false;
    }
    return true;
  }

private:
  // Points FCur and FEnd at the current row, or at the scratch row when that row is not stored.
  // Dropped rows all share the one scratch row, each overwriting the last.
  bool OpenRow() {
    const int row = FOrder.Row();
    if (row < 0) return false;
    if (row < FStoredRows) {
      FCur = FBase + static_cast<size_t>(row) * FWidth;
    } else {
      FCur = FScratch.data();
      ++FRowsLeft;  // a dropped row does not count against the kept ones
    }
    FEnd = FCur + FWidth;
    return true;
  }

  uint8_t* FBase;
  int FWidth;
  int FStoredRows;
  bool FInterlaced;
  TGifRowOrder FOrder;
  int FRowsLeft;
  std::vector<uint8_t> FScratch;
};

// Reads codes least significant bit first. A code that the data ends in the
// middle of is padding and is not read.
class TGifBitReader {
public:
  TGifBitReader(const uint8_t* data, size_t size) : FP(data), FE(data + size) {}
  // Answers false when fewer than `width` bits remain.
  bool Read(int width, int& code) {
    // FAcc holds unread bits with the next one lowest, and FBits counts them. A refill happens
    // only when the code does not fit, so FBits is below 12 there with the widths in use.
    if (FBits < width) {
      if (FE - FP >= 8) {
        uint64_t v;
        std::memcpy(&v, FP, 8);
        FAcc |= v << FBits;
        // Takes as many whole bytes as fit. With FBits = 5, (63 - 5) >> 3 = 7 bytes are used up
        // and 5 | 56 = 61 bits are held. The bits of the eighth byte that also landed in FAcc are
        // not counted; the next refill ORs the same bits into the same places, so they do no harm.
        // The eight-byte load takes the first byte as the lowest and thus needs a little-endian
        // machine.
        FP += (63 - FBits) >> 3;
        FBits |= 56;
      } else {
        // Fewer than eight bytes are left, so they are taken singly to avoid reading past the end.
        while (FBits <= 56 && FP < FE) {
          FAcc |= static_cast<uint64_t>(*FP++) << FBits;
          FBits += 8;
        }
        if (FBits < width) return false;
      }
    }
    code = static_cast<int>(FAcc & ((uint64_t(1) << width) - 1));
    FAcc >>= width;
    FBits -= width;
    return true;
  }

private:
  const uint8_t* FP;
  const uint8_t* FE;
  uint64_t FAcc = 0;
  int FBits = 0;
};

}  // namespace

// Fills rPixelList, which the caller must have sized to at least width times height. It stops at
// the end code, when the data runs out, or once all kept pixels are set. Short data is not an
// error: pixels it does not reach keep their earlier value, which is 0 for the callers here.
void GifDecodeLZW(const uint8_t* data, size_t size, TGifImageDescriptor& image, int declaredHeight) {
  const int lzwSize = image.rLZWSize;
  if (lzwSize < 0 || lzwSize + 1 > kMaxCodeSize) GifError(gifBadLZWCodeSize);
  if (image.rWidth <= 0 || image.rHeight <= 0 ||
      image.rPixelList.size() < static_cast<size_t>(image.rWidth) * static_cast<size_t>(image.rHeight))
    GifError(gifOutOfRange);

  auto zip = std::make_unique<TGifZip>();
  TGifZip& z = *zip;
  z.rID = &image;
  z.rClearCode = 1 << lzwSize;
  z.rEndCode = z.rClearCode + 1;
  z.rHighCode = z.rClearCode - 1;
  z.rFirstSlot = z.rClearCode + 2;
  // The root codes stand for themselves: one pixel long, first and last pixel equal to the code.
  for (int c = 0; c < z.rClearCode; ++c) {
    z.rSuffix[c] = z.rFirst[c] = static_cast<uint8_t>(c);
    z.rLength[c] = 1;
  }
  // The data is expected to start with a clear code; a stream that does not
  // is decoded as if it had one.
  const int clear = z.rClearCode;
  const int end = z.rEndCode;
  int curSize = lzwSize + 1;
  int topSlot = 1 << curSize;
  int curSlot = z.rFirstSlot;
  bool afterClear = true;
  int prev = 0;

  uint16_t* const prefix = z.rPrefix.data();
  uint8_t* const suffix = z.rSuffix.data();
  uint16_t* const length = z.rLength.data();
  uint8_t* const first = z.rFirst.data();

  TGifPixelSink sink(image, declaredHeight);
  TGifBitReader bits(data, size);

  // Writes the string of `code`; false once every pixel is set.
  auto output = [&](int code) -> bool {
    const int len = length[code];
    // A string is stored as a chain from its last pixel back to its first, so it is written
    // backwards from its known length. If it fits the open run it goes straight into the pixels;
    // otherwise it is built in rCodeStack and Put splits it over the rows.
    if (len <= sink.FEnd - sink.FCur) {
      uint8_t* q = sink.FCur + len;
      for (int i = 0; i < len; ++i) {
        *--q = suffix[code];
        code = prefix[code];
      }
      sink.FCur += len;
      return sink.FCur != sink.FEnd || sink.NextRun();
    }
    uint8_t* q = z.rCodeStack.data() + len;
    for (int i = 0; i < len; ++i) {
      *--q = suffix[code];
      code = prefix[code];
    }
    return sink.Put(z.rCodeStack.data(), static_cast<size_t>(len));
  };
  // Widens the codes once the next free slot no longer fits. With 8-bit pixels codes start at 9
  // bits; when slot 511 has been filled, curSlot is 512 and the next code is read with 10 bits. At
  // 12 bits the width stays.
  auto grow = [&] {
    if (curSlot >= topSlot && curSize < kMaxCodeSize) {
      ++curSize;
      topSlot <<= 1;
    }
  };

  int code = 0;
  while (bits.Read(curSize, code)) {
    // Clearing resets just the width and the next free slot. Old entries stay in the arrays but
    // are out of reach, since codes are compared with curSlot before use.
    if (code == clear) {
      curSize = lzwSize + 1;
      topSlot = 1 << curSize;
      curSlot = z.rFirstSlot;
      afterClear = true;
      continue;
    }
    if (afterClear) {
      if (code == end) GifError(gifBadLZWData);
      // Right after a clear no strings exist yet, so a code at or above the first free slot has no
      // meaning and is taken as index 0.
      if (code >= curSlot) code = 0;
      afterClear = false;
      // The first code adds no entry, as there is no previous string to extend; it only becomes
      // the previous one.
      prev = code;
      // Below two bits the first free entry already needs the wider code.
      grow();
      if (!output(code)) return;
      continue;
    }
    if (code == end) return;
    // A known code adds (previous, its first character); the code being
    // defined adds (previous, first character of previous). A full table
    // takes no entries until the next clear code.
    if (code > curSlot) GifError(gifBadLZWData);
    if (curSlot < kMaxCodes) {
      prefix[curSlot] = static_cast<uint16_t>(prev);
      // The code equal to curSlot is used before it is defined. For 8-bit pixels 7 7 7 the codes
      // after the clear are 7 and 258: when 258 arrives, it is defined here as string 7 plus its
      // own first pixel 7, and only then written out as 7 7.
      suffix[curSlot] = first[code < curSlot ? code : prev];
      length[curSlot] = static_cast<uint16_t>(length[prev] + 1);
      first[curSlot] = first[prev];
      ++curSlot;
      grow();
    }
    // Must follow the table entry above, which still needs the old previous code.
    prev = code;
    if (!output(code)) return;
  }
}

namespace {

// The encoder's string table: (prefix code, character) -> code, by open
// addressing. Each pair is entered at most once between two resets.
class TGifCodeHash {
public:
  TGifCodeHash() { Clear(); }
  // Bytes of 0xFF make each slot equal to kEmpty.
  void Clear() { std::memset(FSlots, 0xFF, sizeof FSlots); }
  void Insert(uint32_t prefix, uint32_t ch, uint32_t code) {
    // The key is 20 bits, the prefix code above the 8-bit character, and a slot packs it above the
    // 12-bit code. Prefix 5, character 7 and code 258 give key 0x507 and slot 0x507102. No real
    // entry equals kEmpty: that would need prefix and code both 4095, but a prefix is always an
    // older, smaller code.
    const uint32_t key = (prefix << 8) | ch;
    uint32_t h = Hash(key);
    while (FSlots[h] != kEmpty) h = (h + 1) & kMask;
    FSlots[h] = (key << 12) | code;
  }
  // The code of (prefix, ch), -1 when absent.
  int Find(uint32_t prefix, uint32_t ch) const {
    const uint32_t key = (prefix << 8) | ch;
    uint32_t h = Hash(key);
    // Ends without a counter: fewer than 4096 entries share 16384 slots, so a probe meets an empty
    // one.
    for (;;) {
      const uint32_t e = FSlots[h];
      if (e == kEmpty) return -1;
      if ((e >> 12) == key) return static_cast<int>(e & 0xFFF);
      h = (h + 1) & kMask;
    }
  }

private:
  static constexpr uint32_t kBits = 14;
  static constexpr uint32_t kMask = (1u << kBits) - 1;
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  // Multiplicative hashing: the product wraps at 32 bits and its top 14 bits select the slot.
  static uint32_t Hash(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kBits); }
  uint32_t FSlots[1u << kBits];
};

// Packs codes least significant bit first.
class TGifBitWriter {
public:
  explicit TGifBitWriter(std::vector<uint8_t>& out) : FOut(out) {}
  // Fewer than 32 bits wait between two calls, so a code of up to 12 bits fits into the 64-bit
  // accumulator without loss.
  void Put(uint32_t code, int width) {
    FAcc |= static_cast<uint64_t>(code & ((1u << width) - 1)) << FBits;
    FBits += width;
    if (FBits >= 32) {
      const uint8_t b[4] = {uint8_t(FAcc), uint8_t(FAcc >> 8), uint8_t(FAcc >> 16), uint8_t(FAcc >> 24)};
      FOut.insert(FOut.end(), b, b + 4);
      FAcc >>= 32;
      FBits -= 32;
    }
  }
  // Writes out the remaining bits and pads the last byte with zero bits. Three waiting bits give
  // one byte and leave FBits at -5, hence the reset after the loop.
  void Flush() {
    while (FBits > 0) {
      FOut.push_back(static_cast<uint8_t>(FAcc));
      FAcc >>= 8;
      FBits -= 8;
    }
    FBits = 0;
  }

private:
  std::vector<uint8_t>& FOut;
  uint64_t FAcc = 0;
  int FBits = 0;
};

// The image's pixels in the order they are coded.
std::vector<uint8_t> InterlacedPixels(const TGifImageDescriptor& image) {
  // Copies whole rows in pass order, so a 3-row image comes out as rows 0, 2, 1. Relies on
  // rPixelCount being width times height, which GifEncodeLZW checks first.
  std::vector<uint8_t> out(static_cast<size_t>(image.rPixelCount));
  const size_t w = static_cast<size_t>(image.rWidth);
  uint8_t* dst = out.data();
  for (TGifRowOrder order(true, image.rHeight); order.Row() >= 0; order.Next()) {
    std::memcpy(dst, image.rPixelList.data() + static_cast<size_t>(order.Row()) * w, w);
    dst += w;
  }
  return out;
}

}  // namespace

namespace {

// The geometry of `image` with its compressed pixels decoded into
// `pixels`' storage (no extensions, no bitmap).
TGifImageDescriptor DecodedImage(const TGifImageDescriptor& image, std::vector<uint8_t> pixels) {
  TGifImageDescriptor decoded;
  decoded.rWidth = image.rWidth;
  decoded.rHeight = image.rHeight;
  decoded.rInterlaced = image.rInterlaced;
  decoded.rLZWSize = image.rLZWSize;
  decoded.rPixelCount = image.rPixelCount;
  decoded.rPixelList = std::move(pixels);
  // Sizes the buffer before decoding, as GifDecodeLZW demands, and zeroes it so that reused
  // storage shows no old pixels where the data ends early.
  decoded.rPixelList.assign(static_cast<size_t>(image.rWidth) * static_cast<size_t>(image.rHeight), 0);
  // The declared height is needed again here, since the compressed data still holds the rows the
  // screen cut off.
  GifDecodeLZW(image.rLZWData.data(), image.rLZWData.size(), decoded, image.rDeclaredHeight);
  return decoded;
}

// An image with neither pixels nor compressed data counts as not compressed; users of the pixels
// have to check the size themselves.
bool Compressed(const TGifImageDescriptor& image) { return image.rPixelList.empty() && !image.rLZWData.empty(); }

}  // namespace

// The answer points either into the image or into `scratch`, so it holds only as long as both stay
// unchanged.
const uint8_t* GifImagePixels(const TGifImageDescriptor& image, std::vector<uint8_t>& scratch) {
  if (!Compressed(image)) return image.rPixelList.data();
  // The storage travels into the decoder and back, so a caller that passes the same vector for
  // many images can reuse its memory.
  scratch = DecodedImage(image, std::move(scratch)).rPixelList;
  return scratch.data();
}

std::vector<uint8_t> GifEncodeLZW(const TGifImageDescriptor& image) {
  // Recurses once at most: the decoded image carries no compressed data.
  if (Compressed(image)) return GifEncodeLZW(DecodedImage(image, {}));
  const int lzwSize = image.rLZWSize;
  if (lzwSize < 0 || lzwSize + 1 > kMaxCodeSize) GifError(gifBadLZWCodeSize);
  const int64_t n = image.rPixelCount;
  // The count is compared in 64 bits, so a large width times height cannot wrap around and match
  // by chance.
  if (n <= 0 || image.rWidth <= 0 || image.rHeight <= 0 || n != int64_t(image.rWidth) * image.rHeight ||
      image.rPixelList.size() < static_cast<size_t>(n))
    GifError(gifOutOfRange);

  std::vector<uint8_t> reordered;
  const uint8_t* px = image.rPixelList.data();
  if (image.rInterlaced) {
    // The encoder knows nothing of rows; for an interlaced image it is simply given the pixels in
    // pass order.
    reordered = InterlacedPixels(image);
    px = reordered.data();
  }
  const int clear = 1 << lzwSize;
  const int end = clear + 1;
  const int firstSlot = clear + 2;
  // An index that is not a root code cannot be coded.
  if (clear < 256 && std::any_of(px, px + n, [clear](uint8_t p) { return p >= clear; }))
    GifError(gifOutOfRange);

  auto hash = std::make_unique<TGifCodeHash>();
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(n / 2 + 16));
  TGifBitWriter writer(out);

  int curSize = lzwSize + 1;
  int nextSlot = firstSlot;
  bool full = false;
  // The stream opens with a clear code, then the first pixel as a root code. Each round of the
  // loop below enters one string and writes one code. Four 8-bit pixels 7 7 7 7 become 256, 7,
  // 258, 7, 257.
  writer.Put(clear, curSize);
  int64_t i = 0;
  int cur = px[i++];
  writer.Put(cur, curSize);
  int prev = cur;
  while (i < n) {
    const int k = px[i++];
    // The pair is entered before the next match is sought, so the new code can be used at once;
    // the decoder has its own case for that. The pair is new by construction, because the last
    // match ended where no longer string was found.
    hash->Insert(prev, k, nextSlot);
    // The encoder is one entry ahead of the decoder, which can add the entry only after reading
    // the code that follows. Hence the width grows when nextSlot passes the limit, not when it
    // reaches it: with 9-bit codes at 513, where the decoder's curSlot is 512.
    if (++nextSlot == kMaxCodes)
      full = true;
    else if (nextSlot > (1 << curSize))
      ++curSize;
    cur = k;
    // Extends the match pixel by pixel until the string is unknown; the pixel that failed stays
    // unread and starts the next round.
    while (i < n) {
      const int s = hash->Find(cur, px[i]);
      if (s < 0) break;
      cur = s;
      ++i;
    }
    writer.Put(cur, curSize);
    prev = cur;
    // A full table is dropped rather than kept. The clear code itself still goes out at the old
    // width, because the decoder narrows only after reading it. With no pixels left it is not
    // needed.
    if (full && i < n) {
      writer.Put(clear, curSize);
      curSize = lzwSize + 1;
      nextSlot = firstSlot;
      full = false;
      hash->Clear();
      // After a clear the next pixel must go out as a root code, just as at the start, so that
      // there is a previous string to extend.
      cur = px[i++];
      writer.Put(cur, curSize);
      prev = cur;
    }
  }
  writer.Put(end, curSize);
  writer.Flush();
  return out;
}

// ---------------------------------------------------------------- reading

namespace {

constexpr TGifSignature kEmptySignature = {'-', '-', '-', '-', '-', '-'};

// `upper` must be six characters in upper case; the bytes of the stream are folded to match it.
bool SameSignature(const uint8_t* s, std::string_view upper) {
  for (size_t i = 0; i < 6; ++i) {
    uint8_t c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c != static_cast<uint8_t>(upper[i])) return false;
  }
  return true;
}

// When several graphic controls precede one image, the first one counts. The answer points into
// the list and holds until the list changes.
const TGifExtension* FirstGraphicControl(const TGifExtensionList& list) {
  for (const TGifExtension& e : list)
    if (e.rLabel == kGifGraphicLabel) return &e;
  return nullptr;
}
const TGifExtension* FirstGraphicControl(const TGifImageDescriptor& image) {
  return FirstGraphicControl(image.rExtensionList);
}

}  // namespace

// Reads one GIF stream into a TGif. Every read is checked against the bytes
// that remain; running out raises error 24.
class TGifReader {
public:
  TGifReader(TGif& gif, std::vector<uint8_t> bytes, size_t start)
      : fGif(gif), fIOStream(std::move(bytes)), fPos(start) {}

  // Walks the blocks up to the trailer. A bad block before the first image fails the load; after
  // that the images read so far are kept and the message goes into the load report. A picture that
  // is too large fails in either case.
  void Run() {
    ReadHeader();
    for (;;) {
      if (fPos >= fIOStream.size()) break;  // a missing trailer reads as 0
      const uint8_t introducer = fIOStream[fPos++];
      if (introducer == 0x3B || introducer == 0) break;
      try {
        if (introducer == 0x2C)
          ReadImage();
        else if (introducer == 0x21)
          ReadExtension();
        else
          GifError(gifUnknownOperationCode);
      } catch (const Exception& e) {
        if (fGif.fImageDescriptorList.empty() || fTooLarge) throw;
        fExtension.clear();  // they belonged to the image that failed
        fGif.FLoadReport.StopError = e.Message();
        break;
      }
    }
    // Extensions that no image followed are kept apart, so that saving can write them back before
    // the trailer.
    fGif.fTrailingExtensionList = std::move(fExtension);
    fGif.FLoadReport.ImagesKept = static_cast<int>(fGif.fImageDescriptorList.size());
  }

private:
  uint8_t Byte() {
    if (fPos >= fIOStream.size()) GifError(gifUnexpectedEnd);
    return fIOStream[fPos++];
  }
  int Word() {
    // The subtraction cannot wrap, since fPos never passes the end: it starts within the stream
    // and moves only after a check.
    if (fIOStream.size() - fPos < 2) GifError(gifUnexpectedEnd);
    const int v = fIOStream[fPos] | (fIOStream[fPos + 1] << 8);
    fPos += 2;
    return v;
  }
  // Answers a pointer into the stream buffer, not a copy. It stays valid for the reader's life, as
  // the buffer is not changed after construction.
  const uint8_t* Bytes(size_t n) {
    if (fIOStream.size() - fPos < n) GifError(gifUnexpectedEnd);
    const uint8_t* p = fIOStream.data() + fPos;
    fPos += n;
    return p;
  }

  void ReadHeader() {
    if (fIOStream.size() - std::min(fPos, fIOStream.size()) < 6) GifError(gifBadSignature);
    const uint8_t* s = fIOStream.data() + fPos;
    if (SameSignature(s, "GIF87A"))
      std::memcpy(fGif.fSignature.data(), "GIF87a", 6);
    else if (SameSignature(s, "GIF89A"))
      std::memcpy(fGif.fSignature.data(), "GIF89a", 6);
    else
      GifError(gifBadSignature);
    fPos += 6;

    TGifScreenDescriptor& sd = fGif.fScreenDescriptor;
    sd.rWidth = Word();
    sd.rHeight = Word();
    const uint8_t packed = Byte();
    sd.rBackgroundIndex = Byte();
    sd.rAspectRatio = Byte();
    // A packed byte of 0xF7 means: a global table is present, the resolution is 8 bits, the table
    // is not sorted, and it has 2 << 7 = 256 entries.
    sd.rGlobalColorValid = (packed & 0x80) != 0;
    sd.rColorResolution = ((packed >> 4) & 7) + 1;
    sd.rSorted = (packed & 0x08) != 0;
    sd.rGlobalColorSize = 2 << (packed & 7);
    if (sd.rGlobalColorValid) {
      fGif.fColorTableList.push_back(ReadColorTable(sd.rGlobalColorSize));
      sd.rGlobalColorTable = static_cast<int32_t>(fGif.fColorTableList.size() - 1);
    }
  }

  // Colours are kept with red in the lowest byte: the stream bytes 255, 128, 0 become 0x000080FF.
  // Searching and writing rely on the same layout.
  std::unique_ptr<TGifColorTable> ReadColorTable(int size) {
    auto table = std::make_unique<TGifColorTable>();
    table->rSize = size;
    const uint8_t* p = Bytes(static_cast<size_t>(size) * 3);
    for (int i = 0; i < size; ++i, p += 3)
      table->rColors[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return table;
  }

  // Sub-blocks each start with their length; a length of 0 ends the list and is not stored.
  void ReadDataBlocks(TGifDataBlockList& list) {
    for (;;) {
      const uint8_t n = Byte();
      if (n == 0) return;
      AddDataBlock(list, Bytes(n), n);
    }
  }
  static void AddDataBlock(TGifDataBlockList& list, const uint8_t* data, uint8_t n) { list.Add(data, n); }

  void ReadImage() {
    auto image = std::make_unique<TGifImageDescriptor>();
    image->rLeft = Word();
    image->rTop = Word();
    image->rWidth = Word();
    const int declaredHeight = Word();
    // An image taller than the screen loses its lower rows, so 120 declared rows on a 100-row
    // screen leave 100. The declared height is kept beside it, because the interlace order depends
    // on it.
    image->rHeight = std::min(declaredHeight, fGif.fScreenDescriptor.rHeight);
    const uint8_t packed = Byte();
    image->rLocalColorValid = (packed & 0x80) != 0;
    image->rInterlaced = (packed & 0x40) != 0;
    image->rSorted = (packed & 0x20) != 0;
    image->rLocalColorSize = 2 << (packed & 7);
    std::unique_ptr<TGifColorTable> local;
    if (image->rLocalColorValid) {
      local = ReadColorTable(image->rLocalColorSize);
      // The index the local table will get. The table itself is added only after the pixels are
      // decoded, so an image that fails leaves no stray table; nothing else may be added to the
      // list in between.
      image->rLocalColorTable = static_cast<int32_t>(fGif.fColorTableList.size());
    } else {
      image->rLocalColorTable = fGif.fScreenDescriptor.rGlobalColorTable;
      if (image->rLocalColorTable < 0) GifError(gifNoColorTable);
    }
    image->rLZWSize = Byte();
    // The sub-blocks are joined before decoding, since a code may begin in one and end in the
    // next.
    fDataStream.clear();
    for (;;) {
      const uint8_t n = Byte();
      if (n == 0) break;
      const uint8_t* p = Bytes(n);
      fDataStream.insert(fDataStream.end(), p, p + n);
    }
    const int64_t count = int64_t(image->rWidth) * image->rHeight;
    // Size and code width are checked before the pixels are allocated, so the declared numbers
    // alone cannot demand unbounded memory.
    if (count == 0) GifError(gifZeroSize);
    if (image->rLZWSize + 1 > kMaxCodeSize) GifError(gifBadLZWCodeSize);
    CheckSize(*image, count);
    image->rPixelCount = static_cast<int32_t>(count);
    image->rPixelList.assign(static_cast<size_t>(count), 0);
    GifDecodeLZW(fDataStream.data(), fDataStream.size(), *image, declaredHeight);
    // An image over the budget has been decoded all the same, so damaged data shows at load time.
    // Its pixel memory is given back and the data kept. As fPixelTotal also counts such images,
    // all later ones stay compressed too.
    if (fPixelTotal + count > kGifMaxDecodedPixels) {
      // Decoded only to check it: the image keeps its compressed data.
      image->rPixelList = std::vector<uint8_t>();
      image->rLZWData = fDataStream;
      image->rDeclaredHeight = declaredHeight;
    }

    if (declaredHeight > image->rHeight)
      fGif.FLoadReport.CutImages.push_back(
          {static_cast<int>(fGif.fImageDescriptorList.size()), declaredHeight, image->rHeight});
    image->rExtensionList = std::move(fExtension);
    // A moved-from list has no promised content, so it is emptied for the next image.
    fExtension.clear();
    if (local) fGif.fColorTableList.push_back(std::move(local));
    fPixelTotal += count;
    if (const TGifExtension* gce = FirstGraphicControl(*image); gce && gce->rTransparentValid)
      fTransparent = true;
    // Added last: an error anywhere above leaves the model with complete images only.
    fGif.fImageDescriptorList.push_back(std::move(image));
  }

  // The frame renderers need a bitmap of the logical screen (one composed
  // frame) and one of each image. Anything bigger is refused before its
  // pixels are allocated, and the whole load fails: the picture is too large,
  // not damaged, so the images before it are no result to keep. The number
  // of images is no limit: past kGifMaxDecodedPixels they stay compressed.
  void CheckSize(const TGifImageDescriptor& image, int64_t) {
    // Looks at the pending extensions, because the image has not taken them over yet. The limit
    // for the screen depends on transparency seen so far, so the screen is tested again with each
    // image.
    const TGifExtension* gce = FirstGraphicControl(fExtension);
    const bool transparent = fTransparent || (gce && gce->rTransparentValid);
    const TGifScreenDescriptor& sd = fGif.fScreenDescriptor;
    if (GifBitmapBytes(sd.rWidth, sd.rHeight) > GifBitmapLimit(transparent) ||
        GifBitmapBytes(image.rWidth, image.rHeight) > kGifMaxBitmapBytes) {
      fTooLarge = true;
      GifError(gifTooLarge);
    }
  }

  void ReadExtension() {
    TGifExtension ext;
    ext.rLabel = Byte();
    switch (ext.rLabel) {
      case kGifGraphicLabel: {
        if (Byte() != 4) GifError(gifBadExtensionSize);
        ext.rBlockSize = 4;
        const uint8_t packed = Byte();
        // A packed byte of 9 (binary 1001) means disposal 2, no user input and a valid transparent
        // index.
        ext.rDisposal = (packed >> 2) & 7;
        ext.rUserInputValid = (packed & 2) != 0;
        ext.rTransparentValid = (packed & 1) != 0;
        ext.rDelayTime = Word();
        ext.rTransparentIndex = Byte();
        if (Byte() != 0) GifError(gifBadExtensionTerminator);
        break;
      }
      case kGifCommentLabel:
        ReadDataBlocks(ext.rDataBlockList);
        break;
      case kGifTextLabel:
        if (Byte() != 12) GifError(gifBadExtensionSize);
        ext.rBlockSize = 12;
        ext.rGridLeft = Word();
        ext.rGridTop = Word();
        ext.rGridWidth = Word();
        ext.rGridHeight = Word();
        ext.rCellWidth = Byte();
        ext.rCellHeight = Byte();
        ext.rForegroundIndex = Byte();
        ext.rBackgroundIndex = Byte();
        ReadDataBlocks(ext.rDataBlockList);
        break;
      case kGifApplicationLabel:
        ReadApplication(ext);
        break;
      default:
        // An extension this codec does not know: its sub-blocks are kept.
        ReadDataBlocks(ext.rDataBlockList);
        break;
    }
    // Stored only once it has been read in full; an extension that breaks off is not kept.
    fExtension.push_back(std::move(ext));
  }

  void ReadApplication(TGifExtension& ext) {
    const uint8_t size = Byte();
    ext.rBlockSize = size;
    if (size == 0) return;  // the header block is the terminator
    if (size != 11) {
      // A header block of unusual length becomes the first data block, and rBlockSize remembers
      // that. Extension in the writer tests for 11 and otherwise writes the data blocks alone,
      // which gives back the same bytes.
      AddDataBlock(ext.rDataBlockList, Bytes(size), size);
      ReadDataBlocks(ext.rDataBlockList);
      return;
    }
    std::memcpy(ext.rIdentifier.data(), Bytes(8), 8);
    std::memcpy(ext.rAuthentication.data(), Bytes(3), 3);
    ReadDataBlocks(ext.rDataBlockList);
    const std::string_view id(ext.rIdentifier.data(), 8);
    if ((id == "NETSCAPE" || id == "ANIMEXTS") && !ext.rDataBlockList.empty() &&
        ext.rDataBlockList[0].rSize == 3) {
      const auto& d = ext.rDataBlockList[0].rData;
      // The first byte of the block is skipped; the other two are the count, low byte first. The
      // bytes 1, 5, 0 give 5. If several such extensions occur, the last one counts.
      fGif.FLoopCount = d[1] | (d[2] << 8);
    }
  }

  TGif& fGif;
  std::vector<uint8_t> fIOStream;    // the whole stream
  size_t fPos;
  std::vector<uint8_t> fDataStream;  // LZW data of the current image
  TGifExtensionList fExtension;      // extensions read since the last image
  int64_t fPixelTotal = 0;
  bool fTransparent = false;
  bool fTooLarge = false;  // CheckSize refused an image
};

// ---------------------------------------------------------------- TGif

TGif::TGif() : fSignature(kEmptySignature) {}
TGif::~TGif() = default;

// Copies by saving and loading, so the copy shares nothing with the source. It has its own load
// report: cuts made in the source do not show again, because the kept height is what was saved. A
// model that cannot be saved raises here.
std::unique_ptr<TGif> TGif::CreateCopy(const TGif& AGif) {
  TMemoryStream stream;
  AGif.SaveToStream(stream);
  stream.SetPosition(0);
  auto copy = std::make_unique<TGif>();
  copy->LoadFromStream(stream);
  return copy;
}

std::string TGifLoadReport::Text() const {
  // Answers an empty text when nothing was lost. A single cut gives "damaged: image 2 cut from 120
  // to 100 rows by the screen", with images numbered from 0; further parts follow after a
  // semicolon.
  std::vector<std::string> parts;
  if (!StopError.empty())
    parts.push_back(Format("the stream breaks off after image %d (%s), %d image%s kept", ImagesKept - 1, StopError,
                           ImagesKept, ImagesKept == 1 ? "" : "s"));
  for (const TCutImage& c : CutImages)
    parts.push_back(Format("image %d cut from %d to %d rows by the screen", c.Index, c.DeclaredHeight, c.KeptHeight));
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "damaged: " : "; ") + part;
  return text;
}

void TGif::FreeImage() {
  fImageDescriptorList.clear();
  fColorTableList.clear();
  fTrailingExtensionList.clear();
  fSignature = kEmptySignature;
  fScreenDescriptor = TGifScreenDescriptor();
  // -1 means that no loop extension was read, which differs from a stored count of 0.
  FLoopCount = -1;
  FLoadReport = TGifLoadReport();
}

void TGif::LoadFromStream(TStream& Source) {
  FreeImage();
  // The position must be taken before the rewind: the whole stream is read from 0, but parsing
  // starts where the caller stood. Afterwards the source stands at its end, not behind the GIF
  // trailer.
  const int64_t start = Source.Position();
  const int64_t size = Source.Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
  Source.SetPosition(0);
  if (!bytes.empty()) Source.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  TGifReader reader(*this, std::move(bytes), static_cast<size_t>(std::clamp<int64_t>(start, 0, size)));
  reader.Run();
}

TGifImageDescriptor* TGif::GetImageDescriptor(int i) {
  if (i < 0 || i >= GetImageCount()) GifError(gifOutOfRange);
  return fImageDescriptorList[static_cast<size_t>(i)].get();
}

const TGifImageDescriptor* TGif::GetImageDescriptor(int i) const {
  return const_cast<TGif*>(this)->GetImageDescriptor(i);
}

TGifColorTable* TGif::GetColorTable(int i) {
  if (i < 0 || i >= GetColorTableCount()) GifError(gifOutOfRange);
  return fColorTableList[static_cast<size_t>(i)].get();
}

const TGifColorTable* TGif::GetColorTable(int i) const { return const_cast<TGif*>(this)->GetColorTable(i); }

// Answers the number of colours, not of bits. An image without a local table carries the index of
// the global one, so both cases work alike.
int TGif::GetImageDepth(int i) const { return GetColorTable(GetImageDescriptor(i)->rLocalColorTable)->rSize; }

int TGif::GetColorIndex(int image, int x, int y) const {
  const TGifImageDescriptor* d = GetImageDescriptor(image);
  if (x < 0 || y < 0 || x >= d->rWidth || y >= d->rHeight) GifError(gifOutOfRange);
  const size_t at = static_cast<size_t>(y) * static_cast<size_t>(d->rWidth) + static_cast<size_t>(x);
  std::vector<uint8_t> scratch;
  // For an image kept compressed this decodes all its pixels to answer one; loops over many pixels
  // do better with GifImagePixels.
  const uint8_t* pixels = GifImagePixels(*d, scratch);
  if (at >= std::max(d->rPixelList.size(), scratch.size())) GifError(gifOutOfRange);  // a hand-built image without its pixels
  return pixels[at];
}

int TGif::GetImageDelay(int i) const {
  const TGifExtension* gce = FirstGraphicControl(*GetImageDescriptor(i));
  // A missing or zero delay counts as 1, so a frame never has a delay of nothing. The unit is the
  // GIF one, hundredths of a second.
  return gce && gce->rDelayTime > 0 ? gce->rDelayTime : 1;
}

int TGif::GetImageDisposal(int i) const {
  const TGifExtension* gce = FirstGraphicControl(*GetImageDescriptor(i));
  // Just the low two of the three stored bits count, so a value of 5 is answered as 1 and 4 as 0.
  return gce ? gce->rDisposal & 3 : 0;
}

int TGif::GetTransparentIndex(int i) const {
  const TGifExtension* gce = FirstGraphicControl(*GetImageDescriptor(i));
  return gce && gce->rTransparentValid ? gce->rTransparentIndex : -1;
}

bool TGif::GetTransparent() const {
  return std::any_of(fImageDescriptorList.begin(), fImageDescriptorList.end(), [](const auto& image) {
    const TGifExtension* gce = FirstGraphicControl(*image);
    return gce && gce->rTransparentValid;
  });
}

int TGif::FindColorIndex(uint32_t Color, const TGifColorTable& Table) {
  // The match is exact, and of equal colours the lowest index is answered. The size is clamped
  // because a table built by hand may carry any number.
  const int n = std::clamp(Table.rSize, 0, 256);
  for (int i = 0; i < n; ++i)
    if (Table.rColors[static_cast<size_t>(i)] == Color) return i;
  return -1;
}

int TGif::AddColorTable(const TGifColorTable& table) {
  // Stores a copy; the index answered is what an image or the screen descriptor must hold to use
  // the table.
  fColorTableList.push_back(std::make_unique<TGifColorTable>(table));
  return GetColorTableCount() - 1;
}

TGifImageDescriptor& TGif::AddImage(std::unique_ptr<TGifImageDescriptor> image) {
  fImageDescriptorList.push_back(std::move(image));
  // The list holds pointers, so the reference stays valid while more images are added, until
  // FreeImage.
  return *fImageDescriptorList.back();
}

// ---------------------------------------------------------------- writing

namespace {

// Size code of a colour count: the table holds 2^(code + 1) entries.
int SizeCode(int count) {
  // Rounds up to the next power of two: 5 colours give code 2, a table of 8. Counts up to 2 give
  // 0, and anything above 128 gives 7.
  int code = 0;
  while (code < 7 && (2 << code) < count) ++code;
  return code;
}

class TGifWriter {
public:
  std::vector<uint8_t> fOut;

  // Keeps the low eight bits without a check, unlike Word, which refuses what does not fit.
  void Byte(int v) { fOut.push_back(static_cast<uint8_t>(v)); }
  void Word(int v) {
    if (v < 0 || v > 0xFFFF) GifError(gifOutOfRange);
    Byte(v & 0xFF);
    Byte(v >> 8);
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    fOut.insert(fOut.end(), b, b + n);
  }

  void ColorTable(const TGif& gif, int index, int count) {
    if (index < 0 || index >= gif.GetColorTableCount()) GifError(gifOutOfRange);
    const TGifColorTable& table = *gif.GetColorTable(index);
    // Writes the rounded number of entries, not `count`, because a reader derives the table's
    // length from the size code. With 5 colours 8 entries or 24 bytes go out.
    const int entries = 2 << SizeCode(count);
    for (int i = 0; i < entries; ++i) {
      const uint32_t c = table.rColors[static_cast<size_t>(i)];
      Byte(c & 0xFF);
      Byte((c >> 8) & 0xFF);
      Byte((c >> 16) & 0xFF);
    }
  }

  void DataBlocks(const TGifDataBlockList& list) {
    for (const TGifDataBlock& block : list) {
      // An empty block would write a 0 and so end the list before its time.
      if (block.rSize == 0) continue;
      if (block.rSize < 0 || block.rSize > 255) GifError(gifOutOfRange);
      Byte(block.rSize);
      Bytes(block.rData.data(), static_cast<size_t>(block.rSize));
    }
    Byte(0);
  }

  void Extension(const TGifExtension& ext) {
    Byte(0x21);
    Byte(ext.rLabel);
    switch (ext.rLabel) {
      case kGifGraphicLabel:
        Byte(4);
        Byte(((ext.rDisposal & 7) << 2) | (ext.rUserInputValid ? 2 : 0) | (ext.rTransparentValid ? 1 : 0));
        Word(ext.rDelayTime);
        Byte(ext.rTransparentIndex);
        Byte(0);
        break;
      case kGifTextLabel:
        Byte(12);
        Word(ext.rGridLeft);
        Word(ext.rGridTop);
        Word(ext.rGridWidth);
        Word(ext.rGridHeight);
        Byte(ext.rCellWidth);
        Byte(ext.rCellHeight);
        Byte(ext.rForegroundIndex);
        Byte(ext.rBackgroundIndex);
        DataBlocks(ext.rDataBlockList);
        break;
      case kGifApplicationLabel:
        if (ext.rBlockSize == 11) {
          Byte(11);
          Bytes(ext.rIdentifier.data(), 8);
          Bytes(ext.rAuthentication.data(), 3);
        }
        DataBlocks(ext.rDataBlockList);
        break;
      default:  // comment, and extensions kept as they were read
        DataBlocks(ext.rDataBlockList);
        break;
    }
  }

  void Image(const TGif& gif, const TGifImageDescriptor& image) {
    Byte(0x2C);
    Word(image.rLeft);
    Word(image.rTop);
    Word(image.rWidth);
    Word(image.rHeight);
    Byte(SizeCode(image.rLocalColorSize) | (image.rLocalColorValid ? 0x80 : 0) | (image.rInterlaced ? 0x40 : 0) |
         (image.rSorted ? 0x20 : 0));
    // The table must directly follow the descriptor whose flag announced it.
    if (image.rLocalColorValid) ColorTable(gif, image.rLocalColorTable, image.rLocalColorSize);
    Byte(image.rLZWSize);
    const std::vector<uint8_t> data = GifEncodeLZW(image);
    // Cuts the code stream into sub-blocks of at most 255 bytes, as the length is one byte: 600
    // bytes go out as 255, 255 and 90.
    for (size_t pos = 0; pos < data.size(); pos += 255) {
      const size_t n = std::min<size_t>(255, data.size() - pos);
      Byte(static_cast<int>(n));
      Bytes(data.data() + pos, n);
    }
    Byte(0);
  }
};

}  // namespace

void TGif::SaveToStream(TStream& Destination) const {
  // The whole file is built in memory, so an image that cannot be coded raises before the
  // destination has received a byte.
  TGifWriter w;
  // Only a single image without any extensions gets the older signature; an empty model gets 89a.
  // The choice is also stored in the model, though the method is const.
  const bool plain = GetImageCount() == 1 && fImageDescriptorList[0]->rExtensionList.empty() &&
                     fTrailingExtensionList.empty();
  fSignature = plain ? TGifSignature{'G', 'I', 'F', '8', '7', 'a'} : TGifSignature{'G', 'I', 'F', '8', '9', 'a'};
  w.Bytes(fSignature.data(), 6);

  const TGifScreenDescriptor& sd = fScreenDescriptor;
  w.Word(sd.rWidth);
  w.Word(sd.rHeight);
  // A fresh model (resolution 0) writes an all-zero descriptor, which is what
  // an empty GIF graphic saves.
  w.Byte((sd.rGlobalColorValid ? 0x80 : 0) | (((std::max(sd.rColorResolution, 1) - 1) & 7) << 4) |
         (sd.rSorted ? 0x08 : 0) | SizeCode(sd.rGlobalColorSize));
  w.Byte(sd.rBackgroundIndex);
  w.Byte(sd.rAspectRatio);
  if (sd.rGlobalColorValid) w.ColorTable(*this, sd.rGlobalColorTable, sd.rGlobalColorSize);

  for (const auto& image : fImageDescriptorList) {
    for (const TGifExtension& ext : image->rExtensionList) w.Extension(ext);
    w.Image(*this, *image);
  }
  for (const TGifExtension& ext : fTrailingExtensionList) w.Extension(ext);
  w.Byte(0x3B);
  Destination.WriteBuffer(w.fOut.data(), static_cast<int64_t>(w.fOut.size()));
}

}  // namespace qb
