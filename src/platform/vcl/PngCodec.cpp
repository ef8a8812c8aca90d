/*
 * Converts PNG bytes to a TPngData and back through libpng. Decoding reads the chunks before the
 * pixels, sizes the buffers from them, reads all rows in packed form and lets SplitRow divide each
 * into a DIB row, an alpha row and the low bytes of 16-bit samples. Encoding rebuilds the packed
 * rows with JoinRow, has libpng write into memory and passes the result to the stream only when it
 * is complete. An error inside libpng stores its text in TPngIo and jumps back to the guarding
 * frame function, which returns false; the caller then throws EPNGError.
 */
#include "platform/vcl/PngCodec.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace qb {

namespace {

// ---------------------------------------------------------------- libpng frames
// Everything between a setjmp and the libpng calls it guards is plain data:
// the longjmp of an error must not skip a destructor.

struct TPngIo {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  // Never passes Size, which keeps the subtraction in PngRead from wrapping. After a full decode
  // it is the length of the PNG data.
  size_t Pos = 0;
  // Output side: a caller-owned growable buffer, appended through a function
  // that never throws (it reports failure instead).
  void* Sink = nullptr;
  bool (*Append)(void* sink, const uint8_t* bytes, size_t count) = nullptr;
  // A plain array, since a jump may pass over it; longer texts are cut to 199 characters.
  char Message[200] = {0};
};

// libpng requires that an error handler does not return. The text is copied before the jump
// because libpng may have built it in a local buffer that the jump discards.
void PngError(png_structp png, png_const_charp message) {
  auto* io = static_cast<TPngIo*>(png_get_error_ptr(png));
  std::snprintf(io->Message, sizeof io->Message, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

// Warnings are dropped and the work goes on; with no handler given, libpng would print them to
// stderr.
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, size_t count) {
  auto* io = static_cast<TPngIo*>(png_get_io_ptr(png));
  // Compared by subtraction, because Pos + count could overflow for a huge count.
  if (count > io->Size - io->Pos) png_error(png, "the data ends early");
  std::memcpy(out, io->Data + io->Pos, count);
  io->Pos += count;
}

void PngWrite(png_structp png, png_bytep bytes, size_t count) {
  auto* io = static_cast<TPngIo*>(png_get_io_ptr(png));
  if (!io->Append(io->Sink, bytes, count)) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

struct TPngInfo {
  png_uint_32 Width, Height;
  int BitDepth, ColorType, Interlace;
  size_t RowBytes;
  png_colorp Palette;
  int PaletteCount;
  png_bytep TrnsAlpha;
  int TrnsCount;
  png_color_16p TrnsColor;
  bool HasTrns;
  bool HasGamma;
  png_fixed_point Gamma;
};

// Requests no sample conversion, so rows arrive with the file's own bit depth and palette indices.
// The palette and transparency pointers refer to memory owned by the info structure and last only
// as long as it does.
bool ReadInfoFrame(png_structp png, png_infop info, TPngInfo* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &out->Width, &out->Height, &out->BitDepth, &out->ColorType, &out->Interlace, nullptr,
               nullptr);
  // Has to precede png_read_update_info, which settles the row layout that RowBytes is taken from.
  if (out->Interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->RowBytes = png_get_rowbytes(png, info);
  out->PaletteCount = 0;
  out->Palette = nullptr;
  if (png_get_valid(png, info, PNG_INFO_PLTE)) png_get_PLTE(png, info, &out->Palette, &out->PaletteCount);
  out->HasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  out->TrnsAlpha = nullptr;
  out->TrnsCount = 0;
  out->TrnsColor = nullptr;
  if (out->HasTrns) png_get_tRNS(png, info, &out->TrnsAlpha, &out->TrnsCount, &out->TrnsColor);
  out->HasGamma = png_get_gAMA_fixed(png, info, &out->Gamma) != 0;
  return true;
}

bool ReadImageFrame(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads on through the closing IEND chunk, so that Pos stops right behind the image; DecodePng
  // reports this as the consumed size.
  png_read_end(png, info);
  return true;
}

// Plain data that borrows the buffers of EncodePng, which must outlive the WriteFrame call.
struct TPngWriteSpec {
  png_uint_32 Width, Height;
  int BitDepth, ColorType;
  png_colorp Palette;
  int PaletteCount;
  png_bytep TrnsAlpha;
  int TrnsCount;
  png_color_16 TrnsColor;
  bool HasTrns;
  bool HasGamma;
  png_fixed_point Gamma;
  png_bytepp Rows;
  int CompressionLevel;
};

bool WriteFrame(png_structp png, png_infop info, const TPngWriteSpec* spec) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, spec->Width, spec->Height, spec->BitDepth, spec->ColorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (spec->PaletteCount > 0) png_set_PLTE(png, info, spec->Palette, spec->PaletteCount);
  if (spec->HasTrns) {
    // png_set_tRNS takes a pointer to non-const, and the spec is const, so it gets a copy.
    png_color_16 colour = spec->TrnsColor;
    png_set_tRNS(png, info, spec->TrnsAlpha, spec->TrnsCount, &colour);
  }
  if (spec->HasGamma) png_set_gAMA_fixed(png, info, spec->Gamma);
  // A negative level leaves the library's default. Levels 0 to 3 favour speed: one fixed filter
  // spares libpng from choosing a filter for each row.
  if (spec->CompressionLevel >= 0) {
    png_set_compression_level(png, spec->CompressionLevel);
    if (spec->CompressionLevel <= 3) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  png_write_image(png, spec->Rows);
  png_write_end(png, info);
  return true;
}

// Owns the libpng structures on the C++ side.
struct TReadStruct {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  // Also runs when Fail throws, and accepts a null Png, as after a failed creation.
  ~TReadStruct() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
};
struct TWriteStruct {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TWriteStruct() { png_destroy_write_struct(&Png, Info ? &Info : nullptr); }
};

[[noreturn]] void Fail(std::string_view what) { throw EPNGError(Format("Invalid PNG image: %s", what)); }

int Channels(int colorType) {
  switch (colorType) {
    case COLOR_RGB: return 3;
    case COLOR_GRAYSCALEALPHA: return 2;
    case COLOR_RGBALPHA: return 4;
    default: return 1;
  }
}

// Moves one PNG row (as libpng gives it: packed samples, big-endian 16-bit)
// into the image's DIB row, alpha row and extra bytes.
void SplitRow(const uint8_t* src, TPngData& out, int y) {
  const TPngHeader& h = out.Header;
  const int w = h.Width;
  uint8_t* d = out.Image.Row(y);
  const bool wide = h.BitDepth == 16;
  const int channels = Channels(h.ColorType);
  // Only 16-bit images have extra bytes: a sample 0x1234 puts 0x12 in the image or alpha row and
  // 0x34 here. They stay in PNG channel order, unlike the DIB's blue-first pixels.
  uint8_t* extra = wide ? out.Extra.data() + static_cast<size_t>(y) * w * channels : nullptr;
  uint8_t* alpha = out.Alpha.empty() ? nullptr : out.Alpha.data() + static_cast<size_t>(y) * w;
  if (h.ColorType == COLOR_GRAYSCALE || h.ColorType == COLOR_PALETTE) {
    if (h.BitDepth == 2) {  // widen 2-bit samples to 4-bit indices
      for (int x = 0; x < w; ++x) {
        const int v = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        // The bits are ORed in, so the row must start zeroed. The source byte 0xE4 holds the
        // samples 3, 2, 1, 0 and becomes 0x32, 0x10.
        d[x >> 1] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
      }
    } else if (wide) {
      for (int x = 0; x < w; ++x) {
        d[x] = src[2 * x];
        extra[x] = src[2 * x + 1];
      }
    } else {
      // Depths 1, 4 and 8 are packed alike in both formats, leftmost pixel in the high bits. The
      // size rounds up: 10 pixels of 1 bit take 2 bytes.
      std::memcpy(d, src, (static_cast<size_t>(w) * h.BitDepth + 7) / 8);
    }
    return;
  }
  const int step = wide ? 2 : 1;
  for (int x = 0; x < w; ++x) {
    const uint8_t* s = src + static_cast<size_t>(x) * channels * step;
    if (wide)
      for (int c = 0; c < channels; ++c) extra[x * channels + c] = s[2 * c + 1];
    switch (h.ColorType) {
      case COLOR_GRAYSCALEALPHA:
        d[x] = s[0];
        // DecodePng sizes Alpha for both alpha colour types before it calls SplitRow, so the
        // pointer is set here.
        alpha[x] = s[step];
        break;
      case COLOR_RGB:
      case COLOR_RGBALPHA:
        // A DIB pixel is stored blue, green, red. With 16-bit samples step is 2, so blue's high
        // byte is at s[4].
        d[3 * x] = s[2 * step];
        d[3 * x + 1] = s[step];
        d[3 * x + 2] = s[0];
        if (alpha) alpha[x] = s[3 * step];
        break;
    }
  }
}

// The reverse of SplitRow.
void JoinRow(const TPngData& png, int y, uint8_t* out) {
  const TPngHeader& h = png.Header;
  const int w = h.Width;
  const uint8_t* s = png.Image.Row(y);
  const bool wide = h.BitDepth == 16;
  const int channels = Channels(h.ColorType);
  const size_t extraRow = static_cast<size_t>(w) * channels;
  // The low bytes are used only when Extra covers the whole picture; otherwise they are written as
  // 0, and an image byte 0x12 becomes 0x1200.
  const uint8_t* extra =
      wide && png.Extra.size() >= extraRow * h.Height ? png.Extra.data() + extraRow * y : nullptr;
  const uint8_t* alpha = png.Alpha.empty() ? nullptr : png.Alpha.data() + static_cast<size_t>(y) * w;
  auto low = [&](int i) -> uint8_t { return extra ? extra[i] : 0; };
  if (h.ColorType == COLOR_GRAYSCALE || h.ColorType == COLOR_PALETTE) {
    if (h.BitDepth == 2) {
      // Cleared first because the samples are ORed in; 0x32, 0x10 packs back to 0xE4.
      std::memset(out, 0, (static_cast<size_t>(w) + 3) / 4);
      for (int x = 0; x < w; ++x) {
        const int v = ((x & 1) ? s[x >> 1] : s[x >> 1] >> 4) & 3;
        out[x >> 2] |= static_cast<uint8_t>(v << (6 - 2 * (x & 3)));
      }
    } else if (wide) {
      for (int x = 0; x < w; ++x) {
        out[2 * x] = s[x];
        out[2 * x + 1] = low(x);
      }
    } else {
      std::memcpy(out, s, (static_cast<size_t>(w) * h.BitDepth + 7) / 8);
    }
    return;
  }
  const int step = wide ? 2 : 1;
  for (int x = 0; x < w; ++x) {
    uint8_t* d = out + static_cast<size_t>(x) * channels * step;
    uint8_t v[4] = {0, 0, 0, 0};
    if (h.ColorType == COLOR_GRAYSCALEALPHA) {
      v[0] = s[x];
      v[1] = alpha ? alpha[x] : 255;
    } else {
      v[0] = s[3 * x + 2];
      v[1] = s[3 * x + 1];
      v[2] = s[3 * x];
      // A picture without an alpha plane is written opaque. For plain RGB the loop below stops
      // after three channels and this value is not used.
      v[3] = alpha ? alpha[x] : 255;
    }
    for (int c = 0; c < channels; ++c) {
      d[c * step] = v[c];
      if (wide) d[c * step + 1] = low(x * channels + c);
    }
  }
}

// Called from inside libpng's C code, which an exception must not cross; false makes PngWrite
// raise a libpng error instead.
bool AppendToVector(void* sink, const uint8_t* bytes, size_t count) noexcept {
  try {
    auto* v = static_cast<std::vector<uint8_t>*>(sink);
    v->insert(v->end(), bytes, bytes + count);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool IsPngSignature(const uint8_t* data, size_t size) noexcept {
  static constexpr uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return size >= 8 && std::memcmp(data, kSig, 8) == 0;
}

// A DIB has no 2-bit format, so 2-bit samples use 4 bits. 16-bit samples keep only their high byte
// in the image, and alpha lives in its own plane, hence 24 for RGBA.
int PngDibBitCount(int colorType, int bitDepth) noexcept {
  switch (colorType) {
    case COLOR_RGB:
    case COLOR_RGBALPHA: return 24;
    case COLOR_GRAYSCALEALPHA: return 8;
    default: return bitDepth == 1 ? 1 : bitDepth <= 4 ? 4 : 8;
  }
}

// Has one entry for each index the DIB depth can express, of which the first `levels` form the
// ramp. For 2 bits that is 16 entries: 0, 85, 170, 255, then black. 16-bit grey uses the 256
// levels of its high byte.
std::vector<TPaletteEntry> PngGreyPalette(int bitDepth) {
  const int levels = bitDepth >= 8 ? 256 : 1 << bitDepth;
  std::vector<TPaletteEntry> pal(size_t{1} << PngDibBitCount(COLOR_GRAYSCALE, bitDepth), 0);
  for (int i = 0; i < levels; ++i) {
    const uint32_t g = static_cast<uint32_t>(i * 255 / (levels - 1));
    pal[i] = (g << 16) | (g << 8) | g;
  }
  return pal;
}

TPngData DecodePng(const uint8_t* data, size_t size, size_t* consumed) {
  // Declared before the libpng structure, which keeps its address, so that it is destroyed after
  // it.
  TPngIo io;
  io.Data = data;
  io.Size = size;
  TReadStruct rs;
  rs.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, PngError, PngWarning);
  if (!rs.Png) Fail("out of memory");
  rs.Info = png_create_info_struct(rs.Png);
  if (!rs.Info) Fail("out of memory");
  png_set_read_fn(rs.Png, &io, PngRead);

  TPngInfo info{};
  if (!ReadInfoFrame(rs.Png, rs.Info, &info)) Fail(io.Message);

  TPngData out;
  TPngHeader& h = out.Header;
  h.Width = static_cast<int>(info.Width);
  h.Height = static_cast<int>(info.Height);
  h.BitDepth = info.BitDepth;
  h.ColorType = info.ColorType;
  h.InterlaceMethod = info.Interlace == PNG_INTERLACE_NONE ? 0 : 1;
  const int channels = Channels(h.ColorType);
  const bool hasAlpha = h.ColorType == COLOR_GRAYSCALEALPHA || h.ColorType == COLOR_RGBALPHA;
  // Bytes needed per pixel besides the DIB: the alpha plane, the low bytes and the packed rows
  // read below. 16-bit RGBA gives 1 + 4 + 8 = 13, 8-bit RGB gives 3. The check comes before the
  // buffers are allocated.
  const int extraPerPixel = (hasAlpha ? 1 : 0) + (h.BitDepth == 16 ? channels : 0) +
                            static_cast<int>((static_cast<int64_t>(channels) * h.BitDepth + 7) / 8);
  CheckPixelMemory(info.Width, info.Height, PngDibBitCount(h.ColorType, h.BitDepth), "Invalid PNG image", extraPerPixel);

  out.Image.Allocate(h.Width, h.Height, PngDibBitCount(h.ColorType, h.BitDepth), "Invalid PNG image");
  if (h.ColorType == COLOR_PALETTE) {
    if (!info.Palette || info.PaletteCount <= 0) Fail("the palette chunk is missing");
    out.Palette.resize(static_cast<size_t>(info.PaletteCount));
    for (int i = 0; i < info.PaletteCount; ++i)
      out.Palette[i] = (static_cast<uint32_t>(info.Palette[i].red) << 16) | (info.Palette[i].green << 8) |
                       info.Palette[i].blue;
    // out.Palette keeps the whole PLTE chunk, while the image takes only as many colours as its
    // own table holds.
    for (size_t i = 0; i < out.Palette.size() && i < out.Image.Palette.size(); ++i)
      out.Image.Palette[i] = out.Palette[i];
  } else if (h.ColorType == COLOR_GRAYSCALE || h.ColorType == COLOR_GRAYSCALEALPHA) {
    out.Image.Palette = PngGreyPalette(h.ColorType == COLOR_GRAYSCALEALPHA ? 8 : h.BitDepth);
  }
  if (info.HasTrns) {
    if (h.ColorType == COLOR_PALETTE && info.TrnsAlpha) {
      // One alpha byte for each palette entry from the first on; there may be fewer than there are
      // colours.
      out.Transparency.assign(info.TrnsAlpha, info.TrnsAlpha + info.TrnsCount);
    } else if (info.TrnsColor) {
      // Stores the transparent colour high byte first, as the tRNS chunk does: 2 bytes for grey, 6
      // for RGB. EncodePng reads it back with get16.
      auto put16 = [&](uint16_t v) {
        out.Transparency.push_back(static_cast<uint8_t>(v >> 8));
        out.Transparency.push_back(static_cast<uint8_t>(v));
      };
      if (h.ColorType == COLOR_GRAYSCALE) {
        put16(info.TrnsColor->gray);
      } else {
        put16(info.TrnsColor->red);
        put16(info.TrnsColor->green);
        put16(info.TrnsColor->blue);
      }
    }
  }
  if (info.HasGamma) out.Gamma = static_cast<uint32_t>(info.Gamma);
  // Alpha and Extra must have their full size before SplitRow runs: it tests Alpha for emptiness
  // and writes into both by offset.
  if (hasAlpha) out.Alpha.assign(static_cast<size_t>(h.Width) * h.Height, 0);
  if (h.BitDepth == 16) out.Extra.assign(static_cast<size_t>(h.Width) * h.Height * channels, 0);

  // The whole picture is held at once because the passes of an interlaced image return to the same
  // rows.
  std::vector<uint8_t> raw(info.RowBytes * info.Height);
  std::vector<png_bytep> rows(info.Height);
  for (png_uint_32 y = 0; y < info.Height; ++y) rows[y] = raw.data() + y * info.RowBytes;
  if (!ReadImageFrame(rs.Png, rs.Info, rows.data())) Fail(io.Message);
  for (int y = 0; y < h.Height; ++y) SplitRow(rows[y], out, y);
  // Set only on success; a caller that does not need the length may pass null.
  if (consumed) *consumed = io.Pos;
  return out;
}

namespace {

// The highest sample of packed rows of `width` samples of `bitDepth` bits.
size_t HighestIndex(const std::vector<uint8_t>& raw, size_t rowBytes, int width, int bitDepth) {
  size_t highest = 0;
  const int perByte = 8 / bitDepth, mask = (1 << bitDepth) - 1;
  for (size_t row = 0; row + rowBytes <= raw.size(); row += rowBytes)
    for (int x = 0; x < width; ++x) {
      // The leftmost sample sits in the high bits: with 2 bits per sample, x = 1 gives a shift of
      // 4. Stopping at width keeps the padding bits at the end of a row out of the result.
      const int shift = 8 - bitDepth * (x % perByte + 1);
      highest = std::max<size_t>(highest, (raw[row + static_cast<size_t>(x / perByte)] >> shift) & mask);
    }
  return highest;
}

}  // namespace

// Checks the header against the image first, as the row buffers are sized from the header while
// JoinRow reads from the image. A failure up to the last line leaves the stream untouched.
void EncodePng(const TPngData& png, TStream& stream) {
  const TPngHeader& h = png.Header;
  if (h.Width <= 0 || h.Height <= 0) throw EPNGError("Invalid PNG image: cannot save an empty image");
  if (png.Image.Width != h.Width || png.Image.Height != h.Height)
    throw EPNGError("Invalid PNG image: the pixel rows do not match the header");
  const int channels = Channels(h.ColorType);
  const size_t rowBytes = (static_cast<size_t>(h.Width) * channels * h.BitDepth + 7) / 8;
  std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(h.Height));
  std::vector<png_bytep> rows(static_cast<size_t>(h.Height));
  for (int y = 0; y < h.Height; ++y) {
    rows[y] = raw.data() + static_cast<size_t>(y) * rowBytes;
    JoinRow(png, y, rows[y]);
  }
  // A palette image may use indices past its PLTE chunk (they show black);
  // the written palette covers them, so the file is valid and reads back the
  // same.
  std::vector<TPaletteEntry> colors = png.Palette;
  if (h.ColorType == COLOR_PALETTE) {
    // With 4 colours and a highest index of 6, the palette grows to 7 entries, the last three
    // black.
    const size_t used = HighestIndex(raw, rowBytes, h.Width, h.BitDepth) + 1;
    if (used > colors.size()) colors.resize(used, 0);
  }
  std::vector<png_color> palette(colors.size());
  for (size_t i = 0; i < palette.size(); ++i)
    palette[i] = png_color{static_cast<png_byte>(colors[i] >> 16), static_cast<png_byte>(colors[i] >> 8),
                           static_cast<png_byte>(colors[i])};
  TPngWriteSpec spec{};
  spec.Width = static_cast<png_uint_32>(h.Width);
  spec.Height = static_cast<png_uint_32>(h.Height);
  spec.BitDepth = h.BitDepth;
  spec.ColorType = h.ColorType;
  spec.Palette = palette.empty() ? nullptr : palette.data();
  // Other colour types get a count of 0, so WriteFrame writes no PLTE chunk even if the picture
  // carries a palette.
  spec.PaletteCount = h.ColorType == COLOR_PALETTE ? static_cast<int>(std::min<size_t>(palette.size(), 256)) : 0;
  std::vector<uint8_t> trns = png.Transparency;
  // Joins two bytes, high byte first: 0x12, 0x34 gives 0x1234. A pair beyond the end of the data
  // reads as 0.
  const auto get16 = [&](size_t i) -> uint16_t {
    return i + 1 < trns.size() ? static_cast<uint16_t>((trns[i] << 8) | trns[i + 1]) : 0;
  };
  if (!trns.empty()) {
    spec.HasTrns = true;
    if (h.ColorType == COLOR_PALETTE) {
      spec.TrnsAlpha = trns.data();
      // PNG allows no more tRNS entries than there are palette entries.
      spec.TrnsCount = static_cast<int>(std::min<size_t>(trns.size(), spec.PaletteCount));
    } else if (h.ColorType == COLOR_GRAYSCALE) {
      spec.TrnsColor.gray = get16(0);
    } else if (h.ColorType == COLOR_RGB) {
      spec.TrnsColor.red = get16(0);
      spec.TrnsColor.green = get16(2);
      spec.TrnsColor.blue = get16(4);
    } else {
      spec.HasTrns = false;  // alpha types carry no tRNS
    }
  }
  spec.HasGamma = png.Gamma.has_value();
  spec.Gamma = static_cast<png_fixed_point>(png.Gamma.value_or(0));
  spec.Rows = rows.data();
  // -1 stands for the default level in WriteFrame; 12 becomes 9, and -5 becomes -1.
  spec.CompressionLevel = std::clamp(png.CompressionLevel, -1, 9);

  // The buffer and io are declared before the write structure, which refers to them, and so
  // outlive it.
  std::vector<uint8_t> encoded;
  TPngIo io;
  io.Sink = &encoded;
  io.Append = AppendToVector;
  TWriteStruct ws;
  ws.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, PngError, PngWarning);
  if (!ws.Png) throw EPNGError("Invalid PNG image: out of memory");
  ws.Info = png_create_info_struct(ws.Png);
  if (!ws.Info) throw EPNGError("Invalid PNG image: out of memory");
  png_set_write_fn(ws.Png, &io, PngWrite, PngFlush);
  if (!WriteFrame(ws.Png, ws.Info, &spec)) Fail(io.Message);
  stream.WriteBuffer(encoded.data(), static_cast<int64_t>(encoded.size()));
}

}  // namespace qb
