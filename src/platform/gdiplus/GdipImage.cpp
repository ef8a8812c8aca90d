// Images and bitmaps of the flat API: creation, cloning, properties, pixel
// access and locking in the common formats, loading (GdipCodecs.cpp decodes),
// saving as PNG or BMP, and image attributes with their colour adjustments.
//
// Pixels are held by a cairo image surface: CAIRO_FORMAT_ARGB32
// (premultiplied) for formats with alpha, CAIRO_FORMAT_RGB24 otherwise; the
// image still reports the pixel format it was made or decoded with.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/gdiplus/GdipInternal.h"
#include "platform/rtl/StreamAdapter.h"

namespace qb::gdiplus {

namespace {

// Undoes the alpha multiplication with rounding to nearest. 0x80400000 has alpha 128 and red 64,
// so red becomes (64 * 255 + 64) / 128 = 128 and the result is 0x80800000.
ARGB Unpremultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  // Zero alpha holds no recoverable colour, and the division below would be by zero.
  if (a == 0) return 0;
  // The cap matters when a channel exceeds its alpha: 200 under alpha 100 gives 510, which would
  // spill into the neighbouring channel once shifted.
  auto ch = [&](int s) { return std::min<uint32_t>(255, (((p >> s) & 0xff) * 255 + a / 2) / a); };
  return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// The stride counts bytes, so the offset is added before the cast to 32-bit pixels. Callers flush
// the surface before touching the row and mark it dirty after changing it, because cairo does not
// see direct access. Neither y nor the column is checked here.
uint32_t* RowOf(cairo_surface_t* s, int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + static_cast<ptrdiff_t>(y) *
                                                                            cairo_image_surface_get_stride(s));
}

bool HasAlphaSurface(cairo_surface_t* s) { return cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32; }

// The stored pixel as straight ARGB.
ARGB StoredToArgb(cairo_surface_t* s, uint32_t v) {
  // Cairo leaves the top byte of an RGB24 pixel undefined, so it is forced to 255 instead of being
  // read as alpha.
  return HasAlphaSurface(s) ? Unpremultiply(v) : (v | 0xff000000u);
}

// Counterpart of StoredToArgb. On a surface without alpha the colour is kept at full strength and
// the alpha is dropped; nothing is blended against a background.
uint32_t ArgbToStored(cairo_surface_t* s, ARGB c) { return HasAlphaSurface(s) ? Premultiply(c) : (c | 0xff000000u); }

// ReadPixels and WritePixels treat a format they have no case for as 24bpp, so a format added here
// also needs a case in both of them.
bool Lockable(PixelFormat f) {
  return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB || f == PixelFormat32bppRGB || f == PixelFormat24bppRGB;
}

// Gate for formats that come from the caller. GdipCreateBitmapFromScan0 needs a decoding for
// whatever passes, either through WritePixels or in its own per-pixel loop.
bool KnownFormat(PixelFormat f) {
  switch (f) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed:
    case PixelFormat16bppGrayScale:
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
    case PixelFormat16bppARGB1555:
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
    case PixelFormat48bppRGB:
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB: return true;
    default: return false;
  }
}

// Meant for indexed formats: 2 entries for 1bpp, 16 for 4bpp, and 256 for whatever else is passed.
std::vector<ARGB> DefaultPalette(PixelFormat f) {
  if (f == PixelFormat1bppIndexed) return {0xff000000u, 0xffffffffu};
  const size_t n = f == PixelFormat4bppIndexed ? 16 : 256;
  std::vector<ARGB> p(n);
  // A gray ramp stands in for the halftone palette.
  for (size_t i = 0; i < n; ++i) {
    // Spreads the ramp so that the last entry is exactly 255. With 16 entries the step is 255 / 15
    // = 17, giving 0, 17, 34 and so on up to 255.
    const uint32_t v = static_cast<uint32_t>(i * 255 / (n - 1));
    p[i] = 0xff000000u | (v << 16) | (v << 8) | v;
  }
  return p;
}

// Reads a rectangle of the surface in `format` into rows of `stride` bytes.
void ReadPixels(cairo_surface_t* s, const Rect& r, PixelFormat format, BYTE* dst, INT stride) {
  // The rectangle must already lie inside the surface and the surface must be flushed. A negative
  // stride works too: dst is then the first row, and later rows lie at lower addresses.
  for (int y = 0; y < r.Height; ++y) {
    const uint32_t* src = RowOf(s, r.Y + y) + r.X;
    BYTE* out = dst + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < r.Width; ++x) {
      const uint32_t v = src[x];
      switch (format) {
        case PixelFormat32bppPARGB:
          // Stored pixels are already premultiplied, so they pass through without the rounding
          // loss of converting to straight colour and back.
          reinterpret_cast<uint32_t*>(out)[x] = HasAlphaSurface(s) ? v : (v | 0xff000000u);
          break;
        case PixelFormat32bppARGB: reinterpret_cast<uint32_t*>(out)[x] = StoredToArgb(s, v); break;
        case PixelFormat32bppRGB: reinterpret_cast<uint32_t*>(out)[x] = StoredToArgb(s, v) | 0xff000000u; break;
        // Bytes go out as blue, green, red. The alpha is dropped after unpremultiplying, so
        // half-transparent red reads as full red, not dark red.
        default: {  // 24bppRGB
          const ARGB c = StoredToArgb(s, v);
          out[3 * x] = static_cast<BYTE>(c);
          out[3 * x + 1] = static_cast<BYTE>(c >> 8);
          out[3 * x + 2] = static_cast<BYTE>(c >> 16);
        }
      }
    }
  }
}

// Mirror of ReadPixels with the same demands on the rectangle and stride. The caller flushes the
// surface beforehand and marks it dirty afterwards.
void WritePixels(cairo_surface_t* s, const Rect& r, PixelFormat format, const BYTE* srcRows, INT stride) {
  for (int y = 0; y < r.Height; ++y) {
    uint32_t* dst = RowOf(s, r.Y + y) + r.X;
    const BYTE* in = srcRows + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < r.Width; ++x) {
      uint32_t v;
      switch (format) {
        case PixelFormat32bppPARGB: {
          v = reinterpret_cast<const uint32_t*>(in)[x];
          // Premultiplied data whose colour exceeds its alpha is clamped.
          const uint32_t a = v >> 24;
          // Cairo expects premultiplied channels no larger than their alpha. 0x40ff0000 is
          // therefore stored as 0x40400000.
          auto ch = [&](int sh) { return std::min((v >> sh) & 0xff, a); };
          // A surface without alpha takes the straight colour instead, so the pixel is
          // unpremultiplied first and then made opaque.
          v = HasAlphaSurface(s) ? (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0)
                                 : ArgbToStored(s, Unpremultiply(v));
          break;
        }
        case PixelFormat32bppARGB: v = ArgbToStored(s, reinterpret_cast<const uint32_t*>(in)[x]); break;
        case PixelFormat32bppRGB: v = ArgbToStored(s, reinterpret_cast<const uint32_t*>(in)[x] | 0xff000000u); break;
        default: v = ArgbToStored(s, 0xff000000u | (in[3 * x + 2] << 16) | (in[3 * x + 1] << 8) | in[3 * x]);
      }
      dst[x] = v;
    }
  }
}

// A copy of part of a surface in the cairo format that suits `format`.
cairo_surface_t* CopySurface(cairo_surface_t* src, const Rect& r, bool alpha) {
  cairo_surface_t* dst = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, r.Width, r.Height);
  // On failure cairo returns an error surface, not null. It is handed back as it is, so the caller
  // must test its status and still destroy it.
  if (cairo_surface_status(dst) != CAIRO_STATUS_SUCCESS) return dst;
  cairo_surface_flush(src);
  for (int y = 0; y < r.Height; ++y) {
    const uint32_t* in = RowOf(src, r.Y + y) + r.X;
    uint32_t* out = RowOf(dst, y);
    // Going from a surface with alpha to one without, the premultiplication is undone first.
    // Otherwise colours would come out darkened by their alpha: 0x80400000 becomes 0xff800000, not
    // 0xff400000.
    for (int x = 0; x < r.Width; ++x) out[x] = alpha || !HasAlphaSurface(src) ? in[x] : (Unpremultiply(in[x]) | 0xff000000u);
  }
  cairo_surface_mark_dirty(dst);
  return dst;
}

// Makes an independent copy of part of a bitmap, reported as `format`. The caller must have
// checked that r lies inside the source. Resolution and raw format carry over, so a clone of a
// decoded image still names the format it came from.
std::unique_ptr<GpBitmapImpl> CloneBitmap(const GpBitmapImpl& src, const Rect& r, PixelFormat format) {
  auto b = std::make_unique<GpBitmapImpl>();
  // Indexed formats also get a surface with alpha, because palette entries are full ARGB values
  // and may be transparent.
  b->surface = CopySurface(src.surface, r, IsAlphaPixelFormat(format) || IsIndexedPixelFormat(format));
  // The error surface already belongs to b, so the destructor releases it on this path.
  if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  b->format = format;
  b->rawFormat = src.rawFormat;
  b->dpiX = src.dpiX, b->dpiY = src.dpiY;
  // A source without a palette gets the default one for the new format. A target that is not
  // indexed drops the source's palette.
  b->palette = IsIndexedPixelFormat(format) ? (src.palette.empty() ? DefaultPalette(format) : src.palette)
                                            : std::vector<ARGB>{};
  return b;
}

std::string ToUtf8Path(const WCHAR* name) { return Utf16ToUtf8(name, -1); }

}  // namespace

// ------------------------------------------------------------ shared helpers
GpBitmapImpl::~GpBitmapImpl() {
  // Gives up one reference, not necessarily the pixels: a surface handed out by AdjustedSurface
  // stays alive until its holder destroys it too.
  if (surface) cairo_surface_destroy(surface);
}

// Yields null both for a null image and for one that is not a bitmap, so the entry points cover
// both cases with a single test of the result.
GpBitmapImpl* BitmapOf(GpImage* image) { return dynamic_cast<GpBitmapImpl*>(image); }
const GpBitmapImpl* BitmapOf(const GpImage* image) { return dynamic_cast<const GpBitmapImpl*>(image); }

// Returns null for an empty size, for too many pixels and when cairo cannot make the surface.
// Cairo clears new image surfaces, so the pixels start as zero.
std::unique_ptr<GpBitmapImpl> NewBitmap(int width, int height, cairo_format_t format, PixelFormat reported) {
  if (width <= 0 || height <= 0) return nullptr;
  // Widened before multiplying, since 65536 * 65536 would wrap to 0 in 32 bits and pass the limit.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxBitmapPixels) return nullptr;
  auto b = std::make_unique<GpBitmapImpl>();
  b->surface = cairo_image_surface_create(format, width, height);
  if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  b->format = reported;
  if (IsIndexedPixelFormat(reported)) b->palette = DefaultPalette(reported);
  return b;
}

// ------------------------------------------------------------ creation
Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap) {
  GDIP_CHECK(bitmap && width > 0 && height > 0 && KnownFormat(format));
  // The stride is looked at only when there are pixels to read. GdipCreateBitmapFromGraphics
  // relies on this and passes a stride of 0 with a null scan0 to get a blank bitmap.
  if (scan0) {
    // Rows of the caller: at least the row's bytes, 4-byte aligned.
    const int64_t rowBytes = (static_cast<int64_t>(width) * GetPixelFormatSize(format) + 7) / 8;
    // The absolute value admits bottom-up buffers, whose stride is negative. A 24bpp row of 3
    // pixels needs 9 bytes, so the smallest stride accepted is 12.
    GDIP_CHECK(stride % 4 == 0 && std::llabs(stride) >= rowBytes);
  }
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxBitmapPixels) return OutOfMemory;
  // Same rule as in CloneBitmap; the two must agree, or a clone would be held in a different cairo
  // format from its source.
  const bool alpha = IsAlphaPixelFormat(format) || IsIndexedPixelFormat(format);
  auto b = NewBitmap(width, height, alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, format);
  if (!b) return OutOfMemory;
  // The pixels are converted into the bitmap's own surface, so later changes to the caller's
  // buffer do not show in the bitmap.
  if (scan0) {
    cairo_surface_flush(b->surface);
    const Rect all{0, 0, width, height};
    const int bpp = static_cast<int>(GetPixelFormatSize(format));
    if (Lockable(format)) {
      WritePixels(b->surface, all, format, scan0, stride);
    } else {
      // Other layouts: each pixel through its own decoding.
      for (int y = 0; y < height; ++y) {
        const BYTE* row = scan0 + static_cast<ptrdiff_t>(y) * stride;
        uint32_t* out = RowOf(b->surface, y);
        for (int x = 0; x < width; ++x) {
          ARGB c = 0xff000000u;
          if (IsIndexedPixelFormat(format)) {
            const int bit = x * bpp;
            // The leftmost pixel sits in the highest bits of a byte. At 4bpp, x = 3 gives bit 12:
            // byte 1, shift 8 - 4 - 4 = 0, so the low nibble. At 1bpp, x = 10 gives byte 1 and
            // shift 5.
            const size_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
            c = index < b->palette.size() ? b->palette[index] : 0xff000000u;
          } else if (bpp == 16) {
            const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
            // Widens five bits to eight by repeating the top bits at the bottom, so that 31
            // becomes 255 rather than 248, and 16 becomes 132.
            auto five = [](uint32_t f) { return (f << 3) | (f >> 2); };
            // Green has six bits in 565 and repeats its top two, so 63 also reaches 255. Grayscale
            // keeps just its high byte. In 1555 a clear top bit means alpha 0; plain 555 ignores
            // that bit and stays opaque.
            if (format == PixelFormat16bppRGB565)
              c = 0xff000000u | (five((v >> 11) & 31) << 16) | (((v >> 5) & 63) << 2 | ((v >> 9) & 3)) << 8 | five(v & 31);
            else if (format == PixelFormat16bppGrayScale)
              c = 0xff000000u | ((v >> 8) * 0x010101u);
            else
              c = ((format == PixelFormat16bppARGB1555 && !(v & 0x8000)) ? 0 : 0xff000000u) |
                  (five((v >> 10) & 31) << 16) | (five((v >> 5) & 31) << 8) | five(v & 31);
          } else if (bpp == 48 || bpp == 64) {
            // Channels are 16-bit little-endian in the order blue, green, red, alpha. The odd
            // offsets are their high bytes; the low bytes are dropped.
            const BYTE* p = row + x * (bpp / 8);
            c = (bpp == 64 ? static_cast<ARGB>(p[7]) << 24 : 0xff000000u) | (p[5] << 16) | (p[3] << 8) | p[1];
          }
          out[x] = ArgbToStored(b->surface, c);
        }
      }
    }
    // Tells cairo that the pixels were changed directly, so that it discards anything it had
    // cached from the surface.
    cairo_surface_mark_dirty(b->surface);
  }
  *bitmap = b.release();
  return Ok;
}

// The target supplies nothing but its resolution: the new bitmap is blank 32bpp premultiplied and
// shares no pixels with it.
Status GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target, GpBitmap** bitmap) {
  GDIP_CHECK(target && bitmap);
  const Status s = GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, bitmap);
  if (s == Ok) GdipBitmapSetResolution(*bitmap, target->dpiX, target->dpiY);
  return s;
}

// Copies the surface, not a lock buffer: pixels the caller has written under a lock are missing
// from the clone until GdipBitmapUnlockBits stores them.
Status GdipCloneImage(GpImage* image, GpImage** cloneImage) {
  GpBitmapImpl* b = BitmapOf(image);
  GDIP_CHECK(b && cloneImage);
  auto c = CloneBitmap(*b, {0, 0, b->Width(), b->Height()}, b->format);
  if (!c) return OutOfMemory;
  *cloneImage = c.release();
  return Ok;
}

Status GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, PixelFormat format, GpBitmap* srcBitmap,
                            GpBitmap** dstBitmap) {
  GpBitmapImpl* b = BitmapOf(srcBitmap);
  GDIP_CHECK(b && dstBitmap && width > 0 && height > 0 && x >= 0 && y >= 0);
  // Summed in 64 bits, because x + width can overflow an INT and turn negative, which would pass
  // the test.
  GDIP_CHECK(static_cast<int64_t>(x) + width <= b->Width() && static_cast<int64_t>(y) + height <= b->Height());
  GDIP_CHECK(KnownFormat(format));
  auto c = CloneBitmap(*b, {x, y, width, height}, format);
  if (!c) return OutOfMemory;
  *dstBitmap = c.release();
  return Ok;
}

Status GdipCloneBitmapArea(REAL x, REAL y, REAL width, REAL height, PixelFormat format, GpBitmap* srcBitmap,
                           GpBitmap** dstBitmap) {
  GDIP_CHECK(IsFinite(x) && IsFinite(y) && IsFinite(width) && IsFinite(height));
  // Position and size are rounded separately, halves away from zero. An area at x = 0.5 with width
  // 1.5 becomes x = 1, width 2 and so ends at 3, which a bitmap 2 pixels wide refuses.
  return GdipCloneBitmapAreaI(static_cast<INT>(std::lround(x)), static_cast<INT>(std::lround(y)),
                              static_cast<INT>(std::lround(width)), static_cast<INT>(std::lround(height)), format,
                              srcBitmap, dstBitmap);
}

Status GdipDisposeImage(GpImage* image) { return DeleteObject(image); }

// ------------------------------------------------------------ properties
Status GdipGetImageType(GpImage* image, ImageType* type) {
  return Answer(image, type, [](const auto& o) { return o.Type; });
}

Status GdipGetImageWidth(GpImage* image, UINT* width) {
  GpBitmapImpl* b = BitmapOf(image);
  GDIP_CHECK(b && width);
  *width = static_cast<UINT>(b->Width());
  return Ok;
}

Status GdipGetImageHeight(GpImage* image, UINT* height) {
  GpBitmapImpl* b = BitmapOf(image);
  GDIP_CHECK(b && height);
  *height = static_cast<UINT>(b->Height());
  return Ok;
}

Status GdipGetImageDimension(GpImage* image, REAL* width, REAL* height) {
  GpBitmapImpl* b = BitmapOf(image);
  GDIP_CHECK(b && width && height);
  *width = static_cast<REAL>(b->Width()), *height = static_cast<REAL>(b->Height());
  return Ok;
}

// The rectangle starts at the origin and is in pixels; the resolution plays no part in it.
Status GdipGetImageBounds(GpImage* image, GpRectF* srcRect, GpUnit* srcUnit) {
  GpBitmapImpl* b = BitmapOf(image);
  GDIP_CHECK(b && srcRect && srcUnit);
  *srcRect = {0, 0, static_cast<REAL>(b->Width()), static_cast<REAL>(b->Height())};
  *srcUnit = UnitPixel;
  return Ok;
}

Status GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
  return Answer(BitmapOf(image), format, [](const auto& b) { return b.format; });
}

Status GdipGetImageFlags(GpImage* image, UINT* flags) {
  GpBitmapImpl* b = BitmapOf(image);
  GDIP_CHECK(b && flags);
  UINT f = ImageFlagsColorSpaceRGB;
  if (IsAlphaPixelFormat(b->format)) f |= ImageFlagsHasAlpha;
  // Comparing the first GUID field is enough, since the GDI+ image format GUIDs differ there. The
  // read-only flag is merely reported: GdipBitmapSetPixel and GdipBitmapLockBits do not test it.
  if (b->rawFormat.Data1 != ImageFormatMemoryBMP.Data1) f |= ImageFlagsHasRealPixelSize | ImageFlagsReadOnly;
  *flags = f;
  return Ok;
}

Status GdipGetImageRawFormat(GpImage* image, GUID* format) {
  return Answer(BitmapOf(image), format, [](const auto& b) { return b.rawFormat; });
}

Status GdipGetImageHorizontalResolution(GpImage* image, REAL* resolution) {
  return Answer(BitmapOf(image), resolution, [](const auto& b) { return b.dpiX; });
}

Status GdipGetImageVerticalResolution(GpImage* image, REAL* resolution) {
  return Answer(BitmapOf(image), resolution, [](const auto& b) { return b.dpiY; });
}

// Changes the stored resolution and leaves the pixels as they are. Both values must be positive
// and finite; WriteBmp later turns them into pixels per metre.
Status GdipBitmapSetResolution(GpBitmap* bitmap, REAL xdpi, REAL ydpi) {
  GpBitmapImpl* b = BitmapOf(bitmap);
  GDIP_CHECK(b && IsFinite(xdpi) && IsFinite(ydpi) && xdpi > 0 && ydpi > 0);
  b->dpiX = xdpi, b->dpiY = ydpi;
  return Ok;
}

Status GdipImageRotateFlip(GpImage* image, RotateFlipType rfType) {
  GpBitmapImpl* b = BitmapOf(image);
  GDIP_CHECK(b && rfType >= RotateNoneFlipNone && rfType <= Rotate270FlipX);
  // The surface object is replaced below, possibly with width and height exchanged. A pending lock
  // would then write back through a lockRect that was checked against the old size.
  if (b->locked || b->graphicsCount) return WrongState;
  const int w = b->Width(), h = b->Height();
  // The low two bits count clockwise quarter turns, and values from 4 up add the horizontal flip.
  // Value 5 is thus one quarter turn followed by a flip.
  const int quarter = rfType & 3;
  const bool flipX = rfType >= RotateNoneFlipX;
  // An odd number of quarter turns exchanges the sides: 40 x 30 becomes 30 x 40.
  const int nw = quarter % 2 ? h : w, nh = quarter % 2 ? w : h;
  cairo_surface_t* dst = cairo_image_surface_create(cairo_image_surface_get_format(b->surface), nw, nh);
  if (cairo_surface_status(dst) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(dst);
    return OutOfMemory;
  }
  cairo_t* cr = cairo_create(dst);
  // Rotate clockwise about the centre, then mirror horizontally.
  cairo_translate(cr, nw / 2.0, nh / 2.0);
  // Cairo applies the transform set last to the source first. Read from the bottom up: the old
  // centre moves to the origin, the image is rotated, then mirrored, then moved to the new centre.
  // Swapping the scale and the rotation would mirror the other axis for odd quarter turns.
  if (flipX) cairo_scale(cr, -1, 1);
  cairo_rotate(cr, quarter * 3.14159265358979323846 / 2);
  cairo_translate(cr, -w / 2.0, -h / 2.0);
  cairo_set_source_surface(cr, b->surface, 0, 0);
  // The computed sine and cosine are not exactly 0 or 1, so an interpolating filter could mix
  // neighbouring pixels. Nearest keeps the pixel values unchanged.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // The old surface goes only after the new one is painted, so a failed allocation above leaves
  // the image as it was.
  cairo_surface_destroy(b->surface);
  b->surface = dst;
  // The horizontal and vertical axes have changed places, and their resolutions must follow.
  if (quarter % 2) std::swap(b->dpiX, b->dpiY);
  return Ok;
}

// ColorPalette already has room for one entry, so 256 entries add 255 * 4 = 1020 bytes to its
// size. An empty palette still needs the whole structure, hence the maximum with 1, which also
// keeps the unsigned subtraction from wrapping.
Status GdipGetImagePaletteSize(GpImage* image, INT* size) {
  GpBitmapImpl* b = BitmapOf(image);
  GDIP_CHECK(b && size);
  *size = static_cast<INT>(sizeof(ColorPalette) + sizeof(ARGB) * (std::max<size_t>(b->palette.size(), 1) - 1));
  return Ok;
}

Status GdipGetImagePalette(GpImage* image, ColorPalette* palette, INT size) {
  GpBitmapImpl* b = BitmapOf(image);
  INT needed = 0;
  // `size` is in bytes and must be at least what GdipGetImagePaletteSize reports for the palette
  // as it is now; nothing is written otherwise.
  GDIP_CHECK(b && palette && GdipGetImagePaletteSize(image, &needed) == Ok && size >= needed);
  palette->Flags = 0;
  palette->Count = static_cast<UINT>(b->palette.size());
  std::copy(b->palette.begin(), b->palette.end(), palette->Entries);
  for (ARGB c : b->palette)
    if ((c >> 24) != 255) palette->Flags |= PaletteFlagsHasAlpha;
  return Ok;
}

Status GdipSetImagePalette(GpImage* image, const ColorPalette* palette) {
  GpBitmapImpl* b = BitmapOf(image);
  GDIP_CHECK(b && palette && palette->Count <= 256);
  // Replaces the table alone. Stored pixels were turned into colours when the bitmap was made, so
  // they keep their old colours. A count of 0 empties the palette, and the caller's Flags are
  // ignored.
  b->palette.assign(palette->Entries, palette->Entries + palette->Count);
  return Ok;
}

// ------------------------------------------------------------ pixels
Status GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
  GpBitmapImpl* b = BitmapOf(bitmap);
  GDIP_CHECK(b && color && x >= 0 && y >= 0 && x < b->Width() && y < b->Height());
  // While locked, the lock buffer may hold newer pixels than the surface, so the surface is not
  // read.
  if (b->locked) return WrongState;
  cairo_surface_flush(b->surface);
  *color = StoredToArgb(b->surface, RowOf(b->surface, y)[x]);
  return Ok;
}

// On a surface with alpha, a colour may read back changed, because it is stored premultiplied.
// With alpha 1 a channel can be stored only as 0 or 1, which GdipBitmapGetPixel returns as 0 or
// 255.
Status GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color) {
  GpBitmapImpl* b = BitmapOf(bitmap);
  GDIP_CHECK(b && x >= 0 && y >= 0 && x < b->Width() && y < b->Height());
  if (b->locked) return WrongState;
  // The surface holds colours and no palette indices, so an arbitrary colour could not be tied to
  // a palette entry.
  if (IsIndexedPixelFormat(b->format)) return InvalidParameter;
  cairo_surface_flush(b->surface);
  RowOf(b->surface, y)[x] = ArgbToStored(b->surface, color);
  cairo_surface_mark_dirty_rectangle(b->surface, x, y, 1, 1);
  return Ok;
}

// Hands out pixels in the requested format through a separate buffer, never the surface itself.
// GdipBitmapUnlockBits converts them back, so drawing and saving do not see the changes before
// then. The format need not be the bitmap's own.
Status GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                          BitmapData* lockedBitmapData) {
  GpBitmapImpl* b = BitmapOf(bitmap);
  GDIP_CHECK(b && lockedBitmapData && Lockable(format));
  GDIP_CHECK((flags & (ImageLockModeRead | ImageLockModeWrite)) != 0);
  GDIP_CHECK((flags & ~static_cast<UINT>(ImageLockModeRead | ImageLockModeWrite | ImageLockModeUserInputBuf)) == 0);
  const Rect r = rect ? *rect : Rect{0, 0, b->Width(), b->Height()};
  GDIP_CHECK(r.X >= 0 && r.Y >= 0 && r.Width > 0 && r.Height > 0);
  GDIP_CHECK(static_cast<int64_t>(r.X) + r.Width <= b->Width() && static_cast<int64_t>(r.Y) + r.Height <= b->Height());
  // One lock at a time, even for rectangles that do not overlap: the bitmap has a single set of
  // lock fields.
  if (b->locked) return WrongState;
  BYTE* scan0;
  INT stride;
  // The caller's buffer may have a negative stride, and unlike in GdipCreateBitmapFromScan0 the
  // stride need not be a multiple of 4.
  if (flags & ImageLockModeUserInputBuf) {
    GDIP_CHECK(lockedBitmapData->Scan0);
    const int64_t rowBytes = static_cast<int64_t>(r.Width) * GetPixelFormatSize(format) / 8;
    GDIP_CHECK(std::llabs(lockedBitmapData->Stride) >= rowBytes);
    scan0 = static_cast<BYTE*>(lockedBitmapData->Scan0);
    stride = lockedBitmapData->Stride;
  } else {
    // Rounds the row up to 4 bytes: 5 pixels at 24bpp take 15 bytes, and (15 + 3) / 4 * 4 = 16.
    stride = static_cast<INT>((static_cast<int64_t>(r.Width) * GetPixelFormatSize(format) / 8 + 3) / 4 * 4);
    // A write-only lock starts from zeros, not from the current pixels. Unlocking stores the whole
    // rectangle, so whatever the caller leaves unwritten ends up as zero.
    b->lockBuffer.assign(static_cast<size_t>(stride) * static_cast<size_t>(r.Height), 0);
    // The caller keeps this pointer until the unlock, so lockBuffer must not be resized while the
    // bitmap is locked.
    scan0 = b->lockBuffer.data();
  }
  cairo_surface_flush(b->surface);
  if (flags & ImageLockModeRead) ReadPixels(b->surface, r, format, scan0, stride);
  // The lock is recorded after the last check, so a refused call leaves the bitmap unlocked and
  // the caller's structure unchanged.
  b->locked = true;
  b->lockRect = r;
  b->lockFlags = flags;
  b->lockFormat = format;
  lockedBitmapData->Width = static_cast<UINT>(r.Width);
  lockedBitmapData->Height = static_cast<UINT>(r.Height);
  lockedBitmapData->Stride = stride;
  lockedBitmapData->PixelFormat = format;
  lockedBitmapData->Scan0 = scan0;
  lockedBitmapData->Reserved = 0;
  return Ok;
}

// The rectangle and format come from the bitmap's own record, but the buffer address and stride
// come from the structure, so the caller must pass it back as GdipBitmapLockBits filled it.
Status GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData) {
  GpBitmapImpl* b = BitmapOf(bitmap);
  GDIP_CHECK(b && lockedBitmapData);
  if (!b->locked) return WrongState;
  // After a read-only lock the buffer is discarded, along with changes made to it.
  if (b->lockFlags & ImageLockModeWrite) {
    WritePixels(b->surface, b->lockRect, b->lockFormat, static_cast<const BYTE*>(lockedBitmapData->Scan0),
                lockedBitmapData->Stride);
    cairo_surface_mark_dirty(b->surface);
  }
  b->locked = false;
  b->lockBuffer.clear();
  // Clearing alone would keep the memory allocated, and a lock on a large bitmap takes a buffer of
  // similar size.
  b->lockBuffer.shrink_to_fit();
  return Ok;
}

// ------------------------------------------------------------ loading
namespace {

Status ReadAll(IStream* stream, std::vector<BYTE>& out) {
  STATSTG st;
  uint64_t expected = 0;
  // The size is just a hint for reserving memory and refusing early. If Stat or Seek fails it
  // stays 0 and the data is read anyway.
  if (stream->Stat(&st, STATFLAG_NONAME) == S_OK) {
    uint64_t pos = 0;
    // Counts what remains from the current position: size 100 at position 30 leaves 70. A position
    // past the end leaves 0 instead of wrapping.
    if (stream->Seek(0, STREAM_SEEK_CUR, &pos) == S_OK && st.cbSize > pos) expected = st.cbSize - pos;
  }
  if (expected > kMaxEncodedImageBytes) return OutOfMemory;
  out.reserve(static_cast<size_t>(expected));
  BYTE chunk[64 * 1024];
  for (;;) {
    uint32_t got = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
    // A read error after some data counts as the end, and what has arrived goes to the decoder. An
    // error before the first byte fails the load.
    if (hr < 0) return out.empty() ? GenericError : Ok;
    // A short read is not the end: streams over pipes hand out what they
    // have. Only a read that gives nothing is.
    if (got == 0) return Ok;
    // Limits the copy to the chunk even if the stream claims to have delivered more than it was
    // asked for.
    out.insert(out.end(), chunk, chunk + std::min<uint32_t>(got, sizeof chunk));
    // Checked again while reading, because a stream may not tell its size or may hold more than it
    // told.
    if (out.size() > kMaxEncodedImageBytes) return OutOfMemory;
  }
}

Status LoadFromMemory(std::vector<BYTE>& data, GpImage** image) {
  std::unique_ptr<GpBitmapImpl> b;
  // The output pointer is written only after a successful decode, so on failure the caller's
  // variable keeps its value.
  const Status s = DecodeImage(data.data(), data.size(), b);
  if (s != Ok) return s;
  *image = b.release();
  return Ok;
}

Status ReadFile(const WCHAR* filename, std::vector<BYTE>& data) {
  // Opened at the end so that tellg gives the size; seekg then goes back to the start. A file that
  // cannot be opened for whatever reason is reported as not found.
  std::ifstream in(ToUtf8Path(filename), std::ios::binary | std::ios::ate);
  if (!in) return FileNotFound;
  const std::streamoff size = in.tellg();
  if (size < 0) return FileNotFound;
  if (static_cast<uint64_t>(size) > kMaxEncodedImageBytes) return OutOfMemory;
  data.resize(static_cast<size_t>(size));
  in.seekg(0);
  // An empty file skips the read and leaves an empty buffer, which the decoder is left to judge.
  if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) return GenericError;
  return Ok;
}

}  // namespace

Status GdipLoadImageFromStream(IStream* stream, GpImage** image) {
  GDIP_CHECK(stream && image);
  std::vector<BYTE> data;
  if (Status s = ReadAll(stream, data); s != Ok) return s;
  return LoadFromMemory(data, image);
}

// Does the same as the plain call; no separate colour management is applied.
Status GdipLoadImageFromStreamICM(IStream* stream, GpImage** image) { return GdipLoadImageFromStream(stream, image); }

Status GdipLoadImageFromFile(const WCHAR* filename, GpImage** image) {
  GDIP_CHECK(filename && image);
  std::vector<BYTE> data;
  if (Status s = ReadFile(filename, data); s != Ok) return s;
  return LoadFromMemory(data, image);
}

Status GdipLoadImageFromFileICM(const WCHAR* filename, GpImage** image) { return GdipLoadImageFromFile(filename, image); }

Status GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
  GDIP_CHECK(bitmap);
  GpImage* image = nullptr;
  const Status s = GdipLoadImageFromStream(stream, &image);
  // The cast cannot fail here: LoadFromMemory stores nothing but a GpBitmapImpl.
  if (s == Ok) *bitmap = BitmapOf(image);
  return s;
}

Status GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap) { return GdipCreateBitmapFromStream(stream, bitmap); }

Status GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap) {
  GDIP_CHECK(bitmap);
  GpImage* image = nullptr;
  const Status s = GdipLoadImageFromFile(filename, &image);
  if (s == Ok) *bitmap = BitmapOf(image);
  return s;
}

Status GdipCreateBitmapFromFileICM(const WCHAR* filename, GpBitmap** bitmap) { return GdipCreateBitmapFromFile(filename, bitmap); }

// ------------------------------------------------------------ codecs and saving
namespace {

struct CodecEntry {
  CLSID clsid;
  GUID format;
  const WCHAR* name;
  const WCHAR* description;
  const WCHAR* extensions;
  const WCHAR* mime;
};

// Decoders are listed under the same CLSIDs as the encoders.
constexpr CLSID kDecoderBmp = EncoderClsidBMP, kDecoderJpeg = EncoderClsidJPEG, kDecoderGif = EncoderClsidGIF,
                kDecoderPng = EncoderClsidPNG;
const CodecEntry kDecoders[] = {
    {kDecoderBmp, ImageFormatBMP, u"Built-in BMP Codec", u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp"},
    {kDecoderJpeg, ImageFormatJPEG, u"Built-in JPEG Codec", u"JPEG", u"*.JPG;*.JPEG;*.JPE;*.JFIF", u"image/jpeg"},
    {kDecoderGif, ImageFormatGIF, u"Built-in GIF Codec", u"GIF", u"*.GIF", u"image/gif"},
    {kDecoderPng, ImageFormatPNG, u"Built-in PNG Codec", u"PNG", u"*.PNG", u"image/png"},
};
// GdipSaveImageToStream tests for exactly these CLSIDs, so a new entry also needs a branch there.
// JPEG and GIF can be loaded but not saved.
const CodecEntry kEncoders[] = {
    {EncoderClsidBMP, ImageFormatBMP, u"Built-in BMP Codec", u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp"},
    {EncoderClsidPNG, ImageFormatPNG, u"Built-in PNG Codec", u"PNG", u"*.PNG", u"image/png"},
};

template <size_t N>
Status CodecList(const CodecEntry (&table)[N], UINT num, UINT size, ImageCodecInfo* out, bool decoders) {
  // The count must match the table exactly, while the byte size may be larger. Callers get both
  // from the matching size function.
  GDIP_CHECK(out && num == N && size >= N * sizeof(ImageCodecInfo));
  for (size_t i = 0; i < N; ++i) {
    ImageCodecInfo& c = out[i];
    // Fields that are not set below are left at zero rather than holding the caller's old memory.
    c = ImageCodecInfo{};
    c.Clsid = table[i].clsid;
    c.FormatID = table[i].format;
    c.CodecName = table[i].name;
    c.FormatDescription = table[i].description;
    c.FilenameExtension = table[i].extensions;
    c.MimeType = table[i].mime;
    c.Flags = decoders ? 0x00010002u : 0x00010001u;  // built-in, and decoder or encoder
    c.Version = 1;
  }
  return Ok;
}

// Comparing the bytes is sound because a GUID's fields fill its 16 bytes without padding.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

cairo_status_t WriteToStream(void* closure, const unsigned char* data, unsigned int length) {
  auto* stream = static_cast<IStream*>(closure);
  uint32_t written = 0;
  // A short write counts as a failure, since returning success would tell cairo that the whole
  // block was taken.
  return stream->Write(data, length, &written) == S_OK && written == length ? CAIRO_STATUS_SUCCESS
                                                                           : CAIRO_STATUS_WRITE_ERROR;
}

// A 32-bit bottom-up BMP with a version-4 header whose bit-field masks
// include alpha, so transparency survives (a plain 32-bit BMP's fourth byte
// is read as unused).
Status WriteBmp(const GpBitmapImpl& b, IStream* stream) {
  const int w = b.Width(), h = b.Height();
  // Pixels start after the 14-byte file header and the 108-byte info header, at offset 122. A 10 x
  // 10 image has 400 bytes of pixels and makes a file of 522.
  constexpr uint32_t kHeader = 108, kOffset = 14 + kHeader;
  const uint32_t imageSize = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4;
  // Zero-filled, so header fields that are not set below, such as the reserved and colour count
  // ones, are already 0.
  std::vector<BYTE> out(kOffset + static_cast<size_t>(imageSize));
  // Stores values byte by byte in little-endian order, as BMP requires, whatever the host's byte
  // order or the alignment of the offset.
  auto put16 = [&](size_t at, uint32_t v) { out[at] = static_cast<BYTE>(v), out[at + 1] = static_cast<BYTE>(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xffff), put16(at + 2, v >> 16); };
  out[0] = 'B', out[1] = 'M';
  put32(2, kOffset + imageSize);
  put32(10, kOffset);
  put32(14, kHeader);
  put32(18, static_cast<uint32_t>(w));
  // A positive height marks the rows as bottom-up, which the row loop below matches by starting
  // with the last one.
  put32(22, static_cast<uint32_t>(h));
  put16(26, 1);
  put16(28, 32);
  put32(30, 3);  // BI_BITFIELDS
  put32(34, imageSize);
  // Converts dots per inch to pixels per metre: 96 / 0.0254 is 3779.5, stored as 3780.
  put32(38, static_cast<uint32_t>(std::lround(b.dpiX / 0.0254)));
  put32(42, static_cast<uint32_t>(std::lround(b.dpiY / 0.0254)));
  put32(54, 0x00ff0000), put32(58, 0x0000ff00), put32(62, 0x000000ff), put32(66, 0xff000000u);
  put32(70, 0x73524742);  // 'sRGB'
  cairo_surface_flush(b.surface);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = RowOf(b.surface, h - 1 - y);
    // The file takes straight colour, so the premultiplication is undone here. Rows need no
    // padding, as four bytes per pixel already keep them aligned.
    for (int x = 0; x < w; ++x) put32(kOffset + (static_cast<size_t>(y) * w + x) * 4, StoredToArgb(b.surface, row[x]));
  }
  uint32_t written = 0;
  // The file goes out in one call, and a stream that takes fewer bytes than offered makes the save
  // fail.
  return stream->Write(out.data(), static_cast<uint32_t>(out.size()), &written) == S_OK && written == out.size()
             ? Ok
             : Win32Error;
}

// Collects what a file-backed save writes.
class MemoryIStream final : public IStream {
public:
  HRESULT Read(void*, uint32_t, uint32_t* got) override {
    if (got) *got = 0;
    return E_NOTIMPL;
  }
  HRESULT Write(const void* pv, uint32_t cb, uint32_t* put) override {
    const BYTE* p = static_cast<const BYTE*>(pv);
    bytes.insert(bytes.end(), p, p + cb);
    if (put) *put = cb;
    return S_OK;
  }
  HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }
  HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG* st, uint32_t) override {
    if (!st) return STG_E_INVALIDPOINTER;
    // Fills in the size alone; the other fields keep whatever the caller had in them.
    st->cbSize = bytes.size();
    return S_OK;
  }
  // The count is fixed because the object lives on the stack of GdipSaveImageToFile and must not
  // delete itself. No one may keep a pointer to it beyond that call.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  std::vector<BYTE> bytes;
};

}  // namespace

Status GdipGetImageDecodersSize(UINT* numDecoders, UINT* size) {
  GDIP_CHECK(numDecoders && size);
  *numDecoders = static_cast<UINT>(std::size(kDecoders));
  *size = static_cast<UINT>(sizeof(kDecoders) / sizeof(CodecEntry) * sizeof(ImageCodecInfo));
  return Ok;
}

Status GdipGetImageDecoders(UINT numDecoders, UINT size, ImageCodecInfo* decoders) {
  return CodecList(kDecoders, numDecoders, size, decoders, true);
}

Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
  GDIP_CHECK(numEncoders && size);
  *numEncoders = static_cast<UINT>(std::size(kEncoders));
  *size = static_cast<UINT>(std::size(kEncoders) * sizeof(ImageCodecInfo));
  return Ok;
}

Status GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
  return CodecList(kEncoders, numEncoders, size, encoders, false);
}

// The encoder parameters are accepted but have no effect.
Status GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* clsidEncoder, const EncoderParameters*) {
  GpBitmapImpl* b = BitmapOf(image);
  GDIP_CHECK(b && stream && clsidEncoder);
  // Pixels written under a lock are not in the surface yet and would be missing from the saved
  // image.
  if (b->locked) return WrongState;
  if (SameGuid(*clsidEncoder, EncoderClsidPNG)) {
    cairo_surface_flush(b->surface);
    return cairo_surface_write_to_png_stream(b->surface, WriteToStream, stream) == CAIRO_STATUS_SUCCESS ? Ok
                                                                                                        : Win32Error;
  }
  if (SameGuid(*clsidEncoder, EncoderClsidBMP)) return WriteBmp(*b, stream);
  return FileNotFound;  // GDI+'s answer for an unknown encoder
}

Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                           const EncoderParameters* encoderParams) {
  GDIP_CHECK(image && filename && clsidEncoder);
  // Encoding goes to memory first. The file is opened, and thereby truncated, only once that has
  // worked, so an unknown encoder or a locked bitmap does not destroy an existing file.
  MemoryIStream mem;
  const Status s = GdipSaveImageToStream(image, &mem, clsidEncoder, encoderParams);
  if (s != Ok) return s;
  std::ofstream out(ToUtf8Path(filename), std::ios::binary | std::ios::trunc);
  if (!out) return Win32Error;
  out.write(reinterpret_cast<const char*>(mem.bytes.data()), static_cast<std::streamsize>(mem.bytes.size()));
  return out ? Ok : Win32Error;
}

// ------------------------------------------------------------ image attributes
namespace {

// Guards the index into the adjust array. Types from ColorAdjustTypeCount upwards have no slot
// there.
bool ValidAdjust(ColorAdjustType t) { return t >= ColorAdjustTypeDefault && t < ColorAdjustTypeCount; }

// Bitmap settings apply when present, else the default ones.
const ColorAdjust* BitmapAdjust(const GpImageAttributes* a) {
  if (!a) return nullptr;
  const ColorAdjust& bmp = a->adjust[ColorAdjustTypeBitmap];
  // If the bitmap entry has settings but is marked noOp, the result is no adjustment at all, not a
  // fall back to the default entry.
  if (bmp.Any()) return bmp.noOp ? nullptr : &bmp;
  const ColorAdjust& def = a->adjust[ColorAdjustTypeDefault];
  return def.Any() && !def.noOp ? &def : nullptr;
}

// Tells whether the adjustment is a plain scaling of alpha, which AdjustedSurface can pass on as
// one factor instead of converting pixels. The comparison is exact, so a matrix that is slightly
// off identity takes the per-pixel path.
bool AlphaOnly(const ColorAdjust& c) {
  if (!c.matrixOn || c.thresholdOn || c.gammaOn || c.keyOn || !c.remap.empty()) return false;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      if (!(i == 3 && j == 3) && c.matrix.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
  return true;
}

// Works on straight colour in a fixed order: remap, colour key, matrix, gamma, threshold. The
// order shows in the result, as the key tests the remapped colour and the threshold sees the
// outcome of the matrix and gamma.
ARGB AdjustPixel(const ColorAdjust& c, ARGB in) {
  // The match includes alpha. The first hit ends the search, so a replaced colour is not looked up
  // again.
  for (const ColorMap& m : c.remap)
    if (m.oldColor == in) {
      in = m.newColor;
      break;
    }
  if (c.keyOn) {
    bool inside = true;
    // Red, green and blue must each lie within their own bounds, ends included; alpha is ignored.
    // A channel whose low bound exceeds its high bound can match nothing.
    for (int s : {16, 8, 0}) {
      const uint32_t v = (in >> s) & 0xff;
      inside = inside && v >= ((c.keyLow >> s) & 0xff) && v <= ((c.keyHigh >> s) & 0xff);
    }
    if (inside) return 0;
  }
  double v[4] = {((in >> 16) & 0xff) / 255.0, ((in >> 8) & 0xff) / 255.0, (in & 0xff) / 255.0, (in >> 24) / 255.0};
  if (c.matrixOn) {
    // Gray means that the three channels are exactly equal; with the skip-grays flag such pixels
    // bypass the matrix.
    const bool gray = v[0] == v[1] && v[1] == v[2];
    if (!(gray && c.matrixFlags == ColorMatrixFlagsSkipGrays)) {
      double o[4];
      for (int j = 0; j < 4; ++j) {
        // The colour is a row vector: row 4 of the matrix is added and rows 0 to 3 scale red,
        // green, blue and alpha. With m[0][0] = 0.5 and the rest identity, red 255 becomes 0.5 and
        // is stored as 128. The results go to o because later columns still need the original
        // inputs.
        o[j] = c.matrix.m[4][j];
        for (int i = 0; i < 4; ++i) o[j] += v[i] * c.matrix.m[i][j];
      }
      std::copy(o, o + 4, v);
    }
  }
  // The matrix may have pushed values outside 0 to 1, and a negative base with a fractional
  // exponent gives NaN, so they are clamped first. Alpha is left alone here and by the threshold.
  if (c.gammaOn && c.gamma > 0)
    for (int i = 0; i < 3; ++i) v[i] = std::pow(std::clamp(v[i], 0.0, 1.0), static_cast<double>(c.gamma));
  if (c.thresholdOn)
    for (int i = 0; i < 3; ++i) v[i] = v[i] >= c.threshold ? 1.0 : 0.0;
  // Final clamp and rounding, which brings matrix results below 0 or above 1 back into a byte.
  auto byte = [](double x) { return static_cast<uint32_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
  return (byte(v[3]) << 24) | (byte(v[0]) << 16) | (byte(v[1]) << 8) | byte(v[2]);
}

}  // namespace

// Returns a reference that the caller must destroy. It may be the image's own surface, so it must
// not be drawn on, and its status needs checking because a failed allocation comes back as an
// error surface. `alpha` is written only on the alpha-only path, so the caller sets it to its
// default beforehand.
cairo_surface_t* AdjustedSurface(const GpBitmapImpl& image, const GpImageAttributes* attributes, double* alpha) {
  const ColorAdjust* c = BitmapAdjust(attributes);
  if (!c) return cairo_surface_reference(image.surface);
  if (alpha && AlphaOnly(*c)) {
    *alpha = c->matrix.m[3][3];
    return cairo_surface_reference(image.surface);
  }
  const int w = image.Width(), h = image.Height();
  // Has alpha even when the source does not, because a colour key, a remap or the matrix can make
  // opaque pixels transparent.
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) return out;
  cairo_surface_flush(image.surface);
  for (int y = 0; y < h; ++y) {
    const uint32_t* in = RowOf(image.surface, y);
    uint32_t* dst = RowOf(out, y);
    // Remembers the last colour, since runs of equal pixels are common and AdjustPixel is costly.
    // It starts with the real result for 0, so a row that begins with 0 is right too.
    ARGB lastIn = 0, lastOut = AdjustPixel(*c, 0);
    for (int x = 0; x < w; ++x) {
      const ARGB px = StoredToArgb(image.surface, in[x]);
      if (px != lastIn) lastIn = px, lastOut = AdjustPixel(*c, px);
      dst[x] = Premultiply(lastOut);
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

Status GdipCreateImageAttributes(GpImageAttributes** imageattr) {
  GDIP_CHECK(imageattr);
  *imageattr = new GpImageAttributes;
  return Ok;
}

Status GdipCloneImageAttributes(const GpImageAttributes* imageattr, GpImageAttributes** cloneImageattr) {
  return CloneInto(imageattr, cloneImageattr);
}

Status GdipDisposeImageAttributes(GpImageAttributes* imageattr) { return DeleteObject(imageattr); }

Status GdipSetImageAttributesToIdentity(GpImageAttributes* imageattr, ColorAdjustType type) {
  GDIP_CHECK(imageattr && ValidAdjust(type));
  // Clears the matrix, keys, remap table and other settings of this one type. The wrap mode
  // belongs to the whole object and stays.
  imageattr->adjust[type] = ColorAdjust{};
  return Ok;
}

Status GdipResetImageAttributes(GpImageAttributes* imageattr, ColorAdjustType type) {
  return GdipSetImageAttributesToIdentity(imageattr, type);
}

// The second matrix, for grays, is not used. Switching off keeps the stored matrix, but switching
// on again still requires one to be passed.
Status GdipSetImageAttributesColorMatrix(GpImageAttributes* imageattr, ColorAdjustType type, BOOL enableFlag,
                                         const ColorMatrix* colorMatrix, const ColorMatrix*, ColorMatrixFlags flags) {
  GDIP_CHECK(imageattr && ValidAdjust(type));
  ColorAdjust& c = imageattr->adjust[type];
  if (!enableFlag) {
    c.matrixOn = false;
    return Ok;
  }
  // Checked before the first assignment, so a refused call leaves the previous matrix in force.
  GDIP_CHECK(colorMatrix && flags >= ColorMatrixFlagsDefault && flags <= ColorMatrixFlagsAltGray);
  c.matrixOn = true;
  c.matrix = *colorMatrix;
  c.matrixFlags = flags;
  return Ok;
}

Status GdipSetImageAttributesThreshold(GpImageAttributes* imageattr, ColorAdjustType type, BOOL enableFlag,
                                       REAL threshold) {
  // The threshold must be finite even when the call switches it off, unlike gamma, which is
  // checked only when switched on.
  GDIP_CHECK(imageattr && ValidAdjust(type) && IsFinite(threshold));
  imageattr->adjust[type].thresholdOn = enableFlag != FALSE;
  imageattr->adjust[type].threshold = threshold;
  return Ok;
}

Status GdipSetImageAttributesGamma(GpImageAttributes* imageattr, ColorAdjustType type, BOOL enableFlag, REAL gamma) {
  GDIP_CHECK(imageattr && ValidAdjust(type));
  if (enableFlag) GDIP_CHECK(IsFinite(gamma) && gamma > 0);
  imageattr->adjust[type].gammaOn = enableFlag != FALSE;
  imageattr->adjust[type].gamma = gamma;
  return Ok;
}

Status GdipSetImageAttributesNoOp(GpImageAttributes* imageattr, ColorAdjustType type, BOOL enableFlag) {
  GDIP_CHECK(imageattr && ValidAdjust(type));
  // Suspends the type's settings without erasing them; clearing the flag brings them back.
  imageattr->adjust[type].noOp = enableFlag != FALSE;
  return Ok;
}

// The bounds are stored as given. AdjustPixel compares them channel by channel and ignores their
// alpha.
Status GdipSetImageAttributesColorKeys(GpImageAttributes* imageattr, ColorAdjustType type, BOOL enableFlag,
                                       ARGB colorLow, ARGB colorHigh) {
  GDIP_CHECK(imageattr && ValidAdjust(type));
  imageattr->adjust[type].keyOn = enableFlag != FALSE;
  imageattr->adjust[type].keyLow = colorLow;
  imageattr->adjust[type].keyHigh = colorHigh;
  return Ok;
}

Status GdipSetImageAttributesOutputChannel(GpImageAttributes* imageattr, ColorAdjustType type, BOOL enableFlag,
                                           ColorChannelFlags channelFlags) {
  GDIP_CHECK(imageattr && ValidAdjust(type) && channelFlags >= ColorChannelFlagsC && channelFlags < ColorChannelFlagsLast);
  // Switching off succeeds because there is nothing to undo; switching on is refused so that the
  // caller learns it has no effect.
  return enableFlag ? NotImplemented : Ok;  // CMYK output channels are not produced
}

Status GdipSetImageAttributesOutputChannelColorProfile(GpImageAttributes* imageattr, ColorAdjustType type,
                                                       BOOL enableFlag, const WCHAR* colorProfileFilename) {
  GDIP_CHECK(imageattr && ValidAdjust(type));
  if (enableFlag) GDIP_CHECK(colorProfileFilename);
  return enableFlag ? NotImplemented : Ok;
}

Status GdipSetImageAttributesRemapTable(GpImageAttributes* imageattr, ColorAdjustType type, BOOL enableFlag,
                                        UINT mapSize, const ColorMap* map) {
  GDIP_CHECK(imageattr && ValidAdjust(type));
  if (!enableFlag) {
    // Switching off discards the table, whereas the matrix keeps its values when disabled.
    imageattr->adjust[type].remap.clear();
    return Ok;
  }
  GDIP_CHECK(map && mapSize > 0);
  // The entries are copied, so the caller may free its array. Their order matters: for duplicate
  // old colours AdjustPixel takes the first.
  imageattr->adjust[type].remap.assign(map, map + mapSize);
  return Ok;
}

// Applies to the whole object rather than to one adjustment type. The last argument is ignored.
Status GdipSetImageAttributesWrapMode(GpImageAttributes* imageAttr, WrapMode wrap, ARGB argb, BOOL) {
  GDIP_CHECK(imageAttr && ValidWrap(wrap));
  imageAttr->wrap = wrap;
  imageAttr->wrapColor = argb;
  return Ok;
}

Status GdipGetImageAttributesAdjustedPalette(GpImageAttributes* imageAttr, ColorPalette* colorPalette,
                                             ColorAdjustType colorAdjustType) {
  GDIP_CHECK(imageAttr && colorPalette && ValidAdjust(colorAdjustType));
  // Uses exactly the requested type, without the fall back to the default entry that BitmapAdjust
  // makes. Entries are changed in place, so calling this twice applies the adjustment twice.
  const ColorAdjust& c = imageAttr->adjust[colorAdjustType];
  if (c.Any() && !c.noOp)
    for (UINT i = 0; i < colorPalette->Count; ++i) colorPalette->Entries[i] = AdjustPixel(c, colorPalette->Entries[i]);
  return Ok;
}

}  // namespace qb::gdiplus
