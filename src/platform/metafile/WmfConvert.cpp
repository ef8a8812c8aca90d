// Windows metafiles (16-bit, with or without the placeable header) turned
// into EMF records, as Windows does when it loads one, so that one
// interpreter plays both. Each WMF record's parameter words are read through
// bounds checks against the record's own size and the data's end; a record
// whose size runs past the data ends the conversion (what precedes is kept).
//
// The converter keeps what WMF leaves to the playing device and EMF records
// spell out: the object table (WMF fills the lowest free slot; slot n is EMF
// object n + 1), the selected font's character set (WMF text is bytes in its
// code page, EMF text is UTF-16), the selected palette (PALETTEINDEX colours
// and DIB_PAL_COLORS tables are resolved here), regions (WMF objects that EMF
// has no handle for: drawn and clipped as paths), the window origin (for
// the relative META_OFFSETWINDOWORG) and the character advances of text
// that has none (EMF text carries them; they are measured with the font).
#include <uemf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/metafile/MetafileInternal.h"
#include "platform/metafile/WmfText.h"

namespace qb::metafile {

namespace {

// The reference device of converted metafiles: 96 dpi exactly.
constexpr gdi::SIZE kDevicePx{9600, 9600};
constexpr gdi::SIZE kDeviceMm{2540, 2540};
// Regions and bitmaps of one record are bounded (a record holds at most
// 2^32 words, so these only keep hostile files from growing large EMFs).
constexpr size_t kMaxRegionRects = 65536;
constexpr int64_t kMaxPatternPixels = int64_t{4096} * 4096;
// A region is written out again by each record that draws or clips with
// it: the rectangles written over a whole conversion are bounded too.
constexpr size_t kRegionRectBudget = size_t{1} << 22;
constexpr size_t kMaxSaveDepth = 4096;

struct WRec {
  const uint8_t* P;  // start of the parameters
  size_t Words;      // parameter words
  uint16_t W(size_t i) const {
    if (i >= Words) return 0;
    uint16_t v;
    std::memcpy(&v, P + 2 * i, 2);
    return v;
  }
  int16_t S(size_t i) const { return static_cast<int16_t>(W(i)); }
  uint32_t D(size_t i) const { return W(i) | (static_cast<uint32_t>(W(i + 1)) << 16); }
  const uint8_t* Bytes(size_t wordIndex) const { return P + 2 * std::min(wordIndex, Words); }
  size_t ByteCount(size_t wordIndex) const { return 2 * (Words - std::min(wordIndex, Words)); }
};

U_COLORREF Cref(uint32_t c) {
  U_COLORREF u;
  c &= 0xFFFFFF;
  std::memcpy(&u, &c, 4);
  return u;
}

U_RECTL NoBounds() { return U_RECTL{0, 0, -1, -1}; }
U_POINTL Pt(int x, int y) { return U_POINTL{x, y}; }

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A DIB for an EMF record: header and colour table, and the bits (pointing
// into the WMF record, or into `OwnBits` when they were repacked).
struct DibParts {
  std::vector<uint8_t> Info;
  std::vector<uint8_t> OwnBits;
  const uint8_t* Bits = nullptr;
  uint32_t BitsSize = 0;
  int Width = 0, Height = 0;  // pixels
};

// The colour table of `colours` entries after a BITMAPINFOHEADER: RGBQUADs,
// or (DIB_PAL_COLORS) 16-bit indices into the selected palette, which are
// resolved here so that the EMF record carries colours.
bool SplitDib(const uint8_t* p, size_t size, uint32_t usage, const std::vector<uint32_t>& palette, DibParts& out) {
  if (size < sizeof(U_BITMAPINFOHEADER)) return false;
  U_BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof(h));
  if (h.biSize < sizeof(U_BITMAPINFOHEADER) || h.biSize > size) return false;  // core headers are not kept by EMF records
  size_t colours = 0;
  // (A JPEG or PNG DIB has no bit count and no table.)
  if (h.biBitCount >= 1 && h.biBitCount <= 8) colours = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 256) : (1u << h.biBitCount);
  const bool indices = usage == U_DIB_PAL_COLORS && colours > 0;
  size_t table = indices ? 2 * colours : 4 * colours;
  if (h.biBitCount > 8 && h.biCompression == U_BI_BITFIELDS) table = 12;
  if (h.biSize + table > size) return false;
  out.Info.assign(p, p + h.biSize);
  if (indices) {
    for (size_t i = 0; i < colours; ++i) {
      const uint16_t k = ReadLe16(p + h.biSize + 2 * i);
      const uint32_t c = k < palette.size() ? palette[k] : 0;  // 0x00BBGGRR
      const uint8_t quad[4] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0};
      out.Info.insert(out.Info.end(), quad, quad + 4);
    }
  } else {
    out.Info.insert(out.Info.end(), p + h.biSize, p + h.biSize + table);
  }
  out.Bits = p + h.biSize + table;
  out.BitsSize = static_cast<uint32_t>(size - h.biSize - table);
  out.Width = h.biWidth, out.Height = h.biHeight == INT32_MIN ? 0 : std::abs(h.biHeight);
  // libuemf copies a fixed-size header and the colour count it works out
  // itself (biClrUsed whatever the bit depth, capped by the pixel count); a
  // table shorter than that is padded with black so it never reads past ours.
  const int count = get_real_color_count(reinterpret_cast<const char*>(out.Info.data()));
  if (count < 0 || count > 256) return false;
  const size_t wanted = sizeof(U_BITMAPINFOHEADER) + 4 * static_cast<size_t>(count);
  if (out.Info.size() < wanted) out.Info.resize(wanted, 0);
  return true;
}

// A device-dependent Bitmap16 (type, width, height, bytes per row, planes,
// bits per pixel; its rows top-down at `bitsAt`) as a top-down DIB. Without
// the device's palette, 1-bit bitmaps are black and white, 4-bit ones take
// the standard VGA colours and 8-bit ones a grey ramp.
bool Bitmap16ToDib(const uint8_t* p, size_t size, size_t bitsAt, DibParts& out) {
  if (size < 10 || bitsAt > size) return false;
  const int w = static_cast<int16_t>(ReadLe16(p + 2)), h = static_cast<int16_t>(ReadLe16(p + 4));
  const size_t rowIn = ReadLe16(p + 6);
  const int planes = p[8], bpp = p[9];
  if (w <= 0 || h <= 0 || planes != 1 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
    return false;
  if (int64_t{w} * h > kMaxPatternPixels) return false;
  const size_t rowUsed = (static_cast<size_t>(w) * bpp + 7) / 8;
  if (rowIn < rowUsed || rowIn * static_cast<size_t>(h) > size - bitsAt) return false;
  const size_t rowOut = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
  std::vector<uint8_t> table;
  auto colour = [&](uint8_t r, uint8_t g, uint8_t b) { table.insert(table.end(), {b, g, r, 0}); };
  if (bpp == 1) {
    colour(0, 0, 0), colour(255, 255, 255);
  } else if (bpp == 4) {
    constexpr uint32_t kVga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                   0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (uint32_t c : kVga) colour(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
  } else if (bpp == 8) {
    for (int i = 0; i < 256; ++i) colour(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  }
  U_BITMAPINFOHEADER bh{};
  bh.biSize = sizeof(U_BITMAPINFOHEADER);
  bh.biWidth = w;
  bh.biHeight = -h;
  bh.biPlanes = 1;
  bh.biBitCount = static_cast<uint16_t>(bpp);
  bh.biCompression = U_BI_RGB;
  bh.biClrUsed = static_cast<uint32_t>(table.size() / 4);
  out.Info.resize(sizeof(bh));
  std::memcpy(out.Info.data(), &bh, sizeof(bh));
  out.Info.insert(out.Info.end(), table.begin(), table.end());
  out.OwnBits.assign(rowOut * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) std::memcpy(out.OwnBits.data() + rowOut * y, p + bitsAt + rowIn * y, rowUsed);
  out.Bits = out.OwnBits.data();
  out.BitsSize = static_cast<uint32_t>(out.OwnBits.size());
  out.Width = w, out.Height = h;
  return true;
}

struct RectS {
  int Left, Top, Right, Bottom;
};

// META_CREATEREGION: a region header (next in chain, object type, object
// count, size, scan count, largest scan, bounding box) and its scans (count,
// top, bottom, left/right pairs, count again). Writers disagree whether
// count is the number of x values or of pairs; the repeated count after
// the pairs tells. A record of four words holds only the bounds (bottom,
// right, top, left, as the other records order rectangles).
std::vector<RectS> ParseRegion(const WRec& r) {
  std::vector<RectS> out;
  if (r.Words == 4) {
    const RectS b{r.S(3), r.S(2), r.S(1), r.S(0)};
    if (b.Right > b.Left && b.Bottom > b.Top) out.push_back(b);
    return out;
  }
  if (r.Words < 11) return out;
  const size_t scans = r.W(5);
  size_t at = 11;
  for (size_t s = 0; s < scans && at + 3 <= r.Words && out.size() < kMaxRegionRects; ++s) {
    const size_t count = r.W(at);
    const int top = r.S(at + 1), bottom = r.S(at + 2);
    size_t values = 0;
    if (at + 3 + count < r.Words && r.W(at + 3 + count) == count && count % 2 == 0)
      values = count;
    else if (at + 3 + 2 * count < r.Words && r.W(at + 3 + 2 * count) == count)
      values = 2 * count;
    else
      break;
    for (size_t k = 0; k + 1 < values && out.size() < kMaxRegionRects; k += 2) {
      const int left = r.S(at + 3 + k), right = r.S(at + 4 + k);
      if (right > left && bottom > top) out.push_back(RectS{left, top, right, bottom});
    }
    at += 4 + values;
  }
  if (out.empty() && scans == 0) {
    const RectS b{r.S(7), r.S(8), r.S(9), r.S(10)};
    if (b.Right > b.Left && b.Bottom > b.Top) out.push_back(b);
  }
  return out;
}

// The font parts that text conversion needs.
struct FontInfo {
  int Height = 0, Width = 0, Weight = 400;
  uint8_t Italic = 0, Charset = 0;
  std::u16string SourceFace;  // as the WMF names it (text is in its code page)
  std::u16string Face;        // as the EMF names it (what playback draws with)
};

// Character advances of text without them, measured as playback draws
// the font (the face by name, else the generic sans-serif; a negative
// height is the em size, a positive one the cell height), at a large size
// scaled to the font's height.
class TextMeasure {
public:
  TextMeasure() = default;
  ~TextMeasure() { Release(); }
  TextMeasure(const TextMeasure&) = delete;
  TextMeasure& operator=(const TextMeasure&) = delete;

  // Advances in logical units, one per UTF-16 unit.
  std::vector<double> Advances(const FontInfo& f, const std::u16string& s) {
    std::vector<double> out(s.size(), 0.0);
    if (!Select(f)) return out;
    for (size_t i = 0; i < s.size(); ++i) {
      auto known = FWidths.find(s[i]);
      if (known == FWidths.end()) {
        gdiplus::RectF box{}, layout{0, 0, 0, 0};
        const gdiplus::WCHAR c = s[i];
        gdiplus::GdipMeasureString(FGraphics, &c, 1, FFont, &layout, FFormat, &box, nullptr, nullptr);
        known = FWidths.emplace(s[i], box.Width).first;
      }
      out[i] = known->second * FScale;
    }
    return out;
  }

private:
  static constexpr float kRef = 1000;

  bool Select(const FontInfo& f) {
    using namespace gdiplus;
    if (!FGraphics) {
      GdipCreateBitmapFromScan0(1, 1, 4, PixelFormat32bppPARGB, nullptr, &FBitmap);
      if (FBitmap) GdipGetImageGraphicsContext(FBitmap, &FGraphics);
      GpStringFormat* generic = nullptr;
      GdipStringFormatGetGenericTypographic(&generic);
      if (generic) GdipCloneStringFormat(generic, &FFormat);
      if (FFormat)
        GdipSetStringFormatFlags(FFormat, StringFormatFlagsNoWrap | StringFormatFlagsNoClip | StringFormatFlagsMeasureTrailingSpaces);
    }
    if (!FGraphics || !FFormat) return false;
    const gdiplus::INT style = (f.Weight >= 600 ? FontStyleBold : 0) | (f.Italic ? FontStyleItalic : 0);
    if (FFont && FFace == f.Face && FStyle == style && FHeight == f.Height) return true;
    if (FFont) GdipDeleteFont(FFont);
    FFont = nullptr;
    FWidths.clear();
    GpFontFamily* family = nullptr;
    if (f.Face.empty() || GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(f.Face.c_str()), nullptr, &family) != Ok ||
        !family)
      GdipGetGenericFontFamilySansSerif(&family);
    if (!family) return false;
    UINT16 em = 2048, ascent = 1638, descent = 410;
    GdipGetEmHeight(family, style, &em);
    GdipGetCellAscent(family, style, &ascent);
    GdipGetCellDescent(family, style, &descent);
    const double size = f.Height < 0 ? -double(f.Height)
                        : f.Height > 0 ? f.Height * double(em) / std::max(1, ascent + descent)
                                       : 12;
    GdipCreateFont(family, kRef, style, UnitPixel, &FFont);
    GdipDeleteFontFamily(family);
    FFace = f.Face, FStyle = style, FHeight = f.Height, FScale = size / kRef;
    return FFont != nullptr;
  }
  void Release() {
    using namespace gdiplus;
    if (FFont) GdipDeleteFont(FFont);
    if (FFormat) GdipDeleteStringFormat(FFormat);
    if (FGraphics) GdipDeleteGraphics(FGraphics);
    if (FBitmap) GdipDisposeImage(FBitmap);
  }

  gdiplus::GpBitmap* FBitmap = nullptr;
  gdiplus::GpGraphics* FGraphics = nullptr;
  gdiplus::GpStringFormat* FFormat = nullptr;
  gdiplus::GpFont* FFont = nullptr;
  std::u16string FFace;
  gdiplus::INT FStyle = 0;
  int FHeight = 0;
  double FScale = 1;
  std::map<char16_t, double> FWidths;
};

class Converter {
public:
  // `window` is the picture's window (logical units) and `viewportPx` the
  // pixels it fills.
  Converter(EmfWriter& w, size_t objects, int windowW, int windowH, double viewportPxW, double viewportPxH)
      : FW(w), FObjects(std::min<size_t>(objects, 0xFFFE)), FWinExtX(windowW), FWinExtY(windowH), FPxW(viewportPxW),
        FPxH(viewportPxH) {}

  void Record(uint16_t fn, const WRec& r);
  size_t Skipped = 0;

private:
  enum class Kind { Free, Pen, Brush, Font, Palette, Region, Unused };
  struct WObj {
    Kind K = Kind::Free;
    FontInfo Font;
    std::vector<uint32_t> Colours;  // a palette's entries, 0x00BBGGRR
    std::vector<RectS> Rects;       // a region's rectangles, logical units
    // A monochrome pattern brush: its DIB (header, two colours, bits) and
    // the text and background colours its EMF brush was made with.
    std::vector<uint8_t> MonoInfo, MonoBits;
    uint32_t MonoText = 0, MonoBk = 0;
  };
  // What SAVEDC keeps of the converter's own state.
  struct Saved {
    int WinOrgX, WinOrgY;
    FontInfo Font;
    int Palette;
    int CharExtra;
    int Brush;
    uint32_t TextColour, BkColour;
    double VpOrgX, VpOrgY, VpExtX, VpExtY;
  };

  // The lowest free WMF object slot; its EMF index is slot + 1.
  int NewSlot(Kind k) {
    for (size_t i = 0; i < FObjects.size(); ++i)
      if (FObjects[i].K == Kind::Free) return Take(i, k);
    if (FObjects.size() < 0xFFFE) {
      FObjects.emplace_back();
      return Take(FObjects.size() - 1, k);
    }
    return -1;
  }
  int Take(size_t i, Kind k) {
    FObjects[i] = WObj{};
    FObjects[i].K = k;
    if (k == Kind::Pen || k == Kind::Brush || k == Kind::Font) FW.NoteHandle(static_cast<uint32_t>(i + 1));
    return static_cast<int>(i);
  }
  const WObj* At(uint16_t i, Kind k) const { return i < FObjects.size() && FObjects[i].K == k ? &FObjects[i] : nullptr; }
  static bool IsEmfObject(Kind k) { return k == Kind::Pen || k == Kind::Brush || k == Kind::Font; }

  // A COLORREF of the records: PALETTEINDEX values (high byte 1) name an
  // entry of the selected palette.
  U_COLORREF Colour(uint32_t c) const {
    if ((c >> 24) == 1) {
      const WObj* pal = FPalette >= 0 ? At(static_cast<uint16_t>(FPalette), Kind::Palette) : nullptr;
      const uint16_t k = static_cast<uint16_t>(c);
      return Cref(pal && k < pal->Colours.size() ? pal->Colours[k] : 0);
    }
    return Cref(c);
  }
  const std::vector<uint32_t>& PaletteColours() const {
    static const std::vector<uint32_t> kNone;
    const WObj* pal = FPalette >= 0 ? At(static_cast<uint16_t>(FPalette), Kind::Palette) : nullptr;
    return pal ? pal->Colours : kNone;
  }

  void Points16(const WRec& r, size_t first, uint32_t n, std::vector<U_POINT16>& out) {
    for (uint32_t i = 0; i < n; ++i) out.push_back(U_POINT16{r.S(first + 2 * i), r.S(first + 2 * i + 1)});
  }
  void Blt(uint16_t fn, const WRec& r);
  void PatternBrush(uint16_t fn, const WRec& r);
  // Writes the EMF brush of a monochrome pattern in the current colours.
  void MakeMono(uint16_t slot);
  // Makes the selected monochrome pattern brush again when the colours changed.
  void RefreshMono();
  void Text(const uint8_t* bytes, size_t n, int x, int y, uint32_t options, const U_RECTL& rect,
            const std::vector<int32_t>* byteDx);
  // The rectangles as one path (closed figures) in the EMF records; false
  // (nothing written) when the conversion's budget of rectangles is spent.
  bool RegionPath(const std::vector<RectS>& rects);
  void RegionRecord(uint16_t fn, const WRec& r);
  void SaveState() {
    if (FSaved.size() < kMaxSaveDepth)
      FSaved.push_back(Saved{FWinOrgX, FWinOrgY, FFont, FPalette, FCharExtra, FBrush, FTextColour, FBkColour, FVpOrgX,
                             FVpOrgY, FVpExtX, FVpExtY});
  }
  void RestoreState(int rel) {
    const int64_t count = static_cast<int64_t>(FSaved.size());
    const int64_t target = rel < 0 ? count + rel : rel - 1;
    if (target < 0 || target >= count) return;
    const Saved& s = FSaved[static_cast<size_t>(target)];
    FWinOrgX = s.WinOrgX, FWinOrgY = s.WinOrgY, FFont = s.Font, FPalette = s.Palette, FCharExtra = s.CharExtra;
    FBrush = s.Brush, FTextColour = s.TextColour, FBkColour = s.BkColour;
    FVpOrgX = s.VpOrgX, FVpOrgY = s.VpOrgY, FVpExtX = s.VpExtX, FVpExtY = s.VpExtY;
    FSaved.resize(static_cast<size_t>(target));
  }

  // The WMF's viewport: the first origin and extent it sets are the
  // picture's own mapping (its frame); later changes move and scale the
  // drawing relative to them.
  void Viewport(uint16_t fn, const WRec& r);

  EmfWriter& FW;
  std::vector<WObj> FObjects;
  std::vector<Saved> FSaved;
  FontInfo FFont;  // the selected font
  int FPalette = -1;
  int FBrush = -1;  // the selected brush's slot
  int FWinOrgX = 0, FWinOrgY = 0;
  int FCharExtra = 0;
  uint32_t FTextColour = 0, FBkColour = 0xFFFFFF;  // 0x00BBGGRR
  size_t FRegionBudget = kRegionRectBudget;
  int FWinExtX, FWinExtY;
  double FPxW, FPxH;
  bool FHasVpOrg = false, FHasVpExt = false;
  double FVpOrgX = 0, FVpOrgY = 0, FVpExtX = 0, FVpExtY = 0, FBaseOrgX = 0, FBaseOrgY = 0, FBaseExtX = 0, FBaseExtY = 0;
  TextMeasure FMeasure;
};

// Bitmap transfers: the DIB forms (DIBBITBLT, DIBSTRETCHBLT, STRETCHDIB,
// SETDIBTODEV) and the device-dependent ones (BITBLT, STRETCHBLT with a
// Bitmap16). The blits without a bitmap are pattern operations.
void Converter::Blt(uint16_t fn, const WRec& r) {
  const bool stretch = fn == 0x0b41 || fn == 0x0B23;
  if (((fn == 0x0940 || fn == 0x0922) && r.Words == 9) || (stretch && r.Words == 11)) {
    const size_t o = stretch ? 7 : 5;  // after rop and the source fields (and a reserved word)
    FW.Append(U_EMRBITBLT_set(NoBounds(), Pt(r.S(o + 3), r.S(o + 2)), Pt(r.S(o + 1), r.S(o)), Pt(0, 0),
                              xform_set(1, 0, 0, 1, 0, 0), Cref(0), U_DIB_RGB_COLORS, r.D(0), nullptr, 0, nullptr));
    return;
  }
  uint32_t rop = 0;
  int xd = 0, yd = 0, wd = 0, hd = 0, xs = 0, ys = 0, ws = 0, hs = 0;
  size_t dibAt = 0;
  uint32_t usage = U_DIB_RGB_COLORS;
  switch (fn) {
    case 0x0f43:  // STRETCHDIB
      rop = r.D(0), usage = r.W(2), hs = r.S(3), ws = r.S(4), ys = r.S(5), xs = r.S(6), hd = r.S(7), wd = r.S(8),
      yd = r.S(9), xd = r.S(10), dibAt = 11;
      break;
    case 0x0b41:  // DIBSTRETCHBLT
    case 0x0B23:  // STRETCHBLT
      rop = r.D(0), hs = r.S(2), ws = r.S(3), ys = r.S(4), xs = r.S(5), hd = r.S(6), wd = r.S(7), yd = r.S(8),
      xd = r.S(9), dibAt = 10;
      break;
    case 0x0940:  // DIBBITBLT
    case 0x0922:  // BITBLT
      rop = r.D(0), ys = r.S(2), xs = r.S(3), hd = r.S(4), wd = r.S(5), yd = r.S(6), xd = r.S(7), dibAt = 8;
      ws = wd, hs = hd;
      break;
    case 0x0d33:  // SETDIBTODEV
      usage = r.W(0), ys = r.S(3), xs = r.S(4), hd = r.S(5), wd = r.S(6), yd = r.S(7), xd = r.S(8), dibAt = 9;
      ws = wd, hs = hd, rop = U_SRCCOPY;
      break;
    default: return;
  }
  DibParts parts;
  const bool bitmap16 = fn == 0x0922 || fn == 0x0B23;
  if (bitmap16 ? !Bitmap16ToDib(r.Bytes(dibAt), r.ByteCount(dibAt), 10, parts)
               : !SplitDib(r.Bytes(dibAt), r.ByteCount(dibAt), usage, PaletteColours(), parts)) {
    ++Skipped;
    return;
  }
  if (!stretch && fn != 0x0f43) {
    // The unstretched forms name the destination's extent in logical units
    // and take as many source pixels; a source smaller than that is the
    // whole bitmap, drawn into the destination.
    if (ws > parts.Width - xs) ws = std::max(1, parts.Width - xs);
    if (hs > parts.Height - ys) hs = std::max(1, parts.Height - ys);
  }
  FW.Append(U_EMRSTRETCHDIBITS_set(NoBounds(), Pt(xd, yd), Pt(wd, hd), Pt(xs, ys), Pt(ws, hs), U_DIB_RGB_COLORS, rop,
                                   reinterpret_cast<PU_BITMAPINFO>(parts.Info.data()), parts.BitsSize,
                                   const_cast<char*>(reinterpret_cast<const char*>(parts.Bits))));
}

// DIBCREATEPATTERNBRUSH (style, colour usage, then a DIB, or a Bitmap16
// for BS_PATTERN as the format has it) and CREATEPATTERNBRUSH (a Bitmap16 header, 18 reserved
// bytes, the bits).
void Converter::PatternBrush(uint16_t fn, const WRec& r) {
  const int slot = NewSlot(Kind::Brush);
  if (slot < 0) return;
  DibParts parts;
  bool ok = false;
  // Writers put a DIB after BS_PATTERN too: a BITMAPINFOHEADER's size
  // (40 or more) cannot start a Bitmap16, whose width would then be 0.
  const bool dib = r.W(2) >= sizeof(U_BITMAPINFOHEADER) && r.W(3) == 0;
  if (fn == 0x01F9)
    ok = Bitmap16ToDib(r.Bytes(0), r.ByteCount(0), 32, parts);
  else if (r.W(0) == U_BS_PATTERN && !dib)
    ok = Bitmap16ToDib(r.Bytes(2), r.ByteCount(2), 10, parts);
  else
    ok = SplitDib(r.Bytes(2), r.ByteCount(2), r.W(1), PaletteColours(), parts);
  if (!ok) {
    FObjects[static_cast<size_t>(slot)].K = Kind::Unused;
    ++Skipped;
    return;
  }
  // A monochrome pattern (BS_PATTERN) paints its 0 bits in the text colour
  // and its 1 bits in the background colour of the time it draws: it is
  // made again whenever those have changed while it is selected.
  U_BITMAPINFOHEADER h;
  std::memcpy(&h, parts.Info.data(), sizeof(h));
  if ((fn == 0x01F9 || r.W(0) == U_BS_PATTERN) && h.biBitCount == 1 && parts.Info.size() >= sizeof(h) + 8) {
    WObj& o = FObjects[static_cast<size_t>(slot)];
    o.MonoInfo = parts.Info;
    o.MonoBits.assign(parts.Bits, parts.Bits + parts.BitsSize);
    MakeMono(static_cast<uint16_t>(slot));
    return;
  }
  FW.Append(U_EMRCREATEDIBPATTERNBRUSHPT_set(static_cast<uint32_t>(slot + 1), U_DIB_RGB_COLORS,
                                             reinterpret_cast<PU_BITMAPINFO>(parts.Info.data()), parts.BitsSize,
                                             reinterpret_cast<const char*>(parts.Bits)));
}

void Converter::MakeMono(uint16_t slot) {
  WObj& o = FObjects[slot];
  const uint32_t colours[2] = {FTextColour, FBkColour};
  for (int i = 0; i < 2; ++i) {
    const uint8_t quad[4] = {static_cast<uint8_t>(colours[i] >> 16), static_cast<uint8_t>(colours[i] >> 8),
                             static_cast<uint8_t>(colours[i]), 0};
    std::memcpy(o.MonoInfo.data() + sizeof(U_BITMAPINFOHEADER) + 4 * i, quad, 4);
  }
  o.MonoText = FTextColour, o.MonoBk = FBkColour;
  FW.Append(U_EMRCREATEDIBPATTERNBRUSHPT_set(slot + 1u, U_DIB_RGB_COLORS, reinterpret_cast<PU_BITMAPINFO>(o.MonoInfo.data()),
                                             static_cast<uint32_t>(o.MonoBits.size()),
                                             reinterpret_cast<const char*>(o.MonoBits.data())));
}

void Converter::RefreshMono() {
  if (FBrush < 0 || !At(static_cast<uint16_t>(FBrush), Kind::Brush)) return;
  const uint16_t slot = static_cast<uint16_t>(FBrush);
  const WObj& o = FObjects[slot];
  if (o.MonoInfo.empty() || (o.MonoText == FTextColour && o.MonoBk == FBkColour)) return;
  FW.Append(U_EMRDELETEOBJECT_set(slot + 1u));
  MakeMono(slot);
  FW.Append(U_EMRSELECTOBJECT_set(slot + 1u));
}

// An EMR_EXTTEXTOUTW of the text's bytes decoded in the selected font's
// code page. The per-byte advances of the record follow the characters
// (a double-byte character takes the sum of its bytes); text without them
// gets the font's own advances plus the character extra.
void Converter::Text(const uint8_t* bytes, size_t n, int x, int y, uint32_t options, const U_RECTL& rect,
                     const std::vector<int32_t>* byteDx) {
  if (n == 0) return;
  const std::vector<WmfTextUnit> units = DecodeWmfText(bytes, n, FFont.Charset, FFont.SourceFace);
  std::u16string text;
  std::vector<int32_t> dx;
  size_t at = 0;
  for (const WmfTextUnit& u : units) {
    text.push_back(u.Unit);
    if (byteDx) {
      int64_t sum = 0;
      for (size_t k = 0; k < u.Bytes && at + k < byteDx->size(); ++k) sum += (*byteDx)[at + k];
      dx.push_back(static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX)));
    }
    at += u.Bytes;
  }
  if (text.empty()) return;
  if (!byteDx) {
    const std::vector<double> adv = FMeasure.Advances(FFont, text);
    double pos = 0;
    long done = 0;
    for (double a : adv) {
      pos += a + FCharExtra;
      const long next = std::lround(pos);
      dx.push_back(static_cast<int32_t>(next - done));
      done = next;
    }
  }
  // Header, bounds, graphics mode, scales, then the U_EMRTEXT with its
  // rectangle, the string (padded to 4 bytes) and the advances.
  constexpr size_t kText = 36, kString = kText + 40;
  const size_t stringBytes = (2 * text.size() + 3) / 4 * 4;
  const size_t offDx = kString + stringBytes;
  std::vector<uint8_t> rec(offDx + 4 * dx.size(), 0);
  PutLe32(rec, 0, U_EMR_EXTTEXTOUTW);
  PutLe32(rec, 4, static_cast<uint32_t>(rec.size()));
  const U_RECTL bounds = NoBounds();
  std::memcpy(rec.data() + 8, &bounds, sizeof(bounds));
  PutLe32(rec, 24, U_GM_COMPATIBLE);
  PutLe32(rec, kText, static_cast<uint32_t>(x));
  PutLe32(rec, kText + 4, static_cast<uint32_t>(y));
  PutLe32(rec, kText + 8, static_cast<uint32_t>(text.size()));
  PutLe32(rec, kText + 12, static_cast<uint32_t>(kString));
  PutLe32(rec, kText + 16, options);
  std::memcpy(rec.data() + kText + 20, &rect, sizeof(rect));
  PutLe32(rec, kText + 36, static_cast<uint32_t>(offDx));
  for (size_t i = 0; i < text.size(); ++i) rec[kString + 2 * i] = static_cast<uint8_t>(text[i]), rec[kString + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  for (size_t i = 0; i < dx.size(); ++i) PutLe32(rec, offDx + 4 * i, static_cast<uint32_t>(dx[i]));
  FW.AppendBytes(rec.data(), rec.size());
}

bool Converter::RegionPath(const std::vector<RectS>& rects) {
  if (rects.size() > FRegionBudget) return false;
  FRegionBudget -= rects.size();
  std::vector<U_POINT16> pts;
  std::vector<uint32_t> counts;
  for (const RectS& q : rects) {
    const int16_t l = static_cast<int16_t>(q.Left), t = static_cast<int16_t>(q.Top);
    const int16_t rr = static_cast<int16_t>(q.Right), b = static_cast<int16_t>(q.Bottom);
    pts.insert(pts.end(), {U_POINT16{l, t}, U_POINT16{rr, t}, U_POINT16{rr, b}, U_POINT16{l, b}});
    counts.push_back(4);
  }
  FW.Append(U_EMRBEGINPATH_set());
  if (!rects.empty())
    FW.Append(U_EMRPOLYPOLYGON16_set(NoBounds(), static_cast<uint32_t>(counts.size()), counts.data(),
                                     static_cast<uint32_t>(pts.size()), pts.data()));
  FW.Append(U_EMRENDPATH_set());
  return true;
}

// FILLREGION (region, brush), PAINTREGION (region, with the selected
// brush), FRAMEREGION (region, brush, frame height, frame width) and
// SELECTCLIPREGION (region). The brush of a fill or frame is selected for
// that record only (SAVEDC/RESTOREDC around it).
void Converter::RegionRecord(uint16_t fn, const WRec& r) {
  const WObj* region = At(r.W(0), Kind::Region);
  if (fn == 0x012C) {
    if (!region) {  // no region: clipping ends
      const uint32_t rec[4] = {U_EMR_EXTSELECTCLIPRGN, 16, 0, U_RGN_COPY};
      FW.AppendBytes(rec, sizeof(rec));
      return;
    }
    if (!RegionPath(region->Rects)) {
      ++Skipped;
      return;
    }
    FW.Append(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
    return;
  }
  if (!region) {
    ++Skipped;
    return;
  }
  if (fn == 0x012B) {
    if (RegionPath(region->Rects))
      FW.Append(U_EMRFILLPATH_set(NoBounds()));
    else
      ++Skipped;
    return;
  }
  const uint16_t brush = r.W(1);
  if (!At(brush, Kind::Brush)) {
    ++Skipped;
    return;
  }
  std::vector<RectS> rects = region->Rects;
  if (fn == 0x0429) {
    // The frame: strips of the given width and height inside each rectangle's edges.
    const int fh = std::max<int>(1, std::abs(r.S(2))), fw = std::max<int>(1, std::abs(r.S(3)));
    std::vector<RectS> strips;
    for (const RectS& q : rects) {
      const int t = std::min(q.Bottom, q.Top + fh), b = std::max(q.Top, q.Bottom - fh);
      strips.push_back({q.Left, q.Top, q.Right, t});
      strips.push_back({q.Left, b, q.Right, q.Bottom});
      strips.push_back({q.Left, t, std::min(q.Right, q.Left + fw), b});
      strips.push_back({std::max(q.Left, q.Right - fw), t, q.Right, b});
    }
    rects = std::move(strips);
  }
  if (rects.size() > FRegionBudget) {
    ++Skipped;
    return;
  }
  FW.Append(U_EMRSAVEDC_set());
  FW.Append(U_EMRSELECTOBJECT_set(brush + 1u));
  RegionPath(rects);
  FW.Append(U_EMRFILLPATH_set(NoBounds()));
  FW.Append(U_EMRRESTOREDC_set(-1));
}

void Converter::Viewport(uint16_t fn, const WRec& r) {
  if (!FHasVpExt) {
    // Until the records set one, the viewport is as large as the window.
    FBaseExtX = FVpExtX = FWinExtX ? FWinExtX : 1, FBaseExtY = FVpExtY = FWinExtY ? FWinExtY : 1;
    FHasVpExt = true;
    if (fn == 0x020E) {
      if (r.S(1) && r.S(0)) FBaseExtX = FVpExtX = r.S(1), FBaseExtY = FVpExtY = r.S(0);
      return;
    }
  }
  if (!FHasVpOrg && fn == 0x020D) {
    FHasVpOrg = true;
    FBaseOrgX = FVpOrgX = r.S(1), FBaseOrgY = FVpOrgY = r.S(0);
    return;
  }
  FHasVpOrg = true;
  switch (fn) {
    case 0x020D: FVpOrgX = r.S(1), FVpOrgY = r.S(0); break;
    case 0x020E:
      if (r.S(1) && r.S(0)) FVpExtX = r.S(1), FVpExtY = r.S(0);
      break;
    case 0x0211: FVpOrgX += r.S(1), FVpOrgY += r.S(0); break;
    case 0x0412:  // x numerator, x denominator, y numerator, y denominator (stored last to first)
      if (r.S(2) && r.S(0) && r.S(3) && r.S(1)) FVpExtX = FVpExtX * r.S(3) / r.S(2), FVpExtY = FVpExtY * r.S(1) / r.S(0);
      break;
    default: return;
  }
  const double kx = FPxW / FBaseExtX, ky = FPxH / FBaseExtY;
  auto clamp = [](double v) { return static_cast<int32_t>(std::clamp(std::round(v), -1e9, 1e9)); };
  FW.Append(U_EMRSETVIEWPORTORGEX_set(U_POINTL{clamp((FVpOrgX - FBaseOrgX) * std::fabs(kx)), clamp((FVpOrgY - FBaseOrgY) * std::fabs(ky))}));
  FW.Append(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{clamp(FVpExtX * kx), clamp(FVpExtY * ky)}));
}

void Converter::Record(uint16_t fn, const WRec& r) {
  switch (fn) {
    case 0x0201: {
      const U_COLORREF c = Colour(r.D(0));
      std::memcpy(&FBkColour, &c, 4);
      FW.Append(U_EMRSETBKCOLOR_set(c));
      RefreshMono();
      break;
    }
    case 0x0102: FW.Append(U_EMRSETBKMODE_set(r.W(0))); break;
    case 0x0104: FW.Append(U_EMRSETROP2_set(r.W(0))); break;
    case 0x0106: FW.Append(U_EMRSETPOLYFILLMODE_set(r.W(0))); break;
    case 0x0107: FW.Append(U_EMRSETSTRETCHBLTMODE_set(r.W(0))); break;
    case 0x0209: {
      const U_COLORREF c = Colour(r.D(0));
      std::memcpy(&FTextColour, &c, 4);
      FW.Append(U_EMRSETTEXTCOLOR_set(c));
      RefreshMono();
      break;
    }
    case 0x012E: FW.Append(U_EMRSETTEXTALIGN_set(r.W(0))); break;
    case 0x020B:
      FWinOrgY = r.S(0), FWinOrgX = r.S(1);
      FW.Append(U_EMRSETWINDOWORGEX_set(Pt(FWinOrgX, FWinOrgY)));
      break;
    case 0x020F:  // OFFSETWINDOWORG: relative to the current origin
      FWinOrgY += r.S(0), FWinOrgX += r.S(1);
      FW.Append(U_EMRSETWINDOWORGEX_set(Pt(FWinOrgX, FWinOrgY)));
      break;
    case 0x020C:
      if (!FHasVpExt && r.S(1) && r.S(0)) FWinExtX = r.S(1), FWinExtY = r.S(0);
      FW.Append(U_EMRSETWINDOWEXTEX_set(U_SIZEL{r.S(1), r.S(0)}));
      break;
    case 0x020D:  // SETVIEWPORTORG
    case 0x020E:  // SETVIEWPORTEXT
    case 0x0211:  // OFFSETVIEWPORTORG
    case 0x0412:  // SCALEVIEWPORTEXT
      Viewport(fn, r);
      break;
    case 0x0410: FW.Append(U_EMRSCALEWINDOWEXTEX_set(r.S(3), r.S(2), r.S(1), r.S(0))); break;
    case 0x0108: FCharExtra = r.S(0); break;  // SETTEXTCHAREXTRA: added to measured advances
    case 0x0103:  // SETMAPMODE: the page is fixed to the picture's frame
    case 0x0105:  // SETRELABS: has no effect in Windows either
    case 0x0231:  // SETMAPPERFLAGS
    case 0x020A:  // SETTEXTJUSTIFICATION
    case 0x0035:  // REALIZEPALETTE
    case 0x0037:  // SETPALENTRIES
    case 0x0139:  // RESIZEPALETTE
    case 0x0436:  // ANIMATEPALETTE
    case 0x0626:  // ESCAPE: comments, printer escapes and PostScript
      break;
    case 0x0213: FW.Append(U_EMRLINETO_set(Pt(r.S(1), r.S(0)))); break;
    case 0x0214: FW.Append(U_EMRMOVETOEX_set(Pt(r.S(1), r.S(0)))); break;
    case 0x0415: FW.Append(U_EMREXCLUDECLIPRECT_set(U_RECTL{r.S(3), r.S(2), r.S(1), r.S(0)})); break;
    case 0x0416: FW.Append(U_EMRINTERSECTCLIPRECT_set(U_RECTL{r.S(3), r.S(2), r.S(1), r.S(0)})); break;
    case 0x0220: FW.Append(U_EMROFFSETCLIPRGN_set(Pt(r.S(1), r.S(0)))); break;
    case 0x0817:
    case 0x081A:
    case 0x0830: {  // ARC, PIE, CHORD
      const U_RECTL box{r.S(7), r.S(6), r.S(5), r.S(4)};
      const U_POINTL s = Pt(r.S(3), r.S(2)), e = Pt(r.S(1), r.S(0));
      FW.Append(fn == 0x0817 ? U_EMRARC_set(box, s, e) : fn == 0x081A ? U_EMRPIE_set(box, s, e) : U_EMRCHORD_set(box, s, e));
      break;
    }
    case 0x0418: FW.Append(U_EMRELLIPSE_set(U_RECTL{r.S(3), r.S(2), r.S(1), r.S(0)})); break;
    case 0x041B: FW.Append(U_EMRRECTANGLE_set(U_RECTL{r.S(3), r.S(2), r.S(1), r.S(0)})); break;
    case 0x061C:
      FW.Append(U_EMRROUNDRECT_set(U_RECTL{r.S(5), r.S(4), r.S(3), r.S(2)}, U_SIZEL{r.S(1), r.S(0)}));
      break;
    case 0x061D: {  // PATBLT
      const uint32_t rop = r.D(0);
      FW.Append(U_EMRBITBLT_set(NoBounds(), Pt(r.S(5), r.S(4)), Pt(r.S(3), r.S(2)), Pt(0, 0), xform_set(1, 0, 0, 1, 0, 0),
                                Cref(0), U_DIB_RGB_COLORS, rop, nullptr, 0, nullptr));
      break;
    }
    case 0x001E:
      SaveState();
      FW.Append(U_EMRSAVEDC_set());
      break;
    case 0x0127:
      RestoreState(r.S(0));
      FW.Append(U_EMRRESTOREDC_set(r.S(0)));
      break;
    case 0x041F: FW.Append(U_EMRSETPIXELV_set(Pt(r.S(3), r.S(2)), Colour(r.D(0)))); break;
    case 0x0324:
    case 0x0325: {  // POLYGON, POLYLINE
      const uint32_t n = r.W(0);
      if (1 + 2 * size_t{n} > r.Words) {
        ++Skipped;
        break;
      }
      std::vector<U_POINT16> pts;
      Points16(r, 1, n, pts);
      FW.Append(fn == 0x0324 ? U_EMRPOLYGON16_set(NoBounds(), n, pts.data()) : U_EMRPOLYLINE16_set(NoBounds(), n, pts.data()));
      break;
    }
    case 0x0538: {  // POLYPOLYGON
      const uint32_t polys = r.W(0);
      if (1 + size_t{polys} > r.Words) {
        ++Skipped;
        break;
      }
      std::vector<uint32_t> counts;
      uint64_t total = 0;
      for (uint32_t i = 0; i < polys; ++i) counts.push_back(r.W(1 + i)), total += counts.back();
      if (1 + polys + 2 * total > r.Words) {
        ++Skipped;
        break;
      }
      std::vector<U_POINT16> pts;
      Points16(r, 1 + polys, static_cast<uint32_t>(total), pts);
      FW.Append(U_EMRPOLYPOLYGON16_set(NoBounds(), polys, counts.data(), static_cast<uint32_t>(total), pts.data()));
      break;
    }
    case 0x0521: {  // TEXTOUT: count, string (padded to words), y, x
      const uint32_t n = r.W(0);
      const size_t words = (n + 1) / 2;
      if (1 + words + 2 > r.Words) {
        ++Skipped;
        break;
      }
      Text(r.Bytes(1), n, r.S(1 + words + 1), r.S(1 + words), 0, U_RECTL{0, 0, 0, 0}, nullptr);
      break;
    }
    case 0x0a32: {  // EXTTEXTOUT: y, x, count, options, [rect], string, [dx]
      const int y = r.S(0), x = r.S(1);
      const uint32_t n = r.W(2), opt = r.W(3);
      size_t at = 4;
      U_RECTL rect{0, 0, 0, 0};
      if (opt & (U_ETO_OPAQUE | U_ETO_CLIPPED)) {
        rect = U_RECTL{r.S(4), r.S(5), r.S(6), r.S(7)};
        at = 8;
      }
      const size_t words = (n + 1) / 2;
      if (at + words > r.Words || (opt & U_ETO_GLYPH_INDEX)) {  // glyph indices of an unknown font are not text
        ++Skipped;
        break;
      }
      std::vector<int32_t> dx;
      if (at + words + n <= r.Words)
        for (uint32_t i = 0; i < n; ++i) dx.push_back(r.S(at + words + i));
      Text(r.Bytes(at), n, x, y, opt & (U_ETO_OPAQUE | U_ETO_CLIPPED | U_ETO_RTLREADING), rect, dx.empty() ? nullptr : &dx);
      break;
    }
    case 0x0940:
    case 0x0b41:
    case 0x0f43:
    case 0x0d33:
    case 0x0922:
    case 0x0B23: Blt(fn, r); break;
    // -------- objects
    case 0x02FA: {  // CREATEPENINDIRECT: style, width (x, y), colour
      const int slot = NewSlot(Kind::Pen);
      if (slot < 0) break;
      FW.Append(U_EMRCREATEPEN_set(static_cast<uint32_t>(slot + 1), logpen_set(r.W(0), U_POINT{r.S(1), 0}, Colour(r.D(3)))));
      break;
    }
    case 0x02FC: {  // CREATEBRUSHINDIRECT: style, colour, hatch
      const int slot = NewSlot(Kind::Brush);
      if (slot < 0) break;
      FW.Append(U_EMRCREATEBRUSHINDIRECT_set(static_cast<uint32_t>(slot + 1), logbrush_set(r.W(0), Colour(r.D(1)), r.W(3))));
      break;
    }
    case 0x02FB: {  // CREATEFONTINDIRECT (LOGFONT16)
      const int slot = NewSlot(Kind::Font);
      if (slot < 0) break;
      U_LOGFONT lf{};
      lf.lfHeight = r.S(0), lf.lfWidth = r.S(1), lf.lfEscapement = r.S(2), lf.lfOrientation = r.S(3);
      lf.lfWeight = r.S(4);
      const uint8_t* b = r.Bytes(5);
      const size_t nb = r.ByteCount(5);
      auto byte = [&](size_t i) -> uint8_t { return i < nb ? b[i] : 0; };
      lf.lfItalic = byte(0), lf.lfUnderline = byte(1), lf.lfStrikeOut = byte(2), lf.lfCharSet = byte(3);
      lf.lfOutPrecision = byte(4), lf.lfClipPrecision = byte(5), lf.lfQuality = byte(6), lf.lfPitchAndFamily = byte(7);
      // The face name is in the code page of the font's own character set.
      size_t len = 0;
      while (len < 31 && 8 + len < nb && b[8 + len]) ++len;
      FontInfo& f = FObjects[static_cast<size_t>(slot)].Font;
      const uint8_t faceCharset = lf.lfCharSet == U_SYMBOL_CHARSET ? U_ANSI_CHARSET : lf.lfCharSet;
      for (const WmfTextUnit& u : DecodeWmfText(len ? b + 8 : b, len, faceCharset, u""))
        if (f.SourceFace.size() < 31) f.SourceFace.push_back(u.Unit);
      f.Face = f.SourceFace;
      f.Height = lf.lfHeight, f.Width = lf.lfWidth, f.Weight = lf.lfWeight, f.Italic = lf.lfItalic, f.Charset = lf.lfCharSet;
      if (lf.lfCharSet <= U_SYMBOL_CHARSET && IsSymbolFontFace(f.SourceFace)) {
        // The Symbol font is chosen by its name whatever the ANSI or default
        // character set asks for. Its text becomes the Unicode characters of
        // its glyphs, which the machine's Symbol font may not map: any face
        // that has them draws.
        f.Charset = U_SYMBOL_CHARSET;
        f.Face.clear();
        lf.lfCharSet = U_DEFAULT_CHARSET;
      }
      for (size_t i = 0; i < f.Face.size(); ++i) lf.lfFaceName[i] = f.Face[i];
      FW.Append(U_EMREXTCREATEFONTINDIRECTW_set(static_cast<uint32_t>(slot + 1), reinterpret_cast<const char*>(&lf), nullptr));
      break;
    }
    case 0x0142:  // DIBCREATEPATTERNBRUSH
    case 0x01F9:  // CREATEPATTERNBRUSH
      PatternBrush(fn, r);
      break;
    case 0x00F7: {  // CREATEPALETTE: version, count, entries (red, green, blue, flags)
      const int slot = NewSlot(Kind::Palette);
      if (slot < 0) break;
      const size_t n = std::min<size_t>(r.W(1), (r.Words - std::min<size_t>(r.Words, 2)) / 2);
      for (size_t i = 0; i < n; ++i) FObjects[static_cast<size_t>(slot)].Colours.push_back(r.D(2 + 2 * i) & 0xFFFFFF);
      break;
    }
    case 0x0234: {  // SELECTPALETTE (some writers put a word before the index)
      const uint16_t i = At(r.W(0), Kind::Palette) || r.Words < 2 ? r.W(0) : r.W(r.Words - 1);
      if (At(i, Kind::Palette)) FPalette = i;
      break;
    }
    case 0x06FF: {  // CREATEREGION
      const int slot = NewSlot(Kind::Region);
      if (slot >= 0) FObjects[static_cast<size_t>(slot)].Rects = ParseRegion(r);
      break;
    }
    case 0x0228:  // FILLREGION
    case 0x0429:  // FRAMEREGION
    case 0x012B:  // PAINTREGION
    case 0x012C:  // SELECTCLIPREGION
      RegionRecord(fn, r);
      break;
    case 0x012D: {  // SELECTOBJECT
      const uint16_t i = r.W(0);
      if (i >= FObjects.size()) {
        ++Skipped;
        break;
      }
      const WObj& o = FObjects[i];
      if (IsEmfObject(o.K)) {
        if (o.K == Kind::Font) FFont = o.Font;
        if (o.K == Kind::Brush) FBrush = i;
        FW.Append(U_EMRSELECTOBJECT_set(i + 1u));
        if (o.K == Kind::Brush) RefreshMono();
      } else if (o.K == Kind::Region) {
        RegionRecord(0x012C, r);  // selecting a region sets the clip
      } else if (o.K == Kind::Palette) {
        FPalette = i;
      } else {
        ++Skipped;
      }
      break;
    }
    case 0x01F0: {  // DELETEOBJECT
      const uint16_t i = r.W(0);
      if (i < FObjects.size() && FObjects[i].K != Kind::Free) {
        if (IsEmfObject(FObjects[i].K)) FW.Append(U_EMRDELETEOBJECT_set(i + 1u));
        if (FPalette == i) FPalette = -1;
        if (FBrush == i) FBrush = -1;
        FObjects[i] = WObj{};
      }
      break;
    }
    default: ++Skipped; break;
  }
}

uint32_t Le32(const uint8_t* p) { return ReadLe32(p); }
uint16_t Le16(const uint8_t* p) { return ReadLe16(p); }

// What a metafile without a placeable header tells of its extent: the
// window it sets, or else the box of the points its drawing records use.
struct RecordExtent {
  int WinX = 0, WinY = 0, WinW = 0, WinH = 0;
  bool HasPoints = false;
  int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;        // the points
  int InkMinX = 0, InkMinY = 0, InkMaxX = 0, InkMaxY = 0;  // and the pen's reach around them
  int Reach = 0;
  void Add(int x, int y) {
    if (!HasPoints) {
      MinX = MaxX = x, MinY = MaxY = y, HasPoints = true;
      InkMinX = x - Reach, InkMaxX = x + Reach, InkMinY = y - Reach, InkMaxY = y + Reach;
    }
    MinX = std::min(MinX, x), MaxX = std::max(MaxX, x), MinY = std::min(MinY, y), MaxY = std::max(MaxY, y);
    InkMinX = std::min(InkMinX, x - Reach), InkMaxX = std::max(InkMaxX, x + Reach);
    InkMinY = std::min(InkMinY, y - Reach), InkMaxY = std::max(InkMaxY, y + Reach);
  }
};
constexpr int kFreeSlot = -1, kOtherObject = -2;

RecordExtent ScanExtent(const uint8_t* data, size_t size, size_t off) {
  RecordExtent e;
  // The pens of the object table (-1: another object or a free slot): a
  // point of a drawing record reaches half the selected pen's width further.
  std::vector<int> pens;
  int pen = 1;
  auto create = [&](int width) {
    for (int& p : pens)
      if (p == kFreeSlot) return void(p = width);
    if (pens.size() < 0xFFFE) pens.push_back(width);
  };
  size_t records = 0;
  while (off + 6 <= size && records++ < kMaxRecords) {
    const uint32_t words = Le32(data + off);
    const uint16_t fn = Le16(data + off + 4);
    if (words < 3 || words > (size - off) / 2 || fn == 0) break;
    const WRec r{data + off + 6, size_t{words} - 3};
    e.Reach = pen / 2;
    switch (fn) {
      case 0x02FA: create(r.W(0) == U_PS_NULL ? 0 : std::max<int>(1, std::abs(r.S(1)))); break;
      case 0x02FC:
      case 0x02FB:
      case 0x0142:
      case 0x01F9:
      case 0x00F7:
      case 0x06FF: create(kOtherObject); break;
      case 0x012D:
        if (r.W(0) < pens.size() && pens[r.W(0)] >= 0) pen = pens[r.W(0)];
        break;
      case 0x01F0:
        if (r.W(0) < pens.size()) pens[r.W(0)] = kFreeSlot;
        break;
      case 0x020B: e.WinY = r.S(0), e.WinX = r.S(1); break;
      case 0x020C:
        if (!e.WinW) e.WinH = r.S(0), e.WinW = r.S(1);
        break;
      case 0x0213:  // LINETO, MOVETO
      case 0x0214: e.Add(r.S(1), r.S(0)); break;
      case 0x0418:  // ELLIPSE, RECTANGLE
      case 0x041B: e.Add(r.S(3), r.S(2)), e.Add(r.S(1), r.S(0)); break;
      case 0x061C: e.Add(r.S(5), r.S(4)), e.Add(r.S(3), r.S(2)); break;
      case 0x0817:  // ARC, PIE, CHORD
      case 0x081A:
      case 0x0830: e.Add(r.S(7), r.S(6)), e.Add(r.S(5), r.S(4)); break;
      case 0x0324:  // POLYGON, POLYLINE
      case 0x0325:
        for (size_t i = 0; i < r.W(0) && 2 + 2 * i < r.Words; ++i) e.Add(r.S(1 + 2 * i), r.S(2 + 2 * i));
        break;
      case 0x0521: {  // TEXTOUT: the reference point
        const size_t at = 1 + (r.W(0) + 1) / 2;
        if (at + 1 < r.Words) e.Add(r.S(at + 1), r.S(at));
        break;
      }
      case 0x0a32: e.Add(r.S(1), r.S(0)); break;
      default: break;
    }
    off += 2 * size_t{words};
  }
  return e;
}

}  // namespace

bool IsWmf(const uint8_t* data, size_t size) {
  if (!data || size < 18) return false;
  if (size >= 22 && Le32(data) == kPlaceableKey) return true;
  const uint16_t type = Le16(data), headerWords = Le16(data + 2), version = Le16(data + 4);
  return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

bool WmfToEmf(const uint8_t* data, size_t size, std::vector<uint8_t>& emf, std::string& error, WmfPlaceable* placeable,
              WmfFrame frameKind) {
  emf.clear();
  if (!IsWmf(data, size) || size > kMaxMetafileBytes) {
    error = "Not a Windows metafile";
    return false;
  }
  size_t off = 0;
  WmfPlaceable ph;
  bool hasPlaceable = false;
  if (Le32(data) == kPlaceableKey) {
    ph.Left = static_cast<int16_t>(Le16(data + 6)), ph.Top = static_cast<int16_t>(Le16(data + 8));
    ph.Right = static_cast<int16_t>(Le16(data + 10)), ph.Bottom = static_cast<int16_t>(Le16(data + 12));
    ph.Inch = Le16(data + 14);
    hasPlaceable = true;
    off = 22;
  }
  if (size - off < 18) {
    error = "Not a Windows metafile: no header";
    return false;
  }
  const uint16_t type = Le16(data + off), headerWords = Le16(data + off + 2);
  if ((type != 1 && type != 2) || headerWords != 9) {
    error = "Not a Windows metafile: bad header";
    return false;
  }
  const uint16_t objects = Le16(data + off + 10);
  if (placeable) *placeable = ph;
  off += 18;

  EmfWriter w;
  // Logical units fill the picture's frame (96 device pixels per inch):
  // the placeable header's box, or the window the records set, or (in
  // MM_TEXT, where a logical unit is a pixel) the box of their points.
  RecordExtent ext = ScanExtent(data, size, off);
  if (hasPlaceable) ext.WinX = ext.WinY = ext.WinW = ext.WinH = 0;
  int left = ext.WinX, top = ext.WinY, width = ext.WinW, height = ext.WinH;
  double pxW = std::abs(width), pxH = std::abs(height);
  if (hasPlaceable && ph.Right != ph.Left && ph.Bottom != ph.Top) {
    left = ph.Left, top = ph.Top, width = ph.Right - ph.Left, height = ph.Bottom - ph.Top;
    const double inch = ph.Inch ? ph.Inch : 1440;
    pxW = std::abs(width) * 96.0 / inch, pxH = std::abs(height) * 96.0 / inch;
  } else if ((width == 0 || height == 0) && ext.HasPoints && ext.MaxX > ext.MinX && ext.MaxY > ext.MinY) {
    left = ext.MinX, top = ext.MinY, width = ext.MaxX - ext.MinX + 1, height = ext.MaxY - ext.MinY + 1;
    pxW = width, pxH = height;
  } else if (width == 0 || height == 0) {
    left = top = 0, width = height = 1000, pxW = pxH = 1000;
  } else if (std::max(pxW, pxH) > 2000) {
    // A window without a placeable header: logical units taken as twips.
    pxW = pxW * 96 / 1440, pxH = pxH * 96 / 1440;
  }
  pxW = std::max(1.0, pxW), pxH = std::max(1.0, pxH);
  w.Append(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
  w.Append(U_EMRSETWINDOWORGEX_set(U_POINTL{left, top}));
  w.Append(U_EMRSETWINDOWEXTEX_set(U_SIZEL{width, height}));
  w.Append(U_EMRSETVIEWPORTORGEX_set(U_POINTL{0, 0}));
  w.Append(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{static_cast<int32_t>(std::lround(pxW)), static_cast<int32_t>(std::lround(pxH))}));
  // GDI's defaults for a WMF that does not set them.
  w.Append(U_EMRSETBKMODE_set(U_OPAQUE));
  {
    Converter c(w, objects, width, height, std::lround(pxW), std::lround(pxH));
    size_t records = 0;
    while (off + 6 <= size && records < kMaxRecords) {
      const uint32_t words = Le32(data + off);
      const uint16_t fn = Le16(data + off + 4);
      if (words < 3 || words > (size - off) / 2) break;  // runs past the data: stop here
      if (fn == 0) break;                                  // META_EOF
      c.Record(fn, WRec{data + off + 6, size_t{words} - 3});
      off += 2 * size_t{words};
      ++records;
    }
  }
  // The frame in reference-device pixels: the picture, or the box of the
  // drawn points mapped as the picture maps them.
  double fx0 = 0, fy0 = 0, fx1 = pxW, fy1 = pxH;
  if (frameKind == WmfFrame::Drawing && ext.HasPoints && width != 0 && height != 0) {
    const double sx = pxW / width, sy = pxH / height;
    const double ax = (ext.InkMinX - left) * sx, bx = (ext.InkMaxX - left) * sx;
    const double ay = (ext.InkMinY - top) * sy, by = (ext.InkMaxY - top) * sy;
    if (std::fabs(bx - ax) >= 1 && std::fabs(by - ay) >= 1)
      fx0 = std::min(ax, bx), fx1 = std::max(ax, bx), fy0 = std::min(ay, by), fy1 = std::max(ay, by);
  }
  w.AddBounds(std::lround(fx0), std::lround(fy0), std::lround(fx1), std::lround(fy1));
  auto mm = [](double px) { return static_cast<gdi::LONG>(std::lround(px * 2540 / 96)); };
  const gdi::RECT frame{mm(fx0), mm(fy0), mm(fx1) - 1, mm(fy1) - 1};
  emf = w.Finish(frame, kDevicePx, kDeviceMm, u"");
  if (emf.empty()) error = "Invalid metafile";
  return !emf.empty();
}

}  // namespace qb::metafile
