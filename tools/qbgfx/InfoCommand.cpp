// `qbgfx info`: what each file is and what it holds.
//
// Each input is read once (files, pipes, FIFOs, "-"), its format found from
// its content, its header facts read and the picture then decoded (or, for
// documents and metafiles, walked to the end), so that a damaged file is
// reported as damaged (exit status 1) with the facts that could be read.
// Every format answers the same core facts: size, bit depth, colour type,
// alpha, palette size, frames (or entries) and DPI where the file stores it
// (null otherwise); the format's own facts follow. With --json: one JSON
// object per file (an array of them for several files), each with the
// "schema" version; README.md describes the fields.
#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Facts.h"
#include "Files.h"
#include "Info.h"
#include "Pictures.h"
#include "SvgSummary.h"
#include "gif/qbGif1.h"
#include "platform/metafile/EnhMetaFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/PngImage.h"

namespace qbgfx {

namespace {

// The version of the JSON document: raised when a field changes meaning or
// goes away (new fields keep it).
constexpr int kInfoSchema = 1;

// A damaged file: the facts read so far stay, the message says why.
struct Damaged : qb::Exception {
  using qb::Exception::Exception;
};

// Bounds-checked little- and big-endian reads of the input bytes.
class Bytes {
public:
  // Keeps a pointer into the stream's memory, not a copy, so the stream must outlive this object
  // and keep its buffer while it is in use.
  explicit Bytes(qb::TMemoryStream& s) : FData(s.Memory()), FSize(static_cast<size_t>(s.Size())) {}
  size_t Size() const { return FSize; }
  // Comparing n with the bytes left avoids the overflow that at + n could have. With 10 bytes, at
  // 8 and n 4, the test is 4 <= 2 and fails. The first test keeps the subtraction from wrapping.
  bool Has(size_t at, size_t n) const { return at <= FSize && n <= FSize - at; }
  uint8_t U8(size_t at) const { return Need(at, 1)[0]; }
  uint16_t Le16(size_t at) const {
    const uint8_t* p = Need(at, 2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  uint32_t Le32(size_t at) const {
    const uint8_t* p = Need(at, 4);
    // The top byte is widened before the shift, because a value from 0x80 up would otherwise reach
    // the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
  }
  uint16_t Be16(size_t at) const {
    const uint8_t* p = Need(at, 2);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  uint32_t Be32(size_t at) const {
    const uint8_t* p = Need(at, 4);
    return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
  std::string_view Text(size_t at, size_t n) const { return {reinterpret_cast<const char*>(Need(at, n)), n}; }

private:
  // All the readers above go through this check, so a short header raises Damaged instead of
  // reading past the buffer.
  const uint8_t* Need(size_t at, size_t n) const {
    if (!Has(at, n)) throw Damaged("the file ends inside its header");
    return FData + at;
  }
  const uint8_t* FData;
  size_t FSize;
};

Facts Dpi(double x, double y) {
  Facts dpi;
  // Rounds to two decimals: 2835 pixels per metre is 72.009 per inch and is reported as 72.01.
  dpi.Set("x", std::round(x * 100) / 100).Set("y", std::round(y * 100) / 100);
  return dpi;
}

// The core facts in their fixed order, so that every object has them.
void CoreFacts(Facts& f, int64_t width, int64_t height, int bitDepth, int bitsPerPixel, const char* colorType,
               bool alpha, std::optional<int> paletteSize, int64_t frames) {
  f.Set("width", width).Set("height", height).Set("bitDepth", bitDepth).Set("bitsPerPixel", bitsPerPixel);
  f.Set("colorType", colorType).Set("alpha", alpha);
  if (paletteSize)
    f.Set("paletteSize", *paletteSize);
  else
    f.Set("paletteSize", nullptr);
  // dpi is set to null to reserve its place; a reader that finds a resolution replaces it with
  // SetGroup, and the order stays the same.
  f.Set("frames", frames).Set("dpi", nullptr);
}

// ---------------------------------------------------------------- PNG

void PngFacts(qb::TMemoryStream& stream, Facts& f) {
  const Bytes b(stream);
  constexpr const char* kColorTypes[] = {"grey", "?", "rgb", "palette", "grey+alpha", "?", "rgba"};
  constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  // After the 8-byte signature come a 4-byte length and the chunk name, so IHDR is expected at 12
  // and its data starts at 16.
  if (b.Text(12, 4) != "IHDR") throw Damaged("the PNG does not start with its header chunk (IHDR)");
  const int depth = b.U8(24), type = b.U8(25);
  // Zero channels marks the unassigned types 1 and 5. Testing type > 6 first keeps the index
  // inside both tables.
  if (type > 6 || kChannels[type] == 0) throw Damaged("the PNG header names colour type " + std::to_string(type));
  std::optional<int> palette;
  // Types 4 and 6 have an alpha channel of their own; the others count as transparent only if a
  // tRNS chunk is found below.
  bool transparency = type == 4 || type == 6;
  int64_t frames = 1;
  std::optional<Facts> dpi;
  // A chunk is a length, a name, the data and a checksum, so it takes 12 bytes more than its
  // length.
  for (size_t at = 8; b.Has(at, 12);) {
    const uint32_t length = b.Be32(at);
    const std::string_view name = b.Text(at + 4, 4);
    if (!b.Has(at + 8, size_t{length} + 4)) break;  // the decoder below names the cut
    // Palette entries are three bytes each: a length of 768 means 256 colours.
    if (name == "PLTE") palette = static_cast<int>(length / 3);
    if (name == "tRNS") transparency = true;
    // acTL belongs to animated PNG and begins with the frame count; without it the count stays 1.
    if (name == "acTL" && length >= 8) frames = b.Be32(at + 8);
    // Unit 1 means pixels per metre, and 0.0254 metres make an inch. Any other unit gives only an
    // aspect ratio, so dpi stays null.
    if (name == "pHYs" && length >= 9 && b.U8(at + 16) == 1)
      dpi = Dpi(b.Be32(at + 8) * 0.0254, b.Be32(at + 12) * 0.0254);
    if (name == "IEND") break;
    at += 12 + size_t{length};
  }
  // Bits per pixel are depth times channels: 8-bit rgba gives 32.
  CoreFacts(f, b.Be32(16), b.Be32(20), depth, depth * kChannels[type], kColorTypes[type], transparency, palette,
            frames);
  if (dpi) f.SetGroup("dpi", *dpi);
  f.Set("interlaced", b.U8(28) == 1);
  stream.SetPosition(0);
  qb::TPngImage png;
  // Decoding comes last, so the header facts are already in f if the picture data turns out to be
  // damaged.
  png.LoadFromStream(stream);
}

// ---------------------------------------------------------------- BMP

void BmpFacts(qb::TMemoryStream& stream, Facts& f) {
  const Bytes b(stream);
  constexpr const char* kCompression[] = {"none", "rle8", "rle4", "bitfields", "jpeg", "png", "alphabitfields"};
  // The info header follows the 14-byte file header and starts with its own size, which tells the
  // two layouts apart: 12 means 16-bit dimensions, and other sizes are read with 32-bit ones.
  const uint32_t header = b.Le32(14);
  int64_t width, height;
  int bpp;
  uint32_t compression = 0, colours = 0;
  std::optional<Facts> dpi;
  if (header == 12) {  // OS/2 1.x core header
    width = b.Le16(18);
    height = b.Le16(20);
    bpp = b.Le16(24);
  } else {
    // Both dimensions are signed, and a negative height means that the rows are stored from the
    // top down.
    width = static_cast<int32_t>(b.Le32(18));
    height = static_cast<int32_t>(b.Le32(22));
    bpp = b.Le16(28);
    compression = b.Le32(30);
    const uint32_t xppm = b.Le32(38), yppm = b.Le32(42);
    colours = b.Le32(46);
    if (xppm > 0 && yppm > 0) dpi = Dpi(xppm * 0.0254, yppm * 0.0254);
  }
  const bool topDown = height < 0;
  // A stored count of 0 means the full palette: 4 bits per pixel gives 16. Larger counts are
  // capped at that size, so 300 at 4 bits also gives 16. Above 8 bits there is no palette to
  // report.
  const std::optional<int> palette =
      bpp <= 8 ? std::optional<int>(colours ? static_cast<int>(std::min<uint32_t>(colours, 1u << bpp)) : 1 << bpp)
               : std::nullopt;
  stream.SetPosition(0);
  qb::TBitmap bitmap;
  // Whether there is alpha is known only after decoding, so the facts are written by this function
  // from both the failing and the succeeding path.
  const auto finish = [&](bool alpha) {
    CoreFacts(f, width, topDown ? -height : height, bpp <= 8 ? bpp : 8, bpp, bpp <= 8 ? "palette" : alpha ? "rgba" : "rgb",
              alpha, palette, 1);
    if (dpi) f.SetGroup("dpi", *dpi);
    // The value comes from the file, so it is checked against the table before it is used as an
    // index.
    f.Set("compression", compression < std::size(kCompression) ? kCompression[compression] : "unknown");
    f.Set("topDown", topDown);
  };
  try {
    bitmap.LoadFromStream(stream);
  } catch (const qb::Exception&) {
    // The facts go in before the exception travels on; alpha is unknown at this point and reported
    // as false.
    finish(false);
    throw;
  }
  // A 32-bit bitmap counts as having alpha only if the loader did not mark the fourth channel as
  // ignored.
  finish(bitmap.PixelFormat() == qb::pf32bit && bitmap.AlphaFormat() != qb::afIgnored);
}

// ---------------------------------------------------------------- JPEG

void JpegFacts(qb::TMemoryStream& stream, Facts& f) {
  const Bytes b(stream);
  int precision = 8, components = 0;
  int64_t width = 0, height = 0;
  std::string process = "unknown";
  int adobeTransform = -1;
  std::optional<Facts> dpi;
  // The walk starts after the two-byte start-of-image marker. Each segment has 0xFF, a marker byte
  // and a length.
  for (size_t at = 2; b.Has(at, 4);) {
    if (b.U8(at) != 0xFF) break;
    const uint8_t marker = b.U8(at + 1);
    if (marker == 0xFF) {  // fill byte
      // Moves by one byte only, because the second 0xFF may itself introduce the real marker.
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // start of scan: the header is done
    const uint16_t length = b.Be16(at + 2);
    // Frame headers use 0xC0 to 0xCF, except for 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC
    // (arithmetic coding conditions).
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof && b.Has(at + 4, 6)) {
      precision = b.U8(at + 4);
      height = b.Be16(at + 5);
      width = b.Be16(at + 7);
      components = b.U8(at + 9);
      const int kind = marker & 3;
      // The low bits of the marker give the process: 0xC3, 0xC7, 0xCB and 0xCF are lossless, and
      // 0xC2, 0xC6, 0xCA and 0xCE progressive. 0xC0 alone is baseline, which leaves 0xC1, 0xC5,
      // 0xC9 and 0xCD as extended.
      process = (marker & 0x0F) == 3 || (marker & 0x0F) == 7 || (marker & 0x0F) == 11 || (marker & 0x0F) == 15
                    ? "lossless"
                    : kind == 2 ? "progressive" : marker == 0xC0 ? "baseline" : "extended";
    }
    // The explicit length of 5 keeps the closing NUL in the comparison. After the identifier and a
    // two-byte version, the units byte is at offset 11 of the segment.
    if (marker == 0xE0 && length >= 14 && b.Has(at + 4, 12) && b.Text(at + 4, 5) == std::string_view("JFIF\0", 5)) {
      const int units = b.U8(at + 11);
      const double x = b.Be16(at + 12), y = b.Be16(at + 14);
      if (units == 1 && x > 0 && y > 0) dpi = Dpi(x, y);
      // Unit 2 is dots per centimetre, so 100 becomes 254 per inch. Unit 0 gives only an aspect
      // ratio and leaves dpi null.
      if (units == 2 && x > 0 && y > 0) dpi = Dpi(x * 2.54, y * 2.54);
    }
    if (marker == 0xEE && length >= 12 && b.Has(at + 4, 12) && b.Text(at + 4, 5) == "Adobe")
      adobeTransform = b.U8(at + 15);
    // The length counts its own two bytes but not the marker. Even a length of 0 moves on by 2, so
    // the walk ends.
    at += 2 + size_t{length};
  }
  // Without an Adobe segment the transform stays -1, so three components are taken as ycbcr and
  // four as cmyk.
  const char* colorType = components == 1   ? "grey"
                          : components == 3 ? (adobeTransform == 0 ? "rgb" : "ycbcr")
                          : components == 4 ? (adobeTransform == 2 ? "ycck" : "cmyk")
                                            : "unknown";
  CoreFacts(f, width, height, precision, precision * components, colorType, false, std::nullopt, 1);
  if (dpi) f.SetGroup("dpi", *dpi);
  f.Set("process", process);
  stream.SetPosition(0);
  qb::TJPEGImage jpeg;
  jpeg.LoadFromStream(stream);
  // Loading alone may keep the data compressed; this call forces the decode, so that the warning
  // count below means something.
  jpeg.DIBNeeded();
  if (jpeg.DecodeWarnings() > 0)
    throw Damaged("the JPEG data is damaged (the decoder warned " + std::to_string(jpeg.DecodeWarnings()) +
                  (jpeg.DecodeWarnings() == 1 ? " time)" : " times)"));
}

// ---------------------------------------------------------------- GIF

void GifFacts(qb::TMemoryStream& stream, Facts& f) {
  qb::TGif gif;
  // The codec supplies all the GIF facts, so if the load itself throws, only the file size and
  // format are known.
  gif.LoadFromStream(stream);
  const qb::TGifScreenDescriptor& screen = gif.GetScreenDescriptor();
  bool transparent = false;
  FactList frames;
  for (int i = 0; i < gif.GetImageCount(); ++i) {
    Facts frame;
    frame.Set("left", gif.GetImageLeft(i)).Set("top", gif.GetImageTop(i));
    frame.Set("width", gif.GetImageWidth(i)).Set("height", gif.GetImageHeight(i));
    frame.Set("delay", gif.GetImageDelay(i)).Set("disposal", gif.GetImageDisposal(i));
    const int index = gif.GetTransparentIndex(i);
    if (index >= 0)
      frame.Set("transparentIndex", index);
    else
      frame.Set("transparentIndex", nullptr);
    // One frame with a transparent index is enough for the whole file to be reported as having
    // alpha.
    transparent |= index >= 0;
    frames.push_back(std::move(frame));
  }
  // The depth is the base-2 logarithm of the global table size: 256 colours give 8. Without a
  // global table the screen's colour resolution stands in, and paletteSize is null.
  const int depth = screen.rGlobalColorValid ? static_cast<int>(std::log2(screen.rGlobalColorSize))
                                             : screen.rColorResolution;
  CoreFacts(f, gif.GetWidth(), gif.GetHeight(), depth, depth, "palette", transparent,
            screen.rGlobalColorValid ? std::optional<int>(screen.rGlobalColorSize) : std::nullopt,
            gif.GetImageCount());
  // A count of 0 is a stored value and is kept; only a negative one becomes null.
  if (gif.GetLoopCount() >= 0)
    f.Set("loopCount", gif.GetLoopCount());
  else
    f.Set("loopCount", nullptr);
  f.Set("frameList", std::move(frames));  // a GIF of no image at all is valid
  // What loaded is reported above; what the loader had to drop makes the
  // file damaged.
  if (gif.LoadReport().Damaged()) throw Damaged(gif.LoadReport().Text());
}

// ---------------------------------------------------------------- ICO

void IcoFacts(qb::TMemoryStream& stream, Facts& f) {
  qb::TIcon icon;
  icon.LoadFromStream(stream);
  const std::vector<qb::TIconEntry> entries = icon.Entries();
  FactList list;
  // Points into entries, which stays unchanged for the rest of the function.
  const qb::TIconEntry* largest = nullptr;
  for (const qb::TIconEntry& e : entries) {
    Facts entry;
    entry.Set("width", e.Width).Set("height", e.Height).Set("bitsPerPixel", e.BitCount).Set("png", e.IsPng);
    list.push_back(std::move(entry));
    // Areas are compared in 64 bits to avoid overflow. The strict comparison keeps the first of
    // several entries of equal area.
    if (!largest || int64_t{e.Width} * e.Height > int64_t{largest->Width} * largest->Height) largest = &e;
  }
  if (!largest) throw Damaged("the icon has no entry");
  // The core facts describe the largest entry, while frames counts them all. An entry of 4 bits
  // reports a palette of 16; above 8 bits, paletteSize is null.
  CoreFacts(f, largest->Width, largest->Height, largest->BitCount <= 8 ? largest->BitCount : 8, largest->BitCount,
            largest->BitCount <= 8 ? "palette" : "rgba", true,
            largest->BitCount <= 8 ? std::optional<int>(1 << largest->BitCount) : std::nullopt,
            static_cast<int64_t>(entries.size()));
  f.Set("entryList", std::move(list));
  // Each entry is decoded once, so that a damaged one is found.
  for (size_t i = 0; i < entries.size(); ++i) {
    icon.SetSize(entries[i].Width, entries[i].Height);
    // The number counts from 0, like the entries of entryList in the text output.
    if (icon.Empty()) throw Damaged("icon entry " + std::to_string(i) + " cannot be decoded");
  }
}

// ---------------------------------------------------------------- SVG

void SvgFacts(qb::TMemoryStream& stream, Facts& f, const TextForm& form) {
  const SvgSummary s = SummarizeSvg(stream);
  // Sets the same keys in the same order as CoreFacts, which cannot be used here because it takes
  // plain integers for the depths and a vector drawing has none.
  f.Set("width", s.Width).Set("height", s.Height).Set("bitDepth", nullptr).Set("bitsPerPixel", nullptr);
  f.Set("colorType", nullptr).Set("alpha", true).Set("paletteSize", nullptr).Set("frames", 1).Set("dpi", nullptr);
  f.Set("viewBox", s.ViewBox).Set("compressed", form.Gzip).Set("encoding", form.Utf16 ? "UTF-16" : "UTF-8");
  f.Set("elements", s.Elements);
  Facts tags;
  for (const auto& [tag, count] : s.Tags) tags.Set(tag, count);
  // Tag names are marked as data, so "linearGradient" is not spelled out as "linear gradient" in
  // text output.
  f.SetGroup("tags", std::move(tags.DataKeys()));
  f.Set("styleRules", s.StyleRules).Set("inlineStyles", s.InlineStyles);
  f.Set("colours", std::vector<std::string>(s.Colours.begin(), s.Colours.end()));
  f.Set("references", std::vector<std::string>(s.References.begin(), s.References.end()));
  // Tested last, so that a document without an svg element still shows what was counted.
  if (s.Elements == 0 || !s.Tags.count("svg")) throw Damaged("the document has no svg element");
}

// ---------------------------------------------------------------- EMF and WMF

void EmfFacts(qb::TMemoryStream& stream, Facts& f) {
  const Bytes b(stream);
  const int32_t left = static_cast<int32_t>(b.Le32(8)), top = static_cast<int32_t>(b.Le32(12));
  const int32_t right = static_cast<int32_t>(b.Le32(16)), bottom = static_cast<int32_t>(b.Le32(20));
  // The frame rectangle is in hundredths of a millimetre, separate from the bounds in device units
  // above.
  const int32_t frameW = static_cast<int32_t>(b.Le32(32)) - static_cast<int32_t>(b.Le32(24));
  const int32_t frameH = static_cast<int32_t>(b.Le32(36)) - static_cast<int32_t>(b.Le32(28));
  const uint32_t records = b.Le32(52);
  // The bounds are inclusive, so 0 to 99 is 100 wide; 64-bit arithmetic keeps extreme corners from
  // overflowing. The zeros and "rgb" only reserve places and become null on the next line.
  CoreFacts(f, int64_t{right} - left + 1, int64_t{bottom} - top + 1, 0, 0, "rgb", false, std::nullopt, 1);
  f.Set("bitDepth", nullptr).Set("bitsPerPixel", nullptr).Set("colorType", nullptr);
  if (b.Has(72, 16)) {
    const double devW = b.Le32(72), devH = b.Le32(76), mmW = b.Le32(80), mmH = b.Le32(84);
    // Divides the reference device's pixels by its millimetres: 1920 pixels over 508 mm give 96
    // dpi. A zero in any field leaves dpi null.
    if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) f.SetGroup("dpi", Dpi(devW / mmW * 25.4, devH / mmH * 25.4));
  }
  Facts frame;
  // A frame width of 21000 is reported as 210 millimetres.
  frame.Set("width", frameW / 100.0).Set("height", frameH / 100.0);
  f.SetGroup("frameMillimetres", std::move(frame));
  f.Set("records", static_cast<int64_t>(records));
  // Every record must lie inside the file, and the last be EMR_EOF.
  size_t at = 0, count = 0;
  uint32_t type = 0;
  // The header is itself the first record, so the walk starts at 0 and counts it too.
  while (b.Has(at, 8)) {
    type = b.Le32(at);
    const uint32_t size = b.Le32(at + 4);
    // A size below 8 could not cover the record's own type and size, and a size of 0 would keep
    // the loop in one place. Sizes must also be multiples of 4.
    if (size < 8 || size % 4 || !b.Has(at, size))
      throw Damaged("record " + std::to_string(count) + " runs past the end of the file");
    at += size;
    ++count;
    // Type 14 is EMR_EOF; bytes after it are not looked at.
    if (type == 14) break;
  }
  if (type != 14) throw Damaged("the file ends before its end-of-file record");
  // The header bounds (device units, inclusive), whether the drawing is
  // also written as EMF+ records ("dual": with GDI fallback records,
  // "only": EMF+ alone; null: plain EMF), and the records by type.
  Facts bounds;
  bounds.Set("left", left).Set("top", top).Set("right", right).Set("bottom", bottom);
  f.SetGroup("bounds", std::move(bounds));
  qb::metafile::EmfFacts walk;
  std::string error;
  // Runs only after the walk above has reached the end record. Its error text becomes the cause of
  // the damage.
  if (!qb::metafile::InspectEmf(stream.Memory(), static_cast<size_t>(stream.Size()), walk, error)) throw Damaged(error);
  if (walk.EmfPlus) f.Set("emfPlus", walk.EmfPlusDual ? "dual" : "only");
  else f.Set("emfPlus", nullptr);
  Facts types;
  // Record type names are used as keys, and DataKeys below keeps their capitals in text output.
  for (const auto& [name, n] : walk.Counts) types.Set(name, static_cast<int64_t>(n));
  f.SetGroup("recordTypes", std::move(types.DataKeys()));
}

void WmfFacts(qb::TMemoryStream& stream, Facts& f) {
  const Bytes b(stream);
  size_t at = 0;
  if (b.Le32(0) == 0x9AC6CDD7) {  // the placeable header before the metafile
    // The corners are signed 16-bit values, since a drawing may extend to negative coordinates.
    const int16_t left = static_cast<int16_t>(b.Le16(6)), top = static_cast<int16_t>(b.Le16(8));
    const int16_t right = static_cast<int16_t>(b.Le16(10)), bottom = static_cast<int16_t>(b.Le16(12));
    const uint16_t inch = b.Le16(14);
    // Here the size is the plain difference of the corners, without the extra 1 that EmfFacts adds
    // for its inclusive bounds.
    CoreFacts(f, int64_t{right} - left, int64_t{bottom} - top, 0, 0, "rgb", false, std::nullopt, 1);
    f.Set("unitsPerInch", inch);
    // The placeable header takes 22 bytes, and the standard header follows it.
    at = 22;
  } else {
    CoreFacts(f, 0, 0, 0, 0, "rgb", false, std::nullopt, 1);
    // A metafile without the placeable header stores no picture size, so the zeros that reserved
    // the places become null.
    f.Set("width", nullptr).Set("height", nullptr);
  }
  f.Set("bitDepth", nullptr).Set("bitsPerPixel", nullptr).Set("colorType", nullptr);
  const size_t headerWords = b.Le16(at + 2);
  f.Set("objects", b.Le16(at + 10));
  // The header gives its size in 16-bit words: 9 words move the walk on by 18 bytes.
  at += headerWords * 2;
  size_t count = 0;
  for (;;) {
    // The smallest record is a 32-bit size and a 16-bit function number, 6 bytes in all.
    if (!b.Has(at, 6)) throw Damaged("the file ends before its end record");
    const uint32_t words = b.Le32(at);
    const uint16_t function = b.Le16(at + 4);
    // Sizes are in words and include the record's own 3-word head, so anything smaller is refused;
    // this also ensures that the walk moves forward.
    if (words < 3 || !b.Has(at, size_t{words} * 2))
      throw Damaged("record " + std::to_string(count) + " runs past the end of the file");
    at += size_t{words} * 2;
    ++count;
    // Function 0 is the end record, which is already included in the count.
    if (function == 0) break;
  }
  f.Set("records", count);
}

// ---------------------------------------------------------------- one file

// The facts of the bytes (all of one input) into `f`; raises for a damaged
// file, leaving the facts read so far.
void DescribeInto(qb::TMemoryStream& bytes, Facts& f) {
  // Taken before PrepareText can unpack or convert the bytes, so it is the size of the input as it
  // was read.
  f.Set("fileSize", static_cast<int64_t>(bytes.Size()));
  if (bytes.Size() == 0) throw Damaged("the file is empty (0 bytes)");
  TextForm form;
  // The bytes are sniffed as they are first, and only unrecognised ones are prepared as text and
  // sniffed again. For the others, form keeps its default values.
  std::string format = SniffFormat(bytes);
  if (format.empty()) {
    form = PrepareText(bytes);  // .svgz, UTF-16 text
    format = SniffFormat(bytes);
  }
  if (format.empty()) throw Damaged("not a picture format that qbgfx knows");
  // Set before the reader runs, so that a damaged file of a known format passes Known and still
  // gets its facts printed.
  f.Set("format", format);
  bytes.SetPosition(0);
  if (format == "PNG") PngFacts(bytes, f);
  else if (format == "BMP") BmpFacts(bytes, f);
  else if (format == "JPEG") JpegFacts(bytes, f);
  else if (format == "GIF") GifFacts(bytes, f);
  else if (format == "ICO") IcoFacts(bytes, f);
  else if (format == "SVG") SvgFacts(bytes, f, form);
  else if (format == "EMF") EmfFacts(bytes, f);
  else if (format == "WMF") WmfFacts(bytes, f);
  // Reached only if no reader threw; otherwise the false from StartFacts remains.
  f.Set("valid", true);
}

Facts StartFacts(const std::string& name) {
  Facts f;
  // Starts from the failed state, so an input that cannot even be read still has every one of
  // these keys, in the same order.
  f.Set("schema", kInfoSchema).Set("file", DisplayName(name)).Set("format", nullptr).Set("valid", false);
  f.Set("error", nullptr).Set("fileSize", nullptr);
  return f;
}

// Runs `step` and answers "" or the cause it failed with.
template <typename Step>
std::string Attempt(Step step) {
  // Damaged is a qb::Exception and ends up in the last handler. Exceptions of other types pass
  // through to the caller.
  try {
    step();
    return {};
  } catch (const FileError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const qb::Exception& e) {
    return Cause(e.Message());
  }
}

Facts Describe(const std::string& name, std::string& error) {
  // The facts live outside the step, so those set before an exception survive it, while the input
  // bytes are released when the step ends.
  Facts f = StartFacts(name);
  error = Attempt([&] {
    qb::TMemoryStream bytes;
    ReadInput(name, bytes);
    DescribeInto(bytes, f);
  });
  if (!error.empty()) f.Set("error", error);
  return f;
}

// Whether the format was recognised (a damaged file of a known format still
// shows what was read).
bool Known(const Facts& f) {
  // StartFacts sets the format to null, and DescribeInto replaces it with a string once the format
  // is recognised.
  for (const auto& [k, v] : f.Items())
    if (k == "format") return std::holds_alternative<std::string>(v.V);
  return false;
}

void PrintText(const Facts& f, std::ostream& out) {
  // "name: FORMAT W x H" and then the other facts, one a line.
  const auto find = [&](std::string_view key) -> const FactValue* {
    for (const auto& [k, v] : f.Items())
      if (k == key) return &v;
    return nullptr;
  };
  // Answers an empty string for a missing key, for null and for types other than string and
  // integer, which the heading below takes as nothing to show.
  const auto text = [&](std::string_view key) -> std::string {
    const FactValue* v = find(key);
    if (!v) return {};
    if (const auto* s = std::get_if<std::string>(&v->V)) return *s;
    if (const auto* n = std::get_if<int64_t>(&v->V)) return std::to_string(*n);
    return {};
  };
  out << text("file") << ": " << (text("format").empty() ? "unknown" : text("format"));
  // Left out when either dimension is null, as for a WMF without a placeable header.
  if (!text("width").empty() && !text("height").empty()) out << ' ' << text("width") << " x " << text("height");
  out << '\n';
  // The heading already shows the file, format and size, and RunInfo reports the error separately.
  f.WriteText(out, 2, {"schema", "file", "format", "width", "height", "error"});
}

int RunInfo(const Invocation& inv) {
  const bool json = inv.Flag("json");
  const std::vector<std::string>& files = inv.Operands();
  // The first read would use up standard input and leave nothing for a second one. The check comes
  // before any output is written.
  if (std::count(files.begin(), files.end(), std::string("-")) > 1)
    throw UsageError("standard input can be read only once");
  int status = 0;
  if (json && files.size() > 1) std::cout << "[\n";
  for (size_t i = 0; i < files.size(); ++i) {
    std::string error;
    const Facts facts = Describe(files[i], error);
    if (!error.empty()) {
      // Flushing first keeps the facts of earlier files ahead of this message when both streams go
      // to the same terminal.
      std::cout.flush();
      ReportError(DisplayName(files[i]), error);
      status = 1;
    }
    // JSON is written for failed files too, so the array has one object per operand, in the same
    // order.
    if (json) {
      facts.WriteJson(std::cout);
      // The comma goes after each object but the last: with three files, after the first and
      // second.
      std::cout << (files.size() > 1 && i + 1 < files.size() ? ",\n" : "\n");
    } else if (error.empty() || Known(facts)) {
      // An input of no known format gets only the error line, as there is nothing more to show.
      PrintText(facts, std::cout);
    }
  }
  if (json && files.size() > 1) std::cout << "]\n";
  return status;
}

// The name must match the one that RunInfo passes to Flag.
constexpr Option kInfoOptions[] = {
    {"json", 'j', {}, "write one JSON document (an object, or an array of them for several files)"},
};

constexpr std::string_view kInfoDetails =
    "IN may be '-' for standard input, a pipe or a FIFO: each input is read once.\n"
    "Each file is decoded to check what is reported; a damaged one is named on\n"
    "standard error with its cause, and the exit status is then 1.";

}  // namespace

// Follows the same path as Describe but with bytes the caller already holds; the name serves only
// as the label in the facts.
Facts DescribeBytes(const std::string& name, qb::TMemoryStream& bytes, std::string& error) {
  Facts f = StartFacts(name);
  error = Attempt([&] { DescribeInto(bytes, f); });
  if (!error.empty()) f.Set("error", error);
  return f;
}

// At least one input is required, and the status RunInfo returns is 1 as soon as any of them
// failed.
constexpr Command kInfoCommand{
    .Name = "info",
    .Operands = "IN...",
    .Summary = "Tell what each picture file is and what it holds.",
    .Options = kInfoOptions,
    .MinOperands = 1,
    .MaxOperands = kAnyCount,
    .Run = RunInfo,
    .Subcommands = {},
    .Details = kInfoDetails,
};

}  // namespace qbgfx
