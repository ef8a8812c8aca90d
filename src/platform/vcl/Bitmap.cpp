/*
 * Implements a bitmap kept in a bottom-up DIB section, open to GDI through its canvas and to
 * direct byte access through ScanLine. Operations that replace the pixels first take a TDibImage
 * copy where the old picture is still needed, then let NewImage build a fresh section, copy the
 * rows in and report through Changed. The canvas's memory DC has the section selected, so that DC
 * must go before the section is deleted or handed out. FColors is the master colour table, from
 * which the section's own table and the FPalette handle are derived.
 */
#include "platform/vcl/Bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/vcl/AlphaBlit.h"
#include "platform/vcl/BmpCodec.h"

namespace qb {

// ---------------------------------------------------------------- palettes and conversion

std::vector<TPaletteEntry> DefaultPalette(int bitCount) {
  // Entries are 0x00RRGGBB, the opposite channel order to TColor, which is why colours pass
  // through SwapRedBlue before they are compared with a palette.
  static constexpr TPaletteEntry kVga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                             0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                             0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (bitCount == 1) return {0x000000, 0xFFFFFF};
  std::vector<TPaletteEntry> pal(kVga, kVga + 16);
  if (bitCount == 4) return pal;
  // A 6 x 6 x 6 colour cube in steps of 51 (0, 51, up to 255) takes entries 16 to 231.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        pal.push_back(static_cast<TPaletteEntry>((r * 51) << 16 | (g * 51) << 8 | (b * 51)));
  // Greys from 8 to 238 in steps of 10 fill the rest: 16 + 216 + 24 = 256 entries.
  for (int i = 0; i < 24; ++i) {
    const uint32_t v = static_cast<uint32_t>(8 + i * 10);
    pal.push_back(v << 16 | v << 8 | v);
  }
  return pal;
}

// Finds the entry with the smallest squared distance, weighted 3 for red, 4 for green and 2 for
// blue. Looking up 0x7F0000 in the 16-colour palette, black scores 127 * 127 * 3 = 48387 and
// 0x800000 scores 3 and wins. On a tie the lower index stays, and an empty palette answers 0.
int NearestPaletteIndex(const std::vector<TPaletteEntry>& palette, uint32_t rgb) {
  int best = 0;
  long bestDist = -1;
  const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int dr = static_cast<int>((palette[i] >> 16) & 255) - r, dg = static_cast<int>((palette[i] >> 8) & 255) - g,
              db = static_cast<int>(palette[i] & 255) - b;
    const long d = static_cast<long>(dr) * dr * 3 + static_cast<long>(dg) * dg * 4 + static_cast<long>(db) * db * 2;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

namespace {

// Writes one pixel and keeps its neighbours in the same byte; the leftmost pixel sits in the
// highest bits. At 1 bit, x = 10 is mask 0x20 of byte 1; at 4 bits, x = 5 is the low half of byte
// 2.
void PutIndex(uint8_t* row, int x, int bitCount, int index) {
  switch (bitCount) {
    case 1:
      if (index & 1)
        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      else
        row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      break;
    case 4:
      row[x >> 1] = (x & 1) ? static_cast<uint8_t>((row[x >> 1] & 0xF0) | (index & 15))
                            : static_cast<uint8_t>((row[x >> 1] & 0x0F) | (index << 4));
      break;
    default: row[x] = static_cast<uint8_t>(index);
  }
}

}  // namespace

TDibImage ConvertDib(const TDibImage& image, int bitCount, bool is565) {
  // The 5-6-5 flag only tells formats apart at 16 bits, so it is ignored for the other depths.
  if (image.BitCount == bitCount && (bitCount != 16 || image.Is565 == is565)) return image;
  TDibImage out;
  if (image.Empty()) {
    out.BitCount = bitCount;
    return out;
  }
  out.Allocate(image.Width, image.Height, bitCount, "Invalid bitmap");
  out.Is565 = is565;
  // Going from fewer to more index bits keeps every index and the palette, so no colour matching
  // is needed and no colour is lost.
  const bool widenIndexed = image.BitCount <= 8 && bitCount <= 8 && bitCount > image.BitCount;
  if (bitCount <= 8) out.Palette = widenIndexed ? image.Palette : DefaultPalette(bitCount);
  // Entries beyond the old palette become black; the copied indices do not refer to them.
  if (widenIndexed) out.Palette.resize(size_t{1} << bitCount, 0);
  if (bitCount == 32 && image.BitCount == 32) out.AlphaFormat = image.AlphaFormat;
  for (int y = 0; y < image.Height; ++y) {
    uint8_t* d = out.Row(y);
    for (int x = 0; x < image.Width; ++x) {
      if (widenIndexed) {
        PutIndex(d, x, bitCount, image.PixelIndex(x, y));
        continue;
      }
      const uint32_t c = image.PixelARGB(x, y);
      const uint32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      switch (bitCount) {
        case 1:
        case 4:
        case 8: PutIndex(d, x, bitCount, NearestPaletteIndex(out.Palette, c & 0xFFFFFF)); break;
        case 16: {
          // Adding 127 rounds to the nearest step: a channel of 128 becomes (128 * 31 + 127) / 255
          // = 16, where plain division would give 15.
          const uint16_t w = is565 ? static_cast<uint16_t>(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 |
                                                           ((b * 31 + 127) / 255))
                                   : static_cast<uint16_t>(((r * 31 + 127) / 255) << 10 | ((g * 31 + 127) / 255) << 5 |
                                                           ((b * 31 + 127) / 255));
          // DIB pixels of 16 bits are stored low byte first.
          d[2 * x] = static_cast<uint8_t>(w);
          d[2 * x + 1] = static_cast<uint8_t>(w >> 8);
          break;
        }
        case 24:
          d[3 * x] = static_cast<uint8_t>(b);
          d[3 * x + 1] = static_cast<uint8_t>(g);
          d[3 * x + 2] = static_cast<uint8_t>(r);
          break;
        case 32:
          d[4 * x] = static_cast<uint8_t>(b);
          d[4 * x + 1] = static_cast<uint8_t>(g);
          d[4 * x + 2] = static_cast<uint8_t>(r);
          d[4 * x + 3] = static_cast<uint8_t>(c >> 24);
          break;
      }
    }
  }
  return out;
}

namespace {

// One pixel of the colour 0x00RRGGBB in the format of `bitCount` bits
// (indexed formats: the default palette).
TDibImage OnePixel(uint32_t rgb, int bitCount, bool is565) {
  // Goes through ConvertDib so that a single colour is rounded or matched exactly as a whole
  // picture would be.
  TDibImage one;
  one.Allocate(1, 1, 32, "Invalid bitmap");
  one.Row(0)[0] = rgb & 255;
  one.Row(0)[1] = (rgb >> 8) & 255;
  one.Row(0)[2] = (rgb >> 16) & 255;
  return ConvertDib(one, bitCount, is565);
}

// The colour 0x00RRGGBB as a pixel of `bitCount` bits holds it (the nearest
// entry of `palette`, or channels quantised to 16 bits), read back.
uint32_t StoredRgb(uint32_t rgb, int bitCount, bool is565, const std::vector<TPaletteEntry>& palette) {
  if (bitCount <= 8) return palette.empty() ? rgb : palette[NearestPaletteIndex(palette, rgb)] & 0xFFFFFF;
  return OnePixel(rgb, bitCount, is565).PixelARGB(0, 0) & 0xFFFFFF;
}

}  // namespace

// ---------------------------------------------------------------- the bitmap's canvas

// A canvas on a memory DC that selects the bitmap's DIB section; the DC is
// made when first needed and let go whenever the bitmap replaces its pixels.
class TBitmapCanvas final : public TCanvas {
public:
  explicit TBitmapCanvas(TBitmap& owner) : FOwner(owner) {
    // Drawing on the canvas alters the bitmap's own pixels, so it is reported as a change of the
    // bitmap.
    OnChange = [this] { FOwner.Changed(); };
  }
  ~TBitmapCanvas() override { FreeContext(); }

  void FreeContext() {
    if (!HandleAllocated()) return;
    gdi::HDC dc = Handle();
    // The tools leave the DC while it still exists, and the old bitmap goes back in before
    // DeleteDC so that the section is no longer selected anywhere and can be deleted.
    DeselectTools();
    SetHandle(nullptr);
    if (FOld) gdi::SelectObject(dc, FOld);
    FOld = nullptr;
    gdi::DeleteDC(dc);
  }

protected:
  void CreateHandle() override {
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    if (!dc) throw EOutOfResources("Out of system resources");
    // An empty bitmap has no section, yet its canvas still gets a working DC.
    if (FOwner.FHandle) FOld = gdi::SelectObject(dc, FOwner.FHandle);
    SetHandle(dc);
  }

private:
  TBitmap& FOwner;
  gdi::HGDIOBJ FOld = nullptr;
};

// ---------------------------------------------------------------- TBitmap

QB_DEFINE_GRAPHIC_CLASS(TBitmap, TGraphic, &TBitmap::CanLoadFromStream)

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) { SetSize(width, height); }

TBitmap::~TBitmap() {
  FCanvas.reset();
  FreeImage();
}

size_t TBitmap::Stride() const { return static_cast<size_t>(DibStride(static_cast<uint64_t>(FWidth), StoredBits())); }

// Releases the section, its palette handle and the canvas's DC, but leaves size, format and
// FColors to the caller. The DC goes first because it holds FHandle selected.
void TBitmap::FreeImage() {
  if (FCanvas) FCanvas->FreeContext();
  if (FHandle) gdi::DeleteObject(FHandle);
  if (FPalette) gdi::DeleteObject(FPalette);
  FHandle = nullptr;
  FPalette = nullptr;
  FBits = nullptr;
}

void TBitmap::NewImage(int width, int height, TPixelFormat format, const std::vector<TPaletteEntry>& colors) {
  const int bits = PixelFormatBits(format);
  // Checked before FreeImage, so the old picture is still there when the size is refused.
  if (width > 0 && height > 0) CheckPixelMemory(width, height, bits, "Invalid bitmap");
  FreeImage();
  FWidth = std::max(0, width);
  FHeight = std::max(0, height);
  FPixelFormat = format;
  FColors.clear();
  if (bits <= 8) {
    FColors = colors.empty() ? DefaultPalette(bits) : colors;
    // Indexed formats hold a full table: 2, 16 or 256 entries, padded with black or cut to fit.
    FColors.resize(size_t{1} << bits, 0);
  }
  // An empty bitmap keeps its format and colour table but has no section, so FHandle and FBits
  // stay null.
  if (FWidth == 0 || FHeight == 0) return;
  // BITMAPINFO declares room for a single colour; this layout has space for the 256 that 8-bit
  // pixels need.
  struct {
    gdi::BITMAPINFOHEADER Header;
    gdi::RGBQUAD Colors[256];
  } bi{};
  bi.Header.biSize = sizeof(gdi::BITMAPINFOHEADER);
  bi.Header.biWidth = FWidth;
  bi.Header.biHeight = FHeight;  // bottom-up, as the platform makes them
  bi.Header.biPlanes = 1;
  bi.Header.biBitCount = static_cast<gdi::WORD>(bits);
  bi.Header.biCompression = gdi::BI_RGB;
  if (format == pf16bit) {
    // With BI_BITFIELDS the first three colour slots carry the channel masks, here 5-6-5. A
    // pf15bit bitmap stays with BI_RGB, which means 5-5-5 at this depth.
    bi.Header.biCompression = gdi::BI_BITFIELDS;
    const gdi::DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(bi.Colors, masks, sizeof masks);
  }
  for (size_t i = 0; i < FColors.size(); ++i)
    bi.Colors[i] = gdi::RGBQUAD{static_cast<uint8_t>(FColors[i]), static_cast<uint8_t>(FColors[i] >> 8),
                                static_cast<uint8_t>(FColors[i] >> 16), 0};
  bi.Header.biClrUsed = static_cast<gdi::DWORD>(FColors.size());
  void* pixels = nullptr;
  FHandle = gdi::CreateDIBSection(nullptr, reinterpret_cast<const gdi::BITMAPINFO*>(&bi), gdi::DIB_RGB_COLORS,
                                  &pixels, nullptr, 0);
  if (!FHandle || !pixels) {
    FHandle = nullptr;
    // Back to size 0, so that the object is a consistent empty bitmap when the exception leaves.
    FWidth = FHeight = 0;
    throw EOutOfResources("Out of system resources");
  }
  FBits = static_cast<uint8_t*>(pixels);
}

// Brings the section's table in line with FColors. The cached palette handle is dropped so that
// Palette() builds a new one, and the canvas's DC is used because SetDIBColorTable works on the
// section selected into a DC.
void TBitmap::PushColorTable() {
  if (FPalette) {
    gdi::DeleteObject(FPalette);
    FPalette = nullptr;
  }
  if (!FHandle || FColors.empty()) return;
  std::vector<gdi::RGBQUAD> q(FColors.size());
  for (size_t i = 0; i < q.size(); ++i)
    q[i] = gdi::RGBQUAD{static_cast<uint8_t>(FColors[i]), static_cast<uint8_t>(FColors[i] >> 8),
                        static_cast<uint8_t>(FColors[i] >> 16), 0};
  gdi::SetDIBColorTable(Canvas().Handle(), 0, static_cast<gdi::UINT>(q.size()), q.data());
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(*this);
  return *FCanvas;
}

uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= FHeight || !FBits) throw EInvalidGraphic("Scan line index out of range");
  // Row 0 is the top of the picture but lies last in memory: with a height of 10 it starts at 9 *
  // Stride().
  return FBits + static_cast<size_t>(FHeight - 1 - row) * Stride();
}

const uint8_t* TBitmap::ScanLine(int row) const { return const_cast<TBitmap*>(this)->ScanLine(row); }

TDibImage TBitmap::ToDib() const {
  TDibImage out;
  out.Width = FWidth;
  out.Height = FHeight;
  out.BitCount = StoredBits();
  out.Is565 = FPixelFormat == pf16bit;
  out.AlphaFormat = FPixelFormat == pf32bit ? FAlphaFormat : afIgnored;
  out.Palette = FColors;
  // An empty bitmap still passes on its depth and palette, which SetPixelFormat converts from.
  if (GetEmpty()) return out;
  out.Bits.resize(out.Stride() * static_cast<size_t>(FHeight));
  for (int y = 0; y < FHeight; ++y) std::memcpy(out.Row(y), ScanLine(y), out.Stride());
  return out;
}

TDibImage TBitmap::StraightPixels() const {
  TDibImage image = ToBGRA32(ToDib());
  if (image.Empty()) return image;
  const bool partial = SupportsPartialTransparency();
  const bool keyed = Transparent() && !partial;
  // The key is first reduced to what a pixel of this format can hold. In a 15-bit bitmap channels
  // of 128 and 130 are both stored as 16, so comparing the unreduced key could miss its own
  // pixels.
  const uint32_t keyRgb =
      keyed ? StoredRgb(SwapRedBlue(ColorToRGB(TransparentColor())), StoredBits(), FPixelFormat == pf16bit, FColors) : 0;
  for (int y = 0; y < image.Height; ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < image.Width; ++x, p += 4) {
      // Without usable alpha the fourth byte means nothing, so the pixel is made opaque before the
      // key test may clear it.
      if (!partial) p[3] = 255;
      if (keyed && (static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]) == keyRgb) p[3] = 0;
    }
  }
  image.AlphaFormat = afDefined;
  return image;
}

void TBitmap::AssignDib(const TDibImage& image) {
  TPixelFormat format = pf24bit;
  switch (image.BitCount) {
    case 1: format = pf1bit; break;
    case 4: format = pf4bit; break;
    case 8: format = pf8bit; break;
    // Both layouts report a depth of 16; only Is565 tells them apart.
    case 16: format = image.Is565 ? pf16bit : pf15bit; break;
    case 24: format = pf24bit; break;
    case 32: format = pf32bit; break;
    default: throw EInvalidGraphic("Invalid bitmap: unsupported pixel depth");
  }
  NewImage(image.Width, image.Height, format, image.Palette);
  FAlphaFormat = format == pf32bit ? image.AlphaFormat : afIgnored;
  if (!GetEmpty())
    for (int y = 0; y < FHeight; ++y) std::memcpy(ScanLine(y), image.Row(y), Stride());
  Changed();
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == FWidth && height == FHeight) return;
  // Keep the top-left part of the picture; the rest takes the canvas's brush
  // colour (32-bit pixels stay transparent black).
  const TDibImage old = ToDib();
  // Reads the brush only from an existing canvas, since Canvas() would create one just to ask for
  // its colour.
  const TColor fill = FCanvas ? FCanvas->Brush().Color() : clWhite;
  NewImage(width, height, FPixelFormat, FColors);
  if (!GetEmpty()) {
    // Filled in place: the top row once, then copied to the others.
    const int bpp = StoredBits();
    if (bpp != 32) {
      const uint32_t fillRgb = SwapRedBlue(ColorToRGB(fill));
      const TDibImage filler = OnePixel(fillRgb, bpp, FPixelFormat == pf16bit);
      const int index = bpp <= 8 ? NearestPaletteIndex(FColors, fillRgb) : 0;
      uint8_t* top = ScanLine(0);
      for (int x = 0; x < width; ++x) {
        if (bpp <= 8)
          PutIndex(top, x, bpp, index);
        else
          std::memcpy(top + x * (bpp / 8), filler.Row(0), bpp / 8);
      }
      for (int y = 1; y < height; ++y) std::memcpy(ScanLine(y), top, Stride());
    }
    const int w = std::min(width, old.Width), h = std::min(height, old.Height);
    for (int y = 0; y < h; ++y) {
      // Pixels of 8 bits or more fill whole bytes and can be copied as a block. At 1 or 4 bits the
      // kept part may end inside a byte (10 pixels at 1 bit end two bits into byte 1), and a block
      // copy would overwrite the fill colour beside it.
      if (old.BitCount >= 8) {
        std::memcpy(ScanLine(y), old.Row(y), static_cast<size_t>(w) * (old.BitCount / 8));
      } else {
        for (int x = 0; x < w; ++x) PutIndex(ScanLine(y), x, old.BitCount, old.PixelIndex(x, y));
      }
    }
  }
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == FPixelFormat || format == pfCustom) return;
  const TDibImage old = ToDib();
  const int bits = PixelFormatBits(format);
  // Converted while the old section still exists; NewImage below releases it.
  TDibImage converted = ConvertDib(old, bits, format == pf16bit);
  if (converted.Empty()) {
    NewImage(0, 0, format, {});
    Changed();
    return;
  }
  NewImage(FWidth, FHeight, format, converted.Palette);
  // Only 32-bit pixels have an alpha channel to describe.
  if (format != pf32bit) FAlphaFormat = afIgnored;
  for (int y = 0; y < FHeight; ++y) std::memcpy(ScanLine(y), converted.Row(y), Stride());
  Changed();
}

void TBitmap::SetAlphaFormat(TAlphaFormat format) {
  if (format == FAlphaFormat) return;
  const TAlphaFormat old = FAlphaFormat;
  FAlphaFormat = format;
  if (FPixelFormat == pf32bit && !GetEmpty()) {
    // Bytes are rewritten only on entering afPremultiplied or on going from it to afDefined. Any
    // other switch, such as afPremultiplied to afIgnored, merely changes how the same bytes are
    // read.
    const bool toPremultiplied = format == afPremultiplied && old != afPremultiplied;
    const bool fromPremultiplied = old == afPremultiplied && format == afDefined;
    for (int y = 0; y < FHeight && (toPremultiplied || fromPremultiplied); ++y) {
      uint8_t* p = ScanLine(y);
      for (int x = 0; x < FWidth; ++x, p += 4) {
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c)
          p[c] = toPremultiplied ? PremultiplyChannel(p[c], a) : UnpremultiplyChannel(p[c], a);
      }
    }
  }
  Changed();
}

// A fixed colour is answered as set; otherwise the bottom-left pixel decides, or clDefault when
// there are no pixels.
TColor TBitmap::TransparentColor() const {
  if (FTransparentMode == tmFixed) return FTransparentColor;
  if (GetEmpty()) return clDefault;
  // Wraps just the bottom row in an image, so PixelARGB can decode any format without a copy of
  // the whole picture.
  const TDibImage one = [&] {
    TDibImage d;
    d.Width = FWidth;
    d.Height = 1;
    d.BitCount = StoredBits();
    d.Is565 = FPixelFormat == pf16bit;
    d.Palette = FColors;
    d.Bits.assign(ScanLine(FHeight - 1), ScanLine(FHeight - 1) + Stride());
    return d;
  }();
  const uint32_t c = one.PixelARGB(0, 0);
  return static_cast<TColor>(SwapRedBlue(c));
}

void TBitmap::SetTransparentColor(TColor color) {
  if (color == FTransparentColor && FTransparentMode == (color == clDefault ? tmAuto : tmFixed)) return;
  FTransparentColor = color;
  // Setting clDefault returns to automatic mode; any other colour fixes the key.
  FTransparentMode = color == clDefault ? tmAuto : tmFixed;
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode mode) {
  if (mode == FTransparentMode) return;
  FTransparentMode = mode;
  if (mode == tmAuto) FTransparentColor = clDefault;
  Changed();
}

// The order of the table counts: a 1-bit bitmap with white at index 0 and black at index 1 is not
// monochrome in this sense.
bool TBitmap::Monochrome() const {
  return FPixelFormat == pf1bit && FColors.size() == 2 && (FColors[0] & 0xFFFFFF) == 0 &&
         (FColors[1] & 0xFFFFFF) == 0xFFFFFF;
}

void TBitmap::SetMonochrome(bool value) {
  if (value == Monochrome()) return;
  // SetPixelFormat ignores a request for the present format, so a 1-bit bitmap has to leave that
  // format before its pixels can be matched against black and white.
  if (value) {
    // A two-colour bitmap with another palette maps its pixels to black and white.
    if (FPixelFormat == pf1bit) SetPixelFormat(pf24bit);
    SetPixelFormat(pf1bit);
  } else {
    SetPixelFormat(pfDevice);
  }
}

// Builds the handle on first use and keeps it until the colour table or the image is replaced. The
// bitmap deletes it, so callers must not.
gdi::HPALETTE TBitmap::Palette() {
  if (FColors.empty()) return nullptr;
  if (!FPalette) {
    std::vector<uint8_t> buf(sizeof(gdi::LOGPALETTE) + FColors.size() * sizeof(gdi::PALETTEENTRY));
    auto* lp = reinterpret_cast<gdi::LOGPALETTE*>(buf.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<gdi::WORD>(FColors.size());
    for (size_t i = 0; i < FColors.size(); ++i)
      lp->palPalEntry[i] = gdi::PALETTEENTRY{static_cast<uint8_t>(FColors[i] >> 16),
                                             static_cast<uint8_t>(FColors[i] >> 8), static_cast<uint8_t>(FColors[i]), 0};
    FPalette = gdi::CreatePalette(lp);
  }
  return FPalette;
}

void TBitmap::SetPalette(gdi::HPALETTE palette) {
  if (!palette || FColors.empty()) return;
  std::vector<gdi::PALETTEENTRY> entries(FColors.size());
  // If the palette has fewer entries than the bitmap, the remaining colours stay as they were.
  // Only the colours are taken; the handle is not kept.
  const gdi::UINT n = gdi::GetPaletteEntries(palette, 0, static_cast<gdi::UINT>(entries.size()), entries.data());
  std::vector<TPaletteEntry> colors = FColors;
  for (gdi::UINT i = 0; i < n; ++i)
    colors[i] = static_cast<TPaletteEntry>(entries[i].peRed) << 16 | entries[i].peGreen << 8 | entries[i].peBlue;
  SetColorTable(colors);
}

void TBitmap::SetColorTable(const std::vector<TPaletteEntry>& colors) {
  if (FColors.empty()) return;
  // The pixels keep their indices, so the picture changes colour at once. Missing entries turn
  // black and surplus ones are ignored.
  for (size_t i = 0; i < FColors.size(); ++i) FColors[i] = i < colors.size() ? colors[i] & 0xFFFFFF : 0;
  PushColorTable();
  Changed();
}

bool TBitmap::SupportsPartialTransparency() const {
  return FPixelFormat == pf32bit && FAlphaFormat != afIgnored;
}

void TBitmap::Assign(const TPersistent& source) {
  if (&source == this) return;
  const auto* graphic = dynamic_cast<const TGraphic*>(&source);
  if (graphic && graphic->Is<TBitmap>()) {
    const auto& src = static_cast<const TBitmap&>(source);
    const TDibImage image = src.ToDib();
    NewImage(src.FWidth, src.FHeight, src.FPixelFormat, src.FColors);
    FAlphaFormat = src.FAlphaFormat;
    if (!GetEmpty())
      for (int y = 0; y < FHeight; ++y) std::memcpy(ScanLine(y), image.Row(y), Stride());
    // The fields are set directly rather than through their setters, each of which would call
    // Changed on a half-copied bitmap.
    FTransparentColor = src.FTransparentColor;
    FTransparentMode = src.FTransparentMode;
    TGraphic::SetTransparentValue(src.Transparent());
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TBitmap::LoadFromClipboardFormat(uint16_t format, uintptr_t data, gdi::HPALETTE) {
  if (format != CF_BITMAP || !data) throw EInvalidGraphic("Unsupported clipboard format");
  auto* source = reinterpret_cast<gdi::HBITMAP>(data);
  gdi::BITMAP info{};
  if (!gdi::GetObjectW(source, sizeof info, &info)) throw EInvalidGraphic("Invalid bitmap: the clipboard data is not a bitmap");
  // A 32-bit source keeps its depth and everything else becomes 24-bit, with BitBlt converting the
  // pixels. The source handle is only read and never deleted here.
  NewImage(info.bmWidth, info.bmHeight, info.bmBitsPixel == 32 ? pf32bit : pf24bit, {});
  FAlphaFormat = afIgnored;
  if (!GetEmpty()) {
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, source);
    gdi::BitBlt(Canvas().Handle(), 0, 0, FWidth, FHeight, dc, 0, 0, gdi::SRCCOPY);
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
  }
  Changed();
}

void TBitmap::SaveToClipboardFormat(uint16_t& format, uintptr_t& data, gdi::HPALETTE& palette) {
  // The handle given away belongs to a copy, so this bitmap keeps its pixels. ReleaseHandle
  // detaches it from the copy, whose destructor would otherwise delete it on return.
  TBitmap copy;
  copy.Assign(*this);
  format = CF_BITMAP;
  data = reinterpret_cast<uintptr_t>(copy.ReleaseHandle());
  palette = nullptr;
}

// Passes ownership of the section to the caller and leaves an empty bitmap. The DC is freed first
// so that the handle is selected nowhere, and FHandle is cleared so that FreeImage does not delete
// it.
gdi::HBITMAP TBitmap::ReleaseHandle() {
  if (FCanvas) FCanvas->FreeContext();
  gdi::HBITMAP handle = FHandle;
  FHandle = nullptr;
  FreeImage();
  FWidth = FHeight = 0;
  return handle;
}

bool TBitmap::CanLoadFromStream(TStream& stream) {
  const int64_t pos = stream.Position();
  uint8_t sig[2] = {0, 0};
  const int64_t got = stream.Read(sig, 2);
  // The position is restored even after a short read, so the test leaves the stream where it was.
  stream.SetPosition(pos);
  return got == 2 && sig[0] == 'B' && sig[1] == 'M';
}

void TBitmap::LoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  const int64_t remaining = stream.Size() - start;
  if (remaining <= 0) throw EInvalidGraphic("Invalid bitmap: the stream is empty");
  std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
  stream.ReadBuffer(bytes.data(), remaining);
  size_t consumed = 0;
  const TDibImage image = DecodeBmp(bytes.data(), bytes.size(), &consumed);
  // All remaining bytes were read, so the stream is moved back to the end of the picture. Starting
  // at 100 with 3000 bytes consumed, it ends at 3100 and whatever follows can be read next.
  stream.SetPosition(start + static_cast<int64_t>(consumed));
  AssignDib(image);
}

void TBitmap::SaveToStream(TStream& stream) { EncodeBmp(ToDib(), stream); }

void TBitmap::ReadData(TStream& stream) {
  const std::vector<uint8_t> bytes = ReadCountedData(stream);
  AssignDib(DecodeBmp(bytes.data(), bytes.size()));
}

void TBitmap::WriteData(TStream& stream) {
  // Encoded into memory first, because WriteCountedData needs the length along with the data.
  TMemoryStream m;
  SaveToStream(m);
  WriteCountedData(stream, m.Memory(), static_cast<size_t>(m.Size()));
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  if (GetEmpty()) return;
  gdi::HDC dst = canvas.Handle();
  gdi::HDC src = Canvas().Handle();
  // These pixels already have the form AlphaBlend expects, so no scratch copy is needed.
  if (FPixelFormat == pf32bit && FAlphaFormat == afPremultiplied) {
    AlphaBlendPremultiplied(dst, rect, src, FWidth, FHeight);
    return;
  }
  // A key colour counts only when the pixels carry no alpha of their own.
  const bool keyed = Transparent() && !SupportsPartialTransparency();
  if (SupportsPartialTransparency() || keyed) {
    TAlphaSource source(FWidth, FHeight);
    const TDibImage image = StraightPixels();
    for (int y = 0; y < FHeight; ++y) {
      const uint8_t* p = image.Row(y);
      for (int x = 0; x < FWidth; ++x, p += 4) source.SetStraight(x, y, p[0], p[1], p[2], p[3]);
    }
    // A keyed picture is stretched without averaging, which would blend the edges of the
    // transparent parts into half-transparent fringes.
    source.BlendOnto(dst, rect, keyed);
    return;
  }
  // BLACKONWHITE favours black when lines are merged in shrinking, so thin black strokes survive;
  // COLORONCOLOR simply drops lines and invents no new colours.
  const int oldMode = gdi::SetStretchBltMode(dst, Monochrome() ? gdi::BLACKONWHITE : gdi::COLORONCOLOR);
  gdi::StretchBlt(dst, rect.Left, rect.Top, rect.Width(), rect.Height(), src, 0, 0, FWidth, FHeight,
                  canvas.CopyMode());
  if (oldMode) gdi::SetStretchBltMode(dst, oldMode);
}

}  // namespace qb
