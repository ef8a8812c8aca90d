// Image decoding for GdipLoadImageFromStream and friends: PNG (libpng),
// JPEG (libjpeg-turbo), BMP and the first frame of a GIF (small readers of
// our own). Every decoder checks lengths before reading and refuses images
// above the pixel limit before allocating.
//
// libpng and libjpeg report errors by longjmp: their decoding functions hold
// no C++ objects with destructors; what they allocate lives in a plain state
// record that the caller releases on every path.
#include "platform/gdiplus/GdipInternal.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// After our headers: jpeglib.h defines TRUE and FALSE as macros.
#include <png.h>
#include <jpeglib.h>

namespace qb::gdiplus {

namespace {

// Atomic because the limit can be changed while another thread is decoding; a change affects the
// size checks that run after it, not a decode that has already passed them.
std::atomic<uint64_t> gMaxPixels{kMaxBitmapPixels};

// Order matters: both sides are capped at 2^24 before they are multiplied, so the product is at
// most 2^48 and cannot wrap in 64 bits. The cap also makes the later casts of accepted sizes to
// int lossless. A zero side counts as refused too, so a decoder that wants another status for it
// has to test for zero first, as DecodeBmp does.
bool TooLarge(uint64_t w, uint64_t h) { return w == 0 || h == 0 || w > (1u << 24) || h > (1u << 24) || w * h > gMaxPixels; }

uint32_t* Row(cairo_surface_t* s, int y) {
  // y is widened before the multiplication: 30000 rows of 120000 bytes make an offset of 3.6
  // billion, more than an int can hold.
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + static_cast<ptrdiff_t>(y) *
                                                                            cairo_image_surface_get_stride(s));
}

// ------------------------------------------------------------ PNG
struct PngState {
  const BYTE* data;
  size_t size;
  // Stays at or below size, since PngRead advances it only after its length check; the subtraction
  // size - pos there relies on this.
  size_t pos;
  // The surface and rows are stored here and not in locals of DecodePngC, because a local changed
  // after setjmp has an indeterminate value once longjmp returns there.
  cairo_surface_t* surface;  // owned by the caller after the call
  BYTE** rows;               // malloc'ed; freed by the caller
  png_uint_32 width, height;
  int colorType, bitDepth;
  // tooLarge lets DecodePng tell a refused size (OutOfMemory) from damaged data (GenericError),
  // since DecodePngC returns plain false for both.
  bool hasAlpha, tooLarge;
  double dpiX, dpiY;
  // Straight, not premultiplied, colours with the alpha from tRNS; they describe the file's
  // palette and are not used to produce the pixels, which libpng expands itself.
  ARGB palette[256];
  int paletteCount;
};

// Feeds libpng from memory. A request beyond the remaining bytes goes to png_error, which does not
// return, so the copy below runs only when all n bytes exist.
void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  if (n > s->size - s->pos) png_error(png, "truncated");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

// libpng requires that an error handler does not return. This one jumps to the setjmp in
// DecodePngC and drops the message.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are swallowed and decoding goes on; without a handler libpng would print them to
// stderr.
void PngWarning(png_structp, png_const_charp) {}

// Runs the libpng calls and leaves the results in s. On false, s may still hold a surface and a
// row array, because errors can strike after they were allocated; DecodePng releases them.
bool DecodePngC(PngState* s) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Errors raised after this point come back here with a nonzero result. png and info were set
  // before setjmp and are not changed between it and a jump, so their values are still valid for
  // the destroy call.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, s, PngRead);
  // Caps the memory libpng may take for a single chunk at 64 MiB, so a small compressed chunk
  // cannot expand without bound.
  png_set_chunk_malloc_max(png, 64u << 20);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
  s->width = w, s->height = h, s->colorType = color, s->bitDepth = depth;
  if (TooLarge(w, h)) {
    s->tooLarge = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Taken before png_read_update_info, which rewrites info to describe the transformed rows
  // instead of the file. A tRNS chunk counts as alpha even when the colour type has no alpha
  // channel.
  s->hasAlpha = (color & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  png_colorp plte = nullptr;
  int count = 0;
  if (color == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &plte, &count) && count > 0) {
    png_bytep trans = nullptr;
    int transCount = 0;
    png_get_tRNS(png, info, &trans, &transCount, nullptr);
    s->paletteCount = std::min(count, 256);
    for (int i = 0; i < s->paletteCount; ++i) {
      // tRNS may be shorter than the palette; the entries beyond it are opaque. With 3 alpha
      // values and 16 colours, entries 3 to 15 get 255.
      const uint32_t a = trans && i < transCount ? trans[i] : 255;
      s->palette[i] = (a << 24) | (static_cast<uint32_t>(plte[i].red) << 16) | (plte[i].green << 8) | plte[i].blue;
    }
  }
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  // pHYs counts pixels per metre and an inch is 0.0254 m, so 3780 becomes about 96.01 dpi. With an
  // unknown unit or a zero value the preset of 96 stays.
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX > 0 && resY > 0)
    s->dpiX = resX * 0.0254, s->dpiY = resY * 0.0254;
  // Everything becomes B, G, R, A bytes: cairo's ARGB32 on little-endian.
  png_set_expand(png);
  // Samples of 16 bits are reduced to 8 here, yet bitDepth keeps the file's depth, so DecodePng
  // still reports a 64bpp or 48bpp format.
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Adds an opaque fourth byte where the file has no alpha channel. If png_set_expand has made
  // alpha out of tRNS, libpng leaves that alpha alone and adds no filler.
  if (!(color & PNG_COLOR_MASK_ALPHA)) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // libpng writes straight into the surface's rows, so a row that is not exactly 4 bytes per pixel
  // must stop the decode before it could run past the memory reserved for it.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "unexpected row layout");
  s->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
  // A failed create still returns a non-null error surface; it stays in s->surface, and DecodePng
  // destroys it like a real one.
  if (cairo_surface_status(s->surface) != CAIRO_STATUS_SUCCESS) png_error(png, "out of memory");
  s->rows = static_cast<BYTE**>(std::malloc(sizeof(BYTE*) * h));
  if (!s->rows) png_error(png, "out of memory");
  // An interlaced image is built up in several passes over the whole picture, so png_read_image
  // needs the addresses of all rows at once.
  for (png_uint_32 y = 0; y < h; ++y) s->rows[y] = reinterpret_cast<BYTE*>(Row(s->surface, static_cast<int>(y)));
  png_read_image(png, s->rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Wraps DecodePngC with the C++ side: presets, cleanup, premultiplying and the description of the
// source format. out is assigned only on success.
Status DecodePng(const BYTE* data, size_t size, std::unique_ptr<GpBitmapImpl>& out) {
  PngState s{};
  s.data = data, s.size = size;
  s.dpiX = s.dpiY = 96;
  const bool ok = DecodePngC(&s);
  // Done on both paths. s starts zeroed, so if the array was never allocated this frees a null
  // pointer, which does nothing.
  std::free(s.rows);
  if (!ok) {
    if (s.surface) cairo_surface_destroy(s.surface);
    return s.tooLarge ? OutOfMemory : GenericError;
  }
  auto b = std::make_unique<GpBitmapImpl>();
  b->surface = s.surface;
  const int w = static_cast<int>(s.width), h = static_cast<int>(s.height);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = Row(b->surface, y);
    // libpng delivers straight alpha while cairo's ARGB32 expects colours already multiplied by
    // it. This writes behind cairo's back, hence the mark_dirty call after the loop.
    for (int x = 0; x < w; ++x) row[x] = Premultiply(row[x]);
  }
  cairo_surface_mark_dirty(b->surface);
  if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
    // GDI+ has no 2-bit indexed format, so palette images of depth 2 are reported as 4bpp together
    // with those of depth 4.
    b->format = s.bitDepth == 1 ? PixelFormat1bppIndexed : s.bitDepth <= 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
    b->palette.assign(s.palette, s.palette + s.paletteCount);
  } else if (s.bitDepth == 16) {
    b->format = s.hasAlpha ? PixelFormat64bppARGB : PixelFormat48bppRGB;
  } else {
    b->format = s.hasAlpha ? PixelFormat32bppARGB : (s.colorType == PNG_COLOR_TYPE_GRAY ? PixelFormat8bppIndexed
                                                                                         : PixelFormat24bppRGB);
    // A grey image without alpha is reported as 8bpp indexed, so it needs a palette to match: a
    // ramp where entry 128 is 0xff808080.
    if (b->format == PixelFormat8bppIndexed)
      for (uint32_t i = 0; i < 256; ++i) b->palette.push_back(0xff000000u | i * 0x010101u);
  }
  b->rawFormat = ImageFormatPNG;
  b->dpiX = static_cast<REAL>(s.dpiX), b->dpiY = static_cast<REAL>(s.dpiY);
  out = std::move(b);
  return Ok;
}

// ------------------------------------------------------------ JPEG
struct JpegError {
  // Must stay the first member: libjpeg knows only the address of pub, and JpegErrorExit casts
  // that address back to the whole JpegError to reach jump.
  jpeg_error_mgr pub;
  jmp_buf jump;
};

struct JpegState {
  const BYTE* data;
  size_t size;
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  cairo_surface_t* surface;  // owned by the caller after the call
  BYTE* cmykRow;             // malloc'ed; freed by the caller
  bool tooLarge;
  bool gray;
  double dpiX, dpiY;
};

// libjpeg expects error_exit not to return. This jumps to the setjmp in DecodeJpegC, which
// destroys the decompressor.
void JpegErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void JpegOutput(j_common_ptr) {}

// Damaged progressive files can hold thousands of scans, each a full pass
// over the image: more than a sane encoder writes is refused.
void JpegProgress(j_common_ptr c) {
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  // The cast above is valid because j_common_ptr points at the start of the same decompress
  // record. Scan 256 still passes; scan 257 ends the decode through the normal error path.
  if (d->input_scan_number > 256) JpegErrorExit(c);
}

// Decodes into s->surface as 32-bit pixels. On false the surface and cmykRow may already exist,
// and DecodeJpeg releases them.
bool DecodeJpegC(JpegState* s) {
  jpeg_decompress_struct* cinfo = &s->cinfo;
  // The error manager and the jump target must both be in place before jpeg_create_decompress,
  // because that call can already fail.
  cinfo->err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = JpegErrorExit;
  s->err.pub.output_message = JpegOutput;
  if (setjmp(s->err.jump)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  // Installed after jpeg_create_decompress, which clears the record apart from a few fields such
  // as err; a progress pointer set earlier would be lost.
  s->progress.progress_monitor = JpegProgress;
  cinfo->progress = &s->progress;
  jpeg_mem_src(cinfo, s->data, static_cast<unsigned long>(s->size));
  jpeg_read_header(cinfo, TRUE);
  // The header is enough to know the size, so an oversized picture is refused before
  // jpeg_start_decompress allocates its working buffers.
  if (TooLarge(cinfo->image_width, cinfo->image_height)) {
    s->tooLarge = true;
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  // Limits libjpeg's own working memory to 1 GiB. It can be set only once jpeg_create_decompress
  // has made the memory manager, and must be set before the large allocations in
  // jpeg_start_decompress.
  cinfo->mem->max_memory_to_use = 1024L << 20;
  // libjpeg converts YCCK to CMYK but neither of them to RGB, so both are read as CMYK into
  // cmykRow and converted in the loop below. Other files are written directly into the surface as
  // B, G, R, X bytes.
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  s->gray = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  // Unit 1 is dots per inch and unit 2 dots per centimetre: 118 per centimetre gives 118 * 2.54 =
  // 299.72 dpi. Otherwise the preset of 96 stays.
  if (cinfo->density_unit == 1 && cinfo->X_density > 0 && cinfo->Y_density > 0)
    s->dpiX = cinfo->X_density, s->dpiY = cinfo->Y_density;
  else if (cinfo->density_unit == 2 && cinfo->X_density > 0 && cinfo->Y_density > 0)
    s->dpiX = cinfo->X_density * 2.54, s->dpiY = cinfo->Y_density * 2.54;
  jpeg_start_decompress(cinfo);
  const int w = static_cast<int>(cinfo->output_width), h = static_cast<int>(cinfo->output_height);
  s->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  // Calls the error exit directly so that this failure takes the same cleanup path as libjpeg's
  // own errors.
  if (cairo_surface_status(s->surface) != CAIRO_STATUS_SUCCESS) JpegErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
  if (cmyk) {
    s->cmykRow = static_cast<BYTE*>(std::malloc(static_cast<size_t>(w) * 4));
    if (!s->cmykRow) JpegErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  // Adobe writes CMYK inverted (the common case: an APP14 marker).
  const bool inverted = cinfo->saw_Adobe_marker;
  while (cinfo->output_scanline < cinfo->output_height) {
    // Read before jpeg_read_scanlines, which advances output_scanline; afterwards it would name
    // the next row.
    const int y = static_cast<int>(cinfo->output_scanline);
    JSAMPROW row = cmyk ? s->cmykRow : reinterpret_cast<JSAMPROW>(Row(s->surface, y));
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
    if (cmyk) {
      uint32_t* out = Row(s->surface, y);
      for (int x = 0; x < w; ++x) {
        uint32_t c = s->cmykRow[4 * x], m = s->cmykRow[4 * x + 1], yy = s->cmykRow[4 * x + 2], k = s->cmykRow[4 * x + 3];
        // From here on 255 means no ink, whichever way the file stores it, so that colour times
        // black gives the light left over: c = 200 and k = 100 yield red 200 * 100 / 255 = 78.
        if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
        out[x] = 0xff000000u | ((c * k / 255) << 16) | ((m * k / 255) << 8) | (yy * k / 255);
      }
    }
  }
  // The rest of the file (trailing markers) is not needed.
  jpeg_destroy_decompress(cinfo);
  return true;
}

Status DecodeJpeg(const BYTE* data, size_t size, std::unique_ptr<GpBitmapImpl>& out) {
  auto s = std::make_unique<JpegState>();
  // Zeroing makes the cleanup valid at whatever point the decode stops: unset pointers are null,
  // and jpeg_destroy_decompress finds no memory manager to release if none was created.
  std::memset(static_cast<void*>(s.get()), 0, sizeof(JpegState));
  s->data = data, s->size = size;
  s->dpiX = s->dpiY = 96;
  const bool ok = DecodeJpegC(s.get());
  std::free(s->cmykRow);
  if (!ok) {
    if (s->surface) cairo_surface_destroy(s->surface);
    return s->tooLarge ? OutOfMemory : GenericError;
  }
  auto b = std::make_unique<GpBitmapImpl>();
  b->surface = s->surface;
  cairo_surface_mark_dirty(b->surface);
  // A grey file is stored as 32-bit pixels like the others; only the reported format and the grey
  // palette tell callers what the source was.
  b->format = s->gray ? PixelFormat8bppIndexed : PixelFormat24bppRGB;
  if (s->gray)
    for (uint32_t i = 0; i < 256; ++i) b->palette.push_back(0xff000000u | i * 0x010101u);
  b->rawFormat = ImageFormatJPEG;
  b->dpiX = static_cast<REAL>(s->dpiX), b->dpiY = static_cast<REAL>(s->dpiY);
  out = std::move(b);
  return Ok;
}

// ------------------------------------------------------------ BMP
uint32_t Le16(const BYTE* p) { return p[0] | (p[1] << 8); }
// The top byte is widened to unsigned first, since shifting a value of 128 or more by 24 would
// overflow a signed int.
uint32_t Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// A bit field of a pixel: where it starts and its largest value (the run of
// ones from the lowest set bit; bits above a gap are ignored).
struct BitField {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;
  // A zero mask leaves max at 0, which Value uses as its mark for an absent field. The early
  // return also keeps the loop below from searching for a set bit that does not exist. The mask
  // 0x07e0 gives shift 5 and max 63.
  explicit BitField(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    int bits = 0;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    // Computed in 64 bits because a mask may cover all 32 bits, and shifting a 32-bit 1 by 32 is
    // undefined.
    max = (uint64_t{1} << bits) - 1;
  }
  // The field of `v` scaled to 8 bits.
  uint32_t Value(uint32_t v) const {
    if (!max) return 0;
    const uint64_t f = ((v & mask) >> shift) & max;
    // Adding max / 2 rounds to the nearest value: 32 in a 6-bit field gives (32 * 255 + 31) / 63 =
    // 130. The product needs 64 bits when the field is wide.
    return static_cast<uint32_t>((f * 255 + max / 2) / max);
  }
};

// Validates the headers first, then collects masks and palette, then reads either RLE data or
// plain rows. The header and size checks up front are what lets the plain pixel loop index without
// testing bounds.
Status DecodeBmp(const BYTE* data, size_t size, std::unique_ptr<GpBitmapImpl>& out) {
  if (size < 14 + 12) return GenericError;
  const uint32_t offBits = Le32(data + 10);
  const uint32_t headerSize = Le32(data + 14);
  static constexpr uint32_t kHeaderSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};
  if (std::find(std::begin(kHeaderSizes), std::end(kHeaderSizes), headerSize) == std::end(kHeaderSizes) ||
      headerSize > size - 14)
    return GenericError;
  const BYTE* h = data + 14;
  int64_t width, height;
  uint32_t bitCount, compression = 0, colorsUsed = 0;
  // The 12-byte header has 16-bit sizes and no compression, colour count or resolution fields; the
  // zero defaults above stand in for the first two.
  if (headerSize == 12) {
    width = Le16(h + 4), height = static_cast<int16_t>(Le16(h + 6)), bitCount = Le16(h + 10);
  } else {
    if (headerSize < 16) return GenericError;
    width = static_cast<int32_t>(Le32(h + 4)), height = static_cast<int32_t>(Le32(h + 8));
    bitCount = Le16(h + 14);
    if (headerSize >= 20) compression = Le32(h + 16);
    if (headerSize >= 36) colorsUsed = Le32(h + 32);
  }
  const bool topDown = height < 0;
  // height is 64 bits wide, so even the smallest 32-bit value can be negated without overflow;
  // TooLarge then refuses it. The sign has to be saved in topDown first.
  height = std::llabs(height);
  if (width <= 0 || height <= 0) return GenericError;
  if (TooLarge(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return OutOfMemory;
  const bool rle = compression == 1 || compression == 2;
  if (rle && topDown) return GenericError;  // RLE bitmaps are bottom-up by definition
  if (bitCount <= 8 && colorsUsed > (1u << bitCount)) return GenericError;
  if (compression == 1 && bitCount != 8) return GenericError;
  if (compression == 2 && bitCount != 4) return GenericError;
  if (compression != 0 && compression != 3 && compression != 6 && !rle) return GenericError;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return GenericError;
  // Masks: in the header from version 2 on, else after the 40-byte header.
  uint32_t masks[4] = {0, 0, 0, 0};
  size_t paletteAt = 14 + headerSize;
  if (compression == 3 || compression == 6) {
    const int n = compression == 6 ? 4 : 3;
    if (headerSize >= 52) {
      // The bound keeps reads inside the header: a 52-byte header has room for three masks, so
      // with compression 6 the alpha mask stays 0 and the picture is treated as opaque.
      for (int i = 0; i < n && 40 + 4 * i + 4 <= static_cast<int>(headerSize); ++i) masks[i] = Le32(h + 40 + 4 * i);
      if (headerSize >= 56) masks[3] = Le32(h + 52);
    } else {
      if (paletteAt + 4 * n > size) return GenericError;
      for (int i = 0; i < n; ++i) masks[i] = Le32(data + paletteAt + 4 * i);
      // The masks sit between the header and the palette, so the palette start moves by 12 or 16
      // bytes.
      paletteAt += 4 * static_cast<size_t>(n);
    }
  } else if (bitCount == 16) {
    // Without explicit masks a 16-bit pixel has 5 bits per colour and an unused top bit.
    masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f;
  } else if (bitCount == 32) {
    masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff;
  }
  std::vector<ARGB> palette;
  if (bitCount <= 8) {
    // Palette entries are B, G, R; headers longer than 12 bytes add a fourth byte, which is
    // skipped. The colours are made opaque.
    const size_t entry = headerSize == 12 ? 3 : 4;
    size_t n = colorsUsed ? colorsUsed : (1u << bitCount);
    n = std::min<size_t>(n, 256);
    // A palette cut off by the end of the data is kept as far as it goes. Indices beyond it come
    // out as opaque black through paletteColour.
    for (size_t i = 0; i < n && paletteAt + (i + 1) * entry <= size; ++i) {
      const BYTE* p = data + paletteAt + i * entry;
      palette.push_back(0xff000000u | (p[2] << 16) | (p[1] << 8) | p[0]);
    }
    if (palette.empty()) return GenericError;
  }
  if (offBits >= size) return GenericError;
  const BYTE* bits = data + offBits;
  const size_t avail = size - offBits;
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which gives (120 +
  // 31) / 32 * 4 = 16 bytes.
  const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
  // Proves that the complete set of rows is present, so the plain pixel loop reads without further
  // checks. RLE data has no fixed length and is checked as it is read.
  if (!rle && stride * static_cast<uint64_t>(height) > avail) return GenericError;
  const bool alpha = masks[3] != 0;
  const BitField fr(masks[0]), fg(masks[1]), fb(masks[2]), fa(masks[3]);
  // RLE needs an alpha channel even though its colours are opaque, because skipped pixels have to
  // remain transparent.
  auto b = NewBitmap(static_cast<int>(width), static_cast<int>(height), alpha || rle ? CAIRO_FORMAT_ARGB32
                                                                                    : CAIRO_FORMAT_RGB24,
                     PixelFormat24bppRGB);
  if (!b) return OutOfMemory;
  cairo_surface_flush(b->surface);
  const int w = static_cast<int>(width), hh = static_cast<int>(height);
  // Maps a row in file order to a row of the picture. In a bottom-up file of 10 rows, stored row 0
  // is picture row 9.
  auto pictureRow = [&](int stored) { return Row(b->surface, topDown ? stored : hh - 1 - stored); };
  auto paletteColour = [&](size_t i) { return i < palette.size() ? palette[i] : 0xff000000u; };
  if (rle) {
    // Runs and escapes; pixels the file skips stay transparent. A stream
    // that writes outside the bitmap is damaged.
    int x = 0, y = 0;
    size_t i = 0;
    bool outside = false;
    // Writes one pixel at the current position, or notes that the stream left the bitmap. The flag
    // is examined after the whole run, so every pixel of a run has to be tested here.
    auto put = [&](size_t index) {
      if (x < w && y < hh)
        pictureRow(y)[x] = paletteColour(index);
      else
        outside = true;
      ++x;
    };
    // Running out of data ends the loop without an error: what was decoded so far is kept, and
    // only outside makes the picture fail.
    while (i + 1 < avail && y < hh && !outside) {
      const BYTE n = bits[i], v = bits[i + 1];
      i += 2;
      if (n > 0) {
        // In 4-bit mode the byte holds two colours that alternate, high half first: n = 3 and v =
        // 0x12 give 1, 2, 1.
        for (int k = 0; k < n; ++k) put(bitCount == 8 ? v : (k % 2 ? v & 15 : v >> 4));
      } else if (v == 0) {
        x = 0, ++y;
      } else if (v == 1) {
        break;
      } else if (v == 2) {
        if (i + 1 >= avail) break;
        x += bits[i], y += bits[i + 1];
        i += 2;
        // Landing exactly on w or hh is allowed, as no pixel has been written there yet; a later
        // write at that place sets outside through put.
        if (x > w || y > hh) outside = true;
      } else {
        const size_t bytes = bitCount == 8 ? v : (v + 1u) / 2;
        if (i + bytes > avail) break;
        for (int k = 0; k < v; ++k) put(bitCount == 8 ? bits[i + k] : (k % 2 ? bits[i + k / 2] & 15 : bits[i + k / 2] >> 4));
        // Literal runs are padded to an even length: five 4-bit pixels take 3 bytes, and i moves
        // on by 4.
        i += (bytes + 1) & ~size_t{1};
      }
    }
    if (outside) return GenericError;
    b->format = bitCount == 8 ? PixelFormat8bppIndexed : PixelFormat4bppIndexed;
    b->palette = palette;
  } else {
    for (int y = 0; y < hh; ++y) {
      const BYTE* src = bits + stride * static_cast<uint64_t>(y);
      uint32_t* dst = pictureRow(y);
      for (int x = 0; x < w; ++x) {
        uint32_t c;
        if (bitCount <= 8) {
          const int bit = x * static_cast<int>(bitCount);
          // The leftmost pixel is in the highest bits. For x = 3 at 4 bits, bit is 12, so src[1]
          // is shifted by 8 - 4 - 4 = 0 and its low half is taken.
          c = paletteColour((src[bit / 8] >> (8 - static_cast<int>(bitCount) - bit % 8)) & ((1u << bitCount) - 1));
        } else if (bitCount == 24) {
          c = 0xff000000u | (src[3 * x + 2] << 16) | (src[3 * x + 1] << 8) | src[3 * x];
        } else {
          const uint32_t v = bitCount == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
          const uint32_t a = alpha ? fa.Value(v) : 255;
          c = (a << 24) | (fr.Value(v) << 16) | (fg.Value(v) << 8) | fb.Value(v);
        }
        dst[x] = alpha ? Premultiply(c) : c;
      }
    }
    b->format = bitCount == 1   ? PixelFormat1bppIndexed
                : bitCount == 4 ? PixelFormat4bppIndexed
                : bitCount == 8 ? PixelFormat8bppIndexed
                : bitCount == 16 ? (masks[1] == 0x07e0 ? PixelFormat16bppRGB565 : PixelFormat16bppRGB555)
                : bitCount == 24 ? PixelFormat24bppRGB
                : alpha          ? PixelFormat32bppARGB
                                 : PixelFormat32bppRGB;
    if (bitCount <= 8) b->palette = palette;
  }
  cairo_surface_mark_dirty(b->surface);
  if (headerSize >= 40) {
    const uint32_t ppmX = Le32(h + 24), ppmY = Le32(h + 28);
    // The values are read as unsigned, so a negative resolution turns into a huge number and is
    // dropped by the upper bound. 2835 per metre gives about 72 dpi.
    if (ppmX > 0 && ppmY > 0 && ppmX < 1000000 && ppmY < 1000000)
      b->dpiX = static_cast<REAL>(ppmX * 0.0254), b->dpiY = static_cast<REAL>(ppmY * 0.0254);
  }
  b->rawFormat = ImageFormatBMP;
  out = std::move(b);
  return Ok;
}

// ------------------------------------------------------------ GIF (first frame)
// A minimal reader for showing a GIF as a still image: the first image of
// the stream on a transparent canvas of the logical screen's size.
class GifFirstFrame {
public:
  GifFirstFrame(const BYTE* data, size_t size) : d(data), n(size) {}

  // Walks the blocks after the header, skipping extensions, until the first image; that image is
  // decoded and returned, and whatever follows is not read.
  Status Decode(std::unique_ptr<GpBitmapImpl>& out) {
    if (n < 13) return GenericError;
    int sw = static_cast<int>(Le16(d + 6)), sh = static_cast<int>(Le16(d + 8));
    const BYTE flags = d[10];
    size_t p = 13;
    std::vector<ARGB> global;
    if (flags & 0x80) {
      // The low three flag bits n mean 2 << n colours, so a table has 2 to 256 entries. ReadTable
      // moves p past it.
      if (!ReadTable(p, 2u << (flags & 7), global)) return GenericError;
    }
    int transparent = -1;
    while (p < n) {
      const BYTE kind = d[p++];
      if (kind == 0x3B) return GenericError;  // trailer before any image
      if (kind == 0x21) {
        if (p >= n) return GenericError;
        const BYTE label = d[p++];
        // Here p is at the length byte of the graphic control block, so p + 1 holds its flags and
        // p + 4 the transparent index. p is not moved, because SkipBlocks must start at that
        // length byte. A later control block replaces an earlier one.
        if (label == 0xF9 && p + 5 < n && d[p] >= 4) transparent = (d[p + 1] & 1) ? d[p + 4] : -1;
        if (!SkipBlocks(p)) return GenericError;
        continue;
      }
      if (kind != 0x2C || p + 9 > n) return GenericError;
      const int fx = static_cast<int>(Le16(d + p)), fy = static_cast<int>(Le16(d + p + 2));
      const int fw = static_cast<int>(Le16(d + p + 4)), fh = static_cast<int>(Le16(d + p + 6));
      const BYTE iflags = d[p + 8];
      p += 9;
      std::vector<ARGB> local;
      if ((iflags & 0x80) && !ReadTable(p, 2u << (iflags & 7), local)) return GenericError;
      const std::vector<ARGB>& table = (iflags & 0x80) ? local : global;
      if (table.empty() || fw == 0 || fh == 0) return GenericError;
      // With an empty logical screen the canvas is made just large enough to hold the frame at its
      // offset.
      if (sw == 0 || sh == 0) sw = fx + fw, sh = fy + fh;
      // Both sizes are tested because they are independent: the screen sizes the bitmap, the frame
      // sizes the index buffer, and a frame may be larger than its screen.
      if (TooLarge(static_cast<uint64_t>(sw), static_cast<uint64_t>(sh)) ||
          TooLarge(static_cast<uint64_t>(fw), static_cast<uint64_t>(fh)))
        return OutOfMemory;
      std::vector<BYTE> indices;
      if (p >= n) return GenericError;
      const int minCode = d[p++];
      if (minCode < 1 || minCode > 11) return GenericError;
      Lzw(p, minCode, static_cast<size_t>(fw) * static_cast<size_t>(fh), indices);
      // Partial data is accepted; only a frame without a single decoded pixel is an error.
      if (indices.empty()) return GenericError;
      auto b = NewBitmap(sw, sh, CAIRO_FORMAT_ARGB32, PixelFormat8bppIndexed);
      if (!b) return OutOfMemory;
      cairo_surface_flush(b->surface);
      const bool interlaced = (iflags & 0x40) != 0;
      for (int row = 0; row < fh; ++row) {
        const int y = fy + (interlaced ? InterlacedRow(row, fh) : row);
        // Skips instead of stopping, since in an interlaced frame a row below the canvas can be
        // followed by one inside it.
        if (y >= sh) continue;
        uint32_t* dst = Row(b->surface, y);
        for (int x = 0; x < fw && fx + x < sw; ++x) {
          const size_t at = static_cast<size_t>(row) * static_cast<size_t>(fw) + static_cast<size_t>(x);
          if (at >= indices.size()) break;
          const int index = indices[at];
          // Transparent pixels and indices without a colour are left as the canvas had them.
          if (index == transparent || static_cast<size_t>(index) >= table.size()) continue;
          dst[fx + x] = table[static_cast<size_t>(index)];
        }
      }
      cairo_surface_mark_dirty(b->surface);
      b->palette = table;
      if (transparent >= 0 && static_cast<size_t>(transparent) < b->palette.size())
        b->palette[static_cast<size_t>(transparent)] &= 0x00ffffffu;
      b->rawFormat = ImageFormatGIF;
      out = std::move(b);
      return Ok;
    }
    return GenericError;
  }

private:
  bool ReadTable(size_t& p, size_t entries, std::vector<ARGB>& table) {
    if (p + 3 * entries > n) return false;
    for (size_t i = 0; i < entries; ++i, p += 3) table.push_back(0xff000000u | (d[p] << 16) | (d[p + 1] << 8) | d[p + 2]);
    return true;
  }

  // Sub-blocks are a length byte and that many bytes, ended by a length of 0. A length may carry p
  // past n; the loop then ends and the data counts as damaged.
  bool SkipBlocks(size_t& p) {
    while (p < n) {
      const BYTE len = d[p++];
      if (len == 0) return true;
      p += len;
    }
    return false;
  }

  // Turns the position of a row in the file into its place in the frame. With h = 10 the passes
  // hold 2, 1, 2 and 5 rows, so the file order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  static int InterlacedRow(int row, int h) {
    // Passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    const int pass1 = (h + 7) / 8, pass2 = (h + 3) / 8, pass3 = (h + 1) / 4;
    if (row < pass1) return row * 8;
    row -= pass1;
    if (row < pass2) return 4 + row * 8;
    row -= pass2;
    if (row < pass3) return 2 + row * 4;
    row -= pass3;
    return 1 + row * 2;
  }

  // Decodes up to `count` indices; stops quietly at the end of the data.
  void Lzw(size_t& p, int minCode, size_t count, std::vector<BYTE>& out) {
    // The two codes after the literals are reserved for clear and end, so new table entries start
    // at clear + 2. An entry is a string stored as the code of its prefix plus one last byte.
    const int clear = 1 << minCode, end = clear + 1;
    std::vector<uint16_t> prefix(4096);
    std::vector<BYTE> suffix(4096), stack;
    stack.reserve(4096);
    for (int i = 0; i < clear; ++i) suffix[static_cast<size_t>(i)] = static_cast<BYTE>(i);
    int codeSize = minCode + 1, next = clear + 2, old = -1;
    BYTE first = 0;
    uint32_t acc = 0;
    int bits = 0;
    size_t blockLeft = 0;
    out.reserve(count);
    while (out.size() < count) {
      // Codes are packed from the lowest bit up and may span bytes and sub-blocks. At most 11 bits
      // are waiting when a byte is added, so acc holds no more than 19.
      while (bits < codeSize) {
        if (blockLeft == 0) {
          if (p >= n) return;
          blockLeft = d[p++];
          if (blockLeft == 0) return;
        }
        if (p >= n) return;
        acc |= static_cast<uint32_t>(d[p++]) << bits;
        bits += 8;
        --blockLeft;
      }
      const int code = static_cast<int>(acc & ((1u << codeSize) - 1));
      acc >>= codeSize;
      bits -= codeSize;
      if (code == clear) {
        codeSize = minCode + 1, next = clear + 2, old = -1;
        continue;
      }
      if (code == end) return;
      // The first code after a clear has no predecessor, so it must be a literal and creates no
      // table entry.
      if (old < 0) {
        if (code >= clear) return;
        out.push_back(static_cast<BYTE>(code));
        old = code, first = static_cast<BYTE>(code);
        continue;
      }
      int in = code;
      stack.clear();
      // The code may be the very entry this step is about to add. Its string is the previous
      // string followed by that string's first byte; the byte is pushed first because the stack is
      // emptied in reverse.
      if (code >= next) {
        if (code > next) return;  // damaged: a code from the future
        stack.push_back(first);
        in = old;
      }
      // Follows the prefixes back to a literal, gathering the bytes from last to first.
      while (in >= clear) {
        if (stack.size() >= 4096) return;
        stack.push_back(suffix[static_cast<size_t>(in)]);
        in = prefix[static_cast<size_t>(in)];
      }
      stack.push_back(static_cast<BYTE>(in));
      first = static_cast<BYTE>(in);
      for (size_t i = stack.size(); i-- > 0 && out.size() < count;) out.push_back(stack[i]);
      // A full table stays in use unchanged, with 12-bit codes, until a clear code arrives.
      if (next < 4096) {
        prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(old);
        suffix[static_cast<size_t>(next)] = first;
        ++next;
        // Codes widen as soon as the next entry would not fit. With minCode 2 entries start at 6
        // with 3 bits; after entries 6 and 7 next is 8 and the size becomes 4.
        if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
      }
      old = code;
    }
  }

  // Points into the caller's buffer without copying it, so the buffer must outlive this object.
  const BYTE* d;
  size_t n;
};

}  // namespace

uint64_t MaxBitmapPixels() noexcept { return gMaxPixels; }
// Zero restores the default. Larger values are cut to kMaxBitmapPixels, so the limit can be
// lowered but not raised above it.
void SetMaxBitmapPixels(uint64_t pixels) noexcept { gMaxPixels = pixels ? std::min(pixels, kMaxBitmapPixels) : kMaxBitmapPixels; }

// Picks the decoder by the leading bytes alone. Once a signature matches, that decoder's status is
// final: damaged data is reported as its error and not tried as another format. UnknownImageFormat
// means that no signature matched or there was too little data to look at.
Status DecodeImage(const BYTE* data, size_t size, std::unique_ptr<GpBitmapImpl>& out) {
  if (!data || size < 4) return UnknownImageFormat;
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(data, size, out);
  if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data, size, out);
  if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out);
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
    return GifFirstFrame(data, size).Decode(out);
  return UnknownImageFormat;
}

}  // namespace qb::gdiplus
