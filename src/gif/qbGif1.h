// The GIF stream codec: TGif reads a GIF87a/GIF89a stream into an in-memory
// model (logical screen, colour tables, images with their extension blocks and
// decoded colour indices) and writes that model back as a GIF stream, doing
// the LZW coding itself. The frame renderers that turn the model into bitmaps
// (TkqHtBitmap, GetBitmap, GetStripBitmap) are a separate part of this module,
// qbGif1Frames; their size limits are here because loading enforces them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace qb {

// ---------------------------------------------------------------- errors

// Error numbers of the codec. Each raises EInvalidGraphicOperation with the
// message "TGif: " followed by its text in GifErrorText.
enum : int {
  gifNoError = 0,
  gifBadSignature = 1,
  gifNoColorTable = 2,
  gifUnknownExtensionType = 3,
  gifUnknownOperationCode = 4,
  gifBadExtensionSize = 5,
  gifUnknownExtension = 6,
  gifBadExtensionTerminator = 7,
  gifBadIntegerSize = 8,
  gifNoTerminator = 9,
  gifExtensionOutOfOrder = 10,
  gifBadDescriptorIndex = 11,
  gifBadLZWCodeSize = 12,
  gifBadLZWData = 13,
  gifLZWOverflow = 14,
  gifOutOfRange = 15,
  gifNilPointer = 16,
  gifBadColorTableSize = 17,
  gifNoImageDescription = 18,
  gifBadBitmapImage = 19,
  gifBadColorTableIndex = 20,
  gifBadInterlacePass = 21,
  gifBadBitmap = 22,
  gifTooManyColors = 23,
  gifUnexpectedEnd = 24,
  gifTooLarge = 25,
  gifZeroSize = 26,
  gifNextMessage = 27,
};

// The table text of an error number ("" outside the table).
std::string_view GifErrorText(int error) noexcept;
// Raises EInvalidGraphicOperation("TGif: <text of error>").
[[noreturn]] void GifError(int error);
// Raises EInvalidGraphicOperation("TGif: unknown extension: <label, 4 hex digits>").
[[noreturn]] void GifUnknownExtensionError(int label);

// ---------------------------------------------------------------- limits

// The frame renderers build 24-bit bottom-up bitmaps: one strip of all
// composed frames side by side (logical width x frames by logical height), and
// one bitmap per image. Their file size is row stride (3 bytes a pixel,
// rounded up to 4) x height + 54 header bytes; above these limits the picture
// is refused as "Animated GIF too large". A mask doubles the memory, hence the
// lower limit for transparent pictures.
inline constexpr int64_t kGifMaxBitmapBytes = 200'000'000;
inline constexpr int64_t kGifMaxMaskedBitmapBytes = 100'000'000;

// A load keeps the decoded colour indices of its images while they total at
// most this many; the images after that keep their LZW data, so that the
// memory of a model stays within this plus the file's size however many
// frames it has.
inline constexpr int64_t kGifMaxDecodedPixels = kGifMaxBitmapBytes / 3;

// Byte size of a 24-bit bitmap file of width x height pixels.
constexpr int64_t GifBitmapBytes(int64_t width, int64_t height) {
  return ((width * 3 + 3) / 4 * 4) * height + 54;
}
// The limit that applies to a picture with or without transparency.
constexpr int64_t GifBitmapLimit(bool transparent) {
  return transparent ? kGifMaxMaskedBitmapBytes : kGifMaxBitmapBytes;
}

// ---------------------------------------------------------------- stream records

// Six characters: "GIF87a" or "GIF89a" after a load or save, "------" when empty.
using TGifSignature = std::array<char, 6>;

struct TGifScreenDescriptor {
  int32_t rWidth = 0, rHeight = 0;  // logical screen size in pixels
  bool rGlobalColorValid = false;   // a global colour table follows
  int32_t rColorResolution = 0;     // 1 to 8 (bits 4-6 of the packed byte, plus 1)
  bool rSorted = false;             // the sort flag (bit 3)
  int32_t rGlobalColorSize = 0;     // 2 to 256
  int32_t rBackgroundIndex = 0;
  int32_t rAspectRatio = 0;         // pixel aspect ratio byte as stored
  int32_t rGlobalColorTable = -1;   // index in the colour-table list, -1 when none
};

// Colours are Windows colour values: red in bits 0-7, green 8-15, blue 16-23.
struct TGifColorTable {
  int32_t rSize = 0;  // number of colours in use
  std::array<uint32_t, 256> rColors{};
};

// One data sub-block as its list shows it: rSize (1 to 255) bytes.
struct TGifDataBlock {
  int32_t rSize = 0;
  std::span<const uint8_t> rData;
};

// The data sub-blocks of an extension, kept compactly: the payload bytes one
// after another and the length of each block, so that a stream of 1-byte
// blocks takes two bytes a block, as in the file. Saving writes the blocks
// as they were read.
class TGifDataBlockList {
public:
  class const_iterator {
  public:
    using value_type = TGifDataBlock;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const TGifDataBlockList* list, size_t index, size_t offset)
        : FList(list), FIndex(index), FOffset(offset) {}
    TGifDataBlock operator*() const {
      const int32_t n = FList->FSizes[FIndex];
      return {n, std::span<const uint8_t>(FList->FPayload.data() + FOffset, static_cast<size_t>(n))};
    }
    const_iterator& operator++() {
      FOffset += FList->FSizes[FIndex++];
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return FIndex == other.FIndex; }

  private:
    const TGifDataBlockList* FList = nullptr;
    size_t FIndex = 0, FOffset = 0;
  };

  // Appends a block of `n` (1 to 255) bytes.
  void Add(const uint8_t* data, size_t n) {
    FSizes.push_back(static_cast<uint8_t>(n));
    FPayload.insert(FPayload.end(), data, data + n);
  }
  size_t size() const { return FSizes.size(); }
  bool empty() const { return FSizes.empty(); }
  void clear() {
    FSizes.clear();
    FPayload.clear();
  }
  // Block i (walks the lengths before it).
  TGifDataBlock operator[](size_t i) const {
    auto it = begin();
    for (size_t k = 0; k < i; ++k) ++it;
    return *it;
  }
  const_iterator begin() const { return {this, 0, 0}; }
  const_iterator end() const { return {this, FSizes.size(), FPayload.size()}; }
  // Every block's bytes, one after another.
  const std::vector<uint8_t>& Payload() const { return FPayload; }

private:
  std::vector<uint8_t> FSizes;
  std::vector<uint8_t> FPayload;
};

inline constexpr uint8_t kGifGraphicLabel = 0xF9;
inline constexpr uint8_t kGifCommentLabel = 0xFE;
inline constexpr uint8_t kGifTextLabel = 0x01;
inline constexpr uint8_t kGifApplicationLabel = 0xFF;

// An extension block. The label chooses which fields are meaningful (the
// variants TGifExtensionGraphic, TGifExtensionComment, TGifExtensionText and
// TGifExtensionApplication of the stream format share this one record):
//   0xF9 graphic control: rBlockSize (4), rDisposal, rUserInputValid,
//        rTransparentValid, rDelayTime (1/100 s), rTransparentIndex
//   0xFE comment:         rDataBlockList
//   0x01 plain text:      rBlockSize (12), rGridLeft .. rBackgroundIndex, rDataBlockList
//   0xFF application:     rBlockSize (11), rIdentifier, rAuthentication, rDataBlockList;
//        with another header size the header bytes are kept as the first
//        data block (rBlockSize holds that size)
//   any other label:      rDataBlockList (kept so that saving loses nothing)
struct TGifExtension {
  uint8_t rLabel = 0;
  int32_t rBlockSize = 0;
  // graphic control
  int32_t rDisposal = 0;  // bits 2-4 of the packed byte
  bool rUserInputValid = false;
  bool rTransparentValid = false;
  int32_t rDelayTime = 0;
  int32_t rTransparentIndex = 0;
  // plain text
  int32_t rGridLeft = 0, rGridTop = 0, rGridWidth = 0, rGridHeight = 0;
  int32_t rCellWidth = 0, rCellHeight = 0;
  int32_t rForegroundIndex = 0, rBackgroundIndex = 0;
  // application
  std::array<char, 8> rIdentifier{};
  std::array<uint8_t, 3> rAuthentication{};
  // comment, plain text, application, unknown
  TGifDataBlockList rDataBlockList;
};
using TGifExtensionList = std::vector<TGifExtension>;

class TBitmap;  // platform/vcl
// A bitmap owned by an image descriptor. The deleter is given by whoever makes
// the bitmap (the frame renderers), so this header needs no bitmap class.
using TGifBitmapPtr = std::unique_ptr<TBitmap, void (*)(TBitmap*)>;

// One image of the stream.
struct TGifImageDescriptor {
  int32_t rIndex = 0;  // not used by the codec
  int32_t rLeft = 0, rTop = 0, rWidth = 0, rHeight = 0;
  bool rLocalColorValid = false;  // bit 7 of the packed byte
  bool rInterlaced = false;       // bit 6
  bool rSorted = false;           // bit 5
  int32_t rLocalColorSize = 0;    // 2 to 256
  int32_t rLocalColorTable = -1;  // the table the image uses: its local one, else the global one
  int32_t rLZWSize = 0;           // LZW minimum code size as stored
  TGifExtensionList rExtensionList;  // the extensions that preceded the image
  std::vector<uint8_t> rPixelList;   // rPixelCount colour indices, rows top down
  int32_t rPixelCount = 0;           // rWidth x rHeight
  // When a load leaves rPixelList empty (the model's pixels would pass
  // kGifMaxDecodedPixels): the image's LZW data as read and the height the
  // stream declared, decoded again on demand (GifImagePixels).
  std::vector<uint8_t> rLZWData;
  int32_t rDeclaredHeight = 0;
  TGifBitmapPtr rBitmap{nullptr, nullptr};  // made from the image on demand by the frame renderers
};

// The LZW decoder's state of one image: the code constants and the string
// table. (The running position, code width and bit buffer live in registers;
// the encoder keeps its table in a hash of its own.)
struct TGifZip {
  const TGifImageDescriptor* rID = nullptr;  // the image being decoded
  int32_t rClearCode = 0, rEndCode = 0, rHighCode = 0;  // 2^rLZWSize, clear + 1, clear - 1
  int32_t rFirstSlot = 0;                    // first free entry after a clear (clear + 2)
  std::array<uint16_t, 4096> rPrefix{};      // the string table: prefix code,
  std::array<uint8_t, 4096> rSuffix{};       // last character,
  std::array<uint16_t, 4096> rLength{};      // string length,
  std::array<uint8_t, 4096> rFirst{};        // first character
  std::array<uint8_t, 4096> rCodeStack{};    // a string that runs past a row (interlaced) or the buffer
};

// ---------------------------------------------------------------- load report

// What a load left out of the picture it read. A stream damaged after its
// first complete image loads with the images before the damage, and an
// image taller than the screen loads cut to the screen; both are damage that
// a host may want to show or refuse to pass on.
struct TGifLoadReport {
  struct TCutImage {
    int Index;           // 0-based image number
    int DeclaredHeight;  // rows the stream gave it
    int KeptHeight;      // rows kept: those on the screen
  };
  std::string StopError;  // the error that ended the load early; "" when none did
  int ImagesKept = 0;
  std::vector<TCutImage> CutImages;

  bool Damaged() const { return !StopError.empty() || !CutImages.empty(); }
  // One line for people: "" for an undamaged load, otherwise e.g. "damaged:
  // the stream breaks off after image 0 (TGif: Unexpected end of file), 1
  // image kept; image 0 cut from 40 to 20 rows by the screen".
  std::string Text() const;
};

// ---------------------------------------------------------------- TGif

class TGif {
public:
  TGif();
  ~TGif();
  TGif(const TGif&) = delete;
  TGif& operator=(const TGif&) = delete;

  // A model equal to `AGif`'s, made by saving it and loading the result.
  static std::unique_ptr<TGif> CreateCopy(const TGif& AGif);

  // Releases every image, colour table and pending extension and resets the
  // signature and the screen descriptor.
  void FreeImage();

  // Replaces the model by the GIF stream that starts at Source's position.
  // Damage after at least one complete image ends the load quietly with the
  // images read so far; earlier damage raises the codec's error. The load
  // fails with error 25, wherever it happens, before an image's pixels are
  // allocated when the screen (one strip slot) or a single image exceeds the
  // bitmap limits above; any number of images that fit is read.
  void LoadFromStream(TStream& Source);
  // Writes the model as a GIF stream.
  void SaveToStream(TStream& Destination) const;

  // Logical screen.
  int GetWidth() const { return fScreenDescriptor.rWidth; }
  int GetHeight() const { return fScreenDescriptor.rHeight; }
  const TGifScreenDescriptor& GetScreenDescriptor() const { return fScreenDescriptor; }
  std::string GetSignature() const { return std::string(fSignature.data(), fSignature.size()); }
  // The NETSCAPE (or ANIMEXTS) loop count; -1 when the stream has none.
  int GetLoopCount() const { return FLoopCount; }
  // What the last load dropped (empty for a model never loaded).
  const TGifLoadReport& LoadReport() const { return FLoadReport; }

  // Images (0-based; an index out of range raises error 15).
  int GetImageCount() const { return static_cast<int>(fImageDescriptorList.size()); }
  TGifImageDescriptor* GetImageDescriptor(int i);
  const TGifImageDescriptor* GetImageDescriptor(int i) const;
  int GetImageLeft(int i) const { return GetImageDescriptor(i)->rLeft; }
  int GetImageTop(int i) const { return GetImageDescriptor(i)->rTop; }
  int GetImageWidth(int i) const { return GetImageDescriptor(i)->rWidth; }
  int GetImageHeight(int i) const { return GetImageDescriptor(i)->rHeight; }
  // Number of colours of the image's colour table.
  int GetImageDepth(int i) const;
  // The colour index of a pixel of an image (error 15 outside the image or
  // its pixel list).
  int GetColorIndex(int image, int x, int y) const;
  // Delay of the first graphic-control extension in 1/100 s; 1 when absent or 0.
  int GetImageDelay(int i) const;
  // Disposal (two low bits) of the first graphic-control extension; 0 when absent.
  int GetImageDisposal(int i) const;
  // Transparent index of the first graphic-control extension; -1 when none.
  int GetTransparentIndex(int i) const;
  // True when any image has a transparent colour index.
  bool GetTransparent() const;
  // Key colour marking transparent pixels in bitmaps made from the model.
  static constexpr uint32_t GetTransparentColor() { return 1509157; }

  // Colour tables.
  int GetColorTableCount() const { return static_cast<int>(fColorTableList.size()); }
  TGifColorTable* GetColorTable(int i);
  const TGifColorTable* GetColorTable(int i) const;
  // The first index of `Table` holding `Color`, -1 when none.
  static int FindColorIndex(uint32_t Color, const TGifColorTable& Table);

  // Extensions that followed the last image (written back before the trailer).
  const TGifExtensionList& GetTrailingExtensions() const { return fTrailingExtensionList; }

  // Building or changing a model by hand (the codec checks what it writes).
  TGifScreenDescriptor& ScreenDescriptor() { return fScreenDescriptor; }
  int AddColorTable(const TGifColorTable& table);
  TGifImageDescriptor& AddImage(std::unique_ptr<TGifImageDescriptor> image);

private:
  friend class TGifReader;

  mutable TGifSignature fSignature;  // set by every load and save
  TGifScreenDescriptor fScreenDescriptor;
  std::vector<std::unique_ptr<TGifImageDescriptor>> fImageDescriptorList;
  std::vector<std::unique_ptr<TGifColorTable>> fColorTableList;
  TGifExtensionList fTrailingExtensionList;
  int FLoopCount = -1;
  TGifLoadReport FLoadReport;
};

// ---------------------------------------------------------------- LZW

// Decodes LZW data (the concatenated sub-block bytes) into `image.rPixelList`,
// which must hold rPixelCount bytes. `declaredHeight` is the height the stream
// gave for the image (it may exceed rHeight when the image was cut to the
// screen); the interlace order follows it and rows from rHeight on are dropped.
// Pixels past the buffer are dropped, decoding stops once every pixel is set,
// and a stream that ends early leaves the remaining pixels as they were.
void GifDecodeLZW(const uint8_t* data, size_t size, TGifImageDescriptor& image, int declaredHeight);
// Encodes the image's pixels (in interlace order when flagged) as LZW data.
std::vector<uint8_t> GifEncodeLZW(const TGifImageDescriptor& image);
// The rPixelCount colour indices of an image: its pixel list, or for an image
// a load left compressed, its LZW data decoded into `scratch`.
const uint8_t* GifImagePixels(const TGifImageDescriptor& image, std::vector<uint8_t>& scratch);

}  // namespace qb
